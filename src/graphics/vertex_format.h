// User vertex formats: the layouts scripts describe with vertex_format_begin,
// vertex_format_add_* and vertex_format_end. A finished format has an id
// (table slot | 0x1000000) accepted wherever a built-in vertex size is, a
// stride and a device declaration. Main thread only.
#pragma once

#include <cstdint>

#include "platform/render_device.h"

constexpr int32_t VERTEX_FORMAT_ID_BASE = 0x1000000;
constexpr int32_t VERTEX_FORMAT_MAX_ELEMENTS = 32;

// Element types and the usages the add builtins use.
constexpr int32_t VF_TYPE_FLOAT1 = 1, VF_TYPE_FLOAT2 = 2, VF_TYPE_FLOAT3 = 3, VF_TYPE_FLOAT4 = 4, VF_TYPE_COLOUR = 5,
                  VF_TYPE_UBYTE4 = 6;
constexpr int32_t VF_USAGE_POSITION = 1, VF_USAGE_COLOUR = 2, VF_USAGE_NORMAL = 3, VF_USAGE_TEXCOORD = 4;

struct VertexFormatElement {
    int32_t offset;
    int32_t type;
    int32_t usage;
    uint32_t bit;
};
static_assert(sizeof(VertexFormatElement) == 16);

// Bytes of an element type (0 for an unknown one).
int32_t VertexFormat_TypeSize(int32_t type);

class CVertexFormat {
public:
    int32_t m_id = -1;
    int32_t m_elementCount = 0;
    VertexFormatElement* m_elements = nullptr;
    gfx::DeviceVertexDeclaration* m_declaration = nullptr;
    uint32_t m_usageMask = 0;
    int32_t m_stride = 0;
    // The key the vertex batch knows this record by (bit 24 set, never that
    // of another live record), so that a deleted format whose slot a new one
    // took still draws the buffers written with it.
    int32_t m_layoutKey = 0;
    // Vertex buffers holding the format; a deleted format lives until none does.
    int32_t m_uses = 0;
    bool m_deleted = false;

    // Appends an element; returns the new stride.
    int32_t AddElement(int32_t type, int32_t usage, uint32_t bit);
    // Reverses the bytes of the multi-byte components of count vertices from
    // offset, positions taken modulo wrapSize when wrap is set.
    void SwapByteOrder(uint8_t* vertices, int32_t count, int32_t offset, int32_t wrapSize, bool wrap) const;
};

// The format with that id, or null (the slot may be empty).
CVertexFormat* VertexFormat_Get(int32_t id);
// A live record by its layout key (deleted ones included), or null.
CVertexFormat* VertexFormat_FromLayoutKey(int32_t key);
void VertexFormat_Register(CVertexFormat* format);
void VertexFormat_CreateDeclaration(CVertexFormat* format);
void VertexFormat_ReleaseDeclaration(CVertexFormat* format);
void VertexFormat_Destroy(CVertexFormat* format);
// Every format, deleted ones still held by buffers too; the caller frees
// those buffers first.
void VertexFormat_FreeAll();
// Frees the formats no buffer holds; the others leave the table and live on
// as deleted ones.
void VertexFormat_FreeUnused();
// Drops the format in building.
void VertexFormat_ClearBuilding();
// At game end: no format in the table and none in building; formats that
// buffers still hold live on outside the table.
void VertexFormat_Reset();
int32_t VertexFormat_TableCount();
void VertexFormat_AddUse(CVertexFormat* format);
void VertexFormat_ReleaseUse(CVertexFormat* format);
// Deletes the format with that id (vertex_format_delete's step).
void VertexFormat_Delete(int32_t id);
// The batch's view of formats (stride and declaration by layout key).
void VertexFormat_InstallBatchLookup();
void VertexFormat_RegisterFunctions();
