// Timelines: resources holding moments. At time t of its run, an instance
// that follows a timeline runs the handler of the moment whose time is t.
// This file holds the timeline table, the TMLN chunk reader, CTimeLine with
// its sorted moments and the timeline_* builtins; the timeline phase of the
// step walks the instances.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/carray.h"

class CEvent;
class CInstance;
struct RValue;

// A moment's handler: a CEvent, or a script stored as index * 2 + 1.
using TimeLineEntry = uintptr_t;

inline bool TimeLineEntry_IsScript(TimeLineEntry entry) {
    return (entry & 1) != 0;
}
inline int32_t TimeLineEntry_Script(TimeLineEntry entry) {
    return static_cast<int32_t>(entry >> 1);
}
inline CEvent* TimeLineEntry_Event(TimeLineEntry entry) {
    return TimeLineEntry_IsScript(entry) ? nullptr : reinterpret_cast<CEvent*>(entry);
}

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Reads a record {name offset, moment count N, N pairs {time, offset of
    // the moment's action list}}; every offset is checked against the image.
    // False for a malformed record (the timeline is left empty).
    bool Load(const uint8_t* image, size_t imageSize, size_t recordOffset);
    bool Prepare();

    int GetMomentCount() const { return m_count; }
    // 0 outside 0..count-1.
    TimeLineEntry GetMomentEntry(int index) const;
    int32_t GetMomentTime(int index) const;

    int FindTime(int32_t time) const;
    // Index of the first moment whose time is >= t; the moment count when none.
    int FindAtOrAfter(double time) const;
    // Index of the last moment whose time is <= t; -1 when none.
    int FindAtOrBefore(double time) const;

    // Inserts a script moment at its place; nothing when that time has one.
    void AddScriptMoment(int32_t time, int32_t script);
    // Handlers dropped by these three stay alive until no code runs (the next
    // TimeLine_Init, TimeLine_Load or TimeLine_FreeAll), since the code being
    // dropped may be the code that is running.
    // The moment at that time gets the script (its previous handler is dropped).
    void SetMomentScript(int32_t time, int32_t script);
    void ClearMoment(int32_t time);
    void Clear();

private:
    void Reserve(int count);
    static void ReleaseEntry(TimeLineEntry entry);

    cARRAY_STRUCTURE<TimeLineEntry> m_entries;
    cARRAY_STRUCTURE<int32_t> m_times;
    int m_count = 0;
};

void TimeLine_Init();
void TimeLine_FreeAll();
// The TMLN chunk: u32 count, then count offsets of timeline records (0 for an
// empty slot). False for a malformed chunk or record; what was read stays.
bool TimeLine_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* image, size_t imageSize);
int TimeLine_Count();
bool TimeLine_Exists(int index);
const char* TimeLine_GetName(int index);
int TimeLine_Find(const char* name);
CTimeLine* TimeLine_Data(int index);
bool TimeLine_Prepare();
int TimeLine_Add();
bool TimeLine_Delete(int index);
// A moment's entry and time, for event delivery; false when the timeline or
// the moment does not exist.
bool TimeLine_MomentOf(int timeline, int moment, uintptr_t* entry, int32_t* time);

// Registers the timeline_* builtins in the order of their table.
void TimeLine_RegisterFunctions();

void F_TimelineExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineMomentClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineSize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineMaxMoment(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineMomentAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TimelineMomentAddScript(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
