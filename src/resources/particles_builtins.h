// The part_* and effect_* builtins, and the hooks that put the particle
// engine into the runner's start-up, step, room start and draw pass.
#pragma once

// Registers the 61 particle builtins in their fixed order.
void Particle_RegisterFunctions();
// Installs the particle engine's stages and hooks; the executable calls it
// before Runner_Main.
void Particle_InstallHooks();
