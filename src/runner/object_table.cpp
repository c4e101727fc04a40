/*
 * Keeps the game's objects in a hash table keyed by index, with a flat vector beside it that
 * answers ordinary lookups. Insertions, removals and clearing go through a few helpers that update
 * the vector and make objects forget remembered event handlers. Loading replaces the whole table
 * from a chunk of record offsets, then links parents, which needs every object in place. Deleting
 * one object first detaches it from its ancestors and children.
 */
#include "runner/object_table.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "runner/object.h"
#include "script/image_read.h"

namespace {

Hash<CGameObject>* g_table = nullptr;
// The next index to hand out, not the number of live objects: empty load slots count and deletion
// doesn't lower it.
int g_count = 0;
// Object_Lookup runs for every instance of every event, so beside the table
// lies its answer for each index from 0 up to the highest one inserted,
// brought up to date whenever the table changes.
std::vector<CGameObject*> g_byIndex;

Hash<CGameObject>* Table() {
    if (g_table == nullptr) g_table = new Hash<CGameObject>(OBJECT_TABLE_BUCKETS);
    return g_table;
}

// After the table changed for that index.
void Refresh(int index) {
    // Comes before the range check, so a change at an index the vector doesn't cover also voids
    // remembered handlers.
    Object_EventsChanged();
    if (index < 0 || index > OBJECT_INDEX_LIMIT) return;
    const auto at = static_cast<size_t>(index);
    if (at >= g_byIndex.size()) {
        if (g_table == nullptr) return;
        // Slots skipped over become null: inserting index 7 into a vector of 3 gives 8 slots, with
        // 3 to 6 empty.
        g_byIndex.resize(at + 1, nullptr);
    }
    g_byIndex[at] = g_table != nullptr ? g_table->Find(index) : nullptr;
}

void Insert(int index, CGameObject* object) {
    Table()->Insert(index, object);
    Refresh(index);
}

void ClearTable(int mode) {
    if (g_table != nullptr) g_table->Clear(mode);
    // Swapping with an empty vector also gives its storage back; the table itself stays allocated.
    std::vector<CGameObject*>().swap(g_byIndex);
    Object_EventsChanged();
}

// Deletes every object; their event code goes too, which is safe only while
// no code runs (loading and free-all).
void DeleteAllObjects() {
    if (g_table == nullptr) return;
    HashIterator<CGameObject> it;
    // Events don't free their code records, so this pass must run while the events can still be
    // reached.
    for (CGameObject* object = g_table->IterateFirst(&it); object != nullptr; object = it.Next())
        object->FreeEventCode();
    ClearTable(HASH_DELETE);
}

// True when following parent links from some object never ends.
bool HasParentCycle() {
    // A chain without a cycle meets each object at most once. With 3 objects the limit is 4: the
    // longest sound chain takes 2 steps, while a cycle reaches 5.
    int limit = g_table->GetCount() + 1;
    HashIterator<CGameObject> it;
    for (CGameObject* object = g_table->IterateFirst(&it); object != nullptr; object = it.Next()) {
        int steps = 0;
        for (CGameObject* p = object->m_pParent; p != nullptr; p = p->m_pParent) {
            if (++steps > limit) return true;
        }
    }
    return false;
}

}  // namespace

void Object_Init() {
    DeleteAllObjects();
    Table();
    g_count = 0;
}

// The chunk holds a count, then that many 32-bit offsets of records in the image. A chunk too
// short for them is refused before the current objects are touched; any later failure leaves no
// objects at all.
bool Object_Load(const uint8_t* chunk, size_t length, const uint8_t* image, size_t imageSize, int version) {
    ImageReader reader(chunk, length);
    ImageReader whole(image, imageSize);
    uint32_t count = 0;
    // The product is widened because a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass.
    if (!reader.U32(0, &count) || !reader.Has(4, static_cast<uint64_t>(count) * 4)) return false;
    DeleteAllObjects();
    Table();
    g_count = static_cast<int>(count);
    // An event entry takes twelve bytes of its own: rows that share entries
    // could otherwise make far more events than the image holds.
    size_t eventBudget = imageSize / 12;
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        uint32_t record = 0, nameOffset = 0;
        reader.U32(4 + 4 * static_cast<size_t>(i), &record);
        // A zero offset leaves a gap: the index has no object but still counts.
        if (record == 0) continue;
        auto* object = new CGameObject(static_cast<int>(i));
        const char* name = nullptr;
        ok = whole.U32(record, &nameOffset) && (nameOffset == 0 || (name = whole.Text(nameOffset)) != nullptr) &&
             object->Load(image, imageSize, record, version, static_cast<int>(count), &eventBudget);
        // Not yet in the table, so the clean-up below wouldn't reach this object.
        if (!ok) {
            object->FreeEventCode();
            delete object;
            break;
        }
        object->SetName(name);
        Insert(static_cast<int>(i), object);
    }
    if (ok) {
        // Waits for the whole loop, as a record may name a parent with a higher index.
        Object_LinkParents();
        ok = !HasParentCycle();
    }
    if (!ok) {
        DeleteAllObjects();
        g_count = 0;
    }
    return ok;
}

bool Object_Prepare() {
    DebugConsole->Output("Preparing %d objects:\n", g_count);
    HashIterator<CGameObject> it;
    for (CGameObject* object = ObjectHash_First(&it); object != nullptr; object = ObjectHash_NextBucket(&it)) {
        DebugConsole->Output("\tObjects %d: %s\n", object->m_index, Object_GetName(object->m_index));
        if (Object_Hooks().setErrorContextObject != nullptr) Object_Hooks().setErrorContextObject(object->m_index);
        if (!object->PrepareEvents()) return false;
    }
    Object_LinkParents();
    return true;
}

// Indices from 0 to the limit never reach the hash table; past the vector's end the answer is
// null.
CGameObject* Object_Lookup(int index) {
    if (index >= 0 && index <= OBJECT_INDEX_LIMIT) {
        const auto at = static_cast<size_t>(index);
        return at < g_byIndex.size() ? g_byIndex[at] : nullptr;
    }
    return g_table != nullptr ? g_table->Find(index) : nullptr;
}

bool Object_Exists(int index) {
    return Object_Lookup(index) != nullptr;
}

// Never null. A real name belongs to the object and must not be kept beyond it.
const char* Object_GetName(int index) {
    CGameObject* object = Object_Lookup(index);
    return object != nullptr && object->m_pName != nullptr ? object->m_pName : "<undefined>";
}

// Case-sensitive; among duplicates the first in table order wins, and -1 means none.
int Object_Find(const char* name) {
    if (name == nullptr) return -1;
    HashIterator<CGameObject> it;
    for (CGameObject* object = ObjectHash_First(&it); object != nullptr; object = ObjectHash_NextBucket(&it)) {
        if (object->m_pName != nullptr && strcmp(object->m_pName, name) == 0) return object->m_index;
    }
    return -1;
}

int Object_Count() {
    return g_count;
}

// With a count of 12 the new object is "__newobject12" at index 12. Indices of deleted objects
// aren't reused.
int Object_Add() {
    int index = g_count;
    char text[32];
    snprintf(text, sizeof text, "__newobject%d", index);
    auto* object = new CGameObject(index);
    object->SetName(text);
    Insert(index, object);
    ++g_count;
    return index;
}

// Deleting a missing object counts as success.
bool Object_Delete(int index) {
    CGameObject* doomed = Object_Lookup(index);
    if (doomed == nullptr) return true;
    // Its instances and its descendants' leave the ancestors' family lists
    // with it; their memberships of its own lists go stale.
    doomed->ForgetFamilyInAncestors();
    // Children keep their parent index, but no link may outlive the record.
    HashIterator<CGameObject> it;
    for (CGameObject* object = g_table->IterateFirst(&it); object != nullptr; object = it.Next()) {
        if (object->m_pParent == doomed) object->m_pParent = nullptr;
    }
    ObjectHash_Remove(index, HASH_DELETE);
    return true;
}

// Only sets links: a negative, oversized or unknown parent index leaves the present link as it is.
void Object_LinkParents() {
    // Parent indices may have changed before this.
    Object_EventsChanged();
    HashIterator<CGameObject> it;
    for (CGameObject* object = ObjectHash_First(&it); object != nullptr; object = ObjectHash_NextBucket(&it)) {
        int parent = object->m_parentIndex;
        if (parent < 0 || parent > OBJECT_INDEX_LIMIT) continue;
        if (CGameObject* record = Object_Lookup(parent)) object->m_pParent = record;
    }
}

void Object_ClearInstanceLists() {
    HashIterator<CGameObject> it;
    for (CGameObject* object = ObjectHash_First(&it); object != nullptr; object = ObjectHash_NextBucket(&it))
        object->ClearInstanceLists();
    ObjectLists_DropMemberships();
}

// Unlike Object_Init, this drops the table too; a later insertion creates a new one.
void Object_FreeAll() {
    g_count = 0;
    DeleteAllObjects();
    delete g_table;
    g_table = nullptr;
    std::vector<CGameObject*>().swap(g_byIndex);
}

void ObjectHash_Insert(int index, CGameObject* object) {
    Insert(index, object);
}

// Parent links to the object aren't cleared here; Object_Delete does that first.
void ObjectHash_Remove(int index, int mode) {
    if (g_table == nullptr) return;
    g_table->Delete(index, mode);
    Refresh(index);
}

// The next index for Object_Add stays unchanged.
void ObjectHash_DeleteAll(int mode) {
    ClearTable(mode);
}

int ObjectHash_Count() {
    return g_table != nullptr ? g_table->GetCount() : 0;
}

CGameObject* ObjectHash_First(HashIterator<CGameObject>* it) {
    if (g_table == nullptr) {
        *it = HashIterator<CGameObject>();
        return nullptr;
    }
    return g_table->IterateFirst(it);
}

CGameObject* ObjectHash_NextBucket(HashIterator<CGameObject>* it) {
    return it->Next();
}
