/*
 * Checks how script values turn into C++ numbers, booleans, texts and addresses, and what is
 * reported when a kind is refused. The tests put records in local variables, call a getter with an
 * index, then compare the result and the message log kept by the fixture's error hooks. Those
 * hooks return instead of ending the process, so a fallback value can be checked even after a
 * fatal error. Hooks and name sources are shared state, so a test that swaps one puts the old one
 * back.
 */
#include "script/value_getters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "script/builtin_registry.h"
#include "script/js_number.h"
#include "value_test_util.h"

using namespace valuetest;

namespace {

const char* FakeBuiltinName() {
    return "my_builtin";
}

// Swaps the name source in after the base setup and out before the base teardown, so the leak
// check in ValueTest::TearDown runs last. A test that replaces the source itself must put this one
// back.
class GetterTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        previous_ = QV_SetCurrentBuiltinNameSource(FakeBuiltinName);
    }
    void TearDown() override {
        QV_SetCurrentBuiltinNameSource(previous_);
        ValueTest::TearDown();
    }
    std::vector<std::string>& Messages() { return errors_.log().messages; }

private:
    CurrentBuiltinNameFn previous_ = nullptr;
};

const double kInf = std::numeric_limits<double>::infinity();

TEST_F(GetterTest, QVGI32) {
    struct Case {
        RValue arg;
        int32_t expected;
    };
    // Reals are cut toward zero, so -3.99 gives -3 and 2147483647.9 still fits. NaN and the
    // infinities give 0, but a finite value out of range, such as 1e10, gives the lowest int32. A
    // 64-bit integer isn't range-checked: 0x100000005 keeps its low half, 5.
    const Case cases[] = {
        {Real(3.99), 3},
        {Real(-3.99), -3},
        {Real(kInf), 0},
        {Real(-kInf), 0},
        {Real(NAN), 0},
        {Real(1e10), std::numeric_limits<int32_t>::min()},
        {Real(-2147483648.0), std::numeric_limits<int32_t>::min()},
        {Real(2147483647.9), 2147483647},
        {Bool(true), 1},
        {Int32(-12), -12},
        {Int64(0x100000005), 5},  // low 32 bits
    };
    for (const Case& c : cases) {
        RValue arg = c.arg;
        EXPECT_EQ(QVGI32(&arg, 0), c.expected) << arg.val;
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(GetterTest, StringArgumentsConvertTheArgumentAtTheIndex) {
    RValue args[3] = {Real(99), Str("0x10"), Str("abc")};
    EXPECT_EQ(QVGI32(args, 1), 16);
    EXPECT_EQ(QVGI32(args, 2), 0);  // NaN gives 0
    EXPECT_EQ(QVGU32(args, 1), 16u);
    EXPECT_EQ(QVGI64(args, 1), 16);
    // QVGR passes on the NaN from unreadable text, whereas a real argument that is itself NaN
    // gives 0 in QVGRAndQVGF.
    EXPECT_TRUE(std::isnan(QVGR(args, 2)));
    EXPECT_EQ(QVGR(args, 1), 16.0);
    RValue big = Str(" 1e10 ");
    EXPECT_EQ(QVGI32(&big, 0), std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(Messages().empty());
    // Strings hold memory-manager blocks, so they must be released before TearDown compares the
    // block count.
    for (RValue& v : args)
        RValue_Release(&v);
    RValue_Release(&big);
}

TEST_F(GetterTest, QVGU32AndQVGI64) {
    RValue v[] = {Real(-1.0), Real(4294967296.0), Real(4294967295.0), Int32(-1), Real(NAN), Real(-2.5)};
    // Values wrap modulo 2^32: -1.0 becomes 4294967295 and 4294967296.0 becomes 0, while
    // 4294967295.0 passes unchanged.
    EXPECT_EQ(QVGU32(v, 0), 4294967295u);
    EXPECT_EQ(QVGU32(v, 1), 0u);
    EXPECT_EQ(QVGU32(v, 2), 4294967295u);
    EXPECT_EQ(QVGU32(v, 3), 4294967295u);
    EXPECT_EQ(QVGU32(v, 4), 0u);
    EXPECT_EQ(QVGI64(v, 1), int64_t{4294967296});
    EXPECT_EQ(QVGI64(v, 3), -1);
    EXPECT_EQ(QVGI64(v, 4), 0);
    EXPECT_EQ(QVGI64(v, 5), -2);
    // 1e19 lies above the int64 maximum of about 9.22e18 and gives the lowest int64, just as
    // QVGI32 does beyond its own range.
    RValue huge = Real(1e19);
    EXPECT_EQ(QVGI64(&huge, 0), std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(GetterTest, QVGB) {
    struct Case {
        RValue arg;
        bool expected;
    };
    // A real counts as true above 0.5, so 0.5 itself is false and 0.51 is true. Int64(-1) is
    // false, which shows that a 64-bit integer must be positive, not merely nonzero.
    const Case cases[] = {
        {Real(0.5), false}, {Real(0.51), true}, {Real(NAN), false}, {Bool(true), true}, {Bool(false), false},
        {Int32(1), true},   {Int32(0), false},  {Int64(-1), false}, {Int64(1), true},
    };
    for (const Case& c : cases) {
        RValue arg = c.arg;
        EXPECT_EQ(QVGB(&arg, 0), c.expected);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(GetterTest, QVGRAndQVGF) {
    RValue v[] = {Real(2.5), Real(NAN), Int32(-3), Int64(int64_t{1} << 40), Real(0.1)};
    EXPECT_EQ(QVGR(v, 0), 2.5);
    EXPECT_EQ(QVGR(v, 1), 0.0);
    EXPECT_EQ(QVGR(v, 2), -3.0);
    EXPECT_EQ(QVGR(v, 3), 1099511627776.0);
    EXPECT_EQ(QVGF(v, 1), 0.0f);
    EXPECT_EQ(QVGF(v, 2), -3.0f);
    EXPECT_EQ(QVGF(v, 4), 0.1f);
    EXPECT_TRUE(Messages().empty());
}

// Every getter's text for a kind it refuses, with the builtin's name, the
// argument number (index + 1) and the kind.
TEST_F(GetterTest, ErrorTexts) {
    RValue args[2] = {Real(0), Str("text")};
    RValue undef = Undefined();
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // The texts aren't uniform: the QVGI64 row has neither the kind nor the getter's name, and the
    // RValue_To rows have no argument number because those functions take no index. On refusal
    // QVGPointer returns -1, where the other numeric rows return zero.
    const Case cases[] = {
        {[&] { EXPECT_FALSE(QVGB(args, 1)); }, "my_builtin argument 2 incorrect type (1) expecting a Number (QVGB)"},
        {[&] { EXPECT_EQ(QVGI32(&undef, 0), 0); },
         "my_builtin argument 1 incorrect type (5) expecting a Number (QVGI32)"},
        {[&] { EXPECT_EQ(QVGU32(&undef, 0), 0u); },
         "my_builtin argument 1 incorrect type (5) expecting a Number (QVGU32)"},
        {[&] { EXPECT_EQ(QVGI64(&undef, 0), 0); }, "my_builtin argument 1 incorrect type expecting a Number"},
        {[&] { EXPECT_EQ(QVGR(&undef, 0), 0.0); },
         "my_builtin argument 1 incorrect type (5) expecting a Number (QVGR)"},
        {[&] { EXPECT_EQ(QVGF(args, 1), 0.0f); }, "my_builtin argument 2 incorrect type (1) expecting a Number (QVGF)"},
        {[&] { EXPECT_EQ(QVGS(args, 0), nullptr); },
         "my_builtin argument 1 incorrect type (0) expecting a String (QVGS)"},
        {[&] { EXPECT_EQ(QVGPointer(args, 1), -1); },
         "my_builtin argument 2 incorrect type (1) expecting a Number or Pointer"},
        {[&] { EXPECT_EQ(RValue_ToReal(&undef), 0.0); }, "my_builtin argument incorrect type"},
        {[&] { EXPECT_EQ(RValue_ToInt64(&undef), 0); }, "my_builtin argument incorrect type"},
        {[&] { EXPECT_EQ(RValue_ToPointer(&undef), 0); }, "my_builtin argument incorrect type"},
    };
    for (const Case& c : cases) {
        // Clearing first means the size check below counts messages from this call alone.
        Messages().clear();
        c.call();
        ASSERT_EQ(Messages().size(), 1u) << c.message;
        EXPECT_EQ(Messages()[0], c.message);
    }
    RValue_Release(&args[1]);
}

// Without an installed source, the error names the registry entry being called.
TEST_F(GetterTest, ErrorNamesTheBuiltinBeingCalledByDefault) {
    CurrentBuiltinNameFn mine = QV_SetCurrentBuiltinNameSource(nullptr);
    BuiltinFunction* saved = Builtin_Current;
    BuiltinFunction entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", "string_length");
    // Builtin_Current now points at a local variable, so it must be reset before this function
    // returns.
    Builtin_Current = &entry;
    RValue undef = Undefined();
    QVGR(&undef, 0);
    Builtin_Current = nullptr;
    QVGR(&undef, 0);
    // Both globals are put back before the ASSERT, which leaves the function at once when it
    // fails.
    Builtin_Current = saved;
    QV_SetCurrentBuiltinNameSource(mine);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0], "string_length argument 1 incorrect type (5) expecting a Number (QVGR)");
    EXPECT_EQ(Messages()[1], "<unknown> argument 1 incorrect type (5) expecting a Number (QVGR)");
}

TEST_F(GetterTest, QuietModeGivesDefaultsAndRaisesFlag) {
    // In quiet mode a refused argument still gives its default, but the trace it leaves is
    // g_VMErrorOccurred, with no message and no exit. ErrorCapture sets both flags to 0 before and
    // after the test, so nothing needs resetting here.
    g_VMQuietErrors = 1;
    RValue s = Str("x");
    EXPECT_EQ(QVGF(&s, 0), 0.0f);
    EXPECT_EQ(g_VMErrorOccurred, 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(errors_.log().exits.empty());
    RValue_Release(&s);
}

TEST_F(GetterTest, FatalErrorEndsProcessOrChainedGame) {
    RValue u = Undefined();
    QVGR(&u, 0);
    EXPECT_EQ(errors_.log().exits, std::vector<int>{1});
    EXPECT_TRUE(errors_.log().fatal.at(0));
    // The isChained hook reads this field at call time. The next error then goes to endGame, so
    // exits keeps its one entry from the first call while endGames rises to 1.
    errors_.log().chained = true;
    QVGR(&u, 0);
    EXPECT_EQ(errors_.log().exits.size(), 1u);
    EXPECT_EQ(errors_.log().endGames, 1);
}

TEST_F(GetterTest, QVGSAndPointer) {
    RValue v[] = {Str("hello"), OfKind(VALUE_STRING), OfKind(VALUE_OBJECT), Real(-7.9), Int32(-1)};
    EXPECT_STREQ(QVGS(v, 0), "hello");
    EXPECT_EQ(QVGS(v, 1), nullptr);
    EXPECT_EQ(QVGS(v, 2), nullptr);  // no error for an object
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(QVGPointer(v, 3), -7);
    // Here -1 is the argument's own value. A refused kind returns -1 too, so the reported message
    // is what tells the two apart.
    EXPECT_EQ(QVGPointer(v, 4), -1);
    int x = 0;
    RValue p;
    RValue_InitPointer(&p, &x);
    EXPECT_EQ(QVGPointer(&p, 0), reinterpret_cast<intptr_t>(&x));
    RValue_Release(&v[0]);
}

TEST_F(GetterTest, WholeValueConversions) {
    RValue s1 = Str("123abc"), s2 = Str("ff"), s3 = Str("  -42"), s4 = Str("2.5e3xyz"), s5 = Str("0x1F"),
           s6 = Str("99999999999999999999");
    // These conversions read the numeric start of the text and ignore the rest, so 123abc gives
    // 123, whereas JS_StringToNumber turns such text into NaN. Digits beyond the range stop at the
    // int64 maximum.
    EXPECT_EQ(RValue_ToInt64(&s1), 123);
    EXPECT_EQ(RValue_ToInt64(&s3), -42);
    EXPECT_EQ(RValue_ToInt64(&s6), std::numeric_limits<int64_t>::max());
    // RValue_ToPointer reads text as hexadecimal, with or without 0x: ff is 255 and 0x1F is 31.
    EXPECT_EQ(RValue_ToPointer(&s2), 255);
    EXPECT_EQ(RValue_ToPointer(&s5), 31);
    EXPECT_EQ(RValue_ToReal(&s4), 2500.0);
    EXPECT_EQ(RValue_ToReal(&s3), -42.0);
    // Only the decimal syntax: the C library's other forms read as 0.
    RValue s7 = Str("information"), s8 = Str("nancy"), s9 = Str("0x1A");
    EXPECT_EQ(RValue_ToReal(&s7), 0.0);
    EXPECT_EQ(RValue_ToReal(&s8), 0.0);
    EXPECT_EQ(RValue_ToReal(&s9), 0.0);
    RValue i42 = Int64(42);
    EXPECT_EQ(RValue_ToReal(&i42), 42.0);
    EXPECT_TRUE(Messages().empty());
    // 2^53 + 1 is the first whole number a double can't hold. It is rounded to 2^53 and still
    // returned, but with a message about the loss.
    RValue lossy = Int64((int64_t{1} << 53) + 1);
    EXPECT_EQ(RValue_ToReal(&lossy), 9007199254740992.0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "my_builtin conversion results in loss of data");
    RValue nul = OfKind(VALUE_STRING);
    EXPECT_EQ(RValue_ToReal(&nul), 0.0);
    EXPECT_EQ(RValue_ToInt64(&nul), 0);
    EXPECT_EQ(RValue_ToPointer(&nul), 0);
    RValue r = Real(-3.7), i = Int32(-5);
    EXPECT_EQ(RValue_ToInt64(&r), -3);
    EXPECT_EQ(RValue_ToInt64(&i), -5);
    EXPECT_EQ(RValue_ToPointer(&r), -3);
    for (RValue* v : {&s1, &s2, &s3, &s4, &s5, &s6, &s7, &s8, &s9})
        RValue_Release(v);
}

// ---- ToNumber of texts ----

TEST_F(GetterTest, StringToNumber) {
    struct Case {
        const char* text;
        double expected;  // NaN means NaN
    };
    // Once blanks are stripped the whole text has to be a number, and an empty rest counts as 0.
    // Hexadecimal takes no sign, fraction or exponent, and infinity is accepted just in the exact
    // spelling Infinity, with an optional sign. A decimal too large for a double, such as 1e400,
    // becomes infinite rather than NaN.
    const Case cases[] = {
        {"", 0},
        {"   ", 0},
        {" 12 ", 12},
        {"12abc", NAN},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x", NAN},
        {"1x5", NAN},
        {"Infinity", kInf},
        {"-Infinity", -kInf},
        {"+Infinity", kInf},
        {"Infinityx", NAN},
        {".5", 0.5},
        {"+7", 7},
        {"-7.25e2", -725},
        {"1e", NAN},
        {"1.", 1},
        {".", NAN},
        {"-", NAN},
        {"-0x10", NAN},
        {"+0x10", NAN},
        {"0x1p3", NAN},
        {"0x1.8", NAN},
        {"inf", NAN},
        {"+inf", NAN},
        {"-infinity", NAN},
        {"nan", NAN},
        {"-nan", NAN},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"\t\n\v\f\r12\xC2\xA0", 12},        // ASCII blanks and U+00A0
        {"\xE2\x80\xA8 5 \xE3\x80\x80", 5},  // U+2028 and the ideographic space U+3000
        {"\xEF\xBB\xBF"
         "8",
         8},  // U+FEFF (category Cf)
        {"\xC2\xA1"
         "8",
         NAN},  // U+00A1 is punctuation
        {"0.1", 0.1},
        {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const Case& c : cases) {
        double d = JS_StringToNumber(c.text);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(d)) << '"' << c.text << "\" gave " << d;
            // NaN has many bit patterns, and isnan accepts them all. This pins the result to the
            // one with every bit but the sign set.
            EXPECT_EQ(std::bit_cast<uint64_t>(d), 0x7FFFFFFFFFFFFFFFull) << c.text;
        } else {
            EXPECT_EQ(d, c.expected) << '"' << c.text << '"';
        }
    }
}

TEST_F(GetterTest, ToNumberByKind) {
    // The output starts as a string, so the first conversion must release it before storing a
    // real, or the block count would be off at TearDown.
    RValue out = Str("old");
    RValue u = Undefined(), n = OfKind(VALUE_NULL), b = Bool(true), l = Int64(-9);
    EXPECT_EQ(JS_ToNumber(&out, &u), JS_STATUS_DONE);
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_TRUE(std::isnan(out.val));
    JS_ToNumber(&out, &n);
    EXPECT_EQ(out.val, 0.0);
    JS_ToNumber(&out, &b);
    EXPECT_EQ(out.val, 1.0);
    JS_ToNumber(&out, &l);
    EXPECT_EQ(out.val, -9.0);
    RValue arr = OfKind(VALUE_ARRAY);
    out = Real(5);
    EXPECT_EQ(JS_ToNumber(&out, &arr), JS_STATUS_DONE);
    EXPECT_EQ(out.val, 5.0);  // left as it was
    RValue obj = OfKind(VALUE_OBJECT);
    EXPECT_EQ(JS_ToNumber(&out, &obj), JS_STATUS_NOT_CONVERTIBLE);  // no object runtime installed

    // An object converts through the runtime's ToPrimitive.
    auto previous = JS_SetToPrimitiveHook([](RValue* o, RValue*, uint32_t hint) -> int {
        // The hook is asked for a number, yet it may answer with a string. JS_ToNumber then
        // converts that string as well, so the blanks are dropped and 0x20 gives 32.
        EXPECT_EQ(hint, static_cast<uint32_t>(VALUE_REAL));
        RValue_SetString(o, " 0x20 ");
        return JS_STATUS_DONE;
    });
    EXPECT_EQ(JS_ToNumber(&out, &obj), JS_STATUS_DONE);
    EXPECT_EQ(out.val, 32.0);
    RValue args[2] = {Real(0), obj};
    EXPECT_EQ(QVGI32(args, 1), 32);
    JS_SetToPrimitiveHook([](RValue*, RValue*, uint32_t) -> int { return JS_STATUS_EXCEPTION; });
    EXPECT_EQ(JS_ToNumber(&out, &obj), JS_STATUS_EXCEPTION);
    JS_SetToPrimitiveHook(previous);

    RValue self = Str("7");  // out and value the same record
    // The text has to be read before the output's old content is released, since here they are the
    // same string.
    JS_ToNumber(&self, &self);
    EXPECT_EQ(self.kind, VALUE_REAL);
    EXPECT_EQ(self.val, 7.0);
}

}  // namespace
