// The text builtins of the math family: the text of a value, conversions,
// code points and the string_* builtins on UTF-8 text. Positions count
// characters from 1 unless a builtin says bytes.
#pragma once

#include "builtins/function_type.h"

// 0-based character index of the first occurrence of wanted in text, -1 when
// absent or when either text has no characters.
int String_Find(const char* text, const char* wanted);
// The number of occurrences of wanted in text, overlapping ones included.
int String_Count(const char* text, const char* wanted);

BUILTIN_ROUTINE(F_Real);
BUILTIN_ROUTINE(F_String);
BUILTIN_ROUTINE(F_Int64);
BUILTIN_ROUTINE(F_Ptr);
BUILTIN_ROUTINE(F_StringFormat);
BUILTIN_ROUTINE(F_Chr);
BUILTIN_ROUTINE(F_AnsiChar);
BUILTIN_ROUTINE(F_Ord);
BUILTIN_ROUTINE(F_StringLength);
BUILTIN_ROUTINE(F_StringPos);
BUILTIN_ROUTINE(F_StringCopy);
BUILTIN_ROUTINE(F_StringCharAt);
BUILTIN_ROUTINE(F_StringOrdAt);
BUILTIN_ROUTINE(F_StringByteLength);
BUILTIN_ROUTINE(F_StringByteAt);
BUILTIN_ROUTINE(F_StringSetByteAt);
BUILTIN_ROUTINE(F_StringDelete);
BUILTIN_ROUTINE(F_StringInsert);
BUILTIN_ROUTINE(F_StringLower);
BUILTIN_ROUTINE(F_StringUpper);
BUILTIN_ROUTINE(F_StringRepeat);
BUILTIN_ROUTINE(F_StringLetters);
BUILTIN_ROUTINE(F_StringDigits);
BUILTIN_ROUTINE(F_StringLettersDigits);
BUILTIN_ROUTINE(F_StringReplace);
BUILTIN_ROUTINE(F_StringReplaceAll);
BUILTIN_ROUTINE(F_StringCount);
