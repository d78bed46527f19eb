// Z80 CPU core: the register file, the flag tables and the T-state counters. The instruction set
// itself is in cpu/z80_core.h, compiled against a bus type; the Aquarius instantiation lives in
// machine/z80_aquarius.h, the flat test bus in cpu/z80_testbus.h.
//
// Bus contract of every instantiation:
//   data, operand and stack accesses  each adds 3 T-states
//   I/O accesses                      full 16-bit port address; each adds 4
//   the opcode fetch                  no side effects on the bus; adds 4 T-states
// The core itself adds only the internal cycles of each instruction. No interrupt is ever accepted.
#pragma once

#include <bit>
#include <cstdint>

/// A register pair that is also two 8-bit registers; h is the first-named register (A, B, D, H).
union Z80Pair {
    uint16_t w;
    struct {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        uint8_t h, l;
#else
        uint8_t l, h;
#endif
    } b;
};
static_assert(sizeof(Z80Pair) == 2);

struct Z80Registers {
    uint16_t PC;
    uint16_t prevPC;     // address of the last opcode byte fetched ("LASTPC")
    uint16_t SP;
    uint8_t IFF1;
    uint8_t IFF2;
    uint8_t IM;
    uint8_t R7;          // last value loaded by LD R,A; its bit 7 is the R bit 7 programs read
    uint8_t halted;      // set by HALT, which then repeats until a reset
    uint8_t eiFlag;
    uint8_t prefixOnly;  // a lone DD/FD was executed
    uint8_t Q;           // flags written by the last instruction, 0 when it wrote none
    uint8_t ioP;         // scratch of INIR/INDR/OTIR/OTDR
    uint8_t ioN;
    uint8_t ioHC;
    Z80Pair AF, BC, DE, HL;
    Z80Pair IX, IY;
    uint8_t R;           // all 8 bits count
    uint8_t I;
    Z80Pair AF_, BC_, DE_, HL_;  // alternate set
    Z80Pair WZ;          // MEMPTR
};

extern Z80Registers g_z80Regs;

// Flag tables (built by ResetMachine, or by BuildFlagTables directly).
extern uint8_t g_sz53Table[256];
extern uint8_t g_parityTable[256];
extern uint8_t g_sz53pTable[256];
extern const uint8_t g_halfcarryAddTable[8];
extern const uint8_t g_halfcarrySubTable[8];
extern const uint8_t g_overflowAddTable[8];
extern const uint8_t g_overflowSubTable[8];

// T-state counters.
extern uint32_t g_tstate;             // T-states into the current frame
extern uint32_t g_instrStartTstate;   // g_tstate at the start of the current instruction
extern uint32_t g_lastInstrTstates;   // length of the last instruction
extern uint32_t g_tapeTstateAcc;      // tape deck accumulator; grows by every instruction's length

void BuildFlagTables();
