#include "base/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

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
constexpr size_t kTempSuffix = 6;   // ".XXXXXX" after the target's name

bool IsTempSuffixChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

/// The file a path names once its links are followed; a link to nothing yet names the file it
/// would create. Relative links are taken from the link's own folder.
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size())
            return path;
        link.resize(static_cast<size_t>(n));
        const size_t slash = path.find_last_of('/');
        path = (link[0] == '/' || slash == std::string::npos) ? link : path.substr(0, slash + 1) + link;
    }
    return path;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/// Creates a new temporary beside `target`, locked; -1 with errno on failure.
int CreateLockedTemporary(const std::string& target, std::string& temp)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[kTempSuffix];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            const uint64_t mix = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(::time(nullptr)) ^ static_cast<uint64_t>(attempt) << 40;
            for (size_t i = 0; i < kTempSuffix; ++i)
                random[i] = static_cast<uint8_t>(mix >> (i * 8));
        }
        temp = target + ".";
        for (uint8_t r : random)
            temp += kChars[r % 62];
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            temp.clear();
            return -1;
        }
        // A sweep may have taken the file for a dead writer's in the moment before the lock:
        // then it is gone, and a new one is made.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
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

}  // namespace

void FailReplacementWritesAfter(size_t bytes, int err)
{
    s_writeBudget = bytes;
    s_writeFault = err;
}

ReplacementFile::ReplacementFile(const std::string& path) : m_target(FollowLinks(path))
{
    struct stat st {};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        Fail(HostFileError::NotRegular, EINVAL);
        return;
    }
    // A file the user may not write stays as it is, as an open for writing would have kept it.
    if (exists && ::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0) {
        Fail(HostFileError::CannotOpen, errno);
        return;
    }
    m_fd = CreateLockedTemporary(m_target, m_temp);
    if (m_fd < 0) {
        Fail(HostFileError::CannotOpen, errno);
        return;
    }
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
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
    m_buffer = {};
    return false;
}

bool ReplacementFile::Put(const uint8_t* bytes, size_t size)
{
    const bool faulty = s_writeBudget < size;
    if (faulty)
        size = s_writeBudget;
    if (s_writeBudget != SIZE_MAX)
        s_writeBudget -= size;
    errno = 0;
    if (!WriteFully(m_fd, bytes, size))
        return Fail(HostFileError::WriteFailed, errno ? errno : EIO);
    if (faulty)
        return Fail(HostFileError::WriteFailed, s_writeFault);
    return true;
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
    if (m_fd < 0 || !Flush())
        return false;
    if (::fsync(m_fd) != 0)
        return Fail(HostFileError::WriteFailed, errno);
    // Renamed while the lock is held, so that no sweep ever sees a finished file as stale.
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return Fail(HostFileError::WriteFailed, errno);
    m_temp.clear();
    ::close(m_fd);   // the bytes are synced: nothing is lost whatever close says
    m_fd = -1;
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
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
    const std::string path = FollowLinks(target);
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* folder = ::opendir(FolderOf(path).c_str());
    if (!folder)
        return;
    const int dirFd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() != base.size() + 1 + kTempSuffix || name.compare(0, base.size(), base) != 0 ||
            name[base.size()] != '.' ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size() + 1), name.end(), IsTempSuffixChar))
            continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {}, now {};
        // A writer that still runs holds its lock; the kernel let go of a killed one's.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            ::unlinkat(dirFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(folder);
}
