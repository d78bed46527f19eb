// The file-type table: a file's or archive member's type from the last four characters of its
// name, compared case-sensitively (each extension has a lower- and an upper-case row).
#pragma once

#include <cstdint>
#include <string_view>

struct FileTypeEntry {
    uint8_t type;            // 0xFF ends the table
    const char* extension;   // with its dot
    uint32_t length;         // 4; 0xFFFFFFFF in the end row
};

enum FileType : uint8_t {
    kFileCartridgeBin = 1,
    kFileCartridgeRom = 2,
    kFileCassette = 3,
    kFileSnapshot = 4,
    kFileText = 6,
    kFileWav = 7,
    kFileMusic = 8,
    kFileBasic = 9,
    kFileScreen = 10,
    kFileZip = 11,
    kFileTableEnd = 0xFF,
};

constexpr int kFileTypeRows = 20;
extern const FileTypeEntry g_fileTypeTable[kFileTypeRows + 1];

/// The row whose extension equals the last `length` characters of `name`, or nullptr (also for
/// a name shorter than the extension).
const FileTypeEntry* FindFileType(std::string_view name);
