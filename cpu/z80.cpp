// Placeholder until the instruction set lands: the globals and a NOP-only cycle.
#include "cpu/z80.h"

#include "machine/memory.h"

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

uint8_t FetchOpcode()
{
    Z80Registers& r = g_z80Regs;
    g_tstate += 4;
    uint8_t op = g_memPages[r.PC >> 13][r.PC & 0x1FFF];
    r.R++;
    r.prevPC = r.PC;
    r.PC++;
    r.Q = 0;
    return op;
}

void ExecuteInstruction()
{
    g_instrStartTstate = g_tstate;
    FetchOpcode();
    g_lastInstrTstates = g_tstate - g_instrStartTstate;
    g_tapeTstateAcc += g_lastInstrTstates;
}
