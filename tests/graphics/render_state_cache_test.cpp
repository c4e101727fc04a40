// The state cache: wishes reach the device only at a flush and only when they
// differ from what the device holds; the value mappings of each state; fog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/buffer/buffer.h"
#include "recording_fixture.h"
#include "script/builtin_registry.h"

namespace {

using RenderStateCacheTest = RecordingTest;

// Sets render and sampler states through the engine and checks both the cache's own values and
// what the recording device is sent. A setter only notes a wish; GR_D3D_FlushBatch sends the
// waiting ones, so a test flushes before it looks at the device, while the cache can be queried
// straight away. The log shows order and number of calls, and the device's renderStates map the
// last value of each state. Bits gives the bit pattern of a float, the form in which the fog
// distances arrive.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST_F(RenderStateCacheTest, BlendModeSetAndUndoneBeforeDrawingMakesNoDeviceCall) {
    // Goes to blend mode 1 and back to 0, which the device already holds. The dirty mask must
    // return to zero, because a wish that matches the device is no longer waiting.
    GR_D3D_SetBlendMode(1);
    GR_D3D_SetBlendMode(1);
    GR_D3D_SetBlendMode(0);
    EXPECT_EQ(g_RenderStateCache.Dirty(), 0u);
    // A real draw follows, to show that the flush has work to do and still sends no state.
    QueueQuad(FakeTexture(0), 0, 0);
    GR_D3D_FlushBatch();
    EXPECT_TRUE(device_->Calls("SetRenderState").empty());
    EXPECT_EQ(device_->drawCalls, 1);
}

TEST_F(RenderStateCacheTest, BlendChangeBetweenTwoSpritesMakesTwoDrawCalls) {
    QueueQuad(FakeTexture(0), 0, 0);
    QueueQuad(FakeTexture(0), 10, 0);
    GR_D3D_FlushBatch();
    // Same texture, same states: both quads go out in one draw, the baseline for the second half
    // of the test.
    EXPECT_EQ(device_->drawCalls, 1);

    device_->ClearLog();
    QueueQuad(FakeTexture(0), 0, 0);
    // The first quad is already queued under the old blend mode, so it has to be drawn before the
    // new state is sent; otherwise both quads would use the new one.
    GR_D3D_SetBlendMode(1);
    QueueQuad(FakeTexture(0), 10, 0);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->drawCalls, 2);
    // The state reaches the device after the first sprite and before the second.
    std::vector<std::string> expected = {"DrawPrimitive 4 0 2", "SetRenderState 20 2", "DrawPrimitive 4 0 2"};
    std::vector<std::string> seen;
    // Keeps only draws and render states, so other device calls in the log do not disturb the
    // comparison. Mode 1 shows up as a single state call, as only the destination factor differs
    // from before.
    for (const std::string& line : device_->log) {
        if (line.rfind("DrawPrimitive", 0) == 0 || line.rfind("SetRenderState", 0) == 0) seen.push_back(line);
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(RenderStateCacheTest, FlushWithEmptyBatchStillAppliesWaitingStates) {
    // Nothing is queued, yet the wish must not wait for the next draw: the flush sends one state
    // and makes no draw call.
    GR_D3D_SetAlphaTest(true);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->Calls("SetRenderState"), std::vector<std::string>{"SetRenderState 15 1"});
    EXPECT_EQ(device_->drawCalls, 0);
}

// Engine id, engine value, the device state and value it must become.
struct Mapping {
    int id;
    uint32_t value;
    uint32_t deviceState;
    uint32_t deviceValue;
};

TEST_F(RenderStateCacheTest, EachStateReachesItsDeviceStateWithItsMapping) {
    // Values outside a state's range fall back to a fixed one: fill mode 9 becomes 3, source blend
    // 17 passes but 18 becomes 1. Cull modes 1, 2, 3 turn into 2, 3, 1, and the colour write mask
    // keeps its low four bits, 0x1F giving 0xF. References such as 300 pass unchanged.
    const Mapping cases[] = {
        {ERS_FILLMODE, 1, gfx::RS_FILLMODE, 1},
        {ERS_FILLMODE, 2, gfx::RS_FILLMODE, 2},
        {ERS_FILLMODE, 9, gfx::RS_FILLMODE, 3},
        {ERS_SHADEMODE, 1, gfx::RS_SHADEMODE, 1},
        {ERS_SHADEMODE, 7, gfx::RS_SHADEMODE, 2},
        {ERS_SRCBLEND, 1, gfx::RS_SRCBLEND, 1},
        {ERS_SRCBLEND, 17, gfx::RS_SRCBLEND, 17},
        {ERS_SRCBLEND, 18, gfx::RS_SRCBLEND, 1},
        {ERS_DESTBLEND, 0, gfx::RS_DESTBLEND, 1},
        {ERS_CULLMODE, 1, gfx::RS_CULLMODE, 2},
        {ERS_CULLMODE, 2, gfx::RS_CULLMODE, 3},
        {ERS_CULLMODE, 3, gfx::RS_CULLMODE, 1},
        {ERS_ZFUNC, 7, gfx::RS_ZFUNC, 7},
        {ERS_ZFUNC, 0, gfx::RS_ZFUNC, 8},
        {ERS_ALPHAFUNC, 9, gfx::RS_ALPHAFUNC, 8},
        {ERS_FOGTABLEMODE, 2, gfx::RS_FOGTABLEMODE, 2},
        {ERS_FOGTABLEMODE, 4, gfx::RS_FOGTABLEMODE, 3},
        {ERS_FOGVERTEXMODE, 7, gfx::RS_FOGVERTEXMODE, 3},
        {ERS_COLORWRITEENABLE, 0x1F, gfx::RS_COLORWRITEENABLE, 0xF},
        {ERS_STENCILFAIL, 1, gfx::RS_STENCILFAIL, 1},
        {ERS_STENCILZFAIL, 8, gfx::RS_STENCILZFAIL, 8},
        {ERS_STENCILPASS, 9, gfx::RS_STENCILPASS, 1},
        {ERS_STENCILFUNC, 0, gfx::RS_STENCILFUNC, 8},
        {ERS_STENCILREF, 77, gfx::RS_STENCILREF, 77},
        {ERS_LIGHTING, 1, gfx::RS_LIGHTING, 1},
        {ERS_ALPHAREF, 300, gfx::RS_ALPHAREF, 300},
    };
    for (const Mapping& m : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << m.id << " value " << m.value);
        // From another value, so that the wish differs from what the device holds.
        g_RenderStateCache.SetRenderState(m.id, m.value ^ 0x40u);
        GR_D3D_FlushBatch();
        // Emptied between the two flushes, so the count of 1 below can only come from the second
        // value. Flipping bit 0x40 first guarantees that the two differ; without that, an
        // unchanged value would not be sent.
        device_->renderStates.clear();
        g_RenderStateCache.SetRenderState(m.id, m.value);
        GR_D3D_FlushBatch();
        ASSERT_EQ(device_->renderStates.count(m.deviceState), 1u);
        EXPECT_EQ(device_->renderStates[m.deviceState], m.deviceValue);
    }
}

TEST_F(RenderStateCacheTest, StatesWithoutDeviceCounterpartReachNothing) {
    // These ids are accepted by the cache, but no device state belongs to them, so a flush sends
    // nothing.
    for (int id : {0, 14, 19, 22}) {
        g_RenderStateCache.SetRenderState(id, 5);
        GR_D3D_FlushBatch();
    }
    EXPECT_TRUE(device_->Calls("SetRenderState").empty());
}

TEST_F(RenderStateCacheTest, QueriesOutsideTheTablesAnswerZero) {
    g_RenderStateCache.SetRenderState(ERS_SRCBLEND, 9);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_SRCBLEND), 9u);
    // Render state ids end at 32, sampler stages at 7 and sampler settings at 3. Each query here
    // is one past its end and answers 0.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(33), 0u);
    EXPECT_EQ(g_RenderStateCache.GetSamplerState(8, 0), 0u);
    EXPECT_EQ(g_RenderStateCache.GetSamplerState(0, 4), 0u);
}

TEST_F(RenderStateCacheTest, SamplerSettingsMapToFilterAndAddress) {
    // Stage 8 is one past the last, so the call is ignored and leaves nothing to send.
    GR_D3D_SetTextureInterpolationExt(8, false);
    GR_D3D_FlushBatch();
    EXPECT_TRUE(device_->Calls("SetSamplerState").empty());

    GR_D3D_SetTextureInterpolationExt(2, false);
    GR_D3D_SetTextureRepeatExt(2, true);
    GR_D3D_FlushBatch();
    // Stage 2: point filtering, and wrap addressing (the reset value was clamp).
    EXPECT_EQ(device_->Calls("SetSamplerState"),
              (std::vector<std::string>{"SetSamplerState 2 5 1", "SetSamplerState 2 6 1", "SetSamplerState 2 1 1",
                                        "SetSamplerState 2 2 1"}));
    // Only stage 2 was switched off; the general query still answers true.
    EXPECT_FALSE(GR_RenderSettings.interpolation[2]);
    EXPECT_TRUE(GR_D3D_GetTextureInterpolation());
}

TEST_F(RenderStateCacheTest, FogStartIsTakenAsItsLow16Bits) {
    // 70000 does not fit in 16 bits: 70000 - 65536 = 4464. The end of 32000 fits and stays as it
    // is.
    GR_D3D_SetFog(true, 0x0000FF, 70000, 32000);
    EXPECT_EQ(GR_RenderSettings.fogStart, 4464.0f);
    EXPECT_EQ(GR_RenderSettings.fogColour, 0xFFFF0000u);
    GR_D3D_FlushBatch();
    // The view's orthographic projection spans 1 .. 32000: the device gets the fraction.
    EXPECT_EQ(device_->renderStates[gfx::RS_FOGSTART], Bits((4464.0f - 1.0f) / 31999.0f));
    // The end lies on the far plane, so its fraction is exactly 1, while the start comes to 4463 /
    // 31999, about 0.14.
    EXPECT_EQ(device_->renderStates[gfx::RS_FOGEND], Bits((32000.0f - 1.0f) / 31999.0f));
    EXPECT_EQ(device_->renderStates[gfx::RS_FOGENABLE], 1u);
    EXPECT_EQ(device_->renderStates[gfx::RS_FOGTABLEMODE], 3u);
    EXPECT_EQ(device_->renderStates[gfx::RS_FOGCOLOR], 0xFFFF0000u);
}

TEST_F(RenderStateCacheTest, FogFollowsTheDevicesFogKind) {
    // The capabilities are changed on the running device, so SetFog has to look at them on each
    // call. With vertex fog only, the vertex mode and range fog are used instead of the table
    // mode.
    device_->caps.rasterCaps = gfx::RASTERCAPS_FOGVERTEX;
    GR_D3D_SetFog(true, 0, 10, 20);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->renderStates[gfx::RS_FOGVERTEXMODE], 3u);
    EXPECT_EQ(device_->renderStates[gfx::RS_RANGEFOGENABLE], 1u);

    // With neither kind of fog available, the same call turns fog off in the settings as well as
    // on the device.
    device_->caps.rasterCaps = 0;
    GR_D3D_SetFog(true, 0, 10, 20);
    EXPECT_FALSE(GR_RenderSettings.fog);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->renderStates[gfx::RS_FOGENABLE], 0u);
}

TEST_F(RenderStateCacheTest, SaveAndRestoreBringBackTheWishes) {
    GR_D3D_SetBlendMode(1);
    // Saved with blend mode 1 in force. The changes after it touch both render and sampler states,
    // to show that Restore covers the two tables.
    g_RenderStateCache.Save();
    GR_D3D_SetBlendMode(3);
    GR_D3D_SetTextureRepeat(true);
    g_RenderStateCache.Restore();
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_SRCBLEND), 5u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_DESTBLEND), 2u);
    // Texture repeat was switched on after the save, so this is the addressing value from before
    // that call.
    EXPECT_EQ(g_RenderStateCache.GetSamplerState(0, ESK_ADDRESSU), 1u);
}

TEST_F(RenderStateCacheTest, ResetBringsFilteringBackToTheGamesOption) {
    // Restarts without the interpolation flag, which makes unfiltered drawing the game's own
    // choice. Applying the defaults must return to that choice and drop the filtering switched on
    // in between.
    Restart(VB_METHOD_RING, 0);
    GR_D3D_SetTextureInterpolation(true);
    EXPECT_TRUE(GR_D3D_GetTextureInterpolation());
    GR_D3D_ApplyDefaultStates();
    EXPECT_FALSE(GR_D3D_GetTextureInterpolation());
    EXPECT_EQ(g_RenderStateCache.GetSamplerState(0, ESK_MAGFILTER), 1u);
}

TEST_F(RenderStateCacheTest, DefaultStatesReachTheDeviceAfterCreation) {
    GR_D3D_ApplyDefaultStates();
    // Everything is sent again: the device's values are unknown after a reset.
    EXPECT_EQ(device_->renderStates[gfx::RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(device_->renderStates[gfx::RS_SRCBLEND], gfx::BLEND_SRCALPHA);
    EXPECT_EQ(device_->renderStates[gfx::RS_DESTBLEND], gfx::BLEND_INVSRCALPHA);
    EXPECT_EQ(device_->renderStates[gfx::RS_ZENABLE], 0u);
    EXPECT_EQ(device_->renderStates[gfx::RS_STENCILMASK], 0xFFFFFFFFu);
    // Eight stages with four settings each make 32 calls, so no sampler setting is skipped as
    // already known.
    EXPECT_EQ(device_->Calls("SetSamplerState").size(), 32u);
}

TEST_F(RenderStateCacheTest, BlendBuiltinsSetAndReadTheCache) {
    Builtin_FreeAll();
    GR_RegisterBlendStateFunctions();
    // Packs every argument as a real and returns the result's real value; the test works through
    // script names only and then reads the cache.
    auto call = [](const char* name, std::vector<double> args) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_Find(name, &index)) << name;
        std::vector<RValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            values[i].kind = VALUE_REAL;
            values[i].val = args[i];
        }
        RValue result = {};
        Builtin_Entry(index)->routine(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        return result.val;
    };
    call("draw_set_blend_mode_ext", {9, 4});
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_SRCBLEND), 9u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_DESTBLEND), 4u);
    // The four flags become bits 0 to 3, so {1, 0, 1, 0} gives 1 + 4 = 5.
    call("draw_set_color_write_enable", {1, 0, 1, 0});
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_COLORWRITEENABLE), 5u);
    call("draw_set_alpha_test", {1});
    EXPECT_EQ(call("draw_get_alpha_test", {}), 1.0);
    // -1 is stored as an unsigned 32-bit word, so it reads back as 4294967295.
    call("draw_set_alpha_test_ref_value", {-1});
    EXPECT_EQ(call("draw_get_alpha_test_ref_value", {}), 4294967295.0);
    Builtin_FreeAll();
}

}  // namespace

namespace {

// No flush happens here: the words written are the wishes held by the cache, not the values on the
// device.
TEST_F(RenderStateCacheTest, WantedStatesAreWrittenAsWordsForTheDebugger) {
    g_RenderStateCache.SetRenderState(ERS_SRCBLEND, 9);
    g_RenderStateCache.SetRenderState(ERS_STENCILWRITEMASK, 0x12345678u);
    // 32 states of four bytes each fill the fixed buffer exactly; the call below answers with the
    // number of words.
    IBuffer buffer(128, eBuffer_Fixed, 1);
    EXPECT_EQ(g_RenderStateCache.WriteToBuffer(&buffer), 32);
    const uint8_t* bytes = buffer.Data();
    // Puts each word together from its bytes, lowest first, so the check does not depend on the
    // byte order of the machine running it.
    auto word = [bytes](int index) {
        return static_cast<uint32_t>(bytes[index * 4]) | static_cast<uint32_t>(bytes[index * 4 + 1]) << 8 |
               static_cast<uint32_t>(bytes[index * 4 + 2]) << 16 | static_cast<uint32_t>(bytes[index * 4 + 3]) << 24;
    };
    // Ids 1 to 32 in order: id n is word n - 1.
    EXPECT_EQ(word(5), 9u);
    EXPECT_EQ(word(31), 0x12345678u);
    // Id 24 was not set in this test, so 15 is the value it has had since start-up.
    EXPECT_EQ(word(23), 15u);
}

}  // namespace
