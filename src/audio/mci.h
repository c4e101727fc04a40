// The media command interpreter: command strings in the style of the
// Windows media control interface, for two kinds of device. An MP3 file
// opened with "type mpegvideo" decodes on a worker thread into one OpenAL
// source of its own; "cdaudio" is whatever CD drive is installed, and there
// is none unless a test installs one.
//
// Commands: open, close, play (from, to, repeat), stop, pause, resume, seek
// (to start, end or a position), set (time format, seek exactly, door),
// setaudio (volume to), status (mode, position, length, length track,
// number of tracks, media present, ready, volume, time format). The words
// "wait" and "notify" are accepted and change nothing: no command blocks.
#pragma once

#include <cstdint>

// Result codes of Mci_SendString; 0 is success.
enum MciError : int {
    MCI_OK = 0,
    MCI_ERR_EMPTY_COMMAND,
    MCI_ERR_UNKNOWN_COMMAND,
    MCI_ERR_BAD_QUOTE,
    MCI_ERR_NO_DEVICE_NAME,
    MCI_ERR_UNKNOWN_DEVICE,
    MCI_ERR_UNKNOWN_TYPE,
    MCI_ERR_ALIAS_IN_USE,
    MCI_ERR_NOT_A_FILE,
    MCI_ERR_BAD_MP3,
    MCI_ERR_NO_VOICE,
    MCI_ERR_NO_CD_DRIVE,
    MCI_ERR_BAD_KEYWORD,
    MCI_ERR_MISSING_VALUE,
    MCI_ERR_BAD_NUMBER,
    MCI_ERR_OUT_OF_RANGE,
    MCI_ERR_NO_MEDIA,
    MCI_ERR_UNSUPPORTED,
    MCI_ERR_COUNT
};

// Interprets one command; the reply (cut to at most 255 characters and to
// size - 1) goes to reply when it is not null. Returns an MciError.
int Mci_SendString(const char* command, char* reply, int size);
// The text of an error code into text (cut to size - 1); false for a code
// that is not an error.
bool Mci_GetErrorString(int error, char* text, int size);
// Closes every open device (shut-down and tests).
void Mci_CloseAll();

// A CD drive behind "cdaudio". Positions are milliseconds from the start
// of the disc; tracks count from 1.
class MciCdDrive {
public:
    virtual ~MciCdDrive() = default;
    virtual bool MediaPresent() = 0;
    virtual int TrackCount() = 0;
    virtual int TrackStart(int track) = 0;
    virtual int TrackLength(int track) = 0;
    // "playing", "paused", "stopped", "open" or "not ready".
    virtual const char* Mode() = 0;
    virtual int Position() = 0;
    // Plays from fromMs up to toMs (-1: to the end of the disc).
    virtual void Play(int fromMs, int toMs) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Seek(int ms) = 0;
    virtual void SetDoor(bool open) = 0;
};
// Installs the drive (null: none, the default, and "open cdaudio" fails);
// the previous one is returned. The interpreter does not own it.
MciCdDrive* Mci_SetCdDrive(MciCdDrive* drive);

// Sees every command string before it is interpreted (tests record them).
using MciRecorder = void (*)(const char* command, void* user);
void Mci_SetRecorder(MciRecorder recorder, void* user);
