/*
 * Places a cartridge image in the memory image and unscrambles it. InstallCartridgeImage has to
 * copy first, as the code is computed from the header at 0xE000, and only then XORs the rest.
 */
#include "machine/cartridge.h"

#include <cstring>

#include "machine/memory.h"

uint8_t g_cartScrambleCode = 0;
uint32_t g_cartridgeLoaded = 0;

uint8_t CartScrambleCode(const uint8_t* header)
{
    unsigned sum = 0x4E;
    for (int i = 3; i <= 14; ++i)
        sum += header[i];
    return static_cast<uint8_t>((sum & 0xFF) ^ header[15]);
}

void ScrambleCartridgeRange(uint32_t from, uint32_t to, uint8_t code)
{
    if (code == 0)
        return;
    if (to > 0x10000)
        to = 0x10000;
    // XOR is its own inverse: a second call with the same range and code restores the bytes.
    for (uint32_t a = from; a < to; ++a)
        if (a < 0xE000 || a >= 0xE010)
            g_memoryImage[a] ^= code;
}

bool InstallCartridgeImage(const uint8_t* image, uint32_t size)
{
    if (!image || size == 0 || size > kCartridgeMaxBytes)
        return false;
    // 8,192 bytes go to 0xE000 but 8,193 to 0xC000, which puts the header at image offset 0x2000.
    const uint32_t base = size <= kCartridgeBlockBytes ? 0xE000 : 0xC000;
    std::memcpy(g_memoryImage + base, image, size);
    g_memPages[6] = g_memoryImage + 0xC000;
    g_memPages[7] = g_memoryImage + 0xE000;
    // An image shorter than its header leaves the rest of 0xE000-0xE00F as it was: the code
    // is read from there.
    g_cartScrambleCode = CartScrambleCode(g_memoryImage + 0xE000);
    if (size > kCartridgeBlockBytes)
        ScrambleCartridgeRange(0xC000, 0xE000, g_cartScrambleCode);
    ScrambleCartridgeRange(0xE010, 0x10000, g_cartScrambleCode);
    return true;
}
