/*
 * Finds a code point's character record through a two-stage table.
 */
#include "script/object/js_unicode.h"

namespace {

#include "js_unicode_table.inc"

static_assert(sizeof(kUnicodeStage1) / sizeof(kUnicodeStage1[0]) == 0x1100, "stage 1 covers 0 to U+10FFFF");

}  // namespace

const UnicodeCharInfo* Unicode_GetCharInfo(int32_t codePoint) {
    if (codePoint < 0 || codePoint > 0x10FFFF) return &kUnicodeRecords[0];
    // Stage 1 holds offsets into stage 2: U+0141 reads entry 1, then adds 0x41.
    const uint32_t block = kUnicodeStage1[static_cast<uint32_t>(codePoint) >> 8];
    return &kUnicodeRecords[kUnicodeStage2[block + (static_cast<uint32_t>(codePoint) & 0xFF)]];
}
