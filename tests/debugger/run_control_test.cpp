// Run control on a small test ROM: every job, its end state, and Stop.
#include "debugger/debugger_fixture.h"

namespace {

using dbgtest::DebuggerMachine;

class Run : public DebuggerMachine {
protected:
    void SetUp() override
    {
        DebuggerMachine::SetUp();
        Rom(0x0000, {
                        0x31, 0x00, 0x40,  // 0000 LD   SP,#4000
                        0xCD, 0x10, 0x00,  // 0003 CALL #0010
                        0x00,              // 0006 NOP
                        0xCD, 0x20, 0x00,  // 0007 CALL #0020
                        0x76,              // 000A HALT
                        0x18, 0xFE,        // 000B JR   #000B
                    });
        Rom(0x0010, {
                        0x3E, 0x42,        // 0010 LD   A,#42
                        0x32, 0x00, 0x30,  // 0012 LD   (#3000),A
                        0xC9,              // 0015 RET
                    });
        Rom(0x0020, {
                        0xCD, 0x28, 0x00,  // 0020 CALL #0028
                        0x3C,              // 0023 INC  A
                        0xC9,              // 0024 RET
                    });
        Rom(0x0028, {
                        0x06, 0x05,        // 0028 LD   B,5
                        0xC8,              // 002A RET  Z    (Z is clear: not taken)
                        0xC5,              // 002B PUSH BC
                        0xC1,              // 002C POP  BC   (lifts SP, but is no return)
                        0x10, 0xFE,        // 002D DJNZ #002D
                        0xC9,              // 002F RET
                    });
        Rom(0x0030, {
                        0xEE, 0x07,        // 0030 XOR  #07
                        0xEC, 0x00, 0x01,  // 0032 CALL PE,#0100
                        0xFF,              // 0035 RST  #38
                        0xED, 0x5F,        // 0036 LD   A,R
                        0xED, 0x4F,        // 0038 LD   R,A  (RST #38 target overlaps: see below)
                    });
        g_z80Regs.PC = 0;
        g_z80Regs.SP = 0;
    }
    /// Runs the job to its end in slices, as the window does.
    static RunStatus RunSliced(RunJobKind kind, int maxSlices = 10000)
    {
        StartRun(kind);
        for (int i = 0; i < maxSlices; ++i) {
            const RunStatus s = ContinueRun(1000);
            if (s != RunStatus::Running)
                return s;
        }
        return RunStatus::Running;
    }
};

TEST_F(Run, SingleStep)
{
    EXPECT_EQ(RunSliced(RunJobKind::SingleStep), RunStatus::Done);
    EXPECT_EQ(g_z80Regs.PC, 0x0003);
    EXPECT_EQ(g_z80Regs.SP, 0x4000);
    EXPECT_FALSE(RunActive());
}

TEST_F(Run, StepOverRunsTheCall)
{
    RunSliced(RunJobKind::SingleStep);
    EXPECT_EQ(RunSliced(RunJobKind::StepOver), RunStatus::Done);
    EXPECT_EQ(g_z80Regs.PC, 0x0006);
    EXPECT_EQ(g_z80Regs.SP, 0x4000);
    EXPECT_EQ(g_memoryImage[0x3000], 0x42);  // the subroutine ran
    EXPECT_EQ(g_z80Regs.AF.b.h, 0x42);
}

TEST_F(Run, StepOverStopsAtABreakpointInside)
{
    RunSliced(RunJobKind::SingleStep);
    ASSERT_EQ(AddBreakpoint("#0012", "", 0), 0);
    EXPECT_EQ(RunSliced(RunJobKind::StepOver), RunStatus::BreakHit);
    EXPECT_EQ(g_z80Regs.PC, 0x0012);
    EXPECT_EQ(g_memoryImage[0x3000], 0x00);
}

TEST_F(Run, StepOverOfOtherInstructionsIsOneStep)
{
    g_z80Regs.PC = 0x0030;
    g_z80Regs.SP = 0x4000;
    g_z80Regs.AF.w = 0x0000;
    EXPECT_EQ(RunSliced(RunJobKind::StepOver), RunStatus::Done);  // XOR #07: parity odd, PO
    EXPECT_EQ(g_z80Regs.PC, 0x0032);
    EXPECT_EQ(RunSliced(RunJobKind::StepOver), RunStatus::Done);  // CALL PE not taken
    EXPECT_EQ(g_z80Regs.PC, 0x0035);
    EXPECT_EQ(g_z80Regs.SP, 0x4000);
}

TEST_F(Run, StepOverRunsARestart)
{
    Rom(0x0038, {0xC9});  // RST #38 returns at once
    g_z80Regs.PC = 0x0035;
    g_z80Regs.SP = 0x4000;
    EXPECT_EQ(RunSliced(RunJobKind::StepOver), RunStatus::Done);
    EXPECT_EQ(g_z80Regs.PC, 0x0036);
    EXPECT_EQ(g_z80Regs.SP, 0x4000);
}

TEST_F(Run, StepOutFromNestedCalls)
{
    for (int i = 0; i < 3; ++i)
        RunSliced(RunJobKind::StepOver);  // to the CALL #0020 at 0007
    ASSERT_EQ(g_z80Regs.PC, 0x0007);
    RunSliced(RunJobKind::SingleStep);
    RunSliced(RunJobKind::SingleStep);
    ASSERT_EQ(g_z80Regs.PC, 0x0028);
    ASSERT_EQ(g_z80Regs.SP, 0x3FFC);
    // Out of the innermost routine, past its untaken RET Z and its POP.
    EXPECT_EQ(RunSliced(RunJobKind::StepOut), RunStatus::Done);
    EXPECT_EQ(g_z80Regs.PC, 0x0023);
    EXPECT_EQ(g_z80Regs.SP, 0x3FFE);
    EXPECT_EQ(g_z80Regs.BC.b.h, 0);
    EXPECT_EQ(RunSliced(RunJobKind::StepOut), RunStatus::Done);
    EXPECT_EQ(g_z80Regs.PC, 0x000A);
    EXPECT_EQ(g_z80Regs.SP, 0x4000);
}

TEST_F(Run, StepOutStopsAtABreakpoint)
{
    g_z80Regs.PC = 0x0020;
    g_z80Regs.SP = 0x3FFE;
    ASSERT_EQ(AddBreakpoint("#002F", "", 0), 0);
    EXPECT_EQ(RunSliced(RunJobKind::StepOut), RunStatus::BreakHit);
    EXPECT_EQ(g_z80Regs.PC, 0x002F);
}

TEST_F(Run, EndOfFrameTwice)
{
    g_z80Regs.PC = 0x000B;  // JR to itself
    g_tstate = 100;
    EXPECT_EQ(RunSliced(RunJobKind::EndOfFrame), RunStatus::Done);
    EXPECT_GE(g_tstate, g_tstatesPerFrame);
    EXPECT_LT(g_tstate, g_tstatesPerFrame + 12);
    const uint32_t frames = g_framesThisSecond;
    const uint32_t over = g_tstate - g_tstatesPerFrame;
    // The second press first closes the finished frame, then runs a whole one.
    EXPECT_EQ(RunSliced(RunJobKind::EndOfFrame), RunStatus::Done);
    EXPECT_EQ(g_framesThisSecond, frames + 1);
    EXPECT_GE(g_tstate, g_tstatesPerFrame);
    EXPECT_GT(over + 12, g_tstate - g_tstatesPerFrame);
}

TEST_F(Run, StartOfFrameWraps)
{
    g_z80Regs.PC = 0x000B;
    g_tstate = 5000;
    EXPECT_EQ(RunSliced(RunJobKind::StartOfFrame), RunStatus::Done);
    EXPECT_LT(g_tstate, 12u);
}

TEST_F(Run, HaltEventStopsBeforeTheHalt)
{
    ArmOpcodeEvent(0x76);
    const uint32_t before = g_framesThisSecond;
    EXPECT_EQ(RunSliced(RunJobKind::UntilEvent), RunStatus::EventMet);
    EXPECT_EQ(g_z80Regs.PC, 0x000A);
    EXPECT_EQ(g_runUntilOpcodeArmed, 0);
    EXPECT_EQ(g_stopAtHalt, 0);
    EXPECT_EQ(g_z80Regs.halted, 0);
    EXPECT_LT(g_tstate, g_tstatesPerFrame);  // met mid-frame: no frame taken off
    EXPECT_EQ(g_framesThisSecond, before);
}

// A HALT holds the processor: every step, of whatever kind, is another 4-T-state cycle on it
// with R counting, and PC (where the panes show the code) stays on the HALT.
TEST_F(Run, StepsOnAHaltStayOnIt)
{
    g_z80Regs.PC = 0x000A;
    g_tstate = 100;
    for (RunJobKind kind : {RunJobKind::SingleStep, RunJobKind::SingleStep, RunJobKind::StepOver,
                            RunJobKind::StepOver, RunJobKind::SingleStep}) {
        const uint32_t tstate = g_tstate;
        const uint8_t r = g_z80Regs.R;
        EXPECT_EQ(RunSliced(kind), RunStatus::Done);
        EXPECT_EQ(g_z80Regs.PC, 0x000A);
        EXPECT_EQ(g_z80Regs.halted, 1);
        EXPECT_EQ(g_tstate - tstate, 4u);
        EXPECT_EQ(g_z80Regs.R, static_cast<uint8_t>(r + 1));
    }
    EXPECT_EQ(RunSliced(RunJobKind::EndOfFrame), RunStatus::Done);
    EXPECT_EQ(g_z80Regs.PC, 0x000A);
    EXPECT_GE(g_tstate, g_tstatesPerFrame);
}

TEST_F(Run, LoadRegisterEvents)
{
    ArmOpcodeEvent(0x4F);
    ArmOpcodeEvent(0x5F);
    g_z80Regs.PC = 0x0035;  // RST #38 lands on LD R,A at 0038
    g_z80Regs.SP = 0x4000;
    EXPECT_EQ(RunSliced(RunJobKind::UntilEvent), RunStatus::EventMet);
    EXPECT_EQ(g_z80Regs.PC, 0x0038);
    EXPECT_EQ(g_stopAtLdRA, 0);
    EXPECT_EQ(g_stopAtLdAR, 1);
}

TEST_F(Run, RunToBreakpoint)
{
    ASSERT_EQ(AddBreakpoint("#0023", "", 0), 0);
    g_breakpointsArmed = 1;
    g_breakOpensRegisterWindow = 0;
    EXPECT_EQ(RunSliced(RunJobKind::ToBreakpoint), RunStatus::BreakHit);
    EXPECT_EQ(g_z80Regs.PC, 0x0023);
    // The armed state and the window a hit opens are as they were.
    EXPECT_EQ(g_breakpointsArmed, 1u);
    EXPECT_EQ(g_breakOpensRegisterWindow, 0u);
}

TEST_F(Run, RunToBreakpointAcrossFrames)
{
    g_z80Regs.PC = 0x000B;
    const uint32_t before = g_framesThisSecond;
    StartRun(RunJobKind::ToBreakpoint);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(ContinueRun(10000), RunStatus::Running);
    EXPECT_GT(g_framesThisSecond, before + 10);
    EXPECT_GT(TakeCompletedFrames(), 10u);
    StopRun();
    EXPECT_FALSE(RunActive());
    EXPECT_EQ(g_breakpointsArmed, 0u);
}

// Every run that can last ends on Stop and leaves the flags as before.
TEST_F(Run, EveryRunEndsOnStop)
{
    for (RunJobKind kind : {RunJobKind::StepOut, RunJobKind::UntilEvent, RunJobKind::ToBreakpoint, RunJobKind::StepOver}) {
        g_z80Regs.PC = 0x000B;
        g_z80Regs.SP = 0x4000;
        if (kind == RunJobKind::UntilEvent)
            ArmOpcodeEvent(0x76);
        if (kind == RunJobKind::StepOver) {
            Rom(0x0040, {0xCD, 0x0B, 0x00});  // a call that never returns
            g_z80Regs.PC = 0x0040;
        }
        g_breakpointsArmed = 1;
        StartRun(kind);
        EXPECT_EQ(ContinueRun(200000), RunStatus::Running) << int(kind);
        EXPECT_TRUE(RunActive());
        StopRun();
        EXPECT_FALSE(RunActive());
        EXPECT_EQ(ContinueRun(10), RunStatus::Done);
        EXPECT_EQ(g_breakpointsArmed, 1u);
        EXPECT_EQ(g_runUntilOpcodeArmed, 0);
    }
}

// ---- Opening and closing the debugger's session ---------------------------------------------

TEST_F(Run, SessionLeavesTheMachineAsItWas)
{
    opt_snd_sound = 1;
    g_cartridgeLoaded = 1;
    g_ramTop = 0x3FFF;
    const Z80Registers regs = g_z80Regs;
    OpenDebuggerSession();
    EXPECT_EQ(opt_snd_sound, 0u);
    EXPECT_EQ(g_ramTop, 0x3FFFu);      // the bus keeps its RAM top
    EXPECT_EQ(ViewRamTop(), 0xFFFFu);  // the views see everything
    WriteMemoryByte(0x5000, 0x77);     // still not writable
    EXPECT_EQ(g_memoryImage[0x5000], 0);
    CloseDebuggerSession();
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_EQ(g_ramTop, 0x3FFFu);
    EXPECT_EQ(ViewRamTop(), 0x3FFFu);
    EXPECT_EQ(g_paused, 0u);
    EXPECT_EQ(std::memcmp(&regs, &g_z80Regs, sizeof regs), 0);
    opt_snd_sound = 0;
}

}  // namespace
