// What the machine assumes about the user's Aquarius ROM images: file names and sizes,
// system ROM addresses it hooks or patches, and BASIC's variables.
#pragma once

#include <cstdint>

namespace rom {

// Files of the ROM folder.
inline constexpr const char* kSystemRomS1 = "aquariusS1.rom";
inline constexpr const char* kSystemRomS2 = "aquariusS2.rom";
inline constexpr const char* kCharRom = "charS2.rom";
inline constexpr const char* kExtBasicRom = "extbasic.rom";
inline constexpr const char* kUsbBasicRoms[3] = {"aqubasic12.rom", "aqubasic13.rom", "aqubasic20.rom"};
inline constexpr uint32_t kSystemRomSize = 8192;
inline constexpr uint32_t kCharRomSize = 2048;
inline constexpr uint32_t kExtBasicRomSize = 4096;
inline constexpr uint16_t kExtRomAddress = 0x2000;

// System ROM addresses.
inline constexpr uint16_t kResetEntry = 0x0041;      // the reset's code (S1 jumps here from 0, S2 by way of 0x1FE1)
// BASIC's "Ok" prompt, before its wait for a direct line. Every start of BASIC comes here once
// its program area is set up: the system ROM's start after RETURN (or CTRL-C) on the start
// screen, the Aquarius II extension ROM's start and the USB BASIC cartridge's.
inline constexpr uint16_t kOkMain = 0x0402;
inline constexpr uint16_t kTapeLoad1 = 0x1B2E;       // TAPELD1: a loaded WAV tape starts playing
inline constexpr uint16_t kRecordStart = 0x1B4C;     // an armed recording starts
inline constexpr uint16_t kByteRead2 = 0x1B4D;       // BYTEREAD2, the tape byte reader
inline constexpr uint16_t kByteReadPatchAt = 0x1B4E;
inline constexpr uint16_t kTapeByte = 0x1B8A;        // TAPEBYTE, the tape byte writer
inline constexpr uint16_t kStCsave = 0x1C08;         // ST_CSAVE: the tape writer gets patched

// The ROM's own bytes at kByteReadPatchAt: LD C,0xFC; CALL 0x1B62; JR C,...
inline constexpr uint8_t kByteReadOriginal[6] = {0x0E, 0xFC, 0xCD, 0x62, 0x1B, 0x38};
// Whole-byte read of the cassette port: LD C,0xFC; IN A,(C); EXX; RET
inline constexpr uint8_t kByteReadPatch[6] = {0x0E, 0xFC, 0xED, 0x78, 0xD9, 0xC9};

// TAPEBYTE becomes one OUT (0xFC),A of the whole byte: three runs of three bytes.
struct RomPatchRun {
    uint16_t address;
    uint8_t bytes[3];
};
inline constexpr RomPatchRun kTapeBytePatch[3] = {
    {0x1B92, {0x00, 0x00, 0x00}},
    {0x1B98, {0xD3, 0xFC, 0x00}},  // OUT (0xFC),A; NOP
    {0x1B9F, {0x00, 0x00, 0x00}},
};
// The ROM's own bytes there: CALL 0x1BA5, the bit writer, for the start bit, the data and the
// stop bits.
inline constexpr RomPatchRun kTapeByteOriginal[3] = {
    {0x1B92, {0xCD, 0xA5, 0x1B}},
    {0x1B98, {0xCD, 0xA5, 0x1B}},
    {0x1B9F, {0xCD, 0xA5, 0x1B}},
};

// The key scan's variables (bytes). The scan at 0x1E80 keeps the matrix code of the last key
// it saw and counts its scans: a key counts once six scans in a row have seen it, and after 65
// scans that see no key the count rests at kKeyScanIdle and the last key is forgotten (0).
inline constexpr uint16_t kLastKey = 0x380E;
inline constexpr uint16_t kKeyScanCount = 0x380F;
inline constexpr uint8_t kKeyScanIdle = 0x47;

// BASIC variables (words, low byte first), at the same addresses in both system ROMs.
inline constexpr uint16_t kCurlin = 0x384D;          // current line, 0xFFFF in direct mode
inline constexpr uint16_t kTxttab = 0x384F;          // start of the program text
inline constexpr uint16_t kMemsiz = 0x38AD;          // top of the RAM BASIC uses
inline constexpr uint16_t kFretop = 0x38C1;          // top of the free string space
inline constexpr uint16_t kOldtxt = 0x38D4;          // where CONT goes on; 0: it cannot
inline constexpr uint16_t kVartab = 0x38D6;          // start of the simple variables
inline constexpr uint16_t kArytab = 0x38D8;          // start of the arrays
inline constexpr uint16_t kStrend = 0x38DA;          // end of the arrays, start of the free space
inline constexpr uint16_t kDatptr = 0x38DC;          // where READ takes its next DATA item from
// Where BASIC's start puts TXTTAB. The loader reads TXTTAB itself; these are its fall-back
// before anything has set it.
inline constexpr uint16_t kProgramTextS1 = 0x3901;      // Aquarius I, the S2 system ROM
inline constexpr uint16_t kProgramTextS2 = 0x3949;      // Aquarius II: its extension ROM moves it up
inline constexpr uint16_t kProgramTextS1Rom = 0x38FA;   // the S1 system ROM, with fewer variables: the lowest

// Cartridge signatures.
inline constexpr uint16_t kMxBasicMarkAt = 0xE254;   // "MX "
inline constexpr const char* kMxBasicMark = "MX ";
inline constexpr uint16_t kExtBasicMarkAt = 0xC0E6;  // "Ext"
inline constexpr const char* kExtBasicMark = "Ext";

}  // namespace rom
