// A device that draws nothing and writes down every call, one line each, for
// tests of the layers above it: the state cache, the transforms, the batch
// and the frame. Vertex buffers keep real memory, so what the batch writes
// can be read back through LastDrawVertices.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/render_device.h"

class RecordingDevice : public gfx::RenderDevice {
public:
    RecordingDevice();
    ~RecordingDevice() override;

    // ---- What the test reads ----
    // Every call in order, e.g. "SetRenderState 19 2", "DrawPrimitive 4 0 2".
    std::vector<std::string> log;
    int drawCalls = 0;
    // The vertex bytes of the last draw, and, when keepDrawnVertices is set,
    // of every draw since ClearLog. A quad list's are given as the triangles
    // it draws: A, B, C, C, D, A for each quad.
    std::vector<uint8_t> lastDrawVertices;
    bool keepDrawnVertices = false;
    std::vector<std::vector<uint8_t>> drawnVertices;
    // The colour a later ReadPixels returns: the last Clear of the target.
    uint32_t targetColour = 0;
    // Knobs: caps answered, creation failures to come, status to answer.
    gfx::DeviceCaps caps{};
    int failVertexBufferCreations = 0;
    int failResets = 0;
    gfx::DeviceStatus status = gfx::DEVICE_OK;
    // What KeepsBackBufferAfterPresent answers.
    bool keepsBackBuffer = false;
    // Values last set, by state.
    std::map<uint32_t, uint32_t> renderStates;
    gfx::Light lights[8] = {};
    bool lightOn[8] = {};
    gfx::Material material{};
    int liveVertexBuffers = 0;
    int liveTextures = 0;

    void ClearLog() {
        log.clear();
        drawCalls = 0;
        drawnVertices.clear();
    }
    // Lines of the log that start with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;

    // ---- The device ----
    const char* Name() const override { return "recording"; }
    void GetCaps(gfx::DeviceCaps* out) const override { *out = caps; }
    gfx::DeviceStatus TestCooperativeLevel() override;
    bool Reset(const gfx::PresentParameters& parameters) override;
    void GetPresentParameters(gfx::PresentParameters* parameters) const override { *parameters = m_present; }
    void BeginScene() override;
    void EndScene() override;
    bool Present() override;
    bool KeepsBackBufferAfterPresent() const override { return keepsBackBuffer; }
    void Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
    void SetRenderState(gfx::RenderState state, uint32_t value) override;
    void SetSamplerState(uint32_t stage, gfx::SamplerState state, uint32_t value) override;
    void SetTextureStageState(uint32_t stage, gfx::TextureStageState state, uint32_t value) override;
    void SetTransform(gfx::TransformKind kind, const float matrix[16]) override;
    void SetViewport(const gfx::Viewport& viewport) override;
    void GetViewport(gfx::Viewport* viewport) const override { *viewport = m_viewport; }
    void SetLight(uint32_t index, const gfx::Light& light) override;
    void LightEnable(uint32_t index, bool on) override;
    void SetMaterial(const gfx::Material& material) override;
    void SetOpaqueWhiteVertices(bool on) override;
    gfx::DeviceVertexBuffer* CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, gfx::Pool pool) override;
    void ReleaseVertexBuffer(gfx::DeviceVertexBuffer* buffer) override;
    void* LockVertexBuffer(gfx::DeviceVertexBuffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags) override;
    bool UnlockVertexBuffer(gfx::DeviceVertexBuffer* buffer) override;
    gfx::DeviceVertexDeclaration* CreateVertexDeclaration(const gfx::VertexElement* elements, uint32_t count,
                                                          uint32_t stride) override;
    void ReleaseVertexDeclaration(gfx::DeviceVertexDeclaration* declaration) override;
    void SetFVF(uint32_t fvf) override;
    void SetVertexDeclaration(gfx::DeviceVertexDeclaration* declaration) override;
    void SetStreamSource(uint32_t stream, gfx::DeviceVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    void DrawPrimitive(gfx::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    void DrawPrimitiveUP(gfx::PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride) override;
    gfx::DeviceTexture* CreateTexture(int32_t width, int32_t height, uint32_t usage,
                                      gfx::TextureFormat format) override;
    void ReleaseTexture(gfx::DeviceTexture* texture) override;
    bool UpdateTexture(gfx::DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                       const void* pixels, int32_t pitch) override;
    void SetTexture(uint32_t stage, gfx::DeviceTexture* texture) override;
    bool SetRenderTarget(uint32_t slot, gfx::DeviceTexture* texture) override;
    gfx::DeviceTexture* GetRenderTarget(uint32_t slot) const override;
    gfx::DeviceSurface* CreateDepthStencilSurface(int32_t width, int32_t height) override;
    void ReleaseSurface(gfx::DeviceSurface* surface) override;
    gfx::DeviceSurface* GetBackBufferDepthStencil() override;
    void SetDepthStencilSurface(gfx::DeviceSurface* surface) override;
    gfx::DeviceSurface* GetDepthStencilSurface() const override { return m_depth; }
    bool ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override;
    // Builds no program (no shaders here) but logs the binds: "SetShaderProgram none".
    void SetShaderProgram(gfx::DeviceShaderProgram* program) override {
        Add(program == nullptr ? "SetShaderProgram none" : "SetShaderProgram program");
    }

    // Ids that name handles in the log ("vb1", "tex2").
    static int IdOf(const gfx::DeviceVertexBuffer* buffer);
    static int IdOf(const gfx::DeviceTexture* texture);

private:
    void Add(std::string line);

    gfx::PresentParameters m_present{};
    gfx::Viewport m_viewport{};
    gfx::DeviceTexture* m_targets[4] = {};
    gfx::DeviceSurface* m_depth = nullptr;
    gfx::DeviceSurface* m_backDepth = nullptr;
    gfx::DeviceVertexBuffer* m_stream = nullptr;
    uint32_t m_streamOffset = 0;
    uint32_t m_streamStride = 0;
    int m_nextId = 1;
};
