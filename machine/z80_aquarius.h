// The Z80 core wired to the Aquarius: opcode fetches from the page table, data and port
// accesses through the machine's memory and port functions.
#pragma once

#include <cstdint>

#include "cpu/z80.h"

/// Executes one instruction (or one lone DD/FD prefix) on g_z80Regs against the Aquarius bus.
void ExecuteInstruction();

/// The opcode fetch against the Aquarius page table.
uint8_t FetchOpcode();
