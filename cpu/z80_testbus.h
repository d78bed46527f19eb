// A second bus for the Z80 core: a flat 64 KB RAM, every byte readable and writable, scripted
// ports and an optional log of bus events. Used by the CPU tests and the CPU benchmark; it charges
// the same T-states into g_tstate as the Aquarius bus.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/z80.h"

enum class Z80BusEventKind : uint8_t {
    MemRead,
    MemWrite,
    PortRead,
    PortWrite,
    Peek,        // DD CB / FD CB displacement or opcode taken from the page table, no bus cycle
    SkippedRead  // operand of a relative jump not taken: its time counted, nothing read
};

struct Z80BusEvent {
    uint32_t tstate;  // g_tstate after the access was charged
    Z80BusEventKind kind;
    uint16_t address;
    uint8_t value;
};

/// Fixed-size event log; events past the capacity are counted in `dropped`.
struct Z80BusLog {
    static constexpr size_t kCapacity = 4096;
    Z80BusEvent events[kCapacity];
    size_t count = 0;
    size_t dropped = 0;
};

extern uint8_t g_testRam[0x10000];
extern Z80BusLog* g_testBusLog;                        // null: no logging
extern uint8_t (*g_testPortRead)(uint16_t port);       // null: the port's high byte
extern void (*g_testPortWrite)(uint16_t port, uint8_t value);  // null: ignored

/// ExecuteInstruction on the test bus, with the event log and the scripted ports above.
void TestBusExecuteInstruction();

/// FetchOpcode on the test bus.
uint8_t TestBusFetchOpcode();

/// Executes instructions on the test bus until PC equals stopA or stopB before an instruction, or
/// maxInstructions have run. Returns the T-states taken (the sum of g_lastInstrTstates). For long
/// runs: no event log, and the ports are fixed (a read returns the port's high byte, a write is
/// dropped), so that nothing but the RAM and the core's own state is touched in the loop.
uint64_t TestBusRunUntil(uint16_t stopA, uint16_t stopB, uint64_t maxInstructions);
