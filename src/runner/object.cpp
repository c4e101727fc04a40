/*
 * Keeps the objects of a game: loads their records from the data image, finds the event handler
 * that serves an object, and tracks which instances belong to which object. Event lookups climb
 * parents through m_parentIndex, while the instance lists climb through the m_pParent pointer, so
 * a parent change has to update both. Found handlers are remembered per object and stay valid
 * until Object_EventsChanged raises the shared counter. Instances enter and leave the lists
 * through a membership record stamped with the current list epoch. The builtins at the end expose
 * these objects to scripts.
 */
#include "runner/object.h"

#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "runner/builtin_variables.h"
#include "runner/event_code.h"
#include "runner/object_table.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/image_read.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

// 64 bits never wrap.
uint64_t g_ObjectEventChanges = 1;

namespace {

// The hook pointers are optional: the code here tests each one for null before calling it.
ObjectHooks g_hooks;
// Raised each time every list is emptied; memberships of older epochs are gone.
uint32_t g_listEpoch = 1;
// Remembered lookups per object and type cover event numbers below this
// (every number but those of collisions with objects of very large tables).
constexpr int32_t kOwnerAnswerNumbers = 4096;

// An action record has to fit in the image with all 14 words (56 bytes), although CEvent::Load
// reads only word 8, the code index at byte 32.
constexpr int kActionWords = 14;
constexpr int kActionCodeWord = 8;
constexpr float kDefaultFriction = 0.2f;

// Record layout by data-image version.
constexpr int kPhysicsVersion = 6;
// Versions 6 to 8 have the physics block without friction, so their shape points start at byte 68.
// From version 9 on, three more words push the points to byte 80.
constexpr int kFrictionVersion = 9;
constexpr size_t kRowsWithoutPhysics = 32;
constexpr size_t kPointsWithoutFriction = 68;
constexpr size_t kPointsWithFriction = 80;

// Reinterprets the stored 32 bits as a float; memcpy does this without breaking the aliasing
// rules. The result of the read is not passed on, so callers check the range with Has first.
float FloatAt(const ImageReader& reader, size_t offset) {
    uint32_t bits = 0;
    reader.U32(offset, &bits);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The upper bound of number is not checked here, since rows differ in length; PresentEvent
// compares it with the row's count.
bool ValidEventArgument(int type, int number) {
    if (number >= 0 && type >= 0 && type < OBJECT_EVENT_ROWS) return true;
    ScriptHost()->Runner_ReportError("Invalid event argument", true);
    return false;
}

void BuildEventLists() {
    if (g_hooks.buildEventLists != nullptr) g_hooks.buildEventLists();
}

// Chains longer than the table can only be cycles that came from outside;
// every walk stops there.
int ChainLimit() {
    // The limit is taken afresh for each walk, because objects can be added or deleted while the
    // game runs. A chain without a cycle visits each object at most once and so ends before the
    // limit.
    return Object_Count() + ObjectHash_Count() + 1;
}

// The object named by argument 0, or null.
CGameObject* ObjectArgument(int argc, RValue* args) {
    if (argc < 1) return nullptr;
    return Object_Lookup(QVGI32(args, 0));
}

// Changes one flag bit and leaves the others alone. A missing object or a missing second argument
// changes nothing.
void SetFlag(int argc, RValue* args, uint32_t flag) {
    CGameObject* object = ObjectArgument(argc, args);
    if (object == nullptr || argc < 2) return;
    if (QVGB(args, 1)) {
        object->m_flags |= flag;
    } else {
        object->m_flags &= ~flag;
    }
}

}  // namespace

// ---- Instance lists ----

void ObjectInstanceList::Append(CInstance* instance) {
    // Adds at the tail, so walking from head gives the order of joining. Duplicates are not looked
    // for: an instance appended twice needs two calls of Remove.
    auto* node =
        static_cast<ObjectInstanceNode*>(MemoryManager_Alloc(sizeof(ObjectInstanceNode), __FILE__, __LINE__, true));
    node->instance = instance;
    node->prev = tail;
    if (tail != nullptr) {
        tail->next = node;
    } else {
        head = node;
    }
    tail = node;
    ++count;
}

// Searches from the head and unlinks the first match, so the cost grows with the length of the
// list. The node is freed, the instance itself is not touched. False means it was not listed.
bool ObjectInstanceList::Remove(CInstance* instance) {
    for (ObjectInstanceNode* node = head; node != nullptr; node = node->next) {
        if (node->instance != instance) continue;
        if (node->prev != nullptr) {
            node->prev->next = node->next;
        } else {
            head = node->next;
        }
        if (node->next != nullptr) {
            node->next->prev = node->prev;
        } else {
            tail = node->prev;
        }
        MemoryManager_Free(node);
        --count;
        return true;
    }
    return false;
}

bool ObjectInstanceList::Contains(const CInstance* instance) const {
    for (const ObjectInstanceNode* node = head; node != nullptr; node = node->next) {
        if (node->instance == instance) return true;
    }
    return false;
}

void ObjectInstanceList::Clear() {
    ObjectInstanceNode* node = head;
    while (node != nullptr) {
        // The link must be read before the node is freed.
        ObjectInstanceNode* next = node->next;
        MemoryManager_Free(node);
        node = next;
    }
    head = nullptr;
    tail = nullptr;
    count = 0;
}

// ---- CEvent ----

bool CEvent::Load(const uint8_t* image, size_t imageSize, size_t entryOffset) {
    // The word at entryOffset + 8 is the action's offset from the start of the image. All reads
    // are checked before anything is changed, so a failed load leaves the old name and code in
    // place. Setting m_pName is what makes the event count as present in PresentEvent and
    // PrepareEvents.
    ImageReader reader(image, imageSize);
    uint32_t action = 0;
    int32_t codeIndex = -1;
    if (!reader.U32(entryOffset + 8, &action) || !reader.Has(action, 4 * kActionWords) ||
        !reader.S32(static_cast<size_t>(action) + 4 * kActionCodeWord, &codeIndex))
        return false;
    m_pName = "";
    // While loading no code runs, so a record replaced by a later entry of
    // the same number can go at once.
    FreeCode();
    m_pCode = new CCode(codeIndex, false);
    return true;
}

bool CEvent::Execute(CInstance* self, CInstance* other) {
    return Event_ExecuteCode(m_pCode, self, other);
}

void CEvent::FreeCode() {
    delete m_pCode;
    m_pCode = nullptr;
}

// ---- CGameObject ----

CGameObject::CGameObject(int index) {
    // Reset frees the name and the event rows, so those pointers and counts must already be null
    // and zero when the constructor body runs. It does not touch m_index, which is set afterwards.
    Reset();
    m_index = index;
}

CGameObject::~CGameObject() {
    // Reset leaves the shape points alone, so they are freed separately here and in Load.
    Reset();
    FreeShape();
}

void CGameObject::FreeEvents() {
    for (ObjectEventRow& row : m_eventRows) {
        for (int32_t i = 0; i < row.count; ++i)
            delete row.events[i];
        MemoryManager_Free(row.events);
        row.events = nullptr;
        row.count = 0;
    }
}

void CGameObject::FreeShape() {
    MemoryManager_Free(m_pShapePoints);
    m_pShapePoints = nullptr;
    m_shapePointCount = 0;
}

// Returns the object to its defaults and gives up its events and lists. Only this object's own
// lists are emptied: entries in the family lists of ancestors stay, and m_pParent is gone
// afterwards, so ForgetFamilyInAncestors has to come before this when instances are still listed
// there.
void CGameObject::Reset() {
    m_flags = OBJECT_FLAG_VISIBLE;
    m_spriteIndex = -1;
    m_depth = 0;
    m_parentIndex = -1;
    m_maskIndex = -1;
    m_pParent = nullptr;
    MemoryManager_Free(m_pName);
    m_pName = nullptr;
    FreeEvents();
    // Swapping with an empty vector also releases the memory, which clear() would keep.
    for (std::vector<OwnerAnswer>& answers : m_ownerAnswers)
        std::vector<OwnerAnswer>().swap(answers);
    // Descendants may remember pointers to the events just deleted. Raising the counter makes
    // those answers stale, so they are looked up again instead of being returned.
    Object_EventsChanged();
    m_instances.Clear();
    m_familyInstances.Clear();
}

// Reads the fixed fields, then the physics block if the version has one, then the event rows,
// whose position depends on what came before. A false return can leave the object partly filled,
// because fields and events read up to that point are kept. m_pParent stays null; only the
// parent's index comes from the record.
bool CGameObject::Load(const uint8_t* image, size_t imageSize, size_t recordOffset, int version, int objectCount,
                       size_t* eventBudget) {
    Reset();
    FreeShape();
    ImageReader reader(image, imageSize);
    uint32_t sprite = 0, visible = 0, solid = 0, persistent = 0;
    int32_t depth = 0, parent = 0, mask = 0;
    if (!reader.U32(recordOffset + 4, &sprite) || !reader.U32(recordOffset + 8, &visible) ||
        !reader.U32(recordOffset + 12, &solid) || !reader.S32(recordOffset + 16, &depth) ||
        !reader.U32(recordOffset + 20, &persistent) || !reader.S32(recordOffset + 24, &parent) ||
        !reader.S32(recordOffset + 28, &mask))
        return false;
    // With bits 28 to 30 clear, the top bit is dropped: 0x80000005 becomes sprite 5. With one of
    // them set, the value is kept as it is, so 0xFFFFFFFF stays -1.
    m_spriteIndex =
        (sprite & 0x70000000u) == 0 ? static_cast<int32_t>(sprite & 0x7FFFFFFFu) : static_cast<int32_t>(sprite);
    m_flags = (visible != 0 ? OBJECT_FLAG_VISIBLE : 0) | (solid != 0 ? OBJECT_FLAG_SOLID : 0) |
              (persistent != 0 ? OBJECT_FLAG_PERSISTENT : 0);
    m_depth = depth;
    m_parentIndex = parent;
    m_maskIndex = mask;

    // The event rows follow directly after the fixed fields, or after the shape points when there
    // is a physics block. In version 9 with 3 points they start at 80 + 3 * 8 = byte 104 of the
    // record.
    size_t rows = recordOffset + kRowsWithoutPhysics;
    m_usesPhysics = false;
    if (version >= kPhysicsVersion) {
        uint32_t physics = 0, sensor = 0, points = 0;
        int32_t shape = 0, group = 0;
        if (!reader.U32(recordOffset + 32, &physics) || !reader.U32(recordOffset + 36, &sensor) ||
            !reader.S32(recordOffset + 40, &shape) || !reader.S32(recordOffset + 52, &group) ||
            !reader.U32(recordOffset + 64, &points) || !reader.Has(recordOffset + 44, 20))
            return false;
        m_usesPhysics = physics != 0;
        m_sensor = sensor != 0;
        m_shapeKind = shape;
        m_density = FloatAt(reader, recordOffset + 44);
        m_restitution = FloatAt(reader, recordOffset + 48);
        m_collisionGroup = group;
        m_linearDamping = FloatAt(reader, recordOffset + 56);
        m_angularDamping = FloatAt(reader, recordOffset + 60);
        size_t pointsAt = recordOffset + kPointsWithoutFriction;
        if (version >= kFrictionVersion) {
            uint32_t awake = 0, kinematic = 0;
            if (!reader.Has(recordOffset + 68, 4) || !reader.U32(recordOffset + 72, &awake) ||
                !reader.U32(recordOffset + 76, &kinematic))
                return false;
            m_friction = FloatAt(reader, recordOffset + 68);
            m_awake = awake != 0;
            m_kinematic = kinematic != 0;
            pointsAt = recordOffset + kPointsWithFriction;
        } else {
            m_friction = kDefaultFriction;
            m_awake = true;
            m_kinematic = false;
        }
        // Each point is two floats, 8 bytes. Checking the range before allocating keeps a wrong
        // count from asking for more memory than the image could fill.
        if (!reader.Has(pointsAt, static_cast<uint64_t>(points) * 8)) return false;
        if (points > 0) {
            m_pShapePoints =
                static_cast<float*>(MemoryManager_Alloc(sizeof(float) * 2 * points, __FILE__, __LINE__, false));
            for (uint32_t i = 0; i < points * 2; ++i)
                m_pShapePoints[i] = FloatAt(reader, pointsAt + 4 * static_cast<size_t>(i));
        }
        m_shapePointCount = static_cast<int32_t>(points);
        rows = pointsAt + 8 * static_cast<size_t>(points);
    }

    uint32_t rowCount = 0;
    if (!reader.U32(rows, &rowCount)) return false;
    // Rows beyond the ones this table has are ignored, and rows the image lacks stay empty.
    uint32_t readRows = rowCount < OBJECT_EVENT_ROWS ? rowCount : OBJECT_EVENT_ROWS;
    for (uint32_t r = 0; r < readRows; ++r) {
        uint32_t rowOffset = 0, entries = 0;
        if (!reader.U32(rows + 4 + 4 * static_cast<size_t>(r), &rowOffset) || !reader.U32(rowOffset, &entries) ||
            !reader.Has(static_cast<size_t>(rowOffset) + 4, static_cast<uint64_t>(entries) * 4))
            return false;
        ObjectEventRow& row = m_eventRows[r];
        for (uint32_t e = 0; e < entries; ++e) {
            uint32_t entry = 0;
            int32_t number = 0;
            // The budget is shared by reference, so it can limit the entries of many objects
            // together. A budget of 2 lets two entries through and the third makes the load fail.
            if (eventBudget != nullptr && (*eventBudget)-- == 0) return false;
            reader.U32(static_cast<size_t>(rowOffset) + 4 + 4 * static_cast<size_t>(e), &entry);
            if (!reader.S32(entry, &number) || number < 0) return false;
            // A collision event is numbered by the index of the other object, so its bound is the
            // number of objects. The bound also limits how far the row below can grow.
            int32_t limit = static_cast<int>(r) == EVENT_COLLISION ? objectCount : OBJECT_EVENT_NUMBER_LIMIT;
            if (number >= limit) return false;
            // A row is indexed directly by event number. If the first entry has number 5, the row
            // grows to 6 slots and slots 0 to 4 are set to null, which lookups treat as absent.
            if (row.count <= number) {
                row.events = static_cast<CEvent**>(MemoryManager_Realloc(
                    row.events, sizeof(CEvent*) * (static_cast<size_t>(number) + 1), __FILE__, __LINE__));
                for (int32_t i = row.count; i <= number; ++i)
                    row.events[i] = nullptr;
                row.count = number + 1;
            }
            // An entry that repeats a number reuses the existing record, and its code replaces the
            // earlier one.
            if (row.events[number] == nullptr) row.events[number] = new CEvent();
            if (!row.events[number]->Load(image, imageSize, entry)) return false;
        }
    }
    Object_EventsChanged();
    return true;
}

// Stores a copy, so the caller keeps its text. Null or empty text leaves the object without a
// name.
void CGameObject::SetName(const char* text) {
    MemoryManager_Free(m_pName);
    m_pName = text != nullptr && text[0] != '\0' ? Text_Copy(text) : nullptr;
}

// Takes over the text itself instead of copying it. It must come from the memory manager, which
// frees it on the next rename or Reset.
void CGameObject::TakeName(char* text) {
    MemoryManager_Free(m_pName);
    m_pName = text;
}

// Prepares this object's own events, not inherited ones, and stops at the first that fails. The
// hook is told the type and number before each Prepare, so that whatever happens during it can be
// tied to that event.
bool CGameObject::PrepareEvents() {
    for (int type = 0; type < OBJECT_EVENT_ROWS; ++type) {
        const ObjectEventRow& row = m_eventRows[type];
        for (int32_t number = 0; number < row.count; ++number) {
            CEvent* event = row.events[number];
            if (event == nullptr || event->m_pName == nullptr) continue;
            if (g_hooks.setCurrentEvent != nullptr) g_hooks.setCurrentEvent(type, number);
            if (!event->Prepare()) return false;
        }
    }
    return true;
}

// Looks in this object's own rows only and reports no error for bad arguments. A record without a
// name counts as absent, so a search goes on to the parent.
CEvent* CGameObject::PresentEvent(int type, int number) const {
    if (type < 0 || type >= OBJECT_EVENT_ROWS || number < 0) return nullptr;
    const ObjectEventRow& row = m_eventRows[type];
    if (number >= row.count) return nullptr;
    CEvent* event = row.events[number];
    return event != nullptr && event->m_pName != nullptr ? event : nullptr;
}

CEvent* CGameObject::GetEvent(int type, int number) {
    if (!ValidEventArgument(type, number)) return nullptr;
    return PresentEvent(type, number);
}

// Starts at this object, so its own handler hides one of the same number in a parent. The owner is
// written only when an event is found. A parent index that names no object ends the walk.
CEvent* CGameObject::FindInChain(int type, int number, int* owner) {
    CGameObject* object = this;
    for (int steps = ChainLimit(); object != nullptr && steps > 0; --steps) {
        if (!ValidEventArgument(type, number)) return nullptr;
        if (CEvent* event = object->PresentEvent(type, number)) {
            if (owner != nullptr) *owner = object->m_index;
            return event;
        }
        object = object->m_parentIndex >= 0 ? Object_Lookup(object->m_parentIndex) : nullptr;
    }
    return nullptr;
}

CEvent* CGameObject::FindEvent(int type, int number) {
    return FindEventOwner(type, number, nullptr);
}

CEvent* CGameObject::FindEventOwner(int type, int number, int* ownerIndex) {
    if (!ValidEventArgument(type, number)) return nullptr;
    return CheckedEventOwner(type, number, ownerIndex);
}

// Expects arguments that were already checked, since type indexes the array directly. Finding
// nothing is remembered as well, so repeated questions about an absent event do not walk the chain
// again.
CEvent* CGameObject::CheckedEventOwner(int type, int number, int* ownerIndex) {
    if (number >= kOwnerAnswerNumbers) return LookUpEventOwner(type, number, ownerIndex);
    std::vector<OwnerAnswer>& answers = m_ownerAnswers[type];
    if (static_cast<size_t>(number) >= answers.size()) {
        // Rows are short and numbers come in runs (keys, alarms, user
        // events), so a row grows to the next power of two.
        size_t size = 16;
        // Number 40 takes the size from 16 through 32 to 64. Number 16 already needs 32, because
        // the size must be greater than the number.
        while (size <= static_cast<size_t>(number))
            size *= 2;
        answers.resize(size);
    }
    OwnerAnswer& answer = answers[static_cast<size_t>(number)];
    if (answer.changes != g_ObjectEventChanges) {
        // The reference stays valid during the lookup, because the search reads the event rows and
        // never resizes the remembered answers.
        answer.event = LookUpEventOwner(type, number, &answer.owner);
        answer.changes = g_ObjectEventChanges;
    }
    if (answer.event != nullptr && ownerIndex != nullptr) *ownerIndex = answer.owner;
    return answer.event;
}

// Tries the exact number along the whole own chain before widening. If object 3 has parent 2 and
// that has parent 1, a collision with 3 looks for handlers of 3, then 2, then 1, each time from
// this object upwards. An inherited handler for 3 therefore wins over an own handler for 2.
CEvent* CGameObject::LookUpEventOwner(int type, int number, int* ownerIndex) {
    int owner = -1;
    CEvent* event = FindInChain(type, number, &owner);
    if (event == nullptr && type == EVENT_COLLISION && number >= 0) {
        // A handler for a collision with an ancestor of the other object
        // serves its descendants too; the nearest ancestor wins.
        CGameObject* other = Object_Lookup(number);
        CGameObject* ancestor =
            other != nullptr && other->m_parentIndex >= 0 ? Object_Lookup(other->m_parentIndex) : nullptr;
        for (int steps = ChainLimit(); ancestor != nullptr && event == nullptr && steps > 0; --steps) {
            event = FindInChain(EVENT_COLLISION, ancestor->m_index, &owner);
            ancestor = ancestor->m_parentIndex >= 0 ? Object_Lookup(ancestor->m_parentIndex) : nullptr;
        }
    }
    if (event != nullptr && ownerIndex != nullptr) *ownerIndex = owner;
    return event;
}

bool CGameObject::HasEvent(int type, int number) {
    // Without the widening, which only collisions have, this is the
    // remembered lookup.
    if (type >= 0 && type < OBJECT_EVENT_ROWS && type != EVENT_COLLISION && number >= 0)
        return CheckedEventOwner(type, number, nullptr) != nullptr;
    // Collisions are matched by the exact number here, so HasEvent can say false where FindEvent
    // finds a handler for an ancestor of the other object. Invalid arguments also end here and
    // give false without an error.
    CGameObject* object = this;
    for (int steps = ChainLimit(); object != nullptr && steps > 0; --steps) {
        if (object->PresentEvent(type, number) != nullptr) return true;
        object = object->m_parentIndex >= 0 ? Object_Lookup(object->m_parentIndex) : nullptr;
    }
    return false;
}

// The walk begins at the parent, so an object is not its own descendant.
bool CGameObject::IsDescendantOf(int objectIndex) {
    CGameObject* object = m_parentIndex >= 0 ? Object_Lookup(m_parentIndex) : nullptr;
    for (int steps = ChainLimit(); object != nullptr && steps > 0; --steps) {
        if (object->m_index == objectIndex) return true;
        object = object->m_parentIndex >= 0 ? Object_Lookup(object->m_parentIndex) : nullptr;
    }
    return false;
}

// An instance goes into the own list of one object and into the family list of that object and
// each ancestor. With C below B below A, an instance of C is in the families of C, B and A. The
// climb uses m_pParent, so the links must be set before instances join.
void CGameObject::AddInstance(CInstance* instance) {
    m_instances.Append(instance);
    CGameObject* object = this;
    for (int steps = ChainLimit(); object != nullptr && steps > 0; --steps) {
        object->m_familyInstances.Append(instance);
        object = object->m_pParent;
    }
}

void CGameObject::RemoveInstance(CInstance* instance) {
    m_instances.Remove(instance);
    CGameObject* object = this;
    for (int steps = ChainLimit(); object != nullptr && steps > 0; --steps) {
        object->m_familyInstances.Remove(instance);
        object = object->m_pParent;
    }
}

void CGameObject::ClearInstanceLists() {
    m_instances.Clear();
    m_familyInstances.Clear();
}

// Takes every instance of this family out of the old ancestors' lists and appends it to those of
// newParent and above; null only removes. Call it while m_pParent still names the old parent, and
// never with this object or a descendant as newParent, since that would append to the list being
// walked. An ancestor common to both chains loses and regains the instances, which moves them to
// its tail.
void CGameObject::MoveFamilyToParent(CGameObject* newParent) {
    for (ObjectInstanceNode* node = m_familyInstances.head; node != nullptr; node = node->next) {
        CGameObject* ancestor = m_pParent;
        for (int steps = ChainLimit(); ancestor != nullptr && steps > 0; --steps) {
            ancestor->m_familyInstances.Remove(node->instance);
            ancestor = ancestor->m_pParent;
        }
        ancestor = newParent;
        for (int steps = ChainLimit(); ancestor != nullptr && steps > 0; --steps) {
            ancestor->m_familyInstances.Append(node->instance);
            ancestor = ancestor->m_pParent;
        }
    }
}

void CGameObject::ForgetFamilyInAncestors() {
    MoveFamilyToParent(nullptr);
}

void ObjectLists_DropMemberships() {
    // Makes all memberships stale in one step without visiting the instances. It does not empty
    // the lists; ClearInstanceLists does that for each object. The epoch skips 0 when it wraps.
    if (++g_listEpoch == 0) g_listEpoch = 1;
}

CGameObject* ObjectLists_Holder(const ObjectListMembership& membership) {
    CGameObject* object = membership.object;
    // The stored pointer is only compared, not followed, until the table confirms that the index
    // still leads to the same object. A membership of a deleted object thus yields null.
    if (object == nullptr || membership.epoch != g_listEpoch || Object_Lookup(membership.objectIndex) != object)
        return nullptr;
    return object;
}

// Leaving the old lists first keeps an instance in the lists of one object at a time. Joining the
// current holder again changes nothing, which avoids duplicate entries, and a null object leaves
// the membership as it is.
void ObjectLists_Join(CInstance* instance, ObjectListMembership* membership, CGameObject* object) {
    if (object == nullptr || ObjectLists_Holder(*membership) == object) return;
    ObjectLists_Leave(instance, membership);
    object->AddInstance(instance);
    membership->object = object;
    membership->objectIndex = object->m_index;
    membership->epoch = g_listEpoch;
}

void ObjectLists_Leave(CInstance* instance, ObjectListMembership* membership) {
    // With a stale membership there is nothing to take out of a list, and only the record is
    // reset.
    if (CGameObject* holder = ObjectLists_Holder(*membership)) holder->RemoveInstance(instance);
    *membership = ObjectListMembership();
}

// The records and their names stay, so lookups still find these events after their code has been
// deleted.
void CGameObject::FreeEventCode() {
    for (ObjectEventRow& row : m_eventRows) {
        for (int32_t i = 0; i < row.count; ++i) {
            if (row.events[i] != nullptr) row.events[i]->FreeCode();
        }
    }
}

void Object_EventsChanged() {
    ++g_ObjectEventChanges;
}

void Object_SetHooks(const ObjectHooks& hooks) {
    g_hooks = hooks;
}

const ObjectHooks& Object_Hooks() {
    return g_hooks;
}

CEvent* Event_Find(int objectIndex, int type, int number, int* ownerIndex) {
    CGameObject* object = Object_Lookup(objectIndex);
    return object != nullptr ? object->FindEventOwner(type, number, ownerIndex) : nullptr;
}

// ---- Builtins ----

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, ObjectArgument(argc, args) != nullptr ? 1.0 : 0.0);
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetString(&result, argc >= 1 ? Object_GetName(QVGI32(args, 0)) : "<undefined>");
}

void F_ObjectAdd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, Object_Add());
}

void F_ObjectDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    int index = argc >= 1 ? QVGI32(args, 0) : -1;
    if (!Object_Exists(index)) {
        ScriptHost()->Runner_ReportError("Trying to delete non-existing object.", false);
        RValue_SetReal(&result, 0.0);
        return;
    }
    Object_Delete(index);
    RValue_SetReal(&result, 1.0);
}

void F_ObjectEventAdd(RValue&, CInstance*, CInstance*, int, RValue*) {
    DebugConsole->Output("object_event_add :: deprecated function\n");
}

void F_ObjectEventClear(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    if (object == nullptr || argc < 3) return;
    // GetEvent does not climb to parents, so clearing cannot remove a handler that the object
    // merely inherits.
    CEvent* event = object->GetEvent(QVGI32(args, 1), QVGI32(args, 2));
    if (event == nullptr) return;
    event->Clear();
    BuildEventLists();
}

void F_ObjectGetSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    RValue_SetReal(&result, object != nullptr ? object->m_spriteIndex : -1);
}

void F_ObjectGetSolid(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    RValue_SetReal(&result, object != nullptr && (object->m_flags & OBJECT_FLAG_SOLID) != 0 ? 1.0 : 0.0);
}

void F_ObjectGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    RValue_SetReal(&result, object != nullptr && (object->m_flags & OBJECT_FLAG_VISIBLE) != 0 ? 1.0 : 0.0);
}

void F_ObjectGetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    // The result -1 for a missing object cannot be told from a real depth of -1.
    RValue_SetReal(&result, object != nullptr ? object->m_depth : -1);
}

void F_ObjectGetPersistent(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    RValue_SetReal(&result, object != nullptr && (object->m_flags & OBJECT_FLAG_PERSISTENT) != 0 ? 1.0 : 0.0);
}

void F_ObjectGetMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    RValue_SetReal(&result, object != nullptr ? object->m_maskIndex : -1);
}

void F_ObjectGetParent(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    RValue_SetReal(&result, object != nullptr ? object->m_parentIndex : -1);
}

void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    RValue_SetReal(&result, object != nullptr && object->m_usesPhysics ? 1.0 : 0.0);
}

// The result is set to 0 first, so every early return means no. The object itself does not count
// as its own ancestor.
void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0.0);
    CGameObject* object = ObjectArgument(argc, args);
    if (object == nullptr || argc < 2) return;
    int ancestor = QVGI32(args, 1);
    // A parent index on the way that names no object ends the search.
    for (int steps = ChainLimit(); steps > 0 && object->m_parentIndex >= 0; --steps) {
        object = Object_Lookup(object->m_parentIndex);
        if (object == nullptr) return;
        if (object->m_index == ancestor) {
            RValue_SetReal(&result, 1.0);
            return;
        }
    }
}

void F_ObjectSetSprite(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    if (object != nullptr && argc >= 2) object->m_spriteIndex = QVGI32(args, 1);
}

void F_ObjectSetSolid(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    SetFlag(argc, args, OBJECT_FLAG_SOLID);
}

void F_ObjectSetVisible(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    SetFlag(argc, args, OBJECT_FLAG_VISIBLE);
}

void F_ObjectSetDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    if (object != nullptr && argc >= 2) object->m_depth = QVGI32(args, 1);
}

void F_ObjectSetPersistent(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    SetFlag(argc, args, OBJECT_FLAG_PERSISTENT);
}

void F_ObjectSetMask(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CGameObject* object = ObjectArgument(argc, args);
    if (object != nullptr && argc >= 2) object->m_maskIndex = QVGI32(args, 1);
}

// Changes the parent of an object at run time. The checks come before any change, so a refused
// call leaves the lists and links as they were. A negative parent detaches the object.
void F_ObjectSetParent(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    int index = QVGI32(args, 0);
    int parent = QVGI32(args, 1);
    if (index == parent) return;
    CGameObject* object = Object_Lookup(index);
    if (object == nullptr) return;
    if (parent < 0) {
        object->MoveFamilyToParent(nullptr);
        object->m_parentIndex = -1;
        object->m_pParent = nullptr;
        Object_EventsChanged();
        BuildEventLists();
        return;
    }
    CGameObject* parentObject = Object_Lookup(parent);
    if (parentObject == nullptr) {
        ScriptHost()->Runner_ReportError("Setting a non-existing parent.", false);
        return;
    }
    // If object 1 has parent 0, giving object 0 the parent 1 is refused here, since 1 descends
    // from 0. The case of an object as its own parent was handled above, because IsDescendantOf
    // does not count the object itself.
    if (parentObject->IsDescendantOf(index)) {
        ScriptHost()->Runner_ReportError("Creating a cycle in the parent relation.", false);
        return;
    }
    // The lists move first, while m_pParent still leads to the old ancestors. The index and the
    // pointer then change together, and the counter rises before the rebuild so that lookups made
    // during it follow the new chain.
    object->MoveFamilyToParent(parentObject);
    object->m_parentIndex = parent;
    object->m_pParent = parentObject;
    Object_EventsChanged();
    BuildEventLists();
}

// Each entry gives the script name, the routine and its argument count. The routines that read
// arguments check argc themselves as well.
const ObjectBuiltinEntry Object_Builtins[] = {
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_name", F_ObjectGetName, 1},
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_event_add", F_ObjectEventAdd, 4},
    {"object_event_clear", F_ObjectEventClear, 3},
    {"object_get_sprite", F_ObjectGetSprite, 1},
    {"object_get_solid", F_ObjectGetSolid, 1},
    {"object_get_visible", F_ObjectGetVisible, 1},
    {"object_get_depth", F_ObjectGetDepth, 1},
    {"object_get_persistent", F_ObjectGetPersistent, 1},
    {"object_get_mask", F_ObjectGetMask, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2},
    {"object_set_solid", F_ObjectSetSolid, 2},
    {"object_set_visible", F_ObjectSetVisible, 2},
    {"object_set_depth", F_ObjectSetDepth, 2},
    {"object_set_persistent", F_ObjectSetPersistent, 2},
    {"object_set_mask", F_ObjectSetMask, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
};
const int Object_BuiltinCount = static_cast<int>(sizeof(Object_Builtins) / sizeof(Object_Builtins[0]));

void Object_RegisterFunctions() {
    for (int i = 0; i < Object_BuiltinCount; ++i)
        Builtin_Register(Object_Builtins[i].name, Object_Builtins[i].routine, Object_Builtins[i].argCount);
}
