// A bounded reader over one debugger request. Every read checks what is
// left first; a read past the end, a count that the rest of the request
// cannot hold or a text without its zero byte marks the reader failed, and
// every later read answers zero. Handlers parse a request whole before they
// act on it, so a bad request changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class DebugRequest {
public:
    DebugRequest(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    bool Ok() const { return !m_failed; }
    size_t Position() const { return m_at; }
    size_t Left() const { return m_failed ? 0 : m_size - m_at; }
    const char* Reason() const { return m_reason; }

    bool Skip(size_t count) {
        if (!Need(count, "the request ends early")) return false;
        m_at += count;
        return true;
    }
    uint32_t U32() { return Word<uint32_t>(); }
    int32_t S32() { return static_cast<int32_t>(Word<uint32_t>()); }
    uint64_t U64() { return Word<uint64_t>(); }
    double F64() { return Word<double>(); }

    // A count of items each taking at least minItemSize bytes: failed when
    // the rest of the request cannot hold that many.
    uint32_t Count(size_t minItemSize) {
        uint32_t n = U32();
        if (m_failed) return 0;
        if (minItemSize > 0 && static_cast<uint64_t>(n) * minItemSize > Left()) {
            Fail("a count larger than the request");
            return 0;
        }
        return n;
    }

    // u32 n, then n bytes whose last is the zero byte; the text without it.
    std::string_view Text() {
        uint32_t n = U32();
        if (m_failed) return {};
        if (n == 0) {
            Fail("a text without its zero byte");
            return {};
        }
        if (!Need(n, "a text longer than the request")) return {};
        const char* start = reinterpret_cast<const char*>(m_data + m_at);
        if (start[n - 1] != '\0') {
            Fail("a text without its zero byte");
            return {};
        }
        m_at += n;
        // A zero byte inside the text ends it, as a C reader would see it.
        return std::string_view(start, std::strlen(start));
    }

    // n raw bytes; null when they are not there.
    const uint8_t* Bytes(size_t n) {
        if (!Need(n, "bytes past the end of the request")) return nullptr;
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }

    void Fail(const char* reason) {
        if (!m_failed) m_reason = reason;
        m_failed = true;
    }

private:
    template <typename T>
    T Word() {
        T value{};
        if (!Need(sizeof(T), "the request ends early")) return value;
        std::memcpy(&value, m_data + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }
    bool Need(size_t n, const char* reason) {
        if (m_failed) return false;
        if (n > m_size - m_at) {
            Fail(reason);
            return false;
        }
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_failed = false;
    const char* m_reason = "";
};
