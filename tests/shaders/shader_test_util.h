// Shared by the shader, vertex-format and vertex-buffer tests: builtin calls
// by name, a device on the recording device or under offscreen OpenGL, and
// SHDR chunks laid out word by word.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/graphics_test_util.h"
#include "graphics/primitives.h"
#include "graphics/recording_fixture.h"
#include "graphics/shader.h"
#include "graphics/shader_hooks.h"
#include "graphics/texture.h"
#include "graphics/texture_hooks.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "platform/sdl/sdl_window.h"
#include "runner/error_report.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"

namespace shader_test {

using gtest_graphics::Value;

struct Arg {
    Arg(int i) : value(static_cast<double>(i)) {}  // NOLINT: call tables read better with plain numbers
    Arg(double d) : value(d) {}                    // NOLINT
    Arg(const Value& v) : value(v) {}              // NOLINT
    Value value;
};

inline void RegisterOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    Shaders_InstallHooks();
    Shader_RegisterFunctions();
    Shader_RegisterGraphicsFunctions();
    VertexFormat_RegisterFunctions();
    VertexBuffer_RegisterFunctions();
}

// Calls a registered builtin by name with the arguments given.
inline double Call(const char* name, std::vector<Arg> args, Value* out = nullptr) {
    RegisterOnce();
    int32_t id = -1;
    EXPECT_TRUE(Builtin_Find(name, &id)) << name;
    TRoutine routine = nullptr;
    int argCount = 0;
    const char* found = nullptr;
    Builtin_GetEntry(id, &found, &routine, &argCount);
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        values[i] = args[i].value.v;
    Value result(0.0);
    routine(result.v, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    if (out != nullptr) *out = result;
    return RValue_ToReal(&result.v);
}

// The last error's text, then a fresh start for the next one.
inline std::string TakeError() {
    std::string text = Runner_GetErrorOccurred() ? Runner_GetLastErrorText() : "";
    Runner_ClearAbort();
    Runner_SetErrorOccurred(false);
    return text;
}

// A data image holding one SHDR chunk at offset 8, records and strings
// after it; offsets count from the image's start.
class ShdrImage {
public:
    std::vector<uint8_t> bytes;

    ShdrImage() {
        for (char c : std::string("SHDR"))
            bytes.push_back(static_cast<uint8_t>(c));
        U32(0);  // chunk length, patched by Finish
    }
    size_t Here() const { return bytes.size(); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Put(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // {u32 length}{text}{NUL}; answers the offset of the text.
    uint32_t Str(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        size_t at = Here();
        for (char c : text)
            bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
        return static_cast<uint32_t>(at);
    }
    void Finish() { Put(4, static_cast<uint32_t>(bytes.size() - 8)); }
    const uint8_t* Chunk() const { return bytes.data() + 8; }
    size_t ChunkLength() const { return bytes.size() - 8; }
    bool Load() { return Shader_Load(Chunk(), ChunkLength(), bytes.data(), bytes.size()); }
};

// One shader record as the chunk holds it.
struct ShdrRecord {
    std::string name;
    uint32_t type = 1;
    std::string vertex;
    std::string pixel;
    std::vector<std::string> attributes;
    // -1: no extended tail.
    int32_t tail = -1;
};

// Writes the chunk: word 0 the count, the record offsets (0 where a record
// is null), then each record, then the texts the records point at.
inline ShdrImage BuildShdr(const std::vector<const ShdrRecord*>& records) {
    ShdrImage image;
    image.U32(static_cast<uint32_t>(records.size()));
    size_t table = image.Here();
    for (size_t i = 0; i < records.size(); ++i)
        image.U32(0);
    struct Patch {
        size_t at;
        std::string text;
    };
    std::vector<Patch> patches;
    for (size_t i = 0; i < records.size(); ++i) {
        const ShdrRecord* r = records[i];
        if (r == nullptr) continue;
        image.Put(table + 4 * i, static_cast<uint32_t>(image.Here()));
        patches.push_back({image.Here(), r->name});
        image.U32(0);                                               // 0 name
        image.U32(r->tail >= 0 ? r->type | 0x80000000u : r->type);  // 1 type
        image.U32(0);                                               // 2 other target
        image.U32(0);                                               // 3 other target
        if (!r->vertex.empty()) patches.push_back({image.Here(), r->vertex});
        image.U32(0);  // 4 GLSL vertex text
        if (!r->pixel.empty()) patches.push_back({image.Here(), r->pixel});
        image.U32(0);  // 5 GLSL pixel text
        for (int w = 6; w <= 9; ++w)
            image.U32(0);
        image.U32(static_cast<uint32_t>(r->attributes.size()));  // 10
        for (const std::string& a : r->attributes) {
            patches.push_back({image.Here(), a});
            image.U32(0);
        }
        if (r->tail >= 0) {
            image.U32(static_cast<uint32_t>(r->tail));
            if (r->tail > 0) {
                for (uint32_t w = 0; w < 8; ++w)
                    image.U32(0x100 + w);  // four (offset, length) pairs
            }
            if (r->tail >= 2) {
                image.U32(0x200);  // 20 + a
                image.U32(0);      // 21 + a, not read
                image.U32(0x202);  // 22 + a
                image.U32(0);      // 23 + a, not read
            }
        }
    }
    for (const Patch& p : patches)
        image.Put(p.at, image.Str(p.text));
    image.Finish();
    return image;
}

// The device on an offscreen OpenGL window, cleared to black.
class GLFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* reason = "";
        ASSERT_TRUE(PlatformVideo_Init(true, &reason)) << reason;
    }
    static void TearDownTestSuite() { PlatformVideo_Quit(); }

    void SetUp() override {
        RegisterOnce();
        Textures_InstallCallouts();
        Shaders_InstallHooks();
        Runner_SetShowErrors(false);
        WindowCreateInfo info = {};
        info.title = "test";
        info.x = info.y = WINDOW_POS_CENTRED;
        info.width = kWidth;
        info.height = kHeight;
        info.hidden = true;
        window_ = PlatformWindow_Create(info);
        ASSERT_NE(window_, nullptr);
        GR_Device = GraphicsDeviceState();
        GR_D3D_InitBatch(VB_METHOD_RING);
        ASSERT_TRUE(GR_D3D_Init(window_, kWidth, kHeight, 0));
        ASSERT_TRUE(GR_D3D_StartFrame());
        GR_D3D_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
        Draw_Clear(0xFF000000u);
    }
    void TearDown() override {
        Call("shader_reset", {});
        GR_D3D_EndFrame(false);
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        VertexFormat_ClearBuilding();
        GR_Texture_FreeAll();
        GR_D3D_Shutdown();
        PlatformWindow_Destroy(window_);
        TakeError();
        Runner_SetShowErrors(true);
    }

    // Rows top to bottom, Direct3D colours (0xAARRGGBB).
    std::vector<uint32_t> Pixels() {
        GR_D3D_FlushBatch();
        uint32_t* block = GR_D3D_ReadTargetPixels(kWidth, kHeight, 0, 0, kWidth, kHeight);
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return std::vector<uint32_t>(kWidth * kHeight, 0);
        std::vector<uint32_t> out(block, block + kWidth * kHeight);
        MemoryManager_Free(block);
        return out;
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y * kWidth + x)]; }

    PlatformWindow* window_ = nullptr;
};

}  // namespace shader_test
