/*
 * Implements a priority queue as two unsorted arrays, so adding is an append and finding the
 * minimum or maximum is a linear scan. The lookups by priority share FindBest, those by value
 * share FindEntry, and removals end in Remove, which keeps the two arrays in step. Comparisons use
 * the precision held with the pools. Slots past m_count must stay releasable, because Clear
 * releases whole capacities.
 */
#include "data/ds/ds_priority.h"

#include "data/ds/ds_pool.h"
#include "data/ds/ds_text.h"

CDS_Priority::~CDS_Priority() {
    Clear();
}

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
    if (m_count >= m_valueCapacity) {
        // Computed in 64 bits so that the sums cannot overflow; the first entry asks with 1 and
        // 16.
        const int64_t needed = static_cast<int64_t>(m_count) + 1;
        m_valueCapacity = DSValues_Grow(&m_pValues, m_valueCapacity, needed, needed + 15);
        m_priorityCapacity = DSValues_Grow(&m_pPriorities, m_priorityCapacity, needed, needed + 15);
        if (m_count >= m_valueCapacity || m_count >= m_priorityCapacity) return;
    }
    DSValue_Copy(&m_pValues[m_count], value);
    DSValue_Copy(&m_pPriorities[m_count], priority);
    ++m_count;
}

// A sign of 1 looks for the largest priority and -1 for the smallest. The test is strict, so ties
// keep the lowest index: priorities 5, 2, 2 with sign -1 give index 1. An empty queue would give
// 0, which is no entry, so callers check m_count first.
int32_t CDS_Priority::FindBest(int sign) const {
    const double precision = DS_GetPrecision();
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        if (RValue_Compare(&m_pPriorities[i], &m_pPriorities[best], precision) * sign > 0) best = i;
    }
    return best;
}

RValue* CDS_Priority::FindMin() {
    return m_count == 0 ? nullptr : &m_pValues[FindBest(-1)];
}

RValue* CDS_Priority::FindMax() {
    return m_count == 0 ? nullptr : &m_pValues[FindBest(1)];
}

// Moves the last entry into the gap instead of shifting: removing index 1 from A B C D leaves A D
// C. Both arrays make the same move, so values and priorities stay paired, but insertion order is
// lost. The index must be below m_count.
void CDS_Priority::Remove(int32_t k) {
    DSValue_Release(&m_pValues[k]);
    DSValue_Release(&m_pPriorities[k]);
    const int32_t last = m_count - 1;
    if (k != last) {
        m_pValues[k] = m_pValues[last];
        m_pPriorities[k] = m_pPriorities[last];
        // The records moved; the slots they left must not release them again.
        DSValue_ClearRaw(&m_pValues[last]);
        DSValue_ClearRaw(&m_pPriorities[last]);
    }
    m_count = last;
}

void CDS_Priority::DeleteMin(RValue* result) {
    // Set first, so an empty queue yields 0.
    RValue_SetReal(result, 0.0);
    if (m_count == 0) return;
    const int32_t best = FindBest(-1);
    // Copied out before Remove, which releases the stored value.
    DSValue_Copy(result, &m_pValues[best]);
    Remove(best);
}

void CDS_Priority::DeleteMax(RValue* result) {
    RValue_SetReal(result, 0.0);
    if (m_count == 0) return;
    const int32_t best = FindBest(1);
    DSValue_Copy(result, &m_pValues[best]);
    Remove(best);
}

// Returns the first match, so with duplicate values a priority change or deletion affects only the
// one at the lowest index.
int32_t CDS_Priority::FindEntry(const RValue* value) const {
    const double precision = DS_GetPrecision();
    for (int32_t i = 0; i < m_count; ++i) {
        if (RValue_Compare(&m_pValues[i], value, precision) == 0) return i;
    }
    return -1;
}

RValue* CDS_Priority::FindPriority(const RValue* value) {
    const int32_t i = FindEntry(value);
    return i < 0 ? nullptr : &m_pPriorities[i];
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
    const int32_t i = FindEntry(value);
    if (i >= 0) DSValue_Copy(&m_pPriorities[i], priority);
}

void CDS_Priority::DeleteValue(const RValue* value) {
    const int32_t i = FindEntry(value);
    if (i >= 0) Remove(i);
}

void CDS_Priority::Clear() {
    DSValues_ReleaseRange(m_pValues, m_valueCapacity);
    DSValues_ReleaseRange(m_pPriorities, m_priorityCapacity);
    MemoryManager_Free(m_pValues);
    MemoryManager_Free(m_pPriorities);
    m_pValues = m_pPriorities = nullptr;
    m_count = m_valueCapacity = m_priorityCapacity = 0;
}

void CDS_Priority::Assign(const CDS_Priority* source) {
    // Without this test, Clear would wipe the source before it is copied.
    if (source == this) return;
    Clear();
    if (source == nullptr) return;
    m_valueCapacity = DSValues_Grow(&m_pValues, 0, source->m_valueCapacity, source->m_valueCapacity);
    m_priorityCapacity = DSValues_Grow(&m_pPriorities, 0, source->m_priorityCapacity, source->m_priorityCapacity);
    for (int32_t i = 0; i < m_valueCapacity; ++i)
        DSValue_Copy(&m_pValues[i], &source->m_pValues[i]);
    for (int32_t i = 0; i < m_priorityCapacity; ++i)
        DSValue_Copy(&m_pPriorities[i], &source->m_pPriorities[i]);
    m_count = source->m_count;
}

void CDS_Priority::WriteToString(char** out) const {
    DSTextWriter w;
    // Priorities are written before values, and ReadFromString relies on that order.
    w.Int32(DS_TEXT_PRIORITY);
    w.Int32(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        w.Value(&m_pPriorities[i]);
    for (int32_t i = 0; i < m_count; ++i)
        w.Value(&m_pValues[i]);
    *out = w.Take();
}

bool CDS_Priority::ReadFromString(const char* text, bool legacy) {
    DSTextReader r;
    // Text of another kind is refused before Clear, so the present contents survive; text found
    // malformed later leaves the queue empty.
    if (r.Open(text) != DS_TEXT_PRIORITY) return false;
    Clear();
    int32_t count = 0;
    if (r.Count(&count, legacy ? 32 : 8)) {
        m_valueCapacity = DSValues_Grow(&m_pValues, 0, count, count);
        m_priorityCapacity = DSValues_Grow(&m_pPriorities, 0, count, count);
        for (int32_t i = 0; i < count && r.Value(&m_pPriorities[i], legacy); ++i) {
        }
        for (int32_t i = 0; i < count && r.Value(&m_pValues[i], legacy); ++i) {
        }
        m_count = count;
    }
    if (!r.Malformed()) return true;
    Clear();
    DSText_ReportMalformed("ds_priority_read");
    return false;
}
