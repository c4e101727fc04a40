/*
 * Connects the background resource to the chunk reader, the startup sequence, the rooms and the
 * drawing functions. Background_InstallHooks takes each table as it stands, fills in the
 * background members and sets it back, so members installed by other modules stay. The small
 * adapters look the background up by id on each call and hold no pointer between calls. An id
 * without a background reads as size 0 and draws nothing.
 */
#include "graphics/room_draw.h"
#include "graphics/window_builtins.h"
#include "resources/background.h"
#include "resources/background_builtins.h"
#include "runner/chunk_readers.h"
#include "runner/room.h"
#include "runner/startup.h"

namespace {

bool ReadBackgrounds(const GameDataChunk& chunk, GameDataStatus*) {
    return Background_Load(chunk.image, chunk.imageSize, chunk.offset, chunk.length);
}

int32_t Width(int32_t id) {
    const CBackground* b = Background_Get(id);
    return b != nullptr ? b->GetWidth() : 0;
}

int32_t Height(int32_t id) {
    const CBackground* b = Background_Get(id);
    return b != nullptr ? b->GetHeight() : 0;
}

void DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float left,
               float top, float width, float height, uint32_t blend, float alpha) {
    // The region arrives as a corner and a size but goes on as two corners: left 10 with width 30
    // becomes the edges 10 and 40. DrawPart below passes its size on unchanged.
    if (const CBackground* b = Background_Get(id))
        b->DrawTiled(x, y, xscale, yscale, htiled, vtiled, left, top, left + width, top + height, blend, alpha);
}

void DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
              float yscale, uint32_t blend, float alpha) {
    if (const CBackground* b = Background_Get(id))
        b->DrawPart(left, top, width, height, x, y, xscale, yscale, blend, alpha);
}

}  // namespace

void Background_InstallHooks() {
    ChunkReaderHooks chunks = GameData_ChunkReaderHooks();
    chunks.readBackgrounds = ReadBackgrounds;
    chunks.resetBackgrounds = Background_Clear;
    GameData_SetChunkReaderHooks(chunks);

    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.initBackgroundTextures = Background_InitTextures;
    startup.freeBackgroundsAndTextures = Background_DeleteAll;
    Runner_SetStartupHooks(startup);

    RoomServices rooms = Room_Services();
    rooms.backgroundExists = Background_Exists;
    rooms.backgroundWidth = Width;
    rooms.backgroundHeight = Height;
    Room_SetServices(rooms);

    // The setter is used as a getter here: it hands back the table it replaces. An empty table is
    // in place until the second call, so nothing may draw between the two.
    DrawResourceServices draw = Draw_SetResourceServices(DrawResourceServices());
    draw.backgroundExists = Background_Exists;
    draw.drawBackgroundTiled = DrawTiled;
    draw.drawBackgroundPart = DrawPart;
    Draw_SetResourceServices(draw);

    GraphicsFamilyHooks family = Graphics_SetFamilyHooks(GraphicsFamilyHooks());
    family.registerBackgroundDrawFunctions = Background_RegisterDrawFunctions;
    Graphics_SetFamilyHooks(family);
}
