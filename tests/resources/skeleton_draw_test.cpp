// A posed skeleton drawn through the vertex batch on the recording device:
// the region's six vertices in corner order 2, 3, 4, 4, 1, 2 with the
// region's texture coordinates and the multiplied colour, and the bounds as
// lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graphics/primitives.h"
#include "graphics/recording_fixture.h"
#include "resources/skeleton_sprite.h"

namespace {

std::string ReadData(const std::string& name) {
    std::ifstream file(std::string(RUNNER_TEST_DATA) + "/skeleton/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class SkeletonDrawTest : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        skel::Skeleton::yDown = true;
        skel::SetHost(skel::HostCallbacks());
        std::string error;
        const std::string atlas = ReadData("hero.atlas"), json = ReadData("hero.json");
        atlas_ = skel::Atlas::Read(atlas.data(), atlas.size(), "", &error);
        ASSERT_TRUE(atlas_) << error;
        data_ = skel::SkeletonData::Read(json.data(), json.size(), atlas_.get(), &error);
        ASSERT_TRUE(data_) << error;
        Draw_ResetColour();
    }
    void TearDown() override {
        skel::Skeleton::yDown = false;
        RecordingTest::TearDown();
    }
    // The vertices of the one draw call the batch makes.
    template <typename V>
    std::vector<V> OnlyDraw(int* primitives) {
        GR_D3D_FlushBatch();
        std::vector<std::string> calls = device_->Calls("DrawPrimitive");
        EXPECT_EQ(calls.size(), 1u);
        int type = 0;
        unsigned start = 0, count = 0;
        if (!calls.empty()) std::sscanf(calls.back().c_str(), "DrawPrimitive %d %u %u", &type, &start, &count);
        *primitives = static_cast<int>(count);
        std::vector<V> v(device_->lastDrawVertices.size() / sizeof(V));
        std::memcpy(v.data(), device_->lastDrawVertices.data(), v.size() * sizeof(V));
        device_->ClearLog();
        return v;
    }
    std::unique_ptr<skel::Atlas> atlas_;
    std::unique_ptr<skel::SkeletonData> data_;
};

TEST_F(SkeletonDrawTest, RegionQuadInCornerOrderWithMultipliedColour) {
    CSkeletonInstance state(data_.get());
    ASSERT_TRUE(state.Pose(0, 32, 24, 1, 1, 0, nullptr));
    // Red (engine colour 0x0000FF) at half alpha: 255 * 0.5 truncates to 127.
    state.DrawSkeleton(0x0000FF, 0.5f);
    int primitives = 0;
    std::vector<VertexPCT> v = OnlyDraw<VertexPCT>(&primitives);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(primitives, 2);
    // With y going down, corner 1 (bottom-left) is at (22, 29), 2 at (22, 19),
    // 3 at (42, 19), 4 at (42, 29); the region is the page's left 20 x 10.
    const float expected[6][4] = {{22, 19, 0, 0},
                                  {42, 19, 20.0f / 32, 0},
                                  {42, 29, 20.0f / 32, 10.0f / 16},
                                  {42, 29, 20.0f / 32, 10.0f / 16},
                                  {22, 29, 0, 10.0f / 16},
                                  {22, 19, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], 1e-4f) << i;
        EXPECT_NEAR(v[i].y, expected[i][1], 1e-4f) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
        EXPECT_EQ(v[i].colour, 0x7FFF0000u) << i;
    }
}

TEST_F(SkeletonDrawTest, FlippedScaleMirrorsTheQuad) {
    CSkeletonInstance state(data_.get());
    ASSERT_TRUE(state.Pose(0, 32, 24, -2, 1, 0, nullptr));
    state.DrawSkeleton(0xFFFFFF, 1);
    int primitives = 0;
    std::vector<VertexPCT> v = OnlyDraw<VertexPCT>(&primitives);
    ASSERT_EQ(v.size(), 6u);
    // Twice as wide and mirrored: corner 2 (the region's left edge) lies right.
    EXPECT_NEAR(v[0].x, 52, 1e-4f);
    EXPECT_NEAR(v[1].x, 12, 1e-4f);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
}

TEST_F(SkeletonDrawTest, BoundsAsLinesInTheDrawColour) {
    CSkeletonInstance state(data_.get());
    ASSERT_TRUE(state.Pose(0, 32, 24, 1, 1, 0, nullptr));
    Draw_SetColour(0x00FF00);
    state.DrawBounds();
    int primitives = 0;
    std::vector<VertexPC> v = OnlyDraw<VertexPC>(&primitives);
    // The box's four edges, then the square polygon's four.
    EXPECT_EQ(primitives, 8);
    ASSERT_EQ(v.size(), 16u);
    std::set<std::pair<int, int>> corners;
    for (const VertexPC& p : v) {
        corners.insert({static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y))});
        EXPECT_EQ(p.colour & 0xFFFFFF, 0x00FF00u);
    }
    // Lines land one pixel on, as every line the primitives draw.
    EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{23, 15}, {43, 15}, {43, 35}, {23, 35}}));
}

}  // namespace
