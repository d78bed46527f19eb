// The Aquarius address space: a 64 KB image seen through eight 8 KB pages, the ROM images,
// the two data-bus functions of the Z80 core and the machine reset.
#pragma once

#include <cstdint>

#include "base/options.h"
#include "cpu/z80.h"
#include "machine/clock.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"

extern uint8_t* g_memoryImage;   // 65,536 bytes, indexed by Z80 address
extern uint8_t* g_memPages[8];   // page = address >> 13, offset = address & 0x1FFF
extern uint8_t* g_systemRom;     // 8192 bytes, page 0
extern uint8_t* g_charRom;       // 2048 bytes: 256 glyphs of 8 rows, bit 7 leftmost
extern uint8_t* g_extRom;        // 4096 bytes (Aquarius II extension, copied to 0x2000)
extern uint32_t g_ramTop;        // highest writable address
extern uint32_t g_savedRamTop;   // RAM top before the Micro Expander forced 32K
extern uint8_t g_savedModelType; // RAM expansion before the Micro Expander forced 32K

constexpr uint32_t kSystemRomBytes = rom::kSystemRomSize;
constexpr uint32_t kCharRomBytes = rom::kCharRomSize;
constexpr uint32_t kExtRomBytes = rom::kExtBasicRomSize;

/// A data read of the Z80 core; charges 3 T-states. Above the RAM top, below the cartridge: 0.
inline uint8_t ReadMemoryByte(uint16_t address)
{
    if (address == CLOCK_PATTERN_ADDRESS && opt_aquariusMX) [[unlikely]]
        RestartClockPatternMatcher();
    g_tstate += 3;
    if (address > g_ramTop && address < 0xC000)
        return 0;
    return g_memPages[address >> 13][address & 0x1FFF];
}

/// A data write of the Z80 core; charges 3 T-states. The system ROM and everything above the
/// RAM top ignore it.
inline void WriteMemoryByte(uint16_t address, uint8_t value)
{
    g_tstate += 3;
    if (address > g_ramTop)
        return;
    if (static_cast<uint16_t>(address - 0x3000) < 0x800) [[unlikely]]
        SyncBeamToInstructionStart();   // the beam draws what stood before this instruction
    if (address >= 0x2000)
        g_memPages[address >> 13][address & 0x1FFF] = value;
    if (opt_RTC_on && opt_aquariusMX) [[unlikely]] {
        LoadClockRegisters();
        if (address == CLOCK_PATTERN_ADDRESS)
            FeedClockPatternBit(value & 1);
    }
}

/// What the Z80 would read at an address, without its T-states or the clock matcher's restart:
/// for views and tools.
inline uint8_t PeekMemoryByte(uint16_t address)
{
    if (address > g_ramTop && address < 0xC000)
        return 0;
    return g_memPages[address >> 13][address & 0x1FFF];
}

/// A tool's write through the page table: whatever the page maps (ROM copies included), with
/// no T-states and no clock pattern.
inline void PokeMemoryByte(uint16_t address, uint8_t value) { g_memPages[address >> 13][address & 0x1FFF] = value; }

/// BASIC's current line (CURLIN, through the page table); 0xFFFF in direct mode.
inline uint16_t CurrentBasicLine()
{
    const uint8_t* page = g_memPages[rom::kCurlin >> 13];
    const uint16_t offset = rom::kCurlin & 0x1FFF;
    return static_cast<uint16_t>(page[offset] | (page[offset + 1] << 8));
}

/// Clears the image and restores the default page mapping (on the Aquarius II with the
/// extension ROM copied to 0x2000).
void ResetMemoryMap();

/// Loads the ROM images; 0 on success, 1 after an error box. The images are replaced only
/// when every file was read; after a failure they hold 0xFF.
uint8_t LoadRoms();
/// Whether the last LoadRoms installed every file (false before the first).
bool RomImagesLoaded();

/// Resets the processor, the AY-3-8910, the frame counters and the memory.
void ResetMachine();
