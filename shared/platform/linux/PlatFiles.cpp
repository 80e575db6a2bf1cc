/*
 * Reads, replaces, renames and deletes files, walks folders and writes logs through direct POSIX
 * and Linux calls. PlatReadFile takes its descriptor from PlatOpenRegularFile, so pipes and
 * devices are refused before any reading. PlatReplaceFile fills a temporary file and renames it
 * into place, while PlatWriteLogFile writes into the file itself. A folder walk runs from
 * PlatOpenFolder through PlatNextEntry until that returns false, then PlatCloseFolder; a parent
 * must stay open while children are opened from it. Failure reasons come from errno, so they must
 * be fetched before another call changes it.
 */
#include "shared/platform/PlatFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash lies in the current folder, ".".
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Reads errno, so call it straight after the failed call, before a close or unlink can change the
// value.
std::string Reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // EINVAL comes from filesystems that cannot sync a folder; there is nothing more to do there,
    // so it counts as done.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

// One write may take only part of the data, so the loop goes on from where it stopped. Empty
// content succeeds without a write. After false, errno still holds the reason.
bool WriteAll(int fd, const std::string& content)
{
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

mode_t NewFileMode()
{
    // umask can only be read by setting it; the programs are single-threaded.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // With a umask of 022 this gives 0644, the mode an ordinary newly created file would get.
    return 0666 & ~mask;
}

} // namespace

bool PlatFileExists(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PlatFolderExists(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns -1 when the path cannot be looked up, and -2 when it is there but is a folder or cannot
// be opened for reading. The open is what tests readability, and O_NONBLOCK keeps it from waiting
// on a named pipe.
int64_t PlatFileSize(const std::string& path)
{
    struct stat st
    {
    };
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -2;
    const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok ? static_cast<int64_t>(st.st_size) : -2;
}

// The caller owns the returned descriptor and must close it; -1 means there is none. Links are
// followed, so the type checked is that of their target.
int PlatOpenRegularFile(const std::string& path)
{
    if (path.empty())
        return -1;
    // Opening a named pipe waits for a writer unless told not to; the type is
    // checked on the opened file, so nothing swapped in after a check counts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool PlatSpecialFile(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && ::stat(path.c_str(), &st) == 0
        && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool PlatReadFile(const std::string& path, std::string& content)
{
    content.clear();
    const int fd = PlatOpenRegularFile(path);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    // The size is only a hint for the buffer: files under /proc report 0 yet have content, so the
    // loop below reads until the end instead of counting bytes.
    content.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            content.clear();
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Readers see either the old content or the whole new one, since the name moves to the finished
// file in a single rename. Up to that rename a failure leaves the old file untouched.
bool PlatReplaceFile(const std::string& path, const std::string& content, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (path.empty())
        return fail("empty file name");

    std::string target = path;
    struct stat st
    {
    };
    // Follow the link first: a rename onto the link's own name would replace the link and leave
    // its target unchanged. A link that leads nowhere fails here.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr)
            return fail(Reason("cannot follow link " + path));
        target = resolved;
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return fail(target + ": not a regular file");

    const std::string folder = FolderOf(target);
    const auto slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary file must be in the target's folder because rename cannot cross filesystems.
    // For "/etc/app.conf" the pattern is "/etc/.app.conf.XXXXXX"; mkostemp overwrites the X's in
    // place, so tempName then holds the real name.
    std::string tempName = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(Reason("cannot create a file in " + folder));

    bool ok = true;
    std::string why;
    // mkostemp creates the file with access for the owner alone, so the mode has to be set in both
    // cases: the old file's, or that of a new file.
    if (exists) {
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
            ok = false;
            why = Reason("cannot set permissions of " + tempName);
        }
        // Keep the owner when we may (running as root); otherwise the file becomes ours.
        if (ok && ::fchown(fd, st.st_uid, st.st_gid) != 0)
            errno = 0;
    } else if (::fchmod(fd, NewFileMode()) != 0) {
        ok = false;
        why = Reason("cannot set permissions of " + tempName);
    }
    if (ok && !WriteAll(fd, content)) {
        ok = false;
        why = Reason("cannot write " + target);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the name
    // pointing at an empty or partial file.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        why = Reason("cannot write " + target);
    }
    // The descriptor is closed whatever happened before, but an earlier failure keeps its own
    // reason.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = Reason("cannot write " + target);
    }
    if (ok && ::rename(tempName.c_str(), target.c_str()) != 0) {
        ok = false;
        why = Reason("cannot replace " + target);
    }
    if (!ok) {
        ::unlink(tempName.c_str());
        return fail(why);
    }
    // By now the new content already stands under the name; this failure only means that the
    // rename may not survive a power cut.
    if (!SyncFolder(folder))
        return fail(Reason("cannot sync folder " + folder));
    return true;
}

bool PlatSyncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    char resolved[PATH_MAX];
    // The folder synced is the one holding the real file, so for a link it is the target's folder
    // and not the link's.
    const std::string real = ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
    return ok && SyncFolder(FolderOf(real));
}

bool PlatDeleteFile(const std::string& path)
{
    struct stat st
    {
    };
    // lstat looks at the link itself, so a link is deleted even when its target is missing or is a
    // folder, and the target stays.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool PlatRenameNoReplace(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty())
        return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These errors say that the kernel or filesystem does not know the flag. Others, such as
    // EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // Filesystems without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        // The file has both names for a moment. If the old one cannot be removed, the new one is
        // taken away again, so a failed move leaves the file where it was.
        if (::unlink(from.c_str()) == 0)
            return true;
        ::unlink(to.c_str());
        return false;
    }
    if (errno == EEXIST)
        return false;
    // No hard links either (FAT): check, then rename; the gap is tiny and only such filesystems have it.
    struct stat st
    {
    };
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// ---- Folder reading ---------------------------------------------------------

struct PlatFolder
{
    // Owns the folder's descriptor too; closedir releases both.
    DIR* dir = nullptr;
};

// A child is opened relative to its parent's descriptor, so its full path is not needed and
// O_NOFOLLOW refuses a link in its place. A starting folder, without a parent, may be a link. The
// result belongs to the caller, who ends it with PlatCloseFolder.
PlatFolder* PlatOpenFolder(PlatFolder* parent, const std::string& name, uint64_t* device)
{
    int fd = -1;
    if (parent != nullptr)
        fd = ::openat(::dirfd(parent->dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    else
        fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (device != nullptr) {
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return nullptr;
        }
        *device = static_cast<uint64_t>(st.st_dev);
    }
    // On success the stream takes over fd, so it is closed here only on failure.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return new PlatFolder { dir };
}

bool PlatNextEntry(PlatFolder* folder, std::string& name, PlatEntryKind& kind)
{
    for (;;) {
        const dirent* entry = ::readdir(folder->dir);
        if (entry == nullptr)
            return false;
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        name.assign(n);
        unsigned char type = entry->d_type;
        struct stat st
        {
        };
        // Some filesystems do not fill in the type, so the entry is looked up. One that cannot be
        // looked up is still returned, as Skip, and the walk goes on.
        if (type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(folder->dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                kind = PlatEntryKind::Skip;
                return true;
            }
            // DT_FIFO stands here for every remaining type; they all end as Skip.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
        }
        // A link to a regular file counts as a file, but a link to a folder is skipped, which
        // keeps a walk from running in circles.
        if (type == DT_DIR)
            kind = PlatEntryKind::Folder;
        else if (type == DT_REG)
            kind = PlatEntryKind::File;
        else if (type == DT_LNK)
            kind = ::fstatat(::dirfd(folder->dir), n, &st, 0) == 0 && S_ISREG(st.st_mode) ? PlatEntryKind::File
                                                                                          : PlatEntryKind::Skip;
        else
            kind = PlatEntryKind::Skip;
        return true;
    }
}

void PlatCloseFolder(PlatFolder* folder)
{
    if (folder == nullptr)
        return;
    ::closedir(folder->dir);
    delete folder;
}

namespace {

// The kernel applies the same rule to links in sticky folders.
constexpr char ForeignLinkText[] = "it is a symbolic link owned by another user, which is not followed";

bool IsForeignLink(const struct stat& link)
{
    return S_ISLNK(link.st_mode) && link.st_uid != ::geteuid();
}

} // namespace

// An empty result means that no problem was found.
std::string PlatLogFileProblem(const std::string& path)
{
    struct stat link
    {
    };
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT)
            return std::strerror(errno);
        // A new file: its folder must take it.
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        // Adding a name to a folder needs both write and search permission; AT_EACCESS tests the
        // effective user, the one that open goes by.
        return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? "" : std::strerror(errno);
    }
    if (IsForeignLink(link))
        return ForeignLinkText;
    // Opened for appending, without creating or emptying anything, and closed again.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // ENOENT after the lstat above fits a link of our own whose target does not exist yet;
    // PlatWriteLogFile creates it, so it is no problem.
    if (fd < 0)
        return errno == ENOENT ? "" : std::strerror(errno);
    ::close(fd);
    return {};
}

// With overwrite the file is emptied on opening, so a failed write can leave it cut short, unlike
// in PlatReplaceFile.
bool PlatWriteLogFile(const std::string& path, const std::string& text, bool overwrite, std::string* error)
{
    const auto fail = [error](const char* reason) {
        if (error)
            *error = reason;
        return false;
    };
    const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (overwrite ? O_TRUNC : O_APPEND);
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW, 0666);
    // O_NOFOLLOW answers ELOOP when the path ends in a link. A foreign link is refused; otherwise
    // the path is opened again, this time following the link.
    if (fd < 0 && errno == ELOOP) {
        struct stat link
        {
        };
        if (::lstat(path.c_str(), &link) == 0 && IsForeignLink(link))
            return fail(ForeignLinkText);
        fd = ::open(path.c_str(), flags, 0666);
    }
    if (fd < 0)
        return fail(std::strerror(errno));
    if (!WriteAll(fd, text)) {
        // close may change errno, so the reason for the failed write is kept first.
        const int saved = errno;
        ::close(fd);
        return fail(std::strerror(saved));
    }
    if (::close(fd) != 0)
        return fail(std::strerror(errno));
    return true;
}
