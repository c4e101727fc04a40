// Writes 32-bit pixels (bytes red, green, blue, alpha; rows top to bottom,
// width x 4 bytes apart) as an 8-bit RGBA PNG file, through the file rules
// of the save area; missing folders are made first.
#pragma once

#include <cstdint>

// False, with a line on the debug console naming the stage, when the file
// cannot be opened or libpng fails.
bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height);
