// The sweep of stale temporaries keeps account of the names it leaves: a temporary it kept
// (its writer's process still runs, or the user may not remove it) is not looked at again on
// later saves until its folder tells of a change to it or its writer's process ends. What it
// opens is watched here through the folder's own change events (inotify), not timed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/host_files.h"
#include "tests/support/save_folder.h"
#include "tests/support/unprivileged.h"
#include "tests/support/write_fault.h"

namespace fs = std::filesystem;

namespace {

/// Counts the opens of files named like temporaries in a folder, but for this process's own, and
/// the listings of the folder itself.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& folder)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_ok = m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_ok; }
    /// The listings of the folder counted by the last Take.
    int Listings() const { return m_listings; }
    /// The opens since the last call.
    int Take()
    {
        m_listings = 0;
        const std::string own = "-tmp-" + std::to_string(::getpid()) + "-";
        int opens = 0;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return opens;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->len == 0 && (e->mask & IN_ACCESS))
                    ++m_listings;
                else if ((e->mask & IN_OPEN) && e->len > 0 && std::strstr(e->name, ".pelloran-tmp-") &&
                         !std::strstr(e->name, own.c_str()))
                    ++opens;
            }
        }
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    int m_listings = 0;
};

void MakeTemporaries(const fs::path& dir, int count, pid_t pid)
{
    for (int i = 0; i < count; ++i)
        PutFileText(dir / ("other.bin.pelloran-tmp-" + std::to_string(pid) + "-K" + std::to_string(10000 + i)),
                    "left");
}

/// Whether the sweep watches folders of the file system `path` is on (those whose every change
/// inotify sees), so that it need not read them whole on every save.
bool SweepWatches(const std::string& path)
{
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: case 0x58465342: case 0x9123683E: case 0x01021994: case 0xF2F52010:
        return true;   // ext2-4, XFS, Btrfs, tmpfs, F2FS
    default:
        return false;
    }
}

/// The pid of a process that has ended (and been reaped).
pid_t EndedProcess()
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return pid;
}

class StaleTemporaries : public SaveFolderTest {};

// Temporaries of a writer whose process runs: kept by the first save, not opened again by the
// later ones; once that process has ended, the next save removes them all.
TEST_F(StaleTemporaries, KeptTemporariesAreNotLookedAtAgainUntilTheirWriterEnds)
{
    std::fflush(nullptr);
    const pid_t live = ::fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    ChildReaper reaper{live};
    constexpr int kKept = 500;
    MakeTemporaries(dir, kKept, live);
    ASSERT_EQ(WriteRegularFile(P("saved"), "first", 5), HostFileError::None);
    ASSERT_EQ(FolderNames(dir).size(), kKept + 1u);
    OpenCounter opens(dir.string());
    ASSERT_TRUE(opens.Ok());
    // Where the folder cannot be watched, every save reads it whole, but opens no kept name.
    const bool watched = SweepWatches(dir.string());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(WriteRegularFile(P("saved"), "later", 5), HostFileError::None);
        EXPECT_EQ(opens.Take(), 0) << "save " << i << " looked at the kept temporaries again";
        if (watched) {
            EXPECT_EQ(opens.Listings(), 0) << "save " << i << " read the folder whole again";
        }
    }
    EXPECT_EQ(FolderNames(dir).size(), kKept + 1u);
    // A killed writer's temporary that comes in later is found and removed; only it is opened.
    const pid_t gone = EndedProcess();
    ASSERT_GT(gone, 0);
    const std::string stale = "game.sna.pelloran-tmp-" + std::to_string(gone) + "-Stale0";
    Write(stale, "stale");
    opens.Take();
    ASSERT_EQ(WriteRegularFile(P("saved"), "later", 5), HostFileError::None);
    EXPECT_FALSE(fs::exists(dir / stale)) << "a killed writer's temporary that came later stayed";
    EXPECT_EQ(opens.Take(), 1);
    if (watched) {
        EXPECT_EQ(opens.Listings(), 0);
    }
    EXPECT_EQ(FolderNames(dir).size(), kKept + 1u);
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    reaper.pid = 0;
    ASSERT_EQ(WriteRegularFile(P("saved"), "after", 5), HostFileError::None);
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"saved"}) << "a dead writer's temporaries stayed";
}

// Another user's temporaries that this user may not remove (their folder has the sticky bit, as
// /tmp has), their writer gone: no save of this user opens them, the first neither; they stay.
TEST_F(StaleTemporaries, AnotherUsersTemporariesCostNothingOnLaterSaves)
{
    if (!CanGiveFilesAway())
        GTEST_SKIP() << "needs root: the temporaries must belong to another user than the one saving";
    fs::create_directories(dir / "shared");
    ASSERT_EQ(::chmod(P("shared").c_str(), 01777), 0);
    const pid_t gone = EndedProcess();
    ASSERT_GT(gone, 0);
    constexpr int kKept = 300;
    MakeTemporaries(dir / "shared", kKept, gone);
    for (const auto& e : fs::directory_iterator(dir / "shared"))
        ASSERT_EQ(::chown(e.path().c_str(), kUnprivilegedId - 1, kUnprivilegedId - 1), 0);
    const std::string target = P("shared/saved"), folder = P("shared");
    const int result = RunUnprivileged([&] {
        if (WriteRegularFile(target, "first", 5) != HostFileError::None)
            return 1;
        OpenCounter opens(folder);
        if (!opens.Ok())
            return 2;
        int looked = 0;
        for (int i = 0; i < 3; ++i) {
            if (WriteRegularFile(target, "later", 5) != HostFileError::None)
                return 1;
            looked += opens.Take() + (SweepWatches(folder) ? opens.Listings() : 0);
        }
        if (looked > 0)
            std::fprintf(stderr, "later saves opened another user's temporaries or read their folder %d times\n", looked);
        return looked > 0 ? 3 : 0;
    });
    ASSERT_NE(result, 200) << "could not drop privileges";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(FolderNames(dir / "shared").size(), kKept + 1u);
}

}  // namespace
