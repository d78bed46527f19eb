// A machine without ROM files for the debugger's tests: a system ROM the test fills, 32 KB of
// RAM, PAL timing, no sound, an empty breakpoint table and a host that counts what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/host.h"
#include "base/options.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger_state.h"
#include "debugger/run_control.h"
#include "machine/ay.h"
#include "machine/cartridge.h"
#include "machine/machine_hooks.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/video.h"

namespace dbgtest {

// Gives the debugger's tests a machine in a known state and a host that records what it is asked
// to do. SetUp installs the host, resets options and machine and then sets up the debugger hooks;
// TearDown stops the run and withdraws the breakpoint hook and the host. The machine's state sits
// in globals that outlive a test, so Reset runs at both ends.
struct CountingHost : HostInterface {
    int frames = 0, pauses = 0, resumes = 0;
    int debuggerWindows = 0, registerWindows = 0;
    bool pausedWhileShown = true;
    void PresentFrame() override { ++frames; }
    void PauseSound() override { ++pauses; }
    void ResumeSound() override { ++resumes; }
    void ShowToolWindow(ToolWindow w) override
    {
        if (w == ToolWindow::Debugger)
            ++debuggerWindows;
        if (w == ToolWindow::ViewRegisters)
            ++registerWindows;
        // Latches: one window shown while g_paused is not 1 leaves this false for the rest of the
        // test.
        pausedWhileShown = pausedWhileShown && g_paused == 1;
    }
};

class DebuggerMachine : public ::testing::Test {
protected:
    CountingHost host;

    void SetUp() override
    {
        SetHost(&host);
        ResetOptionsToDefaults();
        opt_snd_sound = 0;
        opt_timing_type = 1;
        g_turboMode = 1;
        g_paused = 0;
        g_breakpointsArmed = 0;
        g_pcLogEnabled = 0;
        g_cartridgeLoaded = 0;
        std::memset(g_systemRom, 0, kSystemRomBytes);
        ResetMachine();
        // Set after ResetMachine so that the reset cannot replace it.
        g_ramTop = 0x7FFF;
        SetFrameTiming();
        BuildRasterTable();
        g_videoTstate = 0;
        Reset();
        InitDebuggerHooks();
    }
    void TearDown() override
    {
        Reset();
        g_machineHooks.checkBreakpoints = nullptr;
        // The host is a member of the fixture and dies with it, so the global pointer must go
        // first.
        SetHost(nullptr);
    }
    static void Reset()
    {
        StopRun();
        ClearBreakpoints();
        g_debuggerWindowOpen = 0;
        g_viewRegistersOpen = 0;
        g_breakOpensRegisterWindow = 0;
        g_breakpointHitInRun = 0;
        g_runUntilOpcodeArmed = g_stopAtHalt = g_stopAtLdAR = g_stopAtLdRA = 0;
        g_breakpointsArmed = 0;
    }
    /// Puts bytes into the system ROM.
    static void Rom(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            g_systemRom[address++] = b;
    }
    // Pages are 8 KB: 0x6001 is page 3, offset 1.
    static uint8_t Peek(uint16_t a) { return g_memPages[a >> 13][a & 0x1FFF]; }
};

}  // namespace dbgtest
