/*
 * Finds a name's file type by comparing its ending with the table rows in order.
 */
#include "media/file_types.h"

// A new row needs kFileTypeRows raised too, and the end row must stay last, as it alone stops the
// scan.
const FileTypeEntry g_fileTypeTable[kFileTypeRows + 1] = {
    {kFileCartridgeBin, ".bin", 4}, {kFileCartridgeBin, ".BIN", 4},
    {kFileCartridgeRom, ".rom", 4}, {kFileCartridgeRom, ".ROM", 4},
    {kFileCassette, ".caq", 4},     {kFileCassette, ".CAQ", 4},
    {kFileSnapshot, ".sna", 4},     {kFileSnapshot, ".SNA", 4},
    {kFileText, ".txt", 4},         {kFileText, ".TXT", 4},
    {kFileWav, ".wav", 4},          {kFileWav, ".WAV", 4},
    {kFileMusic, ".pt3", 4},        {kFileMusic, ".PT3", 4},
    {kFileBasic, ".bas", 4},        {kFileBasic, ".BAS", 4},
    {kFileScreen, ".scr", 4},       {kFileScreen, ".SCR", 4},
    {kFileZip, ".zip", 4},          {kFileZip, ".ZIP", 4},
    {kFileTableEnd, "", 0xFFFFFFFF},
};

const FileTypeEntry* FindFileType(std::string_view name)
{
    // The size test comes first so that the subtraction cannot wrap below zero.
    for (const FileTypeEntry* row = g_fileTypeTable; row->type != kFileTableEnd; ++row)
        if (name.size() >= row->length && name.substr(name.size() - row->length) == row->extension)
            return row;
    return nullptr;
}
