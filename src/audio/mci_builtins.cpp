/*
 * Gives scripts CD audio routines, and one raw command call, on top of the text commands of
 * Mci_SendString. The helpers send a command and turn its reply into a number or a truth value, so
 * a failed command reads as 0 or false. The time format is state shared between calls on the open
 * device, so a routine sets the format it needs before it reads or sends a position. Several
 * switch to milliseconds for one query and then return to TMSF.
 */
#include "audio/mci_builtins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/mci.h"
#include "script/value_getters.h"

namespace {

// The reply of a CD command; errors leave it empty (or partial), which reads
// as 0 or false.
std::string Cd(const char* command) {
    // A position such as "03:01:20:40" takes 11 characters plus the terminator.
    char reply[20] = {};
    Mci_SendString(command, reply, sizeof reply);
    return reply;
}

int ToInt(const std::string& text) {
    // atoi gives 0 for an empty reply and reads "08" as decimal 8.
    return atoi(text.c_str());
}

bool Present() {
    return Cd("status cdaudio media present") == "true";
}

bool OpenAndPresent() {
    // Opening again is harmless: an open CD device just reports success.
    Cd("open cdaudio");
    return Present();
}

int TrackCount() {
    Cd("open cdaudio");
    return Present() ? ToInt(Cd("status cdaudio number of tracks")) : 0;
}

bool Playing() {
    return OpenAndPresent() && Cd("status cdaudio mode") == "playing";
}

int Track() {
    Cd("open cdaudio");
    Cd("set cdaudio time format tmsf wait");
    if (!Present()) return 0;
    std::string reply = Cd("status cdaudio position");
    // The first two digits of "03:01:20:40" give track 3. The device is left in TMSF.
    return ToInt(reply.substr(0, 2));
}

void Real(RValue& result, double value) {
    RValue_SetReal(&result, value);
}

}  // namespace

BUILTIN_ROUTINE(F_CdInit) {
    // Closing first gives a new device with the default format; if none is open, the error is
    // ignored.
    Cd("close cdaudio");
    Cd("open cdaudio");
}

BUILTIN_ROUTINE(F_CdPresent) {
    Real(result, OpenAndPresent() ? 1 : 0);
}

BUILTIN_ROUTINE(F_CdNumber) {
    Real(result, TrackCount());
}

BUILTIN_ROUTINE(F_CdPlaying) {
    Real(result, Playing() ? 1 : 0);
}

BUILTIN_ROUTINE(F_CdPaused) {
    bool paused = false;
    if (OpenAndPresent()) {
        std::string mode = Cd("status cdaudio mode");
        // A stopped disc is reported as paused too.
        paused = mode == "paused" || mode == "stopped";
    }
    Real(result, paused ? 1 : 0);
}

BUILTIN_ROUTINE(F_CdTrack) {
    Real(result, Track());
}

BUILTIN_ROUTINE(F_CdLength) {
    Cd("open cdaudio");
    // In TMSF the length would come as "mm:ss:ff", of which ToInt would read only the minutes.
    Cd("set cdaudio time format ms wait");
    int length = Present() ? ToInt(Cd("status cdaudio length wait")) : 0;
    Cd("set cdaudio time format tmsf wait");
    Real(result, length);
}

BUILTIN_ROUTINE(F_CdTrackLength) {
    int track = QVGI32(args, 0);
    Cd("open cdaudio");
    // Without a disc TrackCount is 0, so each track number is refused here.
    if (track <= 0 || track > TrackCount()) {
        Real(result, 0);
        return;
    }
    Cd("set cdaudio time format milliseconds wait");
    int length = 0;
    if (Present()) {
        char command[64];
        snprintf(command, sizeof command, "status cdaudio length track %d", track);
        length = ToInt(Cd(command));
    }
    Cd("set cdaudio time format tmsf wait");
    Real(result, length);
}

BUILTIN_ROUTINE(F_CdPosition) {
    Cd("open cdaudio");
    Cd("set cdaudio time format milliseconds wait");
    int position = Present() ? ToInt(Cd("status cdaudio position")) : 0;
    Cd("set cdaudio time format tmsf wait");
    Real(result, position);
}

BUILTIN_ROUTINE(F_CdTrackPosition) {
    Cd("open cdaudio");
    Cd("set cdaudio time format tmsf wait");
    int ms = 0;
    if (Present()) {
        // "tt:mm:ss:ff": the minutes and seconds into the track.
        std::string reply = Cd("status cdaudio position");
        // substr throws when it starts past the end, hence the size tests. "03:01:20:40" gives (60
        // + 20) * 1000 = 80000; the frames are ignored.
        int minutes = reply.size() >= 5 ? ToInt(reply.substr(3, 2)) : 0;
        int seconds = reply.size() >= 8 ? ToInt(reply.substr(6, 2)) : 0;
        ms = (minutes * 60 + seconds) * 1000;
    }
    Real(result, ms);
}

BUILTIN_ROUTINE(F_CdPlay) {
    int first = QVGI32(args, 0);
    int last = QVGI32(args, 1);
    if (last < first || !OpenAndPresent()) return;
    Cd("set cdaudio time format tmsf wait");
    if (first <= 0) first = 1;
    char command[64];
    // The last track is included, so playing stops at the start of the one after it: tracks 2 to 3
    // of 10 become "from 2 to 4". At the disc's last track there is no such start, and "to" is
    // left out.
    if (last < TrackCount())
        snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
    else
        snprintf(command, sizeof command, "play cdaudio from %d", first);
    Cd(command);
}

BUILTIN_ROUTINE(F_CdStop) {
    if (OpenAndPresent()) Cd("stop cdaudio");
}

BUILTIN_ROUTINE(F_CdPause) {
    if (OpenAndPresent()) Cd("pause cdaudio");
}

BUILTIN_ROUTINE(F_CdResume) {
    // A plain play goes on from the current position, also when stopped, where the "resume"
    // command would do nothing.
    if (OpenAndPresent()) Cd("play cdaudio");
}

BUILTIN_ROUTINE(F_CdSetPosition) {
    int ms = QVGI32(args, 0);
    if (!OpenAndPresent()) return;
    Cd("set cdaudio time format milliseconds wait");
    char command[64];
    // A playing disc keeps playing from the new place; otherwise only the position moves.
    snprintf(command, sizeof command, Playing() ? "play cdaudio from %d" : "seek cdaudio to %d", ms);
    Cd(command);
    Cd("set cdaudio time format tmsf");
}

BUILTIN_ROUTINE(F_CdSetTrackPosition) {
    int ms = QVGI32(args, 0);
    if (!OpenAndPresent()) return;
    int track = Track();
    if (track <= 0) return;
    char position[48];
    // 90500 ms in track 2 becomes "2:1:30"; the part below a second is dropped.
    snprintf(position, sizeof position, "%d:%d:%d", track, ms / 60000, ms % 60000 / 1000);
    Cd("set cdaudio time format tmsf wait");
    std::string command = std::string(Playing() ? "play cdaudio from " : "seek cdaudio to ") + position;
    Cd(command.c_str());
    Cd("set cdaudio time format tmsf");
}

BUILTIN_ROUTINE(F_CdOpenDoor) {
    // No disc is required, as the door must also work on an empty drive.
    Cd("open cdaudio");
    Cd("set cdaudio door open");
}

BUILTIN_ROUTINE(F_CdCloseDoor) {
    Cd("open cdaudio");
    Cd("set cdaudio door closed");
}

BUILTIN_ROUTINE(F_MciCommand) {
    const char* command = QVGS(args, 0);
    // Holds the longest reply of 255 characters plus the terminator. The error code is dropped, so
    // a script sees a failure as an empty string.
    char reply[256] = {};
    Mci_SendString(command != nullptr ? command : "", reply, sizeof reply);
    RValue_SetString(&result, reply);
}
