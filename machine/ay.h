// The AY-3-8910 sound generator on ports 0xF6 (data) and 0xF7 (register select):
// three square-wave tones, one noise generator, one envelope and the channel mixer.
// The scheduler clocks it every 16 T-states; the sound output reads the channel levels.
#pragma once

#include <cstdint>

#include "base/options.h"

#include "machine/machine_hooks.h"  // g_debuggerWindowOpen: the generators rest while it is open

struct AyState {
    uint8_t regs[16];           // R0-R15 as the Z80 wrote them (widths enforced on write)
    uint8_t noiseOutput;        // 0 or 1
    uint8_t envelopeLevel;      // 0-15
    uint8_t noiseCounter;
    uint8_t noisePeriod;        // period in use, 1-31 (0 only before the first reload)
    uint8_t envelopeState;      // 0 falling, 1 rising, 2 holding at 0, 3 holding at 15
    uint8_t envelopeHalfStep;   // the envelope moves on every second generator step
    uint8_t toneFlipFlop[3];    // A, B, C
    uint16_t channelLevel[3];   // mixer output A, B, C (g_ayLevelTable values)
    uint16_t toneCounter[3];
    uint16_t envelopeCounter;
    uint32_t noiseShiftLow;     // 17-bit LFSR kept as two words
    uint32_t noiseShiftHigh;
};

extern AyState g_ay;
extern uint8_t g_aySelectedRegister;   // 0-15, chosen by OUT 0xF7
extern uint16_t g_ayLevelTable[16];    // output level per 4-bit amplitude

// The scheduler's AY accumulator and step size live here with the generator they clock.
extern uint32_t g_ayTstateAcc;     // T-states not yet turned into generator steps
extern uint32_t g_ayStepTstates;   // 16

// The machine-code debugger window is open: the generators stand still and the sound output
// is muted. Defined with the AY until the debugger takes it over.

enum : uint8_t {
    AY_ENV_FALLING = 0,
    AY_ENV_RISING = 1,
    AY_ENV_HOLD_LOW = 2,
    AY_ENV_HOLD_HIGH = 3,
};

/// The envelope's next level at the end of its period (the shape of R13).
void StepAyEnvelopeShape();

// The two below run at every generator step and every output sample: inline, so that the
// scheduler's and the sound output's loops carry no call.

/// One generator step (16 T-states): envelope and noise every second step, tones.
inline void StepAyGenerators()
{
    g_ayTstateAcc -= g_ayStepTstates;
    if (!opt_snd_aysound || !opt_snd_sound || g_debuggerWindowOpen)
        return;

    const uint8_t* r = g_ay.regs;

    // The envelope and the noise count on every second step, at AY clock / 16 (the tones'
    // half-waves count at AY clock / 8): a noise period p shifts at CPU clock / (32 x p).
    g_ay.envelopeHalfStep ^= 1;
    if (g_ay.envelopeHalfStep) {
        ++g_ay.envelopeCounter;
        const uint32_t envelopePeriod = r[11] + 256u * r[12];
        if (((r[8] | r[9] | r[10]) & 0x10) && g_ay.envelopeCounter >= envelopePeriod) {
            g_ay.envelopeCounter = 0;
            StepAyEnvelopeShape();
        }

        if ((r[7] & 0x38) != 0x38) {
            ++g_ay.noiseCounter;
            if (g_ay.noiseCounter >= g_ay.noisePeriod) {
                g_ay.noiseCounter = 0;
                g_ay.noisePeriod = (r[6] & 0x1F) ? (r[6] & 0x1F) : 1;
                const uint32_t low = g_ay.noiseShiftLow;
                const uint32_t feedback = (g_ay.noiseShiftHigh ^ (low >> 15) ^ (low >> 13)) & 1;
                g_ay.noiseOutput = static_cast<uint8_t>(low & 1);
                g_ay.noiseShiftLow = (low >> 1) | (feedback << 31);
                g_ay.noiseShiftHigh >>= 1;
            }
        }
    }

    for (int n = 0; n < 3; ++n) {
        ++g_ay.toneCounter[n];
        const uint32_t period = r[2 * n] + 256u * r[2 * n + 1];
        if (period >= 5 && g_ay.toneCounter[n] >= period) {
            g_ay.toneCounter[n] = 0;
            g_ay.toneFlipFlop[n] ^= 1;
        }
    }
}

/// `steps` generator steps at once: exactly what as many StepAyGenerators calls do (the
/// registers cannot change in between), each counter moved in one addition where no period
/// ends on the way.
void StepAyGeneratorsBy(uint32_t steps);

/// The steps the accumulator owes, done now: the scheduler steps the generators only where
/// their state is seen (an output sample, a register write, the frame's end), and the steps
/// are the ones it would have made one at a time after each instruction.
inline void CatchUpAy()
{
    if (g_ayStepTstates != 0 && g_ayTstateAcc > g_ayStepTstates)
        StepAyGeneratorsBy((g_ayTstateAcc - 1) / g_ayStepTstates);
}

/// Recomputes the three channel levels from the flip-flops, the noise output and R7-R10.
inline void UpdateAyChannelLevels()
{
    if (!opt_snd_aysound)
        return;
    const uint8_t mixer = g_ay.regs[7];
    for (int n = 0; n < 3; ++n) {
        const uint8_t on = (g_ay.toneFlipFlop[n] | (mixer >> n)) & (g_ay.noiseOutput | (mixer >> (n + 3))) & 1;
        const uint8_t amplitude = g_ay.regs[8 + n];
        const uint8_t level = (amplitude & 0x10) ? g_ay.envelopeLevel : (amplitude & 0x0F);
        g_ay.channelLevel[n] = on ? g_ayLevelTable[level & 0x0F] : 0;
    }
}


/// The machine-reset values: registers 0 but R7, R14 and R15 at 0xFF, generators cleared,
/// channel levels kept, register 0 selected.
void ResetAy();
/// The sound-output start values: registers 0 but R14 and R15 at 0xFF, generators and
/// channel levels cleared.
void InitAy();
/// Fills g_ayLevelTable (base levels scaled by 0.9765625, truncated).
void BuildAyLevelTable();

/// Stores a register with its width; R13 restarts the envelope; R14 and R15 are read-only.
void WriteAyRegister(uint8_t reg, uint8_t value);

// Port handlers (the dispatcher keeps the latches).
/// IN 0xF6: the selected register; R14 is refreshed from the hand controllers first;
/// R15 reads 0xFF while port B is an input; 0xFF with the AY sound off.
uint8_t ReadAyDataPort();
/// OUT 0xF6: writes the selected register, only while the AY sound is on.
void WriteAyDataPort(uint8_t value);
/// IN 0xF7: register 14 as stored (no controller poll).
uint8_t ReadAyRegisterPort();
/// OUT 0xF7: selects register value & 15.
void WriteAyRegisterPort(uint8_t value);
