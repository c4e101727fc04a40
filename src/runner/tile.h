// Running tiles: rectangles cut from a background and placed in the running
// room at a depth. The room keeps them in one contiguous array (CRoom's tile
// operations live in room.h); this file holds the record, the point test and
// the tile_* builtins.
#pragma once

#include <cstdint>

class CRoom;
// The declarations below use these types only by pointer or reference, so forward declarations are
// enough and an includer does not pull in the room and script headers. A source file that touches
// their members has to include the defining headers itself.
class CInstance;
struct RValue;
struct RoomTileRecord;

// No field has a default value, so a plain local CRoomTile holds indeterminate values until each
// field is set; write CRoomTile tile{} to start from zeros. Zeros are not neutral here: with
// xscale or yscale at 0 the rectangle of the point test is empty.
struct CRoomTile {
    float x;
    float y;
    int32_t background;
    // The rectangle cut from the background, in unscaled units. The size covered in the room is
    // width * xscale by height * yscale, so changing the scale leaves these four fields as they
    // are.
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    // Being a float, depth holds whole numbers exactly only up to 16777216; 16777217 is stored as
    // 16777216. Two large depths that differ as doubles can therefore compare equal once stored
    // here.
    float depth;
    int32_t id;
    // With x = 32, width = 16 and xscale = 2, the point test spans 32 <= px < 64. A negative scale
    // gives an empty span: x = 100, width = 16 and xscale = -1 would need 100 <= px < 84.
    float xscale;
    float yscale;
    uint32_t blend;
    float alpha;
    bool visible;
};

// A placed tile as it becomes a running tile (its id is kept).
CRoomTile Tile_FromRecord(const RoomTileRecord& record);
// x <= px < x + width * xscale and y <= py < y + height * yscale.
bool Tile_ContainsPoint(const CRoomTile& tile, double px, double py);

// Registers the tile_* builtins in the order of their table.
void Tile_RegisterFunctions();

// The builtins share one signature so that a single table of function pointers can hold them; a
// change to one parameter list has to be made to the whole set. The value goes back through
// result, and args holds argc values.
void F_TileAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetLeft(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetTop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetBackground(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetPosition(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetBackground(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetIds(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetIdsAtDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerHide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerShow(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerShift(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerFind(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerDeleteAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
