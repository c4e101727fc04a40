// The older sound layer's hardware object, created in both systems: its
// start brings the audio device and its utility library up, and its stop
// shuts the engine down and closes the device.
#pragma once

class SoundHardware {
public:
    void Init();
    void Quit();
    bool Started() const { return m_started; }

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
