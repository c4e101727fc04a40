// Connects the device, the window and the blend-state builtins to the
// runner's start-up, frame and message pump. The executable calls it before
// Runner_Main.
#pragma once

#include <cstdint>

void Graphics_InstallHooks();

// The back buffer's size in pixels, for the hooks that ask for it.
void Graphics_BackBufferSize(int32_t* width, int32_t* height);

// Gives the matrix builtins the device's matrices and transform stack.
void Graphics_InstallTransformHost();

// Drawing over the finished frame in back-buffer pixels: the render states,
// matrices and viewport the game wanted are kept and put back at the end
// (the world matrix stays identity). Used by the virtual buttons and the
// debug overlay.
void Graphics_BeginOverlayDraw();
void Graphics_EndOverlayDraw();
// What a begin and end with nothing drawn between them leave behind, without
// the round trip of the viewport and matrices.
void Graphics_SettleOverlayDraw();

// The virtual buttons' window-to-GUI mapping, sizes and drawing (part of
// Graphics_InstallHooks).
void Graphics_InstallVirtualButtonHooks();
