// Writing a file in place, where no temporary can take its place: only where the bytes it
// overwrites can be read back (to be put back should the write fail part-way); otherwise the
// save is refused before a byte of the file is touched. A folder that lets nothing be removed
// (append-only) is written in place without a temporary ever made in it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/host_files.h"
#include "tests/support/file_attributes.h"
#include "tests/support/save_folder.h"
#include "tests/support/unprivileged.h"
#include "tests/support/write_fault.h"

namespace fs = std::filesystem;

namespace {

class InPlaceWrites : public SaveFolderTest {
protected:
    /// An old file of 3,017 bytes.
    static std::string Old()
    {
        std::string s;
        for (int i = 0; s.size() < 3017; ++i)
            s += "old line " + std::to_string(i) + "\n";
        s.resize(3017);
        return s;
    }
};

struct stat Stat(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A file the user may write but not read, in a folder the user may not write: nothing can be
// put back should a write in place fail, so the save is refused with the reason, the file as it
// was, whether or not the write would have failed.
TEST_F(InPlaceWrites, AFileWhoseOldBytesCannotBeReadIsNotWrittenInPlace)
{
    const std::string old = Old(), bytes(3017, 'N');
    fs::create_directories(dir / "locked");
    const std::string target = P("locked/file");
    struct Case {
        const char* name;
        size_t failAfter;
    } cases[] = {{"WriteWouldWork", SIZE_MAX}, {"WriteFailsHalfWay", 1499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(P("locked").c_str(), 0755), 0);
        fs::remove(target);
        Write("locked/file", old);
        // Root's file that others may write but not read; as any other user, the user's own
        // file without its read bit.
        ASSERT_EQ(::chmod(target.c_str(), ::geteuid() == 0 ? 0622 : 0222), 0);
        ASSERT_EQ(::chmod(P("locked").c_str(), 0555), 0);
        const struct stat before = Stat(target);
        const int result = RunUnprivileged([&] {
            WriteFault fault(c.failAfter, EIO);
            ReplacementFile file(target);
            const bool ok = file.Write(bytes.data(), bytes.size()) && file.Commit();
            if (ok || file.Error() != HostFileError::CannotOpen || file.Reason() != std::strerror(EACCES)) {
                std::fprintf(stderr, "%s: result %d, error %d, \"%s\"\n", c.name, ok, static_cast<int>(file.Error()),
                             file.Reason().c_str());
                return 1;
            }
            return 0;
        });
        ASSERT_NE(result, 200) << "could not drop privileges";
        EXPECT_EQ(result, 0) << "the save was not refused";
        ::chmod(target.c_str(), 0600);
        const std::string now = Read("locked/file");
        ::chmod(target.c_str(), before.st_mode & 07777);
        size_t changed = 0;
        for (size_t i = 0; i < std::min(now.size(), old.size()); ++i)
            changed += now[i] != old[i];
        EXPECT_TRUE(now == old) << changed << " of " << old.size() << " bytes changed, " << now.size() << " bytes now";
        EXPECT_TRUE(Stat(target).st_mtim.tv_sec == before.st_mtim.tv_sec && Stat(target).st_mtim.tv_nsec == before.st_mtim.tv_nsec) << "the file was written";
        EXPECT_EQ(FolderNames(dir / "locked"), std::set<std::string>{"file"});
    }
}

// The same file with an attribute of its own, in a folder the user may write: the attribute
// cannot be read (nor so copied to a temporary), so the save would have to go in place, which
// the unreadable bytes forbid: refused, file and attribute as they were.
TEST_F(InPlaceWrites, AnUnreadableFileWithAttributesIsNotReplacedWithoutThem)
{
    Write("file", Old());
    if (!SetAttribute(P("file"), "user.comment", "kept"))
        GTEST_SKIP() << "no user attributes on this folder's file system: " << std::strerror(errno);
    ASSERT_EQ(::chmod(P("file").c_str(), ::geteuid() == 0 ? 0622 : 0222), 0);
    fs::permissions(dir, fs::perms::all);
    const struct stat before = Stat(P("file"));
    const std::string target = P("file");
    const int result = RunUnprivileged([&] {
        std::string reason;
        const HostFileError e = WriteRegularFile(target, "new", 3, &reason);
        if (e == HostFileError::None) {
            std::fprintf(stderr, "saved\n");
            return 1;
        }
        return 0;
    });
    ASSERT_NE(result, 200) << "could not drop privileges";
    EXPECT_EQ(result, 0) << "the save was not refused";
    const struct stat after = Stat(target);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_uid, before.st_uid);
    ::chmod(target.c_str(), 0600);
    EXPECT_EQ(Attribute(target, "user.comment"), "kept");
    EXPECT_TRUE(Read("file") == Old());
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"file"});
}

// The bytes a write in place covers cannot be read back after all (a device error): the save is
// refused with the reason before one of them is overwritten, and no room stays taken.
TEST_F(InPlaceWrites, AFailedReadBackRefusesTheSaveBeforeAByteIsWritten)
{
    fs::create_directories(dir / "other");
    const std::string old = Old(), longer(10000, 'L');
    Write("file", old);
    fs::create_hard_link(dir / "file", dir / "other/name");   // two names: written in place
    for (const std::string& bytes : {std::string("short"), longer}) {
        SCOPED_TRACE(bytes.size());
        {
            StepFault fault(SaveStep::ReadBack, EIO);
            ReplacementFile file(P("file"));
            EXPECT_TRUE(file.Write(bytes.data(), bytes.size()));
            EXPECT_FALSE(file.Commit());
            EXPECT_EQ(file.Error(), HostFileError::ReadFailed);
            EXPECT_EQ(file.Reason(), std::strerror(EIO));
        }
        EXPECT_TRUE(Read("file") == old);
        EXPECT_EQ(fs::file_size(dir / "file"), old.size());
        EXPECT_LE(Stat(P("file")).st_blocks * 512, static_cast<blkcnt_t>(8192)) << "the room reserved stayed taken";
        EXPECT_EQ(FolderNames(dir), (std::set<std::string>{"file", "other"}));
    }
}

// A folder with the append-only flag (chattr +a) takes new files but lets none be removed or
// renamed: each save goes in place without making a temporary, so none is left behind, and a
// new file is made as a plain write makes it.
TEST_F(InPlaceWrites, AnAppendOnlyFolderGetsNoTemporaries)
{
    fs::create_directories(dir / "log");
    Write("log/file", "old");
    if (const int err = SetAppendOnly(P("log"), true))
        GTEST_SKIP() << "cannot make a folder append-only here (" << std::strerror(err)
                     << "; needs root and a file system with the flag)";
    const struct stat before = Stat(P("log/file"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string bytes(100 * 1024, static_cast<char>('a' + i));
        ReplacementFile file(P("log/file"));
        ASSERT_TRUE(file.Ok()) << file.Reason();
        EXPECT_TRUE(file.TemporaryPath().empty());
        for (size_t at = 0; at < bytes.size(); at += 4096)
            EXPECT_TRUE(file.Write(bytes.data() + at, std::min<size_t>(4096, bytes.size() - at)));
        EXPECT_EQ(FolderNames(dir / "log"), std::set<std::string>{"file"});
        EXPECT_TRUE(file.Commit()) << file.Reason();
        EXPECT_TRUE(FileText(P("log/file")) == bytes);
        EXPECT_EQ(Stat(P("log/file")).st_ino, before.st_ino);
    }
    std::string reason;
    EXPECT_EQ(WriteRegularFile(P("log/new"), "new", 3, &reason), HostFileError::None) << reason;
    EXPECT_EQ(FileText(P("log/new")), "new");
    EXPECT_EQ(FolderNames(dir / "log"), (std::set<std::string>{"file", "new"})) << "a temporary was left";
}

// The same decision where the folder's flags say so as an injected fault (a file system whose
// folders cannot be made append-only here).
TEST_F(InPlaceWrites, AFolderThatLetsNothingBeRemovedIsWrittenInPlaceWithoutATemporary)
{
    Write("file", "old");
    const struct stat before = Stat(P("file"));
    StepFault fault(SaveStep::FolderFlags, EPERM);
    ReplacementFile file(P("file"));
    ASSERT_TRUE(file.Ok()) << file.Reason();
    EXPECT_TRUE(file.TemporaryPath().empty()) << "a temporary was made";
    EXPECT_TRUE(file.Write("new", 3));
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"file"});
    EXPECT_TRUE(file.Commit()) << file.Reason();
    EXPECT_EQ(Read("file"), "new");
    EXPECT_EQ(Stat(P("file")).st_ino, before.st_ino);
}

/// Makes the calling child process one that file permissions bind (nobody, as root).
bool DropPrivileges()
{
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 && ::setuid(kUnprivilegedId) == 0);
}

/// A process that holds read locks (flock's shared one and a byte-range one) on a file for at
/// most five seconds, as a reader would to hold a save up.
class ReadLockHolder {
public:
    explicit ReadLockHolder(const std::string& path)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            if (!DropPrivileges())
                ::_exit(2);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct flock range {};
            range.l_type = F_RDLCK;
            range.l_whence = SEEK_SET;
            if (fd < 0 || ::flock(fd, LOCK_SH) != 0 || ::fcntl(fd, F_OFD_SETLK, &range) != 0)
                ::_exit(3);
            if (::write(ready[1], "R", 1) != 1)
                ::_exit(3);
            pollfd wait{release[0], POLLIN, 0};
            const bool released = ::poll(&wait, 1, 5000) == 1;
            // Whether the save was done while the locks were still held.
            const char held = released ? 'H' : 'T';
            ::close(fd);
            ::_exit(::write(ready[1], &held, 1) == 1 ? 0 : 3);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_ready = ready[0];
        m_release = release[1];
        char c = 0;
        m_holding = m_pid > 0 && ::read(m_ready, &c, 1) == 1 && c == 'R';
    }
    ~ReadLockHolder() { Release(); }
    bool Holding() const { return m_holding; }
    /// Lets the locks go; true when they were still held (their five seconds not over).
    bool Release()
    {
        if (m_pid <= 0)
            return false;
        ::close(m_release);
        char c = 0;
        const bool held = ::read(m_ready, &c, 1) == 1 && c == 'H';
        ::close(m_ready);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
        return held;
    }

private:
    pid_t m_pid = 0;
    int m_ready = -1, m_release = -1;
    bool m_holding = false;
};

// A file written in place (one that anyone may write, in a folder the user may not write)
// that another user holds read locks on (flock's shared lock, a byte-range read lock), as
// anyone who may read it can: the save goes on at once, for a read lock is no writer's. Two
// writers in place still take turns: saving one file over and over at the same time, the file
// ends as one whole save.
TEST_F(InPlaceWrites, AReadersLockNeverHoldsASaveInPlaceUp)
{
    fs::create_directories(dir / "locked");
    Write("locked/file", "old");
    ASSERT_EQ(::chmod(P("locked/file").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(P("locked").c_str(), 0555), 0);
    const std::string target = P("locked/file");
    {
        ReadLockHolder reader(target);
        ASSERT_TRUE(reader.Holding());
        const int result = RunUnprivileged([&] {
            std::string reason;
            if (WriteRegularFile(target, "new", 3, &reason) == HostFileError::None)
                return 0;
            std::fprintf(stderr, "%s\n", reason.c_str());
            return 1;
        });
        ASSERT_NE(result, 200) << "could not drop privileges";
        EXPECT_EQ(result, 0) << "the save failed";
        EXPECT_TRUE(reader.Release()) << "the save waited until the reader let its lock go";
        EXPECT_EQ(Read("locked/file"), "new");
    }
    const size_t size = 300000;
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        std::fflush(nullptr);
        savers[i] = ::fork();
        ASSERT_GE(savers[i], 0);
        if (savers[i] == 0) {
            if (!DropPrivileges())
                ::_exit(2);
            const std::string bytes(size, i ? 'B' : 'A');
            int failed = 0;
            for (int n = 0; n < 40; ++n)
                failed += WriteRegularFile(target, bytes.data(), bytes.size()) != HostFileError::None;
            ::_exit(failed ? 1 : 0);
        }
    }
    for (const pid_t saver : savers) {
        int status = 0;
        ASSERT_EQ(::waitpid(saver, &status, 0), saver);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    const std::string text = Read("locked/file");
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(text.find_first_not_of(text.empty() ? 'A' : text[0]), std::string::npos) << "two saves mixed their bytes";
    EXPECT_EQ(FolderNames(dir / "locked"), std::set<std::string>{"file"});
}

}  // namespace
