/*
 * Keeps a block of bytes with a position, and grows the block as data is written. Writes pass
 * through Reserve, which makes room and zeroes new bytes, while reads stop at m_capacity. The
 * storage is either owned or, when m_view is set, borrowed from another stream and never freed
 * here. ZDecompressStream ties the parts together: it reads a length, takes a view of the
 * compressed bytes and inflates them into a new stream.
 */
#include "core/stream.h"

#include <zlib.h>

#include <cstring>
#include <utility>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"

namespace {

constexpr int64_t kInflateChunk = 16384;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kScrambleSwaps = 1000;

// The answer -1 for a character that is not a hex digit lets FromHex test a pair before using it.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Callers count on the block coming back zeroed: ReadString and ToHex do not write the terminating
// NUL themselves.
uint8_t* NewBlock(int64_t size) {
    return static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(size), __FILE__, __LINE__, true));
}

voidpf ZAlloc(voidpf, uInt items, uInt size) {
    // The product is formed in 64 bits, since two 32-bit factors could wrap. zlib takes Z_NULL as
    // out of memory.
    uint64_t bytes = static_cast<uint64_t>(items) * size;
    if (bytes == 0 || bytes > static_cast<uint64_t>(CStream::kMaxSize)) return Z_NULL;
    return MemoryManager_Alloc(static_cast<size_t>(bytes), __FILE__, __LINE__, true);
}

void ZFree(voidpf, voidpf block) {
    MemoryManager_Free(block);
}

// The scrambler's substitution: the identity shuffled by pairwise swaps. One
// side of each swap walks the table by an odd step taken from the seed; the
// other comes from a linear congruential sequence started at the seed.
void BuildScrambleTable(uint32_t seed, uint8_t table[256]) {
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    uint32_t a = seed & 0xFF;
    // An odd step shares no factor with 256, so the walk visits all 256 indexes before it repeats.
    // Seed 0x1234 starts at 0x34 and steps by 0x13.
    uint32_t step = ((seed >> 8) & 0xFF) | 1;
    uint32_t state = seed;
    for (int i = 0; i < kScrambleSwaps; ++i) {
        state = state * 1103515245u + 12345u;
        uint32_t b = (state >> 16) & 0xFF;
        // Swaps keep the table a permutation, which is what lets Unscramble invert it.
        std::swap(table[a], table[b]);
        a = (a + step) & 0xFF;
    }
}

}  // namespace

// A capacity outside 1 to kMaxSize raises no error and leaves an empty stream.
CStream::CStream(int64_t capacity) {
    if (capacity > 0 && capacity <= kMaxSize) {
        m_bytes = NewBlock(capacity);
        m_capacity = capacity;
        m_blockSize = capacity;
    }
}

CStream::~CStream() {
    Release();
}

// The position is left alone: LoadFile relies on that, and CopyFrom sets its own after taking a
// view.
void CStream::Release() {
    if (!m_view && m_bytes != nullptr) MemoryManager_Free(m_bytes);
    m_view = false;
    m_bytes = nullptr;
    m_capacity = 0;
    m_blockSize = 0;
}

void CStream::SetPosition(int64_t position) {
    // The position may go past the end. Reads there give nothing, and a later write fills the gap
    // with zeros through Reserve.
    if (position >= 0) m_position = position;
}

int64_t CStream::Seek(int64_t offset, int origin) {
    int64_t base = 0;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = m_position;
            break;
        case 2:
            base = m_capacity;
            break;
        default:
            return m_position;
    }
    int64_t target = 0;
    // The offset can be any 64-bit value, so the sum is checked for overflow before the range
    // test.
    if (__builtin_add_overflow(base, offset, &target)) return m_position;
    if (target < 0 || target > m_capacity) return m_position;
    m_position = target;
    return m_position;
}

bool CStream::Reserve(int64_t needed) {
    // Subtracting from kMaxSize avoids the overflow that adding to a huge position could cause.
    if (needed < 0 || needed > kMaxSize || m_position > kMaxSize - needed) return false;
    int64_t required = m_position + needed;
    if (required <= m_capacity) return true;
    int64_t grown = m_capacity * 2;
    // Doubling keeps repeated small writes cheap, but GetSize grows with it. Three 4-byte writes
    // into an empty stream give sizes 4, 8 and 16, with the position at 12.
    int64_t size = grown > required ? grown : required;
    // Near the limit the doubled size is dropped for the exact need, which has already been
    // checked.
    if (size > kMaxSize) size = required;
    if (m_view) {
        // The bytes belong to another stream: take a copy before growing.
        uint8_t* block = NewBlock(size);
        if (m_capacity > 0) std::memcpy(block, m_bytes, static_cast<size_t>(m_capacity));
        m_bytes = block;
        m_blockSize = size;
        m_view = false;
    } else if (size > m_blockSize) {
        m_bytes = static_cast<uint8_t*>(MemoryManager_Realloc(m_bytes, static_cast<size_t>(size), __FILE__, __LINE__));
        m_blockSize = size;
    }
    // The block may hold old bytes past the capacity (FromHex never shrinks it).
    std::memset(m_bytes + m_capacity, 0, static_cast<size_t>(size - m_capacity));
    m_capacity = size;
    return true;
}

int64_t CStream::Read(void* destination, int64_t length) {
    if (destination == nullptr || length <= 0 || m_position >= m_capacity) return 0;
    int64_t count = m_capacity - m_position;
    if (length < count) count = length;
    std::memcpy(destination, m_bytes + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

int64_t CStream::Write(const void* bytes, int64_t length) {
    if (bytes == nullptr || length <= 0) return 0;
    const auto* source = static_cast<const uint8_t*>(bytes);
    uint8_t* copy = nullptr;
    // The test covers the whole block and not just m_capacity, because a reallocation moves all of
    // it.
    if (m_bytes != nullptr && source < m_bytes + m_blockSize && source + length > m_bytes) {
        // The source lies in our own block, which growing may move.
        copy = NewBlock(length);
        std::memcpy(copy, source, static_cast<size_t>(length));
        source = copy;
    }
    int64_t written = 0;
    if (Reserve(length)) {
        std::memcpy(m_bytes + m_position, source, static_cast<size_t>(length));
        m_position += length;
        written = length;
    }
    if (copy != nullptr) MemoryManager_Free(copy);
    return written;
}

int64_t CStream::WriteInt32(int32_t value) {
    auto v = static_cast<uint32_t>(value);
    // The low byte goes first whatever the host's order: 0x12345678 is stored as 78 56 34 12.
    uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
    Write(bytes, 4);
    return m_position;
}

int64_t CStream::WriteInt64(uint32_t low, uint32_t high) {
    WriteInt32(static_cast<int32_t>(low));
    WriteInt32(static_cast<int32_t>(high));
    return m_position;
}

int64_t CStream::WriteString(const char* text) {
    if (text == nullptr || text[0] == '\0') return WriteInt32(0);
    size_t length = std::strlen(text);
    // Room for the prefix and the text is made in one step, so a text that does not fit leaves no
    // stray length behind.
    if (length > static_cast<size_t>(kMaxSize) || !Reserve(4 + static_cast<int64_t>(length))) return 0;
    WriteInt32(static_cast<int32_t>(length));
    Write(text, static_cast<int64_t>(length));
    return static_cast<int64_t>(length);
}

namespace {

// Reads up to size bytes at position into out (missing bytes zero); false at
// or past the end. The position stops at the end.
bool ReadFixed(const uint8_t* bytes, int64_t capacity, int64_t& position, uint8_t* out, int64_t size) {
    // Clearing first gives a short read its zero bytes: with only 01 02 left, ReadInt32 returns
    // 0x0201, which is 513.
    std::memset(out, 0, static_cast<size_t>(size));
    if (position >= capacity) return false;
    int64_t count = capacity - position < size ? capacity - position : size;
    std::memcpy(out, bytes + position, static_cast<size_t>(count));
    position += count;
    return true;
}

}  // namespace

int32_t CStream::ReadInt32() {
    uint8_t b[4];
    if (!ReadFixed(m_bytes, m_capacity, m_position, b, 4)) return 0;
    // The top byte is cast before the shift, as a value of 128 or more would overflow a signed
    // int.
    uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return static_cast<int32_t>(v);
}

double CStream::ReadDouble() {
    uint8_t b[8];
    if (!ReadFixed(m_bytes, m_capacity, m_position, b, 8)) return 0.0;
    uint64_t v = 0;
    // Going from byte 7 down to 0 puts the first stored byte lowest. The bits are then copied into
    // the double, not converted.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];
    double d = 0.0;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

bool CStream::ReadString(char** text) {
    if (text == nullptr) return false;
    *text = nullptr;
    // ReadInt32 moves the position, so the start is kept for restoring it when the length is bad.
    int64_t start = m_position;
    int32_t length = ReadInt32();
    // A stream already at its end also returns here, since ReadInt32 gives 0 there.
    if (length == 0) return true;
    if (length < 0 || length > m_capacity - m_position) {
        m_position = start;
        return false;
    }
    // The sum is made in 64 bits so that the largest length cannot wrap; the extra byte is for the
    // NUL.
    auto* block = reinterpret_cast<char*>(NewBlock(static_cast<int64_t>(length) + 1));
    Read(block, length);
    *text = block;
    return true;
}

int64_t CStream::ToHex(char** text) {
    if (text == nullptr) return 0;
    *text = nullptr;
    if (m_position <= 0) return m_position;
    // SetPosition can put the position past the end, so the count is cut to the bytes that exist.
    int64_t count = m_position < m_capacity ? m_position : m_capacity;
    auto* out = reinterpret_cast<char*>(NewBlock(count * 2 + 1));
    for (int64_t i = 0; i < count; ++i) {
        out[2 * i] = kHexDigits[m_bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[m_bytes[i] & 0x0F];
    }
    *text = out;
    return count;
}

bool CStream::FromHex(const char* text) {
    if (text == nullptr || text[0] == '\0') return false;
    size_t length = std::strlen(text);
    int64_t count = 0;
    // Pairs sit at fixed offsets, and a bad pair is skipped whole: "4G41" gives the single byte
    // 0x41. An odd last character is ignored. The filling loop below must use the same test, or
    // the count would not match the bytes written.
    for (size_t i = 0; i + 1 < length; i += 2) {
        if (HexValue(text[i]) >= 0 && HexValue(text[i + 1]) >= 0) ++count;
    }
    if (count > kMaxSize) return false;
    // A view must be dropped first, because its pointer belongs to another stream and cannot be
    // reallocated or overwritten here.
    if (m_view) Release();
    if (count > m_blockSize) {
        m_bytes = static_cast<uint8_t*>(MemoryManager_Realloc(m_bytes, static_cast<size_t>(count), __FILE__, __LINE__));
        m_blockSize = count;
    }
    int64_t out = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        int high = HexValue(text[i]);
        int low = HexValue(text[i + 1]);
        if (high >= 0 && low >= 0) m_bytes[out++] = static_cast<uint8_t>(high << 4 | low);
    }
    m_capacity = count;
    m_position = 0;
    return true;
}

bool CStream::LoadFile(const char* name, int64_t skip) {
    // Releasing before the checks means that each failure below leaves the stream empty.
    Release();
    if (name == nullptr) return false;
    int64_t size = 0;
    void* data =
        LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size) : LoadSave_ReadBundleFile(name, &size);
    if (data == nullptr) return false;
    // A skip equal to the file size is accepted and gives an empty stream with the result true.
    if (skip < 0 || skip > size || size > kMaxSize) {
        MemoryManager_Free(data);
        return false;
    }
    int64_t count = size - skip;
    // With no skip the loaded block is adopted without a copy. With a skip the bytes must be
    // copied, since a pointer into the middle of a block could not be freed later.
    if (count > 0 && skip == 0) {
        m_bytes = static_cast<uint8_t*>(data);
        m_blockSize = size;
    } else {
        if (count > 0) {
            m_bytes = NewBlock(count);
            std::memcpy(m_bytes, static_cast<uint8_t*>(data) + skip, static_cast<size_t>(count));
            m_blockSize = count;
        }
        MemoryManager_Free(data);
    }
    m_capacity = count;
    return true;
}

int64_t CStream::CopyFrom(CStream* other, int64_t length, bool view) {
    if (other == nullptr || other == this || length < 0) return 0;
    if (length == 0) {
        // The whole other stream is copied; a copy always owns its bytes.
        int64_t written = other->m_capacity > 0 ? Write(other->m_bytes, other->m_capacity) : 0;
        other->m_position = other->m_capacity;
        return written;
    }
    int64_t left = other->m_capacity - other->m_position;
    // The other stream's position may lie past its end, which counts as nothing left.
    if (left < 0) left = 0;
    int64_t count = length < left ? length : left;
    if (view) {
        Release();
        // The view holds a bare pointer into the other stream, so it is valid only while that
        // stream keeps its block: neither destroyed, released nor moved by growth.
        m_view = true;
        m_bytes = count > 0 ? other->m_bytes + other->m_position : nullptr;
        m_capacity = count;
        m_blockSize = count;
        // The position ends behind the bytes, as after a copy, so a reader must rewind first.
        m_position = count;
        other->m_position += count;
        return count;
    }
    int64_t written = count > 0 ? Write(other->m_bytes + other->m_position, count) : 0;
    other->m_position += count;
    return written;
}

int CStream::Inflate(CStream* destination) {
    if (destination == nullptr || destination == this) return Z_STREAM_ERROR;
    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    zs.opaque = Z_NULL;
    // Once this succeeds, each way out has to call inflateEnd to free zlib's state.
    int rc = inflateInit(&zs);
    if (rc != Z_OK) return rc;

    uint8_t out[kInflateChunk];
    bool ended = false;
    while (!ended && m_position < m_capacity) {
        int64_t left = m_capacity - m_position;
        auto take = static_cast<uInt>(left < kInflateChunk ? left : kInflateChunk);
        zs.next_in = m_bytes + m_position;
        zs.avail_in = take;
        // Input is taken in slices of up to 16384 bytes and counted at once, so bytes that follow
        // the zlib data within the last slice also count as read.
        m_position += take;
        // A full output buffer means zlib may hold more, so it is called again before new input is
        // fed. If nothing was pending, it returns Z_BUF_ERROR, which is not treated as a failure.
        do {
            zs.next_out = out;
            zs.avail_out = static_cast<uInt>(kInflateChunk);
            rc = inflate(&zs, Z_NO_FLUSH);
            // No preset dictionary is supplied, so data that asks for one cannot be inflated.
            if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
            if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
                inflateEnd(&zs);
                return rc;
            }
            int64_t produced = kInflateChunk - zs.avail_out;
            if (produced > 0 && destination->Write(out, produced) != produced) {
                inflateEnd(&zs);
                return -1;
            }
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
        } while (zs.avail_out == 0);
    }
    inflateEnd(&zs);
    // Input that runs out before the end marker is a data error, though the output so far stays in
    // the destination.
    return ended ? Z_OK : Z_DATA_ERROR;
}

void CStream::Unscramble(uint32_t seed, int64_t start, int64_t length) {
    if (start < 0) start = 0;
    if (start >= m_capacity) return;
    int64_t end = m_capacity;
    // Comparing with the bytes left avoids adding two large numbers. For size 100, start 90 and
    // length 20, the end stays at 100.
    if (length > 0 && length < m_capacity - start) end = start + length;
    uint8_t table[256];
    BuildScrambleTable(seed, table);
    uint8_t inverse[256];
    // If the table maps 5 to 200, the inverse maps 200 back to 5.
    for (int i = 0; i < 256; ++i)
        inverse[table[i]] = static_cast<uint8_t>(i);
    for (int64_t i = start; i < end; ++i)
        m_bytes[i] = inverse[m_bytes[i]];
}

CStream* ZDecompressStream(CStream* stream) {
    if (stream == nullptr) return nullptr;
    int32_t length = stream->ReadInt32();
    DebugConsole->Output("ZDecompressStream %d\n", length);
    if (length <= 0 || length > stream->GetSize() - stream->GetPosition()) return nullptr;
    // The view saves a copy of the compressed bytes and lives only within this call. Taking it
    // moves the outer stream past the data even when inflating then fails.
    CStream view(0);
    view.CopyFrom(stream, length, true);
    view.SetPosition(0);
    auto* result = new CStream(0);
    int rc = view.Inflate(result);
    DebugConsole->Output("Done ZDecompressStream\n");
    if (rc != Z_OK) {
        delete result;
        return nullptr;
    }
    // The size is the data, not the room doubling left behind it.
    result->m_capacity = result->m_position;
    result->m_position = 0;
    return result;
}
