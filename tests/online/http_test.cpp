// The HTTP client and the http_* builtins against local servers on
// 127.0.0.1 that the tests start themselves (tests/online/http_test_server.py).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "dialog_test_util.h"
#include "http_test_util.h"
#include "online/function_http.h"
#include "online/http_client.h"
#include "runner/async_request.h"
#include "script/rvalue.h"

namespace {

using dtest::MapPairs;
using dtest::Number;
using dtest::Text;

struct Seen {
    int32_t number;
    MapPairs map;
    // The response-header map as the event saw it.
    MapPairs headers;
};

std::vector<Seen> g_events;

int32_t NumberOf(const MapPairs& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->second.rfind("n:", 0) != 0) return INT32_MIN;
    return static_cast<int32_t>(std::stod(it->second.substr(2)));
}

// Owned argument values for calling the builtins.
class Args {
public:
    Args& Str(const char* text) {
        values_.emplace_back();
        RValue_InitString(&values_.back(), text);
        return *this;
    }
    Args& Real(double d) {
        values_.emplace_back();
        RValue_InitReal(&values_.back(), d);
        return *this;
    }
    ~Args() {
        for (RValue& v : values_)
            RValue_Free(&v);
    }
    int Count() const { return static_cast<int>(values_.size()); }
    RValue* Data() { return values_.data(); }

private:
    std::vector<RValue> values_;
};

double Call(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), Args& args) {
    RValue result;
    RValue_InitReal(&result, 0);
    routine(result, nullptr, nullptr, args.Count(), args.Data());
    double value = result.val;
    RValue_Free(&result);
    return value;
}

HTTP_REQ_CONTEXT* Find(int32_t id) {
    for (HTTP_REQ_CONTEXT* r = AsyncRequestList; r != nullptr; r = r->m_pNext) {
        if (r->m_id == id) return r;
    }
    return nullptr;
}

int32_t StateOf(int32_t id) {
    HTTP_REQ_CONTEXT* r = Find(id);
    return r != nullptr ? r->m_state.load() : -1;
}

class HttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plain_ = new htest::TestServer(false);
        tls_ = new htest::TestServer(true);
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete tls_;
        plain_ = tls_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(plain_->Ready()) << "the plain test server did not start";
        ASSERT_TRUE(tls_->Ready()) << "the TLS test server did not start";
        Async_FreeAll();
        g_events.clear();
        AsyncHooks hooks;
        hooks.reapHttpThreads = Http_ReapThreads;
        hooks.performOther = [](int32_t number) {
            MapPairs map = dtest::Pairs(AsyncLoadMap);
            int32_t headers = NumberOf(map, "response_headers");
            g_events.push_back({number, map, headers >= 0 ? dtest::Pairs(headers) : MapPairs{}});
        };
        savedHooks_ = Async_SetHooks(hooks);
        Http_SetCaFile("");
        Http_SetBodyLimit(kHttpBodyLimit);
        Http_SetStallSeconds(kHttpStallSeconds);

        char name[] = "/tmp/http_save_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        saveDir_ = std::string(name) + "/";
        LoadSave_SetFolders(LoadSaveFolders{nullptr, nullptr, SavePrefix});

        char logName[] = "/tmp/http_console_XXXXXX";
        int fd = mkstemp(logName);
        if (fd >= 0) close(fd);
        consolePath_ = logName;
        savedConsole_ = Console_Options();
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = consolePath_;
    }

    void TearDown() override {
        Http_Shutdown();
        Async_FreeAll();
        Async_SetHooks(savedHooks_);
        Http_SetCaFile("");
        Http_SetBodyLimit(kHttpBodyLimit);
        Http_SetStallSeconds(kHttpStallSeconds);
        LoadSave_SetFolders(LoadSaveFolders{});
        Console_Options() = savedConsole_;
        std::remove(consolePath_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(saveDir_, ignored);
        DS_Maps.FreeAll();
    }

    static const char* SavePrefix() { return saveDir_.c_str(); }

    std::string Console() const { return htest::ReadFile(consolePath_); }

    // Runs asynchronous passes until the condition holds (at most 20 s).
    static bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 4000; ++i) {
            Event_HandleAsync();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The final answer of the request: the event 62 map holding "http_status".
    static const Seen* Final(int32_t id) {
        for (const Seen& e : g_events) {
            if (NumberOf(e.map, "id") == id && e.map.count("http_status") != 0) return &e;
        }
        return nullptr;
    }

    static const Seen* AwaitFinal(int32_t id) {
        RunUntil([id] { return Final(id) != nullptr; });
        return Final(id);
    }

    double Get(const std::string& url) {
        Args a;
        a.Str(url.c_str());
        return Call(F_HttpGet, a);
    }

    static htest::TestServer* plain_;
    static htest::TestServer* tls_;
    static std::string saveDir_;
    AsyncHooks savedHooks_;
    ConsoleOptions savedConsole_;
    std::string consolePath_;
};

htest::TestServer* HttpTest::plain_ = nullptr;
htest::TestServer* HttpTest::tls_ = nullptr;
std::string HttpTest::saveDir_;

TEST_F(HttpTest, TextAnswerCarriesIdStatusHeadersAndBody) {
    struct Case {
        const char* path;
        const char* result;
        int32_t httpStatus;
        int32_t status;
    };
    const Case cases[] = {
        {"/text", "hello world", 200, 0},
        // The text stops at a zero byte.
        {"/zero", "abc", 200, 0},
        {"/status?code=404", "nope", 404, 0},
        // No byte received: the answer says so.
        {"/empty", "", 204, -1},
    };
    int32_t firstId = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string url = plain_->Url(c.path);
        auto id = static_cast<int32_t>(Get(url));
        ASSERT_GE(id, 0);
        if (firstId < 0) firstId = id;
        const Seen* e = AwaitFinal(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->number, 62);
        EXPECT_EQ(e->map.size(), 6u);
        EXPECT_EQ(e->map.at("url"), Text(url.c_str()));
        EXPECT_EQ(e->map.at("result"), Text(c.result));
        EXPECT_EQ(NumberOf(e->map, "http_status"), c.httpStatus);
        EXPECT_EQ(NumberOf(e->map, "status"), c.status);
        EXPECT_GE(NumberOf(e->map, "response_headers"), 0);
        EXPECT_EQ(e->headers.at("Server").substr(0, 10), "s:BaseHTTP");
    }
    const Seen* text = Final(firstId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->headers.at("X-Test"), Text("yes"));
    EXPECT_EQ(text->headers.at("Content-Length"), Text("11"));
    // Delivered records are gone, with their header maps.
    EXPECT_EQ(AsyncRequestList, nullptr);
}

TEST_F(HttpTest, UrlsOtherThanHttpAndHttpsStartNothing) {
    const char* urls[] = {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/x", "Https://127.0.0.1/", "file:///etc/hostname", "",
                          "http:/127.0.0.1/"};
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        Args get, post, file, request;
        get.Str(url);
        post.Str(url).Str("a=1");
        file.Str(url).Str("out.txt");
        request.Str(url).Str("GET").Real(-1).Str("");
        EXPECT_EQ(Call(F_HttpGet, get), -1);
        EXPECT_EQ(Call(F_HttpPostString, post), -1);
        EXPECT_EQ(Call(F_HttpGetFile, file), -1);
        EXPECT_EQ(Call(F_HttpRequest, request), -1);
    }
    Args number;
    number.Real(5);
    EXPECT_EQ(Call(F_HttpGet, number), -1);
    EXPECT_EQ(AsyncRequestList, nullptr);
}

TEST_F(HttpTest, PostSendsTheFormBody) {
    Args a;
    a.Str(plain_->Url("/echo").c_str()).Str("a=1&b=two");
    auto id = static_cast<int32_t>(Call(F_HttpPostString, a));
    const Seen* e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    const std::string& echo = e->map.at("result");
    EXPECT_NE(echo.find("\"method\": \"POST\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("[\"Content-Type\", \"application/x-www-form-urlencoded\"]"), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"body\": \"a=1&b=two\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("[\"User-Agent\", \"Tessellor HTTP\"]"), std::string::npos) << echo;
}

TEST_F(HttpTest, RequestSendsTheMapsHeadersAndTheBufferBodyUpToTheDeclaredLength) {
    int32_t headers = DS_Maps.Add(new CDS_Map());
    CDS_Map* map = DS_Maps.Get(headers);
    map->AddNamedValue("X-One", 0, "first");
    map->AddNamedValue("X-Num", 5, nullptr);
    map->AddNamedValue("Content-Length", 0, "3");
    int32_t buffer = Buffer_Create(16, 1, 1);
    IBuffer* b = Buffer_Get(buffer);
    const char body[] = "abc\0defgh";
    b->WriteBytes(body, 1, 9);
    Args a;
    a.Str(plain_->Url("/echo").c_str()).Str("PATCH").Real(headers).Real(buffer);
    auto id = static_cast<int32_t>(Call(F_HttpRequest, a));
    ASSERT_GE(id, 0);
    const Seen* e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    const std::string& echo = e->map.at("result");
    EXPECT_NE(echo.find("\"method\": \"PATCH\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("[\"X-One\", \"first\"]"), std::string::npos) << echo;
    EXPECT_NE(echo.find("[\"X-Num\", \"5\"]"), std::string::npos) << echo;
    EXPECT_NE(echo.find("[\"Content-Length\", \"3\"]"), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"body\": \"abc\""), std::string::npos) << echo;
    // No form type the game did not ask for.
    EXPECT_EQ(echo.find("Content-Type"), std::string::npos) << echo;
    Buffer_Delete(buffer);
}

TEST_F(HttpTest, RequestsThatCouldSplitTheRequestOrNameNoBufferSendNothing) {
    struct Case {
        const char* key;
        const char* value;
        const char* method;
    };
    const Case cases[] = {
        {"X-Bad", "a\r\nX-Injected: 1", "GET"},
        {"X-Bad\nX-Injected", "1", "GET"},
        {"X-Fine", "1", "GE T"},
        {"X-Fine", "1", ""},
        {"X-Fine", "1", "GET\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int32_t headers = DS_Maps.Add(new CDS_Map());
        DS_Maps.Get(headers)->AddNamedValue(c.key, 0, c.value);
        Args a;
        a.Str(plain_->Url("/echo?crlf").c_str()).Str(c.method).Real(headers).Str("");
        EXPECT_EQ(Call(F_HttpRequest, a), -1);
    }
    Args noBuffer;
    noBuffer.Str(plain_->Url("/echo?crlf").c_str()).Str("GET").Real(-1).Real(4000);
    EXPECT_EQ(Call(F_HttpRequest, noBuffer), -1);
    Args noMap;
    noMap.Str(plain_->Url("/echo?crlf").c_str()).Str("GET").Real(4000).Str("");
    EXPECT_EQ(Call(F_HttpRequest, noMap), -1);
    EXPECT_EQ(AsyncRequestList, nullptr);
    // A request that did start reaches the server after all of them.
    auto id = static_cast<int32_t>(Get(plain_->Url("/text?after-split")));
    ASSERT_NE(AwaitFinal(id), nullptr);
    std::string log = plain_->Log();
    EXPECT_NE(log.find("/text?after-split"), std::string::npos);
    EXPECT_EQ(log.find("crlf"), std::string::npos) << log;
}

TEST_F(HttpTest, BufferAnswerFillsTheBufferFromItsPosition) {
    int32_t buffer = Buffer_Create(4, 1, 1);
    Args a;
    a.Str(plain_->Url("/bytes?n=1000").c_str()).Str("GET").Real(-1).Real(buffer);
    auto id = static_cast<int32_t>(Call(F_HttpRequest, a));
    const Seen* e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(NumberOf(e->map, "result"), 1000);
    EXPECT_EQ(NumberOf(e->map, "contentLength"), 1000);
    EXPECT_EQ(NumberOf(e->map, "sizeDownloaded"), 1000);
    EXPECT_EQ(NumberOf(e->map, "status"), 0);
    EXPECT_EQ(NumberOf(e->map, "http_status"), 200);
    EXPECT_EQ(e->map.size(), 8u);
    IBuffer* b = Buffer_Get(buffer);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Position(), 1000);
    ASSERT_GE(b->Size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(b->Data()[i], (i * 7 + 3) % 251) << i;
    Buffer_Delete(buffer);

    // A buffer deleted before the answer arrives receives nothing.
    int32_t gone = Buffer_Create(4, 1, 1);
    Args late;
    late.Str(plain_->Url("/hold?k=gone").c_str()).Str("GET").Real(-1).Real(gone);
    auto lateId = static_cast<int32_t>(Call(F_HttpRequest, late));
    Buffer_Delete(gone);
    plain_->Release("gone");
    e = AwaitFinal(lateId);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(NumberOf(e->map, "status"), -1);
    EXPECT_EQ(NumberOf(e->map, "result"), -1);
}

TEST_F(HttpTest, FileAnswerWritesIntoTheSaveArea) {
    Args a;
    a.Str(plain_->Url("/text").c_str()).Str("downloads/hello.txt");
    auto id = static_cast<int32_t>(Call(F_HttpGetFile, a));
    const Seen* e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    std::string path = saveDir_ + "downloads/hello.txt";
    EXPECT_EQ(htest::ReadFile(path), "hello world");
    EXPECT_EQ(NumberOf(e->map, "status"), 0);
    EXPECT_EQ(NumberOf(e->map, "http_status"), 200);
    ASSERT_EQ(e->map.at("result").substr(0, 2), "s:");
    EXPECT_TRUE(std::filesystem::equivalent(e->map.at("result").substr(2), path));
    EXPECT_EQ(e->map.size(), 6u);

    // A transfer that failed before any byte came writes nothing.
    Args failed;
    failed.Str("http://127.0.0.1:1/x").Str("failed.txt");
    id = static_cast<int32_t>(Call(F_HttpGetFile, failed));
    e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(NumberOf(e->map, "status"), -1);
    EXPECT_EQ(NumberOf(e->map, "http_status"), 200);
    EXPECT_FALSE(std::filesystem::exists(saveDir_ + "failed.txt"));

    // One that broke off after some bytes writes those bytes.
    Http_SetStallSeconds(1);
    Args partial;
    partial.Str(plain_->Url("/stall").c_str()).Str("partial.txt");
    id = static_cast<int32_t>(Call(F_HttpGetFile, partial));
    e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(NumberOf(e->map, "status"), 0);
    EXPECT_EQ(NumberOf(e->map, "http_status"), 200);
    EXPECT_EQ(htest::ReadFile(saveDir_ + "partial.txt"), "0123456789");

    // A body refused for its size leaves no file, and no part of one.
    Http_SetBodyLimit(1000);
    Args big;
    big.Str(plain_->Url("/bytes?n=5000&cl=0").c_str()).Str("big.txt");
    id = static_cast<int32_t>(Call(F_HttpGetFile, big));
    e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(NumberOf(e->map, "status"), -1);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(saveDir_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"downloads", "partial.txt"}));
}

// A download still running at shut-down leaves nothing in the save area.
TEST_F(HttpTest, ADownloadStoppedAtShutdownLeavesNoFile) {
    Args a;
    a.Str(plain_->Url("/head-hold?k=file").c_str()).Str("held.txt");
    Call(F_HttpGetFile, a);
    plain_->Release("file");
    // The head and the first half of the body have come.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline && AsyncRequestList != nullptr &&
           AsyncRequestList->m_bytesReceived.load() < 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(AsyncRequestList, nullptr);
    EXPECT_EQ(AsyncRequestList->m_bytesReceived.load(), 4);
    EXPECT_FALSE(std::filesystem::is_empty(saveDir_));
    Http_Shutdown();
    plain_->Release("file-body");
    EXPECT_TRUE(std::filesystem::is_empty(saveDir_));
}

TEST_F(HttpTest, UserNameAndPasswordReachTheServerButNoLog) {
    std::string url = plain_->Url("/auth");
    url.insert(7, "user:secret@");
    auto id = static_cast<int32_t>(Get(url));
    const Seen* e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    // base64("user:secret"), computed outside.
    EXPECT_EQ(e->map.at("result"), Text("Basic dXNlcjpzZWNyZXQ="));

    id = static_cast<int32_t>(Get("http://user:hunter2@127.0.0.1:1/x"));
    e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(NumberOf(e->map, "status"), -1);
    EXPECT_NE(Console().find("HttpError:"), std::string::npos);
    EXPECT_EQ(Console().find("hunter2"), std::string::npos) << Console();
}

// The receive buffer's size when the answer is built.
struct SizeProbe {
    int32_t size = -1;
    int32_t received = -1;
    bool done = false;
};

int ProbeProcess(HTTP_REQ_CONTEXT* record, void* data, int32_t* outMap) {
    auto* probe = static_cast<SizeProbe*>(data);
    probe->size = record->m_receiveSize;
    probe->received = record->m_bytesReceived.load();
    probe->done = true;
    *outMap = -1;
    return 0;
}

TEST_F(HttpTest, ReceiveBufferGrowsFromTheLengthOrByHalves) {
    struct Case {
        const char* path;
        int32_t bytes;
        int32_t size;
    };
    const Case cases[] = {
        {"/bytes?n=500000&cl=1", 500000, 500001}, {"/bytes?n=100000&cl=1", 100000, 131072},
        {"/bytes?n=100000&cl=0", 100000, 131072}, {"/bytes?n=150000&cl=0", 150000, 196608},
        {"/bytes?n=204800&cl=0", 204800, 294912},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SizeProbe probe;
        LoadSave_HttpGet(plain_->Url(c.path).c_str(), ProbeProcess, nullptr, &probe);
        ASSERT_TRUE(RunUntil([&] { return probe.done; }));
        EXPECT_EQ(probe.received, c.bytes);
        EXPECT_EQ(probe.size, c.size);
    }
}

TEST_F(HttpTest, EightRunAndTheRestStartOldestFirst) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(static_cast<int32_t>(Get(plain_->Url("/hold?k=q" + std::to_string(i)))));
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(ids[i], ids[0] + i);
    EXPECT_EQ(Http_RunningCount(), 8);
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ(StateOf(ids[i]), eHttp_WaitingGet) << i;

    // Each finished worker lets the oldest waiting request start.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        plain_->Release("q" + std::to_string(k));
        ASSERT_TRUE(RunUntil([&] { return Final(ids[k]) != nullptr; }));
        EXPECT_EQ(Http_RunningCount(), 8);
        for (int i = 8; i < 12; ++i)
            EXPECT_EQ(StateOf(ids[i]) == eHttp_WaitingGet, i > 8 + k) << i;
    }
    for (int i = 4; i < 12; ++i)
        plain_->Release("q" + std::to_string(i));
    ASSERT_TRUE(RunUntil([&] { return g_events.size() >= 12 && AsyncRequestList == nullptr; }));
    for (int i = 0; i < 12; ++i) {
        const Seen* e = Final(ids[i]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->map.at("result"), Text(("held q" + std::to_string(i)).c_str()));
    }
    EXPECT_EQ(Http_RunningCount(), 0);
}

TEST_F(HttpTest, PutWaitsInStateOneUntilItsHeadThenReceivesThenFinishes) {
    Args a;
    a.Str(plain_->Url("/head-hold?k=put").c_str()).Str("PUT").Real(-1).Str("payload");
    auto id = static_cast<int32_t>(Call(F_HttpRequest, a));
    ASSERT_GE(id, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Http_ReapThreads();
    EXPECT_EQ(StateOf(id), eAsync_Created);
    plain_->Release("put");
    // Progress while receiving: each pass reports the bytes so far, so wait
    // for a report that has seen the first part of the body (the head can
    // arrive a moment before it).
    const Seen* partial = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        for (const Seen& e : g_events)
            if (NumberOf(e.map, "sizeDownloaded") == 4) partial = &e;
        return StateOf(id) == eAsync_Receiving && partial != nullptr;
    }));
    const Seen& progress = *partial;
    EXPECT_EQ(progress.number, 62);
    EXPECT_EQ(NumberOf(progress.map, "id"), id);
    EXPECT_EQ(NumberOf(progress.map, "status"), 1);
    EXPECT_EQ(NumberOf(progress.map, "contentLength"), 8);
    EXPECT_EQ(NumberOf(progress.map, "sizeDownloaded"), 4);
    plain_->Release("put-body");
    for (int i = 0; i < 4000 && StateOf(id) != eAsync_Complete; ++i) {
        Http_ReapThreads();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(StateOf(id), eAsync_Complete);
    const Seen* e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->map.at("result"), Text("partdone"));
    EXPECT_NE(plain_->Log().find("PUT /head-hold?k=put"), std::string::npos);
}

TEST_F(HttpTest, TlsWithTheTestAuthorityAndRedirectsWithinHttp) {
    Http_SetCaFile(tls_->CaFile());
    auto id = static_cast<int32_t>(Get(tls_->Url("/text")));
    const Seen* e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->map.at("result"), Text("hello world"));
    EXPECT_EQ(NumberOf(e->map, "status"), 0);

    id = static_cast<int32_t>(Get(plain_->Url("/redirect?to=/text")));
    e = AwaitFinal(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->map.at("result"), Text("hello world"));
    EXPECT_EQ(NumberOf(e->map, "http_status"), 200);
    EXPECT_EQ(e->headers.count("Location"), 0u);
}

// A request that read no response keeps http_status 200; "status" is -1
// when no byte came and 0 when some did before the transfer broke off.
TEST_F(HttpTest, FailuresKeepStatus200UntilAResponseAndLogTheStep) {
    Http_SetBodyLimit(1000);
    Http_SetStallSeconds(1);
    struct Case {
        std::string url;
        const char* step;
        int32_t httpStatus;
        int32_t status;
        const char* result;
    };
    const std::vector<Case> cases = {
        {tls_->Url("/text"), "InternetConnect", 200, -1, ""},
        {"http://127.0.0.1:1/closed", "InternetConnect", 200, -1, ""},
        {plain_->Url("/loop"), "HttpSendRequest", 200, -1, ""},
        {plain_->Url("/redirect?to=file:///etc/hostname"), "HttpSendRequest", 200, -1, ""},
        {plain_->Url("/redirect?to=ftp://127.0.0.1:1/x"), "HttpSendRequest", 200, -1, ""},
        // A body over the limit is refused whole.
        {plain_->Url("/bigcl?n=5000"), "InternetReadFile", 200, -1, ""},
        {plain_->Url("/bytes?n=5000&cl=0"), "InternetReadFile", 200, -1, ""},
        // What arrived before the stall stays.
        {plain_->Url("/stall"), "InternetReadFile", 200, 0, "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        size_t before = Console().size();
        auto id = static_cast<int32_t>(Get(c.url));
        const Seen* e = AwaitFinal(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(NumberOf(e->map, "status"), c.status);
        EXPECT_EQ(NumberOf(e->map, "http_status"), c.httpStatus);
        EXPECT_EQ(e->map.at("result"), Text(c.result));
        std::string logged = Console().substr(before);
        EXPECT_EQ(logged.rfind(std::string("HttpError:") + c.step + ": ", 0), 0u) << logged;
        EXPECT_EQ(logged.back(), '\n');
    }
}

TEST_F(HttpTest, ShutdownStopsRunningAndWaitingRequestsWithoutDelivering) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(static_cast<int32_t>(Get(plain_->Url("/hold?k=never"))));
    Async_PostEvent(-1, 70);
    EXPECT_EQ(Http_RunningCount(), 8);
    Http_Shutdown();
    EXPECT_EQ(Http_RunningCount(), 0);
    for (int32_t id : ids)
        EXPECT_EQ(Find(id), nullptr);
    // Other records stay.
    ASSERT_NE(AsyncRequestList, nullptr);
    Event_HandleAsync();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].number, 70);
    // The client works again afterwards.
    auto id = static_cast<int32_t>(Get(plain_->Url("/text")));
    ASSERT_NE(AwaitFinal(id), nullptr);
}

}  // namespace
