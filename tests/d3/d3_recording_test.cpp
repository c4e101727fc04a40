// The 3-D primitive builder, the shapes, the lights and the models on the
// recording device: what reaches the device, vertex by vertex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/d3d_primitive.h"
#include "graphics/lights.h"
#include "graphics/model.h"
#include "graphics/primitives.h"
#include "graphics/recorder.h"
#include "graphics/recording_fixture.h"
#include "graphics/shader.h"
#include "script/runner_hooks.h"
#include "script/rvalue.h"

namespace {

// Takes the place of the script runner and keeps each reported error with its fatal flag, so that
// tests can check the exact text.
class ReportHost : public IScriptHost {
public:
    void Runner_ReportError(const char* text, bool fatal) override { reports.push_back({text, fatal}); }
    struct Report {
        std::string text;
        bool fatal;
    };
    std::vector<Report> reports;
};

std::vector<VertexPNCT> AsVertices(const std::vector<uint8_t>& bytes) {
    std::vector<VertexPNCT> out(bytes.size() / sizeof(VertexPNCT));
    // The bytes are copied because a byte buffer need not be aligned for vertices. An empty buffer
    // is skipped, as its data pointer may be null, and a trailing part of a vertex is cut off by
    // the division above.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(VertexPNCT));
    return out;
}

class D3DRecording : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        device_->keepDrawnVertices = true;
        ScriptHost_Install(&host_);
        Draw_ResetColour();
        Draw_SetColour(0xFFFFFF);
        Light_ResetTable();
    }
    void TearDown() override {
        // Models are destroyed first, while the device is still there. The host is a member of
        // this fixture, so its pointer is taken out before the fixture goes away.
        Model_DestroyAll();
        ScriptHost_Install(nullptr);
        RecordingTest::TearDown();
    }
    // Every draw since the log was cleared, as vertices.
    std::vector<std::vector<VertexPNCT>> Draws() {
        // Vertices still in the batch have not reached the device, hence the flush. The log is not
        // cleared here, so a second call returns the earlier draws again.
        GR_D3D_FlushBatch();
        std::vector<std::vector<VertexPNCT>> out;
        for (const auto& bytes : device_->drawnVertices)
            out.push_back(AsVertices(bytes));
        return out;
    }
    // Vertex i of a primitive built with x = i.
    static void Numbered(int kind, int count) {
        GR_D3D_PrimitiveBegin(kind, -1);
        for (int i = 1; i <= count; ++i)
            GR_D3D_Vertex(static_cast<float>(i), 0, 0);
        GR_D3D_PrimitiveEnd();
    }
    static std::vector<int> Xs(const std::vector<VertexPNCT>& v) {
        std::vector<int> out;
        for (const VertexPNCT& p : v)
            out.push_back(static_cast<int>(p.x));
        return out;
    }
    static std::vector<int> Range(int first, int last) {
        std::vector<int> out;
        for (int i = first; i <= last; ++i)
            out.push_back(i);
        return out;
    }
    void Call(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<double> values,
              double* answer = nullptr) {
        std::vector<RValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            RValue_InitReal(&args[i], values[i]);
        RValue result;
        RValue_InitUndefined(&result);
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        // An answer that is not a real becomes NaN, which equals nothing, so an EXPECT_EQ on it
        // fails.
        if (answer != nullptr) *answer = result.Kind() == VALUE_REAL ? result.val : NAN;
        RValue_Release(&result);
    }

    ReportHost host_;
};

TEST_F(D3DRecording, LongTriangleStripStreamsThroughTheStoreUnbroken) {
    // The store holds 1000 vertices. Each new part begins with the last two of the part before, so
    // no triangle is lost and 998 new vertices fit: 1 to 1000, then 999 to 1998. Moving on by an
    // even number also keeps the strip's alternating winding in step.
    Numbered(5, 2500);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(Xs(draws[0]), Range(1, 1000));
    EXPECT_EQ(Xs(draws[1]), Range(999, 1998));
    EXPECT_EQ(Xs(draws[2]), Range(1997, 2500));
}

TEST_F(D3DRecording, LongFanKeepsItsFirstVertex) {
    // Each fan triangle uses vertex 1, so the second part starts with it and then repeats vertex
    // 1000, the shared edge: triangle (1, 1000, 1001) comes next.
    Numbered(6, 1500);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(Xs(draws[0]), Range(1, 1000));
    std::vector<int> second = {1};
    for (int i = 1000; i <= 1500; ++i)
        second.push_back(i);
    EXPECT_EQ(Xs(draws[1]), second);
}

TEST_F(D3DRecording, TriangleListSplitsOnWholeTriangles) {
    Numbered(4, 1000);
    GR_D3D_FlushBatch();
    // Both parts merge in one batch draw of whole triangles: the lone
    // 1000th vertex stays out, and no triangle pairs across the split.
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Xs(draws[0]), Range(1, 999));
    // Kind 3 is a line strip, which repeats only one vertex at the split: 1 to 1000, then 1000 to
    // 1001. The log still holds the triangle draw, so these are draws 1 and 2.
    Numbered(3, 1001);
    draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(Xs(draws[1]), Range(1, 1000));
    EXPECT_EQ(Xs(draws[2]), Range(1000, 1001));
}

TEST_F(D3DRecording, TriangleListOf1000IsHandedOnAs999ThenOne) {
    GraphicsRecorder recorder;
    GraphicsRecorder_SetActive(&recorder);
    Numbered(4, 1000);
    // The recorder is a local object, so it is taken out before an assertion or the end of the
    // test can destroy it.
    GraphicsRecorder_SetActive(nullptr);
    // 999 whole triangles' worth recorded; the lone last vertex is no triangle.
    EXPECT_EQ(recorder.triangles.count, 999);
}

TEST_F(D3DRecording, KindOutsideTheTableDrawsNothing) {
    // 1500 vertices overflow the 1000-vertex store midway and 3 reach only the end call, so both
    // points where the builder could draw are covered.
    Numbered(7, 1500);
    Numbered(0, 3);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(D3DRecording, VertexColourWords) {
    Draw_SetColour(0xFF0000);
    Draw_SetAlpha(1.0f);
    GR_D3D_PrimitiveBegin(1, -1);
    GR_D3D_Vertex(0, 0, 0);
    GR_D3D_VertexColour(0, 0, 0, 0xFF0000, 1.0f);
    GR_D3D_VertexColour(0, 0, 0, 255, 1.0f);
    GR_D3D_PrimitiveEnd();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].size(), 3u);
    // Script colours have red in the low byte and vertex words have blue there, so 0xFF0000 is
    // blue. The draw colour clears the lowest blue bit, FF to FE, while a colour given with the
    // vertex sets the lowest red bit, 00 to 01. In the third word that bit is already set.
    EXPECT_EQ(draws[0][0].colour, 0xFF0000FEu);
    EXPECT_EQ(draws[0][1].colour, 0xFF0100FFu);
    EXPECT_EQ(draws[0][2].colour, 0xFFFF0000u);
}

TEST_F(D3DRecording, CylinderStepsAreClampedAndClosedAddsTwoFans) {
    struct Case {
        int steps;
        bool closed;
        std::vector<size_t> sizes;
    };
    // Steps are held between 3 and 128. The side is a strip of two vertices per ring point with
    // the first point repeated, 2 x (steps + 1), so 3 gives 8 and 128 gives 258. A cap is a fan
    // with a centre, steps + 2, so 24 gives 26.
    const Case cases[] = {
        {2, false, {8}},
        {500, false, {258}},
        {24, true, {26, 50, 26}},
        {2, true, {5, 8, 5}},
    };
    for (const Case& c : cases) {
        device_->ClearLog();
        GR_D3D_DrawCylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, c.closed, c.steps);
        auto draws = Draws();
        std::vector<size_t> sizes;
        for (const auto& d : draws)
            sizes.push_back(d.size());
        EXPECT_EQ(sizes, c.sizes) << c.steps << " " << c.closed;
    }
}

TEST_F(D3DRecording, CylinderSideAndCapsFollowTheRing) {
    // The box gives centre (10, 5) and radii 10 and 5. With 4 steps the ring points are quarter
    // turns: point 0 at (20, 5), point 1 at (10, 10).
    GR_D3D_DrawCylinder(0, 0, 0, 20, 10, 5, -1, 2, 3, true, 4);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    // Top fan at z2: centre then ring 0..4, normal up, coordinates (0, v).
    const auto& top = draws[0];
    EXPECT_FLOAT_EQ(top[0].x, 10);
    EXPECT_FLOAT_EQ(top[0].y, 5);
    EXPECT_FLOAT_EQ(top[1].x, 20);
    EXPECT_FLOAT_EQ(top[1].y, 5);
    EXPECT_NEAR(top[2].x, 10, 1e-5);
    EXPECT_NEAR(top[2].y, 10, 1e-5);
    for (const auto& v : top) {
        EXPECT_FLOAT_EQ(v.z, 5);
        EXPECT_FLOAT_EQ(v.nz, 1);
        EXPECT_FLOAT_EQ(v.v, 3);
    }
    // Side: pairs (z2, z1), u = i h / steps.
    const auto& side = draws[1];
    // Vertices 2 and 3 are the pair at ring point 1, so u = 1 x 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(side[2].u, 0.5f);
    EXPECT_FLOAT_EQ(side[2].z, 5);
    EXPECT_FLOAT_EQ(side[3].z, 0);
    EXPECT_FLOAT_EQ(side[3].v, 0);
    EXPECT_NEAR(side[2].ny, 1, 1e-6);
    // Bottom fan runs the ring backwards.
    const auto& bottom = draws[2];
    // After the centre come ring points 4 and 3; point 3 is three quarters round, where y = 5 - 5
    // = 0. The reversed order gives this cap the opposite winding to the top.
    EXPECT_NEAR(bottom[2].y, 0, 1e-5);
    EXPECT_FLOAT_EQ(bottom[1].nz, -1);
}

TEST_F(D3DRecording, EllipsoidBands) {
    struct Case {
        int steps;
        size_t bands;
        size_t vertices;
    };
    // Bands are half the steps rounded up, 24 to 12 and 3 to 2, and each band is one strip of 2 x
    // (steps + 1) vertices.
    for (const Case& c : {Case{24, 12, 50}, Case{3, 2, 8}}) {
        device_->ClearLog();
        GR_D3D_DrawEllipsoid(-1, -1, -1, 1, 1, 1, -1, 1, 1, c.steps);
        auto draws = Draws();
        ASSERT_EQ(draws.size(), c.bands) << c.steps;
        for (const auto& d : draws)
            EXPECT_EQ(d.size(), c.vertices);
        // Band 0 starts at the top (z2).
        EXPECT_FLOAT_EQ(draws[0][0].z, 1.0f);
        EXPECT_NEAR(draws.back().back().z, -1.0f, 1e-6);
    }
}

TEST_F(D3DRecording, ZeroWallDrawsNothingAndKeepsRepeat) {
    GR_D3D_SetTextureRepeat(false);
    GR_D3D_FlushBatch();
    // Both ends of the wall are the same point, so it has no length to divide by for a normal. The
    // floor has no extent in x or z. Both states of the repeat flag are tried, since drawing
    // nothing must not change it.
    GR_D3D_DrawWall(5, 5, 0, 5, 5, 10, -1, 1, 1);
    GR_D3D_DrawFloor(3, 0, 4, 3, 9, 4, -1, 1, 1);
    EXPECT_TRUE(Draws().empty());
    EXPECT_FALSE(GR_D3D_GetTextureRepeat());
    GR_D3D_SetTextureRepeat(true);
    GR_D3D_DrawWall(5, 5, 0, 5, 5, 10, -1, 1, 1);
    EXPECT_TRUE(GR_D3D_GetTextureRepeat());
}

TEST_F(D3DRecording, ShapesSwitchRepeatOnOnlyForThemselves) {
    GR_D3D_SetTextureRepeat(false);
    GR_D3D_FlushBatch();
    device_->ClearLog();
    GR_D3D_DrawWall(0, 0, 0, 3, 4, 10, -1, 2, 1);
    EXPECT_FALSE(GR_D3D_GetTextureRepeat());
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].size(), 4u);
    // The wall runs 3 in x and 4 in y, length 5, so the normal at right angles to it is (4, -3) /
    // 5 = (0.8, -0.6).
    EXPECT_FLOAT_EQ(draws[0][0].nx, 0.8f);
    EXPECT_FLOAT_EQ(draws[0][0].ny, -0.6f);
    EXPECT_FLOAT_EQ(draws[0][2].u, 2);
    EXPECT_FLOAT_EQ(draws[0][2].v, 1);
    // Wrap addressing was on the device while the wall was drawn.
    bool wrapped = false;
    // The flag reads false again after the draw, so only the device log can show that wrapping was
    // on in between.
    for (const std::string& line : device_->Calls("SetSamplerState 0 1 "))
        wrapped = wrapped || line == "SetSamplerState 0 1 1";
    EXPECT_TRUE(wrapped);
}

TEST_F(D3DRecording, BlockFollowsTheFaceTable) {
    // Eight different values make a swapped corner, axis or coordinate show up as a wrong number.
    const float x1 = 1, y1 = 2, z1 = 3, x2 = 4, y2 = 5, z2 = 6, h = 7, v = 8;
    GR_D3D_DrawBlock(x1, y1, z1, x2, y2, z2, -1, h, v);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].size(), 36u);
    struct Face {
        float n[3];
        float p[4][3];
        float t[4][2];
    };
    // The table written out by hand.
    const Face faces[6] = {
        {{0, 0, -1}, {{1, 2, 3}, {1, 5, 3}, {4, 5, 3}, {4, 2, 3}}, {{0, 0}, {0, 8}, {7, 8}, {7, 0}}},
        {{0, 0, 1}, {{1, 2, 6}, {4, 2, 6}, {4, 5, 6}, {1, 5, 6}}, {{0, 0}, {7, 0}, {7, 8}, {0, 8}}},
        {{0, 1, 0}, {{1, 5, 3}, {1, 5, 6}, {4, 5, 6}, {4, 5, 3}}, {{0, 0}, {0, 8}, {7, 8}, {7, 0}}},
        {{1, 0, 0}, {{4, 5, 3}, {4, 5, 6}, {4, 2, 6}, {4, 2, 3}}, {{0, 0}, {0, 8}, {7, 8}, {7, 0}}},
        {{0, -1, 0}, {{4, 2, 3}, {4, 2, 6}, {1, 2, 6}, {1, 2, 3}}, {{0, 0}, {0, 8}, {7, 8}, {7, 0}}},
        {{-1, 0, 0}, {{1, 2, 3}, {1, 2, 6}, {1, 5, 6}, {1, 5, 3}}, {{0, 0}, {0, 8}, {7, 8}, {7, 0}}},
    };
    // Each face is listed as four corners and drawn as triangles 0, 1, 2 and 2, 3, 0, which makes
    // 6 x 6 = 36 vertices.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 6; ++k) {
            const VertexPNCT& got = draws[0][f * 6 + k];
            const int c = order[k];
            EXPECT_EQ(got.x, faces[f].p[c][0]) << f << k;
            EXPECT_EQ(got.y, faces[f].p[c][1]) << f << k;
            EXPECT_EQ(got.z, faces[f].p[c][2]) << f << k;
            EXPECT_EQ(got.nx, faces[f].n[0]);
            EXPECT_EQ(got.ny, faces[f].n[1]);
            EXPECT_EQ(got.nz, faces[f].n[2]);
            EXPECT_EQ(got.u, faces[f].t[c][0]);
            EXPECT_EQ(got.v, faces[f].t[c][1]);
            EXPECT_EQ(got.colour, 0xFFFFFFFEu);
        }
    }
}

TEST_F(D3DRecording, UnknownTextureValueIsNoTexture) {
    GR_D3D_PrimitiveBegin(4, 12345);
    GR_D3D_Vertex(0, 0, 0);
    GR_D3D_Vertex(1, 0, 0);
    GR_D3D_Vertex(0, 1, 0);
    GR_D3D_PrimitiveEnd();
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(D3DRecording, AlphaBlendBuiltinChecksItsArgument) {
    double answer = 0;
    Call(F_DrawEnableAlphaBlend, {1, 1}, &answer);
    // Call() passes only reals, so the string argument is built and handed over directly.
    RValue text;
    RValue_InitString(&text, "yes");
    RValue result;
    RValue_InitUndefined(&result);
    F_DrawEnableAlphaBlend(result, nullptr, nullptr, 1, &text);
    RValue_Release(&text);
    RValue_Release(&result);
    ASSERT_EQ(host_.reports.size(), 2u);
    EXPECT_EQ(host_.reports[0].text, "Illegal argument count");
    EXPECT_EQ(host_.reports[1].text, "Illegal argument type: true/false expected");
    EXPECT_FALSE(host_.reports[0].fatal || host_.reports[1].fatal);
    Call(F_DrawEnableAlphaBlend, {0}, &answer);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_ALPHABLENDENABLE), 0u);
    Call(F_DrawEnableAlphaBlend, {1.7}, &answer);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_ALPHABLENDENABLE), 1u);
}

TEST_F(D3DRecording, FogBuiltinKeepsSixteenBits) {
    // Table fog, as the OpenGL device offers it.
    device_->caps.rasterCaps = gfx::RASTERCAPS_FOGTABLE | gfx::RASTERCAPS_FOGVERTEX;
    // Start and end are cut to whole numbers and then to 16 bits: 65546 becomes 10, and 70000.9
    // becomes 70000 - 65536 = 4464.
    Call(F_D3DSetFog, {1, 0x0000FF, 65536 + 10, 70000.9});
    EXPECT_TRUE(GR_RenderSettings.fog);
    EXPECT_EQ(GR_RenderSettings.fogColour, 0xFFFF0000u);
    EXPECT_EQ(GR_RenderSettings.fogStart, 10.0f);
    EXPECT_EQ(GR_RenderSettings.fogEnd, 4464.0f);
    EXPECT_EQ(GR_D3D_GetFogMode(), 1);
    GR_D3D_SetFog(false, 0, 0, 0);
}

// ---- Lights ----

TEST_F(D3DRecording, DirectionalLightIsNormalisedAndNegatedInTheTable) {
    double answer = 0;
    // The direction (0, 0, -2) is scaled to (0, 0, -1). The device gets that, the way the light
    // travels, while the table holds the opposite, toward the light. The answer is -1 here and
    // also for a refused index, so it says nothing about success.
    Call(F_D3DLightDefineDirection, {0, 0, 0, -2, 0xFFFFFF}, &answer);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(g_Lights.direction[0], 0.0f);
    EXPECT_EQ(g_Lights.direction[1], 0.0f);
    EXPECT_EQ(g_Lights.direction[2], 1.0f);
    EXPECT_EQ(g_Lights.direction[3], 1.0f);
    EXPECT_EQ(g_Lights.colour[3], 1.0f);
    const gfx::Light& l = device_->lights[0];
    EXPECT_EQ(l.type, 3u);
    EXPECT_EQ(l.direction[2], -1.0f);
    EXPECT_EQ(l.diffuse[0], 1.0f);
    EXPECT_EQ(l.diffuse[3], 0.0f);
}

TEST_F(D3DRecording, ZeroDirectionLightsNothing) {
    Call(F_D3DLightDefineDirection, {1, 0, 0, 0, 0xFFFFFF});
    // Light 1 uses entries 4 to 7. Dividing a zero vector by its length would give NaN, so the
    // direction must stay zero.
    EXPECT_EQ(g_Lights.direction[4], 0.0f);
    EXPECT_EQ(g_Lights.direction[6], 0.0f);
    EXPECT_EQ(g_Lights.direction[7], 1.0f);
    EXPECT_FALSE(std::isnan(device_->lights[1].direction[0]));
}

TEST_F(D3DRecording, LightIndexOutsideTheEightReports) {
    for (double index : {8.0, -1.0}) {
        host_.reports.clear();
        device_->ClearLog();
        double answer = 0;
        Call(F_D3DLightDefinePoint, {index, 1, 2, 3, 100, 0xFFFFFF}, &answer);
        EXPECT_EQ(answer, -1);
        ASSERT_EQ(host_.reports.size(), 1u) << index;
        EXPECT_EQ(host_.reports[0].text, "Light index out of range - must be between 0 and 7 (inclusive)");
        EXPECT_FALSE(host_.reports[0].fatal);
        EXPECT_TRUE(device_->Calls("SetLight").empty());
    }
}

TEST_F(D3DRecording, PointLightAttenuation) {
    // A range of 0 has no reciprocal, so the linear term stays 0 and the light does not fade. A
    // range of 50 gives 1 / 50 = 0.02. In the table light 2 starts at entry 8, with its range at 8
    // + 3.
    Call(F_D3DLightDefinePoint, {2, 1, 2, 3, 0, 0x0000FF});
    EXPECT_EQ(device_->lights[2].type, 1u);
    EXPECT_EQ(device_->lights[2].attenuation0, 1.0f);
    EXPECT_EQ(device_->lights[2].attenuation1, 0.0f);
    EXPECT_EQ(device_->lights[2].diffuse[0], 1.0f);
    EXPECT_EQ(device_->lights[2].diffuse[2], 0.0f);
    Call(F_D3DLightDefinePoint, {2, 1, 2, 3, 50, 0x0000FF});
    EXPECT_FLOAT_EQ(device_->lights[2].attenuation1, 0.02f);
    EXPECT_EQ(g_Lights.posRange[8 + 3], 50.0f);
    EXPECT_EQ(device_->lights[2].position[1], 2.0f);
}

TEST_F(D3DRecording, EnableFlagIsHalfOrMore) {
    Call(F_D3DLightEnable, {3, 1});
    EXPECT_TRUE(device_->lightOn[3]);
    EXPECT_EQ(g_Lights.enabled[3], 1.0f);
    // 0.4 is not zero but still switches the light off, in the table and on the device alike.
    Call(F_D3DLightEnable, {3, 0.4});
    EXPECT_FALSE(device_->lightOn[3]);
    EXPECT_EQ(g_Lights.enabled[3], 0.0f);
}

TEST_F(D3DRecording, AmbientFromAStringChangesNothing) {
    RValue arg;
    RValue_InitString(&arg, "red");
    RValue result;
    RValue_InitUndefined(&result);
    F_D3DLightDefineAmbient(result, nullptr, nullptr, 1, &arg);
    RValue_Release(&arg);
    // All bits set is the value left by the reset, so the string neither stored a colour nor sent
    // a material.
    EXPECT_EQ(g_Lights.ambient, 0xFFFFFFFFu);
    EXPECT_TRUE(device_->Calls("SetMaterial").empty());
    Call(F_D3DLightDefineAmbient, {static_cast<double>(0x112233)});
    EXPECT_EQ(g_Lights.ambient, 0x112233u);
    // The table keeps the script's order with red lowest, and the device word has red and blue
    // swapped: 0x112233 becomes 0x332211.
    EXPECT_EQ(device_->renderStates[gfx::RS_AMBIENT], 0x332211u);
    EXPECT_EQ(device_->material.ambient[0], 1.0f);
    EXPECT_EQ(device_->material.emissive[0], 0.0f);
    EXPECT_EQ(device_->material.power, 1.0f);
}

TEST_F(D3DRecording, ShaderTableColourFollowsEnabled) {
    Call(F_D3DLightDefinePoint, {1, 1, 2, 3, 40, 0x00FF00});
    ShaderLightTable table;
    Light_FillShaderTable(&table);
    // Entry 5 is the green of light 1, 4 + 1. A light that is off goes to the shader as black,
    // while its defined colour is kept, so switching it on needs no new definition.
    EXPECT_EQ(table.colour[5], 0.0f);
    Call(F_D3DLightEnable, {1, 1});
    Light_FillShaderTable(&table);
    EXPECT_EQ(table.colour[5], 1.0f);
    EXPECT_EQ(table.posRange[7], 40.0f);
}

// ---- Models ----

TEST_F(D3DRecording, ModelRecordersPerTextureAreReused) {
    const int id = Model_Create();
    const double block[10] = {0, 0, 0, 1, 1, 1, 1, 1};
    Model_AddItem(id, 10, block);
    Model_Draw(id, 0, 0, 0, -1);
    Model_Draw(id, 0, 0, 0, 5);
    Model_Draw(id, 0, 0, 0, -1);
    CModel3D* model = Model_Get(id);
    ASSERT_NE(model, nullptr);
    // Draws one and three share the recorder for texture -1, so a third recorder would mean the
    // lookup failed.
    EXPECT_EQ(model->recorderCount, 2);
    EXPECT_EQ(model->first->textureValue, -1);
    EXPECT_EQ(model->last->textureValue, 5);
    // The first recorder's buffer was made once and drawn three times in all.
    EXPECT_EQ(device_->Calls("CreateVertexBuffer 1296 8 338").size(), 2u);
    EXPECT_EQ(device_->Calls("DrawPrimitive 4 0 12").size(), 3u);
}

TEST_F(D3DRecording, OnlyDrawColourModelsRecolour) {
    const int own = Model_Create();
    const double coloured[10] = {0, 0, 0, static_cast<double>(0x00FF00), 1};
    Model_AddItem(own, 0, std::vector<double>{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}.data());
    for (int i = 0; i < 3; ++i)
        Model_AddItem(own, 3, coloured);
    Model_AddItem(own, 1, std::vector<double>(10, 0.0).data());
    const int shaded = Model_Create();
    Model_AddItem(shaded, 10, std::vector<double>{0, 0, 0, 1, 1, 1, 1, 1, 0, 0}.data());
    Model_Draw(own, 0, 0, 0, -1);
    Model_Draw(shaded, 0, 0, 0, -1);
    // The mark is the draw colour a recording was made with. The first model has a colour on each
    // vertex, so it has no mark and a later draw colour must leave it alone; the block gave none
    // and is rewritten when the colour changes.
    EXPECT_EQ(Model_Get(own)->first->colourMark, GraphicsRecorder::MARK_NONE);
    EXPECT_EQ(Model_Get(shaded)->first->colourMark, 0xFFFFFFFEu);
    device_->ClearLog();
    Draw_SetColour(0x0000FF);
    Model_Draw(own, 0, 0, 0, -1);
    Model_Draw(shaded, 0, 0, 0, -1);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0][0].colour, 0xFF01FF00u);
    EXPECT_EQ(draws[1][0].colour, 0xFFFF0000u);
    EXPECT_EQ(Model_Get(shaded)->first->colourMark, 0xFFFF0000u);
    // Recolouring re-made the shaded model's buffer only.
    EXPECT_EQ(device_->Calls("CreateVertexBuffer").size(), 1u);
}

TEST_F(D3DRecording, RecordedStripsBecomeLists) {
    GraphicsRecorder recorder;
    GraphicsRecorder_SetActive(&recorder);
    Numbered(5, 5);
    Numbered(3, 4);
    // Two vertices make no triangle and one makes no line, so this strip, the fan and the lone
    // vertex after it add nothing.
    Numbered(5, 2);
    Numbered(6, 2);
    Numbered(3, 1);
    Numbered(2, 3);
    Numbered(1, 2);
    GraphicsRecorder_SetActive(nullptr);
    ASSERT_EQ(recorder.triangles.count, 9);
    std::vector<int> tri;
    for (int i = 0; i < recorder.triangles.count; ++i)
        tri.push_back(static_cast<int>(recorder.triangles.vertices[i].x));
    // A strip alternates its winding, so the second triangle is stored as 4, 3, 2 to face the same
    // way as the others in a plain list.
    EXPECT_EQ(tri, (std::vector<int>{1, 2, 3, 4, 3, 2, 3, 4, 5}));
    // Line strip of 4 -> 6, then the whole line of the list of 3 -> 2.
    ASSERT_EQ(recorder.lines.count, 8);
    std::vector<int> lines;
    for (int i = 0; i < recorder.lines.count; ++i)
        lines.push_back(static_cast<int>(recorder.lines.vertices[i].x));
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 2, 3, 3, 4, 1, 2}));
    EXPECT_EQ(recorder.points.count, 2);
}

TEST_F(D3DRecording, ReplayTranslatesAndPutsTheWorldBack) {
    const int id = Model_Create();
    Model_AddItem(id, 0, std::vector<double>{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}.data());
    for (int i = 0; i < 3; ++i)
        Model_AddItem(id, 2, std::vector<double>{static_cast<double>(i), 0, 0, 0, 0, 0, 0, 0, 0, 0}.data());
    Model_AddItem(id, 1, std::vector<double>(10, 0.0).data());
    GR_D3D_TransformSetTranslation(1, 2, 3);
    float before[16];
    GR_D3D_GetMatrix(GR_MATRIX_WORLD, before);
    device_->ClearLog();
    Model_Draw(id, 10, 20, 30, -1);
    float after[16];
    GR_D3D_GetMatrix(GR_MATRIX_WORLD, after);
    // The bytes must match exactly. Putting back a saved matrix meets this, while subtracting the
    // offset again could in general leave rounding errors.
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
    auto transforms = device_->Calls("SetTransform");
    ASSERT_GE(transforms.size(), 2u);
    EXPECT_EQ(device_->Calls("DrawPrimitive 4 0 1").size(), 1u);
    // Replay draws from the model's own buffer and has to leave the batch with no primitive kind
    // open.
    EXPECT_EQ(GR_Batch.type, -1);
}

TEST_F(D3DRecording, FailedDeviceBufferDrawsNothing) {
    const int id = Model_Create();
    Model_AddItem(id, 10, std::vector<double>{0, 0, 0, 1, 1, 1, 1, 1, 0, 0}.data());
    // Only the next creation fails. The second draw must try again, so a failure must not be
    // remembered as a finished buffer.
    device_->failVertexBufferCreations = 1;
    Model_Draw(id, 0, 0, 0, -1);
    EXPECT_TRUE(device_->Calls("DrawPrimitive").empty());
    Model_Draw(id, 0, 0, 0, -1);
    EXPECT_EQ(device_->Calls("DrawPrimitive").size(), 1u);
}

TEST_F(D3DRecording, ModelBuiltinsIgnoreUnknownIds) {
    Call(F_D3DModelVertex, {3, 1, 2, 3});
    Call(F_D3DModelDraw, {3, 0, 0, 0, -1});
    double id = -5;
    Call(F_D3DModelCreate, {}, &id);
    EXPECT_EQ(id, 0);
    Call(F_D3DModelVertex, {0, 1, 2, 3});
    EXPECT_EQ(Model_Get(0)->itemCount, 1);
    Call(F_D3DModelDestroy, {0});
    EXPECT_EQ(Model_Get(0), nullptr);
    // The destroyed model's id is free again and is handed out anew.
    Call(F_D3DModelCreate, {}, &id);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(device_->Calls("DrawPrimitive").empty());
}

}  // namespace

#include "builtins/builtin_table.h"
#include "graphics/function_d3d.h"
#include "script/builtin_registry.h"

namespace {

TEST(D3DTable, DrawingLightAndModelRowsComeFirst) {
    // The table is emptied first so that only this registration counts; 95 rows then means indices
    // 0 to 94.
    Builtin_FreeAll();
    D3D_RegisterFunctions();
    ASSERT_EQ(Builtin_Count(), 95);
    struct Row {
        int index;
        const char* name;
        int args;
    };
    // Many of these rows sit at group edges: lights start at 33, models at 37 and d3d_start at 63,
    // so a row added, dropped or moved before them shifts a checked index.
    const Row rows[] = {
        {0, "draw_enable_alphablend", 1},
        {1, "Ulvo_EnableAlphaBlend", 1},
        {4, "d3d_set_perspective", 1},
        {9, "d3d_set_fog", 4},
        {16, "d3d_vertex_colour", 5},
        {17, "d3d_vertex_color", 5},
        {26, "d3d_vertex_normal_texture_color", 10},
        {27, "d3d_draw_block", 9},
        {32, "d3d_draw_floor", 9},
        {33, "d3d_light_define_ambient", 1},
        {36, "d3d_light_enable", 2},
        {37, "d3d_model_create", 0},
        {42, "d3d_model_draw", 5},
        {56, "d3d_model_vertex_normal_texture_color", 11},
        {57, "d3d_model_block", 9},
        {62, "d3d_model_floor", 9},
        {63, "d3d_start", 0},
        {94, "frustum_test_sphere", 4},
    };
    for (const Row& row : rows) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        int argCount = -2;
        Builtin_GetEntry(row.index, &name, &routine, &argCount);
        EXPECT_STREQ(name, row.name);
        EXPECT_EQ(argCount, row.args) << row.name;
    }
    Builtin_FreeAll();
}

}  // namespace
