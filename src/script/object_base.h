// The script object base: numbered value slots plus a named-variable list.
// Every object of the object runtime, every instance and every layer is one.
// Plain objects are recycled through a pool; every collectable object has an
// entry in the collector table (script/gc.h).
#pragma once

#include <cstdint>

#include "script/rvalue.h"

class CVariableList;

class CInstanceBase {
public:
    virtual ~CInstanceBase();
};

// Values of QVObjectBase::m_objectKind.
enum : int32_t {
    QVOBJECT_PLAIN = 0,     // recycled through the pool
    QVOBJECT_INSTANCE = 1,  // a CInstance
    QVOBJECT_NATIVE = 2,    // an accessor pair or another runtime object with its own destruction
};

struct QVObjectBase : public CInstanceBase {
public:
    // A vector of slotCount slots whose kind words are initialKind (none for
    // a count of 0). The object is not entered in the collector table.
    QVObjectBase(int slotCount, uint32_t initialKind);
    ~QVObjectBase() override;

    QVObjectBase(const QVObjectBase&) = delete;
    QVObjectBase& operator=(const QVObjectBase&) = delete;

    // True unless "[[Extensible]]", looked up along the prototype chain, is 0.
    bool IsExtensible();
    // The value cell of a named property: its numbered slot when the name has
    // one, else its node in the named list, created (real 0.0) when missing.
    RValue* GetPropertySlot(const char* name);

    // Each setter does nothing on an object that is not extensible.
    void AddObject(const char* name, QVObjectBase* object, uint32_t flags);
    void AddBool(const char* name, bool value, uint32_t flags);
    void AddInt(const char* name, int value, uint32_t flags);
    void AddReal(const char* name, double value, uint32_t flags);
    void AddString(const char* name, const char* text, uint32_t flags);
    void AddPointer(const char* name, void* pointer, uint32_t flags);
    void AddNull(const char* name, uint32_t flags);
    void AddRValue(const char* name, const RValue* value, uint32_t flags);

    // Marks this object and everything reachable from it for the collection
    // in progress; map[i] is set for each marked object with collector index i.
    void Mark(uint8_t* map, int length);

    RValue* m_slots;
    QVObjectBase* m_pPoolNext;
    QVObjectBase* m_pScopeNext;
    int32_t m_slotCount;
    int32_t m_slotCapacity;
    CVariableList* m_pVariables;
    // The collector's stamp alone (the display text keeps its own record of
    // what it printed): equal to the collector's generation once marked.
    uint32_t m_markGeneration;
    int32_t m_gcIndex;
    int32_t m_objectKind;
    // Set while the object waits in the pool, so that freeing it twice cannot
    // hand it out twice.
    bool m_pooled;
};

// A plain object with slotCount slots of initialKind (slots of a pooled object
// keep being undefined when initialKind is VALUE_UNDEFINED), entered in the
// collector table.
QVObjectBase* QVObjectBase_Alloc(int slotCount, uint32_t initialKind);
// QVObjectBase_Alloc with every slot unset and no scope link.
QVObjectBase* QVObjectBase_New(int slotCount);
// Takes the object out of the collector table; instances and native objects
// are deleted, plain objects emptied and pooled.
void QVObjectBase_Free(QVObjectBase* object);
// Deletes every pooled object (end of a run).
void QVObjectBase_FreePool();
int QVObjectBase_PoolCount();

// What the object base needs from the variable registry and the object
// runtime. A null member keeps the default given beside it.
struct QVObjectBaseServices {
    // The global object, whose named slots are the global variables (default: none).
    QVObjectBase* (*globalObject)();
    // Slot index of a global-variable name, or -1 (default: -1).
    int (*findGlobalIndex)(const char* name);
    // Slot index of an instance-variable name, or -1 (default: -1).
    int (*findInstanceIndex)(const char* name);
    // A property looked up along the prototype chain; out is a view (no
    // reference taken), unset when absent (default: the named lists along
    // "[[Prototype]]").
    void (*getProperty)(QVObjectBase* object, RValue* out, const char* name);
    // The "[[Extensible]]" value along the prototype chain, as getProperty
    // would find it, by a quicker way (default: getProperty).
    void (*getExtensible)(QVObjectBase* object, RValue* out);
};
void QVObjectBase_SetServices(const QVObjectBaseServices* services);
const QVObjectBaseServices& QVObjectBase_Services();
