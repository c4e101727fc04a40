// Game shaders on the OpenGL device in an offscreen window: builder-style
// SHDR records compiled as GLSL, uniforms set through the builtins and read
// back from the linked program, and pixels drawn through them.
#include "shader_test_util.h"

using namespace shader_test;

namespace {

// The vector stands on the left, which makes GLSL treat it as a row and gives the same result as
// transpose(M) * v. A type 1 shader therefore lands where type 2 does only if its matrices are
// uploaded transposed.
const char* const kVertexType1 = R"(#version 330 core
in vec3 tl_Position;
in vec4 tl_Colour;
in vec2 tl_TextureCoord0;
uniform mat4 tl_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = vec4(tl_Position, 1.0) * tl_Matrices[4];
    v_colour = tl_Colour;
    v_uv = tl_TextureCoord0;
}
)";

// The vector stands on the right, so this form needs the matrices as they are given. Apart from
// that product the text equals the type 1 shader.
const char* const kVertexType2 = R"(#version 330 core
in vec3 tl_Position;
in vec4 tl_Colour;
in vec2 tl_TextureCoord0;
uniform mat4 tl_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = tl_Matrices[4] * vec4(tl_Position, 1.0);
    v_colour = tl_Colour;
    v_uv = tl_TextureCoord0;
}
)";

// Ignores the vertex colour and the texture, so a drawn pixel shows the uniform's value directly.
const char* const kUniformColour = R"(#version 330 core
uniform vec4 u_colour;
out vec4 fragColour;
void main() { fragColour = u_colour; }
)";

const char* const kVertexColour = R"(#version 330 core
in vec4 v_colour;
out vec4 fragColour;
void main() { fragColour = v_colour; }
)";

// Inverts the product of texel and vertex colour and keeps its alpha: a red texel (1, 0, 0) under
// a white vertex becomes cyan (0, 1, 1).
const char* const kInvert = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D tl_BaseTexture;
out vec4 fragColour;
void main() {
    vec4 c = texture(tl_BaseTexture, v_uv) * v_colour;
    fragColour = vec4(1.0 - c.rgb, c.a);
}
)";

// Uniforms of every shape the setters must reach, and a name that also
// exists with an underscore in front.
const char* const kManyUniforms = R"(#version 330 core
uniform vec4 u_colour;
uniform vec2 u_pair;
uniform float u_one;
uniform int u_count;
uniform bool u_flag;
uniform vec3 u_list[3];
uniform mat4 u_mats[2];
uniform mat3 u_m3;
uniform float speed;
uniform float _speed;
uniform sampler2D u_first;
uniform sampler2D u_second;
out vec4 fragColour;
void main() {
    vec4 c = u_colour + vec4(u_pair, u_one, float(u_count)) + vec4(u_list[0] + u_list[1] + u_list[2], 0.0);
    c += u_mats[0][0] + u_mats[1][3] + vec4(u_m3[2], 0.0) + vec4(speed + _speed);
    c += texture(u_first, vec2(0.5)) + texture(u_second, vec2(0.5));
    fragColour = u_flag ? c : -c;
}
)";

// The declarations are valid and the fault lies in main, so the vertex text paired with it
// compiles and the error belongs to the fragment stage.
const char* const kBroken = R"(#version 330 core
out vec4 fragColour;
void main() { fragColour = vec4(1.0) this is not GLSL }
)";

class ShaderGL : public GLFixture {
protected:
    // The ASSERT in here ends Load alone and not the test that called it, so after a failed load
    // the test runs on and fails again at its next check.
    void Load(const std::vector<ShdrRecord>& records) {
        std::vector<const ShdrRecord*> pointers;
        for (const ShdrRecord& r : records)
            pointers.push_back(&r);
        image_ = BuildShdr(pointers);
        ASSERT_TRUE(image_.Load());
    }
    void TearDown() override {
        GLFixture::TearDown();
        Shader_FreeAll();
    }
    // The values the applied shader's uniform holds now.
    std::vector<float> Read(int32_t uniform, size_t count) {
        // The fill of -99 tells a value that was not written from one that reads back as 0.
        std::vector<float> out(count, -99.0f);
        CShader* s = Shader_Applied();
        EXPECT_NE(s, nullptr);
        // EXPECT_NE does not stop the function, so this return keeps the null pointer from being
        // used. Read works on the applied shader, so it belongs between shader_set and
        // shader_reset.
        if (s == nullptr || s->m_program == nullptr) return out;
        EXPECT_TRUE(GR_D3D_Device()->ReadShaderUniform(s->m_program->device, static_cast<uint32_t>(uniform), out.data(),
                                                       static_cast<uint32_t>(count)));
        return out;
    }
    // The result is an index into the program's own uniform list, not an OpenGL location, and -1
    // when the name is unknown.
    int32_t Uniform(int shader, const char* name) {
        return static_cast<int32_t>(Call("shader_get_uniform", {shader, Value::String(name)}));
    }

    ShdrImage image_;
};

TEST_F(ShaderGL, AUniformColourDrawsThroughBothMatrixConventions) {
    // The first record names one attribute and the second names none, yet both must draw, so the
    // attribute list need not be complete.
    Load({{"type1", 1, kVertexType1, kUniformColour, {"tl_Position"}, -1},
          {"type2", 2, kVertexType2, kUniformColour, {}, -1}});
    ASSERT_EQ(Call("shader_is_compiled", {0}), 1.0) << Shader_Get(0)->m_errorText;
    ASSERT_EQ(Call("shader_is_compiled", {1}), 1.0);
    std::vector<uint32_t> pictures[2];
    for (int s = 0; s < 2; ++s) {
        // The clear keeps the first shader's box from passing as the second's.
        Draw_Clear(0xFF000000u);
        Call("shader_set", {s});
        Call("shader_set_uniform_f", {Uniform(s, "u_colour"), 0.0, 1.0, 0.0, 1.0});
        // The view is shifted, so the projection (not the identity) places the box.
        GR_D3D_SetView(8, 4, kWidth, kHeight, 0);
        Draw_Rectangle(10, 10, 19, 14, false);
        pictures[s] = Pixels();
        Call("shader_reset", {});
        // The view goes back to the origin before the next round clears and draws.
        GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
    }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The view's offset is subtracted from the box: x runs from 10 - 8 = 2 to 19 - 8 = 11
            // and y from 10 - 4 = 6 to 14 - 4 = 10, both ends included.
            const bool inside = x >= 2 && x <= 11 && y >= 6 && y <= 10;
            EXPECT_EQ(At(pictures[0], x, y), inside ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
        }
    // The loop checked the first picture alone, so this equality is what checks type 2.
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(ShaderGL, AnInvertingPixelShaderInvertsTheTextureAndColour) {
    Load({{"invert", 1, kVertexType1, kInvert, {}, -1}});
    ASSERT_EQ(Call("shader_is_compiled", {0}), 1.0) << Shader_Get(0)->m_errorText;
    Call("shader_set", {0});
    // Base-texture sampler found: the batch binds at its unit.
    EXPECT_EQ(Call("shader_get_sampler_index", {0, Value::String("tl_BaseTexture")}), 0.0);
    // Colour arguments hold red in the low byte while pixels read back hold it in bits 16 to 23,
    // so 0x0000FF here is 0xFFFF0000 below.
    Draw_RectangleColour(0, 0, 9, 9, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, false);
    Call("shader_reset", {});
    Draw_RectangleColour(20, 0, 29, 9, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, false);
    std::vector<uint32_t> p = Pixels();
    // No texture bound to the base stage samples (0, 0, 0, 1): red x 0
    // inverted is white; the fixed pipeline draws the red itself.
    EXPECT_EQ(At(p, 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(At(p, 25, 5), 0xFFFF0000u);
    // x = 15 lies between the two boxes, which end at 9 and start at 20, so it keeps the
    // background.
    EXPECT_EQ(At(p, 15, 5), 0xFF000000u);
}

// The short name of the first texture coordinate.
const char* const kVertexShortNames = R"(#version 330 core
in vec3 tl_Position;
in vec4 tl_Colour;
in vec2 tl_TexCoord0;
uniform mat4 tl_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = vec4(tl_Position, 1.0) * tl_Matrices[4];
    v_colour = tl_Colour;
    v_uv = tl_TexCoord0;
}
)";

TEST_F(ShaderGL, AnInvertingShaderInvertsATexturedQuadsPixels) {
    // The two shaders differ in the name they give the texture coordinate. Both must receive the
    // same data from one vertex buffer.
    Load({{"long", 1, kVertexType1, kInvert, {}, -1},
          {"short", 1, kVertexShortNames, kInvert, {"tl_Position", "tl_Colour", "tl_TexCoord0"}, -1}});
    // A 2 x 2 picture: red, green / blue, white.
    const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    D3DImageInfo info;
    D3DTexture* record = D3DTexture_CreateFromPixels(pixels, 2, 2, &info);
    ASSERT_NE(record, nullptr);
    int32_t slot = GR_Texture_AddExisting(record, 2, 2);
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    Call("vertex_format_add_textcoord", {});
    int32_t format = static_cast<int32_t>(Call("vertex_format_end", {}));
    int32_t vb = static_cast<int32_t>(Call("vertex_create_buffer", {}));
    Call("vertex_begin", {vb, format});
    // Six vertices as two triangles, each with x, y, u, v. They cover 8 x 8 pixels and the whole
    // picture once.
    const float quad[6][4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}, {8, 0, 1, 0}, {8, 8, 1, 1}, {0, 8, 0, 1}};
    for (const auto& v : quad) {
        Call("vertex_position", {vb, v[0], v[1]});
        // A white vertex colour leaves the texel unchanged, so the result is the exact inverse of
        // the picture.
        Call("vertex_colour", {vb, 0xFFFFFF, 1.0});
        Call("vertex_texcoord", {vb, v[2], v[3]});
    }
    Call("vertex_end", {vb});
    for (int shader = 0; shader < 2; ++shader) {
        Draw_Clear(0xFF000000u);
        Call("shader_set", {shader});
        Call("vertex_submit", {vb, 4, slot});
        // One texel covers 4 x 4 pixels, so the points at 1 and 6 lie well away from the seams at
        // 4, where filtering could mix neighbours.
        std::vector<uint32_t> p = Pixels();
        EXPECT_EQ(At(p, 1, 1), 0xFF00FFFFu) << shader;  // red -> cyan
        EXPECT_EQ(At(p, 6, 1), 0xFFFF00FFu) << shader;  // green -> magenta
        EXPECT_EQ(At(p, 1, 6), 0xFFFFFF00u) << shader;  // blue -> yellow
        EXPECT_EQ(At(p, 6, 6), 0xFF000000u) << shader;  // white -> black
        Call("shader_reset", {});
    }
    GR_Texture_Free(slot);
}

TEST_F(ShaderGL, UniformsAreSetRegisterByRegisterAndReadBack) {
    Load({{"many", 2, kVertexType2, kManyUniforms, {}, -1}});
    ASSERT_EQ(Call("shader_is_compiled", {0}), 1.0) << Shader_Get(0)->m_errorText;
    Call("shader_set", {0});
    // One register: the values past the count are 0.
    int32_t colour = Uniform(0, "u_colour");
    Call("shader_set_uniform_f", {colour, 1.0, 2.0});
    EXPECT_THAT(Read(colour, 4), ::testing::ElementsAre(1.0f, 2.0f, 0.0f, 0.0f));
    // u_pair has two components, so the third value is dropped.
    Call("shader_set_uniform_f", {Uniform(0, "u_pair"), 3.0, 4.0, 5.0});
    EXPECT_THAT(Read(Uniform(0, "u_pair"), 2), ::testing::ElementsAre(3.0f, 4.0f));
    // Integers convert to floats and back.
    Call("shader_set_uniform_i", {Uniform(0, "u_one"), 7});
    EXPECT_THAT(Read(Uniform(0, "u_one"), 1), ::testing::ElementsAre(7.0f));
    // A real set on an int loses its fraction: 9.75 becomes 9 and is not rounded to 10.
    Call("shader_set_uniform_f", {Uniform(0, "u_count"), 9.75});
    EXPECT_THAT(Read(Uniform(0, "u_count"), 1), ::testing::ElementsAre(9.0f));
    // A bool keeps no number: 5 is stored as true and reads back as 1.
    Call("shader_set_uniform_i", {Uniform(0, "u_flag"), 5});
    EXPECT_THAT(Read(Uniform(0, "u_flag"), 1), ::testing::ElementsAre(1.0f));
    // An array of vec3: rows of three, padded to a register each.
    Call("shader_set_uniform_f_array", {Uniform(0, "u_list"), Value::Row({1, 2, 3, 4, 5, 6, 7})});
    // Seven values fill the rows 1 2 3, 4 5 6 and 7 0 0. The last row is completed with zeros, and
    // the padding of the registers does not show in what is read back.
    EXPECT_THAT(Read(Uniform(0, "u_list"), 9), ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 0, 0));
    // 40 reals set two matrices (32 values); type 2 keeps them as given,
    // so the first 16 are the first matrix's columns.
    std::vector<double> forty;
    for (int i = 0; i < 40; ++i)
        forty.push_back(i + 1);
    int32_t mats = Uniform(0, "u_mats");
    // Forty values are two and a half matrices. The 8 left over are ignored and raise no error.
    Call("shader_set_uniform_matrix_array", {mats, Value::Row(forty)});
    std::vector<float> m = Read(mats, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(m[static_cast<size_t>(i)], static_cast<float>(i + 1)) << i;
    // A mat3 from nine values: three registers of three.
    Call("shader_set_uniform_f_array", {Uniform(0, "u_m3"), Value::Row({1, 2, 3, 4, 5, 6, 7, 8, 9})});
    EXPECT_THAT(Read(Uniform(0, "u_m3"), 9), ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
    // The fraction is cut toward zero, so -2.5 gives -2 and not -3, and the missing third
    // component is 0.
    Call("shader_set_uniform_i_array", {Uniform(0, "u_list"), Value::Row({9.9, -2.5})});
    EXPECT_THAT(Read(Uniform(0, "u_list"), 3), ::testing::ElementsAre(9, -2, 0));
}

TEST_F(ShaderGL, TypeOneTransposesSquareMatrices) {
    // The text multiplies in the type 2 manner but the record says type 1. The record's type
    // decides whether a matrix is transposed.
    Load({{"many", 1, kVertexType2, kManyUniforms, {}, -1}});
    Call("shader_set", {0});
    std::vector<double> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(i);
    int32_t mats = Uniform(0, "u_mats");
    Call("shader_set_uniform_matrix_array", {mats, Value::Row(sixteen)});
    // m[1] is column 0, row 1 and must be 4, the first value of the second row given. Untransposed
    // it would be 1.
    std::vector<float> m = Read(mats, 16);
    // Column c of the GLSL matrix is row c of the values given.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(m[static_cast<size_t>(c * 4 + r)], static_cast<float>(r * 4 + c)) << c << "," << r;
    // shader_set_uniform_matrix takes the world matrix, transposed alike.
    const float world[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, world);
    Call("shader_set_uniform_matrix", {mats});
    m = Read(mats, 16);
    // world[4] is 5 and moves to m[1], while world[1] is 2 and moves to m[4].
    EXPECT_EQ(m[1], 5.0f);
    EXPECT_EQ(m[4], 2.0f);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, kIdentity);
}

TEST_F(ShaderGL, NamesWithAnUnderscoreComeFirstAndSamplersTakeUnitsInOrder) {
    Load({{"many", 2, kVertexType2, kManyUniforms, {}, -1}});
    CShader* s = Shader_Get(0);
    int32_t found = Uniform(0, "speed");
    ASSERT_GE(found, 0);
    // The program has both speed and _speed, and asking for "speed" yields the one with the
    // underscore.
    EXPECT_STREQ(s->m_program->uniforms[found].name, "_speed");
    EXPECT_EQ(Uniform(0, "nothing"), -1.0);
    double first = Call("shader_get_sampler_index", {0, Value::String("u_first")});
    double second = Call("shader_get_sampler_index", {0, Value::String("u_second")});
    // The order in which the driver lists the two samplers is not fixed, so the test asks just
    // that units 0 and 1 are both used.
    EXPECT_EQ(std::min(first, second), 0.0);
    EXPECT_EQ(std::max(first, second), 1.0);
    // A sampler on unit 0 is not thereby the base texture. That takes the name tl_BaseTexture,
    // which this program lacks.
    EXPECT_EQ(s->m_baseTextureSampler, -1);
}

TEST_F(ShaderGL, ABuiltInMatricesUniformFollowsMatrixChanges) {
    Load({{"type2", 2, kVertexType2, kUniformColour, {}, -1}});
    Call("shader_set", {0});
    int32_t u = Shader_Get(0)->m_uMatrices;
    ASSERT_GE(u, 0);
    // A scale of 2 and 3 with the translation 5, 6 in the last row. It is not symmetric, so a
    // wrong transpose would show.
    const float world[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    // The matrix changes while the shader is already set, and the uniform must follow without a
    // draw or a second shader_set.
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, world);
    // Five matrices of 16 floats make 80, and the third of them starts at 2 * 16 = 32.
    std::vector<float> m = Read(u, 80);
    // tl_Matrices[2] is the world matrix, kept as given for type 2.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[static_cast<size_t>(32 + i)], world[i]) << i;
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, kIdentity);
}

TEST_F(ShaderGL, ACompileErrorIsKeptAndReportedWhenTheShaderIsSet) {
    // The first record fails in its pixel text and the second in its vertex text, which gives
    // m_errorKind 1 and 0 below.
    Load({{"bad", 1, kVertexType1, kBroken, {}, -1},
          {"badvs", 1, "#version 330 core\nvoid main() { x }\n", kUniformColour, {}, -1}});
    EXPECT_EQ(Call("shader_is_compiled", {0}), 0.0);
    EXPECT_EQ(Call("shader_is_compiled", {1}), 0.0);
    EXPECT_EQ(Shader_Get(0)->m_errorKind, 1);
    EXPECT_EQ(Shader_Get(1)->m_errorKind, 0);
    // The driver's log names the line of the game's own text.
    EXPECT_THAT(Shader_Get(1)->m_errorText, ::testing::HasSubstr("0:2"));
    // Drops what loading left behind, so the text taken next comes from shader_set.
    TakeError();
    Call("shader_set", {0});
    std::string text = TakeError();
    EXPECT_THAT(text, ::testing::HasSubstr("FATAL ERROR in Fragment Shader compilation\n\nShaderName: bad"));
    // The report must carry the whole stored log, not just the heading with the shader's name.
    EXPECT_THAT(text, ::testing::HasSubstr(Shader_Get(0)->m_errorText));
    Call("shader_set", {1});
    EXPECT_THAT(TakeError(), ::testing::HasSubstr("FATAL ERROR in Vertex Shader compilation\n\nShaderName: badvs"));
}

TEST_F(ShaderGL, ARecordWithoutBothTextsIsAnInvalidShader) {
    // The empty vertex text counts as missing, so the valid pixel text alone does not make a
    // program.
    Load({{"novertex", 1, "", kUniformColour, {}, -1}});
    EXPECT_EQ(Call("shader_is_compiled", {0}), 0.0);
    EXPECT_STREQ(Shader_Get(0)->m_errorText, "Invalid shader");
    // This answer concerns the device and stays 1 although the loaded shader is invalid.
    EXPECT_EQ(Call("shaders_are_supported", {}), 1.0);
}

TEST_F(ShaderGL, TextureStagesBindOnlyFromZeroToEight) {
    const uint32_t pixels[1] = {0xFFFF0000u};
    D3DImageInfo info;
    int32_t slot = GR_Texture_AddExisting(D3DTexture_CreateFromPixels(pixels, 1, 1, &info), 1, 1);
    // The picture is one pixel wide, so a texel is 1 / 1 = 1. A handle of -1 gives the same
    // answer.
    EXPECT_EQ(Call("texture_get_texel_width", {slot}), 1.0);
    EXPECT_EQ(Call("texture_get_texel_width", {-1}), 1.0);
    // Stages 9 and -1 lie outside the range and are passed over silently, as the empty error text
    // below confirms.
    Call("texture_set_stage", {9, slot});
    Call("texture_set_stage", {-1, slot});
    Call("texture_set_stage", {8, slot});
    EXPECT_EQ(TakeError(), "");
    // A string is refused even when it spells a number.
    Call("texture_set_stage", {Value::String("0"), slot});
    EXPECT_THAT(TakeError(), ::testing::HasSubstr("Illegal argument type"));
    GR_Texture_Free(slot);
}

}  // namespace

namespace {

const char* const kSampleOther = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_other;
out vec4 fragColour;
void main() { fragColour = texture(u_other, v_uv); }
)";

const char* const kSampleBase = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D tl_BaseTexture;
out vec4 fragColour;
void main() { fragColour = texture(tl_BaseTexture, v_uv); }
)";

TEST_F(ShaderGL, WithoutABaseTextureTheBatchBindsItsTextureNowhere) {
    Load({{"other", 1, kVertexType1, kSampleOther, {}, -1}, {"base", 1, kVertexType1, kSampleBase, {}, -1}});
    // One pixel each, so the colour drawn tells which texture was sampled whatever the coordinates
    // are.
    const uint32_t red[1] = {0xFFFF0000u}, green[1] = {0xFF00FF00u};
    D3DImageInfo info;
    int32_t redSlot = GR_Texture_AddExisting(D3DTexture_CreateFromPixels(red, 1, 1, &info), 1, 1);
    int32_t greenSlot = GR_Texture_AddExisting(D3DTexture_CreateFromPixels(green, 1, 1, &info), 1, 1);
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_textcoord", {});
    int32_t format = static_cast<int32_t>(Call("vertex_format_end", {}));
    int32_t vb = static_cast<int32_t>(Call("vertex_create_buffer", {}));
    Call("vertex_begin", {vb, format});
    // Four corners in strip order, left then right for each row, unlike the six vertices of a
    // triangle list.
    const float strip[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    for (const auto& v : strip) {
        Call("vertex_position", {vb, v[0], v[1]});
        Call("vertex_texcoord", {vb, 0.5, 0.5});
    }
    Call("vertex_end", {vb});

    Call("shader_set", {0});
    // All bits set stands for no stage: the shader has no base sampler, so the batch must not bind
    // the submitted texture.
    EXPECT_EQ(GR_Batch.baseStage, 0xFFFFFFFFu);
    Call("texture_set_stage", {0, redSlot});
    // Green is submitted but red was put on stage 0 by hand. If the batch still bound its texture
    // there, the pixel would be green.
    Call("vertex_submit", {vb, 5, greenSlot});
    EXPECT_EQ(At(Pixels(), 4, 4), 0xFFFF0000u);

    Call("shader_set", {1});
    EXPECT_EQ(GR_Batch.baseStage, 0u);
    // With a base sampler the submitted green replaces the red on stage 0.
    Call("vertex_submit", {vb, 5, greenSlot});
    EXPECT_EQ(At(Pixels(), 4, 4), 0xFF00FF00u);
    Call("shader_reset", {});
    // Without a shader the batch goes back to binding at stage 0.
    EXPECT_EQ(GR_Batch.baseStage, 0u);
    GR_Texture_Free(redSlot);
    GR_Texture_Free(greenSlot);
}

}  // namespace

namespace {

// The uniforms all take part in the output, since a linker may drop one that does not and its
// index would then be -1.
const char* const kLightsPixel = R"(#version 330 core
uniform vec4 tl_AmbientColour;
uniform vec4 tl_Lights_Colour[8];
uniform vec4 tl_Lights_Direction[8];
uniform vec4 tl_Lights_PosRange[8];
uniform bool tl_LightingEnabled;
out vec4 fragColour;
void main() {
    fragColour = tl_AmbientColour + tl_Lights_Colour[7] + tl_Lights_Direction[0] + tl_Lights_PosRange[3];
    if (tl_LightingEnabled) fragColour = vec4(0.0);
}
)";

void TestLights(ShaderLightTable* out) {
    std::memset(out, 0, sizeof(*out));
    // Alpha is the high byte and red the low one, so the shader receives 0x20, 0x40, 0xFF, 0x80
    // over 255 in that order.
    out->ambient = 0x80FF4020u;
    // Four floats belong to a light. Index 31 = 7 * 4 + 3 is the last component of light 7, and 12
    // = 3 * 4 in posRange is the first of light 3.
    out->colour[31] = 0.5f;
    out->direction[1] = 0.25f;
    out->posRange[12] = 2.0f;
}

TEST_F(ShaderGL, TheLightTableFeedsTheBuiltInUniforms) {
    Load({{"lights", 2, kVertexType2, kLightsPixel, {}, -1}});
    ASSERT_EQ(Call("shader_is_compiled", {0}), 1.0) << Shader_Get(0)->m_errorText;
    // The source must be in place before shader_set, which fills the built-in uniforms from it.
    // The previous one is kept and put back below, because the setting outlives this shader.
    ShaderLightSource previous = Shader_SetLightSource(TestLights);
    Call("shader_set", {0});
    CShader* s = Shader_Get(0);
    EXPECT_THAT(Read(s->m_uAmbientColour, 4),
                ::testing::ElementsAre(0x20 / 255.0f, 0x40 / 255.0f, 1.0f, 0x80 / 255.0f));
    EXPECT_EQ(Read(s->m_uLightsColour, 32)[31], 0.5f);
    EXPECT_EQ(Read(s->m_uLightsDirection, 32)[1], 0.25f);
    EXPECT_EQ(Read(s->m_uLightsPosRange, 32)[12], 2.0f);
    // Zero comes from the memset in TestLights, which sets no lighting flag.
    EXPECT_THAT(Read(s->m_uLightingEnabled, 1), ::testing::ElementsAre(0.0f));
    Call("shader_reset", {});
    Shader_SetLightSource(previous);
    // Until the 3-D lights fill it, the table is zeros.
    Call("shader_set", {0});
    EXPECT_THAT(Read(s->m_uAmbientColour, 4), ::testing::ElementsAre(0, 0, 0, 0));
}

TEST_F(ShaderGL, ClearingTheTargetSetsTheShaderAsideAndBack) {
    Load({{"type2", 2, kVertexType2, kUniformColour, {}, -1}});
    Call("shader_set", {0});
    Call("shader_set_uniform_f", {Uniform(0, "u_colour"), 0.0, 1.0, 0.0, 1.0});
    Draw_Clear(0xFF0000FFu);
    // The uniform colour is green, so red here shows that the clear did not go through the shader.
    EXPECT_EQ(At(Pixels(), 30, 30), 0xFFFF0000u);
    EXPECT_EQ(Shader_Applied(), Shader_Get(0));
    Draw_Rectangle(0, 0, 3, 3, false);
    // The uniform was set before the clear and not again, so green shows that its value survived
    // along with the shader.
    EXPECT_EQ(At(Pixels(), 1, 1), 0xFF00FF00u);
}

}  // namespace
