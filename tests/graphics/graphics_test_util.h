// Shared by the graphics tests: fixture files and the pixels they must
// decode to (written by tools/make_test_images.py), and a script value that
// releases itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "script/rvalue.h"

namespace gtest_graphics {

inline std::string FixturePath(const std::string& name) {
    return std::string(RUNNER_TEST_DATA) + "/graphics/" + name;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> Fixture(const std::string& name) {
    return ReadFile(FixturePath(name));
}

// The answer for a fixture: its size and its pixels as blue, green, red,
// alpha, rows top to bottom.
struct ExpectedPixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;
};

inline ExpectedPixels Expected(const std::string& stem) {
    std::vector<uint8_t> bytes = Fixture(stem + ".bgra");
    ExpectedPixels e;
    if (bytes.size() < 8) return e;
    std::memcpy(&e.width, bytes.data(), 4);
    std::memcpy(&e.height, bytes.data() + 4, 4);
    e.bgra.assign(bytes.begin() + 8, bytes.end());
    return e;
}

// A script value owned by the test.
class Value {
public:
    Value() { RValue_InitUndefined(&v); }
    Value(double d) { RValue_InitReal(&v, d); }  // NOLINT: tables read better with plain numbers
    ~Value() { RValue_Release(&v); }
    Value(const Value& other) { RValue_CopyNew(&v, &other.v); }
    Value& operator=(const Value& other) {
        RValue_Assign(&v, &other.v);
        return *this;
    }

    static Value String(const char* text) {
        Value value;
        RValue_InitString(&value.v, text);
        return value;
    }
    static Value Bool(bool b) {
        Value value;
        RValue_InitBool(&value.v, b);
        return value;
    }
    static Value Int32(int32_t i) {
        Value value;
        RValue_InitInt32(&value.v, i);
        return value;
    }
    // A one-row array of the reals.
    static Value Row(const std::vector<double>& row) {
        Value value;
        value.v.kind = VALUE_ARRAY;
        value.v.pRefArray = RValueArray_New(&value.v);
        for (int32_t j = static_cast<int32_t>(row.size()) - 1; j >= 0; --j) {
            RValue element;
            RValue_InitReal(&element, row[static_cast<size_t>(j)]);
            Array_SetElement(&value.v, &element, j);
        }
        return value;
    }

    // The first row of an array value as reals; empty for anything else.
    std::vector<double> Reals() const {
        std::vector<double> out;
        if (v.Kind() != VALUE_ARRAY || v.pRefArray == nullptr || v.pRefArray->length < 1) return out;
        const RValueArrayRow& row = v.pRefArray->pArray[0];
        for (int32_t j = 0; j < row.length; ++j)
            out.push_back(row.pArray[j].val);
        return out;
    }

    RValue v;
};

}  // namespace gtest_graphics
