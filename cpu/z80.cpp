// The register file and the flag tables shared by every instantiation of the core.
#include "cpu/z80.h"

// Storage for the one CPU state and its counters. The three 256-entry tables hold zeros until
// BuildFlagTables runs, so it must run before the first instruction that derives flags from them.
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
        // Even parity sets P/V: 0x03 gives 0x04, 0x01 gives 0.
        g_parityTable[v] = (std::popcount(static_cast<unsigned>(v)) & 1) ? 0 : 0x04;
        g_sz53pTable[v] = g_sz53Table[v] | g_parityTable[v];
    }
}
