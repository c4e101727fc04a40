/*
 * Collects render and sampler state changes and sends the device just those that differ from what
 * it was last given. Setters write wanted values into g_RenderStateCache, which compares them with
 * its copy of the device's values and keeps a dirty bit for each; Flush then passes the dirty ones
 * to the Apply functions, which translate them to device values. GR_RenderSettings holds the
 * settings from which some of these values are derived. Texture stage states bypass the cache, so
 * queued vertices must be drawn before they change. The script functions at the end are thin
 * wrappers over the setters.
 */
#include "graphics/render_state_cache.h"

#include <cstring>

#include "data/buffer/buffer.h"
#include "graphics/d3d_device.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"

CRenderStateCache g_RenderStateCache;
// Kept beside the cache because the device values also depend on the transform: hidden takes
// effect in 3D mode alone, and fog distances are rescaled for an orthographic view.
RenderSettings GR_RenderSettings;

namespace {

// The value CRenderStateCache::Reset gives each id.
constexpr uint32_t kResetValues[RS_COUNT] = {
    0,
    0,
    3,
    2,
    1,
    0,
    5,
    6,
    0,
    4,
    0,
    5,
    1,
    0,
    0,
    0,
    1,
    0x00000000u /* 0.0f */,
    0x3F800000u /* 1.0f */,
    0,
    0,
    0,
    0,
    3,
    15,
    0,
    1,
    1,
    1,
    8,
    0,
    0xFFFFFFFFu,
    0xFFFFFFFFu,
};

// The device state each engine id sets; 0 for none.
constexpr uint32_t kDeviceState[RS_COUNT] = {
    0,
    gfx::RS_ZENABLE,
    gfx::RS_FILLMODE,
    gfx::RS_SHADEMODE,
    gfx::RS_ZWRITEENABLE,
    gfx::RS_ALPHATESTENABLE,
    gfx::RS_SRCBLEND,
    gfx::RS_DESTBLEND,
    gfx::RS_CULLMODE,
    gfx::RS_ZFUNC,
    gfx::RS_ALPHAREF,
    gfx::RS_ALPHAFUNC,
    gfx::RS_ALPHABLENDENABLE,
    gfx::RS_FOGENABLE,
    0,
    gfx::RS_FOGCOLOR,
    gfx::RS_FOGTABLEMODE,
    gfx::RS_FOGSTART,
    gfx::RS_FOGEND,
    0,
    gfx::RS_RANGEFOGENABLE,
    gfx::RS_LIGHTING,
    0,
    gfx::RS_FOGVERTEXMODE,
    gfx::RS_COLORWRITEENABLE,
    gfx::RS_STENCILENABLE,
    gfx::RS_STENCILFAIL,
    gfx::RS_STENCILZFAIL,
    gfx::RS_STENCILPASS,
    gfx::RS_STENCILFUNC,
    gfx::RS_STENCILREF,
    gfx::RS_STENCILMASK,
    gfx::RS_STENCILWRITEMASK,
};

// Factors 2 to 17 pass unchanged, so 5 stays 5; 0, 1, 18 and a negative number cast to unsigned
// become BLEND_ZERO.
uint32_t MapBlend(uint32_t v) {
    return v >= 2 && v <= 17 ? v : gfx::BLEND_ZERO;
}

// The range stops at 7 because 8, the reset value of the stencil function, reaches CMP_ALWAYS
// through the fallback, as do 0 and out-of-range values.
uint32_t MapCompare(uint32_t v) {
    return v >= 1 && v <= 7 ? v : gfx::CMP_ALWAYS;
}

// The value 3 that GR_D3D_SetFog stores takes the fallback to FOG_LINEAR.
uint32_t MapFogMode(uint32_t v) {
    return v <= 2 ? v : gfx::FOG_LINEAR;
}

// The reset value 1 of the three stencil operations falls below the range and so becomes KEEP.
uint32_t MapStencilOp(uint32_t v) {
    return v >= 2 && v <= 8 ? v : gfx::STENCILOP_KEEP;
}

// Translation happens at the moment of sending. The cache, its getters, Save and WriteToBuffer
// therefore hold the untranslated numbers, even ones that are replaced here.
uint32_t MapValue(int id, uint32_t v) {
    switch (id) {
        case ERS_FILLMODE:
            return v == 1 ? gfx::FILL_POINT : v == 2 ? gfx::FILL_WIREFRAME : gfx::FILL_SOLID;
        case ERS_SHADEMODE:
            return v == 1 ? gfx::SHADE_FLAT : gfx::SHADE_GOURAUD;
        case ERS_SRCBLEND:
        case ERS_DESTBLEND:
            return MapBlend(v);
        case ERS_CULLMODE:
            return v == 1 ? gfx::CULL_CW : v == 2 ? gfx::CULL_CCW : gfx::CULL_NONE;
        case ERS_ZFUNC:
        case ERS_ALPHAFUNC:
        case ERS_STENCILFUNC:
            return MapCompare(v);
        case ERS_FOGTABLEMODE:
        case ERS_FOGVERTEXMODE:
            return MapFogMode(v);
        case ERS_COLORWRITEENABLE:
            return v & 15u;
        case ERS_STENCILFAIL:
        case ERS_STENCILZFAIL:
        case ERS_STENCILPASS:
            return MapStencilOp(v);
        default:
            return v;
    }
}

// Render states are 32-bit integers, so a float travels as its bit pattern: 1.0f becomes
// 0x3F800000, where a plain cast would give 1. The memcpy avoids reading the float through a
// pointer of another type.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

}  // namespace

// ---- The cache ----

void CRenderStateCache::Reset() {
    // Puts the settings and the cache at their starting values without calling the device; the
    // values go out with a later flush.
    RenderSettings& s = GR_RenderSettings;
    s.fogStart = 0.0f;
    s.fogEnd = 1.0f;
    s.hidden = true;
    GR_Transform.perspective = true;
    for (int i = 0; i < SAMPLER_STAGES; ++i) {
        s.interpolation[i] = true;
        s.repeat[i] = false;
    }
    s.fog = false;
    s.fogColour = 0;

    // Starts at 1 because id 0 has no device state.
    for (int i = 1; i < RS_COUNT; ++i)
        m_device[i] = kResetValues[i];
    // Both copies agree after this, yet m_device is an assumption here and not what the device was
    // told. Without the dirty bits Flush would find nothing to send.
    m_renderDirty = ~uint64_t{0};
    std::memcpy(m_wanted, m_device, sizeof(m_wanted));
    for (int i = 0; i < SAMPLER_COUNT; ++i) {
        m_deviceSampler[i] = 0;
        m_wantedSampler[i] = 0;
    }
    m_dirty = m_renderDirty | m_samplerDirty;
}

void CRenderStateCache::SetRenderState(int id, uint32_t value) {
    // An unchanged value leaves the dirty bit as it is, so a change still waiting to be sent is
    // not lost.
    if (id < 0 || id >= RS_COUNT || value == m_wanted[id]) return;
    // Returning to the device's value cancels the pending change: with 5 on the device, setting 1
    // marks the id and setting 5 again clears it, so the next Flush sends nothing for it.
    if (value == m_device[id])
        m_renderDirty &= ~(uint64_t{1} << id);
    else
        m_renderDirty |= uint64_t{1} << id;
    // The 64-bit one in the shifts above matters, as ids reach 32 and a 32-bit shift could not
    // express that bit.
    m_wanted[id] = value;
    m_dirty = m_renderDirty | m_samplerDirty;
}

void CRenderStateCache::SetSamplerState(int stage, int kind, uint32_t value) {
    if (stage < 0 || stage >= SAMPLER_STAGES || kind < 0 || kind >= SAMPLER_KINDS) return;
    // One flat index for each pair of stage and kind, used for both the arrays and the dirty bits.
    // Flush recovers the pair by division and remainder.
    int i = stage * SAMPLER_KINDS + kind;
    if (value == m_wantedSampler[i]) return;
    if (value == m_deviceSampler[i])
        m_samplerDirty &= ~(uint64_t{1} << i);
    else
        m_samplerDirty |= uint64_t{1} << i;
    m_wantedSampler[i] = value;
    m_dirty = m_renderDirty | m_samplerDirty;
}

uint32_t CRenderStateCache::GetRenderState(int id) const {
    // Answers with the wanted value, which may not have reached the device yet. An unknown id
    // gives 0, which is also a valid value.
    return id >= 0 && id < RS_COUNT ? m_wanted[id] : 0;
}

uint32_t CRenderStateCache::GetSamplerState(int stage, int kind) const {
    if (stage < 0 || stage >= SAMPLER_STAGES || kind < 0 || kind >= SAMPLER_KINDS) return 0;
    return m_wantedSampler[stage * SAMPLER_KINDS + kind];
}

void CRenderStateCache::Save() {
    // There is one saved set, so a second Save before Restore overwrites the first.
    std::memcpy(m_saved, m_wanted, sizeof(m_saved));
    std::memcpy(m_savedSampler, m_wantedSampler, sizeof(m_savedSampler));
}

void CRenderStateCache::Restore() {
    // Goes through the setters rather than copying the arrays, so the dirty bits stay right. The
    // device sees the old values at the next Flush, not here.
    for (int i = 0; i < RS_COUNT; ++i) {
        if (m_saved[i] != m_wanted[i]) SetRenderState(i, m_saved[i]);
    }
    for (int stage = 0; stage < SAMPLER_STAGES; ++stage) {
        for (int kind = 0; kind < SAMPLER_KINDS; ++kind)
            SetSamplerState(stage, kind, m_savedSampler[stage * SAMPLER_KINDS + kind]);
    }
}

void CRenderStateCache::Flush() {
    if (m_renderDirty != 0) {
        for (int i = 0; i < RS_COUNT; ++i) {
            if ((m_renderDirty & (uint64_t{1} << i)) == 0) continue;
            // Ids whose table entry is 0 reach no device state, but are still recorded as sent, so
            // they do not stay dirty.
            GR_D3D_ApplyRenderState(i, m_wanted[i]);
            m_device[i] = m_wanted[i];
        }
        // Clears the bits at and above RS_COUNT too, which Reset and ForceFlush set along with the
        // real ones.
        m_renderDirty = 0;
    }
    if (m_samplerDirty != 0) {
        for (int i = 0; i < SAMPLER_COUNT; ++i) {
            if ((m_samplerDirty & (uint64_t{1} << i)) == 0) continue;
            GR_D3D_ApplySamplerState(i / SAMPLER_KINDS, i % SAMPLER_KINDS, m_wantedSampler[i]);
            m_deviceSampler[i] = m_wantedSampler[i];
        }
        m_samplerDirty = 0;
    }
    m_dirty = 0;
}

void CRenderStateCache::ForceFlush() {
    // Marks values dirty even where both copies agree, for when the device's real state can no
    // longer be relied on to match m_device.
    m_renderDirty = ~uint64_t{0};
    // One bit for each sampler entry: with 4 entries it would be 16 - 1 = 15. The shift requires
    // SAMPLER_COUNT to stay below 64.
    m_samplerDirty = (uint64_t{1} << SAMPLER_COUNT) - 1;
    m_dirty = m_renderDirty | m_samplerDirty;
    Flush();
}

int CRenderStateCache::WriteToBuffer(IBuffer* buffer) const {
    // Writes the wanted values in id order from 1. A double holds 32-bit values exactly, so
    // 0xFFFFFFFF survives the trip through RValue. A null buffer writes nothing, and the result is
    // the same.
    for (int i = 1; i < RS_COUNT; ++i) {
        RValue value = {};
        value.kind = VALUE_REAL;
        value.val = static_cast<double>(m_wanted[i]);
        if (buffer != nullptr) buffer->Write(eBuffer_U32, &value);
    }
    return 32;
}

// ---- Direct application ----

void GR_D3D_ApplyRenderState(int id, uint32_t value) {
    gfx::RenderDevice* device = GR_D3D_Device();
    // Calling this directly changes the device but not m_device, so the cache would go on
    // comparing with the older value.
    if (device == nullptr || id < 0 || id >= RS_COUNT || kDeviceState[id] == 0) return;
    device->SetRenderState(static_cast<gfx::RenderState>(kDeviceState[id]), MapValue(id, value));
}

void GR_D3D_ApplySamplerState(int stage, int kind, uint32_t value) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || stage < 0 || stage >= SAMPLER_STAGES) return;
    // In the cache 0 means linear filtering or wrapping, and other values mean point filtering or
    // clamping. Unknown kinds are ignored.
    switch (kind) {
        case ESK_MAGFILTER:
            device->SetSamplerState(static_cast<uint32_t>(stage), gfx::SAMP_MAGFILTER,
                                    value == 0 ? gfx::TEXF_LINEAR : gfx::TEXF_POINT);
            break;
        case ESK_MINFILTER:
            device->SetSamplerState(static_cast<uint32_t>(stage), gfx::SAMP_MINFILTER,
                                    value == 0 ? gfx::TEXF_LINEAR : gfx::TEXF_POINT);
            break;
        case ESK_ADDRESSU:
            device->SetSamplerState(static_cast<uint32_t>(stage), gfx::SAMP_ADDRESSU,
                                    value == 0 ? gfx::TADDRESS_WRAP : gfx::TADDRESS_CLAMP);
            break;
        case ESK_ADDRESSV:
            device->SetSamplerState(static_cast<uint32_t>(stage), gfx::SAMP_ADDRESSV,
                                    value == 0 ? gfx::TADDRESS_WRAP : gfx::TADDRESS_CLAMP);
            break;
        default:
            break;
    }
}

// ---- Setters ----

void GR_D3D_SetBlendMode(int mode) {
    // Modes other than 1 to 3 keep this pair, ordinary alpha blending. Mode 1 changes the
    // destination to ONE, so colours add up.
    uint32_t source = gfx::BLEND_SRCALPHA, destination = gfx::BLEND_INVSRCALPHA;
    switch (mode) {
        case 1:
            destination = gfx::BLEND_ONE;
            break;
        case 2:
            destination = gfx::BLEND_INVSRCCOLOR;
            break;
        case 3:
            source = gfx::BLEND_ZERO;
            destination = gfx::BLEND_INVSRCCOLOR;
            break;
        default:
            break;
    }
    g_RenderStateCache.SetRenderState(ERS_SRCBLEND, source);
    g_RenderStateCache.SetRenderState(ERS_DESTBLEND, destination);
}

void GR_D3D_SetBlendModeExt(int source, int destination) {
    // Stored unchecked; MapBlend replaces unusable factors when they are sent, so -1 ends up as
    // BLEND_ZERO.
    g_RenderStateCache.SetRenderState(ERS_SRCBLEND, static_cast<uint32_t>(source));
    g_RenderStateCache.SetRenderState(ERS_DESTBLEND, static_cast<uint32_t>(destination));
}

void GR_D3D_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha) {
    // One bit per channel: red and alpha alone give 1 + 8 = 9, and all four give 15, the reset
    // value.
    g_RenderStateCache.SetRenderState(ERS_COLORWRITEENABLE,
                                      (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u));
}

void GR_D3D_SetAlphaTest(bool on) {
    // Without a device the request is dropped, not remembered for later.
    if (GR_D3D_Device() == nullptr) return;
    g_RenderStateCache.SetRenderState(ERS_ALPHATESTENABLE, on ? 1u : 0u);
}

bool GR_D3D_GetAlphaTest() {
    return g_RenderStateCache.GetRenderState(ERS_ALPHATESTENABLE) != 0;
}

void GR_D3D_SetAlphaTestRef(uint32_t value) {
    g_RenderStateCache.SetRenderState(ERS_ALPHAREF, value);
}

uint32_t GR_D3D_GetAlphaTestRef() {
    return g_RenderStateCache.GetRenderState(ERS_ALPHAREF);
}

void GR_D3D_SetCulling(bool on) {
    // MapValue turns 2 into CULL_CCW and 0 into CULL_NONE.
    g_RenderStateCache.SetRenderState(ERS_CULLMODE, on ? 2u : 0u);
}

void GR_D3D_SetHidden(bool on) {
    // The wish is stored even in 2D mode, where the depth test stays off;
    // GR_D3D_ApplyDefaultStates combines the two again.
    GR_RenderSettings.hidden = on;
    g_RenderStateCache.SetRenderState(ERS_ZENABLE, GR_Transform.mode3D && on ? 1u : 0u);
}

void GR_D3D_SetLighting(bool on) {
    g_RenderStateCache.SetRenderState(ERS_LIGHTING, on ? 1u : 0u);
}

void GR_D3D_SetShading(bool smooth) {
    g_RenderStateCache.SetRenderState(ERS_SHADEMODE, smooth ? 2u : 1u);
}

void GR_D3D_SetZWriteEnable(bool on) {
    g_RenderStateCache.SetRenderState(ERS_ZWRITEENABLE, on ? 1u : 0u);
}

int GR_D3D_GetFogMode() {
    // Zeroed so that having no device reads as having no fog support and gives 0. Table fog is
    // preferred when both kinds are offered.
    gfx::DeviceCaps caps{};
    if (gfx::RenderDevice* device = GR_D3D_Device()) device->GetCaps(&caps);
    if ((caps.rasterCaps & gfx::RASTERCAPS_FOGTABLE) != 0) return 1;
    if ((caps.rasterCaps & gfx::RASTERCAPS_FOGVERTEX) != 0) return 2;
    return 0;
}

void GR_D3D_SetFog(bool on, uint32_t colour, int32_t start, int32_t end) {
    RenderSettings& s = GR_RenderSettings;
    s.fog = on;
    // Engine colour 0x00BBGGRR to Direct3D 0xAARRGGBB.
    s.fogColour = 0xFF000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
    // Distances are cut to 16 signed bits, so 40000 becomes 40000 - 65536 = -25536.
    s.fogStart = static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(start)));
    s.fogEnd = static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(end)));
    int mode = GR_D3D_GetFogMode();
    // The colour and distances above are stored even when fog is off, but their device states are
    // left untouched.
    if (!on) {
        g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 0);
        return;
    }
    g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 1);
    if (mode == 1) {
        g_RenderStateCache.SetRenderState(ERS_FOGTABLEMODE, 3);
    } else if (mode == 2) {
        g_RenderStateCache.SetRenderState(ERS_FOGVERTEXMODE, 3);
        g_RenderStateCache.SetRenderState(ERS_RANGEFOGENABLE, 1);
    } else {
        // Neither kind of fog is supported, so the setting is withdrawn too and later
        // default-state calls do not ask for it again.
        s.fog = false;
        g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 0);
        return;
    }
    g_RenderStateCache.SetRenderState(ERS_FOGCOLOR, s.fogColour);
    GR_D3D_ApplyFogRange();
}

void GR_D3D_ApplyFogRange() {
    const RenderSettings& s = GR_RenderSettings;
    float start = s.fogStart, end = s.fogEnd;
    if (GR_Transform.orthographic) {
        // An orthographic view needs the distances as fractions of the depth range: with near 100
        // and far 1100, a start of 350 becomes 250 / 1000 = 0.25. The result depends on the
        // planes, so this has to run again when they change.
        float range = GR_Transform.farPlane - GR_Transform.nearPlane;
        start = (s.fogStart - GR_Transform.nearPlane) / range;
        end = (s.fogEnd - GR_Transform.nearPlane) / range;
    }
    g_RenderStateCache.SetRenderState(ERS_FOGSTART, FloatBits(start));
    g_RenderStateCache.SetRenderState(ERS_FOGEND, FloatBits(end));
}

void GR_D3D_SetTextureInterpolationExt(int stage, bool on) {
    if (stage < 0 || stage >= SAMPLER_STAGES) return;
    // The setting and the cached value run opposite ways: on is stored as true here and as 0,
    // linear, in the sampler state.
    GR_RenderSettings.interpolation[stage] = on;
    g_RenderStateCache.SetSamplerState(stage, ESK_MAGFILTER, on ? 0u : 1u);
    g_RenderStateCache.SetSamplerState(stage, ESK_MINFILTER, on ? 0u : 1u);
}

void GR_D3D_SetTextureInterpolation(bool on) {
    for (int stage = 0; stage < SAMPLER_STAGES; ++stage)
        GR_D3D_SetTextureInterpolationExt(stage, on);
}

void GR_D3D_SetTextureRepeatExt(int stage, bool on) {
    if (stage < 0 || stage >= SAMPLER_STAGES) return;
    GR_RenderSettings.repeat[stage] = on;
    g_RenderStateCache.SetSamplerState(stage, ESK_ADDRESSU, on ? 0u : 1u);
    g_RenderStateCache.SetSamplerState(stage, ESK_ADDRESSV, on ? 0u : 1u);
}

void GR_D3D_SetTextureRepeat(bool on) {
    for (int stage = 0; stage < SAMPLER_STAGES; ++stage)
        GR_D3D_SetTextureRepeatExt(stage, on);
}

bool GR_D3D_GetTextureInterpolation() {
    // Stage 0 answers for the whole, although the Ext setter can give other stages a different
    // value.
    return GR_RenderSettings.interpolation[0];
}

bool GR_D3D_GetTextureRepeat() {
    return GR_RenderSettings.repeat[0];
}

void GR_D3D_SetTextureBlendingState(bool on) {
    // An installed callout replaces the fixed stage setup entirely, and is used even when there is
    // no device.
    if (GR_Callouts().setTextureBlendingState != nullptr) {
        GR_Callouts().setTextureBlendingState(on);
        return;
    }
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return;
    // Modulate by the texture, or the vertex colour alone.
    device->SetTextureStageState(0, gfx::TSS_COLOROP, on ? gfx::TOP_MODULATE : gfx::TOP_SELECTARG2);
    device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    device->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    device->SetTextureStageState(0, gfx::TSS_ALPHAOP, on ? gfx::TOP_MODULATE : gfx::TOP_SELECTARG2);
    device->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
    device->SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
}

void GR_D3D_SetTextureBlending(bool on) {
    // Vertices still in the batch were queued under the old blending and must be drawn before the
    // stage state changes.
    GR_D3D_FlushBatch();
    GR_D3D_SetTextureBlendingState(on);
}

void GR_D3D_ApplyDefaultStates() {
    if (GR_D3D_Device() == nullptr) return;
    // A bound shader keeps the stage of its base-texture sampler.
    GR_Batch.baseStage = GR_Callouts().baseTextureStage != nullptr ? GR_Callouts().baseTextureStage() : 0;
    g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, 1);
    g_RenderStateCache.SetRenderState(ERS_ZENABLE, GR_Transform.mode3D && GR_RenderSettings.hidden ? 1u : 0u);
    const RenderSettings& s = GR_RenderSettings;
    // The settings keep the Direct3D colour; SetFog takes an engine colour.
    uint32_t engineColour = ((s.fogColour >> 16) & 0xFFu) | (s.fogColour & 0xFF00u) | ((s.fogColour & 0xFFu) << 16);
    // Casting the distances back loses nothing, since GR_D3D_SetFog stored whole numbers in the
    // 16-bit range. The colour survives as well: 0x123456 is kept as 0xFF563412 and swapped back
    // to 0x123456.
    GR_D3D_SetFog(s.fog, engineColour, static_cast<int32_t>(s.fogStart), static_cast<int32_t>(s.fogEnd));
    GR_D3D_SetTexture(0, nullptr);
    GR_D3D_SetTextureInterpolation(GR_Device.interpolation);
    // Needed before the next call, which changes the device at once and would otherwise affect
    // vertices already queued.
    GR_D3D_FlushBatch();
    GR_D3D_SetTextureBlendingState(true);
    // Spreads stage 0's setting over all stages, so differences made per stage end here.
    GR_D3D_SetTextureRepeat(GR_RenderSettings.repeat[0]);
    // Comes last so that the values set above go out together. A plain Flush would skip those that
    // match m_device, even if the device has lost them.
    g_RenderStateCache.ForceFlush();
}

// ---- Builtins ----

void F_DrawSetBlendMode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The setters in this group answer the script with a real 0, whatever the setter did with the
    // value.
    GR_D3D_SetBlendMode(QVGI32(args, 0));
    result.kind = VALUE_REAL;
    result.val = 0.0;
}

void F_DrawSetBlendModeExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    GR_D3D_SetBlendModeExt(QVGI32(args, 0), QVGI32(args, 1));
    result.kind = VALUE_REAL;
    result.val = 0.0;
}

void F_DrawSetColourWriteEnable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    GR_D3D_SetColourWriteEnable(QVGB(args, 0), QVGB(args, 1), QVGB(args, 2), QVGB(args, 3));
    result.kind = VALUE_REAL;
    result.val = 0.0;
}

void F_DrawSetAlphaTest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    GR_D3D_SetAlphaTest(QVGB(args, 0));
    result.kind = VALUE_REAL;
    result.val = 0.0;
}

void F_DrawSetAlphaTestRefValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // A negative reference wraps to unsigned, so setting -1 makes the getter return 4294967295.
    GR_D3D_SetAlphaTestRef(static_cast<uint32_t>(QVGI32(args, 0)));
    result.kind = VALUE_REAL;
    result.val = 0.0;
}

void F_DrawGetAlphaTest(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result.kind = VALUE_REAL;
    result.val = GR_D3D_GetAlphaTest() ? 1.0 : 0.0;
}

void F_DrawGetAlphaTestRefValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result.kind = VALUE_REAL;
    // Reports the wanted value from the cache, so a script sees its own change before any flush.
    result.val = static_cast<double>(GR_D3D_GetAlphaTestRef());
}

void GR_RegisterBlendStateFunctions() {
    // The last number is the argument count and has to cover the highest args index the function
    // reads: draw_set_blend_mode_ext reads 0 and 1, hence 2. Both spellings of colour lead to the
    // same function.
    Builtin_Register("draw_set_blend_mode", F_DrawSetBlendMode, 1);
    Builtin_Register("draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2);
    Builtin_Register("draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4);
    Builtin_Register("draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4);
    Builtin_Register("draw_set_alpha_test", F_DrawSetAlphaTest, 1);
    Builtin_Register("draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1);
    Builtin_Register("draw_get_alpha_test", F_DrawGetAlphaTest, 0);
    Builtin_Register("draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0);
}
