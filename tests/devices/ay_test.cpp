#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/options.h"
#include "machine/ay.h"
#include "machine/hand_controller.h"
#include "machine/keyboard.h"
#include "machine/ports.h"

namespace {

class AyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt_snd_aysound = 1;
        opt_snd_sound = 1;
        g_optJoystickEnabled = 0;
        g_optKeyboardJoystick = 0;
        BuildAyLevelTable();
        ResetAy();
        // Set separately so that each test starts without leftover T-states.
        g_ayTstateAcc = 0;
    }
    void TearDown() override
    {
        opt_snd_aysound = 1;
        opt_snd_sound = 1;
        g_optJoystickEnabled = 0;
        g_optKeyboardJoystick = 0;
    }

    static void Out(uint8_t reg, uint8_t value)
    {
        WritePort(0x00F7, reg);
        WritePort(0x00F6, value);
    }
    static uint8_t In(uint8_t reg)
    {
        WritePort(0x00F7, reg);
        return ReadPort(0x00F6);
    }
    /// Runs `steps` generator steps, recording channel `n`'s level after each.
    static std::vector<uint16_t> Run(int steps, int n = 0)
    {
        std::vector<uint16_t> levels;
        for (int i = 0; i < steps; ++i) {
            // Exactly what one StepAyGenerators call takes off again, so the count is the same
            // before and after a Run.
            g_ayTstateAcc += 16;
            StepAyGenerators();
            UpdateAyChannelLevels();
            levels.push_back(g_ay.channelLevel[n]);
        }
        return levels;
    }
    /// Envelope level after each envelope step (each lasts 2 x period generator steps).
    static std::vector<int> EnvelopeLevels(int envSteps, int period)
    {
        std::vector<int> levels;
        for (int i = 0; i < envSteps; ++i) {
            // One envelope step is 2 x period generator steps, so with period 3 a level is
            // recorded after every 6 steps.
            Run(2 * period);
            levels.push_back(g_ay.envelopeLevel);
        }
        return levels;
    }
};

TEST_F(AyTest, LevelTableIsBaseLevelsScaled)
{
    const uint16_t expected[16] = {0, 52, 77, 108, 163, 249, 342, 545, 655, 1045, 1436, 1795, 2272, 2811, 3374, 3999};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(g_ayLevelTable[i], expected[i]) << "amplitude " << i;
}

TEST_F(AyTest, RegisterRoundTripThroughPortsKeepsEachRegistersWidth)
{
    // Bits a register lacks read back as zero: 0xA5 written to R1 returns 0x05 because just four
    // bits are kept.
    const uint8_t mask[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};
    for (uint8_t value : {uint8_t(0xFF), uint8_t(0xA5), uint8_t(0x5A), uint8_t(0x00)}) {
        for (uint8_t r = 0; r < 14; ++r) {
            Out(r, value);
            EXPECT_EQ(In(r), value & mask[r]) << "R" << int(r) << " value " << int(value);
        }
    }
    // Port A and B are inputs: writes are dropped.
    Out(7, 0x80);
    Out(14, 0x12);
    Out(15, 0x34);
    EXPECT_EQ(In(14), 0xFF);
    // R7 is 0x80 here, which makes R15 return its stored value. Reading 0xFF therefore shows that
    // 0x34 was not stored.
    EXPECT_EQ(In(15), 0xFF);
    // R15 reads 0xFF while port B is an input, the stored value while it is an output.
    g_ay.regs[15] = 0x42;
    // Bit 7 of R7 is the direction of port B: clear in 0x7F for input, set in 0x80 for output.
    Out(7, 0x7F);
    EXPECT_EQ(In(15), 0xFF);
    Out(7, 0x80);
    EXPECT_EQ(In(15), 0x42);
    // OUT 0xF7 uses the low four bits; IN 0xF7 is R14 whatever is selected.
    WritePort(0x00F7, 0x1E);
    EXPECT_EQ(g_aySelectedRegister, 14);
    g_ay.regs[14] = 0x77;
    WritePort(0x00F7, 3);
    EXPECT_EQ(ReadPort(0x00F7), 0x77);
}

TEST_F(AyTest, AySoundOffDropsWritesAndReadsFF)
{
    Out(0, 0x11);
    opt_snd_aysound = 0;
    Out(0, 0x22);
    // The read gives 0xFF although R0 still holds 0x11; the last line confirms that 0x22 was
    // dropped and 0x11 kept. Reading port 0xF7 is not affected by the option.
    EXPECT_EQ(In(0), 0xFF);
    g_ay.regs[14] = 0x3C;
    EXPECT_EQ(ReadPort(0x00F7), 0x3C);
    opt_snd_aysound = 1;
    EXPECT_EQ(In(0), 0x11);
}

TEST_F(AyTest, RegisterFourteenIsRefreshedFromTheHandControllersKeyboardLast)
{
    // The joystick pushes up (0xFB); the keypad's 2 presses down (0xFE).
    ClearJoystickState();
    g_joystickState.y = -1000;
    ReleaseAllKeys();
    ForgetPcKeys();
    g_optJoystickEnabled = 0;
    g_optKeyboardJoystick = 0;
    EXPECT_EQ(In(14), 0xFF);
    g_optJoystickEnabled = 1;
    EXPECT_EQ(In(14), 0xFB);
    PressPcKey(98);
    EXPECT_EQ(In(14), 0xFB) << "the keypad counts only with its option";
    g_optKeyboardJoystick = 1;
    EXPECT_EQ(In(14), 0xFE) << "the keyboard's byte is stored last";
    g_optJoystickEnabled = 0;
    EXPECT_EQ(In(14), 0xFE);
    for (int i = 0; i < kTapDownFrames; ++i)
        AdvancePcKeys();   // held as long as a key is
    ReleasePcKey(98);
    EXPECT_EQ(In(14), 0xFF);
    g_optKeyboardJoystick = 0;
    ClearJoystickState();
}

TEST_F(AyTest, ResetValues)
{
    // Disturbs the registers, generators, mixer output and selection first, so the checks below
    // cannot pass on values that were there anyway.
    Out(13, 0x0E);
    Out(0, 0x33);
    Run(50);
    g_ay.channelLevel[1] = 1234;
    g_aySelectedRegister = 5;
    ResetAy();
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(g_ay.regs[r], (r == 7 || r == 14 || r == 15) ? 0xFF : 0) << "R" << r;
    EXPECT_EQ(g_ay.noiseShiftHigh, 1u);
    EXPECT_EQ(g_ay.noiseShiftLow, 0u);
    EXPECT_EQ(g_ay.envelopeLevel, 0);
    EXPECT_EQ(g_ay.toneCounter[0], 0);
    EXPECT_EQ(g_ay.channelLevel[1], 1234);   // the mixer output is kept
    EXPECT_EQ(g_aySelectedRegister, 0);
    InitAy();
    // InitAy differs from ResetAy in two places checked here: R7 becomes 0 instead of 0xFF, and
    // the channel levels are cleared.
    EXPECT_EQ(g_ay.regs[7], 0);
    EXPECT_EQ(g_ay.regs[14], 0xFF);
    EXPECT_EQ(g_ay.channelLevel[1], 0);
}

TEST_F(AyTest, StepSubtractsSixteenTstatesEvenWhenSilent)
{
    g_ayTstateAcc = 40;
    opt_snd_sound = 0;
    StepAyGenerators();
    // 40 - 16 = 24. The time must be used up with the sound off too, or the count would keep
    // growing.
    EXPECT_EQ(g_ayTstateAcc, 24u);
}

// A tone of period p toggles every p steps of 16 T-states: 3,579,545 / (32 p) Hz.
TEST_F(AyTest, TonePeriodsGiveSquareWavesOfThatLength)
{
    for (uint16_t period : {uint16_t(5), uint16_t(100), uint16_t(0x123), uint16_t(0xFFF)}) {
        SetUp();
        Out(0, period & 0xFF);
        Out(1, period >> 8);
        // A clear bit in R7 switches a source on: 0xFE leaves just the tone of channel A.
        Out(7, 0xFE);
        Out(8, 15);
        const int steps = 4 * period + 3;
        const std::vector<uint16_t> levels = Run(steps);
        for (int i = 0; i < steps; ++i) {
            // With period 5, steps 1 to 4 give 0 flips and level 0, steps 5 to 9 give one flip and
            // 3999, and step 10 is back at 0.
            const int flips = (i + 1) / period;   // after step i + 1
            EXPECT_EQ(levels[i], (flips % 2) ? 3999 : 0) << "period " << period << " step " << i + 1;
            // Stops at the first mismatch; the longest period would otherwise report up to 16,383
            // of them.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST_F(AyTest, TonePeriodsBelowFiveNeverToggle)
{
    for (uint8_t period : {uint8_t(0), uint8_t(1), uint8_t(4)}) {
        SetUp();
        Out(0, period);
        Out(7, 0xFE);
        Out(8, 15);
        for (uint16_t level : Run(300))
            ASSERT_EQ(level, 0) << "period " << int(period);
        // Repeats the check with the output high: the level stays at 3999, so a short period
        // freezes the flip-flop and does not mute the channel.
        g_ay.toneFlipFlop[0] = 1;
        for (uint16_t level : Run(300))
            ASSERT_EQ(level, 3999) << "period " << int(period);
    }
}

TEST_F(AyTest, ToneAndNoiseOffIsADcLevelAndAmplitudesUseTheTable)
{
    // With tone and noise both off the channel is held at its amplitude, so no generator step is
    // needed before the level is read.
    Out(7, 0xFF);
    for (uint8_t amplitude = 0; amplitude < 16; ++amplitude) {
        Out(9, amplitude);
        UpdateAyChannelLevels();
        EXPECT_EQ(g_ay.channelLevel[1], g_ayLevelTable[amplitude]);
    }
}

TEST_F(AyTest, SoundOffKeepsTheChannelLevels)
{
    Out(7, 0xFF);
    Out(8, 15);
    UpdateAyChannelLevels();
    opt_snd_aysound = 0;
    // Written directly because Out would be dropped with the AY sound off. The level stays at 3999
    // instead of moving to amplitude 3.
    g_ay.regs[8] = 3;
    UpdateAyChannelLevels();
    EXPECT_EQ(g_ay.channelLevel[0], 3999);
    opt_snd_aysound = 1;
    opt_snd_sound = 0;   // the generators stand still
    Out(0, 5);
    Out(7, 0xFE);
    Run(20);
    EXPECT_EQ(g_ay.toneCounter[0], 0);
}

// The noise register shifts every 2 x R6 steps; its output is the recurrence
// b[k] = h[k] ^ b[k-17] ^ b[k-19] delayed by 32 shifts (h: the high word's single 1 at k = 0).
TEST_F(AyTest, NoiseShiftsEveryTwicePeriodStepsWithItsFeedbackSequence)
{
    std::vector<int> bits;
    auto b = [&](int k) { return k < 0 ? 0 : bits[k]; };
    for (int k = 0; k < 400; ++k)
        bits.push_back((k == 0 ? 1 : 0) ^ b(k - 17) ^ b(k - 19));

    for (uint8_t r6 : {uint8_t(1), uint8_t(5), uint8_t(31), uint8_t(0x25)}) {
        SetUp();
        Out(6, r6);
        Out(7, 0xF7);   // noise A on, tone A off
        Out(8, 15);
        const int period = r6 & 0x1F;
        int shifts = 0;
        uint32_t last = g_ay.noiseShiftLow;
        for (int step = 1; step <= 600 * period; ++step) {
            Run(1);
            if (g_ay.noiseShiftLow != last) {
                // A shift: the first comes at the first step, then every 2 x `period` steps.
                ASSERT_EQ((step - 1) % (2 * period), 0) << "R6 " << int(r6) << " step " << step;
                ++shifts;
                last = g_ay.noiseShiftLow;
                ASSERT_EQ(g_ay.noiseOutput, b(shifts - 1 - 32)) << "shift " << shifts;
                ASSERT_EQ(g_ay.channelLevel[0], g_ay.noiseOutput ? 3999 : 0);
            }
        }
        EXPECT_EQ(shifts, 300);
    }
}

// The chip, clocked at half the CPU's 3,579,545 Hz, shifts its noise register at
// 1,789,772.5 / (16 x period) Hz: with period 31 the spectrum's first null lies at 3,608 Hz.
// Counted over one emulated second of T-states fed to the generators as the scheduler does.
TEST_F(AyTest, NoiseShiftRateIsTheAyClockOverSixteenTimesThePeriod)
{
    struct Case {
        uint8_t period;
        double hz;
    };
    for (const Case c : {Case{1, 111860.78}, Case{15, 7457.39}, Case{31, 3608.41}}) {
        SCOPED_TRACE(int(c.period));
        SetUp();
        Out(6, c.period);
        Out(7, 0xF7);
        int shifts = 0;
        uint32_t last = g_ay.noiseShiftLow;
        for (uint32_t t = 0; t < 3579545; t += 16) {
            g_ayTstateAcc += 16;
            StepAyGenerators();
            if (g_ay.noiseShiftLow != last) {
                ++shifts;
                last = g_ay.noiseShiftLow;
            }
        }
        EXPECT_NEAR(shifts, c.hz, 1.0);
    }
}

TEST_F(AyTest, NoisePeriodZeroBehavesAsOne)
{
    auto run = [&](uint8_t r6) {
        SetUp();
        Out(6, r6);
        Out(7, 0xF7);
        Out(8, 15);
        return Run(500);
    };
    EXPECT_EQ(run(0), run(1));
}

TEST_F(AyTest, NoiseStandsStillWhileEveryChannelHasNoiseOff)
{
    // 0x3F turns off noise and tone on all three channels, so neither the noise register nor its
    // counter moves.
    Out(7, 0x38 | 0x07);
    Run(100);
    EXPECT_EQ(g_ay.noiseShiftLow, 0u);
    EXPECT_EQ(g_ay.noiseCounter, 0);
}

struct EnvelopeCase {
    uint8_t shape;
    std::vector<int> levels;   // after each envelope step
};

std::vector<int> Ramp(int from, int to)
{
    std::vector<int> v;
    // Both ends are included and the direction follows from their order: Ramp(14, 0) gives 15
    // values, and equal ends give one.
    for (int l = from; from <= to ? l <= to : l >= to; l += from <= to ? 1 : -1)
        v.push_back(l);
    return v;
}

std::vector<int> Cat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<int> Repeat(int level, int n) { return std::vector<int>(n, level); }

TEST_F(AyTest, EnvelopeShapesStepByStep)
{
    // Each case starts right after the R13 write: falling shapes from 15, rising from 0.
    const std::vector<EnvelopeCase> cases = {
        {0x00, Cat({Ramp(14, 0), Repeat(0, 20)})},
        {0x03, Cat({Ramp(14, 0), Repeat(0, 20)})},
        {0x09, Cat({Ramp(14, 0), Repeat(0, 20)})},
        {0x04, Cat({Ramp(1, 15), Repeat(0, 20)})},
        {0x07, Cat({Ramp(1, 15), Repeat(0, 20)})},
        {0x0F, Cat({Ramp(1, 15), Repeat(0, 20)})},
        {0x08, Cat({Ramp(14, 0), Ramp(15, 0), Ramp(15, 10)})},
        {0x0B, Cat({Ramp(14, 0), Repeat(15, 20)})},
        {0x0C, Cat({Ramp(1, 15), Ramp(0, 15), Ramp(0, 5)})},
        {0x0D, Cat({Ramp(1, 15), Repeat(15, 20)})},
        // Triangles: the turning step keeps the end level, so top and bottom last two steps.
        {0x0A, Cat({Ramp(14, 0), Ramp(0, 15), Ramp(15, 0), Ramp(0, 3)})},
        {0x0E, Cat({Ramp(1, 15), Ramp(15, 0), Ramp(0, 15), Ramp(15, 12)})},
    };
    for (int period : {1, 3}) {
        for (const EnvelopeCase& c : cases) {
            SetUp();
            Out(7, 0xFF);
            // Bit 4 makes channel A follow the envelope, and without a channel that uses it the
            // envelope would stand still.
            Out(8, 0x10);
            Out(11, static_cast<uint8_t>(period));
            // Written after the period, because the R13 write restarts the envelope.
            Out(13, c.shape);
            EXPECT_EQ(g_ay.envelopeLevel, (c.shape & 4) ? 0 : 15);
            // Shape 0x08 falls from 14 to 0, jumps to 15 and falls again, while 0x0B goes to 15
            // and stays there.
            EXPECT_EQ(EnvelopeLevels(static_cast<int>(c.levels.size()), period), c.levels)
                << "shape " << int(c.shape) << " period " << period;
            UpdateAyChannelLevels();
            EXPECT_EQ(g_ay.channelLevel[0], g_ayLevelTable[g_ay.envelopeLevel]);
        }
    }
}

TEST_F(AyTest, EnvelopeRampLasts512TstatesPerPeriodUnit)
{
    Out(7, 0xFF);
    Out(10, 0x10);
    Out(11, 0x34);
    Out(12, 0x01);
    Out(13, 0x0D);
    const int period = 0x134;
    // Envelope step n comes at generator step 2 x period x n - 1 (the half-step flag turns
    // on at the first step), so the 15 steps from 0 to 15 take 15 x 32 x period T-states.
    int steps = 0;
    // The step limit ends the loop if the envelope never arrives.
    while (g_ay.envelopeLevel < 15 && steps < 1000000) {
        Run(1);
        ++steps;
    }
    // The period is 0x134 = 308, so level 15 is reached at step 15 * 616 - 1 = 9239.
    EXPECT_EQ(steps, 15 * 2 * period - 1);
    const int first = steps;
    // The level cannot tell when holding begins, as it stays at 15, so the loop watches the state.
    // That takes 616 more steps, or 9856 T-states.
    while (g_ay.envelopeLevel < 16 && g_ay.envelopeState != AY_ENV_HOLD_HIGH && steps < 1000000) {
        Run(1);
        ++steps;
    }
    EXPECT_EQ((steps - first) * 16, 32 * period);   // one more step and it holds
    Out(13, 0x0D);   // writing R13 restarts it
    EXPECT_EQ(g_ay.envelopeLevel, 0);
    EXPECT_EQ(g_ay.envelopeCounter, 0);
}

TEST_F(AyTest, EnvelopeMovesOnlyWhileAChannelUsesIt)
{
    // An amplitude without bit 4 leaves the envelope unused, so its level is still 15 after 100
    // steps.
    Out(8, 0x0F);
    Out(11, 1);
    Out(13, 0x09);
    Run(100);
    EXPECT_EQ(g_ay.envelopeLevel, 15);
    Out(9, 0x10);
    Run(4);
    // Period 1 means two generator steps per envelope step, so 4 steps lower the level by 2.
    EXPECT_EQ(g_ay.envelopeLevel, 13);
}

}  // namespace

namespace {

bool SameGenerators(const AyState& a, const AyState& b)
{
    // Compares counters, periods, flip-flops and shift words, and leaves out registers and channel
    // levels, which are not generator state.
    return a.noiseOutput == b.noiseOutput && a.envelopeLevel == b.envelopeLevel && a.noiseCounter == b.noiseCounter &&
           a.noisePeriod == b.noisePeriod && a.envelopeState == b.envelopeState &&
           a.envelopeHalfStep == b.envelopeHalfStep && std::memcmp(a.toneFlipFlop, b.toneFlipFlop, 3) == 0 &&
           std::memcmp(a.toneCounter, b.toneCounter, sizeof a.toneCounter) == 0 &&
           a.envelopeCounter == b.envelopeCounter && a.noiseShiftLow == b.noiseShiftLow &&
           a.noiseShiftHigh == b.noiseShiftHigh;
}

struct BatchCase {
    const char* name;
    // Applied in the listed order, so R13 comes after the envelope period it should start with.
    std::vector<std::pair<uint8_t, uint8_t>> writes;   // register, value
};

class AyBatch : public AyTest, public ::testing::WithParamInterface<BatchCase> {};

// Steps done at once are exactly the steps done one at a time, whatever the periods, the
// mixer, the envelope and where each counter stands.
TEST_P(AyBatch, ManyStepsAtOnceEqualOneAtATime)
{
    for (const auto& [reg, value] : GetParam().writes)
        Out(reg, value);
    for (uint32_t steps : {1u, 2u, 3u, 5u, 6u, 7u, 16u, 81u, 255u, 4474u}) {
        SCOPED_TRACE(steps);
        // Each count starts from the state the previous one left, so the batches begin with the
        // counters in different places.
        const AyState start = g_ay;
        for (uint32_t i = 0; i < steps; ++i) {
            g_ayTstateAcc += 16;
            StepAyGenerators();
        }
        const AyState single = g_ay;
        g_ay = start;
        // The extra 7 T-states are less than a step and must be left over: for 3 steps, 55
        // T-states give three steps and 7 remain.
        g_ayTstateAcc = 16 * steps + 7;
        CatchUpAy();
        EXPECT_EQ(g_ayTstateAcc, 7u);
        EXPECT_TRUE(SameGenerators(g_ay, single)) << GetParam().name;
        g_ayTstateAcc = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Setups, AyBatch,
    ::testing::Values(
        BatchCase{"silent", {}},
        BatchCase{"tones", {{0, 100}, {2, 5}, {4, 6}, {5, 1}, {7, 0x38}}},
        BatchCase{"short periods", {{0, 1}, {2, 4}, {4, 0}, {7, 0x38}}},
        BatchCase{"shortest noise period", {{6, 0}, {7, 0x07}}},
        BatchCase{"noise period 31", {{6, 31}, {7, 0x00}, {0, 7}}},
        BatchCase{"envelope saw", {{8, 0x10}, {11, 3}, {12, 0}, {13, 8}}},
        BatchCase{"envelope period 0", {{9, 0x10}, {11, 0}, {12, 0}, {13, 14}}},
        BatchCase{"envelope long", {{10, 0x10}, {11, 0}, {12, 2}, {13, 10}, {0, 200}, {1, 3}}},
        BatchCase{"envelope off, counter runs", {{8, 0x0F}, {11, 1}, {13, 0}}},
        BatchCase{"everything", {{0, 9}, {2, 33}, {3, 2}, {4, 250}, {6, 3}, {7, 0x12}, {8, 0x10}, {9, 7},
                                  {10, 0x10}, {11, 20}, {13, 12}}}),
    [](const testing::TestParamInfo<BatchCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// A period lowered below where its counter stands ends on the next step, done at once too.
TEST_F(AyTest, BatchAfterAPeriodIsLoweredBelowItsCounter)
{
    Out(0, 200);
    Out(7, 0x3E);
    // Stays below the period of 200, so the counter stands at 150 with no toggle yet.
    for (int i = 0; i < 150; ++i) {
        g_ayTstateAcc += 16;
        StepAyGenerators();
    }
    Out(0, 10);   // counter 150, period 10
    const AyState start = g_ay;
    for (int i = 0; i < 25; ++i) {
        g_ayTstateAcc += 16;
        StepAyGenerators();
    }
    const AyState single = g_ay;
    g_ay = start;
    // 401 T-states are 25 steps and 1 left over. The first step ends the overdue period, so
    // toggles fall on steps 1, 11 and 21.
    g_ayTstateAcc = 25 * 16 + 1;
    CatchUpAy();
    EXPECT_TRUE(SameGenerators(g_ay, single));
    g_ayTstateAcc = 0;
}

}  // namespace
