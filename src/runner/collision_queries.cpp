/*
 * Finds out which instances lie at a place or touch a shape, and moves, destroys or changes
 * instances by the answers. The queries hand Collision_Walk a lambda that returns true to stop at
 * a hit and false to go on, and that adds the tests the walk leaves out. The place tests put self
 * at the asked position through a PlacedAt guard, walk, and let the guard set it back. The
 * movement commands probe through FreeAt, which rests on those place tests, so between probes self
 * stands where the command last set it.
 */
#include "runner/collision_queries.h"

#include <cmath>

#include "core/number_conv.h"
#include "runner/commands.h"
#include "runner/event.h"
#include "script/runner_hooks.h"
#include "script/vm_error.h"

namespace {

// Pi to eight digits, so the cosine of 90 degrees comes out near -0.00000002 instead of 0. Added
// to a float position such as 100, that remainder is rounded away.
constexpr double kMovePi = 3.1415927;
constexpr int32_t kDefaultMoveSteps = 1000;
// Probes lie 10 degrees apart, so 35 of them reach 350 degrees from the start, one short of the
// full turn back to it.
constexpr int kBounceProbes = 35;

// Moves self to (x, y) for the length of one test.
class PlacedAt {
public:
    // The old position is saved by the initialisers, before the body moves self. self must not be
    // null and has to outlive the guard.
    PlacedAt(CInstance* self, double x, double y) : m_self(self), m_x(self->m_x), m_y(self->m_y) {
        self->SetPosition(Instance_ToFloat(x), Instance_ToFloat(y));
    }
    ~PlacedAt() { m_self->SetPosition(m_x, m_y); }
    // A copied guard would set the position back a second time, at the end of its own life.
    PlacedAt(const PlacedAt&) = delete;
    PlacedAt& operator=(const PlacedAt&) = delete;

private:
    CInstance* m_self;
    float m_x;
    float m_y;
};

// Whether self meets any usable instance of the active list (only solid ones
// unless `all`) where it stands.
bool MeetsAny(CInstance* self, bool all) {
    return Collision_Walk(TARGET_ALL, [&](CInstance* other) {
               // The flag tests come before the mask test, so non-solid instances cost no mask
               // work when `all` is false.
               return Instance_IsUsable(other) && (all || other->m_solid) && self->CollidesWithInstance(other, true);
           }) != nullptr;
}

bool FreeAt(CInstance* self, double x, double y, bool all) {
    return all ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y);
}

int32_t StepCount(double maxDistance) {
    return maxDistance <= 0.0 ? kDefaultMoveSteps : Num_RoundToInt32(maxDistance);
}

// Shared by the shape queries; test is the shape check and runs last, on candidates that passed
// the others. The early return saves the lookup when the target is self's own id; the lambda still
// has to skip self for an object index or -3. self may be null, as Command_InstancePosition passes
// it.
template <typename Test>
CInstance* FirstCandidate(CInstance* self, int32_t target, bool notme, Test&& test) {
    if (notme && self != nullptr && target >= TARGET_FIRST_ID && target == self->m_id) return nullptr;
    return Collision_Walk(target, [&](CInstance* candidate) {
        return Instance_IsUsable(candidate) && !(notme && candidate == self) && test(candidate);
    });
}

// A plain function and not a lambda with captures, because the host takes a function pointer and a
// context; context must point to the int32_t count.
bool CountIfUsable(CInstance* instance, void* context) {
    if (Instance_IsUsable(instance)) ++*static_cast<int32_t*>(context);
    return true;
}

}  // namespace

CInstanceList* Collision_ActiveList() {
    CRoom* room = Room_Current();
    return room != nullptr ? &room->m_active : nullptr;
}

// ---- Shapes ----

CInstance* Command_CollisionPoint(CInstance* self, double x, double y, int32_t target, bool precise, bool notme) {
    return FirstCandidate(self, target, notme,
                          [&](CInstance* candidate) { return candidate->CollidesWithPoint(x, y, precise); });
}

CInstance* Command_CollisionRectangle(CInstance* self, double x1, double y1, double x2, double y2, int32_t target,
                                      bool precise, bool notme) {
    return FirstCandidate(self, target, notme, [&](CInstance* candidate) {
        return candidate->CollidesWithRectangle(x1, y1, x2, y2, precise);
    });
}

CInstance* Command_CollisionEllipse(CInstance* self, double x1, double y1, double x2, double y2, int32_t target,
                                    bool precise, bool notme) {
    return FirstCandidate(self, target, notme, [&](CInstance* candidate) {
        return candidate->CollidesWithEllipse(x1, y1, x2, y2, precise);
    });
}

CInstance* Command_CollisionLine(CInstance* self, double x1, double y1, double x2, double y2, int32_t target,
                                 bool precise, bool notme) {
    return FirstCandidate(self, target, notme,
                          [&](CInstance* candidate) { return candidate->CollidesWithLine(x1, y1, x2, y2, precise); });
}

// ---- Instances at a point ----

CInstance* Command_InstancePosition(double x, double y, int32_t target) {
    // No self is passed and notme is false, so the instance that asks can itself be the answer.
    return FirstCandidate(nullptr, target, false,
                          [&](CInstance* candidate) { return candidate->CollidesWithPoint(x, y, true); });
}

bool Command_PositionMeeting(double x, double y, int32_t target) {
    return Command_InstancePosition(x, y, target) != nullptr;
}

CInstance* Command_InstanceNearest(double x, double y, int32_t target) {
    if (target >= TARGET_FIRST_ID) return nullptr;
    CInstance* best = nullptr;
    double bestDistance = 0.0;
    Collision_Walk(target, [&](CInstance* candidate) {
        if (!Instance_IsUsable(candidate)) return false;
        const double dx = static_cast<double>(candidate->m_x) - x;
        const double dy = static_cast<double>(candidate->m_y) - y;
        // Squared distances sort the same way as real ones, so no square root is needed: from (0,
        // 0), a candidate at (3, 4) scores 25 and beats one at (6, 0) with 36.
        const double distance = dx * dx + dy * dy;
        if (best == nullptr || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
        // False even after a new best, so that the walk goes on to the end of the list.
        return false;
    });
    return best;
}

CInstance* Command_InstanceFurthest(double x, double y, int32_t target) {
    if (target >= TARGET_FIRST_ID) return nullptr;
    CInstance* best = nullptr;
    // Below any squared distance, so a first candidate lying exactly on the point, at distance 0,
    // is still taken.
    double bestDistance = -1.0;
    Collision_Walk(target, [&](CInstance* candidate) {
        if (!Instance_IsUsable(candidate)) return false;
        const double dx = static_cast<double>(candidate->m_x) - x;
        const double dy = static_cast<double>(candidate->m_y) - y;
        const double distance = dx * dx + dy * dy;
        if (distance > bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
        return false;
    });
    return best;
}

int32_t Command_InstanceNumber(int32_t target) {
    int32_t count = 0;
    // An index without an object ends here, before the walk and before the script host is asked
    // about it.
    if (target != TARGET_ALL && target < TARGET_FIRST_ID && !Object_Exists(target)) return 0;
    Collision_Walk(target, [&](CInstance* candidate) {
        if (Instance_IsUsable(candidate)) ++count;
        return false;
    });
    if (target != TARGET_ALL && target < TARGET_FIRST_ID)
        ScriptHost()->Object_VisitInstances(target, InstanceListKind::PendingObjectChange, CountIfUsable, &count);
    return count;
}

// ---- Self placed elsewhere ----

CInstance* Command_InstancePlace(CInstance* self, double x, double y, int32_t target) {
    if (self == nullptr) return nullptr;
    // Lives until the function returns, so the whole walk tests self at (x, y) and the old
    // position is back before the caller sees the result.
    PlacedAt placed(self, x, y);
    return Collision_Walk(target, [&](CInstance* candidate) {
        return Instance_IsUsable(candidate) && self->CollidesWithInstance(candidate, true);
    });
}

bool Command_PlaceMeeting(CInstance* self, int32_t target, double x, double y) {
    return Command_InstancePlace(self, x, y, target) != nullptr;
}

bool Command_PlaceEmpty(CInstance* self, double x, double y) {
    // Without a self there is nothing to collide, so the place counts as empty; Command_PlaceFree
    // answers alike.
    if (self == nullptr) return true;
    PlacedAt placed(self, x, y);
    return !MeetsAny(self, true);
}

bool Command_PlaceFree(CInstance* self, double x, double y) {
    if (self == nullptr) return true;
    PlacedAt placed(self, x, y);
    return !MeetsAny(self, false);
}

// ---- Movement ----

void Command_MoveContact(CInstance* self, double direction, double maxDistance, bool all) {
    // Self has to start in a free place; if it already overlaps something, it is not moved.
    if (self == nullptr || !FreeAt(self, self->m_x, self->m_y, all)) return;
    const double r = direction * kMovePi / 180.0;
    const double dx = std::cos(r);
    // Negated because y grows downwards while directions turn counter-clockwise: 90 degrees gives
    // dy = -1, one pixel up.
    const double dy = -std::sin(r);
    const int32_t count = StepCount(maxDistance);
    for (int32_t i = 0; i < count; ++i) {
        const double x = self->m_x + dx;
        const double y = self->m_y + dy;
        // The step is tested before it is taken, so self stops at the last free place. If the
        // fourth step would be blocked, it ends three steps along.
        if (!FreeAt(self, x, y, all)) break;
        self->SetPosition(Instance_ToFloat(x), Instance_ToFloat(y));
    }
}

bool Command_MoveOutside(CInstance* self, double direction, double maxDistance, bool all) {
    if (self == nullptr) return false;
    const double r = direction * kMovePi / 180.0;
    const double dx = std::cos(r);
    const double dy = -std::sin(r);
    const int32_t count = StepCount(maxDistance);
    bool free = FreeAt(self, self->m_x, self->m_y, all);
    // The reverse of Command_MoveContact: each step is taken first and tested afterwards. A self
    // that is free at once does not move, and one still blocked after the last step stays where
    // that step left it.
    for (int32_t i = 0; !free && i < count; ++i) {
        self->SetPosition(Instance_ToFloat(self->m_x + dx), Instance_ToFloat(self->m_y + dy));
        free = FreeAt(self, self->m_x, self->m_y, all);
    }
    return free;
}

void Command_MoveBounce(CInstance* self, bool advanced, bool all) {
    if (self == nullptr) return;
    bool blocked = false;
    // Already overlapping: the probes below start from the previous position, and blocked makes
    // sure the advanced branch turns self even if the way ahead looks free from there.
    if (!FreeAt(self, self->m_x, self->m_y, all)) {
        self->SetPosition(self->m_xPrevious, self->m_yPrevious);
        blocked = true;
    }

    const double x = self->m_x;
    const double y = self->m_y;
    if (advanced) {
        // The heading is rounded to a multiple of 10 degrees, so 93 is probed around 90.
        const double base = 10.0 * Num_RoundToInt32(self->m_direction / 10.0);
        const double speed = self->m_speed;
        // Tests the place self would reach from (x, y) in one step at its present speed along the
        // given angle.
        auto freeAlong = [&](double angle) {
            const double r = angle * kMovePi / 180.0;
            return FreeAt(self, x + speed * std::cos(r), y - speed * std::sin(r), all);
        };
        double a = base;
        for (int i = 0; i < kBounceProbes; ++i) {
            a -= 10.0;
            if (freeAlong(a)) break;
            blocked = true;
        }
        // The first free angle on the decreasing side; the loop below finds its partner on the
        // increasing side. If a side has no free angle, its value ends 350 degrees away from base.
        const double lower = a;
        a = base;
        bool firstFree = false;
        for (int i = 0; i < kBounceProbes; ++i) {
            a += 10.0;
            if (freeAlong(a)) {
                firstFree = i == 0;
                break;
            }
            blocked = true;
        }
        // Free 10 degrees to both sides and not overlapping at the start: nothing was hit, so the
        // direction stays.
        if (firstFree && !blocked) return;
        // Mirrors the heading between the two free angles. Falling at 270 onto a flat floor, with
        // 180 and 360 as the first free angles, gives 180 + 360 + 180 - 270 = 450, the same
        // heading as 90, straight up. With no free angle on either side the 350s cancel out and
        // base + 180 turns self back.
        self->SetDirection(lower + a + 180.0 - base);
        return;
    }

    const double hspeed = self->m_hspeed;
    const double vspeed = self->m_vspeed;
    const bool h = FreeAt(self, x + hspeed, y, all);
    const bool v = FreeAt(self, x, y + vspeed, all);
    const bool d = FreeAt(self, x + hspeed, y + vspeed, all);
    // Each axis is free alone, so only the diagonal can be blocked, as at an outer corner; then
    // both speeds are reversed.
    if (h && v) {
        if (!d) {
            self->SetHSpeed(-self->m_hspeed);
            self->SetVSpeed(-self->m_vspeed);
        }
        return;
    }
    // Only the blocked axis is reversed: with hspeed 4, vspeed 2 and a wall to the right, self
    // goes on with -4 and 2.
    if (!h) self->SetHSpeed(-self->m_hspeed);
    if (!v) self->SetVSpeed(-self->m_vspeed);
}

// ---- Changes at a point ----

void Command_PositionDestroy(double x, double y) {
    Collision_Walk(TARGET_ALL, [&](CInstance* instance) {
        if (!instance->m_destroyed && instance->CollidesWithPoint(x, y, true)) {
            // Set before the event, so a destroy call for the same instance from inside its own
            // event finds the flag and does not run the event again.
            instance->m_destroyed = true;
            PerformEventForInstance(instance, instance, EVENT_DESTROY, 0);
            instance->m_marked = true;
        }
        return false;
    });
}

void Command_PositionChange(double x, double y, int32_t objectIndex, bool performEvents) {
    // Checked once ahead of the walk, so a bad index gives one error and not one for each instance
    // at the point.
    if (!Object_Exists(objectIndex)) {
        VM_ReportError(Command_MessageWithNumber("Asking to change into non-existing object: ", objectIndex), false);
        return;
    }
    Collision_Walk(TARGET_ALL, [&](CInstance* instance) {
        if (instance->CollidesWithPoint(x, y, true)) Command_ChangeInstance(instance, objectIndex, performEvents);
        return false;
    });
}
