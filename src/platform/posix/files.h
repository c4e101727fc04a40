// Files and folders on POSIX: the operations the save-area rules and the
// per-run temporary folder need beyond what the C library offers.
#pragma once

#include <cstdint>
#include <string>

enum class PlatformPathKind { Missing, File, Directory, Link, Other };

// What lies at the path. With followLinks false a symbolic link is reported
// as Link; with it true the link's target is reported (Missing when dangling).
PlatformPathKind Platform_PathKind(const char* path, bool followLinks);

// The process's current folder, absolute; false when it cannot be read.
bool Platform_GetCurrentDirectory(std::string& out);

// Creates one folder (the parent must exist); true when it was created.
bool Platform_MakeDirectory(const char* path);

// Writes the bytes to a new file beside the path and, once they are all on
// the disk, renames it over the path, so the path holds either its old
// content or the whole new one. The new file gets the usual permissions
// (0666 less the umask). False when any step fails; the old file is then
// untouched.
bool Platform_WriteFileReplacing(const char* path, const void* bytes, size_t length);

// A file written in pieces, possibly on another thread, under a new name
// beside its path; Commit renames it over the path once it is finished, so
// the path holds its old content or the whole new one, never part of it.
// Destroying it before Commit removes the new file.
class PlatformFileWriter {
public:
    PlatformFileWriter() = default;
    ~PlatformFileWriter();
    PlatformFileWriter(const PlatformFileWriter&) = delete;
    PlatformFileWriter& operator=(const PlatformFileWriter&) = delete;

    bool Open(const char* path);
    bool Write(const void* bytes, size_t length);
    // Puts every byte on the disk and closes; false when any step failed.
    bool Finish();
    // Renames the finished file over the path.
    bool Commit();
    bool Finished() const { return m_finished; }

private:
    static constexpr uint64_t kWritebackStep = 8 * 1024 * 1024;
    std::string m_path;
    std::string m_temp;
    uint64_t m_written = 0;
    uint64_t m_started = 0;
    int m_fd = -1;
    bool m_ok = false;
    bool m_finished = false;
};

// Removes a file or a symbolic link; never a folder.
bool Platform_RemoveFile(const char* path);

// Removes a folder with everything in it. Symbolic links are removed, never
// followed, and a path that is itself a link is refused. Stops at the first
// failure and answers false.
bool Platform_RemoveTree(const char* path);

// Creates a new folder named prefix followed by six random characters inside
// base, readable only by this user; its path goes to out.
bool Platform_MakeTempDirectory(const std::string& base, const char* prefix, std::string& out);

// Resolves every symbolic link in the part of an absolute path that exists and
// keeps the part that does not exist as it is. False when an existing part
// cannot be resolved (a dangling or looping link).
bool Platform_ResolveLinks(const std::string& path, std::string& out);

// $TMPDIR when it is an absolute path, else /tmp.
std::string Platform_TempBase();

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty
// when neither is known. Local and roaming application data both live here.
std::string Platform_DataHome();
