/*
 * Emulates a file-manager chip that a Z80 program drives through a command port and a data port.
 * WriteUsbCommand selects a command and runs it at once if it needs no parameter; WriteUsbData
 * collects parameters and runs the rest; ReadUsbData hands results back. The state between port
 * accesses lives in the UsbState behind g_usbState, whose data, length and index serve as one
 * buffer for both directions. A drive must be mounted before names can be used. A cartridge file
 * is only queued when opened, and ApplyPendingUsbCartridge installs it later.
 */
#include "machine/usb.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include "base/commands.h"
#include "base/host.h"
#include "base/host_files.h"
#include "base/message_table.h"
#include "base/options.h"
#include "machine/cartridge.h"
#include "machine/clock.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"

namespace fs = std::filesystem;

UsbState* g_usbState = nullptr;

// The enumeration is ended by hand because members are destroyed in reverse order of declaration:
// drive would go before enumeration, which was started from it.
UsbState::~UsbState()
{
    if (file)
        std::fclose(file);
    enumeration.reset();
}

// ---- Results -------------------------------------------------------------------------------

static inline void Succeed(UsbState& u, uint8_t status)
{
    u.status = status;
    u.portStatus = USB_PORT_READY;
}

// Also serves where no result is to be announced: WR_REQ_DATA ends with USB_CMD_RET_SUCCESS and a
// port status of 0.
static inline void Fail(UsbState& u, uint8_t status)
{
    u.status = status;
    u.portStatus = 0;
}

// The chip's numbers are little-endian.
static void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

static void PutLe32(uint8_t* p, uint32_t v)
{
    // PutLe16 stores just the low 16 bits, so v needs no mask: 0x00012345 is stored as 45 23 01
    // 00.
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

static void CloseUsbFile(UsbState& u)
{
    if (u.file) {
        std::fclose(u.file);
        u.file = nullptr;
    }
}

static void EndUsbEnumeration(UsbState& u) { u.enumeration.reset(); }

// ---- Names --------------------------------------------------------------------------------------

// The host name of the chip's name: up to the first blank, then what follows the blanks up to
// the next blank; a final "." is dropped ("GAME    .BAS" and "GAME.BAS" name the same file).
static std::string UsbHostName(const char* name)
{
    std::string host;
    const char* p = name;
    while (*p && *p != ' ')
        host += *p++;
    while (*p == ' ')
        ++p;
    while (*p && *p != ' ')
        host += *p++;
    // ".." (alone or as the last component) is the parent folder, not a name with a final ".".
    const bool parent = host == ".." || (host.size() > 2 && host.compare(host.size() - 3, 3, "/..") == 0);
    // A lone "." becomes an empty name here, which FILE_OPEN answers as the current folder.
    if (!host.empty() && host.back() == '.' && !parent)
        host.pop_back();
    return host;
}

// Name handling shared by FILE_OPEN, FILE_CREATE, FILE_ERASE and DIR_CREATE; false without a
// mounted drive.
static bool TakeUsbName(UsbState& u, std::string& hostName)
{
    if (!u.mounted.valid) {
        Fail(u, USB_CMD_RET_ABORT);
        return false;
    }
    const char* name = u.name;
    // A leading slash moves the current folder back to the mounted one, and the move stays in
    // force for later commands even if this one fails. "/" alone leaves an empty name.
    if (name[0] == '/') {
        u.current = u.mounted;
        ++name;
    }
    hostName = UsbHostName(name);
    return true;
}

// ---- Special files: cartridges and music named by the Z80 program -----------------------------

bool g_usbCartridgePending = false;
static std::vector<uint8_t> s_pendingCartridge;

enum class CartridgeFile { Ok, Unreadable, WrongLength };

static CartridgeFile CartridgeSize(size_t size)
{
    return size == 0x2000 || size == 0x4000 ? CartridgeFile::Ok : CartridgeFile::WrongLength;
}

// A cartridge comes whole, an 8 KB or a 16 KB image from a regular file, or not at all.
static CartridgeFile ReadCartridgeFile(const fs::path& path, std::vector<uint8_t>& image)
{
    // The 16 KB limit makes a larger file come back as TooLarge, which is reported as a wrong
    // length and not as an unreadable file.
    switch (ReadRegularFile(path.string(), 0x4000, image)) {
    case HostFileError::None:
        return CartridgeSize(image.size());
    case HostFileError::TooLarge:
        return CartridgeFile::WrongLength;
    default:
        return CartridgeFile::Unreadable;
    }
}

// Reads and checks the whole image before touching the queue, so a refused file leaves an earlier
// request in place; an accepted one replaces it.
bool RequestUsbCartridge(const UsbTarget& target)
{
    std::vector<uint8_t> image;
    if (!ReadUsbHostFile(target, 0x4000, image) || CartridgeSize(image.size()) != CartridgeFile::Ok)
        return false;
    s_pendingCartridge = std::move(image);
    g_usbCartridgePending = true;
    return true;
}

void ApplyPendingUsbCartridge()
{
    if (!g_usbCartridgePending)
        return;
    g_usbCartridgePending = false;
    if (s_pendingCartridge.empty())
        return;
    InstallCartridgeImage(s_pendingCartridge.data(), static_cast<uint32_t>(s_pendingCartridge.size()));
    g_cartridgeLoaded = 1;
    Host().SetCommandEnabled(CMD_VIEW_CARTRIDGE, true);
    g_z80Regs.PC = 0;
    s_pendingCartridge.clear();
}

// The last three characters are taken as the extension, and a dot is put in if the rest has none:
// "GAMEbin" and "GAME.BIN" both give "GAME.BIN". A cartridge is queued and leaves the state's file
// null; a music file is opened there for the byte commands.
int OpenUsbSpecialFile(const char* name, const UsbFolderBlock& folder)
{
    const size_t length = std::strlen(name);
    if (length < 3)   // no extension to know it by: the drive opens it as an ordinary file
        return 0;
    std::string extension(name + length - 3);
    for (char& c : extension)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    const std::string stem(name, length - 3);
    const std::string fileName =
        stem.find('.') != std::string::npos ? stem + extension : stem + "." + extension;
    if (fileName.size() < 4 || !g_usbState)
        return 0;
    const std::string type = fileName.substr(fileName.size() - 4);
    const bool cartridge = type == ".BIN" || type == ".ROM";
    const bool music = type == ".PT3";
    if (!cartridge && !music)
        return 0;
    UsbTarget target;
    if (!g_usbState->drive.Resolve(folder, fileName, UsbMatch::Fat83, target) || target.kind != UsbEntryKind::File)
        return 0;
    if (cartridge)
        return RequestUsbCartridge(target) ? 1 : 0;
    g_usbState->file = OpenUsbHostFile(target, false);
    return 1;
}

// ---- Commands ---------------------------------------------------------------------------------

// The drive's root as an absolute host path; a relative setting is taken beside the program.
static fs::path UsbRootPath(const UsbState& u)
{
    if (u.root.empty())
        return fs::path();
    fs::path root(u.root);
    if (root.is_relative() && fs::path(g_programFolder).is_absolute())
        root = fs::path(g_programFolder) / root;
    // An empty path tells the callers that there is no usable root: the setting is empty, or it is
    // still relative because the program folder is relative too.
    return root.is_absolute() ? root : fs::path();
}

static bool QueryUsbRootSpace(UsbState& u)
{
    if (u.drive.Mounted())
        return QueryHostDiskSpace(u.drive.RootFd(), u.data);
    const fs::path root = UsbRootPath(u);
    if (root.empty())
        return false;
    const UsbFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    return fd && QueryHostDiskSpace(fd.Get(), u.data);
}

static void MountUsbDrive(UsbState& u)
{
    u.remaining = 0;
    EndUsbEnumeration(u);
    CloseUsbFile(u);
    if (u.mode == 6) {
        const fs::path root = UsbRootPath(u);
        if (!root.empty() && u.drive.Mount(root)) {
            u.mounted.components.clear();
            u.mounted.valid = true;
        }
    } else if (u.mode == 3 && !u.sdFolder.empty() && u.current.valid) {
        UsbTarget target;
        if (u.drive.Resolve(u.current, u.sdFolder, UsbMatch::Fat83, target) && target.kind == UsbEntryKind::Folder)
            u.mounted = target.Folder();
    }
    if (!u.mounted.valid) {
        Fail(u, USB_INT_DISK_ERR);
        return;
    }
    if (!u.current.valid)
        u.current = u.mounted;
    static const char s_inquiry[] = "RAZUDADORIZER IVOVUDAV  0136";
    std::memset(u.data, 0, 8);
    std::memcpy(u.data + 8, s_inquiry, 28);
    u.length = 36;
    Succeed(u, USB_INT_SUCCESS);
}

// Compares the 11 bytes of the directory form position by position, each '*' standing for one
// character. An empty pattern matches nothing.
static bool MatchUsbPattern(const char* fat, const char* pattern)
{
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '*' && pattern[i] != fat[i])
            return false;
    return pattern[0] != 0;
}

// Each call resumes the running enumeration and delivers one matching entry as a 32-byte FAT
// directory record, passing over those that do not match. When none is left, or no enumeration is
// running, the result is USB_ERR_MISS_FILE, which marks the end of the listing.
static void NextUsbEnumerationEntry(UsbState& u)
{
    UsbDirEntry entry;
    while (u.enumeration && u.enumeration->Next(entry)) {
        if (!MatchUsbPattern(entry.fat, u.pattern))
            continue;
        const struct stat& st = entry.st;
        std::memset(u.data, 0, 32);
        std::memcpy(u.data, entry.fat, 11);
        const bool folder = S_ISDIR(st.st_mode);
        uint8_t attributes = folder ? 0x10 : 0x20;   // directory / archive
        if (!(st.st_mode & S_IWUSR))
            attributes |= 0x01;                       // read-only
        u.data[11] = attributes;
        std::tm local{};
        localtime_r(&st.st_mtime, &local);
        // Hours start at bit 11 and minutes at bit 5, with the seconds left at 0: 13:45 gives 13 *
        // 2048 + 45 * 32 = 28064.
        PutLe16(u.data + 22, static_cast<uint32_t>(local.tm_hour * 2048 + local.tm_min * 32));
        // FAT counts years from 1980, so earlier ones are held at 0. Year 44, month 3, day 5 is
        // stored as 44 * 512 + 3 * 32 + 5 = 22629.
        const int year = std::max(local.tm_year + 1900 - 1980, 0);
        PutLe16(u.data + 24, static_cast<uint32_t>(year * 512 + (local.tm_mon + 1) * 32 + local.tm_mday));
        const uint32_t size = folder ? 0 : static_cast<uint32_t>(st.st_size);
        PutLe32(u.data + 28, size);
        u.length = 32;
        Succeed(u, USB_INT_DISK_READ);
        return;
    }
    EndUsbEnumeration(u);
    Fail(u, USB_ERR_MISS_FILE);
}

static void StartUsbEnumeration(UsbState& u, const std::string& hostName)
{
    EndUsbEnumeration(u);
    u.enumeration = UsbEnumeration::Start(u.drive, u.current);
    char pattern[12];
    // A name that MakeFat83Name refuses leaves the pattern empty, so the first search already ends
    // in USB_ERR_MISS_FILE.
    if (!MakeFat83Name(hostName.c_str(), pattern))
        pattern[0] = 0;
    std::memset(u.pattern, 0, sizeof u.pattern);
    std::memcpy(u.pattern, pattern, pattern[0] ? 11 : 0);
    // Everything from the first '*' on becomes '*', extension included: "A*      BAS" turns into
    // "A**********" and matches any extension.
    if (char* star = static_cast<char*>(std::memchr(u.pattern, '*', 11)))
        std::memset(star, '*', static_cast<size_t>(u.pattern + 11 - star));
    NextUsbEnumerationEntry(u);
}

// The name decides what happens: an empty one selects the current folder, a wildcard starts an
// enumeration, a folder becomes the current one, and anything else that resolves is tried as a
// file. A file already open is closed only in that last case, so listing or changing folders
// leaves it open.
static void OpenUsbFile(UsbState& u)
{
    std::string hostName;
    if (!TakeUsbName(u, hostName))
        return;
    if (hostName.empty()) {
        u.folderFlag = 1;
        Succeed(u, USB_ERR_OPEN_DIR);
        return;
    }
    if (hostName.find_first_of("*?") != std::string::npos) {
        StartUsbEnumeration(u, hostName);
        return;
    }
    // A name may be given as the listing shows it: the chip's name rule drops its blanks.
    UsbTarget target;
    if (!u.drive.Resolve(u.current, hostName, UsbMatch::IgnoringBlanks, target)) {
        Fail(u, USB_ERR_MISS_FILE);
        return;
    }
    if (target.kind == UsbEntryKind::Folder) {
        u.current = target.Folder();
        u.folderFlag = 1;
        Succeed(u, USB_ERR_OPEN_DIR);
        return;
    }
    // Closed before the new attempt, so that a non-null file below can only be the one just
    // opened.
    CloseUsbFile(u);
    // The last component need not exist: the special-file hook may know it under a repaired name.
    const bool handled = OpenUsbSpecialFile(target.name.c_str(), target.parent) != 0;
    if (!handled && target.kind == UsbEntryKind::File)
        u.file = OpenUsbHostFile(target, false);
    // A queued cartridge leaves file null, so the pending flag has to count as success beside it.
    if (u.file || (handled && g_usbCartridgePending)) {
        u.folderFlag = 0;
        Succeed(u, USB_INT_SUCCESS);
    } else {
        Fail(u, USB_ERR_MISS_FILE);
    }
}

// The name of FILE_CREATE and DIR_CREATE resolved; false (with the failure status set) without a
// mount or for an empty or refused name.
static bool TakeUsbNewName(UsbState& u, UsbTarget& target)
{
    std::string hostName;
    if (!TakeUsbName(u, hostName))
        return false;
    if (hostName.empty() || !u.drive.Resolve(u.current, hostName, UsbMatch::Fat83, target)) {
        Fail(u, USB_ERR_MISS_FILE);
        return false;
    }
    return true;
}

static void CreateUsbFile(UsbState& u)
{
    UsbTarget target;
    if (!TakeUsbNewName(u, target))
        return;
    CloseUsbFile(u);
    u.file = OpenUsbHostFile(target, true);
    if (u.file)
        Succeed(u, USB_INT_SUCCESS);
    else
        Fail(u, USB_ERR_MISS_FILE);
}

static void EraseUsbFile(UsbState& u)
{
    std::string hostName;
    if (!TakeUsbName(u, hostName))
        return;
    if (hostName.empty()) {
        Fail(u, USB_ERR_MISS_FILE);
        return;
    }
    CloseUsbFile(u);
    bool ok = false;
    // folderFlag is set when FILE_OPEN lands on a folder and cleared by a SET_FILE_NAME byte.
    // Opening a folder and erasing right away therefore removes that folder, while sending a name
    // in between erases a file.
    if (!u.folderFlag) {
        UsbTarget target;
        ok = u.drive.Resolve(u.current, hostName, UsbMatch::Fat83, target) && EraseUsbHostFile(target);
    } else if (u.current.valid && !u.current.components.empty()) {
        // Only an empty folder goes, and never the drive's root.
        EndUsbEnumeration(u);
        ok = RemoveUsbFolder(u.drive, u.current);
    }
    if (ok)
        Succeed(u, USB_INT_SUCCESS);
    else
        Fail(u, USB_ERR_MISS_FILE);
}

static void CreateUsbFolder(UsbState& u)
{
    UsbTarget target;
    if (!TakeUsbNewName(u, target))
        return;
    if (target.kind == UsbEntryKind::File || target.kind == UsbEntryKind::Refused) {
        Fail(u, USB_ERR_FOUND_NAME);
        return;
    }
    if (target.kind == UsbEntryKind::Folder || MakeUsbHostFolder(target)) {
        u.current = target.Folder();
        Succeed(u, USB_INT_SUCCESS);
    } else {
        Fail(u, USB_ERR_MISS_FILE);
    }
}

// Moves at most 255 bytes per call, the size of data, so the count fits length. A request of 600
// gives 255, 255 and 90 bytes with USB_INT_DISK_READ; the next BYTE_RD_GO finds nothing left and
// answers USB_INT_SUCCESS with length 0. The end of the file ends the transfer the same way.
static void ReadUsbChunk(UsbState& u)
{
    const size_t wanted = std::min<size_t>(u.remaining, sizeof u.data);
    if (!u.file) {
        u.length = 0;
        Fail(u, USB_CMD_RET_ABORT);
        return;
    }
    std::fseek(u.file, 0, SEEK_CUR);   // a read may follow a write on the same stream
    const size_t got = wanted ? std::fread(u.data, 1, wanted, u.file) : 0;
    // A short read is an error only if the stream says so. The error flag is sticky, and clearing
    // it keeps a later end of file from looking like an error.
    if (got < wanted && std::ferror(u.file)) {
        std::clearerr(u.file);
        u.length = 0;
        Fail(u, USB_CMD_RET_ABORT);
        return;
    }
    u.remaining = static_cast<uint16_t>(u.remaining - got);
    u.length = static_cast<uint8_t>(got);
    Succeed(u, (wanted && got) ? USB_INT_DISK_READ : USB_INT_SUCCESS);
}

// Writes the length bytes held in data, then announces how many the next chunk takes. For 600
// bytes length goes 255, 255, 90, and USB_INT_SUCCESS follows the last chunk.
static void WriteUsbChunk(UsbState& u)
{
    bool ok = false;
    if (u.file) {
        std::fseek(u.file, 0, SEEK_CUR);   // a write may follow a read on the same stream
        // Flushed for each chunk, so a host write error shows in this chunk's status and not in a
        // later one.
        ok = std::fwrite(u.data, 1, u.length, u.file) == u.length && std::fflush(u.file) == 0;
    }
    if (!ok) {
        u.length = 0;
        Fail(u, USB_CMD_RET_ABORT);
        return;
    }
    u.remaining = static_cast<uint16_t>(u.remaining > u.length ? u.remaining - u.length : 0);
    u.length = 0;
    u.portStatus = USB_PORT_READY;
    if (u.remaining) {
        u.length = static_cast<uint8_t>(std::min<uint32_t>(u.remaining, sizeof u.data));
        u.status = USB_INT_DISK_WRITE;
    } else {
        u.status = USB_INT_SUCCESS;
    }
}

// Works in two passes: the first sets up index or rejects the code, the second runs the commands
// that take no parameter. A rejected code leaves command as it was, so the data port goes on
// serving the previous one.
void WriteUsbCommand(uint8_t value)
{
    if (!g_usbState)
        return;
    UsbState& u = *g_usbState;
    u.portStatus = 0;
    if (u.command == USB_CHECK_EXIST)
        u.data[0] = static_cast<uint8_t>(~value);
    switch (value) {
    case USB_GET_IC_VER:
    case USB_CHECK_EXIST:
    case USB_GET_FILE_SIZE:
    case USB_SET_FILE_SIZE:
    case USB_SET_USB_MODE:
    case USB_GET_STATUS:
    case USB_FILE_CLOSE:
        break;
    case USB_RD_USB_DATA0:
    case USB_WR_REQ_DATA:
        // Both commands hand over the length before any data byte passes; ReadUsbData turns 0xFF
        // into 0 when it has done so.
        u.index = 0xFF;
        break;
    case USB_SET_FILE_NAME:
    case USB_BYTE_LOCATE:
    case USB_BYTE_READ:
    case USB_BYTE_WRITE:
        u.index = 0;
        if (value == USB_SET_FILE_NAME) {
            u.name[0] = 0;
        }
        break;
    case USB_DISK_MOUNT:
    case USB_FILE_OPEN:
    case USB_FILE_ENUM_GO:
    case USB_FILE_CREATE:
    case USB_FILE_ERASE:
    case USB_BYTE_RD_GO:
    case USB_BYTE_WR_GO:
    case USB_DISK_CAPACITY:
    case USB_DISK_QUERY:
    case USB_DIR_CREATE:
        break;
    default:   // 0, above 0x40 and every code the chip here does not answer
        u.status = USB_CMD_RET_ABORT;
        return;
    }
    u.command = value;
    switch (value) {
    case USB_DISK_MOUNT: MountUsbDrive(u); break;
    case USB_FILE_OPEN: OpenUsbFile(u); break;
    case USB_FILE_ENUM_GO: NextUsbEnumerationEntry(u); break;
    case USB_FILE_CREATE: CreateUsbFile(u); break;
    case USB_FILE_ERASE: EraseUsbFile(u); break;
    case USB_BYTE_RD_GO: ReadUsbChunk(u); break;
    case USB_BYTE_WR_GO: WriteUsbChunk(u); break;
    case USB_DIR_CREATE: CreateUsbFolder(u); break;
    case USB_DISK_CAPACITY:
    case USB_DISK_QUERY:
        if (QueryUsbRootSpace(u)) {
            u.length = value == USB_DISK_CAPACITY ? 4 : 9;
            Succeed(u, USB_INT_SUCCESS);
        } else {
            u.status = USB_CMD_RET_ABORT;
        }
        break;
    default: break;
    }
}

// Collects the fixed-size parameter of BYTE_LOCATE / BYTE_READ / BYTE_WRITE; true at the last byte.
// Bytes past the parameter are dropped.
static bool CollectUsbParameter(UsbState& u, uint8_t value, uint8_t size)
{
    if (u.index >= size)
        return false;
    u.data[u.index++] = value;
    return u.index == size;
}

void WriteUsbData(uint8_t value)
{
    if (!g_usbState)
        return;
    UsbState& u = *g_usbState;
    switch (u.command) {
    case USB_CHECK_EXIST:
        u.data[0] = static_cast<uint8_t>(~value);
        break;
    case USB_GET_FILE_SIZE:
        if (value == 0x68 || value == 0x6C) {
            // Stands unless the size can be read, so 0x6C, no open file or a failed call all give
            // 0xFFFFFFFF with a success status.
            uint32_t size = 0xFFFFFFFF;
            struct stat st {};
            if (value == 0x68 && u.file && std::fflush(u.file) == 0 && ::fstat(fileno(u.file), &st) == 0)
                size = static_cast<uint32_t>(st.st_size);
            PutLe32(u.data, size);
            u.length = 4;
            u.index = 0;
            Succeed(u, USB_INT_SUCCESS);
        } else {
            Fail(u, USB_CMD_RET_ABORT);
        }
        break;
    case USB_SET_USB_MODE:
        u.remaining = 0;
        EndUsbEnumeration(u);
        CloseUsbFile(u);
        // Any value but 3 and 6 becomes 0, which ReadUsbData then reports as USB_CMD_RET_ABORT.
        u.mode = (value == 3 || value == 6) ? value : 0;
        break;
    case USB_WR_REQ_DATA:
        // The program must read the length first, which moves index off 0xFF, before it may send
        // bytes.
        if (u.length == 0 || u.index == 0xFF) {
            Fail(u, USB_CMD_RET_ABORT);
        } else if (u.index < u.length) {
            u.data[u.index++] = value;
            if (u.index == u.length)
                Fail(u, USB_CMD_RET_SUCCESS);
        }
        break;
    case USB_SET_FILE_NAME:
        // The last character accepted goes to index 13 and its terminator to 14, the last element
        // of name; further characters are dropped.
        if (u.index < USB_NAME_SIZE) {
            u.data[u.index] = value;
            u.name[u.index] = static_cast<char>(value);
            ++u.index;
            u.data[u.index] = 0;
            u.name[u.index] = 0;
            u.folderFlag = 0;
        }
        break;
    case USB_FILE_CLOSE:
        if (u.file) {
            CloseUsbFile(u);
            Succeed(u, USB_INT_SUCCESS);
        } else {
            Fail(u, USB_CMD_RET_ABORT);
        }
        break;
    case USB_BYTE_LOCATE:
        if (CollectUsbParameter(u, value, 4)) {
            // The top byte is widened first, because a byte of 0x80 or more shifted by 24 does not
            // fit a signed int. Bytes 00 01 00 00 give offset 256.
            const uint32_t offset = u.data[0] | (u.data[1] << 8) | (u.data[2] << 16) | (uint32_t(u.data[3]) << 24);
            if (u.file && fseeko(u.file, static_cast<off_t>(offset), SEEK_SET) == 0) {
                const uint32_t position = static_cast<uint32_t>(ftello(u.file));
                PutLe32(u.data, position);
                u.length = 4;
                Succeed(u, USB_INT_SUCCESS);
            } else {
                Fail(u, USB_CMD_RET_ABORT);
            }
        }
        break;
    case USB_BYTE_READ:
        if (CollectUsbParameter(u, value, 2)) {
            // Bytes 58 02 give 0x0258 = 600. The first chunk is read right here; BYTE_RD_GO
            // fetches the others.
            u.remaining = static_cast<uint16_t>(u.data[0] | (u.data[1] << 8));
            ReadUsbChunk(u);
        }
        break;
    case USB_BYTE_WRITE:
        if (CollectUsbParameter(u, value, 2)) {
            u.remaining = static_cast<uint16_t>(u.data[0] | (u.data[1] << 8));
            // Nothing is written yet. This announces the size of the first chunk; its bytes arrive
            // through WR_REQ_DATA, and BYTE_WR_GO writes them to the file.
            u.length = static_cast<uint8_t>(std::min<uint32_t>(u.remaining, sizeof u.data));
            Succeed(u, USB_INT_DISK_WRITE);
        }
        break;
    default:
        break;
    }
}

// The result stream of GET_FILE_SIZE and RD_USB_DATA0.
static uint8_t NextUsbResultByte(UsbState& u)
{
    if (u.length == 0)
        return 0;
    if (u.index >= u.length)
        return 0xFF;
    const uint8_t value = u.data[u.index++];
    // The length drops to 0 with the last byte, so reads beyond it give 0 and the result cannot be
    // read twice.
    if (u.index == u.length)
        u.length = 0;
    return value;
}

uint8_t ReadUsbData()
{
    if (!g_usbState)
        return 0xFF;
    UsbState& u = *g_usbState;
    switch (u.command) {
    case USB_GET_IC_VER:
        return 0x43;
    case USB_SET_USB_MODE:
        return u.mode ? USB_CMD_RET_SUCCESS : USB_CMD_RET_ABORT;
    case USB_GET_STATUS:
        return u.status;
    case USB_GET_FILE_SIZE:
        return NextUsbResultByte(u);
    case USB_RD_USB_DATA0:
        // The first read gives the length and starts the stream: a 4-byte result reads as 4, then
        // its four bytes, then 0.
        if (u.index == 0xFF) {
            u.index = 0;
            return u.length;
        }
        return NextUsbResultByte(u);
    case USB_WR_REQ_DATA:
        if (u.length == 0)
            return 0;
        if (u.index == 0xFF) {
            u.index = 0;
            return u.length;
        }
        return 0xFF;
    default:
        return u.data[0];
    }
}

uint8_t ReadUsbStatus() { return g_usbState ? g_usbState->portStatus : 0; }

// ---- Switching the expander -------------------------------------------------------------------

uint8_t InitUsbInterface()
{
    // Allocated before the old state is deleted, so a failure leaves a running interface as it
    // was.
    UsbState* fresh = new (std::nothrow) UsbState;
    if (!fresh)
        return 0;
    // Only the switch from off to on saves the user's expansion: with the expander already on
    // the live values are the forced 32K.
    if (!g_usbState) {
        g_savedModelType = opt_model_type;
        g_savedRamTop = g_ramTop;
    }
    delete g_usbState;   // closes its file and ends its enumeration
    fresh->root = opt_current_usb_dir;
    g_usbState = fresh;
    RestartClockPatternMatcher();
    return 1;
}

// Drops a queued cartridge as well, so that it is not installed after the switch. g_savedModelType
// and g_savedRamTop are not put back here.
void DisableMicroExpander()
{
    delete g_usbState;
    g_usbState = nullptr;
    g_usbCartridgePending = false;
    s_pendingCartridge.clear();
}

void EnableMicroExpander()
{
    ResetMachine();
    const uint8_t choice = opt_usbbasic < 3 ? opt_usbbasic : 0;
    const fs::path romPath = fs::path(g_defaultRomFolder) / rom::kUsbBasicRoms[choice];
    // Only a whole 8 or 16 KB image is installed; anything else is reported, never half-loaded.
    std::vector<uint8_t> image;
    switch (ReadCartridgeFile(romPath, image)) {
    case CartridgeFile::Ok:
        InstallCartridgeImage(image.data(), static_cast<uint32_t>(image.size()));
        break;
    case CartridgeFile::Unreadable:
        ShowErrorBox(0, 0x0D);   // "File Error: Cannot find file specified"
        break;
    case CartridgeFile::WrongLength:
        ShowErrorBox(0, 0x09);   // "ROM File: File length should be 8192 or 16384 bytes"
        break;
    }
    if (!InitUsbInterface())
        ShowErrorBox(0, 0x08);
    // These two are set after InitUsbInterface because it saves their live values when the
    // expander was off; set any earlier, the forced values would be saved in place of the user's.
    opt_model_type = 3;
    g_ramTop = 0xBFFF;
}
