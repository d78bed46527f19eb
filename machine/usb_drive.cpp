/*
 * Turns names given by the emulated program into files and folders of one host directory, held
 * open as a descriptor. A name is split at its slashes and each component is matched against the
 * real folder, which yields a target: the open parent folder, the host name found and the kind of
 * entry. The file operations then take that target and act relative to its parent descriptor, so a
 * target has to be resolved before it can be opened, read, erased or created. Folders are
 * remembered as lists of host names and walked again from the root whenever a descriptor is
 * needed. Enumeration starts from the same walk and shows the entries that have an 8.3 form.
 */
#include "machine/usb_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/host_files.h"

namespace fs = std::filesystem;

// ---- Descriptors -------------------------------------------------------------------------------

UsbFd& UsbFd::operator=(UsbFd&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number, which the
    // system may already have given to another file.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        // Release leaves the source at -1, so exactly one object closes the descriptor.
        fd_ = other.Release();
    }
    return *this;
}

UsbFd::~UsbFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Hands ownership to the caller: the destructor sees -1 afterwards and closes nothing.
int UsbFd::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// ---- Names -------------------------------------------------------------------------------------

bool MakeFat83Name(const char* hostName, char* dest)
{
    // Handled apart because the general path below treats a dot as a separator and would lose
    // both. The literal is 11 characters plus its NUL, hence 12 bytes.
    if (std::strcmp(hostName, "..") == 0) {
        std::memcpy(dest, "..         ", 12);
        return true;
    }
    size_t out = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(hostName);
    // The limit is a position in dest, not a length: 8 ends the name field, 11 the extension
    // field. Only ASCII letters are raised to upper case, whatever the locale; byte 0xFF refuses
    // the whole name. On false, dest may be partly written.
    auto copyPart = [&](size_t limit) {
        while (*p && *p != '.' && out < limit) {
            if (*p == 0xFF)
                return false;
            unsigned char c = *p++;
            if (c >= 'a' && c <= 'z')
                c = static_cast<unsigned char>(c - 'a' + 'A');
            dest[out++] = static_cast<char>(c);
        }
        return true;
    };
    if (!copyPart(8))
        return false;
    if (*p == '.')
        ++p;
    // The blanks put the extension at position 8: "game.bas" becomes "GAME    BAS".
    while (out < 8)
        dest[out++] = ' ';
    // A second dot stops this copy too, so "A.B.C" leaves ".C" over and is refused below.
    if (!copyPart(11))
        return false;
    if (*p)   // characters left over: a name part over 8 or an extension over 3
        return false;
    while (out < 11)
        dest[out++] = ' ';
    dest[11] = 0;
    return true;
}

namespace {

// Only the part before the first dot counts, in either case: "con.txt" and "Com1.bas" are device
// names, "CONSOLE" is not.
bool IsDeviceName(const std::string& component)
{
    std::string base = component.substr(0, component.find('.'));
    for (char& c : base)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    static const char* const s_devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* d : s_devices)
        if (base == d)
            return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '0' && base[3] <= '9';
}

// Folds ASCII letters only; bytes from 0x80 up must be identical, so accented letters in different
// cases do not match.
bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// Drops blanks everywhere, the padding included, so "GAME    BAS" becomes "GAMEBAS". The border
// between name and extension is lost with them: "AB.C" and "A.BC" both give "ABC". That is why
// this comparison ranks last in FindEntry.
std::string WithoutBlanks(const char* fat)
{
    std::string s;
    for (int i = 0; i < 11; ++i)
        if (fat[i] != ' ')
            s += fat[i];
    return s;
}

UsbEntryKind KindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return UsbEntryKind::File;
    if (S_ISDIR(st.st_mode))
        return UsbEntryKind::Folder;
    return UsbEntryKind::Refused;
}

// Any failure of fstatat counts as Missing, not just an absent name. A link is judged as itself,
// never by what it points to, and so comes out as Refused.
UsbEntryKind StatEntry(int dirFd, const std::string& name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return UsbEntryKind::Missing;
    return KindOf(st);
}

/// The host name in folder dirFd that `wanted` stands for, or empty: the exact name first, then
/// a case-blind match, then equal 8.3 forms (with `match`, also without their blanks). Among
/// equals the smallest host name wins, so that the choice does not depend on the folder's order.
std::string FindEntry(int dirFd, const std::string& wanted, UsbMatch match)
{
    struct stat st {};
    // A link or special file also counts as found here; the caller learns its kind from StatEntry
    // and turns it down there.
    if (::fstatat(dirFd, wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return wanted;
    char wantedFat[12];
    const bool hasFat = MakeFat83Name(wanted.c_str(), wantedFat);
    const std::string wantedBare = hasFat ? WithoutBlanks(wantedFat) : std::string();
    // Opening "." gives the listing a descriptor with its own read position, which closedir may
    // close while dirFd stays usable by the caller.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return {};
    }
    // Ranks: 1 case-blind, 2 equal 8.3 form, 3 equal without blanks, 4 no match. The exact name
    // was settled above.
    int bestRank = 4;
    std::string best;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        int rank = 4;
        char fat[12];
        if (EqualsNoCase(name, wanted))
            rank = 1;
        else if (hasFat && MakeFat83Name(name.c_str(), fat))
            rank = std::memcmp(fat, wantedFat, 11) == 0                                       ? 2
                   : match == UsbMatch::IgnoringBlanks && WithoutBlanks(fat) == wantedBare ? 3
                                                                                             : 4;
        // A better rank wins at once, and the smaller name decides a tie. For "game.bas" with
        // "Game.Bas" and "GAME.BAS" present, both rank 1 and "GAME.BAS" is taken, as capitals sort
        // first.
        if (rank < bestRank || (rank == bestRank && rank < 4 && name < best)) {
            bestRank = rank;
            best = name;
        }
    }
    ::closedir(dir);
    return bestRank < 4 ? best : std::string();
}

}  // namespace

// Refusing "/" keeps the name a single component, since callers pass it straight to calls relative
// to the parent folder. The bare dot names are refused first because ".." would otherwise convert
// to an 8.3 form.
bool IsValidNewUsbName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':' || c == '/')
            return false;
    if (IsDeviceName(name))
        return false;
    char fat[12];
    return MakeFat83Name(name.c_str(), fat);
}

// ---- The drive ---------------------------------------------------------------------------------

bool UsbDrive::Mount(const fs::path& root)
{
    // The root itself may be reached through links: it is the user's own setting.
    UsbFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    // The new root is opened before the old one is touched, so a failed mount leaves the present
    // drive working. A successful one closes the old descriptor in the move below.
    if (!fd)
        return false;
    root_ = std::move(fd);
    rootPath_ = root;
    return true;
}

// O_NOFOLLOW guards just the last component of a path, so each folder is opened by its own call.
// The assignment closes the level above once the next is open. With no components the result is a
// fresh descriptor of the root, which the caller may close without harming root_.
UsbFd UsbDrive::OpenFolder(const UsbFolderBlock& folder) const
{
    if (!root_ || !folder.valid)
        return {};
    UsbFd fd(::openat(root_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& c : folder.components) {
        if (!fd)
            return {};
        fd = UsbFd(::openat(fd.Get(), c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    }
    return fd;
}

fs::path UsbDrive::HostPath(const UsbFolderBlock& folder) const
{
    fs::path p = rootPath_;
    for (const std::string& c : folder.components)
        p /= c;
    return p;
}

// With an empty name, as Resolve leaves it after a final "..", the parent itself is the folder.
UsbFolderBlock UsbTarget::Folder() const
{
    UsbFolderBlock f = parent;
    if (!name.empty())
        f.components.push_back(name);
    return f;
}

bool UsbDrive::Resolve(const UsbFolderBlock& start, const std::string& name, UsbMatch match, UsbTarget& out) const
{
    // Clears whatever an earlier call left in the target and closes its parent descriptor.
    out = UsbTarget{};
    if (!Mounted() || !start.valid || name.empty())
        return false;
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t slash = name.find('/', from);
        // Empty pieces are kept on purpose: "/A", "A/" and "A//B" each yield one and are refused
        // in the loop below.
        parts.push_back(name.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    UsbFolderBlock folder = start;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& c = parts[i];
        const bool last = i + 1 == parts.size();
        if (c.empty() || c == ".")
            return false;
        // Stepping up just drops the last name, which is right because the list holds real folders
        // and no links. "GAMES/../X.BAS" from the root still needs GAMES to exist: it is looked
        // up, pushed, popped, and X.BAS is then sought in the root.
        if (c == "..") {
            if (folder.components.empty())
                return false;   // the root has no parent inside the drive
            folder.components.pop_back();
            if (last) {
                out.parent = folder;
                out.parentFd = OpenFolder(folder);
                out.kind = UsbEntryKind::Folder;
                return static_cast<bool>(out.parentFd);
            }
            continue;
        }
        // Walked afresh for each component, so a folder removed or replaced by a link since the
        // last step ends the lookup here.
        UsbFd fd = OpenFolder(folder);
        if (!fd)
            return false;
        // A folder on the way is only ever looked up, never made: the loosest match is safe there.
        const std::string found = FindEntry(fd.Get(), c, last ? match : UsbMatch::IgnoringBlanks);
        if (!last) {
            if (found.empty() || StatEntry(fd.Get(), found) != UsbEntryKind::Folder)
                return false;
            folder.components.push_back(found);
            continue;
        }
        out.parent = folder;
        // A missing name keeps the spelling given, since it may become the name of a new file or
        // folder.
        out.name = found.empty() ? c : found;
        out.kind = found.empty() ? UsbEntryKind::Missing : StatEntry(fd.Get(), found);
        out.parentFd = std::move(fd);
    }
    return true;
}

// ---- Operations, each relative to the descriptor of the folder walked to -----------------------

std::FILE* OpenUsbHostFile(const UsbTarget& target, bool create)
{
    if (!target.parentFd || target.name.empty())
        return nullptr;
    int flags = O_RDWR | O_NOFOLLOW;
    if (create) {
        // The naming rule applies just to names about to be made; an existing regular file is
        // emptied under the name it has. Folders, links and devices are turned down in both modes.
        if (target.kind == UsbEntryKind::Missing ? !IsValidNewUsbName(target.name) : target.kind != UsbEntryKind::File)
            return nullptr;
        flags |= O_CREAT | O_TRUNC;
    } else if (target.kind != UsbEntryKind::File) {
        return nullptr;
    }
    const int fd = OpenRegularFileAt(target.parentFd.Get(), target.name.c_str(), flags, 0666);
    if (fd < 0)
        return nullptr;
    // The stream owns the descriptor from here on. Only when fdopen fails must it be closed by
    // hand.
    std::FILE* f = ::fdopen(fd, "r+b");
    if (!f)
        ::close(fd);
    return f;
}

bool ReadUsbHostFile(const UsbTarget& target, size_t maxBytes, std::vector<uint8_t>& out)
{
    out.clear();
    if (!target.parentFd || target.kind != UsbEntryKind::File)
        return false;
    UsbFd fd(OpenRegularFileAt(target.parentFd.Get(), target.name.c_str(), O_RDONLY | O_NOFOLLOW, 0));
    struct stat st {};
    // The size is taken from the open descriptor and checked before memory is reserved. A file of
    // exactly maxBytes is still accepted.
    if (!fd || ::fstat(fd.Get(), &st) != 0 || static_cast<uintmax_t>(st.st_size) > maxBytes)
        return false;
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A file that became shorter after fstat gives fewer bytes than expected and counts as a
    // failure, so the caller never sees a partly filled buffer.
    if (!ReadFully(fd.Get(), out.data(), out.size(), &got) || got != out.size()) {
        out.clear();
        return false;
    }
    return true;
}

bool EraseUsbHostFile(const UsbTarget& target)
{
    // Should a link have been swapped in since the kind was taken, unlinkat removes the link
    // itself, which lies inside the drive; it never reaches what the link names.
    return target.parentFd && target.kind == UsbEntryKind::File &&
           ::unlinkat(target.parentFd.Get(), target.name.c_str(), 0) == 0;
}

// The parent is opened rather than the folder itself, because unlinkat removes an entry by its
// name in the folder above. An empty list is the root, which has no such entry.
bool RemoveUsbFolder(const UsbDrive& drive, const UsbFolderBlock& folder)
{
    if (!folder.valid || folder.components.empty())
        return false;
    UsbFolderBlock parent = folder;
    parent.components.pop_back();
    const UsbFd fd = drive.OpenFolder(parent);
    // AT_REMOVEDIR takes only an empty folder, never a link.
    return fd && ::unlinkat(fd.Get(), folder.components.back().c_str(), AT_REMOVEDIR) == 0;
}

// mkdirat fails if an entry of that name appeared after the target was resolved, so nothing
// existing is replaced.
bool MakeUsbHostFolder(const UsbTarget& target)
{
    return target.parentFd && target.kind == UsbEntryKind::Missing && IsValidNewUsbName(target.name) &&
           ::mkdirat(target.parentFd.Get(), target.name.c_str(), 0777) == 0;
}

bool QueryHostDiskSpace(int folderFd, uint8_t* result)
{
    struct statvfs vfs {};
    if (folderFd < 0 || ::fstatvfs(folderFd, &vfs) != 0)
        return false;
    // The chip reports 32-bit byte counts in 512-byte sectors; larger drives read as full.
    auto sectors = [](unsigned long long bytes) {
        return static_cast<uint32_t>(std::min<unsigned long long>(bytes, 0xFFFFFFFFull) / 512);
    };
    const uint32_t total = sectors(static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize);
    const uint32_t freeSectors = sectors(static_cast<unsigned long long>(vfs.f_bfree) * vfs.f_frsize);
    result[0] = static_cast<uint8_t>(total);
    result[1] = static_cast<uint8_t>(total >> 8);
    result[2] = static_cast<uint8_t>(total >> 16);
    result[3] = 0;
    for (int i = 0; i < 4; ++i)
        result[4 + i] = static_cast<uint8_t>(freeSectors >> (8 * i));
    result[8] = 0x0C;
    return true;
}

// ---- Enumeration -------------------------------------------------------------------------------

std::unique_ptr<UsbEnumeration> UsbEnumeration::Start(const UsbDrive& drive, const UsbFolderBlock& folder)
{
    UsbFd fd = drive.OpenFolder(folder);
    if (!fd)
        return nullptr;
    std::unique_ptr<UsbEnumeration> e(new UsbEnumeration);
    if (!folder.components.empty()) {
        UsbFolderBlock parent = folder;
        parent.components.pop_back();
        const UsbFd parentFd = drive.OpenFolder(parent);
        // The details for ".." are taken now and delivered by the first Next. If the parent cannot
        // be opened, the listing simply goes without that entry.
        e->parentPending_ = parentFd && ::fstat(parentFd.Get(), &e->parentStat_) == 0;
    }
    DIR* dir = ::fdopendir(fd.Get());
    if (!dir)
        return nullptr;
    // fdopendir takes the descriptor over only on success. Released any earlier it would leak on
    // failure; not released, it would be closed under the running listing.
    fd.Release();
    e->dir_ = dir;
    return e;
}

UsbEnumeration::~UsbEnumeration()
{
    if (dir_)
        ::closedir(static_cast<DIR*>(dir_));
}

bool UsbEnumeration::Next(UsbDirEntry& out)
{
    // The host's own ".." is skipped below, so this is its sole source, and in the root it never
    // appears.
    if (parentPending_) {
        parentPending_ = false;
        out.name = "..";
        MakeFat83Name("..", out.fat);
        out.st = parentStat_;
        return true;
    }
    DIR* dir = static_cast<DIR*>(dir_);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // The conversion writes to out.fat even for names passed over, so out is meaningful only
        // after a true return.
        if (!MakeFat83Name(name.c_str(), out.fat))
            continue;
        if (::fstatat(::dirfd(dir), name.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0 ||
            KindOf(out.st) == UsbEntryKind::Refused)
            continue;
        out.name = name;
        return true;
    }
    return false;
}
