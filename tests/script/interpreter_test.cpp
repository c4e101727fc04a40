// The interpreter loop, calls, returns, branches and stack operations, run
// on programs written in the assembler's text form. The programs under
// tests/data/asm carry their expected results in lines of the form
//   ;! CODE => RESULT        (real N, string "T", bool N, int32 N, int64 N,
//                             undefined, none, or error MESSAGE)
//   ;! CODE log => TEXT      (what the record builtin was given, joined by '|')
// and every one of them runs under both dispatch loops.
#include "script/interpreter.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "script/gc.h"
#include "script/vm_variables.h"
#include "script_fakes.h"

namespace {

using scripttest::ImageBuilder;
using valuetest::Real;
using valuetest::Str;

std::vector<std::string> g_log;

std::string TextOf(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL: {
            char buffer[64];
            auto r = std::to_chars(buffer, buffer + sizeof buffer, v.val);
            return std::string(buffer, r.ptr);
        }
        case VALUE_STRING:
            return v.pRefString != nullptr && v.pRefString->m_pString != nullptr ? v.pRefString->m_pString : "";
        case VALUE_BOOL:
            return v.val != 0 ? "true" : "false";
        case VALUE_UNDEFINED:
            return "undefined";
        case VALUE_INT32:
            return std::to_string(v.v32);
        case VALUE_INT64:
            return std::to_string(v.v64);
        default:
            return "<kind " + std::to_string(v.Kind()) + ">";
    }
}

// ---- Builtins of the fake registry ----

void BuiltinSum(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double total = 0;
    for (int i = 0; i < argc; ++i)
        total += args[i].val;
    RValue_InitReal(&result, total);
}

void BuiltinRecord(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i > 0 ? "," : "") + TextOf(args[i]);
    g_log.push_back(line);
    RValue_InitUndefined(&result);
}

void BuiltinJoin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string text;
    for (int i = 0; i < argc; ++i)
        text += TextOf(args[i]);
    RValue_SetString(&result, text.c_str());
}

// Reports the address alignment of its arguments: 0 when 8-aligned.
void BuiltinAlignment(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_InitReal(&result, static_cast<double>(reinterpret_cast<uintptr_t>(args) & 7));
}

void BuiltinArgumentCount(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_InitReal(&result, argc);
}

// Runs the code record whose index is the first argument in a nested frame.
std::vector<CCode*>* g_codes = nullptr;
void BuiltinRunCode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    auto index = argc > 0 ? static_cast<size_t>(args[0].val) : 0;
    if (g_codes == nullptr || index >= g_codes->size()) return;
    VM_Execute((*g_codes)[index], self, other, &result, nullptr, argc - 1, args + 1, 0, nullptr);
}

void BuiltinNullValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_NULL;
}

bool GetBroken(CInstance*, int, RValue* out) {
    RValue_InitReal(out, 1);
    return false;
}

bool GetArgument(int n, RValue* out) {
    if (n >= VM_ArgCount || VM_Args == nullptr) {
        RValue_InitUndefined(out);
        return true;
    }
    RValue_Assign(out, &VM_Args[n]);
    return true;
}
bool GetArgument0(CInstance*, int, RValue* out) {
    return GetArgument(0, out);
}
bool GetArgument1(CInstance*, int, RValue* out) {
    return GetArgument(1, out);
}
bool GetArgument2(CInstance*, int, RValue* out) {
    return GetArgument(2, out);
}
bool GetArgumentCount(CInstance*, int, RValue* out) {
    RValue_InitReal(out, VM_ArgCount);
    return true;
}
bool GetRoomSpeed(CInstance*, int, RValue* out) {
    RValue_InitReal(out, 30);
    return true;
}
bool SetArgument0(CInstance*, int, RValue* value) {
    if (VM_ArgCount < 1) return false;
    RValue_Assign(&VM_Args[0], value);
    return true;
}

// ---- A program loaded the way a data image gives it ----

class Program {
public:
    bool Load(const std::string& text, std::string* error) {
        AsmHost host;
        host.builtinFunction = [](const std::string& name) {
            int32_t id = -1;
            return Builtin_Find(name.c_str(), &id) && id < BUILTIN_SCRIPT_ID_BASE ? id : -1;
        };
        host.builtinVariable = [](const std::string& name) { return BuiltinVariable_Find(name.c_str()); };
        if (!Asm_Assemble(text, host, &module_, error)) return false;

        ImageBuilder& image = image_;
        image.U32(0);  // offset 0 is no string
        std::vector<uint32_t> names;
        for (const AsmCode& code : module_.codes)
            names.push_back(image.Text(code.name.c_str()));
        std::vector<uint32_t> localNames;
        for (const AsmCode& code : module_.codes)
            for (const std::string& name : code.localNames)
                localNames.push_back(image.Text(name.c_str()));
        while (image.Size() % 4 != 0)
            image.bytes.push_back(0);
        std::vector<uint32_t> entries;
        int maxLocals = 0;
        for (size_t i = 0; i < module_.codes.size(); ++i) {
            const AsmCode& code = module_.codes[i];
            uint32_t words = image.Size();
            image.bytes.insert(image.bytes.end(), module_.CodeBytes(code), module_.CodeBytes(code) + code.length);
            uint32_t entry = image.U32(names[i]);
            image.U32(static_cast<uint32_t>(code.length));
            image.U16(static_cast<uint16_t>(code.localCount));
            image.U16(static_cast<uint16_t>(code.argumentCount));
            image.U32(static_cast<uint32_t>(static_cast<int32_t>(words) - static_cast<int32_t>(entry + 12)));
            image.U32(0);
            entries.push_back(entry);
            maxLocals = std::max(maxLocals, code.localCount);
        }
        uint32_t table = image.Size();
        for (uint32_t entry : entries)
            image.U32(entry);

        uint32_t locals = image.Size();
        image.U32(static_cast<uint32_t>(module_.codes.size()));
        size_t nameAt = 0;
        for (size_t i = 0; i < module_.codes.size(); ++i) {
            image.U32(static_cast<uint32_t>(module_.codes[i].localNames.size()));
            image.U32(names[i]);
            for (size_t j = 0; j < module_.codes[i].localNames.size(); ++j) {
                image.U32(static_cast<uint32_t>(j));
                image.U32(localNames[nameAt++]);
            }
        }
        uint32_t localsEnd = image.Size();

        // The SCPT chunk: entries in the image, offsets in the chunk.
        std::vector<uint32_t> scriptEntries;
        for (const AsmScript& script : module_.scripts) {
            uint32_t name = image.Text(script.name.c_str());
            while (image.Size() % 4 != 0)
                image.bytes.push_back(0);
            scriptEntries.push_back(image.U32(name));
            image.U32(static_cast<uint32_t>(script.code));
        }
        scripts_.U32(static_cast<uint32_t>(scriptEntries.size()));
        for (uint32_t entry : scriptEntries)
            scripts_.U32(entry);

        info_.image = image.Data();
        info_.imageSize = image.Size();
        info_.codeTableOffset = table;
        info_.codeCount = static_cast<uint32_t>(module_.codes.size());
        info_.newFormat = true;
        Code_SetImage(&info_);

        Variable_SetNewFormat(true);
        Variable_AllocNameTables(static_cast<int>(module_.globalNames.size()),
                                 static_cast<int>(module_.instanceNames.size()));
        for (size_t i = 0; i < module_.globalNames.size(); ++i)
            Variable_DefineName(module_.globalNames[i].c_str(), SCOPE_GLOBAL, static_cast<int32_t>(i));
        for (size_t i = 0; i < module_.instanceNames.size(); ++i)
            Variable_DefineName(module_.instanceNames[i].c_str(), SCOPE_SELF, static_cast<int32_t>(i));
        if (!Variable_ReadLocalNames(image.Data() + locals, localsEnd - locals, image.Data(), image.Size())) {
            *error = "locals table";
            return false;
        }
        if (!Script_Load(scripts_.Data(), scripts_.Size(), image.Data(), image.Size()) || !Script_Prepare()) {
            *error = "scripts";
            return false;
        }
        for (size_t i = 0; i < module_.codes.size(); ++i)
            codes_.push_back(std::make_unique<CCode>(static_cast<int>(i), false));
        for (auto& code : codes_)
            codePointers_.push_back(code.get());

        for (const auto& s : module_.strings)
            strings_.push_back(s.has_value() ? s->c_str() : nullptr);
        VM_SetStringTable(strings_.data(), static_cast<int>(strings_.size()));
        VM_SetGameLocalCount(maxLocals);
        slotCount_ = static_cast<int>(std::max(module_.instanceNames.size(), module_.globalNames.size()));
        global_ = QVObjectBase_Alloc(std::max(slotCount_, 1), VALUE_UNSET);
        Variable_SetGlobalObject(global_);
        return true;
    }

    ~Program() {
        VM_SetStringTable(nullptr, 0);
        Variable_SetGlobalObject(nullptr);
        if (global_ != nullptr) QVObjectBase_Free(global_);
    }

    CCode* Code(const std::string& name) {
        for (size_t i = 0; i < module_.codes.size(); ++i) {
            if (module_.codes[i].name == name) return codes_[i].get();
        }
        return nullptr;
    }
    std::vector<CCode*>* Codes() { return &codePointers_; }
    int InstanceSlots() const { return std::max(static_cast<int>(module_.instanceNames.size()), 1); }
    const AsmModule& Module() const { return module_; }
    int InstanceIndex(const std::string& name) const {
        for (size_t i = 0; i < module_.instanceNames.size(); ++i)
            if (module_.instanceNames[i] == name) return static_cast<int>(i);
        return -1;
    }

private:
    AsmModule module_;
    ImageBuilder image_;
    ImageBuilder scripts_;
    CodeImageInfo info_;
    std::vector<std::unique_ptr<CCode>> codes_;
    std::vector<CCode*> codePointers_;
    std::vector<const char*> strings_;
    QVObjectBase* global_ = nullptr;
    int slotCount_ = 0;
};

// A world with a fake registry and two instances in the room, self (100001,
// object 0) and other (100002, object 1).
class InterpreterTest : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        // The collector's table and root list keep their first blocks for the run.
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        ScriptTest::SetUp();
        VM_Init();
        VMHooks hooks;
        hooks.instanceId = [](CInstance* instance) { return instance->id; };
        VM_SetHooks(hooks);
        g_log.clear();
        Builtin_Register("sum", BuiltinSum, -1);
        Builtin_Register("record", BuiltinRecord, -1);
        Builtin_Register("join", BuiltinJoin, -1);
        Builtin_Register("alignment", BuiltinAlignment, -1);
        Builtin_Register("argument_count_of", BuiltinArgumentCount, -1);
        Builtin_Register("run_code", BuiltinRunCode, -1);
        Builtin_Register("null_value", BuiltinNullValue, 0);
        BuiltinVariable_Register("argument0", GetArgument0, SetArgument0);
        BuiltinVariable_Register("argument1", GetArgument1, nullptr);
        BuiltinVariable_Register("argument2", GetArgument2, nullptr);
        BuiltinVariable_Register("argument_count", GetArgumentCount, nullptr);
        BuiltinVariable_Register("room_speed", GetRoomSpeed, nullptr);
        BuiltinVariable_Register("broken", GetBroken, nullptr);
    }

    void TearDown() override {
        g_codes = nullptr;
        self_.reset();
        other_.reset();
        program_.reset();
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        EXPECT_EQ(VM_StringHandleCount(), 0);
        VM_SetHooks(VMHooks());
        VM_SetDispatch(VM_DISPATCH_GOTO);
        VM_Shutdown();
        ScriptTest::TearDown();
    }

    bool Load(const std::string& text) {
        program_ = std::make_unique<Program>();
        std::string error;
        if (!program_->Load(text, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        g_codes = program_->Codes();
        self_ = std::make_unique<CInstance>(100001, 0, program_->InstanceSlots());
        other_ = std::make_unique<CInstance>(100002, 1, program_->InstanceSlots());
        host.room = {self_.get(), other_.get()};
        host.objectLists[0] = {self_.get()};
        host.objectLists[1] = {other_.get()};
        return true;
    }

    // Runs a code entry; result starts as undefined.
    RValue Run(const std::string& name, std::vector<RValue> args = {}) {
        RValue result;
        RValue_InitUndefined(&result);
        CCode* code = program_->Code(name);
        EXPECT_NE(code, nullptr) << name;
        if (code != nullptr)
            VM_Execute(code, self_.get(), other_.get(), &result, nullptr, static_cast<int>(args.size()),
                       args.empty() ? nullptr : args.data(), 0, nullptr);
        return result;
    }

    RValue& SelfSlot(const std::string& name) {
        int index = program_->InstanceIndex(name);
        EXPECT_GE(index, 0) << name;
        return self_->m_slots[index < 0 ? 0 : index];
    }

    std::unique_ptr<Program> program_;
    std::unique_ptr<CInstance> self_;
    std::unique_ptr<CInstance> other_;
};

// ---- The programs under tests/data/asm ----

struct ProgramCase {
    std::string file;
    VMDispatch dispatch;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<ProgramCase> ProgramCases() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(RUNNER_TEST_DATA) + "/asm")) {
        if (entry.path().extension() != ".asm") continue;
        if (ReadFile(entry.path().string()).find(";! ") == std::string::npos) continue;
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<ProgramCase> cases;
    for (const std::string& file : files) {
        cases.push_back({file, VM_DISPATCH_GOTO});
        cases.push_back({file, VM_DISPATCH_SWITCH});
    }
    return cases;
}

class ProgramTest : public InterpreterTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramTest, GivesItsExpectedResults) {
    VM_SetDispatch(GetParam().dispatch);
    std::string text = ReadFile(std::string(RUNNER_TEST_DATA) + "/asm/" + GetParam().file);
    ASSERT_TRUE(Load(text));
    size_t start = 0;
    int checked = 0;
    while ((start = text.find(";! ", start)) != std::string::npos) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start + 3, end - start - 3);
        start = end;
        size_t arrow = line.find(" => ");
        ASSERT_NE(arrow, std::string::npos) << line;
        std::string code = line.substr(0, arrow);
        std::string expected = line.substr(arrow + 4);
        SCOPED_TRACE(GetParam().file + ": " + line);
        bool logCheck = code.size() > 4 && code.compare(code.size() - 4, 4, " log") == 0;
        if (logCheck) code.resize(code.size() - 4);

        g_log.clear();
        size_t errorsBefore = errors_.log().messages.size();
        RValue result = Run(code);
        ++checked;
        std::vector<std::string> errors(errors_.log().messages.begin() + static_cast<ptrdiff_t>(errorsBefore),
                                        errors_.log().messages.end());
        if (logCheck) {
            std::string joined;
            for (size_t i = 0; i < g_log.size(); ++i)
                joined += (i > 0 ? "|" : "") + g_log[i];
            EXPECT_EQ(joined, expected);
        } else if (expected.rfind("error ", 0) == 0) {
            std::string message = expected.substr(6);
            for (size_t at = 0; (at = message.find("\\n", at)) != std::string::npos;)
                message.replace(at, 2, "\n");
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors[0], message);
        } else {
            EXPECT_TRUE(errors.empty()) << errors[0];
            if (expected == "none") {
                EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
            } else {
                size_t space = expected.find(' ');
                std::string kind = expected.substr(0, space);
                std::string value = space == std::string::npos ? "" : expected.substr(space + 1);
                if (kind == "real") {
                    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_REAL));
                    EXPECT_EQ(TextOf(result), value);
                } else if (kind == "string") {
                    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_STRING));
                    EXPECT_EQ("\"" + TextOf(result) + "\"", value);
                } else if (kind == "bool") {
                    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_BOOL));
                    EXPECT_EQ(TextOf(result), value);
                } else if (kind == "int32" || kind == "int64") {
                    EXPECT_EQ(result.Kind(), kind == "int32" ? VALUE_INT32 : VALUE_INT64);
                    EXPECT_EQ(TextOf(result), value);
                } else if (kind == "undefined") {
                    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
                } else {
                    ADD_FAILURE() << "unknown expectation " << expected;
                }
            }
        }
        RValue_Release(&result);
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, ::testing::ValuesIn(ProgramCases()),
                         [](const ::testing::TestParamInfo<ProgramCase>& param) {
                             std::string name = param.param.file.substr(0, param.param.file.find('.'));
                             return name + (param.param.dispatch == VM_DISPATCH_GOTO ? "_goto" : "_switch");
                         });

}  // namespace
