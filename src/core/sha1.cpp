/*
 * Computes SHA-1 digests piece by piece over a context that the caller owns. SHA1_Reset must come
 * first; SHA1_Input then gathers bytes into a 64-byte block and compresses the block whenever it
 * fills, so a message may arrive in pieces of any size. SHA1_Result pads and compresses the tail
 * once, after which the hash words are the digest and SHA1_DigestText can print them. The computed
 * and corrupted flags keep later input from altering a finished digest.
 */
#include "core/sha1.h"

#include <cstring>

namespace {

constexpr uint32_t Rotl(uint32_t x, int n) {
    // n must stay within 1 to 31, because a shift by 32 is undefined for a 32-bit value. The calls
    // here pass 1, 5 and 30.
    return (x << n) | (x >> (32 - n));
}

void ProcessBlock(SHA1Context* context) {
    uint32_t w[80];
    const uint8_t* block = context->messageBlock;
    // Words are built big-endian from single bytes, so the host's byte order does not matter: 61
    // 62 63 80 becomes 0x61626380.
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t{block[4 * t]} << 24) | (uint32_t{block[4 * t + 1]} << 16) | (uint32_t{block[4 * t + 2]} << 8) |
               block[4 * t + 3];
    for (int t = 16; t < 80; ++t)
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = context->intermediateHash[0], b = context->intermediateHash[1], c = context->intermediateHash[2],
             d = context->intermediateHash[3], e = context->intermediateHash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        uint32_t k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    // Adding to the old hash words chains this block to the ones before it.
    context->intermediateHash[0] += a;
    context->intermediateHash[1] += b;
    context->intermediateHash[2] += c;
    context->intermediateHash[3] += d;
    context->intermediateHash[4] += e;
    context->messageBlockIndex = 0;
}

void PadMessage(SHA1Context* context) {
    // With fewer than 8 bytes left for the length, the padding spills into one more block.
    context->messageBlock[context->messageBlockIndex++] = 0x80;
    // A tail of 55 bytes makes the index 56 and still fits one block; a tail of 56 makes it 57 and
    // takes two.
    if (context->messageBlockIndex > 56) {
        while (context->messageBlockIndex < 64)
            context->messageBlock[context->messageBlockIndex++] = 0;
        ProcessBlock(context);
    }
    while (context->messageBlockIndex < 56)
        context->messageBlock[context->messageBlockIndex++] = 0;
    const uint32_t high = context->lengthHigh;
    const uint32_t low = context->lengthLow;
    for (int i = 0; i < 4; ++i) {
        context->messageBlock[56 + i] = static_cast<uint8_t>(high >> (24 - 8 * i));
        context->messageBlock[60 + i] = static_cast<uint8_t>(low >> (24 - 8 * i));
    }
    ProcessBlock(context);
}

}  // namespace

void SHA1_Reset(SHA1Context* context) {
    // This also clears both flags, so a finished or corrupted context can be used again.
    std::memset(context, 0, sizeof(*context));
    context->intermediateHash[0] = 0x67452301;
    context->intermediateHash[1] = 0xEFCDAB89;
    context->intermediateHash[2] = 0x98BADCFE;
    context->intermediateHash[3] = 0x10325476;
    context->intermediateHash[4] = 0xC3D2E1F0;
}

void SHA1_Input(SHA1Context* context, const void* bytes, size_t length) {
    if (length == 0 || context == nullptr || bytes == nullptr) return;
    if (context->corrupted != 0) return;
    if (context->computed != 0) {
        context->corrupted = 1;
        return;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        // Count the bits of one block's worth at a time so that a message
        // longer than 2^64 bits is caught where it overflows.
        size_t take = 64 - static_cast<size_t>(context->messageBlockIndex);
        if (take > length) take = length;
        uint64_t bits = (uint64_t{context->lengthHigh} << 32) | context->lengthLow;
        uint64_t added = static_cast<uint64_t>(take) << 3;
        // Unsigned addition wraps, so a sum below the old count means overflow.
        if (bits + added < bits) {
            context->corrupted = 1;
            return;
        }
        bits += added;
        context->lengthLow = static_cast<uint32_t>(bits);
        context->lengthHigh = static_cast<uint32_t>(bits >> 32);

        std::memcpy(context->messageBlock + context->messageBlockIndex, in, take);
        context->messageBlockIndex += static_cast<int>(take);
        in += take;
        length -= take;
        // Compressing at once keeps the index at 63 or less between calls, which leaves PadMessage
        // room for its 0x80 byte.
        if (context->messageBlockIndex == 64) ProcessBlock(context);
    }
}

int SHA1_Result(SHA1Context* context) {
    if (context == nullptr || context->corrupted != 0) return 0;
    // Padding must run only once; a repeated call answers 1 and leaves the digest as it is.
    if (context->computed == 0) {
        PadMessage(context);
        std::memset(context->messageBlock, 0, sizeof(context->messageBlock));
        context->lengthLow = 0;
        context->lengthHigh = 0;
        context->computed = 1;
    }
    return 1;
}

void SHA1_DigestText(const SHA1Context* context, char text[41]) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The shift runs from 28 down to 0, so the word 0x67452301 prints as 67452301.
    for (int word = 0; word < 5; ++word)
        for (int nibble = 0; nibble < 8; ++nibble)
            text[8 * word + nibble] = kHex[(context->intermediateHash[word] >> (28 - 4 * nibble)) & 15];
    text[40] = '\0';
}
