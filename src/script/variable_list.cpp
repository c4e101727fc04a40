/*
 * Holds an object's variables and properties in a 64-bucket hash table of linked nodes, and its
 * numbered internal values in a separate block. A node gets its key and hash before Insert files
 * it by the low six bits of that hash; lookups then walk that one bucket. Removed nodes and
 * released blocks go to spare lists that all lists share without a lock, so lists must be used by
 * one thread at a time. Saving and loading translate between ids and names through a replaceable
 * table of functions.
 */
#include "script/variable_list.h"

#include <cstdint>
#include <cstring>

#include "core/console.h"
#include "core/crc32.h"
#include "core/memory_manager.h"
#include "script/value_text.h"

namespace {

// Linked through m_pNextInChain. TakeNode pops from it and RecycleNode pushes onto it, each
// keeping the count in step.
CVariableListNode* g_spareNodes = nullptr;
int g_spareNodeCount = 0;

// Internal-value blocks: most objects use only the first few values, so a
// block holds half of them until a higher one is set. Spare blocks of each
// size are kept for the next list, like spare nodes.
constexpr int kSmallInternalBlock = VARIABLE_LIST_INTERNAL_VALUES / 2;

// Laid over the start of a free block, so the link needs no memory of its own and overwrites part
// of the first cell.
struct SpareBlock {
    SpareBlock* next;
};
// Index 0 holds blocks of 8 cells, index 1 blocks of 16.
SpareBlock* g_spareBlocks[2] = {nullptr, nullptr};

// Any capacity other than the small one counts as full size, so a block must be given back with
// the capacity it was taken with, or a later taker gets too few cells.
int BlockSizeClass(int capacity) {
    return capacity == kSmallInternalBlock ? 0 : 1;
}

// The cells come back raw or with stale bytes. A cell means something only once its bit in
// m_internalPresent is set.
RValue* TakeBlock(int capacity) {
    SpareBlock*& spare = g_spareBlocks[BlockSizeClass(capacity)];
    if (spare != nullptr) {
        SpareBlock* block = spare;
        spare = block->next;
        return reinterpret_cast<RValue*>(block);
    }
    return static_cast<RValue*>(::operator new(static_cast<size_t>(capacity) * sizeof(RValue)));
}

// The values must have been moved out or freed before this call, because the link is written over
// the first cell.
void GiveBackBlock(RValue* cells, int capacity) {
    auto* block = reinterpret_cast<SpareBlock*>(cells);
    SpareBlock*& spare = g_spareBlocks[BlockSizeClass(capacity)];
    block->next = spare;
    spare = block;
}

// Tests only the first character, so "7up" counts as well as "17". That errs on the harmless side:
// the flag may send a caller to a needless lookup but never hides an element index.
bool IsIndexLikeKey(const RValue& key) {
    if (key.Kind() != VALUE_STRING || key.pRefString == nullptr || key.pRefString->m_pString == nullptr) return false;
    const char first = key.pRefString->m_pString[0];
    return first >= '0' && first <= '9';
}

int DefaultFindName(const char*) {
    return -1;
}
const char* DefaultVariableName(int) {
    return "<unknown variable>";
}
void DefaultClearInstanceNotFound() {}
bool DefaultReportUnsetVariables() {
    return false;
}

// Starts with the defaults, and CVariableList_SetServices puts them back for null members, so
// callers use the members without a null test.
CVariableListServices g_services = {DefaultFindName, DefaultVariableName, DefaultClearInstanceNotFound,
                                    DefaultReportUnsetVariables};

uint32_t NameHash(const char* name) {
    return CRC32_String(name);
}

// Does not look at the kind: the caller must already know that the key is a string. A string
// without text reads as "".
const char* KeyText(const RValue& key) {
    if (key.pRefString == nullptr || key.pRefString->m_pString == nullptr) return "";
    return key.pRefString->m_pString;
}

// Property names are short: a plain loop beats the library's call.
bool SameText(const char* a, const char* b) {
    // The end of b needs no test of its own: its terminator differs from any character of a that
    // is still being compared, which stops the loop.
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// An id lives in the low payload word of its key. Keys that hold a pointer
// compare the whole pointer, so that an address whose low half happens to
// equal an id is never taken for that id.
bool KeyMatchesId(const RValue& key, int id) {
    switch (key.Kind()) {
        case VALUE_STRING:
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
        case VALUE_ITERATOR:
            return reinterpret_cast<uintptr_t>(key.ptr) == static_cast<uintptr_t>(static_cast<uint32_t>(id));
        default:
            return static_cast<uint32_t>(key.v32) == static_cast<uint32_t>(id);
    }
}

// A node with its key and value undefined, from the spare list when it has one.
CVariableListNode* TakeNode() {
    CVariableListNode* node = g_spareNodes;
    if (node != nullptr) {
        g_spareNodes = node->m_pNextInChain;
        --g_spareNodeCount;
    } else {
        node =
            static_cast<CVariableListNode*>(MemoryManager_Alloc(sizeof(CVariableListNode), __FILE__, __LINE__, true));
    }
    // A spare node still carries its old chain link, so both links are reset along with the key,
    // value and hash.
    node->m_pNextInBucket = nullptr;
    node->m_pNextInChain = nullptr;
    RValue_InitUndefined(&node->m_key);
    RValue_InitUndefined(&node->m_value);
    node->m_hash = 0;
    return node;
}

// The node must already be out of its bucket, or about to be dropped with the whole bucket, since
// its bucket link is cleared here and the node may be handed out again at once.
void RecycleNode(CVariableListNode* node) {
    RValue_Release(&node->m_key);
    RValue_Release(&node->m_value);
    node->m_pNextInBucket = nullptr;
    node->m_pNextInChain = g_spareNodes;
    g_spareNodes = node;
    ++g_spareNodeCount;
}

}  // namespace

// Each call replaces the whole table: a null member falls back to its default, not to what an
// earlier call installed. A null services pointer restores every default.
void CVariableList_SetServices(const CVariableListServices* services) {
    const CVariableListServices none = {};
    if (services == nullptr) services = &none;
    g_services.findName = services->findName ? services->findName : DefaultFindName;
    g_services.variableName = services->variableName ? services->variableName : DefaultVariableName;
    g_services.clearInstanceNotFound =
        services->clearInstanceNotFound ? services->clearInstanceNotFound : DefaultClearInstanceNotFound;
    g_services.reportUnsetVariables =
        services->reportUnsetVariables ? services->reportUnsetVariables : DefaultReportUnsetVariables;
}

const CVariableListServices& CVariableList_Services() {
    return g_services;
}

CVariableListNode* CVariableList_NewIdNode(int id) {
    CVariableListNode* node = TakeNode();
    RValue_InitInt32(&node->m_key, id);
    RValue_InitReal(&node->m_value, 0.0);
    // Id 100000 gives 32, and so does 100064, so both share bucket 32 and are told apart by their
    // keys.
    node->m_hash = static_cast<uint32_t>(id) & VARIABLE_LIST_BUCKET_MASK;
    return node;
}

CVariableListNode* CVariableList_NewNameNode(const char* name) {
    CVariableListNode* node = TakeNode();
    RValue_SetString(&node->m_key, name != nullptr ? name : "");
    RValue_InitReal(&node->m_value, 0.0);
    node->m_hash = NameHash(name);
    return node;
}

CVariableListNode* CVariableList_NewNode(const RValue* key) {
    return CVariableList_NewNode(key, static_cast<uint32_t>(RValue_Hash(key)));
}

// The value stays undefined, unlike in the id and name variants, which start at 0.0. The hash must
// equal RValue_Hash of the key, or FindByValue will miss the node.
CVariableListNode* CVariableList_NewNode(const RValue* key, uint32_t hash) {
    CVariableListNode* node = TakeNode();
    RValue_CopyNew(&node->m_key, key);
    node->m_hash = hash;
    return node;
}

int CVariableList_SpareNodeCount() {
    return g_spareNodeCount;
}

// Must run before Insert: a changed hash on a filed node would leave it in a bucket where Find and
// Remove no longer look.
void CVariableListNode::Set(const RValue* key, const RValue* value) {
    m_hash = static_cast<uint32_t>(RValue_Hash(key));
    RValue_Assign(&m_key, key);
    RValue_Assign(&m_value, value);
}

CVariableList::CVariableList()
    : m_occupied(0),
      m_internal(nullptr),
      m_internalPresent(0),
      m_internalCapacity(0),
      m_internalCount(0),
      m_indexNames(false),
      m_pChainHead(nullptr),
      m_count(0),
      m_buckets{} {}

CVariableList::~CVariableList() {
    Clear();
}

// Takes a node that is in no list, with key and hash already set. There is no search for an equal
// key: a second node with the same key goes in front of the first, and lookups then find the newer
// one. Callers that want one node per key look it up first, as SetById does.
void CVariableList::Insert(CVariableListNode* node) {
    const uint32_t bucket = node->m_hash & VARIABLE_LIST_BUCKET_MASK;
    CVariableListNode*& head = m_buckets[bucket];
    node->m_pNextInBucket = head;
    head = node;
    node->m_pNextInChain = m_pChainHead;
    m_pChainHead = node;
    ++m_count;
    m_occupied |= uint64_t{1} << bucket;
    // The flag is only raised here. Removing the node does not lower it; Clear does.
    if (IsIndexLikeKey(node->m_key)) m_indexNames = true;
}

uint32_t CVariableList_NameHash(const char* name) {
    return NameHash(name != nullptr ? name : "");
}

CVariableListNode* CVariableList::Find(const char* name) const {
    if (name == nullptr) name = "";
    return Find(name, NameHash(name));
}

// Comparing the full hash first spares most text comparisons, since nodes in one bucket share only
// its low six bits. The kind test keeps id keys, which live in the same buckets, away from
// KeyText.
CVariableListNode* CVariableList::Find(const char* name, uint32_t hash) const {
    if (name == nullptr) name = "";
    for (CVariableListNode* node = m_buckets[hash & VARIABLE_LIST_BUCKET_MASK]; node != nullptr;
         node = node->m_pNextInBucket) {
        if (node->m_hash == hash && node->m_key.kind == VALUE_STRING && SameText(KeyText(node->m_key), name)) {
            return node;
        }
    }
    return nullptr;
}

// Compares keys and not m_hash, because id nodes store either the masked id
// (CVariableList_NewIdNode) or the whole id (Load). Both land in the same bucket.
CVariableListNode* CVariableList::FindById(int id) const {
    for (CVariableListNode* node = m_buckets[static_cast<uint32_t>(id) & VARIABLE_LIST_BUCKET_MASK]; node != nullptr;
         node = node->m_pNextInBucket) {
        if (KeyMatchesId(node->m_key, id)) return node;
    }
    return nullptr;
}

// The stored hash must match in full before the values are compared, so RValue_Equal runs on few
// nodes.
CVariableListNode* CVariableList::FindByValue(const RValue* key) const {
    const uint32_t hash = static_cast<uint32_t>(RValue_Hash(key));
    for (CVariableListNode* node = m_buckets[hash & VARIABLE_LIST_BUCKET_MASK]; node != nullptr;
         node = node->m_pNextInBucket) {
        if (node->m_hash == hash && RValue_Equal(&node->m_key, key)) return node;
    }
    return nullptr;
}

// Clears the failure flags first, so that whatever is set afterwards comes from this read. For a
// missing variable arrayIndex plays no part, and the old value of out is released, so out must be
// initialised.
bool CVariableList::GetById(int id, int arrayIndex, RValue* out) const {
    ArrayIndexFailure.failed = 0;
    g_services.clearInstanceNotFound();
    CVariableListNode* node = FindById(id);
    if (node != nullptr) return RValue_ReadIndexed(out, &node->m_value, arrayIndex);
    RValue_Release(out);
    if (g_services.reportUnsetVariables()) {
        RValue_InitReal(out, VARIABLE_LIST_UNSET_MARKER);
        return false;
    }
    RValue_InitReal(out, 0.0);
    return true;
}

void CVariableList::SetById(int id, int arrayIndex, RValue* value) {
    ArrayIndexFailure.failed = 0;
    CVariableListNode* node = FindById(id);
    // A new variable starts as real 0.0 and is then written through the same indexed write as an
    // existing one.
    if (node == nullptr) {
        node = CVariableList_NewIdNode(id);
        Insert(node);
    }
    RValue_WriteIndexed(&node->m_value, value, arrayIndex);
}

void CVariableList::Remove(CVariableListNode* node) {
    if (node == nullptr) return;
    // A node of another list (or a spare one) is left alone: unlinking it here
    // would miscount this list and recycle a node still in use.
    for (CVariableListNode** link = &m_buckets[node->m_hash & VARIABLE_LIST_BUCKET_MASK]; *link != nullptr;
         link = &(*link)->m_pNextInBucket) {
        // link addresses the pointer that leads to the node, be it the bucket head or the previous
        // node's link, so one assignment unlinks it in either case.
        if (*link == node) {
            const uint32_t bucket = node->m_hash & VARIABLE_LIST_BUCKET_MASK;
            *link = node->m_pNextInBucket;
            --m_count;
            // The bit goes only with the bucket's last node; dropping it earlier would make Clear
            // and ForEachNode pass over the rest.
            if (m_buckets[bucket] == nullptr) m_occupied &= ~(uint64_t{1} << bucket);
            RecycleNode(node);
            return;
        }
    }
}

void CVariableList::Clear() {
    // Each step drops the lowest set bit: with buckets 1 and 3 in use, 1010 becomes 1000 and then
    // 0, so two buckets are visited instead of 64.
    for (uint64_t occupied = m_occupied; occupied != 0; occupied &= occupied - 1) {
        CVariableListNode*& head = m_buckets[__builtin_ctzll(occupied)];
        CVariableListNode* node = head;
        head = nullptr;
        while (node != nullptr) {
            // Read before recycling, which clears the link.
            CVariableListNode* next = node->m_pNextInBucket;
            RecycleNode(node);
            node = next;
        }
    }
    m_occupied = 0;
    ReleaseInternals();
    m_indexNames = false;
    m_pChainHead = nullptr;
    m_count = 0;
}

// Null for a number outside 0 to 15. The returned pointer lasts only until the block is replaced
// or released: a list using cell 3 has 8 cells, and asking for cell 9 moves everything to a block
// of 16.
RValue* CVariableList::InternalCell(int n) {
    if (n < 0 || n >= VARIABLE_LIST_INTERNAL_VALUES) return nullptr;
    if (n >= m_internalCapacity) {
        const int capacity = n < kSmallInternalBlock ? kSmallInternalBlock : VARIABLE_LIST_INTERNAL_VALUES;
        RValue* cells = TakeBlock(capacity);
        // Values move as plain bytes: nothing points into a block.
        for (int i = 0; i < m_internalCapacity; ++i)
            cells[i] = m_internal[i];
        // Only after the copy, because giving the block back overwrites its first cell.
        if (m_internal != nullptr) GiveBackBlock(m_internal, m_internalCapacity);
        m_internal = cells;
        m_internalCapacity = static_cast<uint16_t>(capacity);
    }
    // First use of this cell: its bytes are still raw, so it is made undefined before its bit is
    // set and the value counted.
    if (((m_internalPresent >> n) & 1u) == 0) {
        RValue_InitUndefined(&m_internal[n]);
        m_internalPresent |= 1u << n;
        ++m_internalCount;
    }
    return &m_internal[n];
}

// Also answers false for a count outside 0 to 16. A count of 0 succeeds without taking a block.
bool CVariableList::SetFirstInternals(const RValue* values, int count) {
    if (m_internalPresent != 0 || count < 0 || count > VARIABLE_LIST_INTERNAL_VALUES) return false;
    if (count == 0) return true;
    if (count > m_internalCapacity) {
        const int capacity = count <= kSmallInternalBlock ? kSmallInternalBlock : VARIABLE_LIST_INTERNAL_VALUES;
        if (m_internal != nullptr) GiveBackBlock(m_internal, m_internalCapacity);
        m_internal = TakeBlock(capacity);
        m_internalCapacity = static_cast<uint16_t>(capacity);
    }
    // The bytes move without counting references, so after success the caller must not release
    // these values.
    std::memcpy(static_cast<void*>(m_internal), values, static_cast<size_t>(count) * sizeof(RValue));
    // Sets the lowest count bits: 3 gives 111, marking cells 0, 1 and 2.
    m_internalPresent = (uint32_t{1} << count) - 1;
    m_internalCount = static_cast<uint16_t>(count);
    return true;
}

void CVariableList::ReleaseInternals() {
    // Only present cells are visited, as the others may hold raw bytes. The values are freed
    // before the block goes back, while its first cell is still intact.
    for (uint32_t present = m_internalPresent; present != 0; present &= present - 1) {
        RValue* cell = &m_internal[__builtin_ctz(present)];
        if (RValue_MayHoldReference(cell)) RValue_Free(cell);
    }
    m_internalPresent = 0;
    m_internalCount = 0;
    if (m_internal != nullptr) GiveBackBlock(m_internal, m_internalCapacity);
    m_internal = nullptr;
    m_internalCapacity = 0;
}

void CVariableList::CopyFrom(const CVariableList* source) {
    // Copying a list onto itself would clear it before reading it.
    if (source == this) return;
    Clear();
    if (source == nullptr) return;
    for (CVariableListNode* head : source->m_buckets) {
        for (CVariableListNode* node = head; node != nullptr; node = node->m_pNextInBucket) {
            // The stored hash is copied rather than worked out again. As Insert puts each copy at
            // the head, nodes a, b of a source bucket end up as b, a.
            CVariableListNode* copy = TakeNode();
            RValue_CopyNew(&copy->m_key, &node->m_key);
            RValue_CopyNew(&copy->m_value, &node->m_value);
            copy->m_hash = node->m_hash;
            Insert(copy);
        }
    }
    for (uint32_t present = source->m_internalPresent; present != 0; present &= present - 1) {
        // Runs from the lowest number up. InternalCell may switch to the larger block on the way
        // and carries the values copied so far along.
        const int n = __builtin_ctz(present);
        RValue_CopyNew(InternalCell(n), &source->m_internal[n]);
    }
}

// Stands on the first node at once, so a walk reads m_pCurrent before its first Next. A null or
// empty list starts with m_pCurrent null.
CVariableListIterator::CVariableListIterator(const CVariableList* list)
    : m_pCurrent(nullptr), m_bucket(0), m_bucketEnd(VARIABLE_LIST_BUCKETS), m_pList(list) {
    if (list == nullptr) {
        m_bucket = m_bucketEnd;
        return;
    }
    while (m_bucket < m_bucketEnd && list->m_buckets[m_bucket] == nullptr)
        ++m_bucket;
    if (m_bucket < m_bucketEnd) m_pCurrent = list->m_buckets[m_bucket];
}

// Steps through the current node's own link, so that node must stay in the list until this call
// has moved past it.
CVariableListNode* CVariableListIterator::Next() {
    if (m_pCurrent == nullptr) return nullptr;
    if (m_pCurrent->m_pNextInBucket != nullptr) {
        m_pCurrent = m_pCurrent->m_pNextInBucket;
        return m_pCurrent;
    }
    m_pCurrent = nullptr;
    while (++m_bucket < m_bucketEnd) {
        if (m_pList->m_buckets[m_bucket] != nullptr) {
            m_pCurrent = m_pList->m_buckets[m_bucket];
            break;
        }
    }
    return m_pCurrent;
}

void CVariableList::Save(IValueBuffer* buffer) const {
    RValue item;
    RValue_InitReal(&item, m_count);
    // Counts the nodes only, matching the entries written below; internal values are not saved.
    buffer->Write(IValueBuffer::kTypeS32, &item);
    for (CVariableListNode* head : m_buckets) {
        for (CVariableListNode* node = head; node != nullptr; node = node->m_pNextInBucket) {
            // Only int32 keys have a variable name to look up. A node with another key is still
            // written, under the placeholder, so that the number of entries agrees with the count.
            const char* name = node->m_key.kind == VALUE_INT32 ? g_services.variableName(node->m_key.v32) : nullptr;
            if (name == nullptr) name = "<unknown variable>";
            RValue_InitString(&item, name);
            buffer->Write(IValueBuffer::kTypeString, &item);
            RValue_Release(&item);
            RValue_WriteToBuffer(&node->m_value, buffer);
        }
    }
}

bool CVariableList::Load(IValueBuffer* buffer) {
    Clear();
    RValue item;
    RValue_InitUndefined(&item);
    // Failing here leaves the list empty, since it was cleared first.
    if (buffer->Read(IValueBuffer::kTypeS32, &item) != 0 || item.Kind() != VALUE_REAL) return false;
    const double count = item.val;
    // A damaged count runs only until the data ends: each entry must be read
    // whole before the next is tried.
    for (double entry = 0; entry < count; ++entry) {
        if (buffer->Read(IValueBuffer::kTypeString, &item) != 0 || item.Kind() != VALUE_STRING) {
            RValue_Release(&item);
            return false;
        }
        // Points into item, which therefore stays unreleased until the entry is done.
        const char* name = KeyText(item);
        const int id = g_services.findName(name);
        bool read;
        if (id < 0) {
            DebugConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
            RValue skipped;
            RValue_InitUndefined(&skipped);
            // The value of an unknown variable has to be read all the same, or the next entry
            // would start in the middle of it.
            read = RValue_ReadFromBuffer(&skipped, buffer);
            RValue_Release(&skipped);
        } else {
            CVariableListNode* node = TakeNode();
            RValue_InitInt32(&node->m_key, id);
            node->m_hash = static_cast<uint32_t>(id);
            read = RValue_ReadFromBuffer(&node->m_value, buffer);
            // The node joins the list only once its value is read whole; otherwise it goes back to
            // the spare nodes, and the entries before it remain.
            if (read) {
                Insert(node);
            } else {
                RecycleNode(node);
            }
        }
        RValue_Release(&item);
        if (!read) return false;
    }
    return true;
}
