/*
 * Builds rooms from records of the game image, holds them in a table indexed by room id, and turns
 * them into running rooms with live instances and tiles. Room_Load fills the table through
 * CRoom::LoadFromChunk, and CRoom::Assign later copies a table entry into another room, making
 * instances from the placed records when asked to. The script builtins at the end look a room up
 * by id and edit those stored settings and records. Physics, background and running-room queries
 * go through a replaceable set of service callbacks, and a separate order list holds room ids by
 * position.
 */
#include "runner/room.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/carray.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/text_util.h"
#include "runner/game_data.h"
#include "runner/layer.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/image_read.h"
#include "script/value_getters.h"
#include "script/vm_error.h"
#include "script/vm_support.h"

namespace {

// Callbacks supplied by other modules. An entry may be null, so each use tests it first and falls
// back to doing nothing or to a neutral answer; keep that test when adding a call.
RoomServices g_services;

// Indexed by room id. An id keeps its position for the life of the table, so a slot can hold null,
// and lookups go through Room_Exists or test the slot.
cARRAY_CLASS<CRoom> g_rooms;
// Runs parallel to g_rooms and holds its own copy of each name, separate from CRoom::m_pName. Both
// tables must be resized together.
cARRAY_MEMORY<char> g_roomNames;
// Room ids by position, not positions by id: with {3, 1, 2} the first room is 3. It is independent
// of g_rooms, so adding a room to the table does not put it in the order.
cARRAY_STRUCTURE<int32_t> g_roomOrder;
// The last id handed out, not the next one. Neither Room_Init nor Room_DeleteAll resets this
// counter or the tile one.
int32_t g_lastInstanceId = 0;
int32_t g_lastTileId = 0;

// Copies before freeing, so text may point into the very string that the slot holds.
void ReplaceText(char** slot, const char* text) {
    char* copy = Text_Copy(text);
    MemoryManager_Free(*slot);
    *slot = copy;
}

// A text field of a record: 0 is none; any other offset must lead to a
// NUL-terminated text inside the image.
bool ReadImageText(const ImageReader& reader, uint32_t offset, const char** out) {
    *out = nullptr;
    if (offset == 0) return true;
    *out = reader.Text(offset);
    return *out != nullptr;
}

// Takes the bit pattern of the word, not its numeric value: 0x3F800000 becomes 1.0. memcpy does
// this without breaking the aliasing rules.
float WordAsFloat(uint32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// A list of the image: u32 count, then count u32 offsets. The offsets must
// all lie inside the image.
bool ReadListHeader(const ImageReader& reader, uint32_t offset, uint32_t* count) {
    if (!reader.U32(offset, count)) return false;
    // The product is formed in 64 bits: a count of 0x40000000 would wrap to 0 bytes in 32 bits and
    // pass. Only the offsets are checked here; callers must still check the record each one leads
    // to.
    return reader.Has(static_cast<size_t>(offset) + 4, static_cast<uint64_t>(*count) * 4);
}

// A record that is overlaid in place must be wholly inside the image and
// aligned for its words.
template <typename T>
T* RecordAt(uint8_t* image, const ImageReader& reader, uint32_t offset) {
    // Offset 0 counts as a failure here, unlike in ReadImageText, so a placed list with an empty
    // entry makes the whole room fail to load.
    if (offset == 0 || !reader.Has(offset, sizeof(T))) return nullptr;
    uint8_t* address = image + offset;
    // The test is on the final address rather than the offset, because the image buffer itself may
    // start at any alignment.
    if (reinterpret_cast<uintptr_t>(address) % alignof(T) != 0) return nullptr;
    return reinterpret_cast<T*>(address);
}

}  // namespace

// ---- Services ----

RoomServices Room_SetServices(const RoomServices& services) {
    // The old set is returned by value, so a caller can install its own callbacks for a while and
    // then put the previous ones back.
    RoomServices previous = g_services;
    g_services = services;
    return previous;
}

const RoomServices& Room_Services() {
    return g_services;
}

bool Room_BackgroundExists(int32_t index) {
    return g_services.backgroundExists != nullptr && g_services.backgroundExists(index);
}

CRoom* Room_Current() {
    return g_services.currentRoom != nullptr ? g_services.currentRoom() : nullptr;
}

int32_t Room_CurrentIndex() {
    return g_services.currentRoomIndex != nullptr ? g_services.currentRoomIndex() : -1;
}

// ---- Placed-record lists ----

template <typename T>
RoomRecordList<T>* RoomRecordList_NewShared(int32_t count) {
    // One block holds the header followed by count pointers, with items aimed just past the
    // header. The records themselves stay where they are, so freeing the list does not free them,
    // and whatever they lie in must outlive the list.
    if (count < 0) count = 0;
    size_t size = sizeof(RoomRecordList<T>) + static_cast<size_t>(count) * sizeof(T*);
    auto* list = static_cast<RoomRecordList<T>*>(MemoryManager_Alloc(size, __FILE__, __LINE__, true));
    list->count = count;
    list->items = reinterpret_cast<T**>(list + 1);
    return list;
}

// Makes one block of header, pointers and records, so the copy depends on neither the source nor
// the image and a single free releases it all. A source of 2 records with an extra gives 3
// pointers followed by 3 records, the extra last. A null source counts as empty, and a null extra
// adds nothing.
template <typename T>
RoomRecordList<T>* RoomRecordList_NewCopy(const RoomRecordList<T>* source, const T* extra) {
    int32_t sourceCount = source != nullptr ? source->count : 0;
    int32_t count = sourceCount + (extra != nullptr ? 1 : 0);
    size_t size = sizeof(RoomRecordList<T>) + static_cast<size_t>(count) * (sizeof(T*) + sizeof(T));
    auto* list = static_cast<RoomRecordList<T>*>(MemoryManager_Alloc(size, __FILE__, __LINE__, true));
    list->count = count;
    list->items = reinterpret_cast<T**>(list + 1);
    T* records = reinterpret_cast<T*>(list->items + count);
    for (int32_t i = 0; i < count; ++i) {
        // The order of the source is kept; the index equals sourceCount only when an extra was
        // given, so extra is not read through when it is null.
        records[i] = i < sourceCount ? *source->items[i] : *extra;
        list->items[i] = &records[i];
    }
    return list;
}

template <typename T>
void RoomRecordList_Free(RoomRecordList<T>* list) {
    MemoryManager_Free(list);
}

// The templates are defined in this source file, so other files can link only to the
// instantiations listed here. A new record type needs its own lines.
template RoomInstanceList* RoomRecordList_NewShared<RoomInstanceRecord>(int32_t);
template RoomTileList* RoomRecordList_NewShared<RoomTileRecord>(int32_t);
template RoomInstanceList* RoomRecordList_NewCopy<RoomInstanceRecord>(const RoomInstanceList*,
                                                                      const RoomInstanceRecord*);
template RoomTileList* RoomRecordList_NewCopy<RoomTileRecord>(const RoomTileList*, const RoomTileRecord*);
template void RoomRecordList_Free<RoomInstanceRecord>(RoomInstanceList*);
template void RoomRecordList_Free<RoomTileRecord>(RoomTileList*);

// ---- CRoom ----

CRoom::CRoom() {
    // The slots must be allocated before Clear runs, because Clear assigns through these pointers
    // instead of replacing them.
    for (auto*& background : m_pBackgrounds)
        background = new CRoomBackground();
    for (auto*& view : m_pViews)
        view = new CRoomView();
    Clear();
}

// Instances are deleted while the layer descriptors still exist, because DeleteFromList calls
// Layer_RemoveInstance for each of them. Freeing the placed lists releases the list blocks;
// records that lie in the image stay there.
CRoom::~CRoom() {
    if (m_pPhysicsWorld != nullptr && g_services.deletePhysicsWorld != nullptr) {
        g_services.deletePhysicsWorld(m_pPhysicsWorld);
    }
    m_pPhysicsWorld = nullptr;
    RoomRecordList_Free(m_pInstanceRecords);
    RoomRecordList_Free(m_pTileRecords);
    DeleteAllInstances();
    DeleteAllDeactivated();
    MemoryManager_Free(m_pCaption);
    MemoryManager_Free(m_pCreationCodeText);
    MemoryManager_Free(m_pCreationOrder);
    MemoryManager_Free(m_pTiles);
    FreeLayerDescriptors();
    for (auto* background : m_pBackgrounds)
        delete background;
    for (auto* view : m_pViews)
        delete view;
    MemoryManager_Free(m_pName);
}

// Returns the room to its defaults and deletes its live contents, but leaves the name, the
// placed-record lists and m_ownsLists alone. LoadFromChunk and Assign rely on this: they replace
// the record lists themselves, and m_ownsLists can be set before Assign is called.
void CRoom::Clear() {
    MemoryManager_Free(m_pCaption);
    m_pCaption = nullptr;
    m_width = 640;
    m_height = 480;
    m_speed = 30;
    m_persistent = false;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    m_enableViews = false;
    m_clearWithWindowColour = false;
    m_clearDisplayBuffer = false;
    for (auto* background : m_pBackgrounds)
        *background = CRoomBackground();
    for (auto* view : m_pViews)
        *view = CRoomView();
    MemoryManager_Free(m_pCreationCodeText);
    m_pCreationCodeText = nullptr;
    m_pCreationCode = nullptr;
    m_physics = false;
    m_gravityX = 0;
    m_gravityY = 0;
    // The world is deleted only through the callback, and the pointer is dropped either way, so a
    // second Clear or the destructor cannot delete it twice.
    if (m_pPhysicsWorld != nullptr && g_services.deletePhysicsWorld != nullptr) {
        g_services.deletePhysicsWorld(m_pPhysicsWorld);
    }
    m_pPhysicsWorld = nullptr;
    DeleteAllInstances();
    DeleteAllDeactivated();
    MemoryManager_Free(m_pCreationOrder);
    m_pCreationOrder = nullptr;
    m_creationOrderCount = 0;
    MemoryManager_Free(m_pTiles);
    m_pTiles = nullptr;
    m_tileCount = 0;
    m_tileCapacity = 0;
    m_lastTileFound = -1;
    FreeLayerDescriptors();
}

void CRoom::SetName(const char* name) {
    ReplaceText(&m_pName, name);
}

// Marks a room made at run time, which keeps its own copies of placed records when Assign fills
// it. Clear does not touch the flag.
void CRoom::InitEmpty() {
    Clear();
    m_ownsLists = true;
}

// Fills the room from one record and checks every offset against the image before reading through
// it. On false the room may be partly filled, so the caller should delete it, as Room_Load does.
// The image must be writable and must outlive the room, because placed records are used in place
// and their creation codes are rewritten there.
bool CRoom::LoadFromChunk(uint32_t recordOffset, uint8_t* image, size_t imageSize, int version) {
    Clear();
    ImageReader reader(image, imageSize);
    // Words 0 to 13 are in every record; the physics words and the layer
    // list word only in the record formats that read them.
    uint32_t words[23] = {};
    if (!reader.Has(recordOffset, 14 * 4)) return false;
    for (int i = 0; i < 14; ++i)
        reader.U32(recordOffset + static_cast<size_t>(i) * 4, &words[i]);
    // The upper half of word 9 is the record format and the lower half holds flags. The format
    // decides how many words follow, which is why 14 words are checked and read first and the full
    // length only afterwards: 23 words from format 2 on, otherwise 22 from version 6 on, otherwise
    // 14.
    const int32_t format = static_cast<int16_t>(words[9] >> 16);
    const int lastWord = format >= 2 ? 23 : (version >= 6 ? 22 : 14);
    if (!reader.Has(recordOffset, static_cast<uint64_t>(lastWord) * 4)) return false;
    for (int i = 14; i < lastWord; ++i)
        reader.U32(recordOffset + static_cast<size_t>(i) * 4, &words[i]);

    const char* name = nullptr;
    const char* caption = nullptr;
    if (!ReadImageText(reader, words[0], &name) || !ReadImageText(reader, words[1], &caption)) return false;

    SetName(name);
    m_pCaption = Text_Copy(caption);
    m_width = static_cast<int32_t>(words[2]);
    m_height = static_cast<int32_t>(words[3]);
    m_speed = static_cast<int32_t>(words[4]);
    m_persistent = words[5] != 0;
    m_colour = words[6];
    m_showColour = words[7] != 0;

    if (Code_HasBytecode() || Code_IsCompiled()) {
        m_pCreationCodeText = String_Duplicate("");
        int32_t codeIndex = static_cast<int32_t>(words[8]);
        // Index -1 means the room has no creation code, and the pointer stays null as Clear left
        // it.
        if (codeIndex != -1) m_pCreationCode = Code_Get(Code_Add(codeIndex, false));
    }

    // Bit 2 works the other way round from bits 0 and 1: when set, it turns the display buffer
    // clear off. A word of 0x00020001 therefore gives format 2, views enabled, no window colour
    // and the display buffer cleared.
    m_enableViews = (words[9] & 1) != 0;
    m_clearWithWindowColour = (words[9] & 2) != 0;
    m_clearDisplayBuffer = (words[9] & 4) == 0;
    m_recordFormat = format;

    // This depends on the version and not on the record format, so a format 2 record in an older
    // image has these words read but leaves physics off. Gravity is reduced to whole numbers
    // before it is stored and handed to the world.
    if (version >= 6) {
        m_physics = words[14] != 0;
        m_gravityX = Num_RealToInt32(WordAsFloat(words[19]));
        m_gravityY = Num_RealToInt32(WordAsFloat(words[20]));
        m_pixelsToMetres = WordAsFloat(words[21]);
        // Scale and room speed are arguments of the new world, so both must already be set by this
        // point.
        if (m_physics && g_services.createPhysicsWorld != nullptr) {
            m_pPhysicsWorld = g_services.createPhysicsWorld(m_pixelsToMetres, m_speed);
            if (m_pPhysicsWorld != nullptr && g_services.setPhysicsGravity != nullptr) {
                g_services.setPhysicsGravity(m_pPhysicsWorld, static_cast<float>(m_gravityX),
                                             static_cast<float>(m_gravityY));
            }
        }
    }

    // Background slots.
    uint32_t count = 0;
    if (!ReadListHeader(reader, words[10], &count)) return false;
    // Entries beyond the fixed slots are ignored, although their offsets must still lie inside the
    // image. Slots without an entry keep the defaults from Clear.
    for (uint32_t i = 0; i < count && i < ROOM_BACKGROUND_COUNT; ++i) {
        uint32_t entry = 0;
        reader.U32(words[10] + 4 + static_cast<size_t>(i) * 4, &entry);
        int32_t w[10];
        if (!reader.Has(entry, 40)) return false;
        for (int k = 0; k < 10; ++k)
            reader.S32(entry + static_cast<size_t>(k) * 4, &w[k]);
        CRoomBackground& background = *m_pBackgrounds[i];
        background.visible = w[0] != 0;
        background.foreground = w[1] != 0;
        background.index = w[2];
        background.x = static_cast<float>(w[3]);
        background.y = static_cast<float>(w[4]);
        background.tileHorizontal = w[5] != 0;
        background.tileVertical = w[6] != 0;
        background.hspeed = static_cast<float>(w[7]);
        background.vspeed = static_cast<float>(w[8]);
        background.blend = 0xFFFFFF;
        background.alpha = 1.0f;
        // Stretching comes last, because it looks up the image size through background.index and
        // overwrites the scales.
        if (w[9] != 0) Room_StretchBackground(&background, m_width, m_height);
    }

    // Views.
    if (!ReadListHeader(reader, words[11], &count)) return false;
    // As with backgrounds, surplus entries are skipped. Each view entry is 14 words, hence the 56
    // bytes checked before reading.
    for (uint32_t i = 0; i < count && i < ROOM_VIEW_COUNT; ++i) {
        uint32_t entry = 0;
        reader.U32(words[11] + 4 + static_cast<size_t>(i) * 4, &entry);
        int32_t w[14];
        if (!reader.Has(entry, 56)) return false;
        for (int k = 0; k < 14; ++k)
            reader.S32(entry + static_cast<size_t>(k) * 4, &w[k]);
        CRoomView& view = *m_pViews[i];
        view.visible = w[0] != 0;
        view.xview = static_cast<float>(w[1]);
        view.yview = static_cast<float>(w[2]);
        view.wview = static_cast<float>(w[3]);
        view.hview = static_cast<float>(w[4]);
        view.xport = w[5];
        view.yport = w[6];
        view.wport = w[7];
        view.hport = w[8];
        view.hborder = w[9];
        view.vborder = w[10];
        view.hspeed = w[11];
        view.vspeed = w[12];
        view.objectFollowed = w[13];
        view.angle = 0.0f;
    }

    // Placed instances: pointers into the image; each creation code index
    // becomes its position in the global code table.
    RoomRecordList_Free(m_pInstanceRecords);
    // Cleared before the next check, which can return false: the destructor frees this pointer too
    // and would otherwise free the old list a second time.
    m_pInstanceRecords = nullptr;
    if (!ReadListHeader(reader, words[12], &count)) return false;
    if (count > 0) {
        RoomInstanceList* list = RoomRecordList_NewShared<RoomInstanceRecord>(static_cast<int32_t>(count));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t entry = 0;
            reader.U32(words[12] + 4 + static_cast<size_t>(i) * 4, &entry);
            list->items[i] = RecordAt<RoomInstanceRecord>(image, reader, entry);
            if (list->items[i] == nullptr) {
                // The room does not own the list until it is complete, so it has to be freed here.
                // The records belong to the image and are unaffected.
                RoomRecordList_Free(list);
                return false;
            }
        }
        // A separate pass, run only once every record has been validated, so a bad entry in the
        // list leaves the codes in the image untouched. Afterwards the image holds code table
        // positions, which InstantiateRecords passes to Code_Get; -1 stays -1 for no code.
        for (uint32_t i = 0; i < count; ++i) {
            RoomInstanceRecord* record = list->items[i];
            if (record->creationCode != -1) record->creationCode = Code_Add(record->creationCode, false);
        }
        m_pInstanceRecords = list;
    }

    // Placed tiles.
    RoomRecordList_Free(m_pTileRecords);
    m_pTileRecords = nullptr;
    if (!ReadListHeader(reader, words[13], &count)) return false;
    if (count > 0) {
        RoomTileList* list = RoomRecordList_NewShared<RoomTileRecord>(static_cast<int32_t>(count));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t entry = 0;
            reader.U32(words[13] + 4 + static_cast<size_t>(i) * 4, &entry);
            list->items[i] = RecordAt<RoomTileRecord>(image, reader, entry);
            if (list->items[i] == nullptr) {
                RoomRecordList_Free(list);
                return false;
            }
        }
        m_pTileRecords = list;
    }

    if (format >= 2 && words[22] != 0) {
        if (!Layer_ReadDescriptors(this, words[22], image, imageSize)) return false;
    }
    return true;
}

// Makes this room a copy of source, which must be a different room because Clear empties this one
// first. The name and m_ownsLists are not copied: callers set the flag beforehand and the name
// themselves. A null source leaves a default room. The creation code pointer is shared, while
// texts, backgrounds and views are copied.
void CRoom::Assign(const CRoom* source, bool instantiate) {
    Clear();
    if (source == nullptr) return;

    m_pCaption = Text_Copy(source->m_pCaption);
    m_width = source->m_width;
    m_height = source->m_height;
    m_speed = source->m_speed;
    m_persistent = source->m_persistent;
    m_colour = source->m_colour;
    m_showColour = source->m_showColour;
    m_pCreationCodeText = Text_Copy(source->m_pCreationCodeText);
    m_pCreationCode = source->m_pCreationCode;
    m_physics = source->m_physics;
    m_gravityX = source->m_gravityX;
    m_gravityY = source->m_gravityY;
    m_pixelsToMetres = source->m_pixelsToMetres;
    for (int i = 0; i < ROOM_BACKGROUND_COUNT; ++i)
        *m_pBackgrounds[i] = *source->m_pBackgrounds[i];
    m_enableViews = source->m_enableViews;
    m_clearWithWindowColour = source->m_clearWithWindowColour;
    m_clearDisplayBuffer = source->m_clearDisplayBuffer;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i)
        *m_pViews[i] = *source->m_pViews[i];
    // Without a clone callback the copy has no world, even when m_physics is true.
    if (source->m_pPhysicsWorld != nullptr && g_services.clonePhysicsWorld != nullptr) {
        m_pPhysicsWorld = g_services.clonePhysicsWorld(source->m_pPhysicsWorld);
    }
    m_recordFormat = source->m_recordFormat;

    // A room of run-time origin takes its own copies of the placed records;
    // a running room keeps none (it only needs them here, to instantiate).
    RoomRecordList_Free(m_pInstanceRecords);
    RoomRecordList_Free(m_pTileRecords);
    m_pInstanceRecords = nullptr;
    m_pTileRecords = nullptr;
    // The source list may point into the image; NewCopy gives this room records it can add to and
    // free independently of the source.
    if (m_ownsLists) {
        if (source->m_pInstanceRecords != nullptr) {
            m_pInstanceRecords = RoomRecordList_NewCopy<RoomInstanceRecord>(source->m_pInstanceRecords, nullptr);
        }
        if (source->m_pTileRecords != nullptr) {
            m_pTileRecords = RoomRecordList_NewCopy<RoomTileRecord>(source->m_pTileRecords, nullptr);
        }
    }

    // Layers come before instances, because InstantiateRecords asks this room for the layer of
    // each record id.
    CopyLayers(source->m_pLayersHead);

    // Tiles come from one of two places. When instantiating, they are built from the source's
    // placed records; otherwise a room that owns no lists takes the source's live tiles byte for
    // byte. A room that owns lists gets no live tiles, since it already has copies of the records.
    if (instantiate) {
        InstantiateRecords(source);
    } else if (!m_ownsLists && source->m_tileCount > 0) {
        ResizeTiles(source->m_tileCount);
        std::memcpy(m_pTiles, source->m_pTiles, static_cast<size_t>(source->m_tileCount) * sizeof(CRoomTile));
    }

    // Runs in both modes, so instances already living in the source are carried over as well as
    // any made from records.
    CopyInstancesFrom(source);
}

// Makes live instances and tiles from the source's placed records. Creation code is attached to
// each instance but not run here; m_pCreationOrder keeps the ids in record order, which the
// depth-sorted active list does not preserve. Expects a room just emptied by Clear, so that
// m_creationOrderCount starts at 0.
void CRoom::InstantiateRecords(const CRoom* source) {
    const RoomInstanceList* records = source->m_pInstanceRecords;
    if (records != nullptr && records->count > 0) {
        // Sized for every record, although skipped ones take no entry: 3 records with one negative
        // objectIndex give 3 slots and a count of 2. Read only up to m_creationOrderCount.
        m_pCreationOrder = MemoryManager_AllocTyped<int32_t>(static_cast<size_t>(records->count) * sizeof(int32_t));
        for (int32_t i = 0; i < records->count; ++i) {
            const RoomInstanceRecord& record = *records->items[i];
            if (record.objectIndex < 0) continue;
            auto* instance = new CInstance(static_cast<float>(record.x), static_cast<float>(record.y), record.id,
                                           record.objectIndex, true);
            instance->m_pCreationCode = Code_Get(record.creationCode);
            instance->SetImageXScale(record.xscale);
            instance->SetImageYScale(record.yscale);
            instance->SetImageAngle(record.rotation);
            // The colour word carries blend in its low 24 bits and alpha in its top 8. 0x80FF0000
            // gives blend 0xFF0000 and alpha 128 / 255, about 0.5.
            instance->m_imageBlend = record.colour & 0xFFFFFFu;
            instance->m_imageAlpha = static_cast<float>(record.colour >> 24) / 255.0f;
            instance->JoinRoom(this);
            instance->m_layerId = FindLayerOfInstance(record.id);
            InstanceList_InsertByDepth(&m_active, instance);
            InstanceHash_Insert(instance->m_id, instance);
            m_pCreationOrder[m_creationOrderCount++] = record.id;
        }
    }
    if (source->m_pTileRecords != nullptr && source->m_pTileRecords->count > 0) {
        ResizeTiles(source->m_pTileRecords->count);
        for (int32_t i = 0; i < source->m_pTileRecords->count; ++i)
            m_pTiles[i] = Tile_FromRecord(*source->m_pTileRecords->items[i]);
    }
}

// Copies keep the ids of their originals, so while both rooms exist the hash holds two entries for
// one id. Room_UnlinkInstanceId compares pointers for this reason. Active and deactivated
// instances go to the matching list of this room.
void CRoom::CopyInstancesFrom(const CRoom* source) {
    for (CInstance* from = source->m_active.m_pFirst; from != nullptr; from = from->m_pNext) {
        auto* instance = new CInstance(from->m_x, from->m_y, from->m_id, from->m_objectIndex, false);
        instance->CopyFrom(from, true);
        InstanceList_InsertByDepth(&m_active, instance);
        InstanceHash_Insert(instance->m_id, instance);
    }
    for (CInstance* from = source->m_deactivated.m_pFirst; from != nullptr; from = from->m_pNext) {
        auto* instance = new CInstance(from->m_x, from->m_y, from->m_id, from->m_objectIndex, false);
        instance->CopyFrom(from, false);
        InstanceList_InsertByDepth(&m_deactivated, instance);
        InstanceHash_Insert(instance->m_id, instance);
    }
}

// Takes a fresh id and enters the instance in the room, the active list, the hash and the layers.
// DeleteFromList undoes these steps, so a new kind of registration needs a counterpart there.
CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex) {
    auto* instance = new CInstance(x, y, Room_NextInstanceId(), objectIndex, true);
    instance->JoinRoom(this);
    InstanceList_InsertByDepth(&m_active, instance);
    InstanceHash_Insert(instance->m_id, instance);
    Layer_AddInstance(instance);
    return instance;
}

// Takes an instance out of everything that refers to it and then deletes it; list must be the one
// that holds it. The callback runs first, while the instance is still whole and linked. Callers
// walking a list must fetch the next pointer before calling this.
void CRoom::DeleteFromList(CInstanceList* list, CInstance* instance) {
    if (g_services.instanceDeleting != nullptr) g_services.instanceDeleting(instance);
    Layer_RemoveInstance(instance);
    Room_UnlinkInstanceId(instance);
    InstanceList_Remove(list, instance);
    delete instance;
}

// A null instance, or one found in neither list of this room, is left alone and not deleted.
void CRoom::DeleteInstance(CInstance* instance) {
    if (instance == nullptr) return;
    // The flag may have changed since the lists were last brought in line
    // with it, so the list is the one that holds the instance.
    if (InstanceList_Contains(&m_active, instance)) {
        DeleteFromList(&m_active, instance);
    } else if (InstanceList_Contains(&m_deactivated, instance)) {
        DeleteFromList(&m_deactivated, instance);
    }
}

void CRoom::DeleteAllInstances() {
    // The head is read afresh on each turn, so no saved pointer can go stale if the deletion
    // callback changes the list.
    while (CInstance* instance = m_active.m_pFirst)
        DeleteFromList(&m_active, instance);
}

void CRoom::DeleteAllDeactivated() {
    while (CInstance* instance = m_deactivated.m_pFirst)
        DeleteFromList(&m_deactivated, instance);
}

// Deletes the marked instances of the active list, skipping the walk when the global mark count
// has not moved since the last sweep. Marked instances in the deactivated list are left until
// UpdateActivation brings them back.
void CRoom::DeleteMarked() {
    const uint64_t marks = InstanceMark::SetCount();
    if (marks == m_marksSwept) return;
    CInstance* instance = m_active.m_pFirst;
    while (instance != nullptr) {
        CInstance* next = instance->m_pNext;
        if (instance->m_marked) DeleteFromList(&m_active, instance);
        instance = next;
    }
    // Stores the count read before the sweep, not a new one. If it was 7 at the start and a
    // callback marks another instance, making it 8, the stored 7 differs on the next call and the
    // list is swept again.
    m_marksSwept = marks;
}

// Brings the two lists in line with each instance's m_deactivated flag, moving it by depth and
// joining or leaving the object lists to match. The hash is not touched, so ids of deactivated
// instances can still be found. An instance reactivated by the first loop has its flag clear, so
// the second loop does not move it back.
void CRoom::UpdateActivation() {
    CInstance* instance = m_deactivated.m_pFirst;
    while (instance != nullptr) {
        // Fetched before the move, since inserting into the other list relinks the instance and
        // the walk would continue there.
        CInstance* next = instance->m_pNext;
        if (!instance->m_deactivated) {
            InstanceList_Remove(&m_deactivated, instance);
            InstanceList_InsertByDepth(&m_active, instance);
            instance->JoinObjectLists();
            // Marked while deactivated: the next sweep must not be skipped.
            if (instance->m_marked) m_marksSwept = UINT64_MAX;
        }
        instance = next;
    }
    instance = m_active.m_pFirst;
    while (instance != nullptr) {
        CInstance* next = instance->m_pNext;
        if (instance->m_deactivated) {
            InstanceList_Remove(&m_active, instance);
            InstanceList_InsertByDepth(&m_deactivated, instance);
            instance->LeaveObjectLists();
        }
        instance = next;
    }
}

// Speeds are added once per call and positions are not wrapped: x 10 with hspeed -2 becomes 8,
// then 6.
void CRoom::ScrollBackgrounds() {
    for (auto* background : m_pBackgrounds) {
        background->x += background->hspeed;
        background->y += background->vspeed;
    }
}

// Lists have a fixed size, so adding builds a new one with the record at the end. The old list
// must be freed second, because the copy reads from it. Afterwards this room's records no longer
// lie in the image, and pointers to records held in the old block are invalid.
void CRoom::AddInstanceRecord(const RoomInstanceRecord& record) {
    RoomInstanceList* list = RoomRecordList_NewCopy(m_pInstanceRecords, &record);
    RoomRecordList_Free(m_pInstanceRecords);
    m_pInstanceRecords = list;
}

void CRoom::ClearInstanceRecords() {
    RoomRecordList_Free(m_pInstanceRecords);
    m_pInstanceRecords = nullptr;
}

void CRoom::AddTile(const RoomTileRecord& record) {
    RoomTileList* list = RoomRecordList_NewCopy(m_pTileRecords, &record);
    RoomRecordList_Free(m_pTileRecords);
    m_pTileRecords = list;
}

void CRoom::ClearTileRecords() {
    RoomRecordList_Free(m_pTileRecords);
    m_pTileRecords = nullptr;
}

// Sets the scales so that the image fills the room: a 320 wide image in a 640 wide room gets
// xscale 2. An unknown background, or a size that is zero or unavailable, leaves the scale as it
// was, which also avoids dividing by zero.
void Room_StretchBackground(CRoomBackground* background, int32_t roomWidth, int32_t roomHeight) {
    if (!Room_BackgroundExists(background->index)) return;
    int32_t width = g_services.backgroundWidth != nullptr ? g_services.backgroundWidth(background->index) : 0;
    int32_t height = g_services.backgroundHeight != nullptr ? g_services.backgroundHeight(background->index) : 0;
    if (width > 0) background->xscale = static_cast<float>(roomWidth) / static_cast<float>(width);
    if (height > 0) background->yscale = static_cast<float>(roomHeight) / static_cast<float>(height);
}

// Removes exactly this instance from the hash, even when another room's copy shares its id. It
// relies on InstanceHash_Unlink(id) removing the entry that InstanceHash_Find(id) just returned;
// otherwise the comparison and the removal would concern different entries. Returns false when the
// instance was not there, with the other entries put back.
bool Room_UnlinkInstanceId(CInstance* instance) {
    if (instance == nullptr) return false;
    const int32_t id = instance->m_id;
    // Entries of the same id found before this one are taken out and put back.
    CInstance* held[8];
    CInstance** others = held;
    int32_t capacity = 8;
    int32_t count = 0;
    bool found = false;
    while (CInstance* entry = InstanceHash_Find(id)) {
        InstanceHash_Unlink(id);
        if (entry == instance) {
            found = true;
            break;
        }
        // The stack buffer serves the first 8 entries; a ninth moves them to a heap block of 16.
        // Only a heap block is freed, hence the comparisons with held.
        if (count == capacity) {
            capacity *= 2;
            auto* grown = MemoryManager_AllocTyped<CInstance*>(static_cast<size_t>(capacity) * sizeof(CInstance*));
            std::memcpy(grown, others, static_cast<size_t>(count) * sizeof(CInstance*));
            if (others != held) MemoryManager_Free(others);
            others = grown;
        }
        others[count++] = entry;
    }
    // Runs whether or not the instance was found; skipping it would make other rooms' instances
    // unreachable by id.
    for (int32_t i = 0; i < count; ++i)
        InstanceHash_Insert(id, others[i]);
    if (others != held) MemoryManager_Free(others);
    return found;
}

// ---- The room table ----

void Room_Init() {
    if (g_services.resetDrawSettings != nullptr) g_services.resetDrawSettings();
    g_rooms.Resize(0);
    g_roomNames.Resize(0);
    g_roomOrder.Resize(0);
}

bool Room_Prepare() {
    return true;
}

// Replaces the whole table from the chunk. A bad count or offset list is rejected before anything
// is deleted, so the old rooms survive. After that one bad room does not stop the rest: nothing is
// stored at its index, later rooms keep their ids, and the result is false.
bool Room_Load(const uint8_t* chunk, size_t chunkSize, uint8_t* image, size_t imageSize, int version) {
    ImageReader chunkReader(chunk, chunkSize);
    uint32_t count = 0;
    if (!chunkReader.U32(0, &count) || !chunkReader.Has(4, static_cast<uint64_t>(count) * 4)) {
        DebugConsole->Output("ROOM chunk is malformed\n");
        return false;
    }
    int32_t oldCount = g_rooms.GetLength();
    for (int32_t i = 0; i < oldCount; ++i) {
        delete g_rooms[i];
        // Cleared at once, so neither the resize nor a room that is skipped below leaves a pointer
        // to a deleted room in the table.
        g_rooms[i] = nullptr;
    }
    g_rooms.Resize(static_cast<int>(count));
    g_roomNames.Resize(static_cast<int>(count));
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        chunkReader.U32(4 + static_cast<size_t>(i) * 4, &offset);
        MemoryManager_Free(g_roomNames[static_cast<int>(i)]);
        g_roomNames[static_cast<int>(i)] = nullptr;
        if (offset == 0) continue;
        CRoom* room = new CRoom();
        if (!room->LoadFromChunk(offset, image, imageSize, version)) {
            DebugConsole->Output("ROOM chunk: room %u is malformed\n", i);
            delete room;
            ok = false;
            continue;
        }
        g_rooms[static_cast<int>(i)] = room;
        // A second copy for the name table, since the room frees its own m_pName when deleted.
        g_roomNames[static_cast<int>(i)] = Text_Copy(room->m_pName);
    }
    return ok;
}

// Reads the room order from the game header, whose layout depends on the version in the second
// lowest byte of word 0: 0x00000F00 gives 15. The old order is dropped first, so a failed read
// leaves an empty order. A count of 0 is a success.
bool Room_SetOrder(const uint8_t* header, size_t headerSize) {
    ImageReader reader(header, headerSize);
    uint32_t word0 = 0;
    g_roomOrder.Resize(0);
    if (!reader.U32(0, &word0)) return false;
    const size_t at = GameHeader_RoomOrderOffset(static_cast<int>((word0 >> 8) & 0xFF));
    uint32_t count = 0;
    if (!reader.U32(at, &count) || !reader.Has(at + 4, static_cast<uint64_t>(count) * 4)) return false;
    if (count == 0) return true;
    g_roomOrder.Resize(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i)
        reader.S32(at + 4 + static_cast<size_t>(i) * 4, &g_roomOrder[static_cast<int>(i)]);
    return true;
}

void Room_SetOrderFrom(uint32_t count, int32_t (*entry)(uint32_t position)) {
    g_roomOrder.Resize(0);
    // Resize takes an int, so a larger count is refused before the cast; the order then stays
    // empty.
    if (count == 0 || count > INT32_MAX || entry == nullptr) return;
    g_roomOrder.Resize(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i)
        g_roomOrder[static_cast<int>(i)] = entry(i);
}

// The next id handed out is one higher: after setting 100000, Room_NextInstanceId returns 100001.
void Room_SetLastInstanceId(int32_t id) {
    g_lastInstanceId = id;
}

void Room_SetLastTileId(int32_t id) {
    g_lastTileId = id;
}

int32_t Room_LastInstanceId() {
    return g_lastInstanceId;
}

int32_t Room_LastTileId() {
    return g_lastTileId;
}

int32_t Room_NextInstanceId() {
    return ++g_lastInstanceId;
}

int32_t Room_NextTileId() {
    return ++g_lastTileId;
}

int Room_Count() {
    return g_rooms.GetLength();
}

bool Room_Exists(int id) {
    return id >= 0 && id < g_rooms.GetLength() && g_rooms[id] != nullptr;
}

CRoom* Room_Data(int id) {
    return Room_Exists(id) ? g_rooms[id] : nullptr;
}

// Answers from the name table, not from the room object. The text belongs to the table, so callers
// must not free it or keep it past a reload.
const char* Room_GetName(int id) {
    if (!Room_Exists(id) || id >= g_roomNames.GetLength() || g_roomNames[id] == nullptr) return "<undefined>";
    return g_roomNames[id];
}

// Exact, case-sensitive match. With duplicate names the lowest id wins, and empty slots are
// skipped even if a name remains.
int Room_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < g_rooms.GetLength(); ++i) {
        if (g_rooms[i] == nullptr || i >= g_roomNames.GetLength() || g_roomNames[i] == nullptr) continue;
        if (std::strcmp(g_roomNames[i], name) == 0) return i;
    }
    return -1;
}

int Room_OrderCount() {
    return g_roomOrder.GetLength();
}

int32_t Room_OrderEntry(int position) {
    if (position < 0 || position >= g_roomOrder.GetLength()) return -1;
    return g_roomOrder[position];
}

int Room_First() {
    return Room_OrderEntry(0);
}

// With an empty order this asks for position -1, which Room_OrderEntry answers with -1.
int Room_Last() {
    return Room_OrderEntry(g_roomOrder.GetLength() - 1);
}

// Starts at position 1, as the first entry has nothing before it: with {3, 1, 2}, room 1 gives 3
// and room 3 gives -1. If an id is repeated, its earliest occurrence from position 1 on counts.
int Room_Previous(int id) {
    const int n = g_roomOrder.GetLength();
    if (n < 2) return -1;
    for (int i = 1; i < n; ++i) {
        if (g_roomOrder[i] == id) return g_roomOrder[i - 1];
    }
    return -1;
}

int Room_Next(int id) {
    const int n = g_roomOrder.GetLength();
    if (n < 2) return -1;
    // Searches backwards from the last entry that has a successor, so a repeated id resolves to
    // its latest such occurrence: with {4, 5, 4, 6}, room 4 gives 6, while Room_Previous gives 5.
    for (int i = n - 2; i >= 0; --i) {
        if (g_roomOrder[i] == id) return g_roomOrder[i + 1];
    }
    return -1;
}

namespace {

// Appends a room and its name; answers the new id.
int AppendRoom(CRoom* room) {
    // The id is the old length, so with 5 rooms the new one is id 5, named __newroom5. The table
    // takes ownership of the room. The room order is not changed, so Room_Next and Room_Previous
    // find the new id only if the order already lists it.
    const int id = g_rooms.GetLength();
    char name[32];
    std::snprintf(name, sizeof name, "__newroom%d", g_roomNames.GetLength());
    room->SetName(name);
    g_rooms.Resize(id + 1);
    g_rooms[id] = room;
    g_roomNames.Resize(id + 1);
    g_roomNames[id] = Text_Copy(name);
    return id;
}

}  // namespace

int Room_Add() {
    CRoom* room = new CRoom();
    room->InitEmpty();
    return AppendRoom(room);
}

int Room_Duplicate(int id) {
    CRoom* source = Room_Data(id);
    if (source == nullptr) return -1;
    CRoom* room = new CRoom();
    // Must be set before Assign, which reads it to decide whether to copy the placed records.
    room->m_ownsLists = true;
    room->Assign(source, false);
    return AppendRoom(room);
}

// Replaces the target's content under its old id and name. The copy is finished before the old
// room is deleted, so assigning a room to itself also works. Pointers to the old room are invalid
// afterwards.
bool Room_Assign(int target, int source) {
    CRoom* from = Room_Data(source);
    CRoom* old = Room_Data(target);
    if (from == nullptr || old == nullptr) return false;
    // The new resource room keeps placed records of its own and no live
    // instances: entering it later makes them, as for any other room.
    CRoom* room = new CRoom();
    room->m_ownsLists = true;
    room->Assign(from, false);
    room->SetName(old->m_pName);
    // The slot is switched before the old room goes, so a lookup of this id by a deletion callback
    // finds the new room.
    g_rooms[target] = room;
    delete old;
    return true;
}

void Room_DeleteAll() {
    // The running room is let go before the tables are emptied.
    if (g_services.forgetRunningRoom != nullptr) g_services.forgetRunningRoom();
    g_rooms.Resize(0);
    g_roomNames.Resize(0);
    g_roomOrder.Resize(0);
}

// ---- Builtins ----

namespace {

// Null covers a missing argument, an id out of range and an empty slot alike, so builtins need
// only one test.
CRoom* RoomArg(int argc, RValue* args) {
    return argc > 0 ? Room_Data(QVGI32(args, 0)) : nullptr;
}

}  // namespace

void F_RoomExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, RoomArg(argc, args) != nullptr ? 1.0 : 0.0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetString(&result, Room_GetName(argc > 0 ? QVGI32(args, 0) : -1));
}

void F_RoomSetWidth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (room != nullptr && argc > 1) room->m_width = QVGI32(args, 1);
}

void F_RoomSetHeight(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (room != nullptr && argc > 1) room->m_height = QVGI32(args, 1);
}

void F_RoomSetCaption(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (room != nullptr && argc > 1) ReplaceText(&room->m_pCaption, QVGS(args, 1));
}

void F_RoomSetPersistent(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (room != nullptr && argc > 1) room->m_persistent = QVGB(args, 1);
}

void F_RoomSetCode(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (room != nullptr && argc > 1) ReplaceText(&room->m_pCreationCodeText, QVGS(args, 1));
}

void F_RoomSetBackgroundColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    // Both values are needed, so a short call changes neither.
    if (room == nullptr || argc < 3) return;
    room->m_colour = static_cast<uint32_t>(QVGI32(args, 1));
    room->m_showColour = QVGB(args, 2);
}

void F_RoomSetBackground(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (room == nullptr || argc < 12) return;
    const int32_t slot = QVGI32(args, 1);
    if (slot < 0 || slot >= ROOM_BACKGROUND_COUNT) return;
    CRoomBackground& background = *room->m_pBackgrounds[slot];
    background.visible = QVGB(args, 2);
    background.foreground = QVGB(args, 3);
    background.index = QVGI32(args, 4);
    background.x = QVGF(args, 5);
    background.y = QVGF(args, 6);
    background.tileHorizontal = QVGB(args, 7);
    background.tileVertical = QVGB(args, 8);
    background.hspeed = QVGF(args, 9);
    background.vspeed = QVGF(args, 10);
    background.alpha = QVGF(args, 11);
    // The scales are not arguments; resetting them drops any stretch applied at load time for the
    // image that was there before. The blend colour is kept.
    background.xscale = 1.0f;
    background.yscale = 1.0f;
}

void F_RoomSetView(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (room == nullptr || argc < 16) return;
    const int32_t index = QVGI32(args, 1);
    if (index < 0 || index >= ROOM_VIEW_COUNT) return;
    // Only the fields listed are set; the view's angle keeps its value.
    CRoomView& view = *room->m_pViews[index];
    view.visible = QVGB(args, 2);
    view.xview = QVGF(args, 3);
    view.yview = QVGF(args, 4);
    view.wview = QVGF(args, 5);
    view.hview = QVGF(args, 6);
    view.xport = QVGI32(args, 7);
    view.yport = QVGI32(args, 8);
    view.wport = QVGI32(args, 9);
    view.hport = QVGI32(args, 10);
    view.hborder = QVGI32(args, 11);
    view.vborder = QVGI32(args, 12);
    view.hspeed = QVGI32(args, 13);
    view.vspeed = QVGI32(args, 14);
    view.objectFollowed = QVGI32(args, 15);
}

void F_RoomSetViewEnabled(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (room != nullptr && argc > 1) room->m_enableViews = QVGB(args, 1);
}

void F_RoomAdd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, Room_Add());
}

void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, argc > 0 ? Room_Duplicate(QVGI32(args, 0)) : -1);
}

void F_RoomAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2 || !Room_Assign(QVGI32(args, 0), QVGI32(args, 1))) VM_ReportError("Error assigning a room.", false);
}

void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set first, so each early return answers -1.
    RValue_SetReal(&result, -1.0);
    CRoom* room = RoomArg(argc, args);
    if (room == nullptr || argc < 4) return;
    RoomInstanceRecord record{};
    record.x = Num_RealToInt32(QVGR(args, 1));
    record.y = Num_RealToInt32(QVGR(args, 2));
    record.objectIndex = QVGI32(args, 3);
    // Taken after the checks, so a rejected call uses up no id. The same id later becomes that of
    // the live instance made by InstantiateRecords.
    record.id = Room_NextInstanceId();
    // No creation code: position -1 names no entry of the code table.
    record.creationCode = -1;
    record.xscale = 1.0f;
    record.yscale = 1.0f;
    // All bits set means white blend and full alpha once InstantiateRecords splits the word.
    record.colour = 0xFFFFFFFFu;
    record.rotation = 0.0f;
    room->AddInstanceRecord(record);
    RValue_SetReal(&result, record.id);
}

void F_RoomInstanceClear(RValue&, CInstance*, CInstance*, int, RValue*) {}

namespace {

// Shared by both tile builtins; extended adds the two scales and alpha as arguments 9 to 11. The
// result is the new tile id, or -1 when the room, the argument count or the background is wrong.
// An id is consumed only on success.
void AddPlacedTile(RValue& result, int argc, RValue* args, bool extended) {
    RValue_SetReal(&result, -1.0);
    CRoom* room = RoomArg(argc, args);
    if (room == nullptr || argc < (extended ? 12 : 9)) return;
    const int32_t background = QVGI32(args, 1);
    if (!Room_BackgroundExists(background)) {
        VM_ReportError("Background does not exist.", false);
        return;
    }
    RoomTileRecord record{};
    record.background = background;
    record.left = QVGI32(args, 2);
    record.top = QVGI32(args, 3);
    record.width = QVGI32(args, 4);
    record.height = QVGI32(args, 5);
    record.x = QVGI32(args, 6);
    record.y = QVGI32(args, 7);
    record.depth = QVGI32(args, 8);
    record.xscale = 1.0f;
    record.yscale = 1.0f;
    record.colour = 0xFFFFFFFFu;
    if (extended) {
        record.xscale = QVGF(args, 9);
        record.yscale = QVGF(args, 10);
        double alpha = QVGR(args, 11);
        // Written as a negated comparison so that NaN also becomes 0; it would slip past alpha <
        // 0.0 and reach the integer cast.
        if (!(alpha >= 0.0)) alpha = 0.0;
        if (alpha > 1.0) alpha = 1.0;
        // Alpha goes into the top byte and is truncated: 0.5 gives 127.5, then 127, so the word is
        // 0x7FFFFFFF.
        record.colour = static_cast<uint32_t>(alpha * 255.0) << 24 | 0xFFFFFFu;
    }
    record.id = Room_NextTileId();
    room->AddTile(record);
    RValue_SetReal(&result, record.id);
}

}  // namespace

void F_RoomTileAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    AddPlacedTile(result, argc, args, false);
}

void F_RoomTileAddExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    AddPlacedTile(result, argc, args, true);
}

// Removes placed records only; live tiles in m_pTiles are not touched.
void F_RoomTileClear(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = RoomArg(argc, args);
    if (room != nullptr) room->ClearTileRecords();
}

// Registers each builtin with its argument count; some routines appear under two names. Where a
// routine tests argc itself, its threshold agrees with the count given here, so change both
// together.
void Room_RegisterFunctions() {
    static const struct {
        const char* name;
        TRoutine routine;
        int argCount;
    } kTable[] = {
        {"room_exists", F_RoomExists, 1},
        {"room_get_name", F_RoomGetName, 1},
        {"room_name", F_RoomGetName, 1},
        {"room_set_width", F_RoomSetWidth, 2},
        {"room_set_height", F_RoomSetHeight, 2},
        {"room_set_caption", F_RoomSetCaption, 2},
        {"room_set_persistent", F_RoomSetPersistent, 2},
        {"room_set_code", F_RoomSetCode, 2},
        {"room_set_background_color", F_RoomSetBackgroundColour, 3},
        {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
        {"room_set_background", F_RoomSetBackground, 12},
        {"room_set_view", F_RoomSetView, 16},
        {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
        {"room_add", F_RoomAdd, 0},
        {"room_duplicate", F_RoomDuplicate, 1},
        {"room_assign", F_RoomAssign, 2},
        {"room_instance_add", F_RoomInstanceAdd, 4},
        {"room_instance_clear", F_RoomInstanceClear, 1},
        {"room_tile_add", F_RoomTileAdd, 9},
        {"room_tile_add_ext", F_RoomTileAddExt, 12},
        {"room_tile_clear", F_RoomTileClear, 1},
    };
    for (const auto& entry : kTable)
        Builtin_Register(entry.name, entry.routine, entry.argCount);
}
