/*
 * Gives stdio-style handles over in-memory grow buffers. LoadSave_FOpen loads or creates the
 * buffer, the calls after it share that buffer's one position, and LoadSave_FClose saves the used
 * bytes if the handle can write, then frees everything. A writing handle that is not closed
 * therefore loses its changes. Writers ask MakeRoom for space first, and readers stop at the used
 * length. HTTP_BuildHeaderMap stands apart and turns header text into a map.
 */
#include "data/buffer/file_handle.h"

#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_map.h"

namespace {

// A save file that exists but yields no block also falls back to the bundle. The caller owns the
// returned block and must free it or hand it to a buffer.
void* ReadForHandle(const char* name, int64_t* length) {
    void* block = nullptr;
    if (LoadSave_SaveFileExists(name)) block = LoadSave_ReadSaveFile(name, length);
    if (block == nullptr) block = LoadSave_ReadBundleFile(name, length);
    return block;
}

bool IsCSpace(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Characters that can belong to a number the C library reads (decimal, hex,
// infinity and NaN forms); the number ends at or before the first other one.
bool MayBelongToNumber(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '-' || c == '(' || c == ')' || c == '_';
}

// The file's length: the bytes written or loaded. The storage beyond it is
// room for later writes, which grows by doubling so that writing a file a
// line at a time stays linear.
int32_t Length(const LoadSaveFile* file) {
    return file->buffer->UsedSize();
}

// Adds in 64 bits, so a position near the int32_t limit cannot wrap to a small size; a negative
// position counts as 0.
bool MakeRoom(LoadSaveFile* file, int64_t count) {
    IBuffer* buffer = file->buffer;
    return buffer->GrowToHold(static_cast<int64_t>(std::max(buffer->Position(), 0)) + count);
}

double ParseRealC(const char* text, size_t* consumed) {
    // Created once and kept. The process locale may use a decimal comma, which would end "1.5"
    // after the 1.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    double value = strtod_l(text, &end, cLocale);
    *consumed = static_cast<size_t>(end - text);
    return value;
}

}  // namespace

LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    bool text = std::strchr(mode, 't') != nullptr;
    bool append = std::strchr(mode, 'a') != nullptr;
    // "r+" keeps the old contents, while "w" and "w+" have no reading letter, so they start empty
    // and the close replaces the old file.
    bool read = append || std::strchr(mode, 'r') != nullptr;
    bool write = append || std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr;

    IBuffer* buffer = nullptr;
    if (read) {
        int64_t length = 0;
        void* block = ReadForHandle(name, &length);
        // A file above the buffer limit counts as not found. The test must come before the cast to
        // int32_t below, which could cut the length short.
        if (block != nullptr && length > kBufferMaxSize) {
            MemoryManager_Free(block);
            block = nullptr;
        }
        if (block != nullptr) {
            buffer = new Buffer_Standard(block, static_cast<int32_t>(length), eBuffer_Grow, 1, true);
            // The length test keeps memcmp inside the block. Text reading starts after the UTF-8
            // byte order mark, though appending moves on to the end.
            if (text && length > 2 && std::memcmp(block, "\xEF\xBB\xBF", 3) == 0) buffer->Seek(0, 3);
        }
    }
    if (write) {
        if (buffer == nullptr) {
            buffer = new Buffer_Standard(0, eBuffer_Grow, 1);
        } else if (append) {
            buffer->Seek(2, 0);
        }
    }
    if (buffer == nullptr) return nullptr;
    auto* file = static_cast<LoadSaveFile*>(MemoryManager_Alloc(sizeof(LoadSaveFile), __FILE__, __LINE__, true));
    file->buffer = buffer;
    file->textMode = text;
    file->fileName = write ? Text_Copy(name) : nullptr;
    file->write = write;
    return file;
}

void LoadSave_FClose(LoadSaveFile* file) {
    if (file == nullptr) return;
    // Saving needs both the buffer and the name, so it comes before either is released.
    if (file->write && file->fileName != nullptr) file->buffer->Save(file->fileName, 0, file->buffer->UsedSize());
    MemoryManager_Free(file->fileName);
    delete file->buffer;
    MemoryManager_Free(file);
}

int32_t LoadSave_FTell(LoadSaveFile* file) {
    return file != nullptr ? file->buffer->Position() : -1;
}

int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int32_t origin) {
    if (file == nullptr) return -1;
    if (origin < 0 || origin > 2) return file->buffer->Position();
    // From the end, the offset counts backwards: with 100 bytes, 10 gives position 90, and -5 is
    // clamped to 0 and gives 100.
    if (origin == 2) return file->buffer->Seek(0, Length(file) - std::clamp(offset, 0, Length(file)));
    return file->buffer->Seek(origin, offset);
}

bool LoadSave_FEof(LoadSaveFile* file) {
    return file == nullptr || file->buffer->Position() >= Length(file);
}

bool LoadSave_FEoln(LoadSaveFile* file) {
    if (LoadSave_FEof(file)) return true;
    uint8_t c = file->buffer->Data()[file->buffer->Position()];
    return c == '\r' || c == '\n';
}

int32_t LoadSave_FGetC(LoadSaveFile* file) {
    if (file == nullptr) return -1;
    if (LoadSave_FEof(file)) {
        file->buffer->Seek(1, 1);
        return -1;
    }
    RValue value;
    RValue_InitUndefined(&value);
    file->buffer->Read(eBuffer_U8, &value);
    return static_cast<int32_t>(value.val);
}

int32_t LoadSave_FReadReal(LoadSaveFile* file, double* out) {
    *out = 0.0;
    if (file == nullptr) return 0;
    IBuffer* buffer = file->buffer;
    int64_t start = buffer->Position();
    int64_t size = Length(file);
    if (start >= size) return 0;
    const uint8_t* data = buffer->Data();
    int64_t p = start;
    while (p < size && IsCSpace(data[p]))
        ++p;
    int64_t end = p;
    while (end < size && MayBelongToNumber(data[end]))
        ++end;
    // strtod_l needs a terminated string, so the candidate characters are copied out. For "
    // 12.5abc" the token is "12.5abc", used is 4 and the result is 2 + 4 = 6. If nothing parses,
    // the position stays put, even before the white space.
    std::string token(reinterpret_cast<const char*>(data + p), static_cast<size_t>(end - p));
    size_t used = 0;
    double value = ParseRealC(token.c_str(), &used);
    if (used == 0) return 0;
    *out = value;
    int64_t consumed = p - start + static_cast<int64_t>(used);
    buffer->Seek(0, static_cast<int32_t>(start + consumed));
    return static_cast<int32_t>(consumed);
}

int32_t LoadSave_FRead(void* dest, int32_t elementSize, int32_t count, LoadSaveFile* file) {
    if (file == nullptr || elementSize <= 0 || count <= 0) return 0;
    int64_t left = static_cast<int64_t>(Length(file)) - file->buffer->Position();
    // Only whole elements count: 10 bytes left with elementSize 4 fit 2, and the last 2 bytes stay
    // unread. A position past the end, which LoadSave_FGetC can leave, fits 0.
    int64_t fits = std::max<int64_t>(left, 0) / elementSize;
    return file->buffer->ReadBytes(dest, elementSize, static_cast<int32_t>(std::min<int64_t>(count, fits)));
}

int32_t LoadSave_FWrite(const void* bytes, int32_t elementSize, int32_t count, LoadSaveFile* file) {
    if (file == nullptr || elementSize <= 0 || count <= 0) return 0;
    if (!MakeRoom(file, static_cast<int64_t>(elementSize) * count)) return 0;
    return file->buffer->WriteBytes(bytes, elementSize, count);
}

int32_t LoadSave_FPutS(LoadSaveFile* file, const char* text) {
    if (file == nullptr || text == nullptr) return 0;
    int64_t written = 0;
    const char* run = text;
    const char* p = text;
    auto flush = [&](const char* upTo) {
        if (upTo > run) written += LoadSave_FWrite(run, 1, static_cast<int32_t>(upTo - run), file);
    };
    for (; *p != '\0'; ++p) {
        // The line feed is not written here but opens the next run, so "a\nb" goes out as "a",
        // "\r" and "\nb", 4 characters. Testing p == text first avoids reading before the text.
        if (*p == '\n' && (p == text || p[-1] != '\r')) {
            flush(p);
            written += LoadSave_FWrite("\r", 1, 1, file);
            run = p;
        }
    }
    flush(p);
    return static_cast<int32_t>(std::min<int64_t>(written, INT32_MAX));
}

CDS_Map* HTTP_BuildHeaderMap(const char* text) {
    auto* map = new CDS_Map(CDS_Map::DEFAULT_BUCKETS);
    if (text == nullptr) return map;
    const char* p = text;
    while (*p != '\0') {
        size_t length = std::strcspn(p, "\r\n");
        std::string piece(p, length);
        // The empty piece between a carriage return and its line feed has no ": " and drops out,
        // as a status line does. The first ": " splits, so "A: b: c" gives "A" and "b: c".
        size_t colon = piece.find(": ");
        if (colon != std::string::npos) {
            std::string key = piece.substr(0, colon);
            map->AddNamedValue(key.c_str(), 0.0, piece.c_str() + colon + 2);
        }
        p += length;
        if (*p != '\0') ++p;
    }
    return map;
}
