// User vertex formats and vertex buffers on the recording device: layouts
// worked out by hand, the writers' bytes, growth, the error texts, freezing
// and submitting; then frozen and unfrozen buffers drawn under OpenGL.
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_graphics.h"
#include "data/buffer/buffer_table.h"
#include "script/vm_error.h"
#include "shader_test_util.h"

using namespace shader_test;

namespace {

// Fixture for the vertex tests on the recording device. Formats and buffers live in global tables,
// and several tests assert literal ids such as 0x1000000 or 0, so those numbers hold only while
// the tables start empty; TearDown does the emptying.
class VertexTest : public RecordingTest {
protected:
    void SetUp() override {
        RegisterOnce();
        Shaders_InstallHooks();
        RecordingTest::SetUp();
        // Errors are not shown but kept as text, which TakeError then hands to the assertions.
        Runner_SetShowErrors(false);
    }
    void TearDown() override {
        // A test that switches checking off may end early on a failed assertion, so it is switched
        // on again here for the next one.
        Vertex_SetErrorChecking(true);
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        // Some tests leave a format begun but not ended; left in place, it would make the next
        // vertex_format_begin report that one is still being created.
        VertexFormat_ClearBuilding();
        RecordingTest::TearDown();
        TakeError();
        Runner_SetShowErrors(true);
    }
    // begin, the add builtins named, end: the id.
    int32_t Format(std::vector<const char*> adds) {
        // Needs no format to be under construction, as begin refuses to start a second one.
        Call("vertex_format_begin", {});
        for (const char* add : adds)
            Call(add, {});
        return static_cast<int32_t>(Call("vertex_format_end", {}));
    }
    // Copies straight from the buffer's memory without checking count against its capacity, so the
    // caller must stay inside it. A frozen buffer has a null m_data; take the bytes before
    // freezing.
    std::vector<uint8_t> Bytes(int32_t buffer, size_t count) {
        CVertexBuffer* b = VertexBuffer_Get(buffer);
        return std::vector<uint8_t>(b->m_data, b->m_data + count);
    }
    // The floats are copied in the host's own byte order, whereas the colour bytes in the tests
    // are spelled out lowest byte first.
    static std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
        std::vector<uint8_t> out;
        for (float f : values) {
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            out.insert(out.end(), b, b + 4);
        }
        return out;
    }
};

TEST_F(VertexTest, PositionColourTexcoordIsTwentyBytesAtZeroEightTwelve) {
    int32_t id = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    // The first format takes slot 0, and the id is 0x1000000 plus the slot.
    EXPECT_EQ(id, 0x1000000);
    CVertexFormat* f = VertexFormat_Get(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_stride, 20);
    // One bit per element, by position in the format: 1 | 2 | 4 = 7.
    EXPECT_EQ(f->m_usageMask, 7u);
    ASSERT_EQ(f->m_elementCount, 3);
    // Position is two floats (8 bytes), colour is 4 bytes and the texture coordinate two floats,
    // hence offsets 0, 8, 12 and a stride of 20. These are the format's own numbers: a type is one
    // above its Direct3D counterpart (2 becomes 1, 5 becomes 4), while usages go through a mapping
    // (1, 2, 4 become 0, 10, 5).
    const int32_t offsets[3] = {0, 8, 12}, types[3] = {2, 5, 2}, usages[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->m_elements[i].offset, offsets[i]);
        EXPECT_EQ(f->m_elements[i].type, types[i]);
        EXPECT_EQ(f->m_elements[i].usage, usages[i]);
        EXPECT_EQ(f->m_elements[i].bit, 1u << i);
    }
    // offset:type:usage:index in Direct3D's numbering (FLOAT2 1, D3DCOLOR 4;
    // POSITION 0, COLOR 10, TEXCOORD 5).
    EXPECT_THAT(device_->Calls("CreateVertexDeclaration"),
                ::testing::ElementsAre("CreateVertexDeclaration 3 20 0:1:0:0 8:4:10:0 12:1:5:0"));
}

// The usage index counts earlier elements of the same usage, so the second texture coordinate is
// 8:1:5:1 while the others keep index 0. A custom type and usage are translated as well: {4, 5} is
// declared as 3:1 and {6, 9} as 5:7.
TEST_F(VertexTest, ASecondTextureCoordinateTakesIndexOneAndCustomUsagesMap) {
    Call("vertex_format_begin", {});
    Call("vertex_format_add_textcoord", {});
    Call("vertex_format_add_textcoord", {});
    Call("vertex_format_add_custom", {4, 5});   // float4 blend weight
    Call("vertex_format_add_custom", {6, 9});   // ubyte4 binormal
    Call("vertex_format_add_custom", {1, 12});  // float1 fog
    Call("vertex_format_add_normal", {});
    Call("vertex_format_add_position_3d", {});
    int32_t id = static_cast<int32_t>(Call("vertex_format_end", {}));
    // The sum is 64, the stride in the declaration below; each partial sum is the next element's
    // offset: 8, 16, 32, 36, 40, 52.
    EXPECT_EQ(VertexFormat_Get(id)->m_stride, 8 + 8 + 16 + 4 + 4 + 12 + 12);
    EXPECT_THAT(device_->Calls("CreateVertexDeclaration"),
                ::testing::ElementsAre("CreateVertexDeclaration 7 64 0:1:5:0 8:1:5:1 16:3:1:0 32:5:7:0 36:0:11:0 "
                                       "40:2:3:0 52:2:0:0"));
}

TEST_F(VertexTest, ADeletedFormatsSlotAndIdAreReused) {
    int32_t first = Format({"vertex_format_add_position"});
    int32_t second = Format({"vertex_format_add_normal"});
    EXPECT_EQ(second, 0x1000001);
    Call("vertex_format_delete", {first});
    EXPECT_EQ(VertexFormat_Get(first), nullptr);
    // Slot 0 is free again while slot 1 is still taken, so the new format gets the deleted one's
    // id, and a stale copy of that id now names the new format.
    EXPECT_EQ(Format({"vertex_format_add_colour"}), 0x1000000);
    EXPECT_EQ(VertexFormat_Get(0x1000000)->m_stride, 4);
    // Still two slots: the third format filled the gap and was not appended.
    EXPECT_EQ(VertexFormat_TableCount(), 2);
    // An id that names nothing changes nothing.
    Call("vertex_format_delete", {0x1000005});
    EXPECT_EQ(TakeError(), "");
}

// The usage mask has 32 bits, one per element, so a 33rd element would have no bit of its own.
TEST_F(VertexTest, TheThirtyThirdElementIsRefused) {
    Call("vertex_format_begin", {});
    for (int i = 0; i < 32; ++i)
        Call("vertex_format_add_normal", {});
    // Reading the error here shows that the first 32 were accepted and clears the state for the
    // one that must fail.
    EXPECT_EQ(TakeError(), "");
    Call("vertex_format_add_normal", {});
    EXPECT_THAT(TakeError(), ::testing::HasSubstr("\nvertex_format_add_normal(): Too many elements\n"));
    // The refused element does not spoil the format: it can still be ended, with the 32 elements
    // it already had.
    int32_t id = static_cast<int32_t>(Call("vertex_format_end", {}));
    EXPECT_EQ(VertexFormat_Get(id)->m_elementCount, 32);
    EXPECT_EQ(VertexFormat_Get(id)->m_stride, 32 * 12);
    EXPECT_EQ(VertexFormat_Get(id)->m_usageMask, 0xFFFFFFFFu);
}

// Each case runs its calls in order and expects the one message. The cases also fix the order of
// the checks: add_custom looks at the argument count, then the argument types, and only then
// whether a format was begun, so {text, 1} is reported as incorrect formats even with none
// started.
TEST_F(VertexTest, FormatErrorsUseTheirTexts) {
    const Value text = Value::String("1");
    struct Case {
        std::vector<std::pair<const char*, std::vector<Arg>>> calls;
        const char* message;
        // Whether the report carries the word FATAL. Here only the vertex_format_delete cases do.
        bool fatal;
    };
    const std::vector<Case> cases = {
        {{{"vertex_format_begin", {1}}}, "vertex_format_begin(): Illegal argument count", false},
        {{{"vertex_format_begin", {}}, {"vertex_format_begin", {}}},
         "vertex_format_begin(): Can't start a new format, still creating another one.",
         false},
        {{{"vertex_format_end", {1}}}, "vertex_format_end(): Illegal argument count", false},
        {{{"vertex_format_end", {}}}, "vertex_format_end(): Can't end format, you haven't started one yet.", false},
        {{{"vertex_format_add_position", {1}}}, "vertex_format_add_position(): Illegal argument count", false},
        {{{"vertex_format_add_position_3d", {}}},
         "vertex_format_add_position_3d(): haven't started a new format.",
         false},
        {{{"vertex_format_add_colour", {}}}, "vertex_format_add_colour(): haven't started a new format.", false},
        {{{"vertex_format_add_textcoord", {}}}, "vertex_format_add_textcoord(): haven't started a new format.", false},
        {{{"vertex_format_add_custom", {1}}}, "vertex_format_add_custom(): Illegal argument count", false},
        {{{"vertex_format_add_custom", {text, 1}}}, "vertex_format_add_custom(): incorrect formats.", false},
        {{{"vertex_format_add_custom", {1, 1}}}, "vertex_format_add_custom(): haven't started a new format.", false},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_custom", {7, 1}}},
         "vertex_format_add_custom(): illegal types",
         false},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_custom", {1, 15}}},
         "vertex_format_add_custom(): illegal usage",
         false},
        {{{"vertex_format_delete", {}}}, "vertex_format_delete(): Illegal argument count", true},
        {{{"vertex_format_delete", {text}}}, "vertex_format_delete(): Illegal argument type", true},
    };
    for (const Case& c : cases) {
        // Cases that call vertex_format_begin leave a format open, which would change the message
        // the next case gets.
        VertexFormat_ClearBuilding();
        for (const auto& [name, args] : c.calls)
            Call(name, args);
        std::string error = TakeError();
        EXPECT_THAT(error, ::testing::HasSubstr(std::string("\n") + c.message + "\n")) << c.message;
        // Compared both ways, so a non-fatal error that turned fatal fails here too.
        EXPECT_EQ(error.find("FATAL") != std::string::npos, c.fatal) << c.message;
    }
}

// A requested size below 256 is raised to 256, a larger one such as 1000 is taken as it is, and a
// negative one yields -1 instead of an id.
TEST_F(VertexTest, BufferSizesAndGrowth) {
    int32_t small = static_cast<int32_t>(Call("vertex_create_buffer_ext", {10}));
    EXPECT_EQ(Call("vertex_get_buffer_size", {small}), 256.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {static_cast<int32_t>(Call("vertex_create_buffer", {}))}), 32768.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {static_cast<int32_t>(Call("vertex_create_buffer_ext", {1000}))}), 1000.0);
    EXPECT_EQ(Call("vertex_create_buffer_ext", {-5}), -1.0);
    // Stride 12: 21 vertices fill 252 bytes; the 22nd does not fit.
    int32_t f = Format({"vertex_format_add_position_3d"});
    Call("vertex_begin", {small, f});
    for (int i = 0; i < 21; ++i)
        Call("vertex_position_3d", {small, i, 0, 0});
    EXPECT_EQ(Call("vertex_get_buffer_size", {small}), 256.0);
    // Only 4 of the 256 bytes are left and the vertex needs 12, so this write makes the buffer
    // grow.
    Call("vertex_position_3d", {small, 21, 0, 0});
    // Growth adds half the old size plus one stride: 256 + 128 + 12 = 396. The extra stride
    // guarantees room for at least one more vertex however small the buffer is.
    EXPECT_EQ(Call("vertex_get_buffer_size", {small}), 256.0 + 128 + 12);
    Call("vertex_end", {small});
    EXPECT_EQ(Call("vertex_get_number", {small}), 22.0);
    // 22 vertices of 12 bytes are 264. Comparing from the first byte shows that growing kept what
    // had been written before.
    EXPECT_EQ(Bytes(small, 264), [] {
        std::vector<uint8_t> all;
        for (int i = 0; i < 22; ++i) {
            std::vector<uint8_t> v = FloatBytes({static_cast<float>(i), 0, 0});
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    }());
}

// With checking on, a writer finds its element by type and usage, so call order is free within a
// vertex. The vertex counts only once each of its elements has been written.
TEST_F(VertexTest, CheckedWritesTakeElementsInAnyOrder) {
    int32_t f = Format({"vertex_format_add_position_3d", "vertex_format_add_colour"});
    int32_t b = static_cast<int32_t>(Call("vertex_create_buffer", {}));
    Call("vertex_begin", {b, f});
    // Colour first: 0x0000FF (red) at alpha 0.5 is 0x7FFF0000.
    Call("vertex_colour", {b, 0x0000FF, 0.5});
    // The colour alone does not complete the vertex; the position that follows does, and the count
    // goes to 1.
    EXPECT_EQ(Call("vertex_get_number", {b}), 0.0);
    Call("vertex_position_3d", {b, 1.5, 2.5, -3});
    EXPECT_EQ(Call("vertex_get_number", {b}), 1.0);
    Call("vertex_argb", {b, static_cast<double>(0x11223344)});
    Call("vertex_position_3d", {b, 4, 5, 6});
    Call("vertex_end", {b});
    std::vector<uint8_t> expected = FloatBytes({1.5f, 2.5f, -3.0f});
    // The colour follows the position in memory although it was written first. 0x7FFF0000 is
    // stored lowest byte first; its alpha is 0.5 * 255 = 127.5, cut to 127 (0x7F).
    expected.insert(expected.end(), {0x00, 0x00, 0xFF, 0x7F});
    std::vector<uint8_t> second = FloatBytes({4, 5, 6});
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), {0x44, 0x33, 0x22, 0x11});
    EXPECT_EQ(Bytes(b, 32), expected);

    // Beginning again on the same buffer starts a new run. The second position is refused because
    // the first vertex still lacks its colour.
    Call("vertex_begin", {b, f});
    Call("vertex_position_3d", {b, 0, 0, 0});
    Call("vertex_position_3d", {b, 0, 0, 0});
    EXPECT_THAT(TakeError(),
                ::testing::HasSubstr("VERTEX BUILDER: element already written, must write the whole vertex first\n\n"));
    Call("vertex_texcoord", {b, 0, 0});
    EXPECT_THAT(TakeError(), ::testing::HasSubstr("VERTEX BUILDER: Vertex format does not contain selected type.\n\n"));
    // The refused calls did not supply the missing colour, so the vertex is still half written and
    // vertex_end reports it.
    Call("vertex_end", {b});
    EXPECT_THAT(TakeError(), ::testing::HasSubstr("\nvertex_end: Must finish writing vertex before end.\n"));
}

// The vertex_floatN and vertex_ubyte4 writers go by type and ignore usage. Each type occurs once
// in this format, so each call has exactly one place to go, whatever the order of the calls.
TEST_F(VertexTest, TypedWritersMatchTheTypeAlone) {
    Call("vertex_format_begin", {});
    Call("vertex_format_add_custom", {2, 4});  // float2 texture coordinate
    Call("vertex_format_add_custom", {6, 5});  // ubyte4 blend weight
    Call("vertex_format_add_custom", {4, 7});
    Call("vertex_format_add_custom", {1, 12});
    Call("vertex_format_add_custom", {3, 3});
    int32_t f = static_cast<int32_t>(Call("vertex_format_end", {}));
    int32_t b = static_cast<int32_t>(Call("vertex_create_buffer", {}));
    Call("vertex_begin", {b, f});
    Call("vertex_float4", {b, 1, 2, 3, 4});
    // Each value is cut to an integer and its low byte kept: 257 gives 0x01, -1 gives 0xFF, 16
    // gives 0x10, and 300.7 becomes 300 = 0x12C, which leaves 0x2C.
    Call("vertex_ubyte4", {b, 257, -1, 16, 300.7});
    Call("vertex_float1", {b, 9});
    Call("vertex_float2", {b, 7, 8});
    Call("vertex_float3", {b, 5, 6, 7});
    Call("vertex_end", {b});
    EXPECT_EQ(TakeError(), "");
    // Expected bytes are in the format's order (float2, ubyte4, float4, float1, float3), not in
    // the order of the calls above.
    std::vector<uint8_t> expected = FloatBytes({7, 8});
    expected.insert(expected.end(), {0x01, 0xFF, 0x10, 0x2C});
    for (const auto& part : {FloatBytes({1, 2, 3, 4}), FloatBytes({9}), FloatBytes({5, 6, 7})})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(Bytes(b, expected.size()), expected);
}

// With checking off, a writer puts its value at the next place instead of searching for its
// element, so the calls must follow the format's order themselves.
TEST_F(VertexTest, UncheckedWritersFollowTheFormatsOrder) {
    int32_t f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    int32_t b = static_cast<int32_t>(Call("vertex_create_buffer_ext", {0}));
    Vertex_SetErrorChecking(false);
    Call("vertex_begin", {b, f});
    // 30 vertices of 12 bytes take 360 bytes, more than the 256 this buffer starts with, so the
    // unchecked path has to grow it as well.
    for (int i = 0; i < 30; ++i) {
        Call("vertex_position", {b, i, -i});
        Call("vertex_argb", {b, i});
    }
    // Nothing is checked and nothing is reported.
    Call("vertex_texcoord", {b + 7, 0, 0});
    Call("vertex_end", {b});
    Vertex_SetErrorChecking(true);
    // The write to b + 7, which names no buffer, was dropped without a report.
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Call("vertex_get_number", {b}), 30.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {b}), 256.0 + 128 + 12);
    std::vector<uint8_t> last = FloatBytes({29, -29});
    last.insert(last.end(), {29, 0, 0, 0});
    std::vector<uint8_t> bytes = Bytes(b, 360);
    // The last vertex starts at 29 * 12 = 348. Its colour value 29 is stored lowest byte first as
    // 29, 0, 0, 0.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 348, bytes.end()), last);
}

// An unfrozen buffer is not drawn by vertex_submit itself: its vertices are copied into the batch,
// and the draw call reaches the device with the flush.
TEST_F(VertexTest, SubmitCopiesTheVerticesIntoTheBatch) {
    int32_t f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    int32_t b = static_cast<int32_t>(Call("vertex_create_buffer", {}));
    Call("vertex_begin", {b, f});
    for (int i = 0; i < 3; ++i) {
        Call("vertex_position", {b, i, i});
        Call("vertex_argb", {b, i});
    }
    Call("vertex_end", {b});
    Call("vertex_submit", {b, 4, -1});
    GR_D3D_FlushBatch();
    EXPECT_EQ(device_->drawCalls, 1);
    // Three vertices of 8 + 4 bytes; 4 is the triangle list, so they make one triangle.
    EXPECT_EQ(device_->lastDrawVertices.size(), 36u);
    EXPECT_EQ(device_->lastDrawVertices, Bytes(b, 36));
    EXPECT_THAT(device_->Calls("SetVertexDeclaration"), ::testing::Not(::testing::IsEmpty()));

    Call("vertex_submit", {b, 6, -1});
    EXPECT_THAT(TakeError(), ::testing::HasSubstr("\nvertex_submit: Primitive type error.\n"));
    // A buffer that was never begun is refused with the same message as one that was begun and not
    // ended.
    int32_t unfinished = static_cast<int32_t>(Call("vertex_create_buffer", {}));
    Call("vertex_submit", {unfinished, 4, -1});
    EXPECT_THAT(TakeError(), ::testing::HasSubstr("vertex_submit: Must finish with vertex_end() before submitting."));
}

// The wide format has a stride of 12 + 12 + 4 + 8 = 36, the narrow one 8. Sixty vertices counted
// at the wide stride would need 2160 bytes, far beyond the 480 the narrow run writes, so the
// submit must limit the count to what the block holds.
TEST_F(VertexTest, SubmitAfterARestartingBeginStaysInsideTheBlock) {
    int32_t wide = Format({"vertex_format_add_position_3d", "vertex_format_add_normal", "vertex_format_add_colour",
                           "vertex_format_add_textcoord"});
    int32_t narrow = Format({"vertex_format_add_position"});
    int32_t b = static_cast<int32_t>(Call("vertex_create_buffer_ext", {0}));
    Call("vertex_begin", {b, wide});
    for (int i = 0; i < 3; ++i) {
        Call("vertex_position_3d", {b, 0, 0, 0});
        Call("vertex_normal", {b, 0, 0, 1});
        Call("vertex_colour", {b, 0xFFFFFF, 1});
        Call("vertex_texcoord", {b, 0, 0});
    }
    Call("vertex_end", {b});
    // A new run in a narrower format: the contents keep the wide format
    // while the count is of narrow vertices.
    Call("vertex_begin", {b, narrow});
    for (int i = 0; i < 60; ++i)
        Call("vertex_position", {b, i, i});
    // There was no vertex_end after the second begin, yet the submit goes through: the earlier
    // vertex_end already gave the contents a format.
    Call("vertex_submit", {b, 1, -1});
    GR_D3D_FlushBatch();
    int32_t capacity = VertexBuffer_Get(b)->m_capacity;
    // Whole wide vertices only: dividing by 36 and multiplying back rounds the capacity down. The
    // capacity is read from the buffer so that the test does not depend on how it grew.
    EXPECT_EQ(device_->lastDrawVertices.size(), static_cast<size_t>(capacity / 36 * 36));
    EXPECT_EQ(TakeError(), "");
}

// Freezing moves the vertices into a device buffer and gives up the copy in memory. The buffer can
// then be counted, submitted and deleted, but not written.
TEST_F(VertexTest, AFrozenBufferDrawsFromItsDeviceBuffer) {
    int32_t f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    int32_t b = static_cast<int32_t>(Call("vertex_create_buffer", {}));
    Call("vertex_begin", {b, f});
    for (int i = 0; i < 4; ++i) {
        Call("vertex_position", {b, i, 0});
        Call("vertex_argb", {b, static_cast<double>(0xFF00FF00u)});
    }
    Call("vertex_freeze", {b});
    EXPECT_THAT(TakeError(), ::testing::HasSubstr("\nvertex_freeze: must end the vertex builder first\n"));
    Call("vertex_end", {b});
    // Taken now, since m_data is null once the buffer is frozen.
    std::vector<uint8_t> bytes = Bytes(b, 48);
    device_->ClearLog();
    Call("vertex_freeze", {b});
    EXPECT_THAT(device_->Calls("CreateVertexBuffer"), ::testing::SizeIs(1));
    EXPECT_EQ(VertexBuffer_Get(b)->m_data, nullptr);
    EXPECT_EQ(Call("vertex_get_number", {b}), 4.0);
    Call("vertex_submit", {b, 5, -1});
    // No flush is needed, unlike for an unfrozen buffer: the submit draws directly from the device
    // buffer.
    EXPECT_EQ(device_->drawCalls, 1);
    EXPECT_EQ(device_->lastDrawVertices, bytes);
    // Primitive 5 is the triangle strip, so 4 vertices from vertex 0 make 4 - 2 = 2 triangles.
    EXPECT_THAT(device_->Calls("DrawPrimitive "), ::testing::ElementsAre("DrawPrimitive 5 0 2"));
    struct Case {
        const char* builtin;
        std::vector<Arg> args;
        const char* message;
    };
    // To these builtins a frozen buffer looks the same as an id that names nothing; the message is
    // identical.
    const std::vector<Case> refused = {
        {"vertex_begin", {b, f}, "vertex_begin: Illegal vertex buffer specified."},
        {"vertex_end", {b}, "vertex_end: Illegal vertex buffer specified."},
        {"vertex_position", {b, 0, 0}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_freeze", {b}, "vertex_freeze: Illegal vertex buffer specified."},
    };
    for (const Case& c : refused) {
        Call(c.builtin, c.args);
        EXPECT_THAT(TakeError(), ::testing::HasSubstr(std::string("\n") + c.message + "\n")) << c.builtin;
    }
    // After the device went, the buffer is made again (zero-filled) at submit.
    VertexBuffer_ReleaseAllDevice();
    device_->ClearLog();
    Call("vertex_submit", {b, 5, -1});
    EXPECT_EQ(device_->drawCalls, 1);
    // The count and stride survive the loss of the device but the contents do not, because no copy
    // was kept in memory: 4 * 12 = 48 zero bytes.
    EXPECT_EQ(device_->lastDrawVertices, std::vector<uint8_t>(48, 0));
}

// A buffer must hold on to the layout it was written with and not look it up again by id, since
// that id may by then belong to another format.
TEST_F(VertexTest, ADeletedFormatStillDrawsTheBuffersWrittenWithIt) {
    int32_t f = Format({"vertex_format_add_position_3d"});
    int32_t b = static_cast<int32_t>(Call("vertex_create_buffer", {}));
    Call("vertex_begin", {b, f});
    Call("vertex_position_3d", {b, 1, 2, 3});
    Call("vertex_end", {b});
    Call("vertex_format_delete", {f});
    EXPECT_EQ(VertexFormat_Get(f), nullptr);
    // The slot goes to a new, narrower format.
    EXPECT_EQ(Format({"vertex_format_add_colour"}), f);
    Call("vertex_submit", {b, 1, -1});
    GR_D3D_FlushBatch();
    // Twelve bytes, one vertex in the old layout. Going by the id would have found the colour
    // format's stride of 4.
    EXPECT_EQ(device_->lastDrawVertices, FloatBytes({1, 2, 3}));
    Call("vertex_delete_buffer", {b});
    EXPECT_EQ(TakeError(), "");
}

TEST_F(VertexTest, IdsAreReusedAndTheTableGrowsByDoubling) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 33; ++i)
        ids.push_back(static_cast<int32_t>(Call("vertex_create_buffer_ext", {1})));
    EXPECT_EQ(ids[32], 32);
    // The 33rd buffer did not fit in 32 slots, so the table doubled to 64.
    EXPECT_EQ(VertexBuffer_SlotCount(), 64);
    Call("vertex_delete_buffer", {0});
    // The lowest free id is handed out again, ahead of the unused ones from 33 up.
    EXPECT_EQ(Call("vertex_create_buffer", {}), 0.0);
    Call("vertex_delete_buffer", {99});
    EXPECT_THAT(TakeError(), ::testing::HasSubstr("\nvertex_delete_buffer: Invalid vertex buffer specified\n"));
}

// Buffer b is created but never begun, and no case changes that, so the writer and freeze cases
// get as far as the check for a finished run. The _ext creator reports under the plain
// vertex_create_buffer name, and the vertex writers share the VERTEX BUILDER prefix.
TEST_F(VertexTest, BufferErrorsUseTheirTexts) {
    int32_t f = Format({"vertex_format_add_position"});
    int32_t b = static_cast<int32_t>(Call("vertex_create_buffer", {}));
    const Value text = Value::String("x");
    struct Case {
        const char* builtin;
        std::vector<Arg> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count"},
        {"vertex_create_buffer_ext", {}, "vertex_create_buffer: Illegal argument count"},
        {"vertex_create_buffer_ext", {text}, "vertex_create_buffer: Illegal argument type"},
        {"vertex_delete_buffer", {}, "vertex_delete_buffer: Illegal argument count"},
        {"vertex_delete_buffer", {text}, "vertex_delete_buffer: Illegal argument type"},
        {"vertex_begin", {b}, "vertex_begin: Illegal argument count"},
        {"vertex_begin", {b, text}, "vertex_begin: Illegal argument type"},
        {"vertex_begin", {77, f}, "vertex_begin: Illegal vertex buffer specified."},
        {"vertex_begin", {b, 0x1000009}, "vertex_begin: Illegal vertex format specified."},
        {"vertex_end", {}, "vertex_end: Illegal argument count"},
        {"vertex_end", {text}, "vertex_end: Illegal argument type"},
        {"vertex_end", {-1}, "vertex_end: Illegal vertex buffer specified."},
        {"vertex_position", {b, 1}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_position", {b, 1, text}, "VERTEX BUILDER: Illegal argument type"},
        {"vertex_position", {55, 1, 1}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_position", {b, 1, 1}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_submit", {b, 4}, "vertex_submit: Illegal argument count"},
        {"vertex_submit", {b, 4, text}, "vertex_submit: Illegal argument type"},
        {"vertex_submit", {55, 4, -1}, "vertex_submit: Illegal vertex buffer specified."},
        {"vertex_freeze", {}, "vertex_freeze: Illegal argument count"},
        {"vertex_freeze", {text}, "vertex_freeze: Illegal argument type"},
        {"vertex_freeze", {b}, "vertex_freeze: must finish with vertex_end() before freezing"},
        {"vertex_get_number", {}, "vertex_get_number: Illegal argument count"},
        {"vertex_get_number", {text}, "vertex_get_number: Illegal argument type"},
        {"vertex_get_number", {55}, "vertex_get_number: specified vertex buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer", {1}, "vertex_create_buffer_from_buffer: Illegal argument count"},
        {"vertex_create_buffer_from_buffer", {text, f}, "vertex_create_buffer_from_buffer: Illegal argument type"},
        {"vertex_create_buffer_from_buffer",
         {500, f},
         "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer_ext",
         {1, f, 0},
         "vertex_create_buffer_from_buffer_ext: Illegal argument count"},
        {"vertex_create_buffer_from_buffer_ext",
         {500, f, 0, 1},
         "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
    };
    for (const Case& c : cases) {
        Call(c.builtin, c.args);
        std::string error = TakeError();
        EXPECT_THAT(error, ::testing::HasSubstr(std::string("\n") + c.message + "\n")) << c.message;
        EXPECT_THAT(error, ::testing::HasSubstr("FATAL")) << c.message;
    }
    // vertex_get_buffer_size reports through the VM's error path. In quiet mode that sets
    // g_VMErrorOccurred and the call answers -1.
    g_VMQuietErrors = 1;
    g_VMErrorOccurred = 0;
    EXPECT_EQ(Call("vertex_get_buffer_size", {55}), -1.0);
    EXPECT_EQ(g_VMErrorOccurred, 1);
    // The fixture does not reset these globals, so they are put back here for the tests that
    // follow.
    g_VMQuietErrors = 0;
    g_VMErrorOccurred = 0;
}

TEST_F(VertexTest, BuffersFromByteBuffers) {
    int32_t f = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    ASSERT_EQ(VertexFormat_Get(f)->m_stride, 24);
    int32_t bytes = Buffer_Create(128, 1, 1);
    IBuffer* source = Buffer_Get(bytes);
    ASSERT_NE(source, nullptr);
    for (int i = 0; i < 128; ++i)
        source->Data()[i] = static_cast<uint8_t>(i);
    // Only 100 of the 128 bytes count as written, and that is the part the new buffer takes.
    source->NoteWritten(100);
    int32_t b = static_cast<int32_t>(Call("vertex_create_buffer_from_buffer", {bytes, f}));
    ASSERT_GE(b, 0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {b}), 256.0);
    // 100 bytes hold four whole vertices of 24 (96 bytes); the remaining 4 bytes do not count as a
    // vertex.
    EXPECT_EQ(Call("vertex_get_number", {b}), 4.0);
    // Byte 100 is 0 although the source holds 100 there: copying stops at the written size. Byte
    // 99 is still copied, even though it lies past the fourth vertex.
    EXPECT_EQ(Bytes(b, 101).back(), 0);
    EXPECT_EQ(Bytes(b, 100)[99], 99);

    // Two vertices from byte 10; a wrap buffer goes round its end.
    int32_t ext = static_cast<int32_t>(Call("vertex_create_buffer_from_buffer_ext", {bytes, f, 10, 2}));
    // Exactly 2 * 24 bytes; the 256-byte minimum is not applied here.
    EXPECT_EQ(Call("vertex_get_buffer_size", {ext}), 48.0);
    EXPECT_EQ(Call("vertex_get_number", {ext}), 2.0);
    EXPECT_EQ(Bytes(ext, 48)[0], 10);
    int32_t wrap = Buffer_Create(16, 2, 1);
    for (int i = 0; i < 16; ++i)
        Buffer_Get(wrap)->Data()[i] = static_cast<uint8_t>(100 + i);
    // One vertex takes 24 bytes from a 16-byte ring, so byte i comes from (12 + i) % 16. Byte 4 is
    // source byte 0 (100), byte 19 is source byte 15 (115), and byte 23 is source byte 3 (103),
    // already on the second lap.
    int32_t wrapped = static_cast<int32_t>(Call("vertex_create_buffer_from_buffer_ext", {wrap, f, 12, 1}));
    std::vector<uint8_t> w = Bytes(wrapped, 24);
    EXPECT_EQ(w[0], 112);
    EXPECT_EQ(w[4], 100);
    EXPECT_EQ(w[19], 115);
    EXPECT_EQ(w[23], 103);
    // Counts that make no buffer.
    Call("vertex_create_buffer_from_buffer_ext", {bytes, f, 0, -1});
    EXPECT_THAT(TakeError(),
                ::testing::HasSubstr("vertex_create_buffer_from_buffer_ext: could not create vertex buffer"));
    // 200000000 * 24 is 4.8 billion, more than 32 bits hold; wrapped round it would look like a
    // valid smaller size, so the count has to be refused.
    Call("vertex_create_buffer_from_buffer_ext", {bytes, f, 0, 200000000});
    EXPECT_THAT(TakeError(),
                ::testing::HasSubstr("vertex_create_buffer_from_buffer_ext: could not create vertex buffer"));
    Call("vertex_format_begin", {});
    // A format ended without elements has a stride of 0, from which no vertex count can be worked
    // out; it is reported as not existing.
    int32_t empty = static_cast<int32_t>(Call("vertex_format_end", {}));
    Call("vertex_create_buffer_from_buffer", {bytes, empty});
    EXPECT_THAT(TakeError(),
                ::testing::HasSubstr("vertex_create_buffer_from_buffer: specified vertex format doesn't exist"));
    // Byte buffers see the vertex buffer's vertices.
    BufferVertexSource seen{};
    ASSERT_TRUE(BufferGraphics()->VertexBuffer_Get(ext, &seen));
    EXPECT_EQ(seen.vertexCount, 2);
    EXPECT_EQ(seen.stride, 24);
    EXPECT_FALSE(seen.frozen);
    // The fixture frees vertex buffers and formats but not byte buffers, so the test deletes its
    // own.
    Buffer_Delete(bytes);
    Buffer_Delete(wrap);
}

class VertexGL : public GLFixture {};

// The two submit paths, through the batch and from a device buffer, must give the same picture
// pixel for pixel.
TEST_F(VertexGL, FrozenAndUnfrozenBuffersDrawTheSamePixels) {
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    int32_t f = static_cast<int32_t>(Call("vertex_format_end", {}));
    std::vector<uint32_t> pictures[2];
    for (int frozen = 0; frozen < 2; ++frozen) {
        // Cleared for each pass, or the second picture could pass on the strength of what the
        // first one drew.
        Draw_Clear(0xFF000000u);
        int32_t b = static_cast<int32_t>(Call("vertex_create_buffer", {}));
        Call("vertex_begin", {b, f});
        const float tri[6][2] = {{2, 2}, {30, 2}, {2, 30}, {40, 10}, {60, 10}, {40, 40}};
        for (int i = 0; i < 6; ++i) {
            Call("vertex_position", {b, tri[i][0], tri[i][1]});
            Call("vertex_colour", {b, i < 3 ? 0x0000FF : 0x00FF00, 1.0});
        }
        Call("vertex_end", {b});
        if (frozen != 0) Call("vertex_freeze", {b});
        Call("vertex_submit", {b, 4, -1});
        // Reading the pixels flushes the batch first, which is when the unfrozen pass is actually
        // drawn; only then is the buffer deleted.
        pictures[frozen] = Pixels();
        Call("vertex_delete_buffer", {b});
    }
    // Colours go in with red in the low byte and are read back as 0xAARRGGBB, so 0x0000FF comes
    // out as 0xFFFF0000.
    EXPECT_EQ(At(pictures[0], 5, 5), 0xFFFF0000u);
    EXPECT_EQ(At(pictures[0], 45, 15), 0xFF00FF00u);
    // This point lies beyond the first triangle's slanted edge (x + y = 32) and left of the
    // second, which starts at x = 40, so the background shows.
    EXPECT_EQ(At(pictures[0], 35, 35), 0xFF000000u);
    EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace

namespace {

TEST_F(VertexTest, ByteOrderSwapsMultiByteComponentsOnly) {
    int32_t id = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const CVertexFormat* f = VertexFormat_Get(id);
    uint8_t v[24];
    for (int i = 0; i < 24; ++i)
        v[i] = static_cast<uint8_t>(i);
    // Two vertices of 12 bytes: each float is reversed within its own four bytes, while the
    // colour, being four single-byte components, stays as it is (bytes 8 to 11 and 20 to 23).
    f->SwapByteOrder(v, 2, 0, 0, false);
    const uint8_t expected[24] = {3, 2, 1, 0, 7, 6, 5, 4, 8, 9, 10, 11, 15, 14, 13, 12, 19, 18, 17, 16, 20, 21, 22, 23};
    EXPECT_EQ(std::vector<uint8_t>(v, v + 24), std::vector<uint8_t>(expected, expected + 24));
    // From offset 20 in a 24-byte ring: the first float spans the wrap.
    for (int i = 0; i < 24; ++i)
        v[i] = static_cast<uint8_t>(i);
    // The vertex starts at byte 22 of the 24-byte ring, so its first float is bytes 22, 23, 0, 1
    // and reverses to 1, 0, 23, 22 in those places. The second float lies whole at bytes 2 to 5,
    // and the colour from byte 6 on is left alone.
    f->SwapByteOrder(v, 1, 22, 24, true);
    EXPECT_EQ(v[22], 1);
    EXPECT_EQ(v[23], 0);
    EXPECT_EQ(v[0], 23);
    EXPECT_EQ(v[1], 22);
    EXPECT_EQ(v[2], 5);
    EXPECT_EQ(v[5], 2);
    EXPECT_EQ(v[6], 6);
}

}  // namespace
