// The temporaries of the save road: their names, which the sweep alone ever removes, and their
// creation, private and locked, without ever waiting on a lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "base/save_road.h"

namespace save_road {

namespace {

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

/// Removes `name` from the folder when it still names the file `st` describes.
void RemoveIfSame(int dirFd, const std::string& name, const struct stat& st)
{
    struct stat now {};
    if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
        ::unlinkat(dirFd, name.c_str(), 0);
}

}  // namespace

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

int LockFile(int fd, int how)
{
    if (const int err = InjectedFault(SaveStep::Lock))
        return err;
    return ::flock(fd, how) == 0 ? 0 : errno;
}

bool NoLocksHere(int err)
{
    return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP;
}

int CreatePrivateTemporary(int dirFd, const std::string& base, std::string& temp)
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
        // The writer's alone from the start, whatever the umask lets others have: the old file's
        // mode comes only at the rename.
        const int fd = ::openat(dirFd, temp.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR)
                continue;
            // A file system that takes shorter names than the usual 255 bytes: the bare form fits.
            if (errno == ENAMETOOLONG && !bare) {
                bare = true;
                continue;
            }
            temp.clear();
            return -1;
        }
        // Never waited for: a lock someone took in the moment before this one (only the user
        // and root may open the file) gives the temporary up for a fresh one; a file system
        // without locks goes on without, the pid in the name marking the file as this writer's.
        // A sweep may have taken the file for a dead writer's in that moment: then it is gone,
        // and a new one is made as well.
        const int lock = LockFile(fd, LOCK_EX | LOCK_NB);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlinkat(dirFd, temp.c_str(), 0);
            temp.clear();
            errno = err;
            return -1;
        }
        if ((lock == 0 || NoLocksHere(lock)) && st.st_nlink > 0)
            return fd;
        RemoveIfSame(dirFd, temp, st);
        ::close(fd);
        if (lock != 0 && lock != EWOULDBLOCK && lock != EINTR && !NoLocksHere(lock)) {
            temp.clear();
            errno = lock;
            return -1;
        }
    }
    temp.clear();
    errno = EEXIST;
    return -1;
}

}  // namespace save_road
