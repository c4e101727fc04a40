// Rooms: the ROOM chunk as the data-image builder writes it, the room table
// and order, instantiation of a running room, ownership between resource and
// running rooms, and the room_* builtins.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image_builder.h"
#include "runner/game_data.h"
#include "runner/instance_fakes.h"
#include "runner/layer.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/timeline.h"
#include "script/code.h"
#include "script/rvalue.h"
#include "script/script.h"
#include "script/vm_error.h"

namespace {

using insttest::FakeHost;
using insttest::FakeSprites;
using insttest::FakeWorld;
using insttest::Members;
using insttest::Obj;

// ---- What the rooms meet around them ----

struct RoomFakes {
    // Background index -> {width, height}.
    std::map<int32_t, std::pair<int32_t, int32_t>> backgrounds;
    // What the currentRoom service answers. It stays null until Enter has made a running room.
    CRoom* current = nullptr;
    int32_t request = -1;
    // The scale and speed passed for each world made, in call order, so a test can check both the
    // values and how many worlds were made.
    std::vector<std::pair<float, int32_t>> worldsMade;
    std::vector<std::pair<float, float>> gravities;
    int worldsDeleted = 0;
    int worldsCloned = 0;
    std::vector<std::string> reports;
};
// The service lambdas capture nothing, so they find the running test's records through this
// pointer. SetUp must set it before a room calls a service.
RoomFakes* g_fakes = nullptr;

// Stands for a physics world; only its address matters.
int g_worldToken = 0;

// Builds the services the rooms call for things outside themselves. Sizes come from map::at, which
// throws for an unknown background, so code under test has to ask backgroundExists before it asks
// for a size.
RoomServices FakeServices() {
    RoomServices s;
    s.backgroundExists = [](int32_t index) { return g_fakes->backgrounds.count(index) != 0; };
    s.backgroundWidth = [](int32_t index) { return g_fakes->backgrounds.at(index).first; };
    s.backgroundHeight = [](int32_t index) { return g_fakes->backgrounds.at(index).second; };
    s.createPhysicsWorld = [](float scale, int32_t speed) {
        g_fakes->worldsMade.emplace_back(scale, speed);
        // The pointer is an opaque token. The fakes hand it back or count it but don't read
        // through it, and so cloning can return the same address.
        return reinterpret_cast<CPhysicsWorld*>(&g_worldToken);
    };
    s.setPhysicsGravity = [](CPhysicsWorld*, float gx, float gy) { g_fakes->gravities.emplace_back(gx, gy); };
    s.clonePhysicsWorld = [](CPhysicsWorld* world) {
        ++g_fakes->worldsCloned;
        return world;
    };
    s.deletePhysicsWorld = [](CPhysicsWorld*) { ++g_fakes->worldsDeleted; };
    s.currentRoom = []() { return g_fakes->current; };
    s.currentRoomIndex = []() { return -1; };
    s.changeRequest = []() { return g_fakes->request; };
    s.setChangeRequest = [](int32_t request) { g_fakes->request = request; };
    return s;
}

// Stores the message in place of showing it and answers 0, so a test can compare the exact texts.
int CaptureReport(const char* message, bool) {
    g_fakes->reports.emplace_back(message);
    return 0;
}

// Gives the tests a room system with fake surroundings and a way to enter a room. Resource rooms
// live in the room table, while the one running room belongs to the fixture, and the two are freed
// separately.
class RoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These three lines come before the block count on purpose: whatever they leave allocated
        // for the whole program becomes part of the starting level and is not reported as a leak
        // of the first test.
        InstanceHash_Count();
        Object_Init();
        delete new CInstance(0, 0, 0, -1, false);
        blocks_ = MemoryManager_BlocksInUse();
        g_fakes = &fakes;
        InstanceWorld_Install(&world);
        SpriteQueries_Install(&sprites);
        ScriptHost_Install(&host);
        Instance_SetVariableCount(0);
        // The earlier services and error hooks are kept so that TearDown can put them back and no
        // later test calls into this fixture.
        previousServices_ = Room_SetServices(FakeServices());
        VMErrorHooks hooks;
        hooks.reportError = CaptureReport;
        previousHooks_ = VM_SetErrorHooks(hooks);
        Room_Init();
        // Fixes the counters so the ids can be foretold: the next instance gets 100001 and the
        // next tile 10000001.
        Room_SetLastInstanceId(100000);
        Room_SetLastTileId(10000000);
    }
    void TearDown() override {
        // The running room goes first, taking its live instances with it, while the layers, pools
        // and services are still in place.
        delete running_;
        running_ = nullptr;
        Layer_FreeAll();
        Room_DeleteAll();
        LayerPool_FreeAll(1);
        LayerBackgroundPool_FreeAll(2);
        LayerInstancePool_FreeAll(2);
        LayerTilePool_FreeAll(2);
        // Checked before the table is emptied below, since afterwards a leftover instance could no
        // longer be seen. Emptying it still matters, as it keeps one failing test from disturbing
        // the next.
        EXPECT_EQ(InstanceHash_Count(), 0) << "a room left an instance in the id table";
        InstanceHash_DeleteAll(HASH_KEEP);
        Object_Init();
        VM_SetErrorHooks(previousHooks_);
        Room_SetServices(previousServices_);
        InstanceWorld_Install(nullptr);
        SpriteQueries_Install(nullptr);
        ScriptHost_Install(nullptr);
        g_fakes = nullptr;
        // The comparison comes last, when everything has been released. Tests that load a whole
        // game image switch it off.
        if (checkBlocks_) {
            EXPECT_EQ(MemoryManager_BlocksInUse(), blocks_) << "memory-manager blocks leaked";
        }
    }

    // The running copy of a resource room, as the room start makes it.
    CRoom* Enter(int index) {
        // At most one running room exists at a time. Deleting the old one first also takes its
        // instances out of the id table before the new room makes instances that may have the same
        // ids.
        delete running_;
        running_ = new CRoom();
        // The true asks for a running copy: live instances and tiles are made from the placed
        // records. The resource room in the table stays as it was.
        running_->Assign(Room_Data(index), true);
        fakes.current = running_;
        return running_;
    }

    RoomFakes fakes;
    FakeWorld world;
    FakeSprites sprites;
    FakeHost host;
    CRoom* running_ = nullptr;
    // Tests that use LoadedImage set this to false before loading.
    bool checkBlocks_ = true;

private:
    int64_t blocks_ = 0;
    RoomServices previousServices_;
    VMErrorHooks previousHooks_;
};

RValue Real(double value) {
    RValue v;
    RValue_InitReal(&v, value);
    return v;
}

// Calls a builtin's routine directly, with no self or other instance and without the registry. The
// arguments are taken by value so the routine gets an array of its own that it may change.
RValue Call(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args) {
    RValue result;
    RValue_InitUndefined(&result);
    routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
}

double CallReal(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args) {
    RValue result = Call(routine, std::move(args));
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    return result.val;
}

// Copies the text out before releasing the result, because the release may free the string. A
// result of another kind gives a marker text that matches no expected name.
std::string CallText(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args) {
    RValue result = Call(routine, std::move(args));
    std::string text = result.Kind() == VALUE_STRING ? result.pRefString->m_pString : "<not a string>";
    RValue_Release(&result);
    return text;
}

// ---- Images ----

// Loads a built image through both chunk passes, as the runner does.
class LoadedImage {
public:
    // A constructor can't return a failure, so the outcome is kept in ok_, and a test must check
    // ok() before it uses the rooms.
    explicit LoadedImage(const ImageDescription& description) {
        BuiltImage built;
        std::string error;
        ok_ = ImageBuilder_Build(description, &built, &error);
        EXPECT_TRUE(ok_) << error;
        if (!ok_) return;
        // The && chain keeps the passes in order and stops at the first failure: the image is
        // loaded, then its header is read, then its chunks are processed.
        ok_ = GameData_LoadImage(built.image.data(), built.image.size()) &&
              GameData_GetHeaderInformation(GameData_Image(), GameData_ImageSize()) == GameDataStatus::Ok &&
              GameData_ProcessChunks(GameData_Image(), GameData_ImageSize()) == GameDataStatus::Ok;
    }
    // Rooms go first because their placed records point into the image and their creation codes
    // into the code table, both of which are freed further down. A LoadedImage is local to its
    // test, so this runs before TearDown, and the running room outlives the resource rooms it was
    // copied from.
    ~LoadedImage() {
        Room_DeleteAll();
        TimeLine_FreeAll();
        Object_FreeAll();
        Script_Free();
        GameData_Free();
        Code_FreeTable();
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Sets just position and object. The remaining fields keep the builder's defaults, which the tests
// rely on for white, opaque and unscaled instances.
DescRoomInstance PlacedInstance(int32_t x, int32_t y, int32_t object) {
    DescRoomInstance instance;
    instance.x = x;
    instance.y = y;
    instance.object = DescRef::Index(object);
    return instance;
}

// Uses unequal fixed numbers for the source rectangle, so that swapped fields would show in the
// checks.
DescRoomTile PlacedTile(int32_t x, int32_t y, int32_t depth, uint32_t colour) {
    DescRoomTile tile;
    tile.x = x;
    tile.y = y;
    tile.background = 7;
    tile.left = 1;
    tile.top = 2;
    tile.width = 16;
    tile.height = 8;
    tile.depth = depth;
    tile.colour = colour;
    return tile;
}

// A game whose first room has a bit of everything, its creation codes bound
// to code entries.
ImageDescription FullGame() {
    ImageDescription d;
    // The order of the entries decides their index: rm_create is 0 and inst_create is 1, the
    // numbers the tests expect.
    d.code =
        ".code rm_create\n    push.e 1\n    conv.i.v\n    ret.v\n"
        ".code inst_create\n    push.e 2\n    conv.i.v\n    ret.v\n";
    DescObject a;
    a.name = "o_a";
    DescObject b;
    b.name = "o_b";
    d.objects = {a, b};

    DescRoom r;
    r.name = "rm_full";
    r.caption = "Full room";
    r.width = 640;
    r.height = 480;
    r.speed = 60;
    r.persistent = true;
    r.colour = 0x123456;
    r.showColour = false;
    r.creationCode = DescRef::Named("rm_create");
    r.viewsEnabled = true;
    r.clearWindowColour = true;
    r.clearDisplay = false;
    r.format = 2;
    r.physics = true;
    // Fractions chosen to tell truncation from rounding: they become 1 and -10, where rounding
    // would give 2 and -11.
    r.gravityX = 1.9f;
    r.gravityY = -10.7f;
    r.pixelsToMetres = 0.05f;

    DescRoomBackground stretched;
    stretched.visible = true;
    stretched.index = 7;
    stretched.x = 3;
    stretched.y = -4;
    stretched.hspeed = 2;
    stretched.vspeed = -1;
    stretched.htiled = false;
    // Stretching needs the size of background 7, so a test has to register that size in the fakes
    // before it loads the image.
    stretched.stretch = true;
    DescRoomBackground plain;
    plain.foreground = true;
    plain.index = 8;
    r.backgrounds = {stretched, plain};

    DescRoomView v0;
    v0.visible = true;
    v0.xview = 10;
    v0.yview = 20;
    v0.wview = 320;
    v0.hview = 240;
    v0.xport = 5;
    v0.yport = 6;
    v0.wport = 400;
    v0.hport = 300;
    v0.hborder = 64;
    v0.vborder = 48;
    v0.hspeed = 4;
    v0.vspeed = 3;
    // Refers to the object by name. It is the second in the list, so the loaded view must hold
    // index 1.
    v0.object = DescRef::Named("o_b");
    DescRoomView v1;
    r.views = {v0, v1};

    DescRoomInstance i0 = PlacedInstance(10, 20, 0);
    // The top byte is the alpha and the lower three the blend: 0x80 is 128 / 255 and 0xFF0000 the
    // colour.
    i0.colour = 0x80FF0000u;
    i0.creationCode = DescRef::Named("inst_create");
    DescRoomInstance i1 = PlacedInstance(30, 40, 1);
    i1.xscale = 2.0f;
    i1.yscale = 0.5f;
    i1.rotation = 45.0f;
    // Object -1 names no object. The record still takes its id, 100003, but entering the room
    // makes no instance from it.
    DescRoomInstance skipped = PlacedInstance(50, 60, -1);
    DescRoomInstance i3 = PlacedInstance(70, 80, 0);
    // Ids follow the order of this list, from 100001 to 100004.
    r.instances = {i0, i1, skipped, i3};

    r.tiles = {PlacedTile(0, 0, 1000, 0x40ABCDEFu), PlacedTile(16, 0, -5, 0xFFFFFFFFu)};

    DescRoomLayer instancesLayer;
    instancesLayer.id = 7;
    instancesLayer.kind = 2;
    instancesLayer.order = 1;
    // Puts the second placed instance on this layer by its id. The other instances are named by no
    // layer.
    instancesLayer.instances = {100002};
    DescRoomLayer tilesLayer;
    tilesLayer.id = 8;
    tilesLayer.kind = 3;
    tilesLayer.order = 0;
    tilesLayer.tiles = {PlacedTile(100, 200, 50, 0x80000000u)};
    DescRoomLayer backgroundLayer;
    backgroundLayer.id = 9;
    backgroundLayer.kind = 1;
    backgroundLayer.order = 2;
    backgroundLayer.background = stretched;
    backgroundLayer.backgroundColour = 0x7F00FF00u;
    DescRoomLayer emptyLayer;
    emptyLayer.id = 12;
    emptyLayer.kind = 2;
    emptyLayer.order = -1;
    // Deliberately not sorted by order, and with an instance layer that holds nothing, so the
    // tests can see the sorting and the skipping.
    r.layers = {instancesLayer, tilesLayer, backgroundLayer, emptyLayer};

    DescRoom second;
    second.name = "rm_second";
    d.rooms = {r, second};
    return d;
}

TEST_F(RoomTest, BuiltRoomLoadsItsSettingsSlotsAndViews) {
    checkBlocks_ = false;
    // Registered before the image is loaded because the stretch factors are worked out while
    // loading.
    fakes.backgrounds[7] = {100, 120};
    LoadedImage image(FullGame());
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(Room_Count(), 2);
    CRoom* room = Room_Data(0);
    ASSERT_NE(room, nullptr);
    EXPECT_STREQ(Room_GetName(0), "rm_full");
    EXPECT_STREQ(room->m_pName, "rm_full");
    EXPECT_STREQ(room->m_pCaption, "Full room");
    EXPECT_EQ(room->m_width, 640);
    EXPECT_EQ(room->m_height, 480);
    EXPECT_EQ(room->m_speed, 60);
    EXPECT_TRUE(room->m_persistent);
    EXPECT_EQ(room->m_colour, 0x123456u);
    EXPECT_FALSE(room->m_showColour);
    EXPECT_TRUE(room->m_enableViews);
    EXPECT_TRUE(room->m_clearWithWindowColour);
    EXPECT_FALSE(room->m_clearDisplayBuffer);
    EXPECT_EQ(room->m_recordFormat, 2);
    // The creation code named in the description has become a pointer to entry 0, while the text
    // form of it stays empty.
    ASSERT_NE(room->m_pCreationCode, nullptr);
    EXPECT_EQ(room->m_pCreationCode->m_index, 0);
    EXPECT_STREQ(room->m_pCreationCodeText, "");

    // Physics: gravity truncated toward zero, the world made with the scale and speed.
    EXPECT_TRUE(room->m_physics);
    EXPECT_EQ(room->m_gravityX, 1);
    EXPECT_EQ(room->m_gravityY, -10);
    EXPECT_FLOAT_EQ(room->m_pixelsToMetres, 0.05f);
    // Only the first room has physics, so loading both rooms makes one world.
    ASSERT_EQ(fakes.worldsMade.size(), 1u);
    EXPECT_FLOAT_EQ(fakes.worldsMade[0].first, 0.05f);
    EXPECT_EQ(fakes.worldsMade[0].second, 60);
    ASSERT_EQ(fakes.gravities.size(), 1u);
    // The world receives the gravity that is already truncated, not the fractions of the
    // description.
    EXPECT_EQ(fakes.gravities[0], std::make_pair(1.0f, -10.0f));

    // A 100 x 120 background stretched over 640 x 480: 6.4 and 4.
    const CRoomBackground& b0 = *room->m_pBackgrounds[0];
    EXPECT_TRUE(b0.visible);
    EXPECT_FALSE(b0.foreground);
    EXPECT_EQ(b0.index, 7);
    EXPECT_EQ(b0.x, 3.0f);
    EXPECT_EQ(b0.y, -4.0f);
    EXPECT_FALSE(b0.tileHorizontal);
    // Left unset in the description, so this is the builder's default. It also shows that the two
    // tiling flags are read separately.
    EXPECT_TRUE(b0.tileVertical);
    EXPECT_EQ(b0.hspeed, 2.0f);
    EXPECT_EQ(b0.vspeed, -1.0f);
    EXPECT_FLOAT_EQ(b0.xscale, 6.4f);
    EXPECT_FLOAT_EQ(b0.yscale, 4.0f);
    EXPECT_EQ(b0.blend, 0xFFFFFFu);
    EXPECT_EQ(b0.alpha, 1.0f);
    const CRoomBackground& b1 = *room->m_pBackgrounds[1];
    EXPECT_TRUE(b1.foreground);
    EXPECT_EQ(b1.index, 8);
    // Background 8 is not registered in the fakes. It isn't stretched, so its scale stays 1.
    EXPECT_EQ(b1.xscale, 1.0f);
    // The description gives two backgrounds. A slot beyond them exists all the same, with index -1
    // for no background.
    EXPECT_EQ(room->m_pBackgrounds[2]->index, -1);

    const CRoomView& v0 = *room->m_pViews[0];
    EXPECT_TRUE(v0.visible);
    EXPECT_EQ(v0.xview, 10.0f);
    EXPECT_EQ(v0.yview, 20.0f);
    EXPECT_EQ(v0.wview, 320.0f);
    EXPECT_EQ(v0.hview, 240.0f);
    EXPECT_EQ(v0.xport, 5);
    EXPECT_EQ(v0.yport, 6);
    EXPECT_EQ(v0.wport, 400);
    EXPECT_EQ(v0.hport, 300);
    EXPECT_EQ(v0.hborder, 64);
    EXPECT_EQ(v0.vborder, 48);
    EXPECT_EQ(v0.hspeed, 4);
    EXPECT_EQ(v0.vspeed, 3);
    EXPECT_EQ(v0.objectFollowed, 1);
    EXPECT_EQ(v0.angle, 0.0f);
    EXPECT_EQ(v0.surfaceId, -1);
    EXPECT_FALSE(room->m_pViews[1]->visible);

    // The placed records point into the image; creation codes became positions
    // in the code table.
    ASSERT_NE(room->m_pInstanceRecords, nullptr);
    ASSERT_EQ(room->m_pInstanceRecords->count, 4);
    const RoomInstanceRecord& r0 = *room->m_pInstanceRecords->items[0];
    EXPECT_EQ(r0.id, 100001);
    // The record holds a position in the code table, which Code_Get turns into the entry. The
    // position itself is not compared, just the entry it leads to.
    ASSERT_NE(Code_Get(r0.creationCode), nullptr);
    EXPECT_EQ(Code_Get(r0.creationCode)->m_index, 1);
    // -1 stands for an instance without creation code.
    EXPECT_EQ(room->m_pInstanceRecords->items[1]->creationCode, -1);
    ASSERT_NE(room->m_pTileRecords, nullptr);
    EXPECT_EQ(room->m_pTileRecords->count, 2);
    // A resource room has no running tiles.
    EXPECT_EQ(room->m_tileCount, 0);
    EXPECT_EQ(room->m_active.m_count, 0);

    // The second room keeps the defaults of the builder and has no lists.
    CRoom* second = Room_Data(1);
    EXPECT_EQ(second->m_pInstanceRecords, nullptr);
    EXPECT_EQ(second->m_pTileRecords, nullptr);
    EXPECT_EQ(second->m_layerCount, 0);
    EXPECT_EQ(Room_First(), 0);
    EXPECT_EQ(Room_Next(0), 1);
    // Loading raises the counter past the four placed records, so an instance made later can't get
    // one of their ids.
    EXPECT_EQ(Room_LastInstanceId(), 100004);
}

TEST_F(RoomTest, EnteringARoomMakesItsInstancesAndTilesInRecordOrder) {
    checkBlocks_ = false;
    fakes.backgrounds[7] = {100, 120};
    LoadedImage image(FullGame());
    ASSERT_TRUE(image.ok());
    CRoom* room = Enter(0);

    // The instance with object -1 is not made.
    ASSERT_EQ(room->m_creationOrderCount, 3);
    EXPECT_EQ(room->m_pCreationOrder[0], 100001);
    EXPECT_EQ(room->m_pCreationOrder[1], 100002);
    EXPECT_EQ(room->m_pCreationOrder[2], 100004);
    EXPECT_EQ(room->m_active.m_count, 3);
    EXPECT_EQ(InstanceHash_Count(), 3);

    CInstance* first = InstanceHash_Find(100001);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_x, 10.0f);
    EXPECT_EQ(first->m_y, 20.0f);
    EXPECT_EQ(first->m_objectIndex, 0);
    // The colour word 0x80FF0000 is taken apart into blend 0xFF0000 and alpha 128 / 255.
    EXPECT_EQ(first->m_imageBlend, 0xFF0000u);
    EXPECT_FLOAT_EQ(first->m_imageAlpha, 128.0f / 255.0f);
    ASSERT_NE(first->m_pCreationCode, nullptr);
    EXPECT_EQ(first->m_pCreationCode->m_index, 1);
    // -1 means that no layer description names this instance. The second one, named by layer 7,
    // gets its layer id here, before any live layer is built.
    EXPECT_EQ(first->m_layerId, -1);
    CInstance* second = InstanceHash_Find(100002);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_imageXScale, 2.0f);
    EXPECT_EQ(second->m_imageYScale, 0.5f);
    EXPECT_EQ(second->m_imageAngle, 45.0f);
    EXPECT_EQ(second->m_imageBlend, 0xFFFFFFu);
    EXPECT_EQ(second->m_imageAlpha, 1.0f);
    EXPECT_EQ(second->m_pCreationCode, nullptr);
    EXPECT_EQ(second->m_layerId, 7);
    // The object lists of the loaded objects hold them.
    EXPECT_EQ(Members(Object_Lookup(0)).size(), 2u);
    EXPECT_EQ(Members(Object_Lookup(1)), std::vector<CInstance*>{second});

    ASSERT_EQ(room->m_tileCount, 2);
    const CRoomTile& t0 = room->m_pTiles[0];
    // Tiles count from their own start value, so tile ids and instance ids stay far apart.
    EXPECT_EQ(t0.id, 10000001);
    EXPECT_EQ(t0.depth, 1000.0f);
    EXPECT_EQ(t0.background, 7);
    EXPECT_EQ(t0.left, 1);
    EXPECT_EQ(t0.top, 2);
    EXPECT_EQ(t0.width, 16);
    EXPECT_EQ(t0.height, 8);
    EXPECT_EQ(t0.blend, 0xABCDEFu);
    // The alpha comes from the top byte, 0x40 = 64, and the blend from the other three.
    EXPECT_FLOAT_EQ(t0.alpha, 64.0f / 255.0f);
    EXPECT_TRUE(t0.visible);
    EXPECT_EQ(room->m_pTiles[1].x, 16.0f);

    // The running room copies the settings, not the placed records.
    EXPECT_STREQ(room->m_pCaption, "Full room");
    // Code entries are shared, not copied, so the pointers must be equal.
    EXPECT_EQ(room->m_pCreationCode, Room_Data(0)->m_pCreationCode);
    EXPECT_FLOAT_EQ(room->m_pBackgrounds[0]->xscale, 6.4f);
    EXPECT_EQ(room->m_pViews[0]->objectFollowed, 1);
    EXPECT_EQ(room->m_pInstanceRecords, nullptr);
    EXPECT_EQ(room->m_pTileRecords, nullptr);
    // The running room gets its physics world by cloning the one of the resource room, instead of
    // making a second from the settings.
    EXPECT_EQ(fakes.worldsCloned, 1);
    // Counts the layer descriptions, the empty one included. It is dropped later, when the live
    // layers are built.
    EXPECT_EQ(room->m_layerCount, 4);
}

TEST_F(RoomTest, LayersOfARoomBuildByDepthAndTakeTheInstances) {
    checkBlocks_ = false;
    fakes.backgrounds[7] = {100, 120};
    LoadedImage image(FullGame());
    ASSERT_TRUE(image.ok());
    CRoom* room = Enter(0);
    Layer_BuildForRoom(room);

    // The empty instance layer makes no live layer; orders 0, 1, 2 give 100, 200, 300.
    ASSERT_EQ(Layer_Count(), 3);
    CLayer* layer = Layer_First();
    EXPECT_EQ(layer->m_id, 8);
    EXPECT_EQ(layer->m_depth, 100);
    EXPECT_EQ(layer->m_pNext->m_id, 7);
    EXPECT_EQ(layer->m_pNext->m_depth, 200);
    EXPECT_EQ(layer->m_pNext->m_pNext->m_id, 9);
    EXPECT_EQ(layer->m_pNext->m_pNext->m_depth, 300);
    // The last id is 12, the id of the layer that was not made, so a layer added later can't
    // collide with it.
    EXPECT_EQ(Layer_LastId(), 12);

    // The tile layer converted its record into the tile store.
    ASSERT_EQ(layer->m_count, 3);
    LayerElement* tiles = layer->m_pHead;
    ASSERT_EQ(tiles->kind, LAYER_KIND_TILES);
    ASSERT_EQ(tiles->tileCount, 1);
    EXPECT_EQ(tiles->Tiles()[0].x, 100.0f);
    // The tile keeps the depth from its record, 50, although the layer it lies on has depth 100.
    EXPECT_EQ(tiles->Tiles()[0].depth, 50.0f);
    EXPECT_FLOAT_EQ(tiles->Tiles()[0].alpha, 128.0f / 255.0f);

    // Instances without a layer joined the lowest one; the second kept layer 7.
    CInstance* first = InstanceHash_Find(100001);
    CInstance* second = InstanceHash_Find(100002);
    EXPECT_TRUE(first->m_onLayer);
    EXPECT_EQ(first->m_layerId, 8);
    EXPECT_TRUE(second->m_onLayer);
    EXPECT_EQ(second->m_layerId, 7);
    // Layer 7 holds nothing but the instance its description names.
    EXPECT_EQ(layer->m_pNext->m_count, 1);
    EXPECT_EQ(layer->m_pNext->m_pHead->instance, second);

    // The background layer holds the descriptor's own slot record, stretched,
    // its blend and alpha from the colour word.
    LayerElement* background = layer->m_pNext->m_pNext->m_pHead;
    ASSERT_EQ(background->kind, LAYER_KIND_BACKGROUND);
    EXPECT_FLOAT_EQ(background->background->xscale, 6.4f);
    EXPECT_EQ(background->background->blend, 0x00FF00u);
    EXPECT_FLOAT_EQ(background->background->alpha, 127.0f / 255.0f);

    // A new instance joins the lowest layer; deleting it leaves the layer.
    CInstance* made = room->CreateInstance(5, 5, 1);
    EXPECT_EQ(made->m_id, 100005);
    EXPECT_EQ(made->m_layerId, 8);
    EXPECT_EQ(layer->m_count, 4);
    room->DeleteInstance(made);
    EXPECT_EQ(layer->m_count, 3);

    // Freeing the layers clears the flag that an instance is on one but leaves its layer id. The
    // two fields therefore have to be read together: an id alone doesn't mean that the layer
    // exists.
    Layer_FreeAll();
    EXPECT_EQ(Layer_Count(), 0);
    EXPECT_FALSE(first->m_onLayer);
    EXPECT_EQ(first->m_layerId, 8);
    EXPECT_EQ(Layer_TileStoreUsed(), 0);
}

// ---- The chunk, byte by byte ----

// Little-endian words with offsets counted from the start of the bytes.
class Bytes {
public:
    // The offset the next write will have, which is how the tests learn where a record or the end
    // of the image lies.
    size_t Here() const { return data.size(); }
    size_t U32(uint32_t v) {
        size_t at = data.size();
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    size_t F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    void Put(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // An image string: length, text, NUL; the answer is the text's offset.
    uint32_t Text(const char* text) {
        // The length word comes before the text, but the answer points behind it. The padding
        // keeps what follows on a multiple of 4: "rm_one" takes 4 + 7 bytes and one of padding.
        U32(static_cast<uint32_t>(std::strlen(text)));
        size_t at = data.size();
        data.insert(data.end(), text, text + std::strlen(text) + 1);
        while (data.size() % 4 != 0)
            data.push_back(0);
        return static_cast<uint32_t>(at);
    }
    // An empty list: count 0.
    uint32_t EmptyList() { return static_cast<uint32_t>(U32(0)); }

    std::vector<uint8_t> data;
};

// A record of 23 words with empty lists; the answer is the record's offset.
size_t MinimalRecord(Bytes* b, const char* name, uint32_t flags = 0) {
    uint32_t nameAt = b->Text(name);
    // One empty list serves four fields of the record, which works because lists are found by
    // offset.
    uint32_t empty = b->EmptyList();
    size_t record = b->Here();
    // Words 0 and 1 are the name and the caption, where an offset of 0 means no caption. Words 10
    // to 13 are the background, view, instance and tile lists and word 22 the layer list, the
    // positions that the tests below overwrite.
    const uint32_t words[23] = {nameAt, 0,     320, 200, 15, 0, 0xFF, 1, 0xFFFFFFFFu, flags, empty, empty,
                                empty,  empty, 0,   0,   0,  0, 0,    0, 0,           0,     0};
    for (uint32_t w : words)
        b->U32(w);
    return record;
}

TEST_F(RoomTest, ChunkEntryZeroLeavesAnEmptySlot) {
    Bytes image;
    image.U32(0);  // the image starts with something other than a record
    size_t record = MinimalRecord(&image, "rm_one");
    Bytes chunk;
    chunk.U32(3);
    chunk.U32(static_cast<uint32_t>(record));
    chunk.U32(0);
    // Entries 0 and 2 share one record, giving two rooms of the same name. Room_Find must then
    // answer with the first of them.
    chunk.U32(static_cast<uint32_t>(record));
    ASSERT_TRUE(Room_Load(chunk.data.data(), chunk.data.size(), image.data.data(), image.data.size(), 5));
    EXPECT_EQ(Room_Count(), 3);
    EXPECT_TRUE(Room_Exists(0));
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_TRUE(Room_Exists(2));
    // An empty slot counts towards Room_Count but gives null and the name "<undefined>", as do
    // indexes outside the table. Searching for that text finds nothing, so it can't be mistaken
    // for a room's name.
    EXPECT_EQ(Room_Data(1), nullptr);
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(7), "<undefined>");
    EXPECT_STREQ(Room_GetName(-1), "<undefined>");
    EXPECT_EQ(Room_Find("rm_one"), 0);
    EXPECT_EQ(Room_Find("RM_ONE"), -1);
    EXPECT_EQ(Room_Find("<undefined>"), -1);
    EXPECT_EQ(CallReal(F_RoomExists, {Real(1)}), 0.0);
    EXPECT_EQ(CallReal(F_RoomExists, {Real(2)}), 1.0);
    EXPECT_EQ(CallText(F_RoomGetName, {Real(1)}), "<undefined>");
    EXPECT_EQ(CallText(F_RoomGetName, {Real(0)}), "rm_one");

    // Version 5: the physics words are not read; flag bit 2 clear keeps the
    // display buffer cleared.
    CRoom* room = Room_Data(0);
    EXPECT_FALSE(room->m_physics);
    EXPECT_TRUE(room->m_clearDisplayBuffer);
    // A caption offset of 0 gives a null caption, not an empty text.
    EXPECT_EQ(room->m_pCaption, nullptr);
    EXPECT_EQ(room->m_speed, 15);
}

TEST_F(RoomTest, MalformedChunksAreRefusedWithoutReadingOutside) {
    Bytes image;
    image.U32(0);
    size_t record = MinimalRecord(&image, "rm_ok", 2u << 16);
    // The image ends in bytes that are not a terminated text.
    image.U32(0x41414141u);
    const uint32_t size = static_cast<uint32_t>(image.Here());

    struct Case {
        const char* what;
        // The value is written over this word of a fresh copy of the image, so one row can't
        // affect the next.
        size_t word;  // word of the record to overwrite, or 99 for none
        uint32_t value;
        uint32_t chunkOffset;
    };
    // Several rows sit just at a limit: a list at the very end has no room for its count, one 2
    // bytes before the end has room for half of it, and a caption at the last byte has no
    // terminator. 0xFFFFFFF0 is so large that adding a size to it can wrap around in 32 bits.
    const Case cases[] = {
        {"record offset past the end", 99, 0, size + 100}, {"record cut by the end", 99, 0, size - 20},
        {"name offset outside", 0, size + 8, 0},           {"caption offset at the last byte", 1, size - 1, 0},
        {"background list outside", 10, 0xFFFFFFF0u, 0},   {"view list outside", 11, size, 0},
        {"instance list outside", 12, size - 2, 0},        {"tile list outside", 13, 0x80000000u, 0},
        {"layer list outside", 22, size + 4, 0},
    };
    for (const Case& c : cases) {
        Bytes copy = image;
        if (c.word != 99) copy.Put(record + c.word * 4, c.value);
        Bytes chunk;
        chunk.U32(1);
        // A chunkOffset of 0 in a row means the good record, so that row's fault lies in the
        // overwritten word.
        chunk.U32(c.chunkOffset != 0 ? c.chunkOffset : static_cast<uint32_t>(record));
        EXPECT_FALSE(Room_Load(chunk.data.data(), chunk.data.size(), copy.data.data(), copy.data.size(), 15)) << c.what;
        // After a refused load the slot must not hold a half-read room.
        EXPECT_FALSE(Room_Exists(0)) << c.what;
    }

    // A chunk whose count runs past its end.
    Bytes chunk;
    // 1000 entries would need 4004 bytes, but the chunk has 8.
    chunk.U32(1000);
    chunk.U32(static_cast<uint32_t>(record));
    EXPECT_FALSE(Room_Load(chunk.data.data(), chunk.data.size(), image.data.data(), image.data.size(), 15));
    // Two bytes can't even hold the count.
    EXPECT_FALSE(Room_Load(chunk.data.data(), 2, image.data.data(), image.data.size(), 15));
}

TEST_F(RoomTest, PlacedRecordsMustLieWhollyAndAlignedInTheImage) {
    Bytes image;
    image.U32(0);
    size_t record = MinimalRecord(&image, "rm");
    // One instance list entry pointing at 36 bytes that do not all fit.
    size_t list = image.U32(1);
    size_t entry = image.U32(0);
    // Word 12 of the record is the instance list. Its single entry is filled in differently by
    // each of the three copies below.
    image.Put(record + 12 * 4, static_cast<uint32_t>(list));
    Bytes chunk;
    chunk.U32(1);
    chunk.U32(static_cast<uint32_t>(record));

    Bytes cut = image;
    // Just 8 of the 36 bytes lie inside the image, so the start of the record is valid and its end
    // is not.
    cut.Put(entry, static_cast<uint32_t>(cut.Here() - 8));
    EXPECT_FALSE(Room_Load(chunk.data.data(), chunk.data.size(), cut.data.data(), cut.data.size(), 15));

    Bytes misaligned = image;
    // The 48 bytes appended next are enough for 2 + 36, so the record does fit and the odd offset
    // alone must cause the refusal. The alignment matters because the room points at the records
    // in place.
    misaligned.Put(entry, static_cast<uint32_t>(misaligned.Here() + 2));
    for (int i = 0; i < 12; ++i)
        misaligned.U32(0);
    EXPECT_FALSE(Room_Load(chunk.data.data(), chunk.data.size(), misaligned.data.data(), misaligned.data.size(), 15));

    Bytes whole = image;
    whole.Put(entry, static_cast<uint32_t>(whole.Here()));
    // A well-formed record: position 5, 6, object 2, the id, -1 for no creation code, and two
    // scales, 0x3F800000 being the bits of 1.0f. It shows that the two refusals above come from
    // the offset and not from the list around it.
    const uint32_t words[9] = {5, 6, 2, 100050, 0xFFFFFFFFu, 0x3F800000u, 0x3F800000u, 0xFFFFFFFFu, 0};
    for (uint32_t w : words)
        whole.U32(w);
    ASSERT_TRUE(Room_Load(chunk.data.data(), chunk.data.size(), whole.data.data(), whole.data.size(), 15));
    ASSERT_NE(Room_Data(0)->m_pInstanceRecords, nullptr);
    EXPECT_EQ(Room_Data(0)->m_pInstanceRecords->items[0]->id, 100050);
}

// ---- Room order ----

std::vector<uint8_t> Header(int version, const std::vector<int32_t>& order) {
    Bytes b;
    // The version sits in the second byte of the header, hence the shift by 8.
    b.U32(static_cast<uint32_t>(version) << 8);
    // Fills up with zeros to the place where this version keeps its room order. The order is a
    // count followed by that many room indexes.
    while (b.Here() < GameHeader_RoomOrderOffset(version))
        b.U32(0);
    b.U32(static_cast<uint32_t>(order.size()));
    for (int32_t room : order)
        b.U32(static_cast<uint32_t>(room));
    return b.data;
}

TEST_F(RoomTest, OrderSitsWhereTheHeaderVersionPutsIt) {
    const struct {
        int version;
        size_t offset;
    } cases[] = {{1, 36},   {7, 36},   {8, 100},  {9, 100},  {10, 104},
                 {11, 112}, {12, 120}, {13, 124}, {14, 128}, {15, 128}};
    for (const auto& c : cases) {
        std::vector<uint8_t> header = Header(c.version, {3, 5, 8});
        // The size is the offset plus 16 bytes, the count and three rooms. This checks
        // GameHeader_RoomOrderOffset, which Header relies on, against the numbers written out
        // above.
        ASSERT_EQ(header.size(), c.offset + 16) << c.version;
        ASSERT_TRUE(Room_SetOrder(header.data(), header.size())) << c.version;
        EXPECT_EQ(Room_OrderCount(), 3) << c.version;
        EXPECT_EQ(Room_First(), 3) << c.version;
        EXPECT_EQ(Room_Last(), 8) << c.version;
    }
    // A count that runs past the header is refused, leaving no order.
    std::vector<uint8_t> header = Header(15, {3, 5, 8});
    // Drops the last room but leaves the count at 3.
    header.resize(header.size() - 4);
    EXPECT_FALSE(Room_SetOrder(header.data(), header.size()));
    // The order set by the loop above is gone as well: a refused header clears the old order
    // instead of keeping it.
    EXPECT_EQ(Room_OrderCount(), 0);
    EXPECT_EQ(Room_First(), -1);
}

TEST_F(RoomTest, NextAndPreviousFollowTheOrder) {
    // No rooms are loaded in this test, so the order works on bare indexes and does not need the
    // rooms to exist.
    std::vector<uint8_t> header = Header(15, {3, 5, 8});
    ASSERT_TRUE(Room_SetOrder(header.data(), header.size()));
    const struct {
        int room;
        int next;
        // Both ends answer -1 instead of going round, and room 4, which is not in the order, has
        // no neighbours at all.
        int previous;
    } cases[] = {{3, 5, -1}, {5, 8, 3}, {8, -1, 5}, {4, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
    }
    header = Header(15, {2});
    ASSERT_TRUE(Room_SetOrder(header.data(), header.size()));
    EXPECT_EQ(Room_Next(2), -1);
    EXPECT_EQ(Room_Previous(2), -1);
    EXPECT_EQ(Room_First(), 2);
    EXPECT_EQ(Room_Last(), 2);
}

// ---- Rooms made at run time ----

TEST_F(RoomTest, RoomAddAppendsNamedEmptyRooms) {
    Bytes image;
    image.U32(0);
    size_t record = MinimalRecord(&image, "rm");
    Bytes chunk;
    chunk.U32(4);
    for (int i = 0; i < 4; ++i)
        chunk.U32(static_cast<uint32_t>(record));
    ASSERT_TRUE(Room_Load(chunk.data.data(), chunk.data.size(), image.data.data(), image.data.size(), 15));
    // New rooms go behind the four loaded ones, and their index also makes their name.
    EXPECT_EQ(CallReal(F_RoomAdd, {}), 4.0);
    EXPECT_EQ(CallReal(F_RoomAdd, {}), 5.0);
    EXPECT_STREQ(Room_GetName(4), "__newroom4");
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    EXPECT_EQ(Room_Find("__newroom5"), 5);
    CRoom* room = Room_Data(5);
    EXPECT_EQ(room->m_width, 640);
    EXPECT_EQ(room->m_height, 480);
    EXPECT_EQ(room->m_speed, 30);
    EXPECT_EQ(room->m_pInstanceRecords, nullptr);
    // A room without placed records can be entered and simply has no instances.
    EXPECT_EQ(Enter(5)->m_active.m_count, 0);
}

TEST_F(RoomTest, InstanceAddedToARoomIsMadeWhenItIsEntered) {
    Obj(3);
    const int id = Room_Add();
    // The fractions are cut off toward zero, so the record below holds 12 and -3. Rounding would
    // give 13 and -4.
    const double made = CallReal(F_RoomInstanceAdd, {Real(id), Real(12.9), Real(-3.7), Real(3)});
    EXPECT_EQ(made, 100001.0);
    EXPECT_EQ(Room_LastInstanceId(), 100001);
    // A missing room answers -1.
    EXPECT_EQ(CallReal(F_RoomInstanceAdd, {Real(99), Real(0), Real(0), Real(3)}), -1.0);

    // room_instance_clear leaves the list.
    Call(F_RoomInstanceClear, {Real(id)});
    ASSERT_NE(Room_Data(id)->m_pInstanceRecords, nullptr);
    const RoomInstanceRecord& record = *Room_Data(id)->m_pInstanceRecords->items[0];
    EXPECT_EQ(record.x, 12);
    EXPECT_EQ(record.y, -3);
    EXPECT_EQ(record.colour, 0xFFFFFFFFu);
    EXPECT_EQ(record.xscale, 1.0f);

    CRoom* room = Enter(id);
    // The live instance takes the id that the builtin returned when the record was added, so a
    // script can keep that id and use it once the room runs.
    CInstance* instance = InstanceHash_Find(100001);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_objectIndex, 3);
    EXPECT_EQ(instance->m_x, 12.0f);
    EXPECT_EQ(instance->m_pCreationCode, nullptr);
    EXPECT_EQ(instance->m_imageAlpha, 1.0f);
    // A later instance does not reuse the id.
    EXPECT_EQ(room->CreateInstance(0, 0, 3)->m_id, 100002);
}

TEST_F(RoomTest, DuplicateOwnsCopiesThatOutliveTheSource) {
    const int source = Room_Add();
    CallReal(F_RoomInstanceAdd, {Real(source), Real(1), Real(2), Real(0)});
    fakes.backgrounds[4] = {32, 32};
    CallReal(F_RoomTileAdd, {Real(source), Real(4), Real(0), Real(0), Real(16), Real(16), Real(8), Real(9), Real(-2)});
    RValue caption;
    RValue_InitString(&caption, "Source");
    Call(F_RoomSetCaption, {Real(source), caption});
    // The test gives up its own reference right away, so the caption checked below is the one the
    // room has kept.
    RValue_Release(&caption);
    CRoom* from = Room_Data(source);

    EXPECT_EQ(CallReal(F_RoomDuplicate, {Real(7)}), -1.0);
    const int copy = static_cast<int>(CallReal(F_RoomDuplicate, {Real(source)}));
    EXPECT_EQ(copy, 1);
    EXPECT_STREQ(Room_GetName(copy), "__newroom1");
    CRoom* to = Room_Data(copy);
    EXPECT_TRUE(to->m_ownsLists);
    EXPECT_STREQ(to->m_pCaption, "Source");
    EXPECT_NE(to->m_pCaption, from->m_pCaption);
    ASSERT_NE(to->m_pInstanceRecords, nullptr);
    ASSERT_NE(to->m_pTileRecords, nullptr);
    // Different addresses show that the records were copied too and not just the list that holds
    // them.
    EXPECT_NE(to->m_pInstanceRecords->items[0], from->m_pInstanceRecords->items[0]);
    EXPECT_EQ(to->m_pTileRecords->items[0]->depth, -2);

    // Edits of one leave the other alone.
    CallReal(F_RoomInstanceAdd, {Real(copy), Real(5), Real(5), Real(0)});
    EXPECT_EQ(from->m_pInstanceRecords->count, 1);
    EXPECT_EQ(to->m_pInstanceRecords->count, 2);
    Call(F_RoomTileClear, {Real(source)});
    // Clearing the last tiles drops the list itself and leaves a null pointer, while clearing the
    // instances above left their list in place.
    EXPECT_EQ(from->m_pTileRecords, nullptr);
    EXPECT_EQ(to->m_pTileRecords->count, 1);

    // The copy still works once the source is gone.
    ASSERT_TRUE(Room_Assign(source, copy));
    EXPECT_EQ(Enter(copy)->m_active.m_count, 2);
}

TEST_F(RoomTest, AssignReplacesAndFreesTheTargetWithoutLiveInstances) {
    Obj(0);
    const int target = Room_Add();
    const int source = Room_Add();
    CallReal(F_RoomInstanceAdd, {Real(source), Real(1), Real(2), Real(0)});
    Call(F_RoomSetWidth, {Real(source), Real(1234)});
    CRoom* old = Room_Data(target);

    // Neither a missing source nor an invalid target may touch the table: both are reported, and
    // the slot still holds the same room.
    Call(F_RoomAssign, {Real(target), Real(9)});
    Call(F_RoomAssign, {Real(-1), Real(source)});
    ASSERT_EQ(fakes.reports.size(), 2u);
    EXPECT_EQ(fakes.reports[0], "Error assigning a room.");
    EXPECT_EQ(Room_Data(target), old);

    Call(F_RoomAssign, {Real(target), Real(source)});
    EXPECT_EQ(fakes.reports.size(), 2u);
    CRoom* replaced = Room_Data(target);
    EXPECT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->m_width, 1234);
    // The contents come from the source, but the name stays that of the slot, not "__newroom1".
    EXPECT_STREQ(Room_GetName(target), "__newroom0");
    // Nothing live until the room is entered.
    EXPECT_EQ(replaced->m_active.m_count, 0);
    EXPECT_EQ(InstanceHash_Count(), 0);
    EXPECT_EQ(Enter(target)->m_active.m_count, 1);
    // The live instance has the id of the copied record, 100001.
    EXPECT_EQ(InstanceHash_Find(100001)->m_x, 1.0f);
}

TEST_F(RoomTest, RunningCopyAndResourceRoomFreeOnlyTheirOwn) {
    Obj(0);
    const int id = Room_Add();
    CallReal(F_RoomInstanceAdd, {Real(id), Real(1), Real(2), Real(0)});
    fakes.backgrounds[1] = {8, 8};
    CallReal(F_RoomTileAdd, {Real(id), Real(1), Real(0), Real(0), Real(8), Real(8), Real(0), Real(0), Real(5)});
    CRoom* running = Enter(id);
    ASSERT_EQ(running->m_tileCount, 1);

    // The resource goes first; the running room keeps working and frees only its own.
    ASSERT_TRUE(Room_Assign(id, Room_Add()));
    // The tile still has its depth although the resource room it came from has been replaced, so
    // the running room must hold its own copy.
    EXPECT_EQ(running->m_pTiles[0].depth, 5.0f);
    // The argument refers to an element of the very array that is to grow, so the tile has to be
    // read before the old array is released.
    running->AddRunningTile(running->m_pTiles[0]);
    EXPECT_EQ(running->m_tileCount, 2);
    delete running_;
    // Set to null because TearDown deletes the running room as well.
    running_ = nullptr;
    EXPECT_EQ(InstanceHash_Count(), 0);
    // Deleting the room also takes its instance off the object's list, where a dangling pointer
    // would otherwise stay.
    EXPECT_TRUE(Members(Obj(0)).empty());
}

// ---- Instances of a running room ----

TEST_F(RoomTest, MarkedInstancesGoAndActivationMovesBetweenLists) {
    Obj(1);
    Obj(2);
    CRoom* room = Enter(Room_Add());
    CInstance* a = room->CreateInstance(0, 0, 1);
    CInstance* b = room->CreateInstance(0, 0, 2);
    CInstance* c = room->CreateInstance(0, 0, 1);
    EXPECT_EQ(room->m_active.m_count, 3);
    EXPECT_EQ(InstanceHash_Find(b->m_id), b);

    // Marking alone removes nothing. The instance stays in its lists until DeleteMarked sweeps,
    // which frees it, so b must not be used afterwards.
    b->m_marked = true;
    room->DeleteMarked();
    EXPECT_EQ(room->m_active.m_count, 2);
    EXPECT_EQ(InstanceHash_Count(), 2);
    EXPECT_TRUE(Members(Obj(2)).empty());

    // The flag works the same way: the instance changes lists when UpdateActivation runs, and
    // leaves its object's list too.
    c->m_deactivated = true;
    room->UpdateActivation();
    EXPECT_EQ(room->m_active.m_count, 1);
    EXPECT_EQ(room->m_deactivated.m_count, 1);
    EXPECT_EQ(Members(Obj(1)), std::vector<CInstance*>{a});
    // Still found by id while deactivated.
    EXPECT_EQ(InstanceHash_Find(c->m_id), c);

    // A flag changed back before the lists were brought in line: the
    // instance is still taken from the list it is in.
    c->m_deactivated = false;
    // At this point flag and list disagree. Choosing the list by the flag would search the active
    // list and leave a freed instance among the deactivated ones.
    room->DeleteInstance(c);
    EXPECT_EQ(room->m_deactivated.m_count, 0);
    EXPECT_EQ(room->m_active.m_count, 1);

    a->m_deactivated = true;
    room->UpdateActivation();
    a->m_deactivated = false;
    room->UpdateActivation();
    EXPECT_EQ(room->m_active.m_count, 1);
    EXPECT_EQ(room->m_deactivated.m_count, 0);
    EXPECT_EQ(Members(Obj(1)), std::vector<CInstance*>{a});
}

TEST_F(RoomTest, EveryWayOfMarkingReachesTheNextSweep) {
    // The sweep skips its walk while no mark was set since it last found
    // none: each row marks one instance its own way, after a sweep that
    // found nothing, and the next sweep must take that instance (and only
    // it) out.
    Obj(1);
    CRoom* room = Enter(Room_Add());
    CInstance* keeper = room->CreateInstance(0, 0, 1);
    // Marked before any sweep below, in no room: its mark is copied.
    CInstance* source = new CInstance(0, 0, 999999, 1, false);
    source->m_marked = true;
    struct Case {
        const char* how;
        // Gets the running room, the instance to be marked and the separate one that is already
        // marked, so a row can use what it needs.
        void (*mark)(CRoom* running, CInstance* doomed, CInstance* marked);
    };
    const Case cases[] = {
        {"set as a bool", [](CRoom*, CInstance* doomed, CInstance*) { doomed->m_marked = true; }},
        {"copied from a marked instance",
         [](CRoom*, CInstance* doomed, CInstance* marked) { doomed->m_marked = marked->m_marked; }},
        {"marked while deactivated, then activated",
         [](CRoom* running, CInstance* doomed, CInstance*) {
             // The sweep in the middle of this row does not take a marked instance that is
             // deactivated. Its mark must still count after activation, so that sweep may not
             // record that nothing is marked.
             doomed->m_deactivated = true;
             running->UpdateActivation();
             doomed->m_marked = true;
             running->DeleteMarked();
             EXPECT_EQ(running->m_deactivated.m_count, 1);
             doomed->m_deactivated = false;
             running->UpdateActivation();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CInstance* doomed = room->CreateInstance(0, 0, 1);
        // Sweeps twice, so that even if the first had something to do, the second finds nothing
        // and the shortcut is in force when the row sets its mark.
        room->DeleteMarked();
        room->DeleteMarked();
        ASSERT_EQ(room->m_active.m_count, 2);
        c.mark(room, doomed, source);
        room->DeleteMarked();
        EXPECT_EQ(room->m_active.m_count, 1);
        EXPECT_EQ(room->m_active.m_pFirst, keeper);
        EXPECT_EQ(Members(Obj(1)), std::vector<CInstance*>{keeper});
    }
    // This instance was put in no room, so the test has to free it itself.
    delete source;
}

TEST_F(RoomTest, DeletingOneOfTwoInstancesWithTheSameIdKeepsTheOther) {
    CRoom* room = Enter(Room_Add());
    CInstance* first = room->CreateInstance(0, 0, -1);
    // Built by hand with an id already in use, then put into the active list and the id table, as
    // the room does for its own instances. From then on the room frees it.
    CInstance* twin = new CInstance(1, 1, first->m_id, -1, false);
    InstanceList_InsertByDepth(&room->m_active, twin);
    InstanceHash_Insert(twin->m_id, twin);
    room->DeleteInstance(first);
    // The removal must go by the instance and not by the id alone, or the twin could be taken out
    // of the table in place of the first.
    EXPECT_EQ(InstanceHash_Find(twin->m_id), twin);
    EXPECT_EQ(InstanceHash_Count(), 1);
}

// ---- Builtins that edit rooms ----

TEST_F(RoomTest, SetViewKeepsTheAngleAndSetBackgroundResetsTheScales) {
    const int id = Room_Add();
    CRoom* room = Room_Data(id);
    // Values other than the defaults, so the test can tell a field that was kept from one that was
    // reset.
    room->m_pViews[2]->angle = 30.0f;
    room->m_pBackgrounds[3]->xscale = 5.0f;
    room->m_pBackgrounds[3]->yscale = 6.0f;

    std::vector<RValue> view = {Real(id), Real(2)};
    // The arguments after room and slot are numbered from 1, so each field shows which argument it
    // got: visible 1, xview 2, hview 5, xport 6, hport 9 and the followed object 14.
    for (int i = 0; i < 14; ++i)
        view.push_back(Real(i + 1));
    Call(F_RoomSetView, view);
    const CRoomView& v = *room->m_pViews[2];
    EXPECT_EQ(v.angle, 30.0f);
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.xview, 2.0f);
    EXPECT_EQ(v.hview, 5.0f);
    EXPECT_EQ(v.xport, 6);
    EXPECT_EQ(v.hport, 9);
    EXPECT_EQ(v.objectFollowed, 14);

    std::vector<RValue> background = {Real(id),    Real(3), Real(1), Real(1), Real(4), Real(10.5),
                                      Real(20.25), Real(0), Real(1), Real(1), Real(2), Real(0.5)};
    Call(F_RoomSetBackground, background);
    const CRoomBackground& b = *room->m_pBackgrounds[3];
    // The builtin has no arguments for the scales, so it sets them back to 1 and drops the 5 and 6
    // from above. The view's angle has no argument either, but is kept.
    EXPECT_EQ(b.xscale, 1.0f);
    EXPECT_EQ(b.yscale, 1.0f);
    EXPECT_EQ(b.index, 4);
    EXPECT_EQ(b.x, 10.5f);
    EXPECT_FALSE(b.tileHorizontal);
    EXPECT_EQ(b.hspeed, 1.0f);
    EXPECT_EQ(b.alpha, 0.5f);

    // Slots outside 0..7 are ignored.
    view[1] = Real(8);
    Call(F_RoomSetView, view);
    background[1] = Real(-1);
    Call(F_RoomSetBackground, background);

    Call(F_RoomSetBackgroundColour, {Real(id), Real(0xABCDEF), Real(0)});
    EXPECT_EQ(room->m_colour, 0xABCDEFu);
    EXPECT_FALSE(room->m_showColour);
    Call(F_RoomSetPersistent, {Real(id), Real(1)});
    EXPECT_TRUE(room->m_persistent);
    Call(F_RoomSetViewEnabled, {Real(id), Real(1)});
    EXPECT_TRUE(room->m_enableViews);
    // The size is cut to a whole number, not rounded up to 100.
    Call(F_RoomSetHeight, {Real(id), Real(99.9)});
    EXPECT_EQ(room->m_height, 99);
}

TEST_F(RoomTest, PlacedTilesNeedABackgroundAndClampTheirAlpha) {
    const int id = Room_Add();
    // Background 3 is not registered yet. The call answers -1 with a report, and the tile counter
    // stands still, so a failed call uses up no id.
    EXPECT_EQ(
        CallReal(F_RoomTileAdd, {Real(id), Real(3), Real(0), Real(0), Real(1), Real(1), Real(0), Real(0), Real(0)}),
        -1.0);
    ASSERT_EQ(fakes.reports.size(), 1u);
    EXPECT_EQ(fakes.reports[0], "Background does not exist.");
    EXPECT_EQ(Room_LastTileId(), 10000000);

    fakes.backgrounds[3] = {64, 64};
    const struct {
        double alpha;
        uint32_t colour;
    } cases[] = {{0.5, 0x7FFFFFFFu}, {2.0, 0xFFFFFFFFu}, {-1.0, 0x00FFFFFFu}, {0.999, 0xFEFFFFFFu}};
    int n = 0;
    for (const auto& c : cases) {
        const double made = CallReal(F_RoomTileAddExt, {Real(id), Real(3), Real(1), Real(2), Real(3), Real(4), Real(5),
                                                        Real(6), Real(7), Real(2), Real(3), Real(c.alpha)});
        EXPECT_EQ(made, 10000001.0 + n);
        // Fetched anew on each pass, as adding a tile may replace the room's list.
        const RoomTileRecord& record = *Room_Data(id)->m_pTileRecords->items[n];
        EXPECT_EQ(record.colour, c.colour) << c.alpha;
        EXPECT_EQ(record.xscale, 2.0f);
        EXPECT_EQ(record.depth, 7);
        EXPECT_EQ(record.id, 10000001 + n);
        ++n;
    }
}

TEST_F(RoomTest, BackgroundsScrollBySpeedWithoutWrapping) {
    CRoom* room = Room_Data(Room_Add());
    room->m_pBackgrounds[0]->hspeed = 1.5f;
    // Four steps move it by -2800, far beyond the default room height of 480, so any wrapping
    // would show. Both speeds add up exactly in a float, and the untouched slot 1 has speed 0 and
    // stays in place.
    room->m_pBackgrounds[0]->vspeed = -700.0f;
    for (int i = 0; i < 4; ++i)
        room->ScrollBackgrounds();
    EXPECT_EQ(room->m_pBackgrounds[0]->x, 6.0f);
    EXPECT_EQ(room->m_pBackgrounds[0]->y, -2800.0f);
    EXPECT_EQ(room->m_pBackgrounds[1]->x, 0.0f);
}

}  // namespace
