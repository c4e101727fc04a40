// Atlas and skeleton texts shared by the kit's tests, and a host that
// records what the kit asks of it.
#pragma once

#include <string>
#include <vector>

#include "platform/skeleton/skeleton_kit.h"

namespace skel_test {

// One 64x32 page holding an upright 20x10 region, a rotated one, and a
// whitespace-stripped one (kept 6x4 of an original 10x8, 1 right and 2 up).
inline const char kAtlasOld[] =
    "\n"
    "parts.png\n"
    "size: 64,32\n"
    "format: RGBA8888\n"
    "filter: Linear,Linear\n"
    "repeat: none\n"
    "box\n"
    "  rotate: false\n"
    "  xy: 2, 4\n"
    "  size: 20, 10\n"
    "  orig: 20, 10\n"
    "  offset: 0, 0\n"
    "  index: -1\n"
    "turned\n"
    "  rotate: true\n"
    "  xy: 30, 2\n"
    "  size: 20, 10\n"
    "  orig: 20, 10\n"
    "  offset: 0, 0\n"
    "  index: -1\n"
    "stripped\n"
    "  rotate: false\n"
    "  xy: 50, 20\n"
    "  size: 6, 4\n"
    "  orig: 10, 8\n"
    "  offset: 1, 2\n"
    "  index: 3\n";

// The same atlas in the newer spelling.
inline const char kAtlasNew[] =
    "parts.png\r\n"
    "\tsize: 64, 32\r\n"
    "\tfilter: Linear, Linear\r\n"
    "\tpma: true\r\n"
    "box\r\n"
    "\tbounds: 2, 4, 20, 10\r\n"
    "turned\r\n"
    "\tbounds: 30, 2, 20, 10\r\n"
    "\trotate: 90\r\n"
    "stripped\r\n"
    "\tbounds: 50, 20, 6, 4\r\n"
    "\toffsets: 1, 2, 10, 8\r\n"
    "\tindex: 3\r\n";

struct RecordingHost {
    static std::vector<std::string>& Created() {
        static std::vector<std::string> created;
        return created;
    }
    static int& Disposed() {
        static int disposed = 0;
        return disposed;
    }
    static void Install() {
        Created().clear();
        Disposed() = 0;
        skel::HostCallbacks host;
        host.createPageTexture = [](skel::AtlasPage* page, const char* path) {
            Created().push_back(path);
            page->texture = 40 + static_cast<int>(Created().size());
            // A page image of 128x64 when the atlas gives no size.
            page->width = 128;
            page->height = 64;
        };
        host.disposePageTexture = [](skel::AtlasPage*) { ++Disposed(); };
        host.readFile = nullptr;
        skel::SetHost(host);
    }
};

}  // namespace skel_test
