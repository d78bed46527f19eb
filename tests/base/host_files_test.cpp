// Files from outside the program: only regular files are read or written, and nothing waits on a
// FIFO or feeds endlessly from a device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/host_files.h"
#include "tests/support/fifo_guard.h"

namespace fs = std::filesystem;

namespace {

class HostFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("pelloran_host_files_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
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

}  // namespace
