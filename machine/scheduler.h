// The frame scheduler: machine timing, RunFrame (one video frame, then the once-per-frame
// work and pacing) and StepEmulation (one instruction, then everything it clocks).
#pragma once

#include <cstdint>

#include "machine/machine_hooks.h"  // g_breakpointsArmed

// ---- Timing -------------------------------------------------------------------------------
constexpr uint32_t kCpuClockHz = 3579545;
constexpr uint32_t kPalFramesPerSecond = 50;
constexpr uint32_t kNtscFramesPerSecond = 60;
constexpr uint32_t kPalLinesPerFrame = 312;
constexpr uint32_t kNtscLinesPerFrame = 262;
constexpr float kMinEmulationSpeed = 10.0f;    // percent
constexpr float kMaxEmulationSpeed = 1000.0f;
constexpr uint8_t kTypingFramesPerKey = 8;

extern uint32_t g_cpuClockHz;
extern uint32_t g_tstatesPerFrame;   // 71,590 PAL, 59,659 NTSC
extern uint8_t g_tstatesPerLine;     // 229 PAL, 227 NTSC
extern double g_framePeriod;         // seconds per frame at the chosen speed

/// Works out the frame timing from opt_timing_type and opt_emulation_speed (the speed clamped
/// to 10-1000 %). The raster table must be rebuilt afterwards.
void SetFrameTiming();

// ---- Counters -----------------------------------------------------------------------------
extern uint32_t g_videoTstate;       // the beam has drawn up to here
// The output sample clock is exact, not whole T-states: a T-state counts
// g_sampleUnitsPerTstate units and a sample g_sampleUnitsPerSample, both set by the sound
// output's format, so that exactly the device's rate of samples is made per emulated second.
extern uint64_t g_sampleTstateAcc;       // units not yet turned into an output sample
extern uint64_t g_sampleUnitsPerTstate;
extern uint64_t g_sampleUnitsPerSample;  // 0: no sound format yet
extern uint32_t g_tstatesPerSample;      // the whole T-states of the slot table (slot sizes only)
extern uint8_t g_frameDivider;       // shared by typed text and the on-screen keyboard
extern uint32_t g_framesThisSecond;  // zeroed by the status bar about once a second
extern uint64_t g_lastFrameCounter;  // pacing clock at the end of the last paced frame
extern uint64_t g_perfFrequency;     // pacing clock ticks per second

// ---- Run state, set by the front end and the tools ------------------------------------------
extern uint32_t g_paused;
extern uint8_t g_inactive;
extern uint32_t g_turboMode;
extern uint32_t g_typingActive;       // typed text is being pressed
extern uint32_t g_typingSavedSound;   // opt_snd_sound while typing
extern uint32_t g_screenKeyboardActive;
extern uint8_t g_screenKeyChar;
extern uint32_t g_basicDebuggerOpen;
extern uint32_t g_basicStepRequest;
extern uint32_t g_basicBreakLatched;
extern uint32_t g_basicBreakLine;       // kNoBasicLine: none
extern uint8_t g_basicBreakLines[8192];  // one bit per BASIC line: an active breakpoint stops there
extern uint32_t g_basicContinueLine;     // F7 left from this line: it does not stop again until left
constexpr uint32_t kNoBasicLine = 0x10000;
extern uint32_t g_pcLogEnabled;

// ---- Tape deck state the scheduler and the cassette port read ----------------------------------
extern uint32_t g_tapeLoaded;          // a WAV tape is in the deck
extern uint32_t g_tapePlaying;
extern uint32_t g_tapeRecording;
extern uint32_t g_tapeRecordArmed;     // recording waits for the ROM to reach 0x1B4C
extern uint64_t g_tapePosition;        // current sample frame
extern uint64_t g_tapeSampleCount;
extern uint32_t g_tapeTstatesPerSample;

/// Puts back the ROM's own tape byte writer where a CSAVE without the recorder patched it, so
/// that the ROM writes its bit signal for the recorder.
void RestoreTapeByteWriter();

// ---- Pacing clock -------------------------------------------------------------------------
/// "Now" and sleeping for the pacing loop; tests install a fake one.
class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual uint64_t Now() = 0;        // ticks
    virtual uint64_t Frequency() = 0;  // ticks per second
    /// 1: sleep about a millisecond; 0: give up the rest of the time slice.
    virtual void Sleep(uint32_t milliseconds) = 0;
};

PacingClock& GetPacingClock();
/// Installs a clock; nullptr puts the system clock back. The caller keeps ownership.
void SetPacingClock(PacingClock* clock);
/// Starts pacing from now (g_perfFrequency, g_lastFrameCounter).
void InitPacing();

// ---- The scheduler ----------------------------------------------------------------------
/// One frame: steps the machine to the frame's budget, does the frame's work, presents the
/// picture and paces.
void RunFrame();
/// One instruction and everything it clocks: beam, sound, ROM hooks, tape, breakpoints, trace.
/// The beam is up to date after it.
void StepEmulation();
/// Brings the beam up to g_tstate. Within RunFrame the beam runs behind the processor (it is
/// brought up where what it draws could change, and at the frame's end); a host presenting
/// the picture in the middle of a frame calls this first.
void SyncBeam();
/// Brings the beam up to the start of the current instruction: before the instruction writes
/// the screen or colour RAM, and before it reads VSYNC.
void SyncBeamToInstructionStart();
