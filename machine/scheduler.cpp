#include "machine/scheduler.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/host.h"
#include "base/options.h"
#include "machine/ay.h"
#include "machine/basic_start.h"
#include "machine/keyboard.h"
#include "machine/machine_hooks.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/printer.h"
#include "machine/rom_facts.h"
#include "machine/screen_keyboard_table.h"
#include "machine/sound_output.h"
#include "machine/usb.h"
#include "machine/video.h"
#include "machine/z80_aquarius.h"

uint32_t g_cpuClockHz = kCpuClockHz;
uint32_t g_tstatesPerFrame = kCpuClockHz / kPalFramesPerSecond;
uint8_t g_tstatesPerLine = static_cast<uint8_t>(kCpuClockHz / kPalFramesPerSecond / kPalLinesPerFrame);
double g_framePeriod = 0.02;

uint32_t g_videoTstate;
uint64_t g_sampleTstateAcc;
uint64_t g_sampleUnitsPerTstate;
uint64_t g_sampleUnitsPerSample;
uint32_t g_tstatesPerSample;
uint8_t g_frameDivider;
uint32_t g_framesThisSecond;
uint64_t g_lastFrameCounter;
uint64_t g_perfFrequency;

uint32_t g_paused;
uint8_t g_inactive;
uint32_t g_turboMode;
uint32_t g_typingActive;
uint32_t g_typingSavedSound;
uint32_t g_screenKeyboardActive;
uint8_t g_screenKeyChar;
uint32_t g_basicDebuggerOpen;
uint32_t g_basicStepRequest;
uint32_t g_basicBreakLatched;
uint32_t g_basicBreakLine = kNoBasicLine;
uint8_t g_basicBreakLines[8192];
uint32_t g_basicContinueLine = kNoBasicLine;
uint32_t g_pcLogEnabled;

uint32_t g_tapeLoaded;
uint32_t g_tapePlaying;
uint32_t g_tapeRecording;
uint32_t g_tapeRecordArmed;
uint64_t g_tapePosition;
uint64_t g_tapeSampleCount;
uint32_t g_tapeTstatesPerSample;

// A frame never waits longer than at the slowest speed the options allow.
static constexpr double kMaxFramePeriod = 2.0 / kMinEmulationSpeed;

void SetFrameTiming()
{
    const bool pal = opt_timing_type == 1;
    float speed = opt_emulation_speed;
    if (!(speed >= kMinEmulationSpeed))  // also catches NaN
        speed = kMinEmulationSpeed;
    if (speed > kMaxEmulationSpeed)
        speed = kMaxEmulationSpeed;
    g_cpuClockHz = kCpuClockHz;
    g_tstatesPerFrame = kCpuClockHz / (pal ? kPalFramesPerSecond : kNtscFramesPerSecond);
    g_tstatesPerLine = static_cast<uint8_t>(g_tstatesPerFrame / (pal ? kPalLinesPerFrame : kNtscLinesPerFrame));
    g_framePeriod = (pal ? 2.0 : 1.6666666666666667) / static_cast<double>(speed);
}

// ---- Pacing clock -------------------------------------------------------------------------

namespace {

class SystemPacingClock final : public PacingClock {
public:
    uint64_t Now() override
    {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    uint64_t Frequency() override { return 1000000000ull; }
    void Sleep(uint32_t milliseconds) override
    {
        if (milliseconds == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

SystemPacingClock s_systemClock;
PacingClock* s_clock = &s_systemClock;

void PaceFrame()
{
    PacingClock& clock = *s_clock;
    if (g_perfFrequency == 0)
        g_perfFrequency = clock.Frequency();
    double period = g_framePeriod;
    if (!(period <= kMaxFramePeriod))  // also catches NaN
        period = kMaxFramePeriod;
    const double frequency = static_cast<double>(g_perfFrequency);
    uint64_t now = clock.Now();
    for (;;) {
        const double elapsed = static_cast<double>(now - g_lastFrameCounter) / frequency;
        if (!(period > elapsed))
            break;
        const double remaining = period - elapsed;
        if (remaining > 0.015)
            clock.Sleep(1);
        else if (remaining > 0.001)
            clock.Sleep(0);
        now = clock.Now();
    }
    g_lastFrameCounter = now;
}

// Where the last catch-up stopped and where the cell it stopped inside ends: a catch-up that
// starts there and stays inside has nothing to draw and no VSYNC change to make.
uint32_t s_beamStoppedAt = 0xFFFFFFFFu;
uint32_t s_beamIdleUntil = 0;

inline void CatchUpBeam(uint32_t upTo)
{
    if (!g_typingActive && upTo > g_videoTstate) {
        if (g_videoTstate != s_beamStoppedAt || upTo >= s_beamIdleUntil)
            s_beamIdleUntil = RunBeam(g_videoTstate, upTo);
        s_beamStoppedAt = upTo;
    }
    g_videoTstate = upTo;
}

/// The BASIC debugger's line test. Returns true when the step is over (nothing else runs).
bool BasicLineTest()
{
    const uint16_t line = CurrentBasicLine();
    if (g_basicStepRequest) {
        g_basicBreakLatched = 1;
        Host().RefreshToolWindow(ToolWindow::BasicDebugger);
        // A line that never ends (a loop on one line, BASIC waiting for input) must not hold
        // the caller: at the frame's budget the step hands back and goes on in the next frame.
        for (;;) {
            ExecuteInstruction();
            CatchUpBeam(g_tstate);
            if (CurrentBasicLine() != line) {
                g_basicStepRequest = 0;
                return true;
            }
            if (g_tstate >= g_tstatesPerFrame) {
                g_basicBreakLatched = 0;
                return true;
            }
        }
    }
    if (g_basicContinueLine != kNoBasicLine) {
        if (line == g_basicContinueLine) {
            g_basicBreakLatched = 0;
            return false;
        }
        g_basicContinueLine = kNoBasicLine;
    }
    const bool stops = line == g_basicBreakLine || ((g_basicBreakLines[line >> 3] >> (line & 7)) & 1);
    if (stops && !g_basicBreakLatched) {
        g_basicBreakLatched = 1;
        Host().RefreshToolWindow(ToolWindow::BasicDebugger);
        CatchUpBeam(g_tstate);
        Host().PresentFrame();
        return true;
    }
    g_basicBreakLatched = 0;
    return false;
}

void ApplyRomHooks()
{
    const uint16_t pc = g_z80Regs.PC;
    if (pc == rom::kTapeLoad1) {
        if (g_tapeLoaded && g_machineHooks.startTapePlayback)
            g_machineHooks.startTapePlayback();
    } else if (pc == rom::kRecordStart) {
        if (g_tapeRecordArmed) {
            g_tapeTstateAcc = 0;
            g_tapeSampleCount = 0;
            g_tapeRecording = 1;
        }
    } else if (pc == rom::kStCsave) {
        // While the recorder listens the ROM must write its real bit signal, also after a CSAVE
        // made without it left the writer patched.
        if (g_tapeRecordArmed || g_tapeRecording) {
            RestoreTapeByteWriter();
        } else {
            for (const rom::RomPatchRun& run : rom::kTapeBytePatch)
                std::memcpy(g_systemRom + run.address, run.bytes, 3);
        }
    }
}

}  // namespace

PacingClock& GetPacingClock() { return *s_clock; }

void SetPacingClock(PacingClock* clock) { s_clock = clock ? clock : &s_systemClock; }

void InitPacing()
{
    g_perfFrequency = s_clock->Frequency();
    g_lastFrameCounter = s_clock->Now();
}

void SyncBeam() { CatchUpBeam(g_tstate); }

void RestoreTapeByteWriter()
{
    // Only the whole patch is undone: a ROM that does not hold it is left as it is.
    for (const rom::RomPatchRun& run : rom::kTapeBytePatch)
        if (std::memcmp(g_systemRom + run.address, run.bytes, 3) != 0)
            return;
    for (const rom::RomPatchRun& run : rom::kTapeByteOriginal)
        std::memcpy(g_systemRom + run.address, run.bytes, 3);
}

void SyncBeamToInstructionStart() { CatchUpBeam(g_instrStartTstate); }

// ---- The scheduler ----------------------------------------------------------------------

namespace {

// With kEagerBeam the beam catches up after every instruction, as anything that looks at the
// picture between instructions (the debugger, its hooks) needs. RunFrame's plain run leaves it
// behind: it is brought up before a write of the screen or colour RAM, before VSYNC is read
// and at the frame's end, which draws every cell with the memory it would have seen.
template <bool kEagerBeam>
inline void Step()
{
    if (g_basicDebuggerOpen && BasicLineTest())
        return;

    ExecuteInstruction();

    if constexpr (kEagerBeam)
        CatchUpBeam(g_tstate);

    if (opt_snd_sound && !g_turboMode) {
        g_sampleTstateAcc += g_lastInstrTstates * g_sampleUnitsPerTstate;
        // Long instructions (block moves, slow speeds) can span more than one sample. A sample
        // hears the generators as they stood before this instruction's T-states.
        if (g_sampleUnitsPerSample != 0 && g_sampleTstateAcc >= g_sampleUnitsPerSample) {
            CatchUpAy();
            do {
                g_sampleTstateAcc -= g_sampleUnitsPerSample;
                OutputSoundSample();
            } while (g_sampleTstateAcc >= g_sampleUnitsPerSample);
        }
        g_ayTstateAcc += g_lastInstrTstates;
    }

    const uint16_t pc = g_z80Regs.PC;
    if (pc >= rom::kTapeLoad1 && pc <= rom::kStCsave) [[unlikely]]
        ApplyRomHooks();
    else if (pc == rom::kResetEntry || pc == rom::kOkMain) [[unlikely]]
        NoteBasicStartPc(pc);

    if (g_tapePlaying || g_tapeRecording) [[unlikely]] {
        if (g_tapeTstatesPerSample != 0 && g_machineHooks.tapeSample) {
            while ((g_tapePlaying || g_tapeRecording) && g_tapeTstateAcc > g_tapeTstatesPerSample) {
                g_tapeTstateAcc -= g_tapeTstatesPerSample;
                g_machineHooks.tapeSample();
            }
        }
    }

    if (g_usbCartridgePending) [[unlikely]]
        ApplyPendingUsbCartridge();

    if (g_breakpointsArmed && g_machineHooks.checkBreakpoints) [[unlikely]]
        g_machineHooks.checkBreakpoints();

    if (g_pcLogEnabled && g_machineHooks.writeTraceLog) [[unlikely]]
        g_machineHooks.writeTraceLog();
}

}  // namespace

void StepEmulation() { Step<true>(); }

void RunFrame()
{
    if (g_paused || g_inactive) {
        s_clock->Sleep(1);
        return;
    }

    while (g_tstate < g_tstatesPerFrame) {
        if (g_basicBreakLatched == 1)
            return;
        if (g_breakpointsArmed | g_pcLogEnabled | g_basicDebuggerOpen)
            Step<true>();
        else
            Step<false>();
    }
    CatchUpBeam(g_tstate);

    AdvancePcKeys();

    // Before the typed text's key: a program waiting for BASIC lands before a line is typed.
    if (g_basicStart == BasicStart::AtPrompt) [[unlikely]]
        CheckBasicStarted();

    if (g_typingActive) {
        if (g_frameDivider == 1)
            TypeNextQueuedChar();
        if (g_frameDivider == kTypingFramesPerKey) {
            g_frameDivider = 0;
            ReleaseAllKeys();
        }
        ++g_frameDivider;
    }

    if (g_optJoystickEnabled)
        Host().PollJoystick();

    if (g_screenKeyboardActive) {
        if (g_frameDivider == 1) {
            ReleaseAllKeys();
            PressScreenKeyChar(g_screenKeyChar);
            g_screenKeyChar = 0;
        }
        if (g_frameDivider == 5)
            g_frameDivider = 0;
        ++g_frameDivider;
    }

    CatchUpAy();

    if (g_printerWindowOpen && g_framesThisSecond == 0)
        RedrawPrinterPaper();

    if (g_tapePlaying || g_tapeRecording)
        Host().RefreshToolWindow(ToolWindow::WavBrowser);

    Host().PresentFrame();

    g_tstate -= g_tstatesPerFrame;
    ++g_framesThisSecond;
    g_videoTstate = g_tstate;

    // Sound paces the machine only while its buffer plays; otherwise (sound off, no buffer, a
    // buffer stopped and not restarted) the timer does.
    if (g_turboMode || SoundPacesTheMachine())
        return;
    PaceFrame();
}
