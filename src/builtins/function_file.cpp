/*
 * Turns the names scripts pass into paths, and registers the family's builtins in an order that
 * fixes their indices. Reads try the save area first and the bundle second, while anything to be
 * written resolves into the save area. File_RegisterFunctions comes first, then the JSON pair,
 * then File_RegisterZipFunctions. Runner services arrive through one shared hook set, swapped by
 * File_SetHooks and read through Hooks(). Shut-down is split in two: Files_CloseAll handles the
 * binary side, and File_CloseTextFiles the text and INI side.
 */
#include "builtins/function_file.h"

#include <cstring>

#include "builtins/function_file_internal.h"
#include "builtins/json.h"
#include "core/memory_manager.h"

namespace filefamily {

namespace {
// Both pointers are null until File_SetHooks installs a set, so code that goes through Hooks() has
// to test a pointer before calling it.
FileFamilyHooks g_hooks;
}  // namespace

// Finds an existing file only: a name present in neither place gives false and leaves out as an
// empty string. A null or zero-sized buffer is refused before anything is written to it.
bool ResolveForReading(char* out, size_t size, const char* name) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (name == nullptr) return false;
    // The save area is asked first so that a file the game has saved hides a bundled one of the
    // same name. Its path comes from the write resolver because saved files live where writes go.
    if (LoadSave_SaveFileExists(name)) return LoadSave_ResolveWritePath(out, size, name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ResolveReadPath(out, size, name);
    return false;
}

// For files that may not exist yet: an existing file keeps the path reading would find, which can
// be in the bundle, and any other name gets the path where it would be created.
bool ResolveForReadingOrWriting(char* out, size_t size, const char* name) {
    if (ResolveForReading(out, size, name)) return true;
    return LoadSave_ResolveWritePath(out, size, name);
}

// The caller owns the returned block, which comes from MemoryManager_Alloc and so must not go to
// free or delete. Null text gives a one-byte empty string.
char* CopyText(const char* text) {
    if (text == nullptr) text = "";
    size_t length = std::strlen(text);
    // One byte more than the length holds the terminator, so "abc" takes 4 bytes, and the memcpy
    // below copies all 4.
    auto* copy = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text, length + 1);
    return copy;
}

void SetText(RValue& result, const char* text) {
    RValue_SetString(&result, text != nullptr ? text : "");
}

// Refers to the live set, not a copy, so a later File_SetHooks shows through a reference already
// held.
const FileFamilyHooks& Hooks() {
    return g_hooks;
}

}  // namespace filefamily

namespace {

// No HTTP client is linked: the requests start nothing and answer -1, the
// value a request that cannot be started gives.
BUILTIN_ROUTINE(F_HttpUnavailable) {
    // The arguments are never looked at, which lets this one routine serve four names registered
    // with 2, 1, 2 and 4 arguments.
    RValue_SetReal(&result, -1);
}

// The family in registration order; the order fixes every index. The JSON
// pair follows http_request, then zip_unzip.
const BuiltinTableEntry kFileFunctions[] = {
    {"file_bin_open", Builtin_Args<2, F_FileBinOpen>, 2},
    {"file_bin_rewrite", Builtin_Args<1, F_FileBinRewrite>, 1},
    {"file_bin_close", Builtin_Args<1, F_FileBinClose>, 1},
    {"file_bin_position", Builtin_Args<1, F_FileBinPosition>, 1},
    {"file_bin_size", Builtin_Args<1, F_FileBinSize>, 1},
    {"file_bin_seek", Builtin_Args<2, F_FileBinSeek>, 2},
    {"file_bin_read_byte", Builtin_Args<1, F_FileBinReadByte>, 1},
    {"file_bin_write_byte", Builtin_Args<2, F_FileBinWriteByte>, 2},
    {"file_text_open_from_string", Builtin_Args<1, F_FileTextOpenFromString>, 1},
    {"file_text_open_read", Builtin_Args<1, F_FileTextOpenRead>, 1},
    {"file_text_open_write", Builtin_Args<1, F_FileTextOpenWrite>, 1},
    {"file_text_open_append", Builtin_Args<1, F_FileTextOpenAppend>, 1},
    {"file_text_close", Builtin_Args<1, F_FileTextClose>, 1},
    {"file_text_read_string", Builtin_Args<1, F_FileTextReadString>, 1},
    {"file_text_read_real", Builtin_Args<1, F_FileTextReadReal>, 1},
    {"file_text_readln", Builtin_Args<1, F_FileTextReadln>, 1},
    {"file_text_eof", Builtin_Args<1, F_FileTextEof>, 1},
    {"file_text_eoln", Builtin_Args<1, F_FileTextEoln>, 1},
    {"file_text_write_string", Builtin_Args<2, F_FileTextWriteString>, 2},
    {"file_text_write_real", Builtin_Args<2, F_FileTextWriteReal>, 2},
    {"file_text_writeln", Builtin_Args<1, F_FileTextWriteln>, 1},
    {"file_open_read", Builtin_Args<1, F_FileOpenRead>, 1},
    {"file_open_write", Builtin_Args<1, F_FileOpenWrite>, 1},
    {"file_open_append", Builtin_Args<1, F_FileOpenAppend>, 1},
    {"file_close", F_FileClose, 0},
    {"file_read_string", F_FileReadString, 0},
    {"file_read_real", F_FileReadReal, 0},
    {"file_readln", F_FileReadln, 0},
    {"file_eof", F_FileEof, 0},
    {"file_write_string", Builtin_Args<1, F_FileWriteString>, 1},
    {"file_write_real", Builtin_Args<1, F_FileWriteReal>, 1},
    {"file_writeln", F_FileWriteln, 0},
    {"file_exists", Builtin_Args<1, F_FileExists>, 1},
    {"file_delete", Builtin_Args<1, F_FileDelete>, 1},
    {"file_rename", Builtin_Args<2, F_FileRename>, 2},
    {"file_copy", Builtin_Args<2, F_FileCopy>, 2},
    {"directory_exists", Builtin_Args<1, F_DirectoryExists>, 1},
    {"directory_create", Builtin_Args<1, F_DirectoryCreate>, 1},
    {"directory_destroy", Builtin_Args<1, F_DirectoryDestroy>, 1},
    {"file_find_first", Builtin_Args<2, F_FileFindFirst>, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", Builtin_Args<2, F_FileAttributes>, 2},
    {"filename_name", Builtin_Args<1, F_FilenameName>, 1},
    {"filename_path", Builtin_Args<1, F_FilenamePath>, 1},
    {"filename_dir", Builtin_Args<1, F_FilenameDir>, 1},
    {"filename_drive", Builtin_Args<1, F_FilenameDrive>, 1},
    {"filename_ext", Builtin_Args<1, F_FilenameExt>, 1},
    {"filename_change_ext", Builtin_Args<2, F_FilenameChangeExt>, 2},
    {"execute_program", Builtin_Args<3, F_ExecuteProgram>, 3},
    {"execute_shell", Builtin_Args<2, F_ExecuteShell>, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", Builtin_Args<1, F_ParameterString>, 1},
    {"environment_get_variable", Builtin_Args<1, F_EnvironmentGetVariable>, 1},
    {"ini_open_from_string", Builtin_Args<1, F_IniOpenFromString>, 1},
    {"ini_open", Builtin_Args<1, F_IniOpen>, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", Builtin_Args<3, F_IniReadString>, 3},
    {"ini_read_real", Builtin_Args<3, F_IniReadReal>, 3},
    {"ini_write_string", Builtin_Args<3, F_IniWriteString>, 3},
    {"ini_write_real", Builtin_Args<3, F_IniWriteReal>, 3},
    {"ini_key_exists", Builtin_Args<2, F_IniKeyExists>, 2},
    {"ini_section_exists", Builtin_Args<1, F_IniSectionExists>, 1},
    {"ini_key_delete", Builtin_Args<2, F_IniKeyDelete>, 2},
    {"ini_section_delete", Builtin_Args<1, F_IniSectionDelete>, 1},
    {"http_post_string", F_HttpUnavailable, 2},
    {"http_get", F_HttpUnavailable, 1},
    {"http_get_file", F_HttpUnavailable, 2},
    {"http_request", F_HttpUnavailable, 4},
};

// A table of its own lets the JSON pair be registered between the two; merging it into
// kFileFunctions would shift the indices.
const BuiltinTableEntry kZipFunctions[] = {
    {"zip_unzip", Builtin_Args<2, F_ZipUnzip>, 2},
};

}  // namespace

// Replaces the whole set, so a field left at its default null removes that service. Handing the
// returned set back to this function restores the earlier state.
FileFamilyHooks File_SetHooks(const FileFamilyHooks& hooks) {
    FileFamilyHooks previous = filefamily::g_hooks;
    filefamily::g_hooks = hooks;
    return previous;
}

void File_RegisterFunctions() {
    filefamily::ClearBinaryTable();
    filefamily::ClearTextTable();
    Builtin_RegisterTable(kFileFunctions);
}

void File_RegisterZipFunctions() {
    Builtin_RegisterTable(kZipFunctions);
}

// Works on a local copy, since the path is const and the separator has to be overwritten to cut
// off the file name. For example, "maps\one\a.dat" creates "maps\one".
void Directory_CreateForFile(const char* path) {
    if (path == nullptr) return;
    char folder[kLoadSavePathSize];
    std::strncpy(folder, path, sizeof folder - 1);
    // strncpy adds no terminator when the source fills the space, and strrchr needs one.
    folder[sizeof folder - 1] = '\0';
    char* cut = std::strrchr(folder, '\\');
    // A forward slash counts only when the path holds no backslash at all.
    if (cut == nullptr) cut = std::strrchr(folder, '/');
    if (cut == nullptr) return;
    *cut = '\0';
    // A path such as "/a.dat" has its only separator at the start, which leaves no folder name to
    // create.
    if (folder[0] == '\0') return;
    Directory_Create(folder);
}

// Leaves text and INI files alone; those need File_CloseTextFiles as well.
void Files_CloseAll() {
    filefamily::CloseBinaryFilesNow();
}

void File_CloseTextFiles() {
    filefamily::CloseTextFilesNow();
    filefamily::CloseIniNow();
}
