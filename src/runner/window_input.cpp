/*
 * Window messages are gathered in IO_WindowState, and the latch hands them to IO_FrameState in one
 * go, however many came in since the last one. The latch overwrites levels such as keyDown, but
 * merges the press and release edges of keys and buttons into those the frame side still holds. It
 * then clears the edges on the window side and leaves the levels. The left button and the mouse
 * position also go to record 0 of IO_PointerBlock. A seeding latch first takes the frame side's
 * state over.
 */
#include "runner/window_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/input.h"

PointerRecord IO_PointerBlock[IO_POINTER_COUNT] = {};
PointerRecord IO_PointerBlockPrevious[IO_POINTER_COUNT] = {};

namespace {

constexpr uint16_t kBackspace = 8;

bool g_seed = true;

bool ValidButton(int button) {
    return button >= 1 && button <= IO_MOUSE_BUTTONS;
}

// The stored key of a message, or -1 when the key map sends it outside the tables.
int MappedKey(int virtualKey) {
    int32_t pos = IO_GetKeyMap(virtualKey);
    return pos >= 0 && pos < IO_KEY_COUNT ? pos : -1;
}

// The shared length counter, kept inside the string's room whatever a
// caller left in it.
int32_t StringLength() {
    int32_t length = IO_StringLength;
    if (length < 0) length = 0;
    if (length > IO_STRING_CHARS) length = IO_STRING_CHARS;
    return length;
}

// Sets every byte of `to` whose byte in `from` is not 0 to 1, eight at a
// time: on most steps no key went down or up, and the whole table is a few
// word reads.
void MarkWhereSet(uint8_t* to, const uint8_t* from, size_t count) {
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= count; i += sizeof(uint64_t)) {
        uint64_t word;
        // memcpy reads the word whatever the alignment of `from`. The last loop takes the bytes
        // left over when count is not a multiple of 8.
        std::memcpy(&word, from + i, sizeof word);
        if (word == 0) continue;
        for (size_t k = i; k < i + sizeof(uint64_t); ++k)
            if (from[k] != 0) to[k] = 1;
    }
    for (; i < count; ++i)
        if (from[i] != 0) to[i] = 1;
}

// Replaces these fields outright, edges included, so messages posted before a seeding latch are
// lost for them. previousKey and the mouse position are not seeded.
void SeedFromFrameSide() {
    const IOFrameState& f = IO_FrameState;
    IOWindowState& w = IO_WindowState;
    std::memcpy(w.keyDown, f.keyDown, sizeof(w.keyDown));
    std::memcpy(w.keyPressed, f.keyPressed, sizeof(w.keyPressed));
    std::memcpy(w.keyReleased, f.keyReleased, sizeof(w.keyReleased));
    std::memcpy(w.keyboardString, f.keyboardString, sizeof(w.keyboardString));
    w.keyboardLastChar = f.keyboardLastChar;
    w.keyboardKey = f.keyboardKey;
    w.keyboardLastKey = f.keyboardLastKey;
    w.mouseLastButton = f.mouseLastButton[0];
    w.mouseButton = f.mouseButton[0];
    std::memcpy(w.mouseDown, f.mouseDown[0], sizeof(w.mouseDown));
    std::memcpy(w.mousePressed, f.mousePressed[0], sizeof(w.mousePressed));
    std::memcpy(w.mouseReleased, f.mouseReleased[0], sizeof(w.mouseReleased));
    w.wheelUp = f.wheelUp[0];
    w.wheelDown = f.wheelDown[0];
}

}  // namespace

void IO_ZeroPointerBlock() {
    std::memset(IO_PointerBlock, 0, sizeof(IO_PointerBlock));
}

void IO_CopyPointerBlock() {
    std::memcpy(IO_PointerBlockPrevious, IO_PointerBlock, sizeof(IO_PointerBlockPrevious));
}

void IO_ClearPreviousPointerBlock() {
    std::memset(IO_PointerBlockPrevious, 0, sizeof(IO_PointerBlockPrevious));
}

void IO_PostKeyDown(int virtualKey, bool repeat) {
    int pos = MappedKey(virtualKey);
    if (pos < 0) return;
    IOWindowState& w = IO_WindowState;
    // Auto-repeat of the held key must not make it its own predecessor, or
    // releasing it would no longer fall back to the key held before.
    if (w.keyboardKey != pos) w.previousKey = w.keyboardKey;
    w.keyboardLastKey = pos;
    w.keyboardKey = pos;
    // Has to read keyDown before the next line sets it: the edge belongs to a key that was up, and
    // a repeat message makes none.
    if (w.keyDown[pos] == 0 && !repeat) w.keyPressed[pos] = 1;
    w.keyDown[pos] = 1;
}

void IO_PostKeyUp(int virtualKey) {
    int pos = MappedKey(virtualKey);
    if (pos < 0) return;
    IOWindowState& w = IO_WindowState;
    // With 65 held and then 66 pressed, previousKey is 65 and keyboardKey 66. Releasing 66 brings
    // back 65 if that is still down, else 0. Releasing 65 first leaves keyboardKey at 66.
    if (pos == w.keyboardKey) {
        int32_t previous = w.previousKey;
        bool previousHeld = previous >= 0 && previous < IO_KEY_COUNT && w.keyDown[previous] != 0;
        w.keyboardKey = previousHeld && previous != pos ? previous : 0;
    }
    w.keyDown[pos] = 0;
    w.keyReleased[pos] = 1;
}

void IO_PostChar(uint16_t character) {
    IOWindowState& w = IO_WindowState;
    w.keyboardLastChar = character;
    int32_t length = StringLength();
    // A full string is begun again: its last character moves to the front and a new printable one
    // lands at index 1. This leaves room for the terminator below.
    if (length >= IO_STRING_CHARS - 1) {
        w.keyboardString[0] = w.keyboardString[length - 1];
        length = 1;
    }
    // Control characters other than backspace leave the string as it is, and so does a backspace
    // on an empty one. keyboardLastChar takes them all the same.
    if (character == kBackspace && length > 0) {
        --length;
    } else if (character >= 32) {
        w.keyboardString[length++] = character;
    }
    w.keyboardString[length] = 0;
    IO_StringLength = length;
}

void IO_PostMouseDown(int button, int32_t x, int32_t y) {
    if (!ValidButton(button)) return;
    IOWindowState& w = IO_WindowState;
    w.mouseLastButton = button;
    w.mouseButton = button;
    if (w.mouseDown[button - 1] == 0) w.mousePressed[button - 1] = 1;
    w.mouseDown[button - 1] = 1;
    if (button == 1) {
        PointerRecord& mouse = IO_PointerBlock[0];
        mouse.state = IO_POINTER_HELD;
        mouse.x = x;
        mouse.y = y;
        mouse.last = 0;
    }
}

void IO_PostMouseUp(int button, int32_t x, int32_t y) {
    if (!ValidButton(button)) return;
    IOWindowState& w = IO_WindowState;
    // Cleared whichever button went up, even while another is still held; mouseDown keeps the
    // state per button.
    w.mouseButton = 0;
    w.mouseDown[button - 1] = 0;
    // A press and release between two latches thus reach the frame side as a release alone.
    // IO_PostKeyUp, in contrast, leaves keyPressed set.
    w.mousePressed[button - 1] = 0;
    w.mouseReleased[button - 1] = 1;
    if (button == 1) {
        PointerRecord& mouse = IO_PointerBlock[0];
        mouse.state = 0;
        mouse.x = x;
        mouse.y = y;
        mouse.last = 0;
    }
}

void IO_PostWheelUp(bool* handled) {
    // A flag, not a count: several notches between two latches arrive as one.
    IO_WindowState.wheelUp = 1;
    if (handled != nullptr) *handled = true;
}

void IO_PostWheelDown(bool* handled) {
    IO_WindowState.wheelDown = 1;
    if (handled != nullptr) *handled = true;
}

void IO_PostMouseMove(int32_t x, int32_t y) {
    IO_WindowState.mouseX = x;
    IO_WindowState.mouseY = y;
}

void IO_SeedWindowInput() {
    g_seed = true;
}

void IO_LatchWindowInput() {
    IOFrameState& f = IO_FrameState;
    IOWindowState& w = IO_WindowState;
    if (g_seed) {
        SeedFromFrameSide();
        g_seed = false;
    }

    const InputHooks& hooks = IO_Hooks();
    int32_t sx = 0;
    int32_t sy = 0;
    // Without the hook, or when it answers false, the last screen position stays.
    if (hooks.cursorScreenPosition != nullptr && hooks.cursorScreenPosition(&sx, &sy)) {
        f.cursorScreenX = sx;
        f.cursorScreenY = sy;
    }

    f.deviceMouseX[0] = w.mouseX;
    f.deviceMouseY[0] = w.mouseY;
    f.mouseX = w.mouseX;
    f.mouseY = w.mouseY;
    IO_PointerBlock[0].x = w.mouseX;
    IO_PointerBlock[0].y = w.mouseY;
    IO_PointerBlock[0].last = 0;

    f.keyboardLastChar = w.keyboardLastChar;
    std::memcpy(f.keyboardString, w.keyboardString, sizeof(f.keyboardString));
    f.keyboardLastKey = w.keyboardLastKey;
    f.keyboardKey = w.keyboardKey;
    // Overwritten, not merged, so a key state that other code writes to the frame side lasts until
    // the next latch at most.
    std::memcpy(f.keyDown, w.keyDown, sizeof(f.keyDown));
    MarkWhereSet(f.keyPressed, w.keyPressed, IO_KEY_COUNT);
    MarkWhereSet(f.keyReleased, w.keyReleased, IO_KEY_COUNT);

    f.mouseButton[0] = w.mouseButton;
    f.mouseLastButton[0] = w.mouseLastButton;
    for (int b = 0; b < IO_MOUSE_BUTTONS; ++b) {
        f.mouseDown[0][b] = w.mouseDown[b];
        if (w.mousePressed[b] != 0) f.mousePressed[0][b] = 1;
        if (w.mouseReleased[b] != 0) f.mouseReleased[0][b] = 1;
    }
    f.wheelUp[0] = w.wheelUp;
    f.wheelDown[0] = w.wheelDown;

    // Cleared after the merge, or the next latch would report the same edges again.
    std::memset(w.keyPressed, 0, sizeof(w.keyPressed));
    std::memset(w.keyReleased, 0, sizeof(w.keyReleased));
    w.wheelUp = 0;
    w.wheelDown = 0;
    std::memset(w.mousePressed, 0, sizeof(w.mousePressed));
    std::memset(w.mouseReleased, 0, sizeof(w.mouseReleased));
}
