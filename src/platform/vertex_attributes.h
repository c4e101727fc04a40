// Where vertex attributes sit: one fixed location per usage, and the name the
// programs see it under. The fixed-function programs, the built-in layouts,
// user vertex formats and game shaders all bind by this table, so any
// program can draw any layout.
#pragma once

#include <cstdint>

namespace gfx {

struct VertexAttribute {
    const char* name;
    uint8_t usage;  // DeclUsage
    uint8_t usageIndex;
    uint8_t location;
};

constexpr int VERTEX_ATTRIBUTE_COUNT = 16;

// Location 0 position, 1 colour, 2 normal, 3..10 texture coordinates 0..7,
// then blend weight, blend indices, tangent, binormal, point size.
extern const VertexAttribute kVertexAttributes[VERTEX_ATTRIBUTE_COUNT - 1];
constexpr int kVertexAttributeEntries = VERTEX_ATTRIBUTE_COUNT - 1;

// The location of a usage and index; -1 when the table has none.
int VertexAttributeLocation(uint8_t usage, uint8_t usageIndex);

}  // namespace gfx
