/*
 * Starts child processes and collects their exit status through waitpid. A status can be collected
 * only once, so each started pid should go either to Platform_ProcessEnded until it answers true
 * or to Platform_ReapInBackground, not to both.
 */
#include "platform/posix/process.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace {

// An exit with 3 gives 3; death by signal 9 gives 137, as shells report it.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

bool Platform_SpawnProcess(const std::vector<std::string>& argv, const char* folder, int64_t* pid, int* error) {
    if (error != nullptr) *error = 0;
    if (argv.empty() || argv[0].empty()) {
        if (error != nullptr) *error = ENOENT;
        return false;
    }
    // The pointers refer to the strings in argv, which must stay unchanged until the spawn
    // returns. The list has to end with a null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder != nullptr && folder[0] != '\0') posix_spawn_file_actions_addchdir_np(&actions, folder);

    pid_t child = 0;
    bool searchPath = argv[0].find('/') == std::string::npos;
    int rc = searchPath ? posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ)
                        : posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn functions return the error code itself instead of setting errno.
    if (rc != 0) {
        if (error != nullptr) *error = rc;
        return false;
    }
    if (pid != nullptr) *pid = child;
    return true;
}

bool Platform_ProcessEnded(int64_t pid, int* exitCode) {
    int status = 0;
    pid_t rc = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (rc == 0) return false;
    // A failed waitpid, as for a pid already collected, counts as ended with code -1, so a polling
    // caller does not wait forever.
    if (exitCode != nullptr) *exitCode = rc < 0 ? -1 : ExitCodeOf(status);
    return true;
}

void Platform_ReapInBackground(int64_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Without a thread the ended process stays a zombie until we exit; harmless.
    }
}
