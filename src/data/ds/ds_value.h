// Value handling shared by the data-structure classes: release and copy in
// the value layer's terms, raw moves, bounded array growth and checked
// conversions of ids and indices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory_manager.h"
#include "script/rvalue.h"

// No value array of a data structure grows past this many slots, so that a
// block stays well inside what the memory manager's 32-bit size word holds.
constexpr int64_t DS_MAX_SLOTS = int64_t{1} << 27;

// Structures are created and deleted through the memory manager.
#define DS_MEMORY_MANAGED                                           \
    static void* operator new(size_t size) {                        \
        return MemoryManager_Alloc(size, __FILE__, __LINE__, true); \
    }                                                               \
    static void operator delete(void* p) {                          \
        MemoryManager_Free(p);                                      \
    }

// Releases the value to undefined.
void DSValue_Release(RValue* v);
// Releases the target and makes it a copy of the source (nothing when both are one slot).
void DSValue_Copy(RValue* target, const RValue* source);
// The real 0 written over a slot whose contents moved elsewhere; nothing is released.
void DSValue_ClearRaw(RValue* v);

// Moves whole records without touching reference counts; array ownership
// lives in the holder's flags, so it moves with them.
void DSValue_SwapRaw(RValue* a, RValue* b);

// Grows a value block that must hold at least `needed` slots to `wanted`
// slots, clamped to DS_MAX_SLOTS; new slots read as the real 0. Returns the
// new capacity, or the old one untouched when `needed` is beyond the limit.
int32_t DSValues_Grow(RValue** values, int32_t capacity, int64_t needed, int64_t wanted);

// Releases `count` values of a block.
void DSValues_ReleaseRange(RValue* values, int64_t count);

// A whole number from a numeric value (real, bool, int32, int64), truncated
// toward zero; false for other kinds and for reals that are not finite or lie
// outside the int64 range.
bool DSValue_ToInt64(const RValue* v, int64_t* out);

// Text of a string value: null for other kinds, "" for a string without text.
const char* DSValue_Text(const RValue* v);
// Byte length of a string value's text.
int32_t DSValue_TextLength(const RValue* v);
// Makes the value a string of exactly these bytes (which may hold NULs).
void DSValue_SetBytes(RValue* v, const void* bytes, int32_t length);
