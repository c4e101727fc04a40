// The ds stack: a growable array of script values, top at the end.
#pragma once

#include <cstdint>

#include "data/ds/ds_value.h"

class CDS_Stack {
public:
    DS_MEMORY_MANAGED

    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // The popped value stays in its slot until a later push; copy it at once.
    RValue* Pop();
    RValue* Top();
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Assign(const CDS_Stack* source);

    void WriteToString(char** out) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t Capacity() const { return m_capacity; }
    const RValue* Values() const { return m_pValues; }

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_pValues = nullptr;
};
