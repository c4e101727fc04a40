// Reads one value record from arbitrary bytes, as a saved game would hand
// it over; a record that reads back is written again and must read back to
// the same display text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "script/value_text.h"

namespace {

// The typed items of a grow buffer with a given alignment, little-endian.
class Buffer : public IValueBuffer {
public:
    // Copies the bytes, so the input is never written through this buffer. The alignment must be a
    // power of two, as Align masks with it.
    Buffer(const uint8_t* data, size_t size, size_t alignment) : bytes_(data, data + size), alignment_(alignment) {}
    explicit Buffer(size_t alignment) : alignment_(alignment) {}

    // Answers 0, or -1 for a type or value it can't store; the position may already have been
    // aligned by then. Strings are stored with their terminating zero, which Read needs to find
    // the end.
    int Write(int type, RValue* value) override {
        Align();
        uint8_t raw[8];
        const uint8_t* item = raw;
        size_t n = 0;
        std::string text;
        if (type == kTypeS32) {
            int32_t v = static_cast<int32_t>(value->val);
            std::memcpy(raw, &v, 4);
            n = 4;
        } else if (type == kTypeF64) {
            std::memcpy(raw, &value->val, 8);
            n = 8;
        } else if (type == kTypeString && value->Kind() == VALUE_STRING && value->pRefString != nullptr &&
                   value->pRefString->m_pString != nullptr) {
            text.assign(value->pRefString->m_pString);
            item = reinterpret_cast<const uint8_t*>(text.c_str());
            n = text.size() + 1;
        } else {
            return -1;
        }
        // Also fills the gap Align leaves: with alignment 4, "ab" takes bytes 0 to 2, the next
        // item starts at 4, and resize makes byte 3 zero.
        if (pos_ + n > bytes_.size()) bytes_.resize(pos_ + n);
        std::memcpy(bytes_.data() + pos_, item, n);
        pos_ += n;
        return 0;
    }

    // The result is reset to the real 0 first, so a read that fails leaves that value and not the
    // old one.
    int Read(int type, RValue* out) override {
        RValue_Release(out);
        RValue_InitReal(out, 0.0);
        Align();
        if (pos_ >= bytes_.size()) return -1;
        if (type == kTypeString) {
            size_t end = pos_;
            while (end < bytes_.size() && bytes_[end] != 0)
                ++end;
            std::string text(bytes_.begin() + static_cast<long>(pos_), bytes_.begin() + static_cast<long>(end));
            RValue_SetString(out, text.c_str());
            // Steps past the zero. A string cut off by the end of the data is accepted, and the
            // position then lies one beyond the size.
            pos_ = end + 1;
            return 0;
        }
        // Whatever is neither a string nor a 32-bit integer is read as an 8-byte double.
        size_t n = type == kTypeS32 ? 4 : 8;
        if (pos_ + n > bytes_.size()) return -1;
        if (type == kTypeS32) {
            int32_t v;
            std::memcpy(&v, bytes_.data() + pos_, 4);
            out->val = v;
        } else {
            std::memcpy(&out->val, bytes_.data() + pos_, 8);
        }
        pos_ += n;
        return 0;
    }

    // The position can lie beyond the size, where the unsigned subtraction would wrap, hence the
    // test first.
    int64_t BytesLeft() override { return pos_ >= bytes_.size() ? 0 : static_cast<int64_t>(bytes_.size() - pos_); }

    void Rewind() { pos_ = 0; }

private:
    // Rounds up to the next multiple: with alignment 8, position 5 becomes 8 and position 8 stays.
    void Align() { pos_ = (pos_ + alignment_ - 1) & ~(alignment_ - 1); }
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
    size_t alignment_;
};

std::string Display(RValue* v) {
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValue_AppendText(&cursor, &start, &capacity, v);
    std::string text = start != nullptr ? start : "";
    MemoryManager_Free(start);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the alignment, as buffers of any alignment hold records.
    size_t alignment = size_t{1} << (data[0] % 4);
    // A first byte of 6 gives 6 % 4 = 2, so alignment 4. The copy written below uses the same
    // alignment.
    Buffer in(data + 1, size - 1, alignment);
    RValue value;
    RValue_InitUndefined(&value);
    if (RValue_ReadFromBuffer(&value, &in)) {
        std::string first = Display(&value);
        Buffer out(alignment);
        if (!RValue_WriteToBuffer(&value, &out)) std::abort();
        out.Rewind();
        RValue back;
        RValue_InitUndefined(&back);
        if (!RValue_ReadFromBuffer(&back, &out)) std::abort();
        if (Display(&back) != first) std::abort();
        RValue_Release(&back);
    } else if (value.kind != VALUE_UNDEFINED) {
        // A failed read must leave the value undefined, as it was set up before the call.
        std::abort();
    }
    RValue_Release(&value);
    return 0;
}
