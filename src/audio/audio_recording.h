// Recording: mono 16-bit audio at 16,000 Hz captured from a capture device
// and handed to the game in new buffers with asynchronous event 73, once more
// than a tenth of a second of samples waits.
#pragma once

#include <cstdint>

constexpr int32_t AUDIO_RECORDING_EVENT = 73;
constexpr int32_t AUDIO_RECORDING_RATE = 16000;
// Samples the capture device holds before it drops the oldest.
constexpr int32_t AUDIO_RECORDING_RING = 32000;

// Reads the capture-device list afresh; the other operations use the list as
// this call last read it.
int32_t Audio_GetRecorderCount();
// A new ds map {name, index, data_format, sample_rate, channels}, or -1.
int32_t Audio_GetRecorderInfo(int32_t device);
// The recording channel now capturing the device, or -1.
int32_t Audio_StartRecording(int32_t device);
// 0 when the channel was recording (it is closed), else -1.
int32_t Audio_StopRecording(int32_t channel);
// Posts what each recording channel has captured (once per tick).
void Audio_RecordingTick();

// Recording channels open (tests).
int Recording_ChannelCount();
// Stops and closes every channel and empties the name list (end of the game).
void Recording_FreeAll();
// Lets the engine deliver captured samples each tick.
void Recording_InstallHooks();
