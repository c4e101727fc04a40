// Typed little-endian values through a buffer's typed writes and reads, for
// saved games. A read answers false when the value is not there in full.
#pragma once

#include <cstdint>

#include "data/buffer/buffer.h"

namespace save_stream {

bool PutNumber(IBuffer* buffer, int type, double value);
inline bool PutS16(IBuffer* buffer, int16_t value) {
    return PutNumber(buffer, eBuffer_S16, value);
}
inline bool PutS32(IBuffer* buffer, int32_t value) {
    return PutNumber(buffer, eBuffer_S32, value);
}
inline bool PutU32(IBuffer* buffer, uint32_t value) {
    return PutNumber(buffer, eBuffer_U32, value);
}
inline bool PutF32(IBuffer* buffer, float value) {
    return PutNumber(buffer, eBuffer_F32, value);
}
inline bool PutF64(IBuffer* buffer, double value) {
    return PutNumber(buffer, eBuffer_F64, value);
}
inline bool PutBool(IBuffer* buffer, bool value) {
    return PutS32(buffer, value ? 1 : 0);
}
// Null is written as the one-character text of byte 4.
bool PutText(IBuffer* buffer, const char* text);

bool GetNumber(IBuffer* buffer, int type, double* out);
bool GetS16(IBuffer* buffer, int16_t* out);
bool GetS32(IBuffer* buffer, int32_t* out);
bool GetU32(IBuffer* buffer, uint32_t* out);
bool GetF32(IBuffer* buffer, float* out);
bool GetF64(IBuffer* buffer, double* out);
bool GetBool(IBuffer* buffer, bool* out);
// A new memory-manager text; false (and null) when no terminated text stands there.
bool GetText(IBuffer* buffer, char** out);

}  // namespace save_stream
