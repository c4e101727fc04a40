// The audio device behind the engine: one OpenAL device and context (the
// default output, or a loopback device that renders on request), the source,
// buffer and listener calls the engine makes, WAV images turned into buffers
// by the utility library, and capture devices. Nothing outside this folder
// includes the OpenAL headers; the enums below stand for their constants.
#pragma once

#include <cstddef>
#include <cstdint>

enum class AudioParam {
    SourceRelative,
    Gain,
    Pitch,
    MaxDistance,
    ReferenceDistance,
    RolloffFactor,
    Position,
    Velocity,
    Buffer,
    Looping,
    SecOffset,
    SampleOffset,
    BuffersQueued,
    BuffersProcessed,
    State,
};

enum class AudioSourceState { Initial, Playing, Paused, Stopped };

enum class AudioBufferParam { Size, Bits, Channels, Frequency };

enum class AudioDistanceModel {
    None,
    Inverse,
    InverseClamped,
    Linear,
    LinearClamped,
    Exponent,
    ExponentClamped,
};

// ---- Device ----
// The default output device with room for 4096 mono sources and the utility
// library started on its context; false (nothing open) when there is none.
bool AudioDevice_Open();
// Starts opening that device on a thread of its own, so that probing the
// sound system overlaps the rest of the start-up. Every call below waits for
// it first, so AudioDevice_Open then answers as it would have on its own.
// Where neither ALSOFT_DRIVERS nor a settings file of OpenAL Soft names the
// back ends and no JACK server runs, this and AudioDevice_Open set
// ALSOFT_DRIVERS so that the sound servers are asked before JACK.
void AudioDevice_OpenInBackground();
// A loopback device rendering stereo 32-bit float at the given rate; the
// output only advances when AudioDevice_Render is called.
bool AudioDevice_OpenLoopback(int sampleRate);
// Renders frames (two floats each) into out; false without a loopback device.
bool AudioDevice_Render(float* out, int frames);
void AudioDevice_Close();
// For a process that ends right after its sounds are shut down: the next
// AudioDevice_Close leaves the OpenAL device and context, silenced, for the
// process's end to take instead of waiting for their threads to stop; from
// then on every call below answers as without a device. Not undone: nothing
// may open a device after it.
void AudioDevice_LeaveOpen();
bool AudioDevice_IsOpen();
bool AudioDevice_IsLoopback();

// ---- Errors ----
// The pending OpenAL error, cleared (0 when none or no device).
int AudioAL_GetError();
const char* AudioAL_ErrorText(int error);

// ---- Sources ----
// Generates up to n sources into names; the count made. OpenAL is asked for
// the whole block first, then one at a time when it refuses; *wholeError is
// the error of the refused block (0 when it was granted).
int AudioAL_GenSources(int n, uint32_t* names, int* wholeError);
void AudioAL_DeleteSources(int n, const uint32_t* names);
void AudioAL_SourceF(uint32_t source, AudioParam param, float value);
void AudioAL_Source3F(uint32_t source, AudioParam param, float x, float y, float z);
void AudioAL_SourceI(uint32_t source, AudioParam param, int32_t value);
float AudioAL_GetSourceF(uint32_t source, AudioParam param);
int32_t AudioAL_GetSourceI(uint32_t source, AudioParam param);
AudioSourceState AudioAL_GetSourceState(uint32_t source);
void AudioAL_Play(uint32_t source);
void AudioAL_Stop(uint32_t source);
void AudioAL_Pause(uint32_t source);

// ---- Buffers ----
// A buffer from a whole WAV file image; false with *alutError or *alError set
// when either library refuses it.
bool AudioAL_BufferFromWav(const uint8_t* bytes, size_t length, uint32_t* buffer, int* alutError, int* alError);
const char* AudioAL_UtilityErrorText(int error);
// A buffer of 16-bit signed samples (mono or stereo); false on an error.
bool AudioAL_BufferFromPcm16(const int16_t* samples, size_t frames, int channels, int rate, uint32_t* buffer);
bool AudioAL_IsBuffer(uint32_t buffer);
void AudioAL_DeleteBuffer(uint32_t buffer);
int32_t AudioAL_GetBufferI(uint32_t buffer, AudioBufferParam param);
// Buffers that streaming refills: generated empty, given 16-bit samples
// (mono for one channel, else stereo) and queued on a source. Errors stay
// pending for the caller's check.
bool AudioAL_GenBuffers(int n, uint32_t* names);
void AudioAL_DeleteBuffers(int n, const uint32_t* names);
void AudioAL_BufferData(uint32_t buffer, int channels, const void* samples, size_t bytes, int rate);
void AudioAL_QueueBuffers(uint32_t source, int n, const uint32_t* names);
void AudioAL_UnqueueBuffers(uint32_t source, int n, uint32_t* names);

// ---- Listener and distance ----
void AudioAL_Listener3F(AudioParam param, float x, float y, float z);
void AudioAL_ListenerOrientation(const float values[6]);
void AudioAL_ListenerGain(float gain);
float AudioAL_GetListenerGain();
void AudioAL_SetDistanceModel(AudioDistanceModel model);
AudioDistanceModel AudioAL_GetDistanceModel();

// ---- Capture ----
// A capture back end: the OpenAL one, or a fake that tests fill. Devices
// deliver mono signed 16-bit samples.
struct AudioCaptureBackend {
    int (*deviceCount)() = nullptr;
    const char* (*deviceName)(int index) = nullptr;
    // A handle (>= 0) or -1; the device keeps two seconds of samples.
    int (*open)(int index, int sampleRate) = nullptr;
    void (*start)(int handle) = nullptr;
    void (*stop)(int handle) = nullptr;
    void (*close)(int handle) = nullptr;
    // Samples waiting (never more than the device keeps).
    int (*available)(int handle) = nullptr;
    // Reads up to max samples; the count read.
    int (*read)(int handle, int16_t* out, int max) = nullptr;
};
// Installs a backend (the previous one returned); the default is OpenAL's.
AudioCaptureBackend AudioCapture_SetBackend(const AudioCaptureBackend& backend);
const AudioCaptureBackend& AudioCapture_Backend();
// The OpenAL capture backend itself.
AudioCaptureBackend AudioCapture_OpenALBackend();
