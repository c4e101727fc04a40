// Vector sprites: a library of pre-triangulated shapes and bitmaps placed by
// frames with a matrix and a colour transform, some placements clipping the
// ones above them through the stencil buffer. The stored data is outside
// input: the reader checks every count, length and index against the bytes
// and the mesh it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/matrix_math.h"

// Coordinates are stored in twentieths of a pixel.
constexpr float VECTOR_SCALE = 0.05f;
// Bitmap sides and mask sides above this are refused.
constexpr uint32_t VECTOR_MAX_SIDE = 16384;
// The drawing work tables hold this many vertices; larger meshes are dropped.
constexpr uint32_t VECTOR_MAX_MESH_VERTICES = 65536;

enum VectorFillType : int32_t {
    VECTOR_FILL_NONE = 0,
    VECTOR_FILL_SOLID = 1,
    VECTOR_FILL_GRADIENT = 2,
    VECTOR_FILL_BITMAP = 3
};

struct VectorGradientStop {
    uint32_t ratio;
    uint32_t colour;  // 0xAARRGGBB
};

struct VectorFillStyle {
    int32_t type = VECTOR_FILL_NONE;
    uint32_t colour = 0;
    // 0 linear, 1 radial.
    uint32_t gradientKind = 0;
    // a, b, tx, c, d, ty.
    float matrix[6] = {1, 0, 0, 0, 1, 0};
    std::vector<VectorGradientStop> stops;
    uint32_t bitmapMode = 0;
    // Position of the bitmap item in the item list, -1 when none came before.
    int32_t bitmapItem = -1;
    int32_t texture = -1;
};

struct VectorMesh {
    int32_t fillStyle = -1;
    int32_t lineStyle = -1;
    // A mesh whose indices leave its vertices, or that has too many vertices,
    // is kept but never drawn.
    bool drawable = true;
    std::vector<float> fillVertices;  // x, y pairs
    std::vector<uint16_t> edgePairs;
    std::vector<uint16_t> fillTriangles;
    std::vector<float> lineVertices;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fillFringeEdges;
    std::vector<float> fillFringeOffsets;
    std::vector<uint16_t> lineFringeEdges;
    std::vector<float> lineFringeOffsets;
};

struct VectorSubShape {
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorMesh> meshes;
};

enum VectorItemType : int32_t { VECTOR_ITEM_NULL = 0, VECTOR_ITEM_SHAPE = 1, VECTOR_ITEM_BITMAP = 2 };

struct VectorItem {
    int32_t type = VECTOR_ITEM_NULL;
    uint32_t id = 0;
    std::vector<VectorSubShape> subShapes;
    // Bitmaps: the decoded pixels (0xAARRGGBB) until the texture is made.
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    int32_t texture = -1;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
};

struct VectorPlacement {
    bool draws = false;
    uint32_t item = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256};  // red, green, blue, alpha
    int32_t add[4] = {0, 0, 0, 0};
    Matrix4 matrix{};
};

struct VectorFrame {
    float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom in pixels
    std::vector<VectorPlacement> placements;
};

struct VectorSpriteData {
    uint32_t version = 4;
    std::vector<VectorItem> items;
    float bounds[4] = {0, 0, 0, 0};
    uint32_t maskWidth = 0;
    uint32_t maskHeight = 0;
    std::vector<VectorFrame> frames;
    std::vector<std::vector<uint8_t>> maskRuns;
};

// Reads the whole structure; false (and *why set) for data that does not
// hold together. Bitmaps are decoded here; textures are made later.
bool VectorData_Read(const uint8_t* data, size_t size, VectorSpriteData* out, const char** why);

// The colour of a gradient at a position 0..255 (clamped); 0 without stops.
uint32_t Vector_GradientColour(const VectorFillStyle& style, int32_t position);
// The pixels of a gradient's texture: 256 x 1 linear, 64 x 64 radial.
std::vector<uint32_t> Vector_GradientPixels(const VectorFillStyle& style, int32_t* width, int32_t* height);
// Truncation to an integer; values out of range (and NaN) give the
// integer's minimum, as the platform the data comes from converts them.
int32_t Vector_ToInt(float value);
// a - floor(a / b) * b for b > 0, a itself otherwise.
float Math_WrapFloat(float a, float b);
