/*
 * Checks the sprite table from three sides: hand-built chunks passed to Sprite_Load, images made
 * by the builder and loaded through the runner's chunk passes, and seed files read from disk. The
 * sprites live in one process-wide table, so a load replaces what the last one left and the
 * fixtures empty it after each test. Loaded sprites keep pointers into the image bytes for frame
 * entries and skeleton data, so an image has to stay alive for as long as those are read. Hooks
 * and the graphics backend are global too: image tests install the hooks before loading, and a
 * backend must be installed before a sprite is duplicated into bitmaps.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "image_builder.h"
#include "resources/sprite.h"
#include "resources/sprite_graphics.h"
#include "resources/sprite_hooks.h"
#include "resources/sprite_table.h"
#include "runner/chunk_readers.h"
#include "runner/startup.h"
#include "runner_load.h"
#include "sprite_fixture.h"

using sprite_fixture::Bytes;
using sprite_fixture::Chunk;
using sprite_fixture::Record;

namespace {

// Base fixture for tests that pass a chunk straight to Sprite_Load. It installs no hooks and no
// graphics backend, so only the table's own parsing and bookkeeping are exercised.
class SpriteTableTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are destroyed, images included, so emptying the table must
    // not depend on reading image bytes. The backend is removed last, once no sprite is left that
    // could call it.
    void TearDown() override {
        Sprite_DeleteAll();
        SpriteGraphics_Install(nullptr);
    }
    // Treats the whole vector as one chunk starting at offset 0, so the offsets stored in it count
    // from the start of the vector. The non-const reference rejects a temporary, whose bytes would
    // be gone before the sprites' frame entries were read.
    bool Load(std::vector<uint8_t>& image) {
        image_ = &image;
        return Sprite_Load(image.data(), image.size(), 0, static_cast<uint32_t>(image.size()));
    }
    std::vector<uint8_t>* image_ = nullptr;
};

std::vector<uint8_t> MaskRow(std::initializer_list<uint8_t> bytes) {
    return std::vector<uint8_t>(bytes);
}

TEST_F(SpriteTableTest, ARecordFillsTheSpriteWithItsBoxReordered) {
    Record r;
    r.name = "spr_player";
    r.width = 24, r.height = 20;
    // The record stores the box as left, right, bottom, top, while the sprite is checked as left,
    // top, right, bottom: 3, 21, 18, 2 has to come out as 3, 2, 21, 18.
    r.left = 3, r.right = 21, r.bottom = 18, r.top = 2;
    // Flags are whole words and any nonzero value has to read as true, hence 5 for smooth. The
    // mode stays a number and keeps its 2.
    r.transparent = 0, r.smooth = 5, r.preload = 0, r.mode = 2, r.precise = 0;
    r.xo = 12, r.yo = 10, r.frames = 2;
    // The first frame gets a real entry, whose position Chunk reports through entries; the second
    // is written without one and must load as a null pointer, still counted as a frame.
    r.entries = {true, false};
    std::vector<size_t> entries;
    std::vector<uint8_t> image = Chunk({&r}, &entries);
    ASSERT_TRUE(Load(image));
    ASSERT_EQ(Sprite_GetCount(), 1);
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(Sprite_GetName(0), "spr_player");
    EXPECT_EQ(s->m_name, Sprite_GetName(0));
    EXPECT_EQ(s->m_index, 0);
    EXPECT_EQ(s->m_width, 24);
    EXPECT_EQ(s->m_height, 20);
    EXPECT_EQ((std::vector<int>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<int>{3, 2, 21, 18}));
    EXPECT_FALSE(s->m_transparent);
    EXPECT_TRUE(s->m_smooth);
    EXPECT_FALSE(s->m_preload);
    EXPECT_EQ(s->m_bboxMode, 2);
    EXPECT_FALSE(s->m_precise);
    EXPECT_EQ(s->m_xOrigin, 12);
    EXPECT_EQ(s->m_yOrigin, 10);
    EXPECT_EQ(s->m_frameCount, 2);
    ASSERT_EQ(entries.size(), 1u);
    // The entry is not copied: the sprite points at the very bytes in the image.
    EXPECT_EQ(s->m_frameEntries[0], image.data() + entries[0]);
    EXPECT_EQ(s->m_frameEntries[1], nullptr);
    EXPECT_FALSE(s->m_masksBuilt);
    EXPECT_EQ(s->m_kind, 0);
    // The name is the table's own copy.
    EXPECT_TRUE(s->m_name < reinterpret_cast<const char*>(image.data()) ||
                s->m_name >= reinterpret_cast<const char*>(image.data() + image.size()));
}

TEST_F(SpriteTableTest, MaskRowsArePackedBitSevenFirstAndPaddedToWholeBytes) {
    Record narrow;
    narrow.name = "narrow";
    narrow.width = 3, narrow.height = 2, narrow.maskCount = 1;
    // Three pixels take one byte a row. 0xA0 is 10100000, so row 0 is 1 0 1; 0x40 is 01000000, so
    // row 1 is 0 1 0. The low five bits are padding.
    narrow.maskBits = MaskRow({0xA0, 0x40});
    Record wide;
    wide.name = "wide";
    wide.width = 9, wide.height = 2, wide.maskCount = 1;
    // Nine pixels take two bytes a row, the ninth being bit 7 of the second byte. Row 0 is eight
    // zeros and then 1 from 0x80; row 1 is eight ones and then 0 from 0x7F, whose seven set
    // padding bits must not leak into the next row.
    wide.maskBits = MaskRow({0x00, 0x80, 0xFF, 0x7F});
    std::vector<uint8_t> image = Chunk({&narrow, &wide});
    ASSERT_TRUE(Load(image));

    const CollisionMask* m = Sprite_Get(0)->MaskOfFrame(0);
    ASSERT_NE(m, nullptr);
    // Loaded masks are unpacked to one byte per pixel, so 3 x 2 gives 6. This is an ASSERT because
    // the next line reads that many bytes.
    ASSERT_EQ(m->byteCount, 6);
    EXPECT_EQ(std::vector<uint8_t>(m->bytes, m->bytes + 6), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}));

    m = Sprite_Get(1)->MaskOfFrame(0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->byteCount, 18);
    EXPECT_EQ(std::vector<uint8_t>(m->bytes, m->bytes + 18),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_TRUE(Sprite_Get(1)->m_masksBuilt);
}

TEST_F(SpriteTableTest, MasksPerFrameOnlyWhenThereIsOneMaskForEveryFrame) {
    Record shared;
    shared.width = 8, shared.height = 1, shared.frames = 2, shared.maskCount = 1;
    shared.maskBits = MaskRow({0x80});
    Record each = shared;
    each.maskCount = 2;
    // Frame 0 sets only pixel 0 and frame 1 only pixel 7, so a lookup in the wrong mask gives a
    // visibly different answer.
    each.maskBits = MaskRow({0x80, 0x01});
    std::vector<uint8_t> image = Chunk({&shared, &each});
    ASSERT_TRUE(Load(image));
    EXPECT_FALSE(Sprite_Get(0)->m_masksPerFrame);
    EXPECT_TRUE(Sprite_Get(1)->m_masksPerFrame);
    // Frame 1 of the first uses the one mask; of the second its own.
    EXPECT_TRUE(Sprite_Get(0)->MaskPixel(1, 0, 0));
    EXPECT_FALSE(Sprite_Get(1)->MaskPixel(1, 0, 0));
    EXPECT_TRUE(Sprite_Get(1)->MaskPixel(1, 7, 0));
    // Frame 7 of two wraps to 1, frame -4 to 0.
    EXPECT_TRUE(Sprite_Get(1)->MaskPixel(7, 7, 0));
    EXPECT_TRUE(Sprite_Get(1)->MaskPixel(-4, 0, 0));
}

TEST_F(SpriteTableTest, EmptyTablesAndEmptySlots) {
    // A count of zero is a valid chunk: the load succeeds and lookups then give their not-found
    // answers.
    std::vector<uint8_t> none = Chunk({});
    ASSERT_TRUE(Load(none));
    EXPECT_EQ(Sprite_GetCount(), 0);
    EXPECT_STREQ(Sprite_GetName(0), "<undefined>");
    EXPECT_EQ(Sprite_Find("spr"), -1);
    EXPECT_EQ(Sprite_Get(0), nullptr);

    Record r;
    // The null record makes a slot without a sprite. It still takes index 1 and counts towards the
    // 3, so the sprite after it keeps index 2.
    std::vector<uint8_t> gap = Chunk({&r, nullptr, &r});
    ASSERT_TRUE(Load(gap));
    EXPECT_EQ(Sprite_GetCount(), 3);
    EXPECT_TRUE(Sprite_Exists(0));
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_EQ(Sprite_Get(1), nullptr);
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
    EXPECT_FALSE(Sprite_Exists(-1));
    EXPECT_FALSE(Sprite_Exists(3));
    EXPECT_STREQ(Sprite_GetName(-1), "<undefined>");
    // Two sprites of one name: the lower index; names compare case-sensitively.
    EXPECT_EQ(Sprite_Find("spr"), 0);
    EXPECT_EQ(Sprite_Find("SPR"), -1);
}

TEST_F(SpriteTableTest, DeletedSlotsStayAndNewSpritesGoAtTheEnd) {
    // The vector has its full size from the start, so the addresses collected below stay valid.
    std::vector<Record> records(10);
    std::vector<const Record*> pointers;
    for (auto& r : records)
        pointers.push_back(&r);
    std::vector<uint8_t> image = Chunk(pointers);
    ASSERT_TRUE(Load(image));
    EXPECT_TRUE(Sprite_Delete(3));
    // Deleting reports whether there was a sprite to delete: false for the slot just emptied and
    // for index 10, one past the end.
    EXPECT_FALSE(Sprite_Delete(3));
    EXPECT_FALSE(Sprite_Delete(10));
    EXPECT_EQ(Sprite_GetCount(), 10);
    EXPECT_FALSE(Sprite_Exists(3));
    // The free slot 3 is not reused. Indices are handed out from the end, so a number that once
    // meant a deleted sprite does not come to mean a new one.
    EXPECT_EQ(Sprite_AddEmpty(), 10);
    EXPECT_STREQ(Sprite_GetName(10), "__newsprite10");
    EXPECT_EQ(Sprite_Get(10)->m_index, 10);
    EXPECT_EQ(Sprite_Find("__newsprite10"), 10);
    EXPECT_EQ(Sprite_AddEmpty(), 11);

    // A new sprite's defaults.
    const CSprite* s = Sprite_Get(11);
    EXPECT_EQ(s->m_width, 1);
    EXPECT_EQ(s->m_height, 1);
    EXPECT_EQ(s->m_frameCount, 0);
    EXPECT_TRUE(s->m_transparent);
    EXPECT_TRUE(s->m_preload);
    EXPECT_TRUE(s->m_precise);
    EXPECT_FALSE(s->m_smooth);
    EXPECT_EQ(s->m_xOrigin, 0);
    EXPECT_EQ(s->m_yOrigin, 0);
    EXPECT_EQ(s->m_bboxMode, 0);

    // An empty source and an index outside the table fail alike, and no slot is added: the table
    // still has 12, which makes index 12 the first invalid destination below.
    EXPECT_EQ(Sprite_Duplicate(3), -1);
    EXPECT_EQ(Sprite_Duplicate(99), -1);
    EXPECT_FALSE(Sprite_Assign(0, 3));
    EXPECT_FALSE(Sprite_Assign(12, 0));
    // An empty destination gets a sprite of its own.
    EXPECT_TRUE(Sprite_Assign(3, 0));
    ASSERT_TRUE(Sprite_Exists(3));
    // The copy takes the index of its destination, not the 0 of its source.
    EXPECT_EQ(Sprite_Get(3)->m_index, 3);
    EXPECT_STREQ(Sprite_Get(3)->m_name, Sprite_GetName(3));
    EXPECT_EQ(Sprite_Get(3)->m_frameCount, 1);
}

// The distance runs from the origin to whichever corner lies farthest, and the origin may be
// outside the sprite. For origin (-5, 40) on 32 x 32 that corner is (32, 0): dx 37, dy 40,
// sqrt(2969) = 54.49. The 3 x 4 case guards against rounding up a result that is already whole.
TEST_F(SpriteTableTest, CullingRadiusIsTheFarthestCornerRoundedUp) {
    // ceil(sqrt(dx*dx + dy*dy)) of the farthest corner, worked out by hand:
    // 45.25 -> 46, 22.63 -> 23, 141.42 -> 142, 5 exactly, 54.49 -> 55.
    struct Case {
        int w, h, xo, yo, radius;
    } cases[] = {
        {32, 32, 0, 0, 46}, {32, 32, 16, 16, 23}, {32, 32, 100, 100, 142}, {3, 4, 0, 0, 5}, {32, 32, -5, 40, 55}};
    std::vector<Record> records;
    for (const Case& c : cases) {
        Record r;
        r.width = c.w, r.height = c.h, r.xo = c.xo, r.yo = c.yo;
        records.push_back(r);
    }
    // Addresses are taken only after the last push_back, since growing the vector moves the
    // records.
    std::vector<const Record*> pointers;
    for (auto& r : records)
        pointers.push_back(&r);
    std::vector<uint8_t> image = Chunk(pointers);
    ASSERT_TRUE(Load(image));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Sprite_Get(static_cast<int32_t>(i))->m_cullRadius, cases[i].radius) << i;
}

// A record of frame count -1: words 60 and 68 unread, kind at 64.
std::vector<uint8_t> OtherKindChunk(uint32_t kind, uint32_t jsonLength) {
    Bytes out;
    out.U32(1);
    // Placeholder for the record's offset at byte 4. It is patched once the name is written and
    // the record's position is known.
    out.U32(0);
    size_t name = out.Text("spr_other");
    out.PatchU32(4, static_cast<uint32_t>(out.Here()));
    out.U32(static_cast<uint32_t>(name));
    // After the name word these 14 words fill bytes 4 to 59, which puts the -1 at 56, the frame
    // count. The filler then lands at 60, the kind at 64 and the second filler at 68.
    const int32_t words[14] = {64, 64, 0, 63, 63, 0, 1, 0, 1, 0, 1, 32, 32, -1};
    for (int32_t w : words)
        out.S32(w);
    out.U32(0xDEADBEEF);
    out.U32(kind);
    out.U32(0xDEADBEEF);
    if (kind == 2) {
        // These five words sit at 72 to 91 of the record and the raw bytes follow directly. With a
        // jsonLength of 3, the first three words add up to the six bytes written.
        const uint32_t five[5] = {jsonLength, 2, 1, 16, 16};
        for (uint32_t w : five)
            out.U32(w);
        out.Raw({'{', '}', '\n', 'a', 'b', 0x89});
    } else {
        out.U32(0);
    }
    return out.b;
}

TEST_F(SpriteTableTest, SkeletonRecordsTakeEveryFrameNumber) {
    std::vector<uint8_t> image = OtherKindChunk(2, 3);
    ASSERT_TRUE(Load(image));
    const CSprite* s = Sprite_Get(0);
    EXPECT_EQ(s->m_kind, 2);
    // The record's count of -1 becomes the largest int for a skeleton, so no frame number is out
    // of range. The other kinds below get 0 instead.
    EXPECT_EQ(s->m_frameCount, INT32_MAX);
    EXPECT_EQ(s->m_skeletonWords[0], 3u);
    EXPECT_EQ(s->m_skeletonWords[4], 16u);
    ASSERT_NE(s->m_skeletonData, nullptr);
    EXPECT_EQ(s->m_skeletonData[0], '{');
    // The data pointer refers to the image itself, at the six raw bytes that end it.
    EXPECT_EQ(s->m_skeletonData - image.data(), static_cast<ptrdiff_t>(image.size() - 6));

    std::vector<uint8_t> vector = OtherKindChunk(1, 0);
    ASSERT_TRUE(Load(vector));
    EXPECT_EQ(Sprite_Get(0)->m_kind, 1);
    EXPECT_EQ(Sprite_Get(0)->m_frameCount, 0);

    // An unknown kind is not an error: the record loads as kind 0 with no frames.
    std::vector<uint8_t> unknown = OtherKindChunk(7, 0);
    ASSERT_TRUE(Load(unknown));
    EXPECT_EQ(Sprite_Get(0)->m_kind, 0);
    EXPECT_EQ(Sprite_Get(0)->m_frameCount, 0);
}

TEST_F(SpriteTableTest, MalformedRecordsFailTheLoadAndLeaveNoTable) {
    Record good;
    good.width = 9, good.height = 2, good.frames = 1, good.maskCount = 1;
    good.maskBits = MaskRow({0, 0, 0, 0});
    // Positions inside the good chunk: table at 4, the record after the name
    // and the one entry.
    const std::vector<uint8_t> base = Chunk({&good});
    uint32_t record = 0;
    // Reads the offset of the first record, so the cases can address its words: width at +4,
    // height at +8, frame count at +56, the one frame entry at +60 and the mask count at +64.
    memcpy(&record, base.data() + 4, 4);
    // The unaltered chunk must load, or the failures below would prove nothing. The copy dies with
    // the lambda, so this sprite's frame entries must not be read afterwards.
    ASSERT_TRUE([&] {
        std::vector<uint8_t> copy = base;
        return Load(copy);
    }());

    // Each case overwrites one 32-bit word. A record placed 40 bytes before the end is cut short
    // because its fixed part alone takes 60, and a mask count of 2 would need 8 bytes of rows
    // where the chunk holds 4.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"slot count past the chunk", 0, 1000},
        {"record offset past the image", 4, static_cast<uint32_t>(base.size())},
        {"record cut by the image's end", 4, static_cast<uint32_t>(base.size() - 40)},
        {"name offset past the image", record, 0xFFFFFF00u},
        {"negative frame count", record + 56, 0xFFFFFFFEu},
        {"frame table past the image", record + 56, 0x10000000u},
        {"frame entry past the image", record + 60, static_cast<uint32_t>(base.size() - 10)},
        {"more masks than bytes", record + 64, 2},
        {"negative mask count", record + 64, 0x80000000u},
        {"huge width under masks", record + 4, 0x7FFFFFFFu},
        {"masks of a zero-wide frame", record + 4, 0},
        {"skeleton past the image", record + 56, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = base;
        // Words are stored low byte first.
        for (int i = 0; i < 4; ++i)
            image[c.at + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
        if (std::string(c.what) == "skeleton past the image") {
            // Kind 2 with a JSON length far beyond the image.
            image.resize(record + 96, 0);
            // The case already set the frame count to -1, so the word at +64 is now read as the
            // kind rather than as a mask count.
            image[record + 64] = 2;
            // Top byte of the JSON length at +72, which makes the length at least 2^30. The record
            // was extended to 96 bytes so that the five skeleton words themselves fit and only the
            // length is at fault.
            image[record + 75] = 0x40;
        }
        EXPECT_FALSE(Load(image)) << c.what;
        // The good chunk left one sprite behind, so 0 in the first case also shows that a failed
        // load drops the previous table.
        EXPECT_EQ(Sprite_GetCount(), 0) << c.what;
    }

    // Width, height and mask count whose product of bytes wraps 64 bits to
    // to nothing: 2^28 bytes a row, 2^30 rows, 64 masks.
    std::vector<uint8_t> image = base;
    // A row takes (0x7FFFFFFF + 7) / 8 = 2^28 bytes, and 2^28 * 2^30 * 2^6 = 2^64, which is 0 in
    // 64 bits. A size check on the plain product would find that nothing is needed and accept the
    // record.
    const uint32_t words[3][2] = {{record + 4, 0x7FFFFFFFu}, {record + 8, 0x40000000u}, {record + 64, 64}};
    for (const auto& [at, value] : words) {
        for (int i = 0; i < 4; ++i)
            image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
    EXPECT_FALSE(Load(image));
}

// ---- Through the chunk passes, with images from the builder ----

class SpriteImageTest : public SpriteTableTest {
protected:
    // The chunk passes reach the sprite table only through these hooks, so they have to be in
    // place before an image is loaded.
    void SetUp() override { Sprite_InstallHooks(); }
    // Overrides the base version, so it has to call it explicitly to get the table emptied and the
    // backend removed.
    void TearDown() override {
        ImageBuilder_UnloadFromRunner();
        SpriteTableTest::TearDown();
    }
    // Uses EXPECT because a gtest ASSERT cannot return from a function with a result. A failed
    // build is therefore reported here, but the caller carries on with whatever was built.
    BuiltImage Build(const std::string& json) {
        BuiltImage built;
        std::string error;
        EXPECT_TRUE(ImageBuilder_BuildFromJson(json, RUNNER_TEST_DATA "/images", &built, &error)) << error;
        return built;
    }
};

TEST_F(SpriteImageTest, TheBuildersSpritesLoadWithNamesSizesFramesAndBoxes) {
    // sprite_strip.png: two 8x8 frames, a square (2,2)-(5,5) in frame 0 and
    // one pixel (7,0) in frame 1 (tests/data/images/make_pngs.py).
    BuiltImage built = Build(R"({"sprites": [
        {"name": "spr_auto", "png": "sprite_strip.png", "frames": 2, "origin": [4, 4], "precise": true},
        {"name": "spr_full", "png": "sprite_strip.png", "frames": 2, "bbox_mode": "full"},
        {"name": "spr_manual", "png": "sprite_strip.png", "frames": 1, "bbox_mode": "manual",
         "bbox": [1, 2, 3, 4]}]})");
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    ASSERT_EQ(Sprite_GetCount(), 3);
    EXPECT_EQ(Sprite_Find("spr_full"), 1);
    // Box edges are inclusive. The automatic box covers both frames: the square gives left 2 and
    // bottom 5, the single pixel gives top 0 and right 7. The full box is 0 to 7, and spr_manual,
    // cut as one frame, is the whole strip 16 wide. Only the sprite marked precise gets masks.
    struct Expect {
        const char* name;
        int w, h, frames;
        InstanceBBox box;
        bool masks;
    } expected[] = {{"spr_auto", 8, 8, 2, {2, 0, 7, 5}, true},
                    {"spr_full", 8, 8, 2, {0, 0, 7, 7}, false},
                    {"spr_manual", 16, 8, 1, {1, 2, 3, 4}, false}};
    for (int i = 0; i < 3; ++i) {
        const CSprite* s = Sprite_Get(i);
        const Expect& e = expected[i];
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(Sprite_GetName(i), e.name);
        EXPECT_EQ(s->m_width, e.w) << e.name;
        EXPECT_EQ(s->m_height, e.h) << e.name;
        EXPECT_EQ(s->m_frameCount, e.frames) << e.name;
        EXPECT_EQ((std::vector<int>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
                  (std::vector<int>{e.box.left, e.box.top, e.box.right, e.box.bottom}))
            << e.name;
        EXPECT_EQ(s->m_masksBuilt, e.masks) << e.name;
        EXPECT_TRUE(s->FramesAreImageEntries()) << e.name;
    }
    // The masks follow the picture's alpha.
    const CSprite* s = Sprite_Get(0);
    EXPECT_TRUE(s->MaskPixel(0, 2, 2));
    EXPECT_TRUE(s->MaskPixel(0, 5, 5));
    EXPECT_FALSE(s->MaskPixel(0, 6, 5));
    EXPECT_FALSE(s->MaskPixel(0, 7, 0));
    EXPECT_TRUE(s->MaskPixel(1, 7, 0));
    EXPECT_FALSE(s->MaskPixel(1, 2, 2));
    EXPECT_EQ(s->m_cullRadius, 6);  // ceil(sqrt(32)) = 6
    // The frame entries are the TPAG entries, second frame 8 texels along.
    EXPECT_EQ(s->m_frameEntries[1][0], 8);
    // Byte 4 is the low byte of the entry's third 16-bit word, the frame's width.
    EXPECT_EQ(s->m_frameEntries[1][4], 8);

    // A second load empties the table first.
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(Build(R"({"sprites": []})")), GameDataStatus::Ok);
    EXPECT_EQ(Sprite_GetCount(), 0);
}

TEST_F(SpriteImageTest, ABadSpriteRecordRefusesTheImage) {
    BuiltImage built = Build(R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "frames": 2,
                                               "precise": true}]})");
    // The mask count word lies just before the two masks of 8 one-byte rows.
    const std::string dump = ImageBuilder_Dump(built.image.data(), built.image.size());
    size_t at = dump.find("SPRT at ");
    ASSERT_NE(at, std::string::npos);
    // The first 8 skips the text "SPRT at " to reach the printed offset; the second skips the
    // chunk's 8-byte header, leaving the position of the slot count.
    size_t chunk = std::stoul(dump.substr(at + 8)) + 8;
    uint32_t record;
    memcpy(&record, built.image.data() + chunk + 4, 4);
    // Two frames put two 4-byte entries after +60, so the mask count is at +68. Changing its third
    // byte turns 2 into 0xFF0002, far more masks than the image can hold.
    built.image[record + 60 + 8 + 2] = 0xFF;  // mask count 0xFF0002
    // One bad sprite makes the whole image fail, not just its own slot.
    EXPECT_NE(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    EXPECT_EQ(Sprite_GetCount(), 0);
}

// Hands back texels of a page whose texel (x, y) is 0xFF000000 | y << 8 | x,
// and makes textures numbered from 7.
class FakePages : public ISpriteGraphics {
public:
    bool ReadEntryPixels(const uint8_t* entry, std::vector<uint32_t>* pixels) override {
        // Entry fields are 16-bit, low byte first: x, y, width and height are words 0 to 3.
        auto word = [&](int i) { return static_cast<int>(entry[2 * i] | entry[2 * i + 1] << 8); };
        pixels->clear();
        for (int y = 0; y < word(3); ++y) {
            for (int x = 0; x < word(2); ++x)
                pixels->push_back(0xFF000000u | static_cast<uint32_t>((word(1) + y) << 8 | (word(0) + x)));
        }
        // The pixels are filled in even when the read is made to fail, so a caller has to go by
        // the result and not by the vector's contents.
        return !failReads;
    }
    int32_t TextureFromBitmap(const SpriteBitmap&) override { return nextTexture++; }
    void TextureFree(int32_t texture) override { freed.push_back(texture); }
    bool Draw(SpriteFrameRef frame, float, float) override {
        // Keeps the reference but not the bytes behind its entry pointer, so a test must inspect
        // them while the sprite that owns them still exists.
        drawn.push_back(frame);
        return true;
    }
    bool failReads = false;
    int32_t nextTexture = 7;
    std::vector<int32_t> freed;
    std::vector<SpriteFrameRef> drawn;
};

TEST_F(SpriteImageTest, ADuplicateOfAnImageSpriteOwnsItsFrames) {
    // Destroyed at the end of the body, before TearDown runs, so the textures have to be released
    // before then; the Sprite_Shutdown at the end does that.
    FakePages pages;
    SpriteGraphics_Install(&pages);
    BuiltImage built = Build(R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "frames": 2}]})");
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    const int32_t copy = Sprite_Duplicate(0);
    ASSERT_EQ(copy, 1);
    // A duplicate is named after its new slot and does not inherit the source's name.
    EXPECT_STREQ(Sprite_GetName(1), "__newsprite1");
    CSprite* s = Sprite_Get(1);
    EXPECT_EQ(s->m_index, 1);
    ASSERT_EQ(s->m_bitmapCount, 2);
    EXPECT_FALSE(s->FramesAreImageEntries());
    EXPECT_TRUE(s->m_ownsFrameEntries);
    // Frame 1 was read from page texels 8..15.
    EXPECT_EQ(s->m_bitmaps[1]->At(0, 0), 0xFF000008u);
    // Bitmap texel (7, 7) of frame 1 is page texel (15, 7), hence 0x0F in the low byte and 7 in
    // the next.
    EXPECT_EQ(s->m_bitmaps[1]->At(7, 7), 0xFF00070Fu);
    EXPECT_EQ(s->GetTexture(0), 7);
    // Frame -1 wraps to frame 1, whose texture was the second one made.
    EXPECT_EQ(s->GetTexture(-1), 8);

    // Source sprite and image both go before the draw, so it can succeed only from frames the copy
    // owns.
    ASSERT_TRUE(Sprite_Delete(0));
    ImageBuilder_UnloadFromRunner();
    s->Draw(1, 0.0f, 0.0f);
    ASSERT_EQ(pages.drawn.size(), 1u);
    ASSERT_NE(pages.drawn[0].entry, nullptr);
    // The owned entry: the whole 8x8 bitmap on texture 8.
    const uint8_t* e = pages.drawn[0].entry;
    // An entry is 11 words, 22 bytes: the first four are the source rectangle and the last is the
    // texture number.
    std::vector<int> words;
    for (int i = 0; i < 11; ++i)
        words.push_back(e[2 * i] | e[2 * i + 1] << 8);
    EXPECT_EQ(words, (std::vector<int>{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 8}));

    // Shut-down frees each texture once.
    Sprite_Shutdown();
    EXPECT_EQ(pages.freed, (std::vector<int32_t>{7, 8}));
}

TEST_F(SpriteImageTest, ADuplicateWhoseFramesCannotBeReadSharesTheEntries) {
    FakePages pages;
    // With unreadable pixels Duplicate still succeeds, but falls back to the source's entry
    // pointers. Such a copy depends on the image just as its source does.
    pages.failReads = true;
    SpriteGraphics_Install(&pages);
    ASSERT_EQ(
        ImageBuilder_LoadIntoRunner(Build(R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "frames": 2}]})")),
        GameDataStatus::Ok);
    ASSERT_EQ(Sprite_Duplicate(0), 1);
    EXPECT_TRUE(Sprite_Get(1)->FramesAreImageEntries());
    EXPECT_EQ(Sprite_Get(1)->m_frameEntries[1], Sprite_Get(0)->m_frameEntries[1]);
}

}  // namespace

namespace {

// Returns an empty vector when the file cannot be opened, which looks the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    // Must be an int: in a char the byte 0xFF could not be told from EOF, and reading would stop
    // early.
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return bytes;
}

// The fuzz seeds are written by a Python script from the record layout: they
// load, and their masks read back as the script packed them.
TEST_F(SpriteTableTest, TheFuzzSeedsWrittenByPythonLoad) {
    std::vector<uint8_t> bitmaps = ReadFile(RUNNER_TEST_DATA "/fuzz/sprite_chunk/bitmaps");
    ASSERT_FALSE(bitmaps.empty());
    // The chunk starts at offset 4 and covers the rest of the file. The check for an empty file
    // comes first because size() - 4 would wrap around on it.
    ASSERT_TRUE(Sprite_Load(bitmaps.data(), bitmaps.size(), 4, static_cast<uint32_t>(bitmaps.size() - 4)));
    ASSERT_EQ(Sprite_GetCount(), 3);
    EXPECT_FALSE(Sprite_Exists(1));
    const CSprite* a = Sprite_Get(0);
    EXPECT_STREQ(a->m_name, "spr_a");
    EXPECT_EQ(a->m_xOrigin, 4);
    EXPECT_EQ(a->m_yOrigin, 2);
    EXPECT_TRUE(a->m_masksPerFrame);
    EXPECT_FALSE(Sprite_Get(2)->m_masksPerFrame);
    // Row y of every mask repeats the byte 0xA5 >> (y % 3).
    const char* rows[3] = {"101001011", "010100100", "001010010"};
    // A row of nine pixels is two equal bytes, so the ninth pixel repeats the first bit: 0xA5
    // gives 10100101 and 1. For y = 1 the byte is 0x52, giving 01010010 and 0.
    for (int y = 0; y < 5; ++y) {
        std::string row;
        for (int x = 0; x < 9; ++x)
            row += a->MaskPixel(1, x, y) ? '1' : '0';
        EXPECT_EQ(row, rows[y % 3]) << y;
    }
    std::vector<uint8_t> kinds = ReadFile(RUNNER_TEST_DATA "/fuzz/sprite_chunk/kinds");
    ASSERT_TRUE(Sprite_Load(kinds.data(), kinds.size(), 4, static_cast<uint32_t>(kinds.size() - 4)));
    EXPECT_EQ(Sprite_Get(0)->m_kind, 1);
    EXPECT_EQ(Sprite_Get(1)->m_kind, 2);
    EXPECT_EQ(Sprite_Get(2)->m_cullRadius, 12);  // ceil(sqrt(128))
}

}  // namespace

namespace {

TEST(SpriteHooks, InstallingConnectsTheChunkTheStagesAndTheQueries) {
    // The hooks are process-wide, so both sets are saved here and put back at the end. The checks
    // between are EXPECTs, which let a failing test still reach the restore.
    const RunnerStartupHooks savedStartup = Runner_StartupHooks();
    const ChunkReaderHooks savedChunks = GameData_ChunkReaderHooks();
    Sprite_InstallHooks();
    EXPECT_EQ(Runner_StartupHooks().initSpriteTextures, &Sprite_InitTextures);
    EXPECT_EQ(Runner_StartupHooks().shutdownSprites, &Sprite_Shutdown);
    EXPECT_EQ(GameData_ChunkReaderHooks().resetSprites, &Sprite_DeleteAll);
    EXPECT_NE(GameData_ChunkReaderHooks().readSprites, nullptr);
    // Compares the installed query table with the one the sprite code provides. It is reset to
    // null at the end rather than restored.
    EXPECT_EQ(SpriteQueries(), Sprite_Queries());
    Runner_SetStartupHooks(savedStartup);
    GameData_SetChunkReaderHooks(savedChunks);
    SpriteQueries_Install(nullptr);
}

}  // namespace
