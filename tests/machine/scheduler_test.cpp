#include <cmath>
#include <limits>

#include "machine/keyboard.h"
#include "machine/rom_facts.h"
#include "machine/sound_output.h"
#include "machine/usb.h"
#include "machine_fixture.h"

/// A clock that only moves when asked: each reading costs 1 microsecond, Sleep(1) 1 ms and
/// Sleep(0) 50 microseconds. Counts its sleeps.
class FakeClock final : public PacingClock {
public:
    uint64_t now = 1000000;  // microseconds
    int sleeps1 = 0, sleeps0 = 0, readings = 0;
    uint64_t Now() override
    {
        ++readings;
        return now++;
    }
    uint64_t Frequency() override { return 1000000; }
    void Sleep(uint32_t ms) override
    {
        if (ms) {
            ++sleeps1;
            now += 1000;
        } else {
            ++sleeps0;
            now += 50;
        }
    }
};

class Scheduler : public MachineFixture {
protected:
    FakeClock clock;
    void SetUp() override
    {
        MachineFixture::SetUp();
        SetPacingClock(&clock);
        InitPacing();
    }
    /// 16-bit mono with its buffer made but not playing: samples are mixed and staged into
    /// slots that the host is handed, and nothing waits for a device.
    static void SoundFormatWithoutDevice()
    {
        opt_snd_output = 0;
        opt_snd_soundbits = 16;
        opt_snd_freq = 44100;
        ASSERT_EQ(SetSoundFormat(false), 0);
    }
    /// Samples the sound output has made: those handed over in slots and those staged.
    uint64_t SamplesMade() const { return (host.soundByteCount + g_soundStagePos) / g_soundFormat.blockAlign; }
};

struct TimingCase {
    uint8_t timing;
    float speed;
    uint32_t tstatesPerFrame;
    uint8_t tstatesPerLine;
    double framePeriod;
};

TEST_F(Scheduler, FrameTimingFromTheSettings)
{
    const TimingCase cases[] = {
        {1, 100.0f, 71590, 229, 0.02},
        {2, 100.0f, 59659, 227, 1.0 / 60.0},
        {0, 100.0f, 59659, 227, 1.0 / 60.0},  // anything but 1 is NTSC
        {1, 200.0f, 71590, 229, 0.01},
        {1, 10.0f, 71590, 229, 0.2},
        {1, 1000.0f, 71590, 229, 0.002},
        // Out-of-range settings are clamped, never divided by.
        {1, 0.0f, 71590, 229, 0.2},
        {1, -50.0f, 71590, 229, 0.2},
        {1, 1e9f, 71590, 229, 0.002},
        {1, std::numeric_limits<float>::quiet_NaN(), 71590, 229, 0.2},
        {1, std::numeric_limits<float>::infinity(), 71590, 229, 0.002},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "timing " << int(c.timing) << " speed " << c.speed);
        opt_timing_type = c.timing;
        opt_emulation_speed = c.speed;
        SetFrameTiming();
        EXPECT_EQ(g_cpuClockHz, 3579545u);
        EXPECT_EQ(g_tstatesPerFrame, c.tstatesPerFrame);
        EXPECT_EQ(g_tstatesPerLine, c.tstatesPerLine);
        EXPECT_NEAR(g_framePeriod, c.framePeriod, 1e-12);
    }
}

TEST_F(Scheduler, FrameEndsAtTheFirstBoundaryPastTheBudgetAndCarries)
{
    if (!CoreExecutes())
        GTEST_SKIP() << "the Z80 core does not execute instructions yet";
    // 4,096 NOPs (4 T-states each), then JP 0 (10 T-states).
    g_systemRom[0x1000] = 0xC3;
    g_systemRom[0x1001] = 0x00;
    g_systemRom[0x1002] = 0x00;
    for (uint8_t timing : {1, 2}) {
        SCOPED_TRACE(int(timing));
        opt_timing_type = timing;
        SetFrameTiming();
        BuildRasterTable();
        g_z80Regs.PC = 0;
        g_tstate = 0;
        g_framesThisSecond = 0;
        host.frames = 0;
        const uint32_t perFrame = g_tstatesPerFrame;
        uint32_t expected = 0;
        uint32_t pc = 0;
        for (int frame = 0; frame < 6; ++frame) {
            RunFrame();
            while (expected < perFrame) {
                expected += pc == 0x1000 ? 10 : 4;
                pc = pc == 0x1000 ? 0 : pc + 1;
            }
            expected -= perFrame;
            EXPECT_EQ(g_tstate, expected) << "frame " << frame;
            EXPECT_EQ(g_videoTstate, g_tstate) << "the beam resumes at the carry";
        }
        EXPECT_EQ(g_framesThisSecond, 6u);
        EXPECT_EQ(host.frames, 6);
    }
}

TEST_F(Scheduler, FrameCountAndCarryWithTheFrameBudget)
{
    // Whatever the core: a frame ends at or past its budget, by less than one instruction.
    for (int frame = 0; frame < 4; ++frame) {
        RunFrame();
        EXPECT_LT(g_tstate, 24u);
        EXPECT_EQ(g_videoTstate, g_tstate);
    }
    EXPECT_EQ(g_framesThisSecond, 4u);
    EXPECT_EQ(host.frames, 4);
}

TEST_F(Scheduler, PacingAtFullSpeedWaitsOneFramePeriod)
{
    struct Case {
        float speed;
        double period;
    };
    for (const Case c : {Case{100.0f, 0.020}, Case{200.0f, 0.010}, Case{50.0f, 0.040}}) {
        SCOPED_TRACE(c.speed);
        opt_emulation_speed = c.speed;
        SetFrameTiming();
        g_turboMode = 0;
        InitPacing();
        const uint64_t start = clock.now;
        for (int i = 0; i < 10; ++i)
            RunFrame();
        const double elapsed = static_cast<double>(clock.now - start) / 1e6;
        // Each frame waits until its period has passed, lateness not made up: a little over
        // ten periods in all, never less.
        EXPECT_GE(elapsed, 10 * c.period);
        EXPECT_LT(elapsed, 10 * c.period + 0.002);
        EXPECT_GT(clock.sleeps1, 0);
    }
}

TEST_F(Scheduler, PacingSleepsCoarseThenYieldsThenSpins)
{
    g_turboMode = 0;
    InitPacing();
    clock.sleeps0 = clock.sleeps1 = 0;
    RunFrame();
    // 20 ms: Sleep(1) while more than 15 ms remain, Sleep(0) down to 1 ms, then spin.
    EXPECT_GE(clock.sleeps1, 4);
    EXPECT_LE(clock.sleeps1, 6);
    EXPECT_GE(clock.sleeps0, 270);
    EXPECT_LE(clock.sleeps0, 290);
}

TEST_F(Scheduler, TurboSkipsThePacingWaitAndAStoppedSoundBufferDoesNot)
{
    g_turboMode = 1;
    const int before = clock.readings;
    for (int i = 0; i < 5; ++i)
        RunFrame();
    EXPECT_EQ(clock.readings, before) << "turbo: no wait at all";
    g_turboMode = 0;
    opt_snd_sound = 1;
    SoundFormatWithoutDevice();   // a buffer that is not playing waits for nothing
    ASSERT_FALSE(SoundPacesTheMachine());
    const uint64_t start = clock.now;
    for (int i = 0; i < 5; ++i)
        RunFrame();
    EXPECT_GE(clock.now - start, 5u * 20000u - 1000u) << "sound on, buffer stopped: the timer paces";
    opt_snd_sound = 0;
}

TEST_F(Scheduler, BrokenFramePeriodCannotHangThePacing)
{
    g_turboMode = 0;
    for (double period : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e12,
                          -1.0}) {
        SCOPED_TRACE(period);
        g_framePeriod = period;
        InitPacing();
        const uint64_t start = clock.now;
        RunFrame();
        EXPECT_LE(static_cast<double>(clock.now - start) / 1e6, 0.21);
    }
    g_perfFrequency = 0;  // never set: the clock's own frequency is used
    g_framePeriod = 0.02;
    const uint64_t start = clock.now;
    RunFrame();
    EXPECT_LE(static_cast<double>(clock.now - start) / 1e6, 0.021);
}

TEST_F(Scheduler, PausedOrInactiveSleepsAndRunsNothing)
{
    g_paused = 1;
    RunFrame();
    EXPECT_EQ(g_tstate, 0u);
    EXPECT_EQ(clock.sleeps1, 1);
    g_paused = 0;
    g_inactive = 1;
    RunFrame();
    EXPECT_EQ(g_tstate, 0u);
    EXPECT_EQ(clock.sleeps1, 2);
    EXPECT_EQ(host.frames, 0);
    g_inactive = 0;
}

TEST_F(Scheduler, SoundSamplesKeepUpWithLongInstructions)
{
    opt_snd_sound = 1;
    g_turboMode = 0;
    SoundFormatWithoutDevice();
    g_sampleUnitsPerSample = 3 * g_sampleUnitsPerTstate;  // a sample every 3 T-states
    g_sampleTstateAcc = 0;
    g_ayTstateAcc = 0;
    for (int i = 0; i < 1000; ++i)
        StepEmulation();
    // 4,000 T-states of NOPs: 1,333 samples, a third of a sample carried.
    EXPECT_EQ(SamplesMade(), 1333u);
    EXPECT_GT(host.soundSlots, 0u);
    EXPECT_EQ(g_sampleTstateAcc, g_sampleUnitsPerTstate);
    // The AY is stepped every 16 T-states: 4000 T-states, the accumulator left at 16 or less
    // once the steps it owes are made.
    CatchUpAy();
    EXPECT_LE(g_ayTstateAcc, 16u);
    EXPECT_GT(g_ayTstateAcc, 0u);
    opt_snd_sound = 0;
}

struct SampleClockCase {
    uint32_t rate;
    float speed;
    uint64_t samples;   // made in 4 emulated seconds (4 x 3,579,545 T-states)
};

class SampleClock : public Scheduler, public ::testing::WithParamInterface<SampleClockCase> {};

// Exactly the device's rate of samples per emulated second (a tone keeps its pitch and sound
// pacing its speed); whole T-states per sample would make 44,192 a second at 44.1 kHz.
TEST_P(SampleClock, MakesTheDevicesRateCarryingTheFraction)
{
    const SampleClockCase& c = GetParam();
    opt_snd_sound = 1;
    g_turboMode = 0;
    opt_snd_output = 0;
    opt_snd_soundbits = 16;
    opt_snd_freq = c.rate;
    opt_emulation_speed = c.speed;
    ASSERT_EQ(SetSoundFormat(false), 0);
    g_sampleTstateAcc = 0;
    g_soundStagePos = 0;
    host.soundByteCount = 0;
    // Up to an instruction past the 4 seconds: less than a sample's length more.
    for (uint64_t tstates = 0; tstates < 4ull * kCpuClockHz;) {
        StepEmulation();
        tstates += g_lastInstrTstates;
        if (g_tstate >= g_tstatesPerFrame) {   // the frame's wrap, as RunFrame makes it
            g_tstate -= g_tstatesPerFrame;
            g_videoTstate = g_tstate;
        }
    }
    EXPECT_EQ(SamplesMade(), c.samples);
    opt_snd_sound = 0;
    opt_emulation_speed = 100.0f;
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleClock,
                         ::testing::Values(SampleClockCase{44100, 100, 4 * 44100}, SampleClockCase{22050, 100, 4 * 22050},
                                           SampleClockCase{11025, 100, 4 * 11025}, SampleClockCase{44100, 200, 2 * 44100},
                                           SampleClockCase{44100, 50, 8 * 44100}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "Hz" + std::to_string(int(info.param.speed)) +
                                    "Percent";
                         });

TEST_F(Scheduler, NoSoundClocksInTurboOrWithoutSampleLength)
{
    opt_snd_sound = 1;
    g_turboMode = 1;
    SoundFormatWithoutDevice();
    g_soundStagePos = 0;
    g_sampleUnitsPerSample = g_sampleUnitsPerTstate;
    for (int i = 0; i < 10; ++i)
        StepEmulation();
    EXPECT_EQ(SamplesMade(), 0u);
    g_turboMode = 0;
    g_sampleUnitsPerSample = 0;  // no sound format yet: must not spin
    for (int i = 0; i < 10; ++i)
        StepEmulation();
    EXPECT_EQ(SamplesMade(), 0u);
    opt_snd_sound = 0;
}

TEST_F(Scheduler, TapeSamplesKeepUpWithElapsedTstates)
{
    g_tapePlaying = 1;
    g_tapeTstatesPerSample = 1;
    g_tapeTstateAcc = 0;
    for (int i = 0; i < 100; ++i)
        StepEmulation();
    EXPECT_EQ(HookRecorder::tapeSamples, 3 + 99 * 4);
    g_tapeTstatesPerSample = 0;
    StepEmulation();  // no sample length: no spin
    g_tapePlaying = 0;
}

TEST_F(Scheduler, RomHooksAtTheTapeRoutines)
{
    // NOPs run the program counter through the whole ROM.
    g_tapeLoaded = 1;
    g_tapeRecordArmed = 1;
    while (g_z80Regs.PC != rom::kStCsave + 1)
        StepEmulation();
    EXPECT_EQ(HookRecorder::tapeStarts, 1);
    EXPECT_EQ(g_tapeRecording, 1u);
    EXPECT_EQ(g_tapeRecordArmed, 1u) << "the arming stays set";
    const uint16_t at[] = {0x1B92, 0x1B98, 0x1B9F};
    for (int run = 0; run < 3; ++run)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(g_systemRom[at[run] + i], 0) << "the recorder keeps the bit writer " << std::hex << at[run] + i;
    // Without a recording, ST_CSAVE patches the tape writer.
    g_tapeLoaded = g_tapeRecordArmed = g_tapeRecording = 0;
    g_z80Regs.PC = 0;
    while (g_z80Regs.PC != rom::kStCsave + 1)
        StepEmulation();
    const uint8_t expected[][3] = {{0, 0, 0}, {0xD3, 0xFC, 0x00}, {0, 0, 0}};
    for (int run = 0; run < 3; ++run)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(g_systemRom[at[run] + i], expected[run][i]) << std::hex << at[run] + i;
    // A recording after that finds the ROM's own writer (CALL 0x1BA5) put back at ST_CSAVE.
    g_tapeRecordArmed = 1;
    g_z80Regs.PC = 0;
    while (g_z80Regs.PC != rom::kStCsave + 1)
        StepEmulation();
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(g_systemRom[at[run]], 0xCD) << std::hex << at[run];
        EXPECT_EQ(g_systemRom[at[run] + 1], 0xA5);
        EXPECT_EQ(g_systemRom[at[run] + 2], 0x1B);
    }
    g_tapeRecordArmed = g_tapeRecording = 0;
}

TEST_F(Scheduler, TypedTextFreezesTheBeamAndTypesOneKeyPerEightFrames)
{
    for (uint32_t i = 0; i < kFrameWidth * kFrameHeight; ++i)
        g_frameBufferGdi[i] = 0xDEADBEEF;
    g_typedText = "abcd";
    g_typedTextRemaining = 4;
    g_typedTextIndex = 0;
    g_typingActive = 1;
    g_frameDivider = 2;
    g_vsync = 1;
    for (int frame = 0; frame < 24; ++frame)
        RunFrame();
    EXPECT_EQ(g_typedTextIndex, 3u);
    EXPECT_EQ(Pixel(0, 0), 0xDEADBEEFu) << "the picture stays as it was";
    EXPECT_EQ(g_vsync, 1u);
    g_typingActive = 0;
    DiscardTypedText();
    RunFrame();
    EXPECT_NE(Pixel(0, 0), 0xDEADBEEFu);
}

TEST_F(Scheduler, TypedTextReleasesAllKeysAfterTheEighthFrame)
{
    g_typedText = "aa";
    g_typedTextRemaining = 2;
    g_typedTextIndex = 0;
    g_typingActive = 1;
    g_frameDivider = 1;
    g_keyboardMatrix[3] = 0x00;
    for (int frame = 0; frame < 7; ++frame)
        RunFrame();
    EXPECT_EQ(g_keyboardMatrix[3], 0x00) << "held through seven frames";
    RunFrame();
    EXPECT_EQ(g_keyboardMatrix[3], 0xFF);
    g_typingActive = 0;
    DiscardTypedText();
}

TEST_F(Scheduler, BreakpointsAndTraceAreTestedOnlyWhenArmed)
{
    StepEmulation();
    EXPECT_EQ(HookRecorder::breakpointChecks, 0);
    g_breakpointsArmed = 1;
    StepEmulation();
    StepEmulation();
    EXPECT_EQ(HookRecorder::breakpointChecks, 2);
    g_breakpointsArmed = 0;
}

TEST_F(Scheduler, PendingUsbCartridgeIsAppliedBetweenInstructions)
{
    g_usbCartridgePending = true;
    StepEmulation();
    EXPECT_FALSE(g_usbCartridgePending);
}

TEST_F(Scheduler, BasicBreakLineHoldsTheMachine)
{
    g_basicDebuggerOpen = 1;
    g_memoryImage[rom::kCurlin] = 10;  // line 10
    g_memoryImage[rom::kCurlin + 1] = 0;
    g_basicBreakLine = 10;
    const uint16_t pc = g_z80Regs.PC;
    StepEmulation();
    EXPECT_EQ(g_z80Regs.PC, pc) << "nothing executed at the break line";
    EXPECT_EQ(g_basicBreakLatched, 1u);
    EXPECT_EQ(host.Refreshes(ToolWindow::BasicDebugger), 1);
    const int frames = host.frames;
    RunFrame();
    EXPECT_EQ(g_z80Regs.PC, pc);
    EXPECT_EQ(host.frames, frames) << "RunFrame returns at once while latched";
    g_basicDebuggerOpen = 0;
    g_basicBreakLatched = 0;
}

TEST_F(Scheduler, BasicLineStepThatNeverEndsHandsBackEachFrame)
{
    // The line never changes (the ROM is NOPs): the step must not hold the caller.
    g_basicDebuggerOpen = 1;
    g_memoryImage[rom::kCurlin] = 20;
    g_basicBreakLine = 0xFFFF;
    g_basicStepRequest = 1;
    g_turboMode = 1;
    for (int frame = 0; frame < 3; ++frame)
        RunFrame();
    EXPECT_EQ(host.frames, 3);
    EXPECT_EQ(g_basicStepRequest, 1u) << "the step goes on next frame";
    EXPECT_GT(g_z80Regs.PC, 0) << "and it did execute";
    g_basicDebuggerOpen = 0;
    g_basicBreakLatched = 0;
}

namespace {

struct BeamProgram {
    const char* name;
    std::vector<uint8_t> bytes;
};

class LazyBeam : public Scheduler, public ::testing::WithParamInterface<BeamProgram> {
protected:
    /// Frame buffers and VSYNC logs of three frames run one way or the other.
    std::vector<std::vector<uint32_t>> Run(bool throughRunFrame)
    {
        ResetMachine();
        std::memset(g_systemRom, 0, kSystemRomBytes);
        LoadProgram(GetParam().bytes);
        std::fill(g_frameBufferGdi, g_frameBufferGdi + kFrameWidth * kFrameHeight, 0x12345678u);
        g_videoTstate = 0;
        g_vsync = 0;
        std::vector<std::vector<uint32_t>> frames;
        for (int frame = 0; frame < 3; ++frame) {
            if (throughRunFrame) {
                RunFrame();
            } else {   // the beam brought up after every instruction
                while (g_tstate < g_tstatesPerFrame)
                    StepEmulation();
                g_tstate -= g_tstatesPerFrame;
                g_videoTstate = g_tstate;
            }
            frames.emplace_back(g_frameBufferGdi, g_frameBufferGdi + kFrameWidth * kFrameHeight);
            frames.emplace_back(g_memoryImage + 0x3000, g_memoryImage + 0x3C00);   // screen, colour, VSYNC log
        }
        return frames;
    }
};

// RunFrame's beam runs behind the processor; every cell and every VSYNC read must come out as
// when the beam follows each instruction.
TEST_P(LazyBeam, DrawsWhatTheBeamFollowingEachInstructionDraws)
{
    if (!CoreExecutes())
        GTEST_SKIP() << "the Z80 core does not execute yet";
    g_turboMode = 1;
    const auto eager = Run(false);
    const auto lazy = Run(true);
    ASSERT_EQ(eager.size(), lazy.size());
    for (size_t i = 0; i < eager.size(); ++i)
        EXPECT_TRUE(eager[i] == lazy[i]) << (i % 2 ? "memory" : "picture") << " of frame " << i / 2;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, LazyBeam,
    ::testing::Values(
        BeamProgram{"IncrementsScreenAndLogsVsync",
                    {
                        0x21, 0x00, 0x30,   // LD HL,0x3000
                        0x11, 0x00, 0x38,   // LD DE,0x3800      VSYNC log
                        0x34,               // loop: INC (HL)
                        0x23,               // INC HL
                        0x7C,               // LD A,H
                        0xFE, 0x38,         // CP 0x38
                        0x38, 0x02,         // JR C,+2
                        0x26, 0x30,         // LD H,0x30
                        0xDB, 0xFD,         // IN A,(0xFD)
                        0x12,               // LD (DE),A
                        0x13,               // INC DE
                        0x7A,               // LD A,D
                        0xFE, 0x3C,         // CP 0x3C
                        0x38, 0x02,         // JR C,+2
                        0x16, 0x38,         // LD D,0x38
                        0x06, 0x07,         // LD B,7
                        0x10, 0xFE,         // DJNZ $
                        0xC3, 0x06, 0x00,   // JP loop
                    }},
        BeamProgram{"BlockMovesPushesAndVsync",
                    {
                        0x31, 0x00, 0x34,   // LD SP,0x3400      pushes land in the screen
                        0x21, 0x00, 0x30,   // loop: LD HL,0x3000
                        0x11, 0x01, 0x30,   // LD DE,0x3001
                        0x01, 0xFF, 0x07,   // LD BC,0x07FF
                        0x34,               // INC (HL)
                        0xED, 0xB0,         // LDIR
                        0xDB, 0xFD,         // IN A,(0xFD)
                        0x32, 0x00, 0x39,   // LD (0x3900),A
                        0xC5,               // PUSH BC
                        0xE5,               // PUSH HL
                        0xE1,               // POP HL
                        0xC1,               // POP BC
                        0x22, 0x10, 0x30,   // LD (0x3010),HL    two bytes in one instruction
                        0xC3, 0x03, 0x00,   // JP loop
                    }}),
    [](const testing::TestParamInfo<BeamProgram>& info) { return std::string(info.param.name); });

}  // namespace
