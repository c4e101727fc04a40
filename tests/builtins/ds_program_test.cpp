// A bytecode program uses the ds and JSON builtins the way a game does,
// through the interpreter, and prints what they answer; the printed lines
// must match the expected text beside it (tests/data/builtins).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "builtins/function_ds.h"
#include "builtins/json.h"
#include "data/ds/ds_pool.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/value_test_util.h"
#include "script/value_text.h"
#include "script/variable.h"

namespace {

// Runs an assembled bytecode program in the interpreter, once for either way of dispatching, and
// compares what it prints with a stored text. Program assembles the source, lays it out as an
// image and installs the image, names, strings and globals in the interpreter's process-wide
// state. DSProgramTest registers the builtins before that, because the assembler looks up their
// ids, and takes everything down again afterwards. Printed lines are collected here by the builtin
// that stands in for the game's debug output; console messages are captured separately.
std::string g_printed;

// What the game prints: the display text of the value and a line end.
void ShowDebugMessage(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // The append function allocates and grows the buffer through these three variables, so they
    // start out empty and the buffer is freed here. A null start counts as empty text.
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValue_AppendText(&cursor, &start, &capacity, &args[0]);
    g_printed += start != nullptr ? start : "";
    g_printed += "\n";
    MemoryManager_Free(start);
    RValue_Release(&result);
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so callers have
// to check for that themselves.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian words and texts of a data image.
struct Image {
    std::vector<uint8_t> bytes;
    uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
    // Appends the low byte first, so 0x01020304 becomes 04 03 02 01, and returns the offset at
    // which the word starts. U16 and Text also return the start of what they append; Load uses
    // these offsets as references inside the image.
    uint32_t U32(uint32_t value) {
        const uint32_t at = Size();
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return at;
    }
    uint32_t U16(uint16_t value) {
        const uint32_t at = Size();
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        return at;
    }
    uint32_t Text(const std::string& text) {
        const uint32_t at = Size();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    }
};

// The assembled program laid out as the CODE chunk of a data image, with its
// globals and string table, as the runner hands them to the interpreter.
class Program {
public:
    // Meant to be called once per Program. It returns false with the error text if the source does
    // not assemble, before anything has been installed in the interpreter.
    bool Load(const std::string& text, std::string* error) {
        AsmHost host;
        // Only ids below the script range count as builtins; any other name gets -1. Registration
        // must therefore come before loading.
        host.builtinFunction = [](const std::string& name) {
            int32_t id = -1;
            return Builtin_Find(name.c_str(), &id) && id < BUILTIN_SCRIPT_ID_BASE ? id : -1;
        };
        if (!Asm_Assemble(text, host, &module_, error)) return false;

        // The leading word keeps real data away from offset 0, so no name has offset 0.
        image_.U32(0);
        std::vector<uint32_t> names;
        for (const AsmCode& code : module_.codes)
            names.push_back(image_.Text(code.name));
        // Pads the names so that the first code starts on a multiple of four. With the single name
        // "main" the size is 4 + 5 = 9, and three zero bytes bring it to 12.
        while (image_.Size() % 4 != 0)
            image_.bytes.push_back(0);
        std::vector<uint32_t> entries;
        for (size_t i = 0; i < module_.codes.size(); ++i) {
            const AsmCode& code = module_.codes[i];
            const uint32_t words = image_.Size();
            image_.bytes.insert(image_.bytes.end(), module_.CodeBytes(code), module_.CodeBytes(code) + code.length);
            const uint32_t entry = image_.U32(names[i]);
            image_.U32(static_cast<uint32_t>(code.length));
            image_.U16(static_cast<uint16_t>(code.localCount));
            image_.U16(static_cast<uint16_t>(code.argumentCount));
            // The code position is stored relative to this very field, 12 bytes into the entry.
            // The code lies before its entry, so the number is negative: code at 12 with 8 bytes
            // puts the entry at 20 and the field at 32, and 12 - 32 gives -20.
            image_.U32(static_cast<uint32_t>(static_cast<int32_t>(words) - static_cast<int32_t>(entry + 12)));
            image_.U32(0);
            entries.push_back(entry);
            // The interpreter gets one local count for the whole program, so it has to be the
            // largest among the codes.
            localCount_ = std::max(localCount_, code.localCount);
        }
        const uint32_t table = image_.Size();
        for (uint32_t entry : entries)
            image_.U32(entry);

        // The address is taken only after the last append, since a growing vector may move its
        // bytes.
        info_.image = image_.bytes.data();
        info_.imageSize = image_.Size();
        info_.codeTableOffset = table;
        info_.codeCount = static_cast<uint32_t>(module_.codes.size());
        info_.newFormat = true;
        Code_SetImage(&info_);

        Variable_SetNewFormat(true);
        Variable_AllocNameTables(static_cast<int>(module_.globalNames.size()), 0);
        // A global's index in the module is also its slot, which is why the global object below is
        // allocated with as many slots as there are names.
        for (size_t i = 0; i < module_.globalNames.size(); ++i)
            Variable_DefineName(module_.globalNames[i].c_str(), SCOPE_GLOBAL, static_cast<int32_t>(i));
        for (size_t i = 0; i < module_.codes.size(); ++i)
            codes_.push_back(std::make_unique<CCode>(static_cast<int>(i), false));
        // These pointers lead into the strings of module_, which must stay unchanged while the
        // table is installed. A missing string becomes a null entry, so the indices do not shift.
        for (const std::optional<std::string>& s : module_.strings)
            strings_.push_back(s.has_value() ? s->c_str() : nullptr);
        VM_SetStringTable(strings_.data(), static_cast<int>(strings_.size()));
        VM_SetGameLocalCount(localCount_);
        // A program without globals still gets an object with one slot.
        global_ = QVObjectBase_Alloc(std::max(static_cast<int>(module_.globalNames.size()), 1), VALUE_UNSET);
        Variable_SetGlobalObject(global_);
        return true;
    }

    // The string table and the global object are detached before their memory goes away. global_
    // is still null if Load failed.
    ~Program() {
        VM_SetStringTable(nullptr, 0);
        Variable_SetGlobalObject(nullptr);
        if (global_ != nullptr) QVObjectBase_Free(global_);
    }

    // Gives null for an unknown name. The record stays owned by the Program and ends with it.
    CCode* Code(const std::string& name) {
        for (size_t i = 0; i < module_.codes.size(); ++i) {
            if (module_.codes[i].name == name) return codes_[i].get();
        }
        return nullptr;
    }

private:
    AsmModule module_;
    Image image_;
    CodeImageInfo info_;
    std::vector<std::unique_ptr<CCode>> codes_;
    std::vector<const char*> strings_;
    QVObjectBase* global_ = nullptr;
    int localCount_ = 0;
};

class DSProgramTest : public valuetest::ValueTest, public ::testing::WithParamInterface<VMDispatch> {
protected:
    // The order matters: leftovers of earlier tests are cleared first, then the interpreter is
    // started, and the builtins are registered before Run assembles a program that names them.
    void SetUp() override {
        // The collector's table and root list keep their first blocks for the run.
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        Reset();
        valuetest::ValueTest::SetUp();
        VM_Init();
        VM_SetDispatch(GetParam());
        g_printed.clear();
        DS_RegisterFunctions();
        File_RegisterJsonFunctions();
        Builtin_Register("show_debug_message", ShowDebugMessage, 1);
        self_ = QVObjectBase_Alloc(1, VALUE_UNSET);
    }
    void TearDown() override {
        // The program goes first, as its destructor still needs the interpreter's tables and the
        // object memory.
        program_.reset();
        QVObjectBase_Free(self_);
        // Objects the program created and left behind are still in the collector's table, so they
        // are freed from there before the pool is.
        for (int i = 0; i < GCTable_Capacity(); ++i)
            QVObjectBase_Free(GCTable_Get(i));
        QVObjectBase_FreePool();
        // The dispatch mode is global, so it is put back for whichever test runs next.
        VM_SetDispatch(VM_DISPATCH_GOTO);
        VM_Shutdown();
        DS_FreeAll();
        Reset();
        valuetest::ValueTest::TearDown();
    }
    // Used at both ends of a test, because these tables belong to the process and not to the
    // fixture.
    static void Reset() {
        Script_Free();
        Code_FreeTable();
        Code_SetImage(nullptr);
        Builtin_FreeAll();
        Variable_FreeNames();
        Variable_SetNewFormat(false);
        Variable_SetGlobalObject(nullptr);
    }

    // A failed assertion in here leaves only this function. The calling test goes on and then
    // fails on the printed text as well.
    void Run(const std::string& file, const std::string& code) {
        program_ = std::make_unique<Program>();
        std::string error;
        ASSERT_TRUE(program_->Load(ReadFile(std::string(RUNNER_TEST_DATA) + "/builtins/" + file), &error)) << error;
        CCode* record = program_->Code(code);
        ASSERT_NE(record, nullptr);
        RValue result;
        RValue_InitUndefined(&result);
        CInstance* self = Object_Instance(self_);
        VM_Execute(record, self, self, &result, nullptr, 0, nullptr, 0, nullptr);
        RValue_Release(&result);
    }

    std::unique_ptr<Program> program_;
    QVObjectBase* self_ = nullptr;
};

TEST_P(DSProgramTest, GamePrintsWhatTheBuiltinsAnswer) {
    // The grid error goes to standard output and not to g_printed, so it is captured and compared
    // on its own.
    testing::internal::CaptureStdout();
    Run("ds_game.asm", "main");
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string expected = ReadFile(std::string(RUNNER_TEST_DATA) + "/builtins/ds_game.out");
    // Without this check, an unreadable expected file would match a program that printed nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(g_printed, expected);
    // The grid is 4 wide and 3 high, so 3 is the last valid column and writing at column 4 is
    // refused. The message must appear exactly once.
    EXPECT_EQ(console, "Grid 0, index out of bounds writing [4,0] - size is [4,3]\n");
    EXPECT_TRUE(errors_.log().messages.empty()) << errors_.Last();
}

INSTANTIATE_TEST_SUITE_P(Dispatch, DSProgramTest, ::testing::Values(VM_DISPATCH_GOTO, VM_DISPATCH_SWITCH),
                         [](const ::testing::TestParamInfo<VMDispatch>& param) {
                             // The names become part of the test names, so a failure shows which
                             // dispatch mode it happened in.
                             return std::string(param.param == VM_DISPATCH_GOTO ? "goto" : "switch");
                         });

}  // namespace
