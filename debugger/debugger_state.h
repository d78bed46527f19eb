// State of the machine-code debugger that other subsystems read.
#pragma once

#include <cstdint>

/// The RAM top the debugger's views and tools use. While the debugger is open with a cartridge
/// or the Micro Expander, views cover the whole address space; the bus keeps g_ramTop.
uint32_t ViewRamTop();
