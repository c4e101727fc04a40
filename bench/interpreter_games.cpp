// Whole games against Lua 5.4: each program of bench/games runs as a data
// image (its .asm in the create event of the one instance of a one-room game,
// built with build-image) in the runner executable, "-headless", and as its
// .lua peer in a "lua5.4" process. Both sides are whole processes timed by
// this driver with the same clock (CLOCK_MONOTONIC from spawn to exit), in
// turns: every round runs each program once on each side, the side that goes
// first alternating from round to round, so that a shared machine's faster
// and slower phases fall on both. Every run's printed result must be the
// other side's, or the driver stops.
//
// After a table of medians it prints, per program, "NAME ratio R" with R =
// the runner's median wall time / Lua's, and "NAME.run ratio R" with the
// same for the run alone: each side's median for the program less its median
// for the empty program (start-up and exit, bench/games/empty).
//
//   bench_interpreter_games [--runs N] [--only NAME] [--runner PATH]
//
// 5 runs by default; --runner measures another build of the runner on the
// same images (the one built beside this program by default).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char* const kPrograms[] = {"fib", "count", "array", "strings"};
const char* const kEmpty = "empty";

// A game of one room holding one instance whose create event runs the code.
const char* const kDescription = R"({
  "header": {"name": "Bench"},
  "objects": [{"name": "o_main", "events": [{"type": "create", "code": "o_main_create"}]}],
  "rooms": [{"name": "rm", "instances": [{"x": 0, "y": 0, "object": "o_main"}]}],
  "code_file": "%s.asm"
})";

struct Run {
    double wall = 0;  // seconds, spawn to exit
    double cpu = 0;   // user + system seconds of the process
};

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Runs argv with stdout (and stderr) going to `out`; false when it could not
// start or did not exit with 0.
bool Spawn(const std::vector<std::string>& args, const std::filesystem::path& out, Run* run) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const double start = Now();
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(rc));
        return false;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    run->wall = Now() - start;
    run->cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s exited with status %d\n", argv[0], status);
        return false;
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Program {
    std::string name;
    std::string expected;  // Lua's result, which the runner must print too
    std::vector<Run> ours;
    std::vector<Run> lua;
};

class Driver {
public:
    Driver(std::filesystem::path dir, std::string runner) : m_dir(std::move(dir)), m_runner(std::move(runner)) {}

    bool Build(const std::string& name) {
        const std::filesystem::path source = std::filesystem::path(RUNNER_BENCH_GAMES) / (name + ".asm");
        std::filesystem::copy_file(source, m_dir / (name + ".asm"), std::filesystem::copy_options::overwrite_existing);
        char description[1024];
        std::snprintf(description, sizeof description, kDescription, name.c_str());
        std::ofstream(m_dir / (name + ".json")) << description;
        Run ignored;
        if (!Spawn({RUNNER_BUILD_IMAGE, (m_dir / (name + ".json")).string(), "-o", Image(name).string()},
                   m_dir / "build.txt", &ignored)) {
            std::fprintf(stderr, "build-image failed for %s:\n%s", name.c_str(), ReadFile(m_dir / "build.txt").c_str());
            return false;
        }
        return true;
    }

    // One run of the game; its result is what it printed.
    bool Ours(const std::string& name, Run* run, std::string* result) {
        const std::filesystem::path output = m_dir / "output.txt";
        std::filesystem::remove(output);
        if (!Spawn({m_runner, "-headless", "-output", output.string(), "-game", Image(name).string()},
                   m_dir / "runner.txt", run)) {
            std::fprintf(stderr, "%s", ReadFile(m_dir / "runner.txt").c_str());
            return false;
        }
        *result = Trimmed(ReadFile(output));
        return true;
    }

    bool Lua(const std::string& name, Run* run, std::string* result) {
        const std::filesystem::path script = std::filesystem::path(RUNNER_BENCH_GAMES) / (name + ".lua");
        const std::filesystem::path output = m_dir / "lua.txt";
        if (!Spawn({"lua5.4", script.string()}, output, run)) {
            std::fprintf(stderr, "%s", ReadFile(output).c_str());
            return false;
        }
        *result = Trimmed(ReadFile(output));
        return true;
    }

private:
    std::filesystem::path Image(const std::string& name) const { return m_dir / (name + ".win"); }

    std::filesystem::path m_dir;
    std::string m_runner;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string only;
    std::string runner = RUNNER_EXE;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--runner") == 0 && i + 1 < argc) {
            runner = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--only NAME] [--runner PATH]\n", argv[0]);
            return 2;
        }
    }
    // Drawing and sound stay off the measurement: an offscreen window and no
    // audio device, as in the tests.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);

    char pattern[] = "/tmp/bench_games_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    Driver driver(dir, runner);

    std::vector<Program> programs;
    programs.push_back({kEmpty, "", {}, {}});
    for (const char* name : kPrograms) {
        if (only.empty() || only == name) programs.push_back({name, "", {}, {}});
    }
    bool ok = true;
    for (const Program& p : programs)
        ok = ok && driver.Build(p.name);

    for (int round = 0; ok && round < runs; ++round) {
        for (Program& p : programs) {
            Run ours;
            Run lua;
            std::string ourResult;
            std::string luaResult;
            bool luaFirst = (round % 2) == 1;
            if (luaFirst) ok = driver.Lua(p.name, &lua, &luaResult);
            ok = ok && driver.Ours(p.name, &ours, &ourResult);
            if (!luaFirst) ok = ok && driver.Lua(p.name, &lua, &luaResult);
            if (!ok) break;
            if (ourResult != luaResult) {
                std::fprintf(stderr, "%s: the runner printed \"%s\", Lua \"%s\"\n", p.name.c_str(), ourResult.c_str(),
                             luaResult.c_str());
                ok = false;
                break;
            }
            p.expected = luaResult;
            p.ours.push_back(ours);
            p.lua.push_back(lua);
        }
    }
    std::filesystem::remove_all(dir);
    if (!ok) return 1;

    auto medianOf = [](const std::vector<Run>& of, double Run::*field) {
        std::vector<double> values;
        for (const Run& r : of)
            values.push_back(r.*field);
        return Median(values);
    };
    const Program& empty = programs.front();
    const double ourStart = medianOf(empty.ours, &Run::wall);
    const double luaStart = medianOf(empty.lua, &Run::wall);
    std::printf("%d runs each, medians in seconds (wall, process CPU)\n", runs);
    std::printf("%-10s %10s %10s %10s %10s  %s\n", "program", "runner", "cpu", "lua5.4", "cpu", "result");
    for (const Program& p : programs) {
        std::printf("%-10s %10.3f %10.3f %10.3f %10.3f  %s\n", p.name.c_str(), medianOf(p.ours, &Run::wall),
                    medianOf(p.ours, &Run::cpu), medianOf(p.lua, &Run::wall), medianOf(p.lua, &Run::cpu),
                    p.expected.c_str());
    }
    for (const Program& p : programs) {
        if (&p == &empty) continue;
        const double ours = medianOf(p.ours, &Run::wall);
        const double lua = medianOf(p.lua, &Run::wall);
        std::printf("%s ratio %.3f\n", p.name.c_str(), ours / lua);
        std::printf("%s.run ratio %.3f\n", p.name.c_str(), (ours - ourStart) / (lua - luaStart));
    }
    return 0;
}
