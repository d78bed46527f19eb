// Files from outside the program (ROM images, the USB drive, screenshots, settings) opened so that
// a FIFO, a device or a folder in their place can never block or feed the program endlessly: the
// open never waits, and only a regular file is kept.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class HostFileError : uint8_t {
    None,
    CannotOpen,   // missing, no permission, or the open itself failed
    NotRegular,   // a folder, FIFO, socket or device
    WrongSize,    // not the exact size asked for
    TooLarge,     // larger than the cap given
    ReadFailed,
    WriteFailed,
};

/// Opens `path` for reading: a descriptor of a regular file (blocking mode restored), or -1.
int OpenRegularFileForReading(const std::string& path, HostFileError* why = nullptr);

/// openat(dirFd, name, flags, mode) that never waits on a FIFO or device and keeps only a regular
/// file; O_NONBLOCK is added for the open and taken off again. With O_TRUNC the file is truncated
/// only after it proved regular. -1 on failure.
int OpenRegularFileAt(int dirFd, const char* name, int flags, mode_t mode = 0666, HostFileError* why = nullptr);

/// Reads `path` into dest when it is a regular file of exactly `size` bytes.
HostFileError ReadRegularFileExact(const std::string& path, uint8_t* dest, size_t size);

/// Reads a regular file of at most maxBytes whole.
HostFileError ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out);

/// The reason for a failure in words: "Not a regular file" for a folder, FIFO or device that was
/// refused, otherwise the system's text for `err` (such as "No space left on device").
std::string HostFileErrorText(HostFileError why, int err);

/// A file saved whole or not at all, keeping what the old file had besides its bytes. The rules
/// of the road live in replacement_file.cpp (the route and the rename), temporaries.cpp (their
/// names and locks), kept_attributes.cpp (owner, mode, extended attributes and ACL),
/// in_place_write.cpp and stale_temporaries.cpp (the sweep).
///
/// The bytes go to a new temporary beside the target, named "<target>.pelloran-tmp-<pid>-<six
/// letters or digits>" (the target's name cut short where the whole would be too long); Commit
/// syncs it and renames it over the target. Until then the old file is untouched, and a writer
/// that fails or is dropped removes its temporary. The temporary is its writer's alone (mode
/// 0600) until, just before the rename, it takes the old file's mode, ACL and extended
/// attributes (having its owner and group from the start); a new file gets what a plain write
/// would give it there. A folder, FIFO or device at the target is refused without being opened;
/// a link is followed to the file it names. A live writer holds a lock on its temporary (taken
/// without waiting: a temporary someone else got hold of first is given up for a fresh one),
/// which tells it apart from one left by a writer that was killed; on a file system without
/// locks the writer's pid in the name does. Each writer first removes such stale temporaries
/// from its folder (RemoveStaleTemporaries).
///
/// The file is written in place, as a plain write would, where no temporary could take its
/// place with all it has: a file with more than one name, one whose owner and group or
/// extended attributes a temporary cannot be given, a folder that lets nothing be removed
/// (append-only) or in which the user may not create files, a name too long for any
/// temporary, a file that cannot be renamed over (another user's in a folder with the sticky
/// bit, a file mounted on its own). That happens at Commit, the bytes held until then, and only
/// where the bytes it overwrites can be read back: otherwise the save is refused with the
/// reason and the file is not touched. The room for the new bytes is reserved first, so that a
/// full disk refuses the save with the file whole; a write that fails after that (a device
/// error) puts back what it overwrote, and is reported as failed in any case. Only a crash in
/// the middle of such a write can leave the file part written.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool Ok() const { return m_error == HostFileError::None; }
    /// Appends; false once anything has failed (later writes do nothing).
    bool Write(const void* bytes, size_t size);
    /// Puts the file in the target's place; false, with the temporary removed, on any failure.
    bool Commit();
    /// CannotOpen (neither a temporary nor the file itself could be opened, or the file cannot
    /// be read back to be written in place), NotRegular, ReadFailed (the bytes a write in place
    /// covers could not be read) or WriteFailed, with the system's errno and HostFileErrorText
    /// of both.
    HostFileError Error() const { return m_error; }
    int SystemError() const { return m_errno; }
    std::string Reason() const { return HostFileErrorText(m_error, m_errno); }
    /// The temporary being written; empty when there is none (also when writing in place).
    const std::string& TemporaryPath() const { return m_temp; }

private:
    bool Fail(HostFileError why, int err);
    void DropTemporary();
    bool OpenInPlace();
    bool Send(const uint8_t* bytes, size_t size, int& err);
    bool Put(const uint8_t* bytes, size_t size);
    bool Flush();
    bool CommitInPlace();
    bool CommitInPlaceInstead();
    void CloseFolder();

    std::string m_target;   // links followed
    std::string m_prefix;   // its folder as given, with the '/', or empty
    std::string m_name;     // its name in that folder
    std::string m_tempName, m_temp;
    int m_folder = -1;
    int m_fd = -1;           // the temporary, or the target itself when written in place
    bool m_inPlace = false;
    bool m_exists = false;   // an old file is replaced; its mode and attributes follow
    mode_t m_mode = 0;
    std::vector<std::pair<std::string, std::string>> m_attributes;   // extended attributes, the ACL among them
    size_t m_written = 0;    // bytes gone to the temporary
    HostFileError m_error = HostFileError::None;
    int m_errno = 0;
    std::vector<uint8_t> m_buffer;
};

/// Creates or replaces `path` with `bytes` through a ReplacementFile; on failure the old file is
/// as it was and `reason` (when given) says why.
HostFileError WriteRegularFile(const std::string& path, const void* bytes, size_t size, std::string* reason = nullptr);

/// Removes from the folder of `target` (its links followed) the temporaries that ReplacementFile
/// writers left when they were killed: only names of the temporaries' exact form, and only when
/// their writer is gone; one whose writer still runs, in this or another process, is kept.
void RemoveStaleTemporaries(const std::string& target);

/// For tests: writes of ReplacementFile fail with `err` once `bytes` more bytes have gone out, as
/// on a disk that fills up; SIZE_MAX ends the failure.
void FailReplacementWritesAfter(size_t bytes, int err);

/// For tests: steps of a save whose failures the test machine cannot make for real.
enum class SaveStep : uint8_t {
    Lock,             // flock of a temporary, by its writer or the sweep (ENOLCK: a file system without locks)
    KeepOwner,        // giving the temporary the old file's owner and group
    CopyAttributes,   // giving the temporary the old file's extended attributes and ACL
    ReadBack,         // reading back the bytes a write in place covers
    FolderFlags,      // the folder's flags: any error makes it a folder that lets nothing be removed
};

/// For tests: the next `times` runs of `step` fail with `err`; err 0 ends it.
void FailSaveStep(SaveStep step, int err, int times = 1 << 30);

/// read()/write() to the end, across short transfers and EINTR.
bool ReadFully(int fd, void* dest, size_t size, size_t* got = nullptr);
bool WriteFully(int fd, const void* src, size_t size);
