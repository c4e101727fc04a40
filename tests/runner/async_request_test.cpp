/*
 * Checks how finished asynchronous work reaches event code. Requests are records linked from
 * AsyncRequestList; Event_HandleAsync walks them, performs an event with AsyncLoadMap set to the
 * result map, then removes the finished records with their maps and buffers. A fake event hook
 * copies what it sees, because the map no longer exists once the pass returns. Worker threads are
 * played by short std::threads that are joined before the main thread goes on. The later tests
 * send real buffer saves and loads through the same list, using temporary game and save folders.
 */
#include "runner/async_request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/buffer/buffer.h"
#include "data/buffer/buffer_async.h"
#include "data/buffer/buffer_builtins.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "core/load_save.h"
#include "script/vm_error.h"

namespace fs = std::filesystem;

namespace {

// What one performed event saw of async_load.
struct Delivery {
    int32_t number;
    int32_t map;
    std::string text;  // "key=value;" pairs of the map in enumeration order
};

// Globals because the hooks are plain functions with no object to write to; SetUp clears them for
// each test.
std::vector<Delivery> g_deliveries;
std::vector<std::string> g_hookCalls;
// Run by the fake event, to act like event code.
void (*g_onEvent)(int32_t number) = nullptr;

// Flattens a map into text that outlives it; a map holding only the tag "first" becomes
// "tag=first;". Numbers go through %g, so 62.0 reads "62". Keys are taken to be strings.
std::string MapText(int32_t index) {
    CDS_Map* map = DS_Maps.Get(index);
    if (map == nullptr) return "<no map>";
    std::string text;
    for (CDS_MapNode* node = map->First(); node != nullptr; node = map->Next(node)) {
        text += node->entry.key.pRefString->m_pString;
        text += '=';
        const RValue& v = node->entry.value;
        if (v.Kind() == VALUE_STRING) {
            text += v.pRefString->m_pString != nullptr ? v.pRefString->m_pString : "";
        } else {
            char number[32];
            std::snprintf(number, sizeof number, "%g", v.val);
            text += number;
        }
        text += ';';
    }
    return text;
}

// Looks up one key with a temporary string RValue, released right after the search. Distinct
// markers for a missing map and a missing key let a failed comparison show which it was.
std::string Value(int32_t index, const char* key) {
    CDS_Map* map = DS_Maps.Get(index);
    if (map == nullptr) return "<no map>";
    RValue k;
    RValue_InitString(&k, key);
    CDS_MapEntry* entry = map->FindValue(&k);
    RValue_Release(&k);
    if (entry == nullptr) return "<absent>";
    if (entry->value.Kind() == VALUE_STRING) return entry->value.pRefString->m_pString;
    char number[32];
    std::snprintf(number, sizeof number, "%g", entry->value.val);
    return number;
}

// The copy is taken before g_onEvent runs, since that event code may destroy the map or post
// further results.
void PerformOther(int32_t number) {
    g_deliveries.push_back({number, AsyncLoadMap, MapText(AsyncLoadMap)});
    if (g_onEvent != nullptr) g_onEvent(number);
}

int32_t NewMap(const char* tag) {
    return DS_CreateMapFromPairs(1, "tag", 0.0, tag);
}

class AsyncRequests : public ::testing::Test {
protected:
    void SetUp() override {
        AsyncHooks hooks;
        hooks.performOther = PerformOther;
        hooks.deliverPurchases = [] { g_hookCalls.push_back("purchases"); };
        hooks.platformPoll = [] { g_hookCalls.push_back("platform"); };
        hooks.runDeferredCalls = [] { g_hookCalls.push_back("deferred"); };
        hooks.reapHttpThreads = [] { g_hookCalls.push_back("reap"); };
        // Async_SetHooks returns the hooks it replaced, which TearDown puts back.
        savedHooks_ = Async_SetHooks(hooks);
        g_deliveries.clear();
        g_hookCalls.clear();
        g_onEvent = nullptr;
    }
    void TearDown() override {
        // Some tests end with records still linked, so the list is emptied here before the buffers
        // and maps that records may refer to.
        Async_FreeAll();
        Async_SetHooks(savedHooks_);
        Buffer_FreeTable();
        DS_Maps.FreeAll();
    }
    AsyncHooks savedHooks_;
};

TEST_F(AsyncRequests, PostedResultsArriveInOrderAndTheirMapsGoAfterwards) {
    int32_t a = NewMap("first");
    int32_t b = NewMap("second");
    Async_PostEvent(a, 62);
    Async_PostEvent(b, 63);
    // Posting only queues: no event has run, and AsyncLoadMap is -1 whenever no event is being
    // performed.
    EXPECT_EQ(AsyncLoadMap, -1);
    EXPECT_TRUE(g_deliveries.empty());
    Event_HandleAsync();
    ASSERT_EQ(g_deliveries.size(), 2u);
    EXPECT_EQ(g_deliveries[0].number, 62);
    EXPECT_EQ(g_deliveries[0].map, a);
    EXPECT_EQ(g_deliveries[0].text, "tag=first;");
    EXPECT_EQ(g_deliveries[1].number, 63);
    EXPECT_EQ(g_deliveries[1].text, "tag=second;");
    EXPECT_EQ(DS_Maps.Get(a), nullptr);
    EXPECT_EQ(DS_Maps.Get(b), nullptr);
    EXPECT_EQ(AsyncLoadMap, -1);
    EXPECT_EQ(AsyncRequestList, nullptr);
    // One pass calls each of the other hooks once, in this order.
    EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"purchases", "platform", "deferred", "reap"}));
}

TEST_F(AsyncRequests, OnlyAcceptedNumbersArePerformed) {
    // Posts 26 numbers, from below the accepted range to above it. Thirteen are performed; 65, 66
    // and 68 are gaps inside the range.
    for (int32_t n = 55; n <= 80; ++n)
        Async_PostEvent(NewMap("x"), n);
    Event_HandleAsync();
    std::vector<int32_t> performed;
    for (const Delivery& d : g_deliveries)
        performed.push_back(d.number);
    EXPECT_EQ(performed, (std::vector<int32_t>{60, 61, 62, 63, 64, 67, 69, 70, 71, 72, 73, 74, 75}));
    // Every record was cleaned up, its map with it, event or not.
    EXPECT_EQ(AsyncRequestList, nullptr);
    // Walks all slots the pool has used, so a map left behind by a number that was not performed
    // is found as well.
    for (int32_t i = 0; i < DS_Maps.used; ++i)
        EXPECT_EQ(DS_Maps.Get(i), nullptr) << i;
}

TEST_F(AsyncRequests, AResultPostedDuringDeliveryWaitsForTheNextPass) {
    // Static so that the captureless lambda can reach it, and reset by hand because a static keeps
    // its value if the test is repeated.
    static int posted = 0;
    posted = 0;
    // Event code that posts again every time it runs.
    g_onEvent = [](int32_t) {
        ++posted;
        Async_PostEvent(NewMap("again"), 70);
    };
    Async_PostEvent(NewMap("start"), 70);
    // If a pass also took records added while it ran, this handler would keep it going forever.
    // Instead this pass delivers "start", the second delivers the first "again", and the third,
    // with the handler off, delivers the last one and empties the list.
    Event_HandleAsync();
    EXPECT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(posted, 1);
    Event_HandleAsync();
    EXPECT_EQ(g_deliveries.size(), 2u);
    EXPECT_EQ(g_deliveries[1].text, "tag=again;");
    g_onEvent = nullptr;
    Event_HandleAsync();
    EXPECT_EQ(g_deliveries.size(), 3u);
    EXPECT_EQ(AsyncRequestList, nullptr);
}

TEST_F(AsyncRequests, ConstructionLinksAtHeadOrTail) {
    // The last argument picks the end of the list: true appends, false puts the record in front.
    // The three calls therefore give head, first, tail.
    auto* first = new HTTP_REQ_CONTEXT("http://a", 4, nullptr, nullptr, nullptr, true);
    auto* head = new HTTP_REQ_CONTEXT("http://b", 0, nullptr, nullptr, nullptr, false);
    auto* tail = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, true);
    EXPECT_EQ(AsyncRequestList, head);
    EXPECT_EQ(head->m_pNext, first);
    EXPECT_EQ(first->m_pNext, tail);
    EXPECT_EQ(tail->m_pNext, nullptr);
    // Ids follow the order of construction, not the position in the list.
    EXPECT_EQ(head->m_id, first->m_id + 1);
    EXPECT_EQ(tail->m_id, first->m_id + 2);
    EXPECT_EQ(first->m_state.load(), eAsync_Created);
    EXPECT_TRUE(first->m_active);
    // Defaults before any transfer: status 200, no map, and -1 for a content length not yet known.
    EXPECT_EQ(first->m_httpStatus.load(), 200);
    EXPECT_EQ(first->m_mapIndex, -1);
    EXPECT_EQ(first->m_kind, 0);
    EXPECT_EQ(first->m_bytesReceived.load(), 0);
    EXPECT_EQ(first->m_contentLength.load(), -1);
    EXPECT_STREQ(first->m_pURL, "http://a");
    EXPECT_EQ(tail->m_pURL, nullptr);
    ASSERT_EQ(first->m_receiveSize, 4);
    // A receive buffer starts filled with 0xFF bytes; a size of 0 allocates none.
    EXPECT_EQ(std::memcmp(first->m_pReceiveBuffer, "\xFF\xFF\xFF\xFF", 4), 0);
    EXPECT_EQ(head->m_pReceiveBuffer, nullptr);
    // Records in state 1 are passed over.
    Event_HandleAsync();
    EXPECT_EQ(AsyncRequestList, head);
}

// A process callback hands its new map back through outMap and returns the number of the event to
// perform. Here the null string makes "id" a number, while "result" carries text.
int ProgressProcess(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
    *outMap = DS_CreateMapFromPairs(2, "id", static_cast<double>(record->m_id), static_cast<const char*>(nullptr),
                                    "result", 0.0, "done");
    return 62;
}

TEST_F(AsyncRequests, AReceivingRecordReportsProgressEveryStepUntilItCompletes) {
    auto* record = new HTTP_REQ_CONTEXT("http://host/file", 16, ProgressProcess, nullptr, nullptr, false);
    record->m_contentLength.store(100);
    record->m_bytesReceived.store(40);
    record->m_state.store(eAsync_Receiving);
    // A receiving record stays linked after its event, so three passes give three events. Each has
    // a map of its own, which is gone after the pass.
    for (int step = 0; step < 3; ++step)
        Event_HandleAsync();
    ASSERT_EQ(g_deliveries.size(), 3u);
    for (const Delivery& d : g_deliveries) {
        EXPECT_EQ(d.number, 62);
        EXPECT_EQ(DS_Maps.Get(d.map), nullptr);
    }
    // The id is read while the record is still linked; once the completed pass below has run,
    // record must not be used.
    std::string id = std::to_string(record->m_id);
    EXPECT_NE(g_deliveries[0].text.find("id=" + id + ";"), std::string::npos);
    EXPECT_NE(g_deliveries[0].text.find("status=1;"), std::string::npos);
    EXPECT_NE(g_deliveries[0].text.find("url=http://host/file;"), std::string::npos);
    EXPECT_NE(g_deliveries[0].text.find("contentLength=100;"), std::string::npos);
    EXPECT_NE(g_deliveries[0].text.find("sizeDownloaded=40;"), std::string::npos);

    // A worker finishes the request.
    std::thread worker([record] {
        // The byte count is stored before the state, so a thread that sees eAsync_Complete also
        // sees the final count.
        record->m_bytesReceived.store(100);
        record->m_state.store(eAsync_Complete);
    });
    // Joining first makes sure the next pass finds the record complete instead of reporting
    // progress a fourth time.
    worker.join();
    Event_HandleAsync();
    ASSERT_EQ(g_deliveries.size(), 4u);
    EXPECT_NE(g_deliveries[3].text.find("result=done;"), std::string::npos);
    EXPECT_EQ(AsyncRequestList, nullptr);
}

// Returns a number that Event_HandleAsync does not perform, yet still supplies a map that has to
// be cleaned up.
int Number68(HTTP_REQ_CONTEXT*, void*, int32_t* outMap) {
    *outMap = NewMap("network");
    return 68;
}

TEST_F(AsyncRequests, NumbersDeliveredElsewhereAndBelow60AreCleanedUpWithoutAnEvent) {
    static int cleaned = 0;
    cleaned = 0;
    auto* a = new HTTP_REQ_CONTEXT(
        nullptr, 0, Number68, [](HTTP_REQ_CONTEXT*) { ++cleaned; }, nullptr, true);
    a->m_state.store(eAsync_Complete);
    Async_PostEvent(NewMap("low"), 12);
    Event_HandleAsync();
    EXPECT_TRUE(g_deliveries.empty());
    // The cleanup callback runs exactly once even though no event was performed.
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(AsyncRequestList, nullptr);
    // The pool starts empty in each test, so the two maps created here took slots 0 and 1.
    EXPECT_EQ(DS_Maps.Get(0), nullptr);
    EXPECT_EQ(DS_Maps.Get(1), nullptr);
}

TEST_F(AsyncRequests, ACompletedRecordWithoutProcessStillGoes) {
    auto* a = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
    a->m_mapIndex = NewMap("attached");
    // Copied now, because the record is gone after the pass and its m_mapIndex can no longer be
    // read.
    int32_t attached = a->m_mapIndex;
    a->m_state.store(eAsync_Complete);
    Event_HandleAsync();
    EXPECT_EQ(AsyncRequestList, nullptr);
    EXPECT_EQ(DS_Maps.Get(attached), nullptr);
}

TEST_F(AsyncRequests, InactiveRecordsAreLeftAlone) {
    int32_t map = NewMap("held");
    Async_PostEvent(map, 70);
    // The posted record is the only one in the list, so the head is the one being switched off. It
    // is kept, not dropped, and goes out once it is active again.
    AsyncRequestList->m_active = false;
    Event_HandleAsync();
    EXPECT_TRUE(g_deliveries.empty());
    AsyncRequestList->m_active = true;
    Event_HandleAsync();
    EXPECT_EQ(g_deliveries.size(), 1u);
}

TEST_F(AsyncRequests, PostedBufferIsDeletedAfterDelivery) {
    int32_t buffer = Buffer_Create(8, eBuffer_Grow, 1);
    static int32_t seen = -1;
    seen = -1;
    // Looks up slot 0 because the lambda cannot capture buffer; the first buffer created in an
    // empty table has that index. The three values tell apart no event (-1), buffer already gone
    // (0) and buffer alive (1).
    g_onEvent = [](int32_t) { seen = Buffer_Get(0) != nullptr ? 1 : 0; };
    Async_PostEventWithBuffer(NewMap("rec"), buffer, 73);
    Event_HandleAsync();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

TEST_F(AsyncRequests, EventCodeMayDestroyTheMapItself) {
    // The pass destroys the map itself after the event, so it has to cope with an index that no
    // longer holds one.
    g_onEvent = [](int32_t) { DS_Maps.Destroy(AsyncLoadMap); };
    Async_PostEvent(NewMap("gone"), 62);
    Event_HandleAsync();
    EXPECT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(AsyncRequestList, nullptr);
}

TEST_F(AsyncRequests, HeaderMapBuiltOnAWorkerJoinsThePoolOnTheMainThread) {
    auto* record = new HTTP_REQ_CONTEXT("http://h", 0, nullptr, nullptr, nullptr, false);
    std::thread worker([record] {
        // The status line and "broken line" have no colon and are skipped, and the second X does
        // not replace the first. That leaves two entries, with X equal to "1".
        record->ParseHeaders("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX: 1\r\nX: 2\r\nbroken line\r\n\r\n");
    });
    worker.join();
    // Parsing on the worker leaves the shared pool untouched; the map gets its index only when
    // AttachedMap is called here on the main thread.
    EXPECT_EQ(DS_Maps.used, 0);
    int32_t map = record->AttachedMap();
    ASSERT_GE(map, 0);
    EXPECT_EQ(DS_Maps.Get(map)->Size(), 2);
    EXPECT_EQ(DS_Maps.Get(map)->BucketCount(), 4096);
    EXPECT_EQ(Value(map, "Content-Type"), "text/html");
    EXPECT_EQ(Value(map, "X"), "1");
    EXPECT_EQ(Value(map, "HTTP/1.1 200 OK"), "<absent>");
    // Once in the pool, the header map belongs to the record and is destroyed along with it.
    record->m_state.store(eAsync_Complete);
    Event_HandleAsync();
    EXPECT_EQ(DS_Maps.Get(map), nullptr);
}

// ---- Buffer groups through the list ----

std::vector<std::pair<std::string, bool>> g_reports;
// Storage behind the folder callbacks, which return pointers into these strings; they must not
// change while a returned pointer is in use.
std::string g_game, g_save;
const char* GameDirectory() {
    return g_game.c_str();
}
const char* SavePrefix() {
    return g_save.c_str();
}

class BufferGroupRequests : public AsyncRequests {
protected:
    void SetUp() override {
        AsyncRequests::SetUp();
        VMErrorHooks hooks;
        // Errors are collected instead of shown, and the exit hook does nothing, so a reported
        // error cannot end the test process.
        hooks.reportError = [](const char* m, bool fatal) {
            g_reports.emplace_back(m, fatal);
            return 0;
        };
        hooks.exitProcess = [](int) {};
        savedErrors_ = VM_SetErrorHooks(hooks);
        g_reports.clear();
        savedCwd_ = fs::current_path();
        // The process id and test name keep parallel runs out of each other's folders.
        fs::path base = fs::temp_directory_path() / ("async_groups_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "game");
        fs::create_directories(base / "save");
        // canonical needs an existing path, so it comes after the folders are created; it also
        // resolves symbolic links in the temporary path.
        root_ = fs::canonical(base);
        g_game = (root_ / "game").string() + "/";
        g_save = (root_ / "save").string() + "/";
        LoadSave_SetFolders(LoadSaveFolders{GameDirectory, GameDirectory, SavePrefix});
        fs::current_path(root_ / "game");
        // Makes buffer groups post their records to AsyncRequestList; TearDown clears the poster
        // again.
        Async_InstallBufferPoster();
    }
    void TearDown() override {
        BufferAsync_Reset();
        BufferAsync_SetPoster(nullptr);
        LoadSave_SetFolders(LoadSaveFolders{});
        // Leaves the temporary folder before deleting it, so that the process does not end up in a
        // directory that no longer exists.
        fs::current_path(savedCwd_);
        fs::remove_all(root_);
        VM_SetErrorHooks(savedErrors_);
        AsyncRequests::TearDown();
    }

    // Calls a script builtin directly, then releases the arguments, so values made by N and S need
    // no cleanup by the test. A result that is not a real number comes back as -12345, which fails
    // the id >= 0 check.
    static double Call(TRoutine routine, std::vector<RValue> args) {
        RValue result;
        RValue_InitUndefined(&result);
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& v : args)
            RValue_Release(&v);
        double d = result.Kind() == VALUE_REAL ? result.val : -12345;
        RValue_Release(&result);
        return d;
    }
    static RValue N(double d) {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    }
    static RValue S(const char* text) {
        RValue v;
        RValue_InitString(&v, text);
        return v;
    }
    // A file that cannot be opened reads as an empty string.
    std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root_;
    fs::path savedCwd_;
    VMErrorHooks savedErrors_;
};

TEST_F(BufferGroupRequests, AGroupSaveGivesOneEvent72) {
    int32_t b = Buffer_Create(4, eBuffer_Fixed, 1);
    std::memcpy(Buffer_Get(b)->Data(), "save", 4);
    Call(F_BUFFER_Async_Group_Begin, {S("slot")});
    // The numbers are an offset and a size, with -1 for everything from the offset on. This writes
    // all of "save"; the next call, offset 2 and size 2, writes "ve".
    Call(F_BUFFER_Save_Async, {N(b), S("one.sav"), N(0), N(-1)});
    Call(F_BUFFER_Save_Async, {N(b), S("two.sav"), N(2), N(2)});
    double id = Call(F_BUFFER_Async_Group_End, {});
    ASSERT_GE(id, 0);
    ASSERT_NE(AsyncRequestList, nullptr);
    EXPECT_EQ(AsyncRequestList->m_id, static_cast<int32_t>(id));
    EXPECT_NE(dynamic_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(AsyncRequestList), nullptr);
    // Ending the group only queues it; the folder and files appear when Event_HandleAsync
    // processes the record.
    EXPECT_FALSE(fs::exists(root_ / "save" / "slot"));

    Event_HandleAsync();
    // Two saves, but one event for the whole group, under the id that Group_End returned.
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].number, 72);
    EXPECT_EQ(g_deliveries[0].text.find("id=" + std::to_string(static_cast<int>(id)) + ";") != std::string::npos, true);
    EXPECT_NE(g_deliveries[0].text.find("status=1;"), std::string::npos);
    EXPECT_NE(g_deliveries[0].text.find("error=0;"), std::string::npos);
    EXPECT_EQ(ReadFile(root_ / "save" / "slot" / "one.sav"), "save");
    EXPECT_EQ(ReadFile(root_ / "save" / "slot" / "two.sav"), "ve");
    EXPECT_EQ(AsyncRequestList, nullptr);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(BufferGroupRequests, ALoadOfAMissingFileGivesStatus0AndLeavesTheBuffer) {
    int32_t b = Buffer_Create(3, eBuffer_Fixed, 1);
    std::memcpy(Buffer_Get(b)->Data(), "abc", 3);
    // Outside a group, a single load queues its own request and returns the id that the event
    // later reports.
    double id = Call(F_BUFFER_Load_Async, {N(b), S("absent.sav"), N(0), N(-1)});
    Event_HandleAsync();
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].number, 72);
    EXPECT_NE(g_deliveries[0].text.find("id=" + std::to_string(static_cast<int>(id)) + ";"), std::string::npos);
    EXPECT_NE(g_deliveries[0].text.find("status=0;"), std::string::npos);
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "abc", 3), 0);
}

TEST_F(BufferGroupRequests, AGroupLoadFillsItsBuffers) {
    fs::create_directories(root_ / "save" / "slot");
    std::ofstream(root_ / "save" / "slot" / "a.sav", std::ios::binary) << "AAA";
    // b.sav lies in the game folder itself, outside "slot", so this load succeeds only by falling
    // back from the group's save folder.
    std::ofstream(root_ / "game" / "b.sav", std::ios::binary) << "BB";
    // One byte is too small for "AAA", so the load has to enlarge this growing buffer.
    int32_t a = Buffer_Create(1, eBuffer_Grow, 1);
    int32_t b = Buffer_Create(4, eBuffer_Fixed, 1);
    Call(F_BUFFER_Async_Group_Begin, {S("slot")});
    Call(F_BUFFER_Load_Async, {N(a), S("a.sav"), N(0), N(-1)});
    Call(F_BUFFER_Load_Async, {N(b), S("b.sav"), N(1), N(-1)});
    Call(F_BUFFER_Async_Group_End, {});
    Event_HandleAsync();
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_NE(g_deliveries[0].text.find("status=1;"), std::string::npos);
    EXPECT_EQ(std::memcmp(Buffer_Get(a)->Data(), "AAA", 3), 0);
    // Loaded at offset 1, "BB" fills bytes 1 and 2 of the fixed buffer; the bytes on either side
    // keep their initial zero.
    EXPECT_EQ(std::memcmp(Buffer_Get(b)->Data(), "\0BB\0", 4), 0);
}

}  // namespace
