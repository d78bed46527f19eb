// Where the machine reaches subsystems above it (debugger, trace log, tape deck) without
// knowing them. Each subsystem fills its own entries from its init; null means "not installed"
// and the machine goes on as if the subsystem were absent.
#pragma once

#include <cstdint>

struct MachineHooks {
    void (*checkBreakpoints)() = nullptr;                          // debugger, after each instruction while armed
    void (*writeTraceLog)() = nullptr;                             // debugger's trace log, after each instruction while on
    void (*logPortAccess)(uint8_t kind, uint8_t value) = nullptr;  // trace log's USB port lines: 0 read data, 1 read status, 2 write data, 3 write command
    void (*startTapePlayback)() = nullptr;                         // media's tape deck: the ROM reached its tape-load routine
    void (*tapeSample)() = nullptr;                                // media's tape deck: one sample while it plays or records
    uint8_t (*readTapeBit)(uint64_t index) = nullptr;              // media's tape deck: the input bit (1 high) at a sample frame, as far into it as the deck's clock stands; null: 0 (silence)
    void (*basicStarted)() = nullptr;                              // media's BASIC text, set while a text waits for BASIC: BASIC has started; called once and cleared, or cleared uncalled by a reset
};
extern MachineHooks g_machineHooks;

// Two flags the machine reads and the debugger sets.
extern uint32_t g_debuggerWindowOpen;    // the machine-code debugger is open (the sound generators rest)
extern uint32_t g_breakpointsArmed;      // the scheduler runs CheckBreakpoints after each instruction
