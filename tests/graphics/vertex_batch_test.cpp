// The vertex batch: merging, strips, the three vertex stores and their
// growth, pool buffers resting for four frames, the vertices that reach the
// device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recording_fixture.h"
#include "runner/game_options.h"
#include "runner/options.h"
#include "script/vm_error.h"

namespace {

using VertexBatchTest = RecordingTest;

// The numbers after DrawPrimitive are type, start vertex and primitive count. A queued quad is two
// triangles, so the first two quads share one draw of 4 and the quad with the other texture gets
// its own draw of 2.
TEST_F(VertexBatchTest, SameTextureAndTypeMergeIntoOneDraw) {
    QueueQuad(FakeTexture(0), 0, 0);
    QueueQuad(FakeTexture(0), 10, 0);
    QueueQuad(FakeTexture(1), 20, 0);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->Calls("DrawPrimitive"),
              (std::vector<std::string>{"DrawPrimitive 4 0 4", "DrawPrimitive 4 0 2"}));
}

// Strips cannot share a draw even when texture and layout match, because vertices appended to a
// strip would form extra triangles joining the two shapes. Two strips of 4 vertices therefore stay
// two draws of 4 - 2 = 2 triangles, while the two lists of 3 vertices that follow merge into one
// draw of 2.
TEST_F(VertexBatchTest, StripClosesTheBatch) {
    auto strip = [] { GR_D3D_AllocVertices(gfx::PRIM_TRIANGLESTRIP, nullptr, 16, 4); };
    strip();
    strip();
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 16, 3);
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 16, 3);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->Calls("DrawPrimitive"),
              (std::vector<std::string>{"DrawPrimitive 5 0 2", "DrawPrimitive 5 0 2", "DrawPrimitive 4 0 2"}));
}

TEST_F(VertexBatchTest, VerticesReachTheDeviceAsWritten) {
    auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 24, 3));
    v[0] = {1, 2, 3, 0x11223344u, 0.25f, 0.5f};
    v[1] = {4, 5, 6, 0x55667788u, 0.75f, 1.0f};
    v[2] = {7, 8, 9, 0x99AABBCCu, 0.0f, 0.125f};
    // The copy is taken before the flush because v points into the batch's own storage, which the
    // test may not read once the batch has been handed to the device. It holds 3 * 24 = 72 bytes.
    std::vector<uint8_t> expected(reinterpret_cast<uint8_t*>(v), reinterpret_cast<uint8_t*>(v + 3));
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->lastDrawVertices, expected);
    EXPECT_EQ(device_->Calls("SetFVF"), std::vector<std::string>{"SetFVF 322"});
}

// Checks quad lists twice: first that three requests of 4 corners merge into one draw counted in
// quads, then that the vertices drawn are the corners expanded to two triangles per quad.
TEST_F(VertexBatchTest, QuadListsSendFourCornersAndDrawTwoTriangles) {
    for (int q = 0; q < 3; ++q) {
        auto* v = reinterpret_cast<VertexPC*>(GR_D3D_AllocVertices(gfx::PRIM_QUADLIST, nullptr, 16, 4));
        for (int k = 0; k < 4; ++k)
            v[k] = {static_cast<float>(q * 10 + k), 0, 0, static_cast<uint32_t>(q * 4 + k)};
    }
    // A triangle list with the same texture is another draw.
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 16, 3);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->Calls("DrawPrimitive"),
              (std::vector<std::string>{"DrawPrimitive 7 0 3", "DrawPrimitive 4 0 1"}));
    device_->ClearLog();
    // Has to be set before the flush below, since the drawn vertices are captured while the draw
    // is made.
    device_->keepDrawnVertices = true;
    auto* v = reinterpret_cast<VertexPC*>(GR_D3D_AllocVertices(gfx::PRIM_QUADLIST, nullptr, 16, 8));
    for (uint32_t k = 0; k < 8; ++k)
        v[k] = {static_cast<float>(k), 0, 0, k};
    GR_D3D_FlushBatch();
    // Twelve bytes of each quad's corners in the order A, B, C, C, D, A.
    ASSERT_EQ(device_->drawnVertices.size(), 1u);
    const std::vector<uint8_t>& drawn = device_->drawnVertices[0];
    ASSERT_EQ(drawn.size(), 12u * sizeof(VertexPC));
    // Each corner's colour was set to its own index, so the colours drawn spell out the order of
    // the corners. The second quad repeats the pattern of the first with 4 added: 0, 1, 2, 2, 3, 0
    // becomes 4, 5, 6, 6, 7, 4.
    const uint32_t order[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    for (size_t i = 0; i < 12; ++i) {
        VertexPC got;
        // The drawn vertices are held as raw bytes, so one is copied out instead of reading the
        // buffer through a VertexPC pointer.
        std::memcpy(&got, drawn.data() + i * sizeof(VertexPC), sizeof got);
        EXPECT_EQ(got.colour, order[i]) << i;
    }
}

// GR_D3D_AllocQuads reports through its bool which form the caller has to write: true for six
// vertices per quad inside an open triangle list, false for four corners in a quad list. A caller
// that ignores it would write the wrong number of vertices. Joining needs both the texture and the
// vertex size of the open list to match.
TEST_F(VertexBatchTest, QuadsJoinAnOpenTriangleListOfTheirTextureAsSixVertices) {
    bool triangles = false;
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, FakeTexture(0), 24, 3);
    ASSERT_NE(GR_D3D_AllocQuads(FakeTexture(0), 24, 2, &triangles, false), nullptr);
    EXPECT_TRUE(triangles);
    // Another texture: a quad list of its own, which the next quads join.
    GR_D3D_AllocQuads(FakeTexture(1), 24, 1, &triangles, false);
    EXPECT_FALSE(triangles);
    GR_D3D_AllocQuads(FakeTexture(1), 24, 2, &triangles, false);
    EXPECT_FALSE(triangles);
    // Another layout than the open triangle list's.
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, FakeTexture(1), 16, 3);
    GR_D3D_AllocQuads(FakeTexture(1), 24, 1, &triangles, false);
    EXPECT_FALSE(triangles);
    GR_D3D_FlushBatch();
    // First draw: 3 vertices plus 2 quads * 6 make 15, or 5 triangles. Second: 1 + 2 quads. The
    // 16-byte triangle list and the 24-byte quad after it cannot share a batch, so they end as two
    // draws.
    EXPECT_EQ(device_->Calls("DrawPrimitive"),
              (std::vector<std::string>{"DrawPrimitive 4 0 5", "DrawPrimitive 7 0 3", "DrawPrimitive 4 0 1",
                                        "DrawPrimitive 7 0 1"}));
}

// The device hears that a draw's vertex colours are all opaque white only
// when every request of its batch said so, and only for that draw.
TEST_F(VertexBatchTest, OpaqueWhiteIsSaidOnlyAroundBatchesWhoseEveryRequestWasWhite) {
    auto whiteQuads = [](int texture, int quads) {
        bool triangles = false;
        GR_D3D_AllocQuads(FakeTexture(texture), 24, quads, &triangles, true);
    };
    auto tintedQuads = [](int texture, int quads) {
        bool triangles = false;
        GR_D3D_AllocQuads(FakeTexture(texture), 24, quads, &triangles, false);
    };
    // Keeps the white switches and the draws in one list, because their order relative to each
    // other is what is being tested. Clearing the log afterwards makes each call return just what
    // was logged since the last one.
    auto calls = [this] {
        std::vector<std::string> out;
        for (const std::string& line : device_->log)
            if (line.rfind("SetOpaqueWhite", 0) == 0 || line.rfind("DrawPrimitive", 0) == 0) out.push_back(line);
        device_->ClearLog();
        return out;
    };
    const std::string on = "SetOpaqueWhiteVertices 1", off = "SetOpaqueWhiteVertices 0";

    whiteQuads(0, 2);
    whiteQuads(0, 1);
    GR_D3D_FlushBatch();
    EXPECT_EQ(calls(), (std::vector<std::string>{on, "DrawPrimitive 7 0 3", off}));

    // A tinted request anywhere in the batch: before, after, or as the
    // triangle list the white quads join.
    whiteQuads(0, 1);
    tintedQuads(0, 1);
    GR_D3D_FlushBatch();
    tintedQuads(0, 1);
    whiteQuads(0, 1);
    GR_D3D_FlushBatch();
    // This request makes no claim about its colours, which counts as not white. The quad joins it
    // as six vertices, giving 9 vertices or 3 triangles, and the whole draw goes out without the
    // switch.
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, FakeTexture(0), 24, 3);
    whiteQuads(0, 1);
    GR_D3D_FlushBatch();
    EXPECT_EQ(calls(), (std::vector<std::string>{"DrawPrimitive 7 0 2", "DrawPrimitive 7 0 2", "DrawPrimitive 4 0 3"}));

    // A new texture starts a new batch, white again until told otherwise.
    tintedQuads(0, 1);
    whiteQuads(1, 1);
    tintedQuads(2, 1);
    GR_D3D_FlushBatch();
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"DrawPrimitive 7 0 1", on, "DrawPrimitive 7 0 1", off, "DrawPrimitive 7 0 1"}));
}

TEST_F(VertexBatchTest, ReturnedVerticesAreNotDrawn) {
    // Text of 5 characters of which 2 are spaces: 6 vertices each asked, 12 given back.
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 24, 30);
    // The vertices come off the end of what was just requested, so this has to happen before the
    // flush: 30 - 12 = 18 vertices, or 6 triangles.
    GR_D3D_ReturnVertices(12);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->Calls("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive 4 0 6"});
}

// The batches differ in vertex size, yet share the buffer: the second is placed by a byte offset
// in SetStreamSource, so its draw can still start at vertex 0. The first lock covers the whole
// buffer; the second covers the remaining 294,912 - 144 = 294,768 bytes and carries a different
// flag.
TEST_F(VertexBatchTest, RingBufferAppendsBehindWhatIsQueued) {
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 24, 6);
    GR_D3D_FlushBatch();
    GR_D3D_AllocVertices(gfx::PRIM_LINELIST, nullptr, 16, 4);
    GR_D3D_FlushBatch();
    // One buffer of 294,912 bytes; the second lock starts after the first
    // batch's 144 bytes without discarding it.
    EXPECT_EQ(device_->Calls("CreateVertexBuffer"), std::vector<std::string>{"CreateVertexBuffer 294912 512 0 2"});
    EXPECT_EQ(device_->Calls("Lock"), (std::vector<std::string>{"Lock vb1 0 294912 8192", "Lock vb1 144 294768 4096"}));
    EXPECT_EQ(device_->Calls("SetStreamSource"),
              (std::vector<std::string>{"SetStreamSource 0 vb1 0 24", "SetStreamSource 0 vb1 144 16"}));
}

TEST_F(VertexBatchTest, RingBufferGrowsByDoublingForALargeRequest) {
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 24, 6);
    GR_D3D_FlushBatch();
    // 25,000 vertices of 24 bytes: 600,000 bytes, more than twice 294,912.
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 24, 25000);
    GR_D3D_FlushBatch();
    // One doubling gives 589,824 bytes, still too small for 600,000, so the size is doubled again
    // to 1,179,648 and a single new buffer is made at that size. The old buffer is released, and
    // the ring keeps the larger size.
    EXPECT_EQ(device_->Calls("CreateVertexBuffer"),
              (std::vector<std::string>{"CreateVertexBuffer 294912 512 0 2", "CreateVertexBuffer 1179648 512 0 2"}));
    EXPECT_EQ(device_->Calls("ReleaseVertexBuffer"), std::vector<std::string>{"ReleaseVertexBuffer vb1"});
    EXPECT_EQ(GR_Batch.ringSize, 1179648);
}

TEST_F(VertexBatchTest, PlainMemoryGrowsByDoubling) {
    Restart(VB_METHOD_MEMORY);
    EXPECT_EQ(GR_Batch.memoryCapacity, 294912);
    // 12,500 vertices of 24 bytes: 300,000 bytes.
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 24, 12500);
    EXPECT_EQ(GR_Batch.memoryCapacity, 589824);
    GR_D3D_FlushBatch();
    // 12,500 vertices hold 4,166 whole triangles; the 2 vertices left over are not drawn. With
    // this store the draw takes its vertices straight from memory, so no vertex buffer is ever
    // created.
    EXPECT_EQ(device_->Calls("DrawPrimitiveUP"), std::vector<std::string>{"DrawPrimitiveUP 4 4166 24"});
    EXPECT_TRUE(device_->Calls("CreateVertexBuffer").empty());
}

// Which pool buffer each frame's request locks.
std::vector<std::string> PoolLocksOverFrames(RecordingDevice* device, int frames) {
    std::vector<std::string> locks;
    for (int f = 0; f < frames; ++f) {
        device->ClearLog();
        GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 24, 6);
        GR_D3D_FlushBatch();
        GR_D3D_ResetBatchBuffers();
        std::vector<std::string> l = device->Calls("Lock");
        // Searching from position 5 skips the space after "Lock", so "Lock vb1 0 393216 8192" is
        // cut to "Lock vb1". A frame without a lock adds an empty string, which keeps the list in
        // step with the frames.
        locks.push_back(l.empty() ? "" : l[0].substr(0, l[0].find(' ', 5)));
    }
    return locks;
}

TEST_F(VertexBatchTest, PoolBufferIsReusedFromTheFifthFrameOn) {
    Restart(VB_METHOD_POOL);
    std::vector<std::string> locks = PoolLocksOverFrames(device_, 7);
    // vb1 is used in frame 1, rests during frames 2 to 5 and is taken again in frame 6. Five
    // buffers are therefore enough however many frames follow with one buffer's worth of vertices
    // each.
    EXPECT_EQ(locks, (std::vector<std::string>{"Lock vb1", "Lock vb2", "Lock vb3", "Lock vb4", "Lock vb5", "Lock vb1",
                                               "Lock vb2"}));
    // Each buffer holds at least 16,384 vertices.
    EXPECT_EQ(device_->Calls("CreateVertexBuffer").size(), 0u);
    EXPECT_EQ(GR_Batch.buffersMade, 5);
    EXPECT_EQ(GR_Batch.bufferBytesMade, 5 * 16384 * 24);
}

// The second texture closes the first batch but not the buffer. The next vertices go in 6 * 24 =
// 144 bytes further on, leaving 393,216 - 144 = 393,072 bytes to lock, and no second buffer is
// taken within the frame.
TEST_F(VertexBatchTest, PoolBufferKeepsTakingVerticesWithinOneFrame) {
    Restart(VB_METHOD_POOL);
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, FakeTexture(0), 24, 6);
    GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, FakeTexture(1), 24, 6);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->Calls("Lock"), (std::vector<std::string>{"Lock vb1 0 393216 8192", "Lock vb1 144 393072 4096"}));
    EXPECT_EQ(device_->Calls("SetStreamSource"),
              (std::vector<std::string>{"SetStreamSource 0 vb1 0 24", "SetStreamSource 0 vb1 144 24"}));
}

// Points count n primitives, line lists n / 2, line strips n - 1, triangle lists n / 3, and
// triangle strips and fans n - 2, with divisions rounded down. So 7 vertices in a triangle list
// give 2 triangles. The last two cases come to zero primitives and must not reach the device.
TEST_F(VertexBatchTest, PrimitiveCountsFollowTheType) {
    Restart(VB_METHOD_MEMORY);
    struct Case {
        int type;
        int vertices;
        std::string draw;
    };
    const Case cases[] = {
        {gfx::PRIM_POINTLIST, 5, "DrawPrimitiveUP 1 5 16"},
        {gfx::PRIM_LINELIST, 5, "DrawPrimitiveUP 2 2 16"},
        {gfx::PRIM_LINESTRIP, 5, "DrawPrimitiveUP 3 4 16"},
        {gfx::PRIM_TRIANGLELIST, 7, "DrawPrimitiveUP 4 2 16"},
        {gfx::PRIM_TRIANGLESTRIP, 5, "DrawPrimitiveUP 5 3 16"},
        {gfx::PRIM_TRIANGLEFAN, 5, "DrawPrimitiveUP 6 3 16"},
        {gfx::PRIM_TRIANGLELIST, 2, ""},
        {gfx::PRIM_LINESTRIP, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        device_->ClearLog();
        GR_D3D_AllocVertices(c.type, nullptr, 16, c.vertices);
        GR_D3D_FlushBatch();
        std::vector<std::string> draws = device_->Calls("DrawPrimitiveUP");
        EXPECT_EQ(draws, c.draw.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.draw});
    }
    // Of the eight cases, six draw something; the two with zero primitives are not counted as draw
    // calls.
    EXPECT_EQ(GR_Batch.drawCallsThisFrame, 6);
}

TEST_F(VertexBatchTest, NoVertexBufferDrawsNothingAndDoesNotCrash) {
    Restart(VB_METHOD_POOL);
    // Far more failures than the test can use up, so no attempt to create a buffer succeeds.
    device_->failVertexBufferCreations = 100;
    g_VMQuietErrors = 1;
    g_VMErrorOccurred = 0;
    uint8_t* p = GR_D3D_AllocVertices(gfx::PRIM_TRIANGLELIST, nullptr, 24, 6);
    g_VMQuietErrors = 0;
    // The fatal error of a missing vertex buffer was raised.
    EXPECT_EQ(g_VMErrorOccurred, 1);
    g_VMErrorOccurred = 0;
    ASSERT_NE(p, nullptr);
    // Writes the full 144 bytes requested: callers fill their vertices without checking for a
    // failed buffer, so the pointer must be usable memory even when nothing will be drawn.
    std::memset(p, 0, 6 * 24);
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->drawCalls, 0);
    EXPECT_EQ(device_->Calls("CreateVertexBuffer").size(), 2u);
}

TEST_F(VertexBatchTest, UploadIsCutToTheBuffersCapacity) {
    BatchVertexBuffer record;
    // Room for 4 vertices of 16 bytes is 64 bytes, so the upload of 100 bytes must lock 64 and
    // drop the other 36. Writing on would run past the end of the buffer.
    ASSERT_TRUE(record.Create(FVF_PC, 4, BatchVertexBuffer::DYNAMIC));
    std::vector<uint8_t> bytes(100, 7);
    device_->ClearLog();
    record.Upload(bytes.data(), 100);
    EXPECT_EQ(
        device_->Calls("Lock"),
        std::vector<std::string>{"Lock vb" + std::to_string(RecordingDevice::IdOf(record.buffer)) + " 0 64 8192"});
    record.Release();
}

}  // namespace

namespace {

TEST_F(VertexBatchTest, CommandLineChoosesTheVertexStore) {
    const struct {
        const char* line;
        int method;
    } cases[] = {{"", VB_METHOD_RING}, {"-multivb", VB_METHOD_POOL}, {"-novb", VB_METHOD_MEMORY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Options are reset before each line is parsed, otherwise a switch from the previous case
        // would still be set and could decide the method.
        Runner_ResetOptions();
        Runner_WindowsOptions() = RunnerWindowsOptions();
        Runner_ParseOptions(c.line);
        GR_D3D_ReadOptions();
        EXPECT_EQ(GR_Batch.method, c.method);
    }
    Runner_ResetOptions();
    Runner_WindowsOptions() = RunnerWindowsOptions();
    // The last case leaves the plain memory store selected in the global batch, so the ring is set
    // up again before the test ends.
    GR_D3D_InitBatch(VB_METHOD_RING);
}

TEST_F(VertexBatchTest, FrozenBufferIsDrawnDirectlyAfterTheBatch) {
    BatchVertexBuffer record;
    ASSERT_TRUE(record.Create(FVF_PCT, 6, 0));
    QueueQuad(nullptr, 0, 0);
    device_->ClearLog();
    // Drawing a buffer directly has to flush what is queued first, or the quad queued earlier
    // would appear on top of it. Hence two draws: the quad, then the 6 vertices of the record as 2
    // triangles, read from its own buffer at offset 0.
    GR_D3D_DrawVertexBuffer(gfx::PRIM_TRIANGLELIST, 6, FakeTexture(2), &record);
    std::string vb = "vb" + std::to_string(RecordingDevice::IdOf(record.buffer));
    std::vector<std::string> draws = device_->Calls("DrawPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(device_->Calls("SetStreamSource").back(), "SetStreamSource 0 " + vb + " 0 24");
    EXPECT_EQ(draws[1], "DrawPrimitive 4 0 2");
    device_->ClearLog();
    // Zero vertices and a missing buffer are both accepted and draw nothing. The batch is already
    // empty here, so no flush can add a draw to the log either.
    GR_D3D_DrawVertexBuffer(gfx::PRIM_TRIANGLELIST, 0, nullptr, &record);
    GR_D3D_DrawVertexBuffer(gfx::PRIM_TRIANGLELIST, 6, nullptr, nullptr);
    EXPECT_TRUE(device_->Calls("DrawPrimitive").empty());
    record.Release();
}

}  // namespace
