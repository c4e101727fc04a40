// Collision and instance queries: the walks over the current room's
// instances behind the collision_*, instance_position, instance_nearest,
// instance_place, instance_number, place_*, move_contact_*, move_outside_*,
// move_bounce_* and position_* builtins.
//
// A target is -3 (every instance of the room's active list), an instance id
// of 100000 or more, or an object index (that object's instances and its
// descendants'). Self and other (-1, -2) are not translated here; the
// builtins do that where they accept them. A usable candidate is neither
// marked for deletion nor deactivated.
#pragma once

#include <cstdint>

#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"

constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t TARGET_FIRST_ID = 100000;

inline bool Instance_IsUsable(const CInstance* instance) {
    return instance != nullptr && !instance->m_marked && !instance->m_deactivated;
}

// The current room's active list; null without a running room.
CInstanceList* Collision_ActiveList();

// Hands every instance of the target to visit, in list order, until visit
// answers true; returns that instance, else null. Each successor is read
// before its predecessor is visited. No usability test is made here.
template <typename Visit>
CInstance* Collision_Walk(int32_t target, Visit&& visit) {
    if (target == TARGET_ALL) {
        CInstanceList* list = Collision_ActiveList();
        CInstance* instance = list != nullptr ? list->m_pFirst : nullptr;
        while (instance != nullptr) {
            CInstance* next = instance->m_pNext;
            if (visit(instance)) return instance;
            instance = next;
        }
        return nullptr;
    }
    if (target >= TARGET_FIRST_ID) {
        CInstance* instance = InstanceHash_Find(target);
        return instance != nullptr && visit(instance) ? instance : nullptr;
    }
    CGameObject* object = Object_Lookup(target);
    ObjectInstanceNode* node = object != nullptr ? object->m_familyInstances.head : nullptr;
    while (node != nullptr) {
        ObjectInstanceNode* next = node->next;
        if (visit(node->instance)) return node->instance;
        node = next;
    }
    return nullptr;
}

// The first usable candidate of the target (self skipped when notme) that
// contains the point, overlaps the rectangle, the ellipse inscribed in it, or
// the segment; null when none. With notme, a target naming the caller's own
// id gives none at once.
CInstance* Command_CollisionPoint(CInstance* self, double x, double y, int32_t target, bool precise, bool notme);
CInstance* Command_CollisionRectangle(CInstance* self, double x1, double y1, double x2, double y2, int32_t target,
                                      bool precise, bool notme);
CInstance* Command_CollisionEllipse(CInstance* self, double x1, double y1, double x2, double y2, int32_t target,
                                    bool precise, bool notme);
CInstance* Command_CollisionLine(CInstance* self, double x1, double y1, double x2, double y2, int32_t target,
                                 bool precise, bool notme);

// The first usable candidate whose mask contains the point precisely.
CInstance* Command_InstancePosition(double x, double y, int32_t target);
bool Command_PositionMeeting(double x, double y, int32_t target);
// The usable candidate whose position lies nearest to (furthest from) the
// point; the first found wins ties; an instance id gives none.
CInstance* Command_InstanceNearest(double x, double y, int32_t target);
CInstance* Command_InstanceFurthest(double x, double y, int32_t target);
// The number of usable candidates; for an object, also the usable instances
// whose pending change of object is to exactly that object (the script
// host's list of pending object changes).
int32_t Command_InstanceNumber(int32_t target);

// Tests with self placed at (x, y): its position is set there, the test
// runs, and the old position is set back.
CInstance* Command_InstancePlace(CInstance* self, double x, double y, int32_t target);
bool Command_PlaceMeeting(CInstance* self, int32_t target, double x, double y);
bool Command_PlaceEmpty(CInstance* self, double x, double y);
bool Command_PlaceFree(CInstance* self, double x, double y);

// Movement against solid instances, or against all instances with `all`.
// A maximum distance of 0 or less allows 1000 one-pixel steps.
void Command_MoveContact(CInstance* self, double direction, double maxDistance, bool all);
// True when self ends in a free place.
bool Command_MoveOutside(CInstance* self, double direction, double maxDistance, bool all);
void Command_MoveBounce(CInstance* self, bool advanced, bool all);

// Every instance of the active list whose mask contains the point.
void Command_PositionDestroy(double x, double y);
void Command_PositionChange(double x, double y, int32_t objectIndex, bool performEvents);
