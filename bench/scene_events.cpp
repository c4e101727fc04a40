// A game-shaped scene, whole programs against LÖVE: movers that each move
// 1 px in a step event written in bytecode and draw a filled 4x4 rectangle
// in a draw event, run by the runner executable on a data image
// (bench/scene/scene.asm), against a LÖVE game doing the same in
// love.update / love.draw (bench/love_scene). Four scenes: 10,000 movers
// drawing rectangles, 10,000 without drawing, 1,000 drawing rectangles and
// 10,000 drawing a 32x32 sprite (sprite_add / love.graphics.newImage of
// bench/data/sprite32.png). Both sides run offscreen without vsync or
// frame sleeps, with the same environment, warm up for the same frames and
// then time the same frames from the first to the last on the monotonic
// clock (each waits for the frames drawn so far before reading it); the
// whole process is timed here too. The sides alternate, a few rounds each,
// and the medians are compared. It ends with the lines "NAME ratio R" (R =
// the runner's frame time / LÖVE's) and "NAME_process ratio R" (whole
// processes).
// Usage: bench_scene_events [ROUNDS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image_builder.h"

extern char** environ;

namespace {

constexpr int kWarmup = 10;
constexpr int kFrames = 300;
constexpr int kDefaultRounds = 5;

struct Scene {
    const char* name;
    int count;
    // The mover's draw event, or null for none.
    const char* drawCode;
    const char* loveMode;
};

constexpr Scene kScenes[] = {
    {"scene_rectangles10k", 10000, "o_mover_draw_rectangle", "rectangles"},
    {"scene_step10k", 10000, nullptr, "none"},
    {"scene_rectangles1k", 1000, "o_mover_draw_rectangle", "rectangles"},
    {"scene_sprites10k", 10000, "o_mover_draw_sprite", "sprites"},
};

struct Run {
    double frameMs = 0.0;
    double processMs = 0.0;
    bool ok = false;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

std::string SceneJson(const Scene& scene) {
    std::string mover = R"({"name": "o_mover", "events": [{"type": "step", "code": "o_mover_step"})";
    if (scene.drawCode != nullptr) mover += std::string(R"(, {"type": "draw", "code": ")") + scene.drawCode + "\"}";
    mover += "]}";
    return R"({"header": {"name": "Scene", "window": [640, 480]},
 "objects": [)" +
           mover + R"(,
  {"name": "o_clock", "depth": -1, "events": [{"type": "create", "code": "o_clock_create"},
   {"type": "step", "code": "o_clock_step"}, {"type": "draw", "code": "o_clock_draw"}]}],
 "rooms": [{"name": "rm_scene", "size": [640, 480], "speed": 1000000, "colour": 0,
  "instances": [{"x": 0, "y": 0, "object": "o_clock"}]}],
 "code_file": "scene.asm"})";
}

// Builds the scene's data image into the folder; false with a message.
bool BuildImage(const Scene& scene, const std::filesystem::path& folder, std::filesystem::path* out) {
    std::string code = ReadFile(RUNNER_SOURCE_DIR_BENCH "/scene/scene.asm");
    ReplaceAll(&code, "COUNT", std::to_string(scene.count));
    ReplaceAll(&code, "WARMUP", std::to_string(kWarmup));
    ReplaceAll(&code, "LAST", std::to_string(kWarmup + kFrames));
    std::ofstream(folder / "scene.asm", std::ios::binary) << code;
    BuiltImage built;
    std::string error;
    if (!ImageBuilder_BuildFromJson(SceneJson(scene), folder.string(), &built, &error)) {
        std::fprintf(stderr, "%s: %s\n", scene.name, error.c_str());
        return false;
    }
    *out = folder / (std::string(scene.name) + ".win");
    std::ofstream image(*out, std::ios::binary);
    image.write(reinterpret_cast<const char*>(built.image.data()), static_cast<std::streamsize>(built.image.size()));
    return static_cast<bool>(image);
}

// Runs a program in the folder with its output on a pipe; the wall time of
// the whole process and the "frames_us N" it printed, to the pipe or, when
// given, to that file.
Run RunProcess(const std::vector<std::string>& args, const std::filesystem::path& folder,
               const std::filesystem::path& outputFile = {}) {
    Run run;
    int pipes[2];
    if (pipe(pipes) != 0) return run;
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string where = folder.string();
    posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipes[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(pipes[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) return run;
    run.processMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!outputFile.empty()) {
        output = ReadFile(outputFile);
        std::filesystem::remove(outputFile);
    }
    const size_t at = output.find("frames_us ");
    if (at == std::string::npos) return run;
    run.frameMs = std::atof(output.c_str() + at + 10) / 1000.0;
    run.ok = WIFEXITED(status) && run.frameMs > 0.0;
    return run;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    // The same surroundings for both sides: no display, no sound device.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    char pattern[] = "/tmp/scene_events_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path folder = pattern;
    std::filesystem::copy_file(RUNNER_SOURCE_DIR_BENCH "/data/sprite32.png", folder / "sprite32.png");

    struct Result {
        std::vector<double> ourFrames, loveFrames, ourProcess, loveProcess;
    };
    std::vector<Result> results(std::size(kScenes));
    std::vector<std::filesystem::path> images(std::size(kScenes));
    for (size_t s = 0; s < std::size(kScenes); ++s) {
        if (!BuildImage(kScenes[s], folder, &images[s])) return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        for (size_t s = 0; s < std::size(kScenes); ++s) {
            const Scene& scene = kScenes[s];
            const std::filesystem::path printed = folder / "output.txt";
            const Run ours =
                RunProcess({RUNNER_EXECUTABLE, "-headless", "-output", printed.string(), "-game", images[s].string()},
                           folder, printed);
            const Run love = RunProcess({"love", RUNNER_SOURCE_DIR_BENCH "/love_scene", std::to_string(scene.count),
                                         std::to_string(kWarmup), std::to_string(kFrames), scene.loveMode},
                                        folder);
            std::printf("round %d %s: ours %.1f ms (process %.1f ms)%s, love %.1f ms (process %.1f ms)%s\n", round + 1,
                        scene.name, ours.frameMs, ours.processMs, ours.ok ? "" : " FAILED", love.frameMs,
                        love.processMs, love.ok ? "" : " FAILED");
            std::fflush(stdout);
            if (ours.ok) {
                results[s].ourFrames.push_back(ours.frameMs);
                results[s].ourProcess.push_back(ours.processMs);
            }
            if (love.ok) {
                results[s].loveFrames.push_back(love.frameMs);
                results[s].loveProcess.push_back(love.processMs);
            }
        }
    }
    std::filesystem::remove_all(folder);

    for (size_t s = 0; s < std::size(kScenes); ++s) {
        const char* name = kScenes[s].name;
        const Result& r = results[s];
        const double ours = Median(r.ourFrames), love = Median(r.loveFrames);
        const double oursProcess = Median(r.ourProcess), loveProcess = Median(r.loveProcess);
        std::printf(
            "%s ours %.3f ms/frame, love %.3f ms/frame; processes %.1f ms and %.1f ms (%d frames, medians "
            "of %zu and %zu runs)\n",
            name, ours / kFrames, love / kFrames, oursProcess, loveProcess, kFrames, r.ourFrames.size(),
            r.loveFrames.size());
        if (ours > 0.0 && love > 0.0) {
            std::printf("%s ratio %.3f\n", name, ours / love);
            std::printf("%s_process ratio %.3f\n", name, oursProcess / loveProcess);
        } else {
            std::printf("%s ratio unavailable (a side did not run)\n", name);
        }
    }
    return 0;
}
