// Writing a file in place, where no temporary can take its place with all it has: as a plain
// write would, but with the room for the new bytes reserved first and the bytes it overwrites
// read back, to be put back should the write fail part-way. A file whose bytes cannot be read
// back is not written in place at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/save_road.h"

using namespace save_road;

namespace {

/// Takes the lock that one writer in place holds while it rewrites the file, so that two
/// never mix their bytes: a write lock of the open file, which only one who may write the file
/// can take. A read lock in its way is no writer's (a writer's write lock keeps every read lock
/// off): whoever reads the file cannot hold the save up. Waits a little for another writer.
/// False with errno on failure.
bool LockForRewrite(int fd)
{
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (int tries = 0; tries < 200; ++tries) {
        int err = InjectedFault(SaveStep::Lock);
        if (err == 0 && ::fcntl(fd, F_OFD_SETLK, &whole) != 0)
            err = errno;
        if (err == 0)
            return true;
        if (err != EAGAIN && err != EACCES && err != EINTR)
            return true;   // a file system without such locks: nothing to wait for
        struct flock other = whole;
        if (err != EINTR && ::fcntl(fd, F_OFD_GETLK, &other) == 0 && other.l_type == F_RDLCK)
            return true;
        if (err != EINTR)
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
    if (WriteBudget() != SIZE_MAX && WriteBudget() < newSize - oldSize)
        return WriteFaultError();
    int err = 0;
    do
        err = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) == 0 ? 0 : errno;
    while (err == EINTR);
    if (err != EOPNOTSUPP && err != ENOSYS)
        return err;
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
        if (n <= 0) {
            if (n == 0)
                errno = EIO;   // shorter than it said: shrunk meanwhile
            return false;
        }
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

int Truncate(int fd, size_t size)
{
    int err = 0;
    do
        err = ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
    while (err == EINTR);
    return err;
}

}  // namespace

bool ReplacementFile::OpenInPlace()
{
    // Opened as a plain write opens it (O_CREAT), so that the system's rules for other users'
    // files in shared folders hold here as well; and for reading too, for what it overwrites
    // can only be put back if it can be read first: a file the user may write but not read is
    // refused here, untouched.
    HostFileError why = HostFileError::None;
    const int fd = OpenRegularFileAt(m_folder, m_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666, &why);
    if (fd < 0)
        return Fail(why == HostFileError::NotRegular ? HostFileError::NotRegular : HostFileError::CannotOpen, errno);
    m_fd = fd;
    m_inPlace = true;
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
        Truncate(m_fd, oldSize);   // frees a part reserved
        return Fail(HostFileError::WriteFailed, err);
    }
    // What the write covers is kept, to be put back should the write fail all the same (a
    // device error, a file system that writes every change to new room). Without it, nothing
    // is written.
    std::vector<uint8_t> old(std::min(oldSize, newSize));
    int err = InjectedFault(SaveStep::ReadBack);
    if (err == 0 && !ReadAt(m_fd, old.data(), old.size(), 0))
        err = errno ? errno : EIO;
    if (err) {
        Truncate(m_fd, oldSize);
        return Fail(HostFileError::ReadFailed, err);
    }
    if (Send(bytes.data(), bytes.size(), err) && newSize < oldSize)
        err = Truncate(m_fd, newSize);
    if (err) {
        if (WriteAt(m_fd, old.data(), old.size(), 0) && Truncate(m_fd, oldSize) == 0)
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

bool ReplacementFile::CommitInPlaceInstead()
{
    // The finished temporary cannot take the file's place: its bytes are written into the file
    // itself, and the temporary goes.
    std::vector<uint8_t> bytes(m_written);
    if (!ReadAt(m_fd, bytes.data(), bytes.size(), 0))
        return Fail(HostFileError::WriteFailed, errno ? errno : EIO);
    DropTemporary();
    if (!OpenInPlace())
        return false;
    m_buffer = std::move(bytes);
    return CommitInPlace();
}
