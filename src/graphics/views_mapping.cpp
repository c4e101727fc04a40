/*
 * Keeps a table of where views were drawn and uses it to turn window positions, above all the
 * mouse, into room positions. A mouse query starts in Window_DeviceMouse, passes through
 * GR_Window_WindowToRoom, which takes off the letterbox bars and tries views from the highest
 * index down, and ends in WindowMapping_WindowToRoom, which applies one entry's scale, offset and
 * rotation. Results depend on the entries last set and on the sizes in GR_Device and GR_DrawPass
 * at the time of the call. When no view qualifies, the whole room is taken as stretched over the
 * letterbox.
 */
#include "graphics/views_mapping.h"

#include <cmath>

#include "graphics/d3d_device.h"
#include "graphics/room_draw.h"
#include "runner/input.h"
#include "runner/room.h"

namespace {

WindowMappingEntry g_entries[WINDOW_MAPPING_ENTRIES];
// Number of entries whose used flag is set; code that changes a flag must change this with it.
int32_t g_used = 0;

constexpr float kPi = 3.1415927f;

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Nearest(float v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

int32_t Trunc(float v) {
    // Converting NaN or infinity to an integer is undefined in C++, so both become 0 first.
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(v);
}

// A ratio whose denominator can be zero (a minimised window) maps to 0.
float Ratio(float numerator, float denominator) {
    return denominator != 0.0f ? numerator / denominator : 0.0f;
}

// k must be a valid table index, because the table is read before k is tested. Entries 8 to 31
// never qualify, and neither does a view that is hidden or has a surface id other than -1.
bool Eligible(const CRoom* room, int k) {
    if (!g_entries[k].used || k > 7 || room == nullptr) return false;
    const CRoomView* view = room->m_pViews[k];
    return view != nullptr && view->visible && view->surfaceId == -1;
}

}  // namespace

void WindowMapping_ResetAll() {
    for (WindowMappingEntry& e : g_entries)
        e = WindowMappingEntry{};
    g_used = 0;
}

int32_t WindowMapping_UsedCount() {
    return g_used;
}

const WindowMappingEntry* WindowMapping_Entry(int index) {
    if (index < 0 || index >= WINDOW_MAPPING_ENTRIES) return nullptr;
    return &g_entries[index];
}

void WindowMapping_Set(int index, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                       float viewWidth, float viewHeight, float angle, int32_t surfaceId) {
    if (index < 0 || index >= WINDOW_MAPPING_ENTRIES) return;
    WindowMappingEntry& e = g_entries[index];
    // Only a free slot raises the count; setting a used entry again just replaces its values.
    if (!e.used) ++g_used;
    // The values follow the struct's member order, view before port, which is the reverse of the
    // parameter order.
    e = {true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surfaceId};
}

void WindowMapping_Clear(int index) {
    if (index < 0 || index >= WINDOW_MAPPING_ENTRIES) return;
    // Clearing twice must not lower the count twice. The old rectangles stay in the entry, so
    // readers have to check used.
    if (g_entries[index].used) --g_used;
    g_entries[index].used = false;
}

void GR_Window_GetLetterboxRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    const int32_t W = GR_Device.backBufferWidth, H = GR_Device.backBufferHeight;
    const DrawPassState& s = GR_DrawPass;
    *left = 0;
    *top = 0;
    *right = W;
    *bottom = H;
    // The full back buffer set above stands when there is no aspect to keep; the size tests also
    // keep the divisions below away from zero.
    if (!GR_Device.keepAspect || !s.surfaceInUse || s.surfaceWidth <= 0 || s.surfaceHeight <= 0) return;
    const auto a = static_cast<float>(static_cast<double>(s.surfaceWidth) / static_cast<double>(s.surfaceHeight));
    const auto fw = static_cast<float>(W), fh = static_cast<float>(H);
    // Bars above and below: an 800x800 back buffer with a 400x200 surface gives h = 400, top = 200
    // and bottom = 600.
    if (fh > fw / a) {
        const float h = static_cast<float>(s.surfaceHeight) / static_cast<float>(s.surfaceWidth) * fw;
        *top = Trunc((fh - h) * 0.5f);
        *bottom = Trunc(static_cast<float>(*top) + h);
    } else {
        // Bars left and right: a 1920x1080 back buffer with a 640x480 surface gives w = 1440, left
        // = 240 and right = 1680.
        const float w = fh * a;
        *left = Trunc((fw - w) * 0.5f);
        *right = Trunc(static_cast<float>(*left) + w);
    }
}

bool WindowMapping_WindowToRoom(int index, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) {
    if (index < 0 || index >= WINDOW_MAPPING_ENTRIES) return false;
    const WindowMappingEntry& e = g_entries[index];
    if (!e.used || e.portWidth == 0.0f || e.portHeight == 0.0f) return false;
    int32_t left, top, right, bottom;
    GR_Window_GetLetterboxRect(&left, &top, &right, &bottom);
    const DrawPassState& s = GR_DrawPass;
    // Port units per window pixel: a 640 wide surface shown over 1280 client pixels with a port
    // scale of 1 gives 0.5.
    const float sx = Ratio(
        Ratio(static_cast<float>(s.surfaceWidth), static_cast<float>(GR_Device.clientWidth - 2 * left)), s.portScaleX);
    const float sy = Ratio(
        Ratio(static_cast<float>(s.surfaceHeight), static_cast<float>(GR_Device.clientHeight - 2 * top)), s.portScaleY);
    // Both terms are truncated before the subtraction: 10.7 and 3.9 give 10 - 3 = 7, not 6.
    const int32_t px = Trunc(sx * static_cast<float>(x)) - Trunc(e.portX);
    const int32_t py = Trunc(sy * static_cast<float>(y)) - Trunc(e.portY);
    // From port to view units: px = 150 in a 640 wide port showing a 320 wide view gives 75.
    const float dx = static_cast<float>(px) * e.viewWidth / e.portWidth;
    const float dy = static_cast<float>(py) * e.viewHeight / e.portHeight;
    if (std::fabs(e.angle) < 0.01f) {
        *roomX = Nearest(e.viewX + dx);
        *roomY = Nearest(e.viewY + dy);
        return true;
    }
    // The angle is negated here and not in WindowMapping_RoomToWindow, which makes the two
    // rotations undo each other. The turn is about the view's centre, so the offset is first taken
    // from there.
    const float theta = -e.angle * kPi / 180.0f;
    const float cx = e.viewX + e.viewWidth / 2.0f, cy = e.viewY + e.viewHeight / 2.0f;
    const float rx = dx - e.viewWidth / 2.0f, ry = dy - e.viewHeight / 2.0f;
    *roomX = Nearest(cx + rx * std::cos(theta) + ry * std::sin(theta));
    *roomY = Nearest(cy - rx * std::sin(theta) + ry * std::cos(theta));
    return true;
}

// The rounded input is stored first and remains the answer for a bad index, an unused entry or an
// empty view. The result is in port units, with no letterbox offset or surface scale applied.
void WindowMapping_RoomToWindow(int index, float roomX, float roomY, int32_t* x, int32_t* y) {
    *x = Nearest(roomX);
    *y = Nearest(roomY);
    if (index < 0 || index >= WINDOW_MAPPING_ENTRIES) return;
    const WindowMappingEntry& e = g_entries[index];
    if (!e.used || e.viewWidth == 0.0f || e.viewHeight == 0.0f) return;
    const float dx = (roomX - e.viewX) * e.portWidth / e.viewWidth;
    const float dy = (roomY - e.viewY) * e.portHeight / e.viewHeight;
    if (std::fabs(e.angle) < 0.01f) {
        *x = Nearest(e.portX + dx);
        *y = Nearest(e.portY + dy);
        return;
    }
    // Scaling comes before the turn about the port's centre: with view and port both 0,0,100,100
    // and an angle of 90, room point (100, 50) lands on (50, 0).
    const float theta = e.angle * kPi / 180.0f;
    const float px = dx - e.portWidth / 2.0f, py = dy - e.portHeight / 2.0f;
    *x = Nearest(e.portX + e.portWidth / 2.0f + px * std::cos(theta) + py * std::sin(theta));
    *y = Nearest(e.portY + e.portHeight / 2.0f - px * std::sin(theta) + py * std::cos(theta));
}

void GR_Window_WindowToRoom(int32_t clientX, int32_t clientY, int32_t* roomX, int32_t* roomY) {
    int32_t left, top, right, bottom;
    GR_Window_GetLetterboxRect(&left, &top, &right, &bottom);
    const int32_t x = clientX - left, y = clientY - top;
    const CRoom* room = Room_Current();
    bool any = false;
    for (int k = 0; k < 8 && room != nullptr; ++k)
        any = any || Eligible(room, k);
    // No view to go by: x = 100 in a 500 wide letterbox over a 1000 wide room gives 200. Without a
    // room the letterbox position itself is returned.
    if (!any) {
        const float w = room != nullptr ? static_cast<float>(room->m_width) : 1.0f;
        const float h = room != nullptr ? static_cast<float>(room->m_height) : 1.0f;
        const auto cw = static_cast<float>(GR_Device.clientWidth - 2 * left);
        const auto ch = static_cast<float>(GR_Device.clientHeight - 2 * top);
        *roomX = room != nullptr ? Trunc(Ratio(static_cast<float>(x) * w, cw)) : x;
        *roomY = room != nullptr ? Trunc(Ratio(static_cast<float>(y) * h, ch)) : y;
        return;
    }
    // The first view that contains the point wins. If none does, the outputs keep the result of
    // the last entry that mapped, the one with the lowest index.
    for (int k = WINDOW_MAPPING_ENTRIES - 1; k >= 0; --k) {
        if (!Eligible(room, k)) continue;
        int32_t rx = 0, ry = 0;
        if (!WindowMapping_WindowToRoom(k, x, y, &rx, &ry)) continue;
        *roomX = rx;
        *roomY = ry;
        const WindowMappingEntry& e = g_entries[k];
        // Right and bottom edges are excluded, so a point on the border of two adjoining views
        // belongs to one of them.
        if (static_cast<float>(rx) >= e.viewX && static_cast<float>(rx) < e.viewX + e.viewWidth &&
            static_cast<float>(ry) >= e.viewY && static_cast<float>(ry) < e.viewY + e.viewHeight)
            return;
    }
}

void Window_DeviceMouse(int32_t* x, int32_t* y, int device) {
    *x = 0;
    *y = 0;
    if (device < 0 || device > 9) return;
    // Device 0 is read through IO_MouseX and IO_MouseY, devices 1 to 9 from the per-device arrays;
    // other numbers have already answered 0, 0.
    const int32_t cx = device == 0 ? IO_MouseX() : IO_FrameState.deviceMouseX[device];
    const int32_t cy = device == 0 ? IO_MouseY() : IO_FrameState.deviceMouseY[device];
    if (Room_Current() == nullptr) {
        *x = cx;
        *y = cy;
        return;
    }
    GR_Window_WindowToRoom(cx, cy, x, y);
}

int32_t Window_MouseX(int device) {
    int32_t x, y;
    Window_DeviceMouse(&x, &y, device);
    return x;
}

int32_t Window_MouseY(int device) {
    int32_t x, y;
    Window_DeviceMouse(&x, &y, device);
    return y;
}

int32_t Window_RawMouseX() {
    return IO_MouseX();
}

int32_t Window_RawMouseY() {
    return IO_MouseY();
}

// Asks one entry alone, without testing that the view is visible or contains the mouse, so the
// answer can lie outside the view. The mapping expects positions relative to the letterbox corner,
// hence the subtraction.
int32_t Window_ViewMouseX(int view) {
    int32_t left, top, right, bottom;
    GR_Window_GetLetterboxRect(&left, &top, &right, &bottom);
    int32_t x, y;
    if (!WindowMapping_WindowToRoom(view, IO_MouseX() - left, IO_MouseY() - top, &x, &y)) return left;
    return x;
}

int32_t Window_ViewMouseY(int view) {
    int32_t left, top, right, bottom;
    GR_Window_GetLetterboxRect(&left, &top, &right, &bottom);
    int32_t x, y;
    if (!WindowMapping_WindowToRoom(view, IO_MouseX() - left, IO_MouseY() - top, &x, &y)) return left;
    return y;
}
