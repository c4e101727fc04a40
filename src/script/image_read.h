// Bounds-checked little-endian reads from a data image or debug file held in
// memory. Every read answers false, and writes nothing, when its bytes are not
// all inside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ImageReader {
public:
    ImageReader(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    bool Has(size_t offset, uint64_t length) const { return offset <= m_size && length <= m_size - offset; }

    bool U32(size_t offset, uint32_t* out) const {
        if (!Has(offset, 4)) return false;
        const uint8_t* p = m_data + offset;
        *out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
        return true;
    }
    bool S32(size_t offset, int32_t* out) const {
        uint32_t value = 0;
        if (!U32(offset, &value)) return false;
        *out = static_cast<int32_t>(value);
        return true;
    }
    bool U16(size_t offset, uint16_t* out) const {
        if (!Has(offset, 2)) return false;
        *out = static_cast<uint16_t>(m_data[offset] | m_data[offset + 1] << 8);
        return true;
    }
    // A NUL-terminated text starting at offset, or null when it does not end
    // inside the file.
    const char* Text(size_t offset) const {
        if (offset >= m_size) return nullptr;
        const void* end = memchr(m_data + offset, 0, m_size - offset);
        return end != nullptr ? reinterpret_cast<const char*>(m_data + offset) : nullptr;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};
