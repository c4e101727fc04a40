// The skeleton kit's JSON reader on any text, over a small fixed atlas; what
// it accepts is posed (constraints included), animated, clipped and bounded
// without reading out of range.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/skeleton/skeleton_kit.h"

namespace {

// Feeds arbitrary text to the skeleton JSON reader against the small fixed atlas here, and uses
// whatever is accepted. The atlas is read once and shared by later runs; each run then plays the
// first and last animations, steps three frames, and sends each pose through the vertex, clipping
// and bounds code.
const char kAtlas[] =
    "page.png\nsize: 64,64\nbox\n  xy: 0, 0\n  size: 16, 16\nturned\n  rotate: true\n  xy: 16, 0\n"
    "  size: 8, 16\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<skel::Atlas> atlas = [] {
        std::string error;
        return skel::Atlas::Read(kAtlas, std::strlen(kAtlas), "", &error);
    }();
    std::string error;
    auto skeletonData = skel::SkeletonData::Read(reinterpret_cast<const char*>(data), size, atlas.get(), &error);
    if (skeletonData == nullptr) return 0;
    // Declared after skeletonData, so the skeleton, mixes and state, built on a raw pointer to it,
    // are destroyed before it.
    skel::Skeleton skeleton(skeletonData.get());
    skel::AnimationStateData mixes(skeletonData.get());
    skel::AnimationState state(&mixes);
    // front and back need a non-empty list; with one animation both tracks play the same one.
    if (!skeletonData->animations.empty()) {
        state.SetAnimation(0, &skeletonData->animations.front(), true);
        state.SetAnimation(1, &skeletonData->animations.back(), false);
    }
    for (const auto& skin : skeletonData->skins)
        skeleton.SetSkin(skin.get());
    skel::SkeletonBounds bounds;
    std::vector<float> vertices;
    for (int frame = 0; frame < 3; ++frame) {
        state.Update(0.4f);
        state.Apply(&skeleton);
        skeleton.UpdateWorldTransform();
        skel::SkeletonClipping clipping;
        std::vector<float> positions, uvs;
        // Slot order matters: a clipping attachment can act only on meshes in later slots, and
        // clipping starts afresh each frame.
        for (const skel::Slot& slot : skeleton.slots) {
            skeleton.ComputeWorldVertices(slot, &vertices);
            const skel::Attachment* a = slot.attachment;
            if (a == nullptr) continue;
            if (a->type == skel::AttachmentType::Clipping) clipping.Start(vertices);
            if (a->type == skel::AttachmentType::Mesh && clipping.Active())
                clipping.Clip(vertices, a->uvs, a->triangles.data(), a->triangles.size(), &positions, &uvs);
        }
        bounds.Update(skeleton, true);
        bounds.ContainsPoint(1, 2);
        bounds.IntersectsSegment(-5, -5, 5, 5);
    }
    return 0;
}
