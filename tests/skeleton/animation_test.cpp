// Keys, curves, looping, tracks and mixes.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

// Bones root, b and c are indices 0 to 2, and slots s, t and u are 0 to 2; the tests use these
// numbers directly, so reordering the entries breaks them. Bone b has a setup pose away from the
// defaults, so adding to the setup value, multiplying it and replacing it give different results.
const char kAnimated[] = R"({
  "bones": [{"name": "root"}, {"name": "b", "parent": "root", "rotation": 10, "x": 1, "y": 2, "scaleX": 2},
            {"name": "c", "parent": "root"}],
  "slots": [{"name": "s", "bone": "b", "attachment": "one"}, {"name": "t", "bone": "c"}, {"name": "u", "bone": "c"}],
  "skins": {"default": {"s": {"one": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 1, 0, 0, 1]},
                              "other": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 2, 0, 0, 2]}}}},
  "animations": {
    "linear": {"bones": {"b": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}}},
    "stepped": {"bones": {"b": {"rotate": [{"time": 0, "angle": 0, "curve": "stepped"}, {"time": 1, "angle": 90}]}}},
    "curved": {"bones": {"b": {"rotate": [{"time": 0, "value": 0, "curve": [0.25, 0, 0.75, 1]}, {"time": 1, "value": 90}]}}},
    "curved38": {"bones": {"b": {"rotate": [{"angle": 0, "curve": 0.25, "c3": 0.75}, {"time": 1, "angle": 90}]}}},
    "move": {
      "bones": {"b": {
        "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 2, "x": 10, "y": -4}],
        "scale": [{"time": 0}, {"time": 2, "x": 3, "y": 2}],
        "shear": [{"time": 0, "x": 0}, {"time": 2, "x": 20, "y": -10}]
      }},
      "slots": {"s": {
        "color": [{"time": 0, "color": "ff000080"}, {"time": 1, "color": "0000ffff"}],
        "attachment": [{"time": 0.5, "name": "other"}, {"time": 1.5, "name": null}]
      }},
      "drawOrder": [{"time": 1, "offsets": [{"slot": "s", "offset": 2}]}, {"time": 1.5}]
    },
    "A": {"bones": {"b": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 0}]},
                    "c": {"rotate": [{"time": 0, "angle": 45}]}}},
    "B": {"bones": {"b": {"rotate": [{"time": 0, "angle": 90}, {"time": 1, "angle": 90}]}}}
  }
})";

// Parses the data afresh for each test and poses one skeleton made from it. The skeleton is built
// on a raw pointer to the data, so data is declared first: members are destroyed in reverse order,
// and the skeleton goes before what it points to.
class SkeletonAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The size less one leaves out the literal's closing NUL. No atlas is needed because the
        // only attachments are bounding boxes.
        data = skel::SkeletonData::Read(kAnimated, sizeof kAnimated - 1, nullptr, &error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use data and
        // skeleton without checking them.
        ASSERT_TRUE(data) << error;
        skeleton = std::make_unique<skel::Skeleton>(data.get());
    }
    // Returns how far the animation alone turns bone b. Going back to the setup pose first makes
    // each call independent of the one before, so the cases can run in any order on the same
    // skeleton.
    float RotationAt(const char* name, float time, bool loop = false) {
        skeleton->SetBonesToSetupPose();
        skel::Animation_Apply(*data->FindAnimation(name), skeleton.get(), time, loop, 1);
        // Keys add to the setup rotation of 10.
        return skeleton->bones[1].rotation - 10;
    }
    std::unique_ptr<skel::SkeletonData> data;
    std::unique_ptr<skel::Skeleton> skeleton;
};

TEST_F(SkeletonAnimation, CurvesBetweenKeys) {
    // The two curved animations spell the same curve differently: one gives four numbers, the
    // other only the first and third, leaving 0 and 1 as defaults for the rest. The curve is
    // symmetric, so time 0.5 gives exactly half of 90, while 0.25 lags behind the linear 22.5. A
    // time past the last key holds its value.
    struct Case {
        const char* animation;
        float time, expected;
    } cases[] = {
        {"linear", 0.5f, 45},
        {"linear", 0.25f, 22.5f},
        {"linear", 1, 90},
        {"linear", 3, 90},
        {"stepped", 0.5f, 0},
        {"stepped", 0.999f, 0},
        {"stepped", 1, 90},
        {"curved", 0.5f, 45},
        {"curved", 0.25f, 16.412052f},  // solved for x to 1e-12 in Python
        {"curved38", 0.25f, 16.412052f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RotationAt(c.animation, c.time), c.expected, 1e-3f) << c.animation << " " << c.time;
    EXPECT_FLOAT_EQ(data->FindAnimation("linear")->duration, 1);
    // The duration is the latest key over all timelines: translation ends at 2, though the
    // attachment and draw order keys stop at 1.5.
    EXPECT_FLOAT_EQ(data->FindAnimation("move")->duration, 2);
}

TEST_F(SkeletonAnimation, LoopingWraps) {
    EXPECT_NEAR(RotationAt("linear", 1.25f, true), 22.5f, 1e-3f);
    EXPECT_NEAR(RotationAt("linear", 1.25f, false), 90, 1e-3f);
    // A whole number of loops lands on the start, 0, and not on the last key's 90.
    EXPECT_NEAR(RotationAt("linear", 2.0f, true), 0, 1e-3f);
}

TEST_F(SkeletonAnimation, TranslateScaleShearColourAttachmentAndDrawOrder) {
    const skel::Animation& move = *data->FindAnimation("move");
    // Time 0.5 is a quarter of the way through the two-second bone keys, so x gains 10 * 0.25 =
    // 2.5. The first scale key names no values and counts as 1, which makes the x factor 1 + (3 -
    // 1) * 0.25 = 1.5.
    skel::Animation_Apply(move, skeleton.get(), 0.5f, false, 1);
    const skel::Bone& b = skeleton->bones[1];
    EXPECT_NEAR(b.x, 1 + 2.5f, 1e-5f);  // translation adds to the setup pose
    EXPECT_NEAR(b.y, 2 - 1, 1e-5f);
    EXPECT_NEAR(b.scaleX, 2 * 1.5f, 1e-5f);  // scale multiplies it
    EXPECT_NEAR(b.scaleY, 1.25f, 1e-5f);
    EXPECT_NEAR(b.shearX, 5, 1e-5f);
    EXPECT_NEAR(b.shearY, -2.5f, 1e-5f);
    // The colour keys are one second apart, so this is half way: alpha runs from 128/255 to 1 and
    // gives 0.75098.
    const skel::Colour& colour = skeleton->slots[0].colour;
    EXPECT_NEAR(colour.r, 0.5f, 1e-5f);
    EXPECT_NEAR(colour.g, 0, 1e-5f);
    EXPECT_NEAR(colour.b, 0.5f, 1e-5f);
    EXPECT_NEAR(colour.a, 0.7509804f, 1e-5f);
    // The attachment key sits at exactly 0.5, so a key already holds at its own time.
    EXPECT_EQ(skeleton->slots[0].attachment, data->defaultSkin->Get(0, "other"));
    EXPECT_EQ(skeleton->drawOrder, (std::vector<int>{0, 1, 2}));

    skel::Animation_Apply(move, skeleton.get(), 1.0f, false, 1);
    // Slot s moved two places on; t and u keep their order in front of it.
    EXPECT_EQ(skeleton->drawOrder, (std::vector<int>{1, 2, 0}));

    // Both keys at 1.5 have passed: a null name takes the attachment away, and a draw order key
    // without offsets restores the setup order.
    skel::Animation_Apply(move, skeleton.get(), 1.75f, false, 1);
    EXPECT_EQ(skeleton->slots[0].attachment, nullptr);
    EXPECT_EQ(skeleton->drawOrder, (std::vector<int>{0, 1, 2}));

    // Before the first attachment key nothing changes.
    skeleton->SetSlotsToSetupPose();
    skel::Animation_Apply(move, skeleton.get(), 0.25f, false, 1);
    EXPECT_EQ(skeleton->slots[0].attachment, data->defaultSkin->Get(0, "one"));
}

TEST_F(SkeletonAnimation, MixFadesFromTheOldAnimation) {
    skel::AnimationStateData mixes(data.get());
    // SetMix finds both animations by name and returns false when one is unknown, as "Z" is here.
    EXPECT_TRUE(mixes.SetMix("A", "B", 1));
    EXPECT_FALSE(mixes.SetMix("A", "Z", 1));
    skel::AnimationState state(&mixes);
    ASSERT_TRUE(state.SetAnimation(0, "A", true));
    state.Update(0.5f);
    state.Apply(skeleton.get());
    EXPECT_NEAR(skeleton->bones[1].rotation, 10, 1e-4f);
    // Starting B keeps A as the entry being mixed from for the one second set above. After 0.25 s
    // the mix is 0.25, and 0.25 * 90 = 22.5.
    ASSERT_TRUE(state.SetAnimation(0, "B", true));
    state.Update(0.25f);
    state.Apply(skeleton.get());
    EXPECT_NEAR(skeleton->bones[1].rotation - 10, 22.5f, 1e-3f);
    state.Update(0.75f);
    // The mix reaches its full second in Update, which drops the old entry before Apply is called.
    EXPECT_EQ(state.Current(0)->mixingFrom, nullptr);
    state.Apply(skeleton.get());
    EXPECT_NEAR(skeleton->bones[1].rotation - 10, 90, 1e-3f);
    state.Update(5);
    state.Apply(skeleton.get());
    EXPECT_NEAR(skeleton->bones[1].rotation - 10, 90, 1e-3f);

    // No mix set: the change is at once.
    EXPECT_TRUE(state.SetAnimation(0, "A", true));
    // Mixes have a direction: only A to B was given a time, so B to A has none.
    EXPECT_EQ(state.Current(0)->mixingFrom, nullptr);
    EXPECT_FALSE(state.SetAnimation(0, "nothing", true));
}

TEST_F(SkeletonAnimation, MixTakesTheShorterArc) {
    // From 360 towards B's 100 (setup 10 + key 90): 100 degrees the short
    // way round, so half the mix is 50 on, not back through 180.
    skeleton->bones[1].rotation = 360;
    // The plain difference is 100 - 360 = -260, which wraps to +100. The result is left at 410 and
    // not brought back below 360.
    skel::Animation_Apply(*data->FindAnimation("B"), skeleton.get(), 0, true, 0.5f);
    EXPECT_NEAR(skeleton->bones[1].rotation, 410, 1e-3f);
    // From 200 the difference of -100 is already the shorter way, so half of it gives 150.
    skeleton->bones[1].rotation = 200;
    skel::Animation_Apply(*data->FindAnimation("B"), skeleton.get(), 0, true, 0.5f);
    EXPECT_NEAR(skeleton->bones[1].rotation, 150, 1e-3f);
}

// Both tracks key b, and track 1 has the last word there; c keeps what track 0 gave it, since B
// has no keys for it.
TEST_F(SkeletonAnimation, HigherTracksOverrideLowerOnTheirBones) {
    skel::AnimationStateData mixes(data.get());
    skel::AnimationState state(&mixes);
    state.SetAnimation(0, "A", true);
    state.SetAnimation(1, "B", true);
    state.Update(0.5f);
    state.Apply(skeleton.get());
    EXPECT_NEAR(skeleton->bones[1].rotation - 10, 90, 1e-3f);
    EXPECT_NEAR(skeleton->bones[2].rotation, 45, 1e-3f);  // only track 0 keys c
    state.ClearTrack(1);
    EXPECT_EQ(state.Current(1), nullptr);
    // Track 7 was never set; clearing it must leave track 0 playing.
    state.ClearTrack(7);
    state.Apply(skeleton.get());
    // The pose was not reset in between: A's own keys of 0 bring b back to its setup rotation.
    EXPECT_NEAR(skeleton->bones[1].rotation - 10, 0, 1e-3f);
}

}  // namespace
