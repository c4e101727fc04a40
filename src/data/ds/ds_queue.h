// The ds queue: values[head] .. values[tail - 1], oldest first. Dequeued
// slots are reclaimed by moving the rest to the front only once more than 16
// slots and more than half of the used range lie before the head.
#pragma once

#include <cstdint>

#include "data/ds/ds_value.h"

class CDS_Queue {
public:
    DS_MEMORY_MANAGED

    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // The dequeued value stays valid until the next change of the queue.
    RValue* Dequeue();
    RValue* Head();
    RValue* Tail();
    int32_t Size() const { return m_tail - m_head; }
    bool Empty() const { return m_head == m_tail; }
    void Clear();
    void Assign(const CDS_Queue* source);

    void WriteToString(char** out) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t HeadIndex() const { return m_head; }
    int32_t TailIndex() const { return m_tail; }
    int32_t Capacity() const { return m_capacity; }
    const RValue* Values() const { return m_pValues; }

private:
    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    RValue* m_pValues = nullptr;
};
