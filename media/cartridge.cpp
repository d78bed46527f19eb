/*
 * Copies a cartridge image into the top of memory, derives an XOR code from its header and
 * unscrambles it in place.
 */
#include "media/cartridge.h"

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

void InstallCartridgeImage(const uint8_t* image, uint32_t size)
{
    constexpr uint32_t kBlock = 0x2000;
    if (!image || size == 0 || size > 2 * kBlock)
        return;
    // A 0x3000-byte image starts at 0xC000 and ends at 0xEFFF, so its header is at offset 0x2000.
    const uint32_t base = size <= kBlock ? 0xE000 : 0xC000;
    std::memcpy(g_memoryImage + base, image, size);
    g_memPages[6] = g_memoryImage + 0xC000;
    g_memPages[7] = g_memoryImage + 0xE000;
    // A short image leaves the rest of 0xE000-0xE00F as it was: the code is read from there.
    const uint8_t code = CartScrambleCode(g_memoryImage + 0xE000);
    g_cartScrambleCode = code;
    if (code == 0)
        return;
    if (size > kBlock)
        for (uint32_t a = 0xC000; a < 0xE000; ++a)
            g_memoryImage[a] ^= code;
    // The 16 header bytes stay as stored, since the code is computed from them.
    for (uint32_t a = 0xE010; a < 0x10000; ++a)
        g_memoryImage[a] ^= code;
}
