/*
 * Keeps script values in one growing array, where the first m_count slots are the elements and the
 * slots behind them hold nothing that needs releasing. Each method that stores a single value
 * copies it into its slot and then calls DSMark_Claim on the stored copy, so that a marked value
 * ties the structure it names to this list. Clear destroys such structures, whereas Delete and
 * Assign only release the values. Sorting, searching, shuffling and the text form work on the same
 * array.
 */
#include "data/ds/ds_list.h"

#include <cstring>

#include "data/ds/ds_sort.h"
#include "data/ds/ds_text.h"
#include "core/random.h"

CDS_List::~CDS_List() {
    Clear();
    MemoryManager_Free(m_pValues);
}

void CDS_List::Add(const RValue* value) {
    if (m_count >= m_capacity) {
        // Grows by an eighth, but by at least 16: a full list of 64 asks for 80, one of 256 for
        // 288. If even one more slot is not to be had, the value is dropped.
        const int32_t step = m_capacity / 8 >= 16 ? m_capacity / 8 : 16;
        m_capacity = DSValues_Grow(&m_pValues, m_capacity, static_cast<int64_t>(m_count) + 1,
                                   static_cast<int64_t>(m_count) + step);
        if (m_count >= m_capacity) return;
    }
    DSValue_Copy(&m_pValues[m_count], value);
    DSMark_Claim(&m_link, &m_pValues[m_count]);
    ++m_count;
}

void CDS_List::Insert(int32_t index, const RValue* value) {
    if (index < 0 || index > m_count) return;
    if (m_count >= m_capacity) {
        m_capacity = DSValues_Grow(&m_pValues, m_capacity, static_cast<int64_t>(m_count) + 1,
                                   static_cast<int64_t>(m_count) + 16);
        if (m_count >= m_capacity) return;
    }
    // Slots past the end hold nothing to release.
    std::memmove(static_cast<void*>(&m_pValues[index + 1]), &m_pValues[index],
                 static_cast<size_t>(m_count - index) * sizeof(RValue));
    // After the move this slot is still a bitwise duplicate of the element now at index + 1. It is
    // blanked without a release, or the copy would release content that element still uses.
    DSValue_ClearRaw(&m_pValues[index]);
    DSValue_Copy(&m_pValues[index], value);
    DSMark_Claim(&m_link, &m_pValues[index]);
    ++m_count;
}

// Setting index 9 in a list of 3 makes its size 10, and slots 3 to 8 become elements without being
// written here. The old content is copied out before the slot is overwritten.
void CDS_List::Set(int32_t index, const RValue* value, RValue* old) {
    if (index < 0) return;
    if (index >= m_count) {
        const int64_t count = static_cast<int64_t>(index) + 1;
        if (count >= m_capacity) {
            m_capacity = DSValues_Grow(&m_pValues, m_capacity, count, count + 16);
            if (count > m_capacity) return;
        }
        m_count = static_cast<int32_t>(count);
    }
    RValue* slot = &m_pValues[index];
    if (old != nullptr) DSValue_Copy(old, slot);
    DSValue_Copy(slot, value);
    DSMark_Claim(&m_link, slot);
}

void CDS_List::Replace(int32_t index, const RValue* value) {
    if (index < 0 || index >= m_count) return;
    DSValue_Copy(&m_pValues[index], value);
    DSMark_Claim(&m_link, &m_pValues[index]);
}

void CDS_List::Delete(int32_t index) {
    if (index < 0 || index >= m_count) return;
    DSValue_Release(&m_pValues[index]);
    std::memmove(static_cast<void*>(&m_pValues[index]), &m_pValues[index + 1],
                 static_cast<size_t>(m_count - index - 1) * sizeof(RValue));
    --m_count;
    // The last slot still duplicates the element that moved down, so it is blanked raw; a release
    // would drop a reference that is in use.
    DSValue_ClearRaw(&m_pValues[m_count]);
}

RValue* CDS_List::FindValue(int32_t index) {
    return (index >= 0 && index < m_count) ? &m_pValues[index] : nullptr;
}

int32_t CDS_List::FindIndex(const RValue* value) const {
    const double precision = DS_GetPrecision();
    for (int32_t i = 0; i < m_count; ++i) {
        if (RValue_Compare(&m_pValues[i], value, precision) == 0) return i;
    }
    return -1;
}

void CDS_List::Sort(bool ascending) {
    const double precision = DS_GetPrecision();
    // Ascending moves an element before its predecessor while that compares
    // greater (equal elements keep their order); descending while it does
    // not (equal elements end up reversed).
    if (ascending) {
        DS_MergeSort(m_pValues, m_count, [precision](const RValue& left, const RValue& right) {
            return RValue_CompareForSort(&left, &right, precision) > 0;
        });
    } else {
        DS_MergeSort(m_pValues, m_count, [precision](const RValue& left, const RValue& right) {
            return RValue_CompareForSort(&left, &right, precision) <= 0;
        });
    }
}

void CDS_List::Shuffle() {
    // Eight random swaps per element, so 40 for a list of 5. An empty list makes none, and
    // Random_Int is never asked for a number below 0 elements.
    const int64_t swaps = static_cast<int64_t>(m_count) * 8;
    for (int64_t i = 0; i < swaps; ++i) {
        const int32_t a = Random_Int(m_count);
        const int32_t b = Random_Int(m_count);
        DSValue_SwapRaw(&m_pValues[a], &m_pValues[b]);
    }
}

void CDS_List::Clear() {
    for (int32_t i = 0; i < m_count; ++i)
        DSMark_DestroyNamed(&m_link, &m_pValues[i]);
    DSValues_ReleaseRange(m_pValues, m_count);
    m_count = 0;
}

void CDS_List::Assign(const CDS_List* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    // Releases the values without destroying what they name, and the copies below are not claimed
    // either.
    DSValues_ReleaseRange(m_pValues, m_capacity);
    m_capacity = DSValues_Grow(&m_pValues, m_capacity, source->m_capacity, source->m_capacity);
    for (int32_t i = 0; i < source->m_capacity; ++i)
        DSValue_Copy(&m_pValues[i], &source->m_pValues[i]);
    m_count = source->m_count;
}

void CDS_List::Mark(int32_t index, uint32_t mark) {
    if (index < 0 || index >= m_count) return;
    // The bit has to be set before the claim, which works from the stored value.
    m_pValues[index].kind |= mark;
    DSMark_Claim(&m_link, &m_pValues[index]);
}

void CDS_List::WriteToString(char** out) const {
    DSTextWriter w;
    w.Int32(DS_TEXT_LIST);
    w.Int32(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        w.Value(&m_pValues[i]);
    *out = w.Take();
}

bool CDS_List::ReadFromString(const char* text, bool legacy) {
    DSTextReader r;
    // Text of another type is refused before Clear, so the list keeps its content; malformed text
    // found later leaves it empty.
    if (r.Open(text) != DS_TEXT_LIST) return false;
    Clear();
    int32_t count = 0;
    if (r.Count(&count, legacy ? 16 : 4)) {
        DSValues_Grow(&m_pValues, 0, count, count);
        m_capacity = count;
        for (m_count = 0; m_count < count; ++m_count) {
            if (!r.Value(&m_pValues[m_count], legacy)) {
                // Counts the element that failed as well, so that the Clear below releases
                // whatever was read into it.
                ++m_count;
                break;
            }
        }
    }
    if (!r.Malformed()) return true;
    Clear();
    DSText_ReportMalformed("ds_list_read");
    return false;
}
