/*
 * Implements a first-in, first-out queue as one array with live entries from m_head up to, but not
 * including, m_tail. Enqueue writes at the tail, Dequeue advances the head, and once enough slots
 * lie unused in front, the live range is copied back to the start. Equal indices mean empty,
 * whatever their value.
 */
#include "data/ds/ds_queue.h"

#include "data/ds/ds_text.h"

CDS_Queue::~CDS_Queue() {
    Clear();
    MemoryManager_Free(m_pValues);
}

void CDS_Queue::Enqueue(const RValue* value) {
    if (m_tail >= m_capacity) {
        m_capacity =
            DSValues_Grow(&m_pValues, m_capacity, static_cast<int64_t>(m_tail) + 1, static_cast<int64_t>(m_tail) + 16);
        if (m_tail >= m_capacity) return;
    }
    DSValue_Copy(&m_pValues[m_tail], value);
    ++m_tail;
}

// Returns a pointer into the array, to be read before the next Enqueue, which may overwrite the
// slot or move the block.
RValue* CDS_Queue::Dequeue() {
    if (m_head == m_tail) return nullptr;
    RValue* result = &m_pValues[m_head];
    ++m_head;
    // With a tail of 33, the 17th dequeue makes the head 17, which passes both tests: slots 17 to
    // 32 are copied to 0 to 15, and the result stays in slot 16.
    if (m_head > 16 && m_head > m_tail / 2) {
        // The moved range ends before the slot just dequeued (tail - head
        // never exceeds the old head), so the result stays where it is.
        const int32_t size = m_tail - m_head;
        for (int32_t i = 0; i < size; ++i)
            DSValue_Copy(&m_pValues[i], &m_pValues[m_head + i]);
        m_tail = size;
        m_head = 0;
    }
    return result;
}

RValue* CDS_Queue::Head() {
    return m_head == m_tail ? nullptr : &m_pValues[m_head];
}

RValue* CDS_Queue::Tail() {
    return m_head == m_tail ? nullptr : &m_pValues[m_tail - 1];
}

void CDS_Queue::Clear() {
    // The block stays; the next growth reuses it.
    DSValues_ReleaseRange(m_pValues, m_capacity);
    m_head = m_tail = m_capacity = 0;
}

void CDS_Queue::Assign(const CDS_Queue* source) {
    if (source == this) return;
    Clear();
    if (source == nullptr || source->m_capacity == 0) return;
    m_capacity = DSValues_Grow(&m_pValues, 0, source->m_capacity, source->m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i)
        DSValue_Copy(&m_pValues[i], &source->m_pValues[i]);
    // The indices carry over unchanged because the whole array was copied, including slots outside
    // the live range.
    m_head = source->m_head;
    m_tail = source->m_tail;
}

void CDS_Queue::WriteToString(char** out) const {
    DSTextWriter w;
    w.Int32(DS_TEXT_QUEUE);
    w.Int32(m_tail);
    w.Int32(m_head);
    w.Int32(m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i)
        w.Value(&m_pValues[i]);
    *out = w.Take();
}

bool CDS_Queue::ReadFromString(const char* text, bool legacy) {
    DSTextReader r;
    if (r.Open(text) != DS_TEXT_QUEUE) return false;
    Clear();
    const int32_t tail = r.Int32();
    const int32_t head = r.Int32();
    int32_t capacity = 0;
    if (r.Count(&capacity, legacy ? 16 : 4)) {
        // Rejects indices that would put live entries outside the array.
        if (head < 0 || head > tail || tail > capacity) {
            r.Reject();
        } else {
            m_capacity = DSValues_Grow(&m_pValues, 0, capacity, capacity);
            for (int32_t i = 0; i < capacity; ++i) {
                if (!r.Value(&m_pValues[i], legacy)) break;
            }
            m_head = head;
            m_tail = tail;
        }
    }
    if (!r.Malformed()) return true;
    Clear();
    DSText_ReportMalformed("ds_queue_read");
    return false;
}
