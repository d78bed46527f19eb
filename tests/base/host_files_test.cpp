// Files from outside the program: only regular files are read or written, and nothing waits on a
// FIFO or feeds endlessly from a device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/host_files.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/write_fault.h"
#include "tests/support/test_folder.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

class HostFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = TestFolder("pelloran_host_files_");
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // A test that stopped early may have left a folder its owner may not write.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir);
    }
    std::string P(const char* name) const { return (dir / name).string(); }
    void Write(const char* name, const std::string& bytes) const
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string Read(const char* name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(HostFiles, ReadByExactSize)
{
    Write("four", "abcd");
    struct Case {
        const char* name;
        size_t size;
        HostFileError expected;
    } cases[] = {
        {"four", 4, HostFileError::None},
        {"four", 3, HostFileError::WrongSize},
        {"four", 5, HostFileError::WrongSize},
        {"missing", 4, HostFileError::CannotOpen},
        {".", 4, HostFileError::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        uint8_t buf[8] = {};
        EXPECT_EQ(ReadRegularFileExact(P(c.name), buf, c.size), c.expected);
        if (c.expected == HostFileError::None) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");
        }
    }
}

TEST_F(HostFiles, ReadWholeUpToACap)
{
    Write("ten", "0123456789");
    Write("empty", "");
    std::vector<uint8_t> out;
    EXPECT_EQ(ReadRegularFile(P("ten"), 10, out), HostFileError::None);
    EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");
    EXPECT_EQ(ReadRegularFile(P("ten"), 9, out), HostFileError::TooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ReadRegularFile(P("empty"), 10, out), HostFileError::None);
    EXPECT_TRUE(out.empty());
    // A link to an endless device is refused before a byte is read.
    fs::create_symlink("/dev/zero", dir / "zero");
    EXPECT_EQ(ReadRegularFile(P("zero"), 1 << 20, out), HostFileError::NotRegular);
    // A link to a regular file is that file.
    fs::create_symlink(dir / "ten", dir / "link");
    EXPECT_EQ(ReadRegularFile(P("link"), 100, out), HostFileError::None);
    EXPECT_EQ(out.size(), 10u);
}

TEST_F(HostFiles, NonRegularFilesNeverBlockReadersOrWriters)
{
    // Reading: a FIFO without a writer would block an ordinary open for ever.
    {
        FifoGuard fifo(P("fifo"));
        ASSERT_TRUE(fifo.Made());
        std::vector<uint8_t> out;
        uint8_t buf[4];
        EXPECT_EQ(ReadRegularFile(fifo.Path(), 100, out), HostFileError::NotRegular);
        EXPECT_EQ(ReadRegularFileExact(fifo.Path(), buf, 4), HostFileError::NotRegular);
        EXPECT_EQ(OpenRegularFileForReading(fifo.Path()), -1);
        EXPECT_FALSE(fifo.Blocked());
    }
    // Writing: without a reader an ordinary open for writing blocks; with one, the bytes would
    // vanish into the pipe. Either way the FIFO stays a FIFO.
    {
        FifoGuard fifo(P("fifo"));
        ASSERT_TRUE(fifo.Made());
        EXPECT_EQ(WriteRegularFile(fifo.Path(), "x", 1), HostFileError::NotRegular);
        const int reader = ::open(fifo.Path().c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(WriteRegularFile(fifo.Path(), "x", 1), HostFileError::NotRegular);
        char c;
        EXPECT_LE(::read(reader, &c, 1), 0) << "bytes went into the FIFO";
        ::close(reader);
        EXPECT_FALSE(fifo.Blocked());
        EXPECT_TRUE(fs::is_fifo(fifo.Path()));
    }
    // A folder and a socket are refused as well.
    EXPECT_EQ(WriteRegularFile(dir.string(), "x", 1), HostFileError::NotRegular);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = P("sock");
    if (s >= 0 && sock.size() < sizeof addr.sun_path) {
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::vector<uint8_t> out;
        EXPECT_EQ(ReadRegularFile(sock, 100, out), HostFileError::NotRegular);
        EXPECT_EQ(WriteRegularFile(sock, "x", 1), HostFileError::NotRegular);
    }
    if (s >= 0)
        ::close(s);
}

TEST_F(HostFiles, WritingCreatesOrReplacesAndTruncatesOnlyARegularFile)
{
    EXPECT_EQ(WriteRegularFile(P("new"), "hello", 5), HostFileError::None);
    EXPECT_EQ(Read("new"), "hello");
    EXPECT_EQ(WriteRegularFile(P("new"), "hi", 2), HostFileError::None);
    EXPECT_EQ(Read("new"), "hi");
    EXPECT_EQ(WriteRegularFile(P("no/such/folder"), "x", 1), HostFileError::CannotOpen);
}

TEST_F(HostFiles, OpenAtHonoursNoFollowAndTruncatesAfterTheCheck)
{
    Write("target", "keep me");
    fs::create_symlink(dir / "target", dir / "link");
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(d, 0);
    HostFileError why = HostFileError::None;
    EXPECT_EQ(OpenRegularFileAt(d, "link", O_RDWR | O_TRUNC | O_NOFOLLOW, 0666, &why), -1);
    EXPECT_EQ(Read("target"), "keep me");
    const int fd = OpenRegularFileAt(d, "target", O_RDWR | O_TRUNC | O_NOFOLLOW, 0666, &why);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(why, HostFileError::None);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking mode not restored";
    ::close(fd);
    EXPECT_EQ(Read("target"), "");
    ::close(d);
}

// A disk that fills up in the middle of a save: the old file stays whole, no temporary is left
// beside it, and the reason is the system's.
TEST_F(HostFiles, ASaveThatFailsPartWayKeepsTheOldFile)
{
    const std::string big(200000, 'n');   // past the writer's buffer: written in several steps
    struct Case {
        const char* name;
        size_t size;
        size_t failAfter;
        int err;
    } cases[] = {
        {"NothingFits", 5, 0, ENOSPC},
        {"HalfFits", 10, 5, ENOSPC},
        {"FirstBufferFits", big.size(), 65536, ENOSPC},
        {"AlmostAllFits", big.size(), big.size() - 1, EDQUOT},
        {"DeviceError", big.size(), 100000, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("target", "the old file");
        std::string reason;
        {
            WriteFault fault(c.failAfter, c.err);
            EXPECT_EQ(WriteRegularFile(P("target"), big.data(), c.size, &reason), HostFileError::WriteFailed);
        }
        EXPECT_EQ(reason, std::strerror(c.err));
        EXPECT_EQ(Read("target"), "the old file");
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"target"}) << "a temporary was left";
        // The same save with room to spare goes through.
        EXPECT_EQ(WriteRegularFile(P("target"), big.data(), c.size, &reason), HostFileError::None);
        EXPECT_TRUE(Read("target") == big.substr(0, c.size));
    }
    // A new file that does not fit is not created at all.
    {
        WriteFault fault(3);
        EXPECT_EQ(WriteRegularFile(P("new"), "hello", 5), HostFileError::WriteFailed);
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST_F(HostFiles, AStreamedSaveAppearsOnlyWhenCommitted)
{
    Write("target", "old");
    {
        ReplacementFile file(P("target"));
        ASSERT_TRUE(file.Ok());
        for (int i = 0; i < 1000; ++i)
            EXPECT_TRUE(file.Write("0123456789", 10));
        EXPECT_EQ(Read("target"), "old") << "the target changed before the commit";
        EXPECT_EQ(FolderNames(dir).size(), 2u);
        // Dropped without a commit: as if never begun.
    }
    EXPECT_EQ(Read("target"), "old");
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"target"});
    ReplacementFile file(P("target"));
    EXPECT_TRUE(file.Write("new", 3));
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(Read("target"), "new");
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"target"});
}

TEST_F(HostFiles, ASaveThroughALinkReplacesTheFileItNamesWithItsPermissions)
{
    fs::create_directories(dir / "real");
    Write("real/file", "old");
    ::chmod(P("real/file").c_str(), 0640);
    fs::create_symlink("real/file", dir / "link");
    ASSERT_EQ(WriteRegularFile(P("link"), "new", 3), HostFileError::None);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link"))) << "the link was replaced";
    EXPECT_EQ(Read("real/file"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(P("real/file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderNames(dir / "real"), std::set<std::string>{"file"});
    // A link to a device is refused, the device not opened.
    fs::create_symlink("/dev/null", dir / "null");
    std::string reason;
    EXPECT_EQ(WriteRegularFile(P("null"), "x", 1, &reason), HostFileError::NotRegular);
    EXPECT_EQ(reason, "Not a regular file");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "null")));
}

// The links of a save's target are followed by hand (the temporary goes beside the file a link
// names), yet only as the system itself would follow them: another user's link in a folder with
// the sticky bit that anyone may write, such as /tmp, is refused where the system protects such
// links, and the file it names is left alone; the user's own link there is followed.
TEST_F(HostFiles, LinksInSharedFoldersAreFollowedAsTheSystemFollowsThem)
{
    if (!CanGiveFilesAway())
        GTEST_SKIP() << "only root can make a link that belongs to another user";
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink("../real/file", dir / "shared/theirs");
    ASSERT_EQ(::lchown(P("shared/theirs").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    fs::create_symlink("../real/file", dir / "shared/mine");
    Write("real/file", "old");
    const int fd = ::open(P("shared/theirs").c_str(), O_WRONLY | O_CLOEXEC);
    const bool systemFollows = fd >= 0;
    if (fd >= 0)
        ::close(fd);
    else
        ASSERT_EQ(errno, EACCES);
    std::string reason;
    EXPECT_EQ(WriteRegularFile(P("shared/theirs"), "new", 3, &reason),
              systemFollows ? HostFileError::None : HostFileError::CannotOpen);
    EXPECT_EQ(Read("real/file"), systemFollows ? "new" : "old");
    if (!systemFollows)
        EXPECT_EQ(reason, std::strerror(EACCES));
    EXPECT_EQ(WriteRegularFile(P("shared/mine"), "mine", 4), HostFileError::None);
    EXPECT_EQ(Read("real/file"), "mine");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "shared/theirs")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "shared/mine")));
    EXPECT_EQ(FolderNames(dir / "shared"), (std::set<std::string>{"mine", "theirs"}));
    EXPECT_EQ(FolderNames(dir / "real"), std::set<std::string>{"file"});
}

// A writer killed in the middle leaves its temporary; one that still runs, here or in another
// process, holds a lock on its own, which the sweep must leave alone. Nothing but a name of the
// temporaries' exact form is ever taken for one: not the user's own files named like the target
// with a dot and six letters or digits, nor names one step off the form, though they carry the
// dead writer's pid, nor a folder, link or FIFO of the exact form.
TEST_F(HostFiles, StaleTemporariesAreRemovedAndLiveOnesKept)
{
    Write("pelloran.ini", "settings");
    // All at work at once, so that none of them takes another's temporary for stale.
    WriterProcess running(P("pelloran.ini"), "other");
    ReplacementFile mine(P("pelloran.ini"));
    ASSERT_TRUE(mine.Write("mine", 4));
    WriterProcess killed(P("pelloran.ini"), "half");
    ASSERT_FALSE(running.TemporaryPath().empty());
    ASSERT_FALSE(killed.TemporaryPath().empty());
    const std::string dead = std::to_string(killed.Pid());
    killed.Kill();
    const std::string stale = killed.TemporaryName();
    const std::string marker = ".pelloran-tmp-", random = stale.substr(stale.size() - 6);
    ASSERT_EQ(stale, "pelloran.ini" + marker + dead + "-" + random);
    // Made here, of the exact form under a dead writer's pid: stale as well, whatever its target.
    const std::string madeStale = "game.sna" + marker + dead + "-Zz09aB";
    Write(madeStale.c_str(), "left");

    std::set<std::string> keep = {"pelloran.ini", running.TemporaryName(),
                                  fs::path(mine.TemporaryPath()).filename().string()};
    for (const std::string& name : std::vector<std::string>{
             "pelloran.ini.backup", "pelloran.ini.BACKUP", "pelloran.ini.orig01", "pelloran.ini.saved1",
             "pelloran.ini.202701", "pelloran.ini.Abc123", "emu.ini.backup",
             stale + "x", stale.substr(0, stale.size() - 1), stale.substr(0, stale.size() - 1) + "_",
             "pelloran.ini" + marker + "0" + dead + "-" + random, "pelloran.ini" + marker + "-" + random,
             "pelloran.ini" + marker + dead + "x-" + random, "pelloran.ini.pelloran-tmq-" + dead + "-" + random,
             "pelloran.inipelloran-tmp-" + dead + "-" + random, "pelloran.ini.PELLORAN-TMP-" + dead + "-" + random,
             stale + ".bak", "pelloran.ini" + marker + dead + random, "pelloran.ini" + marker + "99999999999-" + random}) {
        Write(name.c_str(), "keep");
        keep.insert(name);
    }
    const std::string folder = "a" + marker + dead + "-Folder", link = "b" + marker + dead + "-Link00",
                      fifoName = "c" + marker + dead + "-Fifo00";
    fs::create_directory(dir / folder);
    fs::create_symlink(dir / "pelloran.ini", dir / link);
    FifoGuard fifo(P(fifoName.c_str()));
    ASSERT_TRUE(fifo.Made());
    keep.insert({folder, link, fifoName});
    std::set<std::string> all = keep;
    all.insert({stale, madeStale});
    ASSERT_EQ(FolderNames(dir), all);

    RemoveStaleTemporaries(P("pelloran.ini"));

    EXPECT_EQ(FolderNames(dir), keep);
    EXPECT_FALSE(fifo.Blocked());
    EXPECT_EQ(Read("pelloran.ini"), "settings");
    EXPECT_EQ(Read("pelloran.ini.backup"), "keep");
    // Both running writers finish as if nothing had happened.
    EXPECT_TRUE(running.Finish());
    EXPECT_EQ(Read("pelloran.ini"), "other");
    EXPECT_TRUE(mine.Commit());
    EXPECT_EQ(Read("pelloran.ini"), "mine");
}

// Whose writer is gone, by the process named in the temporary's name once its lock is free: a
// killed writer not yet reaped is gone; a process that runs may be a writer in the moment
// before its lock, and its temporary stays; a free lock under this process's own pid is an
// earlier process's (this one's writers hold theirs).
TEST_F(HostFiles, AWriterIsGoneWhenItsLockIsFreeAndItsProcessHasEnded)
{
    Write("game.sna", "old");
    WriterProcess running(P("game.sna"), "running");
    WriterProcess zombie(P("game.sna"), "zombie");
    ASSERT_FALSE(running.TemporaryPath().empty());
    ASSERT_FALSE(zombie.TemporaryPath().empty());
    zombie.Kill(false);
    // Its lock goes with its last descriptor, as the process dies.
    for (int i = 0; i < 500 && fs::exists(zombie.TemporaryPath()); ++i) {
        RemoveStaleTemporaries(P("game.sna"));
        if (fs::exists(zombie.TemporaryPath()))
            ::usleep(2000);
    }
    EXPECT_FALSE(fs::exists(zombie.TemporaryPath())) << "a killed writer awaiting its reaping was taken for live";
    zombie.Reap();
    const std::string runningsName = "game.sna.pelloran-tmp-" + std::to_string(running.Pid()) + "-Unlock";
    const std::string ownName = "game.sna.pelloran-tmp-" + std::to_string(::getpid()) + "-Unlock";
    Write(runningsName.c_str(), "a running process's");
    Write(ownName.c_str(), "an earlier process's");

    RemoveStaleTemporaries(P("game.sna"));

    EXPECT_EQ(FolderNames(dir), (std::set<std::string>{"game.sna", running.TemporaryName(), runningsName}));
    EXPECT_TRUE(running.Finish());
}

// Every save, not only the settings' at start-up, first removes what killed saves left in the
// folder it writes to (a snapshot writer killed in the middle leaves half a megabyte), whatever
// file they were saving; a running writer's temporary and the user's files stay.
TEST_F(HostFiles, EverySaveRemovesWhatKilledSavesLeftInItsFolder)
{
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        Write("game.sna", "old snapshot");
        Write("game.sna.backup", "the user's");
        WriterProcess running(P("game.sna"), "running");
        WriterProcess snapshot(P("game.sna"), std::string(512 * 1024, 's'));
        WriterProcess cartridge(P("game.rom"), std::string(16384, 'c'));
        ASSERT_FALSE(running.TemporaryPath().empty());
        ASSERT_FALSE(snapshot.TemporaryPath().empty());
        ASSERT_FALSE(cartridge.TemporaryPath().empty());
        snapshot.Kill();
        cartridge.Kill();
        ASSERT_EQ(fs::file_size(snapshot.TemporaryPath()), 512u * 1024);

        if (streamed) {
            ReplacementFile file(P("screen.png"));
            EXPECT_TRUE(file.Write("png", 3));
            EXPECT_EQ(FolderNames(dir).count(snapshot.TemporaryName()), 0u) << "not removed when the save began";
            EXPECT_TRUE(file.Commit());
        } else {
            EXPECT_EQ(WriteRegularFile(P("screen.png"), "png", 3), HostFileError::None);
        }

        EXPECT_EQ(FolderNames(dir), (std::set<std::string>{"game.sna", "game.sna.backup", "screen.png",
                                                           running.TemporaryName()}));
        EXPECT_TRUE(running.Finish());
        EXPECT_EQ(Read("game.sna"), "running");
        EXPECT_EQ(Read("game.sna.backup"), "the user's");
        fs::remove(dir / "screen.png");
    }
}

// A folder that a save has read whole is not read whole again by the next; what comes into it
// later must be found all the same: a stale temporary written there, renamed into place or
// linked there, one whose writer was alive at the first save and was killed since (the folder
// itself unchanged), one in a folder made anew at the same path, and one among more new names
// than the system keeps account of between two saves.
TEST_F(HostFiles, WhatComesIntoAFolderAfterASaveIsFoundByTheNext)
{
    const auto save = [&] { return WriteRegularFile(P("saved"), "saved", 5) == HostFileError::None; };
    WriterProcess diesLater(P("saved"), "later");
    ASSERT_FALSE(diesLater.TemporaryPath().empty());
    for (int i = 0; i < 3; ++i) {   // read whole once, then watched
        ASSERT_TRUE(save());
        EXPECT_TRUE(fs::exists(diesLater.TemporaryPath())) << "a running writer's temporary was removed";
    }
    WriterProcess killed(P("saved"), "killed");   // its own sweep sees diesLater still alive
    killed.Kill();
    diesLater.Kill();
    const std::string dead = killed.TemporaryName().substr(killed.TemporaryName().find("-tmp-") + 5);
    const std::string written = "a.pelloran-tmp-" + dead, renamed = "b.pelloran-tmp-" + dead,
                      linked = "c.pelloran-tmp-" + dead;
    Write(written.c_str(), "written");
    Write("prepared", "renamed");
    fs::rename(dir / "prepared", dir / renamed);
    fs::create_directory(dir / "elsewhere");
    Write("elsewhere/file", "linked");
    fs::create_hard_link(dir / "elsewhere/file", dir / linked);
    ASSERT_TRUE(save());
    EXPECT_EQ(FolderNames(dir), (std::set<std::string>{"saved", "elsewhere"}));

    // The folder removed and made again, its stale temporary already in it.
    fs::create_directories(dir / "next");
    ASSERT_EQ(WriteRegularFile(P("next/saved"), "x", 1), HostFileError::None);
    fs::remove_all(dir / "next");
    fs::create_directories(dir / "prepared");
    Write(("prepared/" + written).c_str(), "stale");
    fs::rename(dir / "prepared", dir / "next");
    ASSERT_EQ(WriteRegularFile(P("next/saved"), "x", 1), HostFileError::None);
    EXPECT_EQ(FolderNames(dir / "next"), std::set<std::string>{"saved"});

    // More names than are kept account of: the folder is then read whole.
    size_t queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued > 100000)
        GTEST_SKIP() << "the system keeps account of " << queued << " changes: too many to make here";
    fs::create_directories(dir / "busy");
    ASSERT_EQ(WriteRegularFile(P("busy/saved"), "x", 1), HostFileError::None);
    for (size_t i = 0; i <= queued; ++i)
        Write(("busy/" + std::to_string(i)).c_str(), "");
    Write(("busy/" + written).c_str(), "stale");
    ASSERT_EQ(WriteRegularFile(P("busy/saved"), "x", 1), HostFileError::None);
    EXPECT_FALSE(fs::exists(dir / "busy" / written));
}

// Two instances saving one file over and over, each sweeping the folder as it saves: every save
// succeeds, a reader meanwhile only ever finds one whole save, and nothing is left over.
TEST_F(HostFiles, TwoInstancesSavingOneFileNeverSpoilIt)
{
    const size_t size = 40000;
    Write("shared", std::string(size, 'A'));
    std::fflush(nullptr);
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        savers[i] = ::fork();
        ASSERT_GE(savers[i], 0);
        if (savers[i] == 0) {
            const std::string bytes(size, i ? 'B' : 'A');
            int failed = 0;
            for (int n = 0; n < 150; ++n)
                failed += WriteRegularFile(P("shared"), bytes.data(), bytes.size()) != HostFileError::None;
            ::_exit(failed ? 1 : 0);
        }
    }
    ChildReaper first{savers[0]}, second{savers[1]};
    int spoilt = 0, reads = 0;
    for (int done = 0; done < 2;) {
        const std::string text = Read("shared");
        ++reads;
        if (text.size() != size || text.find_first_not_of(text[0]) != std::string::npos || (text[0] != 'A' && text[0] != 'B'))
            ++spoilt;
        done = 0;
        for (ChildReaper* r : {&first, &second}) {
            int status = 0;
            if (r->pid == 0) {
                ++done;
            } else if (::waitpid(r->pid, &status, WNOHANG) == r->pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
                r->pid = 0;
                ++done;
            }
        }
    }
    EXPECT_EQ(spoilt, 0) << "of " << reads << " reads";
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"shared"});
}

// Where a plain write of the file works but no temporary can be renamed over it, the file is
// written in place: a file the user may write in a folder the user may not (the settings file
// there was never saved again), directly or through a link from a folder the user may write.
// Room for the new bytes is taken first, so that a full disk refuses the save with the file
// whole; a device error after that puts back what was overwritten; neither is reported as a
// success. A file that does not exist yet cannot be made there, as with a plain write.
TEST_F(HostFiles, AWritableFileInAFolderTheUserMayNotWriteIsWrittenInPlace)
{
    const std::string old = "the old file, written long ago";
    const std::string big(200000, 'b');   // past the writer's buffer: written in several steps
    struct Case {
        const char* name;
        const char* path;   // from the test folder
        std::string bytes;
        bool streamed;
        size_t failAfter;   // SIZE_MAX: no fault
        int err;
        HostFileError expected;
        int expectedErrno;
    } cases[] = {
        {"Whole", "locked/file", "the new file", false, SIZE_MAX, 0, HostFileError::None, 0},
        {"Streamed", "locked/file", big, true, SIZE_MAX, 0, HostFileError::None, 0},
        {"Shorter", "locked/file", "new", false, SIZE_MAX, 0, HostFileError::None, 0},
        {"Empty", "locked/file", "", true, SIZE_MAX, 0, HostFileError::None, 0},
        {"ThroughALink", "open/link", "through the link", false, SIZE_MAX, 0, HostFileError::None, 0},
        {"DiskTooFull", "locked/file", big, true, big.size() - old.size() - 1, ENOSPC, HostFileError::WriteFailed,
         ENOSPC},
        {"QuotaTooSmall", "locked/file", old + "!", false, 0, EDQUOT, HostFileError::WriteFailed, EDQUOT},
        {"DeviceErrorHalfWay", "locked/file", big, true, 100000, EIO, HostFileError::WriteFailed, EIO},
        {"DeviceErrorShorter", "locked/file", "new", false, 1, EIO, HostFileError::WriteFailed, EIO},
        {"NewFile", "locked/new", "x", false, SIZE_MAX, 0, HostFileError::CannotOpen, EACCES},
    };
    fs::create_directories(dir / "locked");
    fs::create_directories(dir / "open");
    fs::create_symlink("../locked/file", dir / "open/link");
    fs::permissions(dir / "open", fs::perms::all);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(dir / "locked", fs::perms::owner_all);
        Write("locked/file", old);
        if (::geteuid() == 0)   // root's folder and root's file, which anyone may write
            fs::permissions(dir / "locked/file", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                                     ~fs::perms::others_exec);
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        struct stat before {};
        ASSERT_EQ(::stat(P("locked/file").c_str(), &before), 0);
        const std::string target = P(c.path);
        const int result = RunUnprivileged([&] {
            WriteFault fault(c.failAfter, c.err);
            ReplacementFile file(target);
            bool ok = true;
            if (c.streamed)
                for (size_t at = 0; at < c.bytes.size(); at += 1000)
                    ok = file.Write(c.bytes.data() + at, std::min<size_t>(1000, c.bytes.size() - at)) && ok;
            else
                ok = file.Write(c.bytes.data(), c.bytes.size());
            ok = ok && file.Commit();
            if (ok != (c.expected == HostFileError::None) || file.Error() != c.expected ||
                file.SystemError() != c.expectedErrno) {
                std::fprintf(stderr, "%s: result %d, error %d, \"%s\"\n", c.name, ok, static_cast<int>(file.Error()),
                             file.Reason().c_str());
                return 1;
            }
            return 0;
        });
        ASSERT_NE(result, 200) << "could not drop privileges";
        EXPECT_EQ(result, 0);
        const bool saved = c.expected == HostFileError::None;
        EXPECT_TRUE(Read("locked/file") == (saved ? c.bytes : old)) << "holds " << Read("locked/file").size() << " bytes";
        struct stat after {};
        ASSERT_EQ(::stat(P("locked/file").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(FolderNames(dir / "locked"), std::set<std::string>{"file"});
        EXPECT_EQ(FolderNames(dir / "open"), std::set<std::string>{"link"});
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "open/link")));
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

// Another user's file that anyone may write, in a folder with the sticky bit such as /tmp: a
// temporary can be made there but not renamed over the file, which is then written in place;
// it keeps its owner. The user's own file there is replaced as anywhere else.
TEST_F(HostFiles, AnotherUsersFileInAStickyFolderIsWrittenInPlace)
{
    if (!CanGiveFilesAway())
        GTEST_SKIP() << "only root can make a file that belongs to another user than the one saving";
    fs::create_directories(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    Write("shared/theirs", "their old file");
    fs::permissions(dir / "shared/theirs", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    Write("shared/mine", "my old file");
    ASSERT_EQ(::chown(P("shared/mine").c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
    struct stat theirs {};
    ASSERT_EQ(::stat(P("shared/theirs").c_str(), &theirs), 0);
    const std::string big(150000, 'n');
    const std::string theirsPath = P("shared/theirs"), minePath = P("shared/mine");
    const int result = RunUnprivileged([&] {
        std::string reason;
        int bits = 0;
        if (WriteRegularFile(theirsPath, "their new file", 14, &reason) != HostFileError::None) {
            std::fprintf(stderr, "theirs: %s\n", reason.c_str());
            bits |= 1;
        }
        ReplacementFile file(minePath);
        if (!file.Write(big.data(), big.size()) || !file.Commit()) {
            std::fprintf(stderr, "mine: %s\n", file.Reason().c_str());
            bits |= 2;
        }
        return bits;
    });
    ASSERT_NE(result, 200) << "could not drop privileges";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read("shared/theirs"), "their new file");
    EXPECT_TRUE(Read("shared/mine") == big);
    struct stat after {};
    ASSERT_EQ(::stat(P("shared/theirs").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, theirs.st_ino);
    EXPECT_EQ(after.st_uid, theirs.st_uid);
    EXPECT_EQ(FolderNames(dir / "shared"), (std::set<std::string>{"mine", "theirs"})) << "a temporary was left";
}

// A file mounted on its own over another (a settings file handed to a container): nothing can
// be renamed over it ("Device or resource busy"), and it is written in place, the bytes going to
// the file mounted there. Needs a mount namespace of its own, which the child makes.
TEST_F(HostFiles, AFileMountedOnItsOwnIsWrittenInPlace)
{
    Write("mounted", "the old file");
    Write("target", "the file underneath");
    const std::string mounted = P("mounted"), target = P("target");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Private first, so that the mount never reaches the rest of the system.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(mounted.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(100);
        std::string reason;
        const HostFileError result = WriteRegularFile(target, "the new file", 12, &reason);
        if (result != HostFileError::None)
            std::fprintf(stderr, "%s\n", reason.c_str());
        ::_exit(result == HostFileError::None ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "no mount namespace of its own could be made here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read("mounted"), "the new file");
    EXPECT_EQ(Read("target"), "the file underneath");
    EXPECT_EQ(FolderNames(dir), (std::set<std::string>{"mounted", "target"})) << "a temporary was left";
}

// A name of up to 255 bytes is saved, created, replaced or streamed, though the temporary's
// name adds to it: the temporary then carries the target's name cut short, never inside a UTF-8
// character, and what a killed writer of such a name left is removed by the next save. A name
// of 256 bytes is refused with the system's reason.
TEST_F(HostFiles, NamesUpToTheLongestAreSaved)
{
    std::vector<std::string> names;
    for (size_t length : {249, 250, 251, 252, 253, 254, 255})
        names.push_back(std::string(length - 4, 'n') + ".sna");
    std::string euros;
    while (euros.size() < 255)
        euros += "\xE2\x82\xAC";   // U+20AC, three bytes
    names.push_back(euros);
    names.push_back("\xC3\xA9" + euros.substr(0, 252));   // U+00E9 first, two bytes: 254 in all
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string target = (dir / name).string();
        std::string reason;
        ASSERT_EQ(WriteRegularFile(target, "first", 5, &reason), HostFileError::None) << reason;
        ASSERT_EQ(WriteRegularFile(target, "second", 6, &reason), HostFileError::None) << reason;
        EXPECT_EQ(FileText(target), "second");
        WriterProcess killed(target, "killed");
        killed.Kill();
        const std::string stale = killed.TemporaryName();
        ASSERT_FALSE(stale.empty());
        EXPECT_LE(stale.size(), 255u);
        const size_t stem = stale.find(".pelloran-tmp-");
        ASSERT_NE(stem, std::string::npos);
        EXPECT_EQ(stale.compare(0, stem, name, 0, stem), 0) << "the temporary does not begin with the target's name";
        EXPECT_NE(static_cast<uint8_t>(name[stem]) & 0xC0, 0x80) << "the name was cut inside a character";
        {
            ReplacementFile file(target);
            EXPECT_TRUE(file.Write("third", 5));
            EXPECT_FALSE(fs::exists(dir / stale)) << "the killed writer's temporary stayed";
            EXPECT_TRUE(file.Commit()) << file.Reason();
        }
        EXPECT_EQ(FileText(target), "third");
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{name});
        fs::remove(target);
    }
    std::string reason;
    EXPECT_EQ(WriteRegularFile(P(std::string(256, 'n').c_str()), "x", 1, &reason), HostFileError::CannotOpen);
    EXPECT_EQ(reason, "File name too long");
    EXPECT_TRUE(FolderNames(dir).empty());
}

TEST_F(HostFiles, AStreamedSaveOntoAFifoIsRefusedAtOnce)
{
    FifoGuard fifo(P("fifo"));
    ASSERT_TRUE(fifo.Made());
    ReplacementFile file(fifo.Path());
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.Error(), HostFileError::NotRegular);
    EXPECT_EQ(file.Reason(), "Not a regular file");
    EXPECT_FALSE(fifo.Blocked());
    EXPECT_TRUE(fs::is_fifo(fifo.Path()));
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"fifo"});
}

}  // namespace
