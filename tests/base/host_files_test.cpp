// Files from outside the program: only regular files are read or written, and nothing waits on a
// FIFO or feeds endlessly from a device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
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
    void TearDown() override { fs::remove_all(dir); }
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

// A writer killed in the middle leaves its temporary; one that still runs, here or in another
// process, holds a lock on its own, which the sweep must leave alone.
TEST_F(HostFiles, StaleTemporariesAreRemovedAndLiveOnesKept)
{
    Write("pelloran.ini", "settings");
    std::fflush(nullptr);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        auto* file = new ReplacementFile(P("pelloran.ini"));   // never destroyed: the process dies
        file->Write("half", 4);
        ::_exit(file->Ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A writer of another process that is still at work.
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::close(finish[1]);   // a test that gives up early ends the wait below
        ReplacementFile file(P("pelloran.ini"));
        file.Write("other", 5);
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
        n = ::read(finish[0], &c, 1);
        ::_exit(file.Commit() ? 0 : 1);
    }
    ChildReaper reaper{running};
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::set<std::string> before = FolderNames(dir);
    ASSERT_EQ(before.size(), 3u);
    // A writer of this process, and names the sweep must not take for temporaries.
    ReplacementFile mine(P("pelloran.ini"));
    ASSERT_TRUE(mine.Write("mine", 4));
    for (const char* keep : {"pelloran.ini.bak", "pelloran.ini.abc", "pelloran.ini.abcdefg", "pelloran.ini.ab-cde",
                             "other.ini.Abc123", "pelloran.iniXAbc123"})
        Write(keep, "keep");
    fs::create_directory(dir / "pelloran.ini.Folder");
    fs::create_symlink(dir / "pelloran.ini", dir / "pelloran.ini.Link00");
    const std::set<std::string> all = FolderNames(dir);

    RemoveStaleTemporaries(P("pelloran.ini"));

    std::set<std::string> expected = all;
    for (const std::string& name : before)
        if (name != "pelloran.ini")
            expected.erase(name);
    std::set<std::string> after = FolderNames(dir);
    // Exactly one of the two other processes' temporaries (the killed one's) is gone.
    EXPECT_EQ(all.size() - after.size(), 1u);
    size_t kept = 0;
    for (const std::string& name : before)
        kept += after.count(name);
    EXPECT_EQ(kept, 2u) << "the settings file and the running writer's temporary stay";
    EXPECT_TRUE(after.count(mine.TemporaryPath().substr(dir.string().size() + 1)));
    for (const std::string& name : expected)
        EXPECT_TRUE(after.count(name)) << name;
    EXPECT_EQ(Read("pelloran.ini"), "settings");

    // Both running writers finish as if nothing had happened.
    c = 1;
    ASSERT_EQ(::write(finish[1], &c, 1), 1);
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    reaper.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read("pelloran.ini"), "other");
    EXPECT_TRUE(mine.Commit());
    EXPECT_EQ(Read("pelloran.ini"), "mine");
    for (int fd : {ready[0], ready[1], finish[0], finish[1]})
        ::close(fd);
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
