// The drawing device over OpenGL 3.3 core in the SDL window: one
// fixed-function program family (stage-0 modulate or select, alpha test,
// fog, up to 8 lights) stands in for the fixed pipeline. Everything is drawn
// with rows running top to bottom, so that the back buffer, render-target
// textures and read-back agree with the Direct3D layout: into framebuffer
// objects, whose back buffer present copies to the window, or, under Mesa's
// software renderer, straight into the window with the clip origin at the
// upper left, where present is a swap.
#pragma once

#include "platform/render_device.h"

struct PlatformWindow;

// Null when no OpenGL 3.3 core context can be made on the window.
gfx::RenderDevice* GL_CreateDevice(PlatformWindow* window, const gfx::PresentParameters& parameters);
