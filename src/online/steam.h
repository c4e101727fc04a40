// Steam for games: start-up when the game header names a Steam application,
// the per-step callbacks, shut-down, and the 81 steam_* builtins. The service
// is reached through a SteamBackend; with none installed it is absent, the
// start-up fails as for a missing client library and every builtin gives its
// result for Steam being off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SteamBackend;

// The back end used by the next start-up (not owned; null: the service is absent).
void Steam_SetBackend(SteamBackend* backend);
SteamBackend* Steam_GetBackend();
// Where steam_ugc_download puts content (default: the runner's save area).
void Steam_SetSavePrefixSource(const char* (*source)());

// Start-up from the game header's application id; logs and stays off on failure.
void Steam_Init();
// The same for a given application id.
void Steam_InitApp(int32_t appId);
// Runs the queued callbacks and call results, then stores pending stats.
void Steam_Update();
void Steam_Shutdown();
bool Steam_IsInitialised();

// Steam_Init, then the steam_* builtins in their fixed order.
void Steam_RegisterFunctions();
// Installs the registration, the per-step hook and the shut-down into the
// runner. The environment variable RUNNER_STEAM_FAKE (tests only) selects the
// in-memory back end with its folder.
void Steam_Install();

// Forgets a failed start-up (tests run many start-ups in one process).
void Steam_ResetForTests();

// One line of the leaderboard download text.
struct SteamTextEntry {
    std::string name;
    int32_t score = 0;
    int32_t rank = 0;
    std::vector<int32_t> details;
};
// The "entries" text of a leaderboard download event.
std::string Steam_LeaderboardText(const std::vector<SteamTextEntry>& entries);
