/*
 * Decides where a file name may lead and reads, writes and deletes files there; it also takes
 * paths apart, keeps one temporary folder and starts programs. MakeAbsolute settles a name by
 * text, then LoadSave_ResolveReadPath maps it into the game folder or LoadSave_ResolveWritePath
 * into the save area, with g_readList and g_writeList admitting names outside. Functions for save
 * and bundle files go through one of these two, while LoadSave_ReadWholeFile, LoadSave_FileOpensAt
 * and the File_ and Directory_ functions use the path they are given. A folder whose hook is null
 * takes no names.
 */
#include "core/load_save.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/text_util.h"
#include "core/thread.h"
#include "core/timing.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"

namespace {

// Files above this size are not read whole: memory-manager blocks record
// their size in 32 bits.
constexpr int64_t kMaxWholeFile = 0x7FFF0000;
// Longer texts are refused rather than cut, so a cut never opens something else.
constexpr size_t kMaxShellText = 1024;

LoadSaveFolders g_folders;
PathWhitelist g_readList;
PathWhitelist g_writeList;
std::string g_tempFolder;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string SystemPath(const char* name) {
    std::string path(name != nullptr ? name : "");
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string CurrentDirectory() {
    std::string cwd;
    if (!Platform_GetCurrentDirectory(cwd)) cwd.clear();
    return cwd;
}

// An absolute, '/'-separated name with its "." and ".." parts resolved by
// text. A drive-letter name keeps its drive as its root: no folder of ours
// lies on one, so such names are allowed only through the lists.
bool MakeAbsolute(const char* name, const std::string& cwd, std::string& out) {
    // With the current folder "/run", "a/../b.txt" becomes "/run/b.txt", and "C:x" becomes "C:/x".
    // A ".." at the root is dropped, so "/../x" gives "/x". An empty name gives the current folder
    // itself. A closing '/' is kept. It fails only for a relative name when the current folder is
    // unknown.
    std::string text = SystemPath(name);
    std::string root = "/";
    std::string body;
    if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') {
        root = text.substr(0, 2) + "/";
        body = text.substr(2);
    } else if (!text.empty() && text[0] == '/') {
        body = text;
    } else {
        if (cwd.empty() || cwd[0] != '/') return false;
        body = cwd + "/" + text;
    }
    bool trailing = !text.empty() && text.back() == '/';
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t next = body.find('/', pos);
        if (next == std::string::npos) next = body.size();
        std::string part = body.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    out = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    if (trailing && !parts.empty()) out += '/';
    return true;
}

// A folder in the form the rules compare: absolute, ending in '/'; empty when unknown.
std::string FolderForm(const char* folder, const std::string& cwd) {
    std::string out;
    if (folder == nullptr || folder[0] == '\0' || !MakeAbsolute(folder, cwd, out)) return {};
    if (out.back() != '/') out += '/';
    return out;
}

// The hook is asked again on each resolve, so a folder that changes while the program runs takes
// effect at once. A null hook gives an empty folder.
std::string HookFolder(const char* (*hook)(), const std::string& cwd) {
    return hook != nullptr ? FolderForm(hook(), cwd) : std::string();
}

// True when path is the folder itself or lies inside it (folder ends in '/').
bool IsUnder(const std::string& path, const std::string& folder) {
    // An empty folder means unknown and must match nothing, although an empty prefix would match
    // every path. The closing '/' keeps "/game/saves2" out of "/game/save/", while the last test
    // still accepts "/game/save", the folder without its slash.
    if (folder.empty()) return false;
    if (path.compare(0, folder.size(), folder) == 0) return true;
    return path.size() + 1 == folder.size() && folder.compare(0, path.size(), path) == 0;
}

// Expects a path that IsUnder has accepted: "/run/a/b" after "/run/" leaves "a/b", and the folder
// itself leaves an empty rest.
std::string RestAfter(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() ? path.substr(folder.size()) : std::string();
}

// Whether the place the path really names, after symbolic links, still lies
// in the folder it was mapped into.
bool StaysInside(const std::string& path, const std::string& folder) {
    // Comparing text cannot see a link inside the folder that points elsewhere, so both sides are
    // resolved before they are compared. The folder is resolved too, because it may itself be
    // reached through a link. If either cannot be resolved, the answer is false.
    std::string realPath;
    std::string realFolder;
    if (!Platform_ResolveLinks(path, realPath) || !Platform_ResolveLinks(folder, realFolder)) return false;
    if (realFolder.back() != '/') realFolder += '/';
    return IsUnder(realPath, realFolder);
}

// Adding and looking up both use this form, so equal places compare equal as text. A relative
// entry is fixed against the folder current when it is added, not the one current at look-up. If
// no absolute form can be made, the name is used with its separators converted.
std::string EntryForm(const char* name, bool prefix) {
    std::string form;
    if (!MakeAbsolute(name, CurrentDirectory(), form)) form = SystemPath(name);
    if (prefix && !form.empty() && form.back() != '/') form += '/';
    return form;
}

bool MatchInList(const PathWhitelist* list, const char* name, bool prefixOnly) {
    if (list == nullptr || name == nullptr) return false;
    std::string form = EntryForm(name, false);
    for (const PathWhitelistEntry* e = list->first; e != nullptr; e = e->next) {
        if (e->prefix) {
            if (IsUnder(form, e->name)) return true;
        } else if (!prefixOnly && form == e->name) {
            return true;
        }
    }
    return false;
}

// The extra 1 is the terminator. A path that does not fit is refused, because a shortened one
// would name another file.
bool CopyOut(char* out, size_t outSize, const std::string& result) {
    if (result.size() + 1 > outSize) return false;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return true;
}

// Windows command-line rules: blanks separate, double quotes group, a
// backslash escapes a quote.
std::vector<std::string> SplitParameters(const char* text) {
    std::vector<std::string> args;
    if (text == nullptr) return args;
    std::string current;
    bool inArg = false;
    bool quoted = false;
    const char* p = text;
    while (*p != '\0') {
        char c = *p;
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArg) args.push_back(current);
            current.clear();
            inArg = false;
            ++p;
            continue;
        }
        // Set before quotes are looked at, so an argument written as two quotes is kept as an
        // empty string.
        inArg = true;
        if (c == '\\') {
            size_t count = 0;
            while (p[count] == '\\')
                ++count;
            // Backslashes are special only in front of a quote, where each pair becomes one. Two
            // before a quote give one backslash and leave the quote to group; three give one
            // backslash and a literal quote. Elsewhere, as in dir\file, they are copied unchanged.
            if (p[count] == '"') {
                current.append(count / 2, '\\');
                p += count;
                if (count % 2 == 1) {
                    current += '"';
                    ++p;
                }
            } else {
                current.append(count, '\\');
                p += count;
            }
            continue;
        }
        if (c == '"') {
            // A doubled quote inside a quoted part stands for one quote character and does not end
            // the part.
            if (quoted && p[1] == '"') {
                current += '"';
                p += 2;
                continue;
            }
            quoted = !quoted;
            ++p;
            continue;
        }
        current += c;
        ++p;
    }
    if (inArg) args.push_back(current);
    return args;
}

// Works upward until it meets a folder that exists or a root, then creates the missing levels on
// the way back. A drive such as "C:" counts as a root and ends the recursion.
bool CreateFolder(const std::string& path) {
    if (path.empty()) return false;
    if (path == "/" || (path.size() == 2 && path[1] == ':')) return true;
    if (Platform_PathKind(path.c_str(), true) == PlatformPathKind::Directory) return true;
    size_t cut = path.rfind('/');
    bool parentReady = false;
    if (cut == std::string::npos) {
        parentReady = false;  // a single relative name has no parent to stand in
    } else if (cut == 0) {
        parentReady = true;  // the root
    } else {
        parentReady = CreateFolder(path.substr(0, cut));
    }
    if (!parentReady) return false;
    // The result is not used; the check afterwards decides. A folder that something else created
    // in the meantime therefore counts as success.
    Platform_MakeDirectory(path.c_str());
    return Platform_PathKind(path.c_str(), true) == PlatformPathKind::Directory;
}

}  // namespace

void LoadSave_SetFolders(const LoadSaveFolders& folders) {
    g_folders = folders;
}

const LoadSaveFolders& LoadSave_Folders() {
    return g_folders;
}

PathWhitelist* LoadSave_GetReadList() {
    return &g_readList;
}
PathWhitelist* LoadSave_GetWriteList() {
    return &g_writeList;
}

void LoadSave_ClearList(PathWhitelist* list) {
    if (list == nullptr) return;
    PathWhitelistEntry* e = list->first;
    while (e != nullptr) {
        PathWhitelistEntry* next = e->next;
        MemoryManager_Free(e->name);
        delete e;
        e = next;
    }
    list->first = nullptr;
}

bool LoadSave_IsNameInList(const PathWhitelist* list, const char* name) {
    return MatchInList(list, name, false);
}

bool LoadSave_IsUnderPrefixInList(const PathWhitelist* list, const char* name) {
    return MatchInList(list, name, true);
}

void LoadSave_AddName(PathWhitelist* list, const char* name, bool prefix) {
    if (list == nullptr || name == nullptr) return;
    std::string form = EntryForm(name, prefix);
    list->first = new PathWhitelistEntry{list->first, Text_CopyBytes(form.c_str(), form.size()), prefix};
}

// On failure out holds an empty string, provided it has any room. Names are mapped by the current
// folder first, then by the working folder; the list is consulted only for names in neither, or
// when there is no game folder.
bool LoadSave_ResolveReadPath(char* out, size_t outSize, const char* name) {
    if (out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    if (name == nullptr) return false;
    std::string cwd = CurrentDirectory();
    std::string full;
    if (!MakeAbsolute(name, cwd, full)) return false;
    std::string current = FolderForm(cwd.c_str(), cwd);
    std::string game = HookFolder(g_folders.gameDirectory, cwd);
    std::string working = HookFolder(g_folders.workingDirectory, cwd);

    std::string result;
    if (!game.empty() && IsUnder(full, current)) {
        // A path already in the game folder stays as it is. With "/" as the current folder and
        // "/opt/g/" as the game folder, mapping "/opt/g/a.txt" again would give
        // "/opt/g/opt/g/a.txt". From "/run/", "/run/data/a.txt" becomes "/opt/g/data/a.txt".
        result = IsUnder(full, game) ? full : game + RestAfter(full, current);
        // A mapped name that leads out through a link ends here; the read list is not tried for
        // it.
        if (!StaysInside(result, game)) return false;
    } else if (!game.empty() && IsUnder(full, working)) {
        result = game + RestAfter(full, working);
        if (!StaysInside(result, game)) return false;
    } else if (full[0] == '/' && LoadSave_IsNameInList(&g_readList, full.c_str())) {
        result = full;
    } else {
        return false;
    }
    return CopyOut(out, outSize, result);
}

bool LoadSave_ResolveWritePath(char* out, size_t outSize, const char* name) {
    if (out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    if (name == nullptr) return false;
    std::string cwd = CurrentDirectory();
    std::string full;
    if (!MakeAbsolute(name, cwd, full)) {
        DebugConsole->Output("Error! not allowing save with filename '%s'\n", name);
        return false;
    }
    std::string save = HookFolder(g_folders.savePrefix, cwd);
    std::string current = FolderForm(cwd.c_str(), cwd);
    std::string working = HookFolder(g_folders.workingDirectory, cwd);
    // A drive-letter name has no place on this system, even when listed.
    bool chosen = full[0] == '/' && LoadSave_IsNameInList(&g_writeList, full.c_str());

    // The save area comes first, so a current folder above it cannot double the path.
    std::string result;
    bool mapped = true;
    if (IsUnder(full, save)) {
        result = full;
    } else if (!save.empty() && IsUnder(full, current)) {
        result = save + RestAfter(full, current);
    } else if (!save.empty() && IsUnder(full, working)) {
        result = save + RestAfter(full, working);
    } else {
        mapped = false;
    }

    // The list decides only for names that no folder took. A listed name inside the current or
    // working folder is still redirected to the save area when there is one, and must stay inside
    // it; the warning below reports that case.
    bool allowed = mapped ? StaysInside(result, save) : chosen;
    if (!mapped && chosen) result = full;
    if (!allowed || !CopyOut(out, outSize, result)) {
        out[0] = '\0';
        DebugConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
        return false;
    }
    if (mapped && chosen) DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", out);
    return true;
}

// The caller owns the block and releases it with MemoryManager_Free. The bytes carry no
// terminator, so size is needed to use them. Null means the file is missing, unreadable or too
// large.
void* LoadSave_ReadWholeFile(const char* path, int64_t* size) {
    if (size != nullptr) *size = 0;
    // The kind is checked first because opening a folder for reading can succeed, and opening a
    // pipe can block.
    if (path == nullptr || Platform_PathKind(path, true) != PlatformPathKind::File) return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return nullptr;
    std::setvbuf(f, nullptr, _IOFBF, 32768);
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    if (end < 0 || end > kMaxWholeFile || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    auto length = static_cast<size_t>(end);
    // An empty file still gets a one-byte block, so callers can tell it, with size 0, from a
    // missing one, which gives null.
    void* block = MemoryManager_Alloc(length > 0 ? length : 1, __FILE__, __LINE__, true);
    size_t got = length > 0 ? std::fread(block, 1, length, f) : 0;
    std::fclose(f);
    // Reports the bytes really read, which can be fewer than length if the file shrank after it
    // was measured.
    if (size != nullptr) *size = static_cast<int64_t>(got);
    return block;
}

// Opening also shows whether the process may read the file, which its kind does not tell.
bool LoadSave_FileOpensAt(const char* path) {
    if (path == nullptr || Platform_PathKind(path, true) != PlatformPathKind::File) return false;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// Uses the write rules so that a name leads to the same place LoadSave_WriteFile puts it. The size
// is cleared here as well, because a refused name returns before the reader could do so.
void* LoadSave_ReadSaveFile(const char* name, int64_t* size) {
    if (size != nullptr) *size = 0;
    char path[kLoadSavePathSize];
    if (!LoadSave_ResolveWritePath(path, sizeof path, name)) return nullptr;
    return LoadSave_ReadWholeFile(path, size);
}

void* LoadSave_ReadBundleFile(const char* name, int64_t* size) {
    if (size != nullptr) *size = 0;
    char path[kLoadSavePathSize];
    if (!LoadSave_ResolveReadPath(path, sizeof path, name)) return nullptr;
    return LoadSave_ReadWholeFile(path, size);
}

bool LoadSave_SaveFileExists(const char* name) {
    char path[kLoadSavePathSize];
    return LoadSave_ResolveWritePath(path, sizeof path, name) && LoadSave_FileOpensAt(path);
}

bool LoadSave_BundleFileExists(const char* name) {
    char path[kLoadSavePathSize];
    return LoadSave_ResolveReadPath(path, sizeof path, name) && LoadSave_FileOpensAt(path);
}

bool LoadSave_WriteFile(const char* name, const void* bytes, int64_t length) {
    if (length < 0 || (length > 0 && bytes == nullptr)) return false;
    char path[kLoadSavePathSize];
    if (!LoadSave_ResolveWritePath(path, sizeof path, name)) return false;
    // Missing folders are made first, so a save can go into a subfolder that does not exist yet.
    // The copy is needed because Directory_Create may alter its argument. A file directly under
    // "/" gives an empty folder, and nothing has to be created.
    char* folder = File_ExtractDirectory(path);
    if (folder[0] != '\0') Directory_Create(folder);
    MemoryManager_Free(folder);
    // A crash part-way through must never leave half a file where a whole one stood.
    return Platform_WriteFileReplacing(path, bytes, static_cast<size_t>(length));
}

bool LoadSave_DeleteFile(const char* name) {
    char path[kLoadSavePathSize];
    if (!LoadSave_ResolveWritePath(path, sizeof path, name)) return false;
    return Platform_RemoveFile(path);
}

// Both sides take the same folder form, so a closing slash or "." and ".." parts make no
// difference. Symbolic links are not resolved here.
bool LoadSave_IsSaveAreaRoot(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::string cwd = CurrentDirectory();
    std::string save = HookFolder(g_folders.savePrefix, cwd);
    std::string folder = FolderForm(path, cwd);
    return !save.empty() && folder == save;
}

bool File_Exists(const char* name) {
    if (name == nullptr) return false;
    return Platform_PathKind(SystemPath(name).c_str(), true) == PlatformPathKind::File;
}

bool Directory_Exists(const char* name) {
    if (name == nullptr) return false;
    return Platform_PathKind(SystemPath(name).c_str(), true) == PlatformPathKind::Directory;
}

// Needs a writable buffer, as one closing separator is cut off in place; a lone "/" is left alone.
// A relative path succeeds only if its first part already exists.
bool Directory_Create(char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    size_t length = std::strlen(path);
    if (length > 1 && IsSeparator(path[length - 1])) path[length - 1] = '\0';
    return CreateFolder(SystemPath(path));
}

bool Directory_Delete(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    return Platform_RemoveTree(SystemPath(path).c_str());
}

// A '/' counts only when the path has no backslash: "a\b/c.txt" gives "a", and File_ExtractName,
// which cuts at the same place, gives "b/c.txt". The separator is in neither result. Even for null
// the caller gets a string to free.
char* File_ExtractDirectory(const char* path) {
    if (path == nullptr) return Text_CopyBytes("", 0);
    const char* cut = std::strrchr(path, '\\');
    if (cut == nullptr) cut = std::strrchr(path, '/');
    if (cut == nullptr) return Text_CopyBytes("", 0);
    return Text_CopyBytes(path, static_cast<size_t>(cut - path));
}

char* File_ExtractName(const char* path) {
    if (path == nullptr) return Text_CopyBytes("", 0);
    const char* cut = std::strrchr(path, '\\');
    if (cut == nullptr) cut = std::strrchr(path, '/');
    const char* name = cut != nullptr ? cut + 1 : path;
    return Text_Copy(name);
}

// Here both separators count, so a dot in a folder name is not taken for an extension:
// "v1.2/readme" gives an empty string. The result keeps the dot, and "a.tar.gz" gives ".gz".
char* File_ExtractExtension(const char* path) {
    if (path == nullptr) return Text_CopyBytes("", 0);
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (IsSeparator(*p)) name = p + 1;
    }
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return Text_CopyBytes("", 0);
    return Text_Copy(dot);
}

char* File_ExtractDrive(const char* path) {
    if (path == nullptr || path[0] == '\0' || path[1] != ':') return Text_CopyBytes("", 0);
    return Text_CopyBytes(path, 2);
}

char* File_GetCurrentDirectory() {
    std::string cwd = CurrentDirectory();
    return Text_CopyBytes(cwd.c_str(), cwd.size());
}

// Repeated calls keep the first folder until TempFolder_Delete. A failure leaves g_tempFolder
// empty, so a later call tries again.
bool TempFolder_Create() {
    if (!g_tempFolder.empty()) return true;
    std::string folder;
    if (!Platform_MakeTempDirectory(Platform_TempBase(), "tl_ttt_", folder)) return false;
    g_tempFolder = folder;
    return true;
}

// Points into g_tempFolder, so it must not be freed or kept across TempFolder_Create or
// TempFolder_Delete. It is empty when there is no folder.
const char* TempFolder_Get() {
    return g_tempFolder.c_str();
}

void TempFolder_Delete() {
    if (g_tempFolder.empty()) return;
    Platform_RemoveTree(g_tempFolder.c_str());
    g_tempFolder.clear();
}

bool File_ShellExecute(const char* file, const char* parameters, const char* folder) {
    // The opener takes the document or address as its one argument; parameters
    // have no meaning for a document.
    (void)parameters;
    if (file == nullptr || file[0] == '\0' || std::strlen(file) >= kMaxShellText) return false;
    if (folder != nullptr && std::strlen(folder) >= kMaxShellText) return false;
    std::string where = SystemPath(folder);
    int64_t pid = 0;
    // The file is passed as one argument, so blanks in it do not split it, and its separators are
    // not converted because it may be an address. Success means the opener was started, not that
    // it could show the document.
    if (!Platform_SpawnProcess({"xdg-open", file}, where.c_str(), &pid, nullptr)) return false;
    Platform_ReapInBackground(pid);
    return true;
}

bool File_ExecuteProgram(const char* program, const char* parameters, const char* folder, bool wait) {
    if (program == nullptr || program[0] == '\0') return false;
    if (std::strlen(program) >= kMaxShellText || (parameters != nullptr && std::strlen(parameters) >= kMaxShellText) ||
        (folder != nullptr && std::strlen(folder) >= kMaxShellText)) {
        return false;
    }
    std::vector<std::string> argv;
    argv.push_back(SystemPath(program));
    for (std::string& arg : SplitParameters(parameters))
        argv.push_back(std::move(arg));
    std::string where = SystemPath(folder);
    int64_t pid = 0;
    if (!Platform_SpawnProcess(argv, where.c_str(), &pid, nullptr)) return false;
    if (!wait) {
        Platform_ReapInBackground(pid);
        return true;
    }
    int exitCode = 0;
    // Polls every 50 ms instead of blocking, so messages are still pumped while the program runs.
    // The exit code is dropped: true says that the program started and, with wait set, has ended,
    // not that it succeeded.
    while (!Platform_ProcessEnded(pid, &exitCode)) {
        Timing_PumpMessages();
        Thread_Sleep(50);
    }
    return true;
}
