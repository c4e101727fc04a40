/*
 * Connects the runner's hook tables to the device, window and drawing code, mostly through thin
 * adapters that fit the hooks' signatures. Graphics_InstallHooks fills the tables. The rest is the
 * overlay draw for virtual buttons: begin keeps the current states in g_overlay and sets up a
 * camera in back-buffer pixels, the triangles go into the vertex batch, and end flushes them and
 * puts the kept states back. There is one kept copy, so begin and end have to come in pairs and
 * cannot be nested.
 */
#include "graphics/graphics_hooks.h"

#include <cstring>

#include "core/hook_table.h"
#include "core/system_query.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/main_window.h"
#include "graphics/primitives.h"
#include "graphics/render_state_cache.h"
#include "graphics/room_draw.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/views_mapping.h"
#include "graphics/window_builtins.h"
#include "platform/sdl/sdl_window.h"
#include "runner/entry.h"
#include "runner/frame_hooks.h"
#include "runner/game_options.h"
#include "runner/input.h"
#include "runner/room.h"
#include "runner/startup.h"
#include "runner/virtual_buttons.h"

namespace {

bool InitDevice(int32_t width, int32_t height, uint32_t infoFlags) {
    // The options are read before the device is initialised, so that initialisation can go by
    // them.
    GR_D3D_ReadOptions();
    return GR_D3D_Init(GR_Window.window, width, height, infoFlags);
}

void StartFrame() {
    GR_D3D_StartFrame();
}

void EndFrame(bool present) {
    GR_D3D_EndFrame(present);
}

void ClearTarget(uint32_t colour) {
    GR_D3D_Clear(colour, 1.0f, 0, 7);
}

bool SetInterpolation(bool on) {
    // Read before the change, because the caller gets the former setting and can put it back
    // later.
    bool previous = GR_D3D_GetTextureInterpolation();
    GR_D3D_SetTextureInterpolation(on);
    return previous;
}

void ClientSize(int* width, int* height) {
    *width = GR_Device.clientWidth;
    *height = GR_Device.clientHeight;
}

void ResetDevice() {
    GR_D3D_ResetDevice();
}

void ApplyInterpolation() {
    GR_D3D_SetTextureInterpolation(GR_Device.interpolation);
}

void ResetRenderStates() {
    g_RenderStateCache.Reset();
    GR_D3D_ApplyDefaultStates();
}

void DestroyWindow() {
    GR_Window_Destroy();
}

// The room is not used; the parameter is there for the windowFitToRoom hook.
void FitToRoom(CRoom*) {
    GR_Window_FitToRoom();
}

// ---- Virtual buttons: drawn in back-buffer pixels over the finished frame ----

struct OverlayDrawState {
    // Alpha blending, the world matrix and the base texture are not kept here, so the overlay does
    // not bring them back.
    uint32_t zEnable, cullMode, lighting, fogEnable;
    float view[16], projection[16];
    int32_t viewport[4];
    bool orthographic;
};
OverlayDrawState g_overlay;

bool WindowToGui(float matrix[16]) {
    // The size is taken from the source, since matrix is a plain pointer here and its sizeof would
    // be that of a pointer.
    std::memcpy(matrix, GR_DrawPass.guiInverse, sizeof GR_DrawPass.guiInverse);
    return true;
}

void GuiSize(int32_t* width, int32_t* height) {
    *width = GR_DrawPass.guiWidth;
    *height = GR_DrawPass.guiHeight;
}

void BeginOverlayDraw() {
    CRenderStateCache& cache = g_RenderStateCache;
    TransformState& t = GR_Transform;
    // The on/off states are kept as 0 or 1, but the cull mode as it is, since it has more than two
    // values.
    g_overlay.zEnable = cache.GetRenderState(ERS_ZENABLE) != 0 ? 1u : 0u;
    g_overlay.cullMode = cache.GetRenderState(ERS_CULLMODE);
    g_overlay.lighting = cache.GetRenderState(ERS_LIGHTING) != 0 ? 1u : 0u;
    g_overlay.fogEnable = cache.GetRenderState(ERS_FOGENABLE) != 0 ? 1u : 0u;
    GR_D3D_GetMatrix(GR_MATRIX_VIEW, g_overlay.view);
    GR_D3D_GetMatrix(GR_MATRIX_PROJECTION, g_overlay.projection);
    g_overlay.viewport[0] = t.viewportX;
    g_overlay.viewport[1] = t.viewportY;
    g_overlay.viewport[2] = t.viewportWidth;
    g_overlay.viewport[3] = t.viewportHeight;
    g_overlay.orthographic = t.orthographic;

    const int32_t w = GR_Device.backBufferWidth;
    const int32_t h = GR_Device.backBufferHeight;
    const auto W = static_cast<float>(w);
    const auto H = static_cast<float>(h);
    // A room view may have left a smaller port behind.
    GR_D3D_SetViewport(0, 0, w, h);
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Moves the origin from the corner to the middle of the buffer, with a small shift of 1 / W.
    // At 800 by 600, x moves by -400 - 0.00125 and y by -300 + 1/600. The halves are integer
    // divisions, and a size of 0 leaves the small shift out instead of dividing by zero.
    view[12] = -static_cast<float>(w / 2) - (W != 0.0f ? 1.0f / W : 0.0f);
    view[13] = -static_cast<float>(h / 2) + (H != 0.0f ? 1.0f / H : 0.0f);
    // Puts z = 0 at a depth of 16000, which the projection below maps to 15999 / 31999, about 0.5,
    // so the flat overlay stays well clear of both depth limits.
    view[14] = 16000.0f;
    GR_D3D_SetMatrix(GR_MATRIX_VIEW, view);
    float projection[16] = {};
    // W pixels span the clip width of 2, so at 800 wide x = 0 lands near -1 and x = 800 near 1.
    // The y factor is negative because pixel rows count downwards while clip y points up.
    projection[0] = W != 0.0f ? 2.0f / W : 0.0f;
    projection[5] = H != 0.0f ? -2.0f / H : 0.0f;
    projection[10] = 1.0f / (32000.0f - 1.0f);
    projection[14] = 1.0f / (1.0f - 32000.0f);
    projection[15] = 1.0f;
    GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, projection);
    t.orthographic = true;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, identity);
    // With depth test and culling off, the triangles cover what is already drawn, whichever way
    // they wind.
    cache.SetRenderState(ERS_CULLMODE, 0);
    cache.SetRenderState(ERS_ZENABLE, 0);
    cache.SetRenderState(ERS_LIGHTING, 0);
    cache.SetRenderState(ERS_FOGENABLE, 0);
    cache.SetRenderState(ERS_ALPHABLENDENABLE, 1);
}

void DrawUntexturedTriangles(const VirtualButtonVertex* vertices, int32_t count) {
    // The vertices are copied as raw bytes, so both types need the same layout. This checks the
    // size only; the order of the fields has to be kept in step by hand.
    static_assert(sizeof(VirtualButtonVertex) == sizeof(VertexPCT));
    // The batch takes at most this many vertices per request.
    const int32_t chunk = GR_D3D_MaxBatchVertices() / 6 * 6;
    // The chunk is a multiple of 6, so no request splits a triangle: a limit of 1000 gives 996.
    // The limit has to be at least 6, since the loop advances by chunk.
    for (int32_t done = 0; done < count; done += chunk) {
        const int32_t n = count - done < chunk ? count - done : chunk;
        uint8_t* out = GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, sizeof(VertexPCT), n);
        // When the batch gives no room the remaining triangles are dropped; those already queued
        // are still drawn by the flush at the end.
        if (out == nullptr) return;
        std::memcpy(out, vertices + done, static_cast<size_t>(n) * sizeof(VertexPCT));
    }
}

void EndOverlayDraw() {
    // Flushed before anything is put back, because the queued triangles have to be drawn with the
    // overlay's states and matrices.
    GR_D3D_FlushBatch();
    GR_D3D_SetTexture(GR_Batch.baseStage, nullptr);
    CRenderStateCache& cache = g_RenderStateCache;
    cache.SetRenderState(ERS_CULLMODE, g_overlay.cullMode);
    cache.SetRenderState(ERS_ZENABLE, g_overlay.zEnable);
    cache.SetRenderState(ERS_LIGHTING, g_overlay.lighting);
    cache.SetRenderState(ERS_FOGENABLE, g_overlay.fogEnable);
    cache.SetRenderState(ERS_ALPHABLENDENABLE, 1);
    GR_D3D_SetViewport(g_overlay.viewport[0], g_overlay.viewport[1], g_overlay.viewport[2], g_overlay.viewport[3]);
    // The kept projection already holds the pixel-centre correction.
    const bool halfPixel = GR_Transform.halfPixel;
    // Switched off for this one call, as a second correction would shift the picture a little
    // further with each overlay.
    GR_Transform.halfPixel = false;
    GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, g_overlay.projection);
    GR_Transform.halfPixel = halfPixel;
    GR_D3D_SetMatrix(GR_MATRIX_VIEW, g_overlay.view);
    GR_Transform.orthographic = g_overlay.orthographic;
}

}  // namespace

void Graphics_BackBufferSize(int32_t* width, int32_t* height) {
    *width = GR_Device.backBufferWidth;
    *height = GR_Device.backBufferHeight;
}

// Uses the same g_overlay as the virtual button hooks, so it must not be called between their
// begin and end.
void Graphics_BeginOverlayDraw() {
    BeginOverlayDraw();
}

void Graphics_EndOverlayDraw() {
    EndOverlayDraw();
}

// Gives the state that a begin and end pair with nothing drawn would leave, without setting up the
// overlay camera.
void Graphics_SettleOverlayDraw() {
    // The viewport, view, projection and orthographic flag come back as they
    // were; the kept states come back as bools, the base stage is unbound,
    // alpha blending is on and the world matrix is identity.
    GR_D3D_FlushBatch();
    GR_D3D_SetTexture(GR_Batch.baseStage, nullptr);
    CRenderStateCache& cache = g_RenderStateCache;
    // Matches the rounding in BeginOverlayDraw: a state of 2 comes back as 1, and 0 stays 0.
    for (const auto state : {ERS_ZENABLE, ERS_LIGHTING, ERS_FOGENABLE})
        cache.SetRenderState(state, cache.GetRenderState(state) != 0 ? 1u : 0u);
    cache.SetRenderState(ERS_ALPHABLENDENABLE, 1);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, kIdentity);
}

void Graphics_InstallVirtualButtonHooks() {
    VirtualButtonHooks hooks;
    hooks.windowToGui = WindowToGui;
    hooks.guiSize = GuiSize;
    hooks.backBufferSize = Graphics_BackBufferSize;
    hooks.letterbox = GR_Window_GetLetterboxRect;
    hooks.beginDraw = BeginOverlayDraw;
    hooks.drawTriangles = DrawUntexturedTriangles;
    hooks.endDraw = EndOverlayDraw;
    IO_SetVirtualButtonHooks(hooks);
}

void Graphics_InstallHooks() {
    // The lambda edits the table that is already installed, so entries not named here keep their
    // values.
    Hooks_Change(Runner_StartupHooks, Runner_SetStartupHooks, [](RunnerStartupHooks& startup) {
        startup.createWindow = GR_Window_Create;
        startup.initDevice = InitDevice;
        startup.startFrame = StartFrame;
        startup.endFrame = EndFrame;
        startup.clear = ClearTarget;
        startup.setTextureInterpolation = SetInterpolation;
        startup.clientSize = ClientSize;
        startup.registerGraphics = Graphics_RegisterFunctions;
        startup.initCirclePrecision = Draw_InitCirclePrecision;
        startup.resetDisplayRegions = WindowMapping_ResetAll;
        startup.shutdownDevice = GR_D3D_Shutdown;
        startup.destroyWindow = DestroyWindow;
    });

    Hooks_Change(Run_Hooks, Run_SetHooks, [](FrameHooks& frame) {
        frame.applyPendingWindowSize = GR_Window_ApplyPendingSize;
        frame.resetDevice = ResetDevice;
        frame.startFrame = StartFrame;
        frame.endFrame = EndFrame;
        frame.setCursor = GR_Window_SetCursorShown;
        frame.applyTextureInterpolation = ApplyInterpolation;
        frame.resetRenderStates = ResetRenderStates;
        frame.drawRoom = Draw_Room;
        frame.windowFitToRoom = FitToRoom;
        frame.mouseRoomX = Window_MouseX;
        frame.mouseRoomY = Window_MouseY;
        // Only a fallback: a text reset hook that was installed earlier stays, so the order of
        // installation matters for this entry.
        if (frame.resetTextState == nullptr) frame.resetTextState = Draw_ResetColour;
    });

    Platform_SetDisplaySizeSource(Graphics_BackBufferSize);
    Runner_SetWindowPump(GR_Window_Pump);
    Runner_SetWindowWait(GR_Window_Wait);

    Hooks_Change(Room_Services, Room_SetServices,
                 [](RoomServices& rooms) { rooms.resetDrawSettings = Draw_ResetSettings; });
    // Starts from a new table, not from the installed one, so the entries other than this one get
    // their defaults.
    GameOptionsHooks options;
    options.setWindowColour = Window_SetColour;
    Options_SetHooks(options);
    Draw_InstallPathDrawing();

    Graphics_InstallTransformHost();

    Hooks_Change(IO_Hooks, IO_SetHooks,
                 [](InputHooks& input) { input.cursorScreenPosition = PlatformWindow_CursorScreenPosition; });

    Graphics_InstallVirtualButtonHooks();
}
