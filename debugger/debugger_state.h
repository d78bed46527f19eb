// State of the machine-code debugger that other subsystems read, and the opening and closing
// of a debugger session (the window's machine side).
#pragma once

#include <cstdint>

#include "machine/machine_hooks.h"  // g_debuggerWindowOpen, g_breakpointsArmed: the machine reads them, the debugger sets them

extern uint32_t g_viewRegistersOpen;     // View Registers is open
extern uint32_t g_editRegistersOpen;     // Edit Registers is open
extern uint32_t g_debuggerSavedRamTop;   // g_ramTop when the debugger opened
extern uint32_t g_savedSoundSetting;     // opt_snd_sound when the debugger opened
extern uint32_t g_pushPopRegister;       // the PUSH/POP dialogs' register choice
extern uint32_t g_memoryPaneAddress;     // first address of the memory pane
extern uint32_t g_stackPaneAddress;      // first address of the stack pane
extern uint32_t g_disasmPaneTop;         // the disassembly pane's first address while painting
extern uint32_t g_disasmPaneEnd;         // the address after its last line
extern uint32_t g_statusLinePc;          // the PC View Registers' status line shows

/// The RAM top the debugger's views and tools use. While the debugger is open with a cartridge
/// or the Micro Expander, views cover the whole address space; the bus keeps g_ramTop.
uint32_t ViewRamTop();

/// The debugger or View Registers is open (a hit then opens no second window).
bool DebuggerWindowShown();

/// A hit in normal running: sound paused, the window run modally, sound resumed, the frame
/// presented; the machine stands still meanwhile.
void OpenWindowOnBreakpoint();

/// The machine side of the debugger window's opening and closing. Nothing of the machine
/// changes but the sound setting, which is off while the window is open and then restored,
/// and PC logging, which the opening switches off (closing the log unless port logging
/// writes into it, so that switching it on again asks for the file).
void OpenDebuggerSession();
void CloseDebuggerSession();

/// The picture of a machine that stands still in a debugger window: drawn again whole from
/// memory as it is now (so a poked screen byte or a step shows at once) and presented.
void PresentStoppedPicture();
