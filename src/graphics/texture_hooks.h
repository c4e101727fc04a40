// Connects the texture table, surfaces and read-back to the device layer,
// the data-image loader (TXTR pages), the buffer builtins' surface transfers
// and the builtin registration. The executable calls it after
// Graphics_InstallHooks and before Runner_Main.
#pragma once

void Textures_InstallHooks();

// The device layer's callouts into the texture table and the render-target
// stack (what Textures_InstallHooks sets; tests install them alone).
void Textures_InstallCallouts();

// The texture, surface and read-back builtins in their order, for the
// graphics family's registration.
void GR_RegisterTextureSurfaceFunctions();
