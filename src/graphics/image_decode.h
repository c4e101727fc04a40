// Decoders of pictures held in memory: PNG (libpng), JPEG (libjpeg) and GIF
// (giflib). Each produces 32-bit pixels in the device's byte order (blue,
// green, red, alpha), rows top to bottom, width x 4 bytes a row. The bytes
// come from outside (files, downloads), so every decoder reads within them
// and answers null, with a line on the debug console, for anything it cannot
// read; none ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

// Pictures larger than this are refused rather than allocated.
constexpr int32_t IMAGE_MAX_SIDE = 16384;
constexpr int64_t IMAGE_MAX_PIXELS = int64_t{8192} * 8192;

// The one cached PNG decode. PNG_DecodeCached decodes only when nothing is
// cached, otherwise it answers the cached picture whatever bytes it is given;
// the caller copies the pixels out and calls PNG_FreeCached. On failure the
// answer is null and the width and height are -1.
uint8_t* PNG_DecodeCached(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height, bool scaled);
void PNG_FreeCached();
// Reads only the header, through a record of its own (the cached decode is
// left alone). False with -1 and -1 when it is no readable PNG.
bool PNG_GetSize(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height, bool scaled);

// A PNG decode in progress (the libpng structures and the picture).
struct PNGDecodeRecord;
// The header pass and the full pass over a record's bytes.
bool PNG_ReadHeader(PNGDecodeRecord* record);
bool PNG_Read(PNGDecodeRecord* record);

// A new memory-manager block the caller frees, or null (width and height -1).
uint8_t* JPEG_Decode(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height);
// The first picture of the file on its logical screen; places the picture
// does not cover are transparent black. A new memory-manager block or null
// (width and height -1).
uint8_t* GIF_Decode(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height);
