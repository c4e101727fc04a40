/*
 * Writes pictures with write_png_file into a temporary save area and reads them back with a small
 * PNG reader built here, so the writer is judged against the file layout and not by a matching
 * decoder. The fixture creates the folder and points the load and save layer at it through
 * SaveArea, which returns the path held in g_saveArea. Parse checks the chunks, inflates the rows
 * and undoes their filters, and the tests compare the pixels with those handed in. After each test
 * the fixture also checks that the number of memory blocks in use is what it was before.
 */
#include "graphics/png_write.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/load_save.h"
#include "core/memory_manager.h"
#include "graphics_test_util.h"

namespace fs = std::filesystem;

namespace {

// SaveArea takes no argument, so the path has to live outside the fixture. The pointer it returns
// holds until this string is next changed.
std::string g_saveArea;

const char* SaveArea() {
    return g_saveArea.c_str();
}

uint32_t BigEndian(const uint8_t* p) {
    // The first bytes are widened before shifting, because a byte of 0x80 or more moved up 24
    // places would not fit a signed int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c, ties going to
// a and then b. For 10, 20, 12 the estimate is 18, the distances are 8, 2 and 6, and the answer is
// 20. Another tie order would decode some rows wrongly.
int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// A reader of the PNG layout written for this test on zlib alone: chunks
// with their CRCs, the header fields, the inflated rows and their filters.
struct ParsedPng {
    uint32_t width = 0, height = 0;
    // The last three start at -1 because 0 is the value the test expects, so a header that was not
    // read cannot pass for a right one.
    int depth = 0, colourType = 0, compression = -1, filter = -1, interlace = -1;
    std::vector<uint8_t> pixels;
    // Set at the very end of Parse; each early return therefore means failure.
    bool ok = false;
};

ParsedPng Parse(const std::vector<uint8_t>& file) {
    ParsedPng png;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return png;
    std::vector<uint8_t> idat;
    bool ended = false;
    // Twelve bytes is the smallest chunk: length, type and CRC around no data.
    for (size_t at = 8; at + 12 <= file.size() && !ended;) {
        uint32_t length = BigEndian(&file[at]);
        if (at + 12 + length > file.size()) return png;
        std::string kind(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        // The CRC covers the type and the data but not the length field, hence the start at byte 4
        // and the 4 added to the length.
        uLong crc = crc32(0, &file[at + 4], 4 + length);
        EXPECT_EQ(crc, BigEndian(data + length)) << kind;
        if (kind == "IHDR") {
            png.width = BigEndian(data);
            png.height = BigEndian(data + 4);
            png.depth = data[8];
            png.colourType = data[9];
            png.compression = data[10];
            png.filter = data[11];
            png.interlace = data[12];
        } else if (kind == "IDAT") {
            // The compressed stream may be split over several IDAT chunks and can be inflated only
            // once they are joined.
            idat.insert(idat.end(), data, data + length);
        } else if (kind == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (!ended) return png;
    size_t rowBytes = png.width * 4;
    // Each row has one filter byte in front of its pixels: a 3 x 2 picture gives (12 + 1) * 2 = 26
    // bytes.
    std::vector<uint8_t> raw((rowBytes + 1) * png.height);
    uLongf rawSize = raw.size();
    // rawSize goes in as the capacity and comes out as the bytes produced; fewer than expected
    // means rows are missing.
    if (uncompress(raw.data(), &rawSize, idat.data(), idat.size()) != Z_OK || rawSize != raw.size()) return png;
    png.pixels.assign(rowBytes * png.height, 0);
    for (uint32_t y = 0; y < png.height; ++y) {
        int kind = raw[y * (rowBytes + 1)];
        const uint8_t* in = &raw[y * (rowBytes + 1) + 1];
        uint8_t* out = &png.pixels[y * rowBytes];
        // Filters refer to the restored bytes of the row above, so this points into the finished
        // pixels and not the raw data. The first row has none above it and uses zeros.
        const uint8_t* up = y > 0 ? &png.pixels[(y - 1) * rowBytes] : nullptr;
        for (size_t i = 0; i < rowBytes; ++i) {
            // The left neighbour is the same channel of the previous pixel, four bytes back; for
            // the first pixel it counts as zero.
            int a = i >= 4 ? out[i - 4] : 0, b = up != nullptr ? up[i] : 0,
                c = (up != nullptr && i >= 4) ? up[i - 4] : 0;
            int predictor = 0;
            switch (kind) {
                case 0:
                    break;
                case 1:
                    predictor = a;
                    break;
                case 2:
                    predictor = b;
                    break;
                case 3:
                    predictor = (a + b) / 2;
                    break;
                case 4:
                    predictor = Paeth(a, b, c);
                    break;
                default:
                    return png;
            }
            // The sum wraps modulo 256, as the format asks: 200 + 100 gives 44.
            out[i] = static_cast<uint8_t>(in[i] + predictor);
        }
    }
    png.ok = true;
    return png;
}

class PngWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart, and remove_all
        // clears leftovers from an earlier run with the same id.
        fs::path base = fs::temp_directory_path() / ("png_write_test_" + std::to_string(getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
        // canonical needs an existing path, so the folder is made first. The slash is added
        // because the tests append file names directly.
        g_saveArea = fs::canonical(base).string() + "/";
        LoadSave_SetFolders(LoadSaveFolders{nullptr, nullptr, SaveArea});
        // Counted after the folders are set, so anything that call allocates is not blamed on the
        // test; TearDown compares before resetting them.
        blocks_ = MemoryManager_BlocksInUse();
    }
    void TearDown() override {
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_);
        LoadSave_SetFolders(LoadSaveFolders{});
        fs::remove_all(g_saveArea);
    }
    int64_t blocks_ = 0;
};

std::vector<uint8_t> Pattern(int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    // The i / 7 term breaks the 256-byte period that i * 37 alone would have, so misplaced rows or
    // columns are likely to differ.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xFF);
    return pixels;
}

TEST_F(PngWriteTest, WritesExactlyThePixelsGivenAsRgba) {
    struct Case {
        int32_t width, height;
    };
    // Covers a single pixel, a single row, odd widths and a picture of 20,000 bytes. Each case
    // writes over the file of the one before.
    const Case cases[] = {{1, 1}, {3, 2}, {5, 3}, {7, 1}, {100, 50}, {33, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> pixels = Pattern(c.width, c.height);
        ASSERT_TRUE(write_png_file("shot.png", pixels.data(), c.width, c.height));
        ParsedPng png = Parse(gtest_graphics::ReadFile(g_saveArea + "shot.png"));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(png.height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(png.depth, 8);
        // Colour type 6 is RGB with alpha, the layout Parse assumes with its four bytes a pixel.
        EXPECT_EQ(png.colourType, 6);
        EXPECT_EQ(png.compression, 0);
        EXPECT_EQ(png.filter, 0);
        EXPECT_EQ(png.interlace, 0);
        EXPECT_EQ(png.pixels, pixels);
    }
}

TEST_F(PngWriteTest, MakesMissingFoldersFirst) {
    std::vector<uint8_t> pixels = Pattern(2, 2);
    // Both kinds of slash must act as folder separators, and neither folder exists beforehand.
    ASSERT_TRUE(write_png_file("shots/today\\first.png", pixels.data(), 2, 2));
    ParsedPng png = Parse(gtest_graphics::ReadFile(g_saveArea + "shots/today/first.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.pixels, pixels);
}

TEST_F(PngWriteTest, RefusesWhatItCannotWrite) {
    std::vector<uint8_t> pixels = Pattern(2, 2);
    EXPECT_FALSE(write_png_file("empty.png", pixels.data(), 0, 2));
    EXPECT_FALSE(write_png_file("none.png", nullptr, 2, 2));
    EXPECT_FALSE(write_png_file(nullptr, pixels.data(), 2, 2));
    // A refused size must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(g_saveArea + "empty.png"));
}

}  // namespace
