/*
 * Fills the runner's and the device's hook tables with the shader, vertex format and vertex buffer
 * functions, through small adapters where the signatures differ. Each table is fetched, changed
 * only in the fields that belong here and stored again, so hooks set by others survive. Byte
 * buffers get a graphics object that answers for vertex buffers itself and forwards surface
 * questions to the object installed before it.
 */
#include "graphics/shader_hooks.h"

#include "data/buffer/buffer_graphics.h"
#include "graphics/d3d_device.h"
#include "graphics/shader.h"
#include "graphics/tpage_draw.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "graphics/window_builtins.h"
#include "runner/chunk_readers.h"
#include "runner/frame_hooks.h"
#include "runner/startup.h"

namespace {

// The image goes along because the chunk's offsets count from its start. The status argument is
// left unwritten, so a bad chunk shows only as false.
bool ReadShaders(const GameDataChunk& chunk, GameDataStatus*) {
    return Shader_Load(chunk.Data(), chunk.length, chunk.image, chunk.imageSize);
}

uint32_t BaseTextureStage() {
    return Shader_BaseTextureStage();
}

// Takes the shader off and returns its index as the token for RestoreShader, with -1 for none. It
// is the wanted shader that is remembered, even if it was not applied yet.
int SaveShader() {
    CShader* wanted = Shader_Wanted();
    Shader_SetWanted(nullptr);
    if (Shader_Changed()) Shader_Apply();
    return wanted != nullptr ? wanted->m_index : -1;
}

void RestoreShader(int token) {
    // The token is looked up again instead of being kept as a pointer, so nothing here holds on to
    // a shader between the two calls.
    Shader_SetWanted(Shader_Get(token));
    if (Shader_Changed()) Shader_Apply();
}

void FreeBuffers() {
    VertexBuffer_FreeAll();
}

void FreeFormats() {
    VertexFormat_FreeAll();
    VertexFormat_ClearBuilding();
}

// Byte buffers read vertex buffers through this; surfaces go to the one
// installed before.
class VertexBufferGraphics final : public IBufferGraphics {
public:
    // Null until Shaders_InstallHooks runs, and possibly after it; the surface calls then answer
    // false or 0.
    IBufferGraphics* previous = nullptr;

    bool Surface_Exists(int32_t s) override { return previous != nullptr && previous->Surface_Exists(s); }
    int32_t Surface_GetWidth(int32_t s) override { return previous != nullptr ? previous->Surface_GetWidth(s) : 0; }
    int32_t Surface_GetHeight(int32_t s) override { return previous != nullptr ? previous->Surface_GetHeight(s) : 0; }
    bool Surface_ReadPixels(int32_t s, uint32_t* pixels) override {
        return previous != nullptr && previous->Surface_ReadPixels(s, pixels);
    }
    bool Surface_WritePixels(int32_t s, const uint32_t* pixels) override {
        return previous != nullptr && previous->Surface_WritePixels(s, pixels);
    }
    bool VertexBuffer_Get(int32_t index, BufferVertexSource* out) override {
        // The leading :: is required: a plain VertexBuffer_Get would name this member function and
        // not the global one.
        CVertexBuffer* b = ::VertexBuffer_Get(index);
        if (b == nullptr || out == nullptr) return false;
        out->frozen = b->m_frozen;
        // A buffer whose contents have no format yet reports a stride of 0, so a reader must not
        // divide by it unchecked.
        out->stride = b->m_contentsFormat != nullptr ? b->m_contentsFormat->m_stride : 0;
        // A frozen buffer uses its stored count, while one that is not frozen has its count worked
        // out by VertexBuffer_DrawableCount.
        out->vertexCount = b->m_frozen ? b->m_vertexCount : VertexBuffer_DrawableCount(b);
        out->bytes = b->m_data;
        return true;
    }
};

VertexBufferGraphics g_bufferGraphics;

}  // namespace

void Shaders_InstallHooks() {
    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.registerShaders = Shader_RegisterFunctions;
    startup.registerVertexFormats = VertexFormat_RegisterFunctions;
    startup.registerVertexBuffers = VertexBuffer_RegisterFunctions;
    startup.setVertexReleaseMode = Vertex_SetErrorChecking;
    // Buffers go first: they hold formats.
    startup.freeVertexFormatElements = FreeBuffers;
    startup.freeVertexFormats = FreeFormats;
    Runner_SetStartupHooks(startup);

    FrameHooks frame = Run_Hooks();
    frame.freeVertexFormats = VertexFormat_Reset;
    Run_SetHooks(frame);

    ChunkReaderHooks chunks = GameData_ChunkReaderHooks();
    chunks.readShaders = ReadShaders;
    GameData_SetChunkReaderHooks(chunks);

    GraphicsCallouts c = GR_Callouts();
    c.releaseUserVertexBuffers = VertexBuffer_ReleaseAllDevice;
    c.releaseShaders = Shader_FreeAll;
    c.baseTextureStage = BaseTextureStage;
    c.setShaderMatrices = Shader_SetMatrices;
    c.saveShader = SaveShader;
    c.restoreShader = RestoreShader;
    GR_SetGraphicsCallouts(c);

    // This setter hands back the hooks that were installed, so an empty set is swapped in just to
    // read them and the amended set is stored right after.
    GraphicsFamilyHooks family = Graphics_SetFamilyHooks(GraphicsFamilyHooks());
    family.registerShaderFunctions = Shader_RegisterGraphicsFunctions;
    Graphics_SetFamilyHooks(family);

    TextureDrawHooks draw = GR_Texture_SetDrawHooks(TextureDrawHooks());
    draw.cornerIds = Shader_CornerIds;
    GR_Texture_SetDrawHooks(draw);

    // On a second call previous would become this very object, and each surface call would then
    // forward to itself without end.
    if (BufferGraphics() != &g_bufferGraphics) {
        g_bufferGraphics.previous = BufferGraphics();
        BufferGraphics_Install(&g_bufferGraphics);
    }

    VertexFormat_InstallBatchLookup();
}
