// CRC-32 over the reflected polynomial 0xEDB88320, started at 0xFFFFFFFF and
// returned without the final inversion: the hash of map keys and variable
// names and the check word of reliable packets. The value is therefore the
// bitwise complement of the usual CRC-32 of the same bytes.
#pragma once

#include <cstdint>

// The table is fixed at compile time; this stays as the start-up hook.
void CRC32_Init();

// Null and empty texts give 0xFFFFFFFF.
uint32_t CRC32_String(const char* text);

// A length of 0 or below gives 0xFFFFFFFF.
uint32_t CRC32_Block(const void* bytes, int length);
