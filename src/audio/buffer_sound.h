// Buffer sounds: sounds made at run time from PCM bytes in a game buffer,
// played like any sound under ids AUDIO_BUFFER_SOUND_BASE + slot. While one
// exists its game buffer's use count is one higher, so the buffer cannot be
// deleted under it.
#pragma once

#include <cstdint>

struct CSoundAsset;

// Game buffer sample formats a buffer sound takes (buffer_u8, buffer_s16).
constexpr int32_t AUDIO_FORMAT_U8 = 1;
constexpr int32_t AUDIO_FORMAT_S16 = 4;
// Channel kinds: audio_mono, audio_stereo, audio_3d.
constexpr int32_t AUDIO_MONO = 0;
constexpr int32_t AUDIO_STEREO = 1;
constexpr int32_t AUDIO_3D = 2;
// The table stops here so that ids stay below the play-queue range.
constexpr int32_t AUDIO_MAX_BUFFER_SOUNDS = 100000;

// The new buffer sound's id, or -1. A length of 0 takes everything from the
// offset to the end of the buffer's used data; the length is cut to whole
// sample frames.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int64_t offset, int64_t length,
                                int32_t channels);
// 1 when id named a buffer sound (its voices stopped, the record freed), else 0.
int32_t Audio_FreeBufferSound(int32_t id);
// The game buffer a buffer sound was made from (-1 when id names none).
int32_t Audio_BufferSoundSource(int32_t id);
// The id of the buffer sound holding an OpenAL buffer (-1 when none does).
int32_t Audio_FindBufferSoundByAlBuffer(uint32_t alBuffer);

// The table as the engine sees it (null for an empty slot).
CSoundAsset* BufferSound_At(int index);
int BufferSound_TableSize();
// Frees every buffer sound (end of the game).
void BufferSound_FreeAll();
// Lets the engine find buffer sounds by id.
void BufferSound_InstallHooks();
