// Connects the sprites to the runner: the SPRT chunk reader and the table's
// reset, the start-up and shut-down stages, and the sprite queries that the
// instance collision tests ask. The executable calls it before Runner_Main.
#pragma once

#include "runner/sprite_queries.h"

void Sprite_InstallHooks();

// The queries as the runner sees them (for tests that install them alone).
ISpriteQueries* Sprite_Queries();
