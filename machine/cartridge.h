// Cartridge images: the 16-byte header at 0xE000 and the scramble code that hides the rest.
#pragma once

#include <cstdint>

extern uint8_t g_cartScrambleCode;  // scramble code of the installed cartridge
extern uint32_t g_cartridgeLoaded;  // a cartridge occupies the top pages

constexpr uint32_t kCartridgeBlockBytes = 0x2000;
constexpr uint32_t kCartridgeMaxBytes = 0x4000;

/// The scramble code of a header (the 16 bytes at 0xE000): the low byte of the sum of
/// header bytes 3..14 plus 0x4E, XOR header byte 15. Code 0 stores the image in the clear.
uint8_t CartScrambleCode(const uint8_t* header);

/// Installs an image of 1 to 16,384 bytes as the cartridge: at 0xE000 when it is at most 8 KB
/// long, else at 0xC000; pages 6 and 7 on the memory image; everything but the header
/// unscrambled with its code. A longer image, or none, is refused (false) and changes nothing.
bool InstallCartridgeImage(const uint8_t* image, uint32_t size);

/// XORs [from, to) of the memory image with `code`, leaving the header 0xE000-0xE00F alone.
void ScrambleCartridgeRange(uint32_t from, uint32_t to, uint8_t code);
