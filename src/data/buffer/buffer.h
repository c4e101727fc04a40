// Byte buffers: a block of bytes with a read/write position through which
// scripts and the engine read and write typed values. The kind decides what
// happens at the end: a fixed buffer refuses, a grow buffer doubles, a wrap
// buffer continues at its start. Buffer_Fast handles single bytes only,
// without alignment or bookkeeping.
//
// Every offset, size and position handed in is checked here: ranges are
// clamped or refused, never followed outside the storage, and sizes never
// grow past kBufferMaxSize.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rvalue.h"
#include "script/value_text.h"

enum BufferKind : int32_t {
    eBuffer_Fixed = 0,
    eBuffer_Grow = 1,
    eBuffer_Wrap = 2,
    eBuffer_Fast = 3,
    eBuffer_VBuffer = 4,
};

enum BufferType : int32_t {
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
    eBuffer_Text = 13,
};

// Results of the typed operations.
constexpr int kBufferOK = 0;
constexpr int kBufferUnsupported = -1;
constexpr int kBufferFull = -2;
constexpr int kBufferFastWrongType = -4;
// The value a read past the end leaves in its out value.
constexpr double kBufferReadPastEnd = -3.0;

constexpr int32_t kBufferMaxAlignment = 1024;
// Storage plus alignment stays below what a memory-manager block can record.
constexpr int32_t kBufferMaxSize = 0x7FFF0000 - kBufferMaxAlignment;

// Bytes of a value type; 0 for strings (their length varies) and other codes.
int32_t Buffer_TypeSize(int32_t type);

class IBuffer : public IValueBuffer {
public:
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // No storage, size 0, kind grow, alignment 1 (filled by a load or a decode).
    IBuffer();
    // Owning, cleared storage of size bytes; the alignment is rounded up to a
    // power of two (1 to 1024).
    IBuffer(int32_t size, int32_t kind, int32_t alignment);
    // Over existing memory without copying; all of it counts as data. With
    // owns set it is a memory-manager block released with the buffer.
    IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns);
    ~IBuffer() override;
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // 0, -1 (type not supported, or a string type without text) or -2 (no room).
    int Write(int type, RValue* value) override;
    // 0, or -1 with the out value -3 past the end (0 for an unsupported type).
    int Read(int type, RValue* out) override;
    // base 0 start, 1 relative, 2 from the end; returns the new position.
    virtual int32_t Seek(int32_t base, int32_t offset);
    virtual void Peek(int32_t offset, int type, RValue* out);
    virtual void Poke(int32_t offset, int type, RValue* value);
    // Through the file rules: written into the save area.
    virtual bool Save(const char* name, int32_t offset, int32_t size);
    // The file from the save area, else the game's folder; web addresses are refused.
    virtual bool Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destOffset);
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
    // Writes only the decoded bytes.
    virtual bool Base64Decode(const char* text, int32_t offset, int32_t size);
    virtual void MD5(RValue* out, int32_t offset, int32_t size);
    virtual void SHA1(RValue* out, int32_t offset, int32_t size);
    // A negative size, or one above kBufferMaxSize, is refused.
    virtual void Resize(int32_t newSize);
    virtual void Copy(int32_t sourceOffset, int32_t size, IBuffer* dest, int32_t destOffset);
    virtual void Fill(int32_t offset, int32_t size, int type, RValue* value);
    // Surface pixels as 32-bit values into the buffer, one row every width x 4 + row gap bytes.
    virtual void GetSurface(int32_t surface, int32_t mode, int32_t offset, int32_t rowGap);
    // Packed 32-bit pixels from the buffer into the surface; the row gap is not used.
    virtual void SetSurface(int32_t surface, int32_t offset, int32_t rowGap);

    // Bytes between the position and the end of the storage.
    int64_t BytesLeft() override;

    // Raw bytes at the position by the kind's rules; return the bytes moved.
    int32_t WriteBytes(const void* bytes, int32_t elementSize, int32_t count);
    int32_t ReadBytes(void* dest, int32_t elementSize, int32_t count);
    // A new cleared block holding the range (clamped); the caller frees it.
    bool ExtractRange(uint8_t** outBlock, int32_t* outLength, int32_t offset, int32_t size);
    bool WriteRange(const void* bytes, int32_t length, int32_t sourceOffset, int32_t size, int32_t destOffset);
    // A string value through the scratch value; null is written as the text "\x04".
    void WriteString(const char* text);
    // A new memory-manager text, or null when no string stands there.
    char* ReadString();

    uint8_t* Data() const { return m_pData; }
    int32_t Size() const { return m_Size; }
    int32_t Kind() const { return m_Type; }
    int32_t Alignment() const { return m_Alignment; }
    int32_t Position() const { return m_Position; }
    int32_t WrapPhase() const { return m_WrapPhase; }
    int32_t UsedSize() const { return m_UsedSize; }
    int32_t UseCount() const { return m_UseCount; }
    void AddUse() { ++m_UseCount; }
    void ReleaseUse() {
        if (m_UseCount > 0) --m_UseCount;
    }
    // Unique for the process: tells a buffer from a later one in the same table slot.
    uint64_t Serial() const { return m_Serial; }

    // Grows the storage (doubling, from 1 when empty) until it holds end bytes.
    bool GrowToHold(int64_t end);
    // Records that bytes up to end have been written.
    void NoteWritten(int64_t end);

protected:
    // The position moved up to the next multiple of the alignment on the stream.
    int64_t AlignedPosition() const;
    void AlignPosition();
    int WriteGeneral(int type, RValue* value);
    int ReadGeneral(int type, RValue* out);
    bool IsWrap() const { return m_Type == eBuffer_Wrap; }
    bool IsGrow() const { return m_Type == eBuffer_Grow; }
    // Copies length bytes in at offset (which lies inside), continuing at 0 at the end.
    void StoreWrapped(int32_t offset, const uint8_t* bytes, int64_t length);
    void LoadWrapped(int32_t offset, uint8_t* bytes, int64_t length) const;
    // The offset brought into 0 .. size - 1 (size above 0), with the laps it took.
    int32_t ReduceOffset(int64_t offset, int64_t* laps) const;
    void AdvancePhase(int64_t laps);

    uint8_t* m_pRawData;
    int32_t m_AllocSize;
    uint8_t* m_pData;
    int32_t m_Size;
    int32_t m_Alignment;
    int32_t m_Type;
    int32_t m_Position;
    int32_t m_WrapPhase;
    int32_t m_UsedSize;
    int32_t m_UseCount;
    RValue m_Scratch;
    bool m_OwnsData;
    uint64_t m_Serial;
};

class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
};

class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;
    // Type 1 only (else -4); no alignment, wrap, growth or used size.
    int Write(int type, RValue* value) override;
    int Read(int type, RValue* out) override;
    void Peek(int32_t offset, int type, RValue* out) override;
    void Poke(int32_t offset, int type, RValue* value) override;
};

// Copies a range of source (length L) into the buffer at destOffset:
// a negative size means L; a wrapping source continues at its start, a
// wrapping destination at its start; with grow set the buffer is resized to
// hold the range. Returns the end offset in the buffer, or -1 when nothing
// can be copied. The buffer's position does not change.
int64_t Buffer_CopyFromMemory(IBuffer* buffer, const void* source, int64_t sourceLength, int64_t sourceOffset,
                              int64_t size, int64_t destOffset, bool grow, bool destWraps, bool sourceWraps);
// The same between two plain blocks.
int64_t Buffer_CopyRegion(void* dest, int64_t destLength, const void* source, int64_t sourceLength,
                          int64_t sourceOffset, int64_t size, int64_t destOffset, bool destWraps, bool sourceWraps);
