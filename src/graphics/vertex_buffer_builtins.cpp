// The vertex_* builtins: buffers, the checked and unchecked element writers,
// submit, freeze and the creations from byte buffers.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "graphics/colour_convert.h"
#include "graphics/texture.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "runner/error_report.h"
#include "script/builtin_registry.h"
#include "script/rvalue.h"
#include "script/value_getters.h"
#include "script/vm_error.h"

namespace {

// Callers return straight after this, so none of them counts on the report to end the builtin.
void Fatal(const char* text) {
    Runner_ReportError(text, true);
}

// Only VALUE_REAL passes; integer kinds are refused too. With no arguments the answer is true, so
// the argument count has to be tested separately.
bool AllReal(int argc, RValue* args) {
    for (int i = 0; i < argc; ++i) {
        if (args[i].Kind() != VALUE_REAL) return false;
    }
    return true;
}

// The two common checks of builtins taking (buffer, ...) reals; the buffer
// or null after the report.
CVertexBuffer* CheckedBuffer(const char* prefix, int argc, RValue* args, int wanted, bool refuseFrozen,
                             const char* illegal = "Illegal vertex buffer specified.") {
    // The prefix is the builtin's name with a colon and a space, put before whichever message
    // applies. Count is tested before kind and kind before the lookup, so args[0] is read only
    // when it exists and is a real.
    std::string p(prefix);
    if (argc != wanted) {
        Fatal((p + "Illegal argument count").c_str());
        return nullptr;
    }
    if (!AllReal(argc, args)) {
        Fatal((p + "Illegal argument type").c_str());
        return nullptr;
    }
    CVertexBuffer* b = VertexBuffer_Get(QVGI32(args, 0));
    // vertex_get_number passes false for refuseFrozen, as a count can still be read from a frozen
    // buffer. The callers that change the buffer pass true, because freezing has freed m_data.
    if (b == nullptr || (refuseFrozen && b->m_frozen)) {
        Fatal((p + illegal).c_str());
        return nullptr;
    }
    return b;
}

// ---- Writers ----

struct Writer {
    // Counts the buffer argument as well, so a writer of two floats has 3.
    int args;
    // Usage to match; 0: any (the typed writers match the type alone).
    int32_t usage;
    int32_t type;
};

// Fills bytes for the writer from its arguments.
using Filler = void (*)(RValue* args, uint8_t* out);

// Argument 0 is the buffer, so value i comes from argument i + 1. Copying with memcpy puts no
// alignment demand on out.
void Floats(RValue* args, uint8_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        float f = QVGF(args, i + 1);
        std::memcpy(out + 4 * i, &f, 4);
    }
}

// Makes the block hold at least needed bytes. It grows by half plus one stride, so a long run of
// writes reallocates rarely. For example, with a stride of 24, 1365 vertices fill 32760 of 32768
// bytes; the next one needs 32784, and the block becomes 32768 + 16384 + 24 = 49176.
bool Grow(CVertexBuffer* b, int64_t needed, int32_t stride) {
    if (b->m_capacity >= needed) return true;
    int64_t grown = static_cast<int64_t>(b->m_capacity) + b->m_capacity / 2 + stride;
    if (grown < needed) grown = needed;
    // m_capacity is a signed 32-bit value, so a larger block could not be recorded.
    if (grown > 0x7FFFFFFF) return false;
    auto* data =
        static_cast<uint8_t*>(MemoryManager_Realloc(b->m_data, static_cast<size_t>(grown), __FILE__, __LINE__));
    // On failure b keeps its old pointer and capacity. On success the block may have moved, so a
    // pointer into m_data must not be held across this call.
    if (data == nullptr) return false;
    b->m_data = data;
    b->m_capacity = static_cast<int32_t>(grown);
    return true;
}

// Places an element by the format's own offset, so the elements of one vertex may be written in
// any order. With a float3 position, a colour and a float2 texcoord the offsets are 0, 12 and 16:
// a texcoord written first lands at 16, and the vertex is complete once the other two have come.
void CheckedWrite(RValue& result, int argc, RValue* args, const Writer& w, Filler fill) {
    RValue_SetReal(&result, 0.0);
    if (argc != w.args) {
        Fatal("VERTEX BUILDER: Illegal argument count");
        return;
    }
    if (!AllReal(argc, args)) {
        Fatal("VERTEX BUILDER: Illegal argument type");
        return;
    }
    CVertexBuffer* b = VertexBuffer_Get(QVGI32(args, 0));
    if (b == nullptr || b->m_frozen) {
        Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    CVertexFormat* f = b->m_writingFormat;
    if (f == nullptr) {
        Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    // An empty mask means a new vertex is starting. Room for the whole stride is made now, so the
    // later elements of the same vertex need no test of their own.
    if (b->m_writtenMask == 0 && !Grow(b, static_cast<int64_t>(b->m_writePosition) + f->m_stride, f->m_stride)) {
        Fatal("VERTEX BUILDER: Out of memory");
        return;
    }
    const VertexFormatElement* found = nullptr;
    bool matched = false;
    for (int32_t i = 0; i < f->m_elementCount; ++i) {
        const VertexFormatElement& e = f->m_elements[i];
        // A typed writer has usage 0 and so takes the first unwritten element of its type. In a
        // format with a float2 position and a float2 texcoord, two vertex_float2 calls fill the
        // position and then the texcoord.
        if (e.type != w.type || (w.usage != 0 && e.usage != w.usage)) continue;
        // Remembers that the format does have such an element, which lets the report below tell an
        // element written twice from one the format lacks.
        matched = true;
        if ((b->m_writtenMask & e.bit) == 0) {
            found = &e;
            break;
        }
    }
    if (found == nullptr) {
        Fatal(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                      : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return;
    }
    b->m_writtenMask |= found->bit;
    fill(args, b->m_data + b->m_writePosition + found->offset);
    // m_usageMask is the union of all element bits, so equality means that each element has been
    // written once. Only then does the write position move on, by a full stride; until then it
    // stays at the start of the vertex.
    if (b->m_writtenMask == f->m_usageMask) {
        b->m_writtenMask = 0;
        ++b->m_vertexCount;
        b->m_writePosition += f->m_stride;
    }
}

// Trusts the script to write the elements in the order and with the types of the format: bytes go
// one after another at m_writePosition, with no look at offsets, usages or the written mask. Calls
// that cannot be carried out return quietly with 0.
void UncheckedWrite(RValue& result, int argc, RValue* args, const Writer& w, Filler fill) {
    RValue_SetReal(&result, 0.0);
    if (argc < w.args) return;
    CVertexBuffer* b = VertexBuffer_Get(QVGI32(args, 0));
    if (b == nullptr || b->m_writingFormat == nullptr || b->m_frozen) return;
    int32_t size = VertexFormat_TypeSize(w.type);
    // Room is made for this one element only; the stride just sets how much spare space a growth
    // adds.
    if (!Grow(b, static_cast<int64_t>(b->m_writePosition) + size, b->m_writingFormat->m_stride)) return;
    fill(args, b->m_data + b->m_writePosition);
    b->m_writePosition += size;
    // Vertices are counted by the number of writes. In a format of a float2 and a colour
    // m_elementCount is 2, so the two writes add 8 and 4 bytes and the second one completes the
    // vertex.
    if (++b->m_elementsWritten >= b->m_elementCount) {
        ++b->m_vertexCount;
        b->m_elementsWritten = 0;
    }
}

// Makes four things for each name: the filler, its Writer record, and a checked and an unchecked
// routine sharing both. Braces do not shield commas from the preprocessor, so a comma in a body
// must stand inside parentheses.
#define WRITER(name, argCount, usage, type, body)                                           \
    void Fill_##name(RValue* args, uint8_t* out) body;                                      \
    constexpr Writer kWriter_##name{argCount, usage, type};                                 \
    void Checked_##name(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {   \
        CheckedWrite(result, argc, args, kWriter_##name, Fill_##name);                      \
    }                                                                                       \
    void Unchecked_##name(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { \
        UncheckedWrite(result, argc, args, kWriter_##name, Fill_##name);                    \
    }

// The argument counts include the buffer. The colour writer converts a colour and an alpha to one
// value, while the argb writer stores the given integer as it is. The ubyte4 writer keeps the low
// 8 bits of each argument, so 300 is stored as 44 and -1 as 255.
WRITER(Position, 3, VF_USAGE_POSITION, VF_TYPE_FLOAT2, { Floats(args, out, 2); })
WRITER(Position3d, 4, VF_USAGE_POSITION, VF_TYPE_FLOAT3, { Floats(args, out, 3); })
WRITER(Colour, 3, VF_USAGE_COLOUR, VF_TYPE_COLOUR, {
    uint32_t argb = Colour_ToARGB(static_cast<uint32_t>(QVGI32(args, 1)), QVGF(args, 2));
    std::memcpy(out, &argb, 4);
})
WRITER(Argb, 2, VF_USAGE_COLOUR, VF_TYPE_COLOUR, {
    uint32_t argb = static_cast<uint32_t>(QVGI32(args, 1));
    std::memcpy(out, &argb, 4);
})
WRITER(Texcoord, 3, VF_USAGE_TEXCOORD, VF_TYPE_FLOAT2, { Floats(args, out, 2); })
WRITER(Normal, 4, VF_USAGE_NORMAL, VF_TYPE_FLOAT3, { Floats(args, out, 3); })
WRITER(Float1, 2, 0, VF_TYPE_FLOAT1, { Floats(args, out, 1); })
WRITER(Float2, 3, 0, VF_TYPE_FLOAT2, { Floats(args, out, 2); })
WRITER(Float3, 4, 0, VF_TYPE_FLOAT3, { Floats(args, out, 3); })
WRITER(Float4, 5, 0, VF_TYPE_FLOAT4, { Floats(args, out, 4); })
WRITER(Ubyte4, 5, 0, VF_TYPE_UBYTE4, {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(QVGI32(args, i + 1) & 0xFF);
})
#undef WRITER

// ---- Buffers ----

void F_VertexCreateBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_SetReal(&result, -1.0);
    if (argc != 0) {
        Fatal("vertex_create_buffer: Illegal argument count");
        return;
    }
    // This is only a starting size, since the writers enlarge the block when it fills. A failed
    // creation gives the script -1.
    RValue_SetReal(&result, static_cast<double>(VertexBuffer_Create(32768)));
}

void F_VertexCreateBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        Fatal("vertex_create_buffer: Illegal argument count");
        return;
    }
    if (args[0].Kind() != VALUE_REAL) {
        Fatal("vertex_create_buffer: Illegal argument type");
        return;
    }
    int32_t size = QVGI32(args, 0);
    // A negative size names no buffer (taken unsigned it would be gigabytes).
    if (size < 0) return;
    // Small requests are raised to 256 bytes: 0 and 255 both give 256, and 256 is used as it is.
    RValue_SetReal(&result, static_cast<double>(VertexBuffer_Create(size <= 255 ? 256 : size)));
}

void F_VertexDeleteBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        Fatal("vertex_delete_buffer: Illegal argument count");
        return;
    }
    if (args[0].Kind() != VALUE_REAL) {
        Fatal("vertex_delete_buffer: Illegal argument type");
        return;
    }
    // The result stays -1 on success too, so it tells the script nothing about the deletion.
    if (!VertexBuffer_Delete(QVGI32(args, 0))) Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
}

void F_VertexBegin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0.0);
    CVertexBuffer* b = CheckedBuffer("vertex_begin: ", argc, args, 2, true);
    if (b == nullptr) return;
    CVertexFormat* format = VertexFormat_Get(QVGI32(args, 1));
    if (format == nullptr) {
        Fatal("vertex_begin: Illegal vertex format specified.");
        return;
    }
    // Starting again on a filled buffer writes over it from the first byte; the block keeps the
    // size it has grown to.
    VertexBuffer_Begin(b, format);
}

void F_VertexEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0.0);
    CVertexBuffer* b = CheckedBuffer("vertex_end: ", argc, args, 1, true);
    if (b == nullptr) return;
    // A bit still set means the checked writers are in the middle of a vertex. The writing format
    // is kept, so the missing elements can still be written and vertex_end called again.
    if (b->m_writtenMask != 0) {
        Fatal("vertex_end: Must finish writing vertex before end.");
        return;
    }
    VertexBuffer_End(b);
}

// Accepts a real, either integer kind or a pointer and widens it to 64 bits, which is why
// vertex_submit cannot use AllReal for its arguments. For other kinds *out is left untouched.
bool TextureValue(const RValue& v, int64_t* out) {
    switch (v.Kind()) {
        case VALUE_REAL:
            *out = static_cast<int64_t>(v.val);
            return true;
        case VALUE_INT32:
            *out = v.v32;
            return true;
        case VALUE_INT64:
            *out = v.v64;
            return true;
        case VALUE_PTR:
            *out = static_cast<int64_t>(reinterpret_cast<intptr_t>(v.ptr));
            return true;
        default:
            return false;
    }
}

// A used slot's texture, a live page entry's page texture, else none.
D3DTexture* TextureOf(int64_t value) {
    // -1 stands for no texture and is answered before any lookup. A value that resolves to no slot
    // also ends as null, so drawing goes on without a texture.
    if (value == -1) return nullptr;
    int32_t slot = GR_Texture_Resolve(value, nullptr);
    return slot >= 0 ? GR_Texture_GetD3DTexture(slot) : nullptr;
}

void CheckedSubmit(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc != 3) {
        Fatal("vertex_submit: Illegal argument count");
        return;
    }
    int64_t texture = -1;
    if (args[0].Kind() != VALUE_REAL || args[1].Kind() != VALUE_REAL || !TextureValue(args[2], &texture)) {
        Fatal("vertex_submit: Illegal argument type");
        return;
    }
    // Frozen buffers are welcome here, unlike in the writers, since VertexBuffer_Submit has its
    // own path for them.
    CVertexBuffer* b = VertexBuffer_Get(QVGI32(args, 0));
    if (b == nullptr) {
        Fatal("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // m_contentsFormat is set by VertexBuffer_End, so null means that there are no finished
    // contents to draw.
    if (b->m_contentsFormat == nullptr) {
        Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    int32_t kind = QVGI32(args, 1);
    if (kind < 1 || kind > 5) {
        Fatal("vertex_submit: Primitive type error.");
        return;
    }
    VertexBuffer_Submit(b, kind, TextureOf(texture));
}

// Differs from the checked routine in three ways: a texture of an unsuitable kind counts as none,
// kind 6 is let through, and a missing buffer or missing contents are left for VertexBuffer_Submit
// to ignore.
void UncheckedSubmit(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    int64_t texture = -1;
    if (argc < 3) return;
    if (!TextureValue(args[2], &texture)) texture = -1;
    int32_t kind = QVGI32(args, 1);
    // Kinds the device has no primitive for draw nothing.
    if (kind < 1 || kind > 6) return;
    VertexBuffer_Submit(VertexBuffer_Get(QVGI32(args, 0)), kind, TextureOf(texture));
}

void CheckedFreeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    CVertexBuffer* b = CheckedBuffer("vertex_freeze: ", argc, args, 1, true);
    if (b == nullptr) return;
    // Freezing frees the block the writers are filling, so an open vertex_begin has to be closed
    // first.
    if (b->m_writingFormat != nullptr) {
        Fatal("vertex_freeze: must end the vertex builder first");
        return;
    }
    if (b->m_contentsFormat == nullptr) {
        Fatal("vertex_freeze: must finish with vertex_end() before freezing");
        return;
    }
    VertexBuffer_Freeze(b);
}

// Leaves out the test for an open vertex_begin that the checked routine makes; what it cannot
// freeze is skipped without a report.
void UncheckedFreeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc < 1) return;
    CVertexBuffer* b = VertexBuffer_Get(QVGI32(args, 0));
    if (b == nullptr || b->m_frozen || b->m_contentsFormat == nullptr) return;
    VertexBuffer_Freeze(b);
}

void F_VertexGetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, 0.0);
    CVertexBuffer* b =
        CheckedBuffer("vertex_get_number: ", argc, args, 1, false, "specified vertex buffer doesn't exists");
    // While a buffer is being written this counts the completed vertices so far. After freezing it
    // is the count that was cut to what the block could hold.
    if (b != nullptr) RValue_SetReal(&result, static_cast<double>(b->m_vertexCount));
}

void F_VertexGetBufferSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    CVertexBuffer* b = argc >= 1 ? VertexBuffer_Get(QVGI32(args, 0)) : nullptr;
    if (b == nullptr) {
        VM_Error("Vertex Buffer index is out of range");
        return;
    }
    // This is the size of the block and not the bytes written: a buffer fresh from
    // vertex_create_buffer gives 32768, and the number rises when a writer enlarges it.
    RValue_SetReal(&result, static_cast<double>(b->m_capacity));
}

// The steps both creations from a byte buffer share; the format or null
// after the report.
CVertexFormat* SourceChecks(const std::string& p, int argc, RValue* args, int wanted, IBuffer** source) {
    // Null stands for any failure, already reported, so callers need to test only the returned
    // format. *source is valid whenever the format is not null.
    if (argc != wanted) {
        Fatal((p + "Illegal argument count").c_str());
        return nullptr;
    }
    if (!AllReal(argc, args)) {
        Fatal((p + "Illegal argument type").c_str());
        return nullptr;
    }
    *source = Buffer_Get(QVGI32(args, 0));
    if (*source == nullptr) {
        Fatal((p + "specified buffer doesn't exists").c_str());
        return nullptr;
    }
    CVertexFormat* format = VertexFormat_Get(QVGI32(args, 1));
    // A format without elements has no vertices to count.
    if (format == nullptr || format->m_stride <= 0) {
        Fatal((p + "specified vertex format doesn't exist").c_str());
        return nullptr;
    }
    return format;
}

// Copies the used bytes of the source and marks them as finished contents, as if they had been
// written between vertex_begin and vertex_end. The source itself is not changed.
void F_VertexCreateBufferFromBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string p = "vertex_create_buffer_from_buffer: ";
    RValue_SetReal(&result, -1.0);
    IBuffer* source = nullptr;
    CVertexFormat* format = SourceChecks(p, argc, args, 2, &source);
    if (format == nullptr) return;
    uint32_t used = static_cast<uint32_t>(source->UsedSize());
    // The used size is cut to the real size, so the copy below cannot read past the source's data.
    if (used > static_cast<uint32_t>(source->Size())) used = static_cast<uint32_t>(source->Size());
    int32_t id = VertexBuffer_Create(static_cast<int32_t>(used > 256 ? used : 256));
    CVertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr || b->m_frozen) {
        Fatal((p + "could not create vertex buffer").c_str());
        return;
    }
    if (used > 0 && source->Data() != nullptr) std::memcpy(b->m_data, source->Data(), used);
    // This pair puts the format in the contents slot with its use counted. It must come before the
    // counters are set, because VertexBuffer_Begin zeroes them; it does not touch the copied
    // bytes.
    VertexBuffer_Begin(b, format);
    VertexBuffer_End(b);
    b->m_writePosition = static_cast<int32_t>(used);
    // A trailing part of a vertex is not counted: 100 used bytes at a stride of 24 give 4
    // vertices, though all 100 bytes are copied.
    b->m_vertexCount = static_cast<int32_t>(used / static_cast<uint32_t>(format->m_stride));
    b->m_elementCount = format->m_elementCount;
    RValue_SetReal(&result, static_cast<double>(id));
}

void F_VertexCreateBufferFromBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string p = "vertex_create_buffer_from_buffer_ext: ";
    RValue_SetReal(&result, -1.0);
    IBuffer* source = nullptr;
    CVertexFormat* format = SourceChecks(p, argc, args, 4, &source);
    if (format == nullptr) return;
    int32_t offset = QVGI32(args, 2), count = QVGI32(args, 3);
    // Worked out in 64 bits, so a large count cannot overflow before it is compared with the
    // limit. A refused size becomes id -1, for which VertexBuffer_Get gives null, and that leads
    // to the report below.
    int64_t size = static_cast<int64_t>(format->m_stride) * count;
    int32_t id = count < 0 || size > 0x7FFFFFFF ? -1 : VertexBuffer_Create(static_cast<int32_t>(size));
    CVertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr || b->m_frozen) {
        Fatal((p + "could not create vertex buffer").c_str());
        return;
    }
    const uint8_t* bytes = source->Data();
    int64_t length = source->Size();
    if (bytes != nullptr && length > 0 && size > 0) {
        if (source->Kind() == eBuffer_Wrap) {
            // The remainder keeps the sign of the offset, so a negative one is moved up by one
            // length. With a length of 16, an offset of -4 starts at 12.
            int64_t from = offset % length;
            if (from < 0) from += length;
            // Each run stops at the end of the source or when size is reached, and the next begins
            // at 0. For 40 bytes from position 12 of 16 the runs are 4, 16, 16 and 4.
            for (int64_t i = 0; i < size;) {
                int64_t run = std::min<int64_t>(size - i, length - from);
                std::memcpy(b->m_data + i, bytes + from, static_cast<size_t>(run));
                i += run;
                from = 0;
            }
        } else {
            // Other kinds of buffer do not wrap. The start is held between 0 and the length, and
            // only the bytes from there to the end are copied; the rest of the new block stays
            // zero.
            int64_t from = offset < 0 ? 0 : std::min<int64_t>(offset, length);
            int64_t run = std::min<int64_t>(size, length - from);
            if (run > 0) std::memcpy(b->m_data, bytes + from, static_cast<size_t>(run));
        }
    }
    VertexBuffer_Begin(b, format);
    VertexBuffer_End(b);
    b->m_writePosition = static_cast<int32_t>(size);
    // The count is the one asked for, even when the source ran short, so the vertices past its end
    // are drawn from zero bytes.
    b->m_vertexCount = count;
    b->m_elementCount = format->m_elementCount;
    RValue_SetReal(&result, static_cast<double>(id));
}

// A null unchecked routine means that the builtin behaves the same in both modes. args is the
// count given at registration and, as in Writer, includes the buffer.
struct Row {
    const char* name;
    TRoutine checked;
    TRoutine unchecked;
    int args;
};

const Row kRows[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, nullptr, 0},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, nullptr, 1},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, nullptr, 1},
    {"vertex_begin", F_VertexBegin, nullptr, 2},
    {"vertex_end", F_VertexEnd, nullptr, 1},
    {"vertex_position", Checked_Position, Unchecked_Position, 3},
    {"vertex_position_3d", Checked_Position3d, Unchecked_Position3d, 4},
    {"vertex_colour", Checked_Colour, Unchecked_Colour, 3},
    {"vertex_argb", Checked_Argb, Unchecked_Argb, 2},
    {"vertex_texcoord", Checked_Texcoord, Unchecked_Texcoord, 3},
    {"vertex_normal", Checked_Normal, Unchecked_Normal, 4},
    {"vertex_float1", Checked_Float1, Unchecked_Float1, 2},
    {"vertex_float2", Checked_Float2, Unchecked_Float2, 3},
    {"vertex_float3", Checked_Float3, Unchecked_Float3, 4},
    {"vertex_float4", Checked_Float4, Unchecked_Float4, 5},
    {"vertex_ubyte4", Checked_Ubyte4, Unchecked_Ubyte4, 5},
    {"vertex_submit", CheckedSubmit, UncheckedSubmit, 3},
    {"vertex_freeze", CheckedFreeze, UncheckedFreeze, 1},
    {"vertex_get_number", F_VertexGetNumber, nullptr, 1},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, nullptr, 1},
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, nullptr, 2},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, nullptr, 4},
};

}  // namespace

// Swaps the routines by name, so VertexBuffer_RegisterFunctions is expected to have registered
// them before.
void Vertex_SetErrorChecking(bool checked) {
    for (const Row& row : kRows) {
        if (row.unchecked != nullptr) Builtin_SetRoutine(row.name, checked ? row.checked : row.unchecked);
    }
}

// Each builtin starts with its checked routine; the unchecked ones come in only through
// Vertex_SetErrorChecking(false).
void VertexBuffer_RegisterFunctions() {
    for (const Row& row : kRows)
        Builtin_Register(row.name, row.checked, row.args);
}
