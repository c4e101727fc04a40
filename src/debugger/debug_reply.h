// Little-endian writes into a debugger reply (a growable byte buffer), and
// the patching of counts written ahead of their entries.
#pragma once

#include <cstdint>
#include <cstring>

#include "data/buffer/buffer.h"

inline void Reply_Bytes(IBuffer* buffer, const void* bytes, int32_t count) {
    if (count > 0) buffer->WriteBytes(bytes, 1, count);
}
inline void Reply_U32(IBuffer* buffer, uint32_t value) {
    Reply_Bytes(buffer, &value, 4);
}
inline void Reply_S32(IBuffer* buffer, int32_t value) {
    Reply_Bytes(buffer, &value, 4);
}
inline void Reply_U64(IBuffer* buffer, uint64_t value) {
    Reply_Bytes(buffer, &value, 8);
}
inline void Reply_F32(IBuffer* buffer, float value) {
    Reply_Bytes(buffer, &value, 4);
}
inline void Reply_F64(IBuffer* buffer, double value) {
    Reply_Bytes(buffer, &value, 8);
}
inline void Reply_Bool(IBuffer* buffer, bool value) {
    Reply_U32(buffer, value ? 1u : 0u);
}

// A u32 written as 0 now and overwritten later with the real number.
class ReplyPatch {
public:
    explicit ReplyPatch(IBuffer* buffer) : m_buffer(buffer), m_at(buffer->Position()) { Reply_U32(buffer, 0); }
    void Set(uint32_t value) {
        if (m_at >= 0 && m_at + 4 <= m_buffer->Size()) std::memcpy(m_buffer->Data() + m_at, &value, 4);
    }

private:
    IBuffer* m_buffer;
    int32_t m_at;
};
