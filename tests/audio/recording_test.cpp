// Recording through a fake capture device: the device list as the last count
// read it, the info map, channels opened and closed, and event 73 with a new
// buffer of the captured samples once more than 1,600 wait.
#include <gtest/gtest.h>

#include "audio/audio_functions.h"
#include "queue_test_util.h"
#include "script/builtin_registry.h"

namespace {

using namespace audiotest;

// Devices by name ("" for a vanished one); each open handle is its device
// index, and its samples run 0, 1, 2, ... (times 3) from the first read.
struct FakeCapture {
    std::vector<std::string> names;
    std::vector<int> waiting;
    std::vector<int> next;
    std::vector<std::string> calls;
    bool refuseOpen = false;
};
FakeCapture g_fake;

AudioCaptureBackend FakeBackend() {
    AudioCaptureBackend b;
    b.deviceCount = [] { return static_cast<int>(g_fake.names.size()); };
    b.deviceName = [](int i) {
        return i >= 0 && static_cast<size_t>(i) < g_fake.names.size() ? g_fake.names[static_cast<size_t>(i)].c_str()
                                                                      : nullptr;
    };
    b.open = [](int i, int rate) {
        g_fake.calls.push_back("open " + std::to_string(i) + " " + std::to_string(rate));
        return g_fake.refuseOpen ? -1 : i;
    };
    b.start = [](int h) { g_fake.calls.push_back("start " + std::to_string(h)); };
    b.stop = [](int h) { g_fake.calls.push_back("stop " + std::to_string(h)); };
    b.close = [](int h) { g_fake.calls.push_back("close " + std::to_string(h)); };
    b.available = [](int h) { return g_fake.waiting[static_cast<size_t>(h)]; };
    b.read = [](int h, int16_t* out, int max) {
        int n = std::min(max, g_fake.waiting[static_cast<size_t>(h)]);
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<int16_t>(3 * g_fake.next[static_cast<size_t>(h)]++);
        g_fake.waiting[static_cast<size_t>(h)] -= n;
        return n;
    };
    return b;
}

// The samples of the buffer named by the event being delivered.
std::vector<int16_t> g_delivered;

class RecordingTest : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        g_fake = FakeCapture();
        g_fake.names = {"mic A", "mic B", ""};
        g_fake.waiting = {0, 0, 0};
        g_fake.next = {0, 0, 0};
        m_saved = AudioCapture_SetBackend(FakeBackend());
        g_delivered.clear();
        g_onEvent = [](int32_t) {
            std::string text = MapText(AsyncLoadMap);
            if (text.rfind("buffer_id=", 0) != 0) return;
            IBuffer* b = Buffer_Get(std::stoll(text.substr(10)));
            if (b == nullptr) return;
            const auto* s = reinterpret_cast<const int16_t*>(b->Data());
            g_delivered.assign(s, s + b->UsedSize() / 2);
        };
    }
    void TearDown() override {
        QueueTest::TearDown();
        AudioCapture_SetBackend(m_saved);
    }
    AudioCaptureBackend m_saved;
};

TEST_F(RecordingTest, InfoNeedsACountFirstAndDescribesEachDevice) {
    // Before any count the list is empty.
    EXPECT_EQ(Audio_GetRecorderInfo(0), -1);
    EXPECT_EQ(Audio_GetRecorderCount(), 3);
    int32_t map = Audio_GetRecorderInfo(1);
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapText(map), "channels=0;data_format=4;index=1;name=mic B;sample_rate=16000;");
    // A vanished device, the count itself and beyond.
    EXPECT_EQ(Audio_GetRecorderInfo(2), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(3), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(4), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(-1), -1);
    // Operations use the list as the last count read it.
    g_fake.names = {"mic C"};
    EXPECT_GE(Audio_GetRecorderInfo(1), 0);
    EXPECT_EQ(Audio_GetRecorderCount(), 1);
    EXPECT_EQ(Audio_GetRecorderInfo(1), -1);
}

TEST_F(RecordingTest, ChannelsOpenOncePerDeviceAndCloseOnStop) {
    EXPECT_EQ(Audio_StartRecording(0), -1);
    ASSERT_EQ(Audio_GetRecorderCount(), 3);
    struct Case {
        int32_t device, expect;
    } starts[] = {{3, -1}, {-1, -1}, {2, -1}, {0, 0}, {0, -1}, {1, 1}};
    for (const Case& c : starts)
        EXPECT_EQ(Audio_StartRecording(c.device), c.expect) << c.device;
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"open 0 16000", "start 0", "open 1 16000", "start 1"}));
    EXPECT_EQ(Recording_ChannelCount(), 2);
    g_fake.calls.clear();
    EXPECT_EQ(Audio_StopRecording(0), 0);
    EXPECT_EQ(Audio_StopRecording(0), -1);
    EXPECT_EQ(Audio_StopRecording(7), -1);
    EXPECT_EQ(Audio_StopRecording(-1), -1);
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"stop 0", "close 0"}));
    // A later start opens the device again, in the first free slot.
    EXPECT_EQ(Audio_StartRecording(0), 0);
    g_fake.refuseOpen = true;
    EXPECT_EQ(Audio_StopRecording(1), 0);
    EXPECT_EQ(Audio_StartRecording(1), -1);
    EXPECT_EQ(Recording_ChannelCount(), 1);
    g_fake.calls.clear();
    Recording_FreeAll();
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"stop 0", "close 0"}));
}

TEST_F(RecordingTest, StartSaysWhyADeviceCannotRecord) {
    ASSERT_EQ(Audio_GetRecorderCount(), 3);
    // Devices 0 and 1 have names, 2 has vanished, 3 is the list's own length.
    struct Case {
        int32_t device;
        const char* message;
    } cases[] = {
        {-1, "audio_start_recording: device -1 out of range\n"},
        {4, "audio_start_recording: device 4 out of range\n"},
        {3, "audio_start_recording: device 3 not available\n"},
        {2, "audio_start_recording: device 2 not available\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Audio_StartRecording(c.device), -1) << c.device;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    EXPECT_TRUE(g_fake.calls.empty());
}

TEST_F(RecordingTest, SamplesArriveOnceMoreThanATenthOfASecondWaits) {
    ASSERT_EQ(Audio_GetRecorderCount(), 3);
    ASSERT_EQ(Audio_StartRecording(0), 0);
    ASSERT_EQ(Audio_StartRecording(1), 1);
    g_fake.waiting[1] = 1600;
    Audio_Tick();
    EXPECT_TRUE(Deliver().empty());
    g_fake.waiting[1] = 1601;
    Audio_Tick();
    std::vector<std::string> events = Deliver();
    ASSERT_EQ(events.size(), 1u);
    // The first buffer made in this test is buffer 0.
    EXPECT_EQ(events[0], "73:buffer_id=0;channel_index=1;data_len=3202;");
    ASSERT_EQ(g_delivered.size(), 1601u);
    for (size_t i = 0; i < g_delivered.size(); ++i)
        ASSERT_EQ(g_delivered[i], static_cast<int16_t>(3 * i)) << i;
    // The buffer goes with the event.
    EXPECT_EQ(Buffer_Get(0), nullptr);
    // A device that claims more than its ring holds gives the ring.
    g_fake.waiting[0] = 100000000;
    Audio_Tick();
    events = Deliver();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "73:buffer_id=0;channel_index=0;data_len=64000;");
    // A stopped channel delivers nothing.
    EXPECT_EQ(Audio_StopRecording(0), 0);
    Audio_Tick();
    EXPECT_TRUE(Deliver().empty());
}

TEST_F(RecordingTest, BuiltinsAndStoppingWithAudioDisabled) {
    Builtin_FreeAll();
    Sound_RegisterFunctions();
    auto call = [](const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        RValue result;
        RValue_InitReal(&result, -12345);
        BuiltinFunction* f = Builtin_Entry(index);
        if (f != nullptr) f->routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result.val;
    };
    auto n = [](double d) {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    };
    int32_t start = -1, count = -1;
    ASSERT_TRUE(Builtin_Find("audio_start_recording", &start));
    ASSERT_TRUE(Builtin_Find("audio_get_recorder_count", &count));
    EXPECT_EQ(count, start + 2);
    EXPECT_EQ(call("audio_get_recorder_count", {}), 3.0);
    EXPECT_EQ(call("audio_start_recording", {n(1)}), 0.0);
    EXPECT_EQ(MapText(static_cast<int32_t>(call("audio_get_recorder_info", {n(0)}))),
              "channels=0;data_format=4;index=0;name=mic A;sample_rate=16000;");
    Audio_SetDisabled(true);
    EXPECT_EQ(call("audio_get_recorder_count", {}), -12345);
    EXPECT_EQ(call("audio_start_recording", {n(0)}), -12345);
    EXPECT_EQ(call("audio_stop_recording", {n(0)}), 0.0);
    EXPECT_EQ(call("audio_stop_recording", {n(0)}), -1.0);
    Audio_SetDisabled(false);
    Builtin_FreeAll();
}

}  // namespace
