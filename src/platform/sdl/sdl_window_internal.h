// The SDL window behind a PlatformWindow, for the OpenGL device in
// platform/gl. Not for use outside src/platform.
#pragma once

#include <SDL.h>

struct PlatformWindow {
    SDL_Window* window;
};
