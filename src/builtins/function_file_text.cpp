// file_text_* over memory-held file handles (ids 1 to 31), and the older
// single file_* (slot 0), which keeps its content in memory too and reads and
// writes it in the C runtime's text mode: CR LF reads as LF, LF writes as
// CR LF. Both write through the save-area rules, which put the new content
// in place of the old only once it is complete.
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/function_file_internal.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "data/buffer/buffer.h"
#include "data/buffer/file_handle.h"
#include "script/value_getters.h"
#include "script/vm_operators.h"

namespace {

// Serves two independent text-file interfaces. The numbered one maps each id to a slot with a
// state and a buffered handle; the state decides whether reading or writing calls are accepted,
// and closing a slot saves what was written. The older one holds a single file in g_legacy, whose
// whole content is loaded at opening or gathered while writing and stored at closing. Reading a
// line works by finding its stop in memory and moving the position there, and the two interfaces
// treat line ends differently. At shut-down both can be either saved or dropped.
constexpr int kTextSlots = 32;
constexpr int kPathSize = 1024;
// Longest piece the older reading calls return at once. A longer line is not lost: the next call
// carries on where the last one stopped.
constexpr size_t kLegacyLineLimit = 1024;

enum TextState : int32_t { kClosed = 0, kReading = 1, kWriting = 2 };

// The slot owns its name and its handle. A closed slot has both set to null, which ReleaseSlot
// restores in one assignment.
struct TextSlot {
    int32_t state;
    char* name;
    LoadSaveFile* handle;
};
// Id 0 is never handed out by FindFreeSlot and is refused by SlotFor; the older file lives in
// g_legacy instead.
TextSlot g_text[kTextSlots];

// Slot 0: the older single file.
struct LegacyFile {
    int32_t state = kClosed;
    char* name = nullptr;
    // Reading: the content with CR LF turned into LF. Writing: the bytes of the file.
    std::string data;
    size_t position = 0;
    // Set when a read runs into the end, not when the last character is taken, as the end flag of
    // a C stream is.
    bool eof = false;
};
LegacyFile g_legacy;

// Accepts the space and codes 9 to 13, which are tab, line feed, vertical tab, form feed and
// carriage return. Unlike isspace it does not depend on the current locale.
bool IsCSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

double StrtodC(const char* text, char** end) {
    // Created on the first call and kept for the whole run. Parsing in the "C" locale makes "1.5"
    // read as 1.5 even where the process locale uses a comma.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, cLocale);
}

// Writes a handle opened for writing back to its file and releases it.
bool CloseHandle(LoadSaveFile* handle) {
    // No handle means nothing to save, which counts as success. Otherwise the save comes first, as
    // it needs the buffer and the file name that go away with the handle.
    if (handle == nullptr) return true;
    bool ok = true;
    // A handle made from a string has no file name, so its content is never stored.
    if (handle->write && handle->fileName != nullptr) {
        ok = handle->buffer->Save(handle->fileName, 0, handle->buffer->UsedSize());
        if (!ok) DebugConsole->Output("ERROR!!! :: Failed to write file: %s\n", handle->fileName);
        handle->write = false;
    }
    LoadSave_FClose(handle);
    return ok;
}

// Empties a slot, saving first or throwing the written text away as asked. In the second case the
// write flag is cleared before the close, so the handle goes away with no write pending.
void ReleaseSlot(TextSlot& slot, bool write) {
    if (write) {
        CloseHandle(slot.handle);
    } else if (slot.handle != nullptr) {
        slot.handle->write = false;
        LoadSave_FClose(slot.handle);
    }
    MemoryManager_Free(slot.name);
    slot = TextSlot{kClosed, nullptr, nullptr};
}

// The lowest closed id, or -1 after reporting that every one is taken.
int FindFreeSlot() {
    // Starts at 1 and takes the first closed slot, so ids are reused soon after closing. With ids
    // 1 to 31 all open the result is -1.
    for (int id = 1; id < kTextSlots; ++id) {
        if (g_text[id].state == kClosed) return id;
    }
    Builtin_ReportError("Cannot open another file (maximum exceeded).");
    return -1;
}

// Makes the slot the owner of the handle and gives it its own copy of the name, as callers pass a
// path from their stack. Call it only with an id from FindFreeSlot, whose slot holds no handle.
void TakeSlot(int id, const char* name, LoadSaveFile* handle, int32_t state) {
    TextSlot& slot = g_text[id];
    MemoryManager_Free(slot.name);
    slot.name = filefamily::CopyText(name);
    slot.handle = handle;
    slot.state = state;
}

void LogOpenFailure(const char* name) {
    DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name != nullptr ? name : "");
}

// The handle of an id open in the wanted state, or null after the report.
LoadSaveFile* SlotFor(RValue* args, int32_t wanted, const char* message) {
    int32_t id = QVGI32(args, 0);
    // The bounds are tested before the array is touched. A slot that is open in the other state
    // fails as well, so a file being written cannot be read through the same id.
    if (id < 1 || id >= kTextSlots || g_text[id].state != wanted) {
        Builtin_ReportError(message);
        return nullptr;
    }
    return g_text[id].handle;
}

LoadSaveFile* ReadSlot(RValue* args) {
    return SlotFor(args, kReading, "File is not opened for reading.");
}
LoadSaveFile* WriteSlot(RValue* args) {
    return SlotFor(args, kWriting, "File not opened for writing.");
}

// Sets the result to the bytes from the position up to where stopAt says the
// line stops, and moves the position there. Bytes with all bits set read as
// the end marker, which is never part of a text.
template <typename StopAt>
void SetLineText(RValue& result, LoadSaveFile* file, StopAt stopAt) {
    IBuffer* buffer = file->buffer;
    const int32_t position = std::max(buffer->Position(), 0);
    const int32_t length = buffer->UsedSize();
    // At or past the end there is no byte to point at, so the result is an empty text and the
    // position stays.
    if (position >= length) {
        filefamily::SetText(result, "");
        return;
    }
    const uint8_t* from = buffer->Data() + position;
    const uint8_t* stop = stopAt(from, buffer->Data() + length);
    std::string text(reinterpret_cast<const char*>(from), static_cast<size_t>(stop - from));
    // The bytes are dropped from the copy alone. The new position is worked out from the buffer,
    // so removed bytes still count as read.
    if (text.find('\xFF') != std::string::npos) text.erase(std::remove(text.begin(), text.end(), '\xFF'), text.end());
    LoadSave_FSeek(file, static_cast<int32_t>(stop - buffer->Data()), 0);
    filefamily::SetText(result, text.c_str());
}

// ---- Slot 0 ----

void LegacyClose() {
    // Only a file being written is stored. The write needs both the name and the data, so it must
    // come before they are released below; a failure is logged and the file counts as closed
    // anyway.
    if (g_legacy.state == kWriting) {
        if (!LoadSave_WriteFile(g_legacy.name, g_legacy.data.data(), static_cast<int64_t>(g_legacy.data.size()))) {
            DebugConsole->Output("ERROR!!! :: Failed to write file: %s\n", g_legacy.name);
        }
    }
    MemoryManager_Free(g_legacy.name);
    g_legacy.name = nullptr;
    g_legacy.data.clear();
    g_legacy.data.shrink_to_fit();
    g_legacy.position = 0;
    g_legacy.eof = false;
    g_legacy.state = kClosed;
}

// Gives the save-area copy if there is one, else the game folder's, byte for byte. A file found in
// neither gives an empty text, so appending to it starts a new file.
std::string ReadWholeText(const char* path) {
    int64_t size = 0;
    void* block = LoadSave_ReadSaveFile(path, &size);
    if (block == nullptr) block = LoadSave_ReadBundleFile(path, &size);
    std::string text;
    if (block != nullptr) text.assign(static_cast<const char*>(block), static_cast<size_t>(size));
    MemoryManager_Free(block);
    return text;
}

int LegacyGetC() {
    if (g_legacy.position >= g_legacy.data.size()) {
        // The end shows up only when a read finds no more characters. After the last one has been
        // returned the flag is still false, and the next call sets it.
        g_legacy.eof = true;
        return EOF;
    }
    // The cast to unsigned char keeps byte 255 from looking like EOF, which is negative.
    return static_cast<unsigned char>(g_legacy.data[g_legacy.position++]);
}

void LegacyOpenForWriting(const char* name, bool append, const char* missingMessage) {
    // A null name is refused before the close below, so the file open so far stays open. A name
    // that does not resolve is found out later, when that file has already been closed.
    if (name == nullptr) {
        Builtin_ReportError(missingMessage);
        return;
    }
    // Closing comes before the content is loaded for appending. If the same file was being
    // written, its text is stored by then and becomes part of what is loaded.
    LegacyClose();
    char path[kPathSize];
    if (!LoadSave_ResolveWritePath(path, sizeof path, name)) {
        Builtin_ReportError(missingMessage);
        return;
    }
    Directory_CreateForFile(path);
    g_legacy.name = filefamily::CopyText(path);
    // The old bytes are kept as they are, without turning CR LF into LF, because the data of a
    // file being written is stored unchanged at closing.
    if (append) g_legacy.data = ReadWholeText(name);
    g_legacy.position = g_legacy.data.size();
    g_legacy.state = kWriting;
}

bool LegacyCheck(int32_t state, const char* message) {
    if (g_legacy.state == state) return true;
    Builtin_ReportError(message);
    return false;
}

// Text mode: every LF is written as CR LF.
void LegacyPut(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        // Puts the CR in front of each LF, so "a\nb" adds the four bytes a, CR, LF, b. All writing
        // to the older file goes through here, which keeps the line ends alike.
        if (*p == '\n') g_legacy.data += '\r';
        g_legacy.data += *p;
    }
}

}  // namespace

namespace filefamily {

// Forgets all files without saving. CloseTextFilesNow is the counterpart that stores what was
// written.
void ClearTextTable() {
    for (TextSlot& slot : g_text)
        ReleaseSlot(slot, false);
    MemoryManager_Free(g_legacy.name);
    // A fresh object also resets state, position and end flag, so later calls see a closed file.
    g_legacy = LegacyFile();
}

void CloseTextFilesNow() {
    for (int id = 1; id < kTextSlots; ++id) {
        if (g_text[id].state != kClosed) ReleaseSlot(g_text[id], true);
    }
    if (g_legacy.state != kClosed) LegacyClose();
}

}  // namespace filefamily

// ---- file_text_* ----

BUILTIN_ROUTINE(F_FileTextOpenFromString) {
    RValue_SetReal(&result, -1);
    // The type is tested ahead of the slot search, so a wrong argument does not lead to a report
    // about too many open files.
    if (args[0].Kind() != VALUE_STRING) {
        QVGS(args, 0);
        DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    int id = FindFreeSlot();
    if (id < 0) return;
    const char* text = QVGS(args, 0);
    size_t length = text != nullptr ? std::strlen(text) : 0;
    auto* file = static_cast<LoadSaveFile*>(MemoryManager_Alloc(sizeof(LoadSaveFile), __FILE__, __LINE__, true));
    // An empty text still gets a block of one byte, while the buffer is told the true length 0.
    // The terminating zero of the text is not copied.
    void* block = MemoryManager_Alloc(length > 0 ? length : 1, __FILE__, __LINE__, true);
    if (length > 0) std::memcpy(block, text, length);
    file->buffer = new Buffer_Standard(block, static_cast<int32_t>(length), eBuffer_Grow, 1, true);
    file->textMode = true;
    file->fileName = nullptr;
    // With no file name and no write flag, closing the slot only releases the memory.
    file->write = false;
    TakeSlot(id, "FileFromString", file, kReading);
    RValue_SetReal(&result, id);
}

BUILTIN_ROUTINE(F_FileTextOpenRead) {
    RValue_SetReal(&result, -1);
    const char* name = QVGS(args, 0);
    // A slot is looked for before the file is opened, so no handle has to be given back when the
    // table is full.
    int id = FindFreeSlot();
    if (id < 0) return;
    char path[kPathSize];
    if (!filefamily::ResolveForReading(path, sizeof path, name)) {
        LogOpenFailure(name);
        return;
    }
    LoadSaveFile* file = LoadSave_FOpen(path, "rt");
    if (file == nullptr) {
        LogOpenFailure(path);
        return;
    }
    TakeSlot(id, path, file, kReading);
    RValue_SetReal(&result, id);
}

BUILTIN_ROUTINE(F_FileTextOpenWrite) {
    RValue_SetReal(&result, -1);
    const char* name = QVGS(args, 0);
    // Looking for the slot first matters more here than for reading: with a full table the call
    // ends before a folder is made or the file is opened with "w".
    int id = FindFreeSlot();
    if (id < 0) return;
    char path[kPathSize];
    // A name outside the save area would lose everything written to it.
    if (!LoadSave_ResolveWritePath(path, sizeof path, name)) {
        LogOpenFailure(name);
        return;
    }
    Directory_CreateForFile(path);
    LoadSaveFile* file = LoadSave_FOpen(path, "w");
    if (file == nullptr) {
        LogOpenFailure(path);
        return;
    }
    TakeSlot(id, path, file, kWriting);
    RValue_SetReal(&result, id);
}

BUILTIN_ROUTINE(F_FileTextOpenAppend) {
    RValue_SetReal(&result, -1);
    const char* name = QVGS(args, 0);
    int id = FindFreeSlot();
    if (id < 0) return;
    char path[kPathSize];
    if (!LoadSave_ResolveWritePath(path, sizeof path, name)) {
        LogOpenFailure(name);
        return;
    }
    Directory_CreateForFile(path);
    // A file that exists only in the game folder is copied to its save-area path first. The open
    // below then finds the old content, and new text follows it instead of starting an empty file.
    if (!LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) {
        int64_t size = 0;
        void* block = LoadSave_ReadBundleFile(name, &size);
        if (block != nullptr) LoadSave_WriteFile(path, block, size);
        // Frees the copy's block, whether or not the copy could be written; the open is tried in
        // both cases.
        MemoryManager_Free(block);
    }
    LoadSaveFile* file = LoadSave_FOpen(path, "a+");
    if (file == nullptr) {
        LogOpenFailure(path);
        return;
    }
    TakeSlot(id, path, file, kWriting);
    RValue_SetReal(&result, id);
}

BUILTIN_ROUTINE(F_FileTextClose) {
    int32_t id = QVGI32(args, 0);
    if (id < 1 || id >= kTextSlots) {
        Builtin_ReportError("Trying to close text file that has not been opened.");
        return;
    }
    // An id in range that is already closed is passed over in silence, so closing twice is
    // harmless. Only an id outside 1 to 31 is reported.
    if (g_text[id].state != kClosed) ReleaseSlot(g_text[id], true);
}

BUILTIN_ROUTINE(F_FileTextReadString) {
    LoadSaveFile* file = ReadSlot(args);
    if (file == nullptr) return;
    // The line end stays unread.
    SetLineText(result, file, [](const uint8_t* from, const uint8_t* end) {
        for (const uint8_t* p = from; p < end; ++p) {
            if (*p == '\r' || *p == '\n') return p;
        }
        return end;
    });
}

BUILTIN_ROUTINE(F_FileTextReadln) {
    LoadSaveFile* file = ReadSlot(args);
    if (file == nullptr) return;
    // The line end is part of the text.
    SetLineText(result, file, [](const uint8_t* from, const uint8_t* end) {
        const void* lf = std::memchr(from, '\n', static_cast<size_t>(end - from));
        return lf != nullptr ? static_cast<const uint8_t*>(lf) + 1 : end;
    });
}

BUILTIN_ROUTINE(F_FileTextReadReal) {
    LoadSaveFile* file = ReadSlot(args);
    if (file == nullptr) return;
    IBuffer* buffer = file->buffer;
    // Skips white space before the number, line ends included, so a number on a later line is
    // found too. The position is compared with the size first, so no byte past the end is looked
    // at.
    while (buffer->Position() < buffer->Size() && IsCSpace(buffer->Data()[buffer->Position()])) {
        LoadSave_FSeek(file, 1, 1);
    }
    // Starts at 0, which is the result if the read stores nothing.
    double value = 0;
    LoadSave_FReadReal(file, &value);
    RValue_SetReal(&result, value);
}

BUILTIN_ROUTINE(F_FileTextEof) {
    LoadSaveFile* file = ReadSlot(args);
    if (file == nullptr) return;
    RValue_SetReal(&result, LoadSave_FEof(file) ? 1 : 0);
}

BUILTIN_ROUTINE(F_FileTextEoln) {
    LoadSaveFile* file = ReadSlot(args);
    if (file == nullptr) return;
    RValue_SetReal(&result, LoadSave_FEoln(file) ? 1 : 0);
}

BUILTIN_ROUTINE(F_FileTextWriteString) {
    LoadSaveFile* file = WriteSlot(args);
    if (file == nullptr) return;
    const char* text = QVGS(args, 1);
    // A null text writes nothing, but the id has been checked by then, so a wrong id is reported
    // either way.
    if (text != nullptr) LoadSave_FPutS(file, text);
}

BUILTIN_ROUTINE(F_FileTextWriteReal) {
    LoadSaveFile* file = WriteSlot(args);
    if (file == nullptr) return;
    char text[1024];
    // The length passed is one less than the array, which leaves room for the space added next.
    // That space separates numbers written one after another, so that they can be read back
    // singly.
    VM_FormatReal(QVGR(args, 1), text, sizeof text - 1);
    std::strcat(text, " ");
    LoadSave_FPutS(file, text);
}

BUILTIN_ROUTINE(F_FileTextWriteln) {
    LoadSaveFile* file = WriteSlot(args);
    if (file == nullptr) return;
    LoadSave_FPutS(file, "\r\n");
}

// ---- The older single file ----

BUILTIN_ROUTINE(F_FileOpenRead) {
    const char* name = QVGS(args, 0);
    // The previous file is closed, and stored if it was being written, before the new name is
    // examined. After a failed open no file is open and the reading calls give their report.
    if (g_legacy.state != kClosed) LegacyClose();
    char path[kPathSize];
    if (name == nullptr || !filefamily::ResolveForReading(path, sizeof path, name)) return;
    int64_t size = 0;
    void* block = LoadSave_ReadWholeFile(path, &size);
    if (block == nullptr) return;
    const auto* bytes = static_cast<const char*>(block);
    g_legacy.data.clear();
    g_legacy.data.reserve(static_cast<size_t>(size));
    for (int64_t i = 0; i < size; ++i) {
        // Skips a CR only when an LF follows directly, so "a\r\nb\rc" becomes "a\nb\rc". The bound
        // is tested first, which keeps a CR at the very end from looking past the block.
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') continue;
        g_legacy.data += bytes[i];
    }
    MemoryManager_Free(block);
    g_legacy.name = filefamily::CopyText(path);
    g_legacy.position = 0;
    g_legacy.eof = false;
    // The state changes last, once the content is in place, because the reading calls check
    // nothing else.
    g_legacy.state = kReading;
}

BUILTIN_ROUTINE(F_FileOpenWrite) {
    LegacyOpenForWriting(QVGS(args, 0), false, "Error opening file for writing.");
}

BUILTIN_ROUTINE(F_FileOpenAppend) {
    LegacyOpenForWriting(QVGS(args, 0), true, "Error opening file for appending.");
}

BUILTIN_ROUTINE(F_FileClose) {
    if (g_legacy.state != kClosed) LegacyClose();
}

BUILTIN_ROUTINE(F_FileReadString) {
    if (!LegacyCheck(kReading, "File not opened for reading.")) return;
    std::string text;
    // Takes the line end with it but leaves it out of the text, unlike F_FileTextReadString. For
    // "ab\ncd" two calls give "ab" and "cd". If the limit is reached first, the following
    // character, even a line end, stays for the next call.
    while (text.size() < kLegacyLineLimit) {
        int c = LegacyGetC();
        if (c == EOF || c == '\n' || c == '\r') break;
        text += static_cast<char>(c);
    }
    filefamily::SetText(result, text.c_str());
}

BUILTIN_ROUTINE(F_FileReadReal) {
    if (!LegacyCheck(kReading, "File not opened for reading.")) return;
    int c = LegacyGetC();
    while (c != EOF && IsCSpace(c))
        c = LegacyGetC();
    double value = 0;
    if (c != EOF) {
        // The first character of the number was already taken by LegacyGetC, so the position steps
        // back onto it. For " 12.5 x" it goes from 2 back to 1, strtod reads four characters, and
        // the position ends at 5.
        --g_legacy.position;
        char* end = nullptr;
        const char* start = g_legacy.data.c_str() + g_legacy.position;
        value = StrtodC(start, &end);
        // If no number stands here, end equals start: the value is 0 and the position stays on
        // that character.
        g_legacy.position += static_cast<size_t>(end - start);
        // The stream looks one character past the number.
        if (g_legacy.position >= g_legacy.data.size()) g_legacy.eof = true;
    }
    RValue_SetReal(&result, value);
}

BUILTIN_ROUTINE(F_FileReadln) {
    if (!LegacyCheck(kReading, "File not opened for reading.")) return;
    std::string text;
    while (text.size() < kLegacyLineLimit) {
        int c = LegacyGetC();
        if (c == EOF) break;
        // The LF is added before the test, so it is part of the result. At the end of the data the
        // text gathered so far is returned, which is empty when nothing was left.
        text += static_cast<char>(c);
        if (c == '\n') break;
    }
    filefamily::SetText(result, text.c_str());
}

BUILTIN_ROUTINE(F_FileEof) {
    if (!LegacyCheck(kReading, "File is not opened for reading.")) return;
    // For the data "ab\n", one F_FileReadln returns the line with the flag still false, and a
    // second call returns an empty text and sets it. For "ab" without an LF the first call already
    // sets it.
    RValue_SetReal(&result, g_legacy.eof ? 1 : 0);
}

BUILTIN_ROUTINE(F_FileWriteString) {
    if (!LegacyCheck(kWriting, "File not opened for writing.")) return;
    const char* text = QVGS(args, 0);
    if (text != nullptr) LegacyPut(text);
}

BUILTIN_ROUTINE(F_FileWriteReal) {
    if (!LegacyCheck(kWriting, "File not opened for writing.")) return;
    char text[512];
    double x = QVGR(args, 0);
    // Four decimals, padded on the left to at least ten characters: 3.14159 becomes four spaces
    // and "3.1416". The largest double needs about 315 characters in this form, so 512 are enough.
    std::snprintf(text, sizeof text, "%10.4f", x);
    for (char* p = text; *p != '\0'; ++p) {
        // The decimal sign follows the process locale and may be a comma. It is turned into a
        // point, which is what StrtodC expects when the number is read back.
        if (*p == ',') *p = '.';
    }
    LegacyPut(text);
}

BUILTIN_ROUTINE(F_FileWriteln) {
    if (!LegacyCheck(kWriting, "File not opened for writing.")) return;
    LegacyPut("\n");
}
