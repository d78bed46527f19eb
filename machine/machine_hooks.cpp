/*
 * Gives the hook table and both flags their storage, all null or zero at start.
 */
#include "machine/machine_hooks.h"

MachineHooks g_machineHooks;
uint32_t g_debuggerWindowOpen;
uint32_t g_breakpointsArmed;
