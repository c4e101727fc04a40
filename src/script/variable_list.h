// Named-variable lists: the small hash table of variables and properties that
// every script object carries beside its numbered slots. Instance variables
// without a slot live here under their variable id, object properties under
// their name (or any key value).
#pragma once

#include <cstdint>

#include "script/rvalue.h"

constexpr int VARIABLE_LIST_BUCKETS = 64;
constexpr uint32_t VARIABLE_LIST_BUCKET_MASK = VARIABLE_LIST_BUCKETS - 1;
// Internal values a list holds beside its nodes, by number (the object
// runtime's "[[Prototype]]", "[[Class]]" ...): room for this many.
constexpr int VARIABLE_LIST_INTERNAL_VALUES = 16;

// What a missing variable reads as when the game asks for unset variables to
// be reported (the read then also answers false).
constexpr double VARIABLE_LIST_UNSET_MARKER = 12345678.9;

class IValueBuffer;

struct CVariableListNode {
    CVariableListNode* m_pNextInBucket;
    // The list's insertion chain while the node is in use; the spare-node
    // list's link while it is not.
    CVariableListNode* m_pNextInChain;
    RValue m_key;
    // Its flags carry the property attributes (enumerable, configurable, writable).
    RValue m_value;
    uint32_t m_hash;

    // Keys the node by a counted copy of key (hashed by value) and stores a
    // counted copy of value; for a node not yet in a list.
    void Set(const RValue* key, const RValue* value);
};

class CVariableList {
public:
    CVariableList();
    virtual ~CVariableList();

    CVariableList(const CVariableList&) = delete;
    CVariableList& operator=(const CVariableList&) = delete;

    void Insert(CVariableListNode* node);
    CVariableListNode* Find(const char* name) const;
    // The same with the name's hash (CVariableList_NameHash) worked out
    // already, for a walk that looks one name up in several lists.
    CVariableListNode* Find(const char* name, uint32_t hash) const;
    CVariableListNode* FindById(int id) const;
    bool HasId(int id) const { return FindById(id) != nullptr; }
    CVariableListNode* FindByValue(const RValue* key) const;

    // Reads variable id (element arrayIndex) into out. A missing variable
    // reads as 0.0 and true, or as VARIABLE_LIST_UNSET_MARKER and false when
    // the game reports unset variables.
    bool GetById(int id, int arrayIndex, RValue* out) const;
    // The value becomes the owner of an array it holds that has none.
    void SetById(int id, int arrayIndex, RValue* value);

    // The node must belong to this list; it goes back to the spare nodes.
    void Remove(CVariableListNode* node);
    // Releases every node and every internal value.
    void Clear();
    // Copies the nodes and the internal values.
    void CopyFrom(const CVariableList* source);

    // The saved-game form: the count, then each variable's name and value.
    void Save(IValueBuffer* buffer) const;
    // Variables the game no longer has are skipped with a warning; false
    // when the data ends early or is malformed (what was read stays).
    bool Load(IValueBuffer* buffer);

    // The nodes and the internal values the list holds.
    int Count() const { return m_count + m_internalCount; }

    // Internal value n (below VARIABLE_LIST_INTERNAL_VALUES), null when the
    // list holds none. Internal values are no nodes: no key reaches them, no
    // walk over the nodes (enumeration, saving) sees them.
    RValue* Internal(int n) const { return (m_internalPresent >> n) & 1u ? &m_internal[n] : nullptr; }
    // The cell of internal value n, made undefined when the list held none.
    RValue* InternalCell(int n);
    // Gives a list that holds no internal values its first `count` (at most
    // VARIABLE_LIST_INTERNAL_VALUES) as copies of the bytes of values, whose
    // references the list takes over; false, changing nothing, when the list
    // holds internal values already.
    bool SetFirstInternals(const RValue* values, int count);
    // Asks the cache for what clearing the list reads first: its internal
    // values and the head of its first occupied bucket.
    void Prefetch() const {
        __builtin_prefetch(m_internal);
        if (m_occupied != 0) __builtin_prefetch(&m_buckets[__builtin_ctzll(m_occupied)]);
    }
    // Calls visit(value) for every internal value.
    template <typename Visit>
    void ForEachInternal(Visit&& visit) const {
        for (uint32_t present = m_internalPresent; present != 0; present &= present - 1)
            visit(&m_internal[__builtin_ctz(present)]);
    }
    // False while no node with a string key that starts with a decimal digit
    // was inserted since the last clear, so that no name of an element index
    // ("0", "17") can be found here.
    bool MayHaveIndexNames() const { return m_indexNames; }
    // Calls visit(node) for every node, buckets 0 to 63, each from its head,
    // skipping the empty buckets without looking at them.
    template <typename Visit>
    void ForEachNode(Visit&& visit) const {
        for (uint64_t occupied = m_occupied; occupied != 0; occupied &= occupied - 1) {
            for (CVariableListNode* node = m_buckets[__builtin_ctzll(occupied)]; node != nullptr;
                 node = node->m_pNextInBucket)
                visit(node);
        }
    }

private:
    void ReleaseInternals();

    // The words every lookup and clear reads come ahead of the buckets, in
    // the list's first cache line.
    //
    // Bit b set while bucket b may hold nodes: clearing a list visits only those.
    uint64_t m_occupied;
    // The internal values: a block of m_internalCapacity cells (from a spare
    // block when there is one), bit n of m_internalPresent set while cell n
    // holds one.
    RValue* m_internal;
    uint32_t m_internalPresent;
    uint16_t m_internalCapacity;
    uint16_t m_internalCount;
    bool m_indexNames;

public:
    CVariableListNode* m_pChainHead;
    int m_count;
    CVariableListNode* m_buckets[VARIABLE_LIST_BUCKETS];
};

// Walks a list bucket by bucket (0 to 63), each bucket from its head.
struct CVariableListIterator {
    CVariableListNode* m_pCurrent;
    int m_bucket;
    int m_bucketEnd;

    explicit CVariableListIterator(const CVariableList* list);
    // Moves to the next node and returns it; null once the walk is over.
    CVariableListNode* Next();

private:
    const CVariableList* m_pList;
};

// Spare nodes are shared by every list and never go back to the heap.
CVariableListNode* CVariableList_NewIdNode(int id);
CVariableListNode* CVariableList_NewNameNode(const char* name);
CVariableListNode* CVariableList_NewNode(const RValue* key);
// The same with the key's hash (RValue_Hash) worked out already.
CVariableListNode* CVariableList_NewNode(const RValue* key, uint32_t hash);
int CVariableList_SpareNodeCount();
// The hash a node made for the name has (CVariableList_NewNameNode).
uint32_t CVariableList_NameHash(const char* name);

// What the lists need from the variable registry and the game options. The
// variable module and the runner install these at start-up; a null member
// keeps the default given beside it.
struct CVariableListServices {
    // User-variable id of a name in the saved-game name table, or -1 (default: -1).
    int (*findName)(const char* name);
    // Name of a variable id (default: "<unknown variable>").
    const char* (*variableName)(int id);
    // Clears the interpreter's instance-not-found flag (default: nothing).
    void (*clearInstanceNotFound)();
    // Whether the game options ask for unset variables to be reported (default: false).
    bool (*reportUnsetVariables)();
};
void CVariableList_SetServices(const CVariableListServices* services);
const CVariableListServices& CVariableList_Services();
