// Loads a built image into the runner's tables the way start-up does before
// the window exists (both chunk passes), and frees them again. For tests and
// tools that want a game in memory without the rest of the runner.
#pragma once

#include "image_builder.h"
#include "runner/game_data.h"

GameDataStatus ImageBuilder_LoadIntoRunner(const BuiltImage& built);
void ImageBuilder_UnloadFromRunner();
