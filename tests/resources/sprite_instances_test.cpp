// Sprites of a built image answering the instance layer's precise collision
// queries: the whole way from the SPRT chunk to place_meeting's search.
#include <gtest/gtest.h>

#include <string>

#include "image_builder.h"
#include "resources/sprite.h"
#include "resources/sprite_hooks.h"
#include "resources/sprite_table.h"
#include "runner/collision_queries.h"
#include "runner/instance.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner_load.h"

namespace {

CRoom* g_room = nullptr;

class SpriteInstancesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sprite_InstallHooks();
        // sprite_strip.png frame 0: a solid square at (2, 2)-(5, 5); the
        // sprite's box over both frames is (2, 0)-(7, 5).
        BuiltImage built;
        std::string error;
        ASSERT_TRUE(ImageBuilder_BuildFromJson(R"({
            "sprites": [{"name": "spr_precise", "png": "sprite_strip.png", "frames": 2, "precise": true},
                        {"name": "spr_boxed", "png": "sprite_strip.png", "frames": 2, "precise": false}],
            "objects": [{"name": "o_a", "sprite": "spr_precise"}, {"name": "o_b", "sprite": "spr_precise"},
                        {"name": "o_boxed", "sprite": "spr_boxed"}]})",
                                               RUNNER_TEST_DATA "/images", &built, &error))
            << error;
        ASSERT_EQ(ImageBuilder_LoadIntoRunner(built), GameDataStatus::Ok);
        RoomServices services;
        services.currentRoom = [] { return g_room; };
        Room_SetServices(services);
        Room_SetLastInstanceId(100000);
        g_room = new CRoom();
    }
    void TearDown() override {
        delete g_room;
        g_room = nullptr;
        InstanceHash_DeleteAll(HASH_KEEP);
        Room_SetServices(RoomServices());
        ImageBuilder_UnloadFromRunner();
        Sprite_DeleteAll();
        SpriteQueries_Install(nullptr);
    }
    CInstance* Make(float x, float y, int object) {
        CInstance* instance = g_room->CreateInstance(x, y, object);
        instance->UpdateBoundingBox();
        return instance;
    }
};

TEST_F(SpriteInstancesTest, PlaceMeetingLooksAtSolidPixelsOfPreciseSprites) {
    CInstance* a = Make(100, 100, 0);
    // Boxes overlap at (106..107, 100..101); the square stops at x 105.
    Make(104, 96, 1);
    EXPECT_EQ(Command_InstancePlace(a, 100, 100, 1), nullptr);
    // At (101, 96) its square (103..106, 98..101) meets the other's at x 106.
    EXPECT_NE(Command_InstancePlace(a, 101, 96, 1), nullptr);
    EXPECT_EQ(Command_InstancePlace(a, 100, 96, 1), nullptr);
}

TEST_F(SpriteInstancesTest, AnInstancesFrameChoosesItsMask) {
    CInstance* a = Make(100, 100, 0);
    // Frame 1 is one pixel at (7, 0): room (107, 100).
    EXPECT_TRUE(a->CollidesWithPoint(102.0f, 102.0f, true));
    EXPECT_FALSE(a->CollidesWithPoint(107.0f, 100.0f, true));
    a->m_imageIndex = 1.0f;
    EXPECT_FALSE(a->CollidesWithPoint(102.0f, 102.0f, true));
    EXPECT_TRUE(a->CollidesWithPoint(107.0f, 100.0f, true));
    // Frame 3 of two is frame 1 again.
    a->m_imageIndex = 3.0f;
    EXPECT_TRUE(a->CollidesWithPoint(107.0f, 100.0f, true));
}

TEST_F(SpriteInstancesTest, ScaledAndRotatedInstancesUseTheMappedPixel) {
    CInstance* a = Make(100, 100, 0);
    a->m_imageXScale = 2.0f;
    a->m_bboxDirty = true;
    a->UpdateBoundingBox();
    // Square columns 2..5 cover room x 104..111 at scale 2.
    EXPECT_TRUE(a->CollidesWithPoint(104.0f, 102.0f, true));
    EXPECT_TRUE(a->CollidesWithPoint(111.0f, 102.0f, true));
    EXPECT_FALSE(a->CollidesWithPoint(103.0f, 102.0f, true));
    a->m_imageXScale = 1.0f;
    a->m_imageAngle = 90.0f;
    a->m_bboxDirty = true;
    a->UpdateBoundingBox();
    // Turned a quarter anticlockwise: room (100 + dx, 100 + dy) reads mask (-dy, dx).
    EXPECT_TRUE(a->CollidesWithPoint(102.0f, 97.0f, true));
    EXPECT_FALSE(a->CollidesWithPoint(102.0f, 102.0f, true));
}

TEST_F(SpriteInstancesTest, SpritesWithoutThePreciseFlagCollideByTheirBoxes) {
    CInstance* a = Make(100, 100, 2);
    Make(104, 96, 2);
    EXPECT_NE(Command_InstancePlace(a, 100, 100, 2), nullptr);
    EXPECT_TRUE(a->CollidesWithPoint(107.0f, 105.0f, true));
}

// The instance layer's view of the running room: the test's room.
class TestWorld : public IInstanceWorld {
public:
    CRoom* Room_Current() override { return g_room; }
};

TEST_F(SpriteInstancesTest, ANewSpriteBoxMakesItsInstancesRecomputeTheirs) {
    TestWorld world;
    InstanceWorld_Install(&world);
    CInstance* a = Make(100, 100, 0);
    CInstance* boxed = Make(200, 200, 2);
    CSprite* sprite = Sprite_Get(0);
    sprite->SetBoundingBoxMode(2);
    a->UpdateBoundingBox();
    ASSERT_FALSE(a->m_bboxDirty);
    sprite->SetBoundingBox(0, 0, 3, 3);
    EXPECT_TRUE(a->m_bboxDirty);
    EXPECT_FALSE(boxed->m_bboxDirty);
    a->UpdateBoundingBox();
    EXPECT_EQ(a->m_bbox.right, 103);
    InstanceWorld_Install(nullptr);
}

}  // namespace
