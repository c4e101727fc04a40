// Calls the ds_* and JSON builtins by name through the registry, as compiled
// game code calls them (the result arrives undefined), and shows values as
// short texts so that tests compare whole outcomes at once.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/function_ds.h"
#include "builtins/json.h"
#include "data/ds/ds_pool.h"
#include "script/builtin_registry.h"
#include "script/value_test_util.h"

namespace dstest {

using valuetest::Bool;
using valuetest::Int64;
using valuetest::Real;
using valuetest::Str;
using valuetest::Undefined;

// A value as the tests spell it: reals in their shortest form, strings in
// double quotes, undefined, and the marks as "map:" and "list:" prefixes.
inline std::string Show(const RValue& v) {
    std::string prefix;
    if ((v.kind & KIND_MARK_DS_MAP) != 0) prefix = "map:";
    if ((v.kind & KIND_MARK_DS_LIST) != 0) prefix += "list:";
    switch (v.Kind()) {
        case VALUE_REAL: {
            char digits[64];
            const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v.val);
            return prefix + std::string(digits, r.ptr);
        }
        case VALUE_STRING:
            return prefix + "\"" + (v.pRefString != nullptr ? std::string(v.pRefString->m_pString) : "") + "\"";
        case VALUE_UNDEFINED:
            return prefix + "undefined";
        case VALUE_INT64:
            return prefix + "int64 " + std::to_string(v.v64);
        case VALUE_BOOL:
            return prefix + (v.val != 0 ? "true" : "false");
        default:
            return prefix + "kind " + std::to_string(v.Kind());
    }
}

class BuiltinTest : public valuetest::ValueTest {
protected:
    void SetUp() override {
        valuetest::ValueTest::SetUp();
        Builtin_FreeAll();
        DS_RegisterFunctions();
        File_RegisterJsonFunctions();
    }
    void TearDown() override {
        DS_FreeAll();
        Builtin_FreeAll();
        valuetest::ValueTest::TearDown();
    }

    // Calls the builtin and hands back its result, which the caller releases;
    // the arguments are released after the call.
    RValue Call(const char* name, std::initializer_list<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        std::vector<RValue> values(args);
        std::vector<RValue*> pointers;
        for (RValue& v : values)
            pointers.push_back(&v);
        RValue result;
        RValue_InitUndefined(&result);
        Builtin_CallByIndex(nullptr, nullptr, result, static_cast<int>(values.size()), index, pointers.data());
        for (RValue& v : values)
            RValue_Release(&v);
        return result;
    }

    // Runs the routine itself on a result prepared by the caller, as the
    // interpreter does, so that a result left alone can be seen.
    RValue CallPrepared(const char* name, RValue prepared, std::initializer_list<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        std::vector<RValue> values(args);
        Builtin_Entry(index)->routine(prepared, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        for (RValue& v : values)
            RValue_Release(&v);
        return prepared;
    }

    // The result shown as text (and released).
    std::string Text(const char* name, std::initializer_list<RValue> args) {
        RValue result = Call(name, args);
        std::string text = Show(result);
        RValue_Release(&result);
        return text;
    }

    // A call whose result is a real id or count.
    int Number(const char* name, std::initializer_list<RValue> args) {
        RValue result = Call(name, args);
        EXPECT_EQ(result.Kind(), VALUE_REAL) << name;
        const int n = static_cast<int>(result.val);
        RValue_Release(&result);
        return n;
    }

    void Do(const char* name, std::initializer_list<RValue> args) {
        RValue result = Call(name, args);
        RValue_Release(&result);
    }

    // The messages reported since the last look, emptied.
    std::vector<std::string> Reports() {
        std::vector<std::string> messages = errors_.log().messages;
        errors_.log().messages.clear();
        errors_.log().fatal.clear();
        return messages;
    }

    static constexpr const char* kNoSuch = "Data structure with index does not exist.";
};

inline RValue R(double d) {
    return Real(d);
}
inline RValue S(const char* text) {
    return Str(text);
}

}  // namespace dstest
