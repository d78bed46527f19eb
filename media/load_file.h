// The one road by which files and texts are loaded into the machine: a path is classified by
// its extension, read whole into the load buffer and handed to the loader of its type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_files.h"
#include "media/basic_text.h"
#include "media/file_types.h"
#include "media/zip_archive.h"

extern std::vector<uint8_t> g_loadBuffer;      // the file or archive member read last
extern std::string g_currentFilePath;          // the file being loaded
extern std::string g_currentFileName;          // its name without folder and extension
extern const FileTypeEntry* g_currentFileType; // the table row that matched
extern std::string g_lastLoadedPath;           // the last file LoadFile read; F3 loads it again
extern std::string g_loadStatusText;           // the status bar's text for what is loaded

// Load flags, read by the status bar (g_cartridgeLoaded, g_cassetteLoaded and g_tapeLoaded are
// declared with the cartridge, the port and the deck).
extern uint32_t g_snapshotLoaded;
extern uint32_t g_binaryLoaded;
extern uint32_t g_textLoaded;

extern uint32_t g_zipPickerOpen;   // the ZIP picker exists
extern ZipArchive g_zipArchive;    // the archive the picker shows, open while it is

// Caps on what one read may bring in: a cartridge is at most 16 KB, anything else a few MB of
// text or tape; a larger file is refused rather than read.
constexpr size_t kMaxLoadFileBytes = 256u << 20;
constexpr size_t kMaxZipMemberBytes = 32u << 20;

/// Loads a file by its type: 0 when it was handled (also for types that do nothing), 1 after
/// its error box. A failed load leaves the machine and the load state as they were.
int LoadFile(const std::string& path);
/// Reads the file named by g_currentFilePath whole into the load buffer; false when it
/// cannot be read (the buffer is then left as it was), with the reason in `why` when given.
bool ReadFileIntoLoadBuffer(HostFileError* why = nullptr);
/// The box for a file over the load limit, naming the file and the limit; returns 1.
int ShowTooLargeBox(const std::string& fileName);

/// Dispatches a member already extracted into the load buffer by its name: 0 handled, 1 after
/// an error box.
int LoadZipMember(const std::string& name);
/// Extracts the member of g_zipArchive at `index` into the load buffer and dispatches it.
int LoadZipMemberAt(uint64_t index);
/// Opens g_zipArchive on g_currentFilePath for the picker; g_zipPickerOpen = 1.
void OpenZipPicker();
/// The picker's OK or Cancel: the archive is closed; g_zipPickerOpen = 0.
void CloseZipPicker();

/// The last file loaded; empty before any.
std::string LastLoadedPath();
/// The status text of what is loaded; empty when nothing is.
std::string LoadStatusText();
