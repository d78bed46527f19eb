// The Micro Expander's "USB drive": a host folder fenced so that nothing the Z80 program names
// can reach outside it. The root is held open as a directory descriptor; every name is walked
// from it one component at a time with openat and O_NOFOLLOW, and each file operation is made
// relative to the descriptor of the folder walked to. A check and its use are so one step: a
// link swapped in by another process in between is never followed. ".." steps up inside the
// drive and is refused only at its root. Links are neither followed nor listed; only regular
// files and folders are opened or listed, so a FIFO or device never blocks the program.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/// A folder of the drive: the host names of the folders from the root down; empty is the root.
struct UsbFolderBlock {
    std::vector<std::string> components;
    bool valid = false;
};

/// A file descriptor that closes itself.
class UsbFd {
public:
    UsbFd() = default;
    explicit UsbFd(int fd) : fd_(fd) {}
    UsbFd(UsbFd&& other) noexcept : fd_(other.Release()) {}
    UsbFd& operator=(UsbFd&& other) noexcept;
    UsbFd(const UsbFd&) = delete;
    UsbFd& operator=(const UsbFd&) = delete;
    ~UsbFd();
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release();

private:
    int fd_ = -1;
};

enum class UsbEntryKind : uint8_t {
    Missing,
    File,     // a regular file
    Folder,
    Refused,  // a link, FIFO, socket or device: never opened, erased or entered
};

/// A drive name resolved: the folder that holds its last component, open, and that component.
struct UsbTarget {
    UsbFolderBlock parent;
    UsbFd parentFd;
    std::string name;   // the host name (as found, or as given when missing); empty: `parent` itself
    UsbEntryKind kind = UsbEntryKind::Missing;

    /// The folder the name stands for when kind is Folder.
    UsbFolderBlock Folder() const;
};

/// How far a name may stray from the host name it finds. Exact or case-blind matches always
/// count; names whose 8.3 forms are equal count for every command (the listing shows entries by
/// that form); a lookup may also ignore the blanks of the 8.3 form, which the chip's own name
/// rule drops ("GAME    BAS" and "MY FILE.TXT" then find GAME.BAS and "my file.txt"); the folders
/// on the way to a last component are always looked up so.
enum class UsbMatch : uint8_t { Fat83, IgnoringBlanks };

class UsbDrive {
public:
    UsbDrive() = default;
    UsbDrive(const UsbDrive&) = delete;
    UsbDrive& operator=(const UsbDrive&) = delete;

    /// Opens `root` as the drive; false (the drive as it was) when it is not a folder.
    bool Mount(const std::filesystem::path& root);
    bool Mounted() const { return static_cast<bool>(root_); }
    int RootFd() const { return root_.Get(); }

    /// A descriptor of `folder`, walked from the root without following links; invalid when
    /// the folder is gone or is no longer a real folder.
    UsbFd OpenFolder(const UsbFolderBlock& folder) const;

    /// Resolves a drive name (components separated by "/") from `start`. False for a name that
    /// cannot be meant inside the drive (an empty component, ".", ".." at the root, a control
    /// character in a missing last component, ...) or when a folder on the way is missing or not
    /// a real folder. A missing last component is not a failure: kind is then Missing.
    bool Resolve(const UsbFolderBlock& start, const std::string& name, UsbMatch match, UsbTarget& out) const;

    /// The host path of a folder: for diagnostics and tests only, never to reach a file.
    std::filesystem::path HostPath(const UsbFolderBlock& folder) const;

private:
    UsbFd root_;
    std::filesystem::path rootPath_;
};

/// A new host name the Z80 program may create: one 8.3 name, no path, control or device name.
bool IsValidNewUsbName(const std::string& name);

/// Opens the regular file `target` names for reading and writing (create: created or emptied).
std::FILE* OpenUsbHostFile(const UsbTarget& target, bool create);
/// Reads the regular file `target` names whole when it is at most maxBytes long.
bool ReadUsbHostFile(const UsbTarget& target, size_t maxBytes, std::vector<uint8_t>& out);
/// Erases the regular file `target` names.
bool EraseUsbHostFile(const UsbTarget& target);
/// Removes `folder` when it is empty; never the root.
bool RemoveUsbFolder(const UsbDrive& drive, const UsbFolderBlock& folder);
/// Creates the folder `target` names.
bool MakeUsbHostFolder(const UsbTarget& target);

/// Free and total space of the drive as the 9-byte DISK_QUERY result.
bool QueryHostDiskSpace(int folderFd, uint8_t* result);
/// Host name to the 11-character directory form plus NUL; false when it does not fit.
bool MakeFat83Name(const char* hostName, char* dest);

struct UsbDirEntry {
    std::string name;
    char fat[12];
    struct stat st;
};

/// The entries of one folder: files and folders whose names convert to 8.3, and ".." first in
/// a sub-folder. Links and special files are passed over.
class UsbEnumeration {
public:
    static std::unique_ptr<UsbEnumeration> Start(const UsbDrive& drive, const UsbFolderBlock& folder);
    ~UsbEnumeration();
    UsbEnumeration(const UsbEnumeration&) = delete;
    UsbEnumeration& operator=(const UsbEnumeration&) = delete;
    /// False at the end.
    bool Next(UsbDirEntry& out);

private:
    UsbEnumeration() = default;
    void* dir_ = nullptr;   // DIR*
    bool parentPending_ = false;
    struct stat parentStat_ {};
};
