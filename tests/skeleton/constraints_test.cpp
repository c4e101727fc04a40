// Constraints and the newer attachments posed: numbers from
// constraints_model.py (double precision) or worked by hand in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixtures.h"

namespace {

using skel_test::kAtlasOld;
using skel_test::RecordingHost;

constexpr float kTolerance = 2e-4f;
constexpr float kDegrees = 180.0f / 3.14159265358979323846f;

std::unique_ptr<skel::SkeletonData> ReadJson(const std::string& json, const skel::Atlas* atlas = nullptr) {
    std::string error;
    auto data = skel::SkeletonData::Read(json.data(), json.size(), atlas, &error);
    EXPECT_TRUE(data != nullptr) << error;
    return data;
}

class SkeletonConstraints : public ::testing::Test {
protected:
    void TearDown() override { skel::Skeleton::yDown = false; }
};

// The angle of a bone's world x axis and of its y axis, in degrees.
float AngleX(const skel::Bone& bone) {
    return std::atan2(bone.c, bone.a) * kDegrees;
}

// An arm of 30 then 20 reaching for a target bone at (20, 30).
std::string Arm(const char* ikFields) {
    return std::string(R"({"bones": [
        {"name": "root"},
        {"name": "upper", "parent": "root", "length": 30},
        {"name": "lower", "parent": "upper", "x": 30, "length": 20},
        {"name": "target", "parent": "root", "x": 20, "y": 30}],
      "ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "target")") +
           ikFields + "}]}";
}

TEST_F(SkeletonConstraints, TwoBoneIkBendsAsTheLawOfCosinesSays) {
    struct Case {
        const char* fields;
        float targetX, targetY;
        float parent, child;  // world angles
        float tipX, tipY;
    } cases[] = {
        {"", 20, 30, 22.619865f, 112.619865f, 20, 30},
        {R"(, "bendPositive": false)", 20, 30, 90, 0, 20, 30},
        {R"(, "mix": 0.5)", 20, 30, 11.309932f, 56.309932f, NAN, NAN},
        // Out of reach: the arm points straight at the target.
        {"", 100, 0, 0, 0, 50, 0},
        // Softness: at 45 the reach eases to 44.375; within 40 it is exact.
        {R"(, "softness": 10)", 45, 0, -21.970476f, 34.138354f, 44.375f, 0},
        {R"(, "softness": 10)", 30, 20, 0, 90, 30, 20},
        // Stretch: the upper bone scales so the straight arm ends at 100.
        {R"(, "stretch": true)", 100, 0, 0, 0, 100, 0},
    };
    for (const Case& c : cases) {
        auto data = ReadJson(Arm(c.fields));
        ASSERT_TRUE(data);
        skel::Skeleton skeleton(data.get());
        skeleton.FindBone("target")->x = c.targetX;
        skeleton.FindBone("target")->y = c.targetY;
        skeleton.UpdateWorldTransform();
        const skel::Bone& upper = *skeleton.FindBone("upper");
        const skel::Bone& lower = *skeleton.FindBone("lower");
        EXPECT_NEAR(AngleX(upper), c.parent, kTolerance) << c.fields << " " << c.targetX;
        EXPECT_NEAR(AngleX(lower), c.child, kTolerance) << c.fields << " " << c.targetX;
        if (!std::isnan(c.tipX)) {
            const float tipX = lower.a * 20 + lower.worldX, tipY = lower.c * 20 + lower.worldY;
            EXPECT_NEAR(tipX, c.tipX, kTolerance) << c.fields << " " << c.targetX;
            EXPECT_NEAR(tipY, c.tipY, kTolerance) << c.fields << " " << c.targetX;
        }
    }
}

TEST_F(SkeletonConstraints, OneBoneIkAimsCompressesAndStretches) {
    struct Case {
        const char* fields;
        float targetX, targetY, angle, scaleX, scaleY;
    } cases[] = {
        {"", 0, 50, 90, 1, 1},
        {R"(, "stretch": true)", 0, 50, 90, 5, 1},
        {R"(, "stretch": true, "uniform": true)", 0, 50, 90, 5, 5},
        // Within reach stretching does nothing; compressing shortens to 5.
        {R"(, "stretch": true)", -3, 4, 126.869898f, 1, 1},
        {R"(, "compress": true)", -3, 4, 126.869898f, 0.5f, 1},
        {R"(, "stretch": true, "mix": 0.5)", 0, 50, 45, 3, 1},
    };
    for (const Case& c : cases) {
        auto data = ReadJson(std::string(R"({"bones": [{"name": "root"},
            {"name": "arm", "parent": "root", "length": 10},
            {"name": "target", "parent": "root"}],
          "ik": [{"name": "aim", "bones": ["arm"], "target": "target")") +
                             c.fields + "}]}");
        ASSERT_TRUE(data);
        skel::Skeleton skeleton(data.get());
        skeleton.FindBone("target")->x = c.targetX;
        skeleton.FindBone("target")->y = c.targetY;
        skeleton.UpdateWorldTransform();
        const skel::Bone& arm = *skeleton.FindBone("arm");
        EXPECT_NEAR(AngleX(arm), c.angle, kTolerance) << c.fields;
        EXPECT_NEAR(arm.WorldScaleX(), c.scaleX, kTolerance) << c.fields;
        EXPECT_NEAR(arm.WorldScaleY(), c.scaleY, kTolerance) << c.fields;
        // The pose itself is left for the animations.
        EXPECT_EQ(arm.rotation, 0) << c.fields;
    }
}

TEST_F(SkeletonConstraints, IkAimsAtTheTargetWhereverTheSkeletonIsFlipped) {
    auto data = ReadJson(R"({"bones": [{"name": "root", "rotation": 20, "scaleX": 1.5},
        {"name": "arm", "parent": "root", "x": 7, "y": -3, "rotation": 40, "length": 10},
        {"name": "target", "parent": "root", "x": -12, "y": 25}],
      "ik": [{"name": "aim", "bones": ["arm"], "target": "target"}]})");
    ASSERT_TRUE(data);
    for (int flips = 0; flips < 8; ++flips) {
        skel::Skeleton skeleton(data.get());
        skeleton.flipX = (flips & 1) != 0;
        skeleton.flipY = (flips & 2) != 0;
        skel::Skeleton::yDown = (flips & 4) != 0;
        skeleton.x = 100, skeleton.y = 40;
        skeleton.UpdateWorldTransform();
        const skel::Bone& arm = *skeleton.FindBone("arm");
        const skel::Bone& target = *skeleton.FindBone("target");
        const float dx = target.worldX - arm.worldX, dy = target.worldY - arm.worldY;
        // The bone's x axis and the way to the target are the same direction.
        EXPECT_NEAR(arm.a * dy - arm.c * dx, 0, 1e-3f) << flips;
        EXPECT_GT(arm.a * dx + arm.c * dy, 0) << flips;
    }
}

// Target at (40, 10), turned 30, scaled 2 by 1.5; the constrained bone at
// (5, 5) turned 10. World columns of the target: (2 cos 30, 2 sin 30) and
// (1.5 cos 120, 1.5 sin 120).
std::string Copying(const char* fields) {
    return std::string(R"({"bones": [{"name": "root"},
        {"name": "target", "parent": "root", "x": 40, "y": 10, "rotation": 30, "scaleX": 2, "scaleY": 1.5},
        {"name": "bone", "parent": "root", "x": 5, "y": 5, "rotation": 10},
        {"name": "tip", "parent": "bone", "x": 10}],
      "transform": [{"name": "copy", "bones": ["bone"], "target": "target")") +
           fields + "}]}";
}

TEST_F(SkeletonConstraints, TransformConstraintMovesTheBoneTowardItsTarget) {
    struct Case {
        const char* fields;
        float a, b, c, d, x, y;
    } cases[] = {
        // Mix 1 in the world: the target's transform, whole.
        {"", 1.7320508f, -0.75f, 1, 1.2990381f, 40, 10},
        // Only translation, half way: (22.5, 7.5), the bone's own matrix.
        {R"(, "rotateMix": 0, "scaleMix": 0, "shearMix": 0, "translateMix": 0.5)", 0.9848078f, -0.1736482f, 0.1736482f,
         0.9848078f, 22.5f, 7.5f},
        // An offset: 10 along the target's x axis, and 15 degrees more turn.
        {R"(, "x": 10, "rotation": 15, "scaleMix": 0, "shearMix": 0)", 0.7071068f, -0.7071068f, 0.7071068f, 0.7071068f,
         57.320508f, 20},
        // Local and relative: the target's local values added, rotation 40,
        // position (45, 15), scale (2, 1.5).
        {R"(, "local": true, "relative": true)", 2 * 0.7660444f, -1.5f * 0.6427876f, 2 * 0.6427876f, 1.5f * 0.7660444f,
         45, 15},
        // Local, absolute, half: rotation 20, position (22.5, 7.5), scale (1.5, 1.25).
        {R"(, "local": true, "rotateMix": 0.5, "translateMix": 0.5, "scaleMix": 0.5)", 1.5f * 0.9396926f,
         -1.25f * 0.3420201f, 1.5f * 0.3420201f, 1.25f * 0.9396926f, 22.5f, 7.5f},
    };
    for (const Case& c : cases) {
        auto data = ReadJson(Copying(c.fields));
        ASSERT_TRUE(data);
        skel::Skeleton skeleton(data.get());
        skeleton.UpdateWorldTransform();
        const skel::Bone& bone = *skeleton.FindBone("bone");
        EXPECT_NEAR(bone.a, c.a, kTolerance) << c.fields;
        EXPECT_NEAR(bone.b, c.b, kTolerance) << c.fields;
        EXPECT_NEAR(bone.c, c.c, kTolerance) << c.fields;
        EXPECT_NEAR(bone.d, c.d, kTolerance) << c.fields;
        EXPECT_NEAR(bone.worldX, c.x, kTolerance) << c.fields;
        EXPECT_NEAR(bone.worldY, c.y, kTolerance) << c.fields;
        // The child follows the moved bone: 10 along its new x axis.
        const skel::Bone& tip = *skeleton.FindBone("tip");
        EXPECT_NEAR(tip.worldX, bone.worldX + 10 * bone.a, kTolerance) << c.fields;
        EXPECT_NEAR(tip.worldY, bone.worldY + 10 * bone.c, kTolerance) << c.fields;
    }
}

TEST_F(SkeletonConstraints, ConstraintsRunInTheirOrder) {
    // The copy reads the IK's result when it comes after it, and the pose
    // before the IK when it comes first.
    const char* json = R"({"bones": [
        {"name": "root"},
        {"name": "upper", "parent": "root", "length": 30},
        {"name": "lower", "parent": "upper", "x": 30, "length": 20},
        {"name": "target", "parent": "root", "x": 20, "y": 30},
        {"name": "follower", "parent": "root"}],
      "ik": [{"name": "reach", "order": ORDER, "bones": ["upper", "lower"], "target": "target"}],
      "transform": [{"name": "copy", "order": 1, "bones": ["follower"], "target": "lower",
                     "translateMix": 0, "scaleMix": 0, "shearMix": 0}]})";
    const struct {
        int ikOrder;
        float angle;
    } cases[] = {{0, 112.619865f}, {2, 0}};
    for (const auto& c : cases) {
        std::string text = json;
        text.replace(text.find("ORDER"), 5, std::to_string(c.ikOrder));
        auto data = ReadJson(text);
        ASSERT_TRUE(data);
        skel::Skeleton skeleton(data.get());
        skeleton.UpdateWorldTransform();
        EXPECT_NEAR(AngleX(*skeleton.FindBone("follower")), c.angle, kTolerance) << c.ikOrder;
        EXPECT_NEAR(AngleX(*skeleton.FindBone("lower")), 112.619865f, kTolerance) << c.ikOrder;
    }
}

// Three bones of 20 in a chain; a path slot on the root.
std::string OnPath(const char* vertices, const char* pathFields, const char* constraintFields) {
    return std::string(R"({"bones": [{"name": "root"},
        {"name": "p1", "parent": "root", "length": 20},
        {"name": "p2", "parent": "p1", "x": 20, "length": 20},
        {"name": "p3", "parent": "p2", "x": 20, "length": 20}],
      "slots": [{"name": "rail", "bone": "root", "attachment": "rail"}],
      "path": [{"name": "follow", "bones": ["p1", "p2", "p3"], "target": "rail")") +
           constraintFields + R"(}],
      "skins": {"default": {"rail": {"rail": {"type": "path", "vertexCount": 6, "vertices": )" +
           vertices + pathFields + "}}}}}";
}

TEST_F(SkeletonConstraints, PathConstraintLaysBonesAlongThePath) {
    // A straight rail from (0, 0) to (60, 80), 100 long, with handles bunched
    // toward its ends: measured by arc length the bones sit 20 apart on it.
    const char* straight = "[-6, -8, 0, 0, 6, 8, 54, 72, 60, 80, 66, 88]";
    // One bent curve (0, 0) (40, 0) (80, 20) (100, 60), its length given.
    const char* bent = "[-10, 0, 0, 0, 40, 0, 80, 20, 100, 60, 120, 100]";
    struct Case {
        const char* vertices;
        const char* pathFields;
        const char* fields;
        float places[3][3];  // x, y, world angle
    } cases[] = {
        {straight,
         "",
         R"(, "positionMode": "fixed", "rotateMode": "chain")",
         {{0, 0, 53.130102f}, {12, 16, 53.130102f}, {24, 32, 53.130102f}}},
        // Percent position 0.9: from 90 on, past the end straight on.
        {straight, "", R"(, "position": 0.9)", {{54, 72, 53.130102f}, {66, 88, 53.130102f}, {78, 104, 53.130102f}}},
        // Fixed spacing of 5 and a quarter turn of offset.
        {straight,
         "",
         R"(, "positionMode": "fixed", "position": 10, "spacingMode": "fixed", "spacing": 5,
                          "rotation": 90)",
         {{6, 8, 143.130102f}, {9, 12, 143.130102f}, {12, 16, 143.130102f}}},
        // The curve's parameter by distance: t = 0.1, 0.3, 0.5.
        {bent,
         R"(, "constantSpeed": false, "lengths": [100])",
         R"(, "positionMode": "fixed", "position": 10)",
         {{11.98f, 0.6f, 5.739098f}, {35.46f, 5.4f, 17.439388f}, {57.5f, 15, 29.744881f}}},
    };
    for (const Case& c : cases) {
        auto data = ReadJson(OnPath(c.vertices, c.pathFields, c.fields));
        ASSERT_TRUE(data);
        skel::Skeleton skeleton(data.get());
        skeleton.UpdateWorldTransform();
        const char* names[3] = {"p1", "p2", "p3"};
        for (int i = 0; i < 3; ++i) {
            const skel::Bone& bone = *skeleton.FindBone(names[i]);
            EXPECT_NEAR(bone.worldX, c.places[i][0], 1e-3f) << c.fields << " " << i;
            EXPECT_NEAR(bone.worldY, c.places[i][1], 1e-3f) << c.fields << " " << i;
            EXPECT_NEAR(AngleX(bone), c.places[i][2], 1e-3f) << c.fields << " " << i;
        }
    }
}

TEST_F(SkeletonConstraints, TimelinesAnimateConstraintMixesAndPositions) {
    // Keys from 0 at time 0 to their full value at time 1, applied at 0.5:
    // the arm half way (as mix 0.5), the path position 20, the copy half way.
    const std::string json = R"({"bones": [
        {"name": "root"},
        {"name": "upper", "parent": "root", "length": 30},
        {"name": "lower", "parent": "upper", "x": 30, "length": 20},
        {"name": "target", "parent": "root", "x": 20, "y": 30},
        {"name": "rider", "parent": "root"},
        {"name": "mover", "parent": "root"},
        {"name": "goal", "parent": "root", "x": 10, "y": -4}],
      "slots": [{"name": "rail", "bone": "root", "attachment": "rail"}],
      "ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "target"}],
      "transform": [{"name": "copy", "bones": ["mover"], "target": "goal"}],
      "path": [{"name": "follow", "bones": ["rider"], "target": "rail", "positionMode": "fixed"}],
      "skins": {"default": {"rail": {"rail": {"type": "path", "vertexCount": 6,
          "vertices": [-6, -8, 0, 0, 6, 8, 54, 72, 60, 80, 66, 88]}}}},
      "animations": {"go": {
        "ik": {"reach": [{"mix": 0}, {"time": 1, "mix": 1}]},
        "transform": {"copy": [{"rotateMix": 0, "translateMix": 0, "scaleMix": 0, "shearMix": 0}, {"time": 1}]},
        "path": {"follow": {"position": [{"position": 0}, {"time": 1, "position": 40}],
                            "mix": [{"rotateMix": 0, "translateMix": 1}]}}}}})";
    auto data = ReadJson(json);
    ASSERT_TRUE(data);
    skel::Skeleton skeleton(data.get());
    skel::Animation_Apply(data->animations[0], &skeleton, 0.5f, false, 1);
    skeleton.UpdateWorldTransform();
    EXPECT_NEAR(AngleX(*skeleton.FindBone("upper")), 11.309932f, kTolerance);
    EXPECT_NEAR(AngleX(*skeleton.FindBone("lower")), 56.309932f, kTolerance);
    const skel::Bone& rider = *skeleton.FindBone("rider");
    EXPECT_NEAR(rider.worldX, 12, 1e-3f);
    EXPECT_NEAR(rider.worldY, 16, 1e-3f);
    EXPECT_NEAR(AngleX(rider), 0, kTolerance);  // rotate mix keyed to 0
    EXPECT_NEAR(skeleton.FindBone("mover")->worldX, 5, kTolerance);
    EXPECT_NEAR(skeleton.FindBone("mover")->worldY, -2, kTolerance);
    // The setup pose brings the constraints' own values back.
    skeleton.SetBonesToSetupPose();
    skeleton.UpdateWorldTransform();
    EXPECT_NEAR(AngleX(*skeleton.FindBone("upper")), 22.619865f, kTolerance);
    EXPECT_NEAR(rider.worldX, 0, 1e-3f);
}

TEST_F(SkeletonConstraints, TwoColourTimelineMixesLightAndDark) {
    auto data = ReadJson(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "color": "ffffff80", "dark": "336699"}],
      "animations": {"tint": {"slots": {"s": {"twoColor": [
        {"light": "ff0000ff", "dark": "000000"}, {"time": 1, "light": "00ff0000", "dark": "ffffff"}]}}}}})");
    ASSERT_TRUE(data);
    skel::Skeleton skeleton(data.get());
    const skel::Slot& slot = skeleton.slots[0];
    EXPECT_FLOAT_EQ(slot.dark.b, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(slot.colour.a, 0x80 / 255.0f);
    skel::Animation_Apply(data->animations[0], &skeleton, 0.25f, false, 1);
    EXPECT_NEAR(slot.colour.r, 0.75f, 1e-6f);
    EXPECT_NEAR(slot.colour.g, 0.25f, 1e-6f);
    EXPECT_NEAR(slot.colour.a, 0.75f, 1e-6f);
    EXPECT_NEAR(slot.dark.r, 0.25f, 1e-6f);
    EXPECT_NEAR(slot.dark.b, 0.25f, 1e-6f);
    skeleton.SetSlotsToSetupPose();
    EXPECT_FLOAT_EQ(slot.dark.g, 0x66 / 255.0f);
}

// A mesh of three vertices on "box" (2, 4, 20 x 10 of the 64 x 32 page) and
// a mesh linked to it on "stripped" (50, 20, 6 x 4), with or without its
// parent's deform keys.
std::string Linked(const char* deform) {
    return std::string(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "box"}],
      "skins": {
        "default": {"s": {"box": {"type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "vertices": [0, 0, 10, 0, 0, 10],
                                  "triangles": [0, 1, 2], "hull": 3}}},
        "alt": {"s": {"copy": {"type": "linkedmesh", "path": "stripped", "parent": "box", "skin": "default")") +
           deform + R"(}}}},
      "animations": {"wave": {"deform": {"default": {"s": {"box": [{"vertices": [0, 0, 4, 2]}]}}}}}})";
}

TEST_F(SkeletonConstraints, LinkedMeshesShareGeometryAndTheirParentsDeform) {
    auto atlas = [] {
        RecordingHost::Install();
        std::string error;
        return skel::Atlas::Read(kAtlasOld, std::strlen(kAtlasOld), "", &error);
    }();
    ASSERT_TRUE(atlas);
    const struct {
        const char* deform;
        float secondX;
    } cases[] = {{"", 14}, {R"(, "deform": false)", 10}};
    for (const auto& c : cases) {
        auto data = ReadJson(Linked(c.deform), atlas.get());
        ASSERT_TRUE(data);
        const skel::Attachment* copy = data->FindSkin("alt")->Get(0, "copy");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->type, skel::AttachmentType::Mesh);
        EXPECT_EQ(copy->triangles, (std::vector<unsigned short>{0, 1, 2}));
        EXPECT_EQ(copy->vertices.values, (std::vector<float>{0, 0, 10, 0, 0, 10}));
        // The parent's uvs on the linked mesh's own region.
        const float expected[6] = {50.0f / 64, 20.0f / 32, 56.0f / 64, 20.0f / 32, 50.0f / 64, 24.0f / 32};
        ASSERT_EQ(copy->uvs.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(copy->uvs[static_cast<size_t>(i)], expected[i]) << i;
        skel::Skeleton skeleton(data.get());
        skeleton.SetSkin("alt");
        ASSERT_TRUE(skeleton.SetAttachment("s", "copy"));
        skel::Animation_Apply(data->animations[0], &skeleton, 0, false, 1);
        skeleton.UpdateWorldTransform();
        std::vector<float> world;
        skeleton.ComputeWorldVertices(skeleton.slots[0], &world);
        ASSERT_EQ(world.size(), 6u);
        EXPECT_FLOAT_EQ(world[2], c.secondX) << c.deform;
    }
}

TEST_F(SkeletonConstraints, PointAttachmentTurnsAndMovesWithItsBone) {
    auto data = ReadJson(R"({"bones": [{"name": "root", "x": 10, "rotation": 90}],
      "slots": [{"name": "s", "bone": "root", "attachment": "muzzle"}],
      "skins": {"default": {"s": {"muzzle": {"type": "point", "x": 5, "y": 1, "rotation": 30}}}}})");
    ASSERT_TRUE(data);
    skel::Skeleton skeleton(data.get());
    skeleton.UpdateWorldTransform();
    ASSERT_NE(skeleton.slots[0].attachment, nullptr);
    EXPECT_EQ(skeleton.slots[0].attachment->name, "muzzle");
    float x = 0, y = 0, rotation = 0;
    skeleton.PointWorld(*skeleton.slots[0].attachment, skeleton.bones[0], &x, &y, &rotation);
    // Turned a quarter: (5, 1) lands at (-1, 5) from the bone at (10, 0).
    EXPECT_NEAR(x, 9, kTolerance);
    EXPECT_NEAR(y, 5, kTolerance);
    EXPECT_NEAR(rotation, 120, kTolerance);
}

float TrianglesArea(const std::vector<float>& positions) {
    float area = 0;
    for (size_t i = 0; i + 5 < positions.size(); i += 6)
        area += std::fabs((positions[i + 2] - positions[i]) * (positions[i + 5] - positions[i + 1]) -
                          (positions[i + 3] - positions[i + 1]) * (positions[i + 4] - positions[i])) /
                2;
    return area;
}

TEST(SkeletonClipping, ClipsTrianglesToConvexAndConcavePolygons) {
    // A 10 x 10 square as two triangles, u running with x and v with y.
    const std::vector<float> square = {0, 0, 10, 0, 10, 10, 0, 10};
    const std::vector<float> uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    const unsigned short triangles[6] = {0, 1, 2, 2, 3, 0};
    struct Case {
        std::vector<float> clip;
        float area;
    } cases[] = {
        {{0, 0, 10, 0, 0, 10}, 50},                      // the lower-left half
        {{0, 10, 10, 0, 0, 0}, 50},                      // the same, the other way round
        {{-5, -5, 15, -5, 15, 15, -5, 15}, 100},         // all of it
        {{5, -5, 20, -5, 20, 20, 5, 20}, 50},            // the right half
        {{0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10}, 64},  // an L: 100 less the 6 x 6 corner
        {{20, 20, 30, 20, 30, 30}, 0},                   // nowhere near
    };
    for (const Case& c : cases) {
        skel::SkeletonClipping clipping;
        ASSERT_TRUE(clipping.Start(c.clip));
        std::vector<float> positions, clippedUVs;
        clipping.Clip(square, uvs, triangles, 6, &positions, &clippedUVs);
        EXPECT_NEAR(TrianglesArea(positions), c.area, 1e-3f);
        ASSERT_EQ(positions.size(), clippedUVs.size());
        for (size_t i = 0; i < positions.size(); i += 2) {
            // Every corner inside the clip's box, its uv where it lies.
            EXPECT_NEAR(clippedUVs[i], positions[i] / 10, 1e-5f);
            EXPECT_NEAR(clippedUVs[i + 1], positions[i + 1] / 10, 1e-5f);
        }
    }
    skel::SkeletonClipping flat;
    EXPECT_FALSE(flat.Start({0, 0, 5, 5, 10, 10}));
    EXPECT_FALSE(flat.Active());
}

TEST(SkeletonClipping, TriangulatesAConcavePolygonIntoItsArea) {
    // A star-ish outline: area by the shoelace formula is 72.
    const std::vector<float> polygon = {0, 0, 6, 3, 12, 0, 9, 6, 12, 12, 6, 9, 0, 12, 3, 6};
    std::vector<unsigned short> triangles = skel::SkeletonClipping::Triangulate(polygon);
    ASSERT_EQ(triangles.size(), 18u);
    std::vector<float> positions;
    for (unsigned short i : triangles)
        positions.insert(positions.end(), {polygon[2 * i], polygon[2 * i + 1]});
    EXPECT_NEAR(TrianglesArea(positions), 72, 1e-4f);
}

}  // namespace
