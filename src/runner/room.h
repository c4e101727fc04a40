// Rooms: the room resource table (rooms, names, room order), the CRoom class,
// the ROOM chunk reader and the room_* builtins.
//
// Two kinds of CRoom live side by side. A resource room is an entry of the
// table (made by the ROOM chunk, room_add or room_duplicate) and keeps its
// placed instances and placed tiles as records. A running room is a separate
// CRoom made from a resource room when the room is entered (CRoom::Assign
// with instantiation on): its placed instances have become live instances and
// its placed tiles running tiles.
//
// Ownership: every room owns what it points at. The placed-record lists of a
// room are its own blocks (the records of a room loaded from the image stay
// in the image, which outlives every room); a running room copies what it
// needs and never holds, frees or patches the lists of its resource room.
// Creation code records belong to the global code table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/instance.h"
#include "runner/tile.h"

class CCode;
class CInstance;
class IBuffer;
class CPhysicsWorld;
struct RValue;
struct RoomLayerDescriptor;

constexpr int ROOM_BACKGROUND_COUNT = 8;
constexpr int ROOM_VIEW_COUNT = 8;

// Placed records as they lie in the data image (little-endian words).
struct RoomInstanceRecord {
    int32_t x;
    int32_t y;
    int32_t objectIndex;
    int32_t id;
    // The creation code index in the image; replaced at load by the position
    // of the creation code in the global code table.
    int32_t creationCode;
    float xscale;
    float yscale;
    // Blend in bits 0-23, alpha (0..255) in bits 24-31.
    uint32_t colour;
    float rotation;
};
static_assert(sizeof(RoomInstanceRecord) == 36);

struct RoomTileRecord {
    int32_t x;
    int32_t y;
    int32_t background;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t id;
    float xscale;
    float yscale;
    uint32_t colour;
};
static_assert(sizeof(RoomTileRecord) == 48);

// A counted list of pointers to records, in one memory-manager block: the
// header, the pointer array and, for a list built at run time, copies of the
// records themselves. Freeing the block frees the whole list.
template <typename T>
struct RoomRecordList {
    int32_t count;
    T** items;
};
using RoomInstanceList = RoomRecordList<RoomInstanceRecord>;
using RoomTileList = RoomRecordList<RoomTileRecord>;

// A list whose pointers point at records elsewhere (the data image).
template <typename T>
RoomRecordList<T>* RoomRecordList_NewShared(int32_t count);
// A list holding its own copy of every record of `source` (which may be
// null) followed by a copy of `extra` when given.
template <typename T>
RoomRecordList<T>* RoomRecordList_NewCopy(const RoomRecordList<T>* source, const T* extra);
template <typename T>
void RoomRecordList_Free(RoomRecordList<T>* list);

struct CRoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f;
    float y = 0.0f;
    bool tileHorizontal = true;
    bool tileVertical = true;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct CRoomView {
    bool visible = false;
    float xview = 0.0f;
    float yview = 0.0f;
    float wview = 640.0f;
    float hview = 480.0f;
    int32_t xport = 0;
    int32_t yport = 0;
    int32_t wport = 640;
    int32_t hport = 480;
    float angle = 0.0f;
    int32_t hborder = 32;
    int32_t vborder = 32;
    int32_t hspeed = -1;
    int32_t vspeed = -1;
    int32_t objectFollowed = -1;
    int32_t surfaceId = -1;
};

// What the rooms need of the resources, physics and the main loop, which sit
// above this library. Each hook may be null: a missing background or sprite
// query answers "does not exist", no physics world is made, and without the
// main loop's hooks there is no running room and no change request.
struct RoomServices {
    bool (*backgroundExists)(int32_t index) = nullptr;
    int32_t (*backgroundWidth)(int32_t index) = nullptr;
    int32_t (*backgroundHeight)(int32_t index) = nullptr;

    CPhysicsWorld* (*createPhysicsWorld)(float pixelsToMetres, int32_t speed) = nullptr;
    void (*setPhysicsGravity)(CPhysicsWorld* world, float gx, float gy) = nullptr;
    CPhysicsWorld* (*clonePhysicsWorld)(CPhysicsWorld* world) = nullptr;
    void (*deletePhysicsWorld)(CPhysicsWorld* world) = nullptr;
    // Metres per pixel of a world: physics_world_create can give the world
    // another scale than the room record's.
    float (*physicsWorldScale)(CPhysicsWorld* world) = nullptr;

    // The running room of the room being played, and its index.
    CRoom* (*currentRoom)() = nullptr;
    int32_t (*currentRoomIndex)() = nullptr;
    // The room-change request the frame loop acts on (-1 none) and the
    // transition kind written with it.
    int32_t (*changeRequest)() = nullptr;
    void (*setChangeRequest)(int32_t request) = nullptr;
    void (*setTransitionKind)(int32_t kind) = nullptr;
    // Room_Init puts the drawing settings that belong with the rooms (port
    // scales, GUI size and maximise, GUI phase) back to their defaults.
    void (*resetDrawSettings)() = nullptr;
    // Room_DeleteAll: the main loop forgets its running room and sets its
    // step counter to 0.
    void (*forgetRunningRoom)() = nullptr;
    // Called before a room deletes an instance, so that the step can drop it
    // from its pending object-change and depth-change lists.
    void (*instanceDeleting)(CInstance* instance) = nullptr;
};
// Installs the services; returns the previous set.
RoomServices Room_SetServices(const RoomServices& services);
const RoomServices& Room_Services();

bool Room_BackgroundExists(int32_t index);
CRoom* Room_Current();
int32_t Room_CurrentIndex();

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Back to the defaults; deletes instances, creation order, running tiles
    // and layer descriptors. Name and placed-record lists are kept.
    void Clear();
    void SetName(const char* name);
    // Reads the record at `recordOffset` of the image. False for a record
    // that does not lie wholly inside the image (the room is left cleared).
    bool LoadFromChunk(uint32_t recordOffset, uint8_t* image, size_t imageSize, int version);
    // An empty room of run-time origin, owning its (empty) record lists.
    void InitEmpty();
    // Makes this room a copy of `source` (see room.cpp).
    void Assign(const CRoom* source, bool instantiate);

    // A new live instance with the next instance id: in the active list, the
    // id table, its object's lists and its layer.
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    // Takes the instance out of its layer, the id table and its list, and
    // deletes it.
    void DeleteInstance(CInstance* instance);
    void DeleteAllInstances();
    void DeleteAllDeactivated();
    // Deletes every active instance marked for deletion.
    void DeleteMarked();
    // Moves instances whose deactivated flag changed between the two lists.
    void UpdateActivation();

    // The room's part of a saved game (game_save.cpp). Saving a room that
    // uses physics raises a fatal error and writes the state all the same.
    // Loading with registration enters the instances in the id table, their
    // object lists and their layers; false when the state is cut short or
    // names something this game does not have.
    void SaveState(IBuffer* buffer);
    bool LoadState(IBuffer* buffer, bool registerInstances);

    // Background slots scroll by their speeds (the "Scroll" phase).
    void ScrollBackgrounds();

    // Placed-record edits (room_instance_add, room_tile_add, room_tile_clear).
    // Each takes a copy of the record and answers nothing.
    void AddInstanceRecord(const RoomInstanceRecord& record);
    void ClearInstanceRecords();
    void AddTile(const RoomTileRecord& record);
    void ClearTileRecords();

    // Running tiles.
    int FindTile(int32_t id);
    int AddRunningTile(const CRoomTile& tile);
    void DeleteTile(int index);
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    void ShiftTileLayer(float depth, float dx, float dy);
    void SetTileLayerDepth(float depth, float newDepth);
    void DeleteTileLayer(float depth);
    void DeleteTilesAt(float depth, double x, double y);
    int FindTileAt(float depth, double x, double y) const;
    void SortTiles();
    // Makes the running-tile array hold exactly `count` uninitialised tiles.
    void ResizeTiles(int count);

    // Layer descriptors (layer.cpp).
    int32_t FindLayerOfInstance(int32_t instanceId) const;
    void CopyLayers(const RoomLayerDescriptor* sourceHead);
    void FreeLayerDescriptors();
    void AppendLayerDescriptor(RoomLayerDescriptor* descriptor);

    int32_t m_lastTileFound = -1;
    char* m_pCaption = nullptr;
    int32_t m_speed = 30;
    int32_t m_width = 640;
    int32_t m_height = 480;
    bool m_persistent = false;
    uint32_t m_colour = 0xC0C0C0;
    bool m_showColour = true;
    CRoomBackground* m_pBackgrounds[ROOM_BACKGROUND_COUNT] = {};
    bool m_enableViews = false;
    // When views are enabled, the draw pass clears to the window colour first.
    bool m_clearWithWindowColour = false;
    bool m_clearDisplayBuffer = false;
    CRoomView* m_pViews[ROOM_VIEW_COUNT] = {};
    char* m_pCreationCodeText = nullptr;
    // An entry of the global code table; the room does not own it.
    CCode* m_pCreationCode = nullptr;
    bool m_physics = false;
    int32_t m_gravityX = 0;
    int32_t m_gravityY = 0;
    float m_pixelsToMetres = 0.1f;

    // Sorted by depth (instance.h); the deactivated list is kept the same way.
    CInstanceList m_active;
    CInstanceList m_deactivated;
    // 1: clearing the list deletes its instances.
    int32_t m_deactivatedClearMode = 1;
    // InstanceMark::SetCount when DeleteMarked last left the active list
    // without a marked instance; no mark set since means none is there.
    uint64_t m_marksSwept = UINT64_MAX;

    // Ids of the instances made from the records at the last instantiation,
    // in creation order (the room start runs their create events in it).
    int32_t* m_pCreationOrder = nullptr;
    int32_t m_creationOrderCount = 0;

    CPhysicsWorld* m_pPhysicsWorld = nullptr;

    int32_t m_tileCount = 0;
    int32_t m_tileCapacity = 0;
    CRoomTile* m_pTiles = nullptr;

    // Placed records; null when the room has none.
    RoomTileList* m_pTileRecords = nullptr;
    RoomInstanceList* m_pInstanceRecords = nullptr;

    char* m_pName = nullptr;
    // A room of run-time origin (room_add, room_duplicate, room_assign):
    // its placed records are its own copies.
    bool m_ownsLists = false;
    // From the record's flags; 2 and above carry layer descriptors.
    int32_t m_recordFormat = 0;

    RoomLayerDescriptor* m_pLayersHead = nullptr;
    RoomLayerDescriptor* m_pLayersTail = nullptr;
    int32_t m_layerCount = 0;

private:
    void InstantiateRecords(const CRoom* source);
    void CopyInstancesFrom(const CRoom* source);
    void DeleteFromList(CInstanceList* list, CInstance* instance);
    void DeleteTileAt(int index);
    void CompactTiles();
};

// Stretches a background slot over the room: each scale becomes the room's
// size over the background's, when the background exists and that size is
// above 0.
void Room_StretchBackground(CRoomBackground* background, int32_t roomWidth, int32_t roomHeight);

// Takes exactly this instance out of the instance-id table (other instances
// that carry the same id stay). False when it was not there.
bool Room_UnlinkInstanceId(CInstance* instance);

// ---- The room table ----

void Room_Init();
bool Room_Prepare();
// The ROOM chunk: u32 count, then count offsets of room records (0 for an
// empty slot). Every offset is checked against the image; a room whose
// record is malformed is left as an empty slot and the answer is false.
bool Room_Load(const uint8_t* chunk, size_t chunkSize, uint8_t* image, size_t imageSize, int version);
// The room order from the game header (GEN8 chunk data).
bool Room_SetOrder(const uint8_t* header, size_t headerSize);
// The room order from `count` entries that entry(i) gives.
void Room_SetOrderFrom(uint32_t count, int32_t (*entry)(uint32_t position));
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
int32_t Room_LastInstanceId();
int32_t Room_LastTileId();
// Takes the next instance / tile id (the counter keeps it).
int32_t Room_NextInstanceId();
int32_t Room_NextTileId();

int Room_Count();
bool Room_Exists(int id);
CRoom* Room_Data(int id);
const char* Room_GetName(int id);
int Room_Find(const char* name);
int Room_OrderCount();
int32_t Room_OrderEntry(int position);
int Room_First();
int Room_Last();
int Room_Previous(int id);
int Room_Next(int id);
int Room_Add();
int Room_Duplicate(int id);
bool Room_Assign(int target, int source);
void Room_DeleteAll();

// Registers the room_* builtins in the order of their table.
void Room_RegisterFunctions();

void F_RoomExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetCaption(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetPersistent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetCode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetBackgroundColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetBackground(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetView(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomSetViewEnabled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomDuplicate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomAssign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomInstanceAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomInstanceClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomTileAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomTileAddExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomTileClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
