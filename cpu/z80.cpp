// The register file, the flag tables and the Aquarius instantiation of the core.
#include "cpu/z80.h"

#include "cpu/z80_core.h"
#include "machine/memory.h"
#include "machine/ports.h"

Z80Registers g_z80Regs;
uint8_t g_sz53Table[256];
uint8_t g_parityTable[256];
uint8_t g_sz53pTable[256];
const uint8_t g_halfcarryAddTable[8] = {0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10};
const uint8_t g_halfcarrySubTable[8] = {0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x10};
const uint8_t g_overflowAddTable[8] = {0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00};
const uint8_t g_overflowSubTable[8] = {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
uint32_t g_tstate;
uint32_t g_instrStartTstate;
uint32_t g_lastInstrTstates;
uint32_t g_tapeTstateAcc;

void BuildFlagTables()
{
    for (int v = 0; v < 256; ++v) {
        g_sz53Table[v] = static_cast<uint8_t>((v & 0xA8) | (v == 0 ? 0x40 : 0));
        g_parityTable[v] = (std::popcount(static_cast<unsigned>(v)) & 1) ? 0 : 0x04;
        g_sz53pTable[v] = g_sz53Table[v] | g_parityTable[v];
    }
}

namespace {

/// The Aquarius bus: opcode bytes straight from the page table, everything else through the
/// machine's memory and port functions.
struct AquariusBus {
    static Z80_ALWAYS_INLINE uint8_t FetchByte(uint16_t a) { return g_memPages[a >> 13][a & 0x1FFF]; }
    static Z80_ALWAYS_INLINE uint8_t PeekByte(uint16_t a) { return g_memPages[a >> 13][a & 0x1FFF]; }
    static Z80_ALWAYS_INLINE void SkipRead(uint16_t) { g_tstate += 3; }
    static Z80_ALWAYS_INLINE uint8_t Read(uint16_t a) { return ReadMemoryByte(a); }
    static Z80_ALWAYS_INLINE void Write(uint16_t a, uint8_t v) { WriteMemoryByte(a, v); }
    static Z80_ALWAYS_INLINE uint8_t In(uint16_t port) { return ReadPort(port); }
    static Z80_ALWAYS_INLINE void Out(uint16_t port, uint8_t v) { WritePort(port, v); }
};

using AquariusCore = Z80Core<AquariusBus>;

}  // namespace

uint8_t FetchOpcode()
{
    return AquariusCore::Fetch();
}

void ExecuteInstruction()
{
    AquariusCore::Execute();
}
