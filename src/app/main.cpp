#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define RUNNER_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUNNER_LEAK_CHECKED 1
#endif
#endif
#ifdef RUNNER_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "app/wiring.h"
#include "platform/sdl/sdl_window.h"
#include "runner/entry.h"

#ifdef RUNNER_EMBEDDED_GAME
#include "game_code.h"
#endif

namespace {

bool HeadlessRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-headless") == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The window's GL driver is the slowest part of the start and nothing
    // before the window needs it: it loads while the game is read and the
    // other subsystems start.
    PlatformVideo_PreloadDriver(HeadlessRun(argc, argv));
    Wiring_ConnectAll();
#ifdef RUNNER_EMBEDDED_GAME
    GameCode_InstallHooks();
#endif
    RunnerProcessState& process = Runner_Process();
    process.processEndsAfterMain = true;
    const int code = Runner_Main(argc, argv);
    if (process.deviceLeft || process.audioLeft) {
        // Files are closed and flushed; what is left goes with the process.
        std::fflush(nullptr);
#ifdef RUNNER_LEAK_CHECKED
        // _Exit skips the exit handlers, the leak checker's among them: the
        // check runs here, so sanitizer runs of games still find leaks.
        __lsan_do_leak_check();
#endif
        std::_Exit(code);
    }
    return code;
}
