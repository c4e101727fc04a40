// Skeleton sprites: the stored texts' running-key transform, kind-2 records
// written byte by byte, and posing by frame at the room speed.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/ds/ds_index.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "resources/skeleton_scramble.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "runner/sprite_queries.h"
#include "script/value_getters.h"
#include "sprite_fixture.h"

namespace {

using sprite_fixture::Bytes;

// Tests skeleton sprites in three steps: the byte transform on the stored texts, loading a sprite
// record that holds them, and posing the result. The record tests wrap the hero files in a chunk,
// load it into the global sprite table and ask the sprite for its skeleton. The pose tests read
// the same JSON directly and drive a CSkeletonInstance, whose arm angle is compared with one
// computed straight from the skel library. An instance keeps its last frame, so the order of Pose
// calls within a test is part of what is tested.
std::vector<uint8_t> ReadData(const std::string& name) {
    std::ifstream file(std::string(RUNNER_TEST_DATA) + "/skeleton/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(SkeletonScramble, RunningKeyFromA7) {
    // Key sequence A7, 4C, ... as key * 17 + 0x35 (mod 256), worked out in Python.
    std::vector<uint8_t> two = {'{', '}'};
    Skeleton_Scramble(two.data(), two.size());
    // Each byte is XORed with the key at its position: 0x7B ^ 0xA7 = 0xDC. The next key is 0xA7 *
    // 17 + 0x35 = 2892, which is 0x4C mod 256, and 0x7D ^ 0x4C = 0x31.
    EXPECT_EQ(two, (std::vector<uint8_t>{0xDC, 0x31}));
    std::string text = "{\"bones\":[]}";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    Skeleton_Scramble(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xDC, 0x6E, 0x23, 0xE9, 0x75, 0x65, 0x46, 0x98, 0xB5, 0xEF, 0x74, 0x93}));
    // The keys depend on position alone and start over with each call, so a second pass XORs the
    // same keys again and restores the text.
    Skeleton_Scramble(bytes.data(), bytes.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

// A SPRT chunk of one kind-2 record: the name, the box words, frame count
// -1, a skipped word, kind 2, a skipped word, the five words and the blocks.
std::vector<uint8_t> SkeletonChunk(std::vector<uint8_t> json, std::vector<uint8_t> atlas,
                                   const std::vector<uint8_t>& png, uint32_t extraLength = 0) {
    // json and atlas are taken by value, so the caller's vectors stay readable. The PNG is stored
    // as it is.
    Skeleton_Scramble(json.data(), json.size());
    Skeleton_Scramble(atlas.data(), atlas.size());
    Bytes out;
    out.U32(1);
    // A placeholder for the record's offset at byte 4, filled in once the name has been written
    // and the record's start is known.
    out.U32(0);
    const size_t name = out.Text("spr_hero");
    out.PatchU32(4, static_cast<uint32_t>(out.Here()));
    out.U32(static_cast<uint32_t>(name));
    // The sprite is 32 x 16 and its box words 31 and 15 are the last column and row, so they are
    // inclusive.
    for (int32_t word : {32, 16, 0, 31, 15, 0, 1, 0, 1, 1, 0, 0, 0})
        out.S32(word);
    // The -1 stands where a frame count would be; the kind word comes after it.
    out.S32(-1);
    // The skipped words hold a conspicuous value, so a reader that took one for a length or a kind
    // would fail visibly.
    out.U32(0xDEADBEEF);
    out.U32(2);
    out.U32(0xDEADBEEF);
    out.U32(static_cast<uint32_t>(json.size()));
    out.U32(static_cast<uint32_t>(atlas.size()));
    // extraLength raises the stated PNG length without adding bytes, which lets a test make a
    // record that claims more than the chunk holds.
    out.U32(static_cast<uint32_t>(png.size()) + extraLength);
    out.U32(32);
    out.U32(16);
    out.Raw(json);
    out.Raw(atlas);
    out.Raw(png);
    // Pads the chunk to a multiple of four with at most three zeros. The lengths above are already
    // written and do not count them.
    while (out.b.size() % 4 != 0)
        out.b.push_back(0);
    return out.b;
}

// Loaded sprites go into a global table. Emptying it after each test lets the next one find its
// sprite at index 0 again.
class SkeletonRecordTest : public ::testing::Test {
protected:
    void TearDown() override { Sprite_DeleteAll(); }
};

TEST_F(SkeletonRecordTest, KindTwoRecordGivesAnyFrameAndReadsOnFirstUse) {
    const std::vector<uint8_t> json = ReadData("hero.json"), atlas = ReadData("hero.atlas");
    ASSERT_FALSE(json.empty());
    std::vector<uint8_t> image = SkeletonChunk(json, atlas, ReadData("hero.png"));
    const std::vector<uint8_t> stored = image;
    ASSERT_TRUE(Sprite_Load(image.data(), image.size(), 0, static_cast<uint32_t>(image.size())));
    CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->m_kind, SPRITE_KIND_SKELETON);
    // The largest 32-bit signed value: a skeleton has no fixed number of frames, so any
    // non-negative frame number passes as in range.
    EXPECT_EQ(sprite->m_frameCount, 2147483647);
    // The load above succeeds without showing that the texts are readable; asking for the skeleton
    // is what brings that out.
    CSkeletonSprite* skeleton = sprite->Skeleton();
    ASSERT_NE(skeleton, nullptr);
    ASSERT_TRUE(skeleton->IsValid());
    std::vector<std::string> names;
    skeleton->ListAnimations(&names);
    EXPECT_EQ(names, (std::vector<std::string>{"walk", "idle"}));
    std::vector<CSkeletonSprite::SlotInfo> slots;
    skeleton->ListSlots(&slots);
    ASSERT_EQ(slots.size(), 3u);
    // A slot with nothing attached is still listed, with this text in place of a name.
    EXPECT_EQ(slots[2].attachment, "(none)");
    EXPECT_EQ(slots[2].bone, "arm");
    // Unscrambling works on the sprite's own copies: the image is unchanged.
    EXPECT_EQ(image, stored);
}

TEST_F(SkeletonRecordTest, UnreadableSkeletonLeavesASpriteWithoutOne) {
    std::string bad = "{\"bones\": 7}";
    std::vector<uint8_t> image =
        SkeletonChunk(std::vector<uint8_t>(bad.begin(), bad.end()), ReadData("hero.atlas"), ReadData("hero.png"));
    // The bones are a number where a list is needed, but the stated lengths fit the chunk. The
    // load therefore succeeds, and the failure appears only as a null skeleton.
    ASSERT_TRUE(Sprite_Load(image.data(), image.size(), 0, static_cast<uint32_t>(image.size())));
    EXPECT_EQ(Sprite_Get(0)->m_frameCount, 2147483647);
    EXPECT_EQ(Sprite_Get(0)->Skeleton(), nullptr);
}

TEST_F(SkeletonRecordTest, LengthsPastTheChunkRefuseTheRecord) {
    // 64 extra bytes are more than the padding can cover, so the PNG block runs past the end.
    // Unlike unreadable JSON, this makes the whole load fail.
    std::vector<uint8_t> image = SkeletonChunk(ReadData("hero.json"), ReadData("hero.atlas"), ReadData("hero.png"), 64);
    EXPECT_FALSE(Sprite_Load(image.data(), image.size(), 0, static_cast<uint32_t>(image.size())));
}

// Works without the sprite table: the skeleton data is read from the files and instances are made
// from it directly.
class SkeletonPoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> json = ReadData("hero.json");
        std::string error;
        // The first try passes no atlas; if that gives nothing, the data is read again with one.
        data_ = skel::SkeletonData::Read(reinterpret_cast<const char*>(json.data()), json.size(), nullptr, &error);
        // The hero's region attachments need the atlas; the bones do not.
        if (data_ == nullptr) {
            std::vector<uint8_t> atlasText = ReadData("hero.atlas");
            atlas_ = skel::Atlas::Read(reinterpret_cast<const char*>(atlasText.data()), atlasText.size(), "", &error);
            data_ =
                skel::SkeletonData::Read(reinterpret_cast<const char*>(json.data()), json.size(), atlas_.get(), &error);
        }
        ASSERT_TRUE(data_) << error;
    }
    // The arm's local rotation through skeleton_bone_state_get's map.
    float ArmAngle(CSkeletonInstance& state) {
        // The map is an id in the global pool, so it must be destroyed here by hand. The angle is
        // copied out first because the entry lives in the map.
        int32_t map = DS_MapCreate();
        EXPECT_TRUE(state.BoneStateGet("arm", map));
        RValue key;
        RValue_InitString(&key, "angle");
        CDS_MapEntry* entry = DS_Maps.Get(map)->FindValue(&key);
        RValue_Free(&key);
        // A missing entry becomes NaN, which fails any EXPECT_NEAR, so a lost key cannot pass as
        // an angle of 0.
        float angle = entry != nullptr ? static_cast<float>(RValue_ToReal(&entry->value)) : NAN;
        DS_MapDestroy(map);
        return angle;
    }
    // What the kit itself gives for the walk at a time.
    float KitAngle(float seconds) {
        skel::Skeleton skeleton(data_.get());
        // Looping is on, so a time past the end wraps: 2.1 s in the 2 s walk gives the pose at 0.1
        // s. The skeleton is new on each call, so no earlier pose carries over.
        skel::Animation_Apply(*data_->FindAnimation("walk"), &skeleton, seconds, true, 1);
        // Bone 2 is the arm, the bone that ArmAngle looks up by name.
        return skeleton.bones[2].rotation;
    }
    // Members are destroyed in reverse order, so declaring the atlas first keeps it alive until
    // the data that was read with it is gone.
    std::unique_ptr<skel::Atlas> atlas_;
    std::unique_ptr<skel::SkeletonData> data_;
};

TEST_F(SkeletonPoseTest, FramesAdvanceForwardAtTheRoomSpeed) {
    // No room: 30 frames a second, so the 2 s walk has 60 frames.
    CSkeletonInstance state(data_.get());
    EXPECT_EQ(state.AnimationName(0), "walk");
    ASSERT_TRUE(state.Pose(65, 0, 0, 1, 1, 0, nullptr));
    // 65 mod 60 = 5 frames from frame 0.
    EXPECT_NEAR(ArmAngle(state), KitAngle(5.0f / 60 * 2), 1e-3f);
    ASSERT_TRUE(state.Pose(70, 0, 0, 1, 1, 0, nullptr));
    // Pose moves on by the difference from the last frame, here 70 - 65 = 5, which brings the walk
    // to frame 10, or 10 / 60 * 2 = 0.33 s.
    EXPECT_NEAR(ArmAngle(state), KitAngle(10.0f / 60 * 2), 1e-3f);
    // 58 then 3: forward through the wrap, 5 frames.
    ASSERT_TRUE(state.Pose(58, 0, 0, 1, 1, 0, nullptr));
    const float at58 = ArmAngle(state);
    EXPECT_NEAR(at58, KitAngle(58.0f / 60 * 2), 1e-3f);
    ASSERT_TRUE(state.Pose(3, 0, 0, 1, 1, 0, nullptr));
    // (3 - 58) mod 60 is 5, so the total is 63 frames or 2.1 s. Playing backwards by 55 would land
    // on the same pose only because the walk loops.
    EXPECT_NEAR(ArmAngle(state), KitAngle(63.0f / 60 * 2), 1e-3f);
    // A negative frame wraps forward too: -57 is frame 3 again, no change.
    ASSERT_TRUE(state.Pose(-57, 0, 0, 1, 1, 0, nullptr));
    // -57 + 60 = 3 equals the last frame, so the step is 0.
    EXPECT_NEAR(ArmAngle(state), KitAngle(63.0f / 60 * 2), 1e-3f);
}

TEST_F(SkeletonPoseTest, SetAnimationRestartsAtFrameZeroAndUnknownNamesChangeNothing) {
    CSkeletonInstance state(data_.get());
    EXPECT_TRUE(state.SetAnimation("idle"));
    EXPECT_EQ(state.m_currentFrame, 0);
    // An unknown name is reported by the return value, and the animation already playing stays.
    EXPECT_FALSE(state.SetAnimation("fly"));
    EXPECT_EQ(state.AnimationName(0), "idle");
    // The second argument is the track. Tracks are independent: starting or clearing track 2
    // leaves idle on track 0.
    EXPECT_TRUE(state.SetAnimationExt("walk", 2));
    EXPECT_EQ(state.AnimationName(2), "walk");
    EXPECT_EQ(state.AnimationName(0), "idle");
    state.ClearTrack(2);
    EXPECT_EQ(state.AnimationName(2), "");
    EXPECT_DOUBLE_EQ(state.AnimationDuration("walk"), 2.0);
    // An unknown animation has duration 0, with no error to handle.
    EXPECT_DOUBLE_EQ(state.AnimationDuration("fly"), 0.0);
}

TEST_F(SkeletonPoseTest, BoundingBoxFollowsThePlacement) {
    CSkeletonInstance state(data_.get());
    // The box reaches 10 units from the skeleton's position on each side, so at (100, 50) it spans
    // 90..110 by 40..60. The queries use the placement of the last Pose.
    ASSERT_TRUE(state.Pose(0, 100, 50, 1, 1, 0, nullptr));
    InstanceBBox box;
    ASSERT_TRUE(state.GetBoundingBox(&box));
    EXPECT_EQ(box.left, 90);
    EXPECT_EQ(box.top, 40);
    EXPECT_EQ(box.right, 110);
    EXPECT_EQ(box.bottom, 60);
    EXPECT_TRUE(state.CollidesWithPoint(100, 50));
    EXPECT_FALSE(state.CollidesWithPoint(120, 50));
    // Both ends lie outside the box, so the crossing itself has to be found, not just an end point
    // inside.
    EXPECT_TRUE(state.CollidesWithLine(80, 50, 120, 50));
    EXPECT_TRUE(state.CollidesWithRectangle(105, 45, 130, 70));
    EXPECT_FALSE(state.CollidesWithRectangle(115, 45, 130, 70));
    EXPECT_TRUE(state.CollidesWithEllipse(95, 45, 125, 55));
    // This ellipse starts at x = 111, one past the box's right edge at 110.
    EXPECT_FALSE(state.CollidesWithEllipse(111, 45, 125, 55));
    // Twice the scale doubles the box.
    ASSERT_TRUE(state.Pose(0, 100, 50, 2, 2, 0, nullptr));
    ASSERT_TRUE(state.GetBoundingBox(&box));
    EXPECT_EQ(box.left, 80);
    EXPECT_EQ(box.right, 120);

    CSkeletonInstance other(data_.get());
    // state is still at twice the scale and spans 80..120. other spans 115..135 here and overlaps
    // it; moved to 145 it spans 135..155 and is clear.
    ASSERT_TRUE(other.Pose(0, 125, 50, 1, 1, 0, nullptr));
    EXPECT_TRUE(state.CollidesWithSkeleton(other));
    ASSERT_TRUE(other.Pose(0, 145, 50, 1, 1, 0, nullptr));
    EXPECT_FALSE(state.CollidesWithSkeleton(other));
}

TEST_F(SkeletonPoseTest, SpriteFramesMeetTheBoundingPolygon) {
    // An 8 x 8 sprite without masks: every pixel of its frame is solid.
    sprite_fixture::Record record;
    // Turns precise collision off for the record, so no masks are needed and the frame counts as a
    // full rectangle.
    record.precise = 0;
    std::vector<uint8_t> image = sprite_fixture::Chunk({&record});
    ASSERT_TRUE(Sprite_Load(image.data(), image.size(), 0, static_cast<uint32_t>(image.size())));
    const CSprite* sprite = Sprite_Get(0);
    CSkeletonInstance state(data_.get());
    ASSERT_TRUE(state.Pose(0, 100, 50, 1, 1, 0, nullptr));
    // The polygon spans 90..110 by 40..60.
    EXPECT_TRUE(state.CollidesWithSprite(sprite, 0, 104, 46, 1, 1, 0));
    // Placed at (109, 59) the sprite covers just the polygon's last corner, which ends at (110,
    // 60).
    EXPECT_TRUE(state.CollidesWithSprite(sprite, 0, 109, 59, 1, 1, 0));
    EXPECT_FALSE(state.CollidesWithSprite(sprite, 0, 111, 46, 1, 1, 0));
    // Scaled to the left it reaches back into the polygon.
    EXPECT_TRUE(state.CollidesWithSprite(sprite, 0, 115, 46, -1, 1, 0));
    // Turned a quarter anticlockwise about its origin it lies above, outside.
    EXPECT_FALSE(state.CollidesWithSprite(sprite, 0, 100, 39, 1, 1, 90));
    // Turned, the eight rows reach up from y = 45 to about 37 and cross the polygon's top edge at
    // 40. From y = 39 they ended above it.
    EXPECT_TRUE(state.CollidesWithSprite(sprite, 0, 100, 45, 1, 1, 90));
    // This fixture has no TearDown, so the test empties the global table itself. sprite must not
    // be used after this.
    Sprite_DeleteAll();
}

TEST_F(SkeletonPoseTest, CopyPlaysAndPosesLikeTheSource) {
    CSkeletonInstance source(data_.get());
    source.SetAnimation("walk");
    source.SetMix("walk", "idle", 0.5f);
    source.SetSkin("alt");
    ASSERT_TRUE(source.Pose(17, 30, 40, 1, 1, 0, nullptr));
    // The copy belongs to the caller, hence the unique_ptr.
    std::unique_ptr<CSkeletonInstance> copy(CSkeletonInstance::CopyFrom(source));
    EXPECT_EQ(copy->SkinName(), "alt");
    EXPECT_EQ(copy->AnimationName(0), "walk");
    EXPECT_EQ(copy->m_currentFrame, 17);
    EXPECT_NEAR(ArmAngle(*copy), ArmAngle(source), 1e-4f);
    // Both move from frame 17 to 29, a step of 12. A copy that had lost its last frame or its
    // animation time would step by another amount and end at a different angle.
    ASSERT_TRUE(source.Pose(29, 30, 40, 1, 1, 0, nullptr));
    ASSERT_TRUE(copy->Pose(29, 30, 40, 1, 1, 0, nullptr));
    EXPECT_NEAR(ArmAngle(*copy), ArmAngle(source), 1e-4f);
}

}  // namespace
