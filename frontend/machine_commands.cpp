/*
 * Carries out the main window's commands on the machine by writing shared global flags and calling
 * the machine, sound, ROM and logging modules. Turbo and pause pair each flag change with
 * SoundPause or SoundResume, and EndPause is the common way out of a pause for BasicStep and
 * BasicContinue. The logging commands get their file through a callback, so no window code is
 * needed here. At quit, one function puts borrowed settings back and another stops the sound.
 */
#include "frontend/machine_commands.h"

#include "base/host.h"
#include "base/options.h"
#include "debugger/breakpoints.h"
#include "debugger/disassembler.h"
#include "debugger/trace_log.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "machine/sound_output.h"
#include "machine/usb.h"
#include "machine/video.h"
#include "media/load_file.h"

namespace {

void StopTypingForReset()
{
    if (g_typingActive)
        StopTypedText();
}

// Pages are 8 KB each, so page 6 starts at 6 * 0x2000 = 0xC000 and page 7 at 0xE000.
void CartridgePagesOnTheImage()
{
    g_memPages[6] = g_memoryImage + 0xC000;
    g_memPages[7] = g_memoryImage + 0xE000;
}

}  // namespace

void RemoveCartridge()
{
    CartridgePagesOnTheImage();
    ResetMachine();
    ResetMemoryMap();
}

void SoftReset()
{
    g_z80Regs.PC = 0;
    StopTypingForReset();
}

void HardReset()
{
    g_loadStatusText.clear();
    if (!opt_aquariusMX) {
        LoadRoms();
        ReleaseAllKeys();
        ResetMachine();
        return;
    }
    // The USB BASIC the options name, as at start-up; the expander's own start reads it whole
    // (8 or 16 KB) and reports a missing or wrong-sized file.
    EnableMicroExpander();
    ReleaseAllKeys();
    BuildRasterTable();
    Host().InitDisplay();
    SoundResume();
}

void ToggleTurbo()
{
    g_turboMode = g_turboMode ? 0 : 1;
    if (g_turboMode)
        SoundPause();
    else
        SoundResume();
    // Cleared in both directions, so no remainder gathered in one mode carries over into the
    // other.
    g_sampleTstateAcc = 0;
}

void TogglePause()
{
    g_paused = g_paused ? 0 : 1;
    if (g_paused) {
        SoundPause();
    } else {
        SoundResume();
        g_basicBreakLatched = 0;
    }
}

bool ReloadLastFile()
{
    // Held as a local copy, so the path given to LoadFile stays intact even if the stored one is
    // rewritten during the load.
    const std::string last = LastLoadedPath();
    if (last.empty())
        return false;
    g_z80Regs.PC = 0;
    StopTypingForReset();
    LoadFile(last);
    return true;
}

bool BasicStep()
{
    // 0xFFFF is the line number that stands for direct mode; returning here leaves a pause and any
    // BASIC break untouched.
    if (CurrentBasicLine() == 0xFFFF)
        return false;
    g_basicStepRequest = 1;
    EndPause();
    g_basicBreakLatched = 0;
    return true;
}

void BasicContinue()
{
    EndPause();
    g_basicBreakLatched = 0;
    // Drops a step still pending, which would otherwise stop the program again after one line.
    g_basicStepRequest = 0;
    // The break line does not stop again until the program has left it.
    g_basicContinueLine = CurrentBasicLine();
}

bool TogglePcLogging(const OpenTraceLogFn& openTraceLogFile)
{
    g_paused = 1;
    if (!g_pcLogEnabled) {
        g_disasmRadix = 16;
        // An empty callback counts as a failed open. The log then stays off and the armed flag
        // keeps its value.
        g_pcLogEnabled = openTraceLogFile && openTraceLogFile() ? 1 : 0;
        if (g_pcLogEnabled)
            g_breakpointsArmed = 1;
    } else {
        g_pcLogEnabled = 0;
        // Switching the log off must not disarm the user's own breakpoints.
        g_breakpointsArmed = g_breakpointCount > 0 ? 1 : 0;
        CloseTraceLog();
    }
    g_paused = 0;
    return g_pcLogEnabled != 0;
}

void PcLogOneFrame(const OpenTraceLogFn& openTraceLogFile)
{
    g_paused = 1;
    g_breakpointsArmed = 1;
    g_disasmRadix = 16;
    g_pcLogOneFrame = openTraceLogFile && openTraceLogFile() ? 1 : 0;
    g_paused = 0;
}

void ToggleIoLogging(const OpenTraceLogFn& openTraceLogFile)
{
    if (!opt_aquariusMX)
        return;
    g_ioLogEnabled = g_ioLogEnabled ? 0 : 1;
    if (g_ioLogEnabled && openTraceLogFile)
        openTraceLogFile();
}

void EndPause()
{
    // Without this test, a call with no pause on would restart the sound, even while turbo keeps
    // it stopped.
    if (g_paused != 1)
        return;
    g_paused = 0;
    SoundResume();
}

void RestoreUserSettingsForQuit()
{
    if (g_typingActive)
        opt_snd_sound = g_typingSavedSound;
    if (opt_aquariusMX) {
        opt_model_type = g_savedModelType;
        g_ramTop = g_savedRamTop;
    }
}

void ShutDownMachine()
{
    CartridgePagesOnTheImage();
    StopSoundOutput();
}
