// Raw memory blocks: any host file copied into memory at an address (also into the cartridge
// area, descrambled there), and a block or the cartridge area written back to a file.
#pragma once

#include <cstdint>
#include <string>

/// Whether the Load Binary dialog takes an address (else it stays open without a word):
/// 0x2000-0xFFFF, or above the RAM top with the cartridge box.
bool LoadBinaryAddressAccepted(uint32_t address, bool cartridgeArea);

/// Copies the file into memory at `address`: 0, or 1 after an error box (0x0D unreadable,
/// 0x5D address out of range, 0x5E block past the end), nothing written then. With the
/// cartridge box the loaded bytes in 0xC000-0xFFFF, but for the header, are descrambled with
/// the code of the header at 0xE000.
int LoadBinaryToAddress(const std::string& path, uint32_t address, bool cartridgeArea);

/// Whether Save Binary writes start/length (else nothing is written and nothing shown).
bool SaveBinaryRangeAccepted(uint32_t start, uint32_t length);
/// Writes `length` bytes of the memory image from `start`: 0, or 1 after the error box.
int SaveBinaryBlock(const std::string& path, uint32_t start, uint32_t length);
/// Writes the cartridge area (0xE000-0xFFFF, or 0xC000-0xFFFF for 16 KB) as a cartridge image:
/// scrambled again with the code of its header, so the file loads back to the same memory.
int SaveCartridgeArea(const std::string& path, bool sixteenK);
