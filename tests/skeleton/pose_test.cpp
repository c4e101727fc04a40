// Posing against numbers from reference_pose.py (double precision), and
// attachments' world positions worked out by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"

namespace {

using skel_test::kAtlasOld;
using skel_test::RecordingHost;

// Absolute, not relative, and used directly for matrix entries, which stay below about 3 here.
constexpr float kTolerance = 1e-4f;

// A failed read is recorded with the reader's own message but doesn't stop the test, so the caller
// gets null back and must assert on it before going on.
std::unique_ptr<skel::SkeletonData> ReadJson(const std::string& json, const skel::Atlas* atlas = nullptr) {
    std::string error;
    auto data = skel::SkeletonData::Read(json.data(), json.size(), atlas, &error);
    EXPECT_TRUE(data != nullptr) << error;
    return data;
}

// The fixture atlas, its page texture made by the recording host.
std::unique_ptr<skel::Atlas> PartsAtlas() {
    // Installed before the read, which is what calls the texture callback. It also clears the
    // record of pages, so the first page made gets texture 40 + 1 = 41 in every test.
    RecordingHost::Install();
    std::string error;
    auto atlas = skel::Atlas::Read(kAtlasOld, std::strlen(kAtlasOld), "", &error);
    EXPECT_TRUE(atlas != nullptr) << error;
    return atlas;
}

// Expected world transform: (a, c) is where the bone's x axis points, (b, d) its y axis, and (x,
// y) its origin. A point (px, py) in the bone lands at (a*px + b*py + x, c*px + d*py + y).
struct World {
    float a, b, c, d, x, y;
};

void ExpectWorld(const skel::Bone& bone, const World& w, const char* what) {
    EXPECT_NEAR(bone.a, w.a, kTolerance) << what;
    EXPECT_NEAR(bone.b, w.b, kTolerance) << what;
    EXPECT_NEAR(bone.c, w.c, kTolerance) << what;
    EXPECT_NEAR(bone.d, w.d, kTolerance) << what;
    // Origins run into the hundreds, where a float holds fewer decimals, so they get ten times the
    // slack.
    EXPECT_NEAR(bone.worldX, w.x, 10 * kTolerance) << what;
    EXPECT_NEAR(bone.worldY, w.y, 10 * kTolerance) << what;
}

// The child's origin is (100 + 40 cos 30, 50 + 40 sin 30) = (134.641, 70). Its rotation adds up to
// 30 + 60 = 90 degrees, so the doubled x axis points straight up as (0, 2) and the y axis as (-1,
// 0).
const char kTwoBones[] = R"({
  "bones": [
    {"name": "root", "x": 100, "y": 50, "rotation": 30},
    {"name": "child", "parent": "root", "x": 40, "rotation": 60, "scaleX": 2, "length": 12}
  ]
})";

// yDown is static, shared by every skeleton in the process, so a test that sets it would change
// the ones after it. The reset sits in TearDown because that runs even when a failed ASSERT leaves
// the test body early.
class SkeletonPose : public ::testing::Test {
protected:
    void TearDown() override { skel::Skeleton::yDown = false; }
};

TEST_F(SkeletonPose, TwoBonesWithFlipsAndYDown) {
    auto data = ReadJson(kTwoBones);
    ASSERT_TRUE(data);
    skel::Skeleton skeleton(data.get());
    skeleton.UpdateWorldTransform();
    // The child's origin (134.6410, 70.0000) and its world x axis (0, 2).
    ExpectWorld(skeleton.bones[1], {0, -1, 2, 0, 134.641016f, 70}, "two bones");
    EXPECT_NEAR(skeleton.bones[1].WorldRotation(), 90, kTolerance);
    EXPECT_NEAR(skeleton.bones[1].WorldScaleX(), 2, kTolerance);
    EXPECT_NEAR(skeleton.bones[1].WorldScaleY(), 1, kTolerance);

    // Setting a flag moves nothing by itself; the bones change at the next UpdateWorldTransform.
    // Y-down negates c, d and the world y, so 2 becomes -2 and 70 becomes -70.
    skel::Skeleton::yDown = true;
    skeleton.UpdateWorldTransform();
    ExpectWorld(skeleton.bones[1], {0, -1, -2, 0, 134.641016f, -70}, "y-down");
    skeleton.flipY = true;
    skeleton.UpdateWorldTransform();
    ExpectWorld(skeleton.bones[1], {0, -1, 2, 0, 134.641016f, 70}, "flip y and y-down cancel");

    skel::Skeleton::yDown = false;
    skeleton.flipY = false;
    // The flip mirrors about the skeleton's own position, not the world origin: x is 7 - 134.641 =
    // -127.641, while y is just shifted, 70 + 3 = 73. Of the axes, a and b change sign and c and d
    // keep theirs.
    skeleton.flipX = true;
    skeleton.x = 7;
    skeleton.y = 3;
    skeleton.UpdateWorldTransform();
    ExpectWorld(skeleton.bones[1], {0, 1, 2, 0, -127.641016f, 73}, "flip x at (7, 3)");
}

TEST_F(SkeletonPose, EveryInheritanceMode) {
    // Expected child transforms for an ordinary parent, and for one with negative scaleY under a
    // skeleton flipped in x. Both are needed: noScale and noScaleOrReflection agree in the plain
    // column and part only in the mirrored one. The origin is the same down each column, since the
    // parent's full transform places it whatever the mode.
    struct Case {
        const char* mode;
        World plain, mirroredFlipped;
    } cases[] = {
        {"normal",
         {2.031281f, -0.948661f, 2.034217f, -0.040992f, 19.070889f, 12.020816f},
         {-2.287796f, 0.361353f, 1.589920f, -1.058239f, -21.570889f, 7.690689f}},
        {"onlyTranslation",
         {1.409539f, -0.427525f, 0.513030f, 1.174616f, 19.070889f, 12.020816f},
         {-1.409539f, 0.427525f, 0.513030f, 1.174616f, -21.570889f, 7.690689f}},
        {"noRotationOrReflection",
         {2.819078f, -0.855050f, 0.252618f, 0.578385f, 19.070889f, 12.020816f},
         {-2.819078f, 0.855050f, 0.252618f, 0.578385f, -21.570889f, 7.690689f}},
        {"noScale",
         {0.750000f, -1.082532f, 1.299038f, 0.625000f, 19.070889f, 12.020816f},
         {-1.409539f, -0.427525f, 0.513030f, -1.174616f, -21.570889f, 7.690689f}},
        {"noScaleOrReflection",
         {0.750000f, -1.082532f, 1.299038f, 0.625000f, 19.070889f, 12.020816f},
         {-0.750000f, 1.082532f, 1.299038f, 0.625000f, -21.570889f, 7.690689f}},
    };
    for (const Case& c : cases) {
        for (bool mirrored : {false, true}) {
            // The parent's shearX turns its x axis to 30 + 10 = 40 degrees but leaves the y axis
            // at 120, so the axes aren't perpendicular. In noScale the child's x axis then points
            // to 40 + 20 = 60 degrees at its own length 1.5: (0.75, 1.299).
            std::string json =
                std::string(R"({"bones": [{"name": "p", "x": 5, "y": -3, "rotation": 30, "scaleX": 2,)") +
                (mirrored ? R"("scaleY": -0.5,)" : R"("scaleY": 0.5,)") +
                R"("shearX": 10}, {"name": "c", "parent": "p", "x": 10, "y": 5, "rotation": 20,
                               "scaleX": 1.5, "scaleY": 1.25, "transform": ")" +
                c.mode + R"("}]})";
            auto data = ReadJson(json);
            ASSERT_TRUE(data) << c.mode;
            skel::Skeleton skeleton(data.get());
            skeleton.flipX = mirrored;
            skeleton.UpdateWorldTransform();
            ExpectWorld(skeleton.bones[1], mirrored ? c.mirroredFlipped : c.plain, c.mode);
        }
    }
}

// A switch left out counts as true, so "b" still takes its parent's scale and "c" its rotation.
// Turning both off leaves just the parent's placing of the origin.
TEST_F(SkeletonPose, OlderInheritSwitchesMapOntoModes) {
    auto data = ReadJson(R"({"bones": [{"name": "a"},
        {"name": "b", "parent": "a", "inheritRotation": false},
        {"name": "c", "parent": "a", "inheritScale": false},
        {"name": "d", "parent": "a", "inheritRotation": false, "inheritScale": false}]})");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bones[1].inherit, skel::Inherit::NoRotationOrReflection);
    EXPECT_EQ(data->bones[2].inherit, skel::Inherit::NoScale);
    EXPECT_EQ(data->bones[3].inherit, skel::Inherit::OnlyTranslation);
}

// Region attachments: "box" upright, "turned" rotated on the page,
// "stripped" with whitespace removed.
std::string RegionSkeleton(const char* attachment, const char* extra = "") {
    // The attachment gives no path, so its name also picks the atlas region. Text in extra goes
    // inside the attachment object straight after the height, so it must start with a comma.
    return std::string(R"({"bones": [{"name": "root", "x": 100, "y": 50, "rotation": 90}],
        "slots": [{"name": "s", "bone": "root", "attachment": ")") +
           attachment + R"("}],
        "skins": {"default": {"s": {")" +
           attachment + R"(": {"x": 5, "width": 20, "height": 10)" + extra + R"(}}}}})";
}

TEST_F(SkeletonPose, RegionCornersOnARotatedBone) {
    auto atlas = PartsAtlas();
    ASSERT_TRUE(atlas);
    auto data = ReadJson(RegionSkeleton("box"), atlas.get());
    ASSERT_TRUE(data);
    skel::Skeleton skeleton(data.get());
    // The corners are computed from the bone's world transform, so this has to come first.
    skeleton.UpdateWorldTransform();
    ASSERT_NE(skeleton.slots[0].attachment, nullptr);
    EXPECT_EQ(skeleton.slots[0].attachment->texture, 41);
    std::vector<float> corners;
    skeleton.ComputeWorldVertices(skeleton.slots[0], &corners);
    // In bone space the corners are (-5,-5), (-5,5), (15,5), (15,-5); the
    // bone turns them a quarter anticlockwise and moves them to (100, 50).
    const float expected[8] = {105, 45, 95, 45, 95, 65, 105, 65};
    // Asserted, not expected, because the loop below indexes eight floats.
    ASSERT_EQ(corners.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(corners[i], expected[i], 1e-4f) << i;
    // Corner 1 bottom-left takes the region's bottom-left texel.
    const float* uv = skeleton.slots[0].attachment->regionUVs;
    // "box" is 20x10 at (2, 4), so u runs from 2 to 22 and v from 4 to 14, with v growing down the
    // page. The divisors are the atlas's 64x32, which wins over the 128x64 the recording host puts
    // on the page.
    const float uvs[8] = {2.0f / 64, 14.0f / 32, 2.0f / 64, 4.0f / 32, 22.0f / 64, 4.0f / 32, 22.0f / 64, 14.0f / 32};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(uv[i], uvs[i]) << i;
}

TEST_F(SkeletonPose, RotatedAtlasRegionSwapsTextureCoordinates) {
    auto atlas = PartsAtlas();
    ASSERT_TRUE(atlas);
    auto data = ReadJson(RegionSkeleton("turned"), atlas.get());
    ASSERT_TRUE(data);
    // The coordinates are worked out while reading, so no skeleton is posed here. The 0 is the
    // slot's index.
    const float* uv = data->defaultSkin->Get(0, "turned")->regionUVs;
    // Packed 10 wide and 20 tall at (30, 2): the image's left edge lies
    // along the packed top, so bottom-left is the packed top-left.
    const float u = 30.0f / 64, v = 2.0f / 32, u2 = 40.0f / 64, v2 = 22.0f / 32;
    // Corners go bottom-left, top-left, top-right, bottom-right, as for an upright region, but
    // here the step from bottom to top of the image moves along u instead of v.
    const float expected[8] = {u, v, u2, v, u2, v2, u, v2};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(uv[i], expected[i]) << i;
}

TEST_F(SkeletonPose, StrippedRegionKeepsItsPlaceInTheOriginal) {
    auto atlas = PartsAtlas();
    ASSERT_TRUE(atlas);
    auto data = ReadJson(R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
        "skins": {"default": {"s": {"stripped": {"width": 10, "height": 8}}}}})",
                         atlas.get());
    ASSERT_TRUE(data);
    // The attachment's 10x8 equals the original size, so nothing is scaled: left is -5 + 1 = -4,
    // right -4 + 6 = 2, bottom -4 + 2 = -2, top -2 + 4 = 2.
    const float* offset = data->defaultSkin->Get(0, "stripped")->offset;
    // Original 10x8 centred: x -5..5, y -4..4; the kept 6x4 starts 1 right and 2 up.
    const float expected[8] = {-4, -2, -4, 2, 2, 2, 2, -2};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(offset[i], expected[i], 1e-5f) << i;
}

// A weighted vertex is a bone count followed by bone index, x, y and weight for each bone, so the
// first one is tied to bones 1 and 2 at 0.5 each. Deform offsets for such a mesh go per bone
// influence, not per vertex: the four numbers in "w" cover just the first vertex. For the plain
// mesh, offset 2 skips two floats, so the keys start at vertex 1.
const char kMeshes[] = R"({
  "bones": [
    {"name": "root"},
    {"name": "b1", "parent": "root", "x": 10},
    {"name": "b2", "parent": "root", "x": 30, "y": 20}
  ],
  "slots": [
    {"name": "weighted", "bone": "root", "attachment": "w"},
    {"name": "plain", "bone": "b1", "attachment": "p"}
  ],
  "skins": [{"name": "default", "attachments": {
    "weighted": {"w": {"type": "weightedmesh", "path": "box", "uvs": [0, 0, 1, 0, 0, 1],
      "vertices": [2, 1, 0, 0, 0.5, 2, 0, 0, 0.5,  1, 1, 5, 0, 1,  1, 2, 0, 0, 1],
      "triangles": [0, 1, 2]}},
    "plain": {"p": {"type": "mesh", "path": "box", "uvs": [0, 0, 1, 0, 0, 1], "vertices": [0, 0, 10, 0, 0, 10],
      "triangles": [2, 1, 0], "hull": 3}}
  }}],
  "animations": {
    "bend": {"deform": {"default": {
      "weighted": {"w": [{"time": 0, "vertices": [2, 2, 2, 2]}]},
      "plain": {"p": [{"time": 0, "offset": 2, "vertices": [1, 1]}, {"time": 1, "offset": 2, "vertices": [3, 5]}]}
    }}}
  }
})";

TEST_F(SkeletonPose, WeightedAndPlainMeshesWithDeforms) {
    auto atlas = PartsAtlas();
    ASSERT_TRUE(atlas);
    auto data = ReadJson(kMeshes, atlas.get());
    ASSERT_TRUE(data);
    skel::Skeleton skeleton(data.get());
    skeleton.UpdateWorldTransform();
    std::vector<float> v;
    skeleton.ComputeWorldVertices(skeleton.slots[0], &v);
    // Half on b1 (10, 0) and half on b2 (30, 20): their midpoint.
    const float weighted[6] = {20, 10, 15, 0, 30, 20};
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(v[i], weighted[i], 1e-4f) << i;
    // This slot hangs on b1 at (10, 0), so its vertices are simply moved 10 to the right.
    skeleton.ComputeWorldVertices(skeleton.slots[1], &v);
    const float plain[6] = {10, 0, 20, 0, 10, 10};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(v[i], plain[i], 1e-4f) << i;

    // Mesh texture coordinates are fractions of the region, mapped onto the page.
    const skel::Attachment* mesh = skeleton.slots[0].attachment;
    // Vertex 1 has u = 1, the right edge of "box": (2 + 20) / 64. Vertex 2 has v = 1, the bottom
    // edge: (4 + 10) / 32.
    EXPECT_FLOAT_EQ(mesh->uvs[2], 22.0f / 64);
    EXPECT_FLOAT_EQ(mesh->uvs[5], 14.0f / 32);
    EXPECT_EQ(mesh->triangles, (std::vector<unsigned short>{0, 1, 2}));

    // The animation holds deform keys alone, so the bones stay put and the world transforms
    // needn't be updated again.
    skel::Animation_Apply(data->animations[0], &skeleton, 0.5f, false, 1);
    skeleton.ComputeWorldVertices(skeleton.slots[0], &v);
    // Each of the two influences moves by (2, 2) at half weight, giving 20 + 1 + 1 = 22 and 10 + 1
    // + 1 = 12. The single key at 0 s still holds at 0.5 s.
    EXPECT_NEAR(v[0], 22, 1e-4f);
    EXPECT_NEAR(v[1], 12, 1e-4f);
    EXPECT_NEAR(v[2], 15, 1e-4f);
    skeleton.ComputeWorldVertices(skeleton.slots[1], &v);
    // Offsets at 0.5 s: halfway from (1, 1) to (3, 5), added to vertex 1 (10, 0).
    EXPECT_NEAR(v[2], 10 + 10 + 2, 1e-4f);
    // Vertex 1's y is 0 plus 3, halfway from 1 to 5; vertex 0 lies before the keys' offset and
    // stays where it was.
    EXPECT_NEAR(v[3], 3, 1e-4f);
    EXPECT_NEAR(v[0], 10, 1e-4f);

    // A new attachment drops the deform.
    skeleton.slots[1].SetAttachment(nullptr);
    // Offsets are matched to vertices by position in the list, so those keyed for one mesh would
    // bend another wrongly.
    EXPECT_TRUE(skeleton.slots[1].deform.empty());
}

TEST_F(SkeletonPose, SkinsAndAttachmentsBySlotName) {
    auto atlas = PartsAtlas();
    ASSERT_TRUE(atlas);
    auto data = ReadJson(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "hat", "bone": "root", "attachment": "cap", "color": "ff800040"}, {"name": "bare", "bone": "root"}],
      "skins": {
        "default": {"hat": {"cap": {"path": "box"}, "helmet": {"path": "turned"}}},
        "knight": {"hat": {"cap": {"path": "stripped"}}}
      }})",
                         atlas.get());
    ASSERT_TRUE(data);
    skel::Skeleton skeleton(data.get());
    // The colour is hex in the order red, green, blue, alpha: 80 is 128 and 40 is 64, each divided
    // by 255.
    EXPECT_NEAR(skeleton.slots[0].colour.g, 128.0f / 255, 1e-6f);
    EXPECT_NEAR(skeleton.slots[0].colour.a, 64.0f / 255, 1e-6f);
    ASSERT_NE(skeleton.slots[0].attachment, nullptr);
    // The path, not the attachment's name, picks the region, so the region's name tells which
    // skin's "cap" is showing.
    EXPECT_EQ(skeleton.slots[0].attachment->region.name, "box");
    EXPECT_EQ(skeleton.slots[1].attachment, nullptr);

    // The showing "cap" gives way to the knight's "cap".
    EXPECT_TRUE(skeleton.SetSkin("knight"));
    EXPECT_EQ(skeleton.slots[0].attachment->region.name, "stripped");
    // An unknown skin is refused and the knight stays on, which the last check of this test relies
    // on.
    EXPECT_FALSE(skeleton.SetSkin("nobody"));
    // Names the skin lacks come from the default skin.
    EXPECT_TRUE(skeleton.SetAttachment("hat", "helmet"));
    EXPECT_EQ(skeleton.slots[0].attachment->region.name, "turned");
    // "crown" is in neither the knight nor the default skin, and "feet" is no slot; both are
    // reported by the return value.
    EXPECT_FALSE(skeleton.SetAttachment("hat", "crown"));
    EXPECT_FALSE(skeleton.SetAttachment("feet", "helmet"));
    EXPECT_TRUE(skeleton.SetAttachment("hat", ""));
    EXPECT_EQ(skeleton.slots[0].attachment, nullptr);
    // The setup pose brings back the slot's "cap" by name, looked up in the current skin, so the
    // knight's version returns and not the default "box".
    skeleton.SetSlotsToSetupPose();
    EXPECT_EQ(skeleton.slots[0].attachment->region.name, "stripped");
}

}  // namespace
