// A 10 MB text file written and read a line at a time through the text-file
// builtins (called by index as compiled code calls them), each beside the
// same work with std::ofstream and std::ifstream/std::getline. Read the
// results as ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "builtins/function_file.h"
#include "core/console.h"
#include "core/load_save.h"
#include "platform/posix/files.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"

namespace {

constexpr int64_t kFileBytes = 10 * 1024 * 1024;
const std::string kLine = "The quick brown fox jumps over the lazy dog 0123456789";
// The 2 stands for the "\r\n" after each line. A line is 54 + 2 = 56 bytes, so 10,485,760 / 56
// rounds down to 187,245 lines. kLine must stay defined above this, because its size is read
// during start-up initialisation, which runs in order of definition.
const int64_t kLines = kFileBytes / static_cast<int64_t>(kLine.size() + 2);

std::string g_folder;

// Each benchmark calls this first, but only the first call does the work: a non-empty g_folder
// marks it as done. It must come before any Caller is constructed, because it registers the file
// builtins that Caller looks up by name.
void SetUpFolder() {
    if (!g_folder.empty()) return;
    Console_Options().headless = true;
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/bench_file_text_XXXXXX";
    g_folder = mkdtemp(pattern);
    if (chdir(g_folder.c_str()) != 0) std::abort();
    LoadSaveFolders folders;
    // The folder callbacks return a pointer into g_folder, so the string must not change once they
    // are set.
    folders.gameDirectory = [] { return g_folder.c_str(); };
    folders.workingDirectory = [] { return g_folder.c_str(); };
    folders.savePrefix = [] { return g_folder.c_str(); };
    LoadSave_SetFolders(folders);
    File_RegisterFunctions();
}

int32_t Index(const char* name) {
    int32_t id = -1;
    Builtin_Find(name, &id);
    return id;
}

// Calls a builtin with the given arguments and answers its result, released
// by the next call.
class Caller {
public:
    explicit Caller(const char* name) : m_index(Index(name)) { RValue_InitUndefined(&m_result); }
    ~Caller() { RValue_Release(&m_result); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
    // The braced argument lists at the call sites build a vector for each call, and that cost is
    // part of the builtin figures.
    const RValue& Call(std::vector<RValue*> args) {
        RValue_Release(&m_result);
        // Resetting to undefined after the release means the builtin never receives the previous
        // call's value in its result slot.
        RValue_InitUndefined(&m_result);
        return Builtin_CallByIndex(nullptr, nullptr, m_result, static_cast<int>(args.size()), m_index,
                                   args.empty() ? nullptr : args.data());
    }

private:
    int32_t m_index;
    RValue m_result;
};

void BM_BuiltinsWriteLines(benchmark::State& state) {
    SetUpFolder();
    Caller open("file_text_open_write");
    Caller write("file_text_write_string");
    Caller writeln("file_text_writeln");
    Caller close("file_text_close");
    RValue name;
    RValue_InitString(&name, "builtins.txt");
    RValue line;
    RValue_InitString(&line, kLine.c_str());
    for (auto _ : state) {
        RValue id;
        // The file id is copied out of the Caller's result, so that this loop holds its own value
        // and releases it after closing the file.
        RValue_CopyNew(&id, &open.Call({&name}));
        for (int64_t i = 0; i < kLines; ++i) {
            write.Call({&id, &line});
            writeln.Call({&id});
        }
        close.Call({&id});
        RValue_Release(&id);
    }
    RValue_Release(&name);
    RValue_Release(&line);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_BuiltinsWriteLines)->Unit(benchmark::kMillisecond);

void BM_OfstreamWriteLines(benchmark::State& state) {
    SetUpFolder();
    for (auto _ : state) {
        // Binary mode leaves the "\r\n" as written. The stream closes at the end of each
        // iteration, so flushing the last buffered data is timed, as file_text_close is above.
        std::ofstream out(g_folder + "/ofstream.txt", std::ios::binary | std::ios::trunc);
        for (int64_t i = 0; i < kLines; ++i)
            out << kLine << "\r\n";
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_OfstreamWriteLines)->Unit(benchmark::kMillisecond);

void WriteSource() {
    SetUpFolder();
    // The stream is closed when the function returns, so the whole source file is written out
    // before a reader opens it.
    std::ofstream out(g_folder + "/source.txt", std::ios::binary | std::ios::trunc);
    for (int64_t i = 0; i < kLines; ++i)
        out << kLine << "\r\n";
}

void BM_BuiltinsReadLines(benchmark::State& state) {
    WriteSource();
    Caller open("file_text_open_read");
    Caller readln("file_text_readln");
    Caller eof("file_text_eof");
    Caller close("file_text_close");
    RValue name;
    RValue_InitString(&name, "source.txt");
    for (auto _ : state) {
        RValue id;
        RValue_CopyNew(&id, &open.Call({&name}));
        int64_t lines = 0;
        // End of file is asked before each read, so every line costs two builtin calls. The loop
        // counts what it read, and the check after it catches a wrong end-of-file answer, such as
        // an extra empty line after the final "\r\n".
        while (eof.Call({&id}).val == 0) {
            benchmark::DoNotOptimize(readln.Call({&id}));
            ++lines;
        }
        close.Call({&id});
        RValue_Release(&id);
        if (lines != kLines) state.SkipWithError("wrong line count");
    }
    RValue_Release(&name);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_BuiltinsReadLines)->Unit(benchmark::kMillisecond);

void BM_IfstreamReadLines(benchmark::State& state) {
    WriteSource();
    for (auto _ : state) {
        std::ifstream in(g_folder + "/source.txt", std::ios::binary);
        std::string line;
        int64_t lines = 0;
        // std::getline drops the "\n" but leaves the "\r" in the line. After the last line it
        // finds no more characters and fails, so the count still comes to kLines.
        while (std::getline(in, line)) {
            benchmark::DoNotOptimize(line);
            ++lines;
        }
        if (lines != kLines) state.SkipWithError("wrong line count");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_IfstreamReadLines)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of using BENCHMARK_MAIN because the temporary folder has to be removed after
// the last benchmark. If a filter selected no benchmark, g_folder is still empty and nothing is
// removed.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_folder.empty()) Platform_RemoveTree(g_folder.c_str());
    return 0;
}
