// One frame of the running room: the application surface, the views with
// their cameras, ports and optional surfaces, the draw-type events around
// and inside them, backgrounds, tiles, instances and particle systems merged
// by depth, the copy of the application surface to the window (letterboxed
// when asked), the GUI layer and the cursor sprite. Also the views that
// follow instances and the window's fit to the room. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
struct D3DTexture;

constexpr int32_t APPLICATION_SURFACE_NONE = static_cast<int32_t>(0xFEEEDEADu);
constexpr float GUI_OFFSET_UNSET = 2147483648.0f;

struct DrawPassState {
    // The application surface.
    bool surfaceEnabled = true;
    bool surfaceInUse = false;
    int32_t surfaceId = APPLICATION_SURFACE_NONE;
    int32_t surfaceWidth = 0;
    int32_t surfaceHeight = 0;
    int32_t enableWidth = -1;
    int32_t enableHeight = -1;
    bool resizeRequested = false;
    int32_t resizeWidth = 0;
    int32_t resizeHeight = 0;
    // Application-surface size over the box of the visible ports.
    float portScaleX = 1.0f;
    float portScaleY = 1.0f;
    D3DTexture* viewSurfaceTexture = nullptr;
    // The GUI layer, set by display_set_gui_size and display_set_gui_maximise.
    int32_t guiWidth = -1;
    int32_t guiHeight = -1;
    bool guiMaximise = false;
    float guiMaxScaleX = 1.0f;
    float guiMaxScaleY = 1.0f;
    float guiMaxOffsetX = GUI_OFFSET_UNSET;
    float guiMaxOffsetY = GUI_OFFSET_UNSET;
    bool guiPhase = false;
    float guiInverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The frame the cursor sprite shows.
    int32_t cursorImage = 0;
};
extern DrawPassState GR_DrawPass;

// The surfaces' side of the pass. Until it is installed there is no
// application surface: the room is drawn straight into the back buffer and
// view surfaces are drawn into their ports.
struct DrawSurfaceServices {
    bool (*exists)(int32_t id) = nullptr;
    // A new surface's id, -1 when none could be made.
    int32_t (*create)(int32_t width, int32_t height) = nullptr;
    void (*resize)(int32_t id, int32_t width, int32_t height) = nullptr;
    void (*free)(int32_t id) = nullptr;
    void (*setTarget)(int32_t id) = nullptr;
    // The application surface as the target with drawing going on into the
    // back buffer; false when it could not be done (nothing was set then).
    bool (*setTargetInBackBuffer)(int32_t id) = nullptr;
    // Takes that level off again (a plain resetTarget of it would first copy
    // the pixels back).
    void (*resetTargetInBackBuffer)() = nullptr;
    // Its pixels are still in the back buffer.
    bool (*inBackBuffer)() = nullptr;
    // They had to be copied back into it once: drawing through the back
    // buffer is given up for the rest of the run.
    bool (*broughtBack)() = nullptr;
    void (*resetTarget)() = nullptr;
    int32_t (*stackDepth)() = nullptr;
    int32_t (*width)(int32_t id) = nullptr;
    int32_t (*height)(int32_t id) = nullptr;
    D3DTexture* (*texture)(int32_t id) = nullptr;
    void (*drawStretched)(int32_t id, float x, float y, float width, float height, uint32_t colour,
                          float alpha) = nullptr;
};
DrawSurfaceServices Draw_SetSurfaceServices(const DrawSurfaceServices& services);

// What the pass draws through the resources and the particles. Each member
// may be null: that part draws nothing (and no particle system exists).
struct DrawResourceServices {
    bool (*backgroundExists)(int32_t index) = nullptr;
    void (*drawBackgroundTiled)(int32_t index, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                                float left, float top, float width, float height, uint32_t blend,
                                float alpha) = nullptr;
    void (*drawBackgroundPart)(int32_t index, float left, float top, float width, float height, float x, float y,
                               float xscale, float yscale, uint32_t blend, float alpha) = nullptr;
    // An instance without a draw event draws its sprite (nothing when it has
    // none). The pass asks only for instances whose sprite index is 0 or
    // more, with the depth already set to theirs.
    void (*drawInstanceSprite)(CInstance* instance) = nullptr;
    // The cursor sprite at a window point; false when the sprite does not exist.
    bool (*drawCursorSprite)(int32_t sprite, int32_t frame, float x, float y) = nullptr;
    // Automatically drawn particle systems by depth; depths at or below
    // -1e8 mean none.
    float (*particleTopDepth)() = nullptr;
    float (*particleNextDepth)(float depth) = nullptr;
    void (*particleDrawAtDepth)(float depth) = nullptr;
};
DrawResourceServices Draw_SetResourceServices(const DrawResourceServices& services);

struct VisibleRect {
    int32_t left, top, right, bottom;
};

void Draw_Room();
void Draw_View(const VisibleRect& rect);
void Draw_Instances(const VisibleRect& rect);
void Draw_InstancesAndParticles(const VisibleRect& rect);
void Draw_InstancesOnly();
void Draw_PerformEvent(const VisibleRect& rect, int type, int number);
bool Draw_PerformEventWithClear(const VisibleRect& rect, int type, int number, bool clear);
void Draw_UpdateViews();
void GR_Window_FitToRoom();
void Draw_ApplicationSurfaceToWindow(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height,
                                     bool keepAspect);
void Draw_ComputeGUIMatrices(float* matrix, float* inverse, float* xscale, float* yscale, float* xoffset,
                             float* yoffset);
void Draw_SetGUIView();
void Draw_SetGUIProjection();
// application_surface_enable: the surface's current size is the one the
// pass makes it with when it is enabled again.
void Draw_SaveApplicationSurfaceSize();
// Room start: port scales 1, the GUI size and maximise settings and the GUI
// phase back to their defaults.
void Draw_ResetSettings();
// The visible rectangle the last GR_D3D_SetView left.
VisibleRect Draw_CurrentVisibleRect();
