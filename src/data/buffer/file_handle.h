// File handles over buffers: an fopen-like layer whose handles hold the whole
// file in a grow buffer. Opening for reading loads the file at once, writing
// changes only the buffer, and closing a handle opened for writing writes
// the buffer back through the file rules. Files are read from the save area
// before the game's folder, so a file the game wrote is the one it reads and
// appends to. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;
class CDS_Map;

struct LoadSaveFile {
    IBuffer* buffer;
    bool textMode;
    // Where a handle opened for writing goes back to; null when only read.
    char* fileName;
    bool write;
};

// Mode letters: 't' text, 'r' read, 'w' write, 'a' append (read and write),
// '+' write. Null for a missing file opened only for reading.
LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode);
// Writes back a handle opened for writing, then releases it (null is ignored).
void LoadSave_FClose(LoadSaveFile* file);
int32_t LoadSave_FTell(LoadSaveFile* file);
// origin 0 start, 1 current, 2 end; another origin leaves the position.
int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int32_t origin);
bool LoadSave_FEof(LoadSaveFile* file);
// At the end, or at a carriage return or line feed.
bool LoadSave_FEoln(LoadSaveFile* file);
// The next byte (0..255); at the end -1, whose low 8 bits are all set, and
// the position still moves on by one.
int32_t LoadSave_FGetC(LoadSaveFile* file);
// Skips white space and reads a number as the C library reads one in the C
// locale; the characters consumed (0 and the number 0 when none stands there).
int32_t LoadSave_FReadReal(LoadSaveFile* file, double* out);
int32_t LoadSave_FRead(void* dest, int32_t elementSize, int32_t count, LoadSaveFile* file);
int32_t LoadSave_FWrite(const void* bytes, int32_t elementSize, int32_t count, LoadSaveFile* file);
// Writes the text with every line feed that does not follow a carriage
// return written as carriage return and line feed; the characters written.
int32_t LoadSave_FPutS(LoadSaveFile* file, const char* text);

// A map (not yet in the map pool) of the "Key: value" lines of an HTTP
// response's header text; the first value of a key wins. Touches no shared
// table, so a worker thread may build it.
CDS_Map* HTTP_BuildHeaderMap(const char* text);
