// Virtual buttons: rectangles of the GUI layer that act as a key or a mouse
// button while the pointer holds them. Declared in options.ini or by the
// virtual_key_* builtins, hit-tested once per step after the latch, drawn as
// white rectangles at the end of the frame when shown, cleared at room end
// and carried in saved games. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;
class IniFile;

constexpr int VIRTUAL_BUTTON_SLOTS = 128;
// Only the first 32 slots fit the hit mask.
constexpr int VIRTUAL_BUTTON_HIT_SLOTS = 32;
// The tag that opens the saved block.
constexpr int32_t VIRTUAL_BUTTON_SAVE_TAG = 851;
// s16 flags, s16 index and ten s32 values.
constexpr int32_t VIRTUAL_BUTTON_SAVED_SIZE = 44;

enum : uint16_t {
    VIRTUAL_BUTTON_IN_USE = 1,
    VIRTUAL_BUTTON_SHOWN = 2,
};

struct VirtualButton {
    uint16_t flags;
    // The slot's own number; scripts see index + 1.
    int16_t index;
    int32_t x;
    int32_t y;
    int32_t right;
    int32_t bottom;
    int32_t w;
    int32_t h;
    // From options.ini; kept and saved, not drawn.
    int32_t u;
    int32_t v;
    // 0 when the button feeds a mouse button.
    int32_t key;
    int32_t mouseButton;
};

// One corner of a drawn rectangle: position, colour, texture coordinates.
struct VirtualButtonVertex {
    float x;
    float y;
    float z;
    uint32_t colour;
    float u;
    float v;
};
static_assert(sizeof(VirtualButtonVertex) == 24);

// What the buttons need of the window and the device, which sit above this
// library. Each member may be null: the window-to-GUI mapping is then the
// identity, the GUI and back buffer are 0 by 0 with no letterbox, and shown
// buttons are not drawn.
struct VirtualButtonHooks {
    // The matrix the GUI view keeps for window-to-GUI coordinates, row-major
    // m[row * 4 + column] (a point is transformed as a row vector).
    bool (*windowToGui)(float matrix[16]) = nullptr;
    // display_set_gui_size's size; -1 where unset.
    void (*guiSize)(int32_t* width, int32_t* height) = nullptr;
    void (*backBufferSize)(int32_t* width, int32_t* height) = nullptr;
    void (*letterbox)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) = nullptr;
    // Drawing over the frame: begin, a triangle list without texture, end.
    void (*beginDraw)() = nullptr;
    void (*drawTriangles)(const VirtualButtonVertex* vertices, int32_t count) = nullptr;
    void (*endDraw)() = nullptr;
};
VirtualButtonHooks IO_SetVirtualButtonHooks(const VirtualButtonHooks& hooks);

// Makes the table (128 empty slots) when it does not exist yet; the options
// of options.ini may be read before the input start-up, and the table they
// fill is kept.
void IO_CreateVirtualButtons();
void IO_FreeVirtualButtons();
int32_t IO_VirtualButtonCount();
// Null outside 0 .. count - 1 or without a table.
VirtualButton* IO_VirtualButton(int32_t index);

// The first free slot, else null.
VirtualButton* IO_AllocVirtualButton();
void IO_DeleteVirtualButton(int32_t index);
void IO_DeleteAllVirtualButtons();
// virtual_key_add's work: the new handle (index + 1), 0 when the table is full.
int32_t IO_AddVirtualKey(int32_t x, int32_t y, int32_t w, int32_t h, int32_t key);
// virtual_key_show / hide by handle; false for a handle that names no slot.
bool IO_ShowVirtualKey(int32_t handle, bool shown);

void IO_ReadVirtualButtonOptions(const IniFile* ini);
// The TEXTURE text of options.ini, or null.
const char* IO_VirtualButtonTexture();

// The step's hit test (after the latch): feeds keys and mouse buttons.
void IO_UpdateVirtualButtons();
// Draws the shown buttons over the frame.
void IO_EndFrame();

void IO_SaveVirtualButtons(IBuffer* buffer);
// The saved block read into `slots` (VIRTUAL_BUTTON_SLOTS entries) without
// touching the table; false for a wrong tag, a count outside 0 .. 128 or a
// block cut short.
bool IO_ParseVirtualButtons(IBuffer* buffer, int32_t* count, VirtualButton* slots);
// Replaces the table with parsed slots.
void IO_ApplyVirtualButtons(int32_t count, const VirtualButton* slots);
// Parse and apply; false changes nothing.
bool IO_LoadVirtualButtons(IBuffer* buffer);
