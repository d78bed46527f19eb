/*
 * Runs the machine for the debugger as one job at a time, held in s_job. StartRun only records the
 * kind; the first ContinueRun calls Begin to note the starting state, and each call then executes
 * at most maxSteps steps, returning Running while the job is unfinished. Every ending goes through
 * Finish, which puts the breakpoint settings back after a run to a breakpoint. Completed frames
 * add up in the job until TakeCompletedFrames collects them.
 */
#include "debugger/run_control.h"

#include "cpu/z80.h"
#include "debugger/breakpoints.h"
#include "machine/memory.h"
#include "machine/scheduler.h"

uint8_t g_runUntilOpcodeArmed;
uint8_t g_stopAtHalt;
uint8_t g_stopAtLdAR;
uint8_t g_stopAtLdRA;
int32_t g_runUntilTState;

namespace {

struct Job {
    RunJobKind kind = RunJobKind::None;
    bool started = false;
    uint16_t returnPc = 0;     // Step Over: where the call returns to
    uint16_t startSp = 0;      // Step Over / Step Out: SP at the start
    bool overCall = false;     // Step Over: the instruction was a call
    uint32_t savedArmed = 0;   // F12: the armed flag and the hit window to put back
    uint32_t savedOpensRegisters = 0;
    uint32_t framesDone = 0;
};

Job s_job;

// CALL nn, or CALL cc,nn with the condition in bits 3 to 5: 0xC4, 0xCC and so on up to 0xFC.
bool IsCall(uint8_t op) { return op == 0xCD || (op & 0xC7) == 0xC4; }
bool IsRst(uint8_t op) { return (op & 0xC7) == 0xC7; }

/// The instruction at PC is a return: RET, RET cc, or ED RETN/RETI (every ED x5 row).
bool AtReturn()
{
    const uint16_t pc = g_z80Regs.PC;
    const uint8_t op = PeekOpcodeByte(pc);
    if (op == 0xC9 || (op & 0xC7) == 0xC0)
        return true;
    return op == 0xED && (PeekOpcodeByte(static_cast<uint16_t>(pc + 1)) & 0xC7) == 0x45;
}

void CloseFrame()
{
    ++g_framesThisSecond;
    // Subtracting keeps the overshoot of the last instruction: with a frame of 1000 T-states, a
    // count of 1007 leaves 7 for the next one.
    g_tstate -= g_tstatesPerFrame;
    g_videoTstate = g_tstate;
    ++s_job.framesDone;
}

/// One StepEmulation; true when a breakpoint stops the run at the new PC. Runs started in a
/// debugger window test the table themselves, armed or not.
bool Step()
{
    // The test follows the step, so a run that starts on a breakpoint gets off it instead of
    // stopping at once.
    StepEmulation();
    return g_breakpointCount != 0 && BreakpointHitAt(g_z80Regs.PC);
}

/// The armed event whose bytes stand at PC, cleared; false when none.
bool EventAtPc()
{
    // Looks at the instruction about to run, so the machine stops before executing it. Only the
    // flag that was met is cleared.
    const uint16_t pc = g_z80Regs.PC;
    const uint8_t op = PeekOpcodeByte(pc);
    const uint8_t next = PeekOpcodeByte(static_cast<uint16_t>(pc + 1));
    if (g_stopAtHalt && op == 0x76) {
        g_stopAtHalt = 0;
        return true;
    }
    if (g_stopAtLdAR && op == 0xED && next == 0x5F) {
        g_stopAtLdAR = 0;
        return true;
    }
    if (g_stopAtLdRA && op == 0xED && next == 0x4F) {
        g_stopAtLdRA = 0;
        return true;
    }
    return false;
}

void Finish()
{
    if (s_job.kind == RunJobKind::ToBreakpoint) {
        g_breakpointsArmed = s_job.savedArmed;
        g_breakOpensRegisterWindow = s_job.savedOpensRegisters;
    }
    s_job.kind = RunJobKind::None;
}

RunStatus End(RunStatus status)
{
    Finish();
    return status;
}

void Begin()
{
    s_job.started = true;
    const uint16_t pc = g_z80Regs.PC;
    switch (s_job.kind) {
    case RunJobKind::StepOver: {
        const uint8_t op = PeekOpcodeByte(pc);
        s_job.overCall = IsCall(op) || IsRst(op);
        // A call takes 3 bytes and RST 1, so a CALL at 0x4000 returns to 0x4003. The value goes
        // unused for other instructions.
        s_job.returnPc = static_cast<uint16_t>(pc + (IsCall(op) ? 3 : 1));
        s_job.startSp = g_z80Regs.SP;
        break;
    }
    case RunJobKind::StepOut:
        s_job.startSp = g_z80Regs.SP;
        break;
    case RunJobKind::EndOfFrame:
        // The previous run to the end of a frame leaves the counter at or past the limit. Closing
        // that frame first keeps the new run from ending before its first step.
        if (g_tstate >= g_tstatesPerFrame)
            CloseFrame();
        break;
    case RunJobKind::ToBreakpoint:
        // The run tests the table itself, so the scheduler's check stays out of it.
        s_job.savedArmed = g_breakpointsArmed;
        s_job.savedOpensRegisters = g_breakOpensRegisterWindow;
        g_breakpointsArmed = 0;
        break;
    default:
        break;
    }
}

}  // namespace

uint8_t PeekOpcodeByte(uint16_t address) { return g_memPages[address >> 13][address & 0x1FFF]; }

void WrapFrameCounter()
{
    if (g_tstate >= g_tstatesPerFrame)
        g_tstate -= g_tstatesPerFrame;
}

void StartRun(RunJobKind kind)
{
    // Ends the old job first, so the breakpoint settings it saved are put back before its record
    // is overwritten.
    if (s_job.kind != RunJobKind::None)
        Finish();
    // Frames not yet collected carry over into the new job.
    const uint32_t frames = s_job.framesDone;
    s_job = Job{};
    s_job.kind = kind;
    s_job.framesDone = frames;
}

RunStatus ContinueRun(uint32_t maxSteps)
{
    if (s_job.kind == RunJobKind::None)
        return RunStatus::Done;
    if (!s_job.started)
        Begin();
    for (uint32_t n = 0; n < maxSteps; ++n) {
        switch (s_job.kind) {
        case RunJobKind::SingleStep:
            Step();
            WrapFrameCounter();
            return End(RunStatus::Done);
        case RunJobKind::StepOver: {
            const bool hit = Step();
            if (!s_job.overCall) {
                WrapFrameCounter();
                return End(RunStatus::Done);
            }
            WrapFrameCounter();
            // The stack test tells the outer return from a recursive one. With SP at 0x8000 before
            // the call, a nested pass through the same return address has a lower SP and the run
            // goes on. This comes before the breakpoint test, so a breakpoint on the return
            // address still counts as Done.
            if (g_z80Regs.PC == s_job.returnPc && g_z80Regs.SP >= s_job.startSp)
                return End(RunStatus::Done);
            if (hit)
                return End(RunStatus::BreakHit);
            break;
        }
        case RunJobKind::StepOut: {
            // Has to be read before the step, which moves PC off the return instruction.
            const bool returning = AtReturn();
            const bool hit = Step();
            WrapFrameCounter();
            // Only a return that pops above the starting SP leaves the routine. From 0x7FFE, a
            // nested call and its return come back to 0x7FFE and do not count; the routine's own
            // return gives 0x8000. A conditional return not taken leaves SP unchanged.
            if (returning && g_z80Regs.SP > s_job.startSp)
                return End(RunStatus::Done);
            if (hit)
                return End(RunStatus::BreakHit);
            break;
        }
        case RunJobKind::StartOfFrame:
            if (g_tstate >= g_tstatesPerFrame) {
                g_tstate -= g_tstatesPerFrame;
                WrapFrameCounter();
                return End(RunStatus::Done);
            }
            if (Step())
                return End(RunStatus::BreakHit);
            break;
        case RunJobKind::EndOfFrame:
            // Ends without subtracting the frame, so the counter still stands at the frame's end.
            if (g_tstate >= g_tstatesPerFrame)
                return End(RunStatus::Done);
            if (Step())
                return End(RunStatus::BreakHit);
            break;
        case RunJobKind::UntilEvent:
            if (!g_runUntilOpcodeArmed)
                return End(RunStatus::Done);
            if (g_tstate >= g_tstatesPerFrame) {
                g_tstate -= g_tstatesPerFrame;
                ++s_job.framesDone;
            }
            {
                const bool hit = Step();
                // Tested before the breakpoint, so an event on a breakpoint address is reported as
                // EventMet. A breakpoint elsewhere ends the run with the event still armed.
                if (EventAtPc()) {
                    g_runUntilOpcodeArmed = 0;
                    return End(RunStatus::EventMet);
                }
                if (hit)
                    return End(RunStatus::BreakHit);
            }
            break;
        case RunJobKind::ToBreakpoint:
            if (g_tstate >= g_tstatesPerFrame)
                CloseFrame();
            if (Step())
                return End(RunStatus::BreakHit);
            break;
        case RunJobKind::None:
            return RunStatus::Done;
        }
    }
    return RunStatus::Running;
}

RunStatus RunToEnd(RunJobKind kind, uint32_t maxSteps)
{
    StartRun(kind);
    // Running means maxSteps ran out; the job stays active and ContinueRun can take it further.
    return ContinueRun(maxSteps);
}

void StopRun()
{
    // Stopping gives up the awaited events, unlike AbandonRun, which leaves them armed.
    if (s_job.kind == RunJobKind::UntilEvent)
        g_runUntilOpcodeArmed = g_stopAtHalt = g_stopAtLdAR = g_stopAtLdRA = 0;
    if (s_job.kind != RunJobKind::None)
        Finish();
}

void AbandonRun()
{
    if (s_job.kind != RunJobKind::None)
        Finish();
}

bool RunActive() { return s_job.kind != RunJobKind::None; }
RunJobKind CurrentRun() { return s_job.kind; }

uint32_t TakeCompletedFrames()
{
    const uint32_t n = s_job.framesDone;
    s_job.framesDone = 0;
    return n;
}

void ArmOpcodeEvent(uint8_t opcode)
{
    // HALT is given by its opcode, the other two by the byte after ED. Several can be armed
    // together, and the first one reached ends the run. Other values change nothing.
    if (opcode == 0x76)
        g_stopAtHalt = 1;
    else if (opcode == 0x5F)
        g_stopAtLdAR = 1;
    else if (opcode == 0x4F)
        g_stopAtLdRA = 1;
    else
        return;
    g_runUntilOpcodeArmed = 1;
}
