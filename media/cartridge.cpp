#include "media/cartridge.h"

uint8_t g_cartScrambleCode = 0;
uint32_t g_cartridgeLoaded = 0;

uint8_t CartScrambleCode(const uint8_t* header)
{
    unsigned sum = 0x4E;
    for (int i = 3; i <= 14; ++i)
        sum += header[i];
    return static_cast<uint8_t>((sum & 0xFF) ^ header[15]);
}
