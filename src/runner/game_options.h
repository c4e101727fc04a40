// Game options: the OPTN chunk's switches, numbers and named constants, the
// [Windows] keys of options.ini, and the open-file dialog that asks for a game
// file when none was found.
#pragma once

#include <cstddef>
#include <cstdint>

class IniFile;

struct GameOptions {
    bool fullScreen;
    bool option1;
    bool newAudioEngine;
    bool option3;
    bool cursorShown;
    bool option5;
    bool option6;
    bool setDisplayMode;
    bool option8;
    bool altEnterFullScreen;
    bool option10;
    bool option11;
    bool option12;
    bool option13;
    bool option14;
    bool pauseWhenInactive;
    bool option16;
    bool option17;
    bool option18;
    bool option20;
    bool errorsFatal;
    bool missingVariablesAreErrors;
    bool option23;
    bool option24;
    bool option25;

    int32_t numberA;
    int32_t numberB;
    int32_t numberC;
    uint32_t windowColour;
    int32_t colourDepthCode;
    int32_t resolutionCode;
    int32_t frequencyCode;
    // Null when the chunk's offset is 0 or lies outside the image.
    const uint8_t* imagePointerD;
    int32_t flagE;

    int32_t constantCount;
    // Owned texts; null for an entry whose offset is 0.
    char** constantNames;
    char** constantValues;
    int32_t versionMajor;
    int32_t versionMinor;
};
extern GameOptions Options;

// What Options_Load made of a chunk.
enum class OptionsLoadResult {
    Read,
    // A new-layout chunk whose version word is not 2: nothing was read.
    Refused,
    // The chunk or one of its texts does not lie inside the image.
    Malformed,
};

void Options_Reset();
// imageVersion is the data image's header version.
OptionsLoadResult Options_Load(const uint8_t* chunk, size_t length, const uint8_t* image, size_t imageSize,
                               int imageVersion);
// Frees the constants (free-all).
void Options_Free();
// For the variable layer: reading a missing variable is an error.
bool Options_MissingVariablesAreErrors();

// The display mode the three codes ask for; -1 keeps a value.
void Options_DisplayMode(int* width, int* height, int* frequency, int* depth);

// The command-line switches that decide whether options.ini may change a
// setting, set by the option parser.
struct OptionsCommandLine {
    bool inAWindow = false;
    bool multiVB = false;
    bool noVB = false;
    bool manualVSync = false;
    bool sleepMargin = false;
};
void Options_SetCommandLine(const OptionsCommandLine& switches);

// Settings that options.ini's [Windows] section (or the command line) chooses.
struct RunnerWindowsOptions {
    bool createTexturesOnDemand = false;
    // 0 one ring vertex buffer, 1 a pool of buffers, 2 plain memory.
    int vertexBufferMethod = 0;
    bool alternateSync = false;
};
RunnerWindowsOptions& Runner_WindowsOptions();
void Runner_ReadWindowsOptions(IniFile* ini);

// What the window and the dialogs need; installed at start-up.
struct GameOptionsHooks {
    // The window's background colour.
    void (*setWindowColour)(uint32_t colour) = nullptr;
    // Shows an open-file dialog; true with the chosen path in the buffer
    // (UTF-16 narrowed by the dialog layer) when a file was chosen.
    bool (*openFileDialog)(const char* filter, char* buffer, size_t length) = nullptr;
};
void Options_SetHooks(const GameOptionsHooks& hooks);
const GameOptionsHooks& Options_Hooks();

// The chosen path (a memory-manager block the caller frees) or null. Answers
// null without asking when the run is headless or no dialog is installed.
char* Runner_ChooseGameFile();
bool Runner_OpenFileDialog(void* owner, const char* filter, char* buffer, size_t length);
void Runner_OnGameImage();
