// The window side of the input state. The window's message handler turns key,
// character, mouse-button, wheel and mouse-move messages into the IO_Post*
// calls below, which write only IO_WindowState. Once per step IO_Update calls
// IO_LatchWindowInput, which copies the window side into the frame side, adds
// the window side's pressed and released edges and clears them there.
//
// Also the pointer block: one record per touch point in window client
// coordinates (record 0 is the mouse), and its previous-frame copy that the
// main loop takes before each frame for the virtual buttons. Main thread only.
#pragma once

#include <cstdint>

constexpr int IO_POINTER_COUNT = 128;
// The state word of a pointer record while it is held.
constexpr uint32_t IO_POINTER_HELD = 0x80000003u;

struct PointerRecord {
    uint32_t state;
    int32_t x;
    int32_t y;
    int32_t reserved;
    // Cleared at every latch.
    int32_t last;
};

extern PointerRecord IO_PointerBlock[IO_POINTER_COUNT];
extern PointerRecord IO_PointerBlockPrevious[IO_POINTER_COUNT];

// Platform start: zeroes the pointer block.
void IO_ZeroPointerBlock();
// The main loop, before each frame.
void IO_CopyPointerBlock();
// Input start-up: zeroes the previous-frame copy.
void IO_ClearPreviousPointerBlock();

// A key went down. repeat is the message's previous-state bit (auto-repeat).
void IO_PostKeyDown(int virtualKey, bool repeat);
void IO_PostKeyUp(int virtualKey);
// One UTF-16 unit typed.
void IO_PostChar(uint16_t character);
// Buttons 1 left, 2 right, 3 middle; others are ignored. x, y in client coordinates.
void IO_PostMouseDown(int button, int32_t x, int32_t y);
void IO_PostMouseUp(int button, int32_t x, int32_t y);
// Sets *handled (when given).
void IO_PostWheelUp(bool* handled);
void IO_PostWheelDown(bool* handled);
// The mouse moved; client coordinates.
void IO_PostMouseMove(int32_t x, int32_t y);

// Copies the window side into the frame side (see the file comment).
void IO_LatchWindowInput();
// The next latch first copies the frame side into the window side (the state
// at start-up).
void IO_SeedWindowInput();
