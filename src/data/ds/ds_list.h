// The ds list: an ordered array of script values. Elements carrying the list
// or map mark own the structure they name (see ds_mark.h).
#pragma once

#include <cstdint>

#include "data/ds/ds_mark.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_value.h"

class CDS_List {
public:
    DS_MEMORY_MANAGED

    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);
    void Insert(int32_t index, const RValue* value);
    // Grows the list when index >= size; `old`, when given, receives the
    // element's previous content.
    void Set(int32_t index, const RValue* value, RValue* old);
    void Replace(int32_t index, const RValue* value);
    void Delete(int32_t index);
    RValue* FindValue(int32_t index);
    int32_t FindIndex(const RValue* value) const;
    void Sort(bool ascending);
    void Shuffle();
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // Destroys the structures this list owns through marks, then releases
    // every element.
    void Clear();
    // A copy: marks travel with the values, ownership stays with the source.
    void Assign(const CDS_List* source);
    // Sets a mark bit (KIND_MARK_DS_MAP or KIND_MARK_DS_LIST) on an element;
    // nothing outside 0 .. size - 1.
    void Mark(int32_t index, uint32_t mark);

    void WriteToString(char** out) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t Capacity() const { return m_capacity; }
    const RValue* Values() const { return m_pValues; }
    DSOwnerLink* Link() { return &m_link; }

private:
    void Release(RValue* v);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_pValues = nullptr;
    DSOwnerLink m_link{DS_KIND_LIST, this};
};
