// The object runtime's tests: the interpreter and the runtime started as a
// game with header bit 15 would have them, and programs in the assembler's
// text form.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asm/asm_image.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object/js_object.h"
#include "script/script_fakes.h"
#include "script/variable_list.h"

namespace jstest {

// Returns an empty text for anything that is not a string and for missing string data, so callers
// that must tell those cases apart have to look at the kind first.
inline std::string Text(const RValue& v) {
    if (v.Kind() != VALUE_STRING || v.pRefString == nullptr || v.pRefString->m_pString == nullptr) return "";
    return v.pRefString->m_pString;
}

// Each test gets a fresh runtime and global object. Load installs a program along with two
// instances, and Run then executes one of its code entries with those instances as self and other.
class JSTest : public scripttest::ScriptTest {
protected:
    // Warm comes before the base class's SetUp, so that the blocks kept for the whole run are not
    // counted against a single test. The object runtime is switched on and started before the
    // first object is made.
    void SetUp() override {
        Warm();
        ScriptTest::SetUp();
        VM_Init();
        VMHooks hooks;
        hooks.instanceId = [](CInstance* instance) { return instance->id; };
        VM_SetHooks(hooks);
        VM_SetObjectRuntime(true);
        GC_SetRuntimeQuery([] { return true; });
        JS_StartObjectRuntime();
        global_ = QVObjectBase_New(0);
        Variable_SetGlobalObject(global_);
    }

    // Undoes SetUp roughly in reverse. The program and instances go first, then the global object
    // is unhooked, and only after the runtime has stopped are the objects still in the collector's
    // table freed.
    void TearDown() override {
        program_.reset();
        self_.reset();
        other_.reset();
        Variable_SetGlobalObject(nullptr);
        JS_StopObjectRuntime();
        // Walks the table's whole capacity, so objects a test never released are freed too,
        // wherever they sit.
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        GC_SetRuntimeQuery(nullptr);
        VM_SetObjectRuntime(false);
        VM_SetHooks(VMHooks());
        VM_Shutdown();
        ScriptTest::TearDown();
    }

    // The collector's table, its root list and the named lists' spare nodes
    // keep their blocks for the run: they are grown before the first count.
    static void Warm() {
        // The flag is static, so the work is done once per process, by whichever test runs first.
        static bool warmed = false;
        if (warmed) return;
        warmed = true;
        std::vector<QVObjectBase*> objects;
        // All 4000 objects are alive at once before any is freed. Freeing each in turn would reuse
        // the same place and leave the table small.
        for (int i = 0; i < 4000; ++i)
            objects.push_back(QVObjectBase_Alloc(0, VALUE_UNSET));
        // 64 objects with 64 properties each need 4096 list nodes at the same time, which then
        // remain as spares.
        for (int i = 0; i < 64; ++i) {
            for (int j = 0; j < 64; ++j)
                objects[static_cast<size_t>(i)]->AddReal(("p" + std::to_string(j)).c_str(), 1, 7);
        }
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(warm);
        for (QVObjectBase* object : objects)
            QVObjectBase_Free(object);
        QVObjectBase_FreePool();
        JS_StartObjectRuntime();
        JS_StopObjectRuntime();
    }

    // Failure is reported without ending the test, so callers must look at the result. The
    // instances are made after the program because their slot count comes from it.
    bool Load(const std::string& text) {
        program_ = std::make_unique<AsmImage>();
        std::string error;
        if (!program_->Load(text, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        self_ = std::make_unique<CInstance>(100001, 0, program_->InstanceSlots());
        other_ = std::make_unique<CInstance>(100002, 1, program_->InstanceSlots());
        host.room = {self_.get(), other_.get()};
        // The program brings its own global object.
        global_ = Variable_GlobalObject();
        return true;
    }

    // The caller owns the result and releases it. An unknown name records a failure and returns
    // undefined instead of executing a null code pointer.
    RValue Run(const std::string& name) {
        RValue result;
        RValue_InitUndefined(&result);
        CCode* code = program_->Code(name);
        EXPECT_NE(code, nullptr) << name;
        if (code != nullptr) VM_Execute(code, self_.get(), other_.get(), &result, nullptr, 0, nullptr, 0, nullptr);
        return result;
    }

    static QVObjectBase* NewObject() {
        RValue value;
        RValue_InitUndefined(&value);
        return JS_NewPlainObject(&value);
    }

    // Set by SetUp and replaced by Load, so a pointer copied from it before a Load refers to the
    // wrong object afterwards.
    QVObjectBase* global_ = nullptr;
    std::unique_ptr<AsmImage> program_;
    std::unique_ptr<CInstance> self_;
    std::unique_ptr<CInstance> other_;
};

}  // namespace jstest
