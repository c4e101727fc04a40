// The objects' instance lists in a running room: an instance is in the own
// list of its object and in the family lists of that object and of each
// ancestor while it is active, whatever parent changes, object deletions,
// object changes and (de)activations happen, and the lists empty at room end.
// Also the room lists' membership and collision pairs of deleted objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "runner/frame_harness.h"
#include "runner/function_game.h"

namespace {

using namespace frametest;
using Members = std::vector<CInstance*>;

// Copies the instances out in link order and ignores the list's count. Comparing the result with
// Members{i} therefore also rules out a second entry for the same instance.
Members Listed(const ObjectInstanceList& list) {
    Members out;
    for (ObjectInstanceNode* node = list.head; node != nullptr; node = node->next)
        out.push_back(node->instance);
    return out;
}

// Orders by address, which means nothing in itself but puts both sides of a comparison in the same
// order. Duplicates are kept, so an instance listed twice still shows up as a difference.
Members Sorted(Members members) {
    std::sort(members.begin(), members.end());
    return members;
}

// Runs a script routine with real arguments only and passes self as the other instance too. An
// empty value list gives an argument count of 0, and a null self is handed on as it is.
void Call(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), CInstance* self, std::vector<double> values) {
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        RValue_InitReal(&args[i], values[i]);
    RValue result;
    // Gives the release below a defined value even if the routine writes no result.
    RValue_InitUndefined(&result);
    routine(result, self, self, static_cast<int>(args.size()), args.data());
    RValue_Release(&result);
}

class ObjectListsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        previousActivation_ = Instance_SetActivationChangeHook(Run_AddActivationChange);
        // The hooks have to be read before the next line replaces them; otherwise TearDown would
        // put back the test's own hooks.
        previousObjectHooks_ = Object_Hooks();
        Event_InstallObjectHooks();
    }
    // Puts back what SetUp saved and then tears down the base. The random test calls this by hand
    // between seeds, so the pair must work more than once within a single test.
    void TearDown() override {
        Instance_SetActivationChangeHook(previousActivation_);
        Object_SetHooks(previousObjectHooks_);
        GameTest::TearDown();
    }

    // Objects 0 to count-1; parents[i] is object i's parent (-100 none).
    // The room holds one instance of object `placed`.
    void StartWith(const std::vector<int>& parents, int placed, bool persistentRoom = false, int rooms = 1) {
        ImageDescription d;
        for (size_t i = 0; i < parents.size(); ++i) {
            DescObject object = Object("o" + std::to_string(i));
            object.parent = DescRef::Index(parents[i]);
            d.objects.push_back(object);
        }
        // Only room 0 gets the placed instance, and only room 0 can be persistent. With rooms = 2
        // the game has r0 holding instance 100001 and an empty r1.
        for (int r = 0; r < rooms; ++r) {
            DescRoom room = Room("r" + std::to_string(r), r == 0 ? std::vector<DescRoomInstance>{Placed(100001, placed)}
                                                                 : std::vector<DescRoomInstance>{});
            room.persistent = persistentRoom && r == 0;
            d.rooms.push_back(room);
        }
        // A failed load leaves this helper before Start, but a fatal assertion returns only from
        // its own function, so the calling test goes on.
        ASSERT_TRUE(Load(d));
        Start();
    }

    // What the step does between phases.
    void Settle() {
        // A test may queue a change for an instance and destroy it before settling. The queue is
        // applied first, while an instance marked for deletion still exists.
        Run_ApplyPending();
        Run_CurrentRoom()->DeleteMarked();
    }

    CGameObject* Obj(int index) { return Object_Lookup(index); }

    // The lists every object should have: the room's active instances whose
    // object (for the family list: or an ancestor) is that object.
    void ExpectListsMatchTheRoom(const std::string& where) {
        CRoom* room = Run_CurrentRoom();
        ASSERT_NE(room, nullptr);
        // Holds active and deactivated instances, because this set only answers whether a listed
        // pointer belongs to the room. A deactivated instance that is wrongly listed passes this
        // check and fails the comparison with the active ones further down.
        std::set<CInstance*> live;
        Members active;
        for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pNext) {
            live.insert(i);
            active.push_back(i);
        }
        for (CInstance* i = room->m_deactivated.m_pFirst; i != nullptr; i = i->m_pNext)
            live.insert(i);
        for (int index = 0; index < Object_Count(); ++index) {
            CGameObject* object = Obj(index);
            if (object == nullptr) continue;
            Members own, family;
            for (CInstance* i : active) {
                ASSERT_FALSE(i->m_deactivated) << where;
                CGameObject* of = Object_Lookup(i->m_objectIndex);
                // An instance can outlive its object: after object_delete it stays in the room,
                // but no list is expected to hold it.
                if (of == nullptr) continue;
                if (i->m_objectIndex == index) own.push_back(i);
                if (i->m_objectIndex == index || of->IsDescendantOf(index)) family.push_back(i);
            }
            // A listed instance that is not in the room would be a freed or
            // foreign one: it is never followed.
            for (CInstance* i : Listed(object->m_instances))
                ASSERT_TRUE(live.count(i) != 0) << where << ": object " << index << " lists a stranger";
            for (CInstance* i : Listed(object->m_familyInstances))
                ASSERT_TRUE(live.count(i) != 0) << where << ": family of " << index << " lists a stranger";
            // Compares as sorted copies, so the order within a list is not part of the rule, while
            // missing, extra and doubled entries are.
            ASSERT_EQ(Sorted(Listed(object->m_instances)), Sorted(own)) << where << ": own list of " << index;
            ASSERT_EQ(Sorted(Listed(object->m_familyInstances)), Sorted(family))
                << where << ": family list of " << index;
            // The count is stored apart from the links, so correct links do not prove it right.
            ASSERT_EQ(object->m_instances.count, static_cast<int32_t>(own.size())) << where;
            ASSERT_EQ(object->m_familyInstances.count, static_cast<int32_t>(family.size())) << where;
        }
    }

private:
    ActivationChangeHook previousActivation_ = nullptr;
    ObjectHooks previousObjectHooks_;
};

TEST_F(ObjectListsTest, ANewParentTakesOverTheFamilyAndDestructionLeavesNoTrace) {
    // 0 <- 1, and 2 on its own; the instance is of 1.
    StartWith({-100, 0, -100}, 1);
    CInstance* i = Find(100001);
    ASSERT_NE(i, nullptr);
    // Object 1 moves from parent 0 to parent 2 while its instance is alive. There is no Settle
    // before the checks, so the family lists must be right as soon as the call returns.
    Call(F_ObjectSetParent, i, {1, 2});
    EXPECT_EQ(Listed(Obj(2)->m_familyInstances), Members{i});
    EXPECT_TRUE(Listed(Obj(0)->m_familyInstances).empty());
    ExpectListsMatchTheRoom("after the new parent");
    Command_DestroyInstance(i);
    Settle();
    ExpectListsMatchTheRoom("after the destruction");
    // Index -1 names no object, so this cuts the link from 1 to 2. The instance is already gone,
    // and a stale entry for it in any list would be reported as a stranger.
    Call(F_ObjectSetParent, nullptr, {1, -1});
    ExpectListsMatchTheRoom("after dropping the parent");
}

TEST_F(ObjectListsTest, DeletingAChildObjectTakesItsInstancesOutOfTheAncestors) {
    // 0 <- 1 <- 2; the instance is of 2.
    StartWith({-100, 0, 1}, 2);
    CInstance* i = Find(100001);
    CInstance* j = Command_CreateInstance(1, 0, 0);
    ASSERT_NE(j, nullptr);
    // Instance i must leave the family lists of 0 and 1 although it stays in the room; only j,
    // which is of object 1, remains in them.
    Call(F_ObjectDelete, nullptr, {2});
    EXPECT_EQ(Listed(Obj(0)->m_familyInstances), Members{j});
    EXPECT_EQ(Listed(Obj(1)->m_familyInstances), Members{j});
    ExpectListsMatchTheRoom("after deleting the child");
    // Destroys an instance whose object no longer exists, so its removal cannot rely on finding
    // object 2 in the table.
    Command_DestroyInstance(i);
    Settle();
    ExpectListsMatchTheRoom("after destroying its instance");

    // With the middle object gone, nothing of the family is left under 0.
    Call(F_ObjectDelete, nullptr, {1});
    EXPECT_TRUE(Listed(Obj(0)->m_familyInstances).empty());
    Command_DestroyInstance(j);
    Settle();
    ExpectListsMatchTheRoom("after deleting the middle object");
}

TEST_F(ObjectListsTest, ChangeAndDeactivationInOneEventJoinTheNewObjectOnceOnActivation) {
    StartWith({-100, -100}, 0);
    CInstance* i = Find(100001);
    // The change and the deactivation come before a single Settle. Afterwards i belongs to object
    // 1 but is deactivated, so neither object may list it.
    Command_ChangeInstance(i, 1, false);
    Instance_Deactivate(i);
    Settle();
    EXPECT_TRUE(Listed(Obj(0)->m_instances).empty());
    EXPECT_TRUE(Listed(Obj(1)->m_instances).empty());
    ExpectListsMatchTheRoom("while deactivated");
    Call(F_InstanceActivateAll, nullptr, {});
    Settle();
    // The exact comparison shows that i joined object 1 once, not once for the change and again
    // for the activation.
    EXPECT_EQ(Listed(Obj(1)->m_instances), Members{i});
    EXPECT_TRUE(Listed(Obj(0)->m_familyInstances).empty());
    ExpectListsMatchTheRoom("after activation");
    Command_DestroyInstance(i);
    Settle();
    ExpectListsMatchTheRoom("after destruction");
}

TEST_F(ObjectListsTest, ActivationBeforeAChangeAppliesEndsInTheNewObjectOnce) {
    StartWith({-100, -100}, 0);
    CInstance* i = Find(100001);
    Instance_Deactivate(i);
    Settle();
    // The deactivation has already settled, so i is in no list here. Activation and change are
    // then settled together, and i must end up in the list of object 1 alone.
    Instance_Activate(i);
    Command_ChangeInstance(i, 1, false);
    Settle();
    EXPECT_EQ(Listed(Obj(1)->m_instances), Members{i});
    ExpectListsMatchTheRoom("after activation and change");
}

TEST_F(ObjectListsTest, RoomEndEmptiesEveryList) {
    StartWith({-100, 0}, 1);
    // An instance that no room holds but that joined its object's lists.
    auto* loose = new CInstance(0, 0, 100900, 1, true);
    // The placed instance and the loose one are both of object 1, whose parent is 0, so the family
    // list of 0 holds 1 + 1 = 2.
    EXPECT_EQ(Obj(0)->m_familyInstances.count, 2);
    Run_EndRoom(false);
    for (int index : {0, 1}) {
        EXPECT_EQ(Obj(index)->m_instances.head, nullptr) << index;
        EXPECT_EQ(Obj(index)->m_familyInstances.count, 0) << index;
    }
    // Its membership is gone with the lists: deleting it touches nothing.
    Run_ForgetInstance(loose);
    delete loose;
    // The room creates its placed instance again, so the family count of 0 goes from 0 back to 1;
    // the loose instance adds nothing any more.
    Run_StartRoom(0, false);
    ExpectListsMatchTheRoom("in the room started again");
    EXPECT_EQ(Obj(0)->m_familyInstances.count, 1);
}

TEST_F(ObjectListsTest, APersistentRoomsInstancesLeaveAndRejoinTheLists) {
    StartWith({-100, 0}, 1, true, 2);
    CInstance* kept = Find(100001);
    Run_ChangeRoom(1);
    // The kept instance still exists in the persistent room, but the lists cover the running room
    // only, so it must have left them.
    EXPECT_EQ(Obj(0)->m_familyInstances.count, 0);
    Command_CreateInstance(1, 0, 0);
    ExpectListsMatchTheRoom("in the second room");
    Run_ChangeRoom(0);
    // The same pointer is back, which shows that the instance was kept and not created anew. The
    // one made in the second room must be gone from the list.
    EXPECT_EQ(Listed(Obj(1)->m_instances), Members{kept});
    ExpectListsMatchTheRoom("back in the first room");
}

// An instance deactivated in a persistent room and activated by id from
// another room belongs to its own room's lists, not to the room running now.
TEST_F(ObjectListsTest, ActivationFromAnotherRoomDoesNotSpliceIntoItsList) {
    StartWith({-100, -100}, 0, true, 2);
    CInstance* away = Find(100001);
    CInstance* second = Command_CreateInstance(1, 0, 0);
    Instance_Deactivate(away);
    Settle();
    CRoom* first = Run_CurrentRoom();
    ASSERT_EQ(first->m_deactivated.m_pFirst, away);
    // The deactivated list holds a neighbour, so the instance has links.
    Instance_Deactivate(second);
    Settle();
    ASSERT_EQ(first->m_deactivated.m_count, 2);

    Run_ChangeRoom(1);
    CRoom* other = Run_CurrentRoom();
    CInstance* here = Command_CreateInstance(1, 0, 0);
    // Activation, object change and depth change are all requested for an instance of the room
    // that is not running. Settling them must not link it into the active list of the running
    // room, which holds just `here`.
    Instance_Activate(away);
    Command_ChangeInstance(away, 1, false);
    Run_AddDepthChange(away);
    Settle();
    EXPECT_EQ(other->m_active.m_count, 1);
    EXPECT_EQ(other->m_active.m_pFirst, here);
    EXPECT_EQ(other->m_active.m_pLast, here);
    EXPECT_EQ(here->m_pNext, nullptr);
    EXPECT_EQ(Listed(Obj(1)->m_instances), Members{here});
    ExpectListsMatchTheRoom("in the other room");
    // The first room's deactivated list is whole.
    EXPECT_EQ(first->m_deactivated.m_count, 2);
    // Walks the links as well as reading the count, since a bad splice could cut the chain while
    // m_count still says 2.
    int walked = 0;
    for (CInstance* i = first->m_deactivated.m_pFirst; i != nullptr; i = i->m_pNext)
        ++walked;
    EXPECT_EQ(walked, 2);

    // Back home the activated instance takes its place in the active list.
    Run_ChangeRoom(0);
    // The activation requested from the other room takes effect in the instance's own room: `away`
    // is active there, while `second`, which nobody activated, stays deactivated.
    EXPECT_TRUE(InstanceList_Contains(&first->m_active, away));
    EXPECT_TRUE(InstanceList_Contains(&first->m_deactivated, second));
    ExpectListsMatchTheRoom("back home");
}

TEST_F(ObjectListsTest, RoomListMembershipIsTheListItself) {
    CInstanceList a, b;
    auto* x = new CInstance(0, 0, 100001, -1, false);
    auto* y = new CInstance(0, 0, 100002, -1, false);
    auto* z = new CInstance(0, 0, 100003, -1, false);
    InstanceList_InsertByDepth(&a, x);
    InstanceList_InsertByDepth(&a, y);
    InstanceList_InsertByDepth(&b, z);
    // y has links into a; it is still no member of b.
    EXPECT_FALSE(InstanceList_Contains(&b, y));
    // Removing a non-member must change neither list, and inserting y into b must be refused while
    // y is still linked into a. That is why a keeps 2 entries and b keeps 1.
    InstanceList_Remove(&b, y);
    InstanceList_InsertByDepth(&b, y);
    EXPECT_EQ(a.m_count, 2);
    EXPECT_EQ(b.m_count, 1);
    EXPECT_EQ(a.m_pLast, y);
    EXPECT_EQ(b.m_pFirst, z);
    EXPECT_EQ(b.m_pLast, z);
    // The first entry of a list is a member of that list only.
    InstanceList_Remove(&b, x);
    EXPECT_EQ(a.m_pFirst, x);
    EXPECT_EQ(b.m_count, 1);
    // The lists link the instances themselves, so each one is taken out of its list before it is
    // deleted.
    for (CInstance* i : {x, y})
        InstanceList_Remove(&a, i);
    InstanceList_Remove(&b, z);
    EXPECT_EQ(a.m_count + b.m_count, 0);
    for (CInstance* i : {x, y, z})
        delete i;
}

TEST_F(ObjectListsTest, ASpritesBoundsChangeReachesActiveAndDeactivatedInstances) {
    StartWith({-100}, 0);
    CInstance* drawn = Command_CreateInstance(0, 0, 0);
    CInstance* asleep = Command_CreateInstance(0, 0, 0);
    CInstance* other = Command_CreateInstance(0, 0, 0);
    CInstance* masked = Command_CreateInstance(0, 0, 0);
    drawn->m_spriteIndex = 3;
    asleep->m_spriteIndex = 3;
    other->m_spriteIndex = 4;
    masked->m_spriteIndex = 4;
    // Its sprite is 4 but its mask is 3, so its bounds depend on sprite 3 through the mask.
    masked->m_maskIndex = 3;
    Instance_Deactivate(asleep);
    Settle();
    for (CInstance* i : {drawn, asleep, other, masked}) {
        // Clears the dirty flag first; otherwise a flag seen after the invalidation could be left
        // over from the creation or the sprite assignment.
        i->ComputeBoundingBox();
        ASSERT_FALSE(i->m_bboxDirty);
    }
    Instance_InvalidateBoundsForSprite(3);
    EXPECT_TRUE(drawn->m_bboxDirty);
    EXPECT_TRUE(asleep->m_bboxDirty);
    EXPECT_TRUE(masked->m_bboxDirty);
    // Uses sprite 3 neither as sprite nor as mask, so it shows that the call does not simply mark
    // every instance.
    EXPECT_FALSE(other->m_bboxDirty);
}

// After object_delete, rebuilding the event lists keeps a pair that names
// the deleted object; the collision phase passes over it.
TEST_F(ObjectListsTest, CollisionPairsOfDeletedObjectsAreSkipped) {
    ImageDescription d;
    d.objects = {Object("a", {On(EVENT_COLLISION, 1, Trace("hit"))}), Object("b"), Object("c")};
    d.rooms = {Room("r", {Placed(100001, 0), Placed(100002, 1)})};
    ASSERT_TRUE(Load(d));
    Start();
    Call(F_ObjectDelete, nullptr, {1});
    // Giving c the parent a makes the event lists be rebuilt after b is gone. The pair from a's
    // collision event is still there, with a null objectB that the collision phase must not
    // follow.
    Call(F_ObjectSetParent, nullptr, {2, 0});
    ASSERT_GE(Event_CollisionPairs().count, 1);
    EXPECT_EQ(Event_CollisionPairs().pairs[0].objectB, nullptr);
    Event_HandleCollisions();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(Frames(2));
}

// Random create, destroy, change, parent, delete, object_add, deactivate and
// activate calls; after every settled step the lists are what the room says.
TEST_F(ObjectListsTest, RandomCallsKeepTheListsEqualToTheModel) {
    for (uint32_t seed : {1u, 7u, 2024u, 99991u}) {
        SCOPED_TRACE(seed);
        // The tree is 0 <- 1 <- 2, 0 <- 3 and 4 <- 5, with one instance of 2 to start with.
        StartWith({-100, 0, 1, 0, -100, 4}, 2);
        std::mt19937 random(seed);
        // Gives 0 to n - 1, so n must be above 0; the pool below is checked for being empty before
        // it is used.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        // Ranges from -1 to the last index: with 6 objects, pick(7) - 1 gives -1 to 5. Deleted
        // indices are not filtered out either, so the calls also get indices without an object.
        auto anyObject = [&]() { return pick(Object_Count() + 1) - 1; };
        auto anyInstance = [&](bool deactivated) -> CInstance* {
            CRoom* room = Run_CurrentRoom();
            std::vector<CInstance*> pool;
            for (CInstanceList* list : {&room->m_active, &room->m_deactivated}) {
                for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNext) {
                    // Both room lists are searched and the flag decides, so the choice does not
                    // depend on whether a (de)activation has already moved the instance. Marked
                    // instances are left out because they are about to be deleted.
                    if (!i->m_marked && i->m_deactivated == deactivated) pool.push_back(i);
                }
            }
            return pool.empty() ? nullptr : pool[static_cast<size_t>(pick(static_cast<int>(pool.size())))];
        };
        int created = 0;
        for (int step = 0; step < 300; ++step) {
            // One to five calls share a Settle, so that changes to the same instance can meet
            // while still pending.
            const int calls = 1 + pick(5);
            for (int c = 0; c < calls; ++c) {
                // Creation takes 3 of the 12 cases and destruction only 1, which keeps the room
                // populated over the 300 steps.
                switch (pick(12)) {
                    case 0:
                    case 1:
                    case 2:
                        if (Command_CreateInstance(anyObject(), static_cast<float>(pick(100)), 0) != nullptr) ++created;
                        break;
                    case 3:
                        Command_DestroyInstance(anyInstance(pick(4) == 0));
                        break;
                    case 4:
                    case 5:
                        if (CInstance* i = anyInstance(pick(3) == 0)) Command_ChangeInstance(i, anyObject(), false);
                        break;
                    case 6:
                        // The pair is not filtered, so it can name an object as its own parent or
                        // ask for a cycle.
                        Call(F_ObjectSetParent, nullptr,
                             {static_cast<double>(anyObject()), static_cast<double>(anyObject())});
                        break;
                    case 7:
                        // Deletion comes up in 1/12 * 1/4 of the calls and object_add in 1/12 *
                        // 3/4 * 1/3, which is 1 in 48 for both. With about 900 calls per seed that
                        // is some 19 of each.
                        if (pick(4) == 0) {
                            Call(F_ObjectDelete, nullptr, {static_cast<double>(anyObject())});
                        } else if (pick(3) == 0) {
                            Object_Add();
                        }
                        break;
                    case 8:
                        Instance_Deactivate(anyInstance(false));
                        break;
                    case 9:
                        Call(F_InstanceDeactivateObject, nullptr, {static_cast<double>(anyObject())});
                        break;
                    case 10:
                        Instance_Activate(anyInstance(true));
                        break;
                    default:
                        if (pick(3) == 0) {
                            Call(F_InstanceActivateAll, nullptr, {});
                        } else {
                            Call(F_InstanceActivateObject, nullptr, {static_cast<double>(anyObject())});
                        }
                        break;
                }
            }
            Settle();
            ExpectListsMatchTheRoom("step " + std::to_string(step));
            // The helper's assertions return only from the helper. Stopping here keeps later steps
            // from running on lists already known to be wrong.
            if (HasFatalFailure()) return;
        }
        // Guards against a run in which nearly all creations fail and the list checks compare
        // empty lists.
        EXPECT_GT(created, 100);
        StopGame();
        for (int index = 0; index < Object_Count(); ++index) {
            if (CGameObject* object = Obj(index)) {
                EXPECT_EQ(object->m_instances.count, 0);
                EXPECT_EQ(object->m_familyInstances.count, 0);
            }
        }
        // Rebuilds the fixture so that the next seed loads a fresh game. After the last seed it is
        // left set up, which matches the TearDown that the framework itself runs at the end.
        TearDown();
        loaded_ = false;
        SetUp();
    }
}

}  // namespace
