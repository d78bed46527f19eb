#include "machine/memory.h"

#include <cstring>

static uint8_t s_memory[0x10000];
static uint8_t s_systemRom[0x2000];
static uint8_t s_charRom[0x800];
static uint8_t s_extRom[0x1000];

uint8_t* g_memoryImage = s_memory;
uint8_t* g_memPages[8] = {s_systemRom,           s_memory + 0x2000, s_memory + 0x4000, s_memory + 0x6000,
                          s_memory + 0x8000,     s_memory + 0xA000, s_memory + 0xC000, s_memory + 0xE000};
uint8_t* g_systemRom = s_systemRom;
uint8_t* g_charRom = s_charRom;
uint8_t* g_extRom = s_extRom;
uint32_t g_ramTop = 0x3FFF;

void ResetMemoryMap()
{
    std::memset(g_memoryImage, 0, 0x10000);
    g_memPages[0] = g_systemRom;
    for (int i = 1; i < 8; ++i)
        g_memPages[i] = g_memoryImage + i * 0x2000;
}
