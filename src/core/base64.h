// Base64 with the standard alphabet, '=' padding and no line breaks.
#pragma once

// Writes the text and a terminating zero; length 0 or below writes nothing.
// The output must hold 4 * length / 3 + 4 bytes.
void Base64_Encode(const void* bytes, int length, char* output);

// Lenient decode: reads up to the first '=', the first character outside the
// alphabet or the end of the text, and ignores the rest. At most
// outputSize - 1 bytes are written; with terminate set, a zero byte follows
// them. Returns the number of decoded bytes written.
int Base64_Decode(const char* text, int outputSize, void* output, bool terminate);
