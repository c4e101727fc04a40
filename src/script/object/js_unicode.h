// The Unicode character table of the object runtime: one record per code
// point through a two-stage table, built at build time from the Unicode
// Character Database's UnicodeData.txt.
#pragma once

#include <cstdint>

// General categories, numbered in the Unicode standard's order.
enum UnicodeCategory : uint16_t {
    UNICODE_Cn,
    UNICODE_Lu,
    UNICODE_Ll,
    UNICODE_Lt,
    UNICODE_Lm,
    UNICODE_Lo,
    UNICODE_Mn,
    UNICODE_Mc,
    UNICODE_Me,
    UNICODE_Nd,
    UNICODE_Nl,
    UNICODE_No,
    UNICODE_Pc,
    UNICODE_Pd,
    UNICODE_Ps,
    UNICODE_Pe,
    UNICODE_Pi,
    UNICODE_Pf,
    UNICODE_Po,
    UNICODE_Sm,
    UNICODE_Sc,
    UNICODE_Sk,
    UNICODE_So,
    UNICODE_Zs,
    UNICODE_Zl,
    UNICODE_Zp,
    UNICODE_Cc,
    UNICODE_Cf,
    UNICODE_Cs,
    UNICODE_Co,
};

struct UnicodeCharInfo {
    uint16_t category;
    uint16_t combiningClass;
    // L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON, LRE, LRO, RLE,
    // RLO, PDF, LRI, RLI, FSI, PDI as 0 to 22.
    uint16_t bidiClass;
    // 0 none, 1 canonical, then font, noBreak, initial, medial, final,
    // isolated, circle, super, sub, vertical, wide, narrow, small, square,
    // fraction, compat as 2 to 17.
    uint16_t decompositionKind;
    // References to extended (one-to-many) case data and to decomposition
    // data. The runtime uses simple case mappings only and never decomposes,
    // so the table carries neither and both are 0.
    uint32_t caseData;
    uint32_t decomposition;
    // Simple case mappings, -1 when none.
    int32_t upper;
    int32_t lower;
    int32_t title;
    // The decimal digit value of an Nd character, -1 otherwise.
    int32_t decimalDigit;
};

// The record of a code point; code points outside 0 to U+10FFFF get record 0
// (unassigned).
const UnicodeCharInfo* Unicode_GetCharInfo(int32_t codePoint);
