#include "graphics/graphics_hooks.h"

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

namespace {

bool InitDevice(int32_t width, int32_t height, uint32_t infoFlags) {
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

void FitToRoom(CRoom*) {
    GR_Window_FitToRoom();
}

}  // namespace

void Graphics_InstallHooks() {
    RunnerStartupHooks startup = Runner_StartupHooks();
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
    Runner_SetStartupHooks(startup);

    FrameHooks frame = Run_Hooks();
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
    if (frame.resetTextState == nullptr) frame.resetTextState = Draw_ResetColour;
    Run_SetHooks(frame);

    Runner_SetWindowPump(GR_Window_Pump);

    RoomServices rooms = Room_Services();
    rooms.resetDrawSettings = Draw_ResetSettings;
    Room_SetServices(rooms);
    GameOptionsHooks options;
    options.setWindowColour = Window_SetColour;
    Options_SetHooks(options);
    Draw_InstallPathDrawing();

    Graphics_InstallTransformHost();

    InputHooks input = IO_Hooks();
    input.cursorScreenPosition = PlatformWindow_CursorScreenPosition;
    IO_SetHooks(input);
}
