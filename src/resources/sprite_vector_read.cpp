/*
 * Parses a sprite's byte buffer into a VectorSpriteData and turns gradient fills into colours.
 * VectorData_Read drives one VectorReader from front to back through tables, items, frames and
 * mask runs, so each helper must consume exactly its own record for the next one to line up.
 * Reader failures are sticky, which lets helpers read several values and test once. A broken
 * layout rejects the whole sprite, while an undecodable bitmap or a bad mesh index only disables
 * that piece. Results are copied out, so the buffer need not outlive the call.
 */
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/image_decode.h"
#include "resources/sprite_vector.h"

namespace {

// A cursor over the data; every read fails, and stays failed, once it would
// pass the end.
class VectorReader {
public:
    // A null pointer counts as zero bytes, so the first read fails instead of dereferencing it.
    VectorReader(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    bool Ok() const { return m_ok; }
    // m_at never passes m_size, so the subtraction cannot wrap.
    size_t Left() const { return m_ok ? m_size - m_at : 0; }
    // Keeps the first reason, since later failures are only consequences of it. The pointer is
    // stored, not the text, so pass a string literal.
    bool Fail(const char* why) {
        if (m_ok) m_why = why;
        m_ok = false;
        return false;
    }
    const char* Why() const { return m_why; }

    // Builds the word byte by byte, low byte first, so neither the host's byte order nor the
    // alignment of the data matters. A short read leaves the cursor where it was and gives 0.
    uint32_t U32() {
        if (!m_ok || m_size - m_at < 4) {
            Fail("data cut short");
            return 0;
        }
        const uint8_t* p = m_data + m_at;
        m_at += 4;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    // NaN and infinity become 0, so they cannot spread into bounds, vertices or matrices. A failed
    // read also gives 0, because U32 does.
    float F32() {
        const uint32_t bits = U32();
        float value;
        memcpy(&value, &bits, 4);
        return std::isfinite(value) ? value : 0.0f;
    }
    // Stored R, G, B, A bytes as 0xAARRGGBB.
    uint32_t Colour() {
        const uint32_t w = U32();
        // Bytes 11 22 33 44 arrive as w = 0x44332211 and leave as 0x44112233.
        const uint32_t r = w & 0xFF, g = (w >> 8) & 0xFF, b = (w >> 16) & 0xFF, a = w >> 24;
        return a << 24 | r << 16 | g << 8 | b;
    }
    // A block of length bytes; null (and failed) when they are not all there.
    const uint8_t* Bytes(uint64_t length) {
        // Comparing with the remainder, rather than adding length to m_at, keeps a huge length
        // from wrapping. The pointer returned looks into the caller's buffer and is not a copy.
        if (!m_ok || length > m_size - m_at) {
            Fail("block outside the data");
            return nullptr;
        }
        const uint8_t* p = m_data + m_at;
        m_at += static_cast<size_t>(length);
        return p;
    }
    void Pad4() {
        // Alignment is counted from the start of the data, not from the memory address: at offset
        // 13 the pad is 3, at offset 12 it is 0. Missing pad bytes fail the reader like any other
        // short block.
        const size_t pad = (4 - (m_at & 3)) & 3;
        if (pad != 0) Bytes(pad);
    }
    // A count of elements of elementBytes each that must fit in what is left.
    bool Count(uint64_t count, uint64_t elementBytes) {
        if (!m_ok) return false;
        // Dividing what is left avoids the overflow that count * elementBytes could have. Call
        // this before a resize, so that a corrupt count cannot cause a huge allocation.
        if (elementBytes != 0 && count > Left() / elementBytes) return Fail("count larger than the data");
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_ok = true;
    const char* m_why = nullptr;
};

// Returns nothing: a failure stays in the reader, and ReadShape picks it up through its later
// checks.
void ReadFillStyle(VectorReader& in, VectorFillStyle* style, const std::vector<VectorItem>& items) {
    const uint32_t type = in.U32();
    if (type == VECTOR_FILL_SOLID) {
        style->type = VECTOR_FILL_SOLID;
        style->colour = in.Colour();
    } else if (type == VECTOR_FILL_GRADIENT) {
        style->type = VECTOR_FILL_GRADIENT;
        style->gradientKind = in.U32();
        for (float& m : style->matrix)
            m = in.F32();
        // These words are not kept, but they must be read so that the stop count comes next.
        for (int i = 0; i < 3; ++i)
            in.U32();
        const uint32_t stops = in.U32();
        if (!in.Count(stops, 8)) return;
        style->stops.resize(stops);
        for (VectorGradientStop& stop : style->stops) {
            stop.ratio = in.U32();
            stop.colour = in.Colour();
        }
    } else if (type == VECTOR_FILL_BITMAP) {
        style->type = VECTOR_FILL_BITMAP;
        style->bitmapMode = in.U32();
        const uint32_t id = in.U32();
        for (float& m : style->matrix)
            m = in.F32();
        for (int i = 0; i < 3; ++i)
            in.U32();
        // Turns the stored id into an index into items; the first match wins. With no match
        // bitmapItem keeps its default.
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].id == id) {
                style->bitmapItem = static_cast<int32_t>(i);
                break;
            }
        }
    }
    // Any other type is a style that draws nothing; its body is not skipped.
}

// Each index takes a 32-bit word in the data but only its low 16 bits are kept. IndicesWithin
// later tests the shortened value.
bool ReadIndices(VectorReader& in, uint32_t count, std::vector<uint16_t>* out) {
    if (!in.Count(count, 4)) return false;
    out->resize(count);
    for (uint16_t& index : *out)
        index = static_cast<uint16_t>(in.U32() & 0xFFFF);
    return in.Ok();
}

// Takes a count of pairs, 8 bytes each, so the vector ends up with twice that many floats.
bool ReadFloats(VectorReader& in, uint32_t pairs, std::vector<float>* out) {
    if (!in.Count(pairs, 8)) return false;
    out->resize(static_cast<size_t>(pairs) * 2);
    for (float& f : *out)
        f = in.F32();
    return in.Ok();
}

bool IndicesWithin(const std::vector<uint16_t>& indices, size_t vertexCount) {
    return std::all_of(indices.begin(), indices.end(), [&](uint16_t i) { return i < vertexCount; });
}

// All counts come first, then the arrays in the same fixed order. Counts that later versions added
// stay 0 for older data, so their arrays read as empty. Products are capped at UINT32_MAX because
// they could wrap: 0x80000001 edges times 2 would become 2 and slip past the size check.
bool ReadMesh(VectorReader& in, uint32_t version, VectorMesh* mesh) {
    in.U32();
    mesh->fillStyle = in.S32();
    mesh->lineStyle = in.S32();
    const uint32_t fv = in.U32(), fe = in.U32(), ft = in.U32(), lv = in.U32(), lt = in.U32();
    uint32_t fa = 0, fo = 0, la = 0, lo = 0;
    if (version >= 5) {
        fa = in.U32();
        fo = in.U32();
    }
    if (version >= 6) {
        la = in.U32();
        lo = in.U32();
    }
    if (!in.Ok()) return false;
    // Counts are checked against what is left before anything is allocated.
    if (!ReadFloats(in, fv, &mesh->fillVertices) ||
        !ReadIndices(in, fe * 2ull > UINT32_MAX ? UINT32_MAX : fe * 2, &mesh->edgePairs) ||
        !ReadIndices(in, ft * 3ull > UINT32_MAX ? UINT32_MAX : ft * 3, &mesh->fillTriangles) ||
        !ReadFloats(in, lv, &mesh->lineVertices) ||
        !ReadIndices(in, lt * 3ull > UINT32_MAX ? UINT32_MAX : lt * 3, &mesh->lineTriangles) ||
        !ReadIndices(in, fa * 2ull > UINT32_MAX ? UINT32_MAX : fa * 2, &mesh->fillFringeEdges) ||
        !ReadFloats(in, fo, &mesh->fillFringeOffsets) ||
        !ReadIndices(in, la * 2ull > UINT32_MAX ? UINT32_MAX : la * 2, &mesh->lineFringeEdges) ||
        !ReadFloats(in, lo, &mesh->lineFringeOffsets))
        return false;
    // Bad indices do not fail the read, since the arrays were consumed in full and the rest of the
    // sprite can still be parsed. Fringe edges also need an offset pair for every vertex: with 10
    // fill vertices, 9 offsets make the mesh undrawable. Code that draws must test drawable before
    // using the indices.
    if (fv > VECTOR_MAX_MESH_VERTICES || lv > VECTOR_MAX_MESH_VERTICES || !IndicesWithin(mesh->fillTriangles, fv) ||
        !IndicesWithin(mesh->lineTriangles, lv) || !IndicesWithin(mesh->fillFringeEdges, fv) ||
        !IndicesWithin(mesh->lineFringeEdges, lv) || (fa > 0 && fo < fv) || (la > 0 && lo < lv))
        mesh->drawable = false;
    return true;
}

// The four leading floats are read only to move past them. Each count is tested alone against the
// remaining bytes, not as a sum, so the element reads still do their own checks.
bool ReadShape(VectorReader& in, uint32_t version, VectorItem* item, const std::vector<VectorItem>& items) {
    for (int i = 0; i < 4; ++i)
        in.F32();
    const uint32_t count = in.U32();
    if (!in.Count(count, 12)) return false;
    item->subShapes.resize(count);
    for (VectorSubShape& shape : item->subShapes) {
        const uint32_t fills = in.U32(), lines = in.U32(), meshes = in.U32();
        if (!in.Count(fills, 4) || !in.Count(lines, 4) || !in.Count(meshes, 28)) return false;
        shape.fills.resize(fills);
        for (VectorFillStyle& style : shape.fills)
            ReadFillStyle(in, &style, items);
        shape.lineColours.resize(lines);
        for (uint32_t& colour : shape.lineColours)
            colour = in.Colour();
        shape.meshes.resize(meshes);
        for (VectorMesh& mesh : shape.meshes) {
            if (!ReadMesh(in, version, &mesh)) return false;
            // Style numbers index this sub-shape's own fills and lineColours. Anything out of
            // range becomes -1, so a later lookup has one value to test for.
            if (mesh.fillStyle >= static_cast<int32_t>(fills) || mesh.fillStyle < -1) mesh.fillStyle = -1;
            if (mesh.lineStyle >= static_cast<int32_t>(lines) || mesh.lineStyle < -1) mesh.lineStyle = -1;
        }
    }
    return in.Ok();
}

// Device order words from a decoder's block (which it owns).
bool TakePixels(uint8_t* block, int32_t width, int32_t height, VectorItem* item) {
    // A decoded size that differs from the header's is refused, because the rest of the code sizes
    // pixels from item->width and item->height. The words are copied, so the caller can release
    // the block straight after.
    if (block == nullptr || width != item->width || height != item->height) return false;
    const auto* words = reinterpret_cast<const uint32_t*>(block);
    item->pixels.assign(words, words + static_cast<size_t>(width) * static_cast<size_t>(height));
    return true;
}

// The buffer has one spare byte so that an overlong stream shows itself: with 16 bytes expected, a
// 17th is written and produced no longer matches. Short, damaged or unfinished streams fail too,
// and only an exact fit returns true.
bool InflateAlpha(const uint8_t* bytes, uint32_t length, size_t expected, std::vector<uint8_t>* out) {
    out->assign(expected + 1, 0);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = length;
    stream.next_out = out->data();
    stream.avail_out = static_cast<uInt>(out->size());
    const int result = inflate(&stream, Z_FINISH);
    const size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != expected) return false;
    out->resize(expected);
    return true;
}

// Width and height must already be set and positive. Failure is not reported; it shows as an empty
// item->pixels, so users of the item must check for that.
void DecodeBitmap(VectorItem* item, uint32_t format, const uint8_t* b1, uint32_t l1, const uint8_t* b2, uint32_t l2,
                  const uint8_t* b3, uint32_t l3, const uint8_t* tables, uint32_t tableLength) {
    const size_t count = static_cast<size_t>(item->width) * static_cast<size_t>(item->height);
    int32_t w = -1, h = -1;
    switch (format) {
        case 0:
        case 1:
        case 2: {
            uint8_t* block = nullptr;
            // The shared tables go in front of the image's own bytes so that the decoder sees one
            // continuous stream.
            if (format == 0 && tableLength > 0) {
                std::vector<uint8_t> joined(tables, tables + tableLength);
                joined.insert(joined.end(), b1, b1 + l1);
                block = JPEG_Decode(joined.data(), joined.size(), &w, &h);
            } else {
                block = JPEG_Decode(b1, l1, &w, &h);
            }
            const bool ok = TakePixels(block, w, h, item);
            MemoryManager_Free(block);
            if (!ok) return;
            // The second block is zlib data with one alpha byte per pixel, which replaces the top
            // byte of each decoded pixel. If it is bad the colours are dropped as well, so the
            // image never appears with the wrong opacity.
            if (format == 2) {
                std::vector<uint8_t> alpha;
                if (!InflateAlpha(b2, l2, count, &alpha)) {
                    item->pixels.clear();
                    return;
                }
                for (size_t i = 0; i < count; ++i)
                    item->pixels[i] = (item->pixels[i] & 0x00FFFFFFu) | static_cast<uint32_t>(alpha[i]) << 24;
            }
            return;
        }
        case 3: {
            // This decoder's block belongs to its cache, so it is released with PNG_FreeCached and
            // not MemoryManager_Free, and only after TakePixels has copied it.
            PNG_FreeCached();
            uint8_t* block = PNG_DecodeCached(b1, l1, &w, &h, false);
            TakePixels(block, w, h, item);
            PNG_FreeCached();
            return;
        }
        case 4: {
            uint8_t* block = GIF_Decode(b1, l1, &w, &h);
            TakePixels(block, w, h, item);
            MemoryManager_Free(block);
            return;
        }
        case 5:
        case 8: {
            // Rows of indices are padded to a multiple of 4 bytes, so a width of 5 has a stride of
            // 8. The output has no such padding, hence the different row steps below.
            const size_t stride = (static_cast<size_t>(item->width) + 3) & ~static_cast<size_t>(3);
            if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(item->height) > l1) return;
            const size_t entries = l3 / 4;
            item->pixels.assign(count, 0);
            for (int32_t y = 0; y < item->height; ++y) {
                for (int32_t x = 0; x < item->width; ++x) {
                    const uint8_t index = b1[static_cast<size_t>(y) * stride + static_cast<size_t>(x)];
                    if (index >= entries) continue;  // a bad entry is transparent
                    const uint8_t* c = b3 + static_cast<size_t>(index) * 4;
                    item->pixels[static_cast<size_t>(y) * static_cast<size_t>(item->width) + static_cast<size_t>(x)] =
                        static_cast<uint32_t>(c[3]) << 24 | static_cast<uint32_t>(c[0]) << 16 |
                        static_cast<uint32_t>(c[1]) << 8 | c[2];
                }
            }
            return;
        }
        case 6:
        case 7:
        case 9: {
            // Four bytes per pixel, R, G, B, A, with no row padding. Too short a block leaves the
            // image empty, while extra bytes are ignored.
            if (static_cast<uint64_t>(count) * 4 > l1) return;
            item->pixels.resize(count);
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* c = b1 + i * 4;
                item->pixels[i] = static_cast<uint32_t>(c[3]) << 24 | static_cast<uint32_t>(c[0]) << 16 |
                                  static_cast<uint32_t>(c[1]) << 8 | c[2];
            }
            return;
        }
        default:
            return;
    }
}

// Moves past all three blocks before decoding, so a bitmap that cannot be decoded still leaves the
// cursor at the next item and returns true. Only a layout error or an oversized side returns
// false.
bool ReadBitmap(VectorReader& in, VectorItem* item, const uint8_t* tables, uint32_t tableLength) {
    const uint32_t format = in.U32(), width = in.U32(), height = in.U32();
    const uint32_t l1 = in.U32(), l2 = in.U32(), l3 = in.U32();
    if (!in.Ok()) return false;
    if (width > VECTOR_MAX_SIDE || height > VECTOR_MAX_SIDE) return in.Fail("bitmap too large");
    const uint8_t* b1 = in.Bytes(l1);
    const uint8_t* b2 = in.Bytes(l2);
    const uint8_t* b3 = in.Bytes(l3);
    // The padding follows the three blocks together, not each one.
    in.Pad4();
    if (!in.Ok()) return false;
    item->width = static_cast<int32_t>(width);
    item->height = static_cast<int32_t>(height);
    if (width > 0 && height > 0) DecodeBitmap(item, format, b1, l1, b2, l2, b3, l3, tables, tableLength);
    return true;
}

void ReadMatrix(VectorReader& in, Matrix4* m) {
    float v[6];
    for (float& f : v)
        f = in.F32();
    Matrix_SetIdentity(m);
    // x' = a*x + b*y + tx, y' = c*x + d*y + ty, for row vectors.
    m->m[0][0] = v[0];
    m->m[1][0] = v[1];
    m->m[3][0] = v[2];
    m->m[0][1] = v[3];
    m->m[1][1] = v[4];
    m->m[3][1] = v[5];
}

}  // namespace

// The test is written as a negation so that NaN, which fails every comparison, also gives
// INT32_MIN. Casting such values directly would be undefined. In range it truncates toward zero:
// -1.7 gives -1.
int32_t Vector_ToInt(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Using floor brings negative values up into the range: a = -1, b = 4 gives -1 - (-1 * 4) = 3.
// When b is not positive, a comes back unchanged, which also avoids dividing by zero.
float Math_WrapFloat(float a, float b) {
    if (b > 0.0f) return a - std::floor(a / b) * b;
    return a;
}

// out is cleared on entry and again on failure, so a caller never sees a half-read sprite. why is
// written only on failure.
bool VectorData_Read(const uint8_t* data, size_t size, VectorSpriteData* out, const char** why) {
    *out = VectorSpriteData();
    VectorReader in(data, size);
    // The reader's own reason is more exact, so the text passed here is used only when the reader
    // has none.
    auto fail = [&](const char* text) {
        *why = in.Why() != nullptr ? in.Why() : text;
        *out = VectorSpriteData();
        return false;
    };
    if (data == nullptr) return fail("no data");
    const uint32_t a = in.U32();
    uint32_t tableLength = a;
    // The top bit marks a header with a version word after it, and the other 31 bits are the table
    // length: 0x80000010 means 16 table bytes and a version. Without the bit, version keeps its
    // default.
    if ((a & 0x80000000u) != 0) {
        tableLength = a & 0x7FFFFFFFu;
        out->version = in.U32();
    }
    const uint8_t* tables = tableLength > 0 ? in.Bytes(tableLength) : nullptr;
    in.Pad4();
    const uint32_t itemCount = in.U32();
    if (!in.Count(itemCount, 8)) return fail("item count");
    out->items.resize(itemCount);
    for (uint32_t i = 0; i < itemCount; ++i) {
        VectorItem& item = out->items[i];
        const uint32_t type = in.U32();
        item.id = in.U32();
        if (!in.Ok()) return fail("item");
        if (type == VECTOR_ITEM_SHAPE) {
            item.type = VECTOR_ITEM_SHAPE;
            // Style lookups see only the items before this one.
            if (!ReadShape(in, out->version, &item, out->items)) return fail("shape");
            // The search in ReadFillStyle runs over the whole resized list, including this item
            // and slots not yet read, so matches from index i onward are removed here.
            for (VectorSubShape& shape : item.subShapes) {
                for (VectorFillStyle& style : shape.fills) {
                    if (style.bitmapItem >= static_cast<int32_t>(i)) style.bitmapItem = -1;
                }
            }
        } else if (type == VECTOR_ITEM_BITMAP) {
            item.type = VECTOR_ITEM_BITMAP;
            if (!ReadBitmap(in, &item, tables, tableLength)) return fail("bitmap");
        }
    }
    in.U32();
    const uint32_t frames = in.U32();
    for (float& b : out->bounds)
        b = in.F32() * VECTOR_SCALE;
    const uint32_t masks = in.U32();
    out->maskWidth = in.U32();
    out->maskHeight = in.U32();
    if (!in.Ok()) return fail("timeline");
    if (out->maskWidth > VECTOR_MAX_SIDE || out->maskHeight > VECTOR_MAX_SIDE) return fail("mask too large");
    // 20 bytes is the fixed part of a frame: the placement count and four bounds.
    if (!in.Count(frames, 20)) return fail("frame count");
    out->frames.resize(frames);
    for (VectorFrame& frame : out->frames) {
        const uint32_t placements = in.U32();
        for (float& b : frame.bounds)
            b = in.F32() * VECTOR_SCALE;
        if (!in.Count(placements, 100)) return fail("placement count");
        frame.placements.resize(placements);
        for (VectorPlacement& p : frame.placements) {
            p.draws = in.U32() != 0;
            p.item = in.U32();
            p.depth = in.S32();
            p.clipDepth = in.S32();
            for (int32_t& m : p.multiply)
                m = in.S32();
            for (int32_t& d : p.add)
                d = in.S32();
            for (int i = 0; i < 4; ++i)
                in.F32();
            ReadMatrix(in, &p.matrix);
            for (int i = 0; i < 3; ++i)
                in.U32();
            // p.item keeps its bad value, so test draws before using it as an index.
            if (p.item >= itemCount) p.draws = false;
        }
        if (!in.Ok()) return fail("placement");
    }
    // The mask count was read ahead of the frames, but the runs themselves lie after them. Each
    // run needs at least its 4-byte length.
    if (!in.Count(masks, 4)) return fail("mask count");
    out->maskRuns.resize(masks);
    for (std::vector<uint8_t>& runs : out->maskRuns) {
        const uint32_t length = in.U32();
        const uint8_t* bytes = in.Bytes(length);
        in.Pad4();
        if (!in.Ok()) return fail("mask runs");
        runs.assign(bytes, bytes + length);
    }
    return true;
}

// Position is clamped to 0..255. Positions before the first stop or after the last take that
// stop's colour, and an empty list gives 0.
uint32_t Vector_GradientColour(const VectorFillStyle& style, int32_t position) {
    const std::vector<VectorGradientStop>& stops = style.stops;
    if (stops.empty()) return 0;
    const uint32_t p = static_cast<uint32_t>(std::clamp(position, 0, 255));
    if (p < stops.front().ratio) return stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (p > stops[i].ratio) continue;
        // Earlier stops were passed over because p lies beyond them, so r0 <= p <= r1 holds even
        // for unsorted ratios and the unsigned subtraction cannot wrap. Equal ratios are handled
        // apart to avoid dividing by zero.
        const uint32_t r0 = stops[i - 1].ratio, r1 = stops[i].ratio;
        const uint32_t t = r1 == r0 ? 0 : (p - r0) * 256 / (r1 - r0);
        uint32_t colour = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t c0 = (stops[i - 1].colour >> shift) & 0xFF, c1 = (stops[i].colour >> shift) & 0xFF;
            // t runs from 0 to 256, so at t = 256 the next stop's value is reached exactly.
            // Between ratios 0 and 255, p = 128 gives t = 128, and a channel going from 0 to 255
            // becomes 127. Each half is truncated separately, so 255 blended with 255 at that t
            // gives 254.
            const uint32_t byte = ((c0 * (256 - t)) >> 8) + ((t * c1) >> 8);
            colour |= (byte & 0xFF) << shift;
        }
        return colour;
    }
    return stops.back().colour;
}

// Kind 1 makes a 64 by 64 radial image; any other kind makes a 256 by 1 ramp with one pixel per
// gradient position.
std::vector<uint32_t> Vector_GradientPixels(const VectorFillStyle& style, int32_t* width, int32_t* height) {
    std::vector<uint32_t> pixels;
    if (style.gradientKind == 1) {
        *width = *height = 64;
        pixels.resize(64 * 64);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // The centre is pixel (31, 31), and a distance of 31 pixels maps to position 255.
                // Pixel (46, 31) is 15 away, so 15 / 31 * 255 = 123.4 gives position 123. Corners
                // lie further out and are held at 255.
                const float dx = static_cast<float>(x - 31), dy = static_cast<float>(y - 31);
                const float at = std::sqrt(dx * dx + dy * dy) / 31.0f * 255.0f;
                const int32_t position = at > 255.0f ? 255 : static_cast<int32_t>(std::floor(at));
                pixels[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)] = Vector_GradientColour(style, position);
            }
        }
    } else {
        *width = 256;
        *height = 1;
        pixels.resize(256);
        for (int i = 0; i < 256; ++i)
            pixels[static_cast<size_t>(i)] = Vector_GradientColour(style, i);
    }
    return pixels;
}
