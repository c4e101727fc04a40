// Decodes a PNG file in memory into 8-bit RGBA pixels, rows top to bottom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    uint8_t Alpha(int x, int y) const { return pixels[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
};

bool ImageBuild_DecodePng(const std::vector<uint8_t>& bytes, RgbaPicture* out, std::string* error);
