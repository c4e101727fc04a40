// The embedded tracker game: its data image and its event routines, handed
// to the runner through one descriptor.
#pragma once

#include <cstdint>

#include "runner/game_data.h"

// Writes the descriptor's eight words (image, image length, global and
// instance slot counts, event count, variable, function and event tables)
// and returns the same record.
GameCodeDescriptor* GameCode_FillDescriptor(GameCodeDescriptor* descriptor);
// Makes the runner's start-up ask GameCode_FillDescriptor for the game.
void GameCode_InstallHooks();

// The embedded data image as the build made it.
extern const uint8_t GameCode_Image[];
extern const uint32_t GameCode_ImageLength;

// Slot counts of the compiled code: globals and instance variables.
constexpr int32_t GAME_GLOBAL_SLOTS = 12;
constexpr int32_t GAME_INSTANCE_SLOTS = 13;
constexpr int32_t GAME_EVENT_COUNT = 32;
