/*
 * Moves typed values in and out of a buffer by wrapping each one in a temporary RValue, the form
 * its typed Write and Read take. Numbers of every type travel as a double, which holds all 32-bit
 * integers exactly, and the readers cast back to the wanted type. The RValue is released on
 * success and failure alike.
 */
#include "runner/save_stream.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "script/rvalue.h"

namespace save_stream {

bool PutNumber(IBuffer* buffer, int type, double value) {
    RValue item;
    RValue_InitReal(&item, value);
    const bool written = buffer->Write(type, &item) == kBufferOK;
    RValue_Release(&item);
    return written;
}

bool PutText(IBuffer* buffer, const char* text) {
    // The one-character marker keeps a null text apart from an empty one in the data.
    static const char kNullText[] = {4, 0};
    RValue item;
    RValue_InitUndefined(&item);
    RValue_SetString(&item, text != nullptr ? text : kNullText);
    const bool written = buffer->Write(eBuffer_String, &item) == kBufferOK;
    RValue_Release(&item);
    return written;
}

bool GetNumber(IBuffer* buffer, int type, double* out) {
    RValue item;
    RValue_InitUndefined(&item);
    // The kind is checked as well as the result, since item.val means a number only for a real. On
    // failure the output becomes 0.
    const bool read = buffer->Read(type, &item) == kBufferOK && item.Kind() == VALUE_REAL;
    *out = read ? item.val : 0.0;
    RValue_Release(&item);
    return read;
}

bool GetS16(IBuffer* buffer, int16_t* out) {
    double value = 0.0;
    if (!GetNumber(buffer, eBuffer_S16, &value)) return false;
    *out = static_cast<int16_t>(value);
    return true;
}

bool GetS32(IBuffer* buffer, int32_t* out) {
    double value = 0.0;
    if (!GetNumber(buffer, eBuffer_S32, &value)) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

bool GetU32(IBuffer* buffer, uint32_t* out) {
    double value = 0.0;
    if (!GetNumber(buffer, eBuffer_U32, &value)) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

bool GetF32(IBuffer* buffer, float* out) {
    double value = 0.0;
    if (!GetNumber(buffer, eBuffer_F32, &value)) return false;
    *out = static_cast<float>(value);
    return true;
}

bool GetF64(IBuffer* buffer, double* out) {
    return GetNumber(buffer, eBuffer_F64, out);
}

bool GetBool(IBuffer* buffer, bool* out) {
    int32_t value = 0;
    if (!GetS32(buffer, &value)) return false;
    *out = value != 0;
    return true;
}

// On success the caller owns the text and frees it with MemoryManager_Free.
bool GetText(IBuffer* buffer, char** out) {
    *out = buffer->ReadString();
    if (*out == nullptr) return false;
    // A text that runs to the end of the data lacks its terminator: the file
    // was cut short there.
    if (buffer->Position() > buffer->Size()) {
        MemoryManager_Free(*out);
        *out = nullptr;
        return false;
    }
    return true;
}

}  // namespace save_stream
