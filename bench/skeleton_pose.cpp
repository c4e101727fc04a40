// Posing a 64-bone chain with the skeleton kit, beside a plain loop doing
// the same work: per bone the local matrix from rotation, shear and scale,
// then the 2x3 product with the parent. Read the two times as a ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton_kit.h"

namespace {

// Poses the same chain through the kit and through plain arrays. ChainJson describes it as JSON
// for the kit, while the plain version fills PlainBone entries with equal offsets, rotations and
// scales, so a change to one chain has to be made in the other. Each iteration turns the root half
// a degree further, and the last bone's worldX is kept as the result because it depends on the
// bones before it.
constexpr int kBones = 64;

// Bones are written parent first: b1 names b0 as its parent, b2 names b1, and so on to b63.
std::string ChainJson() {
    std::string json = R"({"bones": [{"name": "b0", "rotation": 3})";
    for (int i = 1; i < kBones; ++i)
        json += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i - 1) +
                R"(", "x": 10, "rotation": 5, "scaleX": 1.01})";
    return json + "]}";
}

void BM_KitPoseChain(benchmark::State& state) {
    std::string json = ChainJson();
    std::string error;
    // No atlas is passed, as the chain has bones but no attachments.
    auto data = skel::SkeletonData::Read(json.data(), json.size(), nullptr, &error);
    skel::Skeleton skeleton(data.get());
    float angle = 0;
    for (auto _ : state) {
        // Replaces the root's rotation of 3 before the first pose; the plain loop does the same.
        skeleton.bones[0].rotation = angle;
        angle += 0.5f;
        skeleton.UpdateWorldTransform();
        benchmark::DoNotOptimize(skeleton.bones.back().worldX);
    }
}
BENCHMARK(BM_KitPoseChain);

// The first row of fields is the local pose; a, b, c, d with worldX, worldY form the 2x3 world
// matrix.
struct PlainBone {
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
    float a, b, c, d, worldX, worldY;
};

void BM_PlainPoseChain(benchmark::State& state) {
    constexpr float kRadians = 3.14159265358979323846f / 180.0f;
    std::vector<PlainBone> bones(kBones);
    for (int i = 0; i < kBones; ++i)
        bones[static_cast<size_t>(i)] = {
            i == 0 ? 0.0f : 10.0f, 0, i == 0 ? 3.0f : 5.0f, i == 0 ? 1.0f : 1.01f, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    float angle = 0;
    for (auto _ : state) {
        bones[0].rotation = angle;
        angle += 0.5f;
        for (int i = 0; i < kBones; ++i) {
            PlainBone& bone = bones[static_cast<size_t>(i)];
            // The y axis sits 90 degrees on from the x axis, so a bone at rotation 5 without shear
            // gets 5 and 95 degrees.
            float rx = (bone.rotation + bone.shearX) * kRadians, ry = (bone.rotation + 90 + bone.shearY) * kRadians;
            float la = std::cos(rx) * bone.scaleX, lb = std::cos(ry) * bone.scaleY;
            float lc = std::sin(rx) * bone.scaleX, ld = std::sin(ry) * bone.scaleY;
            if (i == 0) {
                bone.a = la, bone.b = lb, bone.c = lc, bone.d = ld, bone.worldX = bone.x, bone.worldY = bone.y;
                continue;
            }
            // The loop runs upwards, so the parent's world matrix already belongs to this
            // iteration.
            const PlainBone& p = bones[static_cast<size_t>(i - 1)];
            // With the root at angle 0 its matrix is the identity up to rounding, so bone 1 with x
            // = 10 lands at worldX 10, worldY 0.
            bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
            bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
            bone.a = p.a * la + p.b * lc;
            bone.b = p.a * lb + p.b * ld;
            bone.c = p.c * la + p.d * lc;
            bone.d = p.c * lb + p.d * ld;
        }
        benchmark::DoNotOptimize(bones.back().worldX);
    }
}
BENCHMARK(BM_PlainPoseChain);

}  // namespace

BENCHMARK_MAIN();
