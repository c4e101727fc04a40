/*
 * Reads game controllers and plain joysticks through SDL and turns their values into XInput-style
 * pad states and unsigned joystick positions. Controllers live in a fixed set of slots that
 * SdlPad_Scan fills and frees; the joystick queries and the virtual-device setters instead open
 * devices by index and keep the handles in a map. Both sides share one start of the SDL
 * subsystems, which can be put off until a call first needs it. A caller polls
 * SdlPad_DevicesChanged, scans when it reports true, then reads the slots; SdlPad_Quit closes the
 * handles and stops the subsystems.
 */
#include "platform/sdl/sdl_gamepad.h"

#include <SDL.h>

#include <cstring>
#include <map>

namespace {

bool g_started = false;
// Set while a start has been asked for but not yet made; Started() makes it.
bool g_deferred = false;
// Owned handles; null marks a free slot. A controller that was unplugged stays here, detached,
// until the next SdlPad_Scan closes it.
SDL_GameController* g_slots[SDLPAD_SLOTS] = {};
// Device count at the last check or scan. No real count is -1, so the first check after a start
// reports a change.
int g_lastDeviceCount = -1;
// Joysticks opened for the legacy queries and the virtual devices of tests,
// by SDL instance id.
std::map<SDL_JoystickID, SDL_Joystick*> g_joysticks;

// The subsystems run, started now when their start was put off.
bool Started() {
    // The flag is cleared before the attempt, so a failed start is not repeated on each call; only
    // a new SdlPad_Init or SdlPad_InitOnFirstUse tries again.
    if (g_deferred) {
        g_deferred = false;
        SdlPad_Init();
    }
    return g_started;
}

// Opens a device once and hands out the same handle afterwards. The key is the instance id because
// device indexes shift when devices come and go. The handle belongs to the map, so callers must
// not close it.
SDL_Joystick* JoystickAt(int index) {
    if (!Started() || index < 0 || index >= SDL_NumJoysticks()) return nullptr;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    auto found = g_joysticks.find(id);
    if (found != g_joysticks.end()) return found->second;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (joystick != nullptr) g_joysticks[id] = joystick;
    return joystick;
}

// Lets SdlPad_Scan skip a controller that already has a slot, which would otherwise be opened into
// a second one.
bool SlotHolds(SDL_JoystickID id) {
    for (SDL_GameController* controller : g_slots) {
        if (controller != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == id)
            return true;
    }
    return false;
}

// -32768 has no positive counterpart in 16 bits, so it becomes 32767.
int16_t Negate(int16_t value) {
    return value == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-value);
}

// SDL's 0..32767 trigger onto XInput's byte: 128 steps of SDL's to one of
// XInput's, rounded, so SDL's middle (16383) is XInput's halfway 128.
uint8_t TriggerByte(int16_t value) {
    if (value <= 0) return 0;
    // 16383 + 64 = 16447, and divided by 128 that is 128. Full travel, 32767, comes out as 256 and
    // needs the clamp to 255.
    const int32_t byte = (static_cast<int32_t>(value) + 64) / 128;
    return static_cast<uint8_t>(byte > 255 ? 255 : byte);
}

// Shifts SDL's signed range to 0..65535: -32768 becomes 0 and 0 becomes 32768. An axis the device
// lacks reads 32767, about the middle, so it looks at rest.
uint32_t AxisPosition(SDL_Joystick* joystick, int axis) {
    if (axis >= SDL_JoystickNumAxes(joystick)) return 32767;
    return static_cast<uint32_t>(static_cast<int32_t>(SDL_JoystickGetAxis(joystick, axis)) + 32768);
}

// The angle is in hundredths of a degree, clockwise from up. 65535 stands for a centred hat, since
// 0 already means up.
uint32_t HatHundredths(uint8_t hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return 65535;
    }
}

}  // namespace

bool SdlPad_Init() {
    g_deferred = false;
    if (g_started) return true;
    // Without this hint SDL drops joystick input while the program's window has no focus. It is
    // set before the subsystems start so that it holds from the beginning.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0) return false;
    g_started = true;
    g_lastDeviceCount = -1;
    return true;
}

// Does nothing once the subsystems run; otherwise the first call that passes through Started()
// pays for the start.
void SdlPad_InitOnFirstUse() {
    if (!g_started) g_deferred = true;
}

// Also cancels a start that was put off. Handles are closed before the subsystems stop, because
// they are not valid afterwards.
void SdlPad_Quit() {
    g_deferred = false;
    if (!g_started) return;
    for (SDL_GameController*& controller : g_slots) {
        if (controller != nullptr) SDL_GameControllerClose(controller);
        controller = nullptr;
    }
    for (auto& entry : g_joysticks)
        SDL_JoystickClose(entry.second);
    g_joysticks.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    g_started = false;
}

bool SdlPad_DevicesChanged() {
    if (!Started()) return false;
    // Brings SDL's device list and attachment states up to date before they are read below.
    SDL_GameControllerUpdate();
    const int count = SDL_NumJoysticks();
    bool changed = count != g_lastDeviceCount;
    for (SDL_GameController* controller : g_slots) {
        // Catches a swap that leaves the count equal, such as one pad unplugged and another
        // plugged in between two checks. The result stays true until SdlPad_Scan clears the
        // detached slot.
        if (controller != nullptr && !SDL_GameControllerGetAttached(controller)) changed = true;
    }
    g_lastDeviceCount = count;
    return changed;
}

void SdlPad_Scan() {
    if (!Started()) return;
    // Detached controllers go first so that their slots are free for the devices found below.
    // Attached ones keep their slot, so a player's number does not move.
    for (SDL_GameController*& controller : g_slots) {
        if (controller != nullptr && !SDL_GameControllerGetAttached(controller)) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
        }
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i) || SlotHolds(SDL_JoystickGetDeviceInstanceID(i))) continue;
        // Takes the lowest free slot. With no slot free the device is left unopened, and a failed
        // open leaves the slot null for a later scan.
        for (SDL_GameController*& controller : g_slots) {
            if (controller != nullptr) continue;
            controller = SDL_GameControllerOpen(i);
            break;
        }
    }
    g_lastDeviceCount = count;
}

bool SdlPad_Connected(int slot) {
    return Started() && slot >= 0 && slot < SDLPAD_SLOTS && g_slots[slot] != nullptr &&
           SDL_GameControllerGetAttached(g_slots[slot]);
}

// Reads the values of SDL's last update and does not ask for a new one; SdlPad_DevicesChanged does
// that. On false, out is left untouched.
bool SdlPad_GetState(int slot, SdlPadState* out) {
    if (!SdlPad_Connected(slot)) return false;
    SDL_GameController* c = g_slots[slot];
    static const struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, SDLPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDLPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDLPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDLPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, SDLPAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, SDLPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, SDLPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDLPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDLPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDLPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, SDLPAD_A},
        {SDL_CONTROLLER_BUTTON_B, SDLPAD_B},
        {SDL_CONTROLLER_BUTTON_X, SDLPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, SDLPAD_Y},
    };
    SdlPadState s{};
    for (const auto& entry : kButtons) {
        if (SDL_GameControllerGetButton(c, entry.button) != 0) s.buttons = static_cast<uint16_t>(s.buttons | entry.bit);
    }
    s.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    s.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    s.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    // SDL's stick y grows downwards and XInput's upwards, hence the sign change on both y axes.
    s.thumbLY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    s.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.thumbRY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    *out = s;
    return true;
}

// 0 means either no connected controller or a type outside the list, so ask SdlPad_Connected to
// tell them apart.
int SdlPad_Subtype(int slot) {
    if (!SdlPad_Connected(slot)) return 0;
    switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(g_slots[slot]))) {
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
            return 1;
        case SDL_JOYSTICK_TYPE_WHEEL:
            return 2;
        case SDL_JOYSTICK_TYPE_ARCADE_STICK:
            return 3;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
            return 4;
        case SDL_JOYSTICK_TYPE_DANCE_PAD:
            return 5;
        case SDL_JOYSTICK_TYPE_GUITAR:
            return 6;
        case SDL_JOYSTICK_TYPE_DRUM_KIT:
            return 8;
        default:
            return 0;
    }
}

void SdlPad_SetVibration(int slot, uint16_t left, uint16_t right) {
    if (!SdlPad_Connected(slot)) return;
    // Renewed every poll; the duration only has to outlast one frame.
    SDL_GameControllerRumble(g_slots[slot], left, right, 250);
}

bool SdlJoystick_Caps(int index, SdlJoystickCaps* out) {
    SDL_Joystick* joystick = JoystickAt(index);
    if (joystick == nullptr) return false;
    const char* name = SDL_JoystickName(joystick);
    std::memset(out->name, 0, sizeof out->name);
    // Copies at most one byte less than the buffer; the memset before it supplies the ending zero
    // even for a cut name. A device without a name gives an empty string.
    if (name != nullptr) std::strncpy(out->name, name, sizeof out->name - 1);
    out->axes = SDL_JoystickNumAxes(joystick);
    out->buttons = SDL_JoystickNumButtons(joystick);
    out->hasPov = SDL_JoystickNumHats(joystick) > 0;
    // True only for a device with more than a plain x/y pair: a hat or a third axis.
    out->anyCaps = out->hasPov || out->axes > 2;
    return true;
}

bool SdlJoystick_Position(int index, SdlJoystickPosition* out) {
    SDL_Joystick* joystick = JoystickAt(index);
    if (joystick == nullptr) return false;
    // Polls here, so this query needs no earlier SdlPad_DevicesChanged call to see fresh values.
    SDL_JoystickUpdate();
    out->x = AxisPosition(joystick, 0);
    out->y = AxisPosition(joystick, 1);
    out->z = AxisPosition(joystick, 2);
    out->r = AxisPosition(joystick, 3);
    out->u = AxisPosition(joystick, 4);
    out->v = AxisPosition(joystick, 5);
    out->buttons = 0;
    const int buttons = SDL_JoystickNumButtons(joystick);
    // The mask has 32 bits; buttons from index 32 on are left out, as shifting that far would be
    // undefined.
    for (int b = 0; b < buttons && b < 32; ++b) {
        if (SDL_JoystickGetButton(joystick, b) != 0) out->buttons |= 1u << b;
    }
    out->pov = SDL_JoystickNumHats(joystick) > 0 ? HatHundredths(SDL_JoystickGetHat(joystick, 0)) : 65535;
    return true;
}

// ---- Virtual devices ----

int SdlPad_AttachVirtual() {
    if (!Started()) return -1;
    // A pad with every standard axis and button but no hat, as the D-pad counts as buttons here.
    // The result is its device index, or -1 on failure.
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                     SDL_CONTROLLER_BUTTON_MAX, 0);
}

bool SdlPad_DetachVirtual(int deviceIndex) {
    if (!Started()) return false;
    // The id is looked up while the index still names this device, and the cached handle is closed
    // before the device goes. A slot's own handle is left for the next SdlPad_Scan.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    auto found = g_joysticks.find(id);
    if (found != g_joysticks.end()) {
        SDL_JoystickClose(found->second);
        g_joysticks.erase(found);
    }
    return SDL_JoystickDetachVirtual(deviceIndex) == 0;
}

bool SdlPad_SetVirtualAxis(int deviceIndex, int axis, int16_t value) {
    return SdlJoystick_SetVirtualAxis(deviceIndex, axis, value);
}

bool SdlPad_SetVirtualButton(int deviceIndex, int button, bool down) {
    return SdlJoystick_SetVirtualButton(deviceIndex, button, down);
}

int SdlJoystick_AttachVirtual(int axes, int buttons, int hats) {
    if (!Started()) return -1;
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats);
}

// SDL sets virtual values through an open handle, so the first call opens the device and caches
// it. The value shows up in reads after SDL's next update.
bool SdlJoystick_SetVirtualAxis(int deviceIndex, int axis, int16_t value) {
    SDL_Joystick* joystick = JoystickAt(deviceIndex);
    return joystick != nullptr && SDL_JoystickSetVirtualAxis(joystick, axis, value) == 0;
}

bool SdlJoystick_SetVirtualButton(int deviceIndex, int button, bool down) {
    SDL_Joystick* joystick = JoystickAt(deviceIndex);
    return joystick != nullptr && SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0) == 0;
}

bool SdlJoystick_SetVirtualHat(int deviceIndex, int hat, uint8_t value) {
    SDL_Joystick* joystick = JoystickAt(deviceIndex);
    return joystick != nullptr && SDL_JoystickSetVirtualHat(joystick, hat, value) == 0;
}
