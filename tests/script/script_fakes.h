// Fakes shared by the code, variable, registry, constant and script tests: a
// host standing in for the runner, instances, and a data image built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/constants.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/variable.h"
#include "value_test_util.h"

// The runner's instance, as far as these tests need one.
class CInstance : public QVObjectBase {
public:
    CInstance(int32_t instanceId, int32_t objectIndex, int slots)
        : QVObjectBase(slots, VALUE_UNSET), id(instanceId), object(objectIndex) {
        // Set after the base constructor has run, so the object counts as an instance whatever
        // kind the base gave it.
        m_objectKind = QVOBJECT_INSTANCE;
    }
    int32_t id;
    int32_t object;
    // Either flag makes Instance_IsLive answer false, while Instance_IsMarked looks at this one
    // alone. Neither takes the instance out of the room.
    bool marked = false;
    bool deactivated = false;
};

namespace scripttest {

class FakeHost : public IScriptHost {
public:
    // Iteration follows vector order. The pointers are borrowed, so a test keeps its instances
    // alive for as long as the host may visit them.
    std::vector<CInstance*> room;
    // Keyed by object index and filled by the test. Nothing here derives it from room, so an
    // instance meant to show up in both has to be added to both.
    std::map<int32_t, std::vector<CInstance*>> objectLists;
    std::map<int32_t, std::vector<CInstance*>> pendingChanges;
    std::map<int32_t, std::vector<CInstance*>> pendingActivations;
    std::map<std::pair<AssetKind, std::string>, int32_t> assets;
    std::map<std::string, int32_t> extensions;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, bool>> reports;
    std::vector<std::pair<std::string, bool>> shown;

    CInstance* Room_FirstInstance() override { return room.empty() ? nullptr : room.front(); }
    // Searches by address from the front. Writing the bound as i + 1 < size copes with an empty
    // room, where size - 1 would wrap around. The last instance and one that is not in the room
    // both give null.
    CInstance* Room_NextInstance(CInstance* instance) override {
        for (size_t i = 0; i + 1 < room.size(); ++i) {
            if (room[i] == instance) return room[i + 1];
        }
        return nullptr;
    }
    bool Instance_IsLive(CInstance* instance) override { return !instance->marked && !instance->deactivated; }
    bool Instance_IsMarked(CInstance* instance) override { return instance->marked; }
    // Marked and deactivated instances are found too. If two share an id, the one earlier in the
    // room wins.
    CInstance* Instance_Find(int32_t id) override {
        for (CInstance* instance : room) {
            if (instance->id == id) return instance;
        }
        return nullptr;
    }
    int32_t Instance_ObjectIndex(CInstance* instance) override { return instance->object; }
    void Object_VisitInstances(int32_t objectIndex, InstanceListKind list, InstanceVisitor visit,
                               void* context) override {
        // A kind other than the two named here falls through to pendingActivations.
        auto& lists = list == InstanceListKind::Object                ? objectLists
                      : list == InstanceListKind::PendingObjectChange ? pendingChanges
                                                                      : pendingActivations;
        // Uses find because operator[] would insert an empty list for an unknown object index.
        auto found = lists.find(objectIndex);
        if (found == lists.end()) return;
        // A false return from the visitor ends the walk early. The visitor must not resize this
        // vector, which would invalidate the loop's iterators.
        for (CInstance* instance : found->second) {
            if (!visit(instance, context)) return;
        }
    }
    const char* Object_GetName(int32_t objectIndex) override {
        // Static, so the returned pointer outlives the call, but the next call overwrites the
        // text. Index 3 gives "obj3"; -1 and 10 give "<undefined>".
        static std::string name;
        name = objectIndex >= 0 && objectIndex < 10 ? "obj" + std::to_string(objectIndex) : "<undefined>";
        return name.c_str();
    }
    int32_t Asset_Find(AssetKind kind, const char* name) override {
        auto found = assets.find({kind, name});
        return found == assets.end() ? -1 : found->second;
    }
    int32_t Extension_FindFunction(const char* name) override {
        auto found = extensions.find(name);
        return found == extensions.end() ? -1 : found->second;
    }
    void Dialog_ShowMessage(const char* text) override { messages.emplace_back(text); }
    // {caption, text} of every captioned box.
    std::vector<std::pair<std::string, std::string>> captioned;
    // The pair is stored caption first, the reverse of the parameter order.
    void Dialog_ShowCaptionedMessage(const char* text, const char* caption) override {
        captioned.emplace_back(caption, text);
    }
    void Runner_ReportError(const char* text, bool fatal) override { reports.emplace_back(text, fatal); }
    void Runner_ShowError(const char* text, bool fatal) override { shown.emplace_back(text, fatal); }
};

// Builds a data image byte by byte: little-endian words and NUL-terminated texts.
class ImageBuilder {
public:
    uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
    // Returns the offset where the word starts, for use in later entries. 0x01020304 is stored as
    // 04 03 02 01, and no padding is added before it.
    uint32_t U32(uint32_t value) {
        uint32_t at = Size();
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return at;
    }
    uint32_t U16(uint16_t value) {
        uint32_t at = Size();
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        return at;
    }
    uint32_t Text(const char* text) {
        uint32_t at = Size();
        // The + 1 copies the terminating NUL as well, so "ab" takes three bytes.
        bytes.insert(bytes.end(), text, text + strlen(text) + 1);
        return at;
    }
    // Fills in a word written earlier as a placeholder, once its value is known. The four bytes
    // must already exist, as nothing is appended here.
    void Patch(uint32_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    const uint8_t* Data() const { return bytes.data(); }

    std::vector<uint8_t> bytes;
};

// Resets every registry these tests touch, installs the fake host and
// recording error hooks, and checks that the test gave every block back.
class ScriptTest : public valuetest::ValueTest {
protected:
    void SetUp() override {
        ResetAll();
        ScriptHost_Install(&host);
        ValueTest::SetUp();
    }
    void TearDown() override {
        // The registries let go of their blocks before the base teardown, so these are not
        // mistaken for blocks the test kept. The host stays installed until both steps are over.
        ResetAll();
        ValueTest::TearDown();
        ScriptHost_Install(nullptr);
    }
    static void ResetAll() {
        Script_Free();
        Code_FreeTable();
        Code_SetImage(nullptr);
        Code_SetCompiledCode(nullptr, 0);
        Code_SetVMExecute(nullptr);
        Code_SetProfilerHooks(CodeProfilerHooks());
        Code_SetExecutionEnabled(true);
        Builtin_FreeAll();
        Constant_FreeAll();
        Variable_FreeBuiltins();
        Variable_FreeNames();
        Variable_SetNewFormat(false);
        Variable_SetRuntimeHooks(VariableRuntimeHooks());
        Variable_SetGlobalObject(nullptr);
        Variable_InstanceNotFound = false;
        // A test may leave this pointing at a row on its own stack, which is gone by the next
        // test.
        VM_Args = nullptr;
        VM_ArgCount = 0;
    }

    FakeHost host;
};

}  // namespace scripttest
