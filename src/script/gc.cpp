/*
 * Frees script objects that can no longer be reached, by marking from registered roots and then
 * sweeping a table of objects. An object's m_gcIndex is both its slot in the table and its byte in
 * the mark map, which ties the two phases together. GC_Collect starts a new generation, lets every
 * root enumerator mark through a GCMarker, and frees the entries whose byte is still 0. The marker
 * works from explicit stacks instead of recursion, so deeply nested data does not exhaust the call
 * stack.
 */
#include "script/gc.h"

#include <cstdint>
#include <cstring>

#include "core/memory_manager.h"
#include "script/object_base.h"
#include "script/variable_list.h"

namespace {

constexpr int GC_TABLE_INITIAL_CAPACITY = 128;
constexpr int GC_STACK_INITIAL_CAPACITY = 64;
// How many table entries ahead of the sweep its objects are prefetched.
constexpr int kSweepAhead = 16;

// A null entry is a free slot, so live entries can be scattered over the whole capacity.
// nextSearch is where the next hunt for a free slot begins.
struct GCTable {
    QVObjectBase** entries;
    int capacity;
    int count;
    int nextSearch;
};
GCTable g_table = {nullptr, 0, 0, 0};

// An object whose stamp equals this number has already been marked in the current collection, so
// no stamps need clearing between collections.
uint32_t g_generation = 0;

// While a collection runs, objects entered in the table (by a root
// enumerator or a destructor) are flagged live in its map so that the same
// collection cannot free them.
bool g_collecting = false;
uint8_t* g_sweepMap = nullptr;
int g_sweepMapLength = 0;

struct RootEntry {
    GCRootEnumerator enumerator;
    void* context;
};
RootEntry* g_roots = nullptr;
int g_rootCount = 0;
int g_rootCapacity = 0;

GCIteratorTracer g_iteratorTracer = nullptr;

// The default query: until GC_SetRuntimeQuery installs another, GC_Collect returns without doing
// anything.
bool RuntimeOff() {
    return false;
}
GCRuntimeQuery g_runtimeQuery = RuntimeOff;

// Doubles the block, or starts it at minimum: 64, 128, 256. The added part is not cleared, so
// callers must track how much is in use.
template <typename T>
void Grow(T*& block, int& capacity, int minimum) {
    int wanted = capacity > 0 ? capacity * 2 : minimum;
    block = static_cast<T*>(MemoryManager_Realloc(block, static_cast<size_t>(wanted) * sizeof(T), __FILE__, __LINE__));
    capacity = wanted;
}

// Mixes high bits into low ones. The caller keeps only the low bits, which in aligned pointers are
// mostly equal and would crowd arrays into a few slots.
size_t PointerHash(const void* pointer) {
    uint64_t bits = reinterpret_cast<uintptr_t>(pointer);
    bits ^= bits >> 33;
    bits *= 0xFF51AFD7ED558CCDull;
    bits ^= bits >> 33;
    return static_cast<size_t>(bits);
}

}  // namespace

GCMarker::GCMarker(uint8_t* map, int mapLength, uint32_t generation)
    : m_map(map),
      m_mapLength(map != nullptr ? mapLength : 0),
      m_generation(generation),
      m_objects(nullptr),
      m_objectCount(0),
      m_objectCapacity(0),
      m_arrays(nullptr),
      m_arrayCount(0),
      m_arrayCapacity(0),
      m_seen(nullptr),
      m_seenCount(0),
      m_seenCapacity(0) {}

GCMarker::~GCMarker() {
    MemoryManager_Free(m_objects);
    MemoryManager_Free(m_arrays);
    MemoryManager_Free(m_seen);
}

// The stamp is set before the object is pushed, so cycles end at the second visit. Objects outside
// the table or beyond the map get no byte but are still walked, since they may lead to objects
// that have one.
void GCMarker::MarkObject(QVObjectBase* object) {
    if (object == nullptr || object->m_markGeneration == m_generation) return;
    object->m_markGeneration = m_generation;
    if (object->m_gcIndex >= 0 && object->m_gcIndex < m_mapLength) m_map[object->m_gcIndex] = 1;
    PushObject(object);
}

void GCMarker::MarkValue(const RValue* value) {
    if (value == nullptr) return;
    switch (value->Kind()) {
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
            MarkObject(value->pObj);
            break;
        case VALUE_ARRAY:
            // Arrays carry no generation stamp, so VisitArray decides whether this one is new to
            // the marker.
            if (value->pRefArray != nullptr && VisitArray(value->pRefArray)) PushArray(value->pRefArray);
            break;
        case VALUE_ITERATOR:
            // The layout of iterators is unknown here; the installed tracer receives the marker
            // and reports what the iterator holds.
            if (value->ptr != nullptr && g_iteratorTracer != nullptr) g_iteratorTracer(value->ptr, this);
            break;
        default:
            break;
    }
}

void GCMarker::MarkValues(const RValue* values, int count) {
    if (values == nullptr) return;
    for (int i = 0; i < count; ++i)
        MarkValue(&values[i]);
}

// Runs until both stacks are empty. The outer loop is needed because walking arrays can push
// objects again after the object stack has run dry.
void GCMarker::Drain() {
    while (m_objectCount > 0 || m_arrayCount > 0) {
        while (m_objectCount > 0) {
            // Popped before it is walked, because marking its contents pushes onto the same stack
            // and may move it in memory.
            QVObjectBase* object = m_objects[--m_objectCount];
            if (object->m_slots != nullptr) MarkValues(object->m_slots, object->m_slotCount);
            if (object->m_pVariables != nullptr) {
                object->m_pVariables->ForEachNode([this](CVariableListNode* node) {
                    // Keys are marked as well as values, since a key is an RValue and can itself
                    // refer to an object or array.
                    MarkValue(&node->m_key);
                    MarkValue(&node->m_value);
                });
                object->m_pVariables->ForEachInternal([this](const RValue* value) { MarkValue(value); });
            }
            // Scope chains are walked by variable lookups, so an enclosing
            // scope lives as long as the scopes that link to it.
            MarkObject(object->m_pScopeNext);
        }
        while (m_arrayCount > 0) {
            RValueArray* array = m_arrays[--m_arrayCount];
            if (array->pArray == nullptr) continue;
            for (int row = 0; row < array->length; ++row) {
                MarkValues(array->pArray[row].pArray, array->pArray[row].length);
            }
        }
    }
}

void GCMarker::PushObject(QVObjectBase* object) {
    if (m_objectCount == m_objectCapacity) Grow(m_objects, m_objectCapacity, GC_STACK_INITIAL_CAPACITY);
    m_objects[m_objectCount++] = object;
}

void GCMarker::PushArray(RValueArray* array) {
    if (m_arrayCount == m_arrayCapacity) Grow(m_arrays, m_arrayCapacity, GC_STACK_INITIAL_CAPACITY);
    m_arrays[m_arrayCount++] = array;
}

// Arrays may share records and hold themselves, so each record is walked once.
// Their own visit stamp belongs to the display text and is left alone.
bool GCMarker::VisitArray(RValueArray* array) {
    // Keeps the set at most half full, so a probe always meets an empty slot and ends. With 64
    // slots, the call that finds 32 arrays stored computes 66 and doubles to 128.
    if ((m_seenCount + 1) * 2 > m_seenCapacity) {
        const int oldCapacity = m_seenCapacity;
        RValueArray** old = m_seen;
        m_seenCapacity = oldCapacity > 0 ? oldCapacity * 2 : GC_STACK_INITIAL_CAPACITY;
        m_seen = static_cast<RValueArray**>(
            MemoryManager_Alloc(static_cast<size_t>(m_seenCapacity) * sizeof(RValueArray*), __FILE__, __LINE__, true));
        // The capacity is always a power of two, so the mask replaces a modulo. Slots depend on
        // the mask, so old entries are inserted anew rather than copied.
        const size_t mask = static_cast<size_t>(m_seenCapacity) - 1;
        for (int i = 0; i < oldCapacity; ++i) {
            if (old[i] == nullptr) continue;
            size_t slot = PointerHash(old[i]) & mask;
            while (m_seen[slot] != nullptr)
                slot = (slot + 1) & mask;
            m_seen[slot] = old[i];
        }
        MemoryManager_Free(old);
    }
    const size_t mask = static_cast<size_t>(m_seenCapacity) - 1;
    size_t slot = PointerHash(array) & mask;
    while (m_seen[slot] != nullptr) {
        // Already recorded: false tells the caller not to push it again, which is also what stops
        // arrays that contain themselves.
        if (m_seen[slot] == array) return false;
        slot = (slot + 1) & mask;
    }
    m_seen[slot] = array;
    ++m_seenCount;
    return true;
}

bool GC_AddRootEnumerator(GCRootEnumerator enumerator, void* context) {
    if (enumerator == nullptr) return false;
    // The function and context together identify a root. Adding the same pair twice succeeds
    // without a second entry, while one function may serve several contexts.
    for (int i = 0; i < g_rootCount; ++i) {
        if (g_roots[i].enumerator == enumerator && g_roots[i].context == context) return true;
    }
    if (g_rootCount == g_rootCapacity) Grow(g_roots, g_rootCapacity, 8);
    g_roots[g_rootCount++] = RootEntry{enumerator, context};
    return true;
}

void GC_RemoveRootEnumerator(GCRootEnumerator enumerator, void* context) {
    for (int i = 0; i < g_rootCount; ++i) {
        if (g_roots[i].enumerator == enumerator && g_roots[i].context == context) {
            // Closes the gap so that the remaining roots keep their order of registration.
            memmove(&g_roots[i], &g_roots[i + 1], static_cast<size_t>(g_rootCount - i - 1) * sizeof(RootEntry));
            --g_rootCount;
            return;
        }
    }
}

void GC_SetIteratorTracer(GCIteratorTracer tracer) {
    g_iteratorTracer = tracer;
}

void GC_SetRuntimeQuery(GCRuntimeQuery query) {
    g_runtimeQuery = query != nullptr ? query : RuntimeOff;
}

uint32_t GC_Generation() {
    return g_generation;
}

void GC_Collect() {
    // The flag turns away a nested call, for example from an enumerator or from code run while an
    // object is freed.
    if (!g_runtimeQuery() || g_collecting) return;
    g_collecting = true;

    // After 0xFFFFFFFF the counter becomes 0; the stamps in the table are reset to 0 and counting
    // resumes at 1. No collection therefore runs as generation 0.
    if (++g_generation == 0) {
        // After the counter wraps, old stamps could equal new generations.
        for (int i = 0; i < g_table.capacity; ++i) {
            if (g_table.entries[i] != nullptr) g_table.entries[i]->m_markGeneration = 0;
        }
        g_generation = 1;
    }

    // Fixed for the whole collection. If the table grows meanwhile, slots from this length upward
    // have no map byte and are not swept until a later collection.
    const int length = g_table.capacity;
    uint8_t* map = nullptr;
    if (length > 0)
        map = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(length), __FILE__, __LINE__, true));

    // Published before marking starts, so that GCTable_Add can flag objects entered from here on
    // as live.
    g_sweepMap = map;
    g_sweepMapLength = length;
    {
        // The inner scope releases the marker's stacks and array set before the sweep begins.
        GCMarker marker(map, length, g_generation);
        // An enumerator may register or remove others; the count is re-read.
        for (int i = 0; i < g_rootCount; ++i) {
            g_roots[i].enumerator(&marker, g_roots[i].context);
            marker.Drain();
        }
    }

    for (int i = 0; i < length; ++i) {
        // The objects freed lie far apart in memory: each one's record, and
        // its slots and named list a few entries later, are asked for ahead
        // of their turn so that the frees do not wait on each miss.
        if (i + kSweepAhead < length && i + kSweepAhead < g_table.capacity) {
            // Prefetching runs in three stages because each needs data fetched by the one before:
            // at i = 100 it asks for the record of entry 116, the slots and list header of 108,
            // and the list contents of 104. The bound on length protects the map, the one on
            // capacity the table.
            if (const QVObjectBase* ahead = g_table.entries[i + kSweepAhead];
                ahead != nullptr && map[i + kSweepAhead] == 0)
                __builtin_prefetch(ahead);
        }
        if (i + kSweepAhead / 2 < length && i + kSweepAhead / 2 < g_table.capacity) {
            const QVObjectBase* near = g_table.entries[i + kSweepAhead / 2];
            if (near != nullptr && map[i + kSweepAhead / 2] == 0) {
                __builtin_prefetch(near->m_slots);
                __builtin_prefetch(near->m_pVariables);
            }
        }
        if (i + kSweepAhead / 4 < length && i + kSweepAhead / 4 < g_table.capacity) {
            const QVObjectBase* next = g_table.entries[i + kSweepAhead / 4];
            if (next != nullptr && map[i + kSweepAhead / 4] == 0 && next->m_pVariables != nullptr)
                next->m_pVariables->Prefetch();
        }
        // Re-read each entry: freeing one object may free or add others.
        if (map[i] == 0 && i < g_table.capacity && g_table.entries[i] != nullptr) {
            QVObjectBase_Free(g_table.entries[i]);
        }
    }
    // Withdrawn before the map is freed, so that a later GCTable_Add cannot write into released
    // memory.
    g_sweepMap = nullptr;
    g_sweepMapLength = 0;
    MemoryManager_Free(map);
    g_collecting = false;
}

int GCTable_Add(QVObjectBase* object) {
    if (object == nullptr) return -1;
    const int current = object->m_gcIndex;
    // An object already in the table keeps its slot. Comparing the entry itself guards against an
    // index that no longer belongs to this object.
    if (current >= 0 && current < g_table.capacity && g_table.entries[current] == object) return current;

    if (g_table.entries == nullptr) {
        g_table.entries = static_cast<QVObjectBase**>(
            MemoryManager_Alloc(GC_TABLE_INITIAL_CAPACITY * sizeof(QVObjectBase*), __FILE__, __LINE__, true));
        g_table.capacity = GC_TABLE_INITIAL_CAPACITY;
    }
    if (g_table.count >= g_table.capacity) {
        // Grows by half, 128 to 192 to 288. The new part must be cleared because the search below
        // takes null to mean free; growing when full also guarantees that this search ends.
        const int capacity = g_table.capacity * 3 / 2;
        g_table.entries = static_cast<QVObjectBase**>(MemoryManager_Realloc(
            g_table.entries, static_cast<size_t>(capacity) * sizeof(QVObjectBase*), __FILE__, __LINE__));
        memset(&g_table.entries[g_table.capacity], 0,
               static_cast<size_t>(capacity - g_table.capacity) * sizeof(QVObjectBase*));
        g_table.capacity = capacity;
    }

    // Starts at the slot last filled or freed and wraps at the end. A slot just freed is reused at
    // once, while after an insertion the search only has to step past the slot it filled.
    int index = g_table.nextSearch < g_table.capacity ? g_table.nextSearch : 0;
    while (g_table.entries[index] != nullptr) {
        if (++index == g_table.capacity) index = 0;
    }
    g_table.entries[index] = object;
    ++g_table.count;
    g_table.nextSearch = index;
    object->m_gcIndex = index;
    // Without this the sweep in progress would find a 0 byte and free the new object. Slots beyond
    // the map need no flag, as this sweep does not reach them.
    if (g_sweepMap != nullptr && index < g_sweepMapLength) g_sweepMap[index] = 1;
    return index;
}

void GCTable_Remove(QVObjectBase* object) {
    if (object == nullptr || object->m_gcIndex < 0) return;
    const int index = object->m_gcIndex;
    // The slot is cleared only if it really holds this object, so a stale index cannot evict
    // another one. The object's own index is reset in either case.
    if (index < g_table.capacity && g_table.entries[index] == object) {
        g_table.entries[index] = nullptr;
        --g_table.count;
        g_table.nextSearch = index;
    }
    object->m_gcIndex = -1;
}

int GCTable_Count() {
    return g_table.count;
}

int GCTable_Capacity() {
    return g_table.capacity;
}

// Walk indices up to GCTable_Capacity, not GCTable_Count, and expect nulls: three objects may sit
// at 0, 5 and 9.
QVObjectBase* GCTable_Get(int index) {
    if (index < 0 || index >= g_table.capacity) return nullptr;
    return g_table.entries[index];
}
