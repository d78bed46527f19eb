#include "base/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

namespace {

void Set(HostFileError* why, HostFileError value)
{
    if (why)
        *why = value;
}

/// Keeps fd only when it is a regular file, in blocking mode again; closes it otherwise.
int KeepRegular(int fd, HostFileError* why)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        Set(why, HostFileError::CannotOpen);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        Set(why, HostFileError::NotRegular);
        errno = EINVAL;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
        ::close(fd);
        Set(why, HostFileError::CannotOpen);
        return -1;
    }
    Set(why, HostFileError::None);
    return fd;
}

}  // namespace

int OpenRegularFileAt(int dirFd, const char* name, int flags, mode_t mode, HostFileError* why)
{
    // A folder, FIFO or device met before the open is refused without opening it at all (opening
    // some devices has effects of its own); the check after the open covers a swap in between.
    struct stat st {};
    if (::fstatat(dirFd, name, &st, (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) == 0 && !S_ISREG(st.st_mode)) {
        Set(why, S_ISLNK(st.st_mode) ? HostFileError::CannotOpen : HostFileError::NotRegular);
        errno = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        return -1;
    }
    const bool truncate = (flags & O_TRUNC) != 0;
    const int fd = ::openat(dirFd, name, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        Set(why, HostFileError::CannotOpen);
        return -1;
    }
    if (KeepRegular(fd, why) < 0)
        return -1;
    if (truncate && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        Set(why, HostFileError::WriteFailed);
        return -1;
    }
    return fd;
}

int OpenRegularFileForReading(const std::string& path, HostFileError* why)
{
    return OpenRegularFileAt(AT_FDCWD, path.c_str(), O_RDONLY, 0, why);
}

bool ReadFully(int fd, void* dest, size_t size, size_t* got)
{
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(dest);
    while (done < size) {
        const ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (got)
                *got = done;
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (got)
        *got = done;
    return true;
}

bool WriteFully(int fd, const void* src, size_t size)
{
    size_t done = 0;
    const auto* p = static_cast<const uint8_t*>(src);
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

HostFileError ReadRegularFileExact(const std::string& path, uint8_t* dest, size_t size)
{
    HostFileError why = HostFileError::None;
    const int fd = OpenRegularFileForReading(path, &why);
    if (fd < 0)
        return why;
    struct stat st {};
    HostFileError result = HostFileError::WrongSize;
    if (::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(size)) {
        // One byte more than asked shows a file that grew since the size was taken.
        uint8_t extra = 0;
        size_t got = 0, more = 0;
        if (!ReadFully(fd, dest, size, &got) || !ReadFully(fd, &extra, 1, &more))
            result = HostFileError::ReadFailed;
        else if (got == size && more == 0)
            result = HostFileError::None;
    }
    ::close(fd);
    return result;
}

HostFileError ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out)
{
    out.clear();
    HostFileError why = HostFileError::None;
    const int fd = OpenRegularFileForReading(path, &why);
    if (fd < 0)
        return why;
    struct stat st {};
    HostFileError result = HostFileError::None;
    if (::fstat(fd, &st) != 0) {
        result = HostFileError::ReadFailed;
    } else if (static_cast<uintmax_t>(st.st_size) > maxBytes) {
        result = HostFileError::TooLarge;
    } else {
        // Read up to the cap plus one byte whatever the size said: the file may grow meanwhile.
        const size_t cap = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
        size_t got = 0;
        out.resize(std::min(cap, static_cast<size_t>(st.st_size) + 1));
        for (;;) {
            size_t n = 0;
            if (!ReadFully(fd, out.data() + got, out.size() - got, &n)) {
                result = HostFileError::ReadFailed;
                break;
            }
            got += n;
            if (got < out.size())
                break;   // the end of the file
            if (out.size() == cap) {
                result = HostFileError::TooLarge;
                break;
            }
            out.resize(std::min(cap, out.size() * 2));
        }
        out.resize(result == HostFileError::None ? got : 0);
    }
    ::close(fd);
    return result;
}

std::string HostFileErrorText(HostFileError why, int err)
{
    if (why == HostFileError::NotRegular)
        return "Not a regular file";
    return std::strerror(err ? err : EIO);
}

namespace {

size_t s_writeBudget = SIZE_MAX;   // bytes the test fault lets through
int s_writeFault = 0;

constexpr size_t kReplacementBuffer = 64 * 1024;

// A temporary is named "<the target's name>.pelloran-tmp-<the writer's pid>-<six letters or
// digits>": a form no user gives a file, and the only one the sweep ever removes.
constexpr std::string_view kTempMarker = ".pelloran-tmp-";
constexpr size_t kTempRandom = 6;
constexpr size_t kNameMax = NAME_MAX;

bool IsTempRandomChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// Whether `name` has exactly the form of a temporary; `pid` is then its writer's.
bool ParseTemporaryName(std::string_view name, pid_t& pid)
{
    if (name.size() < kTempMarker.size() + 2 + kTempRandom)
        return false;
    const size_t random = name.size() - kTempRandom;
    if (name[random - 1] != '-' || !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(random), name.end(), IsTempRandomChar))
        return false;
    size_t digits = random - 1;
    while (digits > 0 && IsDigit(name[digits - 1]))
        --digits;
    const size_t count = random - 1 - digits;
    if (count == 0 || count > 10 || name[digits] == '0' || digits < kTempMarker.size() ||
        name.compare(digits - kTempMarker.size(), kTempMarker.size(), kTempMarker) != 0)
        return false;
    uint64_t value = 0;
    for (size_t i = digits; i < random - 1; ++i)
        value = value * 10 + static_cast<uint64_t>(name[i] - '0');
    if (value > static_cast<uint64_t>(INT32_MAX))
        return false;
    pid = static_cast<pid_t>(value);
    return true;
}

/// A temporary's name for the target named `base`: the target's name cut, where needed, so that
/// the whole stays within the longest name a folder takes (never inside a UTF-8 character);
/// without the target's name at all when `bare`.
std::string TemporaryName(const std::string& base, bool bare, const uint8_t (&random)[kTempRandom])
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(kTempMarker);
    suffix += std::to_string(::getpid());
    suffix += '-';
    for (uint8_t r : random)
        suffix += kChars[r % 62];
    size_t keep = bare ? 0 : base.size();
    if (keep + suffix.size() > kNameMax) {
        keep = kNameMax - suffix.size();
        while (keep > 0 && (static_cast<uint8_t>(base[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return base.substr(0, keep) + suffix;
}

/// Whether the process `pid` has ended: there is none, or it waits only to be reaped.
bool ProcessEnded(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    size_t got = 0;
    const bool read = ReadFully(fd, text, sizeof text - 1, &got);
    ::close(fd);
    if (!read)
        return false;
    text[got] = '\0';
    // "pid (name) state ...": the name may hold anything, the state follows its last ')'.
    const char* close = std::strrchr(text, ')');
    return close && (close[1] == ' ') && (close[2] == 'Z' || close[2] == 'X');
}

/// Whether the writer of the temporary open as `fd` is gone. A live writer holds its lock; a
/// writer of another process also counts as live while that process runs, which keeps its
/// temporary in the moment between its creation and its lock, and on a file system whose locks
/// one machine alone sees. A free lock under this process's own pid is an earlier process's
/// that had the same pid: this one's writers always hold theirs.
bool WriterGone(int fd, pid_t pid)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    return pid == ::getpid() || ProcessEnded(pid);
}

/// Removes the temporary `name` of the folder open as `dirFd` when its writer is gone; true
/// when it is still there (its writer lives, or it could not be examined).
bool RemoveWhenStale(int dirFd, const char* name, pid_t pid)
{
    struct stat named {};
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno != ENOENT;
    if (!S_ISREG(named.st_mode))
        return false;   // never a temporary, whatever it is named
    // Any mode of open can take the lock; a temporary keeps its target's permissions.
    int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dirFd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT;
    struct stat opened {}, now {};
    bool left = true;
    // Only the file that was examined goes: not one renamed into the name meanwhile.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && WriterGone(fd, pid) &&
        ::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino)
        left = ::unlinkat(dirFd, name, 0) != 0;
    ::close(fd);
    return left;
}

/// Reads the whole folder open as `dirFd` (not yet read from), removing the temporaries whose
/// writers are gone; the names of those left go to `left`. False when it could not be read.
bool ListAndSweep(int dirFd, std::vector<std::string>& left)
{
    alignas(struct dirent64) char buffer[16384];
    for (;;) {
        const ssize_t got = ::getdents64(dirFd, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && ParseTemporaryName(entry->d_name, pid) &&
                RemoveWhenStale(dirFd, entry->d_name, pid))
                left.push_back(entry->d_name);
        }
    }
}

// Listing a folder costs time in proportion to what it holds, and every save sweeps its folder.
// So a folder read whole once is watched (inotify): only names made or moved into it since, and
// the temporaries it still held, are looked at again; a folder's own change of state (a writer
// killed) makes no event, but its temporary is among those held. Only file systems whose every
// change the watch sees are watched; a lost event (an overflow), a folder removed or a process
// forked (which must not read its parent's events) reads folders whole again.
struct WatchedFolder {
    dev_t dev;
    ino_t ino;
    int watch;
    std::vector<std::string> names;   // still to be looked at
};

constexpr size_t kMaxWatchedFolders = 64;
std::mutex s_watchLock;
int s_watches = -1;
pid_t s_watchesOwner = 0;
std::vector<WatchedFolder> s_watched;

bool WatchSeesEverything(int dirFd)
{
    struct statfs fs {};
    if (::fstatfs(dirFd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:        // ext2, ext3, ext4
    case 0x58465342:    // XFS
    case 0x9123683E:    // Btrfs
    case 0x01021994:    // tmpfs
    case 0xF2F52010:    // F2FS
        return true;
    default:
        return false;   // network and user-space file systems change unseen
    }
}

/// Takes what the watches saw since the last save; with s_watchLock held.
void TakeWatchEvents()
{
    if (s_watchesOwner != ::getpid()) {
        if (s_watches >= 0)
            ::close(s_watches);   // the parent's instance; its events are the parent's
        s_watches = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        s_watchesOwner = ::getpid();
        s_watched.clear();
    }
    if (s_watches < 0)
        return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(s_watches, buffer, sizeof buffer);
        if (got <= 0)
            return;   // nothing more (EAGAIN)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                for (const WatchedFolder& f : s_watched)
                    ::inotify_rm_watch(s_watches, f.watch);
                s_watched.clear();
                continue;
            }
            const auto folder = std::find_if(s_watched.begin(), s_watched.end(),
                                             [&](const WatchedFolder& f) { return f.watch == event->wd; });
            if (folder == s_watched.end())
                continue;
            pid_t pid = 0;
            if (event->mask & IN_IGNORED)
                s_watched.erase(folder);
            else if (event->len > 0 && ParseTemporaryName(event->name, pid))
                folder->names.emplace_back(event->name);
        }
    }
}

/// Removes from the folder open as `dirFd` (not yet read from) the temporaries whose writers
/// are gone.
void SweepFolder(int dirFd)
{
    std::lock_guard<std::mutex> hold(s_watchLock);
    TakeWatchEvents();
    struct stat st {};
    const bool known = s_watches >= 0 && ::fstat(dirFd, &st) == 0;
    if (known) {
        const auto folder = std::find_if(s_watched.begin(), s_watched.end(),
                                         [&](const WatchedFolder& f) { return f.dev == st.st_dev && f.ino == st.st_ino; });
        if (folder != s_watched.end()) {
            std::vector<std::string> left;
            for (const std::string& name : folder->names) {
                pid_t pid = 0;
                if (ParseTemporaryName(name, pid) && std::find(left.begin(), left.end(), name) == left.end() &&
                    RemoveWhenStale(dirFd, name.c_str(), pid))
                    left.push_back(name);
            }
            folder->names = std::move(left);
            // The most recent first: the least used goes when there are too many.
            std::rotate(s_watched.begin(), folder, folder + 1);
            return;
        }
    }
    // Watched before it is read, so that nothing made meanwhile goes unseen.
    int watch = -1;
    if (known && WatchSeesEverything(dirFd)) {
        if (s_watched.size() >= kMaxWatchedFolders) {
            ::inotify_rm_watch(s_watches, s_watched.back().watch);
            s_watched.pop_back();
        }
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", dirFd);
        watch = ::inotify_add_watch(s_watches, self, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    }
    std::vector<std::string> left;
    const bool read = ListAndSweep(dirFd, left);
    if (watch < 0)
        return;
    // The same folder under another watch number cannot be: one watch per folder and instance.
    s_watched.erase(std::remove_if(s_watched.begin(), s_watched.end(), [&](const WatchedFolder& f) { return f.watch == watch; }),
                    s_watched.end());
    if (read)
        s_watched.insert(s_watched.begin(), WatchedFolder{st.st_dev, st.st_ino, watch, std::move(left)});
    else
        ::inotify_rm_watch(s_watches, watch);
}

std::string FolderOf(const std::string& path);

/// Whether the system refuses to follow other users' links in shared folders (its
/// protected_symlinks switch; on where it cannot be read).
bool LinksProtected()
{
    static const bool on = [] {
        const int fd = ::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
        char c = '1';
        if (fd >= 0) {
            if (::read(fd, &c, 1) != 1)
                c = '1';
            ::close(fd);
        }
        return c != '0';
    }();
    return on;
}

/// Whether the system would follow the link at `path` (lstat `link`) for this process: where it
/// protects links, not another user's link in a folder with the sticky bit that anyone may write
/// (such as /tmp), unless the folder is that user's own. The links are followed by hand here, so
/// the system's rule is applied by hand too.
bool MayFollow(const std::string& path, const struct stat& link)
{
    if (link.st_uid == ::geteuid())
        return true;
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0)
        return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || folder.st_uid == link.st_uid)
        return true;
    return !LinksProtected();
}

/// The file a path names once its links are followed; a link to nothing yet names the file it
/// would create. Relative links are taken from the link's own folder. False, with errno EACCES,
/// for a link the system would not follow.
bool FollowLinks(std::string& path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        if (!MayFollow(path, st)) {
            errno = EACCES;
            return false;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size())
            return true;
        link.resize(static_cast<size_t>(n));
        const size_t slash = path.find_last_of('/');
        path = (link[0] == '/' || slash == std::string::npos) ? link : path.substr(0, slash + 1) + link;
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/// The folder at `path` for naming files in it, listing it and syncing it; one that may be
/// searched but not read is still good for naming its files. -1 with errno on failure.
int OpenFolder(const std::string& path)
{
    // Read without its access time changed where the user may ask so (the user's own folder):
    // the folder changes with every save, so each listing would otherwise write the folder
    // again, which the save's sync then waits for.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

/// Creates a new temporary for the target named `base` in the folder open as `dirFd`, locked;
/// -1 with errno on failure.
int CreateLockedTemporary(int dirFd, const std::string& base, std::string& temp)
{
    bool bare = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[kTempRandom];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            const uint64_t mix = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(::time(nullptr)) ^ static_cast<uint64_t>(attempt) << 40;
            for (size_t i = 0; i < kTempRandom; ++i)
                random[i] = static_cast<uint8_t>(mix >> (i * 8));
        }
        temp = TemporaryName(base, bare, random);
        const int fd = ::openat(dirFd, temp.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // A file system that takes shorter names than the usual 255 bytes: the bare form fits.
            if (errno == ENAMETOOLONG && !bare) {
                bare = true;
                continue;
            }
            temp.clear();
            return -1;
        }
        // A sweep may have taken the file for a dead writer's in the moment before the lock:
        // then it is gone, and a new one is made.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlinkat(dirFd, temp.c_str(), 0);
            temp.clear();
            errno = err;
            return -1;
        }
        if (st.st_nlink > 0)
            return fd;
        ::close(fd);
    }
    temp.clear();
    errno = EEXIST;
    return -1;
}

/// Failures to make a temporary beside a file that may itself be written, where writing it in
/// place still works: a folder the user may not write, or one on a read-only mount with the
/// file mounted writable on it, and names too long for a temporary.
bool InPlaceServesAfterCreateError(int err)
{
    return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG;
}

/// Failures to rename a finished temporary over the file, where writing it in place still
/// works: another user's file in a folder with the sticky bit, a file mounted on its own.
bool InPlaceServesAfterRenameError(int err)
{
    return err == EPERM || err == EACCES || err == EBUSY || err == EXDEV;
}

/// Takes the lock that one writer in place holds while it rewrites the file, so that two
/// never mix their bytes; waits a little for another writer. False with errno on failure.
bool LockForRewrite(int fd)
{
    for (int tries = 0; tries < 200; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true;   // a file system without such locks: nothing to wait for
        ::usleep(10000);
    }
    errno = EWOULDBLOCK;
    return false;
}

/// Room for a file growing from `oldSize` to `newSize` bytes, taken before a byte of it is
/// written over: 0, or the reason there is none.
int ReserveRoom(int fd, size_t oldSize, size_t newSize)
{
    if (newSize <= oldSize)
        return 0;
    if (s_writeBudget != SIZE_MAX && s_writeBudget < newSize - oldSize)
        return s_writeFault;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    // A file system that cannot reserve: at least the free room it reports must suffice.
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) == 0 &&
        static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize < static_cast<unsigned __int128>(newSize - oldSize))
        return ENOSPC;
    return 0;
}

bool ReadAt(int fd, uint8_t* dest, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, dest + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAt(int fd, const uint8_t* src, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, src + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void FailReplacementWritesAfter(size_t bytes, int err)
{
    s_writeBudget = bytes;
    s_writeFault = err;
}

ReplacementFile::ReplacementFile(const std::string& path) : m_target(path)
{
    if (!FollowLinks(m_target)) {
        Fail(HostFileError::CannotOpen, errno);
        return;
    }
    const size_t slash = m_target.find_last_of('/');
    m_name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    m_prefix = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    if (m_name.empty()) {
        Fail(HostFileError::CannotOpen, ENOENT);
        return;
    }
    struct stat st {};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        Fail(HostFileError::CannotOpen, errno);
        return;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        Fail(HostFileError::NotRegular, EINVAL);
        return;
    }
    // A file the user may not write stays as it is, as an open for writing would have kept it.
    if (exists && ::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0) {
        Fail(HostFileError::CannotOpen, errno);
        return;
    }
    m_folder = OpenFolder(FolderOf(m_target));
    if (m_folder < 0) {
        Fail(HostFileError::CannotOpen, errno);
        return;
    }
    // What killed saves left here goes before this save takes room of its own.
    SweepFolder(m_folder);
    m_fd = CreateLockedTemporary(m_folder, m_name, m_tempName);
    if (m_fd < 0) {
        const int err = errno;
        if (exists && InPlaceServesAfterCreateError(err))
            OpenInPlace();
        else
            Fail(HostFileError::CannotOpen, err);
        return;
    }
    m_temp = m_prefix + m_tempName;
    if (exists) {
        // The replacement keeps the old file's permissions and, where allowed, its owner.
        if (::fchmod(m_fd, st.st_mode & 07777) != 0) {
            Fail(HostFileError::WriteFailed, errno);
            return;
        }
        [[maybe_unused]] const int owned = ::fchown(m_fd, st.st_uid, st.st_gid);
    }
    m_buffer.reserve(kReplacementBuffer);
}

ReplacementFile::~ReplacementFile()
{
    if (m_fd >= 0)
        Fail(HostFileError::WriteFailed, ECANCELED);
    CloseFolder();
}

void ReplacementFile::CloseFolder()
{
    if (m_folder >= 0) {
        ::close(m_folder);
        m_folder = -1;
    }
}

bool ReplacementFile::Fail(HostFileError why, int err)
{
    if (m_error == HostFileError::None) {
        m_error = why;
        m_errno = err;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.empty()) {
        ::unlinkat(m_folder, m_tempName.c_str(), 0);
        m_tempName.clear();
        m_temp.clear();
    }
    CloseFolder();
    m_inPlace = false;
    m_buffer = {};
    return false;
}

bool ReplacementFile::OpenInPlace()
{
    // Opened as a plain write opens it (O_CREAT), so that the system's rules for other users'
    // files in shared folders hold here as well; a file the user may write but not read is
    // still written.
    HostFileError why = HostFileError::None;
    int fd = OpenRegularFileAt(m_folder, m_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666, &why);
    if (fd < 0 && why == HostFileError::CannotOpen && errno == EACCES)
        fd = OpenRegularFileAt(m_folder, m_name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0666, &why);
    if (fd < 0)
        return Fail(why == HostFileError::NotRegular ? HostFileError::NotRegular : HostFileError::CannotOpen, errno);
    m_fd = fd;
    m_inPlace = true;
    return true;
}

bool ReplacementFile::Send(const uint8_t* bytes, size_t size, int& err)
{
    const bool faulty = s_writeBudget < size;
    if (faulty)
        size = s_writeBudget;
    if (s_writeBudget != SIZE_MAX)
        s_writeBudget -= size;
    errno = 0;
    if (!WriteFully(m_fd, bytes, size)) {
        err = errno ? errno : EIO;
        return false;
    }
    m_written += size;
    if (faulty) {
        err = s_writeFault;
        return false;
    }
    return true;
}

bool ReplacementFile::Put(const uint8_t* bytes, size_t size)
{
    int err = 0;
    return Send(bytes, size, err) || Fail(HostFileError::WriteFailed, err);
}

bool ReplacementFile::Flush()
{
    if (m_buffer.empty())
        return true;
    if (!Put(m_buffer.data(), m_buffer.size()))
        return false;
    m_buffer.clear();
    return true;
}

bool ReplacementFile::Write(const void* bytes, size_t size)
{
    if (m_fd < 0)
        return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (m_inPlace) {
        // Nothing of the file is touched before the commit: the bytes wait here.
        m_buffer.insert(m_buffer.end(), p, p + size);
        return true;
    }
    if (m_buffer.size() + size > kReplacementBuffer) {
        if (!Flush())
            return false;
        // A large block goes out as it is.
        if (size >= kReplacementBuffer)
            return Put(p, size);
    }
    m_buffer.insert(m_buffer.end(), p, p + size);
    return true;
}

bool ReplacementFile::Commit()
{
    if (m_fd < 0)
        return false;
    if (m_inPlace)
        return CommitInPlace();
    if (!Flush())
        return false;
    if (::fsync(m_fd) != 0)
        return Fail(HostFileError::WriteFailed, errno);
    // Renamed while the lock is held, so that no sweep ever sees a finished file as stale.
    if (::renameat(m_folder, m_tempName.c_str(), m_folder, m_name.c_str()) != 0) {
        const int err = errno;
        if (!InPlaceServesAfterRenameError(err))
            return Fail(HostFileError::WriteFailed, err);
        // The folder takes new files but not this one replaced: the finished bytes are written
        // into the file itself instead.
        std::vector<uint8_t> bytes(m_written);
        if (!ReadAt(m_fd, bytes.data(), bytes.size(), 0))
            return Fail(HostFileError::WriteFailed, errno ? errno : EIO);
        ::close(m_fd);
        m_fd = -1;
        ::unlinkat(m_folder, m_tempName.c_str(), 0);
        m_tempName.clear();
        m_temp.clear();
        if (!OpenInPlace())
            return false;
        m_buffer = std::move(bytes);
        return CommitInPlace();
    }
    m_tempName.clear();
    m_temp.clear();
    ::close(m_fd);   // the bytes are synced: nothing is lost whatever close says
    m_fd = -1;
    // The rename itself reaches the disk with the folder.
    ::fsync(m_folder);
    CloseFolder();
    return true;
}

bool ReplacementFile::CommitInPlace()
{
    const std::vector<uint8_t> bytes = std::move(m_buffer);
    m_buffer = {};
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return Fail(HostFileError::WriteFailed, errno);
    const size_t oldSize = static_cast<size_t>(st.st_size), newSize = bytes.size();
    if (!LockForRewrite(m_fd))
        return Fail(HostFileError::WriteFailed, errno);
    // The room for the new bytes is taken before the old ones are touched: a full disk refuses
    // the save and leaves the file whole.
    if (const int err = ReserveRoom(m_fd, oldSize, newSize)) {
        [[maybe_unused]] const int dropped = ::ftruncate(m_fd, static_cast<off_t>(oldSize));   // frees a part reserved
        return Fail(HostFileError::WriteFailed, err);
    }
    // What the write covers is kept, to be put back should the write fail all the same (a
    // device error, a file system that writes every change to new room).
    std::vector<uint8_t> old(std::min(oldSize, newSize));
    const bool kept = ReadAt(m_fd, old.data(), old.size(), 0);
    int err = 0;
    if (Send(bytes.data(), bytes.size(), err) && newSize < oldSize && ::ftruncate(m_fd, static_cast<off_t>(newSize)) != 0)
        err = errno ? errno : EIO;
    if (err) {
        if (kept && WriteAt(m_fd, old.data(), old.size(), 0) && ::ftruncate(m_fd, static_cast<off_t>(oldSize)) == 0)
            ::fsync(m_fd);
        return Fail(HostFileError::WriteFailed, err);
    }
    if (::fsync(m_fd) != 0)
        return Fail(HostFileError::WriteFailed, errno);
    ::close(m_fd);
    m_fd = -1;
    m_inPlace = false;
    CloseFolder();
    return true;
}

HostFileError WriteRegularFile(const std::string& path, const void* bytes, size_t size, std::string* reason)
{
    ReplacementFile file(path);
    if (file.Write(bytes, size) && file.Commit())
        return HostFileError::None;
    if (reason)
        *reason = file.Reason();
    return file.Error();
}

void RemoveStaleTemporaries(const std::string& target)
{
    std::string path = target;
    if (!FollowLinks(path))
        return;
    const int folder = OpenFolder(FolderOf(path));
    if (folder < 0)
        return;
    SweepFolder(folder);
    ::close(folder);
}
