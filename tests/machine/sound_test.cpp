/*
 * Checks the sound output with a fake clock and a fake device, so that mixing, encoding, slot
 * waits and pacing can be measured without real time passing. Samples are mixed from the speaker
 * and AY levels, encoded, staged, and handed over a slot at a time to a ring of four slots that is
 * drained by the device or by the clock. Options and machine state are globals shared by the
 * tests, so the fixture sets known values before each one. A new rate, sample width or speaker
 * layout reaches the buffer through SetSoundFormat, InitDirectSound or CreateSoundBuffers. The
 * last tests run whole frames to see whether the buffer or the frame timer holds the machine to 50
 * frames a second.
 */
#include "machine/sound_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/options.h"
#include "machine/ay.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "machine/video.h"
#include "support/recording_host.h"

namespace {

// A clock that moves only when the code under test sleeps; each sleep can drain a device.
struct FakeClock : PacingClock {
    uint64_t now = 1000000;
    uint64_t sleeps = 0;
    // Runs after the time has moved, so a callback sees the clock as it stands at the end of the
    // sleep.
    std::function<void()> onSleep;
    uint64_t Now() override { return now; }
    uint64_t Frequency() override { return 1000000; }   // microseconds
    void Sleep(uint32_t ms) override
    {
        ++sleeps;
        // Sleep(0) costs 100 microseconds rather than nothing, so a loop that only yields still
        // gets to its deadline.
        now += ms ? ms * 1000ull : 100ull;
        if (onSleep)
            onSleep();
    }
};

// A device that drains only when told to.
struct FakeDevice : AudioBackend {
    // Null while the device is closed. Tests read it to see whether the output was closed, and
    // render through it directly.
    SoundBuffer* buffer = nullptr;
    bool failOpen = false, failStart = false;
    uint32_t maxRate = 44100;
    bool sixteen = true;
    bool OpenOutput(uint32_t, uint8_t, uint8_t, SoundBuffer* b) override
    {
        // Kept even when the open is made to fail, so a non-null buffer alone does not show that
        // opening succeeded.
        buffer = b;
        return !failOpen;
    }
    bool Start() override { return !failStart; }
    void CloseOutput() override { buffer = nullptr; }
    uint32_t MaxSampleRate() const override { return maxRate; }
    bool Supports16Bit() const override { return sixteen; }
    // True lets the device's pulls move the cursor; false leaves the draining to the pacing clock.
    bool realTime = true;
    bool DrainsInRealTime() const override { return realTime; }
    // Pulls bytes as a device would and throws them away; does nothing once the output is closed.
    void Drain(uint32_t bytes)
    {
        std::vector<uint8_t> out(bytes);
        if (buffer)
            buffer->Render(out.data(), bytes);
    }
};

class Sound : public ::testing::Test {
protected:
    // The echo positions go back to 0 but the contents of the delay lines stay, so a test that
    // depends on an empty line has to clear it itself.
    void SetUp() override
    {
        SetPacingClock(&clock);
        opt_snd_sound = 1;
        opt_snd_freq = 44100;
        opt_snd_soundbits = 16;
        opt_snd_output = 1;
        opt_snd_volume = 40;
        opt_effect = 0;
        opt_emulation_speed = 100.0f;
        g_speakerLevel = 0;
        g_ay.channelLevel[0] = g_ay.channelLevel[1] = g_ay.channelLevel[2] = 0;
        g_echoLeftWrite = g_echoRightWrite = g_echoLeftRead = g_echoRightRead = 0;
        SetAudioBackend(&device);
    }
    void TearDown() override
    {
        // First: a test may have installed a clock of its own that is gone by now.
        SetPacingClock(nullptr);
        // Stops the output while the device still exists: the fixture's members are destroyed
        // after TearDown, and the output must not keep a pointer to them.
        StopSoundOutput();
        SetAudioBackend(nullptr);
        opt_snd_volume = 40;
        opt_snd_output = 1;
    }
    FakeClock clock;
    FakeDevice device;
    RecordingHost host;
};

// One row of expected sizes. At 44,100 Hz and 100 percent, 3,579,545 / 44,100 gives 81 whole
// T-states a sample; 3,579,545 / 81 is about 44,192 samples a second, and a fiftieth of that is
// 883 a slot. At 10 percent the clock counts as a tenth, which gives 8 T-states and 894 samples.
struct SlotCase {
    uint32_t rate;
    float speed;
    uint32_t tstatesPerSample;
    uint32_t samplesPerSlot;
};

class SlotSizes : public Sound, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotSizes, MatchTheTable)
{
    const SlotCase& c = GetParam();
    opt_snd_freq = c.rate;
    opt_emulation_speed = c.speed;
    ASSERT_EQ(SetSoundFormat(false), 0);
    EXPECT_EQ(g_tstatesPerSample, c.tstatesPerSample);
    // The default layout is 16-bit stereo, 4 bytes a sample: 883 samples make a slot of 3,532
    // bytes, and the four slots 14,128.
    EXPECT_EQ(g_frameBytes, c.samplesPerSlot * 4);
    EXPECT_EQ(g_soundBufferBytes, c.samplesPerSlot * 16);
    EXPECT_EQ(g_ayStepTstates, 16u);
    EXPECT_LE(g_frameBytes, kMaxSlotBytes);
}

INSTANTIATE_TEST_SUITE_P(Table, SlotSizes,
                         ::testing::Values(SlotCase{44100, 100, 81, 883}, SlotCase{22050, 100, 162, 441},
                                           SlotCase{11025, 100, 324, 220}, SlotCase{44100, 200, 162, 883},
                                           SlotCase{44100, 10, 8, 894}, SlotCase{44100, 1000, 811, 882}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "Hz" +
                                    std::to_string(int(info.param.speed)) + "Percent";
                         });

// The limits are written back into the options themselves: a rate above the device's maximum comes
// down to it, 8,000 goes up to 11,025, and 16 bits become 8. None of this counts as an error, so
// no box is shown.
TEST_F(Sound, DeviceLimitsAdjustTheSettings)
{
    device.maxRate = 22050;
    opt_snd_freq = 44100;
    ASSERT_EQ(InitDirectSound(), 0);
    EXPECT_EQ(opt_snd_freq, 22050u);
    opt_snd_freq = 8000;
    CreateSoundBuffers();
    EXPECT_EQ(opt_snd_freq, 11025u);
    device.sixteen = false;
    CreateSoundBuffers();
    EXPECT_EQ(opt_snd_soundbits, 8);
    EXPECT_TRUE(host.boxes.empty());
}

// Returns just the bytes that EncodeSample reports, so the size shows the layout: 1 for 8-bit
// mono, 4 for 16-bit stereo.
std::vector<uint8_t> Encode(const MixedSample& m)
{
    uint8_t out[4];
    const uint32_t n = EncodeSample(m, out);
    return std::vector<uint8_t>(out, out + n);
}

// Volumes 0 and 30 give silence, 40 to 70 leave the sample as it is, and 80 and 100 double it.
// Doubling 0x4000 would give 0x8000, which is negative as a signed 16-bit value, so it is held at
// 0x7FFF, while 0x3000 doubles to 0x6000 without reaching the limit. Bytes are low first.
TEST_F(Sound, VolumeRuleAndSaturation)
{
    opt_snd_output = 0;
    SetSoundFormat(false);
    g_speakerLevel = 1;
    const MixedSample m = MixSoundSample();
    EXPECT_EQ(m.mono, 0x4000u);   // 0x2000 on each of the two summed sides
    struct { uint8_t volume; std::vector<uint8_t> bytes; } cases[] = {
        {0, {0x00, 0x00}},  {30, {0x00, 0x00}}, {40, {0x00, 0x40}},
        {50, {0x00, 0x40}}, {70, {0x00, 0x40}}, {80, {0xFF, 0x7F}},   // doubling saturates
    };
    for (auto& c : cases) {
        opt_snd_volume = c.volume;
        EXPECT_EQ(Encode(m), c.bytes) << int(c.volume);
    }
    opt_snd_volume = 100;
    EXPECT_EQ(Encode({0x3000, 0, 0}), (std::vector<uint8_t>{0x00, 0x60}));
    opt_snd_volume = 40;
    EXPECT_EQ(Encode({0x9000, 0, 0}), (std::vector<uint8_t>{0xFF, 0x7F})) << "no wrap to a negative sample";
}

// The three levels share no bits, so each sum shows which channels went into it. For ABC the left
// side is 2 * 0x120 = 0x240 and the right 2 * 0x023 = 0x046; a channel on the wrong side would
// change the digits.
TEST_F(Sound, StereoLayoutsKeepTheirChannelsApart)
{
    g_ay.channelLevel[0] = 0x100;   // A
    g_ay.channelLevel[1] = 0x020;   // B
    g_ay.channelLevel[2] = 0x003;   // C
    struct { uint8_t output; uint32_t left, right; } cases[] = {
        {1, 2 * (0x020 + 0x100), 2 * (0x020 + 0x003)},   // ABC: A left, C right, B both
        {2, 2 * (0x003 + 0x100), 2 * (0x003 + 0x020)},   // ACB: A left, B right, C both
    };
    for (auto& c : cases) {
        opt_snd_output = c.output;
        SetSoundFormat(false);
        const MixedSample m = MixSoundSample();
        EXPECT_EQ(m.left, c.left);
        EXPECT_EQ(m.right, c.right);
        const auto bytes = Encode(m);
        ASSERT_EQ(bytes.size(), 4u);
        EXPECT_EQ(bytes[0] | bytes[1] << 8, int(c.left));
        EXPECT_EQ(bytes[2] | bytes[3] << 8, int(c.right));
    }
}

// Eight-bit samples are unsigned around 0x80: the high byte of 0x4000 is 0x40, and 0x80 + 0x40
// gives 0xC0. A cleared buffer must therefore hold 0x80, as zeros would be full negative swing.
TEST_F(Sound, EightBitSilenceIsMidScale)
{
    opt_snd_soundbits = 8;
    opt_snd_output = 0;
    ASSERT_EQ(InitDirectSound(), 0);
    EXPECT_EQ(Encode({0, 0, 0}), (std::vector<uint8_t>{0x80}));
    EXPECT_EQ(Encode({0x4000, 0, 0}), (std::vector<uint8_t>{0xC0}));
    ClearSoundBuffer();
    uint8_t *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(g_soundBuffer->Lock(0, g_soundBufferBytes, &p1, &n1, &p2, &n2));
    for (uint32_t i = 0; i < n1; ++i)
        ASSERT_EQ(p1[i], 0x80) << i;
    g_soundBuffer->Unlock();
}

// SetUp leaves the read and write positions equal, so what goes into the line comes out in the
// same call. The left side gives 0x200 + 0x100 and the right 0x80 + 0x40, 0x3C0 together.
TEST_F(Sound, EchoWithEqualPositionsHasNoDelay)
{
    opt_effect = 1;
    opt_snd_output = 1;
    g_ay.channelLevel[0] = 0x400;
    g_ay.channelLevel[2] = 0x100;
    const uint32_t left = 0x400, right = 0x100;
    const MixedSample m = MixSoundSample();
    EXPECT_EQ(m.mono, left / 2 + left / 4 + right / 2 + right / 4);
}

// Each side's 0x2000 is halved to 0x1000 on the way out and comes back halved again, as 0x0800.
// The first call and the kEchoLength - 1 silent ones go once round the line, so the next call
// meets the first blend.
TEST_F(Sound, ReverbDelaysByTheWholeLine)
{
    opt_effect = 2;
    opt_snd_output = 0;
    for (uint32_t i = 0; i < kEchoLength; ++i) {
        g_echoLeft[i] = g_echoRight[i] = 0;
    }
    g_speakerLevel = 1;
    const MixedSample first = MixSoundSample();   // nothing in the line yet
    EXPECT_EQ(first.mono, 0x1000u + 0x1000u);
    g_speakerLevel = 0;
    for (uint32_t i = 1; i < kEchoLength; ++i)
        MixSoundSample();
    const MixedSample back = MixSoundSample();    // the first blend comes round again
    EXPECT_EQ(back.mono, 0x0800u + 0x0800u);
}

// Fills one slot through the real output path.
void FillSlot()
{
    // Needs a format already set, since it divides by the block size. Starting from an empty
    // stage, the last sample completes the slot, and any wait for the device happens inside that
    // call.
    const uint32_t samples = g_frameBytes / g_soundFormat.blockAlign;
    for (uint32_t i = 0; i < samples; ++i)
        OutputSoundSample();
}

// Milliseconds of the fake clock that ten slots take; about 200 when paced in real time.
double MsForTenSlots(const FakeClock& clock)
{
    // Ten slots of 883 samples at about 44,192 a second come to some 200 ms.
    const uint64_t start = clock.now;
    for (int i = 0; i < 10; ++i)
        FillSlot();
    return (clock.now - start) / 1000.0;
}

// The slot number moves on by one, modulo 4, and the wait ends when the write cursor is in that
// slot, or in slot 0 after slot 3. Fewer than 1,000 sleeps shows that the cursor ended the wait
// and not the time limit.
TEST_F(Sound, SlotWaitsForTheWriteCursor)
{
    ASSERT_EQ(InitDirectSound(), 0);
    const uint8_t before = g_soundSlot;
    // The device drains a slot's worth every 20 sleeps.
    clock.onSleep = [&] { device.Drain(g_frameBytes / 20); };
    FillSlot();
    const uint8_t written = g_soundSlot;
    EXPECT_EQ(written, (before + 1) & 3);
    uint32_t play, write;
    g_soundBuffer->GetCurrentPosition(&play, &write);
    const uint32_t c = write / g_frameBytes;
    EXPECT_TRUE(c == written || (written == 3 && c == 0)) << c;
    EXPECT_GT(clock.sleeps, 0u);
    EXPECT_LT(clock.sleeps, 1000u);
}

// No onSleep is set, so nothing drains. The wait must end by itself after 1,000 sleeps of 1 ms, or
// a stalled device would hang the machine.
TEST_F(Sound, WaitGivesUpAfterOneSecond)
{
    ASSERT_EQ(InitDirectSound(), 0);
    g_soundSlot = 1;   // the cursor sits in slot 0 and never moves
    FillSlot();
    EXPECT_EQ(clock.sleeps, 1000u);
}

TEST_F(Sound, DebuggerOpenProducesNothingAndPacesNothing)
{
    ASSERT_EQ(InitDirectSound(), 0);
    g_speakerLevel = 1;
    const uint8_t slot = g_soundSlot;
    g_debuggerWindowOpen = 1;
    // At 4 bytes a sample this would fill 16 slots, four times round the ring, so any staging or
    // waiting would show.
    for (uint32_t i = 0; i < 4 * g_frameBytes; ++i)
        OutputSoundSample();
    g_debuggerWindowOpen = 0;
    EXPECT_EQ(g_soundStagePos, 0u);
    EXPECT_EQ(g_soundSlot, slot);
    EXPECT_EQ(clock.sleeps, 0u);
    OutputSoundSample();   // closed again: samples are staged as before
    EXPECT_EQ(g_soundStagePos, 4u);
}

TEST_F(Sound, PlayedSlotsBecomeSilence)
{
    ASSERT_EQ(InitDirectSound(), 0);
    g_speakerLevel = 1;
    opt_snd_output = 0;
    // Remakes the buffer as mono, so that the speaker's 0x4000 is stored as 00 40 and its high
    // byte is at out[1].
    CreateSoundBuffers();
    g_soundSlot = 3;                 // the next slot written is 0, where the cursor is
    FillSlot();
    EXPECT_EQ(g_soundSlot, 0);
    std::vector<uint8_t> out(g_frameBytes);
    device.buffer->Render(out.data(), g_frameBytes);
    EXPECT_EQ(out[1], 0x40);
    device.Drain(3 * g_frameBytes);  // round the loop to slot 0 again, nothing rewritten
    device.buffer->Render(out.data(), g_frameBytes);
    for (uint8_t b : out)
        ASSERT_EQ(b, 0);
}

// Init reports the failure by its result and a box, yet still leaves a buffer whose cursor follows
// the clock, so emulation keeps its speed without a device.
TEST_F(Sound, NoDeviceStillPacesByTheClock)
{
    SetAudioBackend(nullptr);
    EXPECT_EQ(InitDirectSound(), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Pelloran Sound");
    EXPECT_EQ(host.boxes[0].text.substr(0, 5), "3D - ");
    ASSERT_NE(g_soundBuffer, nullptr);
    const double ms = MsForTenSlots(clock);
    EXPECT_GT(ms, 150.0);
    EXPECT_LT(ms, 260.0);
}

TEST_F(Sound, DeviceWithoutARealClockIsPacedByTheTimer)
{
    device.realTime = false;
    ASSERT_EQ(InitDirectSound(), 0);
    EXPECT_TRUE(host.boxes.empty());
    ASSERT_NE(device.buffer, nullptr);
    const double ms = MsForTenSlots(clock);
    EXPECT_GT(ms, 150.0);
    EXPECT_LT(ms, 260.0);
    // The device's pulls neither move the cursor nor take the samples.
    uint32_t before, after, play;
    g_soundBuffer->GetCurrentPosition(&play, &before);
    // Filled with 0x55 first, so zeros afterwards prove that Render wrote silence and did not just
    // leave the bytes alone.
    std::vector<uint8_t> out(g_frameBytes, 0x55);
    device.buffer->Render(out.data(), g_frameBytes);
    g_soundBuffer->GetCurrentPosition(&play, &after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(out, std::vector<uint8_t>(g_frameBytes, 0));
}

// FakeDevice clears its buffer pointer only in CloseOutput, so a null here shows that the second
// init closed the first device.
TEST_F(Sound, RestartingWithoutADeviceStopsTheOldOne)
{
    ASSERT_EQ(InitDirectSound(), 0);
    ASSERT_NE(device.buffer, nullptr);
    SetAudioBackend(nullptr);
    InitDirectSound();
    EXPECT_EQ(device.buffer, nullptr) << "the old device would drain the buffer alongside the clock";
}

// The box text begins with 40 when opening fails and with 41 when starting fails. After a failure
// the device must be handed over again with SetAudioBackend before another init can use it.
TEST_F(Sound, FailedDeviceIsForgottenAndReported)
{
    device.failOpen = true;
    EXPECT_EQ(InitDirectSound(), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text.substr(0, 5), "40 - ");
    EXPECT_EQ(g_directSound, nullptr);
    host.boxes.clear();
    CreateSoundBuffers();   // applying the settings again asks nothing of the forgotten device
    EXPECT_TRUE(host.boxes.empty());

    device.failOpen = false;
    device.failStart = true;
    SetAudioBackend(&device);
    EXPECT_EQ(InitDirectSound(), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text.substr(0, 5), "41 - ");
}

// 800 stereo samples stage 3,200 bytes, but the new 8-bit mono slot at 11,025 Hz is only 220 bytes
// long. A position carried over would lie far past its end, so remaking the buffer has to start
// the stage at 0.
TEST_F(Sound, RemakingTheBufferResetsTheStage)
{
    ASSERT_EQ(InitDirectSound(), 0);
    for (int i = 0; i < 800; ++i)   // most of a 16-bit stereo slot staged
        OutputSoundSample();
    EXPECT_GT(g_soundStagePos, 3000u);
    opt_snd_soundbits = 8;
    opt_snd_output = 0;
    opt_snd_freq = 11025;
    CreateSoundBuffers();
    EXPECT_EQ(g_soundStagePos, 0u);
    // 2,000 one-byte samples fill nine slots and part of a tenth, so the position is checked
    // across several wraps.
    for (int i = 0; i < 2000; ++i) {
        OutputSoundSample();
        ASSERT_LT(g_soundStagePos, g_frameBytes);
    }
}

TEST_F(Sound, PauseStopsAndResumePlays)
{
    ASSERT_EQ(InitDirectSound(), 0);
    EXPECT_TRUE(g_soundBuffer->IsPlaying());
    SoundPause();
    EXPECT_FALSE(g_soundBuffer->IsPlaying());
    FillSlot();   // a stopped buffer is not waited for
    EXPECT_EQ(clock.sleeps, 0u);
    SoundResume();
    EXPECT_TRUE(g_soundBuffer->IsPlaying());
}

}  // namespace

namespace {

// The frame timer's last millisecond spins on readings: each one costs a microsecond here.
struct TickingClock : FakeClock {
    // The base clock stands still between sleeps, so a loop that spins on readings would never end
    // with it.
    uint64_t Now() override { return now++; }
};

// Typed text turns sound off; a pause and resume then (an error box, a menu, a focus change)
// must leave the buffer playing, or once typing ends and sound is back nothing paces.
TEST_F(Sound, AfterTypedTextAPauseAndResumeLeaveTheMachinePacedAtFiftyFrames)
{
    // Hides the fixture's clock and is gone before TearDown, which is why TearDown removes the
    // pacing clock first.
    TickingClock clock;
    SetPacingClock(&clock);
    device.realTime = false;   // the buffer drains by the fake clock
    opt_timing_type = 1;
    ASSERT_EQ(InitDirectSound(), 0);
    SetFrameTiming();
    BuildRasterTable();
    ResetMachine();   // the blank ROM runs NOPs
    ReleaseAllKeys();
    g_paused = 0;
    g_inactive = 0;
    g_turboMode = 0;
    // Comes after the new clock is installed, so pacing starts from that clock's time.
    InitPacing();

    StartTypedText("ab", false);
    ASSERT_EQ(opt_snd_sound, 0u);
    // Pausing and resuming while the sound option is 0 is the case under test: the resume must
    // start the buffer even though sound is off just then.
    SoundPause();
    SoundResume();
    // The limit of 200 frames turns typing that never ends into a failed assertion instead of an
    // endless loop.
    for (int frame = 0; frame < 200 && g_typingActive; ++frame)
        RunFrame();
    ASSERT_EQ(g_typingActive, 0u);
    ASSERT_EQ(opt_snd_sound, 1u);
    EXPECT_TRUE(g_soundBuffer->IsPlaying()) << "the resume left the buffer stopped";
    EXPECT_TRUE(SoundPacesTheMachine());

    for (int frame = 0; frame < 10; ++frame)   // settle into the buffer's rhythm
        RunFrame();
    const uint64_t start = clock.now;
    for (int frame = 0; frame < 50; ++frame)
        RunFrame();
    // 50 frames of 20 ms make one second; the tenth allowed either way covers the buffer waiting
    // in whole slots.
    const double seconds = (clock.now - start) / 1e6;
    EXPECT_GT(seconds, 0.9) << "ran unpaced";
    EXPECT_LT(seconds, 1.1);
}

// With sound on but its buffer stopped, the frame timer paces instead of nothing.
TEST_F(Sound, AStoppedBufferLeavesThePacingToTheTimer)
{
    TickingClock clock;
    SetPacingClock(&clock);
    ASSERT_EQ(InitDirectSound(), 0);
    opt_timing_type = 1;
    SetFrameTiming();
    BuildRasterTable();
    ResetMachine();
    g_paused = 0;
    g_inactive = 0;
    g_turboMode = 0;
    EXPECT_TRUE(SoundPacesTheMachine());
    // Only the buffer is stopped and the sound option stays on, so pacing has to depend on the
    // buffer actually playing.
    g_soundBuffer->Stop();
    EXPECT_FALSE(SoundPacesTheMachine());
    InitPacing();
    // Slots handed to a stopped buffer are not waited for, so the second measured here can only
    // come from the frame timer.
    const uint64_t start = clock.now;
    for (int frame = 0; frame < 50; ++frame)
        RunFrame();
    const double seconds = (clock.now - start) / 1e6;
    EXPECT_GT(seconds, 0.9);
    EXPECT_LT(seconds, 1.1);
}

}  // namespace
