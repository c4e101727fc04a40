// The collector table and the mark-and-sweep collector of script objects.
//
// Every collectable object has an entry in one table. A collection marks what
// the roots reach and frees every other entry. Roots come from enumerators
// that the owners of object references register (the global object, the
// rooms' instance lists, data structures, layers ...); marking follows slots,
// named properties (keys and values), scope links, arrays nested in values
// and, through a tracer the object runtime installs, for-in iterators. Marking
// keeps its own stack, so deep or cyclic structures cost no native recursion.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

struct QVObjectBase;

// Handed to root enumerators and tracers: everything they report is kept.
class GCMarker {
public:
    GCMarker(uint8_t* map, int mapLength, uint32_t generation);
    ~GCMarker();

    GCMarker(const GCMarker&) = delete;
    GCMarker& operator=(const GCMarker&) = delete;

    void MarkObject(QVObjectBase* object);
    void MarkValue(const RValue* value);
    void MarkValues(const RValue* values, int count);
    // Follows everything marked so far until nothing is left to visit.
    void Drain();

private:
    void PushObject(QVObjectBase* object);
    void PushArray(RValueArray* array);
    bool VisitArray(RValueArray* array);

    uint8_t* m_map;
    int m_mapLength;
    uint32_t m_generation;
    QVObjectBase** m_objects;
    int m_objectCount;
    int m_objectCapacity;
    RValueArray** m_arrays;
    int m_arrayCount;
    int m_arrayCapacity;
    // Open-addressed set of the arrays already visited in this marking.
    RValueArray** m_seen;
    int m_seenCount;
    int m_seenCapacity;
};

// Reports the references its owner holds; called once per collection.
using GCRootEnumerator = void (*)(GCMarker* marker, void* context);
// Registers an enumerator (the same pair once); false when it cannot be kept.
bool GC_AddRootEnumerator(GCRootEnumerator enumerator, void* context);
void GC_RemoveRootEnumerator(GCRootEnumerator enumerator, void* context);

// Reports the objects a for-in iterator (a value of kind VALUE_ITERATOR) holds.
using GCIteratorTracer = void (*)(void* iterator, GCMarker* marker);
void GC_SetIteratorTracer(GCIteratorTracer tracer);

// Whether the object runtime is on; collections run only while it is.
using GCRuntimeQuery = bool (*)();
void GC_SetRuntimeQuery(GCRuntimeQuery query);

// Marks what the roots reach and frees every other object of the table.
void GC_Collect();
uint32_t GC_Generation();

// Enters the object in the collector table and sets its collector index.
int GCTable_Add(QVObjectBase* object);
// Gives up the object's entry (nothing when it has none).
void GCTable_Remove(QVObjectBase* object);
int GCTable_Count();
int GCTable_Capacity();
QVObjectBase* GCTable_Get(int index);
