// The motion, path and motion-planning builtins of the game family.
#include <climits>
#include <cmath>

#include "core/number_conv.h"
#include "core/random.h"
#include "runner/collision_queries.h"
#include "runner/commands.h"
#include "runner/function_game.h"
#include "runner/instance.h"
#include "runner/motion_planning.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/sprite_queries.h"
#include "script/value_getters.h"
#include "script/vm_error.h"

namespace {

// Turns script calls for moving, measuring, path following and route planning into work on an
// instance or calls to the command, planner and grid routines. A builtin reads its arguments from
// args with the QVG getters, checks what it needs, passes the job on and, where it has an answer,
// writes a number into result. An early return leaves result exactly as the caller supplied it.
// Grid builtins are tied together by the id that F_MpGridCreate returns, which the later grid
// calls take as their first argument. The helpers at the top keep no state between calls.
constexpr int kMoveRandomTries = 100;
// Positions are held as floats, so a distance from the grid line below this still counts as lying
// on it.
constexpr double kSnapTolerance = 0.001;
// Serves both as the distance of a candidate that must not count and as the starting value of the
// nearest search, so the two have to stay equal.
constexpr double kFarAway = 1000000.0;

// True when either index resolves to a sprite, which F_MoveRandom takes as leave to use the
// bounding box. The info itself is thrown away; the lookup's success is what matters.
bool HasSpriteOrMask(const CInstance* self) {
    SpriteInfo info{};
    return SpriteQueries()->Sprite_GetInfo(self->m_spriteIndex, &info) ||
           SpriteQueries()->Sprite_GetInfo(self->m_maskIndex, &info);
}

// A draw from [low, high) (or (high, low] when reversed); an empty range gives low.
int64_t RandomBetween(int64_t low, int64_t high) {
    // Both ends are 64-bit, so subtracting two values that came from 32-bit integers cannot
    // overflow.
    int64_t range = high - low;
    // The two clamps keep the cast to int32_t below in range. With a wider span, values further
    // than INT32_MAX from low are never drawn.
    if (range > INT32_MAX) range = INT32_MAX;
    if (range < -INT32_MAX) range = -INT32_MAX;
    return low + Random_Int(static_cast<int32_t>(range));
}

// Compares the position with the nearest multiple of snap. With position 33 and snap 16 the
// quotient 2.0625 rounds to 2, the multiple is 32 and the gap of 1 is off the grid. A snap of zero
// or less switches the axis off, and testing it first also prevents a division by zero.
bool OffGrid(double position, double snap) {
    return snap > 0.0 && std::fabs(position - Num_RoundHalfEven(position / snap) * snap) >= kSnapTolerance;
}

// The gap between two bounding boxes in whole pixels; 0 along an axis where
// they overlap.
int64_t BoxGap(int64_t aLow, int64_t aHigh, int64_t bLow, int64_t bHigh) {
    // This side gives a negative gap: a box ending at 10 and another starting at 15 yield -5. The
    // sign does no harm because InstanceDistance squares the value.
    if (aHigh < bLow) return aHigh - bLow;
    if (bHigh < aLow) return aLow - bHigh;
    return 0;
}

// The distance between boxes is a single-precision figure: the whole-pixel
// sum of squares and its root rounded to a float. The sum is formed wide
// enough for boxes at any two places, so that far instances never read as
// near ones.
double InstanceDistance(CInstance* candidate, CInstance* self) {
    // An instance must not measure itself, or its distance of 0 would win any search that includes
    // it. The null test has to come first, since the later ones use the pointer.
    if (candidate == nullptr || candidate == self || !Instance_IsUsable(candidate)) return kFarAway;
    // Both boxes are refreshed before they are read, so the gaps reflect where the instances stand
    // now and not where they stood at an earlier update.
    candidate->UpdateBoundingBox();
    self->UpdateBoundingBox();
    const InstanceBBox& a = candidate->m_bbox;
    const InstanceBBox& b = self->m_bbox;
    const int64_t gx = BoxGap(a.left, a.right, b.left, b.right);
    const int64_t gy = BoxGap(a.top, a.bottom, b.top, b.bottom);
    const double squares = static_cast<double>(gx * gx + gy * gy);
    // Gaps of 3 and 4 pixels give 5. The cast to float is part of the result: it survives the
    // return as a double, so scripts see the single-precision value.
    return static_cast<float>(std::sqrt(squares));
}

// Path planners give no result when the path is missing.
bool PathArgumentExists(int32_t path) {
    // Callers return at once on false, so a missing path costs one reported error, no planner call
    // and no written result.
    if (Path_Exists(path)) return true;
    VM_ReportError("Trying to assign to a non-existing path.", false);
    return false;
}

}  // namespace

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t hsnap = QVGI32(args, 0);
    const int32_t vsnap = QVGI32(args, 1);
    CRoom* room = Room_Current();
    if (self == nullptr || room == nullptr) return;
    int64_t xLow = 0;
    // Without a sprite or mask the origin itself may land anywhere in the room. The upper bound is
    // excluded by RandomBetween, so a width of 640 gives 0 to 639.
    int64_t xHigh = room->m_width;
    int64_t yLow = 0;
    int64_t yHigh = room->m_height;
    if (HasSpriteOrMask(self)) {
        self->UpdateBoundingBox();
        const double x = self->m_x;
        const double y = self->m_y;
        // The difference between origin and box edge is fixed by the sprite, so it tells how far
        // the origin must stay from the room's edge. With x 100, left 84, right 115 and a room 640
        // wide, xLow is 16 and xHigh is 640 + 100 - 115 = 625, so draws run from 16 to 624.
        xLow = Num_RoundToInt32(x - self->m_bbox.left);
        xHigh = Num_RoundToInt32(room->m_width + x - self->m_bbox.right);
        yLow = Num_RoundToInt32(y - self->m_bbox.top);
        yHigh = Num_RoundToInt32(room->m_height + y - self->m_bbox.bottom);
    }
    // Candidates are drawn until one is free. If none of the tries succeeds the instance stays
    // where it was, and the script gets no sign of it.
    for (int i = 0; i < kMoveRandomTries; ++i) {
        // The horizontal draw comes before the vertical one, so swapping them would change the
        // places that a given random sequence produces.
        double gx = static_cast<double>(RandomBetween(xLow, xHigh));
        // Snapping rounds down to a multiple: a draw of 37 with a snap of 16 becomes 32. A snap of
        // zero or less leaves the draw as it is.
        if (hsnap > 0) gx = hsnap * std::floor(gx / hsnap);
        double gy = static_cast<double>(RandomBetween(yLow, yHigh));
        if (vsnap > 0) gy = vsnap * std::floor(gy / vsnap);
        // The test follows the snapping, because a free spot before rounding says nothing about
        // the spot after it.
        if (Command_PlaceFree(self, gx, gy)) {
            self->SetPosition(Instance_ToFloat(gx), Instance_ToFloat(gy));
            return;
        }
    }
}

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    RValue_SetReal(&result, Command_PlaceFree(self, x, y) ? 1.0 : 0.0);
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    RValue_SetReal(&result, Command_PlaceEmpty(self, x, y) ? 1.0 : 0.0);
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    int32_t target = QVGI32(args, 2);
    // The special targets are replaced by the id of the instance they stand for, since
    // Command_PlaceMeeting receives self but not other. When the matching pointer is null the
    // special value is passed on unchanged.
    if (target == TARGET_SELF && self != nullptr) target = self->m_id;
    if (target == TARGET_OTHER && other != nullptr) target = other->m_id;
    RValue_SetReal(&result, Command_PlaceMeeting(self, target, x, y) ? 1.0 : 0.0);
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const double hsnap = QVGR(args, 0);
    const double vsnap = QVGR(args, 1);
    if (self == nullptr) return;
    // Both axes must be on the grid for a 1. An axis with a snap of zero counts as on the grid, so
    // two zeros give 1 at any position.
    RValue_SetReal(&result, OffGrid(self->m_x, hsnap) || OffGrid(self->m_y, vsnap) ? 0.0 : 1.0);
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float hsnap = QVGF(args, 0);
    const float vsnap = QVGF(args, 1);
    Command_SnapInstance(self, hsnap, vsnap);
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const float speed = QVGF(args, 2);
    Command_MoveTowardsPoint(self, x, y, speed);
}

void F_MoveContact(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = QVGF(args, 0);
    if (self == nullptr) return;
    // The instance's present place decides the direction of work: from a free place it advances
    // until contact, from an occupied one it moves until it is out. The -1.0 fills the slot where
    // the solid and all variants pass the script's own maximum distance.
    if (Command_PlaceFree(self, self->m_x, self->m_y)) {
        Command_MoveContact(self, direction, -1.0, false);
    } else {
        Command_MoveOutside(self, direction, -1.0, false);
    }
}

void F_MoveContactSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = QVGF(args, 0);
    const float maxDistance = QVGF(args, 1);
    // The last argument is what separates this builtin from F_MoveContactAll: false here, true
    // there. The outside and bounce pairs use their last argument the same way.
    Command_MoveContact(self, direction, maxDistance, false);
}

void F_MoveContactAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = QVGF(args, 0);
    const float maxDistance = QVGF(args, 1);
    Command_MoveContact(self, direction, maxDistance, true);
}

void F_MoveOutsideSolid(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = QVGF(args, 0);
    const float maxDistance = QVGF(args, 1);
    // With no instance the builtin leaves without writing a result, whereas a finished call writes
    // 1 or 0.
    if (self == nullptr) return;
    RValue_SetReal(&result, Command_MoveOutside(self, direction, maxDistance, false) ? 1.0 : 0.0);
}

void F_MoveOutsideAll(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = QVGF(args, 0);
    const float maxDistance = QVGF(args, 1);
    if (self == nullptr) return;
    RValue_SetReal(&result, Command_MoveOutside(self, direction, maxDistance, true) ? 1.0 : 0.0);
}

void F_MoveBounceSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_MoveBounce(self, QVGB(args, 0), false);
}

void F_MoveBounceAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Command_MoveBounce(self, QVGB(args, 0), true);
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const bool horizontal = QVGB(args, 0);
    const bool vertical = QVGB(args, 1);
    const double margin = QVGF(args, 2);
    CRoom* room = Room_Current();
    if (self == nullptr || room == nullptr) return;
    if (horizontal) {
        const double width = room->m_width;
        // The jump spans the room plus a margin at both ends. With width 640 and margin 16, x =
        // -20 becomes -20 + 640 + 32 = 652, just inside the far limit of 656, so the next test
        // does not send it back. One call moves at most one span per axis, so x = -2000 becomes
        // -1328 and is still outside.
        if (self->m_x < -margin) self->SetPosition(Instance_ToFloat(self->m_x + width + 2.0 * margin), self->m_y);
        if (self->m_x > width + margin)
            self->SetPosition(Instance_ToFloat(self->m_x - width - 2.0 * margin), self->m_y);
    }
    if (vertical) {
        const double height = room->m_height;
        // SetPosition takes both coordinates, and m_x is read afresh here, so a horizontal wrap
        // made just above is kept when an instance leaves through a corner.
        if (self->m_y < -margin) self->SetPosition(self->m_x, Instance_ToFloat(self->m_y + height + 2.0 * margin));
        if (self->m_y > height + margin)
            self->SetPosition(self->m_x, Instance_ToFloat(self->m_y - height - 2.0 * margin));
    }
}

void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = QVGF(args, 0);
    const float speed = QVGF(args, 1);
    if (self == nullptr) return;
    // Both parts of the motion are replaced here, while F_MotionAdd hands the same pair to
    // AddMotion.
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = QVGF(args, 0);
    const float speed = QVGF(args, 1);
    if (self != nullptr) self->AddMotion(direction, speed);
}

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const double x = QVGR(args, 0);
    const double y = QVGR(args, 1);
    if (self == nullptr) return;
    self->UpdateBoundingBox();
    const InstanceBBox& box = self->m_bbox;
    // The offset stays 0 while the point lies between the edges, and the edges themselves count as
    // inside. A point 3 pixels right of the box and 4 above it gives dx 3 and dy -4, hence 5; a
    // point inside gives 0. Unlike F_DistanceToObject, the root is kept in double precision.
    double dx = 0.0;
    if (x < box.left) dx = x - box.left;
    if (x > box.right) dx = x - box.right;
    double dy = 0.0;
    if (y < box.top) dy = y - box.top;
    if (y > box.bottom) dy = y - box.bottom;
    RValue_SetReal(&result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = QVGI32(args, 0);
    if (self == nullptr) return;
    // Starting from kFarAway means that a target with no usable instance reports 1000000, as does
    // one whose nearest instance is further away than that.
    double nearest = kFarAway;
    auto consider = [&](CInstance* candidate) {
        const double d = InstanceDistance(candidate, self);
        if (d < nearest) nearest = d;
        // The answer is false even when the candidate was nearer, because a later one may be
        // nearer still.
        return false;
    };
    // The other instance is held as a pointer in this call, so it is measured directly. Remaining
    // targets, TARGET_SELF among them, go through the walk.
    if (target == TARGET_OTHER) {
        consider(other);
    } else {
        Collision_Walk(target, consider);
    }
    RValue_SetReal(&result, nearest);
}

void F_PathStart(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t path = QVGI32(args, 0);
    const float speed = QVGF(args, 1);
    const int32_t endAction = QVGI32(args, 2);
    const bool absolute = QVGB(args, 3);
    // The script's flag is inverted on the way: absolute true becomes false for StartPath.
    if (self != nullptr) self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
    // Ending a path is done as a start with path -1 and speed 0, so both builtins go through the
    // same member function.
    if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// ---- Straight and potential-field planning ----

void F_MpLinearStep(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const float step = QVGF(args, 2);
    const bool checkall = QVGB(args, 3);
    if (self == nullptr) return;
    // TARGET_ALL together with the script's checkall flag makes this the general form. The object
    // form passes its own target in that place and fixes the flag at true.
    RValue_SetReal(&result, MP_LinearStep(self, x, y, step, TARGET_ALL, checkall) ? 1.0 : 0.0);
}

void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t path = QVGI32(args, 0);
    const float x = QVGF(args, 1);
    const float y = QVGF(args, 2);
    const float step = QVGF(args, 3);
    const bool checkall = QVGB(args, 4);
    // The instance is tested first, so a call without one ends silently and does not report a
    // missing path.
    if (self == nullptr || !PathArgumentExists(path)) return;
    RValue_SetReal(&result, MP_LinearPath(self, path, x, y, step, TARGET_ALL, checkall) ? 1.0 : 0.0);
}

// The planners' answers reach the game as they do from the forms without
// "_object": whether the goal was reached, or a path to it found.
void F_MpLinearStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const float step = QVGF(args, 2);
    const int32_t target = QVGI32(args, 3);
    if (self == nullptr) return;
    RValue_SetReal(&result, MP_LinearStep(self, x, y, step, target, true) ? 1.0 : 0.0);
}

void F_MpLinearPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t path = QVGI32(args, 0);
    const float x = QVGF(args, 1);
    const float y = QVGF(args, 2);
    const float step = QVGF(args, 3);
    const int32_t target = QVGI32(args, 4);
    if (self == nullptr || !PathArgumentExists(path)) return;
    // The arguments match F_MpLinearPath up to the fifth, which is a target here and a flag there.
    RValue_SetReal(&result, MP_LinearPath(self, path, x, y, step, target, true) ? 1.0 : 0.0);
}

void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float maxRotation = QVGF(args, 0);
    const float rotationStep = QVGF(args, 1);
    const float lookAhead = QVGF(args, 2);
    const bool onTheSpot = QVGB(args, 3);
    // No instance is involved: self is ignored and the four values go straight to the planner.
    MP_PotentialSettings(maxRotation, rotationStep, lookAhead, onTheSpot);
}

void F_MpPotentialStep(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const float step = QVGF(args, 2);
    const bool checkall = QVGB(args, 3);
    if (self == nullptr) return;
    RValue_SetReal(&result, MP_PotentialStep(self, x, y, step, TARGET_ALL, checkall) ? 1.0 : 0.0);
}

void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t path = QVGI32(args, 0);
    const float x = QVGF(args, 1);
    const float y = QVGF(args, 2);
    const float step = QVGF(args, 3);
    const float factor = QVGF(args, 4);
    const bool checkall = QVGB(args, 5);
    if (self == nullptr || !PathArgumentExists(path)) return;
    // The factor sits between step and the target, so the script's flag is argument 5 here, not 4
    // as in the linear form.
    RValue_SetReal(&result, MP_PotentialPath(self, path, x, y, step, factor, TARGET_ALL, checkall) ? 1.0 : 0.0);
}

void F_MpPotentialStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = QVGF(args, 0);
    const float y = QVGF(args, 1);
    const float step = QVGF(args, 2);
    const int32_t target = QVGI32(args, 3);
    if (self == nullptr) return;
    RValue_SetReal(&result, MP_PotentialStep(self, x, y, step, target, true) ? 1.0 : 0.0);
}

void F_MpPotentialPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t path = QVGI32(args, 0);
    const float x = QVGF(args, 1);
    const float y = QVGF(args, 2);
    const float step = QVGF(args, 3);
    const float factor = QVGF(args, 4);
    const int32_t target = QVGI32(args, 5);
    if (self == nullptr || !PathArgumentExists(path)) return;
    RValue_SetReal(&result, MP_PotentialPath(self, path, x, y, step, factor, target, true) ? 1.0 : 0.0);
}

// ---- Grids ----

void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t left = QVGI32(args, 0);
    const int32_t top = QVGI32(args, 1);
    const int32_t hcells = QVGI32(args, 2);
    const int32_t vcells = QVGI32(args, 3);
    const int32_t cellWidth = QVGI32(args, 4);
    const int32_t cellHeight = QVGI32(args, 5);
    // The returned number is the grid's id, which a script must keep to reach the grid again.
    RValue_SetReal(&result, Grid_Create(left, top, hcells, vcells, cellWidth, cellHeight));
}

void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Grid_Destroy(QVGI32(args, 0));
}

void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Grid_ClearAll(QVGI32(args, 0));
}

void F_MpGridClearCell(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = QVGI32(args, 0);
    const int32_t h = QVGI32(args, 1);
    const int32_t v = QVGI32(args, 2);
    Grid_ClearCell(id, h, v);
}

void F_MpGridClearRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = QVGI32(args, 0);
    const int32_t x1 = QVGI32(args, 1);
    const int32_t y1 = QVGI32(args, 2);
    const int32_t x2 = QVGI32(args, 3);
    const int32_t y2 = QVGI32(args, 4);
    Grid_ClearRectangle(id, x1, y1, x2, y2);
}

void F_MpGridAddCell(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = QVGI32(args, 0);
    const int32_t h = QVGI32(args, 1);
    const int32_t v = QVGI32(args, 2);
    Grid_AddCell(id, h, v);
}

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = QVGI32(args, 0);
    const int32_t h = QVGI32(args, 1);
    const int32_t v = QVGI32(args, 2);
    // The cell's value is handed over as it comes, not reduced to 1 or 0 as the planners' answers
    // are.
    RValue_SetReal(&result, Grid_GetCell(id, h, v));
}

void F_MpGridAddRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = QVGI32(args, 0);
    const int32_t x1 = QVGI32(args, 1);
    const int32_t y1 = QVGI32(args, 2);
    const int32_t x2 = QVGI32(args, 3);
    const int32_t y2 = QVGI32(args, 4);
    Grid_AddRectangle(id, x1, y1, x2, y2);
}

void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t id = QVGI32(args, 0);
    const int32_t target = QVGI32(args, 1);
    const bool precise = QVGB(args, 2);
    // An id with no grid ends the call before any instance is looked up or walked.
    if (Grid_Get(id) == nullptr) return;
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        // These two targets name instances this call already holds, so no lookup is needed.
        Grid_AddInstance(id, target == TARGET_SELF ? self : other, precise);
        return;
    }
    // Values from TARGET_FIRST_ID upwards are instance ids and mean a single instance. The branch
    // returns even when the lookup finds nothing usable, so an id never falls through to the walk.
    if (target >= TARGET_FIRST_ID) {
        CInstance* instance = InstanceHash_Find(target);
        if (Instance_IsUsable(instance)) Grid_AddInstance(id, instance, precise);
        return;
    }
    Collision_Walk(target, [&](CInstance* instance) {
        Grid_AddInstance(id, instance, precise);
        // False is returned after each addition, as more instances may match the target.
        return false;
    });
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = QVGI32(args, 0);
    const int32_t path = QVGI32(args, 1);
    const int32_t xs = QVGI32(args, 2);
    const int32_t ys = QVGI32(args, 3);
    const int32_t xg = QVGI32(args, 4);
    const int32_t yg = QVGI32(args, 5);
    const bool diagonal = QVGB(args, 6);
    // No instance is needed for a grid search, because start and goal both come from the
    // arguments; a valid path is still required.
    if (!PathArgumentExists(path)) return;
    RValue_SetReal(&result, Grid_FindPath(id, path, xs, ys, xg, yg, diagonal) ? 1.0 : 0.0);
}

void F_MpGridDraw(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Grid_Draw(QVGI32(args, 0));
}

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t source = QVGI32(args, 0);
    const int32_t destination = QVGI32(args, 1);
    // The motion-planning grid is named first and the grid that receives its contents second;
    // swapping two plain integers would compile without complaint.
    Grid_ToDsGrid(source, destination);
}
