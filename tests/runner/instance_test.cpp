/*
 * Tests for the instance class and what surrounds it: construction from object defaults, motion,
 * bounding boxes, object changes, the id table, the depth-sorted active list, path following,
 * copying, save blocks, garbage collection and physics bodies. Most tests build instances through
 * the fixture's Make and check public fields directly. Fake sprites, a fake world and a fake
 * buffer supply the surroundings and record what the instance asked of them. Some settings, such
 * as the variable count and the object records, are read while an instance is built, so tests set
 * them before calling Make. Tables of cases carry worked inputs and results, with the failing
 * input streamed into the message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "instance_fakes.h"
#include "runner/instance.h"
#include "runner/path.h"
#include "script/gc.h"
#include "script/runner_hooks.h"
#include "script/variable.h"
#include "script/variable_list.h"

namespace {

using insttest::InstanceTest;
using insttest::Members;
using insttest::Obj;

// Writes the record's fields directly. Instances pick these values up when they are built or when
// ChangeObject moves them to the record, so calling this later does not by itself update an
// existing instance.
void SetDefaults(CGameObject* object, int32_t sprite, int32_t mask, int32_t depth, uint32_t flags) {
    object->m_spriteIndex = sprite;
    object->m_maskIndex = mask;
    object->m_depth = depth;
    object->m_flags = flags;
}

// ---- Construction ----

TEST_F(InstanceTest, StartValuesAndObjectDefaults) {
    // The creation stamp is taken from this counter, hence the 41 expected below.
    world.eventCounter = 41;
    CGameObject* object = Obj(3);
    SetDefaults(object, 7, 9, -20, OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT);
    sprites.Add(7, 16, 16, 0, 0, 4);
    // The slot array is sized during construction, so the count has to be set before Make.
    Instance_SetVariableCount(5);

    CInstance* i = Make(12.5f, -3.0f, 3, 100123);
    EXPECT_EQ(i->m_id, 100123);
    EXPECT_EQ(i->m_objectIndex, 3);
    EXPECT_EQ(i->m_creationStamp, 41);
    EXPECT_EQ(i->m_objectKind, QVOBJECT_INSTANCE);
    // The script layer converts between the two views by address.
    EXPECT_EQ(Instance_Object(i), static_cast<QVObjectBase*>(i));
    EXPECT_EQ(Object_Instance(static_cast<QVObjectBase*>(i)), i);
    EXPECT_GE(i->m_gcIndex, 0);
    EXPECT_EQ(GCTable_Get(i->m_gcIndex), static_cast<QVObjectBase*>(i));
    ASSERT_EQ(i->m_slotCount, 5);
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(i->m_slots[s].kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(i->m_spriteIndex, 7);
    EXPECT_EQ(i->m_maskIndex, 9);
    EXPECT_EQ(i->m_depth, -20.0f);
    EXPECT_TRUE(i->m_solid);
    // OBJECT_FLAG_VISIBLE was left out of the flags above, so this checks that visibility comes
    // from the record and is not simply switched on.
    EXPECT_FALSE(i->m_visible);
    EXPECT_TRUE(i->m_persistent);
    EXPECT_EQ(i->m_xStart, 12.5f);
    EXPECT_EQ(i->m_yPrevious, -3.0f);
    EXPECT_EQ(i->m_gravityDirection, 270.0f);
    EXPECT_EQ(i->m_imageBlend, 0xFFFFFFu);
    EXPECT_EQ(i->m_pathIndex, -1);
    EXPECT_EQ(i->m_pathScale, 1.0f);
    EXPECT_EQ(i->m_timelineSpeed, 1.0f);
    EXPECT_EQ(i->m_layerElementKind, 2);
    EXPECT_EQ(i->m_mouseOver, 2);
    for (int a = 0; a < INSTANCE_ALARM_COUNT; ++a)
        EXPECT_EQ(i->GetAlarm(a), -1);
    EXPECT_TRUE(i->m_bboxDirty);
    EXPECT_EQ(Members(object), std::vector<CInstance*>({i}));
    EXPECT_EQ(object->m_familyInstances.count, 1);

    // The index is read before the delete, as the instance cannot be asked afterwards. An instance
    // from Make goes through Forget before it is deleted by hand; those built with a plain new are
    // deleted without it.
    int gcIndex = i->m_gcIndex;
    Forget(i);
    delete i;
    EXPECT_TRUE(Members(object).empty());
    EXPECT_EQ(object->m_familyInstances.count, 0);
    // Destruction has to clear the collector's entry as well as both object lists, or the table
    // would keep a pointer to freed memory.
    EXPECT_EQ(GCTable_Get(gcIndex), nullptr);
}

// The first Make runs with default hooks and must not register accessors; the second runs with a
// hook that answers true and must do so exactly once.
TEST_F(InstanceTest, BuiltinAccessorsOnlyWithTheObjectRuntime) {
    Make(0, 0);
    EXPECT_EQ(world.accessorCalls, 0);
    VariableRuntimeHooks hooks;
    hooks.objectRuntime = [] { return true; };
    Variable_SetRuntimeHooks(hooks);
    Make(0, 0);
    // The hooks are global state that would outlast this test, so the defaults go back before the
    // result is checked.
    Variable_SetRuntimeHooks(VariableRuntimeHooks());
    EXPECT_EQ(world.accessorCalls, 1);
}

TEST_F(InstanceTest, ObjectIndexMinusOneIsStoredAsZeroWithoutRecord) {
    // Record 0 gets sprite 5 so that a mix-up shows: the instance stores index 0 but has no
    // record, and its sprite must stay -1 instead of becoming 5.
    SetDefaults(Obj(0), 5, -1, 3, 0);
    CInstance* i = Make(0, 0, -1);
    EXPECT_EQ(i->m_objectIndex, 0);
    EXPECT_EQ(i->m_pObject, nullptr);
    EXPECT_EQ(i->m_spriteIndex, -1);
    EXPECT_TRUE(Members(Obj(0)).empty());
}

TEST_F(InstanceTest, NoJoinLeavesObjectListAlone) {
    Obj(2);
    // With the last argument false the instance still gets its record pointer, but it is not
    // entered in the record's instance list.
    CInstance* i = new CInstance(0, 0, 100001, 2, false);
    EXPECT_TRUE(Members(Obj(2)).empty());
    EXPECT_NE(i->m_pObject, nullptr);
    delete i;
}

// ---- Motion ----

TEST_F(InstanceTest, HVSpeedGiveDirectionAndSpeed) {
    // Vertical speed grows downwards while angles run counterclockwise, so (3, -4) points up and
    // to the right: atan(4/3) is 53.13 degrees and the length is 5.
    CInstance* i = Make(0, 0);
    i->SetHSpeed(3);
    i->SetVSpeed(-4);
    EXPECT_FLOAT_EQ(i->m_direction, 53.130104064941406f);
    EXPECT_EQ(i->m_speed, 5.0f);
    i->SetVSpeed(0);
    EXPECT_EQ(i->m_direction, 0.0f);
    // Negating a zero angle yields -0.0, which compares equal to 0, so only the sign bit can tell
    // the two apart.
    EXPECT_FALSE(std::signbit(i->m_direction));
    i->SetVSpeed(0.000003f);  // 359.99994 snaps to 360, which wraps to 0
    EXPECT_EQ(i->m_direction, 0.0f);
    // The tiny vertical speed is still 0.000003, and with no horizontal part it alone decides the
    // direction: straight down, 270.
    i->SetHSpeed(0);
    EXPECT_EQ(i->m_direction, 270.0f);
}

TEST_F(InstanceTest, DirectionAndSpeedSnapTheComponents) {
    struct Case {
        double direction;
        float speed;
        float hspeed;
        float vspeed;
    };
    const Case cases[] = {
        {90, 2, 0.0f, -2.0f},  // cos(90 degrees) is 6e-17, snapped to 0
        {180, 3, -3.0f, 0.0f}, {270, 1, 0.0f, 1.0f},
        {0, 4, 4.0f, 0.0f},    {60, 2, 1.0f, -1.7320508f},  // 2 cos 60 = 1.0000000000000002
    };
    for (const Case& c : cases) {
        CInstance* i = Make(0, 0);
        // The speed is still 0 when the direction is set, so the direction has to be remembered
        // for SetSpeed to split the speed into components.
        i->SetDirection(c.direction);
        i->SetSpeed(c.speed);
        // The horizontal part is compared exactly because snapping must give whole numbers here.
        // The vertical part gets a tolerance for the 60 degree case, where 2 sin 60 is irrational.
        EXPECT_EQ(i->m_hspeed, c.hspeed) << c.direction;
        EXPECT_FLOAT_EQ(i->m_vspeed, c.vspeed) << c.direction;
    }
}

TEST_F(InstanceTest, SnapOnlyWithinOneTenThousandth) {
    struct Case {
        float in;
        float out;
    };
    // Values move to the nearest whole number only when they are close enough: 2.00005 is 0.00005
    // away and becomes 2, while 2.0002 is 0.0002 away and is kept. The same holds below a whole
    // number and for negative values.
    const Case cases[] = {
        {2.00005f, 2.0f}, {1.99995f, 2.0f}, {2.0002f, 2.0002f}, {-0.99995f, -1.0f},
        {0.5f, 0.5f},     {1e-5f, 0.0f},    {7.0f, 7.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Instance_Snap(c.in), c.out) << c.in;
}

TEST_F(InstanceTest, SetDirectionWraps) {
    struct Case {
        double in;
        float out;
    };
    // An expected value of -1 means that only the range is checked: at 1e30 neighbouring doubles
    // lie far more than 360 apart, so no particular angle is meaningful. The ordinary cases are
    // exact, such as 450.5 - 360 = 90.5.
    const Case cases[] = {{-90, 270}, {720, 0}, {360, 0}, {-360, 0}, {450.5, 90.5}, {-1e30, -1}, {1e300, -1}};
    for (const Case& c : cases) {
        CInstance* i = Make(0, 0);
        i->SetDirection(c.in);
        if (c.out >= 0) {
            EXPECT_EQ(i->m_direction, c.out) << c.in;
            // The case of -360 matters here, since fmod(-360, 360) is -0.0 and not 0.0.
            EXPECT_FALSE(std::signbit(i->m_direction)) << c.in;
        } else {
            EXPECT_GE(i->m_direction, 0.0f) << c.in;
            EXPECT_LT(i->m_direction, 360.0f) << c.in;
        }
    }
}

TEST_F(InstanceTest, FrictionStopsAtZeroAndSlowsOtherwise) {
    struct Case {
        float speed;
        float friction;
        float after;
    };
    const Case cases[] = {
        {0.3f, 0.5f, 0.0f},                          // would turn round to -0.2
        {-0.3f, 0.5f, 0.0f},                         // would turn round to 0.2
        {1.0f, 0.25f, 0.75f},                        // slower
        {-1.0f, 0.25f, -0.75f}, {0.0f, 0.5f, 0.0f},  // a stopped instance stays stopped
        {1.0f, -0.5f, 1.5f},                         // negative friction speeds up
    };
    for (const Case& c : cases) {
        CInstance* i = Make(0, 0);
        // At direction 0 the whole speed is horizontal, so m_hspeed must equal m_speed after the
        // step. That shows the components are recomputed together with the speed.
        i->SetDirection(0);
        i->SetSpeed(c.speed);
        i->m_friction = c.friction;
        i->ApplyFrictionGravity();
        EXPECT_EQ(i->m_speed, c.after) << c.speed << " " << c.friction;
        EXPECT_EQ(i->m_hspeed, c.after) << c.speed << " " << c.friction;
    }
}

TEST_F(InstanceTest, GravityAddsMotion) {
    CInstance* i = Make(0, 0);
    i->SetHSpeed(2);
    // Gravity acts along the starting gravity direction of 270, which is down. It adds 0.5 to the
    // vertical speed, so the speed becomes sqrt(4 + 0.25) = 2.0616 and the direction 360 -
    // atan(0.5 / 2) = 345.96.
    i->m_gravity = 0.5f;
    i->ApplyFrictionGravity();
    EXPECT_EQ(i->m_hspeed, 2.0f);
    EXPECT_EQ(i->m_vspeed, 0.5f);
    EXPECT_FLOAT_EQ(i->m_direction, 345.9637451171875f);
    EXPECT_FLOAT_EQ(i->m_speed, 2.0615527629852295f);
}

// An instance that stands still is one the motion step would leave exactly as
// it is, down to the sign of a zero.
TEST_F(InstanceTest, StandingStillMeansTheMotionStepChangesNothing) {
    struct Case {
        const char* what;
        float x, y, hspeed, vspeed, friction, gravity;
        bool still;
    };
    // Negative zero positions are not still because -0.0 + 0.0 is +0.0, so the step would flip the
    // sign. Negative zero speeds are fine as they compare equal to 0. NaN friction is harmless
    // only while there is no speed for it to act on.
    const Case cases[] = {
        {"nothing set", 5, 7, 0, 0, 0, 0, true},
        {"friction without a speed", 5, 7, 0, 0, 0.5f, 0, true},
        {"a zero position", 0, 0, 0, 0, 0, 0, true},
        {"a horizontal speed", 5, 7, 1, 0, 0, 0, false},
        {"a vertical speed", 5, 7, 0, -1, 0, 0, false},
        {"gravity", 5, 7, 0, 0, 0, 0.25f, false},
        {"friction on a speed", 5, 7, 2, 0, 0.5f, 0, false},
        {"a negative zero x", -0.0f, 7, 0, 0, 0, 0, false},
        {"a negative zero y", 5, -0.0f, 0, 0, 0, 0, false},
        {"negative zero speeds", 5, 7, -0.0f, -0.0f, 0, 0, true},
        {"friction and gravity of negative zero", 5, 7, 0, 0, -0.0f, -0.0f, true},
        {"NaN friction without a speed", 5, 7, 0, 0, std::nanf(""), 0, true},
        {"friction on a NaN speed", 5, 7, std::nanf(""), 0, 0.5f, 0, false},
        {"a NaN gravity", 5, 7, 0, 0, 0, std::nanf(""), false},
        {"a NaN vertical speed", 5, 7, 0, std::nanf(""), 0, 0, false},
        {"a tiny horizontal speed", 5, 7, 1e-45f, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(0, 0);
        i->SetPosition(c.x, c.y);
        i->SetHSpeed(c.hspeed);
        i->SetVSpeed(c.vspeed);
        // Friction and gravity are assigned after the speed setters, so StandsStill sees exactly
        // the combination named by the case.
        i->m_friction = c.friction;
        i->m_gravity = c.gravity;
        EXPECT_EQ(i->StandsStill(), c.still) << c.what;
        const float speed = i->m_speed;
        i->ApplyFrictionGravity();
        i->FollowPath();
        // Completes the motion step by hand: friction and gravity first, then the path, then the
        // speeds added to the position. The sum is formed in double and narrowed once.
        i->SetPosition(Instance_ToFloat(static_cast<double>(i->m_x) + i->m_hspeed),
                       Instance_ToFloat(static_cast<double>(i->m_y) + i->m_vspeed));
        // Sign bits are compared separately because == treats -0.0 and 0.0 as equal.
        const bool unchanged = std::signbit(i->m_x) == std::signbit(c.x) && i->m_x == c.x &&
                               std::signbit(i->m_y) == std::signbit(c.y) && i->m_y == c.y && i->m_hspeed == c.hspeed &&
                               i->m_vspeed == c.vspeed && i->m_speed == speed;
        // Checked in one direction only. StandsStill may answer false although nothing would
        // change: adding 1e-45 to an x of 5 still gives 5. Answering true for an instance that
        // would change is the error this test looks for.
        if (c.still) {
            EXPECT_TRUE(unchanged) << c.what;
        }
    }
    // A path moves an instance however still it is otherwise.
    CInstance* i = Make(5, 7);
    // The index alone is enough to make the answer false; no path has been started here.
    i->m_pathIndex = 0;
    EXPECT_FALSE(i->StandsStill());
}

// ---- Bounding box ----

TEST_F(InstanceTest, BoundingBoxFromSprite) {
    struct Case {
        int32_t width, height, xo, yo;
        float x, y, xscale, yscale, angle;
        InstanceBBox box;
    };
    // Right and bottom edges are inclusive. In the first case left is 100 - 16 = 84 and right is
    // 84 + 32 - 1 = 115; with x scale 2, left is 100 - 32 = 68 and right is 68 + 64 - 1 = 131. At
    // 90 degrees the 40 pixel width points upwards, so the box spans y 60 to 99 and x 100 to 119.
    const Case cases[] = {
        {32, 32, 16, 16, 100, 100, 1, 1, 0, {84, 84, 115, 115}},
        {32, 32, 16, 16, 100, 100, 2, 1, 0, {68, 84, 131, 115}},
        {32, 32, 16, 16, 100, 100, -1, 1, 0, {84, 84, 115, 115}},  // mirrored edges are swapped back
        {40, 20, 0, 0, 100, 100, 1, 1, 90, {100, 60, 119, 99}},
        {40, 20, 10, 5, 100, 100, 1, 1, 30, {89, 81, 132, 117}},
        {32, 32, 16, 16, 100.3f, 50.7f, 1.5f, 0.5f, 45, {78, 28, 122, 72}},
    };
    for (const Case& c : cases) {
        // Each case defines sprite 1 anew, so the box must be computed in the same round, before
        // the next case replaces the sprite's size.
        sprites.Add(1, c.width, c.height, c.xo, c.yo);
        CInstance* i = Make(c.x, c.y);
        i->SetSpriteIndex(1);
        i->SetImageXScale(c.xscale);
        i->SetImageYScale(c.yscale);
        i->SetImageAngle(c.angle);
        i->ComputeBoundingBox();
        EXPECT_EQ(i->m_bbox.left, c.box.left) << c.angle;
        EXPECT_EQ(i->m_bbox.top, c.box.top) << c.angle;
        EXPECT_EQ(i->m_bbox.right, c.box.right) << c.angle;
        EXPECT_EQ(i->m_bbox.bottom, c.box.bottom) << c.angle;
        EXPECT_FALSE(i->m_bboxDirty);
    }
}

TEST_F(InstanceTest, BoundingBoxWithoutSpriteIsThePosition) {
    CInstance* i = Make(10.9f, -3.7f);
    // Set beforehand so that the final check proves the call clears it; without a sprite there are
    // no pixels to test precisely.
    i->m_precise = true;
    i->ComputeBoundingBox();
    // Without a sprite the position is cut towards zero: 10.9 gives 10 and -3.7 gives -3, where
    // rounding down would give -4.
    EXPECT_EQ(i->m_bbox.left, 10);
    EXPECT_EQ(i->m_bbox.right, 10);
    EXPECT_EQ(i->m_bbox.top, -3);
    EXPECT_EQ(i->m_bbox.bottom, -3);
    EXPECT_FALSE(i->m_precise);
}

TEST_F(InstanceTest, MaskIndexChoosesTheBoxAndPrecise) {
    sprites.Add(1, 32, 32, 0, 0);
    sprites.Add(2, 8, 8, 0, 0, 1, true);
    CInstance* i = Make(0, 0);
    i->SetSpriteIndex(1);
    // The mask takes over from the sprite for collisions: the right edge is 8 - 1 = 7 from sprite
    // 2, not 31 from sprite 1, and the precise flag comes from sprite 2 as well.
    i->SetMaskIndex(2);
    i->UpdateBoundingBox();
    EXPECT_EQ(i->m_bbox.right, 7);
    EXPECT_TRUE(i->m_precise);
}

TEST_F(InstanceTest, SettersMarkTheBoxOnlyOnChange) {
    sprites.Add(1, 8, 8, 0, 0);
    CInstance* i = Make(5, 5);
    i->SetSpriteIndex(1);
    // Brings the box up to date first, since the flag starts out set and SetSpriteIndex changed
    // the sprite. From here on only a real change may set it again.
    i->UpdateBoundingBox();
    i->SetPosition(5, 5);
    i->SetImageXScale(1);
    i->SetImageYScale(1);
    i->SetImageAngle(0);
    EXPECT_FALSE(i->m_bboxDirty);
    i->SetPosition(6, 5);
    EXPECT_TRUE(i->m_bboxDirty);
    i->UpdateBoundingBox();
    EXPECT_EQ(i->m_bbox.left, 6);
    i->SetImageAngle(10);
    EXPECT_TRUE(i->m_bboxDirty);
}

TEST_F(InstanceTest, SpriteChangeResetsImageIndexPastTheFrames) {
    sprites.Add(1, 8, 8, 0, 0, 4);
    sprites.Add(2, 8, 8, 0, 0, 2);
    CInstance* i = Make(0, 0);
    i->SetSpriteIndex(1);
    i->m_imageIndex = 3.5f;
    // Setting the sprite it already has must not restart the animation.
    i->SetSpriteIndex(1);
    EXPECT_EQ(i->m_imageIndex, 3.5f);
    // Frame 3.5 does not exist in a sprite with 2 frames, so the index goes back to 0.
    i->SetSpriteIndex(2);
    EXPECT_EQ(i->m_imageIndex, 0.0f);
    EXPECT_EQ(i->GetImageNumber(), 2);
    // Sprite 99 was never added, which counts as a sprite with no frames.
    i->SetSpriteIndex(99);
    EXPECT_EQ(i->GetImageNumber(), 0);
}

TEST_F(InstanceTest, AlarmsOutsideTheRangeAreIgnored) {
    CInstance* i = Make(0, 0);
    // Alarms run from 0 to 11. Writes outside that range are dropped, and reads outside it return
    // -1, the same value as an alarm that is not set.
    i->SetAlarm(11, 30);
    i->SetAlarm(12, 5);
    i->SetAlarm(-1, 5);
    EXPECT_EQ(i->GetAlarm(11), 30);
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(-1), -1);
}

// ---- Skeleton state ----

TEST_F(InstanceTest, SkeletonStateFollowsTheSprite) {
    // Add returns the new entry, so its kind can be changed before an instance picks the sprite.
    sprites.Add(4, 8, 8, 0, 0).info.kind = SPRITE_KIND_SKELETON;
    sprites.Add(5, 8, 8, 0, 0);
    CInstance* i = Make(0, 0);
    i->SetSpriteIndex(4);
    ASSERT_NE(i->m_pSkeleton, nullptr);
    EXPECT_EQ(i->GetImageNumber(), 60);  // 2 seconds at 30 steps without a room
    int marker = 0;
    // Only the pointer being non-null counts here: it is the address of a local int, so nothing
    // may read a room through it. The frame count becomes 2 seconds * 60 steps = 120.
    world.room = reinterpret_cast<CRoom*>(&marker);
    world.roomSpeed = 60;
    EXPECT_EQ(i->GetImageNumber(), 120);
    i->SetSpriteIndex(5);
    EXPECT_EQ(i->m_pSkeleton, nullptr);
    EXPECT_EQ(i->GetSkeletonInstance(), nullptr);
    // Equal counts show that leaving the skeleton sprite freed its state. Coming back below
    // creates a second state, which deleting the instance has to free.
    EXPECT_EQ(sprites.created, sprites.freed);
    i->SetSpriteIndex(4);
    EXPECT_EQ(sprites.created, 2);
    Forget(i);
    delete i;
    EXPECT_EQ(sprites.freed, 2);
}

// ---- Objects ----

TEST_F(InstanceTest, ChangeObjectWaitsForApply) {
    SetDefaults(Obj(1), -1, -1, 10, OBJECT_FLAG_VISIBLE);
    SetDefaults(Obj(2), -1, -1, -5, OBJECT_FLAG_SOLID);
    SetDefaults(Obj(3), -1, -1, 0, 0);
    CInstanceList list;
    CInstance* a = Make(0, 0, 1, 100001);
    CInstance* b = Make(0, 0, 1, 100002);
    InstanceList_InsertByDepth(&list, a);
    InstanceList_InsertByDepth(&list, b);

    // A change has two halves. Index, depth and solid flag switch at once, and the world is told
    // about the object and the depth change; the move between object lists and the new place in
    // the active list wait for ApplyObjectChange.
    b->ChangeObject(2);
    EXPECT_EQ(b->m_objectIndex, 2);
    EXPECT_EQ(b->m_depth, -5.0f);
    EXPECT_TRUE(b->m_solid);
    EXPECT_EQ(world.objectChanges, std::vector<CInstance*>({b}));
    EXPECT_EQ(world.depthChanges, std::vector<CInstance*>({b}));
    // Still listed under the old object until the change is applied.
    EXPECT_EQ(Members(Obj(1)).size(), 2u);
    EXPECT_TRUE(Members(Obj(2)).empty());
    // Two more changes before the apply. The instance is still listed under object 1, so the apply
    // has to take it from there and put it under 2 without leaving a trace in 3.
    b->ChangeObject(3);
    b->ChangeObject(2);

    b->ApplyObjectChange(&list);
    EXPECT_EQ(Members(Obj(1)), std::vector<CInstance*>({a}));
    EXPECT_EQ(Members(Obj(2)), std::vector<CInstance*>({b}));
    EXPECT_TRUE(Members(Obj(3)).empty());
    EXPECT_EQ(b->m_pPreviousObject, nullptr);
    // Applying the change also sorts b in again: its depth is now -5, ahead of a at 10, though a
    // was inserted first.
    EXPECT_EQ(list.m_pFirst, b);
    EXPECT_EQ(list.m_pLast, a);
    // The list is a local while the instances live on, so they are unlinked before it goes away.
    InstanceList_Remove(&list, a);
    InstanceList_Remove(&list, b);
}

TEST_F(InstanceTest, DestroyingDuringAPendingChangeLeavesTheOldList) {
    Obj(1);
    Obj(2);
    CInstance* i = Make(0, 0, 1);
    // From here the instance names object 2 but is still listed under object 1. The destructor has
    // to clean the list it is actually in, or object 1 would keep a pointer to freed memory.
    i->ChangeObject(2);
    Forget(i);
    delete i;
    EXPECT_TRUE(Members(Obj(1)).empty());
    EXPECT_EQ(Obj(1)->m_familyInstances.count, 0);
    EXPECT_TRUE(Members(Obj(2)).empty());
}

TEST_F(InstanceTest, DeletedObjectRecordsAreNotTouched) {
    Obj(1);
    Obj(2);
    CInstance* a = Make(0, 0, 1);
    CInstance* b = Make(0, 0, 1);
    b->ChangeObject(2);
    // Both the old and the new record of b go away while its change is pending, and a loses the
    // record it is listed under.
    EXPECT_TRUE(Object_Delete(1));
    EXPECT_TRUE(Object_Delete(2));
    // The instances still name records the table no longer holds.
    b->ApplyObjectChange(nullptr);
    a->SetObject(1, true);
    Forget(a);
    delete a;
}

// ---- The instance-id table ----

TEST_F(InstanceTest, IdTableFindsRemovesAndWalksByBucket) {
    // 100000 & 511 = 160, 100512 & 511 = 160, 100001 & 511 = 161, 100400 & 511 = 48
    CInstance* a = new CInstance(0, 0, 100000, -1, false);
    CInstance* b = new CInstance(0, 0, 100512, -1, false);
    CInstance* c = new CInstance(0, 0, 100001, -1, false);
    CInstance* d = new CInstance(0, 0, 100400, -1, false);
    for (CInstance* i : {a, b, c, d})
        InstanceHash_Insert(i->m_id, i);
    EXPECT_EQ(InstanceHash_Count(), 4);
    EXPECT_EQ(InstanceHash_Find(100512), b);
    EXPECT_EQ(InstanceHash_Find(100513), nullptr);

    std::vector<CInstance*> walk;
    InstanceHashIterator it;
    for (CInstance* i = InstanceHash_First(&it); i != nullptr; i = InstanceHash_NextBucket(&it))
        walk.push_back(i);
    // Buckets are visited in ascending order, 48, 160, 160, 161, and entries that share a bucket
    // come out in the order they were inserted, so a precedes b.
    EXPECT_EQ(walk, std::vector<CInstance*>({d, a, b, c}));

    // Unlink only takes the entry out of the table and leaves the instance to the caller, whereas
    // Remove also disposes of it in the way its mode says.
    EXPECT_TRUE(InstanceHash_Unlink(100000));
    EXPECT_EQ(InstanceHash_Find(100000), nullptr);
    EXPECT_EQ(a->m_id, 100000);  // kept alive
    delete a;
    int gcIndex = b->m_gcIndex;
    EXPECT_TRUE(InstanceHash_Remove(100512, HASH_DELETE));
    EXPECT_EQ(GCTable_Get(gcIndex), nullptr);
    // The id is already gone, so a second removal reports false and must not touch the deleted
    // instance.
    EXPECT_FALSE(InstanceHash_Remove(100512, HASH_DELETE));
    EXPECT_TRUE(InstanceHash_Remove(100001, HASH_DESTRUCT_AND_FREE));
    EXPECT_TRUE(InstanceHash_Remove(100400, HASH_FREE));
    EXPECT_EQ(InstanceHash_Count(), 0);
}

TEST_F(InstanceTest, FreeAllDeletesEveryInstance) {
    Obj(1);
    // 600 consecutive ids over 512 buckets put two entries into 88 of them, so freeing has to get
    // past the first entry of a chain as well.
    for (int32_t id = 100000; id < 100600; ++id)
        InstanceHash_Insert(id, new CInstance(0, 0, id, 1, true));
    EXPECT_EQ(Obj(1)->m_instances.count, 600);
    Instance_FreeAll();
    EXPECT_EQ(InstanceHash_Count(), 0);
    EXPECT_TRUE(Members(Obj(1)).empty());
}

// ---- The active list ----

std::vector<CInstance*> Forward(const CInstanceList& list) {
    // Follows m_pNext from the head. Together with Backward it shows that both sets of links
    // agree, as a broken m_pPrev would not be noticed here.
    std::vector<CInstance*> out;
    for (CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pNext)
        out.push_back(i);
    return out;
}

// Follows m_pPrev from the tail, the opposite of Forward.
std::vector<CInstance*> Backward(const CInstanceList& list) {
    std::vector<CInstance*> out;
    for (CInstance* i = list.m_pLast; i != nullptr; i = i->m_pPrev)
        out.push_back(i);
    return out;
}

TEST_F(InstanceTest, ActiveListRunsByDepthWithEqualDepthsInInsertionOrder) {
    CInstanceList list;
    CInstance* a = Make(0, 0);
    CInstance* b = Make(0, 0);
    CInstance* c = Make(0, 0);
    CInstance* d = Make(0, 0);
    // Depths are assigned before the insertion, because the list sorts by the depth an instance
    // has when it is inserted.
    a->m_depth = 0;
    b->m_depth = -5;
    c->m_depth = 10;
    d->m_depth = 0;
    for (CInstance* i : {a, b, c, d})
        InstanceList_InsertByDepth(&list, i);
    EXPECT_EQ(Forward(list), std::vector<CInstance*>({b, a, d, c}));
    // The draw pass walks from the largest depth.
    EXPECT_EQ(Backward(list), std::vector<CInstance*>({c, d, a, b}));
    EXPECT_EQ(list.m_count, 4);

    // A depth change takes effect when the instance is sorted in again, and
    // then it goes behind the others of its depth.
    a->m_depth = 10;
    EXPECT_EQ(Forward(list), std::vector<CInstance*>({b, a, d, c}));
    InstanceList_Remove(&list, a);
    InstanceList_InsertByDepth(&list, a);
    EXPECT_EQ(Forward(list), std::vector<CInstance*>({b, d, c, a}));
    // The list keeps its own copy of the depth used for sorting, which is why changing m_depth
    // above did not disturb the order.
    EXPECT_EQ(a->m_sortedDepth, 10.0f);

    // Inserting twice or removing what is not listed changes nothing.
    InstanceList_InsertByDepth(&list, a);
    CInstance* stranger = Make(0, 0);
    InstanceList_Remove(&list, stranger);
    EXPECT_EQ(list.m_count, 4);
    for (CInstance* i : {a, b, c, d})
        InstanceList_Remove(&list, i);
    EXPECT_EQ(list.m_count, 0);
    EXPECT_EQ(list.m_pFirst, nullptr);
    EXPECT_EQ(list.m_pLast, nullptr);
}

// Random inserts and removes, NaN depths among them, against the plain
// walk from the head: pass every entry whose sorted depth is not above.
TEST_F(InstanceTest, ActiveListMatchesTheWalkFromTheHead) {
    // A fixed seed makes every run follow the same steps, so a failing step number can be
    // reproduced.
    std::mt19937 random(12345);
    // Zero is listed twice to make ties more frequent.
    const float depths[] = {-1.0f, 0.0f, 0.0f, 2.5f, 7.0f, NAN, -100.0f};
    std::vector<CInstance*> pool;
    for (int k = 0; k < 40; ++k)
        pool.push_back(Make(0, 0));
    CInstanceList list;
    std::vector<CInstance*> model;
    for (int step = 0; step < 3000; ++step) {
        CInstance* i = pool[random() % pool.size()];
        auto at = std::find(model.begin(), model.end(), i);
        // An instance that is listed is removed, otherwise it gets a new depth and is inserted.
        // Depths therefore change only while an instance is off the list.
        if (at != model.end()) {
            model.erase(at);
            InstanceList_Remove(&list, i);
        } else {
            i->m_depth = depths[random() % (sizeof(depths) / sizeof(depths[0]))];
            auto place = model.begin();
            // Written as a negated > on purpose: comparisons with NaN are false, so NaN entries
            // are passed and a NaN depth goes to the very end. With sorted depths 0, NaN, 2.5, a
            // new 0 passes the first two and lands before 2.5; using <= would stop at the NaN.
            while (place != model.end() && !((*place)->m_sortedDepth > i->m_depth))
                ++place;
            model.insert(place, i);
            InstanceList_InsertByDepth(&list, i);
        }
        // Stops at the first difference, since list and model would disagree in all later steps
        // too.
        ASSERT_EQ(Forward(list), model) << "step " << step;
        ASSERT_EQ(list.m_count, static_cast<int32_t>(model.size()));
    }
    for (CInstance* i : model)
        InstanceList_Remove(&list, i);
}

// ---- Paths ----

class InstancePathTest : public InstanceTest {
protected:
    // The path is an open, straight line of 100 pixels along x. Its points have speed 100, which
    // counts as factor 1, so a path speed of 10 moves 10 pixels per step at scale 1.
    void SetUp() override {
        InstanceTest::SetUp();
        Path_InitTable();
        line = Path_Add();
        CPath* p = Path_Data(line);
        p->SetClosed(false);
        p->AddPoint(0, 0, 100);
        p->AddPoint(100, 0, 100);
    }
    // Undoes SetUp in reverse: the paths go before the base fixture.
    void TearDown() override {
        Path_DeleteAll();
        InstanceTest::TearDown();
    }
    int line = -1;
};

TEST_F(InstancePathTest, StartPathRelativeAndAbsolute) {
    CInstance* i = Make(50, 60);
    i->StartPath(line, 10, 1, 0, true, PATH_ACTION_STOP);
    EXPECT_EQ(i->m_pathIndex, line);
    // A relative start makes the instance's own position the path origin, so the instance does not
    // jump.
    EXPECT_EQ(i->m_pathXStart, 50.0f);
    EXPECT_EQ(i->m_pathYStart, 60.0f);
    EXPECT_EQ(i->m_x, 50.0f);

    i->StartPath(line, -10, 1, 0, false, PATH_ACTION_STOP);
    EXPECT_EQ(i->m_pathPosition, 1.0f);
    EXPECT_EQ(i->m_x, 100.0f);  // absolute: jumps to the start (the end when running backwards)
    EXPECT_EQ(i->m_y, 0.0f);
    EXPECT_EQ(i->m_pathXStart, 0.0f);

    // An unknown path, a negative scale and index -1 all leave the instance without a path. The
    // first of these calls also shows that the path it was already following is dropped.
    i->StartPath(99, 10, 1, 0, true, 0);
    EXPECT_EQ(i->m_pathIndex, -1);
    i->StartPath(line, 10, -1, 0, true, 0);
    EXPECT_EQ(i->m_pathIndex, -1);
    i->StartPath(-1, 10, 1, 0, true, 0);
    EXPECT_EQ(i->m_pathIndex, -1);
}

TEST_F(InstancePathTest, StopAtTheEnd) {
    CInstance* i = Make(0, 0);
    i->StartPath(line, 10, 1, 0, false, PATH_ACTION_STOP);
    // Nine steps of 10 pixels stay short of the end; the tenth reaches position 1 and is the one
    // reported.
    for (int step = 1; step < 10; ++step) {
        ASSERT_FALSE(i->FollowPath()) << step;
        EXPECT_NEAR(i->m_x, 10.0f * step, 1e-3) << step;
    }
    EXPECT_TRUE(i->FollowPath());
    EXPECT_EQ(i->m_pathIndex, -1);
    EXPECT_EQ(i->m_pathPosition, 1.0f);
    EXPECT_EQ(i->m_x, 100.0f);
    EXPECT_EQ(i->m_hspeed, 0.0f);
    EXPECT_EQ(i->m_speed, 0.0f);
    EXPECT_EQ(i->m_direction, 0.0f);
    // With the path index cleared there is nothing to follow, so the end is reported once and not
    // again.
    EXPECT_FALSE(i->FollowPath());
}

TEST_F(InstancePathTest, EndActions) {
    struct Case {
        int32_t action;
        float x;  // after the step past the end
        float position;
        float pathSpeed;
        int32_t pathIndex;
    };
    // Each case starts at 0.75 and moves 30 pixels, which would lead to 105, 5 past the end. Stop
    // holds at 100, restart wraps to 5, continue shifts the origin by 100 and reaches 105, and
    // reverse turns back to 100 - 5 = 95 with the speed negated.
    const Case cases[] = {
        {PATH_ACTION_STOP, 100, 1.0f, 30, 0},
        {PATH_ACTION_RESTART, 5, 0.05f, 30, 0},
        {PATH_ACTION_CONTINUE, 105, 0.05f, 30, 0},
        {PATH_ACTION_REVERSE, 95, 0.95f, -30, 0},
        {7, 100, 1.0f, 30, 0},  // unknown actions stop like 0
    };
    for (const Case& c : cases) {
        CInstance* i = Make(0, 0);
        i->StartPath(line, 30, 1, 0, false, c.action);
        i->m_pathPosition = 0.75f;
        EXPECT_TRUE(i->FollowPath()) << c.action;
        EXPECT_NEAR(i->m_x, c.x, 1e-3) << c.action;
        EXPECT_NEAR(i->m_pathPosition, c.position, 1e-6) << c.action;
        EXPECT_EQ(i->m_pathSpeed, c.pathSpeed) << c.action;
        bool stops = c.action == PATH_ACTION_STOP || c.action == 7;
        EXPECT_EQ(i->m_pathIndex, stops ? -1 : line) << c.action;
    }
}

TEST_F(InstancePathTest, ReverseRunsBackAndForth) {
    CInstance* i = Make(0, 0);
    i->StartPath(line, 40, 1, 0, false, PATH_ACTION_REVERSE);
    std::vector<float> xs;
    int ends = 0;
    for (int step = 0; step < 8; ++step) {
        ends += i->FollowPath() ? 1 : 0;
        xs.push_back(std::round(i->m_x));
    }
    // From 80 the third step would reach 120 and is reflected to 80. The fifth lands exactly on
    // the start, which counts as an end, and the eighth is reflected like the third. That makes
    // three ends; rounding removes float noise.
    EXPECT_EQ(xs, std::vector<float>({40, 80, 80, 40, 0, 40, 80, 80}));
    EXPECT_EQ(ends, 3);
}

TEST_F(InstancePathTest, ContinueShiftsTheOriginBackwardsToo) {
    CInstance* i = Make(0, 0);
    i->StartPath(line, -30, 1, 0, true, PATH_ACTION_CONTINUE);
    std::vector<float> xs;
    int ends = 0;
    for (int step = 0; step < 5; ++step) {
        ends += i->FollowPath() ? 1 : 0;
        xs.push_back(std::round(i->m_x));
    }
    // A negative speed starts at position 1, so the first step gives 70. The fourth would reach
    // -0.2: the origin moves to -100 and the position becomes 0.8, giving -100 + 80 = -20, so the
    // motion runs on without a jump.
    EXPECT_EQ(xs, std::vector<float>({70, 40, 10, -20, -50}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(i->m_pathXStart, -100.0f);
}

TEST_F(InstancePathTest, SpeedFollowsThePointSpeedsScaleAndOrientation) {
    CPath* p = Path_Data(line);
    p->ChangePoint(0, 0, 0, 50);
    p->ChangePoint(1, 100, 0, 50);
    CInstance* i = Make(200, 300);
    i->StartPath(line, 10, 2, 90, true, PATH_ACTION_STOP);
    i->FollowPath();
    // 10 * 50 / (2 * 100) / 100 = 0.025 of the path: 2.5 pixels, doubled by
    // the scale and turned upwards by the orientation.
    EXPECT_NEAR(i->m_pathPosition, 0.025f, 1e-6);
    EXPECT_NEAR(i->m_x, 200.0f, 1e-3);
    EXPECT_NEAR(i->m_y, 295.0f, 1e-3);
    // The path moves the instance through its position and leaves the speeds at 0; otherwise
    // adding them in the motion step would move it a second time.
    EXPECT_EQ(i->m_hspeed, 0.0f);
    EXPECT_EQ(i->m_vspeed, 0.0f);
    EXPECT_EQ(i->m_direction, 90.0f);
}

TEST_F(InstancePathTest, ZeroScaleDoesNotPoisonThePosition) {
    CInstance* i = Make(10, 10);
    // The step divides by scale times length, so speed 0 with scale 0 is 0 / 0. A NaN would stay
    // in the position for good, which makes this worth guarding.
    i->StartPath(line, 0, 0, 0, true, PATH_ACTION_RESTART);
    i->FollowPath();
    EXPECT_FALSE(std::isnan(i->m_pathPosition));
    EXPECT_FALSE(std::isnan(i->m_x));
}

TEST_F(InstancePathTest, PositionSettersClamp) {
    CInstance* i = Make(0, 0);
    // Positions are fractions of the path and are held within 0 to 1; the speed further down may
    // be negative, as that means running backwards.
    i->SetPathPosition(1.5f);
    EXPECT_EQ(i->m_pathPosition, 1.0f);
    i->SetPathPosition(-0.5f);
    EXPECT_EQ(i->m_pathPosition, 0.0f);
    i->SetPathPositionPrevious(0.25f);
    EXPECT_EQ(i->m_pathPositionPrevious, 0.25f);
    i->SetPathSpeed(-3);
    EXPECT_EQ(i->m_pathSpeed, -3.0f);
}

// ---- Copy ----

TEST_F(InstanceTest, CopyTakesStateObjectAndVariables) {
    Obj(4);
    Instance_SetVariableCount(2);
    CInstance* source = Make(5, 6, 4, 100010);
    source->SetHSpeed(3);
    source->SetAlarm(2, 9);
    // Set on both instances, so the check below shows that the copy ends up with it cleared,
    // neither taken from the source nor left as it was.
    source->m_carried = true;
    RValue_SetString(&source->m_slots[1], "shared");
    // Starts with another id and no object, so id, record and list membership seen afterwards can
    // only come from the copy.
    CInstance* copy = Make(0, 0, -1, 100011);
    copy->m_carried = true;
    copy->CopyFrom(source, true);
    // The id is copied too, so two instances now share 100010.
    EXPECT_EQ(copy->m_id, 100010);
    EXPECT_EQ(copy->m_x, 5.0f);
    EXPECT_EQ(copy->m_hspeed, 3.0f);
    EXPECT_EQ(copy->GetAlarm(2), 9);
    EXPECT_FALSE(copy->m_carried);
    EXPECT_EQ(copy->m_pObject, source->m_pObject);
    EXPECT_EQ(Members(Obj(4)).size(), 2u);
    ASSERT_EQ(copy->m_slots[1].Kind(), static_cast<uint32_t>(VALUE_STRING));
    // Strings are shared, not duplicated: both slots point to one string whose reference count
    // rises to 2.
    EXPECT_EQ(copy->m_slots[1].pRefString, source->m_slots[1].pRefString);
    EXPECT_EQ(source->m_slots[1].pRefString->m_refCount, 2);
    EXPECT_EQ(copy->m_slots[0].kind, static_cast<uint32_t>(VALUE_UNSET));
}

// ---- Save block ----

TEST_F(InstanceTest, SaveBlockRoundTrips) {
    Obj(6);
    Instance_SetVariableCount(3);
    sprites.Add(2, 10, 10, 0, 0);
    CInstance* a = Make(1.5f, 2.5f, 6, 100777);
    a->SetSpriteIndex(2);
    a->SetHSpeed(-2);
    a->m_depth = 12;
    a->m_imageBlend = 0xFF00FF;
    a->SetAlarm(11, 4);
    a->m_pathEndAction = 3;
    a->m_timelineLoop = true;
    a->m_timelineFlag = true;
    RValue_InitReal(&a->m_slots[0], 42);
    RValue_SetString(&a->m_slots[2], "text");
    insttest::FakeBuffer buffer;
    ASSERT_TRUE(a->Serialise(&buffer));
    // 63 items of 4 bytes, the named list's count, the slot count and the records.
    EXPECT_GT(buffer.bytes.size(), 63u * 4);

    // Writing left the position at the end, so it is set back before the block is read.
    buffer.pos = 0;
    CInstance* b = Make(0, 0, -1, 1);
    ASSERT_TRUE(b->Deserialise(&buffer, true));
    // Nothing may be left over: reader and writer must agree on every field, or whatever follows
    // the block in a save would be read from the wrong place.
    EXPECT_EQ(buffer.BytesLeft(), 0);
    EXPECT_EQ(b->m_id, 100777);
    EXPECT_EQ(b->m_objectIndex, 6);
    EXPECT_EQ(Members(Obj(6)).size(), 2u);
    EXPECT_EQ(b->m_spriteIndex, 2);
    EXPECT_EQ(b->m_x, 1.5f);
    EXPECT_EQ(b->m_hspeed, -2.0f);
    EXPECT_EQ(b->m_direction, 180.0f);
    EXPECT_EQ(b->m_depth, 12.0f);
    EXPECT_EQ(b->m_imageBlend, 0xFF00FFu);
    EXPECT_EQ(b->GetAlarm(11), 4);
    EXPECT_EQ(b->m_pathEndAction, 3);
    EXPECT_TRUE(b->m_timelineLoop);
    EXPECT_TRUE(b->m_timelineFlag);
    EXPECT_EQ(b->m_bbox.left, 2);  // 1.5 rounds to even
    // The sprite is 10 wide and edges are inclusive, so right is 2 + 10 - 1 = 11.
    EXPECT_EQ(b->m_bbox.right, 11);
    EXPECT_EQ(b->m_slots[0].val, 42.0);
    ASSERT_EQ(b->m_slots[2].Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(b->m_slots[2].pRefString->m_pString, "text");
}

TEST_F(InstanceTest, DeactivatedInstanceLoadsWithoutJoining) {
    Obj(6);
    CInstance* a = Make(0, 0, 6);
    a->m_deactivated = true;
    insttest::FakeBuffer buffer;
    ASSERT_TRUE(a->Serialise(&buffer));
    buffer.pos = 0;
    CInstance* b = new CInstance(0, 0, 1, -1, false);
    // The argument true asks for joining, but the deactivated flag stored in the block wins, so
    // object 6 still lists only a.
    ASSERT_TRUE(b->Deserialise(&buffer, true));
    EXPECT_TRUE(b->m_deactivated);
    EXPECT_EQ(Members(Obj(6)).size(), 1u);
    delete b;
}

TEST_F(InstanceTest, VariableCountMismatchWarnsOnceAndKeepsReading) {
    Instance_SetVariableCount(4);
    CInstance* a = Make(0, 0);
    for (int s = 0; s < 4; ++s)
        RValue_InitReal(&a->m_slots[s], s + 1);
    insttest::FakeBuffer buffer;
    ASSERT_TRUE(a->Serialise(&buffer));

    // The saved block holds 4 slots and the new instance has 2. The two surplus records must still
    // be read past, which the empty remainder below confirms.
    Instance_SetVariableCount(2);
    CInstance* b = Make(0, 0);
    buffer.pos = 0;
    testing::internal::CaptureStdout();
    bool loaded = b->Deserialise(&buffer, false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded);
    // The exact comparison also shows that the message is printed once, not once per surplus
    // record.
    EXPECT_EQ(out, "WARNING! game_load variable mismatch - unpredictable results!");
    EXPECT_EQ(b->m_slots[0].val, 1.0);
    EXPECT_EQ(b->m_slots[1].val, 2.0);
    EXPECT_EQ(buffer.BytesLeft(), 0);

    // More slots than the save holds: the rest stay as they were.
    Instance_SetVariableCount(6);
    CInstance* c = Make(0, 0);
    buffer.pos = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(c->Deserialise(&buffer, false));
    // Ends the capture and drops the text; googletest allows only one stdout capture at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c->m_slots[3].val, 4.0);
    EXPECT_EQ(c->m_slots[5].kind, static_cast<uint32_t>(VALUE_UNSET));
}

TEST_F(InstanceTest, CutOrCorruptSaveBlocksAreRefused) {
    Instance_SetVariableCount(2);
    CInstance* a = Make(3, 4);
    RValue_SetString(&a->m_slots[0], "abc");
    insttest::FakeBuffer whole;
    ASSERT_TRUE(a->Serialise(&whole));

    // Tries each proper prefix of the block, from no bytes at all to one byte short, so every read
    // in Deserialise gets its turn at failing.
    for (size_t cut = 0; cut < whole.bytes.size(); ++cut) {
        insttest::FakeBuffer part;
        part.bytes.assign(whole.bytes.begin(), whole.bytes.begin() + static_cast<long>(cut));
        // A fresh instance for each cut, as a failed read may already have filled some fields.
        CInstance* b = new CInstance(0, 0, 1, -1, false);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(b->Deserialise(&part, false)) << cut;
        testing::internal::GetCapturedStdout();
        delete b;
    }

    // The slot count sits just before the two records (a string: kind and
    // "abc"; an unset value: its kind alone); make it huge, then negative.
    size_t countAt = whole.bytes.size() - (4 + 4 + 4) - 4;
    // The huge count asks for far more records than the bytes left can hold, and the negative one
    // must not pass as a short list.
    for (int32_t bad : {0x7FFFFFFF, -5}) {
        insttest::FakeBuffer corrupt = whole;
        std::memcpy(corrupt.bytes.data() + countAt, &bad, 4);
        corrupt.pos = 0;
        CInstance* b = new CInstance(0, 0, 1, -1, false);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(b->Deserialise(&corrupt, false)) << bad;
        testing::internal::GetCapturedStdout();
        delete b;
    }
}

TEST_F(InstanceTest, SerialiseReportsARefusingBuffer) {
    CInstance* a = Make(0, 0);
    // The limits make the refusal come at the very first write, early, midway, and at 62, one
    // below the 63 fixed items, so no failed write may go unreported.
    for (int limit : {0, 1, 30, 62}) {
        insttest::FakeBuffer buffer;
        buffer.writeLimit = limit;
        EXPECT_FALSE(a->Serialise(&buffer)) << limit;
    }
}

// ---- Collector ----

TEST_F(InstanceTest, CollectorKeepsInstancesAndWhatTheyHold) {
    GC_SetRuntimeQuery([] { return true; });
    Instance_SetVariableCount(1);
    CInstance* i = Make(0, 0);
    QVObjectBase* held = QVObjectBase_New(0);
    QVObjectBase* loose = QVObjectBase_New(0);
    // The slot is filled by hand, making it the only thing in this test that refers to held; loose
    // is referred to by nothing.
    i->m_slots[0].pObj = held;
    i->m_slots[0].kind = VALUE_OBJECT;
    // The indexes are saved now because loose is gone after the collection and can no longer be
    // asked.
    int heldIndex = held->m_gcIndex;
    int looseIndex = loose->m_gcIndex;
    GC_Collect();
    GC_SetRuntimeQuery(nullptr);
    EXPECT_EQ(GCTable_Get(i->m_gcIndex), static_cast<QVObjectBase*>(i));
    EXPECT_EQ(GCTable_Get(heldIndex), held);
    EXPECT_EQ(GCTable_Get(looseIndex), nullptr);
    // Emptied before held is freed, so the instance does not keep a slot pointing to freed memory.
    i->m_slots[0].kind = VALUE_UNDEFINED;
    QVObjectBase_Free(held);
    QVObjectBase_FreePool();
}

// ---- Physics body ----

class InstancePhysicsTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        // Serves only as a non-null room. The marker is a member, so the address stays valid for
        // the whole test.
        world.room = reinterpret_cast<CRoom*>(&roomMarker);
        world.physicsWorld = true;
        // One half is exact in binary, so the scaled sizes can be compared with ==.
        world.metresPerPixel = 0.5f;
        sprites.Add(1, 8, 8, 0, 0);
        CGameObject* object = Obj(2);
        SetDefaults(object, 1, -1, 0, OBJECT_FLAG_VISIBLE);
        object->SetName("obj_ball");
        object->m_usesPhysics = true;
        object->m_density = 0.75f;
    }
    int roomMarker = 0;
};

TEST_F(InstancePhysicsTest, CircleTakesOffsetAndRadius) {
    // For a circle the first point is the offset and the x of the second is the radius. The offset
    // is negated and multiplied by the image scale only, 3 * 2 = 6, while the radius also goes
    // through metres per pixel.
    insttest::SetShape(Obj(2), {3, 4, 10, 0});
    CInstance* i = Make(0, 0, 2);
    i->SetImageXScale(2);
    i->SetImageYScale(2);
    i->JoinRoom(world.room);
    ASSERT_EQ(world.bodies.size(), 1u);
    const PhysicsBodyRequest& r = world.bodies[0].request;
    EXPECT_EQ(r.shapeKind, 0);
    EXPECT_EQ(r.radius, 10.0f);  // 10 * 0.5 * 2
    EXPECT_EQ(r.offsetX, -6.0f);
    EXPECT_EQ(r.offsetY, -8.0f);
    EXPECT_EQ(r.density, 0.75f);
    EXPECT_TRUE(host.shown.empty());
    // Joining again replaces the body, so the earlier one has to be deleted first.
    i->JoinRoom(world.room);
    EXPECT_EQ(world.deletedBodies, 1);
}

TEST_F(InstancePhysicsTest, CircleProblemsAreReportedAndStillBuilt) {
    insttest::SetShape(Obj(2), {3, 4});  // one point where a circle needs two
    CInstance* i = Make(0, 0, 2);
    // Only x is scaled, so the axes differ; a circle cannot be stretched, which causes the second
    // message.
    i->SetImageXScale(2);
    i->CreatePhysicsBody(world.room);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[0].first, "Corrupt shape data for obj_ball\n");
    EXPECT_EQ(host.shown[1].first,
              "Image scale for physics object using circle collision should not vary across axes: obj_ball\n");
    EXPECT_FALSE(host.shown[0].second);
    ASSERT_EQ(world.bodies.size(), 1u);
    // The point that carries the radius is missing, so the radius falls back to 0 and the body is
    // still requested.
    EXPECT_EQ(world.bodies[0].request.radius, 0.0f);
    EXPECT_EQ(world.bodies[0].request.offsetX, -3.0f);  // scale 1 after the report
}

TEST_F(InstancePhysicsTest, PolygonPointsScaledAndReversedWhenMirrored) {
    Obj(2)->m_shapeKind = 2;
    insttest::SetShape(Obj(2), {0, 0, 4, 0, 4, 2});
    CInstance* i = Make(0, 0, 2);
    // Mirroring one axis reverses the winding of a polygon, so the points are handed over in
    // reverse order to restore it. Scaled by 0.5 and mirrored, (0,0), (4,0), (4,2) become (0,0),
    // (-2,0), (-2,1) and are passed last to first.
    i->SetImageXScale(-1);
    i->CreatePhysicsBody(world.room);
    ASSERT_EQ(world.bodies.size(), 1u);
    EXPECT_EQ(world.bodies[0].points, std::vector<float>({-2, 1, -2, 0, 0, 0}));
    i->SetImageXScale(1);
    i->CreatePhysicsBody(world.room);
    EXPECT_EQ(world.bodies[1].points, std::vector<float>({0, 0, 2, 0, 2, 1}));
}

TEST_F(InstancePhysicsTest, NoBodyWithoutWorldSpriteOrPhysics) {
    insttest::SetShape(Obj(2), {0, 0, 4, 0});
    CInstance* i = Make(0, 0, 2);
    // Takes away one condition at a time and restores it before the next, so each call is stopped
    // by a single cause: no physics world, an undefined sprite, then an object without physics.
    world.physicsWorld = false;
    i->CreatePhysicsBody(world.room);
    world.physicsWorld = true;
    i->SetSpriteIndex(9);
    i->CreatePhysicsBody(world.room);
    i->SetSpriteIndex(1);
    Obj(2)->m_usesPhysics = false;
    i->CreatePhysicsBody(world.room);
    EXPECT_TRUE(world.bodies.empty());
}

TEST_F(InstancePhysicsTest, ChangeObjectRebuildsTheBody) {
    insttest::SetShape(Obj(2), {0, 0, 4, 0});
    SetDefaults(Obj(3), 1, -1, 0, 0);
    CInstance* i = Make(0, 0, 2);
    i->JoinRoom(world.room);
    i->ChangeObject(3);
    // The body goes at once, without waiting for ApplyObjectChange. Object 3 is never given
    // physics here, so no second request is recorded.
    EXPECT_EQ(world.deletedBodies, 1);
    EXPECT_EQ(i->m_pPhysicsBody, nullptr);
    EXPECT_EQ(world.bodies.size(), 1u);
}

}  // namespace
