// The text builtins called through the registry as compiled code calls them,
// each beside a baseline doing the same work with the standard library:
// std::string::find and replacement loops, std::to_chars into a std::string,
// and an ASCII case loop.
#include <benchmark/benchmark.h>

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "builtins/function_math.h"
#include "builtins/function_misc.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace {

// Registers the families once and calls one builtin by index with fixed arguments.
class Caller {
public:
    // The arguments are moved into m_args before their addresses are collected, and the vector is
    // not resized afterwards, so m_pointers stays valid for the object's life.
    Caller(const char* name, std::vector<RValue> args) : m_args(std::move(args)) {
        // The registry outlives each Caller, so registration is skipped once it has entries.
        if (Builtin_Count() == 0) {
            Math_RegisterFunctions();
            Misc_RegisterFunctions();
        }
        Builtin_Find(name, &m_index);
        for (RValue& arg : m_args)
            m_pointers.push_back(&arg);
        RValue_InitUndefined(&m_result);
    }
    // Arguments and result can hold strings, which need an explicit release; the result still
    // holds whatever the last call returned.
    ~Caller() {
        RValue_Release(&m_result);
        for (RValue& arg : m_args)
            RValue_Release(&arg);
    }
    // A copied m_pointers would keep referring to the other object's arguments.
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Returns the whole value, so that a benchmark can read val for a number or pRefString for a
    // string. Each call passes the same m_result in again, so read what you need before the next
    // call.
    const RValue& Call() {
        return Builtin_CallByIndex(nullptr, nullptr, m_result, static_cast<int>(m_args.size()), m_index,
                                   m_pointers.data());
    }

private:
    int32_t m_index = -1;
    std::vector<RValue> m_args;
    std::vector<RValue*> m_pointers;
    RValue m_result;
};

// The text is passed on as a C string without a length, so it would end at an embedded zero byte.
// The Caller that takes the value releases it.
RValue Text(const std::string& text) {
    RValue v;
    RValue_InitString(&v, text.c_str());
    return v;
}

RValue Real(double d) {
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

// A line of a save file: ASCII words and numbers with a few separators.
std::string SaveLine() {
    std::string line;
    // Multiplication and remainder run left to right: for i = 3, 111 % 101 gives "item3=10;". The
    // line is the same on every run and holds 40 separators.
    for (int i = 0; i < 40; ++i)
        line += "item" + std::to_string(i) + "=" + std::to_string(i * 37 % 101) + ";";
    return line;
}

void BM_StringPos_Late(benchmark::State& state) {
    std::string line = SaveLine();
    // "item39=" opens the last of the 40 entries, so the search has to cross nearly the whole
    // line, passing many entries that share its first letters.
    Caller caller("string_pos", {Text("item39="), Text(line)});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call().val);
}
BENCHMARK(BM_StringPos_Late);

void BM_Baseline_StdFind_Late(benchmark::State& state) {
    std::string line = SaveLine();
    std::string wanted = "item39=";
    for (auto _ : state) {
        // Exposes the text to the compiler as possibly changed, so it cannot do the search once
        // and reuse the answer.
        benchmark::DoNotOptimize(line.data());
        benchmark::DoNotOptimize(line.find(wanted));
    }
}
BENCHMARK(BM_Baseline_StdFind_Late);

void BM_StringReplaceAll(benchmark::State& state) {
    // Each one-character separator becomes two characters, so the result is 40 characters longer
    // than the input and cannot be made in place.
    Caller caller("string_replace_all", {Text(SaveLine()), Text(";"), Text("\r\n")});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call().pRefString);
}
BENCHMARK(BM_StringReplaceAll);

void BM_Baseline_StdReplaceAll(benchmark::State& state) {
    std::string line = SaveLine();
    for (auto _ : state) {
        std::string out;
        size_t from = 0;
        // Each round copies the text before a separator, adds the replacement and continues just
        // past it. For "a;b" that yields "a\r\n" with from = 2, and the append after the loop adds
        // "b". If the text ends in a separator, from equals its length and that append adds
        // nothing.
        for (size_t at; (at = line.find(';', from)) != std::string::npos; from = at + 1) {
            out.append(line, from, at - from);
            out += "\r\n";
        }
        out.append(line, from, std::string::npos);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Baseline_StdReplaceAll);

void BM_StringOfReal(benchmark::State& state) {
    Caller caller("string", {Real(1234.5678)});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call().pRefString);
}
BENCHMARK(BM_StringOfReal);

void BM_Baseline_ToCharsString(benchmark::State& state) {
    double value = 1234.5678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        char text[64];
        // Two fixed decimals turn 1234.5678 into "1234.57". to_chars writes no terminating zero,
        // so r.ptr is what marks the end of the text.
        auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
        std::string s(text, r.ptr);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_Baseline_ToCharsString);

void BM_StringUpper(benchmark::State& state) {
    Caller caller("string_upper", {Text(SaveLine())});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call().pRefString);
}
BENCHMARK(BM_StringUpper);

void BM_Baseline_AsciiUpper(benchmark::State& state) {
    std::string line = SaveLine();
    for (auto _ : state) {
        // A fresh copy per iteration keeps the source in lower case; converting in place would
        // leave nothing to change after the first pass.
        std::string out = line;
        for (char& c : out)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Baseline_AsciiUpper);

void BM_StringCopy(benchmark::State& state) {
    Caller caller("string_copy", {Text(SaveLine()), Real(100), Real(20)});
    for (auto _ : state)
        benchmark::DoNotOptimize(caller.Call().pRefString);
}
BENCHMARK(BM_StringCopy);

void BM_Baseline_Substr(benchmark::State& state) {
    std::string line = SaveLine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(line.data());
        // Starts at 99 where the builtin is given 100, because script string positions count from
        // 1 and substr counts from 0.
        std::string part = line.substr(99, 20);
        benchmark::DoNotOptimize(part.data());
    }
}
BENCHMARK(BM_Baseline_Substr);

}  // namespace

BENCHMARK_MAIN();
