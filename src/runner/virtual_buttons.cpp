/*
 * Turns touches on on-screen rectangles into key and mouse button input, and draws the rectangles
 * that are marked as shown. Buttons live in a fixed table of slots, filled from the options file,
 * by IO_AddVirtualKey or from a saved game; a slot whose flags are 0 is free. Each update maps the
 * pointer records to GUI coordinates, gathers the touched slots in a bit mask and compares it with
 * the mask of the previous update to find presses and releases. Drawing and coordinate mapping go
 * through hooks, which may be unset.
 */
#include "runner/virtual_buttons.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ini_file.h"
#include "core/memory_manager.h"
#include "runner/input.h"
#include "runner/save_stream.h"
#include "runner/window_input.h"
#include "script/constants.h"
#include "script/rvalue.h"

namespace {

VirtualButtonHooks g_hooks;
VirtualButton* g_slots = nullptr;
int32_t g_count = 0;
char* g_texture = nullptr;
// Bit i is set when slot i was touched in the last update. IO_UpdateVirtualButtons compares
// against it to tell a new press from a continued hold.
uint32_t g_previousHits = 0;

// Each slot gets its own position back as index, because IO_AddVirtualKey derives the handle it
// returns from that field.
void ClearSlots() {
    for (int i = 0; i < VIRTUAL_BUTTON_SLOTS; ++i) {
        g_slots[i] = VirtualButton{};
        g_slots[i].index = static_cast<int16_t>(i);
    }
}

// A named constant's value truncated to an integer; 0 when there is none.
int32_t ConstantValue(const char* name) {
    const RValue* value = Constant_Find(name);
    if (value == nullptr || value->Kind() != VALUE_REAL || !std::isfinite(value->val)) return 0;
    const double truncated = std::trunc(value->val);
    // Converting a double outside the int32_t range is undefined behaviour, so such a value gives
    // 0 before the cast is reached.
    if (truncated < -2147483648.0 || truncated > 2147483647.0) return 0;
    return static_cast<int32_t>(truncated);
}

// The text "A" gives 65, its character code, and a text that starts with VK_ gives the named
// constant cut to 8 bits. A text with the MB_ prefix gives 0, since it is meant for ButtonOption,
// and 0 stands for no key.
int32_t KeyOption(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    if (std::strncmp(text, "VK_", 3) == 0) return static_cast<uint8_t>(ConstantValue(text));
    if (std::strncmp(text, "MB_", 3) == 0 || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
    return static_cast<uint8_t>(text[0]);
}

int32_t ButtonOption(const char* text) {
    if (text == nullptr || std::strncmp(text, "MB_", 3) != 0) return 0;
    return static_cast<uint8_t>(ConstantValue(text));
}

// A new touch sets only pressed, a continued one only down, and a lifted one only released. Flags
// are set and never cleared, so input already recorded for the same key is kept.
void FeedEdge(uint8_t* pressed, uint8_t* down, uint8_t* released, bool held, bool changed) {
    if (held && changed) *pressed = 1;
    if (held && !changed) *down = 1;
    if (!held && changed) *released = 1;
}

}  // namespace

// Returns the hooks that were in place, so a caller can put them back later.
VirtualButtonHooks IO_SetVirtualButtonHooks(const VirtualButtonHooks& hooks) {
    VirtualButtonHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

// Does nothing when the table exists, so the option reader and the saved game loader can both call
// it without losing buttons.
void IO_CreateVirtualButtons() {
    if (g_slots != nullptr) return;
    g_slots = static_cast<VirtualButton*>(
        MemoryManager_Alloc(sizeof(VirtualButton) * VIRTUAL_BUTTON_SLOTS, __FILE__, __LINE__, true));
    g_count = VIRTUAL_BUTTON_SLOTS;
    g_previousHits = 0;
    ClearSlots();
}

void IO_FreeVirtualButtons() {
    MemoryManager_Free(g_slots);
    g_slots = nullptr;
    g_count = 0;
    MemoryManager_Free(g_texture);
    g_texture = nullptr;
    g_previousHits = 0;
}

int32_t IO_VirtualButtonCount() {
    return g_slots != nullptr ? g_count : 0;
}

VirtualButton* IO_VirtualButton(int32_t index) {
    if (g_slots == nullptr || index < 0 || index >= g_count) return nullptr;
    return &g_slots[index];
}

// The slot is not reserved by this call: it counts as free until its flags are set, and a second
// call before that returns the same slot. Null means the table is full or was not created.
VirtualButton* IO_AllocVirtualButton() {
    for (int32_t i = 0; i < IO_VirtualButtonCount(); ++i) {
        if (g_slots[i].flags == 0) return &g_slots[i];
    }
    return nullptr;
}

void IO_DeleteVirtualButton(int32_t index) {
    if (VirtualButton* button = IO_VirtualButton(index)) button->flags = 0;
}

void IO_DeleteAllVirtualButtons() {
    for (int32_t i = 0; i < IO_VirtualButtonCount(); ++i)
        g_slots[i].flags = 0;
}

int32_t IO_AddVirtualKey(int32_t x, int32_t y, int32_t w, int32_t h, int32_t key) {
    VirtualButton* button = IO_AllocVirtualButton();
    if (button == nullptr) return 0;
    button->x = x;
    button->y = y;
    button->w = w;
    button->h = h;
    button->right = x + w;
    button->bottom = y + h;
    button->u = 0;
    button->v = 0;
    button->key = key;
    button->mouseButton = 0;
    button->flags = VIRTUAL_BUTTON_IN_USE;
    // Handles start at 1 so that 0 can report a full table; slot 0 has handle 1. IO_ShowVirtualKey
    // takes the 1 off again, which turns handle 0 into index -1 and is refused.
    return button->index + 1;
}

bool IO_ShowVirtualKey(int32_t handle, bool shown) {
    VirtualButton* button = IO_VirtualButton(handle - 1);
    if (button == nullptr) return false;
    if (shown) {
        button->flags = static_cast<uint16_t>(button->flags | VIRTUAL_BUTTON_SHOWN);
    } else {
        button->flags = static_cast<uint16_t>(button->flags & ~VIRTUAL_BUTTON_SHOWN);
    }
    return true;
}

void IO_ReadVirtualButtonOptions(const IniFile* ini) {
    if (ini == nullptr) return;
    IO_CreateVirtualButtons();
    const int count = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    const char* texture = ini->ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", nullptr);
    if (texture != nullptr) {
        MemoryManager_Free(g_texture);
        const size_t length = std::strlen(texture);
        // The table keeps its own copy, including the terminating zero, so the name does not
        // depend on how long the ini file object lives.
        g_texture = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, false));
        std::memcpy(g_texture, texture, length + 1);
    }
    for (int i = 0; i < count; ++i) {
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        VirtualButton* button = IO_AllocVirtualButton();
        // A full table ignores the rest; the count may be far larger than it.
        if (button == nullptr) break;
        button->x = ini->ReadInt(section, "X", 0);
        button->y = ini->ReadInt(section, "Y", 0);
        button->w = ini->ReadInt(section, "W", 0);
        button->h = ini->ReadInt(section, "H", 0);
        button->u = ini->ReadInt(section, "U", 0);
        button->v = ini->ReadInt(section, "V", 0);
        // The sum is formed unsigned because the file can hold any numbers and signed overflow is
        // undefined. With X = 2147483647 and W = 1 it wraps to -2147483648, and a rectangle whose
        // right edge is below its left is never hit.
        button->right = static_cast<int32_t>(static_cast<uint32_t>(button->x) + static_cast<uint32_t>(button->w));
        button->bottom = static_cast<int32_t>(static_cast<uint32_t>(button->y) + static_cast<uint32_t>(button->h));
        button->key = KeyOption(ini->ReadString(section, "KEY", nullptr));
        button->mouseButton = ButtonOption(ini->ReadString(section, "BUTTON", nullptr));
        // Marks the slot as taken, so that the next round is given another one. The shown flag is
        // not set, so a button from the options takes input but is not drawn until
        // IO_ShowVirtualKey turns it on.
        button->flags = VIRTUAL_BUTTON_IN_USE;
    }
}

const char* IO_VirtualButtonTexture() {
    return g_texture;
}

void IO_UpdateVirtualButtons() {
    if (g_slots == nullptr) return;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (g_hooks.windowToGui != nullptr && !g_hooks.windowToGui(m)) {
        // The hook may have written part of the matrix before it reported failure, so the identity
        // is restored in full.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(m, identity, sizeof m);
    }
    // Touches are collected in a 32-bit mask with one bit per slot, so only the first slots can
    // take input.
    const int32_t hitSlots = g_count < VIRTUAL_BUTTON_HIT_SLOTS ? g_count : VIRTUAL_BUTTON_HIT_SLOTS;
    uint32_t hits = 0;
    for (PointerRecord& record : IO_PointerBlockPrevious) {
        if ((record.state & 0x80000000u) == 0) continue;
        const auto px = static_cast<float>(record.x);
        const auto py = static_cast<float>(record.y);
        // The translation sits in elements 12 and 13. With m[0] = 0.5, m[4] = 0 and m[12] = 10, a
        // pointer at 200 maps to 110.
        const float gx = m[0] * px + m[4] * py + m[12];
        const float gy = m[1] * px + m[5] * py + m[13];
        // Points far outside the GUI hit nothing rather than overflow.
        if (std::isfinite(gx) && std::isfinite(gy) && std::fabs(gx) < 2.0e9f && std::fabs(gy) < 2.0e9f) {
            const auto x = static_cast<int32_t>(gx);
            const auto y = static_cast<int32_t>(gy);
            for (int32_t i = 0; i < hitSlots; ++i) {
                const VirtualButton& b = g_slots[i];
                if ((b.flags & VIRTUAL_BUTTON_IN_USE) == 0) continue;
                // Right and bottom edges are exclusive, so two buttons that share an edge are not
                // both hit. Overlapping buttons are all hit, and several pointers on one button
                // set its bit once.
                if (b.x <= x && x < b.right && b.y <= y && y < b.bottom) hits |= 1u << i;
            }
        }
        // Each active record is used up here whether it hit or not, so a touch counts as held only
        // if the record is filled in again before the next update.
        record.state = 0;
    }

    // With previous hits 011 and new hits 110 in binary, changed is 101: slot 0 was released, slot
    // 1 is still held and slot 2 is newly pressed.
    const uint32_t changed = hits ^ g_previousHits;
    IOFrameState& f = IO_FrameState;
    for (int32_t i = 0; i < hitSlots; ++i) {
        const VirtualButton& b = g_slots[i];
        if ((b.flags & VIRTUAL_BUTTON_IN_USE) == 0) continue;
        const bool held = (hits >> i) & 1u;
        const bool isNew = (changed >> i) & 1u;
        // A key takes precedence over a mouse button, which is looked at only when the key is 0.
        // The range test keeps a key from a saved game from indexing outside the arrays.
        if (b.key != 0) {
            if (b.key < 0 || b.key >= IO_KEY_COUNT) continue;
            FeedEdge(&f.keyPressed[b.key], &f.keyDown[b.key], &f.keyReleased[b.key], held, isNew);
        } else if (b.mouseButton >= 1 && b.mouseButton <= IO_MOUSE_BUTTONS) {
            // Mouse buttons count from 1 and the arrays from 0. The input is entered under the
            // first index, 0, whichever pointer touched the button.
            const int k = b.mouseButton - 1;
            FeedEdge(&f.mousePressed[0][k], &f.mouseDown[0][k], &f.mouseReleased[0][k], held, isNew);
        }
    }
    g_previousHits = hits;
}

void IO_EndFrame() {
    if (g_slots == nullptr) return;
    int shown = 0;
    for (int32_t i = 0; i < g_count; ++i) {
        if ((g_slots[i].flags & VIRTUAL_BUTTON_SHOWN) != 0) ++shown;
    }
    // Leaves before beginDraw, so a frame with nothing to draw does not touch the drawing state.
    if (shown == 0 || g_hooks.drawTriangles == nullptr) return;

    int32_t backWidth = 0;
    int32_t backHeight = 0;
    if (g_hooks.backBufferSize != nullptr) g_hooks.backBufferSize(&backWidth, &backHeight);
    int32_t guiWidth = -1;
    int32_t guiHeight = -1;
    if (g_hooks.guiSize != nullptr) g_hooks.guiSize(&guiWidth, &guiHeight);
    // A size of -1 means that the GUI has no size of its own, so the back buffer's size is used
    // and the scaling below depends on the letterbox alone.
    if (guiWidth == -1) guiWidth = backWidth;
    if (guiHeight == -1) guiHeight = backHeight;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    if (g_hooks.letterbox != nullptr) g_hooks.letterbox(&left, &top, &right, &bottom);

    if (g_hooks.beginDraw != nullptr) g_hooks.beginDraw();
    std::vector<VirtualButtonVertex> vertices;
    vertices.reserve(static_cast<size_t>(shown) * 6);
    // Takes the bars on both sides to be equally wide, so only left and top are used. With a back
    // buffer 1920 wide, left = 240 and a GUI 960 wide, the drawn width is 1440, and a button at x
    // = 480 lands at 480 / 960 * 1440 + 240 = 960.
    const auto a = static_cast<float>(backWidth - 2 * left);
    const auto bh = static_cast<float>(backHeight - 2 * top);
    const auto gw = static_cast<float>(guiWidth);
    const auto gh = static_cast<float>(guiHeight);
    for (int32_t i = 0; i < g_count; ++i) {
        const VirtualButton& b = g_slots[i];
        if ((b.flags & VIRTUAL_BUTTON_SHOWN) == 0) continue;
        const float sx1 = static_cast<float>(b.x) / gw * a + static_cast<float>(left);
        const float sx2 = static_cast<float>(b.right) / gw * a + static_cast<float>(left);
        const float sy1 = static_cast<float>(b.y) / gh * bh + static_cast<float>(top);
        const float sy2 = static_cast<float>(b.bottom) / gh * bh + static_cast<float>(top);
        // Two triangles that share the diagonal from the top left to the bottom right corner,
        // which gives the six vertices per button reserved above.
        const float corners[6][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx2, sy2}, {sx1, sy2}, {sx1, sy1}};
        for (const auto& c : corners)
            vertices.push_back(VirtualButtonVertex{c[0], c[1], 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f});
    }
    g_hooks.drawTriangles(vertices.data(), static_cast<int32_t>(vertices.size()));
    if (g_hooks.endDraw != nullptr) g_hooks.endDraw();
}

// ---- Saved games ----

void IO_SaveVirtualButtons(IBuffer* buffer) {
    using namespace save_stream;
    PutS32(buffer, VIRTUAL_BUTTON_SAVE_TAG);
    const int32_t count = IO_VirtualButtonCount();
    PutS32(buffer, count);
    for (int32_t i = 0; i < count; ++i) {
        const VirtualButton& b = g_slots[i];
        PutS16(buffer, static_cast<int16_t>(b.flags));
        PutS16(buffer, b.index);
        // This order is the saved format and differs from the order used when a button is set up.
        // IO_ParseVirtualButtons reads the same sequence, so both lists must change together. A
        // slot takes 2 * 2 + 10 * 4 = 44 bytes, and free slots are written too.
        const int32_t values[] = {b.x, b.y, b.right, b.bottom, b.w, b.h, b.u, b.v, b.key, b.mouseButton};
        for (int32_t value : values)
            PutS32(buffer, value);
    }
}

// The caller must provide room for VIRTUAL_BUTTON_SLOTS entries. The count is written only on
// success, but slots may be partly filled when this returns false.
bool IO_ParseVirtualButtons(IBuffer* buffer, int32_t* count, VirtualButton* slots) {
    using namespace save_stream;
    int32_t tag = 0;
    if (!GetS32(buffer, &tag) || tag != VIRTUAL_BUTTON_SAVE_TAG) return false;
    int32_t saved = 0;
    // The table never grows: a block of more slots than it has is refused.
    if (!GetS32(buffer, &saved) || saved < 0 || saved > VIRTUAL_BUTTON_SLOTS) return false;
    if (static_cast<int64_t>(saved) * VIRTUAL_BUTTON_SAVED_SIZE > buffer->BytesLeft()) return false;
    for (int32_t i = 0; i < saved; ++i) {
        VirtualButton& b = slots[i];
        int16_t flags = 0;
        if (!GetS16(buffer, &flags) || !GetS16(buffer, &b.index)) return false;
        b.flags = static_cast<uint16_t>(flags);
        int32_t* values[] = {&b.x, &b.y, &b.right, &b.bottom, &b.w, &b.h, &b.u, &b.v, &b.key, &b.mouseButton};
        for (int32_t* value : values) {
            if (!GetS32(buffer, value)) return false;
        }
    }
    *count = saved;
    return true;
}

void IO_ApplyVirtualButtons(int32_t count, const VirtualButton* slots) {
    IO_CreateVirtualButtons();
    // Clearing first resets the slots past the saved count, so no button from before the load
    // survives there.
    ClearSlots();
    for (int32_t i = 0; i < count && i < VIRTUAL_BUTTON_SLOTS; ++i)
        g_slots[i] = slots[i];
    g_count = count;
}

bool IO_LoadVirtualButtons(IBuffer* buffer) {
    // Parsing goes to a temporary array, so a malformed block leaves the current buttons as they
    // were.
    std::vector<VirtualButton> slots(VIRTUAL_BUTTON_SLOTS);
    int32_t count = 0;
    if (!IO_ParseVirtualButtons(buffer, &count, slots.data())) return false;
    IO_ApplyVirtualButtons(count, slots.data());
    return true;
}
