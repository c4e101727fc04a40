// The one cache of render and sampler states. Drawing code records the value
// it wants under the engine's own state ids; the cache remembers what the
// device holds and keeps a dirty bit per state whose wanted value differs.
// The batch flush applies the dirty states after drawing what was queued, and
// the batch refuses to append while any bit is dirty, so vertices are always
// drawn with the states current when they were queued, and a change undone
// before the next draw costs nothing.
//
// Beside the cache sit the engine's state setters (blend modes, alpha test,
// fog, culling, filtering, addressing) and the blend-state builtins.
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;
struct RValue;
class CInstance;

constexpr int RS_COUNT = 33;
constexpr int SAMPLER_STAGES = 8;
constexpr int SAMPLER_KINDS = 4;
constexpr int SAMPLER_COUNT = SAMPLER_STAGES * SAMPLER_KINDS;

// Engine render-state ids.
enum EngineRenderState : int {
    ERS_ZENABLE = 1,
    ERS_FILLMODE = 2,
    ERS_SHADEMODE = 3,
    ERS_ZWRITEENABLE = 4,
    ERS_ALPHATESTENABLE = 5,
    ERS_SRCBLEND = 6,
    ERS_DESTBLEND = 7,
    ERS_CULLMODE = 8,
    ERS_ZFUNC = 9,
    ERS_ALPHAREF = 10,
    ERS_ALPHAFUNC = 11,
    ERS_ALPHABLENDENABLE = 12,
    ERS_FOGENABLE = 13,
    ERS_FOGCOLOR = 15,
    ERS_FOGTABLEMODE = 16,
    ERS_FOGSTART = 17,
    ERS_FOGEND = 18,
    ERS_RANGEFOGENABLE = 20,
    ERS_LIGHTING = 21,
    ERS_FOGVERTEXMODE = 23,
    ERS_COLORWRITEENABLE = 24,
    ERS_STENCILENABLE = 25,
    ERS_STENCILFAIL = 26,
    ERS_STENCILZFAIL = 27,
    ERS_STENCILPASS = 28,
    ERS_STENCILFUNC = 29,
    ERS_STENCILREF = 30,
    ERS_STENCILMASK = 31,
    ERS_STENCILWRITEMASK = 32,
};

// Sampler kinds.
enum EngineSamplerKind : int { ESK_MAGFILTER = 0, ESK_MINFILTER = 1, ESK_ADDRESSU = 2, ESK_ADDRESSV = 3 };

class CRenderStateCache {
public:
    void Reset();
    void SetRenderState(int id, uint32_t value);
    void SetSamplerState(int stage, int kind, uint32_t value);
    uint32_t GetRenderState(int id) const;
    uint32_t GetSamplerState(int stage, int kind) const;
    void Save();
    void Restore();
    void Flush();
    void ForceFlush();
    // The wanted values of ids 1..32 as 32 words; returns 32.
    int WriteToBuffer(IBuffer* buffer) const;

    uint64_t RenderDirty() const { return m_renderDirty; }
    uint64_t SamplerDirty() const { return m_samplerDirty; }
    uint64_t Dirty() const { return m_dirty; }
    uint32_t DeviceRenderValue(int id) const { return m_device[id]; }

private:
    uint64_t m_renderDirty = 0;
    uint32_t m_device[RS_COUNT] = {};
    uint32_t m_wanted[RS_COUNT] = {};
    uint64_t m_samplerDirty = 0;
    uint32_t m_deviceSampler[SAMPLER_COUNT] = {};
    uint32_t m_wantedSampler[SAMPLER_COUNT] = {};
    uint64_t m_dirty = 0;
    uint32_t m_saved[RS_COUNT] = {};
    uint32_t m_savedSampler[SAMPLER_COUNT] = {};
};

extern CRenderStateCache g_RenderStateCache;

// Engine settings kept beside the cache.
struct RenderSettings {
    bool interpolation[SAMPLER_STAGES];
    bool repeat[SAMPLER_STAGES];
    bool hidden;
    bool fog;
    // Direct3D colour with alpha 255.
    uint32_t fogColour;
    float fogStart;
    float fogEnd;
};
extern RenderSettings GR_RenderSettings;

// Sets a Direct3D state directly with the engine's value mapping; an id
// without a device state, or a stage above 7, does nothing.
void GR_D3D_ApplyRenderState(int id, uint32_t value);
void GR_D3D_ApplySamplerState(int stage, int kind, uint32_t value);

void GR_D3D_SetBlendMode(int mode);
void GR_D3D_SetBlendModeExt(int source, int destination);
void GR_D3D_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void GR_D3D_SetAlphaTest(bool on);
bool GR_D3D_GetAlphaTest();
void GR_D3D_SetAlphaTestRef(uint32_t value);
uint32_t GR_D3D_GetAlphaTestRef();
void GR_D3D_SetCulling(bool on);
void GR_D3D_SetHidden(bool on);
void GR_D3D_SetLighting(bool on);
void GR_D3D_SetShading(bool smooth);
void GR_D3D_SetZWriteEnable(bool on);
// colour is an engine colour (0x00BBGGRR); start and end are taken as signed 16-bit.
void GR_D3D_SetFog(bool on, uint32_t colour, int32_t start, int32_t end);
void GR_D3D_ApplyFogRange();
// 1 table fog, 2 vertex fog, 0 none.
int GR_D3D_GetFogMode();
void GR_D3D_SetTextureInterpolation(bool on);
void GR_D3D_SetTextureInterpolationExt(int stage, bool on);
void GR_D3D_SetTextureRepeat(bool on);
void GR_D3D_SetTextureRepeatExt(int stage, bool on);
bool GR_D3D_GetTextureInterpolation();
bool GR_D3D_GetTextureRepeat();
void GR_D3D_SetTextureBlending(bool on);
void GR_D3D_SetTextureBlendingState(bool on);
void GR_D3D_ApplyDefaultStates();

// The blend-state builtins.
void F_DrawSetBlendMode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetBlendModeExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetColourWriteEnable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetAlphaTest(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetAlphaTestRefValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetAlphaTest(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetAlphaTestRefValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Registers them in their table order.
void GR_RegisterBlendStateFunctions();
