// TBitmap: the in-memory device-independent bitmap, a BMP-style block (the
// header and the pixels) with a width, a height and a pixel format. It is
// what BMP files, decoded pictures and read-back pixels are exchanged as.
//
// A block read from a file holds the file from offset 2 on (no "BM" tag), so
// its pixel-offset word counts from 2 bytes before the block; a block the
// engine makes (52-byte header, pixels after it) counts from its own start.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream;

// Pixel format codes.
enum BitmapFormat : int {
    BITMAP_1BIT = 1,
    BITMAP_4BIT = 2,
    BITMAP_8BIT = 3,
    BITMAP_15BIT = 4,
    BITMAP_16BIT = 5,
    BITMAP_24BIT = 6,
    BITMAP_32BIT = 7,
};

// Size of the header of a bitmap block: the file header without its tag and
// the 40-byte information header.
constexpr int BITMAP_BLOCK_HEADER = 52;

// A BMP bit count's format code (any other count gives 32 bits).
int Bitmap_FormatFromBitCount(int bitCount);
int Bitmap_BitsPerPixel(int format);
// The BMP row size: width x bits / 8, rounded up to a multiple of 4.
int32_t Bitmap_Stride(int32_t width, int format);

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() = 0;
    virtual void SetPixelFormat(int format) = 0;
    virtual int GetPixelFormat() = 0;
    // Either output may be null.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* stride) = 0;
    virtual void Unlock(uint8_t* pixels) = 0;
    virtual void Assign(IBitmap* other) = 0;
    virtual void FreePixels() = 0;
    virtual int32_t GetAuxWord() = 0;
    virtual void Attach(uint8_t* block, int32_t size) = 0;
};

class TBitmap : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Reads a BMP file from the stream's position to its end. A stream that
    // is empty, at its end, not a BMP or malformed leaves the bitmap without
    // a block (a line on the debug console says why for a malformed one).
    void LoadFromStream(CStream* stream) override;
    void SetWidth(int32_t width) override;
    int32_t GetWidth() override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() override { return m_height; }
    void SetPixelFormat(int format) override;
    int GetPixelFormat() override { return m_format; }
    // Without a block, first makes a cleared engine block of 52 + stride x
    // height bytes. Null when the size cannot be held.
    uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* stride) override;
    void Unlock(uint8_t*) override {}
    // A copy of the other's block, with the other's size and format; nothing
    // when the copy's header does not describe pixels inside it.
    void Assign(IBitmap* other) override;
    void FreePixels() override;
    int32_t GetAuxWord() override { return m_aux; }
    // Adopts an engine block (memory manager) as a 32-bit bitmap; a block
    // whose header does not fit it is freed and the bitmap stays empty.
    void Attach(uint8_t* block, int32_t size) override;

    uint8_t* Block() const { return m_block; }
    int32_t BlockSize() const { return m_blockSize; }
    uint8_t* Pixels() const { return m_pixels; }
    int32_t Stride() const { return m_stride; }
    // True when the block holds every row the size, format and stride
    // claim (a caller may have changed the size after the pixels came).
    bool PixelsFit() const;
    // True when the block holds a file from offset 2 (its pixel offset counts
    // from the file's start).
    bool FileBlock() const { return m_fileBlock; }

private:
    bool ReadFileHeader();
    bool ConvertPaletteTo32();

    uint8_t* m_block = nullptr;
    int32_t m_aux = 0;
    uint8_t* m_pixels = nullptr;
    int32_t m_blockSize = 0;
    int m_format = BITMAP_32BIT;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    bool m_fileBlock = false;
};

TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool HasMore() = 0;
    virtual int GetFrameCount() = 0;
    virtual TBitmap* GetFrame(int index) = 0;
};

// One frame of 32-bit pixels (blue, green, red, alpha; rows top to bottom).
class BitmapLoader : public IBitmapLoader {
public:
    BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height);
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool HasMore() override { return false; }
    int GetFrameCount() override { return m_frameCount; }
    // A new bitmap over a copy of the frame; null for an index out of range.
    TBitmap* GetFrame(int index) override;

private:
    uint8_t* m_block = nullptr;
    int32_t m_blockSize = 0;
    int m_frameCount = 0;
};

// Null when the size cannot be held.
BitmapLoader* BitmapLoader_Create(const uint8_t* pixels, int32_t width, int32_t height);
