// Run control of the debugger windows as resumable jobs. A window starts a job and then runs it
// in capped slices from its timer, so it stays responsive and Stop (Esc) ends any run; the
// status a slice returns tells it what to show. Every instruction goes through StepEmulation.
#pragma once

#include <cstdint>

enum class RunJobKind : uint8_t {
    None,
    SingleStep,     // F9
    StepOver,       // F11: runs a CALL or RST until it returns to the next instruction
    StepOut,        // F7: runs until a return lifts SP above its value at the start
    StartOfFrame,
    EndOfFrame,     // F8
    UntilEvent,     // an armed HALT / LD A,R / LD R,A event, a frame at a time
    ToBreakpoint,   // F12
};

enum class RunStatus : uint8_t {
    Running,   // the slice ended; call again
    Done,      // the job reached its end
    BreakHit,  // a breakpoint stopped it
    EventMet,  // an armed opcode event stopped it (the instruction not yet executed)
    Stopped,   // Stop ended it
};

extern uint8_t g_runUntilOpcodeArmed;
extern uint8_t g_stopAtHalt;
extern uint8_t g_stopAtLdAR;
extern uint8_t g_stopAtLdRA;
extern int32_t g_runUntilTState;   // the Run Until T_STATE number (stored, nothing stops at it)

/// Starts a job (ending any running one without a status).
void StartRun(RunJobKind kind);
/// Runs the job on for at most `maxSteps` instructions.
RunStatus ContinueRun(uint32_t maxSteps);
/// Starts a job and runs it to its end (tests, and the one-instruction commands).
RunStatus RunToEnd(RunJobKind kind, uint32_t maxSteps = 0xFFFFFFFFu);
/// Ends the running job; an armed opcode event is disarmed.
void StopRun();
/// Ends the running job but keeps an armed opcode event for the next opening.
void AbandonRun();
bool RunActive();
RunJobKind CurrentRun();
/// Frames the running job has completed since the window last took the count.
uint32_t TakeCompletedFrames();

/// Arms a Run Until opcode event (0x76 HALT, 0x5F LD A,R, 0x4F LD R,A).
void ArmOpcodeEvent(uint8_t opcode);

/// If the counter has reached the frame length, takes a frame off it (no frame-end work).
void WrapFrameCounter();

/// A side-effect-free read of the page table, as the run commands read opcodes.
uint8_t PeekOpcodeByte(uint16_t address);
