// Small text conversions at the edges of the engine. Texts returned here are
// memory-manager blocks owned by the caller (MemoryManager_Free).
#pragma once

#include <cstddef>

// A copy of the text and its NUL; null gives null.
char* Text_Copy(const char* text);
// A copy of the first length bytes followed by a NUL.
char* Text_CopyBytes(const char* bytes, size_t length);

// In place: every '#' becomes a carriage return and "\#" becomes '#'.
// Returns the number of code points of the result; null gives 0.
int Text_ConvertHashNewlines(char* text);

// A new copy of the environment variable's value, or null when it is not set.
char* Platform_GetEnv(const char* name);

// A new byte text holding the low byte of each UTF-16 unit (no conversion).
// Null gives null.
char* Text_NarrowFromWide(const char16_t* text);

// Frees the text at *address and stores there a copy of source without its
// leading and trailing ASCII white space (null when source is null).
void Text_SetTrimmed(char** address, const char* source);

// The pointer text of the platform's "%p": the address as upper-case hex
// digits zero-padded to the pointer's width (16 digits here), no prefix.
constexpr int kPointerTextSize = 2 * sizeof(void*) + 1;
void Text_FormatPointer(char (&out)[kPointerTextSize], const void* pointer);
