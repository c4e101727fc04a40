/*
 * Holds the user vertex formats and decides when each one may be freed. A format has two numbers:
 * an id, which follows its table slot and can be used again, and a layout key, by which the batch
 * finds its stride and declaration. A format deleted while buffers still use it moves from the
 * table to a retired list, where only its key finds it, and is destroyed with its last use. The
 * batch is flushed before a declaration is released, since queued vertices may still need it.
 */
#include "graphics/vertex_format.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/vertex_batch.h"

namespace {

CVertexFormat** g_table = nullptr;
int32_t g_count = 0;
// Deleted formats that buffers still hold.
CVertexFormat** g_retired = nullptr;
int32_t g_retiredCount = 0;
// Counts through 24 bits and then starts again at 0, so a key can come up twice in a long run;
// KeyInUse guards against that.
int32_t g_nextKey = 0;

bool KeyInUse(int32_t key) {
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_table[i] != nullptr && g_table[i]->m_layoutKey == key) return true;
    }
    // Retired formats count as well, because buffers still draw with their keys. A shared key
    // would give such a buffer the wrong stride and declaration.
    for (int32_t i = 0; i < g_retiredCount; ++i) {
        if (g_retired[i]->m_layoutKey == key) return true;
    }
    return false;
}

// The key is kept apart from the id because slots are reused. If the format in slot 0 is deleted
// while a buffer holds it, the next one registered gets the same id but another key, and the old
// buffer goes on drawing with its own layout.
int32_t NewLayoutKey() {
    for (;;) {
        int32_t key = VERTEX_FORMAT_ID_BASE | (g_nextKey & 0xFFFFFF);
        g_nextKey = (g_nextKey + 1) & 0xFFFFFF;
        if (!KeyInUse(key)) return key;
    }
}

void Retire(CVertexFormat* format) {
    g_retired = MemoryManager_ReallocTyped(g_retired, sizeof(CVertexFormat*) * static_cast<size_t>(g_retiredCount + 1));
    g_retired[g_retiredCount++] = format;
}

void Unretire(CVertexFormat* format) {
    for (int32_t i = 0; i < g_retiredCount; ++i) {
        if (g_retired[i] == format) {
            // The last entry fills the gap, so the order of the list is not kept.
            g_retired[i] = g_retired[--g_retiredCount];
            return;
        }
    }
}

gfx::DeclUsage DeviceUsage(int32_t usage) {
    switch (usage) {
        case 2:
            return gfx::DECLUSAGE_COLOR;
        case 3:
            return gfx::DECLUSAGE_NORMAL;
        case 4:
            return gfx::DECLUSAGE_TEXCOORD;
        case 5:
        case 6:
            return gfx::DECLUSAGE_BLENDWEIGHT;
        case 7:
        case 8:
            return gfx::DECLUSAGE_TANGENT;
        case 9:
            return gfx::DECLUSAGE_BINORMAL;
        case 10:
            return gfx::DECLUSAGE_TESSFACTOR;
        case 11:
            return gfx::DECLUSAGE_POSITIONT;
        case 12:
            return gfx::DECLUSAGE_FOG;
        case 13:
            return gfx::DECLUSAGE_DEPTH;
        case 14:
            return gfx::DECLUSAGE_SAMPLE;
        // Usage numbers not named above count as position.
        default:
            return gfx::DECLUSAGE_POSITION;
    }
}

gfx::DeclType DeviceType(int32_t type) {
    switch (type) {
        case VF_TYPE_FLOAT2:
            return gfx::DECLTYPE_FLOAT2;
        case VF_TYPE_FLOAT3:
            return gfx::DECLTYPE_FLOAT3;
        case VF_TYPE_FLOAT4:
            return gfx::DECLTYPE_FLOAT4;
        case VF_TYPE_COLOUR:
            return gfx::DECLTYPE_D3DCOLOR;
        case VF_TYPE_UBYTE4:
            return gfx::DECLTYPE_UBYTE4;
        default:
            return gfx::DECLTYPE_FLOAT1;
    }
}

// An unknown key gives 0 here and null in DeclarationOfKey.
int32_t StrideOfKey(int32_t key) {
    CVertexFormat* f = VertexFormat_FromLayoutKey(key);
    return f != nullptr ? f->m_stride : 0;
}

gfx::DeviceVertexDeclaration* DeclarationOfKey(int32_t key) {
    CVertexFormat* f = VertexFormat_FromLayoutKey(key);
    return f != nullptr ? f->m_declaration : nullptr;
}

}  // namespace

int32_t VertexFormat_TypeSize(int32_t type) {
    static const int32_t kSizes[] = {0, 4, 8, 12, 16, 4, 4};
    return type >= 1 && type <= 6 ? kSizes[type] : 0;
}

// Appends one element right behind the earlier ones and returns the new stride. A float3, a colour
// and a float2 get offsets 0, 12 and 16 and a stride of 24. The checked writers tell elements
// apart by their bit, so each element needs one of its own.
int32_t CVertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit) {
    int32_t offset = 0;
    for (int32_t i = 0; i < m_elementCount; ++i)
        offset += VertexFormat_TypeSize(m_elements[i].type);
    ++m_elementCount;
    m_elements =
        MemoryManager_ReallocTyped(m_elements, sizeof(VertexFormatElement) * static_cast<size_t>(m_elementCount));
    m_elements[m_elementCount - 1] = {offset, type, usage, bit};
    m_usageMask |= bit;
    m_stride = offset + VertexFormat_TypeSize(type);
    return m_stride;
}

void CVertexFormat::SwapByteOrder(uint8_t* vertices, int32_t count, int32_t offset, int32_t wrapSize, bool wrap) const {
    if (vertices == nullptr || count <= 0 || (wrap && wrapSize <= 0)) return;
    // The position is wrapped for each byte, so a value may straddle the end of the ring: with a
    // wrapSize of 16, a float at 14 uses bytes 14, 15, 0 and 1.
    auto at = [&](int64_t position) -> uint8_t& { return vertices[wrap ? position % wrapSize : position]; };
    for (int32_t v = 0; v < count; ++v) {
        int64_t base = offset + static_cast<int64_t>(v) * m_stride;
        for (int32_t e = 0; e < m_elementCount; ++e) {
            const VertexFormatElement& el = m_elements[e];
            int32_t size = VertexFormat_TypeSize(el.type);
            // These elements keep their byte order; the others are reversed in groups of four
            // bytes, one float at a time.
            if (el.type == VF_TYPE_COLOUR || el.type == VF_TYPE_UBYTE4) continue;
            for (int32_t c = 0; c < size; c += 4) {
                int64_t p = base + el.offset + c;
                std::swap(at(p), at(p + 3));
                std::swap(at(p + 1), at(p + 2));
            }
        }
    }
}

CVertexFormat* VertexFormat_Get(int32_t id) {
    // Both ends are tested before the subtraction is used as an index. The slot of a deleted
    // format holds null, which is returned as it is.
    if (id < VERTEX_FORMAT_ID_BASE || id - VERTEX_FORMAT_ID_BASE >= g_count) return nullptr;
    return g_table[id - VERTEX_FORMAT_ID_BASE];
}

CVertexFormat* VertexFormat_FromLayoutKey(int32_t key) {
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_table[i] != nullptr && g_table[i]->m_layoutKey == key) return g_table[i];
    }
    for (int32_t i = 0; i < g_retiredCount; ++i) {
        if (g_retired[i]->m_layoutKey == key) return g_retired[i];
    }
    return nullptr;
}

int32_t VertexFormat_TableCount() {
    return g_count;
}

// Takes over the format, which must come from new because VertexFormat_Destroy deletes it. The
// table grows by one only when no slot is free.
void VertexFormat_Register(CVertexFormat* format) {
    int32_t slot = 0;
    while (slot < g_count && g_table[slot] != nullptr)
        ++slot;
    if (slot == g_count) {
        g_table = MemoryManager_ReallocTyped(g_table, sizeof(CVertexFormat*) * static_cast<size_t>(g_count + 1));
        ++g_count;
    }
    g_table[slot] = format;
    format->m_id = slot | VERTEX_FORMAT_ID_BASE;
    format->m_layoutKey = NewLayoutKey();
}

// Without a device this does nothing, and m_declaration keeps the value it had.
void VertexFormat_CreateDeclaration(CVertexFormat* format) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (format == nullptr || device == nullptr) return;
    // The extra entry is not counted in the call below, and it keeps the array from being empty
    // when the format has no elements.
    auto* elements = static_cast<gfx::VertexElement*>(MemoryManager_Alloc(
        sizeof(gfx::VertexElement) * static_cast<size_t>(format->m_elementCount + 1), __FILE__, __LINE__, true));
    for (int32_t i = 0; i < format->m_elementCount; ++i) {
        const VertexFormatElement& e = format->m_elements[i];
        uint8_t index = 0;
        // Tells elements of the same usage apart: the first texcoord gets index 0 and the second
        // gets 1.
        for (int32_t j = 0; j < i; ++j) {
            if (format->m_elements[j].usage == e.usage) ++index;
        }
        elements[i] = {static_cast<uint16_t>(e.offset), static_cast<uint8_t>(DeviceType(e.type)),
                       static_cast<uint8_t>(DeviceUsage(e.usage)), index};
    }
    format->m_declaration = device->CreateVertexDeclaration(elements, static_cast<uint32_t>(format->m_elementCount),
                                                            static_cast<uint32_t>(format->m_stride));
    MemoryManager_Free(elements);
}

void VertexFormat_ReleaseDeclaration(CVertexFormat* format) {
    if (format == nullptr || format->m_declaration == nullptr) return;
    if (gfx::RenderDevice* device = GR_D3D_Device()) device->ReleaseVertexDeclaration(format->m_declaration);
    // Clearing the pointer makes a second call harmless, and it is done even when there is no
    // device left to release it on.
    format->m_declaration = nullptr;
}

// Takes the format out of both lists first, so no lookup can return it once it is freed. It does
// not release the declaration or look at the use count; callers see to both beforehand.
void VertexFormat_Destroy(CVertexFormat* format) {
    if (format == nullptr) return;
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_table[i] == format) g_table[i] = nullptr;
    }
    Unretire(format);
    MemoryManager_Free(format->m_elements);
    delete format;
}

void VertexFormat_AddUse(CVertexFormat* format) {
    if (format != nullptr) ++format->m_uses;
}

void VertexFormat_ReleaseUse(CVertexFormat* format) {
    if (format == nullptr) return;
    if (format->m_uses > 0) --format->m_uses;
    // A format still in the table stays at zero uses, since a script may use its id again. Only a
    // retired one goes with its last use.
    if (format->m_uses == 0 && format->m_deleted) {
        // The batch may still hold vertices of this layout.
        GR_D3D_FlushBatch();
        VertexFormat_ReleaseDeclaration(format);
        VertexFormat_Destroy(format);
    }
}

void VertexFormat_Delete(int32_t id) {
    for (int32_t i = 0; i < g_count; ++i) {
        CVertexFormat* f = g_table[i];
        if (f == nullptr || f->m_id != id) continue;
        if (f->m_uses > 0) {
            // Buffers written with it keep drawing; its slot is free again.
            g_table[i] = nullptr;
            f->m_deleted = true;
            Retire(f);
        } else {
            // Nothing uses the format, so it can go at once. The flush has to come first, while
            // the declaration still exists.
            GR_D3D_FlushBatch();
            VertexFormat_ReleaseDeclaration(f);
            VertexFormat_Destroy(f);
        }
        return;
    }
}

// Frees formats whatever their use count, so the buffers must have been deleted before; otherwise
// they would keep pointers to freed formats.
void VertexFormat_FreeAll() {
    GR_D3D_FlushBatch();
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_table[i] == nullptr) continue;
        VertexFormat_ReleaseDeclaration(g_table[i]);
        VertexFormat_Destroy(g_table[i]);
    }
    // The loop ends because VertexFormat_Destroy takes the format off the list, which lowers
    // g_retiredCount each time.
    while (g_retiredCount > 0) {
        CVertexFormat* f = g_retired[g_retiredCount - 1];
        VertexFormat_ReleaseDeclaration(f);
        VertexFormat_Destroy(f);
    }
    MemoryManager_Free(g_table);
    g_table = nullptr;
    g_count = 0;
    MemoryManager_Free(g_retired);
    g_retired = nullptr;
}

// Empties the whole table, so every id given out so far stops working. Formats in use live on in
// the retired list until their buffers let go of them, which is why g_retired is not freed here.
void VertexFormat_FreeUnused() {
    GR_D3D_FlushBatch();
    for (int32_t i = 0; i < g_count; ++i) {
        CVertexFormat* f = g_table[i];
        if (f == nullptr) continue;
        g_table[i] = nullptr;
        if (f->m_uses > 0) {
            f->m_deleted = true;
            Retire(f);
        } else {
            VertexFormat_ReleaseDeclaration(f);
            VertexFormat_Destroy(f);
        }
    }
    MemoryManager_Free(g_table);
    g_table = nullptr;
    g_count = 0;
}

// Gives the batch functions that look a layout up by key when it is needed, so it holds no format
// pointers from here and can still reach retired formats.
void VertexFormat_InstallBatchLookup() {
    VertexFormatLookup lookup;
    lookup.stride = StrideOfKey;
    lookup.declaration = DeclarationOfKey;
    GR_D3D_SetVertexFormatLookup(lookup);
}
