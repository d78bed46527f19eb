// A save through a temporary keeps what the old file had besides its bytes: who may read it
// (the temporary is private until it takes the old file's mode at the rename), its owner and
// group, its extended attributes and ACL, and all its names. Where the temporary cannot keep all
// of that, the file is written in place. No save waits on another's lock of its temporary, and
// a file system without locks saves all the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/host_files.h"
#include "tests/support/file_attributes.h"
#include "tests/support/save_folder.h"
#include "tests/support/temporary_watcher.h"
#include "tests/support/unprivileged.h"
#include "tests/support/write_fault.h"

namespace fs = std::filesystem;

namespace {

constexpr gid_t kSharedGroup = 54321;   // made up: setgroups takes any number
constexpr uid_t kColleague = 54322, kSaver = 54323;

struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

struct stat Stat(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

/// Whether the user "nobody" may open `path` for reading (as root: the child drops to nobody).
bool NobodyCanRead(const std::string& path)
{
    return RunUnprivileged([&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0 ? 0 : 1;
    }) == 0;
}

class ReplacementFiles : public SaveFolderTest {
protected:
    /// The test folder's new files get a default ACL that lets nobody read and write them; the
    /// folder is opened to all for searching.
    bool GiveFolderADefaultAcl(std::string& why)
    {
        const std::string acl = AclValue({{AclEntry::UserObj, 7},
                                          {AclEntry::User, 6, kUnprivilegedId},
                                          {AclEntry::GroupObj, 4},
                                          {AclEntry::Mask, 6},
                                          {AclEntry::Other, 0}});
        if (!SetAttribute(dir.string(), kDefaultAcl, acl)) {
            why = std::string("no ACLs on this folder's file system: ") + std::strerror(errno);
            return false;
        }
        fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
        return true;
    }
};

// Whatever the old file's mode, the temporary is its writer's alone (0600) while the new bytes
// go into it; only at the rename does it take the old file's mode, or, for a new file, the mode
// a plain write gives under the umask.
TEST_F(ReplacementFiles, ATemporaryIsPrivateUntilItTakesTheOldFilesModeAtTheRename)
{
    const Umask umask(022);
    const std::string big(150000, 'p');   // past the writer's buffer: bytes reach the temporary
    struct Case {
        const char* name;
        int mode;   // -1: no old file
        mode_t expected;
    } cases[] = {
        {"Private", 0600, 0600}, {"Readable", 0644, 0644}, {"GroupShared", 0664, 0664},
        {"Program", 0755, 0755}, {"ReadOnlyForOthers", 0604, 0604}, {"NewFile", -1, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "file");
        if (c.mode >= 0) {
            Write("file", "old");
            ASSERT_EQ(::chmod(P("file").c_str(), static_cast<mode_t>(c.mode)), 0);
        }
        ReplacementFile file(P("file"));
        ASSERT_TRUE(file.Write(big.data(), big.size()));
        ASSERT_FALSE(file.TemporaryPath().empty());
        const struct stat temp = Stat(file.TemporaryPath());
        EXPECT_EQ(temp.st_mode & 07777, 0600u) << "the temporary is open to others while it is written";
        EXPECT_EQ(Attribute(file.TemporaryPath(), kAccessAcl), "<none>");
        if (CanGiveFilesAway()) {
            EXPECT_FALSE(NobodyCanRead(file.TemporaryPath())) << "another user opened the temporary";
        }
        ASSERT_TRUE(file.Commit()) << file.Reason();
        EXPECT_EQ(Stat(P("file")).st_mode & 07777, c.expected);
        EXPECT_TRUE(Read("file") == big);
    }
}

// A user lying in wait for the temporaries (another user, with the folder open to all) never
// gets one open, however early it tries: the temporary is private from its creation.
TEST_F(ReplacementFiles, NoOtherUserOpensATemporaryAsItIsMade)
{
    if (!CanGiveFilesAway())
        GTEST_SKIP() << "needs root: another user must watch the folder";
    Write("secret", "the old secret");
    ASSERT_EQ(::chmod(P("secret").c_str(), 0600), 0);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    TemporaryWatcher watcher(dir.string(), TemporaryWatcher::Act::Open, true);
    ASSERT_TRUE(watcher.Ready());
    for (int i = 0; i < 300; ++i) {
        const std::string bytes = "new secret " + std::to_string(i);
        ASSERT_EQ(WriteRegularFile(P("secret"), bytes.data(), bytes.size()), HostFileError::None);
    }
    const TemporaryWatcher::Result r = watcher.Stop();
    EXPECT_GT(r.seen, 0) << "the watcher saw no temporary";
    EXPECT_EQ(r.opened, 0) << "another user opened " << r.opened << " of " << r.seen << " temporaries"
                           << (watcher.Preempts() ? " (running ahead of the writer)" : "");
    EXPECT_EQ(Stat(P("secret")).st_mode & 07777, 0600u);
}

// A user who opens the new temporary before its writer locks it and holds a lock of their own
// (only the writer itself, or root, still can) does not hold the save up: the writer takes
// another temporary instead of waiting.
TEST_F(ReplacementFiles, ASaveNeverWaitsOnALockOfItsOwnTemporary)
{
    Write("file", "old");
    {
        TemporaryWatcher watcher(dir.string(), TemporaryWatcher::Act::HoldSharedLock, false, 5000);
        ASSERT_TRUE(watcher.Ready());
        std::string reason;
        EXPECT_EQ(WriteRegularFile(P("file"), "new", 3, &reason), HostFileError::None) << reason;
        const TemporaryWatcher::Result r = watcher.Stop();
        if (!r.locked)
            GTEST_SKIP() << "the watcher could not lock a temporary before its writer (it needs real-time "
                            "priority on the writer's processor, which only root has)";
        EXPECT_TRUE(r.heldToEnd) << "the save waited until the lock was let go";
        EXPECT_EQ(Read("file"), "new");
    }
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"file"});
}

// The same with the lock taken by another in the moment, as an injected fault: a fresh
// temporary, the save made, nothing left over.
TEST_F(ReplacementFiles, ATemporaryLockedByAnotherIsGivenUpForAFreshOne)
{
    Write("file", "old");
    for (const int err : {EWOULDBLOCK, EINTR}) {
        SCOPED_TRACE(std::strerror(err));
        StepFault fault(SaveStep::Lock, err, 1);
        std::string reason;
        EXPECT_EQ(WriteRegularFile(P("file"), "new", 3, &reason), HostFileError::None) << reason;
        EXPECT_EQ(Read("file"), "new");
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"file"});
    }
}

// A file system without locks (some network mounts: flock fails with one of these) saves as a
// plain write would; the sweep then tells a live writer's temporary from a dead one's by the
// process its name carries: this process's own live writer and another running process's
// temporaries stay, a killed writer's goes.
TEST_F(ReplacementFiles, ASaveGoesOnWhereTheFileSystemHasNoLocks)
{
    for (const int err : {ENOLCK, EINVAL, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(err));
        StepFault fault(SaveStep::Lock, err);
        Write("file", "old");
        std::string reason;
        EXPECT_EQ(WriteRegularFile(P("file"), "whole", 5, &reason), HostFileError::None) << reason;
        EXPECT_EQ(Read("file"), "whole");
        WriterProcess running(P("file"), "running");
        WriterProcess killed(P("file"), "killed");
        ASSERT_FALSE(running.TemporaryPath().empty());
        ASSERT_FALSE(killed.TemporaryPath().empty());
        killed.Kill();
        ReplacementFile mine(P("file"));
        ASSERT_TRUE(mine.Ok()) << mine.Reason();
        EXPECT_TRUE(mine.Write("mine", 4));
        RemoveStaleTemporaries(P("file"));
        EXPECT_FALSE(fs::exists(killed.TemporaryPath())) << "a killed writer's temporary stayed";
        EXPECT_TRUE(fs::exists(running.TemporaryPath())) << "a running writer's temporary was removed";
        EXPECT_TRUE(fs::exists(mine.TemporaryPath())) << "this process's own writer's temporary was removed";
        EXPECT_TRUE(running.Finish());
        EXPECT_TRUE(mine.Commit()) << mine.Reason();
        EXPECT_EQ(Read("file"), "mine");
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"file"});
    }
}

bool TakesAttributes(const std::string& path, std::string& why)
{
    if (!SetAttribute(path, "user.probe", "1")) {
        why = std::string("no user attributes on this folder's file system: ") + std::strerror(errno);
        return false;
    }
    ::lremovexattr(path.c_str(), "user.probe");
    return true;
}

// A private file that one other user may also read and write (an ACL entry) and that carries
// an attribute of its own: after a save, the same ACL and attribute, the same mode; that user
// keeps the access, and the file's group (to whom the ACL gives nothing) gains none.
TEST_F(ReplacementFiles, ASaveKeepsTheExtendedAttributesAndTheACL)
{
    Write("file", "old");
    std::string why;
    if (!TakesAttributes(P("file"), why))
        GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(P("file").c_str(), 0600), 0);
    const std::string acl = AclValue({{AclEntry::UserObj, 6},
                                      {AclEntry::User, 6, kUnprivilegedId},
                                      {AclEntry::GroupObj, 0},
                                      {AclEntry::Mask, 6},
                                      {AclEntry::Other, 0}});
    const bool acls = SetAttribute(P("file"), kAccessAcl, acl);
    ASSERT_TRUE(SetAttribute(P("file"), "user.comment", "kept"));
    ASSERT_TRUE(SetAttribute(P("file"), "user.empty", ""));
    if (CanGiveFilesAway()) {
        ASSERT_EQ(::chown(P("file").c_str(), 0, kSharedGroup), 0);
    }
    const struct stat before = Stat(P("file"));
    const std::string big(150000, 'a');
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        ReplacementFile file(P("file"));
        ASSERT_TRUE(file.Ok()) << file.Reason();
        if (streamed)
            for (size_t at = 0; at < big.size(); at += 1000)
                EXPECT_TRUE(file.Write(big.data() + at, 1000));
        else
            EXPECT_TRUE(file.Write(big.data(), big.size()));
        ASSERT_TRUE(file.Commit()) << file.Reason();
        EXPECT_TRUE(Read("file") == big);
        const struct stat after = Stat(P("file"));
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(Attribute(P("file"), "user.comment"), "kept");
        EXPECT_EQ(Attribute(P("file"), "user.empty"), "");
        if (!acls)
            continue;
        EXPECT_TRUE(Attribute(P("file"), kAccessAcl) == acl) << "the ACL was not kept";
        if (!CanGiveFilesAway())
            continue;
        const std::string path = P("file");
        EXPECT_EQ(RunUnprivileged([&] {
                      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                      if (fd >= 0)
                          ::close(fd);
                      return fd >= 0 ? 0 : 1;
                  }),
                  0)
            << "the user the ACL names lost access";
        EXPECT_EQ(RunAsUser(kColleague, kSharedGroup, {}, [&] {
                      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                      if (fd >= 0)
                          ::close(fd);
                      return fd >= 0 ? 1 : 0;
                  }),
                  0)
            << "the file's group may now read it";
    }
    if (!acls)
        GTEST_SKIP() << "attributes kept; ACLs not tried: this folder's file system takes none";
}

// A folder with a default ACL: a new file saved there gets what a plain write would give it
// there (the ACL made from the folder's default for mode 0666), and its temporary is private
// all the same while it is written.
TEST_F(ReplacementFiles, ANewFileInAFolderWithADefaultACLGetsWhatAPlainWriteGives)
{
    const Umask umask(022);
    std::string why;
    if (!GiveFolderADefaultAcl(why))
        GTEST_SKIP() << why;
    const int plain = ::open(P("plain").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(plain, 0);
    ::close(plain);
    ReplacementFile file(P("saved"));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_FALSE(file.TemporaryPath().empty());
    EXPECT_EQ(Stat(file.TemporaryPath()).st_mode & 0077, 0u) << "the temporary is open to others";
    if (CanGiveFilesAway()) {
        EXPECT_FALSE(NobodyCanRead(file.TemporaryPath())) << "the user the default ACL names opened the temporary";
    }
    ASSERT_TRUE(file.Commit()) << file.Reason();
    EXPECT_EQ(Stat(P("saved")).st_mode, Stat(P("plain")).st_mode);
    EXPECT_TRUE(Attribute(P("saved"), kAccessAcl) == Attribute(P("plain"), kAccessAcl));
    if (CanGiveFilesAway()) {
        EXPECT_TRUE(NobodyCanRead(P("saved"))) << "the new file did not get the folder's default ACL";
    }
}

// A file without an ACL in a folder whose default ACL names another user: saved, it has no ACL
// still (not the one its temporary was made with there), and that user may not read it.
TEST_F(ReplacementFiles, AFileWithoutAnACLGetsNoneFromItsFolder)
{
    Write("file", "old");
    ASSERT_EQ(::chmod(P("file").c_str(), 0640), 0);
    std::string why;
    if (!GiveFolderADefaultAcl(why))
        GTEST_SKIP() << why;
    std::string reason;
    ASSERT_EQ(WriteRegularFile(P("file"), "new", 3, &reason), HostFileError::None) << reason;
    EXPECT_EQ(Read("file"), "new");
    EXPECT_EQ(Attribute(P("file"), kAccessAcl), "<none>") << "the file got the folder's default ACL";
    EXPECT_EQ(Stat(P("file")).st_mode & 07777, 0640u);
    if (CanGiveFilesAway()) {
        EXPECT_FALSE(NobodyCanRead(P("file"))) << "the user the folder's default ACL names may now read the file";
    }
}

// Where the temporary cannot be given all the old file's attributes (a file system that refuses
// one, no room for them), the file is written in place, which keeps them all.
TEST_F(ReplacementFiles, WhereTheAttributesCannotAllBeCopiedTheFileIsWrittenInPlace)
{
    Write("file", "old");
    std::string why;
    if (!TakesAttributes(P("file"), why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(SetAttribute(P("file"), "user.comment", "kept"));
    for (const int err : {EPERM, ENOTSUP, ENOSPC, EACCES}) {
        SCOPED_TRACE(std::strerror(err));
        const struct stat before = Stat(P("file"));
        {
            StepFault fault(SaveStep::CopyAttributes, err);
            std::string reason;
            const std::string bytes = std::string("saved with ") + std::strerror(err);
            EXPECT_EQ(WriteRegularFile(P("file"), bytes.data(), bytes.size(), &reason), HostFileError::None) << reason;
            EXPECT_EQ(Read("file"), bytes);
        }
        EXPECT_EQ(Stat(P("file")).st_ino, before.st_ino) << "not written in place";
        EXPECT_EQ(Attribute(P("file"), "user.comment"), "kept");
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"file"});
    }
}

// A colleague's file in a folder a group shares (root's folder, open to the group; the file the
// colleague's, writable by the group): saved by another member, it stays the colleague's, of
// the same group; the saver's own file there is saved as anywhere; a file of a group the saver
// is not in keeps that group too.
TEST_F(ReplacementFiles, AFileInAGroupsFolderKeepsItsOwnerAndGroup)
{
    if (!CanGiveFilesAway())
        GTEST_SKIP() << "needs root: the files must belong to users other than the one saving";
    fs::create_directories(dir / "shared");
    ASSERT_EQ(::chown(P("shared").c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(P("shared").c_str(), 0775), 0);
    struct Case {
        const char* name;
        uid_t uid;
        gid_t gid;
        bool sameFile;   // written in place
    } cases[] = {
        {"colleagues", kColleague, kSharedGroup, true},
        {"mine", kSaver, kSharedGroup, false},
        {"other_group", kSaver, 54324, true},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("shared/") + c.name;
        Write(name, "old");
        ASSERT_EQ(::chown(P(name).c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(P(name).c_str(), 0664), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = P(std::string("shared/") + c.name);
        const struct stat before = Stat(path);
        const int result = RunAsUser(kSaver, kSaver, {kSharedGroup}, [&] {
            std::string reason;
            if (WriteRegularFile(path, "new", 3, &reason) == HostFileError::None)
                return 0;
            std::fprintf(stderr, "%s: %s\n", c.name, reason.c_str());
            return 1;
        });
        ASSERT_NE(result, 200) << "could not become the saver";
        EXPECT_EQ(result, 0);
        const struct stat after = Stat(path);
        EXPECT_EQ(after.st_uid, c.uid) << "the file changed hands";
        EXPECT_EQ(after.st_gid, c.gid) << "the file changed group";
        EXPECT_EQ(after.st_mode & 07777, 0664u);
        if (c.sameFile) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(FileText(path), "new");
    }
    EXPECT_EQ(FolderNames(dir / "shared"), (std::set<std::string>{"colleagues", "mine", "other_group"}));
}

// The same where giving the owner back fails as an injected fault: written in place.
TEST_F(ReplacementFiles, WhereTheOwnerCannotBeKeptTheFileIsWrittenInPlace)
{
    Write("file", "old");
    const struct stat before = Stat(P("file"));
    StepFault fault(SaveStep::KeepOwner, EPERM);
    std::string reason;
    EXPECT_EQ(WriteRegularFile(P("file"), "new", 3, &reason), HostFileError::None) << reason;
    EXPECT_EQ(Read("file"), "new");
    EXPECT_EQ(Stat(P("file")).st_ino, before.st_ino) << "not written in place";
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"file"});
}

// A file with two names, saved through either: both show the save, and they stay one file.
TEST_F(ReplacementFiles, AFileWithMoreThanOneNameIsWrittenInPlace)
{
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    Write("a/file", "old");
    fs::create_hard_link(dir / "a/file", dir / "b/other");
    const std::string big(150000, 'l');
    struct Case {
        const char* through;
        std::string bytes;
    } cases[] = {{"a/file", "through the first"}, {"b/other", big}, {"a/file", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.through);
        const struct stat before = Stat(P("a/file"));
        std::string reason;
        EXPECT_EQ(WriteRegularFile(P(c.through), c.bytes.data(), c.bytes.size(), &reason), HostFileError::None)
            << reason;
        EXPECT_TRUE(Read("a/file") == c.bytes);
        EXPECT_TRUE(Read("b/other") == c.bytes) << "the other name kept the old bytes";
        EXPECT_EQ(Stat(P("a/file")).st_ino, before.st_ino);
        EXPECT_EQ(Stat(P("a/file")).st_nlink, 2u);
    }
    EXPECT_EQ(FolderNames(dir / "a"), std::set<std::string>{"file"});
    EXPECT_EQ(FolderNames(dir / "b"), std::set<std::string>{"other"});
}

}  // namespace
