// The background table: BGND records written byte by byte, run-time
// backgrounds from files, colours and URLs, and the background builtins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/builtins_test_util.h"
#include "core/memory_manager.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "graphics/bitmap32.h"
#include "graphics/texture.h"
#include "resources/background.h"
#include "resources/background_builtins.h"
#include "resources/resource_load.h"
#include "runtime_fixture.h"

namespace {

// An image of a 4-byte lead, then the BGND body at offset 4 holding three
// slots: "bg_sky" (transparent, preload, an entry of full size 10 x 7), an
// empty slot, and "bg_none" without an entry.
struct BgndImage {
    // The whole image, lead word included. Offsets stored in the chunk count from the start of
    // this buffer, not from the chunk body.
    std::vector<uint8_t> bytes;
    // Counts from the body at offset 4 to the end of the last record, so the names and the entry
    // behind it are excluded. As built here it is 56: one count word, three table words and two
    // records of five words.
    uint32_t chunkLength = 0;
};

// Writes the layout front to back with zeros for offsets that are not known yet, then patches them
// once the strings and the entry have their places. With nameOutside the first record gets a name
// offset far past the image's end, while everything else stays well formed.
BgndImage MakeBgnd(bool nameOutside = false) {
    rtest::Bytes out;
    out.U32(0);
    const size_t body = out.Size();
    out.U32(3);
    const size_t table = out.Size();
    out.U32(0);
    // This middle table word is never patched. Its zero is what makes slot 1 empty.
    out.U32(0);
    out.U32(0);
    const size_t rec0 = out.Size();
    // Five words per record: name offset, transparent, smooth, preload, entry offset. This one
    // starts at offset 20, after the lead, the count and the three table words.
    out.U32(0);  // name, patched
    out.U32(1);
    out.U32(0);
    out.U32(1);
    out.U32(0);  // entry, patched
    const size_t rec1 = out.Size();
    out.U32(0);
    out.U32(0);
    out.U32(1);
    out.U32(0);
    // Stays zero, so this background exists by name but has no entry to take a size from.
    out.U32(0);
    const uint32_t chunkLength = static_cast<uint32_t>(out.Size() - body);
    // Strings and the entry lie after the chunk, as in a data image.
    auto text = [&](const char* t) {
        // The length goes in front of the characters, and the returned offset points at the
        // characters. For "bg_sky" the length word lies at 60 and the result is 64, which is the
        // value a record's name field needs.
        out.U32(static_cast<uint32_t>(strlen(t)));
        const size_t at = out.Size();
        out.b.insert(out.b.end(), t, t + strlen(t) + 1);
        out.Pad4();
        return at;
    };
    const size_t sky = text("bg_sky");
    const size_t none = text("bg_none");
    const size_t entry = out.Size();
    // Eleven 16-bit words. The page rectangle's 8 x 4 differs from the full size 10 x 7 on
    // purpose, so that a size read from the wrong words shows up in the test.
    for (int16_t w : {0, 0, 8, 4, 1, 2, 8, 4, 10, 7, 0})
        out.U16(static_cast<uint16_t>(w));
    out.Pad4();
    // The table and the records hold absolute image offsets. Slot 2 is the third word of the
    // table, hence table + 8.
    out.Put32(table, static_cast<uint32_t>(rec0));
    out.Put32(table + 8, static_cast<uint32_t>(rec1));
    out.Put32(rec0, nameOutside ? 0x7FFFFFF0u : static_cast<uint32_t>(sky));
    out.Put32(rec0 + 16, static_cast<uint32_t>(entry));
    out.Put32(rec1, static_cast<uint32_t>(none));
    return {out.b, chunkLength};
}

class BackgroundTest : public btest::BuiltinsTest {
protected:
    // The base fixture comes first, then the background builtins that the tests call by name are
    // registered on top of it.
    void SetUp() override {
        btest::BuiltinsTest::SetUp();
        Background_RegisterResourceFunctions();
        Background_RegisterDrawFunctions();
    }
    // Empties the background table, the textures and the data structures, since the tests expect
    // indices to start at 0 again. The HTTP hook is reset so that a fake installed by one test
    // does not answer requests of the next. The base goes last, mirroring SetUp.
    void TearDown() override {
        Background_Clear();
        GR_Texture_FreeAll();
        DS_FreeAll();
        Resource_SetHttpGet(nullptr);
        btest::BuiltinsTest::TearDown();
    }
    bool Load(BgndImage& image) {
        // The 4 is the size of the lead word, where MakeBgnd puts the body. A test may change
        // chunkLength beforehand to announce a shorter chunk.
        return Background_Load(image.bytes.data(), image.bytes.size(), 4, image.chunkLength);
    }
};

TEST_F(BackgroundTest, RecordsOfTheChunkFillTheTable) {
    BgndImage image = MakeBgnd();
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(Background_GetCount(), 3);
    EXPECT_EQ(Real("background_exists", {0}), 1);
    // An empty slot still counts towards the 3 above, but does not exist for scripts.
    EXPECT_EQ(Real("background_exists", {1}), 0);
    EXPECT_EQ(Text("background_get_name", {0}), "bg_sky");
    EXPECT_EQ(Text("background_name", {1}), "<undefined>");
    // The size is the entry's full frame size (words 8 and 9), not its page rectangle.
    EXPECT_EQ(Real("background_get_width", {0}), 10);
    EXPECT_EQ(Real("background_get_height", {0}), 7);
    EXPECT_EQ(Real("background_get_transparent", {0}), 1);
    EXPECT_EQ(Real("background_get_smooth", {0}), 0);
    EXPECT_EQ(Real("background_get_preload", {0}), 1);
    // Entry offset 0: a background of 0 x 0.
    EXPECT_EQ(Real("background_get_width", {2}), 0);
    EXPECT_EQ(Real("background_get_height", {2}), 0);
    // Getters answer -1 both for an empty slot and for an index beyond the table, unlike the 0 of
    // an existing background without an entry.
    EXPECT_EQ(Real("background_get_preload", {1}), -1);
    EXPECT_EQ(Real("background_get_width", {99}), -1);
    // Exact, case-sensitive names; empty slots are passed over.
    EXPECT_EQ(Background_Find("bg_none"), 2);
    EXPECT_EQ(Background_Find("BG_SKY"), -1);
    EXPECT_EQ(Background_Find("<undefined>"), -1);
    EXPECT_NE(Background_Get(0)->GetTexture(), -1);
}

// Two ways to fail: an offset that leaves the image, and a table that does not fit the chunk's
// length. The first also shows that a refused chunk leaves no slots behind.
TEST_F(BackgroundTest, RecordsOutsideTheImageRefuseTheChunk) {
    BgndImage bad = MakeBgnd(true);
    rtest::DebugCapture debug;
    EXPECT_FALSE(Load(bad));
    EXPECT_EQ(Background_GetCount(), 0);
    EXPECT_NE(debug.Text().find("Background 0 is malformed: name outside the image"), std::string::npos);
    BgndImage cut = MakeBgnd();
    cut.chunkLength = 8;  // three table entries announced, one present
    EXPECT_FALSE(Load(cut));
}

// Indices are never reused: 0 and 1 are created, 0 is deleted, and the next background becomes 2.
// Scripts that kept an old index therefore cannot reach a newer background by accident.
TEST_F(BackgroundTest, DeletedSlotsStayEmptyAndNewBackgroundsAreAppended) {
    const double a = Real("background_create_colour", {16, 8, 0x0000FF});
    const double b = Real("background_create_gradient", {16, 8, 0, 0xFFFFFF, 0});
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(Background_GetCount(), 2);
    // The generated name ends in the slot's index, here 1.
    EXPECT_EQ(Text("background_get_name", {1}), "__newbackground1");
    EXPECT_EQ(Real("background_delete", {0}), 1);
    EXPECT_EQ(Real("background_delete", {0}), 0);
    EXPECT_EQ(Real("background_get_preload", {0}), -1);
    EXPECT_EQ(Real("background_exists", {0}), 0);
    EXPECT_EQ(Real("background_create_color", {4, 4, 0}), 2);
    EXPECT_EQ(Real("background_duplicate", {0}), -1);
    // Background 1 exists, so the failure comes from the source: 7 is beyond the table and 0 was
    // deleted. Each call reports the same text, which is why it appears twice below.
    Call("background_assign", {1, 7});
    Call("background_assign", {1, 0});
    EXPECT_EQ(Real("background_replace", {0, "x.png", 0, 0}), 0);
    // The list is compared whole and in order. It also proves that the second delete reports while
    // the first does not, and that asking a deleted slot for existence or preload stays silent.
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{"Trying to delete non-existing background.",
                                                       "Trying to duplicate non-existing background.",
                                                       "Error assigning a background.", "Error assigning a background.",
                                                       "Trying to replace non-existing background."}));
    // The filled background's pixels are the engine colour with alpha 255.
    const CBitmap32* filled = Background_Get(2)->GetBitmap();
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->Pixels()[0], 0xFF000000u);
    // The failed assigns left the gradient's own 16-pixel-wide bitmap in place.
    EXPECT_EQ(Background_Get(1)->GetBitmap()->GetWidth(), 16);
}

// Each side is limited on its own to 1 through 8192: 0 x 10 gives 1 x 10, 0 x -3 gives 1 x 1, and
// 10000 x 2 gives 8192 x 2. Creation succeeds in every case, and the oversized one also writes a
// debug message.
TEST_F(BackgroundTest, CreatedSidesBelowOneBecomeOneAndAboveTheLimitClamped) {
    rtest::DebugCapture debug;
    const int32_t thin = static_cast<int32_t>(Real("background_create_colour", {0, 10, 0xFF}));
    EXPECT_EQ(Real("background_get_width", {thin}), 1);
    EXPECT_EQ(Real("background_get_height", {thin}), 10);
    const int32_t dot = static_cast<int32_t>(Real("background_create_gradient", {0, -3, 0xFF, 0xFF00, 0}));
    EXPECT_EQ(Real("background_get_width", {dot}), 1);
    EXPECT_EQ(Real("background_get_height", {dot}), 1);
    ASSERT_NE(Background_Get(dot)->GetBitmap(), nullptr);
    // A gradient starts at its first colour: red, opaque.
    EXPECT_EQ(Background_Get(dot)->GetBitmap()->Pixels()[0], 0xFFFF0000u);
    const int32_t wide = static_cast<int32_t>(Real("background_create_colour", {10000, 2, 0xFF}));
    EXPECT_EQ(Real("background_get_width", {wide}), 8192);
    EXPECT_EQ(Real("background_get_height", {wide}), 2);
    EXPECT_NE(
        debug.Text().find("Error creating background: image width or height exceeds maximum texture size of 8192\n"),
        std::string::npos);
}

TEST_F(BackgroundTest, ImagesWiderThanTheTextureLimitBecomeARedPlaceholder) {
    rtest::ScratchFolders folders;
    // The source is solid green, so red pixels afterwards can only come from the placeholder and
    // not from a cropped copy.
    folders.WriteGame("wide.png", rtest::Png(10000, 100, std::vector<uint32_t>(10000 * 100, 0xFF00FF00u)));
    rtest::DebugCapture debug;
    const int32_t id = static_cast<int32_t>(Real("background_add", {"wide.png", 0, 0}));
    ASSERT_GE(id, 0);
    EXPECT_EQ(Real("background_get_width", {id}), 8192);
    EXPECT_EQ(Real("background_get_height", {id}), 100);
    const CBitmap32* bitmap = Background_Get(id)->GetBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Pixels()[0], 0xFFFF0000u);
    // The last pixel of 8192 x 100, index 819199, shows that the fill reaches the end of the
    // clamped bitmap.
    EXPECT_EQ(bitmap->Pixels()[8192 * 100 - 1], 0xFFFF0000u);
    EXPECT_NE(debug.Text().find("exceeds maximum texture size of 8192"), std::string::npos);
}

TEST_F(BackgroundTest, FilesAreFoundInTheSaveAreaThenTheGameFolder) {
    rtest::ScratchFolders folders;
    // The two files share a name but differ in size, 3 x 2 against 5 x 1, so the width alone tells
    // which one was opened.
    folders.WriteGame("pic.png", rtest::Png(3, 2, std::vector<uint32_t>(6, 0xFF112233u)));
    folders.WriteSave("pic.png", rtest::Png(5, 1, std::vector<uint32_t>(5, 0x80445566u)));
    folders.WriteGame("junk.png", {1, 2, 3, 4, 5});
    // A file found in neither folder gives -1, while one that is found but cannot be decoded still
    // gives an index, as the end of this test shows.
    EXPECT_EQ(Real("background_add", {"absent.png", 0, 0}), -1);
    const int32_t id = static_cast<int32_t>(Real("background_add", {"pic.png", 0, 0}));
    EXPECT_EQ(Real("background_get_width", {id}), 5);
    // Not transparent: alpha is kept.
    EXPECT_EQ(Background_Get(id)->GetBitmap()->Pixels()[0], 0x80445566u);
    rtest::DebugCapture debug;
    // Nothing decoded: the replace answers false and the background keeps its image.
    EXPECT_EQ(Real("background_replace", {id, "junk.png", 0, 0}), 0);
    EXPECT_EQ(Real("background_get_width", {id}), 5);
    EXPECT_NE(debug.Text().find("Failed to decode background data in junk.png\n"), std::string::npos);
    EXPECT_EQ(Real("background_replace", {id, "absent.png", 0, 0}), 0);
    // background_add of an undecodable file still answers the new, empty background.
    const int32_t junk = static_cast<int32_t>(Real("background_add", {"junk.png", 0, 0}));
    EXPECT_GE(junk, 0);
    EXPECT_EQ(Real("background_get_width", {junk}), 0);
}

// A background loaded from the chunk draws from a texture entry and has no bitmap to write, so
// saving it only leaves a debug message. A missing index is reported as an error instead, and the
// report list holds that one text alone.
TEST_F(BackgroundTest, SavingWritesTheBitmapAndRefusesImageBackgrounds) {
    rtest::ScratchFolders folders;
    BgndImage image = MakeBgnd();
    ASSERT_TRUE(Load(image));
    rtest::DebugCapture debug;
    Call("background_save", {0, "page.png"});
    EXPECT_NE(debug.Text().find("background_save() failed - no bitmap data available\n"), std::string::npos);
    Call("background_save", {9, "x.png"});
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{"Trying to save non-existing background bitmap."}));
    // Engine colours keep red in the low byte, so 0x0000FF comes back from the decoder as
    // 0xFFFF0000, with alpha on top and red next.
    const int32_t id = static_cast<int32_t>(Real("background_create_colour", {2, 1, 0x0000FF}));
    Call("background_save", {id, "red.png"});
    // Read back through the decoder: two opaque red pixels.
    const std::vector<uint8_t> saved = folders.ReadSave("red.png");
    int32_t w = 0, h = 0;
    uint32_t* pixels = Image_DecodeAny(saved.data(), saved.size(), false, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    // The decoded buffer belongs to the caller and is released through the memory manager, not
    // with delete or free.
    MemoryManager_Free(pixels);
}

// A stand-in for the HTTP client: requests finish at once with a set answer.
struct FakeAnswer {
    int32_t status = 200;
    std::vector<uint8_t> body;
};
// Set this before the request is made: FakeGet copies the body and the status at that moment, so
// later changes do not affect a request already waiting.
FakeAnswer g_answer;

// Fills a request record as if the transfer had ended, but does not run the process callback. That
// waits for DeliverOne, which takes the record from the head of AsyncRequestList, so a test can
// look at the background between request and answer.
int32_t FakeGet(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* data) {
    auto* record = new HTTP_REQ_CONTEXT(url, static_cast<int32_t>(g_answer.body.size()), process, cleanup, data, true);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!g_answer.body.empty()) memcpy(record->m_pReceiveBuffer, g_answer.body.data(), g_answer.body.size());
    record->m_bytesReceived = static_cast<int32_t>(g_answer.body.size());
    record->m_httpStatus = g_answer.status;
    record->m_state = eAsync_Complete;
    return record->m_id;
}

// Runs the completion of the only request on the list, as the asynchronous
// pass would, and answers its map's values.
struct Delivered {
    int event = 0;
    // Three kinds of "no value" stay distinguishable: -2 means no request was waiting, -3 means
    // the key was absent or not a number, and -1 is a genuine failure status.
    double id = -2, status = -2, httpStatus = -2;
    std::string filename;
};

Delivered DeliverOne() {
    Delivered out;
    HTTP_REQ_CONTEXT* record = AsyncRequestList;
    if (record == nullptr) return out;
    // Unlinks the record before its callback runs, so that deleting it below leaves no dangling
    // pointer at the list's head.
    AsyncRequestList = record->m_pNext;
    int32_t map = -1;
    out.event = record->m_pProcess(record, record->m_pData, &map);
    CDS_Map* pairs = DS_GetMap(map);
    // The key is needed only for the search and is released straight away. The returned pointer
    // leads into the map's own entry and is valid only until the map is destroyed.
    auto find = [&](const char* key) -> const RValue* {
        if (pairs == nullptr) return nullptr;
        RValue k;
        RValue_InitString(&k, key);
        const CDS_MapEntry* entry = pairs->FindValue(&k);
        RValue_Release(&k);
        return entry != nullptr ? &entry->value : nullptr;
    };
    auto number = [&](const char* key) {
        const RValue* v = find(key);
        return v != nullptr && v->Kind() == VALUE_REAL ? v->val : -3.0;
    };
    out.id = number("id");
    out.status = number("status");
    out.httpStatus = number("http_status");
    const RValue* name = find("filename");
    if (name != nullptr && name->Kind() == VALUE_STRING && name->pRefString != nullptr &&
        name->pRefString->m_pString != nullptr)
        out.filename = name->pRefString->m_pString;
    // Everything wanted has been copied out by now, the file name into its own string. The cleanup
    // callback still receives the record, so the delete has to follow it.
    DS_MapDestroy(map);
    record->m_pCleanup(record);
    delete record;
    return out;
}

TEST_F(BackgroundTest, UrlsAnswerAnEmptyBackgroundAtOnceAndFillItWhenTheEventComes) {
    Resource_SetHttpGet(FakeGet);
    // A completed transfer with an error code: "status" is 0 because the request itself finished,
    // and only "http_status" carries the 404. The background keeps its size of 0.
    g_answer = {404, {'n', 'o'}};
    const int32_t missing = static_cast<int32_t>(Real("background_add", {"http://example.test/a.png", 0, 0}));
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(Real("background_get_width", {missing}), 0);
    Delivered d = DeliverOne();
    EXPECT_EQ(d.event, 60);
    EXPECT_EQ(d.httpStatus, 404);
    EXPECT_EQ(d.status, 0);
    // The event's id is the background index that background_add returned, which lets a script
    // match the answer to its request.
    EXPECT_EQ(d.id, 0);
    EXPECT_EQ(d.filename, "http://example.test/a.png");
    EXPECT_EQ(Real("background_get_width", {missing}), 0);

    g_answer = {200, rtest::Png(6, 3, std::vector<uint32_t>(18, 0xFF0000FFu))};
    const int32_t good = static_cast<int32_t>(Real("background_add", {"https://example.test/b.png", 0, 0}));
    EXPECT_EQ(Real("background_get_width", {good}), 0);
    d = DeliverOne();
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(Real("background_get_width", {good}), 6);
    EXPECT_EQ(Real("background_get_height", {good}), 3);

    // A replace by URL answers false at once.
    g_answer = {200, {'G', 'I', 'F', '8', '9', 'a', 0}};
    EXPECT_EQ(Real("background_replace", {good, "http://example.test/c", 0, 0}), 0);
    // Capturing starts after the call, so the message found below was written while the answer was
    // delivered.
    rtest::DebugCapture debug;
    DeliverOne();
    EXPECT_NE(debug.Text().find("Failed to decode data in Sprite_Add http://example.test/c\n"), std::string::npos);
    EXPECT_EQ(Real("background_get_width", {good}), 6);

    // A background deleted before its answer: the event still comes, nothing is decoded.
    g_answer = {200, rtest::Png(2, 2, std::vector<uint32_t>(4, 0xFF000000u))};
    const int32_t gone = static_cast<int32_t>(Real("background_add", {"http://example.test/d.png", 0, 0}));
    Call("background_delete", {gone});
    EXPECT_EQ(DeliverOne().event, 60);
    // The late answer must not bring the deleted slot back to life.
    EXPECT_FALSE(Background_Exists(gone));

    // No client installed: the request comes back at once as a failure.
    Resource_SetHttpGet(nullptr);
    Real("background_add", {"http://example.test/e.png", 0, 0});
    // A record is queued even without a client, so scripts still get their event. Its values of -1
    // differ from the -2 that would mean nothing was waiting.
    d = DeliverOne();
    EXPECT_EQ(d.httpStatus, -1);
    EXPECT_EQ(d.status, -1);
}

}  // namespace
