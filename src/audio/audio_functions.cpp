// The sound and audio builtins, registered in their fixed order. Builtins of
// the audio groups, buffer sounds, play queues, recording, streams, sync
// groups, the older sound layer and CD audio hold their places in the order
// and do nothing until their modules fill them.
#include "audio/audio_functions.h"

#include "audio/audio_emitter.h"
#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/audio_recording.h"
#include "audio/audio_stream.h"
#include "audio/buffer_sound.h"
#include "audio/mci_builtins.h"
#include "audio/old_sound_builtins.h"
#include "audio/play_queue.h"
#include "audio/sync_group.h"
#include "builtins/builtin_table.h"
#include "core/console.h"
#include "runner/options.h"
#include "script/value_getters.h"

namespace {

// With "-noaudio" every routine of the family returns at once, leaving its result.
bool Off() {
    // The flag is read again on each call, so the answer follows the latest Audio_SetDisabled
    // rather than being fixed when the builtins are registered.
    return Audio_IsDisabled();
}

// Results reach scripts as reals. The ids, counts, gains and 0-or-1 answers below convert to
// double on the way in, and a double holds each 32-bit integer exactly, so a voice id such as
// 400000 comes back from the script unchanged.
void Real(RValue& result, double value) {
    RValue_SetReal(&result, value);
}

// Narrows the script's real to the engine's float, which keeps about seven significant digits. A
// coordinate like 16777217 becomes 16777216 here. The index is used as given, so a routine must
// not ask for more arguments than its table row declares.
float F(RValue* args, int i) {
    return static_cast<float>(QVGR(args, i));
}
// Used for ids, indices, flags and millisecond counts. Arguments that may need more than 32 bits
// must go through QVGI64 instead, as in CreateBufferSound and QueueSound.
int32_t I(RValue* args, int i) {
    return QVGI32(args, i);
}

// Pastes the given name onto F_Audio, so AUDIO_BUILTIN(PlaySound) defines F_AudioPlaySound, the
// name the table at the end refers to. The prefix also keeps these routines apart from the older
// layer's: StopAll becomes F_AudioStopAll beside F_SoundStopAll. BUILTIN_ROUTINE supplies the
// signature, including the result and args that the bodies use.
#define AUDIO_BUILTIN(name) BUILTIN_ROUTINE(F_Audio##name)

// Arguments 3 and 4 are read as 64-bit integers and the other four as 32-bit ones. Keep the wide
// reads if this call changes, or large values would be cut before the engine sees them.
AUDIO_BUILTIN(CreateBufferSound) {
    // This is the usual shape of the family. The guard comes before the argument reads, so with
    // audio disabled the body converts nothing, calls nothing and leaves result as the caller set
    // it.
    if (!Off())
        Real(result,
             Audio_CreateBufferSound(I(args, 0), I(args, 1), I(args, 2), QVGI64(args, 3), QVGI64(args, 4), I(args, 5)));
}
// The engine call's own return value goes to the script as a number; the routine does not judge
// whether the id was valid.
AUDIO_BUILTIN(FreeBufferSound) {
    if (!Off()) Real(result, Audio_FreeBufferSound(I(args, 0)));
}

AUDIO_BUILTIN(CreatePlayQueue) {
    if (!Off()) Real(result, Audio_CreatePlayQueue(I(args, 0), I(args, 1), I(args, 2)));
}
AUDIO_BUILTIN(FreePlayQueue) {
    if (!Off()) Real(result, Audio_FreePlayQueue(I(args, 0)));
}
// As with buffer sounds, arguments 2 and 3 keep their 64-bit width, while the two ids before them
// are 32-bit.
AUDIO_BUILTIN(QueueSound) {
    if (!Off()) Real(result, Audio_QueueBufferSound(I(args, 0), I(args, 1), QVGI64(args, 2), QVGI64(args, 3)));
}
AUDIO_BUILTIN(StartRecording) {
    if (!Off()) Real(result, Audio_StartRecording(I(args, 0)));
}
// Acts with audio disabled too, so that a channel can always be closed.
AUDIO_BUILTIN(StopRecording) {
    // With no guard around it, result is written here even when audio is disabled, unlike in the
    // neighbouring routines.
    Real(result, Audio_StopRecording(I(args, 0)));
}
AUDIO_BUILTIN(GetRecorderCount) {
    if (!Off()) Real(result, Audio_GetRecorderCount());
}
AUDIO_BUILTIN(GetRecorderInfo) {
    if (!Off()) Real(result, Audio_GetRecorderInfo(I(args, 0)));
}
AUDIO_BUILTIN(CreateStream) {
    // The single argument is text, so it goes through Builtin_TextArg rather than the numeric
    // readers. The number handed back is what the script later passes to audio_destroy_stream.
    if (!Off()) Real(result, Audio_CreateStream(Builtin_TextArg(args, 0)));
}
AUDIO_BUILTIN(DestroyStream) {
    if (!Off()) Real(result, Audio_DestroyStream(I(args, 0)));
}

AUDIO_BUILTIN(CreateSyncGroup) {
    // The script's number becomes a bool by testing for greater than zero, so 1 and 5 both give
    // true, while 0 and -1 give false. Debug reads its switch in the same way.
    if (!Off()) Real(result, Audio_CreateSyncGroup(I(args, 0) > 0));
}
// No result is written, whether audio is on or off. The same holds for the start, pause, resume,
// stop and debug routines of sync groups.
AUDIO_BUILTIN(DestroySyncGroup) {
    if (!Off()) Audio_DestroySyncGroup(I(args, 0));
}
AUDIO_BUILTIN(PlayInSyncGroup) {
    if (!Off()) Real(result, Audio_PlayInSyncGroup(I(args, 0), I(args, 1)));
}
AUDIO_BUILTIN(StartSyncGroup) {
    if (!Off()) Audio_StartSyncGroup(I(args, 0));
}
AUDIO_BUILTIN(PauseSyncGroup) {
    if (!Off()) Audio_PauseSyncGroup(I(args, 0));
}
AUDIO_BUILTIN(ResumeSyncGroup) {
    if (!Off()) Audio_ResumeSyncGroup(I(args, 0));
}
AUDIO_BUILTIN(StopSyncGroup) {
    if (!Off()) Audio_StopSyncGroup(I(args, 0));
}
AUDIO_BUILTIN(SyncGroupGetTrackPos) {
    if (!Off()) Real(result, Audio_SyncGroupGetTrackPos(I(args, 0)));
}
AUDIO_BUILTIN(SyncGroupDebug) {
    if (!Off()) Audio_SyncGroupDebug(I(args, 0));
}
AUDIO_BUILTIN(SyncGroupIsPlaying) {
    if (!Off()) Real(result, Audio_SyncGroupIsPlaying(I(args, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(GroupLoad) {
    // The engine's bool is turned into 1 or 0 because scripts receive a real. The other yes-or-no
    // routines here do the same.
    if (!Off()) Real(result, AudioGroup_BeginLoad(I(args, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(GroupUnload) {
    if (!Off()) Real(result, AudioGroup_Unload(I(args, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(GroupIsLoaded) {
    if (!Off()) Real(result, AudioGroup_IsLoadedState(I(args, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(GroupLoadProgress) {
    if (!Off()) Real(result, AudioGroup_GetProgress(I(args, 0)));
}
AUDIO_BUILTIN(GroupName) {
    if (Off()) return;
    // The name may come back null, which is replaced with a visible text, so the script still gets
    // a string. With audio disabled the early return above means not even that text is set.
    const char* name = AudioGroup_GetName(I(args, 0));
    RValue_SetString(&result, name != nullptr ? name : "<undefined>");
}
AUDIO_BUILTIN(GroupStopAll) {
    if (!Off()) Audio_StopGroup(I(args, 0));
}
AUDIO_BUILTIN(GroupSetGain) {
    if (!Off()) Audio_SetGroupGain(I(args, 0), F(args, 1), I(args, 2));
}

// Short form for listener 0: the script passes only the three coordinates, read from arguments 0
// to 2. ListenerSetPosition makes the same engine call but takes the listener index first, so its
// coordinates start at argument 1. The velocity and orientation routines come in the same two
// forms.
AUDIO_BUILTIN(ListenerPosition) {
    if (!Off()) Audio_SetListenerPosition(0, F(args, 0), F(args, 1), F(args, 2));
}
AUDIO_BUILTIN(ListenerVelocity) {
    if (!Off()) Audio_SetListenerVelocity(0, F(args, 0), F(args, 1), F(args, 2));
}
// Six floats go through in script order as two groups of three. Their order matters to the engine
// call, so the reads must stay in sequence with its parameters.
AUDIO_BUILTIN(ListenerOrientation) {
    if (!Off()) Audio_SetListenerOrientation(0, F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}
AUDIO_BUILTIN(ListenerSetPosition) {
    if (!Off()) Audio_SetListenerPosition(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
AUDIO_BUILTIN(ListenerSetVelocity) {
    if (!Off()) Audio_SetListenerVelocity(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
AUDIO_BUILTIN(ListenerSetOrientation) {
    // With the listener index in argument 0, the six orientation values move up by one and end at
    // argument 6, which is why the table gives this routine seven arguments and the short form
    // six.
    if (!Off())
        Audio_SetListenerOrientation(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                     F(args, 6));
}
AUDIO_BUILTIN(ListenerGetData) {
    if (!Off()) Real(result, Audio_GetListenerData(I(args, 0)));
}
AUDIO_BUILTIN(EmitterPosition) {
    if (!Off()) Audio_SetEmitterPosition(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
AUDIO_BUILTIN(EmitterVelocity) {
    if (!Off()) Audio_SetEmitterVelocity(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
// Tells a script which sound system is chosen: 1 for this engine, 0 for the older layer. With
// audio disabled neither value is written, so result stays as it was.
AUDIO_BUILTIN(System) {
    if (!Off()) Real(result, Audio_NewSystem() ? 1 : 0);
}
AUDIO_BUILTIN(EmitterCreate) {
    if (!Off()) Real(result, Audio_CreateEmitter());
}
AUDIO_BUILTIN(EmitterFree) {
    if (!Off()) Audio_FreeEmitter(I(args, 0));
}
// The argument order is sound, priority, loop. PlaySoundOn and PlaySoundAt put loop before
// priority instead, so the reads can't be copied from one play routine to another without checking
// which index is a float.
AUDIO_BUILTIN(PlaySound) {
    if (!Off()) Real(result, Audio_PlaySound(I(args, 0), F(args, 1), I(args, 2)));
}
// The emitter comes first and the sound second, the reverse of what the other play routines
// suggest. Loop is argument 2, and priority is argument 3.
AUDIO_BUILTIN(PlaySoundOn) {
    if (!Off()) Real(result, Audio_PlaySoundOn(I(args, 0), I(args, 1), I(args, 2), F(args, 3)));
}
AUDIO_BUILTIN(PlaySoundAt) {
    // Position takes arguments 1 to 3 and the falloff reference, maximum and factor take 4 to 6;
    // loop is the integer at 7 and priority the float at 8. C++ does not fix the order in which
    // these nine reads run, so none of them may depend on another.
    if (!Off())
        Real(result, Audio_PlaySoundAt(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                       F(args, 6), I(args, 7), F(args, 8)));
}
AUDIO_BUILTIN(FalloffSetModel) {
    if (!Off()) Audio_SetFalloffModel(I(args, 0));
}
// The id is passed on without looking at its kind. Sounds and voices share one id space, so 400000
// and up names one playing instance while a small number names a sound, and telling them apart is
// left to the engine. Pause, resume and the gain and pitch routines also pass the id on untouched.
AUDIO_BUILTIN(StopSound) {
    if (!Off()) Audio_StopSound(I(args, 0));
}
AUDIO_BUILTIN(PauseSound) {
    if (!Off()) Audio_PauseSound(I(args, 0));
}
AUDIO_BUILTIN(ResumeSound) {
    if (!Off()) Audio_ResumeSound(I(args, 0));
}
AUDIO_BUILTIN(PauseAll) {
    if (!Off()) Audio_PauseAll();
}
AUDIO_BUILTIN(ResumeAll) {
    if (!Off()) Audio_ResumeAll();
}
AUDIO_BUILTIN(IsPlaying) {
    if (!Off()) Real(result, Audio_IsPlaying(I(args, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(IsPaused) {
    if (!Off()) Real(result, Audio_IsPaused(I(args, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(Exists) {
    if (!Off()) Real(result, Audio_Exists(I(args, 0)) ? 1 : 0);
}
// The older one-argument form, with the engine call's first argument fixed at 0. SetMasterGain
// further down makes the same call but lets the script choose that argument.
AUDIO_BUILTIN(MasterGain) {
    if (!Off()) Audio_SetMasterGain(0, F(args, 0));
}
AUDIO_BUILTIN(EmitterExists) {
    if (!Off()) Real(result, Audio_EmitterExists(I(args, 0)) ? 1 : 0);
}
AUDIO_BUILTIN(GetType) {
    if (!Off()) Real(result, Audio_GetType(I(args, 0)));
}
AUDIO_BUILTIN(EmitterGain) {
    if (!Off()) Audio_SetEmitterGain(I(args, 0), F(args, 1));
}
AUDIO_BUILTIN(EmitterPitch) {
    if (!Off()) Audio_SetEmitterPitch(I(args, 0), F(args, 1));
}
AUDIO_BUILTIN(EmitterFalloff) {
    if (!Off()) Audio_SetEmitterFalloff(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
// Passes the script's count straight to the engine; no range is applied here, although the engine
// header declares AUDIO_MAX_SOURCES as 1024.
AUDIO_BUILTIN(ChannelNum) {
    if (!Off()) Audio_SetChannelCount(I(args, 0));
}
// The music routines keep their names callable for older scripts but only print a notice. Their
// arguments are not read, and nothing is played, stopped or changed.
AUDIO_BUILTIN(PlayMusic) {
    if (!Off()) DebugConsole->Output("audio_play_music :: deprecated function\n");
}
AUDIO_BUILTIN(StopMusic) {
    if (!Off()) DebugConsole->Output("audio_stop_music :: deprecated function\n");
}
AUDIO_BUILTIN(PauseMusic) {
    if (!Off()) DebugConsole->Output("audio_pause_music :: deprecated function\n");
}
AUDIO_BUILTIN(ResumeMusic) {
    if (!Off()) DebugConsole->Output("audio_resume_music :: deprecated function\n");
}
AUDIO_BUILTIN(MusicIsPlaying) {
    if (Off()) return;
    DebugConsole->Output("audio_music_is_playing :: deprecated function\n");
    // A script may branch on this answer, so unlike the other music routines it also sets a
    // definite 0 after printing its notice.
    Real(result, 0);
}
AUDIO_BUILTIN(MusicGain) {
    if (!Off()) DebugConsole->Output("audio_music_gain :: deprecated function\n");
}
AUDIO_BUILTIN(SoundGain) {
    // The last argument is the length of the fade in milliseconds, not in frames; the engine has
    // Audio_FadeFrames to convert such a length at the current room's speed. Passing a frame count
    // here would make the fade far too short.
    if (!Off()) Audio_SetSoundGain(I(args, 0), QVGF(args, 1), I(args, 2));
}
AUDIO_BUILTIN(SoundPitch) {
    if (!Off()) Audio_SetSoundPitch(I(args, 0), QVGF(args, 1));
}
AUDIO_BUILTIN(StopAll) {
    // The false asks for a stop that is not immediate, the same flag that Audio_StopVoice takes.
    // Scripts have no argument to choose the immediate form.
    if (!Off()) Audio_StopAll(false);
}
AUDIO_BUILTIN(SoundLength) {
    if (!Off()) Real(result, Audio_GetSoundLength(I(args, 0)));
}
AUDIO_BUILTIN(EmitterGetGain) {
    if (!Off()) Real(result, Audio_GetEmitterGain(I(args, 0)));
}
AUDIO_BUILTIN(EmitterGetPitch) {
    if (!Off()) Real(result, Audio_GetEmitterPitch(I(args, 0)));
}

// One body serves the six component getters. Both parameters are fixed at compile time: axis picks
// the element, 0 for x, 1 for y and 2 for z, and velocity picks which vector is fetched.
// EmitterComponent<2, true> therefore returns the z velocity. Axis must stay within 0 to 2,
// because it indexes a three-element array.
template <int axis, bool velocity>
BUILTIN_ROUTINE(EmitterComponent) {
    if (Off()) return;
    float v[3];
    // The engine hands out a whole vector, so the three components are fetched on each call and
    // two are dropped. A script that reads x, y and z makes three separate fetches.
    if (velocity)
        Audio_GetEmitterVelocity(I(args, 0), v);
    else
        Audio_GetEmitterPosition(I(args, 0), v);
    Real(result, v[axis]);
}
// These names give each instantiation the F_Audio form used by the table. They must be constexpr
// because the table passes them as template arguments to Builtin_Args, which accepts only
// compile-time constants.
constexpr TRoutine F_AudioEmitterGetX = EmitterComponent<0, false>;
constexpr TRoutine F_AudioEmitterGetY = EmitterComponent<1, false>;
constexpr TRoutine F_AudioEmitterGetZ = EmitterComponent<2, false>;
constexpr TRoutine F_AudioEmitterGetVx = EmitterComponent<0, true>;
constexpr TRoutine F_AudioEmitterGetVy = EmitterComponent<1, true>;
constexpr TRoutine F_AudioEmitterGetVz = EmitterComponent<2, true>;

// The general form of MasterGain: argument 0 is passed through instead of being fixed at 0, and
// the gain moves to argument 1.
AUDIO_BUILTIN(SetMasterGain) {
    if (!Off()) Audio_SetMasterGain(I(args, 0), F(args, 1));
}
AUDIO_BUILTIN(GetMasterGain) {
    if (!Off()) Real(result, Audio_GetMasterGain(I(args, 0)));
}
AUDIO_BUILTIN(SoundGetGain) {
    if (!Off()) Real(result, Audio_GetSoundGain(I(args, 0)));
}
AUDIO_BUILTIN(SoundGetPitch) {
    if (!Off()) Real(result, Audio_GetSoundPitch(I(args, 0)));
}
AUDIO_BUILTIN(GetName) {
    if (!Off()) RValue_SetString(&result, Audio_GetName(I(args, 0)));
}
AUDIO_BUILTIN(SoundSetTrackPosition) {
    // The position is in seconds, as is what GetTrackPos and GetSoundLength return, so a script
    // can compare the three without converting.
    if (!Off()) Audio_SetTrackPosition(I(args, 0), QVGF(args, 1));
}
AUDIO_BUILTIN(SoundGetTrackPosition) {
    if (!Off()) Real(result, Audio_GetTrackPos(I(args, 0)));
}
AUDIO_BUILTIN(SoundGetListenerMask) {
    if (!Off()) Real(result, Audio_GetVoiceListenerMask(I(args, 0)));
}
AUDIO_BUILTIN(SoundSetListenerMask) {
    // The mask is read as a real and then made unsigned. A mask with the top bit set, 2147483648,
    // fits uint32_t but not the signed 32-bit integer that I() returns, so reading it with I()
    // could lose that bit. The emitter and global mask setters do the same.
    if (!Off()) Audio_SetVoiceListenerMask(I(args, 0), static_cast<uint32_t>(QVGR(args, 1)));
}
AUDIO_BUILTIN(EmitterGetListenerMask) {
    if (!Off()) Real(result, Audio_GetEmitterListenerMask(I(args, 0)));
}
AUDIO_BUILTIN(EmitterSetListenerMask) {
    if (!Off()) Audio_SetEmitterListenerMask(I(args, 0), static_cast<uint32_t>(QVGR(args, 1)));
}
AUDIO_BUILTIN(GetListenerMask) {
    if (!Off()) Real(result, Audio_GetListenerMask());
}
AUDIO_BUILTIN(SetListenerMask) {
    // There is no id in this form, so the mask is argument 0, where the voice and emitter setters
    // have it at argument 1.
    if (!Off()) Audio_SetListenerMask(static_cast<uint32_t>(QVGR(args, 0)));
}
AUDIO_BUILTIN(GetListenerInfo) {
    if (!Off()) Real(result, Audio_GetListenerInfo(I(args, 0)));
}
AUDIO_BUILTIN(GetListenerCount) {
    if (!Off()) Real(result, Audio_GetListenerCount());
}
AUDIO_BUILTIN(Debug) {
    // The overlay choice is a single value that is overwritten, not a set of flags. A positive
    // argument selects the audio overlay in place of whatever was shown, and 0 or a negative one
    // clears the choice, even if another overlay had been selected.
    if (!Off()) Runner_Options().debugOverlay = I(args, 0) > 0 ? RUNNER_OVERLAY_AUDIO : 0;
}

// Each row holds the script name, the routine and an argument count. Where a routine starts
// reading a further argument, both numbers in its row need to follow: audio_play_sound_at reads
// args[0] to args[8] and has 9 twice. The sound_effect_ and sound_3d_ rows share one routine,
// F_SoundPrepareOnly, and wrap it with 1 while declaring their full counts, such as 8 for chorus.
// Rows must keep their places, so new ones should not be inserted between existing ones.
const BuiltinTableEntry kSoundFunctions[] = {
    {"sound_play", Builtin_Args<1, F_SoundPlay>, 1},
    {"sound_loop", Builtin_Args<1, F_SoundLoop>, 1},
    {"sound_stop", Builtin_Args<1, F_SoundStop>, 1},
    {"sound_stop_all", F_SoundStopAll, 0},
    {"sound_isplaying", Builtin_Args<1, F_SoundIsPlaying>, 1},
    {"sound_volume", Builtin_Args<2, F_SoundVolume>, 2},
    {"sound_fade", Builtin_Args<3, F_SoundFade>, 3},
    {"sound_pan", Builtin_Args<2, F_SoundPan>, 2},
    {"sound_background_tempo", Builtin_Args<1, F_SoundBackgroundTempo>, 1},
    {"sound_global_volume", Builtin_Args<1, F_SoundGlobalVolume>, 1},
    {"sound_set_search_directory", Builtin_Args<1, F_SoundSetSearchDirectory>, 1},
    {"sound_effect_set", Builtin_Args<1, F_SoundPrepareOnly>, 2},
    {"sound_effect_chorus", Builtin_Args<1, F_SoundPrepareOnly>, 8},
    {"sound_effect_compressor", Builtin_Args<1, F_SoundPrepareOnly>, 7},
    {"sound_effect_echo", Builtin_Args<1, F_SoundPrepareOnly>, 6},
    {"sound_effect_flanger", Builtin_Args<1, F_SoundPrepareOnly>, 8},
    {"sound_effect_gargle", Builtin_Args<1, F_SoundPrepareOnly>, 3},
    {"sound_effect_equalizer", Builtin_Args<1, F_SoundPrepareOnly>, 4},
    {"sound_effect_reverb", Builtin_Args<1, F_SoundPrepareOnly>, 5},
    {"sound_3d_set_sound_position", Builtin_Args<1, F_SoundPrepareOnly>, 4},
    {"sound_3d_set_sound_velocity", Builtin_Args<1, F_SoundPrepareOnly>, 4},
    {"sound_3d_set_sound_distance", Builtin_Args<1, F_SoundPrepareOnly>, 3},
    {"sound_3d_set_sound_cone", Builtin_Args<1, F_SoundPrepareOnly>, 7},
    {"cd_init", Builtin_Args<0, F_CdInit>, 0},
    {"cd_present", Builtin_Args<0, F_CdPresent>, 0},
    {"cd_number", Builtin_Args<0, F_CdNumber>, 0},
    {"cd_playing", Builtin_Args<0, F_CdPlaying>, 0},
    {"cd_paused", Builtin_Args<0, F_CdPaused>, 0},
    {"cd_track", Builtin_Args<0, F_CdTrack>, 0},
    {"cd_length", Builtin_Args<0, F_CdLength>, 0},
    {"cd_track_length", Builtin_Args<1, F_CdTrackLength>, 1},
    {"cd_position", Builtin_Args<0, F_CdPosition>, 0},
    {"cd_track_position", Builtin_Args<0, F_CdTrackPosition>, 0},
    {"cd_play", Builtin_Args<2, F_CdPlay>, 2},
    {"cd_stop", Builtin_Args<0, F_CdStop>, 0},
    {"cd_pause", Builtin_Args<0, F_CdPause>, 0},
    {"cd_resume", Builtin_Args<0, F_CdResume>, 0},
    {"cd_set_position", Builtin_Args<1, F_CdSetPosition>, 1},
    {"cd_set_track_position", Builtin_Args<1, F_CdSetTrackPosition>, 1},
    {"cd_open_door", Builtin_Args<0, F_CdOpenDoor>, 0},
    {"cd_close_door", Builtin_Args<0, F_CdCloseDoor>, 0},
    {"MCI_command", Builtin_Args<1, F_MciCommand>, 1},
    {"audio_listener_position", Builtin_Args<3, F_AudioListenerPosition>, 3},
    {"audio_listener_velocity", Builtin_Args<3, F_AudioListenerVelocity>, 3},
    {"audio_listener_orientation", Builtin_Args<6, F_AudioListenerOrientation>, 6},
    {"audio_emitter_position", Builtin_Args<4, F_AudioEmitterPosition>, 4},
    {"audio_emitter_velocity", Builtin_Args<4, F_AudioEmitterVelocity>, 4},
    {"audio_system", F_AudioSystem, 0},
    {"audio_emitter_create", F_AudioEmitterCreate, 0},
    {"audio_emitter_free", Builtin_Args<1, F_AudioEmitterFree>, 1},
    {"audio_play_sound", Builtin_Args<3, F_AudioPlaySound>, 3},
    {"audio_play_sound_on", Builtin_Args<4, F_AudioPlaySoundOn>, 4},
    {"audio_play_sound_at", Builtin_Args<9, F_AudioPlaySoundAt>, 9},
    {"audio_falloff_set_model", Builtin_Args<1, F_AudioFalloffSetModel>, 1},
    {"audio_stop_sound", Builtin_Args<1, F_AudioStopSound>, 1},
    {"audio_pause_sound", Builtin_Args<1, F_AudioPauseSound>, 1},
    {"audio_resume_sound", Builtin_Args<1, F_AudioResumeSound>, 1},
    {"audio_pause_all", F_AudioPauseAll, 0},
    {"audio_resume_all", F_AudioResumeAll, 0},
    {"audio_is_playing", Builtin_Args<1, F_AudioIsPlaying>, 1},
    {"audio_is_paused", Builtin_Args<1, F_AudioIsPaused>, 1},
    {"audio_exists", Builtin_Args<1, F_AudioExists>, 1},
    {"audio_master_gain", Builtin_Args<1, F_AudioMasterGain>, 1},
    {"audio_emitter_exists", Builtin_Args<1, F_AudioEmitterExists>, 1},
    {"audio_get_type", Builtin_Args<1, F_AudioGetType>, 1},
    {"audio_emitter_gain", Builtin_Args<2, F_AudioEmitterGain>, 2},
    {"audio_emitter_pitch", Builtin_Args<2, F_AudioEmitterPitch>, 2},
    {"audio_emitter_falloff", Builtin_Args<4, F_AudioEmitterFalloff>, 4},
    {"audio_channel_num", Builtin_Args<1, F_AudioChannelNum>, 1},
    {"audio_play_music", Builtin_Args<2, F_AudioPlayMusic>, 2},
    {"audio_stop_music", F_AudioStopMusic, 0},
    {"audio_pause_music", F_AudioPauseMusic, 0},
    {"audio_resume_music", F_AudioResumeMusic, 0},
    {"audio_music_is_playing", F_AudioMusicIsPlaying, 0},
    {"audio_music_gain", Builtin_Args<2, F_AudioMusicGain>, 2},
    {"audio_sound_gain", Builtin_Args<3, F_AudioSoundGain>, 3},
    {"audio_sound_pitch", Builtin_Args<2, F_AudioSoundPitch>, 2},
    {"audio_stop_all", F_AudioStopAll, 0},
    {"audio_sound_length", Builtin_Args<1, F_AudioSoundLength>, 1},
    {"audio_emitter_get_gain", Builtin_Args<1, F_AudioEmitterGetGain>, 1},
    {"audio_emitter_get_pitch", Builtin_Args<1, F_AudioEmitterGetPitch>, 1},
    {"audio_emitter_get_x", Builtin_Args<1, F_AudioEmitterGetX>, 1},
    {"audio_emitter_get_y", Builtin_Args<1, F_AudioEmitterGetY>, 1},
    {"audio_emitter_get_z", Builtin_Args<1, F_AudioEmitterGetZ>, 1},
    {"audio_emitter_get_vx", Builtin_Args<1, F_AudioEmitterGetVx>, 1},
    {"audio_emitter_get_vy", Builtin_Args<1, F_AudioEmitterGetVy>, 1},
    {"audio_emitter_get_vz", Builtin_Args<1, F_AudioEmitterGetVz>, 1},
    {"audio_listener_set_position", Builtin_Args<4, F_AudioListenerSetPosition>, 4},
    {"audio_listener_set_velocity", Builtin_Args<4, F_AudioListenerSetVelocity>, 4},
    {"audio_listener_set_orientation", Builtin_Args<7, F_AudioListenerSetOrientation>, 7},
    {"audio_listener_get_data", Builtin_Args<1, F_AudioListenerGetData>, 1},
    {"audio_set_master_gain", Builtin_Args<2, F_AudioSetMasterGain>, 2},
    {"audio_get_master_gain", Builtin_Args<1, F_AudioGetMasterGain>, 1},
    {"audio_sound_get_gain", Builtin_Args<1, F_AudioSoundGetGain>, 1},
    {"audio_sound_get_pitch", Builtin_Args<1, F_AudioSoundGetPitch>, 1},
    {"audio_get_name", Builtin_Args<1, F_AudioGetName>, 1},
    {"audio_sound_set_track_position", Builtin_Args<2, F_AudioSoundSetTrackPosition>, 2},
    {"audio_sound_get_track_position", Builtin_Args<1, F_AudioSoundGetTrackPosition>, 1},
    {"audio_group_load", Builtin_Args<1, F_AudioGroupLoad>, 1},
    {"audio_group_unload", Builtin_Args<1, F_AudioGroupUnload>, 1},
    {"audio_group_is_loaded", Builtin_Args<1, F_AudioGroupIsLoaded>, 1},
    {"audio_group_load_progress", Builtin_Args<1, F_AudioGroupLoadProgress>, 1},
    {"audio_group_name", Builtin_Args<1, F_AudioGroupName>, 1},
    {"audio_group_stop_all", Builtin_Args<1, F_AudioGroupStopAll>, 1},
    {"audio_group_set_gain", Builtin_Args<3, F_AudioGroupSetGain>, 3},
    {"audio_create_buffer_sound", Builtin_Args<6, F_AudioCreateBufferSound>, 6},
    {"audio_free_buffer_sound", Builtin_Args<1, F_AudioFreeBufferSound>, 1},
    {"audio_create_play_queue", Builtin_Args<3, F_AudioCreatePlayQueue>, 3},
    {"audio_free_play_queue", Builtin_Args<1, F_AudioFreePlayQueue>, 1},
    {"audio_queue_sound", Builtin_Args<4, F_AudioQueueSound>, 4},
    {"audio_start_recording", Builtin_Args<1, F_AudioStartRecording>, 1},
    {"audio_stop_recording", Builtin_Args<1, F_AudioStopRecording>, 1},
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0},
    {"audio_get_recorder_info", Builtin_Args<1, F_AudioGetRecorderInfo>, 1},
    {"audio_sound_get_listener_mask", Builtin_Args<1, F_AudioSoundGetListenerMask>, 1},
    {"audio_sound_set_listener_mask", Builtin_Args<2, F_AudioSoundSetListenerMask>, 2},
    {"audio_emitter_get_listener_mask", Builtin_Args<1, F_AudioEmitterGetListenerMask>, 1},
    {"audio_emitter_set_listener_mask", Builtin_Args<2, F_AudioEmitterSetListenerMask>, 2},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0},
    {"audio_set_listener_mask", Builtin_Args<1, F_AudioSetListenerMask>, 1},
    {"audio_get_listener_info", Builtin_Args<1, F_AudioGetListenerInfo>, 1},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0},
    {"audio_create_sync_group", Builtin_Args<1, F_AudioCreateSyncGroup>, 1},
    {"audio_destroy_sync_group", Builtin_Args<1, F_AudioDestroySyncGroup>, 1},
    {"audio_play_in_sync_group", Builtin_Args<4, F_AudioPlayInSyncGroup>, 4},
    {"audio_start_sync_group", Builtin_Args<1, F_AudioStartSyncGroup>, 1},
    {"audio_pause_sync_group", Builtin_Args<1, F_AudioPauseSyncGroup>, 1},
    {"audio_resume_sync_group", Builtin_Args<1, F_AudioResumeSyncGroup>, 1},
    {"audio_stop_sync_group", Builtin_Args<1, F_AudioStopSyncGroup>, 1},
    {"audio_sync_group_get_track_pos", Builtin_Args<1, F_AudioSyncGroupGetTrackPos>, 1},
    {"audio_sync_group_debug", Builtin_Args<1, F_AudioSyncGroupDebug>, 1},
    {"audio_sync_group_is_playing", Builtin_Args<1, F_AudioSyncGroupIsPlaying>, 1},
    {"audio_create_stream", Builtin_Args<1, F_AudioCreateStream>, 1},
    {"audio_destroy_stream", Builtin_Args<1, F_AudioDestroyStream>, 1},
    {"audio_debug", Builtin_Args<1, F_AudioDebug>, 1},
};

}  // namespace

// The one entry point that other code can reach, since the routines and the table sit in an
// unnamed namespace. It does not look at the disabled flag: the names are registered with audio
// off as well, so scripts that use them still resolve and the order stays the same. The table has
// static storage, so its rows and name strings last until the program ends.
void Sound_RegisterFunctions() {
    Builtin_RegisterTable(kSoundFunctions);
}
