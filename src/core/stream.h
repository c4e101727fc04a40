// CStream: a growable byte stream. Little-endian 32- and 64-bit values,
// length-prefixed strings and raw bytes written at a position that grows the
// storage; read back with bounds; turned into and out of hexadecimal text;
// loaded from a file; inflated with zlib; and unscrambled for script sources.
//
// Every length that comes from the data (a string's length, a file offset, a
// seek target, hex text) is checked against what is there; a bad one fails
// without touching memory outside the stream.
#pragma once

#include <cstdint>

class CStream {
public:
    // A stream of that many zero bytes at position 0; no storage for 0.
    explicit CStream(int64_t capacity = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Streams stay below this size: the memory manager records block sizes in 32 bits.
    static constexpr int64_t kMaxSize = 0x7FFF0000;

    // Negative positions are ignored.
    void SetPosition(int64_t position);
    int64_t GetPosition() const { return m_position; }
    uint8_t* GetBuffer() const { return m_bytes; }
    int64_t GetSize() const { return m_capacity; }
    bool IsView() const { return m_view; }

    // origin 0 start, 1 current, 2 end. A target outside 0..size, or another
    // origin, leaves the position where it is. Returns the position.
    int64_t Seek(int64_t offset, int origin);

    // Copies min(length, size - position) bytes and advances; 0 for a null
    // destination or nothing left.
    int64_t Read(void* destination, int64_t length);
    int64_t ReadBytes(void* destination, int64_t length) { return Read(destination, length); }

    // Writes at the position, growing the storage; returns length, or 0 for a
    // null source, a length of 0 or below, or a stream that would grow too big.
    int64_t Write(const void* bytes, int64_t length);
    // These return the new position.
    int64_t WriteInt32(int32_t value);
    int64_t WriteInt64(uint32_t low, uint32_t high);
    // The 32-bit length, then the bytes without a terminator. Returns the
    // number of text bytes written; for a null or empty text (only the length
    // 0 is written) the new position.
    int64_t WriteString(const char* text);

    // 0 at or past the end; bytes missing at the end read as zero, and the
    // position never moves past the end.
    int32_t ReadInt32();
    double ReadDouble();
    // *text becomes a new memory-manager text of the stored length, or null
    // for length 0. A stored length that is negative or longer than what is
    // left fails: *text is null, the position is unchanged, the result false.
    bool ReadString(char** text);

    // *text becomes new uppercase hex text of the bytes before the position
    // (the caller frees it). Returns the number of bytes encoded; with the
    // position at 0 or below *text is null and the result is the position.
    int64_t ToHex(char** text);
    // Replaces the bytes by those of the text's well-formed digit pairs, in
    // order; position 0. A null or empty text changes nothing (false).
    bool FromHex(const char* text);

    // Replaces the bytes by the file's bytes from offset skip on, looked up in
    // the save area first and the game folder second. A missing file, or a
    // skip outside the file, leaves the stream empty (false). The position is
    // kept.
    bool LoadFile(const char* name, int64_t skip);

    // With view and length above 0 this stream becomes a view of the other's
    // next bytes; with length above 0 otherwise they are copied in; with
    // length 0 the whole other stream is copied in and its position moves to
    // its end. Lengths are cut to what the other has left. Returns the number
    // of bytes taken.
    int64_t CopyFrom(CStream* other, int64_t length, bool view);

    // Inflates zlib data from the position on into destination: 0 when the
    // compressed stream ended properly, else a zlib error (-3 data, -4
    // memory) or -1 when the destination could not take the output.
    int Inflate(CStream* destination);

    // Reverses the scrambler over bytes start .. start + length (length 0 or
    // below: to the end).
    void Unscramble(uint32_t seed, int64_t start, int64_t length);

private:
    friend CStream* ZDecompressStream(CStream* stream);

    // Makes room for position + needed bytes, owning the storage afterwards.
    bool Reserve(int64_t needed);
    void Release();

    bool m_view = false;
    uint8_t* m_bytes = nullptr;
    int64_t m_capacity = 0;
    int64_t m_position = 0;
    int64_t m_blockSize = 0;  // the storage's real size, never below m_capacity
};

// Reads a 32-bit length at the stream's position and inflates that many
// following bytes into a new stream at position 0 whose size is the inflated
// size; null on any failure (including a length longer than what is there).
// Advances past the data.
CStream* ZDecompressStream(CStream* stream);
