/*
 * Keeps script values in one block, live ones first and the top last, with spare slots above
 * m_count. Popping only lowers the count, so slots above it can still own references; clearing and
 * copying therefore cover the whole capacity. The text form is a header, a count and the values
 * from bottom to top.
 */
#include "data/ds/ds_stack.h"

#include "data/ds/ds_text.h"

CDS_Stack::~CDS_Stack() {
    Clear();
}

void CDS_Stack::Push(const RValue* value) {
    if (m_count >= m_capacity) {
        // With 16 of 16 slots used this needs 17 and asks for 32. Past the slot limit the capacity
        // comes back unchanged and the push is dropped.
        m_capacity = DSValues_Grow(&m_pValues, m_capacity, static_cast<int64_t>(m_count) + 1,
                                   static_cast<int64_t>(m_count) + 16);
        if (m_count >= m_capacity) return;
    }
    DSValue_Copy(&m_pValues[m_count], value);
    ++m_count;
}

RValue* CDS_Stack::Pop() {
    if (m_count == 0) return nullptr;
    return &m_pValues[--m_count];
}

RValue* CDS_Stack::Top() {
    return m_count == 0 ? nullptr : &m_pValues[m_count - 1];
}

void CDS_Stack::Clear() {
    // Popped values keep their references until overwritten, so every slot
    // of the array is released, not only the live ones.
    DSValues_ReleaseRange(m_pValues, m_capacity);
    MemoryManager_Free(m_pValues);
    m_pValues = nullptr;
    m_count = m_capacity = 0;
}

void CDS_Stack::Assign(const CDS_Stack* source) {
    if (source == this) return;
    Clear();
    if (source == nullptr || source->m_capacity == 0) return;
    m_capacity = DSValues_Grow(&m_pValues, 0, source->m_capacity, source->m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i)
        DSValue_Copy(&m_pValues[i], &source->m_pValues[i]);
    m_count = source->m_count;
}

void CDS_Stack::WriteToString(char** out) const {
    DSTextWriter w;
    w.Int32(DS_TEXT_STACK);
    w.Int32(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        w.Value(&m_pValues[i]);
    *out = w.Take();
}

bool CDS_Stack::ReadFromString(const char* text, bool legacy) {
    DSTextReader r;
    // A wrong header returns before Clear, so the old contents survive.
    if (r.Open(text) != DS_TEXT_STACK) return false;
    Clear();
    int32_t count = 0;
    // A legacy record takes at least 16 bytes (kind 4, real 8, length 4), a current one only its
    // 4-byte kind.
    if (r.Count(&count, legacy ? 16 : 4)) {
        m_capacity = DSValues_Grow(&m_pValues, 0, count, count);
        for (m_count = 0; m_count < count; ++m_count) {
            if (!r.Value(&m_pValues[m_count], legacy)) break;
        }
    }
    if (!r.Malformed()) return true;
    Clear();
    DSText_ReportMalformed("ds_stack_read");
    return false;
}
