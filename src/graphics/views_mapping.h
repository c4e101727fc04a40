// Window points to room points and back: through the letterbox in which the
// application surface is shown, the layout of the view ports and the view
// whose port holds the point, rotation included. The room draw pass records
// every frame where each visible view was drawn; the mapping reads those
// records, so the mouse follows what was on screen. Main thread only.
#pragma once

#include <cstdint>

constexpr int WINDOW_MAPPING_ENTRIES = 32;

struct WindowMappingEntry {
    bool used;
    float viewX, viewY, viewWidth, viewHeight;
    float portX, portY, portWidth, portHeight;
    float angle;
    int32_t surfaceId;
};

void WindowMapping_ResetAll();
int32_t WindowMapping_UsedCount();
const WindowMappingEntry* WindowMapping_Entry(int index);
void WindowMapping_Set(int index, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                       float viewWidth, float viewHeight, float angle, int32_t surfaceId);
void WindowMapping_Clear(int index);

void GR_Window_GetLetterboxRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// x, y relative to the letterbox's top-left corner; false (outputs
// untouched) when the entry maps nothing.
bool WindowMapping_WindowToRoom(int index, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
void WindowMapping_RoomToWindow(int index, float roomX, float roomY, int32_t* x, int32_t* y);
void GR_Window_WindowToRoom(int32_t clientX, int32_t clientY, int32_t* roomX, int32_t* roomY);

void Window_DeviceMouse(int32_t* x, int32_t* y, int device);
int32_t Window_MouseX(int device);
int32_t Window_MouseY(int device);
int32_t Window_RawMouseX();
int32_t Window_RawMouseY();
int32_t Window_ViewMouseX(int view);
int32_t Window_ViewMouseY(int view);
