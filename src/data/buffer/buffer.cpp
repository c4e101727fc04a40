/*
 * Keeps a block of bytes that numbers, strings, files, surfaces and other buffers are written into
 * and read out of, mostly at a moving position. Write and Read have a short path for numbers that
 * fit before the end and pass the rest to WriteGeneral and ReadGeneral, where growing and wrapping
 * are handled. Files, decoded text and copies between buffers all meet in Buffer_CopyFromMemory.
 * The position, the wrap phase and the used size belong together: code that moves the position
 * over the end or replaces the block must update the others too.
 */
#include "data/buffer/buffer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/base64.h"
#include "core/load_save.h"
#include "core/md5.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/sha1.h"
#include "core/text_util.h"
#include "data/buffer/buffer_graphics.h"

namespace {

// Starts at 1, so the first buffer gets serial 1. The atomic increment keeps serials distinct even
// when buffers are constructed on several threads.
std::atomic<uint64_t> g_nextSerial{1};

// The result is a power of two, which the masks in AlignUp and AlignedPosition depend on: 3
// becomes 4, and zero or a negative request becomes 1.
int32_t AlignmentFor(int32_t requested) {
    int32_t a = std::clamp(requested, 1, kBufferMaxAlignment);
    return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(a)));
}

// Moves p by at most alignment - 1 bytes. With alignment 16, an address ending in 0x3 goes up by
// 13 to the next multiple of 16, and one already on a multiple stays put.
uint8_t* AlignUp(uint8_t* p, int32_t alignment) {
    auto address = reinterpret_cast<uintptr_t>(p);
    auto mask = static_cast<uintptr_t>(alignment - 1);
    return p + (((address + mask) & ~mask) - address);
}

// The value's text, "" for a string whose record holds none; null when the
// value is not a string with a record.
const char* ValueText(const RValue* v) {
    if (v == nullptr || v->Kind() != VALUE_STRING || v->pRefString == nullptr) return nullptr;
    return v->pRefString->m_pString != nullptr ? v->pRefString->m_pString : "";
}

// Kinds not listed count as 0, so a string written as a number type stores zero. A 64-bit integer
// beyond 2^53 may be rounded on its way to a double.
[[gnu::always_inline]] inline double ValueReal(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return v->val;
        case VALUE_INT32:
            return v->v32;
        case VALUE_INT64:
            return static_cast<double>(v->v64);
        default:
            return 0.0;
    }
}

// Integer kinds keep their own bits; reals go through the engine's
// conversion, which gives the minimum for what does not fit.
[[gnu::always_inline]] inline int64_t ValueInt32Bits(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_INT32:
            return v->v32;
        // All 64 bits go back to the caller, and the cast in FormNumber then keeps the low ones:
        // 0x1FF written as an 8-bit type stores 0xFF.
        case VALUE_INT64:
            return v->v64;
        default:
            return Num_RealToInt32(ValueReal(v));
    }
}

// Differs from ValueInt32Bits only for reals, which get the 64-bit conversion here.
[[gnu::always_inline]] inline int64_t ValueInt64Bits(const RValue* v) {
    switch (v->Kind()) {
        case VALUE_INT32:
            return v->v32;
        case VALUE_INT64:
            return v->v64;
        default:
            return Num_RealToInt64(ValueReal(v));
    }
}

// Casting a double outside the range of float is undefined in C++, so such values become
// infinities first. NaN fails both comparisons and reaches the cast.
float ToFloat(double d) {
    if (d > FLT_MAX) return HUGE_VALF;
    if (d < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(d);
}

// Copies through memcpy because a value may start at any byte of the buffer, and dereferencing a
// misaligned T pointer would be undefined.
template <typename T>
[[gnu::always_inline]] inline T Load(const uint8_t* in) {
    T v;
    std::memcpy(&v, in, sizeof v);
    return v;
}

static_assert(std::endian::native == std::endian::little, "buffers store values in the host's byte order");

// The bytes a typed write stores for a value.
struct ValueBytes {
    // Room for the widest number type, 8 bytes.
    uint8_t scratch[8];
    // Points at scratch for numbers and at the value's own text for strings. It therefore holds
    // only while the value stays unchanged, and a copied ValueBytes would still point into the old
    // scratch.
    const uint8_t* bytes;
    int64_t length;
};

template <typename T>
[[gnu::always_inline]] inline int Store(uint8_t* out, T v) {
    std::memcpy(out, &v, sizeof v);
    return sizeof v;
}

// The little-endian bytes of a number type; their count, 0 for strings,
// 16-bit floats and unknown codes.
[[gnu::always_inline]] inline int FormNumber(int type, const RValue* value, uint8_t* out) {
    // Signed and unsigned types of 8 and 16 bits share a case because only the low bits are
    // stored: -1 and 255 both give the byte 0xFF.
    switch (type) {
        case eBuffer_U8:
        case eBuffer_S8:
            return Store(out, static_cast<uint8_t>(ValueInt32Bits(value)));
        case eBuffer_U16:
        case eBuffer_S16:
            return Store(out, static_cast<uint16_t>(ValueInt32Bits(value)));
        case eBuffer_U32:
            // The 64-bit conversion matters here: a real such as 4000000000 fits in 32 unsigned
            // bits but not in a signed 32-bit integer.
            return Store(out, static_cast<uint32_t>(ValueInt64Bits(value)));
        case eBuffer_S32:
            return Store(out, static_cast<uint32_t>(ValueInt32Bits(value)));
        case eBuffer_F32:
            return Store(out, ToFloat(ValueReal(value)));
        case eBuffer_F64:
            return Store(out, ValueReal(value));
        case eBuffer_Bool:
            // The limit is strict: 0.5 stores 0 and 0.51 stores 1.
            return Store(out, static_cast<uint8_t>(ValueReal(value) > 0.5 ? 1 : 0));
        case eBuffer_U64:
            return Store(out, value->v64);
        default:
            // A length of 0 makes Write leave its short path, and makes FormValue try the value as
            // text.
            return 0;
    }
}

// Numbers are tried first, and only then the two text types. The call can succeed with a length of
// 0, for an empty eBuffer_Text value, so Poke and Fill test the length as well as the result.
[[gnu::always_inline]] inline int FormValue(int type, const RValue* value, ValueBytes* out) {
    out->bytes = out->scratch;
    out->length = FormNumber(type, value, out->scratch);
    if (out->length > 0) return kBufferOK;
    if (type != eBuffer_String && type != eBuffer_Text) return kBufferUnsupported;
    const char* text = ValueText(value);
    if (text == nullptr) return kBufferUnsupported;
    out->bytes = reinterpret_cast<const uint8_t*>(text);
    // eBuffer_String includes the terminating zero and eBuffer_Text does not: "abc" takes 4 bytes
    // as the first and 3 as the second.
    out->length = static_cast<int64_t>(std::strlen(text)) + (type == eBuffer_String ? 1 : 0);
    return out->length <= kBufferMaxSize ? kBufferOK : kBufferUnsupported;
}

// Bytes of the types a read turns into a real (not strings, not 16-bit floats).
constexpr int kDecodedSizes[] = {0, 1, 1, 2, 2, 4, 4, 0, 4, 8, 1, 0, 8};

// Fixed-size copies the compiler turns into single moves.
inline void CopySmall(uint8_t* to, const uint8_t* from, int64_t n) {
    switch (n) {
        case 1:
            *to = *from;
            break;
        case 2:
            std::memcpy(to, from, 2);
            break;
        case 4:
            std::memcpy(to, from, 4);
            break;
        case 8:
            std::memcpy(to, from, 8);
            break;
        default:
            if (n > 0) std::memcpy(to, from, static_cast<size_t>(n));
            break;
    }
}

// Converts the bytes of a fixed-size type (not strings, not 16-bit floats) into a real.
[[gnu::always_inline]] inline void DecodeValue(int type, const uint8_t* bytes, RValue* out) {
    double d = 0.0;
    switch (type) {
        case eBuffer_U8:
        case eBuffer_Bool:
            d = bytes[0];
            break;
        case eBuffer_S8:
            d = static_cast<int8_t>(bytes[0]);
            break;
        case eBuffer_U16:
            d = Load<uint16_t>(bytes);
            break;
        case eBuffer_S16:
            d = Load<int16_t>(bytes);
            break;
        case eBuffer_U32:
            d = Load<uint32_t>(bytes);
            break;
        case eBuffer_S32:
            d = Load<int32_t>(bytes);
            break;
        case eBuffer_F32:
            d = Load<float>(bytes);
            break;
        case eBuffer_F64:
            d = Load<double>(bytes);
            break;
        case eBuffer_U64:
            RValue_SetReal(out, 0.0);
            out->v64 = Load<int64_t>(bytes);
            return;
        default:
            break;
    }
    RValue_SetReal(out, d);
}

// Builds the new record completely before the old value is released. The bytes need no terminator
// of their own; the zero is added here, so InitSized has to leave room for length + 1 bytes.
void SetStringFromBytes(RValue* v, const uint8_t* bytes, int64_t length) {
    auto* record = static_cast<RValueString*>(MemoryManager_Alloc(sizeof(RValueString), __FILE__, __LINE__, true));
    record->InitSized(static_cast<int32_t>(length));
    if (length > 0) std::memcpy(record->m_pString, bytes, static_cast<size_t>(length));
    record->m_pString[length] = '\0';
    // Must come before kind and pRefString are overwritten, or the reference the value held until
    // now would be lost.
    RValue_Release(v);
    v->kind = VALUE_STRING;
    v->pRefString = record;
}

// C++ division rounds towards zero, so an inexact quotient with differing signs is lowered by one:
// -3 / 10 gives 0 and is corrected to -1. ReduceOffset needs this to count laps backwards.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// For a positive b the result lies in 0 to b - 1, also for a negative a: -3 with b = 10 gives 7.
int64_t Mod(int64_t a, int64_t b) {
    int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// Calls visit(bytes, length) for the pieces of a range of a block; a
// wrapping range continues at the start (any number of laps).
template <typename Visit>
void VisitRange(const uint8_t* data, int64_t dataLength, int64_t offset, int64_t size, bool wraps, Visit visit) {
    // An empty block is never visited, so MD5 and SHA1 of an empty buffer are the digests of no
    // bytes.
    if (dataLength <= 0) return;
    // A negative size asks for the whole length. Without wrapping it is cut below to what follows
    // the offset.
    if (size < 0) size = dataLength;
    // With 10 bytes, offset 8 and size 15, the pieces visited are 2 bytes at 8, 10 bytes at 0 and
    // 3 bytes at 0.
    if (wraps) {
        offset = Mod(offset, dataLength);
        while (size > 0) {
            int64_t piece = std::min(size, dataLength - offset);
            visit(data + offset, piece);
            size -= piece;
            offset = 0;
        }
        return;
    }
    // An offset past the end is pulled back to the last byte, not refused: offset 50 in a block of
    // 10 still visits byte 9.
    offset = std::clamp<int64_t>(offset, 0, dataLength - 1);
    size = std::min(size, dataLength - offset);
    if (size > 0) visit(data + offset, size);
}

// Copies in pieces, each as long as the rest of the source, the rest of the
// destination and the rest of the range allow; a side that reached its end
// continues at 0. Calls done(end offset) after each piece.
template <typename Done>
int64_t CopyPieces(uint8_t* dest, int64_t destLength, int64_t c, const uint8_t* source, int64_t sourceLength, int64_t a,
                   int64_t n, bool destWraps, bool sourceWraps, Done done) {
    if (destWraps && n > destLength) {
        // Only the last lap survives in a destination that wraps: start there.
        int64_t skip = n - destLength;
        // With 4 destination bytes, c = 1 and n = 10, skip is 6, so the copy starts 6 bytes
        // further into the source and at destination offset 3. The last four bytes land at 3, 0, 1
        // and 2, just where ten single writes would have left them. A source that does not wrap
        // needs no Mod, as the callers have already cut n to what it holds.
        a = sourceWraps ? Mod(a + skip, sourceLength) : a + skip;
        c = Mod(c + skip, destLength);
        n = destLength;
    }
    int64_t end = c;
    while (n > 0) {
        int64_t piece = std::min({n, sourceLength - a, destLength - c});
        // A negative piece would turn into a huge size in memmove.
        if (piece <= 0) break;
        // memmove and not memcpy, since Buffer_CopyRegion may be given a source and destination
        // that overlap.
        std::memmove(dest + c, source + a, static_cast<size_t>(piece));
        n -= piece;
        a += piece;
        c += piece;
        // Taken before c goes back to 0, so a copy that stops exactly at the end returns
        // destLength. If nothing is copied, the start offset is returned.
        end = c;
        // Reporting each piece, not just the last, lets NoteWritten see the end of the block even
        // when a wrapping copy finishes at a low offset.
        done(c);
        if (a >= sourceLength) {
            if (!sourceWraps) break;
            a = 0;
        }
        if (c >= destLength) {
            if (!destWraps) break;
            c = 0;
        }
    }
    return end;
}

}  // namespace

// Gives 0 for strings and unknown types. Unlike kDecodedSizes it has a size for eBuffer_F16, which
// lets ReadGeneral step over a value it cannot decode.
int32_t Buffer_TypeSize(int32_t type) {
    switch (type) {
        case eBuffer_U8:
        case eBuffer_S8:
        case eBuffer_Bool:
            return 1;
        case eBuffer_U16:
        case eBuffer_S16:
        case eBuffer_F16:
            return 2;
        case eBuffer_U32:
        case eBuffer_S32:
        case eBuffer_F32:
            return 4;
        case eBuffer_F64:
        case eBuffer_U64:
            return 8;
        default:
            return 0;
    }
}

// Goes with the operator delete below: both must use the memory manager, so an object made here
// cannot be freed by the standard heap.
void* IBuffer::operator new(size_t size) {
    return MemoryManager_Alloc(size, __FILE__, __LINE__, true);
}

void IBuffer::operator delete(void* p) {
    MemoryManager_Free(p);
}

// The other constructors delegate to this one and then set what differs, so a serial is drawn once
// for each object.
IBuffer::IBuffer()
    : m_pRawData(nullptr),
      m_AllocSize(0),
      m_pData(nullptr),
      m_Size(0),
      m_Alignment(1),
      m_Type(eBuffer_Grow),
      m_Position(0),
      m_WrapPhase(0),
      m_UsedSize(0),
      m_UseCount(0),
      m_Scratch(),
      m_OwnsData(true),
      m_Serial(g_nextSerial.fetch_add(1)) {
    // Must be a valid value from the start, because the destructor releases it whether or not a
    // string was ever put in.
    RValue_InitUndefined(&m_Scratch);
}

IBuffer::IBuffer(int32_t size, int32_t kind, int32_t alignment) : IBuffer() {
    m_Type = kind;
    m_Alignment = AlignmentFor(alignment);
    m_Size = std::clamp(size, 0, kBufferMaxSize);
    // The extra m_Alignment bytes cover what AlignUp skips: 100 bytes at alignment 16 take 116, of
    // which at most 15 are lost in front. Even a buffer of size 0 gets a block.
    m_AllocSize = m_Size + m_Alignment;
    m_pRawData = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(m_AllocSize), __FILE__, __LINE__, true));
    m_pData = AlignUp(m_pRawData, m_Alignment);
}

IBuffer::IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns) : IBuffer() {
    m_Type = kind;
    m_Alignment = AlignmentFor(alignment);
    m_pRawData = static_cast<uint8_t*>(memory);
    // Memory handed in is used where it starts, without AlignUp. Until a Resize the alignment
    // governs positions within the block, not its address.
    m_pData = m_pRawData;
    m_Size = memory != nullptr ? std::clamp(size, 0, kBufferMaxSize) : 0;
    m_AllocSize = m_Size;
    // The memory already holds its data: strings read from it must see all of it.
    m_UsedSize = m_Size;
    // With owns set, the destructor and Resize give the memory to MemoryManager_Free, so it must
    // have been allocated by the memory manager.
    m_OwnsData = owns;
}

IBuffer::~IBuffer() {
    RValue_Release(&m_Scratch);
    // Frees m_pRawData, not m_pData, which AlignUp may have moved away from the start of the
    // allocation.
    if (m_OwnsData) MemoryManager_Free(m_pRawData);
}

// Splits an offset into a place in the buffer and whole laps. With size 10, 25 gives 5 and 2 laps,
// while -3 gives 7 and -1 lap. m_Size must not be 0, as it is the divisor.
int32_t IBuffer::ReduceOffset(int64_t offset, int64_t* laps) const {
    int64_t q = FloorDiv(offset, m_Size);
    if (laps != nullptr) *laps = q;
    return static_cast<int32_t>(offset - q * m_Size);
}

// m_WrapPhase is the distance covered by finished laps, modulo the alignment, so that alignment
// counts along the endless stream and not from the start of the block. With size 10 and alignment
// 4, one lap adds 10 % 4 = 2. Position 0 then stands for stream offset 10, and the next aligned
// position is 2, for stream offset 12.
void IBuffer::AdvancePhase(int64_t laps) {
    int64_t a = m_Alignment;
    m_WrapPhase = static_cast<int32_t>(Mod(m_WrapPhase + Mod(laps, a) * (m_Size % a), a));
}

// Only computes, so Write and Read can test whether a value fits before anything changes. With
// phase 0 and alignment 4, position 5 gives 8. The result may lie past the end.
int64_t IBuffer::AlignedPosition() const {
    int64_t a = m_Alignment;
    if (a == 1) return m_Position;
    return ((m_WrapPhase + static_cast<int64_t>(m_Position) + a - 1) & ~(a - 1)) - m_WrapPhase;
}

void IBuffer::AlignPosition() {
    int64_t a = m_Alignment;
    int64_t p = ((m_WrapPhase + static_cast<int64_t>(m_Position) + a - 1) & ~(a - 1)) - m_WrapPhase;
    // Rounding up can itself cross the end. With size 10, alignment 4, phase 0 and position 9, p
    // is 12, which becomes position 2 with one lap and phase 2.
    if (IsWrap() && m_Size > 0 && p >= m_Size) {
        int64_t laps = 0;
        p = ReduceOffset(p, &laps);
        AdvancePhase(laps);
    }
    m_Position = static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
}

// Needs m_Size above 0 and an offset inside the buffer; with an offset equal to m_Size the first
// piece would be empty. With size 8 and offset 6, five bytes go 2 to the end and 3 to the start.
// Anything longer than the buffer overwrites its own earlier laps.
void IBuffer::StoreWrapped(int32_t offset, const uint8_t* bytes, int64_t length) {
    while (length > 0) {
        int64_t piece = std::min<int64_t>(length, m_Size - offset);
        std::memcpy(m_pData + offset, bytes, static_cast<size_t>(piece));
        bytes += piece;
        length -= piece;
        offset = 0;
    }
}

// The counterpart of StoreWrapped, with the same conditions. A length above m_Size repeats the
// contents.
void IBuffer::LoadWrapped(int32_t offset, uint8_t* bytes, int64_t length) const {
    while (length > 0) {
        int64_t piece = std::min<int64_t>(length, m_Size - offset);
        std::memcpy(bytes, m_pData + offset, static_cast<size_t>(piece));
        bytes += piece;
        length -= piece;
        offset = 0;
    }
}

// Doubles until end fits, so a long run of small writes causes few copies: 100 bytes asked to hold
// 250 become 400. Doubling starts from at least 1, since 0 would never grow.
bool IBuffer::GrowToHold(int64_t end) {
    if (end <= m_Size) return true;
    if (end > kBufferMaxSize) return false;
    int64_t size = std::max<int64_t>(m_Size, 1);
    while (size < end)
        size *= 2;
    // Doubling may overshoot kBufferMaxSize and is capped there. That is still enough, because a
    // larger end was refused above.
    Resize(static_cast<int32_t>(std::min<int64_t>(size, kBufferMaxSize)));
    return m_Size >= end;
}

// Using m_UsedSize as the lower bound means the value can only rise here, and never above m_Size.
// std::clamp requires m_UsedSize <= m_Size, which Resize keeps true.
void IBuffer::NoteWritten(int64_t end) {
    m_UsedSize = static_cast<int32_t>(std::clamp<int64_t>(end, m_UsedSize, m_Size));
}

// Values that fit before the end of a buffer that does not wrap take the
// short path; everything else the general one.
int IBuffer::Write(int type, RValue* value) {
    if (!IsWrap()) {
        int64_t p = AlignedPosition();
        uint8_t bytes[8];
        int n = FormNumber(type, value, bytes);
        // p is 64 bits wide, so the sum cannot overflow even when a Seek has put the position near
        // INT32_MAX. If the test fails nothing has changed yet, and WriteGeneral starts over.
        if (n > 0 && p + n <= m_Size) {
            CopySmall(m_pData + p, bytes, n);
            m_Position = static_cast<int32_t>(p + n);
            if (m_Position > m_UsedSize) m_UsedSize = m_Position;
            return kBufferOK;
        }
    }
    return WriteGeneral(type, value);
}

int IBuffer::WriteGeneral(int type, RValue* value) {
    // Alignment comes before the checks, so a write that is then refused may still have moved the
    // position up to the next boundary.
    if (m_Alignment > 1 || IsWrap()) AlignPosition();
    // After AlignPosition, a wrapping buffer stops here only if it has no bytes at all.
    if (m_Position >= m_Size && !IsGrow()) return kBufferFull;
    ValueBytes v;
    if (FormValue(type, value, &v) != kBufferOK) return kBufferUnsupported;
    int64_t end = static_cast<int64_t>(m_Position) + v.length;
    if (end > m_Size) {
        if (IsGrow()) {
            if (!GrowToHold(end)) return kBufferFull;
        } else if (!IsWrap()) {
            return kBufferFull;
        }
    }
    // A value that ends exactly at the end leaves m_Position equal to m_Size. In a wrapping buffer
    // the next AlignPosition turns that into 0 and counts the lap.
    if (end <= m_Size) {
        CopySmall(m_pData + m_Position, v.bytes, v.length);
        m_Position = static_cast<int32_t>(end);
        if (end > m_UsedSize) m_UsedSize = m_Position;
        return kBufferOK;
    }
    // Only a wrapping buffer gets here, with a value that crosses the end. With size 8 and
    // position 6, a 4-byte value has end 10, leaving position 2 and one lap.
    StoreWrapped(m_Position, v.bytes, v.length);
    int64_t laps = 0;
    m_Position = ReduceOffset(end, &laps);
    AdvancePhase(laps);
    // The value has run over the end, so the whole block counts as used from now on.
    NoteWritten(m_Size);
    return kBufferOK;
}

int IBuffer::Read(int type, RValue* out) {
    // The range of type is tested before it indexes the table. Types with size 0 there, and every
    // read from a wrapping buffer, go to ReadGeneral.
    if (!IsWrap() && type >= 0 && type < static_cast<int>(std::size(kDecodedSizes))) {
        int64_t p = AlignedPosition();
        int n = kDecodedSizes[type];
        if (n > 0 && p + n <= m_Size) {
            m_Position = static_cast<int32_t>(p + n);
            DecodeValue(type, m_pData + p, out);
            return kBufferOK;
        }
    }
    return ReadGeneral(type, out);
}

int IBuffer::ReadGeneral(int type, RValue* out) {
    RValue_SetReal(out, 0.0);
    if (m_Alignment > 1 || IsWrap()) AlignPosition();
    if (m_Position >= m_Size) {
        // The same return code also stands for a type that cannot be read; in that case out keeps
        // the 0 set above.
        out->val = kBufferReadPastEnd;
        return kBufferUnsupported;
    }
    if (type == eBuffer_String || type == eBuffer_Text) {
        // A string ends at its zero or at the used size, whichever comes first, so bytes never
        // written do not become part of it. With 5 bytes used, position 2 and no zero after it,
        // the text is 3 bytes long.
        int64_t end = std::max(m_Position, m_UsedSize);
        const uint8_t* start = m_pData + m_Position;
        const void* zero =
            m_UsedSize > m_Position ? std::memchr(start, 0, static_cast<size_t>(end - m_Position)) : nullptr;
        int64_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - start : end - m_Position;
        SetStringFromBytes(out, start, length);
        // Steps over the terminator, and does so even when the text ended at the used size without
        // one. Strings are not continued at the start of a wrapping buffer.
        m_Position = static_cast<int32_t>(m_Position + length + 1);
        return kBufferOK;
    }
    int32_t n = Buffer_TypeSize(type);
    if (n == 0) return kBufferUnsupported;
    int64_t end = static_cast<int64_t>(m_Position) + n;
    if (end > m_Size && !IsWrap()) {
        out->val = kBufferReadPastEnd;
        return kBufferUnsupported;
    }
    uint8_t wrapped[8];
    const uint8_t* bytes = m_pData + m_Position;
    if (end <= m_Size) {
        m_Position = static_cast<int32_t>(end);
    } else {
        LoadWrapped(m_Position, wrapped, n);
        bytes = wrapped;
        int64_t laps = 0;
        m_Position = ReduceOffset(end, &laps);
        AdvancePhase(laps);
    }
    // The position has already moved, so a 16-bit float is skipped over although the call reports
    // it as unsupported.
    if (type == eBuffer_F16) return kBufferUnsupported;
    DecodeValue(type, bytes, out);
    return kBufferOK;
}

// Base 0 counts from the start, 1 from the current position and 2 back from the end; any other
// base just returns the position. The two absolute forms clear the wrap phase, so alignment counts
// from the start of the block again.
int32_t IBuffer::Seek(int32_t base, int32_t offset) {
    switch (base) {
        case 0:
            // Not limited to the size: a growing buffer can be positioned past its end and is
            // enlarged by the next write.
            m_Position = std::max(offset, 0);
            m_WrapPhase = 0;
            break;
        case 1: {
            int64_t p = static_cast<int64_t>(m_Position) + offset;
            if (IsWrap()) {
                if (m_Size <= 0) {
                    p = 0;
                } else {
                    int64_t laps = 0;
                    // With size 10, moving 5 on from position 8 gives 3 and one lap, and moving 5
                    // back from position 2 gives 7 and -1 lap. The phase follows in either
                    // direction.
                    p = ReduceOffset(p, &laps);
                    AdvancePhase(laps);
                }
            }
            m_Position = static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT32_MAX));
            break;
        }
        case 2:
            // With size 10, offset 3 gives position 7, an offset above 10 gives 0 and a negative
            // one gives the end.
            m_Position = m_Size - std::min(m_Size, std::max(offset, 0));
            m_WrapPhase = 0;
            break;
        default:
            break;
    }
    return m_Position;
}

// Neither uses nor moves the position, and applies no alignment. Whatever cannot be read leaves 0
// in out, with no other sign of failure.
void IBuffer::Peek(int32_t offset, int type, RValue* out) {
    RValue_SetReal(out, 0.0);
    if (offset < 0 || m_Size <= 0) return;
    switch (type) {
        case eBuffer_U8:
        case eBuffer_S8:
        case eBuffer_U16:
        case eBuffer_S16:
        case eBuffer_U32:
        case eBuffer_S32:
        case eBuffer_F32:
        case eBuffer_F64:
        case eBuffer_Bool:
            break;
        default:
            return;
    }
    int32_t n = Buffer_TypeSize(type);
    if (IsWrap()) {
        offset = ReduceOffset(offset, nullptr);
    } else if (static_cast<int64_t>(offset) + n > m_Size) {
        return;
    }
    uint8_t bytes[8];
    // Serves both cases: without wrapping the value is known to fit, so the loop runs once.
    LoadWrapped(offset, bytes, n);
    DecodeValue(type, bytes, out);
}

// Never enlarges a buffer, not even a growing one: a value that does not fit whole is dropped
// without notice.
void IBuffer::Poke(int32_t offset, int type, RValue* value) {
    if (offset < 0 || m_Size <= 0 || type == eBuffer_U64) return;
    ValueBytes v;
    if (FormValue(type, value, &v) != kBufferOK || v.length == 0) return;
    if (IsWrap()) {
        offset = ReduceOffset(offset, nullptr);
    } else if (static_cast<int64_t>(offset) + v.length > m_Size) {
        return;
    }
    StoreWrapped(offset, v.bytes, v.length);
    NoteWritten(static_cast<int64_t>(offset) + v.length);
}

// Always hands back a block that the caller must free with MemoryManager_Free, even when the
// length is 0. The range does not wrap, and an offset past the end is moved to the last byte: with
// 10 bytes, offset 50 and size 5 give one byte.
bool IBuffer::ExtractRange(uint8_t** outBlock, int32_t* outLength, int32_t offset, int32_t size) {
    int64_t start = 0;
    int64_t length = 0;
    if (m_Size > 0) {
        start = std::clamp(offset, 0, m_Size - 1);
        length = size < 0 ? m_Size : size;
        length = std::min<int64_t>(length, m_Size - start);
    }
    auto* block = static_cast<uint8_t*>(
        MemoryManager_Alloc(static_cast<size_t>(std::max<int64_t>(length, 1)), __FILE__, __LINE__, true));
    if (length > 0) std::memcpy(block, m_pData + start, static_cast<size_t>(length));
    *outBlock = block;
    *outLength = static_cast<int32_t>(length);
    return true;
}

// An empty buffer of any kind may be resized to take the data, so a fixed buffer of size 0 ends up
// as large as what is written. After that, only a growing one can be enlarged here.
bool IBuffer::WriteRange(const void* bytes, int32_t length, int32_t sourceOffset, int32_t size, int32_t destOffset) {
    return Buffer_CopyFromMemory(this, bytes, length, sourceOffset, size, destOffset, IsGrow() || m_Size <= 0, IsWrap(),
                                 false) >= 0;
}

// An empty range still calls the writer, with a length of 0.
bool IBuffer::Save(const char* name, int32_t offset, int32_t size) {
    if (name == nullptr) return false;
    uint8_t* block = nullptr;
    int32_t length = 0;
    ExtractRange(&block, &length, offset, size);
    bool written = LoadSave_WriteFile(name, block, length);
    MemoryManager_Free(block);
    return written;
}

bool IBuffer::Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destOffset) {
    if (name == nullptr || std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0) {
        return false;
    }
    int64_t length = 0;
    void* block = nullptr;
    // A save file is preferred to a bundle file of the same name; the bundle is also tried when
    // reading the save file gives nothing.
    if (LoadSave_SaveFileExists(name)) block = LoadSave_ReadSaveFile(name, &length);
    if (block == nullptr) block = LoadSave_ReadBundleFile(name, &length);
    if (block == nullptr) return false;
    // An empty or too large file leaves the buffer as it was, yet the call returns true: the
    // result says that the file was read, not that bytes were stored.
    if (length > 0 && length <= kBufferMaxSize) {
        WriteRange(block, static_cast<int32_t>(length), sourceOffset, size, destOffset);
    }
    MemoryManager_Free(block);
    return true;
}

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t size) {
    uint8_t* block = nullptr;
    int32_t length = 0;
    ExtractRange(&block, &length, offset, size);
    // Enough for the padded text and its zero. 4 bytes need 8 characters, and 16 / 3 + 4 gives 9.
    // The product is formed in 64 bits because four times the length might not fit in 32.
    size_t textSize = static_cast<size_t>(4 * static_cast<int64_t>(length) / 3 + 4);
    auto* text = static_cast<char*>(MemoryManager_Alloc(textSize, __FILE__, __LINE__, true));
    Base64_Encode(block, length, text);
    RValue_SetString(out, text);
    MemoryManager_Free(text);
    MemoryManager_Free(block);
}

bool IBuffer::Base64Decode(const char* text, int32_t offset, int32_t size) {
    if (text == nullptr) return false;
    int64_t textLength = static_cast<int64_t>(std::strlen(text));
    // Four characters carry at most three bytes, so 8 characters get a capacity of 10, which
    // includes 4 spare bytes.
    int64_t capacity = std::min<int64_t>(textLength * 3 / 4 + 4, kBufferMaxSize);
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(capacity), __FILE__, __LINE__, true));
    int decoded = Base64_Decode(text, static_cast<int>(capacity), block, false);
    if (decoded > 0) WriteRange(block, decoded, 0, size, offset);
    MemoryManager_Free(block);
    // True means only that a text was given. If nothing could be decoded, the buffer is unchanged.
    return true;
}

void IBuffer::MD5(RValue* out, int32_t offset, int32_t size) {
    MD5Context context;
    MD5_Init(&context);
    // The pieces go straight into the digest, so a wrapping range is hashed as one continuous run
    // without being copied together first.
    VisitRange(m_pData, m_Size, offset, size, IsWrap(),
               [&](const uint8_t* bytes, int64_t length) { MD5_Update(&context, bytes, static_cast<size_t>(length)); });
    MD5_Final(&context);
    char text[33];
    MD5_DigestText(&context, text);
    RValue_SetString(out, text);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t size) {
    SHA1Context context;
    SHA1_Reset(&context);
    VisitRange(m_pData, m_Size, offset, size, IsWrap(),
               [&](const uint8_t* bytes, int64_t length) { SHA1_Input(&context, bytes, static_cast<size_t>(length)); });
    SHA1_Result(&context);
    // 40 hexadecimal digits and the terminating zero.
    char text[41];
    SHA1_DigestText(&context, text);
    RValue_SetString(out, text);
}

// Always moves the contents to a new block, so pointers taken from Data() earlier are no longer
// valid. Sizes out of range are ignored without notice, and callers must check m_Size if it
// matters.
void IBuffer::Resize(int32_t newSize) {
    if (newSize < 0 || newSize > kBufferMaxSize) return;
    int32_t allocSize = newSize + m_Alignment;
    auto* raw = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(allocSize), __FILE__, __LINE__, true));
    uint8_t* data = AlignUp(raw, m_Alignment);
    int32_t keep = std::min(m_Size, newSize);
    if (keep > 0) std::memcpy(data, m_pData, static_cast<size_t>(keep));
    // Memory that belongs to someone else is left alone. The new block is the buffer's own, so
    // m_OwnsData becomes true below.
    if (m_OwnsData) MemoryManager_Free(m_pRawData);
    m_pRawData = raw;
    m_AllocSize = allocSize;
    m_pData = data;
    m_Size = newSize;
    m_OwnsData = true;
    if (m_Position >= newSize) {
        m_Position = 0;
        m_WrapPhase = 0;
    }
    // Everything before the position counts as used: with position 20 and 10 bytes used, a resize
    // to 100 gives 20. This runs after the position has been reset, so one beyond the new size
    // does not count.
    m_UsedSize = std::min(std::max(m_Position, m_UsedSize), newSize);
}

// Each side follows its own kind: dest decides about growing and wrapping of the target, this
// buffer about wrapping of the source. dest may be this same buffer.
void IBuffer::Copy(int32_t sourceOffset, int32_t size, IBuffer* dest, int32_t destOffset) {
    if (dest == nullptr) return;
    Buffer_CopyFromMemory(dest, m_pData, m_Size, sourceOffset, size, destOffset, dest->IsGrow() || dest->m_Size <= 0,
                          dest->IsWrap(), IsWrap());
}

void IBuffer::Fill(int32_t offset, int32_t size, int type, RValue* value) {
    if (m_Size <= 0 || type == eBuffer_U64) return;
    ValueBytes v;
    // A value of no bytes would never move the fill on.
    if (FormValue(type, value, &v) != kBufferOK || v.length == 0) return;
    int64_t remaining = size < 0 ? m_Size : size;
    int64_t cur = offset;
    if (IsWrap()) {
        cur = ReduceOffset(cur, nullptr);
    } else {
        if (cur < 0 || cur >= m_Size) return;
        remaining = std::min<int64_t>(remaining, m_Size - cur);
    }
    static const uint8_t kZeros[kBufferMaxAlignment] = {};
    const int64_t a = m_Alignment;
    while (remaining > 0) {
        // Values start only at multiples of the alignment and the gaps are zeroed: a 1-byte value
        // v with alignment 4 and size 8 gives v 0 0 0 v 0 0 0. Here alignment counts from the
        // start of the block, and m_WrapPhase plays no part.
        if (cur % a == 0) {
            // A value is never cut off at the end of the range: filling 10 bytes with a 4-byte
            // value writes two and leaves the last 2 bytes as they were.
            if (remaining < v.length) break;
            StoreWrapped(static_cast<int32_t>(cur), v.bytes, v.length);
            NoteWritten(std::min<int64_t>(cur + v.length, m_Size));
            cur += v.length;
            remaining -= v.length;
        } else {
            int64_t gap = std::min(a - cur % a, remaining);
            StoreWrapped(static_cast<int32_t>(cur), kZeros, gap);
            NoteWritten(std::min<int64_t>(cur + gap, m_Size));
            cur += gap;
            remaining -= gap;
        }
        if (cur >= m_Size) cur = IsWrap() ? cur % m_Size : cur;
    }
}

void IBuffer::GetSurface(int32_t surface, int32_t /*mode*/, int32_t offset, int32_t rowGap) {
    IBufferGraphics* graphics = BufferGraphics();
    if (offset < 0 || rowGap < 0 || !graphics->Surface_Exists(surface)) return;
    int64_t width = graphics->Surface_GetWidth(surface);
    int64_t height = graphics->Surface_GetHeight(surface);
    if (width <= 0 || height <= 0 || width * height > kBufferMaxSize / 4) return;
    int64_t rowBytes = width * 4;
    int64_t stride = rowBytes + rowGap;
    // No gap follows the last row. For 2 by 3 pixels and a gap of 4, a row is 8 bytes and the
    // stride 12, so 2 * 12 + 8 = 32 bytes are needed after the offset.
    int64_t needed = offset + (height - 1) * stride + rowBytes;
    if (needed > m_Size) return;
    auto* pixels =
        static_cast<uint32_t*>(MemoryManager_Alloc(static_cast<size_t>(width * height * 4), __FILE__, __LINE__, true));
    // Pixels are read into a block of their own, so a failed read leaves the buffer untouched.
    // Only then are the rows spread out, and the gap bytes keep their contents.
    if (graphics->Surface_ReadPixels(surface, pixels)) {
        for (int64_t row = 0; row < height; ++row) {
            std::memcpy(m_pData + offset + row * stride, pixels + row * width, static_cast<size_t>(rowBytes));
        }
        NoteWritten(needed);
    }
    MemoryManager_Free(pixels);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset, int32_t /*rowGap*/) {
    IBufferGraphics* graphics = BufferGraphics();
    if (offset < 0 || !graphics->Surface_Exists(surface)) return;
    int64_t width = graphics->Surface_GetWidth(surface);
    int64_t height = graphics->Surface_GetHeight(surface);
    if (width <= 0 || height <= 0 || width * height > kBufferMaxSize / 4) return;
    int64_t bytes = width * height * 4;
    if (offset + bytes > m_Size) return;
    // The graphics call takes uint32_t pixels, and an arbitrary byte offset in the buffer need not
    // be aligned for them.
    auto* pixels = static_cast<uint32_t*>(MemoryManager_Alloc(static_cast<size_t>(bytes), __FILE__, __LINE__, false));
    std::memcpy(pixels, m_pData + offset, static_cast<size_t>(bytes));
    graphics->Surface_WritePixels(surface, pixels);
    MemoryManager_Free(pixels);
}

// Seek can leave the position beyond the end, which counts as nothing left.
int64_t IBuffer::BytesLeft() {
    return std::max<int64_t>(0, static_cast<int64_t>(m_Size) - m_Position);
}

// Stores raw bytes at the position without aligning it and returns how many were taken. A growing
// buffer takes everything or, above kBufferMaxSize, nothing; a wrapping one takes everything; any
// other takes what fits, such as 5 of 10 bytes at position 7 of 12.
int32_t IBuffer::WriteBytes(const void* bytes, int32_t elementSize, int32_t count) {
    int64_t n = static_cast<int64_t>(elementSize) * count;
    if (n <= 0 || bytes == nullptr) return 0;
    const auto* in = static_cast<const uint8_t*>(bytes);
    if (IsGrow()) {
        int64_t start = std::max(m_Position, 0);
        int64_t end = start + n;
        if (end > kBufferMaxSize) return 0;
        // Grows to exactly the end needed, not by doubling as GrowToHold does, so many small calls
        // each copy the block.
        if (end > m_Size) Resize(static_cast<int32_t>(end));
        std::memcpy(m_pData + start, in, static_cast<size_t>(n));
        m_Position = static_cast<int32_t>(end);
        NoteWritten(end);
        return static_cast<int32_t>(n);
    }
    if (m_Size <= 0) return 0;
    if (IsWrap()) {
        int64_t laps = 0;
        // The position may stand at or past m_Size, which StoreWrapped cannot accept. The laps
        // removed here count for the phase just like those of the write itself.
        int32_t start = ReduceOffset(m_Position, &laps);
        AdvancePhase(laps);
        StoreWrapped(start, in, n);
        int64_t end = start + n;
        NoteWritten(std::min<int64_t>(end, m_Size));
        m_Position = ReduceOffset(end, &laps);
        AdvancePhase(laps);
        return static_cast<int32_t>(n);
    }
    if (m_Position < 0 || m_Position >= m_Size) return 0;
    n = std::min<int64_t>(n, m_Size - m_Position);
    std::memcpy(m_pData + m_Position, in, static_cast<size_t>(n));
    m_Position += static_cast<int32_t>(n);
    NoteWritten(m_Position);
    return static_cast<int32_t>(n);
}

// Goes by m_Size and not by the used size, so bytes never written are returned too. A wrapping
// buffer always delivers the full count, repeating its contents if need be; others may return
// fewer.
int32_t IBuffer::ReadBytes(void* dest, int32_t elementSize, int32_t count) {
    int64_t n = static_cast<int64_t>(elementSize) * count;
    if (n <= 0 || dest == nullptr || m_Size <= 0) return 0;
    auto* out = static_cast<uint8_t*>(dest);
    if (IsWrap()) {
        int64_t laps = 0;
        int32_t start = ReduceOffset(m_Position, &laps);
        AdvancePhase(laps);
        LoadWrapped(start, out, n);
        m_Position = ReduceOffset(start + n, &laps);
        AdvancePhase(laps);
        return static_cast<int32_t>(n);
    }
    if (m_Position < 0 || m_Position >= m_Size) return 0;
    n = std::min<int64_t>(n, m_Size - m_Position);
    std::memcpy(out, m_pData + m_Position, static_cast<size_t>(n));
    m_Position += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

void IBuffer::WriteString(const char* text) {
    static const char kNullText[] = {4, 0};
    // A null text is written as kNullText and not as an empty string. ReadString does not turn it
    // back into null.
    RValue_SetString(&m_Scratch, text != nullptr ? text : kNullText);
    Write(eBuffer_String, &m_Scratch);
    RValue_Release(&m_Scratch);
}

char* IBuffer::ReadString() {
    char* copy = nullptr;
    if (Read(eBuffer_String, &m_Scratch) == kBufferOK && m_Scratch.Kind() == VALUE_STRING) {
        // The copy is needed because m_Scratch is released right after. The caller owns it, and
        // null means that no string could be read.
        copy = Text_Copy(ValueText(&m_Scratch));
    }
    RValue_Release(&m_Scratch);
    return copy;
}

// ---- Buffer_Fast ----

int Buffer_Fast::Write(int type, RValue* value) {
    // Handles single bytes only, without alignment, growth or wrapping. m_UsedSize is not updated
    // here; it matters for reading strings, which this class refuses.
    if (type != eBuffer_U8) return kBufferFastWrongType;
    if (m_Position < 0 || m_Position >= m_Size) return kBufferFull;
    m_pData[m_Position++] = static_cast<uint8_t>(ValueInt32Bits(value));
    return kBufferOK;
}

int Buffer_Fast::Read(int type, RValue* out) {
    RValue_SetReal(out, 0.0);
    if (type != eBuffer_U8) return kBufferFastWrongType;
    // The end is reported as kBufferFull with 0 in out, unlike IBuffer::Read, which returns
    // kBufferUnsupported and puts kBufferReadPastEnd in the value.
    if (m_Position < 0 || m_Position >= m_Size) return kBufferFull;
    out->val = m_pData[m_Position++];
    return kBufferOK;
}

void Buffer_Fast::Peek(int32_t offset, int type, RValue* out) {
    RValue_SetReal(out, 0.0);
    if (type == eBuffer_U8 && offset >= 0 && offset < m_Size) out->val = m_pData[offset];
}

void Buffer_Fast::Poke(int32_t offset, int type, RValue* value) {
    if (type == eBuffer_U8 && offset >= 0 && offset < m_Size) {
        m_pData[offset] = static_cast<uint8_t>(ValueInt32Bits(value));
    }
}

// ---- Copies between blocks ----

int64_t Buffer_CopyRegion(void* dest, int64_t destLength, const void* source, int64_t sourceLength,
                          int64_t sourceOffset, int64_t size, int64_t destOffset, bool destWraps, bool sourceWraps) {
    // Returns the destination offset just past the last byte copied, or -1 if no copy is possible.
    // For 5 bytes to offset 6 of 8, a plain destination takes 2 and gives 8, while a wrapping one
    // puts the other 3 at the start and gives 3.
    if (dest == nullptr || source == nullptr || sourceLength <= 0 || destLength <= 0) return -1;
    int64_t a = sourceOffset;
    int64_t n = size < 0 ? sourceLength : size;
    if (sourceWraps) {
        a = Mod(a, sourceLength);
        // A range that fits in one lap needs no wrapping, so CopyPieces can stop when it reaches
        // the end of the source.
        if (a + n <= sourceLength) sourceWraps = false;
    } else {
        a = std::clamp<int64_t>(a, 0, sourceLength - 1);
        n = std::min(n, sourceLength - a);
    }
    int64_t c = destOffset;
    if (destWraps) {
        c = Mod(c, destLength);
        if (c + n <= destLength) destWraps = false;
    } else {
        if (c < 0) c = 0;
        if (c >= destLength) return -1;
        n = std::min(n, destLength - c);
    }
    return CopyPieces(static_cast<uint8_t*>(dest), destLength, c, static_cast<const uint8_t*>(source), sourceLength, a,
                      n, destWraps, sourceWraps, [](int64_t) {});
}

int64_t Buffer_CopyFromMemory(IBuffer* buffer, const void* source, int64_t sourceLength, int64_t sourceOffset,
                              int64_t size, int64_t destOffset, bool grow, bool destWraps, bool sourceWraps) {
    if (buffer == nullptr || source == nullptr || sourceLength <= 0) return -1;
    int64_t a = sourceOffset;
    int64_t n = size < 0 ? sourceLength : size;
    if (sourceWraps) {
        a = Mod(a, sourceLength);
        if (a + n <= sourceLength) sourceWraps = false;
    } else {
        a = std::clamp<int64_t>(a, 0, sourceLength - 1);
        n = std::min(n, sourceLength - a);
    }

    // The source may be this buffer's own storage, which a resize replaces.
    const auto* src = static_cast<const uint8_t*>(source);
    uint8_t* copy = nullptr;
    auto data = reinterpret_cast<uintptr_t>(buffer->Data());
    auto from = reinterpret_cast<uintptr_t>(src);
    // Two half-open ranges overlap when each begins before the other ends. The copy also keeps
    // source bytes from being overwritten before they are read, as could happen when a buffer is
    // copied onto itself in several pieces.
    if (data != 0 && from < data + static_cast<uintptr_t>(buffer->Size()) &&
        data < from + static_cast<uintptr_t>(sourceLength)) {
        copy = static_cast<uint8_t*>(MemoryManager_Alloc(static_cast<size_t>(sourceLength), __FILE__, __LINE__, false));
        std::memcpy(copy, src, static_cast<size_t>(sourceLength));
        src = copy;
    }

    int64_t c = destOffset;
    int64_t result = -1;
    if (grow) {
        c = std::max<int64_t>(c, 0);
        if (c > kBufferMaxSize) {
            // Marks the copy as impossible without returning, so that the temporary copy is still
            // freed at the end.
            n = -1;
        } else {
            n = std::min(n, kBufferMaxSize - c);
            // Enlarges only to the end of the copied range: size 10 with 5 bytes at offset 8
            // becomes 13. What would pass kBufferMaxSize has been cut off before.
            if (c + n > buffer->Size()) buffer->Resize(static_cast<int32_t>(c + n));
        }
        destWraps = false;
    } else if (buffer->Size() <= 0) {
        n = -1;
    } else if (destWraps) {
        c = Mod(c, buffer->Size());
        if (c + n <= buffer->Size()) destWraps = false;
    } else {
        if (c < 0) c = 0;
        if (c >= buffer->Size()) {
            n = -1;
        } else {
            n = std::min<int64_t>(n, buffer->Size() - c);
        }
    }
    if (n >= 0 && c <= buffer->Size()) {
        // Data() and Size() must be fetched here, after a possible Resize, as the earlier block
        // may be gone.
        result = CopyPieces(buffer->Data(), buffer->Size(), c, src, sourceLength, a, n, destWraps, sourceWraps,
                            [buffer](int64_t end) { buffer->NoteWritten(end); });
    }
    MemoryManager_Free(copy);
    return result;
}

// ---- Graphics hook ----

namespace {

// Stands in while no graphics are installed. Its Surface_Exists makes GetSurface and SetSurface
// return at once, so they need no null check.
class NoBufferGraphics final : public IBufferGraphics {
public:
    bool Surface_Exists(int32_t) override { return false; }
    int32_t Surface_GetWidth(int32_t) override { return -1; }
    int32_t Surface_GetHeight(int32_t) override { return -1; }
    bool Surface_ReadPixels(int32_t, uint32_t*) override { return false; }
    bool Surface_WritePixels(int32_t, const uint32_t*) override { return false; }
    bool VertexBuffer_Get(int32_t, BufferVertexSource*) override { return false; }
};

NoBufferGraphics g_noGraphics;
IBufferGraphics* g_graphics = &g_noGraphics;

}  // namespace

IBufferGraphics* BufferGraphics() {
    return g_graphics;
}

// Stores only the pointer and takes no ownership, so the object must outlive its use here. The
// pointer is not atomic, so it should not be changed while another thread may be using it.
void BufferGraphics_Install(IBufferGraphics* graphics) {
    g_graphics = graphics != nullptr ? graphics : &g_noGraphics;
}
