// The instance, collision and activation builtins of the game family.
#include "runner/collision_queries.h"
#include "runner/commands.h"
#include "runner/event.h"
#include "runner/function_game.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/sprite_queries.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace {

// Lookup builtins pass their answer through here, so a script gets a number in either case: the
// instance's id, or TARGET_NOONE when the search came back null.
void SetInstanceResult(RValue& result, const CInstance* instance) {
    RValue_SetReal(&result, instance != nullptr ? instance->m_id : TARGET_NOONE);
}

// Whether the instance's object is the object index or descends from it.
bool IsOfObject(const CInstance* instance, int32_t objectIndex) {
    // An exact match is answered without a table lookup; only a different index needs the parent
    // chain.
    if (instance->m_objectIndex == objectIndex) return true;
    CGameObject* object = Object_Lookup(instance->m_objectIndex);
    // An object index with no record in the table counts as descending from nothing, so the answer
    // is false and not a crash.
    return object != nullptr && object->IsDescendantOf(objectIndex);
}

// Null until a hook is installed, so both places that call it test it first.
ActivationChangeHook g_activationChange = nullptr;

// Visitor for Object_VisitInstances: true goes on to the next instance, false ends the visit. This
// is the reverse of the Collision_Walk predicates below, where true ends the walk. The context
// must point to the caller's bool, which is written only on a hit.
bool StopAtUsable(CInstance* instance, void* context) {
    if (!Instance_IsUsable(instance)) return true;
    *static_cast<bool*>(context) = true;
    return false;
}

// A live instance of the object activated since the step last applied its
// pending lists.
bool Instance_ExistsActivated(int32_t objectIndex) {
    // Starts false because the visitor writes nothing when the list is empty or holds no usable
    // instance.
    bool found = false;
    ScriptHost()->Object_VisitInstances(objectIndex, InstanceListKind::PendingActivationFamily, StopAtUsable, &found);
    return found;
}

// Hands every instance of the room (active list, then deactivated list) that
// `wanted` accepts to visit. Changing a flag does not move an instance
// between the lists, so the walk may change flags as it goes.
template <typename Wanted, typename Visit>
void Collect(Wanted&& wanted, Visit&& visit) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    // Both lists are needed because an instance's flag can be ahead of its list: one deactivated
    // earlier in the same step may still sit in the active list, and activating everything must
    // find it there. The lists therefore only supply candidates, and `wanted` decides by the
    // instance's current state.
    for (CInstanceList* from : {&room->m_active, &room->m_deactivated}) {
        CInstance* instance = from->m_pFirst;
        while (instance != nullptr) {
            // The link is read before the visitor runs, so the walk does not depend on what the
            // visitor does to this instance's link.
            CInstance* next = instance->m_pNext;
            if (wanted(instance)) visit(instance);
            instance = next;
        }
    }
}

// The live instances of the room.
template <typename Visit>
void Instance_CollectActive(Visit&& visit) {
    // Usability is judged instance by instance over both lists, so one already switched off in
    // this step is passed over even if it has not yet been moved.
    Collect(Instance_IsUsable, visit);
}

// The deactivated instances of the room that are not marked.
template <typename Visit>
void Instance_CollectDeactivated(Visit&& visit) {
    // Leaving marked instances out here keeps the activate builtins that walk the room from
    // switching one back on.
    Collect([](CInstance* instance) { return instance->m_deactivated && !instance->m_marked; }, visit);
}

// The rectangle the region builtins test against, its edges formed in single
// precision and compared in double so that large box coordinates stay exact.
struct ActivationRegion {
    double left;
    double top;
    double right;
    double bottom;
};

ActivationRegion RegionFromArgs(RValue* args) {
    const float left = QVGF(args, 0);
    const float top = QVGF(args, 1);
    const float width = QVGF(args, 2);
    const float height = QVGF(args, 3);
    // Storing the sum in a float rounds it before it is widened to double. For example, left
    // 16777216 and width 1 give a right edge of 16777216, since a float cannot hold 16777217.
    const float right = left + width;
    const float bottom = top + height;
    return {left, top, right, bottom};
}

// Whether the instance lies wholly outside the region: its bounding box when
// it has a sprite or a mask, else its position. Touching counts as inside.
bool OutsideRegion(CInstance* instance, const ActivationRegion& region) {
    // Only the success of the query matters; the info it fills is not read. The mask is asked
    // about only when the sprite index gives nothing.
    SpriteInfo info{};
    if (SpriteQueries()->Sprite_GetInfo(instance->m_spriteIndex, &info) ||
        SpriteQueries()->Sprite_GetInfo(instance->m_maskIndex, &info)) {
        // The box is refreshed before it is read, so the test does not rest on one computed before
        // the instance last moved.
        instance->UpdateBoundingBox();
        const InstanceBBox& box = instance->m_bbox;
        // One separating side is enough to be outside. The comparisons are strict, which is what
        // makes touching count as inside: with a region ending at 100, a box starting at 100 is
        // not outside, while one starting at 101 is.
        return region.left > box.right || box.left > region.right || region.top > box.bottom || box.top > region.bottom;
    }
    // The same four strict tests with the box shrunk to a point, so a position exactly on an edge
    // is inside too.
    return region.left > instance->m_x || instance->m_x > region.right || region.top > instance->m_y ||
           instance->m_y > region.bottom;
}

}  // namespace

// ---- Shared operations ----

int32_t Command_CreateInstanceId(float x, float y, int32_t objectIndex) {
    CInstance* instance = Command_CreateInstance(objectIndex, x, y);
    return instance != nullptr ? instance->m_id : -1;
}

// The order of the tests matters: the special negative targets come first, then instance ids, and
// what remains is either another negative number, which is false, or an object index. Only the
// object case also looks at pending activations, and only when the walk found no usable instance.
bool Instance_Exists(CInstance* self, CInstance* other, int32_t target) {
    if (target == TARGET_ALL) return Collision_Walk(TARGET_ALL, Instance_IsUsable) != nullptr;
    if (target == TARGET_SELF) return Instance_IsUsable(self);
    if (target == TARGET_OTHER) return Instance_IsUsable(other);
    if (target >= TARGET_FIRST_ID) return Instance_IsUsable(InstanceHash_Find(target));
    if (target < 0 || !Object_Exists(target)) return false;
    return Collision_Walk(target, Instance_IsUsable) != nullptr || Instance_ExistsActivated(target);
}

// Handing back the old hook lets a caller put it back later. Passing null is allowed and leaves
// only the flag being changed.
ActivationChangeHook Instance_SetActivationChangeHook(ActivationChangeHook hook) {
    ActivationChangeHook previous = g_activationChange;
    g_activationChange = hook;
    return previous;
}

// The flag is set before the hook runs, so the hook sees the new state. The hook is called even if
// the flag was already set, so it has to cope with repeated calls for one instance.
void Instance_Deactivate(CInstance* instance) {
    if (instance == nullptr) return;
    instance->m_deactivated = true;
    if (g_activationChange != nullptr) g_activationChange(instance);
}

// Mirrors Instance_Deactivate. It does not look at m_marked itself; the builtins below filter
// marked instances before calling it.
void Instance_Activate(CInstance* instance) {
    if (instance == nullptr) return;
    instance->m_deactivated = false;
    if (g_activationChange != nullptr) g_activationChange(instance);
}

// ---- Collision shapes ----

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const int32_t target = QVGI32(args, 2);
    const bool precise = QVGB(args, 3);
    const bool notme = QVGB(args, 4);
    SetInstanceResult(result, Command_CollisionPoint(self, x, y, target, precise, notme));
}

void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x1 = QVGF(args, 0);
    const float y1 = QVGF(args, 1);
    const float x2 = QVGF(args, 2);
    const float y2 = QVGF(args, 3);
    const int32_t target = QVGI32(args, 4);
    const bool precise = QVGB(args, 5);
    const bool notme = QVGB(args, 6);
    SetInstanceResult(result, Command_CollisionRectangle(self, x1, y1, x2, y2, target, precise, notme));
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const float r = QVGF(args, 2);
    const int32_t target = QVGI32(args, 3);
    const bool precise = QVGB(args, 4);
    const bool notme = QVGB(args, 5);
    // A circle is tested as the ellipse filling its bounding square: centre (50, 40) with radius
    // 10 becomes the corners (40, 30) and (60, 50).
    const float x1 = x - r;
    const float y1 = y - r;
    const float x2 = x + r;
    const float y2 = y + r;
    SetInstanceResult(result, Command_CollisionEllipse(self, x1, y1, x2, y2, target, precise, notme));
}

void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x1 = QVGF(args, 0);
    const float y1 = QVGF(args, 1);
    const float x2 = QVGF(args, 2);
    const float y2 = QVGF(args, 3);
    const int32_t target = QVGI32(args, 4);
    const bool precise = QVGB(args, 5);
    const bool notme = QVGB(args, 6);
    SetInstanceResult(result, Command_CollisionEllipse(self, x1, y1, x2, y2, target, precise, notme));
}

void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x1 = QVGF(args, 0);
    const float y1 = QVGF(args, 1);
    const float x2 = QVGF(args, 2);
    const float y2 = QVGF(args, 3);
    const int32_t target = QVGI32(args, 4);
    const bool precise = QVGB(args, 5);
    const bool notme = QVGB(args, 6);
    SetInstanceResult(result, Command_CollisionLine(self, x1, y1, x2, y2, target, precise, notme));
}

// ---- Finding and counting ----

void F_InstanceFind(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t target = QVGI32(args, 0);
    const int32_t n = QVGI32(args, 1);
    CInstance* found = nullptr;
    // An instance id names at most one instance, so only n = 0 can find it. A negative n skips
    // both branches and gives TARGET_NOONE.
    if (n >= 0 && target >= TARGET_FIRST_ID) {
        CInstance* instance = InstanceHash_Find(target);
        if (n == 0 && Instance_IsUsable(instance)) found = instance;
    } else if (n >= 0) {
        // Starts at -1 so that the first usable instance gets number 0. With n = 1 and the
        // instances usable, unusable, usable, the counter goes 0, 0, 1 and the walk stops at the
        // third.
        int32_t counter = -1;
        found = Collision_Walk(target, [&](CInstance* instance) {
            if (Instance_IsUsable(instance)) ++counter;
            // An unusable instance cannot be returned: it leaves the counter as it was, and had
            // that value equalled n the walk would have ended earlier.
            return counter == n;
        });
    }
    SetInstanceResult(result, found);
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    RValue_SetReal(&result, Instance_Exists(self, other, QVGI32(args, 0)) ? 1.0 : 0.0);
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = QVGI32(args, 0);
    // Self and other are settled here because Command_InstanceNumber is given only the target and
    // could not tell which instances they mean.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        RValue_SetReal(&result, Instance_IsUsable(target == TARGET_SELF ? self : other) ? 1.0 : 0.0);
        return;
    }
    RValue_SetReal(&result, Command_InstanceNumber(target));
}

void F_InstancePosition(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const int32_t target = QVGI32(args, 2);
    SetInstanceResult(result, Command_InstancePosition(x, y, target));
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const int32_t target = QVGI32(args, 2);
    SetInstanceResult(result, Command_InstanceNearest(x, y, target));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const int32_t target = QVGI32(args, 2);
    SetInstanceResult(result, Command_InstanceFurthest(x, y, target));
}

void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const int32_t target = QVGI32(args, 2);
    // Unlike the three lookups before it, this one passes self, because the caller is the instance
    // being tried at the given point.
    SetInstanceResult(result, Command_InstancePlace(self, x, y, target));
}

// ---- Creation, change and destruction ----

void F_InstanceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const int32_t objectIndex = QVGI32(args, 2);
    RValue_SetReal(&result, Command_CreateInstanceId(x, y, objectIndex));
}

void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const bool performEvent = QVGB(args, 0);
    CRoom* room = Room_Current();
    // With no caller or no current room nothing is made, and the result stays as it came.
    if (self == nullptr || room == nullptr) return;
    CInstance* copy = room->CreateInstance(self->m_x, self->m_y, self->m_objectIndex);
    // The new id is kept aside and written back after CopyFrom, so the copy ends up with the id it
    // was created under, whatever CopyFrom writes. Without this it could share the original's id,
    // and lookups by id would be ambiguous.
    const int32_t id = copy->m_id;
    copy->CopyFrom(self, true);
    copy->m_id = id;
    // Entered after CopyFrom, so the copy already carries its copied fields when it joins the
    // depth changes.
    InstanceWorld()->Step_AddDepthChange(copy);
    if (performEvent) {
        // The copy is both self and other in its create event. The created flag is set only after
        // the event has run; without performEvent this routine does not touch it.
        PerformEventForInstance(copy, copy, EVENT_CREATE, 0);
        copy->m_created = true;
    }
    // Reports the saved id and does not read the copy again after its create event has run.
    RValue_SetReal(&result, id);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t objectIndex = QVGI32(args, 0);
    const bool performEvents = QVGB(args, 1);
    Command_ChangeInstance(self, objectIndex, performEvents);
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance*, int, RValue*) {
    Command_DestroyInstance(self);
}

void F_InstanceSprite(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_SetInstanceSprite(self, QVGI32(args, 0));
}

// ---- Positions ----

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    // Emptiness is the negated meeting test against all instances, so the two builtins agree about
    // what occupies a point.
    RValue_SetReal(&result, Command_PositionMeeting(x, y, TARGET_ALL) ? 0.0 : 1.0);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    int32_t target = QVGI32(args, 2);
    // Command_PositionMeeting receives neither self nor other, so these targets are turned into
    // concrete ids first. If the instance is null, the target is passed on unchanged.
    if (target == TARGET_SELF && self != nullptr) target = self->m_id;
    if (target == TARGET_OTHER && other != nullptr) target = other->m_id;
    RValue_SetReal(&result, Command_PositionMeeting(x, y, target) ? 1.0 : 0.0);
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    Command_PositionDestroy(x, y);
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const int32_t objectIndex = QVGI32(args, 2);
    const bool performEvents = QVGB(args, 3);
    Command_PositionChange(x, y, objectIndex, performEvents);
}

// ---- Deactivation and activation ----

void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const bool notme = QVGB(args, 0);
    // The caller is switched off with the rest and switched on again below, which keeps the walk
    // free of a special case. The hook may thus see the caller twice, but its flag ends up clear.
    Instance_CollectActive(Instance_Deactivate);
    if (notme && self != nullptr && !self->m_marked) Instance_Activate(self);
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = QVGI32(args, 0);
    // These targets act directly on the given instance, without the usability test that the id
    // branch makes; a null one is ignored by Instance_Deactivate.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        Instance_Deactivate(target == TARGET_SELF ? self : other);
        return;
    }
    if (target >= TARGET_FIRST_ID) {
        CInstance* instance = InstanceHash_Find(target);
        if (Instance_IsUsable(instance)) Instance_Deactivate(instance);
        return;
    }
    // An unknown object index ends here, before the room is walked for nothing.
    if (target != TARGET_ALL && !Object_Exists(target)) return;
    Instance_CollectActive([&](CInstance* instance) {
        // An object target also covers its descendants: naming a parent object deactivates
        // instances of its children.
        if (target == TARGET_ALL || IsOfObject(instance, target)) Instance_Deactivate(instance);
    });
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const ActivationRegion region = RegionFromArgs(args);
    const bool inside = QVGB(args, 4);
    const bool notme = QVGB(args, 5);
    Instance_CollectActive([&](CInstance* instance) {
        // The inequality selects the wanted side. With inside true, an instance within the region
        // gives false != true and is deactivated; with inside false, one wholly outside gives true
        // != false and is deactivated.
        if (OutsideRegion(instance, region) != inside) Instance_Deactivate(instance);
    });
    // The region may have spared the caller, so the flag is tested to avoid a needless hook call.
    // A caller that was already deactivated before this builtin ran is activated as well.
    if (notme && self != nullptr && !self->m_marked && self->m_deactivated) Instance_Activate(self);
}

void F_InstanceActivateAll(RValue&, CInstance*, CInstance*, int, RValue*) {
    Instance_CollectDeactivated(Instance_Activate);
}

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = QVGI32(args, 0);
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* instance = target == TARGET_SELF ? self : other;
        // Does not ask whether the instance was deactivated, so the hook also runs for one that is
        // already active.
        if (instance != nullptr && !instance->m_marked) Instance_Activate(instance);
        return;
    }
    if (target >= TARGET_FIRST_ID) {
        CInstance* instance = InstanceHash_Find(target);
        // Here only an actual change gets through: an unknown id, a marked instance or one already
        // active is left alone.
        if (instance != nullptr && !instance->m_marked && instance->m_deactivated) Instance_Activate(instance);
        return;
    }
    if (target != TARGET_ALL && !Object_Exists(target)) return;
    Instance_CollectDeactivated([&](CInstance* instance) {
        if (target == TARGET_ALL || IsOfObject(instance, target)) Instance_Activate(instance);
    });
}

void F_InstanceActivateRegion(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const ActivationRegion region = RegionFromArgs(args);
    const bool inside = QVGB(args, 4);
    Instance_CollectDeactivated([&](CInstance* instance) {
        // The same selection as in F_InstanceDeactivateRegion, applied to deactivated instances:
        // inside true activates those within or touching the region, inside false those wholly
        // outside it. There is no notme argument here.
        if (OutsideRegion(instance, region) != inside) Instance_Activate(instance);
    });
}
