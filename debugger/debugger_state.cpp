/*
 * Holds the debugger's shared view state and stops and restarts the machine around it. Opening a
 * session saves the sound setting and RAM top, pauses, and points the panes at PC and SP; closing
 * abandons the run and puts the sound back. Closing relies on the setting that opening saved.
 */
#include "debugger/debugger_state.h"

#include "base/host.h"
#include "base/options.h"
#include "debugger/breakpoints.h"
#include "debugger/disassembler.h"
#include "debugger/run_control.h"
#include "debugger/trace_log.h"
#include "machine/ay.h"
#include "machine/cartridge.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "machine/video.h"

uint32_t g_viewRegistersOpen;
uint32_t g_editRegistersOpen;
uint32_t g_debuggerSavedRamTop;
uint32_t g_savedSoundSetting;
uint32_t g_pushPopRegister;
uint32_t g_memoryPaneAddress;
uint32_t g_stackPaneAddress;
uint32_t g_disasmPaneTop;
uint32_t g_disasmPaneEnd;
// Starts outside the 16-bit range, so no real PC equals it.
uint32_t g_statusLinePc = 0x10000;

uint32_t ViewRamTop()
{
    if (g_debuggerWindowOpen && (g_cartridgeLoaded || opt_aquariusMX))
        return 0xFFFF;
    return g_ramTop;
}

bool DebuggerWindowShown() { return g_debuggerWindowOpen || g_viewRegistersOpen; }

void OpenWindowOnBreakpoint()
{
    Host().PauseSound();
    // Stays set until the tool window has returned and the frame is presented, so the machine does
    // not run on behind the window.
    g_paused = 1;
    Host().ShowToolWindow(g_breakOpensRegisterWindow ? ToolWindow::ViewRegisters : ToolWindow::Debugger);
    Host().ResumeSound();
    Host().PresentFrame();
    g_paused = 0;
}

void OpenDebuggerSession()
{
    g_savedSoundSetting = opt_snd_sound;
    opt_snd_sound = 0;
    g_paused = 1;
    g_debuggerSavedRamTop = g_ramTop;
    g_disasmRadix = 16;
    g_disasmAddress = g_z80Regs.PC;
    // Rounds PC down to a row of eight: 0x1235 gives 0x1230.
    g_memoryPaneAddress = g_z80Regs.PC & ~7u;
    g_stackPaneAddress = g_z80Regs.SP;
    g_debuggerWindowOpen = 1;
    g_pushPopRegister = 0;
    if (g_pcLogEnabled && !g_ioLogEnabled)
        CloseTraceLog();
    g_pcLogEnabled = 0;
    g_pcLogOneFrame = 0;
}

void CloseDebuggerSession()
{
    AbandonRun();
    g_debuggerWindowOpen = 0;
    g_paused = 0;
    opt_snd_sound = g_savedSoundSetting;
}

void PresentStoppedPicture()
{
    SyncBeam();
    // Every cell again from memory; VSYNC stays as the beam left it.
    const uint32_t vsync = g_vsync;
    RunBeam(0, g_tstatesPerFrame);
    g_vsync = vsync;
    Host().PresentFrame();
}
