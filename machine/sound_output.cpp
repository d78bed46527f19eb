/*
 * Mixes the samples and uses the sound buffer's cursor to hold the emulation to real time.
 * InitDirectSound chooses the device or the clock-driven buffer, CreateSoundBuffers fits the
 * options to the device, and SetSoundFormat works out the slot size and opens the output. After
 * that OutputSoundSample encodes each sample into g_soundStage, copies a full stage to the next of
 * the four slots and waits for the cursor to get there. If the device fails, the same buffer is
 * drained by the pacing clock, so the wait still works.
 */
#include "machine/sound_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/host.h"
#include "base/message_table.h"
#include "base/options.h"
#include "machine/ay.h"
#include "machine/ports.h"
#include "machine/scheduler.h"

AudioBackend* g_directSound = nullptr;
SoundBuffer* g_soundBuffer = nullptr;
SoundFormat g_soundFormat;
uint32_t g_frameBytes = 0;
uint32_t g_soundBufferBytes = 0;
uint8_t g_soundStage[kMaxSlotBytes];
uint32_t g_soundStagePos = 0;
uint8_t g_soundSlot = 0;
uint32_t g_slotStartTick = 0;
uint16_t g_echoLeft[kEchoLength], g_echoRight[kEchoLength];
uint16_t g_echoLeftWrite = 0, g_echoRightWrite = 0, g_echoLeftRead = 0, g_echoRightRead = 0;

namespace {

AudioBackend* s_backend = nullptr;
SoundBuffer s_buffer;   // lives for the whole run: the device thread may still hold it

constexpr uint32_t kTstatesPerSecondForSamples = 3579500;
constexpr uint32_t kSlotTstates = 71590;
constexpr uint32_t kWaitCapMs = 1000;

// Whole seconds and the remainder are converted apart to keep the product small. The result wraps
// at 32 bits, so compare two readings only by unsigned subtraction.
uint32_t TickMs()
{
    PacingClock& clock = GetPacingClock();
    const uint64_t f = clock.Frequency();
    const uint64_t now = clock.Now();
    return f ? static_cast<uint32_t>((now / f) * 1000 + (now % f) * 1000 / f) : 0;
}

inline uint16_t Advance(uint16_t pos) { return static_cast<uint16_t>(pos + 1 == kEchoLength ? 0 : pos + 1); }

inline uint16_t Clamp16(uint32_t v) { return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v); }

/// Silence, slot and speaker back to 0, the device closed and forgotten.
void DropDevice()
{
    ClearSoundBuffer();
    g_soundSlot = 0;
    g_speakerLevel = 0;
    if (g_directSound)
        g_directSound->CloseOutput();
    g_directSound = nullptr;
}

/// After a device failure the buffer goes on draining by the clock, so the machine stays paced.
void ForgetDevice()
{
    DropDevice();
    g_soundStagePos = 0;
    s_buffer.SetClockDriven(true);
}

float SpeedPercent()
{
    return std::clamp(opt_emulation_speed, kMinEmulationSpeed, kMaxEmulationSpeed);
}

}  // namespace

// Only stored here; InitDirectSound takes it up.
void SetAudioBackend(AudioBackend* backend) { s_backend = backend; }

int InitDirectSound()
{
    BuildAyLevelTable();
    InitAy();
    if (g_directSound)   // a device made before must stop draining the buffer
        g_directSound->CloseOutput();
    if (!s_backend) {
        ShowErrorBox(5, 0x3D);
        g_directSound = nullptr;
        s_buffer.SetClockDriven(true);
        CreateSoundBuffers();
        return 1;
    }
    g_directSound = s_backend;
    // A device that does not keep real time is still opened, but it is fed silence while the clock
    // moves the cursor.
    s_buffer.SetClockDriven(!s_backend->DrainsInRealTime());
    CreateSoundBuffers();
    // CreateSoundBuffers clears g_directSound when the device fails to open or start, so this
    // reports that failure too.
    return g_directSound ? 0 : 1;
}

void CreateSoundBuffers()
{
    if (!opt_snd_sound)
        return;
    g_sampleTstateAcc = 0;
    g_ayTstateAcc = 0;
    g_echoLeftWrite = 0;
    g_echoRightWrite = 0;

    // The limits are written back to the options themselves, so the settings afterwards show what
    // is really used.
    if (opt_snd_freq < 11025)
        opt_snd_freq = 11025;
    if (g_directSound) {
        if (opt_snd_freq > g_directSound->MaxSampleRate())
            opt_snd_freq = g_directSound->MaxSampleRate();
        if (opt_snd_soundbits == 16 && !g_directSound->Supports16Bit())
            opt_snd_soundbits = 8;
    }
    // This call only fills g_soundFormat; the second one also sizes the buffer and opens the
    // device.
    SetSoundFormat(true);
    if (SetSoundFormat(false) != 0) {
        ShowErrorBox(5, 0x40);
        ForgetDevice();
    }
    ClearSoundBuffer();
    // The buffer is playing from its start before the device is started, since Render gives only
    // silence from a stopped buffer.
    s_buffer.Rewind();
    s_buffer.Play();
    if (g_directSound && !g_directSound->Start()) {
        ShowErrorBox(5, 0x41);
        ForgetDevice();
    }
}

int SetSoundFormat(bool primary)
{
    SoundFormat& f = g_soundFormat;
    f.formatTag = 1;
    f.channels = opt_snd_output == 0 ? 1 : 2;
    f.samplesPerSec = opt_snd_freq;
    f.bitsPerSample = opt_snd_soundbits == 8 ? 8 : 16;
    f.blockAlign = static_cast<uint16_t>(f.bitsPerSample * f.channels / 8);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    if (primary)
        return 0;

    const float speed = SpeedPercent() * 0.01f;
    // At 100 % and 44,100 Hz this is 81 T-states. A slot is then 71,590 / 81 = 883 samples, or
    // 3,532 bytes in 16-bit stereo. Speed scales both figures, so a slot lasts about a fiftieth of
    // a second of real time at any speed.
    uint32_t tps = static_cast<uint32_t>(speed * static_cast<float>(kTstatesPerSecondForSamples) /
                                         static_cast<float>(f.samplesPerSec));
    if (tps == 0)
        tps = 1;
    g_tstatesPerSample = tps;
    // Whole T-states per sample would make 44,192 samples a second for a 44,100 Hz device
    // (0.21 % flat and slow): the clock counts a T-state as rate x 10,000 units and a sample as
    // speed (in hundredths of a per cent) x 3,579,545, both whole numbers, nothing lost.
    g_sampleUnitsPerTstate = static_cast<uint64_t>(f.samplesPerSec) * 10000u;
    // At 100 % and 44,100 Hz the two unit counts give about 81.17 T-states per sample.
    g_sampleUnitsPerSample = static_cast<uint64_t>(std::llround(SpeedPercent() * 100.0)) * kCpuClockHz;
    g_ayStepTstates = 16;
    uint32_t samples = static_cast<uint32_t>(speed * static_cast<float>(kSlotTstates) / static_cast<float>(tps));
    // At least one sample keeps g_frameBytes, a divisor in the pacing wait, above zero; the upper
    // limit keeps a slot within g_soundStage.
    samples = std::clamp<uint32_t>(samples, 1, kMaxSlotBytes / f.blockAlign);
    g_frameBytes = samples * f.blockAlign;
    g_soundBufferBytes = 4 * g_frameBytes;
    // A stage left from the old size must not overrun the new slot.
    g_soundStagePos = 0;

    // The old output is closed before the buffer is remade, as its format may no longer match the
    // bytes.
    if (g_directSound)
        g_directSound->CloseOutput();
    g_soundBuffer = nullptr;
    // 8-bit samples are unsigned, so their silence is the middle value 0x80.
    s_buffer.Create(g_soundBufferBytes, f.avgBytesPerSec, f.bitsPerSample == 8 ? 0x80 : 0x00);
    if (g_directSound && !g_directSound->OpenOutput(f.samplesPerSec, static_cast<uint8_t>(f.channels),
                                                    static_cast<uint8_t>(f.bitsPerSample), &s_buffer)) {
        // The buffer is kept although the device failed, so that ForgetDevice can let the clock
        // drain it.
        g_soundBuffer = &s_buffer;
        return 1;
    }
    g_soundBuffer = &s_buffer;
    return 0;
}

void ClearSoundBuffer()
{
    if (!g_soundBuffer || !opt_snd_sound)
        return;
    uint8_t *p1, *p2;
    uint32_t n1, n2;
    if (g_soundBuffer->Lock(0, g_soundBuffer->Size(), &p1, &n1, &p2, &n2)) {
        std::memset(p1, g_soundBuffer->Silence(), n1);
        if (p2)
            std::memset(p2, g_soundBuffer->Silence(), n2);
        g_soundBuffer->Unlock();
    }
}

namespace {

inline MixedSample Mix()
{
    // The speaker is either fully on or off, with no level in between.
    const uint32_t s = g_speakerLevel ? 0x2000u : 0u;
    const uint32_t a = g_ay.channelLevel[0], b = g_ay.channelLevel[1], c = g_ay.channelLevel[2];
    uint32_t left, right;
    // In layout 1 channel B is in the middle, A left and C right; in layout 2 C is in the middle,
    // A left and B right. The speaker goes to both sides, and any other value puts everything on
    // both.
    switch (opt_snd_output) {
    case 1: left = s + b + a; right = s + b + c; break;
    case 2: left = s + c + a; right = s + c + b; break;
    default: left = right = s + a + b + c; break;
    }

    MixedSample m;
    // Read and write positions advance together, so the gap between them, which is the delay,
    // stays constant. The side values are doubled to match the mono sum: the speaker alone gives
    // 0x4000 in all three.
    switch (opt_effect) {
    case 1: {   // echo: write, then read
        g_echoLeft[g_echoLeftWrite] = Clamp16(left);
        const uint32_t ea = g_echoLeft[g_echoLeftRead];
        g_echoRight[g_echoRightWrite] = Clamp16(right);
        const uint32_t eb = g_echoRight[g_echoRightRead];
        g_echoLeftWrite = Advance(g_echoLeftWrite);
        g_echoLeftRead = Advance(g_echoLeftRead);
        g_echoRightWrite = Advance(g_echoRightWrite);
        g_echoRightRead = Advance(g_echoRightRead);
        m.mono = (eb / 4 + left / 2) + (ea / 4 + right / 2);
        m.left = 2 * (left / 2 + ea / 4);
        m.right = 2 * (right / 2 + eb / 4);
        break;
    }
    case 2: {   // reverb: read, then write the blend back
        const uint32_t ea = g_echoLeft[g_echoLeftRead];
        const uint32_t eb = g_echoRight[g_echoRightRead];
        // Old and new sound are halved before they are added, and the blend is stored, so a sound
        // fades by half on each pass: 8,000 is stored as 4,000, then as 2,000.
        const uint32_t l2 = ea / 2 + left / 2;
        const uint32_t r2 = eb / 2 + right / 2;
        g_echoLeft[g_echoLeftWrite] = Clamp16(l2);
        g_echoRight[g_echoRightWrite] = Clamp16(r2);
        g_echoLeftWrite = Advance(g_echoLeftWrite);
        g_echoLeftRead = Advance(g_echoLeftRead);
        g_echoRightWrite = Advance(g_echoRightWrite);
        g_echoRightRead = Advance(g_echoRightRead);
        m.mono = l2 + r2;
        m.left = 2 * l2;
        m.right = 2 * r2;
        break;
    }
    default:
        m.mono = left + right;
        m.left = 2 * left;
        m.right = 2 * right;
        break;
    }
    return m;
}

inline uint32_t Encode(const MixedSample& mix, uint8_t* out)
{
    // Whole-number division makes the volume move in steps: below 40 is silent, 40 gives factor 1
    // and 80 gives factor 2. At factor 2 a value of 0x4000 becomes 0x8000 and is cut to 0x7FFF.
    const uint32_t factor = opt_snd_volume / 40u;
    const bool stereo = g_soundFormat.channels == 2;
    const uint32_t values[2] = {(stereo ? mix.left : mix.mono) * factor, (stereo ? mix.right : mix.mono) * factor};
    uint32_t n = 0;
    for (uint32_t ch = 0; ch < g_soundFormat.channels; ++ch) {
        // The mix is never negative: it saturates at the top of the signed sample.
        const uint32_t v = std::min<uint32_t>(values[ch], 0x7FFF);
        // The 8-bit form keeps the high byte above the midpoint, so 0x4000 becomes 0xC0. The
        // 16-bit form is stored low byte first.
        if (g_soundFormat.bitsPerSample == 8) {
            out[n++] = static_cast<uint8_t>(0x80 + (v >> 8));
        } else {
            out[n++] = static_cast<uint8_t>(v & 0xFF);
            out[n++] = static_cast<uint8_t>(v >> 8);
        }
    }
    return n;
}

}  // namespace

MixedSample MixSoundSample() { return Mix(); }

uint32_t EncodeSample(const MixedSample& mix, uint8_t* out) { return Encode(mix, out); }

void OutputSoundSample()
{
    // With the machine-code debugger open nothing is produced, so nothing paces the steps.
    if (!opt_snd_sound || g_debuggerWindowOpen || g_frameBytes == 0)
        return;
    // Mix reads the channel levels, so they are brought up to date first.
    UpdateAyChannelLevels();
    const MixedSample mix = Mix();
    if (g_soundStagePos + g_soundFormat.blockAlign > g_frameBytes)
        g_soundStagePos = 0;   // cannot happen with whole samples per slot; never write past
    g_soundStagePos += Encode(mix, g_soundStage + g_soundStagePos);
    if (g_soundStagePos < g_frameBytes)
        return;

    // The slot number moves on before the copy, so g_soundSlot names the slot just filled during
    // the wait below; after 3 comes 0.
    g_soundSlot = static_cast<uint8_t>((g_soundSlot + 1) & 3);
    g_slotStartTick = TickMs();
    if (g_soundBuffer) {
        uint8_t *p1, *p2;
        uint32_t n1, n2;
        bool locked = g_soundBuffer->Lock(g_soundSlot * g_frameBytes, g_frameBytes, &p1, &n1, &p2, &n2);
        if (!locked && g_soundBuffer->Restore())
            locked = g_soundBuffer->Lock(g_soundSlot * g_frameBytes, g_frameBytes, &p1, &n1, &p2, &n2);
        if (locked) {
            std::memcpy(p1, g_soundStage, n1);
            if (p2)
                std::memcpy(p2, g_soundStage + n1, n2);
            g_soundBuffer->Unlock();
        }
    }
    // The host gets the samples even when the buffer could not be locked.
    Host().TakeSoundSamples(g_soundStage, g_frameBytes);
    g_soundStagePos = 0;

    // The cursor of a stopped buffer does not move, so waiting on it would only run into the time
    // limit.
    if (!g_soundBuffer || !g_soundBuffer->IsPlaying())
        return;
    PacingClock& clock = GetPacingClock();
    for (;;) {
        uint32_t play, write;
        g_soundBuffer->GetCurrentPosition(&play, &write);
        // Waits until the cursor enters the slot just written, which leaves about one slot's time
        // to make the next. With 3,532-byte slots and slot 2 written, a cursor at 5,000 is in slot
        // 1 and waits, and at 7,064 the wait ends. For slot 3, a cursor in slot 0 ends it too.
        const uint32_t c = write / g_frameBytes;
        if (c == g_soundSlot || (g_soundSlot == 3 && c == 0))
            break;
        // A cursor that has stopped moving holds the machine for about a second per slot at most,
        // not for ever.
        if (TickMs() - g_slotStartTick >= kWaitCapMs)
            break;
        clock.Sleep(1);
    }
}

void SoundPause()
{
    // Silenced before stopping, so that old sound is not heard when playing goes on.
    ClearSoundBuffer();
    if (g_soundBuffer)
        g_soundBuffer->Stop();
}

void SoundResume()
{
    ClearSoundBuffer();
    // Whenever a buffer exists, also while sound is off for a while (typed text): left stopped,
    // nothing would pace the machine once sound is back on.
    if (g_soundBuffer) {
        g_soundBuffer->Restore();
        g_soundBuffer->Play();
    }
}

bool SoundPacesTheMachine()
{
    // These are the conditions under which OutputSoundSample reaches its wait. Keep the two in
    // step, or the machine could be paced twice or not at all.
    return opt_snd_sound && !g_debuggerWindowOpen && g_frameBytes != 0 && g_soundBuffer &&
           g_soundBuffer->IsPlaying();
}

void StopSoundOutput()
{
    // Stopped first, so a device thread still running gets silence while the device is being
    // closed.
    if (g_soundBuffer)
        g_soundBuffer->Stop();
    DropDevice();
}
