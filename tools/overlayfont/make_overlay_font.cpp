// Builds the debug overlay's font picture: characters 32 to 126 of a
// TrueType face rendered with FreeType into a 256 x 128 coverage image, one
// 16 x 16 cell per character (16 to a row), each glyph inside the 8 x 13
// box the overlay's glyph table gives it. Writes the coverage bytes as a C++
// initialiser list.
//
//   make-overlay-font FACE.ttf OUT.inc
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 128;
constexpr int kBoxWidth = 8;
constexpr int kBoxHeight = 13;
constexpr int kPixelSize = 12;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-overlay-font FACE.ttf OUT.inc\n");
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
        std::fprintf(stderr, "make-overlay-font: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> coverage(static_cast<size_t>(kWidth) * kHeight, 0);
    // The baseline leaves the face's descent below it inside the box.
    const int baseline = kBoxHeight - static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    for (int c = 33; c < 127; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        const int i = c - 32;
        const int cellX = (i % 16) * 16, cellY = (i / 16) * 16;
        for (int row = 0; row < static_cast<int>(bm.rows); ++row) {
            const int y = baseline - slot->bitmap_top + row;
            if (y < 0 || y >= kBoxHeight) continue;
            for (int col = 0; col < static_cast<int>(bm.width); ++col) {
                const int x = slot->bitmap_left + col;
                if (x < 0 || x >= kBoxWidth) continue;
                coverage[static_cast<size_t>(cellY + y) * kWidth + static_cast<size_t>(cellX + x)] =
                    bm.buffer[row * bm.pitch + col];
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "make-overlay-font: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "// Made by make-overlay-font: %d x %d coverage bytes, rows top to bottom.\n", kWidth, kHeight);
    for (size_t i = 0; i < coverage.size(); ++i)
        std::fprintf(out, "%u,%s", coverage[i], (i % 32) == 31 ? "\n" : "");
    std::fclose(out);
    return 0;
}
