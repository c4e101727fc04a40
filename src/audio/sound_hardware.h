// The older sound layer's hardware object, created in both systems: its
// start brings the audio device and its utility library up, its per-frame
// tick runs the older layer's fades, and its stop shuts the engine down and
// closes the device.
#pragma once

#include <cstddef>
#include <cstdint>

struct SoundBufferRecord;

class SoundHardware {
public:
    void Init();
    void Quit();
    bool Started() const { return m_started; }

    // A buffer record of a WAV image with its four sources, or null when the
    // data is refused (logged).
    SoundBufferRecord* Load(const uint8_t* bytes, size_t length);
    // Deletes the record's sources and buffer, then the record.
    void Free(SoundBufferRecord* record);
    // Plays on the record's next source, so that plays in a row overlap.
    void Play(SoundBufferRecord* record, bool loop);
    void Stop(SoundBufferRecord* record);
    bool Playing(SoundBufferRecord* record);
    // Used by later plays and by running fades.
    void SetMasterVolume(float volume) { masterVolume = volume; }
    // Fades the record, or the music when record is null, to the volume over
    // the milliseconds counted in frames of the current room.
    void SetVolume(SoundBufferRecord* record, float volume, int32_t milliseconds);
    void PlayMP3(const char* name, bool loop);
    // The same with ".mid" or ".midi" at the end of the name replaced by ".mp3".
    void PlayMIDI(const char* name, bool loop);
    void StopMusic();
    bool PlayingMP3();
    void Tick();

    float masterVolume = 1.0f;

private:
    bool m_started = false;
};

SoundHardware* Sound_Hardware();
// Creates and starts the hardware object, then the engine on it.
void Sound_InitHardware();
// The preparation step: hardware, engine, then the sounds.
void Sound_Prepare();
// Once per frame, before the step.
void Sound_Update();
// Shut-down: the hardware object stops (the engine with it).
void Sound_Quit();
// Free-all: whatever the audio tables still hold.
void Audio_FreeAll();
// Connects the engine to the runner: chunk readers, frame and start-up hooks.
void Audio_InstallRunnerHooks();
