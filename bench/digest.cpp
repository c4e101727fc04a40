// Checksums, digests, base64, UTF-8 walking, the random generator and number
// text, each beside a baseline: zlib's CRC, a plain loop over the same bytes,
// std::mt19937, strlen, std::to_chars and snprintf.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/crc32.h"
#include "core/dtoa.h"
#include "core/md5.h"
#include "core/random.h"
#include "core/sha1.h"
#include "core/utf8.h"

namespace {

// The fixed seed gives the same bytes on every call and every run, so each digest and its baseline
// work on equal input. Each byte is the low eight bits of one generator output.
std::vector<unsigned char> Bytes(size_t n) {
    std::vector<unsigned char> bytes(n);
    std::mt19937 rng(5);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(rng());
    return bytes;
}

constexpr size_t kBlock = 64 * 1024;

void BM_CRC32_Block(benchmark::State& state) {
    const auto data = Bytes(kBlock);
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC32_Block(data.data(), static_cast<int>(data.size())));
    // Reported as bytes per second, which lets the block benchmarks be compared directly whatever
    // work they do per byte.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_CRC32_Block);

void BM_Baseline_ZlibCrc32(benchmark::State& state) {
    const auto data = Bytes(kBlock);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_Baseline_ZlibCrc32);

// Map keys and variable names are short texts.
void BM_CRC32_String_Key(benchmark::State& state) {
    const char* key = "player_health_max";
    for (auto _ : state) {
        // Hides the pointer's value from the compiler. Without this the key is a known constant,
        // and the hash could be worked out once or moved out of the loop.
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(CRC32_String(key));
    }
}
BENCHMARK(BM_CRC32_String_Key);

void BM_Baseline_StdHash_Key(benchmark::State& state) {
    const char* key = "player_health_max";
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        // Building the string_view measures the key first, so the baseline also pays for finding
        // the end of the 17-character text.
        benchmark::DoNotOptimize(std::hash<std::string_view>()(key));
    }
}
BENCHMARK(BM_Baseline_StdHash_Key);

void BM_MD5(benchmark::State& state) {
    const auto data = Bytes(kBlock);
    for (auto _ : state) {
        // A fresh context on each pass, since finishing a digest ends its use. Set-up and final
        // padding are therefore timed too, but they are small beside 64 KiB of input.
        MD5Context context;
        MD5_Init(&context);
        MD5_Update(&context, data.data(), data.size());
        MD5_Final(&context);
        benchmark::DoNotOptimize(context.digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_MD5);

void BM_SHA1(benchmark::State& state) {
    const auto data = Bytes(kBlock);
    for (auto _ : state) {
        SHA1Context context;
        SHA1_Reset(&context);
        SHA1_Input(&context, data.data(), data.size());
        benchmark::DoNotOptimize(SHA1_Result(&context));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_SHA1);

// One multiply-add per byte: what any byte-at-a-time digest pays at least.
void BM_Baseline_ByteLoop(benchmark::State& state) {
    const auto data = Bytes(kBlock);
    for (auto _ : state) {
        // The sum wraps modulo 2^32, which is well defined for unsigned values. Its result is
        // handed to DoNotOptimize, as the loop would otherwise have no visible effect and could
        // vanish.
        uint32_t h = 0;
        for (unsigned char b : data)
            h = h * 31 + b;
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_Baseline_ByteLoop);

void BM_Base64_Encode(benchmark::State& state) {
    const auto data = Bytes(kBlock);
    // Base64 turns each started group of three bytes into four characters: 65,536 bytes make
    // 21,846 groups, or 87,384 characters. The integer division gives 87,381, and the 4 added
    // brings it to 87,385, exactly enough for the text and a terminating zero.
    std::vector<char> out(4 * kBlock / 3 + 4);
    for (auto _ : state) {
        Base64_Encode(data.data(), static_cast<int>(data.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_Base64_Encode);

void BM_Base64_Decode(benchmark::State& state) {
    const auto data = Bytes(kBlock);
    std::vector<char> text(4 * kBlock / 3 + 4);
    // Encoded once before the loop, so that decoding alone is timed.
    Base64_Encode(data.data(), static_cast<int>(data.size()), text.data());
    // Four bytes more than the decoded data needs, and the decoder is told this larger size.
    std::vector<unsigned char> out(kBlock + 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64_Decode(text.data(), static_cast<int>(out.size()), out.data(), false));
    }
    // Counts the decoded bytes, not the longer text, so the figure compares with the encoder's and
    // with memcpy's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_Base64_Decode);

void BM_Baseline_Memcpy(benchmark::State& state) {
    const auto data = Bytes(kBlock);
    std::vector<unsigned char> out(kBlock);
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_Baseline_Memcpy);

std::string MixedText() {
    std::string text;
    // Each round adds 14 bytes holding 10 characters of one, two and three bytes, so the walk
    // keeps meeting different lengths. The whole text is 28,000 bytes and 20,000 characters.
    for (int i = 0; i < 2000; ++i)
        text += "abc \xc3\xa9t\xc3\xa9 \xe2\x82\xac ";
    return text;
}

void BM_UTF8_Length(benchmark::State& state) {
    const std::string text = MixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(UTF8_Length(text.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UTF8_Length);

void BM_Baseline_Strlen(benchmark::State& state) {
    const std::string text = MixedText();
    for (auto _ : state) {
        const char* p = text.c_str();
        // Keeps the compiler from treating the length as unchanged between passes and calling
        // strlen just once.
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(std::strlen(p));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_Strlen);

void BM_Random_Next(benchmark::State& state) {
    // Seeded once outside the loop, so the timing covers drawing numbers and not the set-up of the
    // generator's state.
    Random_Seed(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Random_Next());
}
BENCHMARK(BM_Random_Next);

void BM_Baseline_Mt19937(benchmark::State& state) {
    std::mt19937 rng(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(rng());
}
BENCHMARK(BM_Baseline_Mt19937);

std::vector<double> Doubles() {
    // The count is a power of two, so the number benchmarks can wrap their index with & 1023:
    // after 1023, 1024 & 1023 is 0 again. The fixed seed gives all three the same values, and
    // cycling through many of them keeps one number's digits from deciding the result.
    std::vector<double> values(1024);
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    for (auto& v : values)
        v = dist(rng);
    return values;
}

void BM_Dtoa_FormatDouble(benchmark::State& state) {
    const auto values = Doubles();
    char buffer[256];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Dtoa_FormatDouble(buffer, &values[i++ & 1023], 0, sizeof(buffer)));
    }
}
BENCHMARK(BM_Dtoa_FormatDouble);

// Writes the shortest text that reads back as the same double, so the amount of output varies with
// the value. No terminating zero is written.
void BM_Baseline_ToChars(benchmark::State& state) {
    const auto values = Doubles();
    char buffer[256];
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof(buffer), values[i++ & 1023]));
}
BENCHMARK(BM_Baseline_ToChars);

// Asks for up to 17 significant digits, enough for any double to survive the trip to text and
// back, though often more than the shortest form needs. Parsing the format string is part of the
// cost.
void BM_Baseline_Snprintf17g(benchmark::State& state) {
    const auto values = Doubles();
    char buffer[256];
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof(buffer), "%.17g", values[i++ & 1023]));
}
BENCHMARK(BM_Baseline_Snprintf17g);

}  // namespace

BENCHMARK_MAIN();
