// Reading files from outside the program, and the full reads and writes the save road uses.
#include "base/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
