// Game controllers and joysticks through SDL2, in the terms the runner's
// gamepad and joystick code uses. SDL's headers stay inside this folder.
//
// Pads are four slots, like XInput's user indices: a controller SDL finds
// takes the first free slot and keeps it until it goes away. The state of a
// pad comes back in XInput's layout (button bits, 0..255 triggers, signed
// 16-bit thumbs with y pointing up). Joysticks are every device SDL lists, in
// its order, with WinMM's ranges (axes 0..65535 growing right and down, the
// hat in hundredths of degrees, 65535 centred). Main thread only.
#pragma once

#include <cstdint>

constexpr int SDLPAD_SLOTS = 4;

// XInput's button bits.
enum : uint16_t {
    SDLPAD_DPAD_UP = 0x0001,
    SDLPAD_DPAD_DOWN = 0x0002,
    SDLPAD_DPAD_LEFT = 0x0004,
    SDLPAD_DPAD_RIGHT = 0x0008,
    SDLPAD_START = 0x0010,
    SDLPAD_BACK = 0x0020,
    SDLPAD_LEFT_THUMB = 0x0040,
    SDLPAD_RIGHT_THUMB = 0x0080,
    SDLPAD_LEFT_SHOULDER = 0x0100,
    SDLPAD_RIGHT_SHOULDER = 0x0200,
    SDLPAD_A = 0x1000,
    SDLPAD_B = 0x2000,
    SDLPAD_X = 0x4000,
    SDLPAD_Y = 0x8000,
};

struct SdlPadState {
    uint16_t buttons;
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t thumbLX;
    int16_t thumbLY;
    int16_t thumbRX;
    int16_t thumbRY;
};

// Starts SDL's controller and joystick subsystems; false when they cannot run.
bool SdlPad_Init();
// Puts the start off until a query first needs a device: starting scans the
// machine's input devices, which a game that never reads one need not wait
// for. Any query below starts them then, once; SdlPad_Init starts them at once.
void SdlPad_InitOnFirstUse();
// Closes every device and stops the subsystems this module started.
void SdlPad_Quit();
// Lets SDL find devices that arrived or left; true when the device list
// changed since the last call (the stand-in for a device-change message).
bool SdlPad_DevicesChanged();
// Fills free slots with new controllers and empties slots whose controller
// went away. Values are not read.
void SdlPad_Scan();
// False when no controller holds the slot (or it was unplugged).
bool SdlPad_Connected(int slot);
bool SdlPad_GetState(int slot, SdlPadState* out);
// The XInput device subtype the controller corresponds to (1 gamepad,
// 2 wheel, 3 arcade stick, 4 flight stick, 5 dance pad, 6 guitar, 8 drum
// kit), 0 when none fits.
int SdlPad_Subtype(int slot);
// Motor speeds 0..65535; lasts until the next call.
void SdlPad_SetVibration(int slot, uint16_t left, uint16_t right);

struct SdlJoystickCaps {
    char name[260];
    int axes;
    int buttons;
    bool hasPov;
    // Axes beyond x and y, or a hat: WinMM's capability word is not zero.
    bool anyCaps;
};
struct SdlJoystickPosition {
    // 0..65535 each; an axis the device lacks reads its centre.
    uint32_t x, y, z, r, u, v;
    uint32_t buttons;
    // Hundredths of degrees clockwise from up; 65535 when centred.
    uint32_t pov;
};
// Device `index` of SDL's list (0 first); false when there is none.
bool SdlJoystick_Caps(int index, SdlJoystickCaps* out);
bool SdlJoystick_Position(int index, SdlJoystickPosition* out);

// ---- Virtual devices, for tests ----

// A virtual game controller; its device index, -1 on failure.
int SdlPad_AttachVirtual();
bool SdlPad_DetachVirtual(int deviceIndex);
// SDL's own axis and button numbering (SDL_CONTROLLER_AXIS_*, _BUTTON_*):
// axes take raw joystick values, -32768..32767 with y down; for a trigger
// that range runs from released to fully pulled.
bool SdlPad_SetVirtualAxis(int deviceIndex, int axis, int16_t value);
bool SdlPad_SetVirtualButton(int deviceIndex, int button, bool down);
// A virtual joystick with that many axes, buttons and hats.
int SdlJoystick_AttachVirtual(int axes, int buttons, int hats);
bool SdlJoystick_SetVirtualAxis(int deviceIndex, int axis, int16_t value);
bool SdlJoystick_SetVirtualButton(int deviceIndex, int button, bool down);
// value: SDL's hat bits (1 up, 2 right, 4 down, 8 left).
bool SdlJoystick_SetVirtualHat(int deviceIndex, int hat, uint8_t value);
