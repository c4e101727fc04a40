// Binary files (ids 1 to 31), files and folders of the save area and the
// game's folder, searching by pattern and attributes, file-name splitting,
// other programs, and the command line and environment.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "builtins/function_file_internal.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "data/buffer/buffer.h"
#include "data/buffer/file_handle.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace fs = std::filesystem;

namespace {

// Keeps a table of open binary files, each worked on through a handle with its content in a memory
// buffer, and offers calls on paths, names and programs that hold no state between them. An open
// call hands out an id, later calls turn it back into a slot to read, write or seek, and the
// buffer is saved to its file when the handle is closed or the file is rewritten. Searching shares
// one result list: the first call fills it, the next call steps through it, and a new search
// replaces it. Calls that look in both places try the save area before the game folder.
constexpr int kBinarySlots = 32;
constexpr int kPathSize = 1024;
constexpr int kLongPathSize = 2048;

// The attribute bits games see.
constexpr int kReadOnly = 1;
constexpr int kHidden = 2;
constexpr int kSystem = 4;
constexpr int kDirectory = 16;
constexpr int kArchive = 32;

// One open file. The slot owns its name, a memory-manager block holding the resolved path, and its
// handle. The mode is the number the game passed: 0 opens for reading, 1 for writing, and other
// values for both.
struct BinarySlot {
    bool open;
    char* name;
    int32_t mode;
    LoadSaveFile* handle;
};
// Indexed directly by id. Searching for a free slot starts at 1, so entry 0 is never handed out
// and at most 31 files are open at once.
BinarySlot g_binary[kBinarySlots];

// The state of a search between calls. The flag is set only when a search matched something, and
// the index is the name returned last; an index equal to the number of names means the list is
// used up.
struct FindList {
    bool found = false;
    size_t index = 0;
    std::vector<std::string> names;
};
// There is one list for the whole program, so starting a second search drops the names the first
// one had not yet returned.
FindList g_find;

// Writes a handle opened for writing back to its file and releases it.
void CloseHandle(LoadSaveFile* handle) {
    // The save must come before the close, since it needs the handle's buffer and file name. A
    // failed save is logged and the handle is released all the same, so the caller can always
    // forget its pointer afterwards.
    if (handle == nullptr) return;
    if (handle->write && handle->fileName != nullptr) {
        if (!handle->buffer->Save(handle->fileName, 0, handle->buffer->UsedSize())) {
            DebugConsole->Output("Error writing binary file %s\n", handle->fileName);
        }
        // With the content dealt with, the flag is cleared so that the handle reaches the close
        // call with no write pending.
        handle->write = false;
    }
    LoadSave_FClose(handle);
}

// The open slot of an id, or null after the report.
BinarySlot* OpenSlot(RValue* args, const char* message) {
    int32_t id = QVGI32(args, 0);
    // The range test has to stand first, because it guards the array access after it. With 32
    // slots, ids 1 to 31 pass and 0, 32 or a negative id gives the report.
    if (id < 1 || id >= kBinarySlots || !g_binary[id].open) {
        Builtin_ReportError(message);
        return nullptr;
    }
    return &g_binary[id];
}

BinarySlot* UsableSlot(RValue* args) {
    return OpenSlot(args, "File is not opened.");
}

// Attributes of what lies at a path as the game's platform names them;
// -1 when nothing is there.
int AttributesOf(const char* path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return -1;
    int bits = 0;
    if (fs::is_directory(status)) {
        bits |= kDirectory;
    } else {
        bits |= kArchive;
    }
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) bits |= kReadOnly;
    std::string name = fs::path(path).filename().string();
    // A leading dot stands for the hidden attribute. The length test and the comparison keep the
    // folder names "." and ".." from counting as hidden.
    if (name.size() > 1 && name[0] == '.' && name != "..") bits |= kHidden;
    // Things that are neither folder nor regular file, such as devices, pipes and sockets, get the
    // system bit on top of the archive bit set above.
    if (!fs::is_directory(status) && !fs::is_regular_file(status)) bits |= kSystem;
    return bits;
}

// Wildcards as the platform's file search reads them: '*' any run, '?' one
// character, letters in either case.
bool MatchesPattern(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            // Remembers the star and lets it stand for nothing at first. The name pointer stays
            // put, so the pattern after the star is tried at this very character.
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || std::tolower(static_cast<unsigned char>(*pattern)) ==
                                          std::tolower(static_cast<unsigned char>(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            // A mismatch after a star gives that star one more character and starts again right
            // behind it. Without a star to widen, the mismatch is final.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, each standing for an
    // empty run: "a*" matches "a", while "a?" does not.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// Adds the matching names of one folder to the shared list, keeping what is already there. A
// folder that cannot be read adds nothing, because the error code ends the loop before its first
// round.
void SearchFolder(const char* resolvedPattern, int mask) {
    if (resolvedPattern == nullptr || resolvedPattern[0] == '\0') return;
    char* folder = File_ExtractDirectory(resolvedPattern);
    char* pattern = File_ExtractName(resolvedPattern);
    std::error_code error;
    std::vector<std::string> taken;
    for (fs::directory_iterator it(folder[0] != '\0' ? folder : "/", error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name == "." || name == ".." || !MatchesPattern(pattern, name.c_str())) continue;
        int bits = AttributesOf(it->path().c_str());
        // An entry may vanish between being listed and being looked at, or be a link to nothing;
        // it is then left out.
        if (bits < 0) continue;
        // Folders are listed only when the mask has the folder bit. Other entries are filtered
        // only when the mask has some further bit: mask 0 or 16 keeps all of them, while mask 1
        // drops a writable file, whose bits are 32, since 32 & 1 is 0.
        if ((bits & kDirectory) != 0) {
            if ((mask & kDirectory) == 0) continue;
        } else if ((mask & ~kDirectory) != 0 &&
                   (bits & (kReadOnly | kHidden | kSystem | kDirectory | kArchive) & mask) == 0) {
            continue;
        }
        taken.push_back(name);
    }
    // The platform's search lists a folder in name order.
    std::sort(taken.begin(), taken.end());
    for (std::string& name : taken) {
        // A name present in both folders is listed once. Since sorting is done per folder, the
        // whole list need not be in order: b and d from the first folder and a and b from the
        // second give b, d, a.
        if (std::find(g_find.names.begin(), g_find.names.end(), name) == g_find.names.end()) {
            g_find.names.push_back(std::move(name));
        }
    }
    MemoryManager_Free(folder);
    MemoryManager_Free(pattern);
}

// Takes over the text, a memory-manager block, and frees it once the result has been set. Callers
// must not use the pointer afterwards.
void SetNewText(RValue& result, char* text) {
    filefamily::SetText(result, text);
    MemoryManager_Free(text);
}

// The folder of a name as filename_path and filename_dir find it: the text
// before its last separator, else the folder of the file it names.
std::string FolderOf(const char* path, bool* foundNowhere) {
    *foundNowhere = false;
    char* dir = File_ExtractDirectory(path);
    std::string folder = dir;
    MemoryManager_Free(dir);
    // A folder written in the name wins, whether or not it exists. Only a bare file name is looked
    // up, and its answer then depends on where the file lies; a name found nowhere gives an empty
    // text.
    if (!folder.empty()) return folder;
    char resolved[kPathSize];
    if (!filefamily::ResolveForReading(resolved, sizeof resolved, path)) {
        *foundNowhere = true;
        return {};
    }
    dir = File_ExtractDirectory(resolved);
    folder = dir;
    MemoryManager_Free(dir);
    return folder;
}

}  // namespace

namespace filefamily {

// Drops the open files without saving them, in contrast to CloseBinaryFilesNow.
void ClearBinaryTable() {
    for (BinarySlot& slot : g_binary) {
        if (slot.handle != nullptr) {
            // Clearing the flag before the close is what discards the unsaved bytes. The table
            // entry is then reset so that its id can be handed out again.
            slot.handle->write = false;
            LoadSave_FClose(slot.handle);
        }
        MemoryManager_Free(slot.name);
        slot = BinarySlot{false, nullptr, 0, nullptr};
    }
    g_find = FindList();
}

// Saves and closes every file still open, then empties the table and the search list. Running it
// twice does no harm, as the reset slots have no handle left.
void CloseBinaryFilesNow() {
    for (BinarySlot& slot : g_binary) {
        CloseHandle(slot.handle);
        MemoryManager_Free(slot.name);
        slot = BinarySlot{false, nullptr, 0, nullptr};
    }
    g_find = FindList();
}

}  // namespace filefamily

// ---- Binary files ----

BUILTIN_ROUTINE(F_FileBinOpen) {
    // The failure value is set first, so each early return below gives -1 without saying so again.
    RValue_SetReal(&result, -1);
    const char* name = QVGS(args, 0);
    int32_t mode = QVGI32(args, 1);
    int id = 1;
    // The lowest free id is taken, so a closed id comes back with the next open: with 1 and 3
    // open, the next file gets 2.
    while (id < kBinarySlots && g_binary[id].open)
        ++id;
    if (id >= kBinarySlots) {
        Builtin_ReportError("Cannot open another file (maximum exceeded).");
        return;
    }
    BinarySlot& slot = g_binary[id];
    if (slot.handle != nullptr) {
        CloseHandle(slot.handle);
        slot.handle = nullptr;
    }
    MemoryManager_Free(slot.name);
    slot.name = nullptr;

    char path[kPathSize];
    LoadSaveFile* handle = nullptr;
    if (filefamily::ResolveForReadingOrWriting(path, sizeof path, name)) {
        if (mode == 0) {
            handle = LoadSave_FOpen(path, "rb");
        } else {
            // Both writing modes may name a file in a folder that does not exist yet, so the
            // folder is made before the open. Reading never creates folders.
            Directory_CreateForFile(path);
            handle = LoadSave_FOpen(path, mode == 1 ? "wb" : "rw");
        }
    }
    if (handle == nullptr) {
        DebugConsole->Output("Error opening binary file %s\n", name != nullptr ? name : "");
        return;
    }
    // The path lives on the stack, so the slot keeps its own copy, which F_FileBinRewrite needs to
    // open the same file again. The slot counts as open only after a handle was obtained; a failed
    // open leaves the id free.
    slot.name = filefamily::CopyText(path);
    slot.mode = mode;
    slot.handle = handle;
    slot.open = true;
    RValue_SetReal(&result, id);
}

BUILTIN_ROUTINE(F_FileBinRewrite) {
    BinarySlot* slot = OpenSlot(args, "Trying to rewrite unopened file.");
    if (slot == nullptr) return;
    // The old content is saved and its handle released before the same path is opened afresh, so
    // two handles never stand for one file at the same time.
    CloseHandle(slot->handle);
    slot->handle = LoadSave_FOpen(slot->name, "wb+");
    LoadSave_FSeek(slot->handle, 0, 0);
    // From here on the slot counts as write-only: F_FileBinReadByte refuses mode 1, even if the
    // file was first opened for both.
    slot->mode = 1;
}

BUILTIN_ROUTINE(F_FileBinClose) {
    BinarySlot* slot = OpenSlot(args, "Trying to close unopened file.");
    if (slot == nullptr) return;
    CloseHandle(slot->handle);
    MemoryManager_Free(slot->name);
    *slot = BinarySlot{false, nullptr, 0, nullptr};
}

BUILTIN_ROUTINE(F_FileBinPosition) {
    BinarySlot* slot = UsableSlot(args);
    if (slot == nullptr) return;
    RValue_SetReal(&result, LoadSave_FTell(slot->handle));
}

BUILTIN_ROUTINE(F_FileBinSize) {
    BinarySlot* slot = UsableSlot(args);
    if (slot == nullptr) return;
    // The size is found by seeking to the end and taking the offset that the seek returns. The old
    // position is noted first and restored afterwards, so asking for the size does not disturb
    // reading or writing.
    int32_t position = LoadSave_FTell(slot->handle);
    int32_t size = LoadSave_FSeek(slot->handle, 0, 2);
    LoadSave_FSeek(slot->handle, position, 0);
    RValue_SetReal(&result, size);
}

BUILTIN_ROUTINE(F_FileBinSeek) {
    BinarySlot* slot = UsableSlot(args);
    if (slot == nullptr) return;
    // A negative position is raised to 0, so -5 seeks to the start.
    LoadSave_FSeek(slot->handle, std::max(QVGI32(args, 1), 0), 0);
}

BUILTIN_ROUTINE(F_FileBinReadByte) {
    BinarySlot* slot = UsableSlot(args);
    if (slot == nullptr) return;
    uint8_t byte = 0;
    // A write-only file and a read past the end end up in the same report, with 0 as the result.
    // Since 0 is also a valid byte, the result alone does not tell the two cases apart.
    if (slot->mode == 1 || LoadSave_FRead(&byte, 1, 1, slot->handle) != 1) {
        Builtin_ReportError("Error reading byte.");
        RValue_SetReal(&result, 0);
        return;
    }
    RValue_SetReal(&result, byte);
}

BUILTIN_ROUTINE(F_FileBinWriteByte) {
    BinarySlot* slot = UsableSlot(args);
    // Writing to a file opened for reading is ignored without a report, whereas an id that is not
    // open has been reported by then.
    if (slot == nullptr || slot->mode == 0) return;
    // Keeps the lowest eight bits, so 256 writes 0, 257 writes 1 and -1 writes 255.
    auto byte = static_cast<uint8_t>(QVGI32(args, 1) & 0xFF);
    LoadSave_FWrite(&byte, 1, 1, slot->handle);
}

// ---- Files and folders ----

BUILTIN_ROUTINE(F_FileExists) {
    const char* name = QVGS(args, 0);
    bool exists = name != nullptr && (LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name));
    RValue_SetReal(&result, exists ? 1 : 0);
}

BUILTIN_ROUTINE(F_FileDelete) {
    const char* name = QVGS(args, 0);
    // Looks in the save area alone: a file that exists only in the game folder is left as it is
    // and the result is 0.
    bool deleted = name != nullptr && LoadSave_SaveFileExists(name) && LoadSave_DeleteFile(name);
    RValue_SetReal(&result, deleted ? 1 : 0);
}

BUILTIN_ROUTINE(F_FileRename) {
    const char* from = QVGS(args, 0);
    const char* to = QVGS(args, 1);
    RValue_SetReal(&result, 0);
    if (from == nullptr || to == nullptr || !LoadSave_SaveFileExists(from)) return;
    char oldPath[kLongPathSize];
    char newPath[kLongPathSize];
    // Both names must resolve for writing, so the rename stays within what the write rules allow.
    // The result is 1 only when the rename itself succeeded.
    if (!LoadSave_ResolveWritePath(oldPath, sizeof oldPath, from) ||
        !LoadSave_ResolveWritePath(newPath, sizeof newPath, to)) {
        return;
    }
    RValue_SetReal(&result, std::rename(oldPath, newPath) == 0 ? 1 : 0);
}

BUILTIN_ROUTINE(F_FileCopy) {
    RValue_SetReal(&result, -1);
    const char* source = QVGS(args, 0);
    const char* destination = QVGS(args, 1);
    char sourcePath[kPathSize];
    char destinationPath[kPathSize];
    filefamily::ResolveForReading(sourcePath, sizeof sourcePath, source);
    bool writable = LoadSave_ResolveWritePath(destinationPath, sizeof destinationPath, destination);
    // The target folder is prepared before the source is read, so it may exist afterwards even
    // when the source turns out to be missing.
    if (writable) Directory_CreateForFile(destinationPath);

    int64_t size = 0;
    // An unresolved source leaves an empty path, which skips the read by path. The name as the
    // game gave it is then tried once more as a bundle file.
    void* block = sourcePath[0] != '\0' ? LoadSave_ReadWholeFile(sourcePath, &size) : nullptr;
    if (block == nullptr && source != nullptr) block = LoadSave_ReadBundleFile(source, &size);
    if (block == nullptr) {
        DebugConsole->Output("Unable to open source file %s\n", source != nullptr ? source : "");
        return;
    }
    bool written = writable && LoadSave_WriteFile(destinationPath, block, size);
    // The block belongs to this routine and is freed before the outcome is looked at, so both ways
    // out release it.
    MemoryManager_Free(block);
    if (!written) {
        DebugConsole->Output("Unable to open destination file %s\n", destination != nullptr ? destination : "");
        return;
    }
    RValue_SetReal(&result, 0);
}

BUILTIN_ROUTINE(F_DirectoryExists) {
    const char* name = QVGS(args, 0);
    char path[kPathSize];
    // One path buffer serves both lookups, which works because the second begins only after the
    // first has failed.
    bool exists = (LoadSave_ResolveWritePath(path, sizeof path, name) && Directory_Exists(path)) ||
                  (LoadSave_ResolveReadPath(path, sizeof path, name) && Directory_Exists(path));
    RValue_SetReal(&result, exists ? 1 : 0);
}

BUILTIN_ROUTINE(F_DirectoryCreate) {
    const char* name = QVGS(args, 0);
    char path[kPathSize];
    bool made = LoadSave_ResolveWritePath(path, sizeof path, name) && Directory_Create(path);
    RValue_SetReal(&result, made ? 1 : 0);
}

BUILTIN_ROUTINE(F_DirectoryDestroy) {
    const char* name = QVGS(args, 0);
    char path[kPathSize];
    // An empty name names no folder. Names such as "." or "keep/.." resolve to
    // the save area itself, and wiping every file of the game is never what a
    // call means, so the root is refused as well.
    if (name == nullptr || name[0] == '\0' || !LoadSave_ResolveWritePath(path, sizeof path, name)) return;
    if (LoadSave_IsSaveAreaRoot(path)) return;
    Directory_Delete(path);
}

BUILTIN_ROUTINE(F_FileFindFirst) {
    filefamily::SetText(result, "");
    // The old list goes before the new pattern is even read, so a search without a match also ends
    // the previous one.
    g_find = FindList();
    const char* pattern = QVGS(args, 0);
    int mask = QVGI32(args, 1);
    char savePattern[kPathSize];
    char bundlePattern[kPathSize];
    LoadSave_ResolveWritePath(savePattern, sizeof savePattern, pattern);
    LoadSave_ResolveReadPath(bundlePattern, sizeof bundlePattern, pattern);
    // The save area is searched first, so its names come ahead of the game folder's and its copy
    // of a shared name is the one kept.
    SearchFolder(savePattern, mask);
    SearchFolder(bundlePattern, mask);
    if (g_find.names.empty()) return;
    g_find.found = true;
    filefamily::SetText(result, g_find.names[0].c_str());
}

BUILTIN_ROUTINE(F_FileFindNext) {
    filefamily::SetText(result, "");
    if (!g_find.found) return;
    // The index stops at the number of names, so calls after the end keep giving an empty text.
    // With two names, the first call moves to 1 and returns the second name, the next moves to 2
    // and returns nothing.
    if (g_find.index < g_find.names.size()) ++g_find.index;
    if (g_find.index < g_find.names.size()) filefamily::SetText(result, g_find.names[g_find.index].c_str());
}

BUILTIN_ROUTINE(F_FileFindClose) {
    g_find = FindList();
}

BUILTIN_ROUTINE(F_FileAttributes) {
    const char* name = QVGS(args, 0);
    char path[kPathSize];
    int bits = -1;
    // Folders have attributes too, so this looks for anything at the name.
    if (LoadSave_ResolveWritePath(path, sizeof path, name)) bits = AttributesOf(path);
    if (bits < 0 && LoadSave_ResolveReadPath(path, sizeof path, name)) bits = AttributesOf(path);
    // Nothing found reads as 0 for the game, not as the internal -1.
    RValue_SetReal(&result, bits < 0 ? 0 : bits & (kReadOnly | kHidden | kSystem | kDirectory | kArchive));
}

// ---- File names ----

BUILTIN_ROUTINE(F_FilenameName) {
    const char* path = QVGS(args, 0);
    SetNewText(result, File_ExtractName(path));
}

BUILTIN_ROUTINE(F_FilenamePath) {
    const char* path = QVGS(args, 0);
    if (path == nullptr) {
        ScriptHost()->Runner_ReportError("null string passed to filename_path", true);
        return;
    }
    bool nowhere = false;
    std::string folder = FolderOf(path, &nowhere);
    // The separator is added only to a folder that was found, so an empty answer stays empty and
    // does not turn into a root path.
    if (!folder.empty()) folder += '\\';
    filefamily::SetText(result, folder.c_str());
}

BUILTIN_ROUTINE(F_FilenameDir) {
    const char* path = QVGS(args, 0);
    if (path == nullptr) {
        ScriptHost()->Runner_ReportError("null string passed to filename_dir", true);
        return;
    }
    bool nowhere = false;
    std::string folder = FolderOf(path, &nowhere);
    // One trailing separator is removed, but a folder of a single character is kept, since cutting
    // "/" would leave no folder at all.
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    filefamily::SetText(result, folder.c_str());
}

BUILTIN_ROUTINE(F_FilenameDrive) {
    SetNewText(result, File_ExtractDrive(QVGS(args, 0)));
}

BUILTIN_ROUTINE(F_FilenameExt) {
    SetNewText(result, File_ExtractExtension(QVGS(args, 0)));
}

BUILTIN_ROUTINE(F_FilenameChangeExt) {
    const char* path = QVGS(args, 0);
    const char* extension = Builtin_TextArg(args, 1);
    if (path == nullptr) {
        filefamily::SetText(result, "");
        return;
    }
    std::string text;
    // The text is cut at its last dot, dot included, and the new extension is put there as it
    // stands: "a.txt" with ".bak" gives "a.bak".
    if (const char* dot = std::strrchr(path, '.')) {
        text.assign(path, static_cast<size_t>(dot - path));
        text += extension;
    } else {
        text = path;
        // Without an old extension the dot is supplied when needed, so "a" gives "a.bak" for both
        // "bak" and ".bak". An empty extension adds no dot.
        if (extension[0] != '\0' && extension[0] != '.') text += '.';
        text += extension;
    }
    filefamily::SetText(result, text.c_str());
}

// ---- Programs, command line, environment ----

BUILTIN_ROUTINE(F_ExecuteProgram) {
    const char* program = QVGS(args, 0);
    const char* parameters = argc > 1 ? QVGS(args, 1) : nullptr;
    // The argument count is tested before the optional arguments are read; without them the
    // program gets empty parameters and is not waited for.
    bool wait = argc > 2 && QVGB(args, 2);
    char* folder = File_GetCurrentDirectory();
    bool started =
        program != nullptr && File_ExecuteProgram(program, parameters != nullptr ? parameters : "", folder, wait);
    MemoryManager_Free(folder);
    if (!started) DebugConsole->Output("Cannot execute %s\n", program != nullptr ? program : "");
    RValue_SetReal(&result, started ? 0 : -1);
}

BUILTIN_ROUTINE(F_ExecuteShell) {
    const char* target = QVGS(args, 0);
    // A null target returns with this 0 in place; -1 is reserved for a start that was tried and
    // failed.
    RValue_SetReal(&result, 0);
    if (target == nullptr) return;
    const char* parameters = argc > 1 ? QVGS(args, 1) : nullptr;
    char* folder = File_GetCurrentDirectory();
    bool started = File_ShellExecute(target, parameters, folder);
    MemoryManager_Free(folder);
    if (!started) {
        DebugConsole->Output("Cannot execute %s\n", target);
        RValue_SetReal(&result, -1);
    }
}

BUILTIN_ROUTINE(F_ParameterCount) {
    // The hook may be unset and may also return null. Both cases count as a command line without
    // words.
    const auto* words = filefamily::Hooks().commandWords != nullptr ? filefamily::Hooks().commandWords() : nullptr;
    RValue_SetReal(&result, words != nullptr ? static_cast<double>(words->size()) : 0);
}

BUILTIN_ROUTINE(F_ParameterString) {
    const auto* words = filefamily::Hooks().commandWords != nullptr ? filefamily::Hooks().commandWords() : nullptr;
    int32_t index = QVGI32(args, 0);
    // The sign is tested before the cast to size_t, where a negative index would become a huge
    // number. An index out of range gives an empty text.
    if (words != nullptr && index >= 0 && static_cast<size_t>(index) < words->size()) {
        filefamily::SetText(result, (*words)[static_cast<size_t>(index)].c_str());
    } else {
        filefamily::SetText(result, "");
    }
}

BUILTIN_ROUTINE(F_EnvironmentGetVariable) {
    // The value is a block owned by this routine, so it is freed once the result has been set. An
    // unset variable reads as an empty text.
    char* value = Platform_GetEnv(QVGS(args, 0));
    filefamily::SetText(result, value != nullptr ? value : "");
    MemoryManager_Free(value);
}
