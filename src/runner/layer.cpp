/*
 * Turns a room's layer descriptors into the live, depth-sorted list of layers and keeps instances
 * attached to it. Layer_ReadDescriptors or CRoom::CopyLayers fills the descriptor list;
 * Layer_BuildForRoom then makes a live layer of each non-empty descriptor, copies the tiles into
 * one shared store and attaches the instances of the id table. Layer_FreeAll takes the live layers
 * apart again, and their records wait in spare pools for reuse. Live elements borrow backgrounds
 * and tile lists from the descriptors, so the descriptors must outlive the layers built from them.
 */
#include "runner/layer.h"

#include <cstring>

#include "core/memory_manager.h"
#include "runner/instance.h"
#include "script/image_read.h"

namespace {

// A pool of spare records linked through their own next/prev fields.
template <typename T>
struct Pool {
    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;
    // How many records the next refill makes. It doubles after each refill: 32, then 64, then 128.
    int32_t batch = 0;

    // Overwrites both links, so the record must be off any other list before it comes here.
    void PushTail(T* record) {
        record->next = nullptr;
        record->prev = tail;
        if (tail != nullptr) {
            tail->next = record;
        } else {
            head = record;
        }
        tail = record;
        ++count;
    }
    // Takes the record that has been idle longest and clears its links, ready for another list.
    // Null when the pool is empty, which is what ends the loop in ElementPool_FreeAll.
    T* PopHead() {
        T* record = head;
        if (record == nullptr) return nullptr;
        head = record->next;
        if (head != nullptr) {
            head->prev = nullptr;
        } else {
            tail = nullptr;
        }
        --count;
        record->next = nullptr;
        record->prev = nullptr;
        return record;
    }
};

struct LayerPoolState {
    // Spare layers, linked through m_pNext / m_pPrev; taken from the tail.
    CLayer* head = nullptr;
    CLayer* tail = nullptr;
    int32_t count = 0;
    int32_t batch = 0;
};

// Makes Layer_InitPools a one-time step. The pool-freeing functions clear it, so that the next
// call stocks the pools again.
bool g_poolsMade = false;
LayerPoolState g_layerPool;
Pool<LayerElement> g_backgroundPool;
Pool<LayerElement> g_instancePool;
Pool<LayerElement> g_tilePool;

// The live layers, from the smallest depth to the largest. They use the same link fields as the
// spare layers, so a layer can be in only one of the two lists at a time.
CLayer* g_layersHead = nullptr;
CLayer* g_layersTail = nullptr;
int32_t g_layerCount = 0;

// One array holding the tiles of all live layers back to back. Elements keep a start index instead
// of a pointer because growing can move the array.
CRoomTile* g_tileStore = nullptr;
int32_t g_tileStoreCapacity = 0;
int32_t g_tileStoreUsed = 0;

// Raised by ReadDescriptor whenever a descriptor carries a greater id; Layer_SetLastId overwrites
// it outright.
int32_t g_lastLayerId = 0;

void LayerPool_Push(CLayer* layer) {
    layer->m_pNext = nullptr;
    layer->m_pPrev = g_layerPool.tail;
    if (g_layerPool.tail != nullptr) {
        g_layerPool.tail->m_pNext = layer;
    } else {
        g_layerPool.head = layer;
    }
    g_layerPool.tail = layer;
    ++g_layerPool.count;
}

void LayerPool_Make(int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        LayerPool_Push(new CLayer());
}

// Hands out the layer returned last. Id and depth are reset here but the element list is not, so a
// layer must be emptied before it is pushed, as Layer_FreeAll does.
CLayer* LayerPool_Take() {
    // Covers a take before Layer_InitPools has run: a batch of 0 would make no layers and leave
    // the tail null for the lines below.
    if (g_layerPool.batch < 1) g_layerPool.batch = 32;
    if (g_layerPool.tail == nullptr) {
        LayerPool_Make(g_layerPool.batch);
        g_layerPool.batch *= 2;
    }
    CLayer* layer = g_layerPool.tail;
    g_layerPool.tail = layer->m_pPrev;
    if (g_layerPool.tail != nullptr) {
        g_layerPool.tail->m_pNext = nullptr;
    } else {
        g_layerPool.head = nullptr;
    }
    --g_layerPool.count;
    layer->m_pNext = nullptr;
    layer->m_pPrev = nullptr;
    layer->m_id = -1;
    layer->m_depth = 0;
    return layer;
}

void ElementPool_Make(Pool<LayerElement>& pool, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        pool.PushTail(MemoryManager_AllocTyped<LayerElement>(sizeof(LayerElement)));
}

// Any kind other than background and instances shares the tile pool.
Pool<LayerElement>& PoolOfKind(int32_t kind) {
    if (kind == LAYER_KIND_BACKGROUND) return g_backgroundPool;
    if (kind == LAYER_KIND_INSTANCES) return g_instancePool;
    return g_tilePool;
}

LayerElement* ElementPool_Take(int32_t kind) {
    Pool<LayerElement>& pool = PoolOfKind(kind);
    if (pool.batch < 1) pool.batch = 32;
    if (pool.head == nullptr) {
        ElementPool_Make(pool, pool.batch);
        pool.batch *= 2;
    }
    // Release changes only the links, so a reused record still holds its last user's values; the
    // whole record is reset before its kind is set.
    LayerElement* element = pool.PopHead();
    if (element == nullptr) element = MemoryManager_AllocTyped<LayerElement>(sizeof(LayerElement));
    *element = LayerElement{};
    element->kind = kind;
    // Marks an element without tiles, for which Tiles() answers null.
    element->tileStart = -1;
    return element;
}

// The pool is chosen by kind, so the kind must still be the one ElementPool_Take set, or the
// record would end up in another kind's pool.
void ElementPool_Release(LayerElement* element) {
    PoolOfKind(element->kind).PushTail(element);
}

// Frees idle records only; elements still held by live layers are not in the pool and stay valid.
void ElementPool_FreeAll(Pool<LayerElement>& pool) {
    while (LayerElement* element = pool.PopHead())
        MemoryManager_Free(element);
}

// Reserves n running tiles at the end of the store; answers the index of the
// first. The store only moves as a whole, so elements keep their indices.
int32_t TileStore_Reserve(int32_t n) {
    // With 1000 tiles used of 1024, reserving 100 needs 1100, so the capacity doubles to 2048; the
    // answer is 1000 and the used count becomes 1100. The sum is 64-bit so that it cannot overflow
    // before the comparison.
    if (static_cast<int64_t>(g_tileStoreUsed) + n > g_tileStoreCapacity) {
        int64_t capacity = g_tileStoreCapacity > 0 ? g_tileStoreCapacity : 1024;
        while (capacity < static_cast<int64_t>(g_tileStoreUsed) + n)
            capacity *= 2;
        // The block can move here, so a CRoomTile pointer obtained earlier must not be used after
        // a reservation.
        g_tileStore = MemoryManager_ReallocTyped(g_tileStore, static_cast<size_t>(capacity) * sizeof(CRoomTile));
        g_tileStoreCapacity = static_cast<int32_t>(capacity);
    }
    int32_t start = g_tileStoreUsed;
    g_tileStoreUsed += n;
    return start;
}

void InsertByDepth(CLayer* layer) {
    // Skips past equal depths, so layers of the same depth keep their insertion order. Into 100,
    // 200, 200 a new 200 goes last and a new 100 goes second.
    CLayer* after = g_layersHead;
    while (after != nullptr && after->m_depth <= layer->m_depth)
        after = after->m_pNext;
    if (after == nullptr) {
        layer->m_pPrev = g_layersTail;
        layer->m_pNext = nullptr;
        if (g_layersTail != nullptr) {
            g_layersTail->m_pNext = layer;
        } else {
            g_layersHead = layer;
        }
        g_layersTail = layer;
    } else {
        layer->m_pNext = after;
        layer->m_pPrev = after->m_pPrev;
        if (after->m_pPrev != nullptr) {
            after->m_pPrev->m_pNext = layer;
        } else {
            g_layersHead = layer;
        }
        after->m_pPrev = layer;
    }
    ++g_layerCount;
}

// The layer must be in the live list, since a missing neighbour is taken to mean that it is the
// head or the tail. Its links are cleared, so it can then go to the spare pool.
void UnlinkLayer(CLayer* layer) {
    if (layer->m_pPrev != nullptr) {
        layer->m_pPrev->m_pNext = layer->m_pNext;
    } else {
        g_layersHead = layer->m_pNext;
    }
    if (layer->m_pNext != nullptr) {
        layer->m_pNext->m_pPrev = layer->m_pPrev;
    } else {
        g_layersTail = layer->m_pPrev;
    }
    layer->m_pNext = nullptr;
    layer->m_pPrev = nullptr;
    --g_layerCount;
}

// ---- Descriptors ----

RoomLayerDescriptorElement* NewDescriptorElement(int32_t kind) {
    auto* element = MemoryManager_AllocTyped<RoomLayerDescriptorElement>(sizeof(RoomLayerDescriptorElement));
    element->kind = kind;
    return element;
}

// From here on the descriptor owns the element, along with the background or tile list it carries;
// FreeDescriptor releases them together.
void AppendDescriptorElement(RoomLayerDescriptor* descriptor, RoomLayerDescriptorElement* element) {
    element->next = nullptr;
    element->prev = descriptor->tail;
    if (descriptor->tail != nullptr) {
        descriptor->tail->next = element;
    } else {
        descriptor->head = element;
    }
    descriptor->tail = element;
    ++descriptor->count;
}

// Does not unlink the descriptor from its room, so the caller must read its next pointer first and
// reset the room's list afterwards.
void FreeDescriptor(RoomLayerDescriptor* descriptor) {
    RoomLayerDescriptorElement* element = descriptor->head;
    while (element != nullptr) {
        RoomLayerDescriptorElement* next = element->next;
        delete element->background;
        RoomRecordList_Free(element->tiles);
        MemoryManager_Free(element);
        element = next;
    }
    MemoryManager_Free(descriptor);
}

// The copy has its own pointer array, which can be freed separately, but it points at the same
// tile records as the source.
RoomTileList* CopyTilePointers(const RoomTileList* source) {
    RoomTileList* list = RoomRecordList_NewShared<RoomTileRecord>(source->count);
    for (int32_t i = 0; i < source->count; ++i)
        list->items[i] = source->items[i];
    return list;
}

// Reads a 12-byte header of id, kind and depth, then data that depends on the kind from offset +
// 12. An unknown kind is accepted and leaves a descriptor without elements.
bool ReadDescriptor(CRoom* room, uint32_t offset, uint8_t* image, const ImageReader& reader) {
    int32_t head[3];
    if (!reader.Has(offset, 12)) return false;
    for (int k = 0; k < 3; ++k)
        reader.S32(offset + static_cast<size_t>(k) * 4, &head[k]);

    auto* descriptor = MemoryManager_AllocTyped<RoomLayerDescriptor>(sizeof(RoomLayerDescriptor));
    descriptor->id = head[0];
    descriptor->kind = head[1];
    // A stored depth of 0 becomes 100, 3 becomes 400 and -1 becomes 0. The arithmetic is 64-bit,
    // so neither the addition nor the product overflows before the cast.
    descriptor->depth = static_cast<int32_t>((static_cast<int64_t>(head[2]) + 1) * 100);
    descriptor->visible = true;
    // Attached before the rest is read, so that after a failure below the room owns the partly
    // filled descriptor and FreeLayerDescriptors can release it.
    room->AppendLayerDescriptor(descriptor);
    if (head[0] > g_lastLayerId) g_lastLayerId = head[0];

    if (descriptor->kind == LAYER_KIND_BACKGROUND) {
        int32_t w[11];
        // Checks all eleven 4-byte words at once, so the reads in the loop need no check of their
        // own.
        if (!reader.Has(static_cast<size_t>(offset) + 12, 44)) return false;
        for (int k = 0; k < 11; ++k)
            reader.S32(offset + 12 + static_cast<size_t>(k) * 4, &w[k]);
        auto* background = new CRoomBackground();
        background->visible = w[0] != 0;
        background->foreground = w[1] != 0;
        background->index = w[2];
        background->x = static_cast<float>(w[3]);
        background->y = static_cast<float>(w[4]);
        background->tileHorizontal = w[5] != 0;
        background->tileVertical = w[6] != 0;
        background->hspeed = static_cast<float>(w[7]);
        background->vspeed = static_cast<float>(w[8]);
        // The word packs the colour in its low 24 bits and the alpha in its top byte: 0x80FF0000
        // gives blend 0xFF0000 and alpha 128 / 255, about 0.5.
        background->blend = static_cast<uint32_t>(w[10]) & 0xFFFFFFu;
        background->alpha = static_cast<float>(static_cast<uint32_t>(w[10]) >> 24) / 255.0f;
        // Uses the room's size, so m_width and m_height must be set before the descriptors are
        // read.
        if (w[9] != 0) Room_StretchBackground(background, room->m_width, room->m_height);
        RoomLayerDescriptorElement* element = NewDescriptorElement(LAYER_KIND_BACKGROUND);
        element->background = background;
        AppendDescriptorElement(descriptor, element);
    } else if (descriptor->kind == LAYER_KIND_INSTANCES) {
        uint32_t count = 0;
        // The whole id array is checked before any element is allocated. The product is 64-bit
        // because a count of 0x40000000 times 4 would wrap to 0 in 32 bits.
        if (!reader.U32(static_cast<size_t>(offset) + 12, &count) ||
            !reader.Has(static_cast<size_t>(offset) + 16, static_cast<uint64_t>(count) * 4)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            RoomLayerDescriptorElement* element = NewDescriptorElement(LAYER_KIND_INSTANCES);
            reader.S32(offset + 16 + static_cast<size_t>(i) * 4, &element->instanceId);
            AppendDescriptorElement(descriptor, element);
        }
    } else if (descriptor->kind == LAYER_KIND_TILES) {
        uint32_t listOffset = 0;
        uint32_t count = 0;
        // Tiles are not stored inline: the word at offset + 12 leads to a separate list, made of a
        // count followed by one offset for each tile record.
        if (!reader.U32(static_cast<size_t>(offset) + 12, &listOffset) || !reader.U32(listOffset, &count) ||
            !reader.Has(static_cast<size_t>(listOffset) + 4, static_cast<uint64_t>(count) * 4)) {
            return false;
        }
        // The descriptor stays in the room without elements, and Layer_BuildForRoom passes over
        // it.
        if (count == 0) return true;
        RoomTileList* list = RoomRecordList_NewShared<RoomTileRecord>(static_cast<int32_t>(count));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t entry = 0;
            reader.U32(listOffset + 4 + static_cast<size_t>(i) * 4, &entry);
            uint8_t* address = image + entry;
            // A record is used in place through a typed pointer, so it has to lie inside the image
            // and be aligned for its type. The list has no owner yet, which is why it is freed
            // here on failure.
            if (entry == 0 || !reader.Has(entry, sizeof(RoomTileRecord)) ||
                reinterpret_cast<uintptr_t>(address) % alignof(RoomTileRecord) != 0) {
                RoomRecordList_Free(list);
                return false;
            }
            // The list points into the image itself, so the image must stay in memory, unmoved,
            // for as long as this list or a copy of it is used.
            list->items[i] = reinterpret_cast<RoomTileRecord*>(address);
        }
        RoomLayerDescriptorElement* element = NewDescriptorElement(LAYER_KIND_TILES);
        element->tiles = list;
        AppendDescriptorElement(descriptor, element);
    }
    return true;
}

// Safe to repeat in the sense that Layer_AddInstance ignores instances already on a layer, so no
// second element is made for them.
void Layer_AddAllInstances() {
    InstanceHashIterator iterator;
    for (CInstance* instance = InstanceHash_First(&iterator); instance != nullptr;
         instance = InstanceHash_NextBucket(&iterator)) {
        Layer_AddInstance(instance);
    }
}

// Goes through the id table instead of the element's own pointer, so an instance that has left the
// table is skipped without being touched.
void Layer_ClearInstanceMark(int32_t instanceId) {
    CInstance* instance = InstanceHash_Find(instanceId);
    if (instance != nullptr) instance->m_onLayer = false;
}

}  // namespace

// ---- CLayer ----

CLayer::CLayer() : QVObjectBase(0, VALUE_UNSET) {
    m_objectKind = QVOBJECT_NATIVE;
}

// The elements return to the shared pools and are not freed, so deleting a layer that still has
// some adds to those pools.
CLayer::~CLayer() {
    ReleaseElements();
}

void CLayer::ReleaseElements() {
    LayerElement* element = m_pHead;
    while (element != nullptr) {
        // Must be read first, because releasing the element overwrites its links with those of the
        // pool.
        LayerElement* next = element->next;
        ElementPool_Release(element);
        element = next;
    }
    m_pHead = nullptr;
    m_pTail = nullptr;
    m_count = 0;
}

void CLayer::AppendElement(LayerElement* element) {
    element->next = nullptr;
    element->prev = m_pTail;
    if (m_pTail != nullptr) {
        m_pTail->next = element;
    } else {
        m_pHead = element;
    }
    m_pTail = element;
    ++m_count;
}

// The element must be in this layer, since head, tail and count are adjusted without a check. It
// is only unlinked; giving it back to its pool is up to the caller.
void CLayer::RemoveElement(LayerElement* element) {
    if (element->prev != nullptr) {
        element->prev->next = element->next;
    } else {
        m_pHead = element->next;
    }
    if (element->next != nullptr) {
        element->next->prev = element->prev;
    } else {
        m_pTail = element->prev;
    }
    element->next = nullptr;
    element->prev = nullptr;
    --m_count;
}

// The pointer holds only until the store next grows or is freed, so fetch it again after any
// TileStore_Reserve.
CRoomTile* LayerElement::Tiles() const {
    return tileStart >= 0 && g_tileStore != nullptr ? g_tileStore + tileStart : nullptr;
}

// ---- Descriptors of a room ----

bool Layer_ReadDescriptors(CRoom* room, uint32_t listOffset, uint8_t* image, size_t imageSize) {
    ImageReader reader(image, imageSize);
    uint32_t count = 0;
    // Once the table of offsets is known to fit in the image, the reads in the loop cannot run
    // past its end.
    if (!reader.U32(listOffset, &count) || !reader.Has(static_cast<size_t>(listOffset) + 4, uint64_t{count} * 4)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        reader.U32(listOffset + 4 + static_cast<size_t>(i) * 4, &offset);
        // Stops at the first malformed descriptor; those already appended stay with the room until
        // FreeLayerDescriptors.
        if (!ReadDescriptor(room, offset, image, reader)) return false;
    }
    return true;
}

void CRoom::AppendLayerDescriptor(RoomLayerDescriptor* descriptor) {
    descriptor->next = nullptr;
    descriptor->prev = m_pLayersTail;
    if (m_pLayersTail != nullptr) {
        m_pLayersTail->next = descriptor;
    } else {
        m_pLayersHead = descriptor;
    }
    m_pLayersTail = descriptor;
    ++m_layerCount;
}

void CRoom::FreeLayerDescriptors() {
    RoomLayerDescriptor* descriptor = m_pLayersHead;
    while (descriptor != nullptr) {
        RoomLayerDescriptor* next = descriptor->next;
        FreeDescriptor(descriptor);
        descriptor = next;
    }
    m_pLayersHead = nullptr;
    m_pLayersTail = nullptr;
    m_layerCount = 0;
}

// Copies ids, kinds and depths but starts every layer visible, whatever the source says.
void CRoom::CopyLayers(const RoomLayerDescriptor* sourceHead) {
    // Runs before the source is read, so sourceHead must not be this room's own list.
    FreeLayerDescriptors();
    for (const RoomLayerDescriptor* source = sourceHead; source != nullptr; source = source->next) {
        auto* descriptor = MemoryManager_AllocTyped<RoomLayerDescriptor>(sizeof(RoomLayerDescriptor));
        descriptor->id = source->id;
        descriptor->kind = source->kind;
        descriptor->depth = source->depth;
        descriptor->visible = true;
        AppendLayerDescriptor(descriptor);
        for (const RoomLayerDescriptorElement* from = source->head; from != nullptr; from = from->next) {
            RoomLayerDescriptorElement* element = NewDescriptorElement(from->kind);
            element->instanceId = from->instanceId;
            // Backgrounds are duplicated and tile lists get their own array because FreeDescriptor
            // releases both for each room separately.
            if (from->background != nullptr) element->background = new CRoomBackground(*from->background);
            if (from->tiles != nullptr) element->tiles = CopyTilePointers(from->tiles);
            AppendDescriptorElement(descriptor, element);
        }
    }
}

// Searches instance layers only and answers the first match. The -1 for no match is also the value
// that Layer_AddInstance treats as having no layer yet.
int32_t CRoom::FindLayerOfInstance(int32_t instanceId) const {
    for (const RoomLayerDescriptor* descriptor = m_pLayersHead; descriptor != nullptr; descriptor = descriptor->next) {
        if (descriptor->kind != LAYER_KIND_INSTANCES) continue;
        for (const RoomLayerDescriptorElement* element = descriptor->head; element != nullptr;
             element = element->next) {
            if (element->instanceId == instanceId) return descriptor->id;
        }
    }
    return -1;
}

// ---- Live layers ----

void Layer_InitPools() {
    if (g_poolsMade) return;
    g_poolsMade = true;
    g_layerPool.batch = 32;
    LayerPool_Make(32);
    g_backgroundPool.batch = 32;
    ElementPool_Make(g_backgroundPool, 32);
    g_instancePool.batch = 256;
    ElementPool_Make(g_instancePool, 256);
    g_tilePool.batch = 32;
    ElementPool_Make(g_tilePool, 32);
    // A store that has already grown keeps its size and contents; only a smaller or absent one is
    // brought up to 1024 tiles.
    if (g_tileStoreCapacity < 1024) {
        g_tileStore = MemoryManager_ReallocTyped(g_tileStore, 1024 * sizeof(CRoomTile));
        g_tileStoreCapacity = 1024;
    }
}

// Adds to whatever is live: existing layers are not cleared, and the new ones are sorted in among
// them. A null room still gets the pools made.
void Layer_BuildForRoom(CRoom* room) {
    Layer_InitPools();
    if (room == nullptr) return;
    for (RoomLayerDescriptor* descriptor = room->m_pLayersHead; descriptor != nullptr; descriptor = descriptor->next) {
        if (descriptor->count == 0) continue;
        CLayer* layer = LayerPool_Take();
        layer->m_id = descriptor->id;
        layer->m_depth = descriptor->depth;
        for (RoomLayerDescriptorElement* from = descriptor->head; from != nullptr; from = from->next) {
            // Instance entries of the descriptor make no element here; instances are attached by
            // the last call of this function, according to their own m_layerId.
            if (from->kind == LAYER_KIND_BACKGROUND) {
                LayerElement* element = ElementPool_Take(LAYER_KIND_BACKGROUND);
                // Shared with the descriptor, not copied, so changes made through the element also
                // show in the room's descriptor.
                element->background = from->background;
                layer->AppendElement(element);
            } else if (from->kind == LAYER_KIND_TILES && from->tiles != nullptr) {
                LayerElement* element = ElementPool_Take(LAYER_KIND_TILES);
                const int32_t n = from->tiles->count;
                element->tileRecords = from->tiles;
                element->tileCount = n;
                element->tileCapacity = n;
                // Has to come before the copy loop: reserving may move the store, and the loop
                // indexes it afresh through g_tileStore.
                element->tileStart = TileStore_Reserve(n);
                for (int32_t i = 0; i < n; ++i)
                    g_tileStore[element->tileStart + i] = Tile_FromRecord(*from->tiles->items[i]);
                layer->AppendElement(element);
            }
        }
        InsertByDepth(layer);
    }
    // Needs the finished list, because an instance is attached by looking its layer up by id, and
    // one without a layer goes to the head.
    Layer_AddAllInstances();
}

void Layer_AddInstance(CInstance* instance) {
    if (instance == nullptr || instance->m_onLayer) return;
    // An instance without a layer joins the one with the smallest depth. If there are no layers it
    // keeps -1 and can be placed by a later call.
    if (instance->m_layerId == -1 && g_layersHead != nullptr) instance->m_layerId = g_layersHead->m_id;
    CLayer* layer = Layer_Find(instance->m_layerId);
    // The instance stays unmarked when its layer is not live, so it can be added once a layer with
    // that id exists.
    if (layer == nullptr) return;
    LayerElement* element = ElementPool_Take(LAYER_KIND_INSTANCES);
    element->instance = instance;
    element->instanceId = instance->m_id;
    layer->AppendElement(element);
    instance->m_layerId = layer->m_id;
    instance->m_onLayer = true;
}

void Layer_RemoveInstance(CInstance* instance) {
    if (instance == nullptr || !instance->m_onLayer) return;
    CLayer* layer = Layer_Find(instance->m_layerId);
    // The layer is gone and its element with it, so only the mark needs clearing.
    if (layer == nullptr) {
        instance->m_onLayer = false;
        return;
    }
    for (LayerElement* element = layer->m_pHead; element != nullptr; element = element->next) {
        if (element->kind == LAYER_KIND_INSTANCES && element->instance == instance) {
            // Unlink before release: the pool reuses the same link fields, and releasing first
            // would lose the element's neighbours in the layer.
            layer->RemoveElement(element);
            ElementPool_Release(element);
            instance->m_onLayer = false;
            return;
        }
    }
}

void Layer_FreeAll() {
    // Each pass unlinks the head, which moves the list on and ends the loop.
    while (CLayer* layer = g_layersHead) {
        LayerElement* element = layer->m_pHead;
        while (element != nullptr) {
            // Clearing the marks lets Layer_AddInstance place these instances again. Their
            // m_layerId is kept, so they look for the same layer id in the next build.
            if (element->kind == LAYER_KIND_INSTANCES) Layer_ClearInstanceMark(element->instanceId);
            element = element->next;
        }
        // Comes after the walk above, which still needs the elements' ids, and before the push,
        // since the spare pool expects layers without elements.
        layer->ReleaseElements();
        UnlinkLayer(layer);
        layer->m_id = -1;
        layer->m_depth = 0;
        LayerPool_Push(layer);
    }
    // Nothing points into the store once every layer is released.
    g_tileStoreUsed = 0;
}

void Layer_SetLastId(int32_t id) {
    g_lastLayerId = id;
}

int32_t Layer_LastId() {
    return g_lastLayerId;
}

CLayer* Layer_First() {
    return g_layersHead;
}

int32_t Layer_Count() {
    return g_layerCount;
}

// Walks from the smallest depth, so if two live layers shared an id, the one nearer the head would
// be found.
CLayer* Layer_Find(int32_t id) {
    for (CLayer* layer = g_layersHead; layer != nullptr; layer = layer->m_pNext) {
        if (layer->m_id == id) return layer;
    }
    return nullptr;
}

CRoomTile* Layer_TileStore() {
    return g_tileStore;
}

int32_t Layer_TileStoreUsed() {
    return g_tileStoreUsed;
}

int32_t Layer_TileStoreCapacity() {
    return g_tileStoreCapacity;
}

// Deletes spare layers only; live ones are not in this pool and have to come back through
// Layer_FreeAll first.
void LayerPool_FreeAll(int /*mode*/) {
    while (CLayer* layer = g_layerPool.head) {
        g_layerPool.head = layer->m_pNext;
        delete layer;
    }
    g_layerPool.tail = nullptr;
    g_layerPool.count = 0;
    g_poolsMade = false;
}

void LayerBackgroundPool_FreeAll(int /*mode*/) {
    ElementPool_FreeAll(g_backgroundPool);
    g_poolsMade = false;
}

void LayerInstancePool_FreeAll(int /*mode*/) {
    ElementPool_FreeAll(g_instancePool);
    g_poolsMade = false;
}

void LayerTilePool_FreeAll(int /*mode*/) {
    ElementPool_FreeAll(g_tilePool);
    // Live elements hold indices into the store, so it is freed only when no layer is left;
    // otherwise it stays, and only the spare elements go.
    if (g_layersHead == nullptr) {
        MemoryManager_Free(g_tileStore);
        g_tileStore = nullptr;
        g_tileStoreCapacity = 0;
        g_tileStoreUsed = 0;
    }
    g_poolsMade = false;
}

int32_t LayerPool_SpareCount() {
    return g_layerPool.count;
}
