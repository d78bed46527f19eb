// The replacement file: the route a save takes (a temporary renamed over the old file, or the
// old file written in place where no temporary could keep all it has), the paths it follows
// and the faults tests inject.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/save_road.h"

namespace save_road {

namespace {

size_t s_writeBudget = SIZE_MAX;   // bytes the test fault lets through
int s_writeFault = 0;

struct StepFault {
    int err = 0;
    int times = 0;
};
StepFault s_stepFaults[static_cast<size_t>(SaveStep::FolderFlags) + 1];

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

}  // namespace

int InjectedFault(SaveStep step)
{
    StepFault& f = s_stepFaults[static_cast<size_t>(step)];
    if (f.err == 0 || f.times <= 0)
        return 0;
    --f.times;
    return f.err;
}

size_t& WriteBudget()
{
    return s_writeBudget;
}

int WriteFaultError()
{
    return s_writeFault;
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

}  // namespace save_road

using namespace save_road;

namespace {

/// Whether the folder open as `dirFd` lets nothing in it be removed or renamed (append-only or
/// immutable): a temporary made there could never go again.
bool FolderKeepsEverything(int dirFd)
{
    if (InjectedFault(SaveStep::FolderFlags))
        return true;
    int flags = 0;
    return ::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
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

constexpr size_t kReplacementBuffer = 64 * 1024;

}  // namespace

void FailReplacementWritesAfter(size_t bytes, int err)
{
    s_writeBudget = bytes;
    s_writeFault = err;
}

void FailSaveStep(SaveStep step, int err, int times)
{
    s_stepFaults[static_cast<size_t>(step)] = StepFault{err, times};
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
    // A folder that would keep a temporary for good gets none: the file is written in place,
    // a new one made as a plain write makes it.
    if (FolderKeepsEverything(m_folder)) {
        OpenInPlace();
        return;
    }
    if (exists) {
        m_exists = true;
        m_mode = st.st_mode & 07777;
        // No temporary could keep it all: the file's other names (which would keep the old
        // bytes), attributes that cannot be read to be copied.
        if (st.st_nlink > 1 || ReadAttributes(m_target, m_attributes) != 0) {
            OpenInPlace();
            return;
        }
    }
    m_fd = CreatePrivateTemporary(m_folder, m_name, m_tempName);
    if (m_fd < 0) {
        const int err = errno;
        if (exists && InPlaceServesAfterCreateError(err))
            OpenInPlace();
        else
            Fail(HostFileError::CannotOpen, err);
        return;
    }
    m_temp = m_prefix + m_tempName;
    // The old file's owner and group, and attributes that give no one access, from the start;
    // where the temporary cannot have them, the file is written in place, which keeps them.
    if (exists && (GiveOwner(m_fd, st.st_uid, st.st_gid) != 0 || GiveAttributes(m_fd, m_attributes) != 0)) {
        DropTemporary();
        OpenInPlace();
        return;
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

void ReplacementFile::DropTemporary()
{
    if (!m_tempName.empty() && ::unlinkat(m_folder, m_tempName.c_str(), 0) != 0 && errno != ENOENT && m_fd >= 0) {
        // A folder that lets nothing go though its flags did not say so: at least no copy of
        // the bytes stays in it.
        [[maybe_unused]] const int emptied = ::ftruncate(m_fd, 0);
    }
    m_tempName.clear();
    m_temp.clear();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool ReplacementFile::Fail(HostFileError why, int err)
{
    if (m_error == HostFileError::None) {
        m_error = why;
        m_errno = err;
    }
    DropTemporary();
    CloseFolder();
    m_inPlace = false;
    m_buffer = {};
    return false;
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
    // Who may read the file is decided now, with every byte written: until here the temporary
    // was the writer's alone. Where it cannot have the old file's ACL, the file is written in
    // place instead.
    if (m_exists) {
        if (GiveAccess(m_fd, m_mode, m_attributes) != 0)
            return CommitInPlaceInstead();
    } else if (const int err = GiveNewFileAccess(m_fd, m_folder)) {
        return Fail(HostFileError::WriteFailed, err);
    }
    if (::fsync(m_fd) != 0)
        return Fail(HostFileError::WriteFailed, errno);
    // Renamed while the lock is held, so that no sweep ever sees a finished file as stale.
    if (::renameat(m_folder, m_tempName.c_str(), m_folder, m_name.c_str()) != 0) {
        const int err = errno;
        if (!InPlaceServesAfterRenameError(err))
            return Fail(HostFileError::WriteFailed, err);
        // The folder takes new files but not this one replaced.
        return CommitInPlaceInstead();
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

HostFileError WriteRegularFile(const std::string& path, const void* bytes, size_t size, std::string* reason)
{
    ReplacementFile file(path);
    if (file.Write(bytes, size) && file.Commit())
        return HostFileError::None;
    if (reason)
        *reason = file.Reason();
    return file.Error();
}
