/*
 * Tests how events reach their handlers: lookup through parents, nesting, the filter during a
 * pending room change, timeline moments and the per-event object lists. The handlers are small
 * native routines that log each run in g_runs together with the event state they see, and tests
 * compare that log with the runs they expect. EventTest installs the routines, an empty object
 * table and hooks that read the globals below, then puts the previous state back. A test makes its
 * objects first, then their events, then instances, and only then performs events.
 */
#include "runner/event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "runner/builtin_variables.h"
#include "runner/error_report.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "script/code.h"
#include "script/script.h"

namespace {

// What a handler saw when it ran.
struct HandlerRun {
    // A label passed by the routine, so a test can tell which handler ran.
    std::string routine;
    CInstance* self;
    CInstance* other;
    int32_t type;
    int32_t number;
    // The object that holds the handler, which for an inherited one is an ancestor of self's
    // object.
    int32_t object;
    // 1 for an event performed from outside, one more for each event performed within another, and
    // 0 for a timeline moment.
    int depth;
    // Lets a test compare the whole log at once, including the order of runs.
    bool operator==(const HandlerRun&) const = default;
};
std::vector<HandlerRun> g_runs;
// The pending room change that the hook reports; -1 means none. Other negative values, such as
// -100, count as a request.
int32_t g_request = -1;
bool g_roomPersistent = false;
// The list PerformEventAll walks. Null stands for having no active list.
CInstanceList* g_activeList = nullptr;
// When not -1, Record copies this into g_request, so a room change appears to be requested by the
// handler itself.
int32_t g_requestAfterRun = -1;

void Record(const char* routine, CInstance* self, CInstance* other) {
    g_runs.push_back({routine, self, other, Event_CurrentType(), Event_CurrentNumber(), Event_CurrentObject(),
                      Event_NestingDepth()});
    // Set after the entry is logged, so the current handler counts as run and the filter first
    // applies to the next event.
    if (g_requestAfterRun != -1) g_request = g_requestAfterRun;
}

void RoutineA(CInstance* self, CInstance* other) {
    Record("a", self, other);
}
void RoutineB(CInstance* self, CInstance* other) {
    Record("b", self, other);
}
// A step handler that performs itself, with no way out.
void RoutineSelfPerform(CInstance* self, CInstance* other) {
    Record("self", self, other);
    // The returned value is ignored: at the depth limit this call fails, and the handlers above it
    // simply return one by one.
    PerformEvent(self, other, self->m_objectIndex, 3, 0);
}
// A step handler that runs the step handler of its object once more.
int g_nestedLeft = 0;
void RoutineEventPerform(CInstance* self, CInstance* other) {
    Record("perform", self, other);
    // The test before the decrement gives one run more than the starting value: with 2, the runs
    // see 2, 1 and 0, and the third returns here, making three in all.
    if (g_nestedLeft-- <= 0) return;
    RValue args[2];
    RValue_InitReal(&args[0], 3);
    RValue_InitReal(&args[1], 0);
    RValue result;
    RValue_InitUndefined(&result);
    F_EventPerform(result, self, other, 2, args);
    // event_perform leaves its result as the caller set it up, so undefined must still be there.
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
}
void RoutineEventUser(CInstance* self, CInstance* other) {
    Record("user", self, other);
    RValue args[1];
    // User event 2 is delivered as type 7, number 12, since user events start at number 10.
    RValue_InitReal(&args[0], 2);
    RValue result;
    RValue_InitUndefined(&result);
    F_EventUser(result, self, other, 1, args);
}
void RoutinePerformObject(CInstance* self, CInstance* other) {
    Record("as-object", self, other);
    RValue args[3];
    // The arguments are the object, the type and the number: object 2's handler for type 7, number
    // 4, run with this self.
    RValue_InitReal(&args[0], 2);
    RValue_InitReal(&args[1], 7);
    RValue_InitReal(&args[2], 4);
    RValue result;
    RValue_InitUndefined(&result);
    F_EventPerformObject(result, self, other, 3, args);
}
void ScriptMoment(CInstance* self, CInstance* other, RValue&, int argc, RValue**) {
    // The label shows whether arguments arrived. The timeline test expects plain "script", so a
    // moment must call its script with none.
    Record(argc == 0 ? "script" : "script with arguments", self, other);
}

// argument_relative as handlers see it: the outer one sets the option, runs
// user event 2 (the inner one, which sets it too) and looks again.
std::vector<bool> g_relativeSeen;
void RoutineRelativeInner(CInstance*, CInstance*) {
    g_relativeSeen.push_back(Runner_GetArgumentRelative());
    // Leaves the option set on return, so the outer handler would notice if its own value were not
    // put back.
    Runner_SetArgumentRelative(true);
}
void RoutineRelativeOuter(CInstance* self, CInstance* other) {
    g_relativeSeen.push_back(Runner_GetArgumentRelative());
    Runner_SetArgumentRelative(true);
    RValue args[1];
    RValue_InitReal(&args[0], 2);
    RValue result;
    RValue_InitUndefined(&result);
    F_EventUser(result, self, other, 1, args);
    g_relativeSeen.push_back(Runner_GetArgumentRelative());
}

// These values index kCode, so both must keep the same order.
enum Code { kA, kB, kSelfPerform, kEventPerform, kEventUser, kPerformObject, kScript, kRelativeOuter, kRelativeInner };
// An entry has its routine in the second field for event code and in the third for a script, with
// the other one null.
const GameCodeEntry kCode[] = {
    {"a", RoutineA, nullptr},
    {"b", RoutineB, nullptr},
    {"self", RoutineSelfPerform, nullptr},
    {"perform", RoutineEventPerform, nullptr},
    {"user", RoutineEventUser, nullptr},
    {"as-object", RoutinePerformObject, nullptr},
    {"scr_moment", nullptr, ScriptMoment},
    {"relative_outer", RoutineRelativeOuter, nullptr},
    {"relative_inner", RoutineRelativeInner, nullptr},
};

// A moment table for timeline 3: moment 0 runs script 0, moment 1 an event,
// moment 2 is empty.
CEvent* g_momentEvent = nullptr;
bool TimelineMoment(int timeline, int moment, uintptr_t* entry, int32_t* time) {
    // Rejects moments outside 0 to 2 before they are used to index the three entries.
    if (timeline != 3 || moment < 0 || moment > 2) return false;
    // The lowest bit tells the kinds apart. An odd entry holds a script index shifted left by one,
    // so script 0 becomes 1; an even one is a CEvent pointer, whose alignment keeps that bit
    // clear; 0 is an empty moment.
    const uintptr_t entries[3] = {(0u << 1) | 1u, reinterpret_cast<uintptr_t>(g_momentEvent), 0};
    *entry = entries[moment];
    *time = 10 * (moment + 1);
    // An empty moment also returns true with entry 0, which is different from a moment that does
    // not exist.
    return true;
}

class EventTest : public ::testing::Test {
protected:
    // The state reset here is global and outlives a single test, so each one has to begin from
    // known values.
    void SetUp() override {
        g_runs.clear();
        g_request = -1;
        g_requestAfterRun = -1;
        g_roomPersistent = false;
        g_activeList = &list_;
        g_nestedLeft = 0;
        g_relativeSeen.clear();
        Runner_SetArgumentRelative(false);
        g_ErrorContext = ErrorContext{};
        Runner_ClearAbort();
        // Saved before headless is set, so TearDown can put back the options the process had.
        savedOptions_ = Console_Options();
        Console_Options().headless = true;

        // Installed before a test body builds a CCode, whose number refers to this table. The
        // count is in entries, not bytes.
        Code_SetCompiledCode(kCode, static_cast<int>(sizeof kCode / sizeof kCode[0]));
        Object_Init();

        EventWorldHooks hooks;
        hooks.roomChangeRequest = [] { return g_request; };
        hooks.roomPersistent = [] { return g_roomPersistent; };
        hooks.roomActiveList = [] { return g_activeList; };
        hooks.timelineMoment = TimelineMoment;
        // The hooks that were in place are kept, because TearDown must reinstall them before the
        // fixture and its list_ go away.
        previous_ = Event_SetWorldHooks(hooks);
    }

    void TearDown() override {
        for (CInstance* instance : instances_)
            delete instance;
        // The code is freed through the event, so this has to happen before the event itself is
        // deleted.
        if (g_momentEvent != nullptr) g_momentEvent->FreeCode();
        delete g_momentEvent;
        // The pointer is global; left set, it would be freed again after the next test.
        g_momentEvent = nullptr;
        Object_FreeEventLists();
        Object_Init();
        Script_Free();
        Code_SetCompiledCode(nullptr, 0);
        Event_SetWorldHooks(previous_);
        Console_Options() = savedOptions_;
        Runner_ClearAbort();
        g_ErrorContext = ErrorContext{};
    }

    // Objects 0 .. count-1; parent < 0 for none.
    static void MakeObjects(std::vector<int> parents) {
        // All objects are added before any parent is set, so a parent may have a higher index than
        // its child. Indexes match the vector only because SetUp has emptied the table.
        for (size_t i = 0; i < parents.size(); ++i)
            Object_Add();
        for (size_t i = 0; i < parents.size(); ++i) {
            CGameObject* object = Object_Lookup(static_cast<int>(i));
            object->m_parentIndex = parents[i];
        }
        // Parent indexes were written straight into the objects, so the links have to be worked
        // out again from them.
        Object_LinkParents();
    }

    // Ownership passes to the caller: AddEvent stores the event in an object's row, while the
    // timeline test keeps it in g_momentEvent for TearDown to free.
    static CEvent* NewEvent(int code) {
        auto* event = new CEvent();
        event->m_pName = "";
        event->m_pCode = new CCode(code, false);
        return event;
    }

    static void AddEvent(int objectIndex, int type, int number, int code) {
        ObjectEventRow& row = Object_Lookup(objectIndex)->m_eventRows[type];
        // A row is indexed by event number, so it must reach that number: adding 10 to an empty
        // row gives a count of 11.
        if (row.count <= number) {
            row.events = static_cast<CEvent**>(MemoryManager_Realloc(
                row.events, sizeof(CEvent*) * (static_cast<size_t>(number) + 1), __FILE__, __LINE__));
            // The slots in between get null, which marks numbers without a handler. For number 10
            // on an empty row those are 0 to 9.
            for (int32_t i = row.count; i <= number; ++i)
                row.events[i] = nullptr;
            row.count = number + 1;
        }
        row.events[number] = NewEvent(code);
        // Written past the table: the lookups made so far must not hold.
        Object_EventsChanged();
    }

    CInstance* NewInstance(int objectIndex, bool persistent = false) {
        // Ids count up from 100000 with the number of instances made so far, so they stay unique
        // within a test.
        auto* instance = new CInstance(0, 0, 100000 + static_cast<int32_t>(instances_.size()), objectIndex, false);
        instance->m_persistent = persistent;
        instances_.push_back(instance);
        // The instance also joins the list the active-list hook returns, so PerformEventAll can
        // reach it.
        InstanceList_InsertByDepth(&list_, instance);
        return instance;
    }

    // Owns the instances; TearDown deletes them.
    std::vector<CInstance*> instances_;
    CInstanceList list_;
    EventWorldHooks previous_;
    ConsoleOptions savedOptions_;
};

TEST_F(EventTest, HandlersAreFoundThroughTheParentChain) {
    // Object 2 descends from 1, and 1 from 0, so the two handlers sit at different distances from
    // the grandchild.
    MakeObjects({-1, 0, 1});
    AddEvent(0, 3, 0, kA);
    AddEvent(1, 7, 10, kB);
    CInstance* grandchild = NewInstance(2);
    CInstance* other = NewInstance(0);
    // An invented outer event, with values that differ from those performed below, so that the
    // checks afterwards can tell restored state from leftovers.
    g_ErrorContext.kind = 8;
    g_ErrorContext.number = 64;
    g_ErrorContext.index = 99;

    EXPECT_TRUE(PerformEventForInstance(grandchild, other, 3, 0));
    EXPECT_TRUE(PerformEventForInstance(grandchild, other, 7, 10));
    // The inherited handler reports the ancestor that holds it.
    EXPECT_EQ(g_runs,
              (std::vector<HandlerRun>{{"a", grandchild, other, 3, 0, 0, 1}, {"b", grandchild, other, 7, 10, 1, 1}}));
    // Afterwards the outer event's state is back.
    EXPECT_EQ(Event_CurrentType(), 8);
    EXPECT_EQ(Event_CurrentNumber(), 64);
    EXPECT_EQ(Event_CurrentObject(), 99);
    EXPECT_EQ(Event_NestingDepth(), 0);

    // An own handler goes before the inherited one.
    AddEvent(2, 3, 0, kB);
    g_runs.clear();
    // PerformEvent takes the object to start the search from as an argument instead of reading it
    // from the instance.
    EXPECT_TRUE(PerformEvent(grandchild, grandchild, 2, 3, 0));
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].routine, "b");
    EXPECT_EQ(g_runs[0].object, 2);

    // No handler, or no object: false, and nothing runs.
    g_runs.clear();
    EXPECT_FALSE(PerformEvent(grandchild, grandchild, 2, 8, 0));
    // 17 is past the three objects made above.
    EXPECT_FALSE(PerformEvent(grandchild, grandchild, 17, 3, 0));
    EXPECT_FALSE(PerformEventForInstance(nullptr, grandchild, 3, 0));
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(EventTest, CollisionHandlersWidenToDescendantsOfTheOther) {
    // 0 is a parent of 1; 2 collides with 0, 3 with 0 and with 1 itself.
    MakeObjects({-1, 0, -1, -1});
    // The number of a collision event is the index of the other object, so this is 2's handler for
    // hitting 0.
    AddEvent(2, 4, 0, kA);
    AddEvent(3, 4, 0, kA);
    AddEvent(3, 4, 1, kB);
    CInstance* two = NewInstance(2);
    CInstance* three = NewInstance(3);
    // Object 2 has nothing for 1, so the search moves on to 1's parent, 0, and finds that handler.
    EXPECT_TRUE(PerformEventForInstance(two, two, 4, 1));
    EXPECT_TRUE(PerformEventForInstance(three, three, 4, 1));
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].routine, "a");
    // The event still reports 1, the object asked for, and not 0, under which the handler was
    // found.
    EXPECT_EQ(g_runs[0].number, 1);
    // Object 3 has handlers for both 0 and 1. The exact match wins over the one for the parent.
    EXPECT_EQ(g_runs[1].routine, "b");
}

TEST_F(EventTest, RememberedHandlersFollowParentAndTableChanges) {
    // 0 and 1 have step handlers a and b; 2 has none of its own and a
    // collision handler with 0. Each change goes through a builtin, and the
    // lookups made before it must not hold after it.
    MakeObjects({-1, -1, -1});
    AddEvent(0, 3, 0, kA);
    AddEvent(1, 3, 0, kB);
    AddEvent(2, 4, 0, kA);
    CInstance* two = NewInstance(2);
    // Calls a builtin as a script would, with numeric arguments, but with null self and other.
    auto builtin = [](void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<double> values) {
        std::vector<RValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            RValue_InitReal(&args[i], values[i]);
        RValue result;
        RValue_InitUndefined(&result);
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        RValue_Free(&result);
    };
    struct Case {
        const char* change;
        void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*);
        std::vector<double> args;
        // The step handler that runs for 2 and the object that holds it.
        const char* step;
        int owner;
        // Whether 2 has a collision handler for 1 (through 1's ancestors).
        bool collidesWithOne;
    };
    // The rows build on each other, so their order matters. At "1 under 0", 2 is still under 1
    // from the row before: its step handler is 1's own b, and it now collides with 1 because 1
    // descends from 0, for which 2 has a handler.
    const Case cases[] = {
        {"no parents", nullptr, {}, nullptr, -1, false},
        {"2 under 0", F_ObjectSetParent, {2, 0}, "a", 0, false},
        {"2 under 1", F_ObjectSetParent, {2, 1}, "b", 1, false},
        // 1's own handler still goes first; 1 now descends from 0.
        {"1 under 0", F_ObjectSetParent, {1, 0}, "b", 1, true},
        {"1 off 0", F_ObjectSetParent, {1, -1}, "b", 1, false},
        {"1 under 0 again", F_ObjectSetParent, {1, 0}, "b", 1, true},
        // 2's parent index now names no object: the chain ends there.
        {"1 deleted", F_ObjectDelete, {1}, nullptr, -1, false},
        {"2 under 0 again", F_ObjectSetParent, {2, 0}, "a", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        if (c.routine != nullptr) builtin(c.routine, c.args);
        // The first pass looks the handlers up after the change, the second may use what the first
        // remembered. Both must give the same answer.
        for (int pass = 0; pass < 2; ++pass) {
            g_runs.clear();
            EXPECT_EQ(PerformEvent(two, two, 2, 3, 0), c.step != nullptr);
            if (c.step != nullptr) {
                ASSERT_EQ(g_runs.size(), 1u);
                EXPECT_EQ(g_runs[0].routine, c.step);
                EXPECT_EQ(g_runs[0].object, c.owner);
            } else {
                EXPECT_TRUE(g_runs.empty());
            }
            // HasEvent counts inherited handlers too: object 2 has no step handler of its own, yet
            // the answer is true whenever a parent supplies one.
            EXPECT_EQ(Object_Lookup(2)->HasEvent(3, 0), c.step != nullptr);
            EXPECT_EQ(Object_Lookup(2)->FindEvent(4, 1) != nullptr, c.collidesWithOne);
        }
    }
}

TEST_F(EventTest, SelfPerformingHandlerStopsAtDepthThirtyThree) {
    MakeObjects({-1});
    AddEvent(0, 3, 0, kSelfPerform);
    CInstance* instance = NewInstance(0);
    // The outermost call did run its handler, so it returns true even though the chain ended in an
    // error further down.
    EXPECT_TRUE(PerformEventForInstance(instance, instance, 3, 0));
    // Nesting of 32 runs; the 33rd call fails without running anything.
    ASSERT_EQ(g_runs.size(), 32u);
    EXPECT_EQ(g_runs.back().depth, 32);
    // The depth must unwind fully after the failure, or later events would start closer to the
    // limit.
    EXPECT_EQ(Event_NestingDepth(), 0);
    // The report names the event by its display text, whose leading space explains the two spaces
    // after "of".
    const std::string report = Runner_GetLastErrorText();
    EXPECT_NE(
        report.find("FATAL ERROR in\naction number 1\nof  Step Event0\nfor object __newobject0:\n\n\n"
                    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"),
        std::string::npos)
        << report;
    EXPECT_TRUE(Runner_AbortUnderWay());
}

TEST_F(EventTest, EventPerformRunsTheHandlerNested) {
    MakeObjects({-1});
    AddEvent(0, 3, 0, kEventPerform);
    CInstance* instance = NewInstance(0);
    g_nestedLeft = 2;
    EXPECT_TRUE(PerformEventForInstance(instance, instance, 3, 0));
    ASSERT_EQ(g_runs.size(), 3u);
    EXPECT_EQ(g_runs[0].depth, 1);
    EXPECT_EQ(g_runs[1].depth, 2);
    EXPECT_EQ(g_runs[2].depth, 3);
    // Three levels are well below the limit, so no error may be raised.
    EXPECT_FALSE(Runner_AbortUnderWay());
}

TEST_F(EventTest, EventUserAndEventPerformObject) {
    MakeObjects({-1, -1, -1});
    AddEvent(0, 3, 0, kEventUser);
    AddEvent(0, 7, 12, kA);
    AddEvent(1, 3, 0, kPerformObject);
    AddEvent(2, 7, 4, kB);
    CInstance* zero = NewInstance(0);
    CInstance* one = NewInstance(1);
    CInstance* other = NewInstance(2);

    PerformEventForInstance(zero, other, 3, 0);
    // Instance one runs object 2's room-start handler as itself.
    PerformEventForInstance(one, other, 3, 0);
    // In the last entry self is still instance one, while the object is 2, the holder of the
    // handler. Both nested runs have depth 2 and keep the other of the outer event.
    EXPECT_EQ(g_runs, (std::vector<HandlerRun>{{"user", zero, other, 3, 0, 0, 1},
                                               {"a", zero, other, 7, 12, 0, 2},
                                               {"as-object", one, other, 3, 0, 1, 1},
                                               {"b", one, other, 7, 4, 2, 2}}));

    EXPECT_EQ(Event_BuiltinCount, 3);
    EXPECT_STREQ(Event_Builtins[0].name, "event_perform");
    EXPECT_EQ(Event_Builtins[0].argCount, 2);
    EXPECT_STREQ(Event_Builtins[1].name, "event_user");
    EXPECT_EQ(Event_Builtins[1].argCount, 1);
    EXPECT_STREQ(Event_Builtins[2].name, "event_perform_object");
    EXPECT_EQ(Event_Builtins[2].argCount, 3);

    // A user number past the end of the integers names no event.
    RValue args[1];
    // User events are numbered from 10, so adding that to the largest 32-bit integer would
    // overflow.
    RValue_InitReal(&args[0], 2147483647.0);
    RValue result;
    RValue_InitUndefined(&result);
    F_EventUser(result, zero, zero, 1, args);
    // The four runs from before are still the whole log, so the call ran nothing.
    EXPECT_EQ(g_runs.size(), 4u);
}

TEST_F(EventTest, PendingRoomChangeLetsOnlyCarriedInstancesRunFourTypes) {
    MakeObjects({-1});
    // Each type gets a handler at number 0, so a missing run below can only come from the filter.
    for (int type = 0; type <= 10; ++type)
        AddEvent(0, type, 0, kA);
    CInstance* plain = NewInstance(0);
    CInstance* persistent = NewInstance(0, true);

    struct Case {
        int32_t request;
        bool roomPersistent;
        CInstance* self;
        bool runs[11];
    };
    const bool all[11] = {true, true, true, true, true, true, true, true, true, true, true};
    const bool none[11] = {};
    // Types 0, 1, 2 and 7 still run for an instance that is carried over; the other types wait for
    // no one and are dropped.
    const bool carried[11] = {true, true, true, false, false, false, false, true, false, false, false};
    const Case cases[] = {
        {-1, false, plain, {}},  {5, false, plain, {}},         {5, false, persistent, {}},
        {-100, true, plain, {}}, {-400, false, persistent, {}},
    };
    // Matched to cases by position. Without a request everything runs; with one, a plain instance
    // in a room that is not persistent gets nothing. A persistent instance or a persistent room is
    // enough for the four types.
    const bool* expected[] = {all, none, carried, carried, carried};
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        g_request = cases[c].request;
        g_roomPersistent = cases[c].roomPersistent;
        for (int type = 0; type <= 10; ++type) {
            g_runs.clear();
            bool ran = PerformEventForInstance(cases[c].self, cases[c].self, type, 0);
            EXPECT_EQ(ran, expected[c][type]) << "case " << c << " type " << type;
            EXPECT_EQ(g_runs.size(), expected[c][type] ? 1u : 0u) << "case " << c << " type " << type;
            g_runs.clear();
            // Performing as an object must obey the same filter, so the same table is checked
            // through the log.
            PerformEventAsObject(cases[c].self, cases[c].self, 0, type, 0);
            EXPECT_EQ(g_runs.size(), expected[c][type] ? 1u : 0u) << "as object, case " << c << " type " << type;
        }
    }
}

TEST_F(EventTest, PerformEventAllWalksTheLiveInstances) {
    MakeObjects({-1, -1});
    AddEvent(0, 7, 4, kA);
    CInstance* first = NewInstance(0);
    CInstance* marked = NewInstance(0);
    CInstance* other = NewInstance(1);
    CInstance* deactivated = NewInstance(0);
    CInstance* last = NewInstance(0, true);
    // Marked and deactivated instances stay in the list but must be passed over, although their
    // object has the handler.
    marked->m_marked = true;
    deactivated->m_deactivated = true;

    PerformEventAll(7, 4);
    // Each instance is its own other here. The instance of object 1 is visited without effect, as
    // it has no handler.
    EXPECT_EQ(g_runs, (std::vector<HandlerRun>{{"a", first, first, 7, 4, 0, 1}, {"a", last, last, 7, 4, 0, 1}}));
    (void)other;

    // A room change requested on the way: the rest runs under the filter.
    g_runs.clear();
    g_requestAfterRun = 2;
    PerformEventAll(7, 4);
    // The first run raises the request, yet the last instance still runs: it is persistent and
    // type 7 is among those let through.
    EXPECT_EQ(g_runs.size(), 2u);
    g_runs.clear();
    // The request is now pending from the start, and not even the persistent instance runs: a walk
    // begun in that state delivers nothing, which is stricter than the filter applied midway.
    PerformEventAll(7, 4);
    EXPECT_TRUE(g_runs.empty());

    // The request is cleared so that the empty log below can only be due to the missing list.
    g_request = -1;
    g_requestAfterRun = -1;
    g_activeList = nullptr;
    PerformEventAll(7, 4);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(EventTest, PerformEventAllAppliesTheFilterWhenTheRequestComesMidWalk) {
    MakeObjects({-1});
    AddEvent(0, 3, 0, kA);
    CInstance* first = NewInstance(0);
    NewInstance(0);
    // Raised by the first instance's handler; the second is not persistent, so its event is
    // dropped.
    g_requestAfterRun = 7;
    PerformEventAll(3, 0);
    // The step event of the second instance no longer runs.
    EXPECT_EQ(g_runs, (std::vector<HandlerRun>{{"a", first, first, 3, 0, 0, 1}}));
}

TEST_F(EventTest, TimelineMomentsRunScriptsAndEvents) {
    // One script bound to the compiled routine kScript.
    static const uint32_t kScriptChunk[] = {1, 8, 16, kScript, 0x5f726373 /* "scr_" */, 0x656d6f6d, 0x0000746e};
    // The chunk also serves as the whole image, so offsets in it count from its own first byte: 16
    // is where the fifth word, the start of the name, lies.
    const auto* image = reinterpret_cast<const uint8_t*>(kScriptChunk);
    ASSERT_TRUE(Script_Load(image, sizeof kScriptChunk, image, sizeof kScriptChunk));
    ASSERT_TRUE(Script_Prepare());
    g_momentEvent = NewEvent(kA);

    MakeObjects({-1});
    CInstance* self = NewInstance(0);
    CInstance* other = NewInstance(0);
    // Stands for an event already under way, whose type and number must be back once the moments
    // have run.
    g_ErrorContext.kind = 2;
    g_ErrorContext.number = 1;
    g_ErrorContext.index = 0;

    TimeLine_ExecuteMoment(self, self, 3, 0);
    TimeLine_ExecuteMoment(self, other, 3, 1);
    // Moment 2 is empty and timeline 4 does not exist, so this call and the next must leave no
    // entry in the log.
    TimeLine_ExecuteMoment(self, other, 3, 2);
    TimeLine_ExecuteMoment(self, other, 4, 0);
    // During a moment the number is its time, 10 or 20, and the object is the timeline's index, 3.
    // The depth stays 0, as moments do not count as nested events.
    EXPECT_EQ(g_runs, (std::vector<HandlerRun>{{"script", self, self, EVENT_TYPE_TIMELINE, 10, 3, 0},
                                               {"a", self, other, EVENT_TYPE_TIMELINE, 20, 3, 0}}));
    EXPECT_EQ(Event_CurrentType(), 2);
    EXPECT_EQ(Event_CurrentNumber(), 1);

    g_runs.clear();
    g_request = 3;
    // A persistent room would let the four carried types through, but timeline moments are not one
    // of them and are dropped.
    g_roomPersistent = true;
    TimeLine_ExecuteMoment(self, self, 3, 1);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(EventTest, EventListsHoldTheObjectsOfEachEvent) {
    // 0 <- 1 (child), 2 unrelated, 3 deleted.
    MakeObjects({-1, 0, -1, -1});
    AddEvent(0, 3, 1, kA);
    AddEvent(2, 3, 1, kA);
    // Paired with the next line to show the limit on key numbers: 128 is listed, 129 is not. The
    // two alarm lines do the same with 12 and 13.
    AddEvent(2, 5, 128, kA);
    AddEvent(2, 9, 129, kA);
    AddEvent(2, 2, 12, kA);
    AddEvent(2, 2, 13, kA);
    AddEvent(1, 11, 0, kA);
    AddEvent(3, 0, 0, kA);
    // Deleted before the lists are built, so its handler for type 0 must not show up in them.
    Object_Delete(3);
    Object_BuildEventLists();

    auto objects = [](int type, int number) {
        // A list is a pointer and a count; with a count of 0 the copied vector is simply empty.
        const EventObjectList& list = Event_ObjectList(type, number);
        return std::vector<int32_t>(list.objects, list.objects + list.count);
    };
    // Object 1 has no such handler itself but inherits it from 0, so it is listed too. The indexes
    // come in ascending order.
    EXPECT_EQ(objects(3, 1), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(objects(5, 128), (std::vector<int32_t>{2}));
    EXPECT_TRUE(objects(9, 129).empty());
    EXPECT_EQ(objects(2, 12), (std::vector<int32_t>{2}));
    EXPECT_TRUE(objects(2, 13).empty());
    EXPECT_TRUE(objects(0, 0).empty());
    EXPECT_TRUE(objects(3, 0).empty());
    // Types and numbers outside the lists' range give an empty list, so callers can loop without
    // checking first.
    EXPECT_EQ(Event_ObjectList(11, 0).count, 0);
    EXPECT_EQ(Event_ObjectList(-1, 0).count, 0);
    EXPECT_EQ(Event_ObjectList(3, 256).count, 0);

    // Rebuilding starts the lists afresh.
    Object_Lookup(1)->m_parentIndex = -1;
    Object_LinkParents();
    Object_BuildEventLists();
    // Object 1 lost its parent and with it the inherited handler, so it drops out.
    EXPECT_EQ(objects(3, 1), (std::vector<int32_t>{0, 2}));

    // TearDown frees the lists once more, so freeing has to allow being repeated.
    Object_FreeEventLists();
    EXPECT_EQ(Event_ObjectList(3, 1).count, 0);
    EXPECT_EQ(Event_ObjectList(3, 1).objects, nullptr);
    EXPECT_EQ(Event_CollisionPairs().pairs, nullptr);
}

TEST_F(EventTest, CollisionPairsAreUniquePerUnorderedPair) {
    // 0 <- 1; 2 collides with 0 (so also with 1); 1 and 2 collide with each other; 3 with itself;
    // 4 with a deleted object 5.
    MakeObjects({-1, 0, -1, -1, -1, -1});
    AddEvent(2, 4, 0, kA);
    AddEvent(1, 4, 2, kA);
    AddEvent(2, 4, 1, kA);
    AddEvent(3, 4, 3, kA);
    AddEvent(4, 4, 5, kA);
    Object_Delete(5);
    Object_BuildEventLists();

    const CollisionPairList& list = Event_CollisionPairs();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < list.count; ++i) {
        pairs.emplace_back(list.pairs[i].a, list.pairs[i].b);
        // The pointers in a pair must agree with its indexes, including for the deleted object 5.
        EXPECT_EQ(list.pairs[i].objectA, Object_Lookup(list.pairs[i].a));
        EXPECT_EQ(list.pairs[i].objectB, Object_Lookup(list.pairs[i].b));
    }
    // A pair starts with the object that holds the handler. Object 1's handler for 2 gives {1, 2},
    // so 2's handler for 1 adds nothing, and neither does 2's handler for 0 when widened to the
    // child 1. The pair with the deleted object is still listed.
    EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 0}, {3, 3}, {4, 5}}));
}

}  // namespace

namespace {

TEST(EventObjectHooks, ObjectTableReachesDeliveryAndTheErrorContext) {
    // A copy, needed because the hooks are global and this test has no fixture to restore them.
    ObjectHooks before = Object_Hooks();
    Event_InstallObjectHooks();
    // Called through the hooks as the object table would do it; the checks below read the values
    // back from the event side.
    Object_Hooks().setCurrentEvent(9, 113);
    Object_Hooks().setErrorContextObject(6);
    EXPECT_EQ(Event_CurrentType(), 9);
    EXPECT_EQ(Event_CurrentNumber(), 113);
    EXPECT_EQ(Event_CurrentObject(), 6);
    EXPECT_EQ(Object_Hooks().buildEventLists, &Object_BuildEventLists);
    Object_SetHooks(before);
    g_ErrorContext = ErrorContext{};
}

}  // namespace

TEST_F(EventTest, EventsRunWithoutTheRelativeOptionAndGiveItBack) {
    MakeObjects({-1});
    AddEvent(0, 3, 0, kRelativeOuter);
    AddEvent(0, 7, 12, kRelativeInner);
    CInstance* instance = NewInstance(0);
    // Set before the event, so a handler that sees false proves the option is cleared on entry and
    // not just unset by default.
    Runner_SetArgumentRelative(true);
    EXPECT_TRUE(PerformEventForInstance(instance, instance, 3, 0));
    // Each event starts cleared; the outer one gets its own setting back
    // after the inner one set the option too.
    EXPECT_EQ(g_relativeSeen, (std::vector<bool>{false, false, true}));
    // The value from before the event returns, whatever the handlers did with it.
    EXPECT_TRUE(Runner_GetArgumentRelative());

    // The opposite case: the inner handler sets the option, and it must be off again afterwards,
    // so the earlier value is restored and not merely switched on.
    Runner_SetArgumentRelative(false);
    g_relativeSeen.clear();
    EXPECT_TRUE(PerformEventForInstance(instance, instance, 7, 12));
    EXPECT_EQ(g_relativeSeen, (std::vector<bool>{false}));
    EXPECT_FALSE(Runner_GetArgumentRelative());
}
