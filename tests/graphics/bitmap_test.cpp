/*
 * Exercises TBitmap as the owner of one memory block holding header and pixels, filled by loading
 * a BMP stream, by Lock, by Assign, by Attach or by a BitmapLoader. Blocks come in two kinds,
 * those kept as read from a file and those built by the engine with pixels at byte 52, and the
 * tests check that both give the right size, format, stride and pixel address. A refused load or
 * attach shows as a null Block. Loading tests compare against fixture files and their expected
 * pixels, and the fixture class counts memory blocks to catch any left behind.
 */
#include "graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/stream.h"
#include "graphics_test_util.h"

namespace {

using gtest_graphics::Expected;
using gtest_graphics::ExpectedPixels;
using gtest_graphics::Fixture;

// A stream holding the bytes, at position 0.
struct StreamOf {
    explicit StreamOf(const std::vector<uint8_t>& bytes) {
        stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Rewinds after the write so that a load starts at the first byte.
        stream.SetPosition(0);
    }
    CStream stream;
};

// The bitmap's pixels as the expected form: 24-bit rows become blue, green,
// red with alpha 255; 32-bit rows are kept.
std::vector<uint8_t> BGRA(TBitmap& bitmap) {
    // Works for 24-bit and 32-bit bitmaps only, since any other format would be walked as 4 bytes
    // a pixel. Rows are found through the stride and not through width x step: three 24-bit pixels
    // use 9 bytes, but the next row starts at 12.
    std::vector<uint8_t> out;
    int32_t stride = 0;
    uint8_t* pixels = bitmap.Lock(0, nullptr, &stride);
    int step = bitmap.GetPixelFormat() == BITMAP_24BIT ? 3 : 4;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const uint8_t* p = pixels + y * stride + x * step;
            out.insert(out.end(), {p[0], p[1], p[2], step == 3 ? uint8_t{255} : p[3]});
        }
    }
    return out;
}

class BitmapTest : public ::testing::Test {
protected:
    // The bitmaps declared inside a test are destroyed before TearDown, so their blocks are
    // already back when the count is compared.
    void SetUp() override { blocks_ = MemoryManager_BlocksInUse(); }
    void TearDown() override { EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "blocks left behind"; }
    int64_t blocks_ = 0;
};

TEST_F(BitmapTest, FormatCodesAndStrides) {
    const int bitCounts[] = {1, 4, 8, 15, 16, 24, 32, 0, 2, 64};
    // Bit counts outside the known set, here 0, 2 and 64, fall back to 7, the same code as 32
    // bits.
    const int formats[] = {1, 2, 3, 4, 5, 6, 7, 7, 7, 7};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Bitmap_FormatFromBitCount(bitCounts[i]), formats[i]) << bitCounts[i];
    struct Case {
        int32_t width;
        int format;
        int32_t stride;
    };
    // A row is rounded up to whole bytes and then to a multiple of 4: 33 pixels at 1 bit need 5
    // bytes and take 8, 3 at 24 bits need 9 and take 12, while 7 at 32 bits fit 28 exactly.
    const Case cases[] = {{3, BITMAP_24BIT, 12}, {4, BITMAP_24BIT, 12}, {5, BITMAP_8BIT, 8},  {1, BITMAP_1BIT, 4},
                          {33, BITMAP_1BIT, 8},  {9, BITMAP_4BIT, 8},   {3, BITMAP_16BIT, 8}, {7, BITMAP_32BIT, 28}};
    for (const Case& c : cases)
        EXPECT_EQ(Bitmap_Stride(c.width, c.format), c.stride) << c.width << " " << c.format;
}

TEST_F(BitmapTest, NewBitmapIsEmpty) {
    TBitmap* bitmap = TBitmap_Create();
    EXPECT_EQ(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 0);
    EXPECT_EQ(bitmap->GetHeight(), 0);
    EXPECT_EQ(bitmap->GetPixelFormat(), BITMAP_32BIT);
    EXPECT_EQ(bitmap->GetAuxWord(), 0);
    delete bitmap;
}

// Each fixture follows the BMP layout byte by byte; its answer is the
// picture top row first.
TEST_F(BitmapTest, LoadsBmpFiles) {
    struct Case {
        const char* stem;
        int format;
        int32_t stride;
    };
    // Files with 8-bit pixels are turned into 32-bit ones on loading, so a 5-pixel row takes 5 x 4
    // = 20 bytes; 24-bit files keep their format and padded rows.
    const Case cases[] = {{"bmp24_3x2", BITMAP_24BIT, 12},
                          {"bmp8_5x2", BITMAP_32BIT, 20},
                          {"bmp8_v5header", BITMAP_32BIT, 20},
                          {"bmp32_2x2", BITMAP_32BIT, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        StreamOf in(Fixture(std::string(c.stem) + ".bmp"));
        TBitmap bitmap;
        bitmap.LoadFromStream(&in.stream);
        ExpectedPixels e = Expected(c.stem);
        // Stops here on a failed load, before BGRA walks the pixels.
        ASSERT_NE(bitmap.Block(), nullptr);
        EXPECT_EQ(bitmap.GetWidth(), e.width);
        EXPECT_EQ(bitmap.GetHeight(), e.height);
        EXPECT_EQ(bitmap.GetPixelFormat(), c.format);
        EXPECT_EQ(bitmap.Stride(), c.stride);
        EXPECT_EQ(BGRA(bitmap), e.bgra);
    }
}

TEST_F(BitmapTest, LowAndSixteenBitFilesStayAsRead) {
    struct Case {
        const char* name;
        int format;
        int32_t width, stride;
        std::vector<uint8_t> topRow;
    };
    // Nine 1-bit pixels fill 0xA5 and the top bit of 0x80. The two 16-bit pixels are 0xF800 and
    // 0x001F, low byte first.
    const Case cases[] = {{"bmp1_9x2.bmp", BITMAP_1BIT, 9, 4, {0xA5, 0x80}},
                          {"bmp16_masks_2x1.bmp", BITMAP_16BIT, 2, 4, {0x00, 0xF8, 0x1F, 0x00}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamOf in(Fixture(c.name));
        TBitmap bitmap;
        bitmap.LoadFromStream(&in.stream);
        ASSERT_NE(bitmap.Pixels(), nullptr);
        EXPECT_EQ(bitmap.GetPixelFormat(), c.format);
        EXPECT_EQ(bitmap.GetWidth(), c.width);
        EXPECT_EQ(bitmap.Stride(), c.stride);
        // Compares only the bytes that hold pixels; the padding up to the stride is left open.
        EXPECT_EQ(std::vector<uint8_t>(bitmap.Pixels(), bitmap.Pixels() + c.topRow.size()), c.topRow);
    }
}

TEST_F(BitmapTest, PaletteEntryTwoHundred) {
    StreamOf in(Fixture("bmp8_5x2.bmp"));
    TBitmap bitmap;
    bitmap.LoadFromStream(&in.stream);
    ASSERT_NE(bitmap.Pixels(), nullptr);
    // Index 200 stands at (0, 0) of the picture.
    const uint8_t expected[4] = {10, 20, 30, 255};
    EXPECT_EQ(std::memcmp(bitmap.Pixels(), expected, 4), 0);
    // The converted block is an engine block: 32 bits, pixels at 52.
    EXPECT_EQ(bitmap.BlockSize(), 52 + 5 * 2 * 4);
    EXPECT_EQ(bitmap.Pixels(), bitmap.Block() + 52);
}

TEST_F(BitmapTest, BrokenFilesLeaveNoPixels) {
    const char* names[] = {"bmp_truncated",
                           "bmp_header_only",
                           "bmp_not_bmp",
                           "bmp_rle",
                           "bmp_top_down",
                           "bmp_huge_header",
                           "bmp_pixels_past_end",
                           "bmp_offset_in_header",
                           "bmp_index_past_palette",
                           "bmp_bit_count_7",
                           "bmp_wide"};
    // Each name gets a fresh bitmap, so a block left from an earlier file cannot hide a failure.
    for (const char* name : names) {
        SCOPED_TRACE(name);
        StreamOf in(Fixture(std::string(name) + ".bmp"));
        TBitmap bitmap;
        bitmap.LoadFromStream(&in.stream);
        EXPECT_EQ(bitmap.Block(), nullptr);
        EXPECT_EQ(bitmap.Pixels(), nullptr);
    }
    // A stream that nothing was written to must be refused in the same way as a broken file.
    CStream empty;
    TBitmap bitmap;
    bitmap.LoadFromStream(&empty);
    EXPECT_EQ(bitmap.Block(), nullptr);
}

TEST_F(BitmapTest, LockMakesAClearedEngineBlock) {
    TBitmap bitmap;
    // Format, width and height have to be set before Lock, which sizes the new block from them:
    // stride 12 x 4 rows = 48 pixel bytes after the 52 of the header.
    bitmap.SetPixelFormat(BITMAP_24BIT);
    bitmap.SetWidth(3);
    bitmap.SetHeight(4);
    uint8_t* row = nullptr;
    int32_t stride = 0;
    uint8_t* pixels = bitmap.Lock(2, &row, &stride);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(stride, 12);
    // Row 2 starts at 2 x 12 = 24 bytes.
    EXPECT_EQ(row, pixels + 24);
    EXPECT_EQ(bitmap.BlockSize(), 52 + 12 * 4);
    EXPECT_EQ(pixels, bitmap.Block() + 52);
    uint32_t offset = 0;
    // The header stores where the pixels begin. In an engine block this counts from the block's
    // start, so it must equal the distance checked above.
    std::memcpy(&offset, bitmap.Block() + 8, 4);
    EXPECT_EQ(offset, 52u);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(pixels[i], 0);
    // A second lock keeps the block.
    EXPECT_EQ(bitmap.Lock(0, nullptr, nullptr), pixels);
    bitmap.FreePixels();
    EXPECT_EQ(bitmap.Block(), nullptr);
}

TEST_F(BitmapTest, AssignCopiesFileBlocksAndEngineBlocks) {
    // A file block: its pixel offset counts from the file's start.
    StreamOf in(Fixture("bmp24_3x2.bmp"));
    TBitmap file;
    file.LoadFromStream(&in.stream);
    // Guards the premise of this half: if the load had produced an engine block, the copy of a
    // file block would not be tested.
    ASSERT_TRUE(file.FileBlock());
    TBitmap copy;
    copy.Assign(&file);
    ASSERT_NE(copy.Block(), nullptr);
    EXPECT_NE(copy.Block(), file.Block());
    // The addresses differ, but the distance from block to pixels must be the same, or the copy
    // would read its picture from the wrong place.
    EXPECT_EQ(copy.Pixels() - copy.Block(), file.Pixels() - file.Block());
    EXPECT_EQ(copy.GetPixelFormat(), BITMAP_24BIT);
    EXPECT_EQ(copy.Stride(), 12);
    EXPECT_EQ(BGRA(copy), Expected("bmp24_3x2").bgra);

    // An engine block: its offset counts from the block's start.
    TBitmap engine;
    engine.SetPixelFormat(BITMAP_24BIT);
    engine.SetWidth(2);
    engine.SetHeight(2);
    uint8_t* pixels = engine.Lock(0, nullptr, nullptr);
    // Two rows of stride 8 make 16 bytes; the padding is filled as well, and the comparison below
    // covers it.
    for (int i = 0; i < 16; ++i)
        pixels[i] = static_cast<uint8_t>(i + 1);
    TBitmap second;
    second.Assign(&engine);
    ASSERT_NE(second.Block(), nullptr);
    EXPECT_EQ(second.Pixels(), second.Block() + 52);
    EXPECT_EQ(second.GetWidth(), 2);
    EXPECT_EQ(second.GetHeight(), 2);
    EXPECT_EQ(second.GetPixelFormat(), BITMAP_24BIT);
    EXPECT_EQ(std::memcmp(second.Pixels(), pixels, 16), 0);

    // From a bitmap without a block only the size comes over.
    TBitmap sized;
    sized.SetWidth(7);
    sized.SetHeight(9);
    // The target still holds the engine block from the step above, so Assign must also release it
    // and not just take over the size.
    second.Assign(&sized);
    EXPECT_EQ(second.Block(), nullptr);
    EXPECT_EQ(second.GetWidth(), 7);
    EXPECT_EQ(second.GetHeight(), 9);
}

TEST_F(BitmapTest, LoaderHandsOutCopiesOfItsOneFrame) {
    const uint8_t pixels[2 * 3 * 4] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    BitmapLoader* loader = BitmapLoader_Create(pixels, 2, 3);
    ASSERT_NE(loader, nullptr);
    // False from the start, although frame 0 has not been fetched yet.
    EXPECT_FALSE(loader->HasMore());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    EXPECT_EQ(loader->GetFrame(1), nullptr);
    EXPECT_EQ(loader->GetFrame(-1), nullptr);
    TBitmap* a = loader->GetFrame(0);
    TBitmap* b = loader->GetFrame(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each call builds a separate bitmap with its own block, which the caller deletes; repeated
    // requests for frame 0 are allowed.
    EXPECT_NE(a->Block(), b->Block());
    EXPECT_EQ(a->GetWidth(), 2);
    EXPECT_EQ(a->GetHeight(), 3);
    EXPECT_EQ(a->GetPixelFormat(), BITMAP_32BIT);
    EXPECT_EQ(a->Stride(), 8);
    EXPECT_EQ(std::memcmp(a->Pixels(), pixels, sizeof pixels), 0);
    // The engine header: information header 40, planes 1, 32 bits, no compression.
    uint32_t word = 0;
    // The block is laid out like a BMP file without its two signature bytes, so each field lies 2
    // below its place in a file: the information header at 12 instead of 14, planes at 24, bit
    // count at 26. Its 40 bytes end at 52, where the pixels begin.
    std::memcpy(&word, a->Block() + 12, 4);
    EXPECT_EQ(word, 40u);
    uint16_t half = 0;
    std::memcpy(&half, a->Block() + 24, 2);
    EXPECT_EQ(half, 1);
    std::memcpy(&half, a->Block() + 26, 2);
    EXPECT_EQ(half, 32);
    delete a;
    delete b;
    delete loader;
}

TEST_F(BitmapTest, AttachRefusesABlockItsHeaderDoesNotFit) {
    // Past the pixel offset of 52 only 8 bytes remain. Four rows need at least 4 x 4 = 16 bytes
    // even at 1 bit a pixel, so the header asks for more than the block has.
    auto* block = static_cast<uint8_t*>(MM_ALLOC(60));
    uint32_t offset = 52, width = 4, height = 4;
    std::memcpy(block + 8, &offset, 4);
    std::memcpy(block + 16, &width, 4);
    std::memcpy(block + 20, &height, 4);
    TBitmap bitmap;
    // The test never frees the block itself, so the bitmap has to release it even when it refuses
    // it; otherwise TearDown reports it.
    bitmap.Attach(block, 60);
    EXPECT_EQ(bitmap.Block(), nullptr);
}

}  // namespace
