/*
 * Keeps the timeline table and the moments of each timeline, and lets scripts edit both while the
 * game runs. Chunk data passes through TimeLine_Load into CTimeLine::Load, which builds one CEvent
 * per moment; script moments arrive later through the builtins as tagged integers. The times and
 * entries of a timeline are parallel arrays, and the searches by range rely on ascending times. A
 * removed event is not deleted at once but goes to a shared retired list, which is emptied only by
 * the init, load and free-all passes. Those passes must therefore run while no code runs.
 */
#include "runner/timeline.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "runner/object.h"
#include "script/builtin_registry.h"
#include "script/image_read.h"
#include "script/rvalue.h"
#include "script/value_getters.h"
#include "script/vm_error.h"
#include "script/vm_support.h"

namespace {

// A deleted or unused slot holds null, so an index in range can still have no timeline. Lookups go
// through TimeLine_Exists or test for null themselves.
cARRAY_CLASS<CTimeLine> g_timelines;
// Owned copies, parallel to the timelines.
cARRAY_MEMORY<char> g_timelineNames;

// Moments removed while the game runs may belong to the code that is running
// (a moment that clears itself), so their events are kept here until no code
// runs: the next chunk pass or free-all.
CEvent** g_retired = nullptr;
// The list holds g_retiredCount events in room for g_retiredCapacity. The two are equal at the
// start, both 0, so the first Retire allocates.
int g_retiredCount = 0;
int g_retiredCapacity = 0;

// Takes ownership of the event. Null is accepted because a script moment has no event to free.
// Capacity goes 16, 32, 64, so a long run of removals seldom reallocates.
void Retire(CEvent* event) {
    if (event == nullptr) return;
    if (g_retiredCount == g_retiredCapacity) {
        g_retiredCapacity = g_retiredCapacity > 0 ? g_retiredCapacity * 2 : 16;
        g_retired = MemoryManager_ReallocTyped(g_retired, static_cast<size_t>(g_retiredCapacity) * sizeof(CEvent*));
    }
    g_retired[g_retiredCount++] = event;
}

// Frees the code record before the event, since FreeCode is called on the event itself. Resetting
// the pointer and both counters lets the next Retire start a new list.
void FreeRetired() {
    for (int i = 0; i < g_retiredCount; ++i) {
        g_retired[i]->FreeCode();
        delete g_retired[i];
    }
    MemoryManager_Free(g_retired);
    g_retired = nullptr;
    g_retiredCount = 0;
    g_retiredCapacity = 0;
}

// Deletes every timeline with its events and their code records; only while
// no code runs.
void DeleteTimelines() {
    for (int i = 0; i < g_timelines.GetLength(); ++i) {
        delete g_timelines[i];
        g_timelines[i] = nullptr;
    }
    g_timelines.Resize(0);
    g_timelineNames.Resize(0);
    // This has to come last: deleting the timelines above only moves their events to the retired
    // list, and this call frees them.
    FreeRetired();
}

}  // namespace

// ---- CTimeLine ----

CTimeLine::~CTimeLine() {
    // Hands the events to the retired list instead of deleting them, so a timeline can be deleted
    // from inside one of its own moments.
    Clear();
    m_entries.Resize(0);
    m_times.Resize(0);
}

void CTimeLine::ReleaseEntry(TimeLineEntry entry) {
    Retire(TimeLineEntry_Event(entry));
}

// Grows both arrays together and never shrinks them. Their length is therefore capacity, and only
// the first m_count elements are moments.
void CTimeLine::Reserve(int count) {
    if (count > m_entries.GetLength()) {
        m_entries.Resize(count);
        m_times.Resize(count);
    }
}

// Moments are stored in the order of the record without sorting, so the record must list them by
// ascending time for the range searches and AddScriptMoment to work.
bool CTimeLine::Load(const uint8_t* image, size_t imageSize, size_t recordOffset) {
    Clear();
    ImageReader reader(image, imageSize);
    uint32_t count = 0;
    // The product is formed in 64 bits: a count of 536870912 times 8 would wrap to 0 in 32 bits
    // and pass the check. As the whole pair table is checked here, the reads in the loop need no
    // tests of their own.
    if (!reader.U32(recordOffset + 4, &count) || !reader.Has(recordOffset + 8, uint64_t{count} * 8)) return false;
    if (count == 0) return true;
    Reserve(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        int32_t time = 0;
        uint32_t actions = 0;
        reader.S32(recordOffset + 8 + static_cast<size_t>(i) * 8, &time);
        reader.U32(recordOffset + 12 + static_cast<size_t>(i) * 8, &actions);
        // A moment's action list {count, offset of the first action} is an
        // event entry without its number word.
        auto* event = new CEvent();
        // The event loader is pointed 4 bytes earlier so that the list lands where it expects it:
        // for a list at 100 it gets 96. An offset below 4 is refused first, because the unsigned
        // subtraction would wrap.
        if (actions < 4 || !event->Load(image, imageSize, actions - 4)) {
            // This event is not yet counted in m_count, so Clear would not reach it and it must be
            // deleted here. Clear then retires the moments read before it.
            delete event;
            Clear();
            return false;
        }
        m_times[m_count] = time;
        // The pointer is stored as it is. Alignment keeps its lowest bit 0, which tells it apart
        // from a script entry, whose lowest bit is 1.
        m_entries[m_count] = reinterpret_cast<TimeLineEntry>(event);
        ++m_count;
    }
    return true;
}

// Stops at the first event that fails, leaving the later ones unprepared. Script entries decode to
// a null event and are passed over.
bool CTimeLine::Prepare() {
    for (int i = 0; i < m_count; ++i) {
        CEvent* event = TimeLineEntry_Event(m_entries[i]);
        if (event != nullptr && !event->Prepare()) return false;
    }
    return true;
}

TimeLineEntry CTimeLine::GetMomentEntry(int index) const {
    return index >= 0 && index < m_count ? m_entries[index] : 0;
}

int32_t CTimeLine::GetMomentTime(int index) const {
    return index >= 0 && index < m_count ? m_times[index] : 0;
}

// Looks for an exact match from the front; with equal times in a loaded record the first one wins.
int CTimeLine::FindTime(int32_t time) const {
    for (int i = 0; i < m_count; ++i) {
        if (m_times[i] == time) return i;
    }
    return -1;
}

// Compares as doubles so that a fractional position works. With times 10, 20, 30, a position of
// 10.5 gives index 1 and 31 gives 3, the moment count.
int CTimeLine::FindAtOrAfter(double time) const {
    for (int i = 0; i < m_count; ++i) {
        if (static_cast<double>(m_times[i]) >= time) return i;
    }
    return m_count;
}

// Scans from the end. With times 10, 20, 30, a position of 10.5 gives index 0 and 9 gives -1.
int CTimeLine::FindAtOrBefore(double time) const {
    for (int i = m_count - 1; i >= 0; --i) {
        if (static_cast<double>(m_times[i]) <= time) return i;
    }
    return -1;
}

void CTimeLine::AddScriptMoment(int32_t time, int32_t script) {
    int position = 0;
    if (m_count > 0 && time >= m_times[0]) {
        int last = m_count - 1;
        // Needs no lower bound, since the test above ensures that m_times[0] <= time. Adding 25 to
        // 10, 20, 30 steps back from 30 to 20, so the new moment goes to position 2 and one
        // element moves up.
        while (m_times[last] > time)
            --last;
        if (m_times[last] == time) return;
        position = last + 1;
    }
    Reserve(m_count + 1);
    // The raw pointers are taken after Reserve because growing the arrays may move their storage.
    int32_t* times = m_times.GetArray();
    TimeLineEntry* entries = m_entries.GetArray();
    std::memmove(times + position + 1, times + position, static_cast<size_t>(m_count - position) * sizeof(int32_t));
    std::memmove(entries + position + 1, entries + position,
                 static_cast<size_t>(m_count - position) * sizeof(TimeLineEntry));
    m_times[position] = time;
    // Script 5 is stored as 11. Going through uint32_t keeps a negative index from being
    // sign-extended: with 64-bit entries -1 becomes 8589934591, and shifting right by one and
    // narrowing gives -1 again.
    m_entries[position] = static_cast<TimeLineEntry>(static_cast<uint32_t>(script)) * 2 + 1;
    ++m_count;
}

void CTimeLine::SetMomentScript(int32_t time, int32_t script) {
    const int index = FindTime(time);
    if (index < 0) return;
    ReleaseEntry(m_entries[index]);
    m_entries[index] = static_cast<TimeLineEntry>(static_cast<uint32_t>(script)) * 2 + 1;
}

void CTimeLine::ClearMoment(int32_t time) {
    const int index = FindTime(time);
    if (index < 0) return;
    ReleaseEntry(m_entries[index]);
    int32_t* times = m_times.GetArray();
    TimeLineEntry* entries = m_entries.GetArray();
    // Closes the gap in both arrays so that they stay parallel. Removing index 1 of 3 moves one
    // element down; removing the last moves none.
    std::memmove(times + index, times + index + 1, static_cast<size_t>(m_count - index - 1) * sizeof(int32_t));
    std::memmove(entries + index, entries + index + 1,
                 static_cast<size_t>(m_count - index - 1) * sizeof(TimeLineEntry));
    --m_count;
}

void CTimeLine::Clear() {
    for (int i = 0; i < m_count; ++i)
        ReleaseEntry(m_entries[i]);
    // Only the count is reset. The arrays keep their size for reuse, and the old values past
    // m_count must not be read, as their events now belong to the retired list.
    m_count = 0;
}

// ---- The timeline table ----

// Both run while no code runs (chunk pass, free-all), so the code records of
// the events go with them.
void TimeLine_Init() {
    DeleteTimelines();
}

void TimeLine_FreeAll() {
    DeleteTimelines();
}

bool TimeLine_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* image, size_t imageSize) {
    ImageReader chunkReader(chunk, chunkSize);
    ImageReader imageReader(image, imageSize);
    uint32_t count = 0;
    if (!chunkReader.U32(0, &count) || !chunkReader.Has(4, uint64_t{count} * 4)) return false;
    // The old table is dropped only after the chunk header has passed its checks, so a chunk with
    // a bad header leaves the existing timelines in place.
    DeleteTimelines();
    g_timelines.Resize(static_cast<int>(count));
    g_timelineNames.Resize(static_cast<int>(count));
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        chunkReader.U32(4 + static_cast<size_t>(i) * 4, &offset);
        // Skipping still uses up the index, so the timelines after an empty or malformed slot keep
        // the numbers they have in the chunk.
        if (offset == 0) continue;
        uint32_t nameOffset = 0;
        const char* name = nullptr;
        if (!imageReader.U32(offset, &nameOffset) ||
            (nameOffset != 0 && (name = imageReader.Text(nameOffset)) == nullptr)) {
            ok = false;
            continue;
        }
        auto* timeline = new CTimeLine();
        if (!timeline->Load(image, imageSize, offset)) {
            delete timeline;
            ok = false;
            continue;
        }
        g_timelines[static_cast<int>(i)] = timeline;
        g_timelineNames[static_cast<int>(i)] = name != nullptr ? String_Duplicate(name) : nullptr;
    }
    // Frees the events of records that failed halfway, which were retired while this loop ran.
    FreeRetired();
    if (!ok) DebugConsole->Output("TMLN chunk is malformed\n");
    return ok;
}

int TimeLine_Count() {
    return g_timelines.GetLength();
}

bool TimeLine_Exists(int index) {
    return index >= 0 && index < g_timelines.GetLength() && g_timelines[index] != nullptr;
}

// The returned text belongs to the table and must not be freed. A real name is valid only until
// its timeline is deleted or the table is reloaded.
const char* TimeLine_GetName(int index) {
    if (!TimeLine_Exists(index) || g_timelineNames[index] == nullptr) return "<undefined>";
    return g_timelineNames[index];
}

int TimeLine_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_timelines.GetLength(); ++i) {
        if (g_timelines[i] != nullptr && g_timelineNames[i] != nullptr && std::strcmp(g_timelineNames[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

CTimeLine* TimeLine_Data(int index) {
    return TimeLine_Exists(index) ? g_timelines[index] : nullptr;
}

bool TimeLine_Prepare() {
    for (int i = 0; i < g_timelines.GetLength(); ++i) {
        if (g_timelines[i] != nullptr && !g_timelines[i]->Prepare()) return false;
    }
    return true;
}

// Appends instead of reusing a deleted slot, so an old index kept by a script never comes to mean
// a new timeline. With 7 slots the new one gets index 7 and the name __newtimeline7.
int TimeLine_Add() {
    const int index = g_timelines.GetLength();
    char name[32];
    std::snprintf(name, sizeof name, "__newtimeline%d", index);
    g_timelines.Resize(index + 1);
    g_timelineNames.Resize(index + 1);
    g_timelines[index] = new CTimeLine();
    g_timelineNames[index] = String_Duplicate(name);
    return index;
}

// Leaves a null slot behind instead of closing the gap, so the other indices hold and
// TimeLine_Count does not drop.
bool TimeLine_Delete(int index) {
    if (!TimeLine_Exists(index)) return false;
    delete g_timelines[index];
    g_timelines[index] = nullptr;
    MemoryManager_Free(g_timelineNames[index]);
    g_timelineNames[index] = nullptr;
    return true;
}

bool TimeLine_MomentOf(int timeline, int moment, uintptr_t* entry, int32_t* time) {
    CTimeLine* data = TimeLine_Data(timeline);
    // The range is tested here because GetMomentEntry and GetMomentTime answer 0 outside it, and 0
    // is also a valid time. On false, neither output is written.
    if (data == nullptr || moment < 0 || moment >= data->GetMomentCount()) return false;
    *entry = data->GetMomentEntry(moment);
    *time = data->GetMomentTime(moment);
    return true;
}

// ---- Builtins ----

namespace {

CTimeLine* TimelineArg(int argc, RValue* args) {
    return argc > 0 ? TimeLine_Data(QVGI32(args, 0)) : nullptr;
}

}  // namespace

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, TimelineArg(argc, args) != nullptr ? 1.0 : 0.0);
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetString(&result, TimeLine_GetName(argc > 0 ? QVGI32(args, 0) : -1));
}

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, TimeLine_Add());
}

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0 && TimeLine_Delete(QVGI32(args, 0))) {
        RValue_SetReal(&result, 1.0);
        return;
    }
    VM_ReportError("Trying to delete non-existing timeline.", false);
    RValue_SetReal(&result, 0.0);
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CTimeLine* timeline = TimelineArg(argc, args);
    if (timeline != nullptr && argc > 1) timeline->ClearMoment(QVGI32(args, 1));
}

void F_TimelineClear(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CTimeLine* timeline = TimelineArg(argc, args);
    if (timeline != nullptr) timeline->Clear();
}

void F_TimelineSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CTimeLine* timeline = TimelineArg(argc, args);
    RValue_SetReal(&result, timeline != nullptr ? timeline->GetMomentCount() : -1);
}

void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CTimeLine* timeline = TimelineArg(argc, args);
    if (timeline == nullptr) {
        RValue_SetReal(&result, -1.0);
        return;
    }
    // The last moment has the greatest time because the times ascend. For an empty timeline the
    // index is -1 and GetMomentTime answers 0, while a missing timeline gives -1.
    RValue_SetReal(&result, timeline->GetMomentTime(timeline->GetMomentCount() - 1));
}

void F_TimelineMomentAdd(RValue&, CInstance*, CInstance*, int, RValue*) {
    DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}

void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CTimeLine* timeline = TimelineArg(argc, args);
    if (timeline == nullptr || argc < 3) return;
    const int32_t time = QVGI32(args, 1);
    const int32_t script = QVGI32(args, 2);
    // AddScriptMoment does nothing when the time is taken, so an existing moment has to go through
    // SetMomentScript to get the new script.
    if (timeline->FindTime(time) < 0) {
        timeline->AddScriptMoment(time, script);
    } else {
        timeline->SetMomentScript(time, script);
    }
}

void TimeLine_RegisterFunctions() {
    static const struct {
        const char* name;
        TRoutine routine;
        int argCount;
    } kTable[] = {
        {"timeline_exists", F_TimelineExists, 1},
        {"timeline_get_name", F_TimelineGetName, 1},
        {"timeline_name", F_TimelineGetName, 1},
        {"timeline_add", F_TimelineAdd, 0},
        {"timeline_delete", F_TimelineDelete, 1},
        {"timeline_moment_clear", F_TimelineMomentClear, 2},
        {"timeline_clear", F_TimelineClear, 1},
        {"timeline_size", F_TimelineSize, 1},
        {"timeline_max_moment", F_TimelineMaxMoment, 1},
        {"timeline_moment_add", F_TimelineMomentAdd, 3},
        {"timeline_moment_add_script", F_TimelineMomentAddScript, 3},
    };
    for (const auto& entry : kTable)
        Builtin_Register(entry.name, entry.routine, entry.argCount);
}
