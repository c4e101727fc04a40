// MD5 (RFC 1321) for the hashing builtins and buffer digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct MD5Context {
    uint32_t bitCount[2];  // low half first
    uint32_t state[4];
    uint8_t block[64];
    uint8_t digest[16];  // filled by MD5_Final
};

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, size_t length);
// Pads, and stores the 16-byte digest in context->digest.
void MD5_Final(MD5Context* context);

// The text form handed to scripts: 32 lowercase hexadecimal digits and a NUL.
void MD5_DigestText(const MD5Context* context, char text[33]);

// The low 32 bits of a file position (the size of a file after a seek to its end).
int32_t FilePos_ToInt(const fpos_t* position);
