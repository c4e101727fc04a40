#include "script/object_base.h"

#include "core/memory_manager.h"
#include "script/gc.h"
#include "script/object/js_internal.h"
#include "script/variable_list.h"

namespace {

// Prototype chains are acyclic in a sound object graph; the bound only keeps
// a corrupted one from hanging the built-in lookup.
constexpr int MAX_PROTOTYPE_DEPTH = 1 << 16;

QVObjectBase* g_pool = nullptr;
int g_poolCount = 0;

// Slots past the count hold nothing: a count that shrinks releases what it
// leaves (an Array's length), and a reused object's slots were released when
// it was freed. So freeing a small object that once had a large vector costs
// its count, not its capacity.
void ReleaseSlots(QVObjectBase* object) {
    if (object->m_slots == nullptr) return;
    for (int i = 0; i < object->m_slotCount; ++i) {
        RValue& slot = object->m_slots[i];
        if (RValue_MayHoldReference(&slot)) RValue_Free(&slot);
        RValue_InitUndefined(&slot);
    }
}

QVObjectBase* NoGlobalObject() {
    return nullptr;
}
int NoSlotIndex(const char*) {
    return -1;
}

// The lookup the object runtime replaces with its own: own named properties,
// then the same along "[[Prototype]]". The name of an internal property
// reads that property, never a script's property of the same text.
void NamedPropertyAlongChain(QVObjectBase* object, RValue* out, const char* name) {
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNSET;
    JSInternal internal;
    const bool isInternal = JS_InternalByName(name, &internal);
    for (int depth = 0; object != nullptr && object->m_pVariables != nullptr && depth < MAX_PROTOTYPE_DEPTH; ++depth) {
        const CVariableListNode* node = isInternal ? nullptr : object->m_pVariables->Find(name);
        const RValue* cell = isInternal        ? JS_FindInternal(object, internal)
                             : node != nullptr ? &node->m_value
                                               : nullptr;
        if (cell != nullptr && cell->Kind() != VALUE_UNSET) {
            *out = *cell;
            return;
        }
        object = JS_PrototypeOf(object);
    }
}

QVObjectBaseServices g_services = {NoGlobalObject, NoSlotIndex, NoSlotIndex, NamedPropertyAlongChain, nullptr};

}  // namespace

void QVObjectBase_SetServices(const QVObjectBaseServices* services) {
    const QVObjectBaseServices none = {};
    if (services == nullptr) services = &none;
    g_services.globalObject = services->globalObject ? services->globalObject : NoGlobalObject;
    g_services.findGlobalIndex = services->findGlobalIndex ? services->findGlobalIndex : NoSlotIndex;
    g_services.findInstanceIndex = services->findInstanceIndex ? services->findInstanceIndex : NoSlotIndex;
    g_services.getProperty = services->getProperty ? services->getProperty : NamedPropertyAlongChain;
    g_services.getExtensible = services->getExtensible;
}

const QVObjectBaseServices& QVObjectBase_Services() {
    return g_services;
}

CInstanceBase::~CInstanceBase() = default;

QVObjectBase::QVObjectBase(int slotCount, uint32_t initialKind)
    : m_slots(nullptr),
      m_pPoolNext(nullptr),
      m_pScopeNext(nullptr),
      m_slotCount(0),
      m_slotCapacity(0),
      m_pVariables(new CVariableList()),
      m_markGeneration(0),
      m_gcIndex(-1),
      m_objectKind(QVOBJECT_PLAIN),
      m_pooled(false) {
    if (slotCount <= 0) return;
    m_slots = static_cast<RValue*>(
        MemoryManager_Alloc(static_cast<size_t>(slotCount) * sizeof(RValue), __FILE__, __LINE__, true));
    for (int i = 0; i < slotCount; ++i)
        m_slots[i].kind = initialKind;
    m_slotCount = slotCount;
    m_slotCapacity = slotCount;
}

QVObjectBase::~QVObjectBase() {
    RValue_NotifyFree(this);
    // An object deleted while still listed would leave the collector a
    // dangling entry.
    GCTable_Remove(this);
    ReleaseSlots(this);
    MemoryManager_Free(m_slots);
    delete m_pVariables;
}

bool QVObjectBase::IsExtensible() {
    RValue extensible;
    if (g_services.getExtensible != nullptr) {
        g_services.getExtensible(this, &extensible);
    } else {
        g_services.getProperty(this, &extensible, "[[Extensible]]");
    }
    const uint32_t kind = extensible.Kind();
    if ((kind == VALUE_REAL || kind == VALUE_BOOL) && extensible.val == 0.0) return false;
    return true;
}

RValue* QVObjectBase::GetPropertySlot(const char* name) {
    const int index =
        this == g_services.globalObject() ? g_services.findGlobalIndex(name) : g_services.findInstanceIndex(name);
    if (index >= 0 && index < m_slotCount && m_slots != nullptr) return &m_slots[index];
    if (m_pVariables == nullptr) m_pVariables = new CVariableList();
    CVariableListNode* node = m_pVariables->Find(name);
    if (node == nullptr) {
        node = CVariableList_NewNameNode(name);
        m_pVariables->Insert(node);
    }
    return &node->m_value;
}

namespace {

// The released cell of a named property, or null when the object takes no
// new properties.
RValue* ReleasedCell(QVObjectBase* object, const char* name) {
    if (!object->IsExtensible()) return nullptr;
    RValue* cell = object->GetPropertySlot(name);
    RValue_Release(cell);
    return cell;
}

void StoreReal(QVObjectBase* object, const char* name, double value, uint32_t flags) {
    RValue* cell = ReleasedCell(object, name);
    if (cell == nullptr) return;
    cell->val = value;
    cell->kind = VALUE_REAL;
    cell->flags = flags;
}

}  // namespace

void QVObjectBase::AddObject(const char* name, QVObjectBase* object, uint32_t flags) {
    RValue* cell = ReleasedCell(this, name);
    if (cell == nullptr) return;
    cell->pObj = object;
    cell->kind = VALUE_OBJECT;
    cell->flags = flags;
}

void QVObjectBase::AddBool(const char* name, bool value, uint32_t flags) {
    StoreReal(this, name, value ? 1.0 : 0.0, flags);
}

void QVObjectBase::AddInt(const char* name, int value, uint32_t flags) {
    StoreReal(this, name, static_cast<double>(value), flags);
}

void QVObjectBase::AddReal(const char* name, double value, uint32_t flags) {
    StoreReal(this, name, value, flags);
}

void QVObjectBase::AddString(const char* name, const char* text, uint32_t flags) {
    if (!IsExtensible()) return;
    RValue* cell = GetPropertySlot(name);
    // The text may be the cell's own, so it is copied before the release.
    RValue copy;
    RValue_InitUndefined(&copy);
    RValue_SetString(&copy, text);
    RValue_Release(cell);
    *cell = copy;
    cell->flags = flags;
}

void QVObjectBase::AddPointer(const char* name, void* pointer, uint32_t flags) {
    RValue* cell = ReleasedCell(this, name);
    if (cell == nullptr) return;
    cell->ptr = pointer;
    cell->kind = VALUE_PTR;
    cell->flags = flags;
}

void QVObjectBase::AddNull(const char* name, uint32_t flags) {
    RValue* cell = ReleasedCell(this, name);
    if (cell == nullptr) return;
    cell->kind = VALUE_NULL;
    cell->flags = flags;
}

void QVObjectBase::AddRValue(const char* name, const RValue* value, uint32_t flags) {
    if (!IsExtensible()) return;
    RValue* cell = GetPropertySlot(name);
    if (cell != value) {
        // Take the copy before releasing the cell: the value may be a view of
        // the cell's own string or array, which the release could free.
        RValue copy;
        RValue_CopyNew(&copy, value);
        RValue_Release(cell);
        *cell = copy;
    }
    // Ownership of an array record lives in the holder's flags and must survive.
    cell->flags = (flags & ~RVFLAG_ARRAY_OWNER) | (cell->flags & RVFLAG_ARRAY_OWNER);
}

void QVObjectBase::Mark(uint8_t* map, int length) {
    GCMarker marker(map, length, GC_Generation());
    marker.MarkObject(this);
    marker.Drain();
}

QVObjectBase* QVObjectBase_Alloc(int slotCount, uint32_t initialKind) {
    if (slotCount < 0) slotCount = 0;
    QVObjectBase* object = g_pool;
    if (object != nullptr) {
        g_pool = object->m_pPoolNext;
        // Pooled objects lie far apart: the next one is asked for now, and
        // its slots and list, whose addresses the last allocation's request
        // brought in, before they are needed.
        if (QVObjectBase* next = g_pool; next != nullptr) {
            __builtin_prefetch(next->m_pPoolNext);
            __builtin_prefetch(next->m_slots);
            __builtin_prefetch(next->m_pVariables);
        }
        object->m_pPoolNext = nullptr;
        object->m_pooled = false;
        --g_poolCount;
        if (object->m_slotCapacity < slotCount) {
            object->m_slots = static_cast<RValue*>(MemoryManager_Realloc(
                object->m_slots, static_cast<size_t>(slotCount) * sizeof(RValue), __FILE__, __LINE__));
            // New slots start undefined like the released ones before them,
            // not as the real 0.0 of zeroed memory.
            for (int i = object->m_slotCapacity; i < slotCount; ++i)
                RValue_InitUndefined(&object->m_slots[i]);
            object->m_slotCapacity = slotCount;
        }
        object->m_slotCount = slotCount;
        if (initialKind != VALUE_UNDEFINED) {
            for (int i = 0; i < slotCount; ++i)
                object->m_slots[i].kind = initialKind;
        }
    } else {
        object = new QVObjectBase(slotCount, initialKind);
    }
    GCTable_Add(object);
    return object;
}

QVObjectBase* QVObjectBase_New(int slotCount) {
    QVObjectBase* object = QVObjectBase_Alloc(slotCount, VALUE_UNSET);
    object->m_pScopeNext = nullptr;
    return object;
}

void QVObjectBase_Free(QVObjectBase* object) {
    if (object == nullptr || object->m_pooled) return;
    RValue_NotifyFree(object);
    GCTable_Remove(object);
    if (object->m_objectKind == QVOBJECT_INSTANCE || object->m_objectKind == QVOBJECT_NATIVE) {
        delete object;
        return;
    }
    ReleaseSlots(object);
    if (object->m_pVariables != nullptr && object->m_pVariables->Count() > 0) object->m_pVariables->Clear();
    object->m_pScopeNext = nullptr;
    object->m_pooled = true;
    object->m_pPoolNext = g_pool;
    g_pool = object;
    ++g_poolCount;
}

void QVObjectBase_FreePool() {
    while (g_pool != nullptr) {
        QVObjectBase* object = g_pool;
        g_pool = object->m_pPoolNext;
        delete object;
    }
    g_poolCount = 0;
}

int QVObjectBase_PoolCount() {
    return g_poolCount;
}
