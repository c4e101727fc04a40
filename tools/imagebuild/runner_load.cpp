/*
 * Hands the image to the runner's loader, then runs the header pass and, only if that returns Ok,
 * the chunk pass.
 */
#include "runner_load.h"

#include "runner/game_options.h"
#include "runner/object_table.h"
#include "script/code.h"
#include "script/script.h"
#include "script/variable.h"

GameDataStatus ImageBuilder_LoadIntoRunner(const BuiltImage& built) {
    if (!GameData_LoadImage(built.image.data(), built.image.size())) return GameDataStatus::NoGame;
    if (!built.debugFile.empty()) GameData_LoadDebugFile(built.debugFile.data(), built.debugFile.size());
    GameDataStatus status = GameData_GetHeaderInformation(GameData_Image(), GameData_ImageSize());
    // Returning early frees nothing loaded so far; that is left to ImageBuilder_UnloadFromRunner.
    if (status != GameDataStatus::Ok) return status;
    return GameData_ProcessChunks(GameData_Image(), GameData_ImageSize());
}

void ImageBuilder_UnloadFromRunner() {
    Object_FreeAll();
    Script_Free();
    Code_FreeTable();
    Options_Free();
    GameData_Free();
    Variable_FreeNames();
}
