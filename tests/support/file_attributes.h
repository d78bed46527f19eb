// What a file has besides its bytes, for the tests that a save keeps it: extended attributes,
// POSIX ACLs written as the kernel stores them (the attribute system.posix_acl_access, so that no
// ACL library or tool is needed), and a folder's append-only flag.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

struct AclEntry {
    enum Tag : uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
    Tag tag;
    uint16_t perm;   // 4 read, 2 write, 1 execute
    uint32_t id = 0xFFFFFFFF;
};

/// An ACL in the form of its extended attribute (version 2, entries of tag, permissions, id, in
/// the order the kernel demands: by tag, then by id).
inline std::string AclValue(const std::vector<AclEntry>& entries)
{
    std::string v;
    const auto put = [&](uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i)
            v += static_cast<char>((x >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return v;
}

/// The value of the attribute `name` of `path` (links not followed); `missing` when it has none.
inline std::string Attribute(const std::string& path, const char* name, const std::string& missing = "<none>")
{
    std::string v(65536, '\0');
    const ssize_t n = ::lgetxattr(path.c_str(), name, v.data(), v.size());
    if (n < 0)
        return missing;
    v.resize(static_cast<size_t>(n));
    return v;
}

inline bool SetAttribute(const std::string& path, const char* name, const std::string& value)
{
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

/// The names of the extended attributes of `path`, in the order the file system lists them.
inline std::vector<std::string> AttributeNames(const std::string& path)
{
    std::string list(65536, '\0');
    const ssize_t n = ::llistxattr(path.c_str(), list.data(), list.size());
    std::vector<std::string> names;
    for (ssize_t at = 0; n > 0 && at < n;) {
        names.emplace_back(list.data() + at);
        at += static_cast<ssize_t>(names.back().size()) + 1;
    }
    return names;
}

/// Sets or clears the append-only flag of a folder (chattr +a); errno on failure.
inline int SetAppendOnly(const std::string& folder, bool on)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int flags = 0;
    int err = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        err = errno;
    } else {
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            err = errno;
    }
    ::close(fd);
    return err;
}
