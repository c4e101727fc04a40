// Reads a SHDR chunk from arbitrary bytes taken as the whole data image (no
// device: every shader read is left invalid), then looks every shader up by
// name and reads its texts and attribute names.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte places the chunk inside the image.
    size_t offset = data[0] % (size < 64 ? size : 64);
    if (Shader_Load(data + offset, size - offset, data, size)) {
        size_t total = 0;
        for (int32_t i = 0; i < Shader_Count(); ++i) {
            CShader* s = Shader_Get(i);
            if (s == nullptr) continue;
            total += std::strlen(s->m_name);
            if (s->m_vertexText != nullptr) total += std::strlen(s->m_vertexText);
            if (s->m_pixelText != nullptr) total += std::strlen(s->m_pixelText);
            for (int32_t a = 0; a < s->m_attributeCount; ++a)
                total += std::strlen(s->m_attributes[a]);
            if (Shader_Find(s->m_name) < 0) __builtin_trap();
        }
        (void)total;
    }
    Shader_FreeAll();
    return 0;
}
