// SHA-1 (RFC 3174) for the hashing builtins, buffer digests and the machine
// tag of secure map saves.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA1Context {
    uint32_t intermediateHash[5];  // the digest words once SHA1_Result answered 1
    uint32_t lengthLow;            // message length in bits
    uint32_t lengthHigh;
    int messageBlockIndex;
    uint8_t messageBlock[64];
    int computed;
    int corrupted;
};

void SHA1_Reset(SHA1Context* context);
// Input after the result was taken, or a length past 2^64 bits, corrupts the
// context; a corrupted context ignores further input.
void SHA1_Input(SHA1Context* context, const void* bytes, size_t length);
// 1 when the five hash words hold the digest, 0 when the context is corrupted.
int SHA1_Result(SHA1Context* context);

// The text form handed to scripts: the five words as 40 lowercase hexadecimal
// digits (the usual big-endian digest text) and a NUL.
void SHA1_DigestText(const SHA1Context* context, char text[41]);
