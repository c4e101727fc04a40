// Timelines: the TMLN chunk, sorted moments, the moment searches the timeline
// phase runs on, the table and the timeline_* builtins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "runner/event.h"
#include "runner/object.h"
#include "runner/timeline.h"
#include "script/code.h"
#include "script/rvalue.h"
#include "script/vm_error.h"

namespace {

// Tests timelines from two sides: TMLN images built in memory and loaded, and timelines made at
// run time through the builtins. Bytes lays out the image and answers offsets, Chunk lists those
// offsets, and TimeLine_Load takes both buffers. The fixture brackets each test with TimeLine_Init
// and TimeLine_FreeAll and checks that no memory-manager block stays behind. Reported errors reach
// the running fixture through this pointer, which is set only between SetUp and TearDown. Advance
// replays the timeline phase on top of the moment searches, so their results can be checked step
// by step.
std::vector<std::string>* g_reports = nullptr;

// The hook is a plain function pointer and can't carry the fixture, so it goes through g_reports.
// The text is copied, so the message need not outlive the call.
int CaptureReport(const char* message, bool) {
    g_reports->emplace_back(message);
    return 0;
}

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Little-endian words; offsets count from the start of the bytes.
class Bytes {
public:
    // The leading word keeps offset 0 unused, because a 0 in the chunk stands for an empty slot.
    // The first thing written lands at offset 4.
    Bytes() { U32(0); }
    size_t Here() const { return data.size(); }
    // Answers where the word starts, taken before the append, so a caller can store it as an
    // offset or overwrite it later with Put.
    size_t U32(uint32_t v) {
        size_t at = data.size();
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    // Overwrites a word already written; at + 3 must lie inside data, since nothing here grows the
    // vector.
    void Put(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // The answer is the offset of the first character, not of the length word before it. "tl"
    // takes a length word of 2, then two characters, the terminator and one byte of padding.
    uint32_t Text(const char* text) {
        U32(static_cast<uint32_t>(std::string(text).size()));
        size_t at = data.size();
        for (const char* c = text; *c != 0; ++c)
            data.push_back(static_cast<uint8_t>(*c));
        data.push_back(0);
        // Padding to a multiple of 4 keeps the words that follow aligned, as everything else here
        // is written in whole words.
        while (data.size() % 4 != 0)
            data.push_back(0);
        return static_cast<uint32_t>(at);
    }
    // An action list {1, offset of a 14-word action record whose word 8 is
    // the code index}; the answer is the list's offset.
    uint32_t Actions(int32_t codeIndex) {
        // The record goes first so that its offset is known when the list is written. In a fresh
        // image the record is at 4, its 14 words take 56 bytes, and the list is at 60.
        size_t action = Here();
        for (int i = 0; i < 14; ++i)
            U32(i == 8 ? static_cast<uint32_t>(codeIndex) : 0);
        size_t list = U32(1);
        U32(static_cast<uint32_t>(action));
        return static_cast<uint32_t>(list);
    }
    // A timeline record; the answer is its offset.
    uint32_t Timeline(const char* name, const std::vector<std::pair<int32_t, uint32_t>>& moments) {
        // The name is written before the record, or its bytes would fall between the record's own
        // words. The record is then name offset, moment count, and a pair of time and action list
        // offset for each moment.
        uint32_t nameAt = Text(name);
        size_t record = U32(nameAt);
        U32(static_cast<uint32_t>(moments.size()));
        for (const auto& m : moments) {
            U32(static_cast<uint32_t>(m.first));
            U32(m.second);
        }
        return static_cast<uint32_t>(record);
    }

    std::vector<uint8_t> data;
};

// The chunk is the record count followed by one offset per slot, held apart from the image those
// offsets point into. Three slots make 16 bytes.
std::vector<uint8_t> Chunk(const std::vector<uint32_t>& records) {
    std::vector<uint8_t> chunk;
    auto put = [&chunk](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            chunk.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(static_cast<uint32_t>(records.size()));
    for (uint32_t r : records)
        put(r);
    return chunk;
}

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The baseline is taken before TimeLine_Init, so whatever that allocates has to be gone
        // again at the end too.
        blocks_ = MemoryManager_BlocksInUse();
        g_reports = &reports_;
        VMErrorHooks hooks;
        hooks.reportError = CaptureReport;
        previousHooks_ = VM_SetErrorHooks(hooks);
        TimeLine_Init();
    }
    void TearDown() override {
        // The order matters: timelines are freed before the blocks are counted, and the hooks are
        // put back before g_reports becomes null, so CaptureReport can't run without a target.
        TimeLine_FreeAll();
        VM_SetErrorHooks(previousHooks_);
        g_reports = nullptr;
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
    }

    static RValue Real(double value) {
        RValue v;
        RValue_InitReal(&v, value);
        return v;
    }
    // Runs a builtin with no self or other instance. The arguments are a copy the routine may
    // write to, and the result starts undefined, so a routine that sets nothing answers undefined.
    static RValue Call(Routine routine, std::vector<RValue> args) {
        RValue result;
        RValue_InitUndefined(&result);
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }
    // A wrong kind fails the test but doesn't stop it, so the value returned then means nothing.
    static double CallReal(Routine routine, std::vector<RValue> args) {
        RValue result = Call(routine, std::move(args));
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        return result.val;
    }
    static std::vector<int32_t> Times(const CTimeLine* timeline) {
        std::vector<int32_t> times;
        for (int i = 0; i < timeline->GetMomentCount(); ++i)
            times.push_back(timeline->GetMomentTime(i));
        return times;
    }

    std::vector<std::string> reports_;

private:
    int64_t blocks_ = 0;
    VMErrorHooks previousHooks_;
};

TEST_F(TimelineTest, ChunkLoadsMomentsAsEventsAndLeavesEmptySlots) {
    Bytes image;
    uint32_t a0 = image.Actions(4);
    uint32_t a1 = image.Actions(9);
    uint32_t first = image.Timeline("tl_walk", {{0, a0}, {15, a1}});
    uint32_t second = image.Timeline("tl_empty", {});
    // The 0 in the middle leaves index 1 without a timeline but still counts as a slot, so
    // "tl_empty" gets index 2 and the count is 3.
    std::vector<uint8_t> chunk = Chunk({first, 0, second});
    ASSERT_TRUE(TimeLine_Load(chunk.data(), chunk.size(), image.data.data(), image.data.size()));

    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_TRUE(TimeLine_Exists(0));
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_TRUE(TimeLine_Exists(2));
    EXPECT_FALSE(TimeLine_Exists(3));
    EXPECT_STREQ(TimeLine_GetName(0), "tl_walk");
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    EXPECT_STREQ(TimeLine_GetName(-4), "<undefined>");
    EXPECT_EQ(TimeLine_Find("tl_empty"), 2);
    // Names are matched with case.
    EXPECT_EQ(TimeLine_Find("TL_WALK"), -1);

    CTimeLine* timeline = TimeLine_Data(0);
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(Times(timeline), (std::vector<int32_t>{0, 15}));
    CEvent* event = TimeLineEntry_Event(timeline->GetMomentEntry(1));
    ASSERT_NE(event, nullptr);
    ASSERT_NE(event->m_pCode, nullptr);
    // The code index put into word 8 of the action record comes out as the index of the event's
    // code.
    EXPECT_EQ(event->m_pCode->m_index, 9);
    EXPECT_STREQ(event->m_pName, "");
    EXPECT_TRUE(TimeLine_Prepare());

    uintptr_t entry = 0;
    int32_t time = 0;
    ASSERT_TRUE(TimeLine_MomentOf(0, 1, &entry, &time));
    EXPECT_EQ(entry, timeline->GetMomentEntry(1));
    EXPECT_EQ(time, 15);
    // Timeline 0 has moments 0 and 1, so 2 is past its end; timeline 1 is the empty slot. Both
    // lookups answer false.
    EXPECT_FALSE(TimeLine_MomentOf(0, 2, &entry, &time));
    EXPECT_FALSE(TimeLine_MomentOf(1, 0, &entry, &time));
    // Positions outside the list answer 0. For a time that is also a valid moment, so callers have
    // to check the count first.
    EXPECT_EQ(timeline->GetMomentEntry(2), 0u);
    EXPECT_EQ(timeline->GetMomentTime(-1), 0);
}

TEST_F(TimelineTest, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(Bytes*, size_t record, size_t actions);
    };
    // Each case spoils one word of a sound image. From the record, +0 is the name offset, +4 the
    // moment count and +12 the first moment's action list offset; from the list, +4 is the action
    // record offset. The image is 92 bytes, so 100 moments of 8 bytes can't fit. 0xFFFFFFF0 plus
    // 16 is 0 in 32 bits, so a range check has to survive wrapping.
    const Case cases[] = {
        {"moment count past the end", [](Bytes* b, size_t record, size_t) { b->Put(record + 4, 100); }},
        {"action list offset below 4", [](Bytes* b, size_t record, size_t) { b->Put(record + 12, 2); }},
        {"action list outside", [](Bytes* b, size_t record, size_t) { b->Put(record + 12, 0xFFFFFFF0u); }},
        {"action record outside", [](Bytes* b, size_t, size_t actions) { b->Put(actions + 4, 0x7FFFFFFFu); }},
        {"name outside", [](Bytes* b, size_t record, size_t) { b->Put(record, 0x10000); }},
    };
    for (const Case& c : cases) {
        // A fresh image for each case keeps one case's damage out of the next.
        Bytes image;
        uint32_t actions = image.Actions(1);
        uint32_t record = image.Timeline("tl", {{3, actions}});
        c.spoil(&image, record, actions);
        std::vector<uint8_t> chunk = Chunk({record});
        EXPECT_FALSE(TimeLine_Load(chunk.data(), chunk.size(), image.data.data(), image.data.size())) << c.what;
        EXPECT_FALSE(TimeLine_Exists(0)) << c.what;
    }
    Bytes image;
    std::vector<uint8_t> chunk = Chunk({4, 8});
    // Six bytes hold the count of 2 but only half of the first offset.
    EXPECT_FALSE(TimeLine_Load(chunk.data(), 6, image.data.data(), image.data.size()));
    // Here the chunk is whole, but its only record offset lies far beyond the 4-byte image.
    chunk = Chunk({0x7FFFFFFFu});
    EXPECT_FALSE(TimeLine_Load(chunk.data(), chunk.size(), image.data.data(), image.data.size()));
}

TEST_F(TimelineTest, ScriptMomentsSortAndReplace) {
    // With no timelines yet the new one takes index 0, and its generated name ends in that index.
    const int index = static_cast<int>(CallReal(F_TimelineAdd, {}));
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(TimeLine_GetName(0), "__newtimeline0");
    for (int32_t time : {30, 10, 20})
        Call(F_TimelineMomentAddScript, {Real(index), Real(time), Real(time / 10)});
    CTimeLine* timeline = TimeLine_Data(index);
    // The times were added as 30, 10, 20 with scripts 3, 1, 2, so the entries checked below also
    // show that each script moved with its time.
    EXPECT_EQ(Times(timeline), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_TRUE(TimeLineEntry_IsScript(timeline->GetMomentEntry(0)));
    EXPECT_EQ(TimeLineEntry_Script(timeline->GetMomentEntry(0)), 1);
    // A script entry is twice the script index plus one, so script 3 is stored as 7.
    EXPECT_EQ(timeline->GetMomentEntry(2), 3u * 2 + 1);

    // The same time again replaces the handler; a direct add at that time does nothing.
    Call(F_TimelineMomentAddScript, {Real(index), Real(20), Real(7)});
    EXPECT_EQ(Times(timeline), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(TimeLineEntry_Script(timeline->GetMomentEntry(1)), 7);
    timeline->AddScriptMoment(20, 8);
    EXPECT_EQ(TimeLineEntry_Script(timeline->GetMomentEntry(1)), 7);
    // One insertion each at the front, at the end and in the middle of the sorted list.
    timeline->AddScriptMoment(-5, 0);
    timeline->AddScriptMoment(31, 0);
    timeline->AddScriptMoment(25, 0);
    EXPECT_EQ(Times(timeline), (std::vector<int32_t>{-5, 10, 20, 25, 30, 31}));

    EXPECT_EQ(CallReal(F_TimelineSize, {Real(index)}), 6.0);
    EXPECT_EQ(CallReal(F_TimelineMaxMoment, {Real(index)}), 31.0);
    // No moment has time 11, so nothing is removed; clearing takes an exact time, not the nearest
    // one.
    Call(F_TimelineMomentClear, {Real(index), Real(11)});
    EXPECT_EQ(CallReal(F_TimelineSize, {Real(index)}), 6.0);
    Call(F_TimelineMomentClear, {Real(index), Real(25)});
    EXPECT_EQ(Times(timeline), (std::vector<int32_t>{-5, 10, 20, 30, 31}));
    Call(F_TimelineClear, {Real(index)});
    EXPECT_EQ(CallReal(F_TimelineSize, {Real(index)}), 0.0);
    // An empty timeline answers 0 here, the same as one whose last moment is at 0; only the size
    // tells them apart. A missing timeline answers -1.
    EXPECT_EQ(CallReal(F_TimelineMaxMoment, {Real(index)}), 0.0);
}

TEST_F(TimelineTest, MissingTimelinesAnswerMinusOneOrNothing) {
    EXPECT_EQ(CallReal(F_TimelineSize, {Real(0)}), -1.0);
    EXPECT_EQ(CallReal(F_TimelineMaxMoment, {Real(0)}), -1.0);
    EXPECT_EQ(CallReal(F_TimelineExists, {Real(0)}), 0.0);
    Call(F_TimelineMomentClear, {Real(0), Real(1)});
    Call(F_TimelineClear, {Real(0)});
    Call(F_TimelineMomentAddScript, {Real(0), Real(1), Real(1)});
    Call(F_TimelineMomentAdd, {Real(0), Real(1), Real(1)});
    // Clearing and adding on a missing timeline are silent; of the calls in this test only the
    // delete below reports.
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(CallReal(F_TimelineDelete, {Real(0)}), 0.0);
    EXPECT_EQ(reports_, std::vector<std::string>{"Trying to delete non-existing timeline."});
    RValue name = Call(F_TimelineGetName, {Real(3)});
    ASSERT_EQ(name.Kind(), VALUE_STRING);
    EXPECT_STREQ(name.pRefString->m_pString, "<undefined>");
    // The string result holds a reference that the caller must drop, or the block count in
    // TearDown could be off.
    RValue_Release(&name);
}

TEST_F(TimelineTest, DeletingKeepsTheOtherIndices) {
    for (int i = 0; i < 3; ++i)
        TimeLine_Add();
    TimeLine_Data(2)->AddScriptMoment(4, 1);
    EXPECT_EQ(CallReal(F_TimelineDelete, {Real(0)}), 1.0);
    EXPECT_EQ(CallReal(F_TimelineExists, {Real(0)}), 0.0);
    EXPECT_EQ(CallReal(F_TimelineExists, {Real(1)}), 1.0);
    EXPECT_STREQ(TimeLine_GetName(2), "__newtimeline2");
    // The timeline behind index 2 keeps its moment as well as its name, so scripts holding that
    // index still reach the same data.
    EXPECT_EQ(TimeLine_Data(2)->GetMomentCount(), 1);
    // A deleted slot is not reused.
    EXPECT_EQ(TimeLine_Add(), 3);
    EXPECT_EQ(TimeLine_Find("__newtimeline0"), -1);
}

// The timeline phase of one instance, as the step runs it with the searches:
// answers the times of the moments run, in order.
std::vector<int32_t> Advance(const CTimeLine& timeline, float* position, float* previous, float speed, bool loop) {
    std::vector<int32_t> run;
    const float p = *position;
    float target = p;
    // Speed 0 runs the moments from previous up to but not including p. With moments 0, 5, 10,
    // previous 0 and p 7, the searches give 0 and 2, so 0 and 5 run.
    if (speed == 0) {
        for (int m = timeline.FindAtOrAfter(*previous); m < timeline.FindAtOrAfter(p); ++m)
            run.push_back(timeline.GetMomentTime(m));
    } else if (speed > 0) {
        target = p + speed;
        // Forward steps include p and exclude target, so a moment exactly at target waits for the
        // next step and isn't run twice.
        for (int m = timeline.FindAtOrAfter(p); m < timeline.FindAtOrAfter(target); ++m)
            run.push_back(timeline.GetMomentTime(m));
    } else {
        target = p + speed;
        // Backward steps mirror this: p is included, target excluded, and the moments run in
        // falling order. From 10 to 9 the searches give 2 and 1, so only index 2 runs.
        for (int m = timeline.FindAtOrBefore(p); m > timeline.FindAtOrBefore(target); --m)
            run.push_back(timeline.GetMomentTime(m));
    }
    *position = target;
    *previous = p;
    if (loop) {
        // For a timeline without moments this asks for position -1, which answers 0.
        const float last = static_cast<float>(timeline.GetMomentTime(timeline.GetMomentCount() - 1));
        // The comparison is strict so that a position exactly on the last moment stays there one
        // more step, in which that moment runs. From 10 at speed 1 the position reaches 11 and
        // then wraps.
        if (speed >= 0 && *position > last) *position = 0;
        if (speed < 0 && *position < 0) *position = last;
    }
    return run;
}

TEST_F(TimelineTest, SearchesGiveTheMomentsOfEachStep) {
    CTimeLine timeline;
    for (int32_t time : {10, 0, 5})
        timeline.AddScriptMoment(time, 0);
    // after is the first index whose time is at least t, before the last index whose time is at
    // most t. For 7.25 these are 2 and 1. Beyond the ends they become the count, 3, and -1.
    const struct {
        double t;
        int after;
        int before;
    } cases[] = {{-1, 0, -1}, {0, 0, 0}, {0.5, 1, 0}, {5, 1, 1}, {7.25, 2, 1}, {10, 2, 2}, {10.01, 3, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(timeline.FindAtOrAfter(c.t), c.after) << c.t;
        EXPECT_EQ(timeline.FindAtOrBefore(c.t), c.before) << c.t;
    }
    EXPECT_EQ(timeline.FindTime(5), 1);
    EXPECT_EQ(timeline.FindTime(6), -1);
    CTimeLine empty;
    // For an empty timeline the answers don't depend on t, so every loop in Advance starts at its
    // own bound and runs nothing.
    EXPECT_EQ(empty.FindAtOrAfter(0), 0);
    EXPECT_EQ(empty.FindAtOrBefore(0), -1);

    // Speed 1 with looping: 0, 5 and 10 run on successive passes, then the
    // position wraps to 0.
    float position = 0;
    float previous = 0;
    std::vector<int32_t> run;
    // One pass takes 11 steps, from 0 to 10, so 22 steps cover two. Each result packs step times
    // 100 plus the moment's time: 1605 is time 5 in step 16.
    for (int step = 0; step < 22; ++step) {
        for (int32_t time : Advance(timeline, &position, &previous, 1, true))
            run.push_back(step * 100 + time);
    }
    EXPECT_EQ(run, (std::vector<int32_t>{0, 505, 1010, 1100, 1605, 2110}));

    // Speed -1 from 10: 10 runs going from 10 to 9, 5 going from 5 to 4.
    position = 10;
    run.clear();
    // The eleventh step goes from 0 to -1 and runs the moment at 0, giving 1000. Without looping
    // the position stays at -1.
    for (int step = 0; step < 11; ++step) {
        for (int32_t time : Advance(timeline, &position, &previous, -1, false))
            run.push_back(step * 100 + time);
    }
    EXPECT_EQ(run, (std::vector<int32_t>{10, 505, 1000}));

    // Speed 0 runs what a jump of the position skipped over.
    position = 7;
    previous = 0;
    EXPECT_EQ(Advance(timeline, &position, &previous, 0, false), (std::vector<int32_t>{0, 5}));
    // The position stays while previous moves up to 7, so the same call again would run nothing.
    EXPECT_EQ(position, 7.0f);
    // A fractional speed runs a moment once.
    position = 4;
    run.clear();
    // The steps start at 4, 4.5, 5, 5.5, 6 and 6.5. The one ending at 5 leaves the moment out, the
    // one starting there runs it.
    for (int step = 0; step < 6; ++step) {
        for (int32_t time : Advance(timeline, &position, &previous, 0.5f, false))
            run.push_back(time);
    }
    EXPECT_EQ(run, std::vector<int32_t>{5});
}

TEST_F(TimelineTest, DeliveryReadsMomentsThroughTheTable) {
    const int index = TimeLine_Add();
    TimeLine_Data(index)->AddScriptMoment(12, 3);
    EventWorldHooks hooks;
    // The event code finds moments through this hook, so it has to be in place before
    // TimeLine_ExecuteMoment is called.
    hooks.timelineMoment = TimeLine_MomentOf;
    EventWorldHooks previous = Event_SetWorldHooks(hooks);
    const int32_t type = Event_CurrentType();
    // A moment whose script does not exist runs nothing and reports nothing;
    // the current event is back to what it was.
    TimeLine_ExecuteMoment(nullptr, nullptr, index, 0);
    // index + 1 is past the table, so the lookup itself fails; the call before it finds a moment
    // whose script is missing.
    TimeLine_ExecuteMoment(nullptr, nullptr, index + 1, 0);
    Event_SetWorldHooks(previous);
    EXPECT_EQ(Event_CurrentType(), type);
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
