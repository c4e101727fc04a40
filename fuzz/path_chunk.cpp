// Reads a PATH chunk from arbitrary bytes taken as the whole data image, then
// asks every path it made for positions, smoothing and drawing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "runner/path.h"

namespace {

void Vertex(float, float) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    PathDrawHooks hooks = {nullptr, Vertex, nullptr};
    Path_SetDrawHooks(&hooks);
    // The first byte places the chunk inside the image.
    size_t offset = data[0] % (size < 64 ? size : 64);
    if (Path_Load(data + offset, size - offset, data, size)) {
        for (int i = 0; i < Path_GetCount(); ++i) {
            CPath* path = Path_Data(i);
            if (path == nullptr) continue;
            for (float t : {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f, NAN}) {
                float x = 0.0f;
                float y = 0.0f;
                float speed = 0.0f;
                path->GetPosition(t, &x, &y, &speed);
            }
            // Bounded drawing: a path whose length is absurd is drawn by nobody.
            if (path->GetLength() < 1.0e5f) path->Draw(0.0f, 0.0f, false);
            path->SetKind(PATH_KIND_SMOOTH);
            path->SetClosed(!path->GetClosed());
            const CPathGenPoint* points = path->GetGenerated();
            for (int k = 1; k < path->GetGeneratedCount(); ++k) {
                if (points[k].distance < points[k - 1].distance) std::abort();
            }
            (void)Path_GetName(i);
        }
    }
    Path_DeleteAll();
    Path_SetDrawHooks(nullptr);
    return 0;
}
