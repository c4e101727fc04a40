// Shared by the builtin tests: values that release themselves, a fixture
// that registers the math and misc families into a fresh registry and calls
// builtins by index the way compiled code does, and records of the errors
// they report.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/function_math.h"
#include "builtins/function_misc.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "script/builtin_registry.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/rvalue.h"
#include "script/value_getters.h"
#include "script/vm_error.h"

// The runner's instance as far as the variable layer and the interpreter need one.
class CInstance : public QVObjectBase {
public:
    explicit CInstance(int slots) : QVObjectBase(slots, VALUE_UNSET) { m_objectKind = QVOBJECT_INSTANCE; }
};

namespace btest {

// A script value owned by the test.
class Value {
public:
    // Every constructor must leave v in a state that RValue_Release accepts, because the
    // destructor releases it without a check.
    Value() { RValue_InitUndefined(&v); }
    Value(double d) { RValue_InitReal(&v, d); }               // NOLINT: tables read better with plain numbers
    Value(int i) { RValue_InitReal(&v, i); }                  // NOLINT
    Value(const char* text) { RValue_InitString(&v, text); }  // NOLINT
    ~Value() { RValue_Release(&v); }
    // The copy constructor writes into raw storage and so uses RValue_CopyNew, while assignment
    // has an old value to replace and uses RValue_Assign.
    Value(const Value& other) { RValue_CopyNew(&v, &other.v); }
    // A move takes the fields over and leaves the source undefined, so that only one of the two
    // destructors has something to release.
    Value(Value&& other) noexcept : v(other.v) { RValue_InitUndefined(&other.v); }
    Value& operator=(const Value& other) {
        RValue_Assign(&v, &other.v);
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        // Without this test a self-move would release the value and end up undefined.
        if (this != &other) {
            RValue_Release(&v);
            v = other.v;
            RValue_InitUndefined(&other.v);
        }
        return *this;
    }

    static Value Int32(int32_t i) {
        Value value;
        RValue_InitInt32(&value.v, i);
        return value;
    }
    static Value Int64(int64_t i) {
        Value value;
        RValue_InitInt64(&value.v, i);
        return value;
    }
    static Value Bool(bool b) {
        Value value;
        RValue_InitBool(&value.v, b);
        return value;
    }
    static Value Pointer(void* p) {
        Value value;
        RValue_InitPointer(&value.v, p);
        return value;
    }
    static Value OfKind(uint32_t kind) {
        Value value;
        value.v.kind = kind;
        return value;
    }
    // A string value without a text record.
    static Value NoText() {
        Value value;
        value.v.kind = VALUE_STRING;
        value.v.pRefString = nullptr;
        return value;
    }
    // An array of one row per list, owned by this value.
    static Value Array(std::initializer_list<std::initializer_list<double>> rows) {
        Value value;
        value.v.kind = VALUE_ARRAY;
        value.v.pRefArray = RValueArray_New(&value.v);
        int32_t i = 0;
        for (const auto& row : rows) {
            int32_t j = 0;
            for (double d : row) {
                RValue element;
                RValue_InitReal(&element, d);
                // Row and column share one flat index, row * ARRAY_ROW_WIDTH + column: {{1, 2},
                // {3}} is stored at 0, 1 and ARRAY_ROW_WIDTH.
                Array_SetElement(&value.v, &element, i * ARRAY_ROW_WIDTH + j++);
            }
            if (row.size() == 0) {
                // An empty row still counts as a row.
                RValue none;
                RValue_InitReal(&none, 0);
                Array_SetElement(&value.v, &none, i * ARRAY_ROW_WIDTH);
                // Storing into column 0 brought the row into being; setting its length back to 0
                // leaves a row without columns.
                value.v.pRefArray->pArray[i].length = 0;
            }
            ++i;
        }
        return value;
    }

    uint32_t Kind() const { return v.Kind(); }
    // Other kinds, int32 included, give an unlikely number, so a result of the wrong kind fails
    // the comparison even if its value would match.
    double Real() const { return v.Kind() == VALUE_REAL ? v.val : -12345.678; }
    std::string Text() const {
        if (v.Kind() != VALUE_STRING) return "<not a string>";
        if (v.pRefString == nullptr || v.pRefString->m_pString == nullptr) return "";
        return std::string(v.pRefString->m_pString, static_cast<size_t>(v.pRefString->m_size));
    }

    RValue v;
};

// Records the runner's error reports and the runtime errors that would end the game.
class RecordingHost : public IScriptHost {
public:
    // Runtime errors that arrive through the fixture's reportError hook are added to the same
    // list, so reports keeps both sorts in the order they came.
    void Runner_ReportError(const char* text, bool fatal) override { reports.push_back({text, fatal}); }

    struct Report {
        std::string text;
        bool fatal;
    };
    std::vector<Report> reports;
};

class BuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before anything is registered and compared at the end of TearDown. Locals of the
        // test body are gone by then, but a string or array Value kept as a fixture member would
        // still hold its memory and count as a leak.
        blocks_ = MemoryManager_BlocksInUse();
        // The error hooks are lambdas without captures and reach the fixture through Current(), so
        // it is set before they are installed and cleared after the previous ones are back.
        Current() = this;
        VMErrorHooks hooks;
        hooks.reportError = [](const char* message, bool fatal) {
            Current()->host.reports.push_back({message, fatal});
            return 0;
        };
        // Records the exit code and returns, so in a test the code after a fatal error goes on
        // running.
        hooks.exitProcess = [](int code) { Current()->exits.push_back(code); };
        previousHooks_ = VM_SetErrorHooks(hooks);
        previousName_ = QV_SetCurrentBuiltinNameSource(
            [] { return Builtin_Current != nullptr ? static_cast<const char*>(Builtin_Current->name) : nullptr; });
        ScriptHost_Install(&host);
        // Emptying the registry and then registering in a fixed order gives a builtin the same
        // index from test to test.
        Builtin_FreeAll();
        Math_RegisterFunctions();
        Misc_RegisterFunctions();
    }
    void TearDown() override {
        Builtin_FreeAll();
        ScriptHost_Install(nullptr);
        QV_SetCurrentBuiltinNameSource(previousName_);
        VM_SetErrorHooks(previousHooks_);
        Current() = nullptr;
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
    }

public:
    // The static inside an inline function gives all sources that include this header one shared
    // pointer without a separate definition, and returning a reference lets SetUp and TearDown
    // assign it.
    static BuiltinsTest*& Current() {
        static BuiltinsTest* current = nullptr;
        return current;
    }

    static int Index(const char* name) {
        // An unknown name fails the test but does not stop it; the caller goes on with -1.
        int32_t id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        return id;
    }

    // Calls a builtin by index as compiled code does (the result starts undefined).
    Value CallWith(CInstance* self, const char* name, std::vector<Value> args) {
        std::vector<RValue*> pointers;
        // The pointers refer to the elements of args, so the loop variable must be a reference and
        // args must not grow before the call returns.
        for (Value& arg : args)
            pointers.push_back(&arg.v);
        Value result;
        // Without arguments the builtin gets a null pointer instead of an array.
        Builtin_CallByIndex(self, nullptr, result.v, static_cast<int>(args.size()), Index(name),
                            pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    Value Call(const char* name, std::vector<Value> args = {}) { return CallWith(nullptr, name, std::move(args)); }
    double Real(const char* name, std::vector<Value> args = {}) { return Call(name, std::move(args)).Real(); }
    std::string Text(const char* name, std::vector<Value> args = {}) { return Call(name, std::move(args)).Text(); }

    std::vector<std::string> ReportTexts() const {
        std::vector<std::string> texts;
        for (const auto& report : host.reports)
            texts.push_back(report.text);
        return texts;
    }

    RecordingHost host;
    std::vector<int> exits;

private:
    int64_t blocks_ = 0;
    VMErrorHooks previousHooks_;
    CurrentBuiltinNameFn previousName_ = nullptr;
};

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The pointer from getenv may not survive setenv, so the text is copied. had_ tells a
        // variable that was unset from one that was empty, and passing a null value unsets the
        // variable for the scope.
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
        // The C library keeps the time zone it has read; tzset makes a changed TZ count from here
        // on.
        tzset();
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
        tzset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Captures what the output console writes through its log file.
class OutputCapture {
public:
    OutputCapture() : saved_(Console_Options()) {
        char name[] = "/tmp/builtins_output_XXXXXX";
        // mkstemp writes the final name into the array and creates the file. The descriptor is
        // closed at once because the console is given the path instead.
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        Console_Options().headless = true;
        Console_Options().output = true;
        Console_Options().outputFile = path_;
    }
    ~OutputCapture() {
        Console_Options() = saved_;
        std::remove(path_.c_str());
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string Text() const {
        // Reads the file from its start on each call, so text returned earlier is not used up.
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    ConsoleOptions saved_;
    std::string path_;
};

}  // namespace btest
