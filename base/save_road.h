// What the files of the save road share among themselves; callers use base/host_files.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/host_files.h"

namespace save_road {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Faults a test injects (replacement_file.cpp).
/// The error the next run of `step` fails with, or 0.
int InjectedFault(SaveStep step);
/// Bytes the disk-full fault still lets through (SIZE_MAX: no fault), and its error.
size_t& WriteBudget();
int WriteFaultError();

// The target's paths (replacement_file.cpp).
/// The file a path names once its links are followed, as the system would follow them; false,
/// with errno, for a link it would not follow.
bool FollowLinks(std::string& path);
std::string FolderOf(const std::string& path);
/// The folder at `path` for naming, listing and syncing its files; -1 with errno on failure.
int OpenFolder(const std::string& path);

// Temporaries (temporaries.cpp).
/// Whether `name` has exactly the form of a temporary; `pid` is then its writer's.
bool ParseTemporaryName(std::string_view name, pid_t& pid);
/// A new temporary for the target named `base` in the folder open as `dirFd`, mode 0600 and
/// locked where the file system has locks; -1 with errno on failure.
int CreatePrivateTemporary(int dirFd, const std::string& base, std::string& temp);
/// flock through the test's faults; 0 or errno.
int LockFile(int fd, int how);
/// Whether a lock failed because the file system has no locks (some network mounts).
bool NoLocksHere(int err);

// The sweep (stale_temporaries.cpp).
/// Removes from the folder open as `dirFd` (not yet read from) the temporaries whose writers
/// are gone.
void SweepFolder(int dirFd);

// What a replacement keeps of the old file (kept_attributes.cpp). Each gives 0 or errno.
/// The extended attributes of the file at `path` (not a link), the ACL among them; a file
/// system without them has none. Fails where one cannot be read.
int ReadAttributes(const std::string& path, Attributes& out);
/// The temporary `fd` gets the owner and group `uid`:`gid`.
int GiveOwner(int fd, uid_t uid, gid_t gid);
/// The temporary gets the attributes that give no one access (all but the ACLs).
int GiveAttributes(int fd, const Attributes& attributes);
/// Just before the rename: the temporary gets the old file's ACLs (or loses one it inherited)
/// and its mode.
int GiveAccess(int fd, mode_t mode, const Attributes& attributes);
/// Just before the rename of a new file: the mode and ACL a plain write would give it in the
/// folder open as `dirFd` (its default ACL, or the umask).
int GiveNewFileAccess(int fd, int dirFd);

}  // namespace save_road
