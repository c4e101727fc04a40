// Helpers shared by the value tests: error hooks that record instead of
// ending the process, and a check that a test gives back every block.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "script/rvalue.h"
#include "script/vm_error.h"

namespace valuetest {

// fatal[i] belongs to messages[i], since the report hook appends to both. chained is set by a test
// and read by a hook; the other fields are written by the hooks.
struct ErrorLog {
    std::vector<std::string> messages;
    std::vector<bool> fatal;
    std::vector<int> exits;
    int endGames = 0;
    bool chained = false;
};

// The hooks capture nothing, so they reach the log through this pointer. It is null unless an
// ErrorCapture is alive, and the destructor sets it to null rather than to an earlier log, so
// captures must not overlap.
inline ErrorLog*& CurrentLog() {
    static ErrorLog* log = nullptr;
    return log;
}

// Installs recording hooks for its lifetime.
class ErrorCapture {
public:
    ErrorCapture() {
        CurrentLog() = &log_;
        VMErrorHooks hooks;
        hooks.reportError = [](const char* message, bool fatal) {
            CurrentLog()->messages.emplace_back(message);
            CurrentLog()->fatal.push_back(fatal);
            return 0;
        };
        hooks.endGame = [] { ++CurrentLog()->endGames; };
        hooks.isChained = [] { return CurrentLog()->chained; };
        // Returns to its caller, so the code after a fatal error keeps running under test.
        hooks.exitProcess = [](int code) { CurrentLog()->exits.push_back(code); };
        previous_ = VM_SetErrorHooks(hooks);
        g_VMQuietErrors = 0;
        g_VMErrorOccurred = 0;
    }
    ~ErrorCapture() {
        VM_SetErrorHooks(previous_);
        CurrentLog() = nullptr;
        g_VMQuietErrors = 0;
        g_VMErrorOccurred = 0;
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    ErrorLog& log() { return log_; }
    std::string Last() const { return log_.messages.empty() ? std::string() : log_.messages.back(); }

private:
    ErrorLog log_;
    VMErrorHooks previous_;
};

// Fixture base: every test must give back every memory-manager block it took.
class ValueTest : public ::testing::Test {
protected:
    void SetUp() override { blocks_ = MemoryManager_BlocksInUse(); }
    void TearDown() override { EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked"; }

    ErrorCapture errors_;

private:
    int64_t blocks_ = 0;
};

inline RValue Real(double d) {
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}
inline RValue Int32(int32_t i) {
    RValue v;
    RValue_InitInt32(&v, i);
    return v;
}
inline RValue Int64(int64_t i) {
    RValue v;
    RValue_InitInt64(&v, i);
    return v;
}
inline RValue Bool(bool b) {
    RValue v;
    RValue_InitBool(&v, b);
    return v;
}
inline RValue Undefined() {
    RValue v;
    RValue_InitUndefined(&v);
    return v;
}
// The caller must release the result, or the block count at TearDown won't match.
inline RValue Str(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}
// Zeroing v64 clears the payload, so a string, array or object made here has a null record
// pointer.
inline RValue OfKind(uint32_t kind) {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = kind;
    return v;
}

// j must stay below ARRAY_ROW_WIDTH, or the index falls into a later row. Packed(2, 3) is 2 *
// ARRAY_ROW_WIDTH + 3.
inline int32_t Packed(int32_t i, int32_t j) {
    return i * ARRAY_ROW_WIDTH + j;
}

}  // namespace valuetest
