// The SHDR reader on chunks laid out word by word as the data image holds
// them, without a device (every shader is then invalid), and the builtins'
// argument errors on the recording device.
#include "shader_test_util.h"

using namespace shader_test;

namespace {

// The shader table and the pending error text are shared by the whole process, so TearDown empties
// both before errors are shown again. Otherwise the next test would count shaders or read an error
// it did not cause.
class ShaderChunk : public ::testing::Test {
protected:
    void SetUp() override { Runner_SetShowErrors(false); }
    void TearDown() override {
        Shader_FreeAll();
        TakeError();
        Runner_SetShowErrors(true);
    }
};

TEST_F(ShaderChunk, RecordsAreReadWordByWord) {
    ShdrRecord a{"plain", 1, "vertex text", "pixel text", {"tl_Position", "tl_Colour"}, -1};
    ShdrRecord b{"tail2", 2, "v", "p", {"tl_Normal"}, 2};
    ShdrRecord c{"tail1", 7, "v", "p", {}, 1};
    ShdrImage image = BuildShdr({&a, nullptr, &b, &c});
    ASSERT_TRUE(image.Load());
    // Four entries were laid out and one is the zero offset, so three shaders result. An index
    // counts the records read, not the position in the offset list.
    ASSERT_EQ(Shader_Count(), 3);
    CShader* s0 = Shader_Get(0);
    EXPECT_STREQ(s0->m_name, "plain");
    EXPECT_EQ(s0->m_type, 1);
    EXPECT_EQ(s0->m_index, 0);
    EXPECT_STREQ(s0->m_vertexText, "vertex text");
    EXPECT_STREQ(s0->m_pixelText, "pixel text");
    ASSERT_EQ(s0->m_attributeCount, 2);
    EXPECT_STREQ(s0->m_attributes[0], "tl_Position");
    EXPECT_STREQ(s0->m_attributes[1], "tl_Colour");
    // The zero offset was skipped: the next record takes index 1.
    CShader* s1 = Shader_Get(1);
    EXPECT_STREQ(s1->m_name, "tail2");
    EXPECT_EQ(s1->m_type, 2);
    // The blob words are pairs of offset and length counting up from 0x100, so pair i holds 0x100
    // + 2i and 0x101 + 2i. Pair 3 is therefore 0x106 and 0x107.
    EXPECT_EQ(s1->m_blobOffsets[0], 0x100u);
    EXPECT_EQ(s1->m_blobLengths[0], 0x101u);
    EXPECT_EQ(s1->m_blobOffsets[3], 0x106u);
    EXPECT_EQ(s1->m_blobLengths[3], 0x107u);
    EXPECT_EQ(s1->m_offsets[8], 0x200u);
    EXPECT_EQ(s1->m_offsets[9], 0x202u);
    CShader* s2 = Shader_Get(2);
    EXPECT_EQ(s2->m_type, 7);
    EXPECT_EQ(s2->m_blobOffsets[2], 0x104u);
    // This record's last field is 1 where the one before had 2. It still carries the blob pairs
    // but not the further offsets, which must read as 0 and not as whatever follows the record.
    EXPECT_EQ(s2->m_offsets[8], 0u);
    // The lookup compares case, and -1 means no such name.
    EXPECT_EQ(Shader_Find("tail1"), 2);
    EXPECT_EQ(Shader_Find("Tail1"), -1);
    EXPECT_EQ(Shader_Get(3), nullptr);
    EXPECT_EQ(Shader_Get(-1), nullptr);
    // No device compiled anything: each shader is invalid.
    EXPECT_STREQ(s0->m_errorText, "Invalid shader");
}

TEST_F(ShaderChunk, AFixtureOfLiteralWordsReadsAsTheLayoutSays) {
    // Offsets from the image's start; the chunk starts at 8.
    const uint32_t words[] = {
        0x52444853,
        0,  // "SHDR", length (unused by the reader)
        1,
        16,  // 8: count 1, the record at 16
        // 16: the record: name 100, type 1, words 2-9 (GLSL at 4 and 5), no attributes
        100,
        1,
        0,
        0,
        108,
        116,
        0,
        0,
        0,
        0,
        0,
    };
    // The words fill bytes 0 to 59 and the texts sit behind them, the last one ending at 118,
    // inside the 128 bytes.
    std::vector<uint8_t> bytes(128, 0);
    std::memcpy(bytes.data(), words, sizeof(words));
    const std::pair<uint32_t, const char*> strings[] = {{100, "abc"}, {108, "vs"}, {116, "ps"}};
    for (const auto& [at, text] : strings) {
        uint32_t n = static_cast<uint32_t>(std::strlen(text));
        // An offset points at a text's first character and the length word lies four bytes before
        // it. For "abc" that is a 3 at byte 96 and the characters from 100 on, closed by the zero
        // that n + 1 copies.
        std::memcpy(&bytes[at - 4], &n, 4);
        std::memcpy(&bytes[at], text, n + 1);
    }
    // The chunk is 52 bytes long: 15 words make 60, less the 8 bytes before the count. The texts
    // lie outside the chunk but inside the image, so their offsets must be checked against the
    // image's size. The record ends with its attribute count, exactly at the chunk's end, and is
    // still accepted.
    ASSERT_TRUE(Shader_Load(bytes.data() + 8, 52, bytes.data(), bytes.size()));
    ASSERT_EQ(Shader_Count(), 1);
    EXPECT_STREQ(Shader_Get(0)->m_name, "abc");
    EXPECT_STREQ(Shader_Get(0)->m_vertexText, "vs");
    EXPECT_STREQ(Shader_Get(0)->m_pixelText, "ps");
    EXPECT_EQ(Shader_Get(0)->m_attributeCount, 0);
}

TEST_F(ShaderChunk, MalformedChunksAreRefused) {
    ShdrRecord a{"a", 1, "v", "p", {"x"}, 2};
    ShdrImage good = BuildShdr({&a});
    struct Case {
        const char* what;
        void (*spoil)(ShdrImage& image);
    };
    // Put takes an offset in the image: 8 is the count, 12 the record's offset, 16 its name and 16
    // + 40, ten words into the record, its attribute count. The large values also catch sums that
    // wrap: 0x40000000 attributes of four bytes make 2^32, which is 0 in 32 bits. The last case
    // overwrites the zero that ends the final text.
    const Case cases[] = {
        {"count beyond the chunk", [](ShdrImage& i) { i.Put(8, 1000); }},
        {"record beyond the image", [](ShdrImage& i) { i.Put(12, 0x7FFFFFF0u); }},
        {"name beyond the image", [](ShdrImage& i) { i.Put(16, 0xFFFFFFF0u); }},
        {"attribute count past the end", [](ShdrImage& i) { i.Put(16 + 40, 0x40000000u); }},
        {"text without its end", [](ShdrImage& i) { i.bytes.back() = 'x'; }},
    };
    for (const Case& c : cases) {
        // Each case spoils its own copy, so one case's damage does not reach the next.
        ShdrImage spoilt = good;
        c.spoil(spoilt);
        EXPECT_FALSE(spoilt.Load()) << c.what;
        // A refused chunk must not leave part of a table behind.
        EXPECT_EQ(Shader_Count(), 0) << c.what;
    }
    // A truncated tail: the last blob words are missing.
    ShdrImage cut = good;
    // What stays is the 16 bytes up to the record, its 11 fixed words, one attribute offset and 8
    // words of the tail: 16 + 80 = 96 bytes.
    cut.bytes.resize(16 + 4 * (11 + 1 + 8));
    EXPECT_FALSE(Shader_Load(cut.Chunk(), cut.ChunkLength(), cut.bytes.data(), cut.bytes.size()));
    const uint8_t empty[4] = {0, 0, 0, 0};
    // Four zero bytes are a count of 0, a valid chunk without shaders. Three bytes cannot hold the
    // count at all.
    EXPECT_TRUE(Shader_Load(empty, 4, empty, 4));
    EXPECT_FALSE(Shader_Load(empty, 3, empty, 3));
}

TEST_F(ShaderChunk, ASecondLoadReplacesTheTable) {
    ShdrRecord a{"first", 1, "v", "p", {}, -1}, b{"second", 1, "v", "p", {}, -1};
    ShdrImage one = BuildShdr({&a, &b});
    ASSERT_TRUE(one.Load());
    ShdrImage two = BuildShdr({&b});
    ASSERT_TRUE(two.Load());
    // If the second load appended, the count would be 3 and "first" would still be found.
    EXPECT_EQ(Shader_Count(), 1);
    EXPECT_EQ(Shader_Find("first"), -1);
}

// Loads one valid record, so handle 0 exists and higher handles do not. The record is loaded after
// the base SetUp, with the recording device in place, and the closing TakeError drops what loading
// reported so that a test sees its own errors alone.
class ShaderBuiltins : public RecordingTest {
protected:
    void SetUp() override {
        RegisterOnce();
        Shaders_InstallHooks();
        RecordingTest::SetUp();
        Runner_SetShowErrors(false);
        ShdrRecord a{"a", 1, "v", "p", {}, -1};
        image_ = BuildShdr({&a});
        ASSERT_TRUE(image_.Load());
        TakeError();
    }
    void TearDown() override {
        Shader_FreeAll();
        RecordingTest::TearDown();
        TakeError();
        Runner_SetShowErrors(true);
    }
    // As a member the image outlives TearDown, which frees the shaders read from it.
    ShdrImage image_;
};

TEST_F(ShaderBuiltins, ShaderSetMinusOneWithNoneBoundMakesNoDeviceCall) {
    // SetUp has already loaded a shader, so the log is emptied to hold just the two calls below.
    device_->ClearLog();
    Call("shader_set", {-1});
    Call("shader_reset", {});
    EXPECT_TRUE(device_->log.empty());
    EXPECT_EQ(TakeError(), "");
}

TEST_F(ShaderBuiltins, ArgumentErrorsUseTheirTexts) {
    const Value text = Value::String("x");
    const Value row = Value::Row({1});
    const Value empty = Value::Row({});
    struct Case {
        const char* builtin;
        std::vector<Arg> args;
        const char* message;
    };
    // Some builtins report under another's name: shader_reset and shader_is_compiled say
    // shader_set, and shader_set_uniform_matrix_array drops its "_array". The table pins those
    // texts as they are. With one shader loaded, handles 3, 5 and 9 are out of range. The plain
    // setters take one to four values after the uniform, so five are refused, and a row of one
    // value is too short for a matrix.
    const std::vector<Case> cases = {
        {"shader_set", {}, "shader_set: Illegal argument count"},
        {"shader_set", {text}, "Illegal argument type"},
        {"shader_set", {5}, "Illegal shader handle"},
        {"shader_reset", {1}, "shader_set: Illegal argument count"},
        {"shader_get_uniform", {0}, "shader_get_uniform: Illegal argument count"},
        {"shader_get_uniform", {0, 1}, "Illegal argument type"},
        {"shader_get_uniform", {3, text}, "Illegal shader handle"},
        {"shader_get_sampler_index", {0}, "shader_get_sampler_index: Illegal argument count"},
        {"shader_set_uniform_i", {0}, "shader_set_uniform_i: Illegal argument count"},
        {"shader_set_uniform_i", {0, 1, 2, 3, 4, 5}, "shader_set_uniform_i: Illegal argument count"},
        {"shader_set_uniform_i", {0, text}, "Illegal argument type"},
        {"shader_set_uniform_f", {0}, "shader_set_uniform_f: Illegal argument count"},
        {"shader_set_uniform_f_array", {0, 1}, "Illegal argument type"},
        {"shader_set_uniform_f_array", {0, empty}, "Illegal array count"},
        {"shader_set_uniform_i_array", {text, row}, "Illegal argument type"},
        {"shader_set_uniform_matrix", {text}, "Illegal argument type"},
        {"shader_set_uniform_matrix_array", {0}, "shader_set_uniform_matrix: Illegal argument count"},
        {"shader_set_uniform_matrix_array", {0, row}, "Illegal array count"},
        {"shader_is_compiled", {}, "shader_set: Illegal argument count"},
        {"shader_is_compiled", {9}, "Illegal shader handle"},
        {"shaders_are_supported", {1}, "shaders_are_supported: Illegal argument count"},
        {"texture_set_stage", {0}, "texture_set_stage: Illegal argument count"},
        {"texture_set_stage", {0, text}, "Illegal argument type"},
    };
    for (const Case& c : cases) {
        Call(c.builtin, c.args);
        std::string error = TakeError();
        // The newlines on both sides make the message match a whole line, so a bare "Illegal
        // argument type" would not pass if a builtin's name stood before it.
        EXPECT_THAT(error, ::testing::HasSubstr(std::string("\n") + c.message + "\n")) << c.builtin;
        EXPECT_THAT(error, ::testing::Not(::testing::HasSubstr("FATAL"))) << c.builtin;
    }
}

TEST_F(ShaderBuiltins, AnInvalidShaderReportsItsTextAsFatalWhenSet) {
    // Handle 0 exists, so a shader that failed to build answers 0 here and raises no handle error.
    // The failure is reported when the shader is set.
    EXPECT_EQ(Call("shader_is_compiled", {0}), 0.0);
    Call("shader_set", {0});
    std::string error = TakeError();
    // The recording device claims shaders but builds none and says nothing.
    EXPECT_THAT(error,
                ::testing::HasSubstr(
                    "FATAL ERROR in Vertex Shader compilation\n\nShaderName: a\n\n\nD3DXCompile failed - result\n"));
}

TEST_F(ShaderBuiltins, CornerIdsAreSwitchedByTheGraphicsRow) {
    Call("shader_enable_corner_id", {1});
    EXPECT_TRUE(Shader_CornerIds());
    // The switch is global state, so the last call also leaves it off for later tests.
    Call("shader_enable_corner_id", {0});
    EXPECT_FALSE(Shader_CornerIds());
}

}  // namespace
