// What a replacement keeps of the old file besides its bytes: its owner and group, its extended
// attributes, its ACL and its mode; and for a new file what a plain write would have given it.
// The ACL and the mode, which decide who may read the file, come last, just before the rename:
// until then the temporary stays its writer's alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/save_road.h"

namespace save_road {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";
// File capabilities belong to the bytes they were given for: a write drops them, and so does
// a replacement.
constexpr const char* kCapabilities = "security.capability";

/// The system's attributes are the file's access control lists (POSIX, NFSv4): they decide who
/// may read it, and come only just before the rename.
bool GivesAccess(const std::string& name)
{
    return name.compare(0, 7, "system.") == 0;
}

bool NoAttributesHere(int err)
{
    return err == ENOTSUP || err == ENOSYS;
}

/// The value of attribute `name` as `get(name, buffer, size)` reads it; 0 or errno.
template <typename Get>
int ReadValue(const Get& get, const char* name, std::string& value)
{
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = get(name, nullptr, 0);
        if (size < 0)
            return errno;
        value.resize(static_cast<size_t>(size));
        const ssize_t got = get(name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return 0;
        }
        if (errno != ERANGE)   // grown in between: asked again
            return errno;
    }
    return ERANGE;
}

/// Reads the value of `name` of the file open as `fd`, even where it was opened only as a path.
int ReadOwnValue(int fd, const char* name, std::string& value)
{
    int err = ReadValue([fd](const char* n, void* v, size_t s) { return ::fgetxattr(fd, n, v, s); }, name, value);
    if (err != EBADF)
        return err;
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ReadValue([&self](const char* n, void* v, size_t s) { return ::getxattr(self, n, v, s); }, name, value);
}

/// The file mode creation mask, read where reading it does not change it for other threads.
mode_t CurrentUmask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        size_t got = 0;
        const bool read = ReadFully(fd, text, sizeof text - 1, &got);
        ::close(fd);
        text[read ? got : 0] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:"))
            return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

/// A folder's default ACL made into the ACL of a file created there with `mode`, as the system
/// makes it: the owner's, the mask's (or the group's) and the others' entries limited to the
/// mode's. False for a value of another form.
bool AclForNewFile(std::string& acl, mode_t mode)
{
    constexpr size_t kHeader = 4, kEntry = 8;
    if (acl.size() < kHeader || (acl.size() - kHeader) % kEntry != 0 || static_cast<uint8_t>(acl[0]) != 2)
        return false;
    const auto tagAt = [&](size_t at) {
        return static_cast<unsigned>(static_cast<uint8_t>(acl[at])) | static_cast<unsigned>(static_cast<uint8_t>(acl[at + 1])) << 8;
    };
    const auto limit = [&](size_t at, mode_t bits) { acl[at + 2] = static_cast<char>(static_cast<uint8_t>(acl[at + 2]) & bits); };
    size_t group = 0, mask = 0;
    for (size_t at = kHeader; at < acl.size(); at += kEntry) {
        switch (tagAt(at)) {
        case 0x01: limit(at, (mode >> 6) & 7); break;   // the owner
        case 0x04: group = at; break;
        case 0x10: mask = at; break;
        case 0x20: limit(at, mode & 7); break;          // the others
        default: break;
        }
    }
    if (mask || group)
        limit(mask ? mask : group, (mode >> 3) & 7);
    return true;
}

/// fchmod, where a file system with modes of its own (FAT: its mount's, whatever a file was
/// created with) refusing the change is no failure when the file has the mode asked for already,
/// or when it is a new file, which a plain write would have made with that mode as well.
int GiveMode(int fd, mode_t mode, bool newFile)
{
    if (::fchmod(fd, mode) == 0)
        return 0;
    const int err = errno;
    struct stat st {};
    if (err == EPERM && (newFile || (::fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode)))
        return 0;
    return err;
}

}  // namespace

int ReadAttributes(const std::string& path, Attributes& out)
{
    out.clear();
    std::string list;
    for (int tries = 0;; ++tries) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0)
            return NoAttributesHere(errno) ? 0 : errno;
        list.resize(static_cast<size_t>(size));
        const ssize_t got = ::llistxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE || tries == 8)
            return errno;
    }
    const auto get = [&path](const char* n, void* v, size_t s) { return ::lgetxattr(path.c_str(), n, v, s); };
    for (size_t at = 0; at < list.size();) {
        const std::string name(list.c_str() + at);
        at += name.size() + 1;
        if (name.empty() || name == kCapabilities)
            continue;
        std::string value;
        if (const int err = ReadValue(get, name.c_str(), value)) {
            if (err == ENODATA)
                continue;   // removed in between
            return err;
        }
        out.emplace_back(name, std::move(value));
    }
    return 0;
}

int GiveOwner(int fd, uid_t uid, gid_t gid)
{
    if (const int err = InjectedFault(SaveStep::KeepOwner))
        return err;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (st.st_uid == uid && st.st_gid == gid)
        return 0;
    return ::fchown(fd, uid, gid) == 0 ? 0 : errno;
}

int GiveAttributes(int fd, const Attributes& attributes)
{
    if (const int err = InjectedFault(SaveStep::CopyAttributes))
        return err;
    std::string now;
    for (const auto& [name, value] : attributes) {
        if (GivesAccess(name))
            continue;
        // A security label the system gave the new file may be the old one's already.
        if (ReadOwnValue(fd, name.c_str(), now) == 0 && now == value)
            continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return errno;
    }
    return 0;
}

int GiveAccess(int fd, mode_t mode, const Attributes& attributes)
{
    bool acl = false;
    for (const auto& [name, value] : attributes)
        if (GivesAccess(name)) {
            if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
                return errno;
            acl = acl || name == kAccessAcl;
        }
    // One inherited from the folder's default ACL goes: the old file had none.
    if (!acl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && !NoAttributesHere(errno))
        return errno;
    // With an ACL, the group's bits of the mode are its mask, which this leaves as it is.
    return GiveMode(fd, mode, false);
}

int GiveNewFileAccess(int fd, int dirFd)
{
    std::string acl;
    if (ReadOwnValue(dirFd, kDefaultAcl, acl) == 0 && AclForNewFile(acl, 0666))
        return ::fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) == 0 ? 0 : errno;
    return GiveMode(fd, 0666 & ~CurrentUmask(), true);
}

}  // namespace save_road
