/*
 * Checks the life of a script object: how it enters the collector table, what a free clears, when
 * it goes to the pool or to delete, and where a named property is stored. The fixture counts
 * memory-manager blocks before a test body, and afterwards frees whatever is still listed, empties
 * the pool and compares the count. A test may therefore leave listed objects behind, but must
 * release the strings and arrays it holds itself. Service hooks installed by a test are cleared at
 * teardown.
 */
#include "script/object_base.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_manager.h"
#include "script/gc.h"
#include "script/object/js_internal.h"
#include "script/value_test_util.h"
#include "script/variable_list.h"

namespace {

using valuetest::Real;
using valuetest::Str;

// Frees every object a test left in the collector table and empties the pool,
// so that each test gives back every block but the spare list nodes.
class ObjectBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the baseline because the table keeps this block once the object is gone;
        // counted later, it would look like a leak. The free only pools the object, so the pool is
        // emptied as well.
        QVObjectBase_Free(QVObjectBase_Alloc(0, VALUE_UNSET));  // the table's first block
        QVObjectBase_FreePool();
        baseline_ = OtherBlocks();
    }
    void TearDown() override {
        // Empty entries come back as null and are passed to QVObjectBase_Free too. The pool is
        // emptied after this loop, since freeing a plain object moves it there with its blocks
        // still in use.
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        QVObjectBase_SetServices(nullptr);
        EXPECT_EQ(GCTable_Count(), 0);
        EXPECT_EQ(OtherBlocks(), baseline_) << "memory-manager blocks leaked";
    }

    // Spare list nodes stay allocated for later named properties, so their number depends on what
    // was added before; subtracting them makes the two counts comparable.
    static int64_t OtherBlocks() { return MemoryManager_BlocksInUse() - CVariableList_SpareNodeCount(); }

    valuetest::ErrorCapture errors_;

private:
    int64_t baseline_ = 0;
};

// Leaves a trace outside itself: the destructor adds one to the caller's counter, which must
// outlive the object. The instance kind makes QVObjectBase_Free delete it instead of pooling it.
class CountedInstance : public QVObjectBase {
public:
    explicit CountedInstance(int* deletions) : QVObjectBase(2, VALUE_UNSET), m_deletions(deletions) {
        m_objectKind = QVOBJECT_INSTANCE;
    }
    ~CountedInstance() override { ++*m_deletions; }

private:
    int* m_deletions;
};

TEST_F(ObjectBaseTest, ConstructionGivesSlotsOfTheInitialKindOutsideTheTable) {
    // Built on the stack, not by QVObjectBase_Alloc, so it has no table entry and the teardown
    // loop does not meet it.
    QVObjectBase object(3, VALUE_UNSET);
    EXPECT_EQ(object.m_slotCount, 3);
    EXPECT_EQ(object.m_slotCapacity, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(object.m_slots[i].kind, VALUE_UNSET);
        EXPECT_EQ(object.m_slots[i].v64, 0);
    }
    EXPECT_NE(object.m_pVariables, nullptr);
    EXPECT_EQ(object.m_gcIndex, -1);
    EXPECT_EQ(object.m_objectKind, QVOBJECT_PLAIN);
    EXPECT_EQ(object.m_markGeneration, 0u);

    QVObjectBase empty(0, VALUE_REAL);
    EXPECT_EQ(empty.m_slots, nullptr);
    EXPECT_EQ(empty.m_slotCount, 0);
}

TEST_F(ObjectBaseTest, AllocEntersTheTableAndFreePoolsPlainObjects) {
    QVObjectBase* object = QVObjectBase_New(4);
    ASSERT_GE(object->m_gcIndex, 0);
    EXPECT_EQ(GCTable_Get(object->m_gcIndex), object);
    const int count = GCTable_Count();

    RValue text = Str("kept by a slot");
    // The slot takes a second reference beside the one text holds, so a count of 1 after the free
    // proves that the slot was released.
    RValue_Assign(&object->m_slots[1], &text);
    object->AddReal("named", 2.5, 7);
    QVObjectBase scope(0, VALUE_UNSET);
    object->m_pScopeNext = &scope;
    const int index = object->m_gcIndex;

    // A plain object is pooled, not destroyed, so its fields can still be read below. They show
    // what a pooled object has lost: slot contents, named properties, scope link and table index.
    QVObjectBase_Free(object);
    EXPECT_EQ(GCTable_Get(index), nullptr);
    EXPECT_EQ(GCTable_Count(), count - 1);
    EXPECT_EQ(object->m_gcIndex, -1);
    EXPECT_EQ(QVObjectBase_PoolCount(), 1);
    EXPECT_EQ(text.pRefString->m_refCount, 1);
    EXPECT_EQ(object->m_slots[1].kind, VALUE_UNDEFINED);
    EXPECT_EQ(object->m_pVariables->Count(), 0);
    EXPECT_EQ(object->m_pScopeNext, nullptr);
    RValue_Release(&text);
}

TEST_F(ObjectBaseTest, InstancesAndNativeObjectsAreDeletedNotPooled) {
    int deletions = 0;
    auto* instance = new CountedInstance(&deletions);
    GCTable_Add(instance);
    ASSERT_GE(instance->m_gcIndex, 0);
    const int index = instance->m_gcIndex;
    QVObjectBase_Free(instance);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(GCTable_Get(index), nullptr);
    EXPECT_EQ(QVObjectBase_PoolCount(), 0);

    QVObjectBase* pair = QVObjectBase_Alloc(2, VALUE_UNSET);
    pair->m_objectKind = QVOBJECT_NATIVE;
    QVObjectBase_Free(pair);
    EXPECT_EQ(QVObjectBase_PoolCount(), 0);
}

TEST_F(ObjectBaseTest, DeletingAListedObjectGivesUpItsEntry) {
    int deletions = 0;
    auto* instance = new CountedInstance(&deletions);
    const int index = GCTable_Add(instance);
    const int count = GCTable_Count();
    // Bypasses QVObjectBase_Free, so the destructor itself has to clear the table entry; otherwise
    // the collector would keep a pointer to a deleted object.
    delete instance;
    EXPECT_EQ(GCTable_Get(index), nullptr);
    EXPECT_EQ(GCTable_Count(), count - 1);
}

TEST_F(ObjectBaseTest, PooledObjectsKeepTheirLargerSlotVector) {
    QVObjectBase* big = QVObjectBase_Alloc(8, VALUE_REAL);
    RValue* slots = big->m_slots;
    QVObjectBase_Free(big);

    // Three slots fit into the pooled vector of eight, so the same memory comes back with capacity
    // 8 and count 3, and the requested kind replaces the old contents.
    QVObjectBase* small = QVObjectBase_Alloc(3, VALUE_UNDEFINED);
    EXPECT_EQ(small, big);
    EXPECT_EQ(small->m_slots, slots);
    EXPECT_EQ(small->m_slotCapacity, 8);
    EXPECT_EQ(small->m_slotCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(small->m_slots[i].kind, VALUE_UNDEFINED);
    EXPECT_GE(small->m_gcIndex, 0);
    QVObjectBase_Free(small);

    QVObjectBase* unset = QVObjectBase_Alloc(5, VALUE_UNSET);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(unset->m_slots[i].kind, VALUE_UNSET);
    QVObjectBase_Free(unset);
}

TEST_F(ObjectBaseTest, AGrownPooledVectorStartsUndefinedNotZero) {
    QVObjectBase_Free(QVObjectBase_Alloc(2, VALUE_UNSET));
    // Six slots exceed the pooled capacity of 2, so the vector has to grow, and the new positions
    // need the requested kind as much as the old ones.
    QVObjectBase* grown = QVObjectBase_Alloc(6, VALUE_UNDEFINED);
    EXPECT_EQ(grown->m_slotCapacity, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grown->m_slots[i].kind, VALUE_UNDEFINED) << i;
    QVObjectBase_Free(grown);
}

TEST_F(ObjectBaseTest, FreePoolDeletesEveryPooledObject) {
    QVObjectBase* a = QVObjectBase_Alloc(1, VALUE_UNSET);
    QVObjectBase* b = QVObjectBase_Alloc(0, VALUE_UNSET);
    QVObjectBase_Free(a);
    QVObjectBase_Free(b);
    EXPECT_EQ(QVObjectBase_PoolCount(), 2);
    EXPECT_EQ(QVObjectBase_Alloc(0, VALUE_UNSET), b);  // most recently pooled first
    // The allocation above took b back into the table, so only a is deleted here; teardown frees
    // b.
    QVObjectBase_FreePool();
    EXPECT_EQ(QVObjectBase_PoolCount(), 0);
}

// One property setter and what it must store. The lambdas capture nothing and so convert to a
// plain function pointer; real is compared only when kind is VALUE_REAL.
struct SetterCase {
    const char* label;
    void (*add)(QVObjectBase* object);
    uint32_t kind;
    double real;
};

class PropertySetters : public ObjectBaseTest, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(PropertySetters, StoreTheirKindWithTheGivenFlags) {
    QVObjectBase* object = QVObjectBase_New(0);
    // The old string has flags 7 and the setters pass 6, so flags of 6 with a count of 1 show that
    // the one property was rewritten, flags included.
    object->AddString("p", "previous", 7);  // replaced, and released, by the setter
    GetParam().add(object);
    CVariableListNode* node = object->m_pVariables->Find("p");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(object->m_pVariables->Count(), 1);
    EXPECT_EQ(node->m_value.kind, GetParam().kind);
    EXPECT_EQ(node->m_value.flags, 6u);
    if (GetParam().kind == VALUE_REAL) {
        EXPECT_EQ(node->m_value.val, GetParam().real);
    }
}

int g_target;

INSTANTIATE_TEST_SUITE_P(
    Each, PropertySetters,
    ::testing::Values(SetterCase{"Bool", [](QVObjectBase* o) { o->AddBool("p", true, 6); }, VALUE_REAL, 1.0},
                      SetterCase{"False", [](QVObjectBase* o) { o->AddBool("p", false, 6); }, VALUE_REAL, 0.0},
                      SetterCase{"Int", [](QVObjectBase* o) { o->AddInt("p", -3, 6); }, VALUE_REAL, -3.0},
                      SetterCase{"Real", [](QVObjectBase* o) { o->AddReal("p", 0.25, 6); }, VALUE_REAL, 0.25},
                      SetterCase{"String", [](QVObjectBase* o) { o->AddString("p", "text", 6); }, VALUE_STRING, 0},
                      SetterCase{"Pointer", [](QVObjectBase* o) { o->AddPointer("p", &g_target, 6); }, VALUE_PTR, 0},
                      SetterCase{"Null", [](QVObjectBase* o) { o->AddNull("p", 6); }, VALUE_NULL, 0},
                      SetterCase{"Object", [](QVObjectBase* o) { o->AddObject("p", o, 6); }, VALUE_OBJECT, 0},
                      SetterCase{"RValue",
                                 [](QVObjectBase* o) {
                                     RValue v = Real(9.0);
                                     v.flags = 1;
                                     o->AddRValue("p", &v, 6);
                                 },
                                 VALUE_REAL, 9.0}),
    [](const ::testing::TestParamInfo<SetterCase>& param) { return std::string(param.param.label); });

TEST_F(ObjectBaseTest, AddRValueCountsReferencesAndSurvivesItsOwnCell) {
    QVObjectBase* object = QVObjectBase_New(0);
    RValue text = Str("shared");
    object->AddRValue("s", &text, 7);
    EXPECT_EQ(text.pRefString->m_refCount, 2);
    RValue* cell = object->GetPropertySlot("s");
    EXPECT_EQ(cell->pRefString, text.pRefString);

    // A view of the cell (no reference of its own) written back into it.
    RValue view = *cell;
    // Takes the count from 2 to 1 and leaves the cell as sole owner. AddRValue must then take its
    // new reference before giving up the old one; the other order would free the string it is
    // about to store.
    RValue_Release(&text);
    object->AddRValue("s", &view, 1);
    EXPECT_EQ(cell->pRefString->m_refCount, 1);
    EXPECT_STREQ(cell->pRefString->m_pString, "shared");
    EXPECT_EQ(cell->flags, 1u);

    // The source text lies inside the record being replaced, so it has to be copied before that
    // record is released.
    object->AddString("s", cell->pRefString->m_pString, 2);
    EXPECT_STREQ(cell->pRefString->m_pString, "shared");
}

TEST_F(ObjectBaseTest, AddRValueKeepsTheCellTheOwnerOfAnArrayItTakesOver) {
    QVObjectBase* object = QVObjectBase_New(0);
    RValue loose;
    RValue_InitUndefined(&loose);
    RValue one = Real(1);
    RValue_WriteIndexed(&loose, &one, 0);
    // Both marks of ownership are removed, so the cell must claim the array when it stores it. The
    // check below masks with 7 because the owner flag sits beside the given flags.
    loose.flags &= ~RVFLAG_ARRAY_OWNER;
    loose.pRefArray->owned = 0;  // as if its owner had gone away

    object->AddRValue("a", &loose, 7);
    RValue* cell = object->GetPropertySlot("a");
    EXPECT_TRUE(RValueArray_IsOwner(cell));
    EXPECT_EQ(cell->flags & 7u, 7u);
    RValue_Release(&loose);
}

TEST_F(ObjectBaseTest, NothingIsAddedToAnObjectThatIsNotExtensible) {
    QVObjectBase* object = QVObjectBase_New(0);
    object->AddReal("x", 1.0, 7);
    JS_SetInternalReal(object, JSI_EXTENSIBLE, 0.0);
    EXPECT_FALSE(object->IsExtensible());
    object->AddReal("x", 2.0, 7);
    object->AddReal("y", 3.0, 7);
    EXPECT_EQ(object->m_pVariables->Find("x")->m_value.val, 1.0);
    EXPECT_EQ(object->m_pVariables->Find("y"), nullptr);

    // Inherited along "[[Prototype]]".
    QVObjectBase* child = QVObjectBase_New(0);
    EXPECT_TRUE(child->IsExtensible());
    JS_SetInternalObject(child, JSI_PROTOTYPE, object);
    EXPECT_FALSE(child->IsExtensible());
    child->AddReal("z", 1.0, 7);
    EXPECT_EQ(child->m_pVariables->Find("z"), nullptr);

    // Any value other than 0.0 leaves the object extensible.
    QVObjectBase* open = QVObjectBase_New(0);
    JS_SetInternalReal(open, JSI_EXTENSIBLE, 1.0);
    EXPECT_TRUE(open->IsExtensible());

    // A script's property that merely carries the name is an ordinary one.
    QVObjectBase* named = QVObjectBase_New(0);
    named->AddReal("[[Extensible]]", 0.0, 0);
    EXPECT_TRUE(named->IsExtensible());
}

TEST_F(ObjectBaseTest, ExtensibilityComesFromTheInstalledLookup) {
    // Static because the lambda captures nothing; reset on the next line since a static keeps its
    // value when the test is repeated in one process.
    static int lookups;
    lookups = 0;
    QVObjectBaseServices services = {};
    services.getProperty = [](QVObjectBase*, RValue* out, const char* name) {
        ++lookups;
        EXPECT_STREQ(name, "[[Extensible]]");
        RValue_InitReal(out, 0.0);
    };
    QVObjectBase_SetServices(&services);
    QVObjectBase* object = QVObjectBase_New(0);
    EXPECT_FALSE(object->IsExtensible());
    object->AddInt("x", 1, 7);
    EXPECT_EQ(object->m_pVariables->Count(), 0);
    // One lookup by IsExtensible and one by AddInt, which asks again before it adds.
    EXPECT_EQ(lookups, 2);
}

TEST_F(ObjectBaseTest, PropertySlotsAreNumberedSlotsWhenTheNameHasOne) {
    static QVObjectBase* global;
    QVObjectBaseServices services = {};
    services.globalObject = [] { return global; };
    // The index hooks return a slot number, or -1 for none: g is global slot 1, i is instance slot
    // 0, and far is 5, past the two slots of the object.
    services.findGlobalIndex = [](const char* name) { return strcmp(name, "g") == 0 ? 1 : -1; };
    services.findInstanceIndex = [](const char* name) {
        if (strcmp(name, "i") == 0) return 0;
        if (strcmp(name, "far") == 0) return 5;
        return -1;
    };
    QVObjectBase_SetServices(&services);

    global = QVObjectBase_New(3);
    QVObjectBase* object = QVObjectBase_New(2);
    EXPECT_EQ(global->GetPropertySlot("g"), &global->m_slots[1]);
    EXPECT_EQ(object->GetPropertySlot("i"), &object->m_slots[0]);
    EXPECT_EQ(object->m_pVariables->Count(), 0);

    // The global object does not use instance indices, nor others global ones.
    RValue* named = global->GetPropertySlot("i");
    // Asking for a name without a slot creates the property, as a real 0.0, and returns the
    // address of the value inside its node.
    EXPECT_EQ(global->m_pVariables->Count(), 1);
    EXPECT_EQ(named, &global->m_pVariables->Find("i")->m_value);
    EXPECT_EQ(named->kind, VALUE_REAL);
    EXPECT_EQ(named->val, 0.0);
    object->GetPropertySlot("g");
    EXPECT_NE(object->m_pVariables->Find("g"), nullptr);

    // An index past the slot count falls back to the named list.
    object->AddReal("far", 4.0, 7);
    EXPECT_EQ(object->m_pVariables->Find("far")->m_value.val, 4.0);
    EXPECT_EQ(object->GetPropertySlot("far"), &object->m_pVariables->Find("far")->m_value);

    object->AddReal("i", 8.0, 7);
    EXPECT_EQ(object->m_slots[0].val, 8.0);
    EXPECT_EQ(object->m_slots[0].flags, 7u);
    // Teardown frees this object, so the static must not keep pointing at it.
    global = nullptr;
}

}  // namespace
