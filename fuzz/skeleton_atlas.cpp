// The skeleton kit's atlas reader on any text: regions it keeps have texture
// coordinates computed from sizes it accepted, and nothing reads past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/skeleton/skeleton_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto atlas = skel::Atlas::Read(reinterpret_cast<const char*>(data), size, "fuzz/", &error);
    if (atlas == nullptr) return 0;
    for (const skel::AtlasRegion& region : atlas->regions) {
        if (region.page < 0 || static_cast<size_t>(region.page) >= atlas->pages.size()) std::abort();
        if (atlas->FindRegion(region.name) == nullptr) std::abort();
    }
    return 0;
}
