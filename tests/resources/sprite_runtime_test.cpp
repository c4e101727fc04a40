// Sprites made at run time (files, URLs, grabs, merging, alpha) and the
// sprite resource builtins, through the registry as game code calls them;
// vector sprites from ".qvs" data written byte by byte from the format.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builtins/builtins_test_util.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "graphics/bitmap.h"
#include "graphics/texture.h"
#include "image_builder.h"
#include "qvs_writer.h"
#include "resources/background.h"
#include "resources/resource_load.h"
#include "resources/sprite.h"
#include "resources/sprite_add.h"
#include "resources/sprite_hooks.h"
#include "resources/sprite_resource_builtins.h"
#include "resources/sprite_table.h"
#include "resources/sprite_vector.h"
#include "resources/sprite_vector_draw.h"
#include "runner/chunk_readers.h"
#include "runner/game_data.h"
#include "runner_load.h"
#include "runtime_fixture.h"

namespace {

using namespace qvs;

// Pixel (x, y) of the 96 x 32 strip: red the column, green the row.
uint32_t StripPixel(int x, int y) {
    // Columns run to 95 and rows to 31, so each fits its byte and no two strip pixels are equal:
    // (32, 0) is 0xFF200040. A frame cut one column off therefore fails its comparison.
    return 0xFF000000u | static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y) << 8 | 0x40u;
}

// Pixels are pushed row by row, x running fastest, 96 x 32 = 3072 in all. The tests' column
// arithmetic relies on this order.
std::vector<uint8_t> StripPng() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x)
            pixels.push_back(StripPixel(x, y));
    return rtest::Png(96, 32, pixels);
}

// The sprite, background, texture and DS tables belong to the process, so the fixture empties them
// on both sides of a test. Tests count on that: the first sprite added gets slot 0, and several
// expectations spell slot numbers and slot-based names out.
class SpriteRuntimeTest : public btest::BuiltinsTest {
protected:
    void SetUp() override {
        // The block count is taken from tables emptied the way TearDown
        // empties them, whatever earlier tests in this process left.
        FreeTables();
        btest::BuiltinsTest::SetUp();
        // The tests reach the builtins by name through Real, Text and Call, so they have to be
        // registered before any test body runs.
        Sprite_RegisterResourceFunctions();
    }
    void TearDown() override {
        // The tables go before the base TearDown, whose block count would otherwise take their
        // contents for leaks.
        FreeTables();
        // Takes FakeGet out again, so a URL test leaves no fake transport behind for the tests
        // after it.
        Resource_SetHttpGet(nullptr);
        btest::BuiltinsTest::TearDown();
    }
    static void FreeTables() {
        Sprite_DeleteAll();
        Background_Clear();
        GR_Texture_FreeAll();
        DS_FreeAll();
    }
    // Passes eight arguments, the count sprite_add is registered with while the data image's
    // header format is below 800. The last two are the origin. The result is the new slot, or -1
    // when the file can't be loaded.
    int32_t Add(const char* name, int frames) {
        return static_cast<int32_t>(Real("sprite_add", {name, frames, 0, 0, 0, 0, 0, 0}));
    }
};

// Frame width is the strip's width divided by the frame count, rounded down: 96 / 3 = 32 with
// nothing left over, 96 / 5 = 19 with one column left. Both edges of each frame are compared in
// the first case, so an offset or an overlap shows.
TEST_F(SpriteRuntimeTest, AStripIsCutIntoFramesOfEqualWidthAndTheRestDropped) {
    rtest::ScratchFolders folders;
    folders.WriteGame("strip.png", StripPng());
    const int32_t three = Add("strip.png", 3);
    ASSERT_GE(three, 0);
    const CSprite* s = Sprite_Get(three);
    EXPECT_EQ(Real("sprite_get_number", {three}), 3);
    EXPECT_EQ(Real("sprite_get_width", {three}), 32);
    EXPECT_EQ(Real("sprite_get_height", {three}), 32);
    ASSERT_EQ(s->m_bitmapCount, 3);
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(s->m_bitmaps[f]->At(0, 0), StripPixel(32 * f, 0));
        EXPECT_EQ(s->m_bitmaps[f]->At(31, 31), StripPixel(32 * f + 31, 31));
    }
    // Five frames of 19 columns cover 0..94 and column 95 is dropped. The last column of the last
    // frame is 4 x 19 + 18 = 94.
    const int32_t five = Add("strip.png", 5);
    s = Sprite_Get(five);
    EXPECT_EQ(s->m_width, 19);
    ASSERT_EQ(s->m_bitmapCount, 5);
    EXPECT_EQ(s->m_bitmaps[4]->At(18, 7), StripPixel(4 * 19 + 18, 7));
    // The default name carries the slot number: the three-frame sprite took slot 0, this one slot
    // 1.
    EXPECT_EQ(Text("sprite_get_name", {five}), "__newsprite1");
    // More frames than columns: every frame has width 0.
    const int32_t many = Add("strip.png", 97);
    ASSERT_GE(many, 0);
    EXPECT_EQ(Real("sprite_get_number", {many}), 97);
    EXPECT_EQ(Real("sprite_get_width", {many}), 0);
    EXPECT_EQ(Real("sprite_get_height", {many}), 32);
}

// A failed add must free the slot it took. After two failures the first good file still lands in
// slot 0 and the sprite count is 1.
TEST_F(SpriteRuntimeTest, AbsentFilesGiveTheSlotBack) {
    rtest::ScratchFolders folders;
    folders.WriteGame("strip.png", StripPng());
    folders.WriteGame("walk.json", std::vector<uint8_t>{'{', '}'});
    EXPECT_EQ(Add("missing.png", 1), -1);
    // A skeleton name whose atlas is missing is tried as an image, and fails.
    EXPECT_EQ(Add("walk.json", 1), -1);
    EXPECT_EQ(Add("strip.png", 1), 0);
    EXPECT_EQ(Sprite_GetCount(), 1);
    // sprite_replace takes the sprite's index before the sprite_add arguments and has three
    // results: 0 when the file can't be loaded, -1 when the sprite doesn't exist, 1 on success.
    EXPECT_EQ(Real("sprite_replace", {0, "missing.png", 1, 0, 0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(Real("sprite_replace", {4, "strip.png", 1, 0, 0, 0, 0, 0, 0}), -1);
    // Two frames of the 96-wide strip are 48 wide each. The last two arguments become the origin,
    // and the sprite keeps the name it got when it was added.
    EXPECT_EQ(Real("sprite_replace", {0, "strip.png", 2, 0, 0, 0, 0, 3, 4}), 1);
    EXPECT_EQ(Real("sprite_get_width", {0}), 48);
    EXPECT_EQ(Real("sprite_get_xoffset", {0}), 3);
    EXPECT_EQ(Text("sprite_get_name", {0}), "__newsprite0");
}

// No sprite exists here, so every index is a missing one, negative or not. Numeric queries answer
// -1, names answer "<undefined>", while sprite_exists, sprite_set_cache_size and sprite_get_tpe
// answer 0.
TEST_F(SpriteRuntimeTest, QueriesOfMissingSprites) {
    EXPECT_EQ(Real("sprite_get_width", {-5}), -1);
    EXPECT_EQ(Text("sprite_get_name", {-5}), "<undefined>");
    EXPECT_EQ(Text("sprite_name", {3}), "<undefined>");
    EXPECT_EQ(Real("sprite_exists", {3}), 0);
    EXPECT_EQ(Real("sprite_get_precise", {3}), -1);
    EXPECT_EQ(Real("sprite_get_bbox_bottom", {3}), -1);
    EXPECT_EQ(Real("sprite_delete", {3}), -1);
    EXPECT_EQ(Real("sprite_duplicate", {3}), -1);
    EXPECT_EQ(Real("sprite_set_cache_size", {3, 1}), 0);
    EXPECT_EQ(Real("sprite_get_tpe", {3, 1}), 0);
    Call("sprite_assign", {0, 3});
    Call("sprite_merge", {3, 0});
    // The whole report list is compared, in call order. It thus also shows that the queries before
    // the assign and the merge reported nothing.
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{"Cannot assign to or from non-existing sprite",
                                                       "Cannot merge to or from non-existing sprite"}));
}

TEST_F(SpriteRuntimeTest, OffsetsMoveTheCullingRadiusAndBoxesNeedModeTwo) {
    rtest::ScratchFolders folders;
    folders.WriteGame("strip.png", StripPng());
    const int32_t s = Add("strip.png", 3);
    // The origin may lie outside the 32 x 32 sprite. The radius has to reach the corner farthest
    // from it, and is rounded up here: 141.42 becomes 142.
    Call("sprite_set_offset", {s, 100, 100});
    // ceil(sqrt(100^2 + 100^2)) from the far corner (0, 0).
    EXPECT_EQ(Sprite_Get(s)->m_cullRadius, 142);
    EXPECT_EQ(Real("sprite_get_xoffset", {s}), 100);
    const double left = Real("sprite_get_bbox_left", {s});
    // The sprite isn't in box mode 2 yet, so this call must leave the box alone. The left edge
    // read just before is the proof.
    Call("sprite_set_bbox", {s, 5, 5, 6, 6});
    EXPECT_EQ(Real("sprite_get_bbox_left", {s}), left);
    // Mode 2 lets the caller's box through; the same builtin that had no effect above now stores
    // 5, 6, 7, 8 as left, top, right, bottom.
    Call("sprite_set_bbox_mode", {s, 2});
    Call("sprite_set_bbox", {s, 5, 6, 7, 8});
    EXPECT_EQ(Real("sprite_get_bbox_left", {s}), 5);
    EXPECT_EQ(Real("sprite_get_bbox_bottom", {s}), 8);
    EXPECT_EQ(Real("sprite_get_bbox_mode", {s}), 2);
}

// Frames from elsewhere are appended after the sprite's own and stretched to its size, so all
// frames of a sprite keep one width and height.
TEST_F(SpriteRuntimeTest, MergingAndGrabbedFramesAreResizedToTheSprite) {
    rtest::ScratchFolders folders;
    folders.WriteGame("strip.png", StripPng());
    const int32_t a = Add("strip.png", 3);  // 32 x 32
    const int32_t b = Add("strip.png", 1);  // 96 x 32
    // The three frames of a are followed by the one of b, at index 3, squeezed from 96 to 32
    // columns. Rows stay as they are, both sprites being 32 high.
    Call("sprite_merge", {a, b});
    const CSprite* s = Sprite_Get(a);
    EXPECT_EQ(s->m_frameCount, 4);
    ASSERT_EQ(s->m_bitmapCount, 4);
    EXPECT_EQ(s->m_bitmaps[3]->width, 32);
    // Nearest neighbour: column x of the 32-wide copy is column 3x of the source.
    EXPECT_EQ(s->m_bitmaps[3]->At(10, 5), StripPixel(30, 5));

    // A 64 x 64 grab appended to a 32 x 32 sprite: every second pixel.
    std::vector<uint32_t> grab(64 * 64);
    // Red holds the column and blue the row, so each grabbed pixel is distinct and the sampled
    // position can be told from its colour.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            grab[static_cast<size_t>(y * 64 + x)] =
                0xFF000000u | static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y);
    TBitmap* image = Resource_BitmapFromPixels(grab.data(), 64, 64);
    Sprite_Get(a)->AddFrameFromBitmap(image, false, false, true);
    // The bitmap stays the caller's to delete. Frame 4 is read only after this, so it has to be
    // the sprite's own resized copy.
    delete image;
    s = Sprite_Get(a);
    EXPECT_EQ(s->m_frameCount, 5);
    EXPECT_EQ(s->m_bitmaps[4]->width, 32);
    // At half size, pixel (7, 9) comes from (14, 18) of the grab, which is index 18 x 64 + 14.
    EXPECT_EQ(s->m_bitmaps[4]->At(7, 9), grab[18 * 64 + 14]);
}

// Each builtin that works on bitmap frames must refuse a vector sprite with its own message. The
// calls below and the expected texts are in the same order, so adding a call means adding a text
// at the same place.
TEST_F(SpriteRuntimeTest, KindAndDuplicationMessages) {
    rtest::ScratchFolders folders;
    folders.WriteGame("strip.png", StripPng());
    Qvs qvs;
    WriteSolidShape(&qvs.items, 1, 255, 0, 0, 255, {Square(200)}, qvs.version);
    // The items are written as raw bytes, so their count has to be set by hand to match; the frame
    // below places the single item once.
    qvs.itemCount = 1;
    qvs.frames = {{QvsPlacement{}}};
    folders.WriteGame("shape.qvs", qvs.Bytes());
    const int32_t bitmap = Add("strip.png", 1);
    const int32_t vector = Add("shape.qvs", 1);
    ASSERT_EQ(Sprite_Get(vector)->m_kind, SPRITE_KIND_VECTOR);
    // With a vector sprite on one side at a time, the message tells which side was wrong: the
    // destination here, the source in the next call.
    Call("sprite_assign", {vector, bitmap});
    Call("sprite_assign", {bitmap, vector});
    Call("sprite_merge", {bitmap, vector});
    Call("sprite_duplicate", {vector});
    Call("sprite_save", {vector, 0, "v.png"});
    Call("sprite_collision_mask", {vector, 0, 0, 0, 0, 0, 0, 0, 0});
    Call("sprite_set_alpha_from_sprite", {bitmap, vector});
    Call("sprite_add_from_screen", {vector, 0, 0, 1, 1});
    EXPECT_EQ(ReportTexts(),
              (std::vector<std::string>{
                  "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite",
                  "sprite_assign: not supported for vector sprites - source sprite is a vector sprite",
                  "sprite_merge: not supported for vector sprites - source sprite is a vector sprite",
                  "sprite_duplicate: not supported for vector sprites", "sprite_save: not supported for vector sprites",
                  "sprite_collision_mask: not supported for vector sprites",
                  "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency "
                  "from is a vector sprite",
                  "sprite_add_from_screen: not supported with vector sprites"}));
}

// One SPRT record "spr_page" of one 2 x 2 frame on a texture-page entry.
std::vector<uint8_t> PageSpriteImage() {
    // The image opens with an unused word, then the record count at 4 and the record's offset at
    // 8, which is 12. Offsets count from the start of the image. The record's name and entry
    // offsets are written as 0 and patched at the end, when their targets' positions are known.
    rtest::Bytes out;
    out.U32(0);
    out.U32(1);
    out.U32(12);
    const size_t record = out.Size();
    out.U32(0);  // name, patched
    // Fourteen words from width and height to the frame count, 1 in the last place. With the name
    // offset before them they fill 60 bytes, which is why the entry offset is patched at record +
    // 60.
    for (int32_t w : {2, 2, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1})
        out.S32(w);
    out.U32(0);  // entry, patched
    out.U32(0);  // no masks
    const size_t entry = out.Size();
    // The entry has eleven 16-bit words: the page rectangle (0, 0, 2 x 2), trim offsets of zero,
    // the 2 x 2 sizes, and page 0 last. That makes 22 bytes, so padding is needed before the
    // name's length word.
    for (int16_t w : {0, 0, 2, 2, 0, 0, 2, 2, 2, 2, 0})
        out.U16(static_cast<uint16_t>(w));
    out.Pad4();
    out.U32(8);
    const size_t name = out.Size();
    for (char c : std::string("spr_page"))
        out.b.push_back(static_cast<uint8_t>(c));
    out.b.push_back(0);
    out.Pad4();
    // The name offset points at the characters, not at the length word in front of them.
    out.Put32(record, static_cast<uint32_t>(name));
    out.Put32(record + 60, static_cast<uint32_t>(entry));
    return out.b;
}

// A sprite whose frames are entries of the loaded image has no bitmaps of its own to merge, extend
// or take alpha from. Such a sprite is refused on either side until it is duplicated.
TEST_F(SpriteRuntimeTest, ImageSpritesMustBeDuplicatedBeforeMerging) {
    rtest::ScratchFolders folders;
    folders.WriteGame("strip.png", StripPng());
    std::vector<uint8_t> image = PageSpriteImage();
    // The chunk starts at offset 4 and is 8 bytes long: the count and one record offset. The
    // record itself lies after it in the image.
    ASSERT_TRUE(Sprite_Load(image.data(), image.size(), 4, 8));
    const int32_t page = Sprite_Find("spr_page");
    ASSERT_EQ(page, 0);
    ASSERT_TRUE(Sprite_Get(page)->FramesAreImageEntries());
    const int32_t own = Add("strip.png", 1);
    Call("sprite_merge", {own, page});
    Call("sprite_merge", {page, own});
    Call("sprite_add_from_surface", {page, 0, 0, 0, 1, 1, 0, 0});
    Call("sprite_set_alpha_from_sprite", {own, page});
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{
                                 "sprite_merge() requires the source sprite to have been duplicated",
                                 "sprite_merge() requires the destination sprite to have been duplicated",
                                 "sprite_add_from_surface() requires the destination sprite to have been duplicated",
                                 "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated"}));
    // The refusals must come before any change, so both sprites still have their single frame.
    EXPECT_EQ(Sprite_Get(own)->m_frameCount, 1);
    EXPECT_EQ(Sprite_Get(page)->m_frameCount, 1);
    // The page sprite's frames point into the local image, which is gone before TearDown runs. The
    // sprites are deleted while it still exists.
    Sprite_DeleteAll();
}

// A SPRT record of kind 1 (frame count -1) whose vector data follows at
// offset 72: 40 x 30 box fields, origin (3, 4), mode 1, the given precise flag.
std::vector<uint8_t> VectorRecordImage(bool precise, const std::vector<uint8_t>& vector) {
    // The same header as in PageSpriteImage, with the record at 12. The frame count of -1 marks
    // the longer record; three more words bring it to 72 bytes, so the vector data starts at 12 +
    // 72 = 84 in the image.
    rtest::Bytes out;
    out.U32(0);
    out.U32(1);
    out.U32(12);
    const size_t record = out.Size();
    out.U32(0);  // name, patched
    for (int32_t w : {40, 30, 1, 38, 28, 2, 1, 0, 1, 1, precise ? 1 : 0, 3, 4, -1})
        out.S32(w);
    out.U32(0);
    out.U32(1);
    out.U32(0);
    out.Raw(vector);
    out.Pad4();
    out.U32(5);
    const size_t name = out.Size();
    for (char c : std::string("spr_v"))
        out.b.push_back(static_cast<uint8_t>(c));
    out.b.push_back(0);
    out.Pad4();
    out.Put32(record, static_cast<uint32_t>(name));
    return out.b;
}

// The same vector data is loaded twice, with only the record's precise flag changed. The flag
// decides whether the box comes from the record or from the shape's bounds, and whether masks are
// built.
TEST_F(SpriteRuntimeTest, VectorRecordsOfTheChunkKeepTheirBoxUnlessPrecise) {
    Qvs q;
    WriteSolidShape(&q.items, 1, 255, 0, 0, 255, {Square(200)}, q.version);
    q.itemCount = 1;
    q.frames = {{QvsPlacement{}}, {QvsPlacement{}}};
    q.maskW = 4;
    q.maskH = 2;
    // One run byte fills each 4 x 2 mask: 0x87 is a solid run of 8 pixels and 0x07 an empty run of
    // 8. Frame 0 is thus all solid and frame 1 all empty.
    q.masks = {{0x87}, {0x07}};
    std::vector<uint8_t> image = VectorRecordImage(false, q.Bytes());
    ASSERT_TRUE(Sprite_Load(image.data(), image.size(), 4, 8));
    const CSprite* s = Sprite_Get(0);
    EXPECT_EQ(s->m_kind, SPRITE_KIND_VECTOR);
    EXPECT_TRUE(s->m_vectorLoaded);
    EXPECT_EQ(s->m_frameCount, 2);
    // With masks the size is the masks'; the record's box, mode and origin stay.
    EXPECT_EQ(s->m_width, 4);
    EXPECT_EQ(s->m_bboxMode, 1);
    EXPECT_EQ(s->m_bboxLeft, 1);
    EXPECT_EQ(s->m_xOrigin, 3);
    EXPECT_FALSE(s->m_precise);
    // The data does hold two masks, but a record without the precise flag leaves them unbuilt.
    EXPECT_EQ(s->m_maskCount, 0);

    image = VectorRecordImage(true, q.Bytes());
    ASSERT_TRUE(Sprite_Load(image.data(), image.size(), 4, 8));
    s = Sprite_Get(0);
    // Precise: the bounds become the box (0, 0, 40, 20) and the masks are built.
    EXPECT_EQ(s->m_bboxLeft, 0);
    EXPECT_EQ(s->m_bboxRight, 40);
    EXPECT_EQ(s->m_bboxBottom, 20);
    ASSERT_EQ(s->m_maskCount, 2);
    // Pixel (3, 1) is the eighth and last of the mask, so the run has to be followed across the
    // row end to its full length.
    EXPECT_TRUE(s->MaskPixel(0, 3, 1));
    EXPECT_FALSE(s->MaskPixel(1, 3, 1));
    Sprite_DeleteAll();
}

// Answers asset lookups for one sprite and one room of the same name.
class AssetHost : public btest::RecordingHost {
public:
    // "thing" names both a sprite (4) and a room (2), so the index the builtins return shows which
    // kind was tried first. Any other name is unknown to every kind.
    int32_t Asset_Find(AssetKind kind, const char* name) override {
        if (std::string(name) != "thing") return -1;
        if (kind == AssetKind::Sprite) return 4;
        if (kind == AssetKind::Room) return 2;
        return -1;
    }
};

TEST_F(SpriteRuntimeTest, AssetTypesFollowTheLookupOrder) {
    AssetHost assets;
    ScriptHost_Install(&assets);
    // Type 1 together with index 4 means the sprite won; a lookup that tried rooms first would
    // give index 2.
    EXPECT_EQ(Real("asset_get_type", {"thing"}), 1);
    EXPECT_EQ(Real("asset_get_index", {"thing"}), 4);
    EXPECT_EQ(Real("asset_get_type", {"nothing"}), -1);
    EXPECT_EQ(Real("asset_get_index", {"nothing"}), -1);
    // The local host is destroyed when the test ends, so the fixture's own host goes back before
    // that.
    ScriptHost_Install(&host);
}

// A bad entry in the list costs one message and does not stop the rest: entry 1 is a text and
// entry 2 an unknown sprite, and both are reported while the call still answers 0.
TEST_F(SpriteRuntimeTest, PrefetchingAListReportsEachBadEntryAndGoesOn) {
    rtest::ScratchFolders folders;
    folders.WriteGame("strip.png", StripPng());
    const int32_t s = Add("strip.png", 1);
    btest::Value list = btest::Value::Array({{static_cast<double>(s), 0, 999}});
    RValue text;
    RValue_InitString(&text, "x");
    Array_SetElement(&list.v, &text, 1);
    RValue_Release(&text);
    rtest::DebugCapture debug;
    EXPECT_EQ(Real("sprite_prefetch_multi", {list}), 0);
    EXPECT_EQ(debug.Text(),
              "sprite_prefetch_multi: array entry 1 has wrong type\n"
              "sprite_prefetch_multi: Sprite id 999 not found\n");
    // A parameter that is no array at all is a different failure from a bad entry, and answers -1.
    EXPECT_EQ(Real("sprite_prefetch_multi", {5}), -1);
    EXPECT_EQ(Real("background_prefetch_multi", {btest::Value::Array({{}})}), -1);
    EXPECT_EQ(Real("sprite_prefetch", {77}), 0);
    EXPECT_NE(debug.Text().find("sprite_prefetch_multi: parameter should be array of sprite indices\n"),
              std::string::npos);
    EXPECT_NE(debug.Text().find("background_prefetch_multi: array parameter invalid\n"), std::string::npos);
    EXPECT_NE(debug.Text().find("sprite_prefetch: Sprite id 77 not found\n"), std::string::npos);
}

// Outside the registry fixture: loading an image keeps tables the fixture's
// block count would take for leaks.
TEST(SpriteRegistrationTest, CountsFollowTheDataImageVersion) {
    // Argument counts are fixed when the functions are registered, from the header format at that
    // moment. The test therefore empties the registry and registers anew on each side of loading
    // an image of format 800.
    Builtin_FreeAll();
    Sprite_RegisterResourceFunctions();
    auto args = [](const char* name) {
        // A result of -1 stands for a name that isn't registered. The count starts at -2 so that
        // an entry which left it unset could not pass for that.
        int32_t id = -1;
        if (!Builtin_Find(name, &id)) return -1;
        const char* n = nullptr;
        TRoutine r = nullptr;
        int count = -2;
        Builtin_GetEntry(id, &n, &r, &count);
        return count;
    };
    // The first set of counts holds only below format 800, so the test stops here if a newer image
    // is already in place.
    ASSERT_LT(GameData_HeaderFormat(), 800);
    EXPECT_EQ(args("sprite_add"), 8);
    EXPECT_EQ(args("sprite_add_alpha"), 6);
    EXPECT_EQ(args("sprite_save_strip"), -1);
    EXPECT_EQ(args("background_add"), 4);
    EXPECT_EQ(args("background_add_alpha"), 2);
    BuiltImage built;
    std::string error;
    ASSERT_TRUE(ImageBuilder_BuildFromJson(R"({"rooms": [{"name": "r"}]})", ".", &built, &error)) << error;
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    ASSERT_EQ(GameData_HeaderFormat(), 800);
    // Without emptying the registry and registering again, the counts chosen before the image was
    // loaded would still be read below.
    Builtin_FreeAll();
    Sprite_RegisterResourceFunctions();
    // From format 800 on, sprite_add loses two arguments and background_add one, the two alpha
    // variants are gone, and sprite_save_strip appears.
    EXPECT_EQ(args("sprite_add"), 6);
    EXPECT_EQ(args("sprite_add_alpha"), -1);
    EXPECT_EQ(args("sprite_save_strip"), 2);
    EXPECT_EQ(args("sprite_add_from_screen"), 7);
    EXPECT_EQ(args("background_add"), 3);
    EXPECT_EQ(args("background_add_alpha"), -1);
    EXPECT_EQ(args("background_add_background"), 1);
    ImageBuilder_UnloadFromRunner();
    Builtin_FreeAll();
}

// ---- URLs ----

struct FakeAnswer {
    int32_t status = 200;
    std::vector<uint8_t> body;
};
// FakeGet is installed as a plain function with no state of its own, so its answer waits here. It
// is copied when the request is made and must be set before the sprite_add call.
FakeAnswer g_answer;

// Builds a request that is already complete, but processes nothing: that waits for Deliver, so a
// test can look at the slot in between. The receive buffer is created at the body's size, so the
// copy fits it exactly. No pointer is kept here; Deliver picks the record up from
// AsyncRequestList.
int32_t FakeGet(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* data) {
    auto* record = new HTTP_REQ_CONTEXT(url, static_cast<int32_t>(g_answer.body.size()), process, cleanup, data, true);
    if (!g_answer.body.empty()) memcpy(record->m_pReceiveBuffer, g_answer.body.data(), g_answer.body.size());
    record->m_bytesReceived = static_cast<int32_t>(g_answer.body.size());
    record->m_httpStatus = g_answer.status;
    record->m_state = eAsync_Complete;
    return record->m_id;
}

// Plays the part of the event loop for the request at the head of the list. It returns the
// http_status from the result map, or a negative number: -1 when nothing is pending, -99 when the
// map or its status is absent, -100 when the event is not 60.
int Deliver() {
    HTTP_REQ_CONTEXT* record = AsyncRequestList;
    if (record == nullptr) return -1;
    // The record is unlinked before its callbacks run, so the list no longer leads to it once it
    // is deleted.
    AsyncRequestList = record->m_pNext;
    int32_t map = -1;
    const int event = record->m_pProcess(record, record->m_pData, &map);
    CDS_Map* pairs = DS_GetMap(map);
    RValue key;
    RValue_InitString(&key, "http_status");
    const CDS_MapEntry* entry = pairs != nullptr ? pairs->FindValue(&key) : nullptr;
    RValue_Release(&key);
    const int status = entry != nullptr ? static_cast<int>(entry->value.val) : -99;
    // Cleanup needs the record and so runs before the delete. The status was copied to a plain int
    // beforehand.
    record->m_pCleanup(record);
    delete record;
    return event == 60 ? status : -100;
}

// sprite_add hands out the slot at once and the answer fills it later. Unlike absent files, failed
// URLs keep their slots: after the 404 and the undecodable body, the good image is in slot 2, as
// its name shows.
TEST_F(SpriteRuntimeTest, UrlsFillTheirSlotWhenTheAnswerComes) {
    Resource_SetHttpGet(FakeGet);
    g_answer = {404, {'x'}};
    const int32_t missing = Add("http://example.test/a.png", 1);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(Deliver(), 404);
    // A failed request leaves a sprite that exists but has no frames and a width of 1.
    EXPECT_EQ(Real("sprite_get_number", {missing}), 0);
    EXPECT_EQ(Real("sprite_get_width", {missing}), 1);

    g_answer = {200, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}};
    const int32_t garbage = Add("https://example.test/b", 1);
    rtest::DebugCapture debug;
    // The status describes the transfer only. The request succeeded with 200, and the decoding
    // failure shows in the debug text and the frame count of 0.
    EXPECT_EQ(Deliver(), 200);
    EXPECT_EQ(debug.Text(), "Failed to decode data in Sprite_Add https://example.test/b\n");
    EXPECT_EQ(Real("sprite_get_number", {garbage}), 0);

    g_answer = {200, StripPng()};
    const int32_t good = Add("http://example.test/c.png", 3);
    EXPECT_EQ(Deliver(), 200);
    EXPECT_EQ(Real("sprite_get_number", {good}), 3);
    EXPECT_EQ(Real("sprite_get_width", {good}), 32);
    EXPECT_EQ(Text("sprite_get_name", {good}), "__newsprite2");
}

// ---- Vector sprites ----

TEST_F(SpriteRuntimeTest, QvsFilesLoadAsVectorSpritesWhateverTheArguments) {
    rtest::ScratchFolders folders;
    Qvs qvs;
    WriteSolidShape(&qvs.items, 1, 255, 0, 0, 255, {Square(200)}, qvs.version);
    qvs.itemCount = 1;
    qvs.frames = {{QvsPlacement{}}, {QvsPlacement{}}, {QvsPlacement{}}};
    // The extension is written in capitals, so it has to be recognised whatever its case.
    folders.WriteGame("shape.QVS", qvs.Bytes());
    // Nine frames are asked for, but the data's three count. Of the remaining arguments only the
    // last two have an effect here, as the origin (5, 6).
    const int32_t s = static_cast<int32_t>(Real("sprite_add", {"shape.QVS", 9, 1, 1, 1, 1, 5, 6}));
    ASSERT_GE(s, 0);
    const CSprite* sprite = Sprite_Get(s);
    EXPECT_EQ(sprite->m_kind, SPRITE_KIND_VECTOR);
    EXPECT_EQ(sprite->m_frameCount, 3);
    // Bounds 800 x 400 units: 40 x 20 pixels; no masks: not precise.
    EXPECT_EQ(sprite->m_width, 40);
    EXPECT_EQ(sprite->m_height, 20);
    EXPECT_FALSE(sprite->m_precise);
    EXPECT_EQ(sprite->m_xOrigin, 5);
    EXPECT_EQ(sprite->m_bboxRight, 40);
    // sqrt(35^2 + 14^2) = 37.69, truncated.
    EXPECT_EQ(sprite->m_cullRadius, 37);
    Call("sprite_set_precise", {s, 1});
    // Switching the flag off needs no masks and is accepted silently, so only the call before it
    // appears in the reports.
    Call("sprite_set_precise", {s, 0});
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{"sprite_set_precise: can't set precise collision on vector "
                                                       "sprite with no collision masks generated"}));
}

// In a run byte the top bit says solid and the low seven bits hold the length less one: 0x83 is 4
// solid pixels. Runs ignore row ends; at width 5 the solid run takes the last three pixels of row
// 0 and the first of row 1.
TEST_F(SpriteRuntimeTest, MaskRunsFillTheMaskRowByRow) {
    Qvs qvs;
    WriteSolidShape(&qvs.items, 1, 255, 0, 0, 255, {Square(200)}, qvs.version);
    qvs.itemCount = 1;
    qvs.frames = {{QvsPlacement{}}};
    qvs.maskW = 5;
    qvs.maskH = 2;
    // 2 empty, 4 solid, then a run of 10 empty that stops at the 10th pixel.
    qvs.masks = {{0x01, 0x83, 0x09}};
    CSprite sprite;
    const std::vector<uint8_t> bytes = qvs.Bytes();
    ASSERT_TRUE(sprite.LoadVectorData(bytes.data(), bytes.size(), 0, 0));
    EXPECT_TRUE(sprite.m_precise);
    EXPECT_EQ(sprite.m_width, 5);
    ASSERT_EQ(sprite.m_maskCount, 1);
    const std::string want = "0011110000";
    std::string got;
    for (int i = 0; i < 10; ++i)
        got += sprite.m_masks[0].bytes[i] ? '1' : '0';
    EXPECT_EQ(got, want);
}

// Damage to the structure makes the whole read fail, whereas a bad index inside one mesh only
// keeps that mesh from being drawn.
TEST_F(SpriteRuntimeTest, TheReaderRefusesDataThatDoesNotHoldTogether) {
    Qvs good;
    WriteSolidShape(&good.items, 1, 255, 0, 0, 255, {Square(200)}, good.version);
    good.itemCount = 1;
    good.frames = {{QvsPlacement{}}};
    const std::vector<uint8_t> bytes = good.Bytes();
    VectorSpriteData data;
    const char* why = nullptr;
    ASSERT_TRUE(VectorData_Read(bytes.data(), bytes.size(), &data, &why));
    // Every cut of the data is refused.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
        EXPECT_FALSE(VectorData_Read(bytes.data(), cut, &data, &why)) << cut;
    // A count far beyond the bytes.
    std::vector<uint8_t> many = bytes;
    // These two bytes belong to a count in the header. The reader must check it against the bytes
    // that remain instead of relying on it.
    many[8] = 0xFF;
    many[9] = 0xFF;
    EXPECT_FALSE(VectorData_Read(many.data(), many.size(), &data, &why));
    // A bitmap wider than 16384.
    Qvs wide;
    // A bitmap item: type 2 and an id, then format, width, height and the block sizes. The width
    // of 16385 is one more than the limit.
    wide.items.U32(2);
    wide.items.U32(5);
    for (uint32_t w : {7u, 16385u, 1u, 0u, 0u, 0u})
        wide.items.U32(w);
    wide.itemCount = 1;
    const std::vector<uint8_t> wideBytes = wide.Bytes();
    EXPECT_FALSE(VectorData_Read(wideBytes.data(), wideBytes.size(), &data, &why));
    // A triangle index past the vertices keeps the data but drops the mesh.
    Qvs badMesh;
    QvsMesh square = Square(200);
    // Only the first mesh gets the bad index. The second, from the same sub-shape, must stay
    // drawable.
    square.triangles[4] = 9;
    WriteSolidShape(&badMesh.items, 1, 255, 0, 0, 255, {square, Square(100)}, badMesh.version);
    badMesh.itemCount = 1;
    const std::vector<uint8_t> meshBytes = badMesh.Bytes();
    ASSERT_TRUE(VectorData_Read(meshBytes.data(), meshBytes.size(), &data, &why));
    EXPECT_FALSE(data.items[0].subShapes[0].meshes[0].drawable);
    EXPECT_TRUE(data.items[0].subShapes[0].meshes[1].drawable);
}

TEST_F(SpriteRuntimeTest, PalettedAndRawBitmapsDecodeFromTheirBlocks) {
    Qvs qvs;
    // Format 5: 3 x 2 indices, rows padded to 4; a palette of two entries;
    // index 7 is past the palette and reads transparent.
    qvs.items.U32(2);
    qvs.items.U32(11);
    // Format, width, height, then 8 bytes of indices and, in the last word, 8 bytes of palette,
    // which is two entries of four bytes.
    for (uint32_t w : {5u, 3u, 2u, 8u, 0u, 8u})
        qvs.items.U32(w);
    // Each row of three indices takes four bytes, so row 1 starts at byte 4 and reads 1, 1, 0. The
    // fourth byte of a row must not become a pixel.
    qvs.items.Raw({0, 1, 7, 0, 1, 1, 0, 0});
    qvs.items.Rgba(10, 20, 30, 255);
    qvs.items.Rgba(200, 100, 50, 128);
    // Format 9: one raw pixel.
    qvs.items.U32(2);
    qvs.items.U32(12);
    for (uint32_t w : {9u, 1u, 1u, 4u, 0u, 0u})
        qvs.items.U32(w);
    qvs.items.Rgba(1, 2, 3, 4);
    qvs.itemCount = 2;
    const std::vector<uint8_t> bytes = qvs.Bytes();
    VectorSpriteData data;
    const char* why = nullptr;
    ASSERT_TRUE(VectorData_Read(bytes.data(), bytes.size(), &data, &why)) << why;
    const VectorItem& paletted = data.items[0];
    ASSERT_EQ(paletted.pixels.size(), 6u);
    // Palette bytes are in RGBA order and pixels are 0xAARRGGBB: 10, 20, 30, 255 becomes
    // 0xFF0A141E.
    EXPECT_EQ(paletted.pixels[0], 0xFF0A141Eu);
    EXPECT_EQ(paletted.pixels[1], 0x80C86432u);
    EXPECT_EQ(paletted.pixels[2], 0u);
    EXPECT_EQ(paletted.pixels[5], 0xFF0A141Eu);
    ASSERT_EQ(data.items[1].pixels.size(), 1u);
    EXPECT_EQ(data.items[1].pixels[0], 0x04010203u);
}

// The halves are rounded down separately before they are added, so a blend of two equal bytes can
// lose one: alpha 255 with 255 gives 127 + 127 = 254, the 0xFE below.
TEST_F(SpriteRuntimeTest, GradientColoursAreSumsOfRoundedDownHalves) {
    VectorFillStyle style;
    style.type = VECTOR_FILL_GRADIENT;
    style.stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    // t = 128: each byte is (c0 * 128 >> 8) + (128 * c1 >> 8).
    EXPECT_EQ(Vector_GradientColour(style, 128), 0xFE7F7F7Fu);
    // Positions before the first stop or after the last take that stop's colour.
    EXPECT_EQ(Vector_GradientColour(style, -4), 0xFF000000u);
    EXPECT_EQ(Vector_GradientColour(style, 400), 0xFFFFFFFFu);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> texels = Vector_GradientPixels(style, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 1);
    // The linear gradient is a single row of 256 texels, one for each position, so texel 128
    // equals the colour worked out above.
    EXPECT_EQ(texels[128], 0xFE7F7F7Fu);
    style.gradientKind = 1;
    texels = Vector_GradientPixels(style, &w, &h);
    EXPECT_EQ(w, 64);
    // The centre texel (31, 31) is position 0; the corner is past 255.
    EXPECT_EQ(texels[31 * 64 + 31], 0xFF000000u);
    EXPECT_EQ(texels[0], 0xFFFFFFFFu);
    // No stops: transparent.
    style.stops.clear();
    EXPECT_EQ(Vector_GradientColour(style, 10), 0u);
}

TEST_F(SpriteRuntimeTest, TheWorldMatrixScalesAboutTheOriginInUnits) {
    Matrix4 world;
    Vector_WorldMatrix(10, 10, 100, 50, 2, 1, 0, &world);
    // Points are row vectors, with the translation in row 3. Twenty units make a pixel: 400 units
    // are 20 pixels, (20 - 10) x 2 + 100 = 120, and 200 units are 10 pixels, which is the origin's
    // row and lands on 50.
    const float x = 400 * world.m[0][0] + 200 * world.m[1][0] + world.m[3][0];
    const float y = 400 * world.m[0][1] + 200 * world.m[1][1] + world.m[3][1];
    EXPECT_FLOAT_EQ(x, 120.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);
    EXPECT_FLOAT_EQ(Math_WrapFloat(-3.0f, 4.0f), 1.0f);
    // A zero range can't be wrapped into, so the value comes back unchanged.
    EXPECT_FLOAT_EQ(Math_WrapFloat(-3.0f, 0.0f), -3.0f);
}

}  // namespace

namespace {

// A seed that can't be opened gives an empty vector rather than an error, so callers have to check
// for that. Binary mode keeps the bytes as they are on disk.
std::vector<uint8_t> ReadSeed(const std::string& name) {
    std::ifstream in(RUNNER_TEST_DATA "/fuzz/vector_sprite/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fuzz seeds, written by a Python script from the layout, read whole.
TEST(VectorSeedsTest, TheSeedsWrittenByPythonRead) {
    const struct {
        const char* name;
        size_t items;
        size_t frames;
        size_t masks;
    } cases[] = {
        {"solid_v4", 1, 1, 0}, {"clip_v6", 2, 1, 0}, {"gradient_fringes_v5", 1, 2, 1}, {"bitmaps_v6", 3, 1, 0}};
    for (const auto& c : cases) {
        // Puts the seed's name into any failure message from the loop body, which would otherwise
        // not tell the cases apart.
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = ReadSeed(c.name);
        ASSERT_FALSE(bytes.empty());
        VectorSpriteData data;
        const char* why = nullptr;
        ASSERT_TRUE(VectorData_Read(bytes.data(), bytes.size(), &data, &why)) << why;
        EXPECT_EQ(data.items.size(), c.items);
        EXPECT_EQ(data.frames.size(), c.frames);
        EXPECT_EQ(data.maskRuns.size(), c.masks);
    }
    VectorSpriteData data;
    const char* why = nullptr;
    std::vector<uint8_t> bytes = ReadSeed("bitmaps_v6");
    ASSERT_TRUE(VectorData_Read(bytes.data(), bytes.size(), &data, &why));
    // Raw 1 x 2 pixels, then a paletted 2 x 2 with rows padded to 4.
    ASSERT_EQ(data.items[0].pixels.size(), 2u);
    // The second raw pixel is stored as 5, 6, 7, 8 in RGBA order, so alpha 8 moves to the top
    // byte.
    EXPECT_EQ(data.items[0].pixels[1], 0x08050607u);
    ASSERT_EQ(data.items[1].pixels.size(), 4u);
    // Rows [0, 1] and [1, 0] of the entries (10, 20, 30, 255) and (40, 50, 60, 128).
    EXPECT_EQ(data.items[1].pixels[1], 0x8028323Cu);
    EXPECT_EQ(data.items[1].pixels[2], 0x8028323Cu);
    EXPECT_EQ(data.items[1].pixels[3], 0xFF0A141Eu);
    // An item of format 0 without bytes has no pixels.
    EXPECT_TRUE(data.items[2].pixels.empty());
    bytes = ReadSeed("gradient_fringes_v5");
    // The same data object is read into again, so the reader has to replace what the bitmap seed
    // left; otherwise item 0 would still be a bitmap without sub-shapes.
    ASSERT_TRUE(VectorData_Read(bytes.data(), bytes.size(), &data, &why));
    EXPECT_EQ(data.items[0].subShapes[0].fills[0].stops.size(), 2u);
    EXPECT_EQ(data.items[0].subShapes[0].meshes[0].fillFringeEdges.size(), 4u);
}

}  // namespace
