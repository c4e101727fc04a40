/*
 * Inspects, writes and deletes files and folders through direct system calls, and works out a few
 * base folders. Replacing a whole file follows one route: OpenBeside makes a uniquely named
 * temporary file in the target's own folder, the bytes are written and flushed, and a rename puts
 * them in place. PlatformFileWriter spreads that route over Open, Write, Finish and Commit, called
 * in that order. Tree removal alternates between RemoveContents and RemoveEntry, which name
 * entries relative to an open folder descriptor instead of building paths.
 */
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Deeper trees are refused rather than risking the stack and the descriptor table.
constexpr int kMaxTreeDepth = 256;

bool IsAbsolute(const char* text) {
    return text != nullptr && text[0] == '/';
}

bool RemoveContents(int dirFd, int depth);

// An entry that has already vanished counts as removed. A subfolder is emptied through its own
// descriptor first, because unlinkat removes only empty folders. O_NOFOLLOW makes the open fail if
// a link has taken the folder's place since fstatat.
bool RemoveEntry(int dirFd, const char* name, int depth) {
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(dirFd, name, 0) == 0;
    // Entries directly inside the root have depth 0, so subfolders at depths 0 to 255 are entered
    // and one at 256 is refused.
    if (depth >= kMaxTreeDepth) return false;
    int sub = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return false;
    bool ok = RemoveContents(sub, depth + 1);
    close(sub);
    return ok && unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

// A folder without write permission for its owner would keep its entries; the
// owner may grant it back, which is what deleting a read-only tree means here.
void MakeDeletable(int dirFd) {
    struct stat st {};
    if (fstat(dirFd, &st) != 0) return;
    // Mode 0555 becomes 0755, for example. The result of fchmod goes unchecked; a refusal shows up
    // when an entry cannot be removed.
    if ((st.st_mode & S_IRWXU) != S_IRWXU && st.st_uid == geteuid()) fchmod(dirFd, st.st_mode | S_IRWXU);
}

bool RemoveContents(int dirFd, int depth) {
    MakeDeletable(dirFd);
    // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and
    // dirFd stays open for the removals below.
    int listFd = dup(dirFd);
    if (listFd < 0) return false;
    DIR* dir = fdopendir(listFd);
    if (dir == nullptr) {
        close(listFd);
        return false;
    }
    // The names are copied before anything is deleted, since removing entries between readdir
    // calls can disturb the listing. Closing the stream first also keeps the recursion to one open
    // descriptor per level.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        if (!RemoveEntry(dirFd, name.c_str(), depth)) return false;
    }
    return true;
}

std::string AbsoluteFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (!IsAbsolute(value) || std::strlen(value) >= PATH_MAX) return {};
    return value;
}

}  // namespace

// Any failure of the stat call answers Missing, including a parent folder that may not be
// searched, so Missing does not prove that the name is free.
PlatformPathKind Platform_PathKind(const char* path, bool followLinks) {
    if (path == nullptr || path[0] == '\0') return PlatformPathKind::Missing;
    struct stat st {};
    int rc = followLinks ? stat(path, &st) : lstat(path, &st);
    if (rc != 0) return PlatformPathKind::Missing;
    if (S_ISREG(st.st_mode)) return PlatformPathKind::File;
    if (S_ISDIR(st.st_mode)) return PlatformPathKind::Directory;
    if (S_ISLNK(st.st_mode)) return PlatformPathKind::Link;
    return PlatformPathKind::Other;
}

bool Platform_GetCurrentDirectory(std::string& out) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return false;
    out = buffer;
    return true;
}

bool Platform_MakeDirectory(const char* path) {
    return path != nullptr && mkdir(path, 0777) == 0;
}

namespace {

// A new file beside the path, its name in temp; -1 when none can be made.
int OpenBeside(const char* path, std::string* temp) {
    // The kernel applies the umask to the mode given here; changing the umask
    // instead would race with files other threads create.
    static std::atomic<uint32_t> counter{0};
    int fd = -1;
    // Process id and counter keep names apart between processes and threads: "a/save" may become
    // "a/save.tmp1234_0". O_EXCL refuses a name already taken, and only that error leads to
    // another try, up to 16 in all.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        *temp = std::string(path) + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    return fd;
}

}  // namespace

// Covers every stage: an open descriptor is closed, and a temporary file that was not committed is
// deleted. After Commit both members are empty and nothing happens.
PlatformFileWriter::~PlatformFileWriter() {
    if (m_fd >= 0) close(m_fd);
    if (!m_temp.empty()) unlink(m_temp.c_str());
}

bool PlatformFileWriter::Open(const char* path) {
    if (path == nullptr || path[0] == '\0' || m_fd >= 0 || !m_temp.empty()) return false;
    m_path = path;
    m_fd = OpenBeside(path, &m_temp);
    // The name must go when no file was made, or the destructor would unlink a file that belongs
    // to someone else.
    if (m_fd < 0) m_temp.clear();
    m_ok = m_fd >= 0;
    return m_ok;
}

// Loops because write may take only part of the bytes. A failure clears m_ok, after which further
// calls write nothing and Finish reports false.
bool PlatformFileWriter::Write(const void* bytes, size_t length) {
    const auto* p = static_cast<const char*>(bytes);
    while (m_ok && length > 0) {
        ssize_t n = write(m_fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_ok = false;
            break;
        }
        p += n;
        length -= static_cast<size_t>(n);
        m_written += static_cast<uint64_t>(n);
    }
    // The disk starts on what is written while more comes, so that Finish
    // waits only for the last part.
    if (m_ok && m_written - m_started >= kWritebackStep) {
        sync_file_range(m_fd, static_cast<off_t>(m_started), static_cast<off_t>(m_written - m_started),
                        SYNC_FILE_RANGE_WRITE);
        m_started = m_written;
    }
    return m_ok;
}

bool PlatformFileWriter::Finish() {
    if (m_fd < 0) return false;
    m_ok = m_ok && fsync(m_fd) == 0;
    // close stands first so that it runs even after a failed fsync; the other way round, the
    // descriptor would leak.
    m_ok = close(m_fd) == 0 && m_ok;
    m_fd = -1;
    m_finished = m_ok;
    return m_ok;
}

// A failed rename keeps both the name and the finished state, so Commit can be tried again or the
// destructor can clean up.
bool PlatformFileWriter::Commit() {
    if (!m_finished || rename(m_temp.c_str(), m_path.c_str()) != 0) return false;
    m_temp.clear();
    m_finished = false;
    return true;
}

bool Platform_WriteFileReplacing(const char* path, const void* bytes, size_t length) {
    if (path == nullptr || path[0] == '\0' || (length > 0 && bytes == nullptr)) return false;
    std::string temp;
    int fd = OpenBeside(path, &temp);
    if (fd < 0) return false;
    bool ok = true;
    const auto* p = static_cast<const char*>(bytes);
    size_t left = length;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The flush precedes the rename, so the path does not come to name a file whose bytes are
    // still unwritten. Any failure skips the rename and deletes the temporary file.
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool Platform_RemoveFile(const char* path) {
    return path != nullptr && unlink(path) == 0;
}

bool Platform_RemoveTree(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    if (Platform_PathKind(path, false) != PlatformPathKind::Directory) return false;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = RemoveContents(fd, 0);
    close(fd);
    return ok && rmdir(path) == 0;
}

bool Platform_MakeTempDirectory(const std::string& base, const char* prefix, std::string& out) {
    std::string pattern = base;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    if (pattern.size() >= PATH_MAX) return false;
    // mkdtemp overwrites the six X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()) == nullptr) return false;
    out = text.data();
    return true;
}

// Take "/home/link/new/f" where link points to "/data" and new does not exist. The loop stops with
// existing "/home/link" and restStart 11, realpath gives "/data", and the result is "/data/new/f".
bool Platform_ResolveLinks(const std::string& path, std::string& out) {
    if (path.empty() || path[0] != '/') return false;
    // Find the longest leading part that exists (a link counts, even a dangling one).
    std::string existing = "/";
    size_t restStart = path.size();
    size_t pos = 1;
    while (pos < path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        // An empty component, as in "a//b", is skipped.
        if (next > pos) {
            std::string candidate = existing;
            if (candidate.back() != '/') candidate += '/';
            candidate.append(path, pos, next - pos);
            struct stat st {};
            if (lstat(candidate.c_str(), &st) != 0) {
                restStart = pos;
                break;
            }
            existing = candidate;
        }
        pos = next + 1;
    }
    char resolved[PATH_MAX];
    if (realpath(existing.c_str(), resolved) == nullptr) return false;
    out = resolved;
    if (restStart < path.size()) {
        if (out.back() != '/') out += '/';
        out.append(path, restStart, std::string::npos);
    }
    return true;
}

std::string Platform_TempBase() {
    std::string base = AbsoluteFromEnvironment("TMPDIR");
    return base.empty() ? std::string("/tmp") : base;
}

std::string Platform_DataHome() {
    std::string data = AbsoluteFromEnvironment("XDG_DATA_HOME");
    if (!data.empty()) return data;
    std::string home = AbsoluteFromEnvironment("HOME");
    if (home.empty()) return {};
    if (home.back() != '/') home += '/';
    return home + ".local/share";
}
