// Each family's test program (tests/data/builtins/programs/<family>.asm, in
// the assembler's text form) runs in the interpreter, calls its builtins by
// index through the registry and prints every result with
// show_debug_message; what the output console writes must equal
// <family>.expected, written from the builtins' rules.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "builtins_test_util.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/interpreter.h"
#include "script/variable.h"

namespace {

using btest::OutputCapture;
using btest::ScopedEnv;

// Binary mode keeps the bytes as they stand. A file that can't be opened gives an empty string
// instead of an error, which is why the test checks the expected text for being empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Little-endian words and texts of a hand-built data image.
class ImageBytes {
public:
    uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
    // Appends the low byte first, so 0x01020304 is stored as 04 03 02 01, and returns the offset
    // where the word starts.
    uint32_t U32(uint32_t value) {
        uint32_t at = Size();
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return at;
    }
    void U16(uint16_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    // Appends a closing zero after the text and returns the offset of its first byte, so "main"
    // takes five bytes.
    uint32_t Text(const std::string& text) {
        uint32_t at = Size();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    }
    // Pads with zeros up to the next multiple of four: 9 bytes become 12, and 12 stay 12.
    void Align() {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

// One assembled program as the code records and the string table see it:
// a CODE chunk of the newer format holding every code entry.
class Program {
public:
    // Assembles the text, lays the result out as an image and installs it for the code, variable
    // and string layers. It appends to its members, so call it once per object. If assembly fails
    // it returns false with those layers untouched.
    bool Load(const std::string& text, std::string* error) {
        AsmHost host;
        host.builtinFunction = [](const std::string& name) {
            int32_t id = -1;
            // Ids from BUILTIN_SCRIPT_ID_BASE up are turned away like unknown names, with -1.
            return Builtin_Find(name.c_str(), &id) && id < BUILTIN_SCRIPT_ID_BASE ? id : -1;
        };
        host.builtinVariable = [](const std::string& name) { return BuiltinVariable_Find(name.c_str()); };
        if (!Asm_Assemble(text, host, &module_, error)) return false;

        // A leading word, so that no name starts at offset 0.
        image_.U32(0);
        std::vector<uint32_t> names;
        for (const AsmCode& code : module_.codes)
            names.push_back(image_.Text(code.name));
        image_.Align();
        std::vector<uint32_t> entries;
        for (const AsmCode& code : module_.codes) {
            uint32_t words = image_.Size();
            image_.bytes.insert(image_.bytes.end(), module_.CodeBytes(code), module_.CodeBytes(code) + code.length);
            // entries grows by one in each round, so its size is the index of the current code and
            // picks the matching name.
            uint32_t entry = image_.U32(names[entries.size()]);
            image_.U32(static_cast<uint32_t>(code.length));
            image_.U16(static_cast<uint16_t>(code.localCount));
            image_.U16(static_cast<uint16_t>(code.argumentCount));
            // The offset to the words counts from this field, which lies 12 bytes into the entry
            // after name, length and two half words. The words come first, so it is negative: 20
            // bytes of code at 100 put the entry at 120 and the field at 132, which stores -32.
            image_.U32(static_cast<uint32_t>(static_cast<int32_t>(words) - static_cast<int32_t>(entry + 12)));
            image_.U32(0);
            entries.push_back(entry);
        }
        // Lists the entries in the order of module_.codes, so a code keeps the same index in both.
        uint32_t table = image_.Size();
        for (uint32_t entry : entries)
            image_.U32(entry);

        // Taken after the last append, because a growing vector may move its bytes and leave this
        // pointer dangling.
        info_.image = image_.bytes.data();
        info_.imageSize = image_.Size();
        info_.codeTableOffset = table;
        info_.codeCount = static_cast<uint32_t>(module_.codes.size());
        info_.newFormat = true;
        Code_SetImage(&info_);
        Variable_SetNewFormat(true);
        Variable_AllocNameTables(0, static_cast<int>(module_.instanceNames.size()));
        // A name's id is its index in the module's list, the numbering that the assembled code
        // uses.
        for (size_t i = 0; i < module_.instanceNames.size(); ++i)
            Variable_DefineName(module_.instanceNames[i].c_str(), SCOPE_SELF, static_cast<int32_t>(i));
        // A CCode is given just its index into the code table, so the image has to be installed
        // first.
        for (size_t i = 0; i < module_.codes.size(); ++i)
            codes_.push_back(std::make_unique<CCode>(static_cast<int>(i), false));
        // Points into the strings that module_ owns, so module_ must not change while the table is
        // installed. An entry without text becomes a null pointer.
        for (const auto& s : module_.strings)
            strings_.push_back(s.has_value() ? s->c_str() : nullptr);
        VM_SetStringTable(strings_.data(), static_cast<int>(strings_.size()));
        return true;
    }

    // Undoes Load. The body runs before the members are destroyed, so the string table and the
    // image are withdrawn while the memory behind them still exists. The codes go before the code
    // table is freed.
    ~Program() {
        VM_SetStringTable(nullptr, 0);
        codes_.clear();
        Code_FreeTable();
        Code_SetImage(nullptr);
        Variable_FreeNames();
        Variable_SetNewFormat(false);
    }

    // Returns null for an unknown name. The pointer stays owned by codes_.
    CCode* Code(const std::string& name) {
        for (size_t i = 0; i < module_.codes.size(); ++i) {
            if (module_.codes[i].name == name) return codes_[i].get();
        }
        return nullptr;
    }
    // At least one slot, even for a program that names no instance variables.
    int InstanceSlots() const { return std::max(static_cast<int>(module_.instanceNames.size()), 1); }

private:
    AsmModule module_;
    ImageBytes image_;
    CodeImageInfo info_;
    std::vector<std::unique_ptr<CCode>> codes_;
    std::vector<const char*> strings_;
};

// Script errors and what the builtins ask of the runner and the window,
// written on the output console so that they take their place among the
// program's own lines.
class PrintingScriptHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool fatal) override {
        OutputConsole->Output("%sERROR!!! :: %s\n", fatal ? "FATAL " : "", text);
    }
};

class PrintingMiscHost : public IMiscHost {
public:
    // Answers that an event of type 3, number 0 of object 2 is always running. With parent 1 from
    // the next method, event_inherited prints "perform as object 1, event 3,0".
    bool Event_Current(int32_t* objectIndex, int32_t* type, int32_t* number) override {
        *objectIndex = 2;
        *type = 3;
        *number = 0;
        return true;
    }
    int32_t Object_GetParent(int32_t objectIndex) override { return objectIndex == 2 ? 1 : -1; }
    void Event_PerformAsObject(CInstance*, CInstance*, int32_t objectIndex, int32_t type, int32_t number) override {
        OutputConsole->Output("perform as object %d, event %d,%d\n", objectIndex, type, number);
    }
    int32_t Instance_GetAlarm(CInstance*, int32_t alarm) override { return alarms[alarm]; }
    void Instance_SetAlarm(CInstance*, int32_t alarm, int32_t steps) override { alarms[alarm] = steps; }
    void Window_SetTitle(const char* bytes) override { OutputConsole->Output("title %s\n", bytes); }
    bool Clipboard_HasText() override { return !clipboard.empty(); }
    // The caller gets its own block and has to free it. No text gives null.
    char* Clipboard_GetText() override {
        if (clipboard.empty()) return nullptr;
        auto* copy = static_cast<char*>(MemoryManager_Alloc(clipboard.size() + 1, __FILE__, __LINE__, false));
        std::memcpy(copy, clipboard.c_str(), clipboard.size() + 1);
        return copy;
    }
    void Clipboard_SetText(const char* text) override { clipboard = text; }
    void Process_SetPriority(ProgramPriority priority) override {
        // Both tables are indexed by the numeric value of the enums, so their order has to follow
        // the order of the enumerators.
        static const char* const kClasses[] = {"idle", "normal", "high", "real time"};
        static const char* const kThreads[] = {"idle",         "lowest",  "below normal", "normal",
                                               "above normal", "highest", "time critical"};
        OutputConsole->Output("priority %s, %s\n", kClasses[static_cast<int>(priority.process)],
                              kThreads[static_cast<int>(priority.thread)]);
    }

    int32_t alarms[12] = {};
    std::string clipboard;
};

struct ProgramCase {
    std::string family;
    VMDispatch dispatch;
};

// Lets a failure name the family and the dispatch method in readable form.
void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.family << (c.dispatch == VM_DISPATCH_GOTO ? " (goto)" : " (switch)");
}

// Each test gets a fresh program, instance and interpreter. Both hosts print to the console, so
// one captured text holds the program's output and its errors in order.
class ProgramTest : public btest::BuiltinsTest, public ::testing::WithParamInterface<ProgramCase> {
protected:
    void SetUp() override {
        // The collector's table and root list keep their first blocks for the run.
        QVObjectBase* warm = QVObjectBase_Alloc(0, VALUE_UNSET);
        Variable_SetGlobalObject(warm);
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(warm);
        QVObjectBase_FreePool();
        BuiltinsTest::SetUp();
        // Comes after the base fixture's setup, so that script errors go to this printing host
        // during the test.
        ScriptHost_Install(&printingHost_);
        MiscHost_Install(&miscHost_);
        VM_Init();
        VM_SetDispatch(GetParam().dispatch);
    }
    // The instance goes first, then the program with its tables. Only then must the count of
    // string handles be zero, and it is read before the interpreter shuts down.
    void TearDown() override {
        self_.reset();
        program_.reset();
        EXPECT_EQ(VM_StringHandleCount(), 0);
        VM_SetDispatch(VM_DISPATCH_GOTO);
        VM_Shutdown();
        MiscHost_Install(nullptr);
        BuiltinsTest::TearDown();
    }

    // Runs the program's main entry and returns what it printed.
    std::string Run(const std::string& text) {
        // Held by the fixture, not by this function, so the tables it installed stay valid until
        // TearDown.
        program_ = std::make_unique<Program>();
        std::string error;
        if (!program_->Load(text, &error)) {
            // ASSERT macros need a function returning void, so the failure is added by hand and an
            // empty text returned.
            ADD_FAILURE() << error;
            return "";
        }
        self_ = std::make_unique<CInstance>(program_->InstanceSlots());
        // Starts after loading, so it captures what the run itself prints.
        OutputCapture output;
        RValue result;
        RValue_InitUndefined(&result);
        // The same instance serves as self and other.
        VM_Execute(program_->Code("main"), self_.get(), self_.get(), &result, nullptr, 0, nullptr, 0, nullptr);
        RValue_Release(&result);
        // Releases the values that the program left in its instance variables, before TearDown
        // checks the handle count.
        for (int i = 0; i < self_->m_slotCount; ++i)
            RValue_Release(&self_->m_slots[i]);
        return output.Text();
    }

    PrintingScriptHost printingHost_;
    PrintingMiscHost miscHost_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<CInstance> self_;
};

TEST_P(ProgramTest, PrintsItsExpectedText) {
    // Fixed time zone and locale, so that printed dates and texts don't depend on the machine.
    ScopedEnv zone("TZ", "UTC0");
    ScopedEnv locale("LC_ALL", "C.UTF-8");
    std::string base = std::string(RUNNER_TEST_DATA) + "/builtins/programs/" + GetParam().family;
    std::string expected = ReadFile(base + ".expected");
    // Without this, a missing file would be compared as an empty text.
    ASSERT_FALSE(expected.empty()) << base;
    EXPECT_EQ(Run(ReadFile(base + ".asm")), expected);
    // The program has to reach its end without asking the runner to exit.
    EXPECT_TRUE(exits.empty());
}

// Runs each of the five families under both dispatch methods, ten cases in all. Both are compared
// with the same expected file, so they must print the same text.
std::vector<ProgramCase> Cases() {
    std::vector<ProgramCase> cases;
    for (const char* family : {"math", "string", "type_array", "date", "misc"}) {
        cases.push_back({family, VM_DISPATCH_GOTO});
        cases.push_back({family, VM_DISPATCH_SWITCH});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, ProgramTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ProgramCase>& param) {
                             // GoogleTest allows just letters, digits and underscores in these
                             // names, so the form with brackets from PrintTo can't be used. An
                             // example is math_goto.
                             return param.param.family +
                                    (param.param.dispatch == VM_DISPATCH_GOTO ? "_goto" : "_switch");
                         });

}  // namespace
