// Layers: the layer descriptors a room record carries (record format 2 and
// above), and the live layers built from the running room's descriptors when
// a room is entered. Live layers are bookkeeping: a global list ordered by
// depth holding background slots, instances (by id) and tile lists; the draw
// pass does not read them.
//
// Layers and their elements come from pools that grow by doubling batches
// and are reused, so room changes allocate nothing once the pools are large
// enough. The running tiles of all tile layers live in one tile store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/room.h"
#include "script/object_base.h"

class CInstance;

enum : int32_t {
    LAYER_KIND_BACKGROUND = 1,
    LAYER_KIND_INSTANCES = 2,
    LAYER_KIND_TILES = 3,
};

// One element of a descriptor; the payload field of its kind is used.
struct RoomLayerDescriptorElement {
    int32_t kind;
    RoomLayerDescriptorElement* next;
    RoomLayerDescriptorElement* prev;
    CRoomBackground* background;  // owned
    int32_t instanceId;
    RoomTileList* tiles;  // owned list; the records stay in the image
};

struct RoomLayerDescriptor {
    int32_t id;
    int32_t kind;
    int32_t depth;
    RoomLayerDescriptorElement* head;
    RoomLayerDescriptorElement* tail;
    int32_t count;
    bool visible;
    RoomLayerDescriptor* next;
    RoomLayerDescriptor* prev;
};

// One element of a live layer.
struct LayerElement {
    int32_t kind;
    LayerElement* next;
    LayerElement* prev;
    // Background: the descriptor's slot record (not a copy).
    CRoomBackground* background;
    // Instance.
    int32_t instanceId;
    CInstance* instance;
    // Tiles: the descriptor's record list and the running tiles made from it,
    // `tileCount` tiles from `tileStart` in the tile store.
    RoomTileList* tileRecords;
    int32_t tileCount;
    int32_t tileCapacity;
    int32_t tileStart;

    // The element's running tiles (they move when the store grows).
    CRoomTile* Tiles() const;
};

class CLayer : public QVObjectBase {
public:
    CLayer();
    ~CLayer() override;

    // Gives every element back to its pool.
    void ReleaseElements();
    void AppendElement(LayerElement* element);
    void RemoveElement(LayerElement* element);

    int32_t m_id = -1;
    int32_t m_depth = 0;
    LayerElement* m_pHead = nullptr;
    LayerElement* m_pTail = nullptr;
    int32_t m_count = 0;
    int32_t m_clearMode = 1;
    CLayer* m_pNext = nullptr;
    CLayer* m_pPrev = nullptr;
};

// Reads a room record's layer list (u32 count, then offsets of layer records)
// into the room's descriptors. False when a record does not lie inside the
// image; the descriptors read so far stay with the room.
bool Layer_ReadDescriptors(CRoom* room, uint32_t listOffset, uint8_t* image, size_t imageSize);

void Layer_InitPools();
void Layer_BuildForRoom(CRoom* room);
void Layer_AddInstance(CInstance* instance);
void Layer_RemoveInstance(CInstance* instance);
void Layer_FreeAll();
void Layer_SetLastId(int32_t id);
int32_t Layer_LastId();

// The global list, lowest depth first.
CLayer* Layer_First();
int32_t Layer_Count();
CLayer* Layer_Find(int32_t id);

// The tile store.
CRoomTile* Layer_TileStore();
int32_t Layer_TileStoreUsed();
int32_t Layer_TileStoreCapacity();

// At program exit: free every spare record of a pool. Mode 1 destroys, 2
// frees memory, 3 does both; each pool releases its records in the one way
// that is correct for them whatever the mode.
void LayerPool_FreeAll(int mode);
void LayerBackgroundPool_FreeAll(int mode);
void LayerInstancePool_FreeAll(int mode);
void LayerTilePool_FreeAll(int mode);
int32_t LayerPool_SpareCount();
