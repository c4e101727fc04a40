// Byte buffers: typed writes and reads of 10^7 values beside a std::vector
// written with memcpy, growth from empty beside push_back, and the MD5 and
// SHA-1 of a buffer beside coreutils' md5sum and sha1sum over the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/buffer/buffer.h"

// POSIX leaves it to the program to declare environ. It is handed to posix_spawnp so that the
// child tools get this process's environment.
extern char** environ;

namespace {

constexpr int64_t kValues = 10000000;

// The general template has no body, so using a value type without a specialization below fails at
// link time instead of picking a wrong buffer type.
template <typename T>
int TypeOf();
template <>
int TypeOf<uint8_t>() {
    return eBuffer_U8;
}
template <>
int TypeOf<uint32_t>() {
    return eBuffer_U32;
}
template <>
int TypeOf<double>() {
    return eBuffer_F64;
}

// The baseline converts the script real the way a typed write must.
template <typename T>
T Convert(double d) {
    if constexpr (std::is_same_v<T, double>) {
        return d;
    } else {
        // The detour through int64_t makes a value too large for T wrap in a defined way: 300.0
        // becomes 44 as uint8_t, while a direct cast from double would be undefined.
        return static_cast<T>(static_cast<int64_t>(d));
    }
}

template <typename T>
void BM_Buffer_Write(benchmark::State& state) {
    // Sized for exactly kValues values, so an iteration fills the buffer to its last byte. The
    // largest case, double, needs 80,000,000 bytes, which still fits the int32_t size.
    Buffer_Standard buffer(static_cast<int32_t>(kValues * sizeof(T)), eBuffer_Fixed, 1);
    RValue value;
    RValue_InitReal(&value, 0.0);
    for (auto _ : state) {
        // Rewinds before each pass; otherwise the second iteration would start at the end of a
        // full fixed-size buffer.
        buffer.Seek(0, 0);
        for (int64_t i = 0; i < kValues; ++i) {
            // The mask keeps values within 0 to 127, which every tested type can hold; i = 130
            // gives 2. The vector version writes the same sequence.
            value.val = static_cast<double>(i & 0x7F);
            buffer.Write(TypeOf<T>(), &value);
        }
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Buffer_Write<uint8_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Buffer_Write<uint32_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Buffer_Write<double>)->Unit(benchmark::kMillisecond);

template <typename T>
void BM_Baseline_VectorWrite(benchmark::State& state) {
    // Allocated at full size before timing, so the loop measures conversion and copying without
    // any growth.
    std::vector<uint8_t> bytes(static_cast<size_t>(kValues) * sizeof(T));
    for (auto _ : state) {
        size_t position = 0;
        for (int64_t i = 0; i < kValues; ++i) {
            T v = Convert<T>(static_cast<double>(i & 0x7F));
            std::memcpy(bytes.data() + position, &v, sizeof v);
            position += sizeof v;
        }
        benchmark::DoNotOptimize(bytes.data());
        // Makes the compiler treat the stored bytes as read, so it cannot drop the memcpy writes
        // of a pass that the next one overwrites.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Baseline_VectorWrite<uint8_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_VectorWrite<uint32_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_VectorWrite<double>)->Unit(benchmark::kMillisecond);

template <typename T>
void BM_Buffer_Read(benchmark::State& state) {
    Buffer_Standard buffer(static_cast<int32_t>(kValues * sizeof(T)), eBuffer_Fixed, 1);
    // Fills with a repeating 0 to 255 pattern, so i = 258 stores 2. The vector version holds the
    // same bytes, so both sides add up the same numbers, even where eight of these bytes are taken
    // as a double.
    for (int32_t i = 0; i < buffer.Size(); ++i)
        buffer.Data()[i] = static_cast<uint8_t>(i);
    RValue out;
    RValue_InitReal(&out, 0.0);
    for (auto _ : state) {
        buffer.Seek(0, 0);
        // Summing gives each value read a use, and handing the sum to DoNotOptimize keeps the loop
        // from being removed.
        double sum = 0;
        for (int64_t i = 0; i < kValues; ++i) {
            buffer.Read(TypeOf<T>(), &out);
            sum += out.val;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Buffer_Read<uint8_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Buffer_Read<uint32_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Buffer_Read<double>)->Unit(benchmark::kMillisecond);

template <typename T>
void BM_Baseline_VectorRead(benchmark::State& state) {
    std::vector<uint8_t> bytes(static_cast<size_t>(kValues) * sizeof(T));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    for (auto _ : state) {
        size_t position = 0;
        double sum = 0;
        for (int64_t i = 0; i < kValues; ++i) {
            T v;
            // memcpy reads a T out of a byte array without breaking alignment or aliasing rules,
            // and compilers normally turn it into a plain load.
            std::memcpy(&v, bytes.data() + position, sizeof v);
            position += sizeof v;
            sum += static_cast<double>(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Baseline_VectorRead<uint8_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_VectorRead<uint32_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_VectorRead<double>)->Unit(benchmark::kMillisecond);

// A grow buffer from one byte: doubling keeps the cost per byte constant.
void BM_Buffer_GrowFromEmpty(benchmark::State& state) {
    RValue value;
    RValue_InitReal(&value, 7.0);
    for (auto _ : state) {
        // Built inside the timed loop so that each iteration pays for the whole growth. Doubling
        // from 1 byte takes 24 steps to hold 10,000,000, because 2^23 is 8,388,608 and 2^24 is
        // 16,777,216.
        Buffer_Standard buffer(1, eBuffer_Grow, 1);
        for (int64_t i = 0; i < kValues; ++i)
            buffer.Write(eBuffer_U8, &value);
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Buffer_GrowFromEmpty)->Unit(benchmark::kMillisecond);

void BM_Baseline_VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        // Starts with one element, as the grow buffer starts with one byte, and is built anew each
        // time so that its reallocations are timed too.
        std::vector<uint8_t> bytes(1);
        for (int64_t i = 0; i < kValues; ++i)
            bytes.push_back(Convert<uint8_t>(7.0));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Baseline_VectorPushBack)->Unit(benchmark::kMillisecond);

// ---- Digests against coreutils ----

constexpr int32_t kDigestBytes = 64 << 20;

// The lambda fills the buffer on the first call only, and later calls return the same object,
// which is never deleted. The fixed seed makes the bytes equal from run to run, and the cast keeps
// the low 8 bits of each random number.
Buffer_Standard& DigestBuffer() {
    static Buffer_Standard* buffer = [] {
        auto* b = new Buffer_Standard(kDigestBytes, eBuffer_Fixed, 1);
        std::mt19937 rng(11);
        for (int32_t i = 0; i < b->Size(); ++i)
            b->Data()[i] = static_cast<uint8_t>(rng());
        return b;
    }();
    return *buffer;
}

// The same bytes in a file, for the command-line tools.
const std::string& DigestFile() {
    static std::string path = [] {
        // The process id in the name keeps two benchmark runs at the same time from writing to one
        // file.
        std::string name = "/tmp/bench_buffer_" + std::to_string(::getpid()) + ".bin";
        FILE* f = std::fopen(name.c_str(), "wb");
        std::fwrite(DigestBuffer().Data(), 1, static_cast<size_t>(kDigestBytes), f);
        std::fclose(f);
        std::atexit([] { std::remove(DigestFile().c_str()); });
        return name;
    }();
    return path;
}

void BM_Buffer_MD5(benchmark::State& state) {
    RValue out;
    RValue_InitUndefined(&out);
    // Called once ahead of the loop so that creating and filling the 64 MiB is not counted as
    // digest time.
    DigestBuffer();
    for (auto _ : state)
        DigestBuffer().MD5(&out, 0, -1);
    // One result value serves all iterations, so it is released once, after the loop.
    RValue_Release(&out);
    state.SetBytesProcessed(state.iterations() * kDigestBytes);
}
BENCHMARK(BM_Buffer_MD5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Buffer_SHA1(benchmark::State& state) {
    RValue out;
    RValue_InitUndefined(&out);
    for (auto _ : state)
        DigestBuffer().SHA1(&out, 0, -1);
    RValue_Release(&out);
    state.SetBytesProcessed(state.iterations() * kDigestBytes);
}
BENCHMARK(BM_Buffer_SHA1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts the tool with its standard output sent to /dev/null and waits for it to end. A failed
// start is passed over silently here, because RunTool meets the same failure in its own loop and
// reports it.
void RunToolOnce(const char* tool, const std::string& path) {
    pid_t pid = 0;
    // The argument array must end in a null pointer. posix_spawnp takes non-const strings for
    // historical reasons but does not modify them, which is why the casts are acceptable.
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // posix_spawnp searches PATH and returns an error number, with 0 for success. Only then is
    // there a child to wait for.
    if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Runs the tool on the file with its output thrown away; wall time, so the
// process start is included (well under a millisecond beside 64 MiB).
void RunTool(benchmark::State& state, const char* tool) {
    const std::string& path = DigestFile();
    // One run beforehand, so every timed run reads the file from the page cache.
    RunToolOnce(tool, path);
    // Prepared once and reused by every spawn, which keeps this setup out of the timing.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>(tool), const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) != 0) {
            // SkipWithError only marks the run as failed and does not leave the loop, so the break
            // is needed. The file actions are still destroyed below.
            state.SkipWithError("tool not found");
            break;
        }
        int status = 0;
        // Waiting puts the tool's full run inside the iteration, reaps the child, and keeps two
        // runs from overlapping.
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(state.iterations() * kDigestBytes);
}

void BM_Baseline_md5sum(benchmark::State& state) {
    RunTool(state, "md5sum");
}
// The work happens in a child process while this one sleeps in waitpid, so wall time has to drive
// the iteration count and the rate; this process's CPU time would be close to nothing.
BENCHMARK(BM_Baseline_md5sum)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_sha1sum(benchmark::State& state) {
    RunTool(state, "sha1sum");
}
BENCHMARK(BM_Baseline_sha1sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
