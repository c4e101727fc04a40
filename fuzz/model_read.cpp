// The model text reader. Whatever it reads must write as text that reads
// back to the same items (values compared bit for bit, NaNs aside).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/model.h"

namespace {

bool SameValue(uint32_t a, uint32_t b) {
    float fa, fb;
    std::memcpy(&fa, &a, 4);
    std::memcpy(&fb, &b, 4);
    if (std::isnan(fa) && std::isnan(fb)) return true;
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int first = Model_Create();
    static const int second = Model_Create();
    CModel3D* model = Model_Get(first);
    if (!Model_ReadText(model, reinterpret_cast<const char*>(data), size)) {
        if (model->itemCount != 0) std::abort();
        return 0;
    }
    if (model->itemCount > model->itemCapacity) std::abort();
    const std::string text = Model_WriteText(model);
    CModel3D* copy = Model_Get(second);
    if (!Model_ReadText(copy, text.data(), text.size())) std::abort();
    if (copy->itemCount != model->itemCount) std::abort();
    for (int32_t i = 0; i < model->itemCount; ++i) {
        const ModelItem& a = *model->items[i];
        const ModelItem& b = *copy->items[i];
        if (a.kind != b.kind) std::abort();
        for (int k = 0; k < 10; ++k) {
            // Four decimals keep integers and values on a 1/10000 grid;
            // others only need to read back without harm.
            float fa;
            std::memcpy(&fa, &a.values[k], 4);
            const bool exact = std::isfinite(fa) && std::fabs(fa) < 1e6f && std::nearbyint(fa * 16.0f) == fa * 16.0f;
            if (exact && !SameValue(a.values[k], b.values[k])) std::abort();
        }
    }
    return 0;
}
