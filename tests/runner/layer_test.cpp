// Layers: descriptors read from layer records, live layers built by depth,
// instance registration, the pools and the shared tile store.
#include <gtest/gtest.h>

#include <vector>

#include "core/memory_manager.h"
#include "runner/instance.h"
#include "runner/instance_fakes.h"
#include "runner/layer.h"
#include "runner/object_table.h"
#include "runner/room.h"

namespace {

// Little-endian words; offsets count from the start of the bytes.
class Bytes {
public:
    Bytes() { U32(0); }  // offset 0 means none
    size_t Here() const { return data.size(); }
    // The low byte goes first, so 0x3F800000 is stored as 00 00 80 3F. The answer is the offset of
    // the word, which stays valid when the vector grows and moves its storage; a pointer into it
    // would not.
    size_t U32(uint32_t v) {
        size_t at = data.size();
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    size_t S32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    // Overwrites a word already written and never grows the vector, so at + 4 must not pass the
    // end. The malformed-record cases use it to spoil one field of an otherwise complete record.
    void Put(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // A tile record; the answer is its offset.
    uint32_t Tile(int32_t x, int32_t y, int32_t depth, int32_t id) {
        // All writes are whole words, so a record starts at a multiple of four. It takes twelve
        // words, 48 bytes.
        size_t at = Here();
        const int32_t words[9] = {x, y, 3, 0, 0, 16, 16, depth, id};
        for (int32_t w : words)
            S32(w);
        U32(0x3F800000u);
        U32(0x3F800000u);
        // The top byte is the alpha and the low 24 bits are the blend colour: 0xFF00FF00 reads
        // back as alpha 1.0 and blend 0x00FF00.
        U32(0xFF00FF00u);
        return static_cast<uint32_t>(at);
    }

    std::vector<uint8_t> data;
};

// Layer records, written in the order added, and the list that names them.
class LayerList {
public:
    // The Bytes object is borrowed and must outlive the list.
    explicit LayerList(Bytes* bytes) : b_(bytes) {}

    // The ids follow their count inside the record. With no ids the count is the last word
    // written, which lets a test reach it at Here() - 4.
    void Instances(int32_t id, int32_t order, std::vector<int32_t> ids) {
        records_.push_back(static_cast<uint32_t>(b_->Here()));
        b_->S32(id);
        b_->S32(2);
        b_->S32(order);
        b_->U32(static_cast<uint32_t>(ids.size()));
        for (int32_t instance : ids)
            b_->S32(instance);
    }
    void Tiles(int32_t id, int32_t order, const std::vector<uint32_t>& tiles) {
        // The list of tile offsets has to be complete before the record starts, because the record
        // ends with the offset of that list and its own words must stay together.
        size_t list = b_->U32(static_cast<uint32_t>(tiles.size()));
        for (uint32_t tile : tiles)
            b_->U32(tile);
        records_.push_back(static_cast<uint32_t>(b_->Here()));
        b_->S32(id);
        b_->S32(3);
        b_->S32(order);
        b_->U32(static_cast<uint32_t>(list));
    }
    void Background(int32_t id, int32_t order, int32_t index, uint32_t colour) {
        records_.push_back(static_cast<uint32_t>(b_->Here()));
        b_->S32(id);
        b_->S32(1);
        b_->S32(order);
        // With the colour added below, eleven words follow the header. The tile and background
        // test reads some of them back: the index, x as 8 and hspeed as 2.
        const int32_t words[10] = {1, 0, index, 8, 9, 1, 0, 2, 3, 0};
        for (int32_t w : words)
            b_->S32(w);
        b_->U32(colour);
    }
    // Writes the three header words and no body, for kinds that are unknown or deliberately cut
    // short.
    void Other(int32_t id, int32_t kind, int32_t order) {
        records_.push_back(static_cast<uint32_t>(b_->Here()));
        b_->S32(id);
        b_->S32(kind);
        b_->S32(order);
    }
    // Call this last: it writes the record count and the record offsets in the order added, and
    // its answer is the list offset that Layer_ReadDescriptors takes.
    uint32_t Finish() {
        size_t list = b_->U32(static_cast<uint32_t>(records_.size()));
        for (uint32_t record : records_)
            b_->U32(record);
        return static_cast<uint32_t>(list);
    }

private:
    Bytes* b_;
    std::vector<uint32_t> records_;
};

// Layers, pools, the id table and the installed hooks are global, so each test sets them to a
// known state and undoes them afterwards. The block count taken at the start is compared at the
// very end, which makes every test a leak test too.
class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These three calls come before the count is taken, so blocks they leave allocated belong
        // to the baseline and are not reported as leaks.
        InstanceHash_Count();
        Object_Init();
        delete new CInstance(0, 0, 0, -1, false);
        blocks_ = MemoryManager_BlocksInUse();
        InstanceWorld_Install(&world_);
        SpriteQueries_Install(&sprites_);
        ScriptHost_Install(&host_);
        Instance_SetVariableCount(0);
        Room_SetLastInstanceId(100000);
        Layer_SetLastId(0);
    }
    void TearDown() override {
        // The live layers are released before the pools are freed, because releasing puts them
        // back among the spares. The block check must stay last. A test that made no room deletes
        // null here, which does nothing.
        delete room_;
        Layer_FreeAll();
        LayerPool_FreeAll(1);
        LayerBackgroundPool_FreeAll(2);
        LayerInstancePool_FreeAll(2);
        LayerTilePool_FreeAll(2);
        InstanceHash_DeleteAll(HASH_KEEP);
        Object_Init();
        InstanceWorld_Install(nullptr);
        SpriteQueries_Install(nullptr);
        ScriptHost_Install(nullptr);
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
    }

    // A running room with the descriptors of the list.
    CRoom* Room(Bytes* bytes, uint32_t list) {
        // The fixture owns the room and deletes it in TearDown. A second call in one test would
        // lose the first room, so delete room_ beforehand.
        room_ = new CRoom();
        // EXPECT is used because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(Layer_ReadDescriptors(room_, list, bytes->data.data(), bytes->data.size()));
        return room_;
    }
    static std::vector<int32_t> LiveDepths() {
        std::vector<int32_t> depths;
        for (CLayer* layer = Layer_First(); layer != nullptr; layer = layer->m_pNext)
            depths.push_back(layer->m_depth);
        return depths;
    }
    static std::vector<int32_t> LiveIds() {
        std::vector<int32_t> ids;
        for (CLayer* layer = Layer_First(); layer != nullptr; layer = layer->m_pNext)
            ids.push_back(layer->m_id);
        return ids;
    }

    CRoom* room_ = nullptr;

private:
    // The globals point at these fakes, so TearDown installs null before the members are
    // destroyed.
    insttest::FakeWorld world_;
    insttest::FakeSprites sprites_;
    insttest::FakeHost host_;
    int64_t blocks_ = 0;
};

// The depth is 100 * (order + 1): order 0 gives 100 and order 1 gives 200. The live list runs from
// low to high depth whatever the order of the records.
TEST_F(LayerTest, OrdersZeroAndOneGiveDepthsOneAndTwoHundredInEitherOrder) {
    for (bool lowFirst : {true, false}) {
        Bytes b;
        LayerList layers(&b);
        if (lowFirst) layers.Instances(1, 0, {5});
        layers.Instances(2, 1, {6});
        if (!lowFirst) layers.Instances(1, 0, {5});
        // Null on the first pass; on the second it is the room of the first.
        delete room_;
        CRoom* room = Room(&b, layers.Finish());
        Layer_BuildForRoom(room);
        EXPECT_EQ(LiveDepths(), (std::vector<int32_t>{100, 200})) << lowFirst;
        EXPECT_EQ(LiveIds(), (std::vector<int32_t>{1, 2})) << lowFirst;
        Layer_FreeAll();
    }
}

TEST_F(LayerTest, EqualDepthsKeepTheirOrderAndEmptyDescriptorsMakeNoLayer) {
    Bytes b;
    LayerList layers(&b);
    layers.Instances(10, 3, {1});
    layers.Instances(11, -1, {});
    layers.Instances(12, 3, {2});
    layers.Other(13, 9, 0);
    layers.Instances(14, 2, {3});
    CRoom* room = Room(&b, layers.Finish());
    // Descriptors are counted even when they make no live layer: five are read here, but only 14,
    // 10 and 12 come alive.
    EXPECT_EQ(room->m_layerCount, 5);
    EXPECT_EQ(Layer_LastId(), 14);
    Layer_BuildForRoom(room);
    EXPECT_EQ(LiveIds(), (std::vector<int32_t>{14, 10, 12}));
    EXPECT_EQ(LiveDepths(), (std::vector<int32_t>{300, 400, 400}));

    // An instance that names the empty layer stays unregistered.
    CInstance* instance = new CInstance(0, 0, 777, -1, false);
    instance->m_layerId = 11;
    Layer_AddInstance(instance);
    EXPECT_FALSE(instance->m_onLayer);
    // A named layer that is not live is not replaced by the lowest one; that happens only for an
    // instance that names none.
    EXPECT_EQ(instance->m_layerId, 11);
    delete instance;
}

TEST_F(LayerTest, RoomWithoutDescriptorsHasNoLayers) {
    room_ = new CRoom();
    Layer_BuildForRoom(room_);
    EXPECT_EQ(Layer_Count(), 0);
    CInstance* instance = room_->CreateInstance(0, 0, -1);
    EXPECT_FALSE(instance->m_onLayer);
    EXPECT_EQ(instance->m_layerId, -1);
}

TEST_F(LayerTest, InstancesJoinTheirLayerOrTheLowestAndLeaveAgain) {
    Bytes b;
    LayerList layers(&b);
    layers.Instances(7, 4, {100001});
    layers.Instances(8, 1, {100050});
    CRoom* room = Room(&b, layers.Finish());
    // The answer comes from the descriptors, so it is available before any live layer is built.
    // Unlisted ids give -1.
    EXPECT_EQ(room->FindLayerOfInstance(100001), 7);
    EXPECT_EQ(room->FindLayerOfInstance(100050), 8);
    EXPECT_EQ(room->FindLayerOfInstance(100002), -1);

    // Instances in the id table when the layers are built join them.
    CInstance* placed = new CInstance(0, 0, 100001, -1, false);
    placed->m_layerId = room->FindLayerOfInstance(100001);
    InstanceList_InsertByDepth(&room->m_active, placed);
    InstanceHash_Insert(placed->m_id, placed);
    // Keeps the id counter level with the id given by hand above, before the room creates another
    // instance.
    Room_SetLastInstanceId(100001);
    Layer_BuildForRoom(room);
    EXPECT_TRUE(placed->m_onLayer);
    EXPECT_EQ(Layer_Find(7)->m_count, 1);

    // A new instance without a layer joins the lowest one.
    CInstance* made = room->CreateInstance(0, 0, -1);
    // Layer 8 has order 1 and depth 200, layer 7 has order 4 and depth 500, so 8 is the lowest.
    EXPECT_EQ(made->m_layerId, 8);
    EXPECT_TRUE(made->m_onLayer);
    EXPECT_EQ(Layer_Find(8)->m_count, 1);
    // Registering twice adds nothing.
    Layer_AddInstance(made);
    EXPECT_EQ(Layer_Find(8)->m_count, 1);

    room->DeleteInstance(made);
    EXPECT_EQ(Layer_Find(8)->m_count, 0);

    // Marked but not held by its layer: the mark stays. Naming no layer: it goes.
    CInstance* stray = new CInstance(0, 0, 5, -1, false);
    stray->m_onLayer = true;
    stray->m_layerId = 7;
    Layer_RemoveInstance(stray);
    EXPECT_TRUE(stray->m_onLayer);
    stray->m_layerId = 99;
    Layer_RemoveInstance(stray);
    EXPECT_FALSE(stray->m_onLayer);
    EXPECT_EQ(stray->m_layerId, 99);
    delete stray;

    // Freeing the layers clears the marks of the instances they held.
    Layer_FreeAll();
    EXPECT_FALSE(placed->m_onLayer);
    // The layer id survives, so m_onLayer alone tells whether an instance is registered.
    EXPECT_EQ(placed->m_layerId, 7);
    EXPECT_EQ(Layer_Count(), 0);
}

TEST_F(LayerTest, TileAndBackgroundLayersPointAtTheirDescriptor) {
    Bytes b;
    uint32_t t1 = b.Tile(10, 20, 5, 501);
    uint32_t t2 = b.Tile(30, 40, 6, 502);
    LayerList layers(&b);
    layers.Tiles(1, 0, {t1, t2});
    layers.Tiles(2, 1, {});
    layers.Background(3, 2, 4, 0x40123456u);
    CRoom* room = Room(&b, layers.Finish());
    Layer_BuildForRoom(room);
    // The tile layer with no tiles has no element and no live layer.
    EXPECT_EQ(LiveIds(), (std::vector<int32_t>{1, 3}));

    LayerElement* tiles = Layer_Find(1)->m_pHead;
    // Asserted first because the fields read below belong to this kind of element.
    ASSERT_EQ(tiles->kind, LAYER_KIND_TILES);
    EXPECT_EQ(tiles->tileCount, 2);
    EXPECT_EQ(tiles->tileCapacity, 2);
    EXPECT_EQ(tiles->Tiles()[1].x, 30.0f);
    EXPECT_EQ(tiles->Tiles()[1].id, 502);
    EXPECT_EQ(tiles->Tiles()[1].blend, 0x00FF00u);
    EXPECT_FLOAT_EQ(tiles->Tiles()[1].alpha, 1.0f);
    EXPECT_EQ(Layer_TileStoreUsed(), 2);

    LayerElement* background = Layer_Find(3)->m_pHead;
    ASSERT_EQ(background->kind, LAYER_KIND_BACKGROUND);
    // The same pointer, not an equal copy: the live element shares the background held by the
    // descriptor, here the last one in the room.
    EXPECT_EQ(background->background, room->m_pLayersTail->head->background);
    EXPECT_EQ(background->background->index, 4);
    EXPECT_EQ(background->background->x, 8.0f);
    EXPECT_EQ(background->background->hspeed, 2.0f);
    EXPECT_EQ(background->background->blend, 0x123456u);
    // 0x40123456 splits into alpha 0x40, which is 64 of 255, and blend 0x123456.
    EXPECT_FLOAT_EQ(background->background->alpha, 64.0f / 255.0f);
    // Not stretched without the background query: scales stay 1.
    EXPECT_EQ(background->background->xscale, 1.0f);
}

TEST_F(LayerTest, TileStoreDoublesAndKeepsEarlierTiles) {
    Bytes b;
    std::vector<uint32_t> first;
    for (int i = 0; i < 1000; ++i)
        first.push_back(b.Tile(i, 0, 1, 1000 + i));
    std::vector<uint32_t> second;
    for (int i = 0; i < 1500; ++i)
        second.push_back(b.Tile(i, 1, 2, 5000 + i));
    LayerList layers(&b);
    layers.Tiles(1, 0, first);
    layers.Tiles(2, 1, second);
    CRoom* room = Room(&b, layers.Finish());
    Layer_BuildForRoom(room);
    EXPECT_EQ(Layer_TileStoreUsed(), 2500);
    // 2048 is too small for 1000 + 1500 tiles, so doubling ends at 4096.
    EXPECT_EQ(Layer_TileStoreCapacity(), 4096);
    const CRoomTile* early = Layer_Find(1)->m_pHead->Tiles();
    // Read after the second layer was added, so it shows that the first layer's tiles survived the
    // growth: 1000 + 999 is 1999.
    EXPECT_EQ(early[999].id, 1999);
    EXPECT_EQ(early[999].x, 999.0f);
    EXPECT_EQ(Layer_Find(2)->m_pHead->Tiles()[1499].id, 6499);
    // The store is reused once the layers are released.
    Layer_FreeAll();
    EXPECT_EQ(Layer_TileStoreUsed(), 0);
    Layer_BuildForRoom(room);
    EXPECT_EQ(Layer_TileStoreUsed(), 2500);
    EXPECT_EQ(Layer_TileStoreCapacity(), 4096);
}

TEST_F(LayerTest, LayerPoolGrowsByDoublingBatches) {
    Bytes b;
    LayerList layers(&b);
    // One layer more than the first batch of 32 holds, which forces a single growth.
    for (int i = 0; i < 33; ++i)
        layers.Instances(i, i, {i});
    CRoom* room = Room(&b, layers.Finish());
    Layer_InitPools();
    EXPECT_EQ(LayerPool_SpareCount(), 32);
    Layer_BuildForRoom(room);
    EXPECT_EQ(Layer_Count(), 33);
    // Growth adds as many as exist, 32 more for a total of 64, and 33 are in use. Once they are
    // released all 64 are spare.
    EXPECT_EQ(LayerPool_SpareCount(), 31);
    Layer_FreeAll();
    EXPECT_EQ(LayerPool_SpareCount(), 64);
    // A second room change takes from the spares and allocates nothing.
    const int64_t blocks = MemoryManager_BlocksInUse();
    Layer_BuildForRoom(room);
    Layer_FreeAll();
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST_F(LayerTest, CopiedDescriptorsAreIndependent) {
    Bytes b;
    uint32_t tile = b.Tile(1, 2, 3, 4);
    LayerList layers(&b);
    layers.Background(1, 0, 2, 0xFF000000u);
    layers.Instances(2, 1, {42, 43});
    layers.Tiles(3, 2, {tile});
    CRoom* source = Room(&b, layers.Finish());
    source->m_pLayersHead->visible = false;
    CRoom* copy = new CRoom();
    copy->CopyLayers(source->m_pLayersHead);
    // Asserted because the checks below follow two next pointers.
    ASSERT_EQ(copy->m_layerCount, 3);
    const RoomLayerDescriptor* d = copy->m_pLayersHead;
    // The copy starts visible although the source was hidden just before copying.
    EXPECT_TRUE(d->visible);
    EXPECT_EQ(d->depth, 100);
    EXPECT_NE(d->head->background, source->m_pLayersHead->head->background);
    EXPECT_EQ(d->head->background->index, 2);
    EXPECT_EQ(d->next->count, 2);
    EXPECT_EQ(copy->FindLayerOfInstance(43), 2);
    const RoomLayerDescriptorElement* tiles = d->next->next->head;
    EXPECT_NE(tiles->tiles, source->m_pLayersTail->head->tiles);
    // The list object is new, but its entries equal those of the source.
    EXPECT_EQ(tiles->tiles->items[0], source->m_pLayersTail->head->tiles->items[0]);
    // Deleting the source first shows that the copy does not lean on its memory. The copy then
    // becomes the fixture's to delete.
    delete room_;
    room_ = copy;
    EXPECT_EQ(copy->m_pLayersHead->head->background->index, 2);
}

TEST_F(LayerTest, MalformedLayerRecordsAreRefused) {
    struct Case {
        const char* what;
        void (*build)(Bytes*, LayerList*);
    };
    // In the fourth case the tile offset is 12, aligned and inside the data, but the finished data
    // is 36 bytes long and a tile needs 48.
    const Case cases[] = {
        {"instance count past the end",
         [](Bytes* b, LayerList* l) {
             l->Instances(1, 0, {});
             b->Put(b->Here() - 4, 1000);
         }},
        {"tile list outside",
         [](Bytes* b, LayerList* l) {
             l->Tiles(1, 0, {});
             b->Put(b->Here() - 4, 0x7FFFFFF0u);
         }},
        {"tile record misaligned",
         [](Bytes* b, LayerList* l) {
             // A real tile record at a multiple of four, so adding 2 breaks only the alignment.
             uint32_t tile = b->Tile(0, 0, 0, 0);
             l->Tiles(1, 0, {tile + 2});
         }},
        {"tile record cut by the end",
         [](Bytes* b, LayerList* l) { l->Tiles(1, 0, {static_cast<uint32_t>(b->Here() + 8)}); }},
        // The eleven background words would run past the end.
        {"background words cut", [](Bytes*, LayerList* l) { l->Other(1, 1, 0); }},
    };
    for (const Case& c : cases) {
        Bytes b;
        LayerList layers(&b);
        c.build(&b, &layers);
        // Called after the build step, because the spoiling writes count back from the current
        // end.
        uint32_t list = layers.Finish();
        // A local room, destroyed on each pass, so the leak check in TearDown also covers
        // descriptors read before the refusal.
        CRoom room;
        EXPECT_FALSE(Layer_ReadDescriptors(&room, list, b.data.data(), b.data.size())) << c.what;
    }
    Bytes b;
    // The list at offset 4 claims five records, but the data ends right after the count.
    b.U32(5);
    CRoom room;
    EXPECT_FALSE(Layer_ReadDescriptors(&room, 4, b.data.data(), b.data.size()));
}

}  // namespace
