// Starting other programs: always with an argument vector, never through a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts argv[0] with the given arguments in folder (null or empty: this
// process's folder). A program name without '/' is looked up on PATH. On
// failure the system error code goes to error.
bool Platform_SpawnProcess(const std::vector<std::string>& argv, const char* folder, int64_t* pid, int* error);

// True once the process has ended (its exit code, or 128 + the signal that
// ended it, goes to exitCode); false while it runs. Never blocks.
bool Platform_ProcessEnded(int64_t pid, int* exitCode);

// Collects the process's exit status when it ends, so that nothing is left
// behind for a program started without waiting.
void Platform_ReapInBackground(int64_t pid);
