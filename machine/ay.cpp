/*
 * Runs the three tones, the noise and the envelope from the registers in g_ay, and serves the
 * ports that read and write those registers. Time arrives as T-states in g_ayTstateAcc;
 * StepAyGeneratorsBy turns them into many steps at once, with AdvanceCounter jumping from one
 * period end to the next. A register write calls CatchUpAy first, so that the steps already owed
 * run with the old values. The outcome must equal that of StepAyGenerators in the header, so a
 * change to the generator rules belongs in both.
 */
#include "machine/ay.h"

#include <cstring>

#include "base/options.h"
#include "machine/hand_controller.h"

AyState g_ay;
uint8_t g_aySelectedRegister = 0;
uint32_t g_ayTstateAcc = 0;
uint32_t g_ayStepTstates = 16;


static constexpr uint16_t s_ayBaseLevels[16] = {0,    54,   79,   111,  167,  255,  351,  559,
                                                671,  1071, 1471, 1839, 2327, 2879, 3455, 4095};

// The initial values equal what BuildAyLevelTable computes: entry 1 is 54 * 0.9765625 = 52.73,
// truncated to 52.
uint16_t g_ayLevelTable[16] = {0, 52, 77, 108, 163, 249, 342, 545, 655, 1045, 1436, 1795, 2272, 2811, 3374, 3999};

void BuildAyLevelTable()
{
    for (int i = 0; i < 16; ++i)
        g_ayLevelTable[i] = static_cast<uint16_t>(s_ayBaseLevels[i] * 0.9765625);
}

static void ClearAyGenerators()
{
    g_ay.noiseOutput = 0;
    g_ay.envelopeLevel = 0;
    g_ay.noiseCounter = 0;
    g_ay.noisePeriod = 0;
    g_ay.envelopeState = AY_ENV_FALLING;
    g_ay.envelopeHalfStep = 0;
    for (int n = 0; n < 3; ++n) {
        g_ay.toneFlipFlop[n] = 0;
        g_ay.toneCounter[n] = 0;
    }
    g_ay.envelopeCounter = 0;
    g_ay.noiseShiftLow = 0;
    // The shift register must not start all zero, or the feedback and the noise output would stay
    // 0. This bit feeds the first shift, which sets bit 31 of the low word, and is then shifted
    // out.
    g_ay.noiseShiftHigh = 1;
}

void ResetAy()
{
    std::memset(g_ay.regs, 0, sizeof g_ay.regs);
    // With all tone and noise disable bits set, UpdateAyChannelLevels counts every channel as on;
    // the silence comes from the zero amplitudes in R8-R10.
    g_ay.regs[7] = 0xFF;
    g_ay.regs[14] = 0xFF;
    g_ay.regs[15] = 0xFF;
    ClearAyGenerators();
    g_aySelectedRegister = 0;
}

void InitAy()
{
    std::memset(g_ay.regs, 0, sizeof g_ay.regs);
    g_ay.regs[14] = 0xFF;
    g_ay.regs[15] = 0xFF;
    ClearAyGenerators();
    for (int n = 0; n < 3; ++n)
        g_ay.channelLevel[n] = 0;
}

// One envelope step of the shape in R13.
void StepAyEnvelopeShape()
{
    uint8_t& level = g_ay.envelopeLevel;
    uint8_t& state = g_ay.envelopeState;
    switch (g_ay.regs[13] & 0x0F) {
    case 0: case 1: case 2: case 3: case 9:
        // WriteAyRegister ends a hold whenever R13 is written, even with the same value.
        if (state == AY_ENV_HOLD_LOW)
            break;
        if (level == 0)
            state = AY_ENV_HOLD_LOW;
        else
            --level;
        break;
    case 4: case 5: case 6: case 7: case 15:
        if (state == AY_ENV_HOLD_LOW)
            break;
        // Level 15 lasts a whole period: only the step that finds it there drops to 0 and holds.
        if (level >= 15) {
            state = AY_ENV_HOLD_LOW;
            level = 0;
        } else {
            ++level;
        }
        break;
    // A sawtooth of 16 steps that never looks at the state.
    case 8:
        if (level == 0)
            level = 15;
        else
            --level;
        break;
    case 11:
        if (state == AY_ENV_HOLD_HIGH)
            break;
        if (level == 0) {
            state = AY_ENV_HOLD_HIGH;
            level = 15;
        } else {
            --level;
        }
        break;
    case 12:
        if (level >= 15)
            level = 0;
        else
            ++level;
        break;
    case 13:
        if (state == AY_ENV_HOLD_HIGH)
            break;
        if (level >= 15)
            state = AY_ENV_HOLD_HIGH;
        else
            ++level;
        break;
    case 10:
    case 14:
        // Triangles: the turning step keeps the end level, so top and bottom last two steps.
        if (state == AY_ENV_RISING) {
            if (level >= 15)
                state = AY_ENV_FALLING;
            else
                ++level;
        } else {
            if (level == 0)
                state = AY_ENV_RISING;
            else
                --level;
        }
        break;
    }
}

namespace {

/// `steps` increments of a counter that resets to 0 at each increment bringing it to its
/// period or past it, calling `onEvent` at each reset; jumps from reset to reset. `period`
/// is read again after each event (the noise reloads its own).
template <typename Counter, typename Period, typename OnEvent>
inline void AdvanceCounter(Counter& counter, const Period& period, uint32_t steps, OnEvent onEvent)
{
    constexpr uint32_t kTop = static_cast<Counter>(~Counter(0));
    while (steps != 0) {
        if (counter == kTop) {   // the increment wraps to 0, which ends only a period of 0
            counter = 0;
            --steps;
            if (period == 0)
                onEvent();
            continue;
        }
        // A counter already at or past its period, as after a write that shortens it, ends on the
        // next increment. From counter 3 with period 10 and 20 steps, need is 7, then 10, and the
        // last 3 steps leave the counter at 3.
        const uint32_t need = counter < period ? static_cast<uint32_t>(period - counter) : 1u;
        if (need > steps) {
            counter = static_cast<Counter>(counter + steps);
            return;
        }
        steps -= need;
        counter = 0;
        onEvent();
    }
}

}  // namespace

void StepAyGeneratorsBy(uint32_t steps)
{
    // The time is taken off even while the generators rest, so that no backlog runs when they
    // resume. At 50 T-states CatchUpAy asks for (50 - 1) / 16 = 3 steps, which leaves 2.
    g_ayTstateAcc -= steps * g_ayStepTstates;
    if (steps == 0 || !opt_snd_aysound || !opt_snd_sound || g_debuggerWindowOpen)
        return;
    const uint8_t* r = g_ay.regs;

    // The envelope and the noise move on the steps that set the half-step flag.
    const uint32_t envelopeSteps = g_ay.envelopeHalfStep ? steps / 2 : (steps + 1) / 2;
    // The flag changes only after envelopeSteps has used its old value. Five steps from flag 0
    // move the envelope three times, five from flag 1 twice.
    g_ay.envelopeHalfStep = static_cast<uint8_t>(g_ay.envelopeHalfStep ^ (steps & 1));
    if ((r[8] | r[9] | r[10]) & 0x10) {
        const uint32_t envelopePeriod = r[11] + 256u * r[12];
        AdvanceCounter(g_ay.envelopeCounter, envelopePeriod, envelopeSteps, [] { StepAyEnvelopeShape(); });
    } else {
        // With no channel on the envelope the counter still runs, wrapping at 16 bits, but the
        // shape stands still.
        g_ay.envelopeCounter = static_cast<uint16_t>(g_ay.envelopeCounter + envelopeSteps);
    }

    if ((r[7] & 0x38) != 0x38) {
        AdvanceCounter(g_ay.noiseCounter, g_ay.noisePeriod, envelopeSteps, [r] {
            // A new R6 takes effect only here, when the period in use ends; 0 counts as 1.
            g_ay.noisePeriod = (r[6] & 0x1F) ? (r[6] & 0x1F) : 1;
            const uint32_t low = g_ay.noiseShiftLow;
            const uint32_t feedback = (g_ay.noiseShiftHigh ^ (low >> 15) ^ (low >> 13)) & 1;
            g_ay.noiseOutput = static_cast<uint8_t>(low & 1);
            g_ay.noiseShiftLow = (low >> 1) | (feedback << 31);
            g_ay.noiseShiftHigh >>= 1;
        });
    }

    for (int n = 0; n < 3; ++n) {
        const uint32_t period = r[2 * n] + 256u * r[2 * n + 1];
        if (period < 5) {   // such a tone never turns over; its counter only runs
            g_ay.toneCounter[n] = static_cast<uint16_t>(g_ay.toneCounter[n] + steps);
            continue;
        }
        uint8_t& flipFlop = g_ay.toneFlipFlop[n];
        AdvanceCounter(g_ay.toneCounter[n], period, steps, [&flipFlop] { flipFlop ^= 1; });
    }
}

void WriteAyRegister(uint8_t reg, uint8_t value)
{
    CatchUpAy();   // the steps before this write ran with the old registers
    switch (reg & 0x0F) {
    case 0: case 2: case 4: case 7: case 11: case 12:
        g_ay.regs[reg & 0x0F] = value;
        break;
    case 1: case 3: case 5:
        g_ay.regs[reg & 0x0F] = value & 0x0F;
        break;
    // R8-R10 keep five bits because bit 4 selects the envelope in place of the 4-bit amplitude.
    case 6: case 8: case 9: case 10:
        g_ay.regs[reg & 0x0F] = value & 0x1F;
        break;
    case 13:
        g_ay.regs[13] = value & 0x0F;
        // The half-step flag is kept, so the first envelope count comes one or two generator steps
        // after the write.
        g_ay.envelopeCounter = 0;
        if (value & 0x04) {
            g_ay.envelopeState = AY_ENV_RISING;
            g_ay.envelopeLevel = 0;
        } else {
            g_ay.envelopeState = AY_ENV_FALLING;
            g_ay.envelopeLevel = 15;
        }
        break;
    default:   // R14 and R15: the hand-controller ports are inputs here
        break;
    }
}

uint8_t ReadAyDataPort()
{
    if (!opt_snd_aysound)
        return 0xFF;
    const uint8_t reg = g_aySelectedRegister & 0x0F;
    if (reg == 14) {
        // Each reader stores its byte into R14; the keyboard's wins when both are on.
        if (g_optJoystickEnabled)
            ReadJoystickHandController();
        if (g_optKeyboardJoystick)
            ReadKeyboardHandController();
        // With both controllers off this is the byte stored last.
        return g_ay.regs[14];
    }
    if (reg == 15)
        return (g_ay.regs[7] & 0x80) ? g_ay.regs[15] : 0xFF;
    return g_ay.regs[reg];
}

void WriteAyDataPort(uint8_t value)
{
    if (opt_snd_aysound)
        WriteAyRegister(g_aySelectedRegister, value);
}

uint8_t ReadAyRegisterPort() { return g_ay.regs[14]; }

void WriteAyRegisterPort(uint8_t value) { g_aySelectedRegister = value & 0x0F; }
