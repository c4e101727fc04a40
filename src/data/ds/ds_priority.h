// The ds priority queue: two parallel arrays, values[i] with priorities[i],
// in insertion order except where a removal moves the last entry.
#pragma once

#include <cstdint>

#include "data/ds/ds_value.h"

// Owns two separately allocated arrays whose first m_count slots are the entries, in no sorted
// order. Add appends to both, and the Find and Delete methods scan them. FindMin, FindMax and
// FindPriority return pointers into the arrays, or null when there is no such entry; adding,
// removing or clearing can make those pointers stale.
class CDS_Priority {
public:
    DS_MEMORY_MANAGED

    CDS_Priority() = default;
    virtual ~CDS_Priority();
    // A member-wise copy would share both blocks, and each destructor would free them.
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    RValue* FindMin();
    RValue* FindMax();
    void DeleteMin(RValue* result);
    void DeleteMax(RValue* result);
    RValue* FindPriority(const RValue* value);
    void ChangePriority(const RValue* value, const RValue* priority);
    void DeleteValue(const RValue* value);
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Assign(const CDS_Priority* source);

    void WriteToString(char** out) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t Capacity() const { return m_valueCapacity; }
    const RValue* Values() const { return m_pValues; }
    const RValue* Priorities() const { return m_pPriorities; }

private:
    int32_t FindBest(int sign) const;
    int32_t FindEntry(const RValue* value) const;
    void Remove(int32_t k);

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_pValues = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_pPriorities = nullptr;
};
