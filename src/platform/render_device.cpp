// Helpers shared by every device: vertex sizes, primitive counts and the
// attribute table.
#include "platform/render_device.h"

#include "platform/vertex_attributes.h"

namespace gfx {

// One row per vertex attribute: name, usage, usage index, location. The locations run from 0 to 14
// in row order, and the array size is tied to VERTEX_ATTRIBUTE_COUNT, so a new attribute needs
// both changed together.
const VertexAttribute kVertexAttributes[VERTEX_ATTRIBUTE_COUNT - 1] = {
    {"tl_Position", DECLUSAGE_POSITION, 0, 0},
    {"tl_Colour", DECLUSAGE_COLOR, 0, 1},
    {"tl_Normal", DECLUSAGE_NORMAL, 0, 2},
    {"tl_TextureCoord0", DECLUSAGE_TEXCOORD, 0, 3},
    {"tl_TextureCoord1", DECLUSAGE_TEXCOORD, 1, 4},
    {"tl_TextureCoord2", DECLUSAGE_TEXCOORD, 2, 5},
    {"tl_TextureCoord3", DECLUSAGE_TEXCOORD, 3, 6},
    {"tl_TextureCoord4", DECLUSAGE_TEXCOORD, 4, 7},
    {"tl_TextureCoord5", DECLUSAGE_TEXCOORD, 5, 8},
    {"tl_TextureCoord6", DECLUSAGE_TEXCOORD, 6, 9},
    {"tl_TextureCoord7", DECLUSAGE_TEXCOORD, 7, 10},
    {"tl_BlendWeight", DECLUSAGE_BLENDWEIGHT, 0, 11},
    {"tl_BlendIndices", DECLUSAGE_BLENDINDICES, 0, 12},
    {"tl_Tangent", DECLUSAGE_TANGENT, 0, 13},
    {"tl_Binormal", DECLUSAGE_BINORMAL, 0, 14},
};

// Usage and index must both match: TEXCOORD with index 2 gives 5, while COLOR with index 1 has no
// row and gives -1.
int VertexAttributeLocation(uint8_t usage, uint8_t usageIndex) {
    for (const VertexAttribute& a : kVertexAttributes) {
        if (a.usage == usage && a.usageIndex == usageIndex) return a.location;
    }
    return -1;
}

// Adds up the parts whose bits are set: XYZRHW, DIFFUSE and TEX1 give 16 + 4 + 8 = 28. Other bits
// add nothing.
uint32_t FVFVertexSize(uint32_t fvf) {
    uint32_t size = 0;
    if ((fvf & FVF_XYZ) != 0) size += 12;
    if ((fvf & FVF_XYZRHW) != 0) size += 16;
    if ((fvf & FVF_NORMAL) != 0) size += 12;
    if ((fvf & FVF_DIFFUSE) != 0) size += 4;
    if ((fvf & FVF_TEX1) != 0) size += 8;
    return size;
}

// Leftover vertices that do not complete a primitive are dropped: 8 vertices of a triangle list
// give 2.
uint32_t PrimitiveCount(PrimitiveType type, uint32_t n) {
    switch (type) {
        case PRIM_POINTLIST:
            return n;
        case PRIM_LINELIST:
            return n / 2;
        case PRIM_LINESTRIP:
            // The guard keeps the unsigned subtraction from wrapping to a huge count when n is 0.
            return n >= 1 ? n - 1 : 0;
        case PRIM_TRIANGLELIST:
            return n / 3;
        case PRIM_QUADLIST:
            return n / 4;
        case PRIM_TRIANGLESTRIP:
        case PRIM_TRIANGLEFAN:
            return n >= 2 ? n - 2 : 0;
    }
    return 0;
}

// The reverse of PrimitiveCount: 4 triangles of a strip need 6 vertices, and 6 vertices give 4
// again.
uint32_t VertexCountFor(PrimitiveType type, uint32_t primitives) {
    switch (type) {
        case PRIM_POINTLIST:
            return primitives;
        case PRIM_LINELIST:
            return primitives * 2;
        case PRIM_LINESTRIP:
            return primitives + 1;
        case PRIM_TRIANGLELIST:
            return primitives * 3;
        case PRIM_QUADLIST:
            return primitives * 4;
        case PRIM_TRIANGLESTRIP:
        case PRIM_TRIANGLEFAN:
            return primitives + 2;
    }
    return 0;
}

}  // namespace gfx
