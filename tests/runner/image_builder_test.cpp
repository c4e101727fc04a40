/*
 * Builds game images from JSON descriptions and checks them three ways: byte by byte at fixed
 * record offsets, through the runner's loader, and by running the resulting code. The layout tests
 * share one large description and follow the offsets stored in the image from chunk to list to
 * record. The code tests use either a fake assembler, whose operand positions are known exactly,
 * or the real one where the build has it. Loading fills tables shared by the whole process, so the
 * base fixture's TearDown must empty them after each test.
 */
#include "image_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/game_data.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner_load.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/script.h"
#include "script/variable.h"

namespace {

const std::string kImages = RUNNER_TEST_DATA "/images";

// Copies the bytes because an offset need not be aligned for a direct read. The caller must keep
// the whole word inside the image.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}
int16_t S16At(const std::vector<uint8_t>& bytes, size_t at) {
    int16_t v;
    memcpy(&v, bytes.data() + at, 2);
    return v;
}
float F32At(const std::vector<uint8_t>& bytes, size_t at) {
    float v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}
// String references in the image point at the first character, and the text runs to its zero byte.
std::string TextAt(const std::vector<uint8_t>& bytes, size_t at) {
    return reinterpret_cast<const char*>(bytes.data() + at);
}

// Offset of a chunk's data, found through the dump.
size_t ChunkData(const std::vector<uint8_t>& image, const std::string& tag) {
    // The match is a newline, four tag letters and " at ", 9 characters, after which the chunk's
    // offset stands. Adding 8 steps over the tag and the length word, so the length can be read at
    // the result minus 4. A chunk that is not in the dump gives 0.
    std::string dump = ImageBuilder_Dump(image.data(), image.size());
    size_t at = dump.find("\n" + tag + " at ");
    if (at == std::string::npos) return 0;
    return std::stoul(dump.substr(at + 9)) + 8;
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. After a
// failed build the test goes on with whatever the builder left.
BuiltImage Build(const std::string& json) {
    BuiltImage built;
    std::string error;
    EXPECT_TRUE(ImageBuilder_BuildFromJson(json, kImages, &built, &error)) << error;
    return built;
}

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
bool NoGetter(CInstance*, int, RValue*) {
    return false;
}

class ImageBuilderTest : public ::testing::Test {
protected:
    // Unloads the image, drops the fake assembler and clears the registered names. Otherwise the
    // next test would find this one's objects and builtins.
    void TearDown() override {
        ImageBuilder_UnloadFromRunner();
        ImageBuilder_SetAssembler(nullptr);
        Builtin_FreeAll();
        Variable_FreeBuiltins();
        QVObjectBase_FreePool();
    }
};

// The one description behind the layout tests, which repeat its numbers as expected words, so a
// change here must be carried over to them. It mixes given and omitted values on purpose: two
// instances have no id and one has 100010, and most optional keys appear in just one place.
const char* const kEverything = R"({
    "header": {"version": 15, "name": "Everything", "room_order": ["second", "first"]},
    "options": {"layout": "new", "constants": {"VersionMajor": "3"}},
    "sprites": [{"name": "spr", "png": "sprite_strip.png", "frames": 2, "precise": true}],
    "fonts": [{"name": "fnt", "png": "font.png", "grid": {"first": 65, "count": 3, "cell": [8, 8], "columns": 4},
               "glyphs": [{"char": "!", "x": 0, "y": 8, "w": 4, "h": 8, "shift": 5, "offset": 1}]}],
    "objects": [{"name": "o_a", "sprite": "spr", "events": [{"type": "create"}]},
                {"name": "o_b", "parent": "o_a", "physics": {"enabled": true, "points": [[1, 2], [3, 4]]}}],
    "rooms": [
      {"name": "first", "caption": "One", "size": [320, 200], "speed": 60, "format": 2,
       "backgrounds": [{"visible": true, "index": 3, "x": 5, "y": 6, "hspeed": 2, "stretch": true}],
       "views": [{"visible": true, "view": [1, 2, 3, 4], "port": [5, 6, 7, 8], "object": "o_b"}],
       "instances": [{"x": 10, "y": 20, "object": "o_a"}, {"x": 30, "y": 40, "object": "o_b", "rotation": 90},
                     {"x": 0, "y": 0, "object": 0, "id": 100010, "colour": "0x80FF0000"}],
       "tiles": [{"x": 1, "y": 2, "background": 0, "source": [0, 0, 16, 16], "depth": 100}],
       "layers": [{"id": 7, "kind": "instances", "order": 1, "instances": [100001, 100002]},
                  {"id": 8, "kind": "tiles", "tiles": [{"x": 3, "y": 4, "source": [1, 1, 2, 2]}]},
                  {"id": 9, "kind": "background", "background": {"visible": true, "index": 2}, "colour": "0xFF00FF00"}]},
      {"name": "second"}
    ],
    "strings": ["extra", null]
})";

// Two builds must agree byte for byte, which a time stamp, a random value or an unordered walk
// over a table would break.
TEST_F(ImageBuilderTest, TheSameDescriptionGivesTheSameBytes) {
    BuiltImage first = Build(kEverything);
    BuiltImage second = Build(kEverything);
    ASSERT_FALSE(first.image.empty());
    EXPECT_EQ(first.image, second.image);
    // And the runner takes it whole.
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(first), GameDataStatus::Ok);
    EXPECT_EQ(Object_Find("o_b"), 1);
    // The room order names "second" first, and that room has index 1 in the list of rooms.
    EXPECT_EQ(GameData_RoomOrderEntry(0), 1);
    const char* reason = nullptr;
    EXPECT_TRUE(GameData_CheckImage(first.image.data(), first.image.size(), &reason)) << reason;
}

// Compares the whole dump with a recorded text, so a change to the layout or to the dump's wording
// needs a newly recorded sample.dump.
TEST_F(ImageBuilderTest, TheSampleDumpsAsRecorded) {
    BuiltImage built;
    std::string error;
    ASSERT_TRUE(ImageBuilder_BuildFromFile(kImages + "/sample.json", &built, &error)) << error;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ImageBuilder_ReadFile(kImages + "/sample.dump", &expected));
    EXPECT_EQ(ImageBuilder_Dump(built.image.data(), built.image.size()), std::string(expected.begin(), expected.end()));
}

TEST_F(ImageBuilderTest, DescriptionErrorsNameTheirPlace) {
    // Each expected text is only a part of the message. For the broken "{" just the prefix is
    // checked, since the rest is the parser's wording. The strip is 16 pixels wide, which 3 frames
    // do not divide.
    const std::pair<const char*, const char*> cases[] = {
        {"{", "description: "},
        {R"({"objekts": []})", R"(description: unknown key "objekts")"},
        {R"({"header": {"version": 7}})", "header.version: the builder writes versions 8 to 15"},
        {R"({"header": {"debug": 300}})", "header.debug: a byte is 0 to 255"},
        {R"({"objects": [{"name": "a", "parent": "zz"}]})", R"(object a parent: no object named "zz")"},
        {R"({"objects": [{"name": "a", "events": [{"type": "jump"}]}]})", R"(unknown event type "jump")"},
        {R"({"objects": [{"name": "a", "depth": "deep"}]})", "description.objects[0].depth: expected an integer"},
        {R"({"objects": [{"name": "a", "events": [{"type": 0, "code": "missing"}]}]})",
         R"(object a event 0 code: no code entry named "missing")"},
        {R"({"rooms": [{"name": "r", "layers": [{"kind": "instances"}]}]})", "room r: layers need format 2 or more"},
        {R"({"rooms": [{"name": "r", "instances": [{"x": 1}]}]})", "an instance needs its object"},
        {R"({"sprites": [{"name": "s", "png": "missing.png"}]})", "cannot read"},
        {R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "frames": 3}]})",
         "not a multiple of the frame count"},
        {R"({"sprites": [{"name": "s", "png": "sample.json"}]})", "not a PNG file"},
        {R"({"extra_chunks": [{"tag": "AB", "hex": ""}]})", "a tag has four letters"},
        {R"({"header": {"guid": "xyz"}})", "header.guid: expected 32 hexadecimal digits"},
    };
    for (const auto& [json, expected] : cases) {
        BuiltImage built;
        std::string error;
        EXPECT_FALSE(ImageBuilder_BuildFromJson(json, kImages, &built, &error)) << json;
        EXPECT_NE(error.find(expected), std::string::npos) << json << " -> " << error;
    }
}

TEST_F(ImageBuilderTest, SpriteRecordsFramesAndMasks) {
    BuiltImage built = Build(kEverything);
    const std::vector<uint8_t>& b = built.image;
    size_t sprites = ChunkData(b, "SPRT");
    ASSERT_EQ(U32At(b, sprites), 1u);
    // A chunk of records starts with a count, followed by one offset per record, counted from the
    // start of the image.
    size_t r = U32At(b, sprites + 4);
    EXPECT_EQ(TextAt(b, U32At(b, r)), "spr");
    // width, height, then the box as left, right, bottom, top: the opaque
    // pixels of both frames span (2,0)-(7,5).
    const uint32_t head[] = {8, 8, 2, 7, 5, 0, 1, 0, 1, 0, 1, 0, 0, 2};
    // These 14 words fill bytes 4 to 59 of the record. The last is the frame count, and the list
    // of frame entries follows at 60.
    for (size_t i = 0; i < 14; ++i)
        EXPECT_EQ(U32At(b, r + 4 + 4 * i), head[i]) << i;
    // Two texture-page entries, side by side on page 0.
    for (int f = 0; f < 2; ++f) {
        // Frame f starts at x = 8 * f on the page. The last of the entry's 11 words is the page
        // index.
        size_t entry = U32At(b, r + 60 + 4 * static_cast<size_t>(f));
        const int16_t words[11] = {static_cast<int16_t>(8 * f), 0, 8, 8, 0, 0, 8, 8, 8, 8, 0};
        for (size_t w = 0; w < 11; ++w)
            EXPECT_EQ(S16At(b, entry + 2 * w), words[w]) << f << " " << w;
    }
    // The two frame offsets take bytes 60 to 67, which puts the mask count at 68 and the masks at
    // 72. With another number of frames these positions move.
    ASSERT_EQ(U32At(b, r + 68), 2u);
    // One byte per row, bit 7 the leftmost pixel.
    const uint8_t masks[16] = {0, 0, 0x3C, 0x3C, 0x3C, 0x3C, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0};
    // Eight rows of one byte for each frame: 0x3C is 00111100, columns 2 to 5, in rows 2 to 5 of
    // frame 0. In frame 1, 0x01 is column 7 of the top row.
    EXPECT_EQ(memcmp(b.data() + r + 72, masks, 16), 0);
}

// A region gives the place and size of the first frame, and further frames follow to its right.
// Boxes and masks are counted from the region's corner, while page entries stay in the coordinates
// of the whole picture.
TEST_F(ImageBuilderTest, SpritesAndFontsTakeRegionsOfOneSharedPicture) {
    // sprite_strip.png is 16 by 8: frame 0's opaque square spans (2,2)-(5,5),
    // frame 1 has one opaque pixel at its (7,0).
    BuiltImage built = Build(R"({"sprites": [
        {"name": "right", "png": "sprite_strip.png", "region": [8, 0, 8, 8], "masks": true},
        {"name": "square", "png": "sprite_strip.png", "region": [2, 2, 2, 4], "frames": 2}],
      "fonts": [{"name": "f", "png": "sprite_strip.png", "region": [4, 1, 12, 6],
                 "glyphs": [{"char": "A", "x": 1, "y": 2, "w": 3, "h": 4}]}]})");
    const std::vector<uint8_t>& b = built.image;
    size_t sprites = ChunkData(b, "SPRT");
    ASSERT_EQ(U32At(b, sprites), 2u);
    struct Expected {
        uint32_t head[14];  // width, height, left, right, bottom, top, ..., frames
        int16_t pages[2][4];
    };
    // "square" has frames 2 wide from x = 2, so its second entry starts at x = 4. Both lie inside
    // the opaque block, so its box is the full frame, 0 to 1 across and 0 to 3 down.
    const Expected expected[2] = {
        {{8, 8, 7, 7, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}, {{8, 0, 8, 8}}},
        {{2, 4, 0, 1, 3, 0, 1, 0, 1, 0, 0, 0, 0, 2}, {{2, 2, 2, 4}, {4, 2, 2, 4}}},
    };
    for (size_t s = 0; s < 2; ++s) {
        size_t r = U32At(b, sprites + 4 + 4 * s);
        for (size_t i = 0; i < 14; ++i)
            EXPECT_EQ(U32At(b, r + 4 + 4 * i), expected[s].head[i]) << s << " " << i;
        // Word 13 is the frame count, so the unused second page row of "right" is not compared.
        for (size_t f = 0; f < expected[s].head[13]; ++f) {
            size_t entry = U32At(b, r + 60 + 4 * f);
            for (size_t w = 0; w < 4; ++w)
                EXPECT_EQ(S16At(b, entry + 2 * w), expected[s].pages[f][w]) << s << " " << f << " " << w;
            EXPECT_EQ(S16At(b, entry + 20), 0) << "one page for all";
        }
    }
    // The mask of the region: its top row holds the pixel at the right edge.
    size_t right = U32At(b, sprites + 4);
    // With one frame the mask count moves up to 64 and the mask to 68.
    ASSERT_EQ(U32At(b, right + 64), 1u);
    const uint8_t mask[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(b.data() + right + 68, mask, 8), 0);

    size_t font = U32At(b, ChunkData(b, "FONT") + 4);
    size_t page = U32At(b, font + 28);
    const int16_t region[4] = {4, 1, 12, 6};
    for (size_t w = 0; w < 4; ++w)
        EXPECT_EQ(S16At(b, page + 2 * w), region[w]) << w;
    // Three users of the same file give one texture, not three.
    EXPECT_EQ(U32At(b, ChunkData(b, "TXTR")), 1u);
}

TEST_F(ImageBuilderTest, RegionsOutsideTheirPictureAreRefused) {
    // The picture is 16 by 8. Two frames of 8 from x = 8 would reach 24, a height of 8 from y = 1
    // reaches 9, and the font's 10 + 8 is 18. Negative corners, empty sizes and short arrays are
    // refused with messages of their own.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "region": [8, 0, 8, 8], "frames": 2}]})",
         "sprite s: the region's frames do not lie inside the picture"},
        {R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "region": [0, 1, 8, 8]}]})",
         "sprite s: the region's frames do not lie inside the picture"},
        {R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "region": [-1, 0, 4, 4]}]})",
         "region: needs a left and top of at least 0 and a size of at least 1"},
        {R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "region": [0, 0, 0, 4]}]})",
         "region: needs a left and top of at least 0 and a size of at least 1"},
        {R"({"sprites": [{"name": "s", "png": "sprite_strip.png", "region": [0, 0, 4]}]})",
         "region: expected an array of 4 integers"},
        {R"({"fonts": [{"name": "f", "png": "sprite_strip.png", "region": [10, 0, 8, 8]}]})",
         "font f: the region does not lie inside the picture"},
    };
    for (const auto& [json, expected] : cases) {
        BuiltImage built;
        std::string error;
        EXPECT_FALSE(ImageBuilder_BuildFromJson(json, kImages, &built, &error)) << json;
        EXPECT_NE(error.find(expected), std::string::npos) << json << " -> " << error;
    }
}

TEST_F(ImageBuilderTest, FontRecordsGlyphsAndTheCharacterTable) {
    BuiltImage built = Build(kEverything);
    const std::vector<uint8_t>& b = built.image;
    size_t fonts = ChunkData(b, "FONT");
    // The word before the data is the chunk's length, needed below to find the table at its end.
    uint32_t length = U32At(b, fonts - 4);
    size_t r = U32At(b, fonts + 4);
    EXPECT_EQ(TextAt(b, U32At(b, r)), "fnt");
    EXPECT_EQ(TextAt(b, U32At(b, r + 4)), "Arial");
    EXPECT_EQ(U32At(b, r + 8), 12u);
    EXPECT_EQ(U32At(b, r + 20), 0x02000020u);
    EXPECT_EQ(U32At(b, r + 24), 127u);
    size_t page = U32At(b, r + 28);
    EXPECT_EQ(S16At(b, page + 4), 32);
    EXPECT_EQ(S16At(b, page + 6), 16);
    // The sprite's picture is page 0, so the font's own picture becomes page 1.
    EXPECT_EQ(S16At(b, page + 20), 1);
    EXPECT_EQ(F32At(b, r + 32), 1.0f);
    // Three glyphs come from the grid and one is listed by itself.
    ASSERT_EQ(U32At(b, r + 40), 4u);
    // Sorted by character code.
    const int16_t glyphs[4][7] = {
        {33, 0, 8, 4, 8, 5, 1}, {65, 0, 0, 8, 8, 8, 0}, {66, 8, 0, 8, 8, 8, 0}, {67, 16, 0, 8, 8, 8, 0}};
    // Each glyph starts with its code, place and size, then shift and offset. A grid glyph
    // advances by its cell width, 8, with offset 0, while "!" keeps its own 5 and 1.
    for (size_t g = 0; g < 4; ++g) {
        size_t glyph = U32At(b, r + 44 + 4 * g);
        for (size_t w = 0; w < 7; ++w)
            EXPECT_EQ(S16At(b, glyph + 2 * w), glyphs[g][w]) << g << " " << w;
    }
    // The table is the last 512 bytes of the chunk: 256 entries of two bytes, indexed by character
    // code. The checks below sit on both sides of the limit: 127 stands for itself, 128 becomes
    // 63, the question mark.
    size_t table = fonts + length - 512;
    EXPECT_EQ(S16At(b, table + 2 * 65), 65);
    EXPECT_EQ(S16At(b, table + 2 * 127), 127);
    EXPECT_EQ(S16At(b, table + 2 * 128), 63);
    EXPECT_EQ(S16At(b, table + 2 * 255), 63);
}

TEST_F(ImageBuilderTest, RoomRecordsWithTheirListsAndLayers) {
    BuiltImage built = Build(kEverything);
    const std::vector<uint8_t>& b = built.image;
    size_t rooms = ChunkData(b, "ROOM");
    ASSERT_EQ(U32At(b, rooms), 2u);
    size_t r = U32At(b, rooms + 4);
    EXPECT_EQ(TextAt(b, U32At(b, r)), "first");
    EXPECT_EQ(TextAt(b, U32At(b, r + 4)), "One");
    EXPECT_EQ(U32At(b, r + 8), 320u);
    EXPECT_EQ(U32At(b, r + 12), 200u);
    EXPECT_EQ(U32At(b, r + 16), 60u);
    EXPECT_EQ(U32At(b, r + 24), 0xC0C0C0u);
    EXPECT_EQ(U32At(b, r + 32), 0xFFFFFFFFu);
    EXPECT_EQ(U32At(b, r + 36), 0x20000u);
    EXPECT_EQ(F32At(b, r + 80), 10.0f);
    // The room record holds offsets to its lists: backgrounds at 40, views at 44, instances at 48,
    // tiles at 52 and layers at 88. Each list is a count followed by the offsets of its entries.
    size_t backgrounds = U32At(b, r + 40);
    ASSERT_EQ(U32At(b, backgrounds), 1u);
    // The description sets visible, index, x, y, hspeed and stretch. The other words are the
    // builder's defaults: 0, then 1 and 1 after y, and 0 after hspeed.
    const uint32_t background[10] = {1, 0, 3, 5, 6, 1, 1, 2, 0, 1};
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(U32At(b, U32At(b, backgrounds + 4) + 4 * i), background[i]) << i;
    size_t view = U32At(b, U32At(b, r + 44) + 4);
    // After the visible flag and the two rectangles come four defaults, 32, 32, -1 and -1. The
    // last word is object o_b as its index, 1.
    const int32_t views[14] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 32, 32, -1, -1, 1};
    for (size_t i = 0; i < 14; ++i)
        EXPECT_EQ(static_cast<int32_t>(U32At(b, view + 4 * i)), views[i]) << i;
    size_t instances = U32At(b, r + 48);
    ASSERT_EQ(U32At(b, instances), 3u);
    // Instances without an id are numbered upwards from 100001, while the given 100010 is kept as
    // it is.
    const int32_t ids[3] = {100001, 100002, 100010};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<int32_t>(U32At(b, U32At(b, instances + 4 + 4 * i) + 12)), ids[i]);
    // The second entry of the list is o_b, which is stored as object index 1. Its colour is
    // omitted, and that reads as all bits set further down for no one but the entry that gives it.
    size_t second = U32At(b, instances + 8);
    EXPECT_EQ(U32At(b, second + 8), 1u);
    EXPECT_EQ(U32At(b, second + 16), 0xFFFFFFFFu);
    EXPECT_EQ(F32At(b, second + 32), 90.0f);
    EXPECT_EQ(U32At(b, U32At(b, instances + 12) + 28), 0x80FF0000u);
    size_t tile = U32At(b, U32At(b, r + 52) + 4);
    EXPECT_EQ(U32At(b, tile + 28), 100u);
    // Tiles have ids of their own, which continue from the room's list into its layers: the
    // layer's tile below gets 10000002.
    EXPECT_EQ(U32At(b, tile + 32), 10000001u);

    size_t layers = U32At(b, r + 88);
    ASSERT_EQ(U32At(b, layers), 3u);
    size_t instanceLayer = U32At(b, layers + 4);
    // The layer's id, kind and order come first, then the number of instances and their ids. The
    // ids stand in the layer itself, unlike the offsets of the instance list above.
    const uint32_t layerWords[6] = {7, 2, 1, 2, 100001, 100002};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(U32At(b, instanceLayer + 4 * i), layerWords[i]) << i;
    size_t tileLayer = U32At(b, layers + 8);
    // A tile layer stores the offset of a separate tile list, so it takes one more step to reach
    // the tile.
    size_t tileList = U32At(b, tileLayer + 12);
    ASSERT_EQ(U32At(b, tileList), 1u);
    EXPECT_EQ(U32At(b, U32At(b, tileList + 4) + 32), 10000002u);
    size_t backgroundLayer = U32At(b, layers + 12);
    EXPECT_EQ(U32At(b, backgroundLayer + 4), 1u);
    EXPECT_EQ(U32At(b, backgroundLayer + 12), 1u);
    EXPECT_EQ(U32At(b, backgroundLayer + 52), 0xFF00FF00u);

    // The header's counters sit above every id handed out.
    GameHeaderInfo header;
    size_t gen = ChunkData(b, "GEN8");
    ASSERT_TRUE(GameHeader_Parse(b.data(), b.size(), gen, U32At(b, gen - 4), &header));
    // This is the highest id, the given 100010, and not the last automatic one, 100002. The tile
    // counter likewise includes the layer's tile.
    EXPECT_EQ(header.lastInstanceId, 100010);
    EXPECT_EQ(header.lastTileId, 10000002);
    // A room without layers has none in its record.
    EXPECT_EQ(U32At(b, U32At(b, rooms + 8) + 88), 0u);
}

// ---- Code, through an assembler the test stands in for ----

void Word(std::vector<uint8_t>* blob, uint32_t w) {
    // Writes the low byte first, the order in which the image's words are stored.
    for (int i = 0; i < 4; ++i)
        blob->push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// Carries facts between the fake assembler and the tests: the fake fills in the byte positions
// during a build, and the test looks at the same positions after loading. The flag goes the other
// way and must be set before the build.
struct FakeProgram {
    // Positions in the blob of the operands to check, and what the assembler put there.
    size_t x[2], hp[2], score, local, drawText[2], script, real;
    bool withPushLocal = false;
};
FakeProgram g_program;

// What the assembler would make of:
//   .script main            .code other
//   push.v self.x           push.v self.x
//   pop.v.v self.hp         call.i draw_text, 1
//   push.v global.score     exit.i
//   push.v local.i
//   push.d 1.5
//   set.d.v eq
//   conv.b.v
//   call.i draw_text, 2
//   call.i main, 0
//   pop.v.v self.hp
//   exit.i
bool FakeAssemble(const std::string&, const AssemblerNames& names, AssembledModule* out, std::string*) {
    constexpr uint32_t kRef = 0xA0000000u;  // scope in the word, no array index
    FakeProgram& p = g_program;
    int x = names.builtinVariable("x");
    int hp = names.builtinVariable("hp");
    int drawText = names.builtinFunction("draw_text");
    EXPECT_GE(x, 0);
    // The assembler is told -1 for a name that is no builtin. Such a variable gets a number from
    // 100000 up, counted within its own list.
    EXPECT_EQ(hp, -1);
    *out = AssembledModule();
    std::vector<uint8_t>& b = out->blob;
    Word(&b, 0xC005FFFFu);
    p.x[0] = b.size();
    Word(&b, kRef | static_cast<uint32_t>(x));
    Word(&b, 0x4555FFFFu);
    p.hp[0] = b.size();
    // hp, score and i are each the first of their own list, so all three carry 100000. Only the
    // scope in the instruction before tells them apart.
    Word(&b, kRef | 100000u);
    Word(&b, 0xC005FFFBu);
    p.score = b.size();
    Word(&b, kRef | 100000u);
    // The flag swaps in the push that images before version 15 have no form for.
    Word(&b, p.withPushLocal ? 0xC105FFF9u : 0xC005FFF9u);
    p.local = b.size();
    Word(&b, kRef | 100000u);
    Word(&b, 0xC0000000u);
    // The double takes two words, low half first. Code that walks the instructions must step over
    // both, or it would take the high half for an instruction.
    p.real = b.size();
    Word(&b, 0x00000000u);
    Word(&b, 0x3FF80000u);  // 1.5, whose high half looks like an instruction
    Word(&b, 0x15500300u);
    Word(&b, 0x07540000u);
    Word(&b, 0xD9020002u);
    p.drawText[0] = b.size();
    Word(&b, static_cast<uint32_t>(drawText));
    Word(&b, 0xD9020000u);
    p.script = b.size();
    // Scripts are called by 100000 plus their index, so script 0 is 100000.
    Word(&b, 100000u);
    Word(&b, 0x4555FFFFu);
    p.hp[1] = b.size();
    Word(&b, kRef | 100000u);
    Word(&b, 0x9D020000u);
    AssembledCode main;
    main.name = "main";
    // The code so far is 20 words, or 80 bytes, and starts at the blob's beginning, so no offset
    // is set.
    main.length = static_cast<int>(b.size());
    main.localNames = {"i"};
    main.localCount = 1;
    main.lines = {{0, 0}, {16, 14}};
    // The second entry follows directly in the same blob, so its offset is where main ended and
    // its length the difference.
    size_t other = b.size();
    Word(&b, 0xC005FFFFu);
    p.x[1] = b.size();
    Word(&b, kRef | static_cast<uint32_t>(x));
    Word(&b, 0xD9020001u);
    p.drawText[1] = b.size();
    Word(&b, static_cast<uint32_t>(drawText));
    Word(&b, 0x9D020000u);
    AssembledCode second;
    second.name = "other";
    second.offset = static_cast<int>(other);
    second.length = static_cast<int>(b.size() - other);
    out->codes = {main, second};
    out->scripts = {{"main", 0}};
    out->strings = {std::string("hello")};
    out->instanceNames = {"hp"};
    out->globalNames = {"score"};
    out->source = ".script main\npush.v self.x\n";
    return true;
}

// Runs each test once per image version, with the fake assembler in place. The inherited TearDown
// clears what SetUp registers.
class CodeImageTest : public ImageBuilderTest, public ::testing::WithParamInterface<int> {
protected:
    // The program uses draw_text and x. The other two names are there so that the tables hold more
    // than what is looked up.
    void SetUp() override {
        ImageBuilder_SetAssembler(FakeAssemble);
        g_program = FakeProgram();
        Builtin_Register("show_message", Nothing, 1);
        Builtin_Register("draw_text", Nothing, 3);
        BuiltinVariable_Register("y", NoGetter, nullptr);
        BuiltinVariable_Register("x", NoGetter, nullptr);
    }
};

TEST_P(CodeImageTest, ReferencesAreChainedByTheBuilderAndResolvedByTheRunner) {
    const int version = GetParam();
    BuiltImage built = Build(R"({"header": {"version": )" + std::to_string(version) + R"(},
        "code": "stands in for the text", "strings": ["more"],
        "objects": [{"name": "o", "events": [{"type": "create", "code": "other"}]}]})");
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);

    // The code as the runner holds it after loading.
    const CCode* code = Object_Lookup(0)->GetEvent(0, 0)->m_pCode;
    // This is the object's create event, attached by the code entry's name rather than by its
    // number.
    ASSERT_NE(code->m_pVM, nullptr);
    EXPECT_STREQ(code->m_pName, "other");
    CCode main(0, false);
    ASSERT_NE(main.m_pVM, nullptr);
    const uint8_t* loaded = main.m_pVM->m_pBuffer;
    ASSERT_EQ(main.m_pVM->m_size, 80);
    // Offsets recorded in the blob work here unchanged because main starts at 0. The entry "other"
    // does not, so its operand is read separately below.
    auto operand = [loaded](size_t at) {
        uint32_t v;
        memcpy(&v, loaded + at, 4);
        return v;
    };

    // What the runner's own tables give for each name.
    const uint32_t kRef = 0xA0000000u;
    uint32_t x = static_cast<uint32_t>(BuiltinVariable_Find("x"));
    int32_t drawText = -1, script = -1;
    ASSERT_TRUE(Builtin_Find("draw_text", &drawText));
    // A script is found through the same lookup as a builtin, which is how a call operand can name
    // either.
    ASSERT_TRUE(Builtin_Find("main", &script));
    EXPECT_EQ(script, 100000);
    uint32_t hp = 100000, score = 100000, local = 100000;
    // From version 15 on, each kind of variable keeps its own numbering and all three stay at
    // 100000. Older images share one numbering, so the operands written as 100000 must come out
    // different.
    if (version < 15) {
        // One namespace in order of the VARI entries: globals, instance variables, then the rest.
        score = static_cast<uint32_t>(Variable_FindName("score"));
        hp = static_cast<uint32_t>(Variable_FindName("hp"));
        local = static_cast<uint32_t>(Variable_FindName("i"));
        EXPECT_EQ(score, 100000u);
        EXPECT_EQ(hp, 100001u);
        EXPECT_EQ(local, 100002u);
    }
    const FakeProgram& p = g_program;
    // Loading must replace each link of a chain with the final number. The two uses of hp lie in
    // one entry, while those of x are spread over both, so the chain has to cross from main into
    // other.
    EXPECT_EQ(operand(p.x[0]), kRef | x);
    EXPECT_EQ(operand(p.hp[0]), kRef | hp);
    EXPECT_EQ(operand(p.hp[1]), kRef | hp);
    EXPECT_EQ(operand(p.score), kRef | score);
    EXPECT_EQ(operand(p.local), kRef | local);
    EXPECT_EQ(operand(p.drawText[0]), static_cast<uint32_t>(drawText));
    EXPECT_EQ(operand(p.script), 100000u);
    // The constant comes back as written, so neither the builder nor the loader took it for an
    // instruction.
    EXPECT_EQ(operand(p.real + 4), 0x3FF80000u);
    // Instruction words come back in the current numbering.
    EXPECT_EQ(operand(p.real + 8), 0x15500300u);
    EXPECT_EQ(operand(p.real + 12), 0x07540000u);
    EXPECT_EQ(operand(p.real - 4), 0xC0000000u);
    EXPECT_EQ(operand(76), 0x9D020000u);
    uint32_t otherX;
    memcpy(&otherX, code->m_pVM->m_pBuffer + 4, 4);
    EXPECT_EQ(otherX, kRef | x);

    EXPECT_EQ(Script_Find("main"), 0);
    // The assembler's strings come before those the description adds.
    ASSERT_EQ(GameData_StringCount(), 2u);
    EXPECT_STREQ(GameData_String(0), "hello");
    EXPECT_STREQ(GameData_String(1), "more");
    // The debug file gives each code entry its text and line table.
    EXPECT_STREQ(main.m_pText, ".script main\npush.v self.x\n");
    ASSERT_NE(main.m_pLineTable, nullptr);
    EXPECT_EQ(main.m_pLineTable->m_size, 16);
}

// 8 is the oldest version the builder writes, 14 the last with the older form, and 15 the newest.
INSTANTIATE_TEST_SUITE_P(Versions, CodeImageTest, ::testing::Values(8, 14, 15));

// The same assembled program is refused for version 14 and accepted for 15, so the refusal depends
// on the version and not on the program.
TEST_F(ImageBuilderTest, InstructionsOlderImagesCannotHoldAreRefused) {
    ImageBuilder_SetAssembler(FakeAssemble);
    g_program = FakeProgram();
    g_program.withPushLocal = true;
    BuiltImage built;
    std::string error;
    EXPECT_FALSE(ImageBuilder_BuildFromJson(R"({"header": {"version": 14}, "code": "-"})", "", &built, &error));
    EXPECT_NE(error.find("no form in images before version 15"), std::string::npos) << error;
    EXPECT_TRUE(ImageBuilder_BuildFromJson(R"({"header": {"version": 15}, "code": "-"})", "", &built, &error)) << error;
}

TEST_F(ImageBuilderTest, WithoutCodeTheCodeChunksAreEmpty) {
    BuiltImage built = Build("{}");
    std::string dump = ImageBuilder_Dump(built.image.data(), built.image.size());
    for (const char* tag : {"CODE", "VARI", "FUNC"}) {
        // The search for the length is kept to this chunk's own line: it starts at the tag and
        // ends at the next newline, so another chunk's length cannot satisfy it.
        size_t at = dump.find(std::string("\n") + tag + " at ");
        ASSERT_NE(at, std::string::npos) << tag;
        EXPECT_NE(dump.substr(at, dump.find('\n', at + 1) - at).find(" length 0"), std::string::npos) << tag;
    }
    EXPECT_TRUE(built.debugFile.empty());
}

TEST_F(ImageBuilderTest, TheBytecodeAssemblerBuildsCodeFromText) {
    // The assembler is optional in a build, so its absence skips the test and is no failure.
    if (ImageBuilder_DefaultAssembler() == nullptr) GTEST_SKIP() << "this build has no bytecode assembler";
    Builtin_Register("draw_text", Nothing, 3);
    BuiltImage built;
    std::string error;
    ASSERT_TRUE(ImageBuilder_BuildFromJson(
        R"({"code": ".instance hp\n.script main\n    push.i 3\n    pop.v.i self.hp\n    exit.i\n",
        "objects": [{"name": "o", "events": [{"type": "create", "code": "main"}]}]})",
        "", &built, &error))
        << error;
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    EXPECT_EQ(Script_Find("main"), 0);
    EXPECT_NE(Object_Lookup(0)->GetEvent(0, 0)->m_pCode->m_pVM, nullptr);
}

// The arguments scripts passed to Record, in call order. The test clears it just before the run.
std::vector<double> g_recorded;
// Notes its first argument if that is a real, and answers 99, a number that occurs nowhere in the
// script, so a stored result is easy to recognise. The old result is released before it is
// overwritten.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0 && args[0].Kind() == VALUE_REAL) g_recorded.push_back(args[0].val);
    RValue_Release(&result);
    RValue_InitReal(&result, 99);
}

// Derives from the plain fixture and not from CodeImageTest, so the default assembler is used and
// not the fake.
class RunCodeTest : public ImageBuilderTest, public ::testing::WithParamInterface<int> {};

TEST_P(RunCodeTest, CodeOfABuiltImageRunsInTheInterpreter) {
    if (ImageBuilder_DefaultAssembler() == nullptr) GTEST_SKIP() << "this build has no bytecode assembler";
    // A script that stores through globals, calls a builtin and another
    // script, and reads a string constant: every kind of operand the loader
    // resolves, in every code format.
    const char* code = R"(.global score total\n.script main\n    push.e 7\n    conv.i.v\n    pop.v.v global.score\n)"
                       R"(    push.v global.score\n    push.e 5\n    conv.i.v\n    add.v.v\n    pop.v.v global.total\n)"
                       R"(    push.v global.total\n    call.i record, 1\n    pop.v.v global.score\n    push.s \"hi\"\n)"
                       R"(    conv.s.v\n    pop.v.v global.total\n    call.i helper, 0\n    pop.v.v global.total\n)"
                       R"(    exit.i\n.script helper\n    push.e 3\n    conv.i.v\n    call.i record, 1\n    ret.v\n)";
    Builtin_Register("record", Record, -1);
    VM_Init();
    BuiltImage built;
    std::string error;
    // In the raw strings above, \n and \" stay two characters each. They are JSON escapes, and
    // become line ends and quotes only when the description is parsed.
    ASSERT_TRUE(ImageBuilder_BuildFromJson(
        R"({"header": {"version": )" + std::to_string(GetParam()) + R"(}, "code": ")" + code + R"("})", "", &built,
        &error))
        << error;
    ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
    // What start-up hands the interpreter: the image's string table.
    std::vector<const char*> strings;
    for (uint32_t i = 0; i < GameData_StringCount(); ++i)
        strings.push_back(GameData_String(i));
    // The interpreter gets pointers into the loaded image's strings, so the image and this vector
    // must last for the whole run.
    VM_SetStringTable(strings.data(), static_cast<int>(strings.size()));
    ASSERT_TRUE(Script_Prepare());
    g_recorded.clear();
    RValue result;
    RValue_InitUndefined(&result);
    EXPECT_TRUE(Script_Run(0, nullptr, nullptr, 0, result, nullptr));
    RValue_Free(&result);
    // The script stores 7 in score and adds 5, so record first sees 12. The helper script then
    // passes 3.
    EXPECT_EQ(g_recorded, (std::vector<double>{12, 3}));
    if (GetParam() >= 15) {
        // Globals by slot: score got record's result, total helper's.
        QVObjectBase* global = Variable_GlobalObject();
        // The slots follow the order of the .global line. total held 12 and then "hi" before it
        // took helper's return value, which is again record's 99.
        ASSERT_NE(global, nullptr);
        ASSERT_GE(global->m_slotCount, 2);
        EXPECT_EQ(global->m_slots[0].val, 99);
        EXPECT_EQ(global->m_slots[1].val, 99);
    }
    // The string table is taken away first, since its pointers would be stale once the image is
    // unloaded.
    VM_SetStringTable(nullptr, 0);
    ImageBuilder_UnloadFromRunner();
    VM_Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Versions, RunCodeTest, ::testing::Values(8, 14, 15));

}  // namespace
