#include "media/load_file.h"

#include <filesystem>

#include "base/commands.h"
#include "base/host.h"
#include "base/host_files.h"
#include "base/message_table.h"
#include "base/options.h"
#include "machine/cartridge.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "media/snapshot.h"
#include "media/tape.h"

std::vector<uint8_t> g_loadBuffer;
std::string g_currentFilePath;
std::string g_currentFileName;
const FileTypeEntry* g_currentFileType = nullptr;
std::string g_lastLoadedPath;
std::string g_loadStatusText;
uint32_t g_snapshotLoaded = 0;
uint32_t g_binaryLoaded = 0;
uint32_t g_textLoaded = 0;
uint32_t g_zipPickerOpen = 0;
ZipArchive g_zipArchive;

namespace {

// Runs before the loaders, which set their own flag again afterwards; it must not follow them.
void ClearLoadFlags()
{
    Host().SetCommandEnabled(CMD_VIEW_CARTRIDGE, false);
    g_cartridgeLoaded = g_cassetteLoaded = g_snapshotLoaded = g_binaryLoaded = g_tapeLoaded = g_textLoaded = 0;
}

bool IsCartridgeType(uint8_t type) { return type == kFileCartridgeBin || type == kFileCartridgeRom; }

// Must hold before InstallLoadedCartridge, which ignores the installer's result: 16,384 bytes
// pass, 16,385 or an empty buffer do not.
bool CartridgeFits() { return !g_loadBuffer.empty() && g_loadBuffer.size() <= kCartridgeMaxBytes; }

// A view into g_loadBuffer, not a copy: it is valid only until the buffer is next replaced, and no
// zero byte ends it.
std::string_view LoadBufferText()
{
    return std::string_view(reinterpret_cast<const char*>(g_loadBuffer.data()), g_loadBuffer.size());
}

// Checked before anything changes, so that a refused program leaves the load state alone.
bool BasicTextFits() { return BasicTextFitsInMemory(LoadBufferText()); }

void InstallLoadedCartridge()
{
    g_cartridgeLoaded = 1;
    Host().SetCommandEnabled(CMD_VIEW_CARTRIDGE, true);
    InstallCartridgeImage(g_loadBuffer.data(), static_cast<uint32_t>(g_loadBuffer.size()));
}

// The deck takes the load buffer over: a long tape is held once, not twice.
void InsertCassette()
{
    g_cassetteLoaded = 1;
    InsertCassetteImage(std::move(g_loadBuffer));
}

int InsertWav(const std::string& name)
{
    // The deck sets its own flag; a file it cannot play leaves the deck empty.
    return InsertWavTape(std::move(g_loadBuffer), name);
}

}  // namespace

// The file is there and readable: saying it cannot be found would send the user looking for it.
int ShowTooLargeBox(const std::string& fileName)
{
    const std::string text = "File Error: " + fileName + " is too large to load (the limit is " +
                             std::to_string(kMaxLoadFileBytes >> 20) + " MB)";
    HostInterface& host = Host();
    host.PauseSound();
    host.ShowMessage(g_errorTitles[0], text.c_str());
    host.ResumeSound();
    return 1;
}

bool ReadFileIntoLoadBuffer(HostFileError* why)
{
    std::vector<uint8_t> bytes;
    const HostFileError error = ReadRegularFile(g_currentFilePath, kMaxLoadFileBytes, bytes);
    if (why)
        *why = error;
    if (error != HostFileError::None)
        return false;
    g_loadBuffer = std::move(bytes);
    return true;
}

int LoadFile(const std::string& path)
{
    const std::filesystem::path p(path);
    const std::string fileName = p.filename().string();
    const size_t dot = fileName.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    g_currentFilePath = path;
    g_currentFileName = fileName.substr(0, dot);
    if (extension.empty())
        return ShowErrorBox(0, 0x16);   // "Tape Error: unknown extension"
    const FileTypeEntry* row = FindFileType(extension);
    if (!row)
        return ShowErrorBox(0, 0x16);
    HostFileError why = HostFileError::None;
    if (!ReadFileIntoLoadBuffer(&why)) {
        if (why == HostFileError::TooLarge)
            return ShowTooLargeBox(fileName);
        return ShowErrorBox(0, 0x0D);   // "File Error: Cannot find file specified"
    }
    // A refused snapshot is not the last file: F3 then reloads the one before, untouched.
    if (row->type == kFileSnapshot && SnapshotModelType(g_loadBuffer.size()) < 0)
        return ShowErrorBox(5, 0x0C);   // "Snapshot Error: Incorrect snapshot length"
    g_lastLoadedPath = path;
    g_currentFileType = row;
    const uint8_t type = row->type;
    if (IsCartridgeType(type) && !CartridgeFits())
        return ShowErrorBox(0, 0x09);   // "ROM File: File length should be 8192 or 16384 bytes"
    if ((type == kFileText || type == kFileBasic) && !BasicTextFits())
        return ShowErrorBox(0, 0x04);   // "Out of memory"
    if (type == kFileZip && g_zipPickerOpen)
        return 0;   // one picker at a time: a further archive is read and otherwise ignored
    ClearLoadFlags();

    const std::string shown = g_currentFileName + extension;
    switch (type) {
    case kFileCartridgeBin:
    case kFileCartridgeRom:
        g_loadStatusText = "CARTRIDGE: " + shown;
        InstallLoadedCartridge();
        break;
    case kFileCassette:
        g_loadStatusText = "CASSETTE: " + shown;
        InsertCassette();
        break;
    case kFileSnapshot:
        g_snapshotLoaded = 1;
        g_loadStatusText = "SNAPSHOT: " + shown;
        return LoadSnapshot(g_loadBuffer.data(), g_loadBuffer.size());
    case kFileText:
    case kFileBasic:
        g_textLoaded = 1;
        g_loadStatusText = "TEXT FILE: " + shown;
        return LoadBasicText(LoadBufferText());
    case kFileWav:
        g_loadStatusText = "WAV FILE: " + shown;
        return InsertWav(g_currentFileName);
    case kFileZip:
        OpenZipPicker();
        break;
    default:   // music files and screens: accepted, nothing to do
        break;
    }
    return 0;
}

int LoadZipMember(const std::string& name)
{
    const FileTypeEntry* row = FindFileType(name);
    if (!row)
        return ShowErrorBox(5, 0x16);
    switch (row->type) {
    case kFileCartridgeBin:
    case kFileCartridgeRom:
        if (!CartridgeFits())
            return ShowErrorBox(5, 0x09);
        g_loadStatusText = "CARTRIDGE: " + name;
        InstallLoadedCartridge();
        break;
    case kFileCassette:
        g_loadStatusText = "CASSETTE: " + name;
        InsertCassette();
        break;
    case kFileSnapshot:
        if (SnapshotModelType(g_loadBuffer.size()) < 0)
            return ShowErrorBox(5, 0x0C);
        g_snapshotLoaded = 1;
        g_loadStatusText = "SNAPSHOT: " + name;
        return LoadSnapshot(g_loadBuffer.data(), g_loadBuffer.size());
    case kFileText:
    case kFileBasic:
        if (!BasicTextFits())
            return ShowErrorBox(5, 0x04);
        g_textLoaded = 1;
        g_loadStatusText = "TEXT FILE: " + name;
        return LoadBasicText(LoadBufferText());
    case kFileWav:
        g_loadStatusText = "WAV FILE: " + name;
        return InsertWav(std::filesystem::path(name).stem().string());
    default:
        break;
    }
    return 0;
}

int LoadZipMemberAt(uint64_t index)
{
    const ZipMember* member = nullptr;
    for (const ZipMember& m : g_zipArchive.Members())
        if (m.index == index)
            member = &m;
    if (!member)
        return ShowErrorBox(5, 0x17);   // "Tape Error: Error reading from file"
    const std::string name = member->name;
    const FileTypeEntry* row = FindFileType(name);
    if (!row)
        return ShowErrorBox(5, 0x16);
    const size_t cap = IsCartridgeType(row->type)       ? kCartridgeMaxBytes
                       : row->type == kFileSnapshot ? kSnapshotHeaderBytes + SnapshotRamBytes(4)
                                                    : kMaxZipMemberBytes;
    std::vector<uint8_t> bytes;
    switch (g_zipArchive.Extract(index, cap, bytes)) {
    case ZipRead::Ok:
        break;
    case ZipRead::TooLarge:
        return ShowErrorBox(5, IsCartridgeType(row->type) ? 0x09 : row->type == kFileSnapshot ? 0x0C : 0x15);
    default:
        return ShowErrorBox(5, 0x17);
    }
    g_loadBuffer = std::move(bytes);
    return LoadZipMember(name);
}

void OpenZipPicker()
{
    g_zipPickerOpen = 1;
    // libzip reads the archive from its file: a copy of the whole of it is not kept besides.
    std::vector<uint8_t>().swap(g_loadBuffer);
    g_zipArchive.Open(g_currentFilePath);   // an unreadable archive shows an empty list
    Host().ShowToolWindow(ToolWindow::ZipPicker);
}

void CloseZipPicker()
{
    g_zipArchive.Close();
    g_zipPickerOpen = 0;
}

std::string LastLoadedPath() { return g_lastLoadedPath; }

std::string LoadStatusText() { return g_loadStatusText; }
