// Decoders of pictures held in memory: PNG (libpng), JPEG (libjpeg) and GIF
// (giflib). Each produces 32-bit pixels in the device's byte order (blue,
// green, red, alpha), rows top to bottom, width x 4 bytes a row. The bytes
// come from outside (files, downloads), so every decoder reads within them
// and answers null, with a line on the debug console, for anything it cannot
// read; none ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

// Pictures whose decoded pixels would take more bytes than this are refused
// rather than allocated: a header costs nothing to forge, and its sizes
// decide the allocation. Any shape within it decodes, so a strip of
// 20,000 x 100 frames is as good as a square.
constexpr int64_t IMAGE_MAX_BYTES = int64_t{1} << 30;

// Whether a picture of that size may be decoded.
constexpr bool Image_SizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= IMAGE_MAX_BYTES / 4 / height;
}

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
