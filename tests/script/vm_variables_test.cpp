// The variable instructions on the scopes the data programs do not reach:
// the object runtime's properties, scope chains and error texts, and the
// locals-or-self and global-or-self scopes.
#include "script/vm_variables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "asm/asm_image.h"
#include "script/gc.h"
#include "script/object/js_internal.h"
#include "script/variable_list.h"
#include "script_fakes.h"

namespace {

// What object_value hands to the bytecode; a test sets it before Run, and TearDown clears it.
QVObjectBase* g_object = nullptr;

// Bytecode calls this as object_value to put g_object on the stack, where the following -9 or -10
// access takes it as its target.
void ObjectValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result.v64 = 0;
    result.pObj = g_object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

void UndefinedValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_InitUndefined(&result);
}

class VariablesTest : public scripttest::ScriptTest {
protected:
    // One object is made, filled and freed before the base SetUp, so that storage the collector's
    // table keeps for the whole run already exists when the fixture starts. Setting the global
    // object and then null leaves none registered.
    void SetUp() override {
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        warm->AddReal("a", 1, 0);
        warm->AddReal("b", 1, 0);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        ScriptTest::SetUp();
        VM_Init();
        Builtin_Register("object_value", ObjectValue, 0);
        Builtin_Register("undefined_value", UndefinedValue, 0);
    }

    // The instance goes before the image it was sized from, then the objects still in the
    // collector's table, then their pool. The runtime switch and hooks are global, so they return
    // to their defaults here and cannot reach the next test.
    void TearDown() override {
        g_object = nullptr;
        self_.reset();
        image_.reset();
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        VM_SetObjectRuntime(false);
        VM_SetObjectRuntimeHooks(VMObjectRuntimeHooks());
        VM_Shutdown();
        ScriptTest::TearDown();
    }

    // The text must load first, because the image tells how many slots the instance needs. That
    // instance then becomes the only one in the room and in the list of object 0.
    void Load(const std::string& text) {
        image_ = std::make_unique<AsmImage>();
        std::string error;
        ASSERT_TRUE(image_->Load(text, &error)) << error;
        self_ = std::make_unique<CInstance>(100001, 0, image_->InstanceSlots());
        host.room = {self_.get()};
        host.objectLists[0] = {self_.get()};
    }

    // Self is passed as other too. The result starts as undefined, so the caller has a valid value
    // to inspect or release even when an error stops the code before its ret.
    RValue Run(const std::string& name, int flags = 0) {
        RValue result;
        RValue_InitUndefined(&result);
        VM_Execute(image_->Code(name), self_.get(), self_.get(), &result, nullptr, 0, nullptr, flags, nullptr);
        return result;
    }

    // Takes the first message, so that later errors caused by it cannot hide it.
    std::string FirstError() { return errors_.log().messages.empty() ? "" : errors_.log().messages.front(); }

    // Declared before self_ and therefore destroyed after it, the same order TearDown uses.
    std::unique_ptr<AsmImage> image_;
    std::unique_ptr<CInstance> self_;
};

// The error texts of the object runtime's scopes, raised as runtime errors
// while no object runtime throws them.
TEST_F(VariablesTest, ObjectRuntimeErrorTexts) {
    // The runtime field switches the object runtime on for that program alone. The unresolved
    // -9.hp text is expected twice: once with the runtime off, from a builtin's undefined result,
    // and once with it on, from what -14.hp pushed.
    const struct {
        bool runtime;
        const char* program;
        const char* error;
    } cases[] = {
        {true, "push.v -14.hp\npopz.v\n", "DoPopNull : Could not find variable"},
        {true, "push.v -14.hp\npop.v.v self.hp\n", "Attempting to set variable hp to an invalid value"},
        {true, "push.v -14.hp\npop.v.8 -9.hp\n", "Cannot find variable to delete"},
        {false, "call.i undefined_value, 0\npush.v -9.hp\n",
         "Variable <unknown_object>.hp(100000, -2147483648) cannot be resolved."},
        {true, "push.v -14.hp\npush.v -9.hp\n",
         "Variable <unknown_object>.hp(100000, -2147483648) cannot be resolved."},
        {false, "push.d 1\nconv.d.v\npush.v -9.hp\n", "unable to convert to object"},
        {false, "push.e 1\nconv.i.v\npush.d 1\nconv.d.v\ncall.i object_value, 0\npopv.v.v -10\n",
         "could not convert array-style access key to a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // Without this, FirstError would return the message of an earlier program.
        errors_.log().messages.clear();
        g_object = QVObjectBase_New(0);
        Load(std::string(".instance hp\n.code main\n") + c.program);
        VM_SetObjectRuntime(c.runtime);
        RValue result = Run("main");
        RValue_Release(&result);
        EXPECT_EQ(FirstError(), c.error);
        VM_SetObjectRuntime(false);
    }
}

TEST_F(VariablesTest, PropertiesFollowThePrototypeChain) {
    Load(".instance hp\n.code main\n call.i object_value, 0\n push.v -9.hp\n ret.v\n");
    QVObjectBase* prototype = QVObjectBase_New(0);
    prototype->AddReal("hp", 33, 7);
    g_object = QVObjectBase_New(0);
    // Only the prototype has hp, so the 33 read through g_object can come from nowhere but this
    // link.
    JS_SetInternalObject(g_object, JSI_PROTOTYPE, prototype);
    RValue result = Run("main");
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(result.val, 33);
}

// The hooks capture nothing and report through these two globals. g_key holds just the pointer, so
// the key text must still exist when the test compares it after the run.
const char* g_key = nullptr;
RValue g_put;

TEST_F(VariablesTest, IndexedPropertiesGoThroughTheObjectRuntime) {
    // A write pushes value, key and object in that order; a read pushes key and object.
    Load(R"(
.code write
    push.e 5
    conv.i.v
    push.s "k"
    conv.s.v
    call.i object_value, 0
    popv.v.v -10
.code read
    push.s "k"
    conv.s.v
    call.i object_value, 0
    pushv.v -10
    ret.v
)");
    g_object = QVObjectBase_New(0);
    VMObjectRuntimeHooks hooks;
    hooks.put = [](QVObjectBase*, RValue* value, const char* key) {
        g_key = key;
        RValue_Assign(&g_put, value);
    };
    hooks.getValue = [](QVObjectBase*, RValue* out, const char* key) {
        g_key = key;
        RValue_Assign(out, &g_put);
    };
    VM_SetObjectRuntimeHooks(hooks);
    // Gives the put hook a valid value to assign over; the getValue hook later returns the same 5
    // to the second entry.
    RValue_InitUndefined(&g_put);
    Run("write");
    EXPECT_STREQ(g_key, "k");
    EXPECT_EQ(g_put.val, 5);
    RValue result = Run("read");
    EXPECT_EQ(result.val, 5);
    EXPECT_TRUE(errors_.log().messages.empty());
}

TEST_F(VariablesTest, ScopeChainReadsSelfLinkedByTheFrame) {
    Load(".instance hp\n.code main\n push.v -11.hp\n ret.v\n");
    RValue_InitReal(&self_->m_slots[0], 8);
    // Flag 1 makes the frame link self into the scope chain, where -11.hp finds the 8 in slot 0.
    // The head must be null again afterwards, or the chain would outlast its frame.
    RValue result = Run("main", 1);
    EXPECT_EQ(result.val, 8);
    EXPECT_EQ(g_VMState.scopeChainHead, nullptr);
}

TEST_F(VariablesTest, LocalOrSelfAndGlobalOrSelf) {
    Load(R"(
.instance hp
.code main
.local hp
    push.e 4
    conv.i.v
    pop.v.v -8.hp
    push.v -8.hp
    push.v -6.hp
    add.v.v
    ret.v
)");
    // Self's hp is 10 and the write through -8 puts 4 into the local of the same name, so the sum
    // is 4 + 10.
    RValue_InitReal(&self_->m_slots[0], 10);
    RValue result = Run("main");
    // -8 finds the local, -6 (no global flag) self's variable.
    EXPECT_EQ(result.val, 14);
}

TEST_F(VariablesTest, LocalChainWriteAndDeclare) {
    Load(R"(
.code main
.local a
    push.e 6
    conv.i.v
    pop.v.v local.a
    push.e 7
    conv.i.v
    pop.v.v -12.a
    push.v -12.a
    ret.v
.code declare
.local x a
    push.e 6
    conv.i.v
    pop.v.v local.a
    pop.v.9 -12.a
    push.l.v a
    ret.v
)");
    // The write through -12 replaces the 6 in the existing local, and the read through -12 gives
    // 7. In the second entry, pop.v.9 turns the same kind of local from 6 back to undefined.
    EXPECT_EQ(Run("main").val, 7);
    RValue declared = Run("declare");
    EXPECT_EQ(declared.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // Run's result is undefined from the start, so the empty log is what shows that the code did
    // not simply stop on an error.
    EXPECT_TRUE(errors_.log().messages.empty()) << FirstError();
}

}  // namespace
