// The sweep of stale temporaries: what writers that were killed left in a folder goes before
// the next save there takes room of its own. Only names of the temporaries' exact form, and only
// once their writer is gone: its lock free and its process ended.
//
// Listing a folder costs time in proportion to what it holds, and every save sweeps its folder.
// So a folder read whole once is watched (inotify): later saves look only at the names the
// folder told of since (made, moved in, changed, or closed by a writer, which a writer killed
// does as it dies), and at the names kept because their writer's process ran, once that process
// has ended. A name kept for any other reason (its lock held, another user's that this one may
// not remove) costs nothing until its folder tells of it again. Only file systems whose every
// change the watch sees are watched; a lost event (an overflow), a change of the folder's own
// owner or mode, a folder removed or a process forked (which must not read its parent's events)
// reads folders whole again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/save_road.h"

using namespace save_road;

namespace {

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

enum class Verdict {
    Gone,          // removed, or no longer there
    KeptWhileRuns, // its writer's process runs: looked at again once it has ended
    Kept,          // looked at again when the folder tells of it
};

/// One sweep of one folder: what it learns of processes and of the folder once, for every name.
class Sweep {
public:
    explicit Sweep(int dirFd) : m_dir(dirFd), m_self(::getpid()), m_user(::geteuid())
    {
        // In a folder the user may not write, nothing can be removed; the sticky bit lets only
        // a file's owner, the folder's and the privileged remove it.
        m_known = ::fstat(dirFd, &m_folder) == 0;
        m_mayRemove = ::faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    }

    bool Ended(pid_t pid)
    {
        const auto [at, added] = m_ended.try_emplace(pid, false);
        if (added)
            at->second = ProcessEnded(pid);
        return at->second;
    }

    /// Removes the temporary `name` (of the writer `pid`) when its writer is gone. `openedForWriting`
    /// tells that it was opened for writing to be examined, which the folder then tells of.
    Verdict Examine(const char* name, pid_t pid, bool& openedForWriting)
    {
        openedForWriting = false;
        // A writer of another process counts as live while that process runs: it may be in the
        // moment between its temporary's creation and its lock, or on a file system whose
        // locks one machine alone sees.
        if (pid != m_self && !Ended(pid))
            return Verdict::KeptWhileRuns;
        if (!m_mayRemove)
            return Verdict::Kept;
        struct stat named {};
        if (::fstatat(m_dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? Verdict::Gone : Verdict::Kept;
        if (!S_ISREG(named.st_mode))
            return Verdict::Kept;   // never a temporary, whatever it is named
        if (m_known && (m_folder.st_mode & S_ISVTX) && m_user != 0 && named.st_uid != m_user && m_folder.st_uid != m_user)
            return Verdict::Kept;   // another user's, in a folder with the sticky bit
        // Any mode of open can take the lock.
        int fd = ::openat(m_dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) {
            fd = ::openat(m_dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            openedForWriting = fd >= 0;
        }
        if (fd < 0)
            return errno == ENOENT ? Verdict::Gone : Verdict::Kept;
        Verdict verdict = Verdict::Kept;
        struct stat opened {}, now {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && WriterGone(fd, pid) &&
            ::fstatat(m_dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
            now.st_ino == opened.st_ino && ::unlinkat(m_dir, name, 0) == 0)
            verdict = Verdict::Gone;   // only the file examined: not one renamed into the name meanwhile
        ::close(fd);
        return verdict;
    }

private:
    /// Whether the writer of the temporary open as `fd`, whose process has ended unless it is
    /// this one, is gone: its lock is free. A free lock under this process's own pid is an
    /// earlier process's that had the same pid, for this one's writers hold theirs; where the
    /// file system has no locks, only the pid can tell, and this process's own stay.
    bool WriterGone(int fd, pid_t pid)
    {
        const int err = LockFile(fd, LOCK_EX | LOCK_NB);
        if (err == 0)
            return true;
        return NoLocksHere(err) && pid != m_self;
    }

    int m_dir;
    pid_t m_self;
    uid_t m_user;
    struct stat m_folder {};
    bool m_known = false, m_mayRemove = false;
    std::unordered_map<pid_t, bool> m_ended;
};

// What a watched folder holds that a later save must still look at.
struct WatchedFolder {
    dev_t dev = 0;
    ino_t ino = 0;
    int watch = -1;
    std::unordered_set<std::string> told;   // names its events told of since the last save
    std::unordered_map<pid_t, std::unordered_set<std::string>> whileRuns;   // kept while their process runs
    std::unordered_map<std::string, unsigned> ownCloses;   // closes of this sweep's own that its events will tell

    /// Keeps account of a name a sweep looked at.
    void Note(const std::string& name, pid_t pid, Verdict verdict, bool openedForWriting)
    {
        if (verdict == Verdict::KeptWhileRuns)
            whileRuns[pid].insert(name);
        if (openedForWriting && verdict != Verdict::Gone)
            ++ownCloses[name];
    }
    void Forget(const std::string& name, pid_t pid)
    {
        told.erase(name);
        ownCloses.erase(name);
        const auto at = whileRuns.find(pid);
        if (at != whileRuns.end() && at->second.erase(name) && at->second.empty())
            whileRuns.erase(at);
    }
};

constexpr size_t kMaxWatchedFolders = 64;
constexpr uint32_t kWatchedEvents =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_CLOSE_WRITE | IN_ONLYDIR | IN_EXCL_UNLINK;
std::mutex s_watchLock;
int s_watches = -1;
pid_t s_watchesOwner = 0;
std::vector<std::unique_ptr<WatchedFolder>> s_watched;   // the most recently swept first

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

void Unwatch(std::vector<std::unique_ptr<WatchedFolder>>::iterator folder)
{
    ::inotify_rm_watch(s_watches, (*folder)->watch);
    s_watched.erase(folder);
}

void TakeEvent(const struct inotify_event& event)
{
    if (event.mask & IN_Q_OVERFLOW) {
        while (!s_watched.empty())
            Unwatch(s_watched.begin());
        return;
    }
    const auto folder = std::find_if(s_watched.begin(), s_watched.end(),
                                     [&](const auto& f) { return f->watch == event.wd; });
    if (folder == s_watched.end())
        return;
    if (event.mask & IN_IGNORED) {
        s_watched.erase(folder);   // the folder is gone, and its watch with it
        return;
    }
    if (event.len == 0) {
        // The folder's own owner or mode, which decide what may be removed in it.
        if (event.mask & IN_ATTRIB)
            Unwatch(folder);
        return;
    }
    pid_t pid = 0;
    if (!ParseTemporaryName(event.name, pid))
        return;
    WatchedFolder& f = **folder;
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        f.Forget(event.name, pid);
        return;
    }
    if (event.mask & IN_CLOSE_WRITE) {
        const auto own = f.ownCloses.find(event.name);
        if (own != f.ownCloses.end()) {
            if (--own->second == 0)
                f.ownCloses.erase(own);
            return;
        }
    }
    f.told.emplace(event.name);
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
            TakeEvent(*event);
        }
    }
}

/// Reads the whole folder open as `dirFd` (not yet read from), removing the temporaries whose
/// writers are gone and keeping account of those left in `folder` (when watched). False when
/// it could not be read.
bool ListAndSweep(int dirFd, Sweep& sweep, WatchedFolder* folder)
{
    alignas(struct dirent64) char buffer[32768];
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
            if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) || !ParseTemporaryName(entry->d_name, pid))
                continue;
            bool openedForWriting = false;
            const Verdict verdict = sweep.Examine(entry->d_name, pid, openedForWriting);
            if (folder)
                folder->Note(entry->d_name, pid, verdict, openedForWriting);
        }
    }
}

/// A later save of a watched folder: the names it told of, and those whose process has ended.
void SweepWatched(WatchedFolder& f, Sweep& sweep)
{
    for (auto it = f.whileRuns.begin(); it != f.whileRuns.end();) {
        if (sweep.Ended(it->first)) {
            f.told.insert(it->second.begin(), it->second.end());
            it = f.whileRuns.erase(it);
        } else {
            ++it;
        }
    }
    std::unordered_set<std::string> names = std::move(f.told);
    f.told.clear();
    for (const std::string& name : names) {
        pid_t pid = 0;
        if (!ParseTemporaryName(name, pid))
            continue;
        f.Forget(name, pid);
        bool openedForWriting = false;
        const Verdict verdict = sweep.Examine(name.c_str(), pid, openedForWriting);
        f.Note(name, pid, verdict, openedForWriting);
    }
}

}  // namespace

void save_road::SweepFolder(int dirFd)
{
    std::lock_guard<std::mutex> hold(s_watchLock);
    TakeWatchEvents();
    Sweep sweep(dirFd);
    struct stat st {};
    const bool known = s_watches >= 0 && ::fstat(dirFd, &st) == 0;
    if (known) {
        const auto folder = std::find_if(s_watched.begin(), s_watched.end(),
                                         [&](const auto& f) { return f->dev == st.st_dev && f->ino == st.st_ino; });
        if (folder != s_watched.end()) {
            SweepWatched(**folder, sweep);
            // The least used goes when there are too many.
            std::rotate(s_watched.begin(), folder, folder + 1);
            return;
        }
    }
    // Watched before it is read, so that nothing made meanwhile goes unseen.
    int watch = -1;
    if (known && WatchSeesEverything(dirFd)) {
        if (s_watched.size() >= kMaxWatchedFolders)
            Unwatch(s_watched.end() - 1);
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", dirFd);
        watch = ::inotify_add_watch(s_watches, self, kWatchedEvents);
    }
    if (watch < 0) {
        ListAndSweep(dirFd, sweep, nullptr);
        return;
    }
    // The same folder under another watch number cannot be: one watch per folder and instance.
    s_watched.erase(std::remove_if(s_watched.begin(), s_watched.end(), [&](const auto& f) { return f->watch == watch; }),
                    s_watched.end());
    auto folder = std::make_unique<WatchedFolder>();
    folder->dev = st.st_dev;
    folder->ino = st.st_ino;
    folder->watch = watch;
    if (ListAndSweep(dirFd, sweep, folder.get()))
        s_watched.insert(s_watched.begin(), std::move(folder));
    else
        ::inotify_rm_watch(s_watches, watch);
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
