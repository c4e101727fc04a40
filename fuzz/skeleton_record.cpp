// A skeleton sprite from a kind-2 record's blocks: the first four bytes give
// the JSON and atlas lengths (16 bits each, cut to what follows), the rest is
// the scrambled JSON, the scrambled atlas and the page image. What reads is
// posed, animated, listed and tested against points and lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/skeleton_sprite.h"
#include "runner/sprite_queries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const size_t body = size - 4;
    size_t json = static_cast<size_t>(data[0] | data[1] << 8), atlas = static_cast<size_t>(data[2] | data[3] << 8);
    if (json > body) json = body;
    if (atlas > body - json) atlas = body - json;
    const size_t image = body - json - atlas;
    std::vector<uint8_t> bytes(data + 4, data + size);
    const std::vector<uint8_t> before = bytes;
    CSkeletonSprite sprite;
    if (sprite.CreateFromData(bytes.data(), static_cast<uint32_t>(json), static_cast<uint32_t>(atlas),
                              static_cast<uint32_t>(image), 32, 16)) {
        std::vector<std::string> names;
        sprite.ListAnimations(&names);
        sprite.ListSkins(&names);
        std::vector<CSkeletonSprite::SlotInfo> slots;
        sprite.ListSlots(&slots);
        CSkeletonInstance state(sprite.Data());
        for (const std::string& name : names) state.SetSkin(name.c_str());
        state.SetAnimationExt(names.empty() ? nullptr : names.front().c_str(), 1);
        for (int32_t frame : {0, 7, 3, -40, 1000}) {
            state.Pose(frame, 10, 20, frame < 0 ? -1.5f : 2, 1, 30, nullptr);
            state.CollidesWithPoint(10, 20);
            state.CollidesWithLine(-50, -50, 50, 50);
            state.CollidesWithEllipse(0, 0, 30, 40);
        }
        InstanceBBox box;
        state.GetBoundingBox(&box);
        std::unique_ptr<CSkeletonInstance> copy(CSkeletonInstance::CopyFrom(state));
    }
    // The record's bytes are read, never written.
    if (bytes != before) __builtin_trap();
    return 0;
}
