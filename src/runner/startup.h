// The fixed sequence that turns an empty process into a running game and
// back: Runner_Init (process-level tables), Runner_StartUp (the logged
// stages, ending in Runner_DoTheWork: load, prepare, start), and after the
// main loop Runner_Shutdown, Runner_FreeAll and Runner_PrepareRestart.
//
// The order matters: the builtin families register in one fixed order that
// gives every builtin its index, so two passes give the same indices, and
// the free-all order releases users before what they use. Stages of
// subsystems that sit above the runner library are reached through
// RunnerStartupHooks; a stage whose hook is missing is skipped without its
// log line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/runner_hooks.h"

struct GameCodeDescriptor;
class IniFile;
class IInstanceWorld;

// Each member may be null: the stage is skipped (a bool stage counts as done).
struct RunnerStartupHooks {
    // What instances ask of the world (their physics bodies among it); null
    // gives the frame's own.
    IInstanceWorld* instanceWorld = nullptr;

    // ---- Runner_Init ----
    void (*setEmbeddedTextures)() = nullptr;
    void (*initCirclePrecision)() = nullptr;
    void (*resetDisplayRegions)() = nullptr;
    void (*initParticles)() = nullptr;
    void (*setHighscoreDefaults)() = nullptr;

    // ---- Runner_StartUp ----
    // The compiled game code's descriptor filler.
    void (*fillDescriptor)(GameCodeDescriptor* descriptor) = nullptr;
    // The input layer's virtual buttons of options.ini.
    void (*readVirtualButtons)(IniFile* ini) = nullptr;
    // Starts opening the sound device while the window and the device are
    // made; soundPrepare then takes it (or reports that none opened).
    void (*startAudioDevice)() = nullptr;
    bool (*createWindow)(int32_t width, int32_t height) = nullptr;
    // Switches the display to the mode the game options ask for (-1 keeps a value).
    void (*setDisplayMode)(int width, int height, int frequency, int depth) = nullptr;
    // The device on the main window; false when it cannot be made.
    bool (*initDevice)(int32_t width, int32_t height, uint32_t infoFlags) = nullptr;
    void (*initBackgroundTextures)() = nullptr;
    void (*initSpriteTextures)() = nullptr;
    void (*initFontTextures)() = nullptr;
    // The splash's frame, from the device: begin, clear to a colour, the
    // picture, end with present. Texture interpolation: set, returning the
    // previous setting.
    void (*startFrame)() = nullptr;
    void (*clear)(uint32_t colour) = nullptr;
    bool (*setTextureInterpolation)(bool on) = nullptr;
    void (*endFrame)(bool present) = nullptr;
    // The splash picture: a texture made from the bytes of "splash.png"
    // (false when they are no picture), one textured quad of it over an
    // orthographic projection of the window's client area, and the texture
    // freed. The client area's size in pixels.
    bool (*splashLoad)(const uint8_t* bytes, size_t size, int* width, int* height) = nullptr;
    void (*splashDraw)(float left, float top, float right, float bottom) = nullptr;
    void (*splashFree)() = nullptr;
    void (*clientSize)(int* width, int* height) = nullptr;
    void (*createParticleTextures)() = nullptr;
    void (*debugInitRemote)() = nullptr;
    bool (*extensionPrepare)() = nullptr;
    void (*soundPrepare)() = nullptr;

    // The audio engine's sound of that exact name (the last when names
    // repeat), -1 when none; asset lookups by name reach it.
    int32_t (*findAudio)(const char* name) = nullptr;
    // Sprites, backgrounds, fonts and the older sounds, whose tables sit above
    // this library: the index of a name, -1 when none.
    int32_t (*findAsset)(AssetKind kind, const char* name) = nullptr;
    // The same tables walked by index: their counts, and the name at an index
    // (null where the index holds no resource).
    int32_t (*assetCount)(AssetKind kind) = nullptr;
    const char* (*assetName)(AssetKind kind, int32_t index) = nullptr;

    // The message box with the game's name as caption (start-up failures,
    // show_message); without it a plain box of the dialog driver.
    int (*showMessage)(const char* text) = nullptr;

    // ---- The builtin families, at their labels of InitTSLFunctions ----
    void (*loadHighscores)() = nullptr;
    void (*registerGraphics)() = nullptr;
    void (*registerAction)() = nullptr;
    // The file family around the JSON pair: the names before json_encode and
    // those after json_decode.
    void (*registerFileFirst)() = nullptr;
    void (*registerFileLast)() = nullptr;
    // The sprite, asset and background rows, first in the resource family.
    void (*registerSpriteResources)() = nullptr;
    void (*registerResource)() = nullptr;
    // The font builtins, registered with the resource family after its own.
    void (*registerFonts)() = nullptr;
    // The sound_* resource builtins, after the fonts.
    void (*registerSoundResources)() = nullptr;
    void (*registerInteraction)() = nullptr;
    void (*registerD3D)() = nullptr;
    void (*registerParticle)() = nullptr;
    void (*registerSound)() = nullptr;
    void (*registerPhysics)() = nullptr;
    void (*registerGamepad)() = nullptr;
    void (*registerVertexBuffers)() = nullptr;
    void (*registerNetworking)() = nullptr;
    void (*registerShaders)() = nullptr;
    void (*registerVertexFormats)() = nullptr;
    void (*registerSteam)() = nullptr;
    void (*registerPushNotifications)() = nullptr;
    void (*registerService)() = nullptr;
    // The ds map of the purchase event being delivered (iap_data); null: -1.
    int32_t (*iapDataMap)() = nullptr;
    void (*registerWin8)() = nullptr;
    // Switches the vertex writer builtins between their checked and
    // unchecked routines.
    void (*setVertexReleaseMode)(bool checksWanted) = nullptr;

    // ---- Shut-down and free-all ----
    void (*closeRecording)() = nullptr;
    // Called before the sounds shut down on the last pass of a process that
    // ends right after: the sound device is then left, silenced, to the
    // process's end instead of closed.
    void (*leaveAudioDevice)() = nullptr;
    void (*shutdownOldSound)() = nullptr;
    void (*writeAchievementCache)() = nullptr;
    void (*closeSockets)() = nullptr;
    // Stops the HTTP workers and drops their requests undelivered.
    void (*shutdownHttp)() = nullptr;
    void (*shutdownSteam)() = nullptr;
    void (*writeHighscores)() = nullptr;
    void (*freeVertexFormatElements)() = nullptr;
    void (*freeParticles)() = nullptr;
    void (*shutdownSprites)() = nullptr;
    void (*freeVertexFormats)() = nullptr;
    void (*printFrameRateSummary)() = nullptr;
    void (*freeBackgroundsAndTextures)() = nullptr;
    void (*shutdownFonts)() = nullptr;
    void (*freeVertexFormatSideTable)() = nullptr;
    void (*closeTextFiles)() = nullptr;
    void (*deleteSounds)() = nullptr;
    // Closes a sound device started for a game that stopped before its sounds
    // were prepared.
    void (*releaseAudioDevice)() = nullptr;
    void (*shutdownDevice)() = nullptr;
    void (*destroyWindow)() = nullptr;
    // True when the window and the graphics device are seen by nobody outside
    // the process (an offscreen window): tearing them down at its end only
    // hands back memory.
    bool (*deviceUnseen)() = nullptr;
};
// Installs the hooks; returns the previous set.
RunnerStartupHooks Runner_SetStartupHooks(const RunnerStartupHooks& hooks);
const RunnerStartupHooks& Runner_StartupHooks();

// Connects the runner's modules to one another (error reports, dialogs, the
// collector's roots, the asynchronous list, the frame's hooks, the script
// host, the file rules' folders). Runner_Main calls it once.
void Runner_InstallServices();

// Process-level tables; always true.
bool Runner_Init();
// The logged stages; a failed stage ends them and leaves the running flag clear.
void Runner_StartUp();
// Registers every builtin family in its fixed order.
void InitTSLFunctions();
bool Runner_InitGraphics();
bool Runner_DoTheWork();
bool LoadGameData();
bool PrepareGame();
void Runner_Shutdown();
void Runner_FreeAll();
void Runner_PrepareRestart();

// tsl_release_mode's backend: the checked (on) or unchecked routines of
// ds_grid_set, ds_grid_get and the vertex writers.
void Runner_SetErrorChecking(bool on);
bool Runner_GetErrorChecking();

// "splash.png" in the program's folder.
bool Runner_SplashAvailable();
// Draws the splash for frames 0 to 4 (the picture is read on first use);
// frame -1 frees the picture and its bytes.
void Runner_DrawSplash(int frame);

// Where the splash goes in a window: the picture keeps its aspect ratio,
// centred, filling the window's width or height.
struct SplashQuad {
    float left;
    float top;
    float right;
    float bottom;
};
SplashQuad Runner_SplashQuad(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight);

// The banner line's version numbers.
constexpr int RUNNER_VERSION_MAJOR = 1;
constexpr int RUNNER_VERSION_MINOR = 0;
constexpr int RUNNER_VERSION_RELEASE = 999;
constexpr int RUNNER_VERSION_BUILD = 32908;
