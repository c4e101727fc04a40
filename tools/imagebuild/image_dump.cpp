// The listing of an image: its chunks in file order with their counts and
// names, and the header field by field as the runner's own reader sees it.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "image_builder.h"
#include "runner/game_data.h"
#include "script/image_read.h"

namespace {

// Four tag bytes and a 32-bit length. The FORM wrapper has the same shape, so the first chunk
// starts at offset 8.
constexpr size_t kChunkHeader = 8;

// Builds the listing of one image in a single Run: FindVersion reads the header version, then a
// walk over the chunks hands each one's data to the printer for its tag, and every printer adds to
// m_text through Line. The image bytes are borrowed and must outlive the object. Offsets stored
// inside the image count from its first byte, so they are followed with m_reader, while a chunk's
// own fields are read through a reader limited to that chunk.
class Dump {
public:
    Dump(const uint8_t* image, size_t size) : m_image(image), m_size(size), m_reader(image, size) {}

    std::string Run() {
        if (m_image == nullptr || m_size < kChunkHeader || memcmp(m_image, "FORM", 4) != 0) {
            Line("not a FORM image (%zu bytes)", m_size);
            return m_text;
        }
        uint32_t length = 0;
        m_reader.U32(4, &length);
        Line("FORM length %u size %zu%s", length, m_size, length == m_size - kChunkHeader ? "" : " (length mismatch)");
        // Has to come before the walk, because Variables and Functions choose their entry layout
        // by m_version.
        FindVersion();
        size_t position = kChunkHeader;
        while (position < m_size) {
            if (m_size - position < kChunkHeader) {
                Line("chunk header cut short at %zu", position);
                break;
            }
            uint32_t chunkLength = 0;
            m_reader.U32(position + 4, &chunkLength);
            std::string tag = Tag(position);
            // The check above left at least eight bytes, so this subtraction cannot wrap, whereas
            // position plus a huge chunkLength could on a 32-bit size_t.
            if (chunkLength > m_size - position - kChunkHeader) {
                Line("%s at %zu length %u (runs past the end)", tag.c_str(), position, chunkLength);
                break;
            }
            Line("%s at %zu length %u", tag.c_str(), position, chunkLength);
            // An empty chunk gets its tag line only, so the CODE chunk of a game without code is
            // not reported as unreadable.
            if (chunkLength > 0) Chunk(tag, position + kChunkHeader, chunkLength);
            // Moves on by at least eight bytes even for an empty chunk, so the walk ends. A chunk
            // at 8 with length 20 is followed by one at 36.
            position += kChunkHeader + chunkLength;
        }
        return m_text;
    }

private:
    // Adds one line and its newline. The text is cut to 511 characters by the buffer, which limits
    // long names and long room orders. The format attribute counts the hidden this argument as the
    // first, hence 2 and 3.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[512];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        m_text += buffer;
        m_text += '\n';
    }

    // Needs four readable bytes at position. Bytes outside printable ASCII become '?', so the tag
    // can be printed and compared as plain text.
    std::string Tag(size_t position) const {
        std::string tag;
        for (size_t i = 0; i < 4; ++i) {
            uint8_t c = m_image[position + i];
            tag += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        }
        return tag;
    }

    // A quoted text at an image offset: "(none)" for 0, "(bad offset)" when it
    // does not end inside the image.
    std::string Text(uint32_t offset) const {
        if (offset == 0) return "(none)";
        const char* text = m_reader.Text(offset);
        if (text == nullptr) return "(bad offset)";
        std::string out = "\"";
        for (const char* p = text; *p != '\0'; ++p) {
            // Unsigned, so that bytes from 0x80 up are not taken for control characters; they are
            // copied unchanged and UTF-8 text stays whole.
            auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\x%02x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }
    // For the pointers in the parsed header: turns a pointer into the image back into its offset,
    // so both overloads quote alike. The pointer must lie inside m_image.
    std::string Text(const char* text) const {
        if (text == nullptr) return "(none)";
        return Text(static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(text) - m_image));
    }

    // Walks the chunks as Run does but prints nothing, and stops at the first tag that starts with
    // GEN. The version is the second byte of its first word: 0x0F01 gives 15. Without such a chunk
    // m_version stays 0, which selects the older layouts.
    void FindVersion() {
        size_t position = kChunkHeader;
        while (position + kChunkHeader <= m_size) {
            uint32_t length = 0;
            m_reader.U32(position + 4, &length);
            if (length > m_size - position - kChunkHeader) return;
            if (memcmp(m_image + position, "GEN", 3) == 0) {
                uint32_t word = 0;
                if (m_reader.U32(position + kChunkHeader, &word)) m_version = static_cast<int>((word >> 8) & 0xFF);
                return;
            }
            position += kChunkHeader + length;
        }
    }

    // Picks the printer by tag. A tag found in none of the lists adds nothing below the line Run
    // has already printed.
    void Chunk(const std::string& tag, size_t data, uint32_t length) {
        if (tag == "GEN8" || tag == "GEN7" || tag == "GENL") return Header(data, length);
        if (tag == "OPTN") return Options(data, length);
        if (tag == "VARI") return Variables(data, length);
        if (tag == "FUNC") return Functions(data, length);
        if (tag == "STRG") return Strings(data, length);
        static const char* const kNamed[] = {"SPRT", "BGND", "PATH", "SCPT", "SHDR", "FONT",
                                             "TMLN", "OBJT", "ROOM", "CODE", "SOND", "EXTN"};
        static const char* const kCounted[] = {"TPAG", "TXTR", "AGRP", "AUDO"};
        for (const char* named : kNamed) {
            if (tag == named) return Table(data, length, true);
        }
        for (const char* counted : kCounted) {
            if (tag == counted) return Table(data, length, false);
        }
    }

    void Header(size_t data, uint32_t length) {
        GameHeaderInfo h;
        if (!GameHeader_Parse(m_image, m_size, data, length, &h)) {
            Line("  header cannot be read");
            return;
        }
        Line("  version %d debug %u", h.version, h.debugByte);
        Line("  file_name %s", Text(h.fileName).c_str());
        Line("  config %s", Text(h.configName).c_str());
        Line("  last_instance_id %d", h.lastInstanceId);
        Line("  last_tile_id %d", h.lastTileId);
        Line("  game_id %d", h.gameId);
        std::string guid;
        for (uint8_t b : h.guid) {
            char hex[4];
            snprintf(hex, sizeof hex, "%02x", b);
            guid += hex;
        }
        Line("  guid %s", guid.c_str());
        Line("  name %s", Text(h.gameName).c_str());
        Line("  version_numbers %d %d %d %d", h.versionNumbers[0], h.versionNumbers[1], h.versionNumbers[2],
             h.versionNumbers[3]);
        // The header grew with its version, so a field is listed only from the version that
        // introduced it.
        if (h.version >= 8) {
            Line("  window %d %d", h.windowWidth, h.windowHeight);
            Line("  info_flags 0x%08x", h.infoFlags);
        }
        if (h.version >= 10) Line("  display_name %s", Text(h.displayName).c_str());
        if (h.version >= 11) Line("  value64 0x%016" PRIx64, h.value64);
        if (h.version >= 12) Line("  feature_flags 0x%016" PRIx64, h.featureFlags);
        if (h.version >= 13) Line("  steam_app_id %d", h.steamAppId);
        if (h.version >= 14) Line("  word31 %d", h.word31);
        std::string order;
        for (uint32_t i = 0; i < h.roomOrderCount; ++i)
            order += " " + std::to_string(GameHeader_RoomOrderEntry(m_image, data, h, i));
        Line("  room_order at 0x%zx count %u:%s", h.roomOrderOffset, h.roomOrderCount, order.c_str());
    }

    void Options(size_t data, uint32_t length) {
        ImageReader chunk(m_image + data, length);
        int32_t first = 0;
        chunk.S32(0, &first);
        // Index of the word holding the constant count, which follows the fixed words: 35 of them
        // in the old layout, 15 in the new. A first word that is negative as a signed number marks
        // the new one.
        size_t constantWord = 35;
        if (first < 0) {
            uint32_t version = 0, flags = 0;
            chunk.U32(4, &version);
            chunk.U32(8, &flags);
            Line("  layout new version %u flags 0x%08x", version, flags);
            constantWord = 15;
        } else {
            std::string words;
            for (size_t i = 0; i < 35; ++i) {
                uint32_t word = 0;
                chunk.U32(4 * i, &word);
                words += " " + std::to_string(word);
            }
            Line("  layout old words%s", words.c_str());
        }
        uint32_t count = 0;
        // The product is taken in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32
        // bits and pass the check.
        if (!chunk.U32(4 * constantWord, &count) ||
            !chunk.Has(4 * constantWord + 4, static_cast<uint64_t>(count) * 8)) {
            Line("  constants cannot be read");
            return;
        }
        Line("  constants %u", count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t name = 0, value = 0;
            // Each constant is a pair of text offsets after the count. In the new layout the count
            // is at byte 60, so pair i has its name at 64 + 8i and its value at 68 + 8i.
            chunk.U32(4 * constantWord + 4 + 8 * static_cast<size_t>(i), &name);
            chunk.U32(4 * constantWord + 8 + 8 * static_cast<size_t>(i), &value);
            Line("    %s = %s", Text(name).c_str(), Text(value).c_str());
        }
    }

    // {count, offsets}; with names, the first word of each record names it.
    void Table(size_t data, uint32_t length, bool named) {
        ImageReader chunk(m_image + data, length);
        uint32_t count = 0;
        if (!chunk.U32(0, &count) || !chunk.Has(4, static_cast<uint64_t>(count) * 4)) {
            Line("  count cannot be read");
            return;
        }
        Line("  count %u", count);
        if (!named) return;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t record = 0, name = 0;
            // Record offsets count from the start of the image, so the name below is read with
            // m_reader and not with chunk.
            chunk.U32(4 + 4 * static_cast<size_t>(i), &record);
            if (record == 0) {
                Line("    [%u] (empty)", i);
            } else if (!m_reader.U32(record, &name)) {
                Line("    [%u] (bad offset)", i);
            } else {
                Line("    [%u] %s", i, Text(name).c_str());
            }
        }
    }

    // From version 15 three counts come first and entries are 20 bytes: name, scope, index,
    // reference count, first reference. Older entries are 12 bytes without scope and index, and
    // fill the chunk from its start.
    void Variables(size_t data, uint32_t length) {
        ImageReader chunk(m_image + data, length);
        size_t first = 0, size = 12;
        if (m_version >= 15) {
            uint32_t globals = 0, instances = 0, locals = 0;
            chunk.U32(0, &globals);
            chunk.U32(4, &instances);
            chunk.U32(8, &locals);
            Line("  globals %u instances %u locals %u", globals, instances, locals);
            first = 12;
            size = 20;
        }
        // The entry count is not stored, so the rest must divide evenly: in version 15 a length of
        // 52 gives (52 - 12) / 20 = 2 entries.
        if (length < first || (length - first) % size != 0) {
            Line("  entries cannot be read");
            return;
        }
        Line("  entries %zu", (length - first) / size);
        for (size_t at = first; at + size <= length; at += size) {
            uint32_t name = 0, count = 0, reference = 0;
            int32_t scope = 0, index = 0;
            chunk.U32(at, &name);
            if (m_version >= 15) {
                chunk.S32(at + 4, &scope);
                chunk.S32(at + 8, &index);
            }
            // The last two words mean the same in both layouts, so they are addressed from the end
            // of the entry.
            chunk.U32(at + size - 8, &count);
            chunk.U32(at + size - 4, &reference);
            if (m_version >= 15) {
                Line("    %s scope %d index %d references %u", Text(name).c_str(), scope, index, count);
            } else {
                Line("    %s references %u", Text(name).c_str(), count);
            }
        }
    }

    // Version 15 stores an entry count because the code locals follow the entries in the same
    // chunk. Older chunks hold 12-byte entries and nothing else, so there the length alone gives
    // the count.
    void Functions(size_t data, uint32_t length) {
        ImageReader chunk(m_image + data, length);
        size_t first = 0, end = length;
        if (m_version >= 15) {
            uint32_t count = 0;
            if (!chunk.U32(0, &count) || !chunk.Has(4, static_cast<uint64_t>(count) * 12)) {
                Line("  entries cannot be read");
                return;
            }
            first = 4;
            end = 4 + static_cast<size_t>(count) * 12;
        } else if (length % 12 != 0) {
            Line("  entries cannot be read");
            return;
        }
        Line("  entries %zu", (end - first) / 12);
        for (size_t at = first; at < end; at += 12) {
            uint32_t name = 0, count = 0;
            chunk.U32(at, &name);
            chunk.U32(at + 4, &count);
            Line("    %s references %u", Text(name).c_str(), count);
        }
        uint32_t locals = 0;
        if (m_version >= 15 && chunk.U32(end, &locals)) Line("  code locals %u", locals);
    }

    void Strings(size_t data, uint32_t length) {
        ImageReader chunk(m_image + data, length);
        uint32_t count = 0;
        if (!chunk.U32(0, &count) || !chunk.Has(4, static_cast<uint64_t>(count) * 4)) {
            Line("  count cannot be read");
            return;
        }
        Line("  count %u", count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t record = 0;
            chunk.U32(4 + 4 * static_cast<size_t>(i), &record);
            // A string record starts with its length word, so the characters begin four bytes
            // after the record. A zero offset is a string id without text.
            Line("    [%u] %s", i, record == 0 ? "(none)" : Text(record + 4).c_str());
        }
    }

    const uint8_t* m_image;
    size_t m_size;
    ImageReader m_reader;
    int m_version = 0;
    std::string m_text;
};

}  // namespace

std::string ImageBuilder_Dump(const uint8_t* image, size_t size) {
    return Dump(image, size).Run();
}
