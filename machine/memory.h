// The Aquarius address space: 64 KB image seen through eight 8 KB pages.
#pragma once

#include <cstdint>

#include "cpu/z80.h"

extern uint8_t* g_memoryImage;   // 65,536 bytes
extern uint8_t* g_memPages[8];   // page = address >> 13
extern uint8_t* g_systemRom;     // 8192 bytes, page 0
extern uint8_t* g_charRom;       // 2048 bytes
extern uint8_t* g_extRom;        // 4096 bytes (Aquarius II)
extern uint32_t g_ramTop;        // highest writable address

/// A data read of the Z80 core; charges 3 T-states.
inline uint8_t ReadMemoryByte(uint16_t address)
{
    g_tstate += 3;
    if (address > g_ramTop && address < 0xC000)
        return 0;
    return g_memPages[address >> 13][address & 0x1FFF];
}

/// A data write of the Z80 core; charges 3 T-states.
inline void WriteMemoryByte(uint16_t address, uint8_t value)
{
    g_tstate += 3;
    if (address > g_ramTop)
        return;
    if (address >= 0x2000)
        g_memPages[address >> 13][address & 0x1FFF] = value;
}

void ResetMemoryMap();
