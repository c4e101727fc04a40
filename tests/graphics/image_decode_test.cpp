/*
 * Checks the PNG, JPEG and GIF decoders against fixtures, comparing decoded bytes with stored BGRA
 * answers and expecting null for damaged input. A test reads a fixture into memory, decodes it and
 * passes the result to a shared comparison. PNG results belong to a cache that must be emptied
 * before another picture can be decoded, whereas JPEG and GIF results are blocks the caller frees.
 * The fixture class compares the memory manager's block count before and after a test, so a missed
 * free fails it.
 */
#include "graphics/image_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics_test_util.h"

namespace {

using gtest_graphics::Expected;
using gtest_graphics::ExpectedPixels;
using gtest_graphics::Fixture;

class DecodeTest : public ::testing::Test {
protected:
    void SetUp() override { blocks_ = MemoryManager_BlocksInUse(); }
    void TearDown() override {
        // The cached PNG is itself a block, so it has to go before the count is compared. This
        // also keeps a picture left by one test from answering the next test's decode.
        PNG_FreeCached();
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "blocks left behind";
    }
    int64_t blocks_ = 0;
};

// Compares a decode with its stored answer, byte by byte. The ASSERT macros return from this
// helper only, so after a failure the caller still runs on and frees its pixels.
void ExpectPixels(const uint8_t* pixels, int32_t width, int32_t height, const ExpectedPixels& e, int tolerance = 0) {
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, e.width);
    ASSERT_EQ(height, e.height);
    // Bounds the loop below: a 3x2 picture must have 3 * 2 * 4 = 24 expected bytes. The cast comes
    // first so that the product is computed in size_t.
    ASSERT_EQ(e.bgra.size(), static_cast<size_t>(width) * height * 4);
    int mismatches = 0;
    for (size_t i = 0; i < e.bgra.size(); ++i) {
        // Both bytes promote to int, so the difference can go negative before abs. With tolerance
        // 1, 200 against 201 passes and 200 against 202 counts. Messages stop after eight
        // mismatches, by which point the test has already failed.
        if (std::abs(pixels[i] - e.bgra[i]) > tolerance && ++mismatches <= 8) {
            ADD_FAILURE() << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << "): " << int{pixels[i]}
                          << " instead of " << int{e.bgra[i]};
        }
    }
}

TEST_F(DecodeTest, PngFixturesDecodeToEightBitBgra) {
    const char* stems[] = {"png_rgba_3x2",  "png_rgb_5x1",        "png_grey_4x1",         "png_grey1_9x1",
                           "png_grey2_5x1", "png_grey_alpha_2x1", "png_palette_trns_4x2", "png_palette4_3x1",
                           "png_rgb16_2x1", "png_grey_trns_3x1",  "png_interlaced_9x7"};
    for (const char* stem : stems) {
        SCOPED_TRACE(stem);
        std::vector<uint8_t> bytes = Fixture(std::string(stem) + ".png");
        int32_t width = 0, height = 0;
        uint8_t* pixels = PNG_DecodeCached(bytes.data(), bytes.size(), &width, &height, false);
        ExpectPixels(pixels, width, height, Expected(stem));
        // Without this the next stem would be answered with this picture. It also means the size
        // query below has no cached decode to lean on.
        PNG_FreeCached();
        EXPECT_TRUE(PNG_GetSize(bytes.data(), bytes.size(), &width, &height, false));
        EXPECT_EQ(width, Expected(stem).width);
    }
}

TEST_F(DecodeTest, PngCacheAnswersTheFirstPictureUntilFreed) {
    std::vector<uint8_t> first = Fixture("png_rgba_3x2.png");
    std::vector<uint8_t> second = Fixture("png_rgb_5x1.png");
    int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    uint8_t* a = PNG_DecodeCached(first.data(), first.size(), &w1, &h1, false);
    uint8_t* b = PNG_DecodeCached(second.data(), second.size(), &w2, &h2, true);
    // The second call passes other bytes but gets the first picture's pointer and its 3x2 size,
    // not 5x1.
    EXPECT_EQ(a, b);
    EXPECT_EQ(w2, 3);
    EXPECT_EQ(h2, 2);
    // The size query reads its own bytes and leaves the cached decode alone.
    int32_t w = 0, h = 0;
    EXPECT_TRUE(PNG_GetSize(second.data(), second.size(), &w, &h, false));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 1);
    // While a picture is cached, null bytes of length zero are enough to fetch it and its size.
    uint8_t* cached = PNG_DecodeCached(nullptr, 0, &w, &h, false);
    ExpectPixels(cached, w, h, Expected("png_rgba_3x2"));
    PNG_FreeCached();
    b = PNG_DecodeCached(second.data(), second.size(), &w2, &h2, false);
    ExpectPixels(b, w2, h2, Expected("png_rgb_5x1"));
}

TEST_F(DecodeTest, BrokenPngsGiveNullAndMinusOne) {
    const char* names[] = {"png_truncated", "png_signature_only",  "png_bad_crc",   "png_short_idat",
                           "png_huge",      "png_palette_missing", "png_bad_depth", "jpeg_grey_12x8"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string file = std::string(name) + (std::string(name).rfind("jpeg", 0) == 0 ? ".jpg" : ".png");
        std::vector<uint8_t> bytes = Fixture(file);
        int32_t width = 0, height = 0;
        // Nothing is freed between names, so a failed decode must leave nothing in the cache for
        // the next call to return.
        EXPECT_EQ(PNG_DecodeCached(bytes.data(), bytes.size(), &width, &height, false), nullptr);
        // The sizes start at 0, so -1 shows that the decoder wrote them on failure.
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
    }
    // A JPEG is no PNG, for the size query too.
    std::vector<uint8_t> jpeg = Fixture("jpeg_grey_12x8.jpg");
    int32_t width = 0, height = 0;
    EXPECT_FALSE(PNG_GetSize(jpeg.data(), jpeg.size(), &width, &height, false));
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    // With an empty cache the same null input has nothing to return, unlike in the cache test
    // above.
    EXPECT_EQ(PNG_DecodeCached(nullptr, 0, &width, &height, false), nullptr);
}

TEST_F(DecodeTest, JpegFixtures) {
    struct Case {
        const char* stem;
        int tolerance;
    };
    // Flat blocks decode exactly in grey; colour goes through libjpeg's
    // fixed-point conversion, within one of the JFIF equations.
    const Case cases[] = {{"jpeg_grey_12x8", 0}, {"jpeg_colour_16x8", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        std::vector<uint8_t> bytes = Fixture(std::string(c.stem) + ".jpg");
        int32_t width = 0, height = 0;
        uint8_t* pixels = JPEG_Decode(bytes.data(), bytes.size(), &width, &height);
        ExpectPixels(pixels, width, height, Expected(c.stem), c.tolerance);
        // The caller owns this block, and there is no cache to empty between pictures.
        MemoryManager_Free(pixels);
    }
}

TEST_F(DecodeTest, BrokenJpegsGiveNullWithoutEndingTheProcess) {
    const char* names[] = {"jpeg_truncated.jpg",  "jpeg_headers_only.jpg", "jpeg_soi_only.jpg", "jpeg_not_jpeg.jpg",
                           "jpeg_zero_width.jpg", "jpeg_bad_huffman.jpg",  "png_rgba_3x2.png"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = Fixture(name);
        int32_t width = 0, height = 0;
        // libjpeg's default error handler exits the process, so reaching the next name is part of
        // what is tested.
        EXPECT_EQ(JPEG_Decode(bytes.data(), bytes.size(), &width, &height), nullptr);
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
    }
    int32_t width = 0, height = 0;
    EXPECT_EQ(JPEG_Decode(nullptr, 0, &width, &height), nullptr);
}

TEST_F(DecodeTest, GifFixtures) {
    const char* stems[] = {"gif_basic_4x3",   "gif_transparent_3x2", "gif_local_map_2x2", "gif_offset_4x4",
                           "gif_clipped_2x2", "gif_interlaced_2x10", "gif_two_frames_2x2"};
    for (const char* stem : stems) {
        SCOPED_TRACE(stem);
        std::vector<uint8_t> bytes = Fixture(std::string(stem) + ".gif");
        int32_t width = 0, height = 0;
        uint8_t* pixels = GIF_Decode(bytes.data(), bytes.size(), &width, &height);
        ExpectPixels(pixels, width, height, Expected(stem));
        MemoryManager_Free(pixels);
    }
}

TEST_F(DecodeTest, BrokenGifsGiveNull) {
    const char* names[] = {"gif_no_colour_map.gif", "gif_truncated.gif",   "gif_header_only.gif", "gif_not_gif.gif",
                           "gif_no_picture.gif",    "gif_zero_screen.gif", "png_rgba_3x2.png"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = Fixture(name);
        int32_t width = 0, height = 0;
        EXPECT_EQ(GIF_Decode(bytes.data(), bytes.size(), &width, &height), nullptr);
        EXPECT_EQ(width, -1);
    }
}

// Every prefix of a good file is refused, never read past. (The decoders
// stop at the end of the picture: a PNG without its closing chunk and a GIF
// without its trailer still decode.)
TEST_F(DecodeTest, EveryTruncationOfEachFormatIsHandled) {
    std::vector<uint8_t> png = Fixture("png_interlaced_9x7.png");
    std::vector<uint8_t> jpeg = Fixture("jpeg_colour_16x8.jpg");
    std::vector<uint8_t> gif = Fixture("gif_interlaced_2x10.gif");
    int32_t w = 0, h = 0;
    // A PNG's closing chunk has no data: 4 bytes of length, 4 of type and 4 of checksum. A
    // 100-byte file would be cut to 0 through 87 bytes, since 88 would already hold the whole
    // picture. Adding to n, rather than subtracting from the unsigned size, avoids wrapping if the
    // fixture is empty.
    const size_t kEndChunk = 12;
    for (size_t n = 0; n + kEndChunk < png.size(); ++n) {
        // Copying the prefix into its own vector keeps the rest of the file from following the
        // cut.
        std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_EQ(PNG_DecodeCached(cut.data(), cut.size(), &w, &h, false), nullptr) << n;
        // If a prefix did decode, its cached picture would make every longer cut fail as well.
        PNG_FreeCached();
    }
    // The end marker takes the last two bytes, so the longest cut also loses the byte before it.
    for (size_t n = 0; n + 2 < jpeg.size(); ++n) {
        std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_EQ(JPEG_Decode(cut.data(), cut.size(), &w, &h), nullptr) << n;
    }
    // The trailer is one byte, so the longest cut lacks it and one byte more.
    for (size_t n = 0; n + 1 < gif.size(); ++n) {
        std::vector<uint8_t> cut(gif.begin(), gif.begin() + static_cast<ptrdiff_t>(n));
        uint8_t* pixels = GIF_Decode(cut.data(), cut.size(), &w, &h);
        EXPECT_EQ(pixels, nullptr) << n;
        // Null whenever the check above passes. If a cut does decode, freeing it keeps the block
        // count from adding a second failure.
        MemoryManager_Free(pixels);
    }
}

}  // namespace
