/*
 * Plays one music file by building text commands and sending them to the media command
 * interpreter. Each play bumps a shared counter and opens the file under the alias made from it;
 * the volume, status and stop calls rebuild that alias from the same counter. The counter doubles
 * as the open flag, so those calls return early while it is 0. Errors are logged and do not break
 * off a sequence.
 */
#include "audio/mci_mp3.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "audio/mci.h"
#include "core/console.h"
#include "runner/entry.h"

namespace {

int g_alias = 0;

std::string ErrorText(int error) {
    char text[256];
    Mci_GetErrorString(error, text, sizeof text);
    return text;
}

int Send(const std::string& command) {
    return Mci_SendString(command.c_str(), nullptr, 0);
}

std::string Alias() {
    return "MediaFile" + std::to_string(g_alias);
}

// The mode of the open file ("" on an error, which is logged).
std::string Mode() {
    // Zeroed first, so a query that writes no reply matches neither "playing" nor "paused" in the
    // callers.
    char reply[1024] = {};
    int error = Mci_SendString(("status " + Alias() + " mode").c_str(), reply, sizeof reply);
    if (error != MCI_OK) DebugConsole->Output("error getting mp3 status - %s\n", ErrorText(error).c_str());
    return reply;
}

}  // namespace

void Mp3_Play(const char* name, bool loop, float volume) {
    if (name == nullptr) name = "";
    std::string path = name;
    // A relative name such as music/a.mp3 is appended directly to the game directory, with no
    // separator added here.
    if (name[0] != '\\' && name[0] != '/') path = std::string(Runner_GetGameDirectory()) + name;
    // Raised before the open, so every command below, and Mp3_SetVolume at the end, addresses the
    // new alias.
    ++g_alias;
    std::string alias = Alias();
    if (int e = Send("open \"" + path + "\" type mpegvideo alias " + alias))
        DebugConsole->Output("error opening mp3 file %s - %s\n", path.c_str(), ErrorText(e).c_str());
    if (int e = Send("set " + alias + " time format milliseconds"))
        DebugConsole->Output("error opening set file time format for %s - %s\n", path.c_str(), ErrorText(e).c_str());
    if (int e = Send("set " + alias + " seek exactly on"))
        DebugConsole->Output("error opening set file seek exactly for %s - %s\n", path.c_str(), ErrorText(e).c_str());
    if (int e = Send("play " + alias + (loop ? " repeat" : "")))
        DebugConsole->Output("error playing file for %s - %s\n", path.c_str(), ErrorText(e).c_str());
    Mp3_SetVolume(volume);
}

void Mp3_SetVolume(float volume) {
    if (g_alias == 0) return;
    // The cast truncates toward zero: 0.5 becomes 500. No clamping is done here.
    int level = static_cast<int>(volume * 1000.0f);
    if (int e = Send("setaudio " + Alias() + " volume to " + std::to_string(level)))
        DebugConsole->Output("error setting mp3 volume to %g(%d) - %s\n", static_cast<double>(volume), level,
                             ErrorText(e).c_str());
}

bool Mp3_IsActive() {
    if (g_alias == 0) return false;
    std::string mode = Mode();
    return strcasecmp(mode.c_str(), "playing") == 0 || strcasecmp(mode.c_str(), "paused") == 0;
}

bool Mp3_IsPlaying() {
    if (g_alias == 0) return false;
    return strcasecmp(Mode().c_str(), "playing") == 0;
}

void Mp3_Stop() {
    // An inactive file returns before the counter is reset, so its alias stays current.
    if (g_alias == 0 || !Mp3_IsActive()) return;
    std::string alias = Alias();
    if (int e = Send("seek " + alias + " to start"))
        DebugConsole->Output("error stopping mp3 file seeking - %s\n", ErrorText(e).c_str());
    if (int e = Send("stop " + alias)) DebugConsole->Output("error stopping mp3 - %s\n", ErrorText(e).c_str());
    if (int e = Send("close " + alias)) DebugConsole->Output("error closing mp3 - %s\n", ErrorText(e).c_str());
    g_alias = 0;
}

int Mp3_AliasCounter() {
    return g_alias;
}
