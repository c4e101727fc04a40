// The ds map: pairs of script values in a chained table keyed by the CRC-32
// of the key. Entries are found and enumerated bucket by bucket (hash AND
// mask), each bucket in insertion order; the bucket count never changes.
//
// The buckets are not kept one by one: most maps hold a few entries (every
// JSON object and async_load is one), and a table of thousands of empty
// buckets would cost more than the entries. Instead the map keeps slots, a
// power of two of them growing and shrinking with the entry count, and slot
// i holds the consecutive buckets whose numbers begin with the bits of i.
// Each slot's chain is ordered by bucket and, within a bucket, by addition,
// so walking the slots in turn is walking the buckets in turn.
#pragma once

#include <cstdint>

#include "data/ds/ds_mark.h"
#include "data/ds/ds_pool.h"
#include "data/ds/ds_value.h"

struct CDS_MapEntry {
    RValue key;
    RValue value;
};

struct CDS_MapNode {
    CDS_MapNode* prev;  // within the slot
    CDS_MapNode* next;
    uint32_t hash;
    CDS_MapEntry entry;
};

class CDS_Map {
public:
    DS_MEMORY_MANAGED

    static constexpr int32_t DEFAULT_BUCKETS = 4096;
    // Bucket counts asked for by scripts are clamped to 1 .. MAX_BUCKETS.
    static constexpr int32_t MAX_BUCKETS = 1 << 20;

    CDS_Map() : CDS_Map(DEFAULT_BUCKETS) {}
    explicit CDS_Map(int64_t buckets);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    CDS_MapEntry* FindValue(const RValue* key) const;
    bool Exists(const RValue* key) const { return FindValue(key) != nullptr; }
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    bool Add(const RValue* key, const RValue* value);
    // Overwrites the entry whose key equals (as FindValue), else adds; `old`,
    // when given, receives the previous value (or the new one when added).
    void Set(const RValue* key, const RValue* value, RValue* old);
    // True when an entry was overwritten, false when the pair was added.
    bool Replace(const RValue* key, const RValue* value);
    bool AddNamedValue(const char* key, double number, const char* text);
    // Removes the entry whose key equals; a structure its value names survives.
    bool Delete(const RValue* key);
    // Destroys the structures owned through marked values, then empties the map.
    void Clear();
    // A copy in the source's order; marks travel, ownership stays with the source.
    void Assign(const CDS_Map* source);
    const RValue* FindFirst() const;
    const RValue* FindLast() const;
    const RValue* FindNext(const RValue* key) const;
    const RValue* FindPrevious(const RValue* key) const;

    void WriteToString(char** out) const;
    // Always replaces the contents; false (and the map left empty) when the
    // text is malformed.
    bool ReadFromString(const char* text);

    // Enumeration in the map's order.
    CDS_MapNode* First() const;
    CDS_MapNode* Next(const CDS_MapNode* node) const;

    static uint32_t KeyHash(const RValue* key);
    int32_t BucketCount() const { return m_bucketCount; }
    // Calls visit(entry) for every entry, in the map's order.
    template <typename Visit>
    void ForEachEntry(Visit visit) const {
        for (const CDS_MapNode* node = First(); node != nullptr; node = Next(node))
            visit(node->entry);
    }
    DSOwnerLink* Link() { return &m_link; }

private:
    struct Slot {
        CDS_MapNode* first;
        CDS_MapNode* last;
    };

    uint32_t BucketOf(uint32_t hash) const { return hash & m_mask; }
    uint32_t SlotOf(uint32_t bucket) const { return bucket >> (m_bucketBits - m_slotBits); }
    size_t SlotCount() const { return m_pSlots == nullptr ? 0 : size_t{1} << m_slotBits; }
    CDS_MapNode* FindNode(const RValue* key) const;
    // The node whose key equals, given the key's hash.
    CDS_MapNode* FindHashed(uint32_t hash, const RValue* key) const;
    CDS_MapNode* FindExact(const RValue* key) const;
    CDS_MapNode* Last() const;
    CDS_MapNode* Previous(const CDS_MapNode* node) const;
    CDS_MapNode* Append(uint32_t hash, const RValue* key, const RValue* value);
    // Puts a node after the last one of its bucket.
    void Insert(CDS_MapNode* node);
    void Unlink(CDS_MapNode* node);
    // Lays the nodes out over 2^bits slots, keeping their order.
    void Resize(int bits);
    // Empties the table without acting on marks beyond giving up ownership.
    void RemoveAll();

    Slot* m_pSlots = nullptr;  // none until the first entry
    int32_t m_bucketCount = 0;
    uint32_t m_mask = 0;
    int32_t m_count = 0;
    uint8_t m_bucketBits = 0;  // bits of the mask: buckets run below 2^m_bucketBits
    uint8_t m_slotBits = 0;    // 2^m_slotBits slots, never more than buckets
    DSOwnerLink m_link{DS_KIND_MAP, this};
};
