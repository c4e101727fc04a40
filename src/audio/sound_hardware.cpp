/*
 * Joins the older sound layer and the newer audio engine to the runner; Options.newAudioEngine
 * picks which of the two reads the sound and wave chunks. Audio_InstallRunnerHooks hands out the
 * entry points, and the runner then calls them to read chunks, prepare, update once a frame, stop
 * and free. These steps share one hardware object, g_hardware, which is created and deleted here.
 * The engine's disabled flag decides whether the device is touched at all, so it has to be settled
 * before the hardware starts.
 */
#include "audio/sound_hardware.h"

#include <cstdio>

#include "audio/audio_emitter.h"
#include "audio/audio_engine.h"
#include "audio/audio_functions.h"
#include "audio/audio_group.h"
#include "audio/audio_recording.h"
#include "audio/audio_stream.h"
#include "audio/buffer_sound.h"
#include "audio/mci.h"
#include "audio/mci_mp3.h"
#include "audio/ogg_audio.h"
#include "audio/old_sound.h"
#include "audio/play_queue.h"
#include "audio/sound_asset.h"
#include "audio/sound_resource_builtins.h"
#include "core/console.h"
#include "core/profiler.h"
#include "platform/audio/audio_device.h"
#include "runner/chunk_readers.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/game_options.h"
#include "runner/options.h"
#include "runner/room.h"
#include "runner/startup.h"

namespace {

SoundHardware* g_hardware = nullptr;

// The choice of system is set here as well as in Sound_Prepare, because the records are already
// being loaded into the chosen system at this point.
bool ReadSounds(const GameDataChunk& chunk, GameDataStatus*) {
    Audio_SetNewSystem(Options.newAudioEngine);
    if (!Options.newAudioEngine) return Sound_Init(chunk.Data(), chunk.length, chunk.image, chunk.imageSize);
    return Audio_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize);
}

bool ReadAudio(const GameDataChunk& chunk, GameDataStatus*) {
    if (!Options.newAudioEngine) return Wave_Init(chunk.Data(), chunk.length, chunk.image, chunk.imageSize);
    return Audio_WAVs(chunk.Data(), chunk.length, chunk.image, chunk.imageSize, 0);
}

// For the older system the chunk is passed over, and true keeps that from counting as a failed
// read.
bool ReadGroups(const GameDataChunk& chunk, GameDataStatus*) {
    if (!Options.newAudioEngine) return true;
    return AudioGroup_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize);
}

// Without a current room the engine is told 30, so it gets a usable speed between rooms too.
int32_t RoomSpeed() {
    CRoom* room = Run_CurrentRoom();
    return room != nullptr ? room->m_speed : 30;
}

void StopAllNow() {
    Audio_StopAll(true);
}

}  // namespace

void SoundHardware::Init() {
    if (Audio_IsDisabled()) return;
    if (!AudioDevice_IsOpen() && !AudioDevice_Open()) {
        // A machine without sound still runs the game, silently.
        DebugConsole->Output("No audio device could be opened; the game runs without sound\n");
        // Said once on standard error too: a headless run prints no console.
        std::fputs("Audio is off: no sound device could be opened\n", stderr);
        // From here on Sound_Update and Quit return at once, so the older layer's tick and the
        // device calls in Quit are skipped.
        Audio_SetDisabled(true);
        return;
    }
    // Quit tears down only what was started, so this is set once the device is known to be open.
    m_started = true;
    OldSound_ResetMusic();
    int error = AudioAL_GetError();
    if (error != 0) DebugConsole->Output("AL Error : %08x(%d)\n", static_cast<unsigned>(error), error);
}

void SoundHardware::Quit() {
    if (Audio_IsDisabled() || !m_started) return;
    Mp3_Stop();
    // The older layer's sources and buffers go while the device is there.
    Sound_FreeSlots();
    // Files opened through MCI_command keep worker threads on the device.
    Mci_CloseAll();
    // The engine has to shut down before the device closes, since its sources and buffers live on
    // that device.
    Audio_Shutdown();
    AudioDevice_Close();
    m_started = false;
}

SoundHardware* Sound_Hardware() {
    return g_hardware;
}

// An existing object is kept and started again, with its volume back at full; the engine is
// initialised last, on hardware that has already tried to open the device.
void Sound_InitHardware() {
    if (g_hardware == nullptr) g_hardware = new SoundHardware();
    g_hardware->masterVolume = 1.0f;
    g_hardware->Init();
    Sound_FreeSlots();
    Audio_Init(g_hardware);
}

void Sound_Prepare() {
    // Has to come before Sound_InitHardware: Init reads this flag, and sets it itself when no
    // device opens. Set afterwards, it would overwrite that result.
    Audio_SetDisabled(Runner_Options().audioOff);
    Audio_SetNewSystem(Options.newAudioEngine);
    Sound_InitHardware();
    Sound_PrepareAll();
    Audio_PrepareSounds();
}

void Sound_Update() {
    if (Audio_IsDisabled()) return;
    ProfilerScope marker(kProfileEngine, kProfileSoundTick);
    if (g_hardware != nullptr) g_hardware->Tick();
    Audio_Tick();
}

void Sound_Quit() {
    if (g_hardware != nullptr) g_hardware->Quit();
}

void Audio_FreeAll() {
    Sound_DeleteAll();
    Sound_FreeSlots();
    Recording_FreeAll();
    PlayQueue_FreeAll();
    Stream_FreeAll();
    BufferSound_FreeAll();
    Audio_FreeSoundTables();
    Audio_FreeEmitters();
    Audio_FreeListener();
    // Deleting the object does not run Quit, so the device is closed only if Sound_Quit came
    // first.
    delete g_hardware;
    g_hardware = nullptr;
}

void Audio_InstallRunnerHooks() {
    OldSound_InstallHooks();
    AudioChunkReaders readers;
    readers.resetSounds = Sound_Clear;
    readers.sounds = ReadSounds;
    readers.audio = ReadAudio;
    readers.groups = ReadGroups;
    GameData_SetAudioChunkReaders(readers);

    // Each hook set is fetched, changed in a few members and stored back, so that hooks other
    // modules put there stay in place.
    FrameHooks frame = Run_Hooks();
    frame.audioTick = Sound_Update;
    frame.stopAllAudio = StopAllNow;
    Run_SetHooks(frame);

    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.soundPrepare = Sound_Prepare;
    startup.shutdownOldSound = Sound_Quit;
    startup.deleteSounds = Audio_FreeAll;
    startup.registerSound = Sound_RegisterFunctions;
    startup.registerSoundResources = Sound_RegisterResourceFunctions;
    startup.findAudio = Audio_FindByName;
    Runner_SetStartupHooks(startup);

    AudioEngineHooks engine = Audio_Hooks();
    engine.roomSpeed = RoomSpeed;
    Audio_SetHooks(engine);
    Ogg_InstallHooks();
    AudioGroup_InstallHooks();
    BufferSound_InstallHooks();
    PlayQueue_InstallHooks();
    Stream_InstallHooks();
    Recording_InstallHooks();
}
