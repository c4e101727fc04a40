/*
 * Answers what the keyboard and pointer are doing from SDL's own state, with no event queue in
 * between. A held-key question goes from virtual-key code to SDL scan code and then into SDL's key
 * array, which moves on only as SDL's events are pumped. Nothing is kept here between calls.
 */
#include "platform/sdl/sdl_keyboard.h"

#include <SDL.h>

namespace {

// Runs of keys that both numberings keep in the same order are mapped by offset: 'C' is two past
// 'A', so it gives SDL_SCANCODE_A + 2. The rest go one by one.
SDL_Scancode ScancodeOf(int vk) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (vk - 'A'));
    // SDL puts 0 after 9 in both the digit row and the keypad, so zero is left out of each run and
    // mapped by itself.
    if (vk >= '1' && vk <= '9') return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (vk - '1'));
    if (vk == '0') return SDL_SCANCODE_0;
    if (vk >= 112 && vk <= 123) return static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (vk - 112));
    if (vk >= 97 && vk <= 105) return static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + (vk - 97));
    switch (vk) {
        case 8:
            return SDL_SCANCODE_BACKSPACE;
        case 9:
            return SDL_SCANCODE_TAB;
        case 13:
            return SDL_SCANCODE_RETURN;
        case 16:
            return SDL_SCANCODE_LSHIFT;
        case 17:
            return SDL_SCANCODE_LCTRL;
        case 18:
            return SDL_SCANCODE_LALT;
        case 19:
            return SDL_SCANCODE_PAUSE;
        case 20:
            return SDL_SCANCODE_CAPSLOCK;
        case 27:
            return SDL_SCANCODE_ESCAPE;
        case 32:
            return SDL_SCANCODE_SPACE;
        case 33:
            return SDL_SCANCODE_PAGEUP;
        case 34:
            return SDL_SCANCODE_PAGEDOWN;
        case 35:
            return SDL_SCANCODE_END;
        case 36:
            return SDL_SCANCODE_HOME;
        case 37:
            return SDL_SCANCODE_LEFT;
        case 38:
            return SDL_SCANCODE_UP;
        case 39:
            return SDL_SCANCODE_RIGHT;
        case 40:
            return SDL_SCANCODE_DOWN;
        case 44:
            return SDL_SCANCODE_PRINTSCREEN;
        case 45:
            return SDL_SCANCODE_INSERT;
        case 46:
            return SDL_SCANCODE_DELETE;
        case 96:
            return SDL_SCANCODE_KP_0;
        case 106:
            return SDL_SCANCODE_KP_MULTIPLY;
        case 107:
            return SDL_SCANCODE_KP_PLUS;
        case 109:
            return SDL_SCANCODE_KP_MINUS;
        case 110:
            return SDL_SCANCODE_KP_PERIOD;
        case 111:
            return SDL_SCANCODE_KP_DIVIDE;
        case 144:
            return SDL_SCANCODE_NUMLOCKCLEAR;
        case 145:
            return SDL_SCANCODE_SCROLLLOCK;
        case 160:
            return SDL_SCANCODE_LSHIFT;
        case 161:
            return SDL_SCANCODE_RSHIFT;
        case 162:
            return SDL_SCANCODE_LCTRL;
        case 163:
            return SDL_SCANCODE_RCTRL;
        case 164:
            return SDL_SCANCODE_LALT;
        case 165:
            return SDL_SCANCODE_RALT;
        default:
            return SDL_SCANCODE_UNKNOWN;
    }
}

}  // namespace

bool SdlKeyboard_NumLockOn() {
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

// Only the Num Lock flag in SDL's modifier state changes. The other modifier bits are carried
// over, and the keyboard's own lock is not touched.
void SdlKeyboard_SetNumLock(bool on) {
    const SDL_Keymod mods = SDL_GetModState();
    SDL_SetModState(static_cast<SDL_Keymod>(on ? (mods | KMOD_NUM) : (mods & ~KMOD_NUM)));
}

// On false, x and y are left as they were.
bool SdlMouse_ScreenPosition(int* x, int* y) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_GetGlobalMouseState(x, y);
    return true;
}

bool SdlKeyboard_KeyHeld(int virtualKey) {
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    // Both tests come before the array read: a code without a key is never held, and count keeps
    // the index inside SDL's array.
    auto held = [&](SDL_Scancode code) { return code != SDL_SCANCODE_UNKNOWN && code < count && keys[code] != 0; };
    switch (virtualKey) {
        // The plain Shift, Ctrl and Alt codes mean either side, while ScancodeOf can name only one
        // key; codes 160 to 165 ask for one side.
        case 16:
            return held(SDL_SCANCODE_LSHIFT) || held(SDL_SCANCODE_RSHIFT);
        case 17:
            return held(SDL_SCANCODE_LCTRL) || held(SDL_SCANCODE_RCTRL);
        case 18:
            return held(SDL_SCANCODE_LALT) || held(SDL_SCANCODE_RALT);
        default:
            return held(ScancodeOf(virtualKey));
    }
}
