// Byte-by-byte SPRT fixtures: an image whose chunk body starts at offset 0,
// records, names and texture-page entries written word by word as the record
// layout places them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sprite_fixture {

class Bytes {
public:
    size_t Here() const { return b.size(); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void S32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U16(uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Raw(const std::vector<uint8_t>& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Length word, text, NUL; the offset of the text's first byte.
    size_t Text(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        size_t at = Here();
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        while (b.size() % 4 != 0)
            b.push_back(0);
        return at;
    }
    std::vector<uint8_t> b;
};

// The fields of one bitmap record, in record order.
struct Record {
    std::string name = "spr";
    int32_t width = 8, height = 8;
    int32_t left = 0, right = 7, bottom = 7, top = 0;
    uint32_t transparent = 1, smooth = 0, preload = 1;
    int32_t mode = 0;
    uint32_t precise = 1;
    int32_t xo = 0, yo = 0;
    int32_t frames = 1;
    // Which frames get an entry (missing ones: true); false writes offset 0.
    std::vector<bool> entries;
    int32_t maskCount = 0;
    // Packed mask bytes, all masks one after the other.
    std::vector<uint8_t> maskBits;
};

// Writes SPRT's table (N words) at the start, then each record. A record of
// nullptr leaves its slot 0. Returns the image.
inline std::vector<uint8_t> Chunk(const std::vector<const Record*>& records,
                                  std::vector<size_t>* entryOffsets = nullptr) {
    Bytes out;
    out.U32(static_cast<uint32_t>(records.size()));
    const size_t table = out.Here();
    for (size_t i = 0; i < records.size(); ++i)
        out.U32(0);
    for (size_t i = 0; i < records.size(); ++i) {
        const Record* r = records[i];
        if (r == nullptr) continue;
        size_t name = out.Text(r->name);
        // One entry per frame: 22 bytes, page rectangles and frame size.
        std::vector<size_t> entries;
        for (int32_t f = 0; f < r->frames; ++f) {
            const bool has = static_cast<size_t>(f) < r->entries.size() ? r->entries[static_cast<size_t>(f)] : true;
            if (!has) {
                entries.push_back(0);
                continue;
            }
            entries.push_back(out.Here());
            if (entryOffsets != nullptr) entryOffsets->push_back(out.Here());
            const uint16_t words[11] = {0,
                                        0,
                                        static_cast<uint16_t>(r->width),
                                        static_cast<uint16_t>(r->height),
                                        0,
                                        0,
                                        static_cast<uint16_t>(r->width),
                                        static_cast<uint16_t>(r->height),
                                        static_cast<uint16_t>(r->width),
                                        static_cast<uint16_t>(r->height),
                                        0};
            for (uint16_t w : words)
                out.U16(w);
            out.U16(0);
        }
        out.PatchU32(table + 4 * i, static_cast<uint32_t>(out.Here()));
        out.U32(static_cast<uint32_t>(name));
        out.S32(r->width);
        out.S32(r->height);
        out.S32(r->left);
        out.S32(r->right);
        out.S32(r->bottom);
        out.S32(r->top);
        out.U32(r->transparent);
        out.U32(r->smooth);
        out.U32(r->preload);
        out.S32(r->mode);
        out.U32(r->precise);
        out.S32(r->xo);
        out.S32(r->yo);
        out.S32(r->frames);
        for (size_t e : entries)
            out.U32(static_cast<uint32_t>(e));
        out.S32(r->maskCount);
        out.Raw(r->maskBits);
        while (out.b.size() % 4 != 0)
            out.b.push_back(0);
    }
    return out.b;
}

}  // namespace sprite_fixture
