/*
 * Holds images as single memory blocks, a 52-byte header followed by rows of pixels, and fills
 * them from BMP files, other bitmaps or raw 32-bit pixels. A block is either a file's bytes
 * without the two tag bytes or an engine block built here, and m_fileBlock records which, because
 * the two count their pixel offset from different places. LoadFromStream checks the header, turns
 * the rows top-down and widens 8-bit palette images to 32 bits. BitmapLoader keeps one engine
 * block and gives each GetFrame caller a copy through Attach. Sizes are worked out in 64 bits and
 * tested by RowsFit or NewBlock before they are narrowed.
 */
#include "graphics/bitmap.h"

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/stream.h"

namespace {

// Block offsets of the header fields.
constexpr int kOffsetFileSize = 0;
// In a file block this field counts from the start of the file, so kFileTagSize is taken off it;
// in an engine block it counts from the block and is used as it stands.
constexpr int kOffsetPixels = 8;
constexpr int kOffsetHeaderSize = 12;
constexpr int kOffsetWidth = 16;
constexpr int kOffsetHeight = 20;
constexpr int kOffsetPlanes = 24;
constexpr int kOffsetBitCount = 26;
constexpr int kOffsetCompression = 28;
constexpr int kOffsetColoursUsed = 44;
constexpr int kInfoHeaderSize = 40;
// The block holds the file from this offset on.
constexpr int kFileTagSize = 2;
// Uncompressed rows, and rows whose channel masks are given (16 and 32 bits).
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;

// Assembling the value byte by byte gives little-endian order on any host and needs no alignment.
// The casts come before the shifts so that a high top byte is not shifted into the sign bit of an
// int.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Write32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

void Write16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// True when rows of rowBytes from start on fit in a block of size bytes;
// never overflows, whatever the header claims.
bool RowsFit(int64_t start, int64_t rowBytes, int64_t rows, int64_t size) {
    // Dividing the room left replaces multiplying rowBytes by rows, which could overflow. For 3
    // rows of 8 bytes from 52 in a block of 76, (76 - 52) / 3 = 8, so they just fit; a block of 75
    // gives 7 and is refused. The test for no rows also keeps the division from dividing by zero.
    if (start < 0 || start > size || rowBytes < 0 || rows < 0) return false;
    return rows == 0 || rowBytes <= (size - start) / rows;
}

bool KnownBitCount(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Returns null for a size outside the limits, so a block that exists has room for the whole
// header. Callers pass the size in 64 bits and narrow it only after this has succeeded.
uint8_t* NewBlock(int64_t size) {
    if (size < BITMAP_BLOCK_HEADER || size > CStream::kMaxSize) return nullptr;
    return static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(size), "TBitmap", __LINE__, true));
}

// An engine block's 52-byte header for 32-bit pixels.
void WriteEngineHeader(uint8_t* block, int32_t width, int32_t height, int32_t size) {
    Write32(block + kOffsetFileSize, static_cast<uint32_t>(size));
    Write32(block + kOffsetPixels, BITMAP_BLOCK_HEADER);
    Write32(block + kOffsetHeaderSize, kInfoHeaderSize);
    Write32(block + kOffsetWidth, static_cast<uint32_t>(width));
    Write32(block + kOffsetHeight, static_cast<uint32_t>(height));
    Write16(block + kOffsetPlanes, 1);
    Write16(block + kOffsetBitCount, 32);
    Write32(block + kOffsetCompression, kCompressionNone);
}

void Refuse(const char* why) {
    DebugConsole->Output("TBitmap: %s\n", why);
}

}  // namespace

int Bitmap_FormatFromBitCount(int bitCount) {
    switch (bitCount) {
        case 1:
            return BITMAP_1BIT;
        case 4:
            return BITMAP_4BIT;
        case 8:
            return BITMAP_8BIT;
        case 15:
            return BITMAP_15BIT;
        case 16:
            return BITMAP_16BIT;
        case 24:
            return BITMAP_24BIT;
        // Any count not listed becomes 32 bits; ReadFileHeader turns unknown counts away before it
        // asks.
        default:
            return BITMAP_32BIT;
    }
}

int Bitmap_BitsPerPixel(int format) {
    switch (format) {
        case BITMAP_1BIT:
            return 1;
        case BITMAP_4BIT:
            return 4;
        case BITMAP_8BIT:
            return 8;
        case BITMAP_15BIT:
            return 15;
        case BITMAP_16BIT:
            return 16;
        case BITMAP_24BIT:
            return 24;
        default:
            return 32;
    }
}

// Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, so 12 bytes. A negative width counts as 0, and a result too large for the type is held at
// INT32_MAX.
int32_t Bitmap_Stride(int32_t width, int format) {
    int64_t bits = static_cast<int64_t>(std::max(width, 0)) * Bitmap_BitsPerPixel(format);
    int64_t stride = (bits + 31) / 32 * 4;
    return stride > INT32_MAX ? INT32_MAX : static_cast<int32_t>(stride);
}

TBitmap::~TBitmap() {
    FreePixels();
}

TBitmap* TBitmap_Create() {
    return new TBitmap();
}

// The setters change only the description and the stride; a block already held keeps its size and
// contents. PixelsFit tells whether the two still agree.
void TBitmap::SetWidth(int32_t width) {
    m_width = width;
    m_stride = Bitmap_Stride(m_width, m_format);
}

void TBitmap::SetHeight(int32_t height) {
    m_height = height;
    m_stride = Bitmap_Stride(m_width, m_format);
}

void TBitmap::SetPixelFormat(int format) {
    m_format = format;
    m_stride = Bitmap_Stride(m_width, m_format);
}

bool TBitmap::PixelsFit() const {
    if (m_block == nullptr || m_pixels == nullptr || m_width < 0) return false;
    // The bytes a row really uses, without padding: 3 pixels of 24 bits need 9 of the 12 in the
    // stride. Comparing them also catches a stride that was cut to INT32_MAX, which is then
    // shorter than its row.
    int64_t rowBytes = (static_cast<int64_t>(m_width) * Bitmap_BitsPerPixel(m_format) + 7) / 8;
    return rowBytes <= m_stride && RowsFit(m_pixels - m_block, m_stride, m_height, m_blockSize);
}

void TBitmap::FreePixels() {
    MemoryManager_Free(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
    m_fileBlock = false;
}

// Makes the block on first use from the current size and format; later calls return the pixels
// already held. The row is not checked against the height, so the caller must keep it in range.
// Returns null, with the out parameters untouched, when no block can be made.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowAddress, int32_t* stride) {
    if (m_block == nullptr) {
        m_stride = Bitmap_Stride(m_width, m_format);
        int64_t size = BITMAP_BLOCK_HEADER + static_cast<int64_t>(m_stride) * std::max(m_height, 0);
        m_block = NewBlock(size);
        if (m_block == nullptr) return nullptr;
        m_blockSize = static_cast<int32_t>(size);
        // Assign finds the pixels of a copied engine block through this field, so it must be set
        // even though the rest of the header is not filled in.
        Write32(m_block + kOffsetPixels, BITMAP_BLOCK_HEADER);
        m_pixels = m_block + BITMAP_BLOCK_HEADER;
        m_fileBlock = false;
    }
    if (rowAddress != nullptr) *rowAddress = m_pixels + static_cast<ptrdiff_t>(row) * m_stride;
    if (stride != nullptr) *stride = m_stride;
    return m_pixels;
}

// Expects m_block and m_blockSize to be set, and changes the other fields only once every check
// has passed. On failure the block is still held, and the callers free it.
bool TBitmap::ReadFileHeader() {
    if (m_blockSize < BITMAP_BLOCK_HEADER) {
        Refuse("file too short for a bitmap header");
        return false;
    }
    uint32_t headerSize = Read32(m_block + kOffsetHeaderSize);
    if (headerSize < kInfoHeaderSize || headerSize > static_cast<uint32_t>(m_blockSize - kOffsetHeaderSize)) {
        Refuse("unsupported or damaged information header");
        return false;
    }
    auto width = static_cast<int32_t>(Read32(m_block + kOffsetWidth));
    auto height = static_cast<int32_t>(Read32(m_block + kOffsetHeight));
    int bits = Read16(m_block + kOffsetBitCount);
    uint32_t compression = Read32(m_block + kOffsetCompression);
    // A BMP with a negative height, which marks rows stored top-down, is refused here, so
    // LoadFromStream can flip whatever gets through.
    if (width <= 0 || height <= 0) {
        Refuse("width or height not above 0");
        return false;
    }
    if (!KnownBitCount(bits)) {
        Refuse("unknown bit count");
        return false;
    }
    if (compression != kCompressionNone && !(compression == kCompressionBitFields && (bits == 16 || bits == 32))) {
        Refuse("compressed pixels are not read");
        return false;
    }
    int format = Bitmap_FormatFromBitCount(bits);
    int64_t stride = (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
    int64_t pixelStart = static_cast<int64_t>(Read32(m_block + kOffsetPixels)) - kFileTagSize;
    int64_t headerEnd = kOffsetHeaderSize + static_cast<int64_t>(headerSize);
    // Pixels may not start inside the header. As the height is at least 1, a stride that passes is
    // no larger than the block, which makes narrowing it below lossless.
    if (pixelStart < headerEnd || !RowsFit(pixelStart, stride, height, m_blockSize)) {
        Refuse("pixels outside the file");
        return false;
    }
    m_width = width;
    m_height = height;
    m_format = format;
    m_stride = static_cast<int32_t>(stride);
    m_pixels = m_block + pixelStart;
    m_fileBlock = true;
    return true;
}

bool TBitmap::ConvertPaletteTo32() {
    uint32_t headerSize = Read32(m_block + kOffsetHeaderSize);
    // The palette follows the information header, whatever its size.
    int64_t paletteStart = kOffsetHeaderSize + static_cast<int64_t>(headerSize);
    uint32_t used = Read32(m_block + kOffsetColoursUsed);
    // A count of 0 means the full 256 colours, and a count above 256 is treated the same way. The
    // next line then lowers it to the entries that lie before the end of the block, so no palette
    // read passes it.
    int64_t entries = used >= 1 && used <= 256 ? used : 256;
    entries = std::min<int64_t>(entries, (m_blockSize - paletteStart) / 4);
    int64_t size = BITMAP_BLOCK_HEADER + static_cast<int64_t>(m_width) * m_height * 4;
    uint8_t* block = NewBlock(size);
    if (block == nullptr) {
        Refuse("image too large");
        return false;
    }
    std::memcpy(block, m_block, BITMAP_BLOCK_HEADER);
    WriteEngineHeader(block, m_width, m_height, static_cast<int32_t>(size));
    const uint8_t* palette = m_block + paletteStart;
    uint8_t* out = block + BITMAP_BLOCK_HEADER;
    for (int32_t y = 0; y < m_height; ++y) {
        const uint8_t* row = m_pixels + static_cast<ptrdiff_t>(y) * m_stride;
        for (int32_t x = 0; x < m_width; ++x, out += 4) {
            uint8_t index = row[x];
            // The old block is still in place at this point, so only the new one is freed;
            // LoadFromStream drops the old one when this returns false.
            if (index >= entries) {
                MemoryManager_Free(block);
                Refuse("pixel index outside the palette");
                return false;
            }
            out[0] = palette[index * 4];
            out[1] = palette[index * 4 + 1];
            out[2] = palette[index * 4 + 2];
            // The fourth byte of a palette entry is not used as alpha; every pixel comes out
            // opaque.
            out[3] = 255;
        }
    }
    MemoryManager_Free(m_block);
    m_block = block;
    m_blockSize = static_cast<int32_t>(size);
    m_pixels = block + BITMAP_BLOCK_HEADER;
    m_format = BITMAP_32BIT;
    m_stride = m_width * 4;
    m_fileBlock = false;
    return true;
}

void TBitmap::LoadFromStream(CStream* stream) {
    FreePixels();
    if (stream == nullptr || stream->GetPosition() >= stream->GetSize()) return;
    uint8_t tag[2] = {0, 0};
    if (stream->Read(tag, 2) != 2 || tag[0] != 'B' || tag[1] != 'M') {
        Refuse("not a BMP file");
        return;
    }
    int64_t size = stream->GetSize();
    m_block = NewBlock(size - kFileTagSize);
    if (m_block == nullptr) {
        Refuse("file too short for a bitmap header");
        return;
    }
    m_blockSize = static_cast<int32_t>(size - kFileTagSize);
    // The tag is read a second time to move past it, so that the block starts at byte 2 of the
    // file, as the header offsets expect.
    stream->Seek(0, 0);
    stream->Read(tag, 2);
    stream->Read(m_block, m_blockSize);
    if (!ReadFileHeader()) {
        FreePixels();
        return;
    }
    // Files store rows bottom-up.
    for (int32_t j = 0; j < m_height / 2; ++j) {
        uint8_t* a = m_pixels + static_cast<ptrdiff_t>(j) * m_stride;
        uint8_t* b = m_pixels + static_cast<ptrdiff_t>(m_height - 1 - j) * m_stride;
        std::swap_ranges(a, a + m_stride, b);
    }
    if (m_format == BITMAP_8BIT && !ConvertPaletteTo32()) FreePixels();
}

// Without source pixels, or when no block can be made, only the width and height are taken over,
// and a later Lock makes a block of that size in this bitmap's own format.
void TBitmap::Assign(IBitmap* other) {
    FreePixels();
    if (other == nullptr) return;
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    m_stride = Bitmap_Stride(m_width, m_format);
    auto* source = dynamic_cast<TBitmap*>(other);
    if (source == nullptr || source->m_block == nullptr) return;
    m_block = NewBlock(source->m_blockSize);
    if (m_block == nullptr) return;
    std::memcpy(m_block, source->m_block, static_cast<size_t>(source->m_blockSize));
    m_blockSize = source->m_blockSize;
    if (source->m_fileBlock) {
        // Reading the copied header again restores size, format and pixel position. The rows are
        // not flipped again, because loading already turned them in the block that was copied.
        if (!ReadFileHeader()) FreePixels();
        return;
    }
    // An engine block's header need not describe its pixels (a locked
    // bitmap's holds only the offset), so the size and format are the other's.
    m_format = source->m_format;
    m_stride = Bitmap_Stride(m_width, m_format);
    int64_t pixelStart = Read32(m_block + kOffsetPixels);
    if (m_width < 0 || pixelStart < BITMAP_BLOCK_HEADER || !RowsFit(pixelStart, m_stride, m_height, m_blockSize)) {
        FreePixels();
        return;
    }
    m_pixels = m_block + pixelStart;
}

// Takes ownership of the block, which must come from the memory manager: it is freed here when
// refused and by FreePixels later. The pixels are taken as 32-bit whatever bit count the header
// gives.
void TBitmap::Attach(uint8_t* block, int32_t size) {
    FreePixels();
    if (block == nullptr) return;
    if (size < BITMAP_BLOCK_HEADER) {
        MemoryManager_Free(block);
        return;
    }
    int64_t pixelStart = Read32(block + kOffsetPixels);
    auto width = static_cast<int32_t>(Read32(block + kOffsetWidth));
    auto height = static_cast<int32_t>(Read32(block + kOffsetHeight));
    if (width < 0 || pixelStart < BITMAP_BLOCK_HEADER || !RowsFit(pixelStart, int64_t{width} * 4, height, size)) {
        MemoryManager_Free(block);
        return;
    }
    m_block = block;
    m_blockSize = size;
    m_pixels = block + pixelStart;
    m_width = width;
    m_height = height;
    m_format = BITMAP_32BIT;
    m_stride = width * 4;
    m_fileBlock = false;
}

// The pixels must be packed rows of width * 4 bytes, and they are copied. The frame count becomes
// 1 only at the end, which is how BitmapLoader_Create recognises a failure.
BitmapLoader::BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr || !RowsFit(0, int64_t{width} * 4, height, CStream::kMaxSize - BITMAP_BLOCK_HEADER)) return;
    int64_t size = BITMAP_BLOCK_HEADER + static_cast<int64_t>(width) * height * 4;
    m_block = NewBlock(size);
    if (m_block == nullptr) return;
    m_blockSize = static_cast<int32_t>(size);
    WriteEngineHeader(m_block, width, height, m_blockSize);
    std::memcpy(m_block + BITMAP_BLOCK_HEADER, pixels, static_cast<size_t>(size - BITMAP_BLOCK_HEADER));
    m_frameCount = 1;
}

BitmapLoader::~BitmapLoader() {
    MemoryManager_Free(m_block);
}

// Each call returns a new bitmap with its own copy of the block, so it can be changed or outlive
// the loader; the caller has to delete it.
TBitmap* BitmapLoader::GetFrame(int index) {
    if (index < 0 || index >= m_frameCount || m_block == nullptr) return nullptr;
    uint8_t* copy = NewBlock(m_blockSize);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, m_block, static_cast<size_t>(m_blockSize));
    auto* bitmap = new TBitmap();
    bitmap->Attach(copy, m_blockSize);
    return bitmap;
}

BitmapLoader* BitmapLoader_Create(const uint8_t* pixels, int32_t width, int32_t height) {
    auto* loader = new BitmapLoader(pixels, width, height);
    if (loader->GetFrameCount() == 0) {
        delete loader;
        return nullptr;
    }
    return loader;
}
