// The debugger link in-process: requests handed to ProcessDebugPacket with
// the replies caught by a fake sender and compared byte for byte with the
// wire tables, the bounded request reader on hostile input, the console
// capture's limits, handles that go stale when their record is freed, the
// ping datagram on a real loopback socket and the physics report hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/buffer/debug_writers.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "debugger/debug_handles.h"
#include "debugger/debug_request.h"
#include "debugger/debugger_link.h"
#include "online/net_socket.h"
#include "online/network.h"
#include "physics/physics_checks.h"
#include "platform/posix/net.h"
#include "runner/error_report.h"
#include "runner/frame.h"
#include "script/rvalue.h"

namespace {

// Replies in the order they were sent. It lives outside the fixture because the sender is a plain
// function with no access to the test object.
std::vector<std::vector<uint8_t>> g_sent;

// Copies the bytes, since the reply buffer they come from is used again by the next request. The
// socket is ignored, which lets Send pass a null one.
void CatchReply(qvSocket*, const uint8_t* bytes, int32_t length) {
    g_sent.emplace_back(bytes, bytes + length);
}

// Writes each word lowest byte first, so 0xBE11C0DE becomes DE C0 11 BE whatever the host's byte
// order.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
    return out;
}

// The third word is the size of the whole request, its 16-byte header included: an empty body
// gives 16, a body of one word 20.
std::vector<uint8_t> Request(uint32_t command, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out = Words({0xBE11C0DEu, 44, static_cast<uint32_t>(16 + body.size()), command});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Goes through memcpy because the offset need not be aligned. The caller must make sure that four
// bytes remain at the offset; the value matches Words on a little-endian host.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
}

class DebuggerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Debugger_Install();
        Console_Options().headless = true;
    }
    // The old sender is kept so that TearDown can put it back, and the list is emptied because it
    // outlives each test.
    void SetUp() override {
        g_sent.clear();
        m_previous = Debug_SetSender(CatchReply);
        m_reply = new IBuffer(64, eBuffer_Grow, 1);
    }
    void TearDown() override {
        Debug_SetSender(m_previous);
        delete m_reply;
        // The pause flag belongs to the runner, not the fixture, so a test that stops while paused
        // would otherwise affect the next one.
        Run_SetDebugPaused(false);
    }
    // The reply is caught before this returns, so a test can look at g_sent straight away without
    // waiting.
    void Send(uint32_t command, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> request = Request(command, body);
        ProcessDebugPacket(nullptr, m_reply, request.data(), static_cast<int32_t>(request.size()));
    }

    DebugSender m_previous = nullptr;
    IBuffer* m_reply = nullptr;
};

// ---- The bounded reader ----

TEST(DebugRequestTest, EveryHostileShapeFailsTheReader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int reads;  // 0 word, 1 count of 8-byte items, 2 text, 3 four bytes raw
    };
    const std::vector<uint8_t> text3 = {4, 0, 0, 0, 'a', 'b', 'c', 0};
    // A text's length includes its zero byte, so length 0 is malformed, even for an empty text.
    // The count of 3 fails because three 8-byte items need 24 bytes and only 8 follow.
    const Case cases[] = {
        {"a word cut short", {1, 2, 3}, 0},
        {"a count larger than the request", Words({3, 0, 0}), 1},
        {"a huge count", Words({0xFFFFFFFFu}), 1},
        {"a text without its zero byte", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}, 2},
        {"a text of length 0", {0, 0, 0, 0}, 2},
        {"a text longer than the request", {9, 0, 0, 0, 'a', 0}, 2},
        {"raw bytes past the end", {1, 2}, 3},
    };
    for (const Case& c : cases) {
        DebugRequest in(c.bytes.data(), c.bytes.size());
        switch (c.reads) {
            case 0:
                in.U32();
                break;
            case 1:
                in.Count(8);
                break;
            case 2:
                in.Text();
                break;
            default:
                in.Bytes(4);
                break;
        }
        EXPECT_FALSE(in.Ok()) << c.what;
        // Failure is sticky, so a handler can read several fields in a row and ask Ok once at the
        // end.
        EXPECT_EQ(in.U32(), 0u) << c.what << ": reads after a failure answer zero";
    }
    // The stored length 4 covers "abc" and its zero. The zero is consumed but not returned, which
    // leaves nothing over.
    DebugRequest good(text3.data(), text3.size());
    EXPECT_EQ(good.Text(), "abc");
    EXPECT_TRUE(good.Ok());
    EXPECT_EQ(good.Left(), 0u);
}

// ---- Packets ----

TEST_F(DebuggerTest, PickedInstanceReplyIsSixteenBytes) {
    Send(15, {});
    ASSERT_EQ(g_sent.size(), 1u);
    // A reply header has three words, one fewer than a request: the marker, the total size and the
    // command. With no instance picked, the fourth word is all ones.
    EXPECT_EQ(g_sent[0], Words({0xBE11C0DEu, 16, 15, 0xFFFFFFFFu}));
}

TEST_F(DebuggerTest, UnknownCommandsAndStateChangesSendNothing) {
    // The order matters: 3 pauses and 4 resumes, so ending on 4 is what leaves the run unpaused
    // for the last check.
    for (uint32_t command : {0u, 5u, 20u, 0xFFFFFFFFu, 3u, 4u})
        Send(command, {});
    Send(6, Words({uint32_t(-1)}));
    EXPECT_TRUE(g_sent.empty());
    EXPECT_FALSE(Run_DebugPaused());
}

TEST_F(DebuggerTest, PausingTwiceAndResumingOnceRuns) {
    // Pausing sets a flag rather than counting, so one resume undoes any number of pauses.
    Send(3, {});
    Send(3, {});
    EXPECT_TRUE(Run_DebugPaused());
    Send(4, {});
    EXPECT_FALSE(Run_DebugPaused());
}

TEST_F(DebuggerTest, BatchOfSevenAndNinetyNineHoldsOnlyTheEcho) {
    // Sub-command 7 asks for instance 5, which does not exist.
    std::vector<uint8_t> body = Words({2, 7, 1, 5, 99});
    Send(19, body);
    ASSERT_EQ(g_sent.size(), 1u);
    // Nine words make 36 bytes. After the header come the batch count 2, then sub-command 7 with
    // its one id 5 and a 0 for the missing instance, then 99, which is echoed with no data because
    // it is unknown.
    EXPECT_EQ(g_sent[0], Words({0xBE11C0DEu, 36, 19, 2, 7, 1, 5, 0, 99}));
}

TEST_F(DebuggerTest, MalformedRequestsGetNoReply) {
    // A request that runs short must produce no reply at all, not a partial one. In the
    // unterminated text, the length is 5 and the fifth byte is 0x65, where the zero should be.
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> cases = {
        {7, Words({2, 100001})},                             // one id of two
        {7, Words({0xFFFFFFFFu})},                           // a count no request can hold
        {12, Words({1, 0})},                                 // a handle cut short
        {16, Words({1})},                                    // no buffer item
        {17, Words({0, 0, 0, 0, 1, 5, 0x61626364u, 0x65})},  // unterminated text
        {17, Words({0, 0, 0, 0, 0})},                        // no value
        {19, Words({3, 7})},                                 // a batch cut short
        {19, Words({0x7FFFFFFF})},                           // a batch count too large
        {10, Words({1, 1, 1})},                              // a watch cut short
        {1, Words({1})},                                     // a status without its flags
    };
    for (const auto& [command, body] : cases) {
        Send(command, body);
        EXPECT_TRUE(g_sent.empty()) << "command " << command;
        // Keeps one unexpected reply from failing every later case as well.
        g_sent.clear();
    }
    // The request header alone is shorter than the header.
    std::vector<uint8_t> shortRequest = Words({0xBE11C0DEu, 44, 12});
    ProcessDebugPacket(nullptr, m_reply, shortRequest.data(), static_cast<int32_t>(shortRequest.size()));
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(DebuggerTest, BufferPagesFollowTheWindowRule) {
    int32_t id = Buffer_Create(3000, eBuffer_Fixed, 1);
    ASSERT_GE(id, 0);
    // The expected window for a buffer of 3000 bytes. Page 2 starts at 2 x 1024 = 2048 and holds
    // the remaining 3000 - 2048 = 952 bytes; a page past the end gets that same last window
    // instead of an empty one.
    struct Case {
        uint32_t page;
        uint32_t offset;
        uint32_t length;
    };
    // Page x 1024 is taken in 64 bits, so a huge page is past the end.
    const Case cases[] = {{5, 2048, 952}, {0, 0, 1024}, {2, 2048, 952}, {1, 1024, 1024}, {0xFFFFFFFFu, 2048, 952}};
    for (const Case& c : cases) {
        g_sent.clear();
        Send(16, Words({1, static_cast<uint32_t>(id), c.page}));
        ASSERT_EQ(g_sent.size(), 1u);
        const std::vector<uint8_t>& r = g_sent[0];
        // 12 bytes of header, a 4-byte buffer count and 28 bytes describing the buffer come before
        // the contents, which therefore start at byte 44. This must hold before the fixed offsets
        // below are read.
        ASSERT_EQ(r.size(), 12u + 4 + 28 + c.length) << "page " << c.page;
        EXPECT_EQ(WordAt(r, 8), 16u);
        EXPECT_EQ(WordAt(r, 12), 1u);
        EXPECT_EQ(WordAt(r, 16), static_cast<uint32_t>(id));
        EXPECT_EQ(WordAt(r, 20), 3000u);
        EXPECT_EQ(WordAt(r, 24), static_cast<uint32_t>(eBuffer_Fixed));
        EXPECT_EQ(WordAt(r, 36), c.offset) << "page " << c.page;
        EXPECT_EQ(WordAt(r, 40), c.length) << "page " << c.page;
    }
    g_sent.clear();
    Send(16, Words({1, 999, 0}));
    // A missing buffer is not an error: its id is echoed with all ones where the size would be,
    // and no contents follow.
    EXPECT_EQ(g_sent.at(0), Words({0xBE11C0DEu, 24, 16, 1, 999, 0xFFFFFFFFu}));
    Buffer_Delete(id);
}

TEST_F(DebuggerTest, DataStructureSettersReplaceOnlyExistingElements) {
    int32_t list = DS_Lists.Add(new CDS_List());
    int32_t stack = DS_Stacks.Add(new CDS_Stack());
    int32_t queue = DS_Queues.Add(new CDS_Queue());
    RValue v;
    for (double d : {1.0, 2.0, 3.0}) {
        RValue_InitReal(&v, d);
        DS_Stacks.Get(stack)->Push(&v);
    }
    RValue_InitReal(&v, 5.0);
    DS_Lists.Get(list)->Add(&v);

    // Sends one set request for the real value 9.0 and returns the word after the reply header, 1
    // for replaced and 0 for refused. It uses EXPECT because ASSERT needs a function returning
    // void; 0xDEAD stands for no reply, so the caller's comparison fails without an out-of-range
    // read.
    auto set = [&](uint32_t kind, int32_t index, uint32_t position) {
        g_sent.clear();
        std::vector<uint8_t> body = Words({kind, static_cast<uint32_t>(index), position, 0, 0});
        double value = 9.0;
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        body.insert(body.end(), p, p + 8);
        Send(17, body);
        EXPECT_EQ(g_sent.size(), 1u);
        return g_sent.empty() ? 0xDEADu : WordAt(g_sent[0], 12);
    };
    EXPECT_EQ(set(0, list, 0), 1u);
    EXPECT_EQ(DS_Lists.Get(list)->Values()[0].val, 9.0);
    // The list has one element, so position 1 is just past its end; setting there must not extend
    // it.
    EXPECT_EQ(set(0, list, 1), 0u);
    // Positions in a stack count down from the top, while Values runs from the bottom: with three
    // elements, depth 0 is index 2.
    EXPECT_EQ(set(2, stack, 0), 1u);
    EXPECT_EQ(DS_Stacks.Get(stack)->Values()[2].val, 9.0) << "depth 0 is the last pushed";
    EXPECT_EQ(DS_Stacks.Get(stack)->Values()[0].val, 1.0);
    EXPECT_EQ(set(3, queue, 0), 0u) << "an empty queue";
    EXPECT_EQ(set(0, 77, 0), 0u) << "a missing list";
    EXPECT_EQ(set(9, list, 0), 0u) << "an unknown kind";
    DS_Lists.Destroy(list);
    DS_Stacks.Destroy(stack);
    DS_Queues.Destroy(queue);
}

TEST_F(DebuggerTest, StatusCarriesTheCaptureOnce) {
    // The capture is shared by the whole process, so text left by earlier output has to go first.
    Debug_ResetCapture();
    Debug_AddConsoleOutput("hello\n");
    Send(1, Words({42, 0}));
    ASSERT_EQ(g_sent.size(), 1u);
    const std::vector<uint8_t>& r = g_sent[0];
    // The size word counts the whole reply, header included.
    EXPECT_EQ(WordAt(r, 4), r.size());
    EXPECT_EQ(WordAt(r, 12), 0u);   // running
    EXPECT_EQ(WordAt(r, 16), 42u);  // the request number
    EXPECT_EQ(WordAt(r, 20), 0u);   // no frame counted
    EXPECT_EQ(WordAt(r, 28), 0u);   // reserved u64
    EXPECT_EQ(WordAt(r, 32), 0u);
    // Six characters of "hello" with its newline, plus the zero byte.
    EXPECT_EQ(WordAt(r, 36), 7u);
    // The explicit length 7 keeps the final zero in both strings; without it the comparison would
    // stop before that byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 40), 7), std::string("hello\n\0", 7));
}

// ---- Console capture ----

TEST(DebugCaptureTest, ATextThatWouldPassTheLimitIsDroppedWhole) {
    Debug_ResetCapture();
    IBuffer out(16, eBuffer_Grow, 1);
    // With its zero byte this needs 32,768 bytes, one over the limit of 32,767. It is refused
    // without closing the capture, so the short text after it is still taken.
    Debug_AddConsoleOutput(std::string(32767, 'x').c_str());
    Debug_AddConsoleOutput("kept");
    Debug_WriteConsoleOutput(&out);
    // A 4-byte length, then "kept" and its zero byte.
    ASSERT_EQ(out.Position(), 4 + 5);
    EXPECT_EQ(WordAt(std::vector<uint8_t>(out.Data(), out.Data() + 9), 0), 5u);
    EXPECT_EQ(std::memcmp(out.Data() + 4, "kept", 5), 0);

    // 32,766 bytes fit exactly; one more byte then does not.
    out.Seek(0, 0);
    Debug_AddConsoleOutput(std::string(32766, 'y').c_str());
    Debug_AddConsoleOutput("z");
    Debug_WriteConsoleOutput(&out);
    EXPECT_EQ(out.Position(), 4 + 32767);
    // The last y is followed directly by the zero, so the refused "z" left no trace.
    EXPECT_EQ(out.Data()[4 + 32765], 'y');
    EXPECT_EQ(out.Data()[4 + 32766], 0);

    // Read once, the capture starts again empty.
    out.Seek(0, 0);
    Debug_WriteConsoleOutput(&out);
    // An empty capture is still a valid text: the length word 1 and a lone zero byte.
    EXPECT_EQ(out.Position(), 5);
}

// ---- Handles and code addresses ----

TEST(DebugHandleTest, AHandleGoesStaleWhenItsArrayIsFreed) {
    Debugger_Install();
    // An array value put together by hand. The owner flag matters: it lets the release further
    // down free the array, which is what makes the handle stale.
    RValue holder;
    RValue_InitUndefined(&holder);
    RValueArray* array = RValueArray_New(&holder);
    holder.kind = VALUE_ARRAY;
    holder.pRefArray = array;
    holder.flags |= RVFLAG_ARRAY_OWNER;
    uint64_t handle = DebugHandle_Of(array, VALUE_ARRAY);
    EXPECT_NE(handle, 0u);
    EXPECT_NE(handle, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(array))) << "handles are not addresses";
    // Asking again for a living array gives the same handle, so handles from separate replies can
    // be matched.
    EXPECT_EQ(DebugHandle_Of(array, VALUE_ARRAY), handle);
    EXPECT_EQ(DebugHandle_Find(handle, VALUE_ARRAY), array);
    EXPECT_EQ(DebugHandle_Find(handle, VALUE_OBJECT), nullptr) << "a handle names one kind";

    // Debug_WriteValue writes the handle.
    IBuffer out(16, eBuffer_Grow, 1);
    Debug_WriteValue(&holder, &out);
    // A 4-byte word comes first, so the 8-byte handle is copied from offset 4.
    ASSERT_EQ(out.Position(), 12);
    uint64_t written = 0;
    std::memcpy(&written, out.Data() + 4, 8);
    EXPECT_EQ(written, handle);

    // From here the array pointer is dangling and must not be used; only the handle may be looked
    // up, and it has to answer null.
    RValue_Release(&holder);
    EXPECT_EQ(DebugHandle_Find(handle, VALUE_ARRAY), nullptr);
    EXPECT_EQ(DebugHandle_Find(0xDEADBEEFull, VALUE_ARRAY), nullptr);
}

TEST(DebugCodeTest, OnlyAddressesInsideKnownCodeResolve) {
    // The last two addresses have bits above the low 32. Cut to 32 bits they would become
    // 0x10000000 and 0xFFFFFFFF, so the lookup must compare the full width.
    for (uint64_t address : {0ull, 0x10000000ull, 0x0FFFFFFFull, 0xFFFFFFFF10000000ull, 0x1FFFFFFFFull})
        EXPECT_EQ(DebugCode_Resolve(address), nullptr) << std::hex << address;
}

// ---- Ping ----

TEST(DebugPingTest, ThePingIsOneFramedDatagramHalfASecondApart) {
    NetHandle receiver = PlatformNet_Create(true);
    ASSERT_NE(receiver, kNetNoHandle);
    // Port 0 lets the system choose a free port, which is then read back as the ping's target.
    ASSERT_TRUE(PlatformNet_Bind(receiver, PlatformNet_Loopback(), 0));
    uint16_t port = PlatformNet_LocalPort(receiver);

    int32_t slot = Net_AllocSlot();
    ASSERT_GE(slot, 0);
    auto* sender = new qvSocket(eNetUdp);
    ASSERT_EQ(sender->Open(), 0);
    // The ping target is named by slot number, so the opened socket has to be in the table before
    // the target is set.
    Net_Slot(slot)->socket = sender;

    Debug_SetPingTarget(slot, "127.0.0.1", port, true);
    PingIP();
    PingIP();  // within half a second of the first: nothing

    uint8_t buffer[64];
    ASSERT_EQ(PlatformNet_Wait(receiver, true, false, 2000), 1);
    int n = PlatformNet_ReceiveFrom(receiver, buffer, sizeof buffer, nullptr, nullptr);
    // Twenty bytes: twelve of framing, then "TLV:Ping" without a zero byte. The word just before
    // the text, 8, is the text's length.
    const uint8_t expected[] = {0xde, 0xc0, 0xad, 0xde, 0x0c, 0,   0,   0,   0x08, 0,
                                0,    0,    'T',  'L',  'V',  ':', 'P', 'i', 'n',  'g'};
    ASSERT_EQ(n, static_cast<int>(sizeof expected));
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
    // The first datagram has already been taken off the socket, so anything arriving now could
    // only come from the second call.
    EXPECT_EQ(PlatformNet_Wait(receiver, true, false, 100), 0) << "one datagram only";

    // A debugger connecting ends the ping.
    DebuggerDestroyIPSocket();
    EXPECT_EQ(Debug_State().pingSocket, -1);
    EXPECT_FALSE(Debug_State().pingOn);
    PlatformNet_Close(receiver);
}

// ---- Debug mode ----

TEST(DebugModeTest, PhysicsRefusalsGoThroughTheReportHook) {
    // Set here as well because this test does not use the fixture, whose suite setup may not have
    // run.
    Console_Options().headless = true;
    Debug_InstallErrorHook();
    physics_checks::Refuse("physics_test", "the value is odd");
    const RValue* last = Runner_ErrorLastValue();
    ASSERT_EQ(last->Kind(), VALUE_STRING);
    // Searches instead of comparing whole texts, because the report adds more around the message;
    // the space at the end shows that something follows it.
    EXPECT_NE(std::string(last->pRefString->m_pString).find("physics_test: the value is odd "), std::string::npos);
    // The hook and the abort state are shared by the process, so both are cleared for the tests
    // that run later.
    physics_checks::SetAssertHook(nullptr);
    Runner_ClearAbort();
}

}  // namespace
