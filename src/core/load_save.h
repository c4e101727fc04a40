// The save area and the file rules. A game reads only from its own folder and
// writes only into its save area; every file name passes through one of the
// two resolution routines before it is opened. Names the player picked in a
// file dialog, and folders registered at run time, are allowed wherever they
// lie. On top stand whole-file load, save, exists and delete, folder creation
// and deletion, path splitting, the per-run temporary folder and the starting
// of documents and programs.
//
// Names from games may use '\' or '/'. A name is made absolute against the
// process's current folder and its "." and ".." parts are resolved by text
// before it is compared with any folder; a folder matches only whole path
// components; a result reached through a symbolic link that leads out of its
// folder is refused, and so is a result too long for the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Resolved paths are written into buffers of this size.
constexpr size_t kLoadSavePathSize = 2048;

// The folders the rules use, supplied by the runner once the game is known.
// Each hook may be null or answer null or "" while its folder is unknown; a
// rule whose folder is unknown does not apply.
struct LoadSaveFolders {
    const char* (*gameDirectory)() = nullptr;     // the game file's folder
    const char* (*workingDirectory)() = nullptr;  // working_directory
    const char* (*savePrefix)() = nullptr;        // the save area, game_save_id
};
void LoadSave_SetFolders(const LoadSaveFolders& folders);
const LoadSaveFolders& LoadSave_Folders();

// A list of names outside the save area that may be read or written: exact
// entries (the player's picks) and prefix entries (whole folders).
struct PathWhitelistEntry {
    PathWhitelistEntry* next;
    char* name;
    bool prefix;
};
struct PathWhitelist {
    PathWhitelistEntry* first = nullptr;
};
PathWhitelist* LoadSave_GetReadList();   // get_open_filename picks
PathWhitelist* LoadSave_GetWriteList();  // get_save_filename picks, async save folders, workshop folders
void LoadSave_ClearList(PathWhitelist* list);

// True when an exact entry equals the name or the name lies in a prefix entry's folder.
bool LoadSave_IsNameInList(const PathWhitelist* list, const char* name);
bool LoadSave_IsUnderPrefixInList(const PathWhitelist* list, const char* name);
// Adds an entry at the front; duplicates are not checked.
void LoadSave_AddName(PathWhitelist* list, const char* name, bool prefix);
inline void PathWhitelist_Add(PathWhitelist* list, const char* name, bool folder) {
    LoadSave_AddName(list, name, folder);
}
inline bool PathWhitelist_HasFolder(const PathWhitelist* list, const char* name) {
    return LoadSave_IsUnderPrefixInList(list, name);
}

// The path to open, or an empty text (and false) when the name is not allowed.
bool LoadSave_ResolveReadPath(char* out, size_t outSize, const char* name);
bool LoadSave_ResolveWritePath(char* out, size_t outSize, const char* name);

// A new memory-manager block with the file's bytes (1 zero byte for an empty
// file), its size in *size when given; null when it cannot be read.
void* LoadSave_ReadWholeFile(const char* path, int64_t* size);
bool LoadSave_FileOpensAt(const char* path);
// The whole file through the write path (save area) / the read path (game folder).
void* LoadSave_ReadSaveFile(const char* name, int64_t* size);
void* LoadSave_ReadBundleFile(const char* name, int64_t* size);
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
// Writes the whole file through the write path, creating missing folders; the
// old file is replaced only once the new content is complete.
bool LoadSave_WriteFile(const char* name, const void* bytes, int64_t length);
bool LoadSave_DeleteFile(const char* name);
// True when the path is the save area's own folder (not something inside it).
bool LoadSave_IsSaveAreaRoot(const char* path);

// True for an existing regular file (not a folder or a device).
bool File_Exists(const char* name);
bool Directory_Exists(const char* name);
// Creates the folder and its missing parents; a trailing separator is removed
// from the caller's text. True when the folder exists afterwards.
bool Directory_Create(char* path);
// Deletes the folder with everything in it; links are removed, never followed.
bool Directory_Delete(const char* path);

// New memory-manager texts the caller frees.
char* File_ExtractDirectory(const char* path);
char* File_ExtractName(const char* path);
char* File_ExtractExtension(const char* path);
char* File_ExtractDrive(const char* path);
char* File_GetCurrentDirectory();

// The per-run temporary folder (temp_directory): made private to this user
// under $TMPDIR at start-up and deleted with its contents at shut-down.
bool TempFolder_Create();
const char* TempFolder_Get();
void TempFolder_Delete();

// Opens a document or address with the desktop's opener; true when it started.
bool File_ShellExecute(const char* file, const char* parameters, const char* folder);
// Starts a program with the parameters split into arguments (double quotes
// group, no shell is involved). With wait set, returns once it has ended,
// pumping messages meanwhile. True when the program started.
bool File_ExecuteProgram(const char* program, const char* parameters, const char* folder, bool wait);
