// Repaint cost of the debugging tools' windows while the machine runs: each window open over a
// machine running a program that keeps memory, the BASIC line and the variables changing; one
// emulated frame, then one repaint of the window, many times. Prints the mean and worst repaint
// in milliseconds against the 20 ms of a 50-frames-a-second frame. Last, every window open at
// once and brought up to date as the debugger does when a step or a run stops (it does nothing
// of the kind while a run goes on). Run with QT_QPA_PLATFORM=offscreen (or under xvfb-run).
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/options.h"
#include "bench/bench_support.h"
#include "debugger/basic_debugger.h"
#include "debugger/code_views.h"
#include "debugger/ui/basic_debugger_window.h"
#include "debugger/ui/calculator_window.h"
#include "debugger/ui/memory_editor_window.h"
#include "debugger/ui/open_tool_windows.h"
#include "debugger/ui/system_variables_window.h"
#include "debugger/ui/view_disassembly_window.h"
#include "frontend/ui/main_window.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"
#include "machine/video.h"

namespace {

// INC (HL) through RAM, with CURLIN and a variable's mantissa stepping too.
const uint8_t kProgram[] = {
    0x21, 0x00, 0x40,        // LD HL,0x4000
    0x34,                    // loop: INC (HL)
    0x23,                    // INC HL
    0x3A, 0x4D, 0x38,        // LD A,(CURLIN)
    0x3C,                    // INC A
    0x32, 0x4D, 0x38,        // LD (CURLIN),A
    0xC3, 0x03, 0x00,        // JP loop
};

void PutWord(uint32_t at, uint16_t v)
{
    g_memoryImage[at] = static_cast<uint8_t>(v);
    g_memoryImage[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A stored program of 200 lines and 20 variables for the BASIC debugger to show.
void StoreBasic()
{
    PutWord(rom::kTxttab, 0x3901);
    uint32_t at = 0x3901;
    for (uint16_t n = 1; n <= 200; ++n) {
        const char* text = "PRINT \"A LINE OF THE BENCH PROGRAM\":A=A+1";
        const uint32_t len = static_cast<uint32_t>(std::strlen(text));
        PutWord(at, static_cast<uint16_t>(at + 5 + len));
        PutWord(at + 2, n);
        std::memcpy(g_memoryImage + at + 4, text, len);
        g_memoryImage[at + 4 + len] = 0;
        at += 5 + len;
    }
    PutWord(at, 0);
    PutWord(rom::kVartab, 0x6000);
    PutWord(rom::kArytab, 0x6000 + 20 * 6);
    for (int i = 0; i < 20; ++i) {
        uint8_t* e = g_memoryImage + 0x6000 + i * 6;
        e[0] = static_cast<uint8_t>('A' + i);
        e[5] = 0x81;
    }
}

void Measure(const char* name, QWidget* window, const std::function<void()>& refresh, bool close = true)
{
    window->show();
    QApplication::processEvents();
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < 200; ++i) {
        RunFrame();
        t.restart();
        refresh();
        window->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::sort(ms.begin(), ms.end());
    std::printf("%-18s mean %.3f ms, 99th %.3f ms, worst %.3f ms of a 20 ms frame\n", name, sum / ms.size(),
                ms[ms.size() * 99 / 100], ms.back());
    if (close)
        window->close();
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    HostInterface host;
    SetHost(&host);
    UnpacedClock clock;
    SetPacingClock(&clock);
    MakeSharedFonts();
    StartBenchMachine(kProgram, sizeof kProgram);
    g_ramTop = 0x7FFF;
    StoreBasic();

    auto* memory = new MemoryEditorWindow(nullptr);
    Measure("Edit Memory", memory, [memory] { memory->Refresh(); });
    OpenViewDisassemblyWindow(nullptr);
    Measure("View Disassembly", g_viewDisassemblyWindow, [] { PaintDisassemblyWindow(); });
    auto* basic = new BasicDebuggerWindow(nullptr);
    Measure("BASIC Debugger", basic, [basic] { basic->Refresh(); });
    auto* calculator = new CalculatorWindow(nullptr);
    Measure("Calculator", calculator, [] {});
    auto* sysvars = new SystemVariablesWindow(nullptr);
    Measure("System Variables", sysvars, [sysvars] { sysvars->Refresh(); });

    // All of them open; each repaint is the refresh a stopped step or run makes.
    auto* memoryAgain = new MemoryEditorWindow(nullptr);
    memoryAgain->show();
    OpenViewDisassemblyWindow(nullptr);
    g_viewDisassemblyWindow->show();
    auto* basicAgain = new BasicDebuggerWindow(nullptr);
    basicAgain->show();
    auto* sysvarsAgain = new SystemVariablesWindow(nullptr);
    Measure("All, after a stop", sysvarsAgain, [memoryAgain, basicAgain] {
        RefreshOpenToolWindows();
        memoryAgain->repaint();
        g_viewDisassemblyWindow->repaint();
        basicAgain->repaint();
    });
    SetHost(nullptr);
    SetPacingClock(nullptr);
    return 0;
}
