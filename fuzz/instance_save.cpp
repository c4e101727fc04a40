// Reads an instance's saved-game block from arbitrary bytes; a block that
// reads back is saved again and must read back once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "runner/instance.h"
#include "script/value_text.h"

namespace {

// Typed little-endian items, unaligned: 5 u32, 6 s32, 8 f32, 9 f64, 11 text.
class Buffer : public IValueBuffer {
public:
    Buffer(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
    Buffer() = default;

    // Returns 0 on success and -1 for a type it does not store. Items are appended at the end and
    // pos_ is left alone, so a buffer can be filled and then read from its start.
    int Write(int type, RValue* value) override {
        uint8_t raw[8];
        size_t n = 0;
        switch (type) {
            case 5: {
                // The step through int64_t makes a negative value wrap: -1.0 is stored as
                // 0xFFFFFFFF, whereas converting a negative double straight to unsigned is
                // undefined.
                uint32_t v = static_cast<uint32_t>(static_cast<int64_t>(value->val));
                std::memcpy(raw, &v, 4);
                n = 4;
                break;
            }
            case kTypeS32: {
                int32_t v = static_cast<int32_t>(value->val);
                std::memcpy(raw, &v, 4);
                n = 4;
                break;
            }
            case 8: {
                float v = static_cast<float>(value->val);
                std::memcpy(raw, &v, 4);
                n = 4;
                break;
            }
            case kTypeF64:
                std::memcpy(raw, &value->val, 8);
                n = 8;
                break;
            case kTypeString: {
                if (value->Kind() != VALUE_STRING || value->pRefString == nullptr) return -1;
                const char* text = value->pRefString->m_pString != nullptr ? value->pRefString->m_pString : "";
                // The terminating zero is stored too, because Read finds the end of a text by it.
                // A null m_pString becomes a single zero byte.
                bytes_.insert(bytes_.end(), text, text + std::strlen(text) + 1);
                return 0;
            }
            default:
                return -1;
        }
        bytes_.insert(bytes_.end(), raw, raw + n);
        return 0;
    }

    int Read(int type, RValue* out) override {
        // The old value is released first, so out must already be initialised. A read that fails
        // leaves it as real 0.0.
        RValue_Release(out);
        RValue_InitReal(out, 0.0);
        if (type == kTypeString) {
            size_t end = pos_;
            while (end < bytes_.size() && bytes_[end] != 0)
                ++end;
            // Text that runs to the end without a zero byte is refused, and pos_ stays where it
            // was.
            if (end >= bytes_.size()) return -1;
            std::string text(bytes_.begin() + static_cast<long>(pos_), bytes_.begin() + static_cast<long>(end));
            RValue_SetString(out, text.c_str());
            pos_ = end + 1;
            return 0;
        }
        size_t n = type == kTypeF64 ? 8 : 4;
        // A number cut short does not move pos_: with 10 bytes and pos_ at 8, an f64 would need
        // 16, so the read fails.
        if (pos_ + n > bytes_.size()) return -1;
        const uint8_t* p = bytes_.data() + pos_;
        pos_ += n;
        if (type == 5) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            out->val = v;
        } else if (type == kTypeS32) {
            int32_t v;
            std::memcpy(&v, p, 4);
            out->val = v;
        } else if (type == 8) {
            float v;
            std::memcpy(&v, p, 4);
            out->val = v;
        } else if (type == kTypeF64) {
            std::memcpy(&out->val, p, 8);
        } else {
            return -1;
        }
        return 0;
    }

    int64_t BytesLeft() override { return pos_ >= bytes_.size() ? 0 : static_cast<int64_t>(bytes_.size() - pos_); }

private:
    std::vector<uint8_t> bytes_;
    // Moved only by Read, and never past bytes_.size().
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Mismatch warnings would flood the run.
    Console_Options().headless = true;
    // The first byte gives the game's instance variable count.
    Instance_SetVariableCount(data[0] % 8);
    // A one-byte input gives an empty buffer, whose first Read returns -1.
    Buffer in(data + 1, size - 1);
    CInstance* instance = new CInstance(0.0f, 0.0f, 100000, -1, false);
    if (instance->Deserialise(&in, true)) {
        Buffer out;
        if (!instance->Serialise(&out)) std::abort();
        CInstance* again = new CInstance(0.0f, 0.0f, 100000, -1, false);
        // The variable count is still the one set above, so both reads expect the same layout.
        // Success is all that is checked; the two instances are not compared.
        if (!again->Deserialise(&out, true)) std::abort();
        delete again;
    }
    // Reached after a refused block as well, so an instance left half read must also survive the
    // bounding box, the point test and deletion.
    instance->ComputeBoundingBox();
    (void)instance->CollidesWithPoint(instance->m_x, instance->m_y, true);
    delete instance;
    return 0;
}
