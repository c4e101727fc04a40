/*
 * Keeps the running room's tiles in one growable array and exposes them to scripts through the
 * tile builtins. A builtin fetches the current room, turns a tile id or a depth into array entries
 * through the CRoom methods, and reads or changes those entries in place. Ids are the lasting
 * handles: indexes and pointers into the array hold only until a tile is added, deleted or sorted.
 * A layer has no object of its own, it is just the tiles whose depth compares equal.
 * Tile_RegisterFunctions binds the script names to the handlers.
 */
#include "runner/tile.h"

#include <cstring>

#include "core/memory_manager.h"
#include "runner/room.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"
#include "script/value_getters.h"
#include "script/vm_error.h"

// Converts a stored tile to its running form and keeps the record's id, whereas AddRunningTile
// gives out a new one. The packed colour is split: the low 24 bits become the blend and the top
// byte the alpha, so 0x40FF8000 gives blend 0xFF8000 and alpha 64/255, about 0.25.
CRoomTile Tile_FromRecord(const RoomTileRecord& record) {
    CRoomTile tile;
    tile.x = static_cast<float>(record.x);
    tile.y = static_cast<float>(record.y);
    tile.background = record.background;
    tile.left = record.left;
    tile.top = record.top;
    tile.width = record.width;
    tile.height = record.height;
    tile.depth = static_cast<float>(record.depth);
    tile.id = record.id;
    tile.xscale = record.xscale;
    tile.yscale = record.yscale;
    tile.blend = record.colour & 0xFFFFFFu;
    tile.alpha = static_cast<float>(record.colour >> 24) / 255.0f;
    tile.visible = true;
    return tile;
}

// The ranges are half open: the left and top edges belong to the tile, the right and bottom edges
// do not, so two tiles that touch do not both claim the shared edge. With x 10, width 16 and
// xscale 2, px matches from 10 up to but not including 42. A zero width or scale gives an empty
// range that no point matches.
bool Tile_ContainsPoint(const CRoomTile& tile, double px, double py) {
    const double x = tile.x;
    const double y = tile.y;
    return x <= px && px < x + static_cast<double>(tile.width) * tile.xscale && y <= py &&
           py < y + static_cast<double>(tile.height) * tile.yscale;
}

// ---- The running-tile array of a room ----

void CRoom::ResizeTiles(int count) {
    // Starts over and does not keep the old tiles. The fields are cleared before the early return,
    // so a count of zero or less leaves a consistent empty array: null pointer, no capacity, no
    // remembered index.
    MemoryManager_Free(m_pTiles);
    m_pTiles = nullptr;
    m_tileCount = 0;
    m_tileCapacity = 0;
    m_lastTileFound = -1;
    if (count <= 0) return;
    m_pTiles = MemoryManager_AllocTyped<CRoomTile>(static_cast<size_t>(count) * sizeof(CRoomTile));
    // All of the new entries count as in use at once, unlike the spare room that AddRunningTile
    // leaves beyond m_tileCount.
    m_tileCount = count;
    m_tileCapacity = count;
}

int CRoom::FindTile(int32_t id) {
    // Scripts tend to use the same id several times in a row, so the last hit is tried first.
    // Deleting and sorting do not update m_lastTileFound; the range test and the id comparison
    // catch a stale index, and the search then falls through to the full scan. Both tests must
    // stay for that reason.
    if (m_lastTileFound >= 0 && m_lastTileFound < m_tileCount && m_pTiles[m_lastTileFound].id == id) {
        return m_lastTileFound;
    }
    for (int i = 0; i < m_tileCount; ++i) {
        if (m_pTiles[i].id == id) {
            m_lastTileFound = i;
            return i;
        }
    }
    // A miss leaves the remembered index alone, since it is checked again before use.
    return -1;
}

int CRoom::AddRunningTile(const CRoomTile& source) {
    // The source may be a tile of this array, which growing moves.
    const CRoomTile tile = source;
    // Grows by ten entries beyond the current count, so a run of adds reallocates only once in
    // ten: a full array of 25 gets capacity 35 and then holds 26. The reallocation may move the
    // array, so tile pointers taken earlier must not be used after this call.
    if (m_tileCount >= m_tileCapacity) {
        m_tileCapacity = m_tileCount + 10;
        m_pTiles = MemoryManager_ReallocTyped(m_pTiles, static_cast<size_t>(m_tileCapacity) * sizeof(CRoomTile));
    }
    const int index = m_tileCount++;
    m_pTiles[index] = tile;
    // The id copied from the source is replaced here, so adding a copy of an existing tile still
    // yields a tile with its own id.
    m_pTiles[index].id = Room_NextTileId();
    m_lastTileFound = index;
    return index;
}

void CRoom::DeleteTileAt(int index) {
    // Closes the gap and keeps the order of the rest. With 5 tiles and index 1, three tiles move
    // down by one; for the last tile the length is zero. The index must already be in range, which
    // DeleteTile checks, and the capacity is kept.
    std::memmove(static_cast<void*>(m_pTiles + index), m_pTiles + index + 1,
                 static_cast<size_t>(m_tileCount - index - 1) * sizeof(CRoomTile));
    --m_tileCount;
}

// With no tile left the array goes.
void CRoom::CompactTiles() {
    // The spare capacity stays while a tile is left; it is given back only when the count reaches
    // zero.
    if (m_tileCount > 0) return;
    ResizeTiles(0);
}

void CRoom::DeleteTile(int index) {
    // An index out of range is ignored, so the -1 of a failed FindTile does no harm here.
    if (index < 0 || index >= m_tileCount) return;
    DeleteTileAt(index);
    CompactTiles();
}

void CRoom::HideTileLayer(float depth) {
    for (int i = 0; i < m_tileCount; ++i) {
        // The comparison is exact, with no tolerance. It works because the depth arrives as a
        // float, rounded in the same way as the stored depth. Hidden tiles stay in the array and
        // are still found by id, by depth and by point.
        if (m_pTiles[i].depth == depth) m_pTiles[i].visible = false;
    }
}

void CRoom::ShowTileLayer(float depth) {
    for (int i = 0; i < m_tileCount; ++i) {
        if (m_pTiles[i].depth == depth) m_pTiles[i].visible = true;
    }
}

void CRoom::ShiftTileLayer(float depth, float dx, float dy) {
    for (int i = 0; i < m_tileCount; ++i) {
        if (m_pTiles[i].depth == depth) {
            // The offsets are added to the present position, so repeated shifts accumulate.
            m_pTiles[i].x += dx;
            m_pTiles[i].y += dy;
        }
    }
}

void CRoom::SetTileLayerDepth(float depth, float newDepth) {
    for (int i = 0; i < m_tileCount; ++i) {
        // Tiles moved to a depth that is already in use merge with that layer and cannot be told
        // apart by depth afterwards. The array order is not changed here; SortTiles does that
        // separately.
        if (m_pTiles[i].depth == depth) m_pTiles[i].depth = newDepth;
    }
}

void CRoom::DeleteTileLayer(float depth) {
    int kept = 0;
    for (int i = 0; i < m_tileCount; ++i) {
        // Packs the survivors to the front in a single pass, in their old order. kept never passes
        // i, so no tile is overwritten before it has been read. Depths 10, 5, 10, 7 with 10
        // deleted leave 5, 7 and a count of 2.
        if (m_pTiles[i].depth != depth) m_pTiles[kept++] = m_pTiles[i];
    }
    m_tileCount = kept;
    CompactTiles();
}

void CRoom::DeleteTilesAt(float depth, double x, double y) {
    int kept = 0;
    for (int i = 0; i < m_tileCount; ++i) {
        // A tile goes only if it is on the layer and also contains the point; failing either test
        // keeps it. Overlapping tiles that pass both are all removed, not just the nearest one as
        // FindTileAt would choose.
        if (m_pTiles[i].depth != depth || !Tile_ContainsPoint(m_pTiles[i], x, y)) m_pTiles[kept++] = m_pTiles[i];
    }
    m_tileCount = kept;
    CompactTiles();
}

int CRoom::FindTileAt(float depth, double x, double y) const {
    int found = -1;
    // Starts at the largest finite float so that the first candidate's distance replaces it.
    float best = 3.4028235e38f;
    for (int i = 0; i < m_tileCount; ++i) {
        const CRoomTile& tile = m_pTiles[i];
        if (tile.depth != depth || !Tile_ContainsPoint(tile, x, y)) continue;
        // Among the tiles under the point, the one whose scaled centre is nearest wins. For 32 by
        // 32 tiles at (0, 0) and (16, 0) and the point (20, 10), the squared distances are 16 + 36
        // = 52 and 144 + 36 = 180, so the first is chosen. No square root is needed just to
        // compare.
        const double dx = static_cast<double>(tile.x) + static_cast<double>(tile.width) * tile.xscale / 2.0 - x;
        const double dy = static_cast<double>(tile.y) + static_cast<double>(tile.height) * tile.yscale / 2.0 - y;
        const float d = static_cast<float>(static_cast<float>(dx * dx) + static_cast<float>(dy * dy));
        // The strict comparison gives a tie to the lower index.
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

// Orders the tiles from the greatest depth to the smallest. The first pass leaves early when
// nothing is out of order, which makes repeated calls cheap.
void CRoom::SortTiles() {
    if (m_tileCount < 2) return;
    bool ordered = true;
    for (int i = 1; i < m_tileCount && ordered; ++i)
        ordered = !(m_pTiles[i].depth > m_pTiles[i - 1].depth);
    if (ordered) return;
    for (int i = 1; i < m_tileCount; ++i) {
        const CRoomTile tile = m_pTiles[i];
        int j = i;
        // An insertion sort with a strict comparison, so tiles of equal depth keep their relative
        // order. Depths 0, 10, 5 become 10, 0, 5 and then 10, 5, 0.
        while (j > 0 && tile.depth > m_pTiles[j - 1].depth) {
            m_pTiles[j] = m_pTiles[j - 1];
            --j;
        }
        m_pTiles[j] = tile;
    }
}

// ---- Builtins ----

namespace {

// Shared by TileArg and F_TileDelete so that both report a bad id in the same words.
constexpr const char* kNoTile = "Tile does not exist.";

// The tile named by argument 0 in the running room, or null after the report.
CRoomTile* TileArg(int argc, RValue* args) {
    CRoom* room = Room_Current();
    int index = -1;
    // No room and no argument leave the index at -1, so they end in the same report as an unknown
    // id. The returned pointer points into the room's array, so callers use it at once and do not
    // keep it.
    if (room != nullptr && argc > 0) index = room->FindTile(QVGI32(args, 0));
    if (index < 0) {
        VM_ReportError(kNoTile, false);
        return nullptr;
    }
    return &room->m_pTiles[index];
}

// Common body of the single-value getters: each passes a small function that picks one field as a
// double. An unknown tile is reported by TileArg and the script receives 0.
template <typename Get>
void TileGetter(RValue& result, int argc, RValue* args, Get get) {
    CRoomTile* tile = TileArg(argc, args);
    RValue_SetReal(&result, tile != nullptr ? get(*tile) : 0.0);
}

// A one-row array of the ids, or the single value 0 when there are none.
void SetIdArray(RValue& result, const int32_t* ids, int count) {
    // The old value must be released before its fields are overwritten, or the reference it holds
    // would be lost.
    RValue_Release(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    result.pRefArray = RValueArray_New(&result);
    RValue value;
    RValue_InitReal(&value, 0.0);
    // The result is still an array here, with 0 as its only element. F_TileGetIdsAtDepth gets here
    // when no tile has the requested depth.
    if (count == 0) {
        Array_SetElement(&result, &value, 0);
        return;
    }
    // The last element first, so that the row grows once.
    for (int i = count - 1; i >= 0; --i) {
        value.val = ids[i];
        Array_SetElement(&result, &value, i);
    }
}

}  // namespace

void F_TileAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set first so that the early returns below hand -1 to the script.
    RValue_SetReal(&result, -1.0);
    CRoom* room = Room_Current();
    if (argc < 8 || room == nullptr) return;
    const int32_t background = QVGI32(args, 0);
    if (!Room_BackgroundExists(background)) {
        VM_ReportError("Background does not exist.", false);
        return;
    }
    CRoomTile tile{};
    tile.background = background;
    tile.left = QVGI32(args, 1);
    tile.top = QVGI32(args, 2);
    tile.width = QVGI32(args, 3);
    tile.height = QVGI32(args, 4);
    tile.x = QVGF(args, 5);
    tile.y = QVGF(args, 6);
    tile.depth = QVGF(args, 7);
    // The script gives no scale, blend or alpha, so the tile starts at natural size, untinted and
    // opaque.
    tile.xscale = 1.0f;
    tile.yscale = 1.0f;
    tile.blend = 0xFFFFFF;
    tile.alpha = 1.0f;
    tile.visible = true;
    const int index = room->AddRunningTile(tile);
    // The script receives the id, not the index, which later deletes would shift. The tile is read
    // through m_pTiles again because adding may have moved the array.
    RValue_SetReal(&result, room->m_pTiles[index].id);
}

void F_TileDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    int index = -1;
    // Looks up the index itself instead of using TileArg, because DeleteTile takes an index and
    // not a pointer.
    if (room != nullptr && argc > 0) index = room->FindTile(QVGI32(args, 0));
    if (index < 0) {
        VM_ReportError(kNoTile, false);
        return;
    }
    room->DeleteTile(index);
}

void F_TileExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    // Asks without reporting an error, unlike the getters. A hit also fills the remembered index,
    // so a following call on the same id skips the scan.
    const bool found = room != nullptr && argc > 0 && room->FindTile(QVGI32(args, 0)) >= 0;
    RValue_SetReal(&result, found ? 1.0 : 0.0);
}

void F_TileGetX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.x); });
}
void F_TileGetY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.y); });
}
void F_TileGetLeft(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.left); });
}
void F_TileGetTop(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.top); });
}
void F_TileGetWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.width); });
}
void F_TileGetHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.height); });
}
void F_TileGetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.depth); });
}
void F_TileGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return t.visible ? 1.0 : 0.0; });
}
void F_TileGetXScale(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.xscale); });
}
void F_TileGetYScale(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.yscale); });
}
void F_TileGetBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.blend); });
}
void F_TileGetAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.alpha); });
}
void F_TileGetBackground(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TileGetter(result, argc, args, [](const CRoomTile& t) { return static_cast<double>(t.background); });
}

// The tile is looked up before the argument count is checked, so a bad id is reported even when
// values are absent, while too few values alone change nothing. The other setters follow the same
// pattern.
void F_TileSetPosition(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoomTile* tile = TileArg(argc, args);
    if (tile == nullptr || argc < 3) return;
    tile->x = QVGF(args, 1);
    tile->y = QVGF(args, 2);
}

void F_TileSetVisible(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoomTile* tile = TileArg(argc, args);
    if (tile != nullptr && argc > 1) tile->visible = QVGB(args, 1);
}

void F_TileSetBackground(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoomTile* tile = TileArg(argc, args);
    if (tile != nullptr && argc > 1) tile->background = QVGI32(args, 1);
}

void F_TileSetRegion(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoomTile* tile = TileArg(argc, args);
    if (tile == nullptr || argc < 5) return;
    // Width and height also set the area that Tile_ContainsPoint tests, so this changes which
    // points find the tile.
    tile->left = QVGI32(args, 1);
    tile->top = QVGI32(args, 2);
    tile->width = QVGI32(args, 3);
    tile->height = QVGI32(args, 4);
}

void F_TileSetDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoomTile* tile = TileArg(argc, args);
    // Moves the tile to another layer for the depth-based builtins; its place in the array stays
    // the same.
    if (tile != nullptr && argc > 1) tile->depth = QVGF(args, 1);
}

void F_TileSetScale(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoomTile* tile = TileArg(argc, args);
    if (tile == nullptr || argc < 3) return;
    tile->xscale = QVGF(args, 1);
    tile->yscale = QVGF(args, 2);
}

// Blend and alpha are separate fields here, although a room record packs them into one colour, so
// setting one leaves the other as it was.
void F_TileSetBlend(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoomTile* tile = TileArg(argc, args);
    if (tile != nullptr && argc > 1) tile->blend = static_cast<uint32_t>(QVGI32(args, 1));
}

void F_TileSetAlpha(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoomTile* tile = TileArg(argc, args);
    if (tile != nullptr && argc > 1) tile->alpha = QVGF(args, 1);
}

void F_TileGetCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    CRoom* room = Room_Current();
    RValue_SetReal(&result, room != nullptr ? room->m_tileCount : 0);
}

// Takes an array index from 0 to the count minus 1 and gives the id, or -1 outside that range.
// Deleting moves later tiles down, so after index 0 is deleted the tile that was at 1 answers to
// 0; a loop that deletes by index should run from the end.
void F_TileGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    const int32_t index = argc > 0 ? QVGI32(args, 0) : -1;
    if (room == nullptr || index < 0 || index >= room->m_tileCount) {
        RValue_SetReal(&result, -1.0);
        return;
    }
    RValue_SetReal(&result, room->m_pTiles[index].id);
}

void F_TileGetIds(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    CRoom* room = Room_Current();
    // With no tiles the result is left as it came in, and this is decided before the argument
    // count is looked at.
    if (room == nullptr || room->m_tileCount == 0) return;
    if (argc != 0) {
        VM_ReportError("Incorrect argument count", false);
        return;
    }
    // The ids are gathered in a temporary buffer because SetIdArray takes a plain list; it is
    // freed as soon as the script array has been filled.
    auto* ids = static_cast<int32_t*>(
        MemoryManager_Alloc(static_cast<size_t>(room->m_tileCount) * sizeof(int32_t), __FILE__, __LINE__, false));
    for (int i = 0; i < room->m_tileCount; ++i)
        ids[i] = room->m_pTiles[i].id;
    SetIdArray(result, ids, room->m_tileCount);
    MemoryManager_Free(ids);
}

void F_TileGetIdsAtDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    if (room == nullptr || room->m_tileCount == 0 || argc < 1) return;
    const float depth = QVGF(args, 0);
    // Sized for the case where every tile matches, so count cannot run past the end.
    auto* ids = static_cast<int32_t*>(
        MemoryManager_Alloc(static_cast<size_t>(room->m_tileCount) * sizeof(int32_t), __FILE__, __LINE__, false));
    int count = 0;
    for (int i = 0; i < room->m_tileCount; ++i) {
        if (room->m_pTiles[i].depth == depth) ids[count++] = room->m_pTiles[i].id;
    }
    SetIdArray(result, ids, count);
    MemoryManager_Free(ids);
}

void F_TileLayerHide(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    if (room != nullptr && argc > 0) room->HideTileLayer(QVGF(args, 0));
}

void F_TileLayerShow(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    if (room != nullptr && argc > 0) room->ShowTileLayer(QVGF(args, 0));
}

void F_TileLayerDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    if (room != nullptr && argc > 0) room->DeleteTileLayer(QVGF(args, 0));
}

void F_TileLayerShift(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    if (room != nullptr && argc > 2) room->ShiftTileLayer(QVGF(args, 0), QVGF(args, 1), QVGF(args, 2));
}

void F_TileLayerFind(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    int index = -1;
    // The depth is read as a float to match the stored depths exactly, while the point stays in
    // double as Tile_ContainsPoint expects.
    if (room != nullptr && argc > 2) index = room->FindTileAt(QVGF(args, 0), QVGR(args, 1), QVGR(args, 2));
    // The index test comes first, so room is not touched when there is no room or no tile was
    // found.
    RValue_SetReal(&result, index >= 0 ? room->m_pTiles[index].id : -1);
}

void F_TileLayerDeleteAt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    if (room != nullptr && argc > 2) room->DeleteTilesAt(QVGF(args, 0), QVGR(args, 1), QVGR(args, 2));
}

void F_TileLayerDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Room_Current();
    if (room != nullptr && argc > 1) room->SetTileLayerDepth(QVGF(args, 0), QVGF(args, 1));
}

// Each row gives the script name, its handler and the argument count, which includes the tile id:
// tile_set_region has 5, the id and four values. The handlers check argc themselves, so a changed
// count must be changed in both places.
void Tile_RegisterFunctions() {
    static const struct {
        const char* name;
        TRoutine routine;
        int argCount;
    } kTable[] = {
        {"tile_add", F_TileAdd, 8},
        {"tile_delete", F_TileDelete, 1},
        {"tile_exists", F_TileExists, 1},
        {"tile_get_x", F_TileGetX, 1},
        {"tile_get_y", F_TileGetY, 1},
        {"tile_get_left", F_TileGetLeft, 1},
        {"tile_get_top", F_TileGetTop, 1},
        {"tile_get_width", F_TileGetWidth, 1},
        {"tile_get_height", F_TileGetHeight, 1},
        {"tile_get_depth", F_TileGetDepth, 1},
        {"tile_get_visible", F_TileGetVisible, 1},
        {"tile_get_xscale", F_TileGetXScale, 1},
        {"tile_get_yscale", F_TileGetYScale, 1},
        {"tile_get_blend", F_TileGetBlend, 1},
        {"tile_get_alpha", F_TileGetAlpha, 1},
        {"tile_get_background", F_TileGetBackground, 1},
        {"tile_set_position", F_TileSetPosition, 3},
        {"tile_set_visible", F_TileSetVisible, 2},
        {"tile_set_background", F_TileSetBackground, 2},
        {"tile_set_region", F_TileSetRegion, 5},
        {"tile_set_depth", F_TileSetDepth, 2},
        {"tile_set_scale", F_TileSetScale, 3},
        {"tile_set_blend", F_TileSetBlend, 2},
        {"tile_set_alpha", F_TileSetAlpha, 2},
        {"tile_get_count", F_TileGetCount, 0},
        {"tile_get_id", F_TileGetId, 1},
        {"tile_get_ids", F_TileGetIds, 0},
        {"tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1},
        {"tile_layer_hide", F_TileLayerHide, 1},
        {"tile_layer_show", F_TileLayerShow, 1},
        {"tile_layer_delete", F_TileLayerDelete, 1},
        {"tile_layer_shift", F_TileLayerShift, 3},
        {"tile_layer_find", F_TileLayerFind, 3},
        {"tile_layer_delete_at", F_TileLayerDeleteAt, 3},
        {"tile_layer_depth", F_TileLayerDepth, 2},
    };
    for (const auto& entry : kTable)
        Builtin_Register(entry.name, entry.routine, entry.argCount);
}
