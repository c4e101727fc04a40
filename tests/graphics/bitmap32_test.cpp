/*
 * Checks CBitmap32 against small pictures whose results can be worked out by hand: background
 * removal, edge smoothing, resizing, regions, bounds, gradients, alpha masks and conversion to and
 * from TBitmap. Pixels go in through FromWords or a factory and come out through Words, so a test
 * can compare a whole picture as 0xAARRGGBB words. The factories hand back an object even when
 * they refuse their input, and IsValid tells the two cases apart. The fixture compares the count
 * of engine memory blocks before and after a test, so bitmaps and rectangles handed out must be
 * released inside the test body.
 */
#include "graphics/bitmap32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "core/stream.h"
#include "graphics/bitmap.h"
#include "graphics_test_util.h"

namespace {

// Builds a bitmap from pixel words (0xAARRGGBB), rows top to bottom.
CBitmap32* FromWords(int32_t width, int32_t height, const std::vector<uint32_t>& words) {
    // The fill colour does not matter, since the copy below overwrites the whole picture. The list
    // must hold exactly width x height words: the size check only records a failure, and the copy
    // then runs with the list's own length. The caller deletes the bitmap.
    CBitmap32* bitmap = CBitmap32::CreateFilled(width, height, 0);
    EXPECT_EQ(words.size(), static_cast<size_t>(width) * height);
    std::memcpy(bitmap->Pixels(), words.data(), words.size() * 4);
    return bitmap;
}

// Copies the pixels, so a result stays usable after the bitmap changes. Needs a valid bitmap,
// because a refused one has null Pixels.
std::vector<uint32_t> Words(const CBitmap32* bitmap) {
    return std::vector<uint32_t>(bitmap->Pixels(),
                                 bitmap->Pixels() + static_cast<size_t>(bitmap->GetWidth()) * bitmap->GetHeight());
}

class Bitmap32Test : public ::testing::Test {
protected:
    // The count is taken before the body runs and again after its locals are destroyed. A failed
    // ASSERT leaves the body early and skips the deletes, so a leak message next to one may be
    // only its consequence.
    void SetUp() override { blocks_ = MemoryManager_BlocksInUse(); }
    void TearDown() override { EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "blocks left behind"; }
    int64_t blocks_ = 0;
};

// The colour RemoveBackground clears. The other three stand for picture content and differ from
// each other, so a filled pixel shows which neighbour it came from.
constexpr uint32_t M = 0xFFFF00FF;  // magenta, opaque
constexpr uint32_t R = 0xFFFF0000;
constexpr uint32_t G = 0xFF00FF00;
constexpr uint32_t B = 0xFF0000FF;

TEST_F(Bitmap32Test, RemoveBackgroundClearsTheKeyColourAndFillsFromNeighbours) {
    CBitmap32* bitmap = FromWords(4, 4,
                                  {R, M, G, M,  //
                                   M, M, B, M,  //
                                   M, G, M, M,  //
                                   M, R, M, B});
    bitmap->RemoveBackground();
    // Each transparent pixel takes the first opaque one of left, right,
    // above, below; pixels filled during the scan pass nothing on.
    const uint32_t c = 0x00FFFFFF;
    // Pixel (3, 2) reaches the last choice: its left neighbour was magenta, there is none to the
    // right, the one above was filled but has alpha 0, so B below supplies 0x000000FF. Filled
    // pixels take the neighbour's colour but keep alpha 0.
    EXPECT_EQ(Words(bitmap), (std::vector<uint32_t>{R, R & c, G, G & c,      //
                                                    R & c, B & c, B, B & c,  //
                                                    G & c, G, G & c, B & c,  //
                                                    R & c, R, R & c, B}));
    delete bitmap;
}

TEST_F(Bitmap32Test, SmoothEdgesLowersTheSquaresRim) {
    // A 5 x 5 opaque square inside a transparent frame one pixel wide.
    std::vector<uint32_t> words(49, 0x00000000);
    // Coordinates 1 to 5 of 0 to 6 leave the frame at alpha 0 on all four sides.
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x)
            words[static_cast<size_t>(y * 7 + x)] = 0xFF102030;
    CBitmap32* bitmap = FromWords(7, 7, words);
    bitmap->SmoothEdges();
    auto alpha = [bitmap](int x, int y) { return bitmap->Pixels()[y * 7 + x] >> 24; };
    for (int i : {2, 3, 4}) {
        // A side pixel touches three transparent frame pixels, diagonals included, and loses 32
        // for each: 255 - 3 x 32 = 159.
        EXPECT_EQ(alpha(i, 1), 159u);
        EXPECT_EQ(alpha(i, 5), 159u);
        EXPECT_EQ(alpha(1, i), 159u);
        EXPECT_EQ(alpha(5, i), 159u);
    }
    // A corner touches five transparent pixels: 255 - 5 x 32 = 95.
    for (int x : {1, 5})
        for (int y : {1, 5})
            EXPECT_EQ(alpha(x, y), 95u) << x << "," << y;
    // The inner pixels touch only the rim, which is lowered but not to zero, so they lose nothing.
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x)
            EXPECT_EQ(alpha(x, y), 255u);
    // Smoothing changes the alpha byte alone; the colour below it must survive.
    EXPECT_EQ(bitmap->Pixels()[1 * 7 + 1] & 0xFFFFFF, 0x102030u);
    delete bitmap;
}

TEST_F(Bitmap32Test, SmoothEdgesCountsAPixelBroughtToZeroAsTransparent) {
    // The middle pixel has alpha 32: the transparent left pixel brings it
    // to 0, and then it lowers the right pixel too.
    CBitmap32* bitmap = FromWords(3, 1, {0x00000000, 0x20000000, 0xFF000000});
    bitmap->SmoothEdges();
    // The scan works in place from left to right: 0x20 - 0x20 = 0, then 0xFF - 0x20 = 0xDF.
    // Reading the neighbours from a copy of the old alphas would leave the last pixel at 0xFF.
    EXPECT_EQ(Words(bitmap), (std::vector<uint32_t>{0x00000000, 0x00000000, 0xDF000000}));
    delete bitmap;
}

TEST_F(Bitmap32Test, ResizeIsNearestNeighbour) {
    CBitmap32* bitmap = FromWords(3, 1, {R, G, B});
    bitmap->Resize(6, 1);
    // Target column x takes source column x * 3 / 6 rounded down: 0, 0, 1, 1, 2, 2.
    EXPECT_EQ(Words(bitmap), (std::vector<uint32_t>{R, R, G, G, B, B}));
    int32_t size = 0;
    bitmap->GetPixelData(&size);
    // The reported size is in bytes and must follow the resize: 6 x 1 pixels x 4 = 24.
    EXPECT_EQ(size, 24);
    CBitmap32* small = FromWords(3, 1, {R, G, B});
    small->Resize(2, 1);
    // Shrinking uses the same rule: column 1 maps to 1 * 3 / 2 = 1, so B is dropped and nothing is
    // blended.
    EXPECT_EQ(Words(small), (std::vector<uint32_t>{R, G}));
    delete bitmap;
    delete small;
}

TEST_F(Bitmap32Test, RegionInsideOrInvalid) {
    CBitmap32* source = FromWords(3, 2, {1, 2, 3, 4, 5, 6});
    CBitmap32* region = CBitmap32::CreateFromRegion(source, 1, 0, 2, 2);
    ASSERT_TRUE(region->IsValid());
    EXPECT_EQ(Words(region), (std::vector<uint32_t>{2, 3, 5, 6}));
    // Columns 1 to 3 are asked of a source with columns 0 to 2. The region is refused as a whole,
    // not cut to fit, and the object returned still has to be deleted.
    CBitmap32* past = CBitmap32::CreateFromRegion(source, 1, 0, 3, 2);
    EXPECT_FALSE(past->IsValid());
    EXPECT_EQ(past->Pixels(), nullptr);
    CBitmap32* negative = CBitmap32::CreateFromRegion(source, -1, 0, 1, 1);
    EXPECT_FALSE(negative->IsValid());
    delete source;
    delete region;
    delete past;
    delete negative;
}

TEST_F(Bitmap32Test, OpaqueBounds) {
    CBitmap32* clear = CBitmap32::CreateFilled(10, 10, 0);
    // CreateFilled makes its pixels opaque even for colour 0, so the 10 x 10 x 4 bytes are cleared
    // by hand.
    std::memset(clear->Pixels(), 0, 400);
    Bitmap32Rect* rect = clear->GetOpaqueBounds();
    // With no visible pixel the rectangle comes back inverted, left and top at the last index and
    // right and bottom at 0. Callers can tell this by right being less than left.
    EXPECT_EQ(rect->left, 9);
    EXPECT_EQ(rect->top, 9);
    EXPECT_EQ(rect->right, 0);
    EXPECT_EQ(rect->bottom, 0);
    MemoryManager_Free(rect);
    // Alpha 1 is enough to count as visible. The two pixels at (2, 3) and (7, 6) span the bounds,
    // and right and bottom are inclusive.
    clear->Pixels()[3 * 10 + 2] = 0x01000000;
    clear->Pixels()[6 * 10 + 7] = 0xFF000000;
    rect = clear->GetOpaqueBounds();
    EXPECT_EQ(rect->left, 2);
    EXPECT_EQ(rect->top, 3);
    EXPECT_EQ(rect->right, 7);
    EXPECT_EQ(rect->bottom, 6);
    MemoryManager_Free(rect);
    CBitmap32 invalid;
    rect = invalid.GetOpaqueBounds();
    // The OR is 0 only if all four sides are 0. A rectangle is allocated even for an invalid
    // bitmap, so it is freed like the others.
    EXPECT_EQ(rect->left | rect->top | rect->right | rect->bottom, 0);
    MemoryManager_Free(rect);
    delete clear;
}

TEST_F(Bitmap32Test, FilledSizesAndColour) {
    // Sizes below 1 are raised to 1. The colour argument is 0x00BBGGRR, the reverse of the pixel
    // word, so 0x0000FF means red.
    CBitmap32* bitmap = CBitmap32::CreateFilled(0, -3, 0x0000FF);
    EXPECT_EQ(bitmap->GetWidth(), 1);
    EXPECT_EQ(bitmap->GetHeight(), 1);
    EXPECT_EQ(bitmap->Pixels()[0], 0xFFFF0000u);  // red, opaque
    delete bitmap;
}

TEST_F(Bitmap32Test, GradientKindsKnownAnswers) {
    // Black to red; red is the third byte of each pixel.
    auto reds = [](CBitmap32* b) {
        std::vector<int> out;
        for (uint32_t w : Words(b))
            out.push_back(static_cast<int>((w >> 16) & 0xFF));
        return out;
    };
    CBitmap32* h = CBitmap32::CreateGradient(4, 1, 0x000000, 0x0000FF, GRADIENT_HORIZONTAL);
    // t is x / width, so the end colour is never quite reached: the last column has 0.75 x 255 =
    // 191.25, rounded to 191.
    EXPECT_EQ(reds(h), (std::vector<int>{0, 64, 128, 191}));  // t = 0, .25, .5, .75
    EXPECT_EQ(h->Pixels()[0] >> 24, 255u);
    CBitmap32* v = CBitmap32::CreateGradient(1, 2, 0x000000, 0x0000FF, GRADIENT_VERTICAL);
    EXPECT_EQ(reds(v), (std::vector<int>{0, 128}));
    CBitmap32* d = CBitmap32::CreateGradient(5, 1, 0x000000, 0x0000FF, GRADIENT_DOUBLE_HORIZONTAL);
    EXPECT_EQ(reds(d), (std::vector<int>{0, 102, 204, 102, 0}));  // min(x, 4 - x) / 2.5
    CBitmap32* r = CBitmap32::CreateGradient(5, 5, 0x000000, 0x0000FF, GRADIENT_RECTANGLE);
    std::vector<int> rr = reds(r);
    EXPECT_EQ(rr[0], 0);
    // The index is y * 5 + x, and t grows with the distance to the nearest edge: 1 / 2.5 x 255 =
    // 102.
    EXPECT_EQ(rr[6], 102);   // (1, 1): 1 / 2.5
    EXPECT_EQ(rr[12], 204);  // centre: 2 / 2.5
    CBitmap32* e = CBitmap32::CreateGradient(8, 8, 0x000000, 0x0000FF, GRADIENT_ELLIPSE);
    std::vector<int> er = reds(e);
    EXPECT_EQ(er[0], 0);            // corner: outside every ring
    // 3 / 4 x 255 = 191.25, rounded to 191.
    EXPECT_EQ(er[4 * 8 + 4], 191);  // centre: ring 3 of g = 4
    // Both colours are red, yet an unknown kind must give no red at all: the colours are not used.
    CBitmap32* other = CBitmap32::CreateGradient(3, 3, 0x0000FF, 0x0000FF, 99);
    EXPECT_EQ(reds(other), std::vector<int>(9, 0));
    for (CBitmap32* b : {h, v, d, r, e, other})
        delete b;
}

TEST_F(Bitmap32Test, AlphaFromAnotherBitmapsBrightness) {
    CBitmap32* bitmap = FromWords(2, 1, {0xFF112233, 0x40112233});
    CBitmap32* mask = FromWords(1, 1, {0x00306090});  // (48 + 96 + 144) / 3 = 96
    bitmap->SetAlphaFromBitmap(mask);
    // The brightness 96 is 0x60 and replaces the first alpha; the mask's own alpha of 0 plays no
    // part. The mask is one pixel wide, so the second pixel has no counterpart and keeps 0x40.
    EXPECT_EQ(Words(bitmap), (std::vector<uint32_t>{0x60112233, 0x40112233}));
    delete bitmap;
    delete mask;
}

TEST_F(Bitmap32Test, FromBitmapsOfEachFormat) {
    TBitmap rgb;
    rgb.SetPixelFormat(BITMAP_24BIT);
    rgb.SetWidth(2);
    rgb.SetHeight(2);
    uint8_t* p = rgb.Lock(0, nullptr, nullptr);
    // Two 3-byte pixels fill 6 bytes and the row is padded to 8, so the second row starts at the
    // ninth value. Bytes run blue, green, red: 1, 2, 3 becomes 0xFF030201.
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12};  // stride 8
    std::memcpy(p, bytes, sizeof bytes);
    CBitmap32* fromRgb = CBitmap32::CreateFromTBitmap(&rgb, false, false);
    EXPECT_EQ(Words(fromRgb), (std::vector<uint32_t>{0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}));
    // Keeping alpha is refused for 24-bit pixels, which carry none.
    CBitmap32* keep = CBitmap32::CreateFromTBitmapEx(&rgb, false, false, true);
    EXPECT_FALSE(keep->IsValid());

    TBitmap argb;
    argb.SetWidth(1);
    argb.SetHeight(1);
    // No format is set because a new TBitmap is 32-bit. The alpha byte comes last in memory and
    // ends up on top of the word: 0x06070809.
    const uint8_t pixel[] = {9, 8, 7, 6};
    std::memcpy(argb.Lock(0, nullptr, nullptr), pixel, 4);
    CBitmap32* kept = CBitmap32::CreateFromTBitmapEx(&argb, false, false, true);
    EXPECT_EQ(Words(kept), (std::vector<uint32_t>{0x06070809}));
    CBitmap32* forced = CBitmap32::CreateFromTBitmapEx(&argb, false, false, false);
    EXPECT_EQ(Words(forced), (std::vector<uint32_t>{0xFF070809}));

    // A size grown after the pixels came is not read past the block.
    argb.SetWidth(100);
    CBitmap32* grown = CBitmap32::CreateFromTBitmap(&argb, false, false);
    EXPECT_FALSE(grown->IsValid());
    delete grown;

    TBitmap grey;
    grey.SetPixelFormat(BITMAP_8BIT);
    grey.SetWidth(1);
    grey.SetHeight(1);
    // Gives the bitmap real pixels, so the refusal below comes from the 8-bit format and not from
    // a missing block.
    grey.Lock(0, nullptr, nullptr);
    CBitmap32* none = CBitmap32::CreateFromTBitmap(&grey, false, false);
    EXPECT_FALSE(none->IsValid());
    for (CBitmap32* b : {fromRgb, keep, kept, forced, none})
        delete b;
}

TEST_F(Bitmap32Test, FromBmpFilesThroughTheirBitmaps) {
    for (const char* stem : {"bmp24_3x2", "bmp8_5x2", "bmp32_2x2"}) {
        SCOPED_TRACE(stem);
        std::vector<uint8_t> bytes = gtest_graphics::Fixture(std::string(stem) + ".bmp");
        CStream stream;
        stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        TBitmap bitmap;
        bitmap.LoadFromStream(&stream);
        gtest_graphics::ExpectedPixels e = gtest_graphics::Expected(stem);
        // Keeping alpha takes 32-bit pixels only (8-bit files became 32-bit).
        CBitmap32* image = CBitmap32::CreateFromTBitmapEx(&bitmap, false, false, true);
        ASSERT_EQ(image->IsValid(), bitmap.GetPixelFormat() == BITMAP_32BIT);
        std::vector<uint8_t> got;
        if (image->IsValid()) {
            got.assign(reinterpret_cast<uint8_t*>(image->Pixels()),
                       reinterpret_cast<uint8_t*>(image->Pixels()) + e.bgra.size());
            EXPECT_EQ(got, e.bgra);
        }
        delete image;
        image = CBitmap32::CreateFromTBitmap(&bitmap, false, false);
        ASSERT_TRUE(image->IsValid());
        got.assign(reinterpret_cast<uint8_t*>(image->Pixels()),
                   reinterpret_cast<uint8_t*>(image->Pixels()) + e.bgra.size());
        // Without the keep flag the result is opaque, so the alpha of each expected pixel is
        // raised to 255 before comparing.
        for (size_t i = 3; i < e.bgra.size(); i += 4)
            e.bgra[i] = 255;
        EXPECT_EQ(got, e.bgra);
        delete image;
    }
}

TEST_F(Bitmap32Test, ToTBitmapWritesRedGreenBlueAlpha) {
    CBitmap32* bitmap = FromWords(2, 1, {0x11223344, 0xAABBCCDD});
    TBitmap* out = bitmap->ToTBitmap();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPixelFormat(), BITMAP_32BIT);
    // The word 0x11223344 lies in memory as 44 33 22 11; the output has red and blue exchanged and
    // alpha still last. CreateFromTBitmap reads blue first, so a round trip through both would
    // swap the two channels.
    const uint8_t expected[] = {0x22, 0x33, 0x44, 0x11, 0xBB, 0xCC, 0xDD, 0xAA};
    EXPECT_EQ(std::memcmp(out->Pixels(), expected, 8), 0);
    CBitmap32 invalid;
    EXPECT_EQ(invalid.ToTBitmap(), nullptr);
    CBitmap32 copy(*bitmap);
    EXPECT_EQ(Words(&copy), Words(bitmap));
    delete out;
    delete bitmap;
}

}  // namespace
