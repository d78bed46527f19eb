// The deck on a machine running small programs of the tests' own: CAQ bytes through port 0xFC,
// the sample clock, the ROM hooks that start playing and recording, the recorder's levels and
// file, and auto-load typing.
#include <filesystem>
#include <fstream>

#include "machine/rom_facts.h"
#include "drawn_tape.h"
#include "support/fifo_guard.h"
#include "support/write_fault.h"
#include "tape_fixture.h"

namespace fs = std::filesystem;

namespace {

// Checks the tape deck on a machine whose system ROM is zeroed, with a few Z80 bytes planted where
// a test needs a program. JumpTo writes the code, ResetMachine goes back to the start, and
// RunTstates steps the processor so that the ROM hooks and the sample clock act on the deck. The
// tests of recorder levels leave the processor out: StartRecordingNow and RecordSamples drive the
// recorder directly. Tests and machine share the emulator's globals, so the order of arming,
// inserting, resetting and running matters.
class Deck : public DeckFixture {
protected:
    void SetUp() override
    {
        DeckFixture::SetUp();
        std::memset(g_systemRom, 0, kSystemRomBytes);  // NOPs
        ResetMachine();
    }

    /// JP target at 0, then `code` at the target.
    static void JumpTo(uint16_t target, const std::vector<uint8_t>& code)
    {
        // 0xC3 is JP nn with the address low byte first, so a target of 0x1B4C is stored as 4C 1B.
        // The target must be 3 or more, or the code would overwrite the jump, and the code must
        // end inside the ROM buffer.
        g_systemRom[0] = 0xC3;
        g_systemRom[1] = static_cast<uint8_t>(target);
        g_systemRom[2] = static_cast<uint8_t>(target >> 8);
        std::memcpy(g_systemRom + target, code.data(), code.size());
    }

    // Steps whole instructions until at least `n` T-states have passed and returns the real count,
    // which can exceed `n` by part of the last instruction. RunTstates(1) therefore executes a
    // single step.
    static uint64_t RunTstates(uint64_t n)
    {
        uint64_t done = 0;
        while (done < n) {
            const uint32_t before = g_tstate;
            StepEmulation();
            done += g_tstate - before;
            // No frame loop runs here to bring g_tstate down, so it is wound back by hand. This
            // comes after the difference is added, and `before` is read afresh on the next pass,
            // so no time is lost from the count.
            if (g_tstate > 1000000)
                g_tstate = 0;
        }
        return done;
    }

    /// Records `n` sample periods of a held output bit without a program, as the clock does.
    static void RecordSamples(int n, uint8_t bit)
    {
        g_cassetteOutBit = bit;
        for (int i = 0; i < n; ++i)
            TapeSample();
    }

    // Puts the recorder in the running state without executing any ROM code. Arming comes first,
    // because the two assignments below complete what it prepares.
    static void StartRecordingNow()
    {
        ArmTapeRecording();
        g_tapeSampleCount = 0;   // what the ROM hook at 0x1B4C does
        g_tapeRecording = 1;
    }
};

}  // namespace

TEST_F(Deck, CaqBytesComeWholeThroughThePortAndANewImageStartsAtItsFirstByte)
{
    const uint8_t first[] = {0x11, 0x22, 0x33};
    InsertCassetteImage(first, sizeof first);
    EXPECT_EQ(0, std::memcmp(g_systemRom + rom::kByteReadPatchAt, rom::kByteReadPatch, 6));
    EXPECT_EQ(g_cassetteLoaded, 1u);
    EXPECT_EQ(ReadPort(0x00FC), 0x11);
    // Two bytes of the first image are still unread here. Had the read position of 1 been kept,
    // the next read would give 0x88 and not 0x99.
    const uint8_t second[] = {0x99, 0x88};
    InsertCassetteImage(second, sizeof second);
    EXPECT_EQ(ReadPort(0x00FC), 0x99);
    EXPECT_EQ(ReadPort(0x00FC), 0x88);
    EXPECT_EQ(ReadPort(0x00FC), 0xFF) << "the read after the last byte";
    EXPECT_TRUE(g_caqImage.empty()) << "the image is used up";
    EXPECT_EQ(ReadPort(0x00FC), 0xFF);
}

TEST_F(Deck, AutoLoadTypesCloadWithTurboAndSoundOffUntilTheTextIsUsedUp)
{
    const uint8_t caq[] = {0x00};
    struct Case { uint32_t autoLoad; bool typingAlready; };
    for (const Case tc : {Case{0, false}, Case{1, false}, Case{1, true}}) {
        SCOPED_TRACE(testing::Message() << "auto-load " << tc.autoLoad << (tc.typingAlready ? ", typing already" : ""));
        opt_auto_load = tc.autoLoad;
        opt_snd_sound = 1;
        g_turboMode = 1;
        if (tc.typingAlready)
            StartTypedText("xyz", true);
        InsertCassetteImage(caq, sizeof caq);
        if (!tc.autoLoad) {
            EXPECT_EQ(g_typingActive, 0u);
            EXPECT_EQ(g_turboMode, 1u);
            EXPECT_EQ(opt_snd_sound, 1u);
            continue;
        }
        EXPECT_EQ(g_typedText, "\rcload\r\r");
        EXPECT_EQ(g_typedTextRemaining, 8u);
        EXPECT_EQ(g_typingActive, 1u);
        EXPECT_EQ(g_turboMode, 0u);
        EXPECT_EQ(opt_snd_sound, 0u);
        EXPECT_EQ(g_typingSavedSound, 1u) << "a second start keeps the user's setting";
        PokeMemoryByte(rom::kLastKey, 0);   // a ROM that waits for each key
        PokeMemoryByte(rom::kKeyScanCount, rom::kKeyScanIdle);
        for (int frame = 0; frame < 9 * 8 && g_typingActive; ++frame)
            RunFrame();
        EXPECT_EQ(g_typingActive, 0u);
        EXPECT_EQ(opt_snd_sound, 1u);
    }
}

TEST_F(Deck, TapeStartsAtTapeLoad1AndStopsByItselfAtTheEnd)
{
    // At TAPELD1: NOP; a wait of about 1,000 T-states; then IN A,(0xFC) in a loop.
    JumpTo(rom::kTapeLoad1, {0x00, 0x06, 0x4D, 0x10, 0xFE, 0xDB, 0xFC, 0x18, 0xFC});
    // With no tape loaded, passing the hook address must leave the deck stopped.
    RunTstates(1000);
    EXPECT_EQ(g_tapePlaying, 0u) << "no tape";
    ResetMachine();
    Insert(MakeWav({}, std::vector<uint8_t>(100, 0x00)));
    EXPECT_EQ(g_tapePlaying, 0u);
    // The JP takes 10 T-states and the NOP 4, so 20 are enough to pass the hook but not to finish
    // the wait.
    RunTstates(20);
    EXPECT_EQ(g_tapePlaying, 1u);
    EXPECT_STREQ(g_tapeStatusText, "  Playing");
    // The DJNZ loop runs 77 times: 76 passes of 13 T-states and a last one of 8, 996 in all. After
    // about 930 T-states the first IN has not yet been reached.
    RunTstates(900);
    EXPECT_EQ(g_tapePosition, 0u) << "held until the ROM reads the port";
    RunTstates(200);
    EXPECT_GE(g_tapePosition, 1u);
    const int refreshes = host.Refreshes(ToolWindow::WavBrowser);
    // A period is 81 T-states, so 101 periods need 8,181; the 8,364 run here cover them with a
    // little to spare.
    RunTstates(102 * 82);
    EXPECT_EQ(g_tapePlaying, 0u);
    // The position ends at 101 for 100 frames, since the deck plays one more period before it
    // stops.
    EXPECT_EQ(g_tapePosition, 101u);
    EXPECT_STREQ(g_tapeStatusText, "  Stopped");
    EXPECT_GT(host.Refreshes(ToolWindow::WavBrowser), refreshes);
}

TEST_F(Deck, InBitFollowsTheSampleThroughABandAroundTheCentreAndLightsTheLamp)
{
    // A full-scale tape: the band reaches 16 steps either side of the centre line. Above it the
    // bit reads high, below it low, and inside it keeps what it was; the bias moves the band with
    // the line, and the volume, which scales the signal, leaves it where the signal crosses it.
    // Two more frames after those read bring the tape's mean level to 0, so the line stands at the
    // file's zero.
    const std::vector<uint8_t> samples = {0xFF, 0xFF, 0xFF, 0x00, 0x81, 0x90, 0x91, 0x80, 0x70, 0x6F, 0x80};
    std::vector<uint8_t> tape = samples;
    tape.insert(tape.end(), {0x01, 0x01});
    Insert(MakeWav({}, tape));
    ASSERT_EQ(TapeCentreAt(0), 0);
    ASSERT_EQ(TapeBandAt(0), 16 * 256);
    g_tapeLedColour = 0;
    StartTapePlayback();
    struct Case { int volume, bias; uint8_t in[11]; };
    const Case cases[] = {
        //                   127   127   127  -128   +1   +16   +17    0   -16   -17    0
        {0, 0,    {0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE}},
        {50, 0,   {0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE}},
        {-50, 0,  {0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE}},
        {0, 16,   {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},   // the band from -32 to 0
        {0, -1,   {0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}},   // from -15 to 17
        {10, 16,  {0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},   // twice the gain: from -24 to 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", bias " << c.bias);
        g_tapeVolume = c.volume;
        g_tapeBias = c.bias;
        for (uint32_t i = 0; i < samples.size(); ++i) {
            g_tapePosition = i;
            EXPECT_EQ(ReadPort(0x00FC), c.in[i]) << "frame " << i;
        }
    }
    EXPECT_EQ(g_tapeLedColour, 0xFF0000u);
    // The waveform still shows the file's samples, volume and bias applied.
    EXPECT_EQ(GetTapeSample(4), 128 + 18);
    g_tapeVolume = g_tapeBias = 0;
    EXPECT_EQ(GetTapeSample(4), 129);
}

TEST_F(Deck, InBitChangesWhereTheSignalLeavesTheBandBetweenFrames)
{
    // At 11,025 Hz a frame lasts 324 T-states: the input must not wait for the next frame to see
    // the signal leave the band inside this one. Levels -64 (which brings the tape's mean level to
    // 0, so the line stands at the file's zero), -96, +96, +96, -32, then the end of the tape; the
    // band is 16 steps wide either side.
    Insert(MakeWav({.rate = 11025}, {0x40, 0x20, 0xE0, 0xE0, 0x60}));
    ASSERT_EQ(TapeCentreAt(0), 0);
    StartTapePlayback();
    const uint32_t period = g_tapeTstatesPerSample;
    ASSERT_EQ(period, 324u);
    struct Case { uint64_t frame; uint32_t elapsed; uint8_t in; };
    const Case cases[] = {
        {1, 0, 0xFE},   {1, 158, 0xFE}, {1, 185, 0xFE},   // the centre is crossed at 162, +16 at 189
        {1, 193, 0xFF}, {1, 324, 0xFF},
        {2, 0, 0xFF},   {2, 162, 0xFF}, {2, 324, 0xFF},   // a held level stays
        {3, 250, 0xFF}, {3, 279, 0xFF}, {3, 288, 0xFE},   // +96 to -32: the centre at 243, -16 at 283.5
        {4, 0, 0xFE},   {4, 324, 0xFE},                   // toward the centre line past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << ", " << c.elapsed << " T-states in");
        g_tapePosition = c.frame;
        g_tapeTstateAcc = c.elapsed;
        EXPECT_EQ(ReadPort(0x00FC), c.in);
    }
    // The waveform and every other reader still see the frames' own levels.
    g_tapeTstateAcc = 300;
    EXPECT_EQ(GetTapeSample(1), 32);
    EXPECT_EQ(GetTapeSample(3), 224);
}

TEST_F(Deck, InBitFollowsTheSignalBetweenReads)
{
    // The comparator takes every frame as the clock passes it, so a reader that pauses over a
    // swing below the band and back into it reads low, as the signal left it.
    Insert(MakeWav({}, {0xFF, 0xFF, 0xFF, 0x00, 0x88, 0x88}));
    StartTapePlayback();
    g_tapePosition = 0;
    EXPECT_EQ(ReadPort(0x00FC), 0xFF);
    TapeSample();
    TapeSample();
    TapeSample();
    TapeSample();   // frame 4, back inside the band
    g_tapeTstateAcc = 0;
    EXPECT_EQ(ReadPort(0x00FC), 0xFE);
}

namespace {

/// Sync bytes and a few more, as the ROM writes a block.
std::vector<uint8_t> SyncBytes()
{
    std::vector<uint8_t> bytes(12, 0xFF);
    for (const uint8_t b : {0x00, 0x41, 0x42, 0x00, 0x7E, 0x81, 0x55, 0xAA, 0x0F, 0xF0, 0x00, 0x00})
        bytes.push_back(b);
    return bytes;
}

}  // namespace

TEST_F(Deck, EachRecordingOnATapeIsReadInTheSenseItsCyclesShow)
{
    // Two recordings a second apart. Read in its own sense every cycle the ROM times lies inside
    // one bit; read the other way round its cycles mix the halves of two bits where a 0 meets a 1.
    Shape sine, square, squareNegative, squareNegativeUneven, squarePositiveUneven;
    square.wave = squareNegative.wave = squareNegativeUneven.wave = squarePositiveUneven.wave = Wave::Square;
    squareNegative.positiveFirst = squareNegativeUneven.positiveFirst = false;
    squareNegativeUneven.firstHalf = 0.3;
    squarePositiveUneven.firstHalf = 0.7;
    Shape quietNegative = sine;
    quietNegative.dbfs = -36;
    quietNegative.positiveFirst = false;
    quietNegative.dither = true;
    struct Case { const char* name; Shape first, second; bool invertedFirst, invertedSecond; };
    const Case cases[] = {
        {"positive first, then negative first", sine, squareNegative, false, true},
        {"negative first, then positive first", squareNegative, sine, true, false},
        {"uneven halves", squareNegativeUneven, squarePositiveUneven, true, false},
        {"both positive first", sine, square, false, false},
        {"both negative first, the second very quiet", squareNegative, quietNegative, true, true},
    };
    const std::vector<uint8_t> bytes = SyncBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Insert(DrawTape({{bytes, c.first}, {bytes, c.second}}, 1.0));
        const uint64_t gap = 44100, recording = (g_tapeSampleCount - 3 * gap) / 2;
        const uint64_t first = gap + recording / 2, second = 2 * gap + recording + recording / 2;
        EXPECT_EQ(TapeSenseInvertedAt(0), c.invertedFirst);
        EXPECT_EQ(TapeSenseInvertedAt(first), c.invertedFirst);
        EXPECT_EQ(TapeSenseInvertedAt(second), c.invertedSecond);
        EXPECT_EQ(TapeSenseInvertedAt(first), c.invertedFirst) << "read again after the second";
        // The port reads the highest frame of a cycle as the sense says; the waveform shows it as it is.
        StartTapePlayback();
        for (const uint64_t middle : {first, second}) {
            uint64_t high = middle;
            for (uint64_t i = middle; i < middle + 100; ++i)
                if (GetTapeSample(i) > GetTapeSample(high))
                    high = i;
            ASSERT_GT(GetTapeSample(high), 129);
            g_tapePosition = high;
            g_tapeTstateAcc = 0;
            EXPECT_EQ(ReadPort(0x00FC), TapeSenseInvertedAt(high) ? 0xFE : 0xFF) << "frame " << high;
        }
        StopTapePlayback();
    }
    // No cycles of a bit's length, nothing to tell: the file's own sense.
    Insert(MakeWav({}, std::vector<uint8_t>(44100, 0x80)));
    EXPECT_FALSE(TapeSenseInvertedAt(100));
}

TEST_F(Deck, BandIsAQuarterOfTheSignalsAmplitudeAndAtMost16Steps)
{
    struct Case { double dbfs; uint16_t bits; int band; };   // band in 1/256 steps
    for (const Case c : {Case{0, 16, 16 * 256}, Case{-6, 16, 16 * 256}, Case{-12, 16, 2056}, Case{-24, 16, 515},
                         Case{-36, 16, 129}, Case{-12, 8, 2048}}) {
        SCOPED_TRACE(testing::Message() << c.dbfs << " dB, " << c.bits << "-bit");
        Shape shape;
        shape.dbfs = c.dbfs;
        shape.bits = c.bits;
        Insert(DrawTape({{SyncBytes(), shape}}, 1.0));
        const uint64_t middle = g_tapeSampleCount / 2;
        EXPECT_NEAR(TapeBandAt(middle), c.band, c.band / 20 + 1);
        EXPECT_EQ(TapeBandAt(1000), 0) << "in the silence of exact zero";
        EXPECT_GT(TapeBandAt(44100 - 500), 0) << "just before the first cycle";
    }
}

namespace {

/// The port's bit at every frame of the tape in the deck, read in turn as the ROM reads it.
std::vector<uint8_t> PortBits()
{
    StartTapePlayback();
    std::vector<uint8_t> bits(g_tapeSampleCount);
    for (uint64_t i = 0; i < bits.size(); ++i) {
        g_tapePosition = i;
        g_tapeTstateAcc = 0;
        bits[i] = ReadPort(0x00FC) & 1;
    }
    StopTapePlayback();
    return bits;
}

/// Rising edges of `bits` in [from, to).
int Rises(const std::vector<uint8_t>& bits, uint64_t from, uint64_t to)
{
    int n = 0;
    for (uint64_t i = std::max<uint64_t>(from, 1); i < std::min<uint64_t>(to, bits.size()); ++i)
        n += bits[i] && !bits[i - 1];
    return n;
}

/// The level the deck should read from a stereo frame of the file in the deck: one channel or
/// the mean of both, in GetTapeSample's units at volume and bias 0.
int ExpectedLevel(uint64_t frame, int channel)
{
    const uint8_t* f = g_wavData.samples.data() + frame * g_tapeFrameBytes;
    auto one = [&](int c) { return g_tapeIs16Bit ? static_cast<int16_t>(f[2 * c] | (f[2 * c + 1] << 8)) : (f[c] - 128) * 256; };
    const int fine = channel < 2 ? one(channel) : (g_tapeIs16Bit ? (one(0) + one(1)) >> 1 : (one(0) + one(1)) / 2);
    return std::clamp((fine >> 8) + 128, 1, 255);
}

}  // namespace

TEST_F(Deck, StereoChannelsThatCancelAreReadOneChannelAndOthersTheirMean)
{
    // The deck reads the mean of a stereo tape's channels, unless they cancel in it: then the
    // louder channel. It reads what it reads on the port and in the waveform alike.
    enum Read { kLeft = 0, kRight = 1, kMean = 2 };
    struct Case { const char* name; uint16_t bits; uint32_t rate; double dbfs, rightGain, noiseDb, dc; bool dither; Read read; };
    const Case cases[] = {
        {"right the left inverted, 16-bit", 16, 44100, -1, -1, -200, 0, false, kLeft},
        {"right the left inverted, 8-bit dithered at 22,050 Hz", 8, 22050, -1, -1, -200, 0, true, kLeft},
        {"right inverted at half the level, 11,025 Hz", 16, 11025, -1, -0.5, -200, 0, false, kLeft},
        {"right inverted and twice as loud", 16, 44100, -12, -2, -200, 0, false, kRight},
        {"inverted, an offset in both, noise of its own in each", 8, 44100, -3, -1, -40, 40, true, kLeft},
        {"in phase", 16, 44100, -1, 1, -200, 0, false, kMean},
        {"in phase with an offset and noise of its own in each", 8, 48000, -3, 1, -40, 40, true, kMean},
        {"right silent", 16, 44100, -1, 0, -200, 0, false, kMean},
        {"right at half the level in phase", 8, 44100, -1, 0.5, -200, 0, false, kMean},
        {"right nothing but noise of its own", 16, 44100, -1, 0, -20, 0, false, kMean},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape;
        shape.bits = c.bits;
        shape.rate = c.rate;
        shape.dbfs = c.dbfs;
        shape.channels = 2;
        shape.rightGain = c.rightGain;
        shape.noiseDb = c.noiseDb;
        shape.dc = c.dc;
        shape.dither = c.dither;
        Insert(DrawTape({{SyncBytes(), shape}}, 0.5));
        ASSERT_EQ(g_tapeFrameBytes, c.bits / 4u);
        const uint64_t middle = g_tapeSampleCount / 2;
        for (uint64_t i = middle; i < middle + 200; ++i)
            ASSERT_EQ(GetTapeSample(i), ExpectedLevel(i, c.read)) << "frame " << i;
        // A signal in what is read: cycles on the port.
        const std::vector<uint8_t> bits = PortBits();
        const uint64_t tenth = c.rate / 10;
        EXPECT_GT(Rises(bits, middle - tenth, middle + tenth), 200) << "the cycles of a fifth of a second";
    }

    // Each span by its own channels: a recording with one channel inverted, then one in phase.
    Shape inverted, inPhase;
    inverted.channels = inPhase.channels = 2;
    inverted.rightGain = -1;
    Insert(DrawTape({{SyncBytes(), inverted}, {SyncBytes(), inPhase}}, 1.0));
    const uint64_t gap = 44100, recording = (g_tapeSampleCount - 3 * gap) / 2;
    const uint64_t first = gap + recording / 2, second = 2 * gap + recording + recording / 2;
    for (uint64_t i = 0; i < 200; ++i) {
        ASSERT_EQ(GetTapeSample(first + i), ExpectedLevel(first + i, kLeft)) << "the first recording, frame " << first + i;
        ASSERT_EQ(GetTapeSample(second + i), ExpectedLevel(second + i, kMean)) << "the second recording, frame " << second + i;
    }
}

TEST_F(Deck, CentreLineFollowsTheTapesMeanLevel)
{
    // Half level moved by 0.45 of full scale either way, steady or drifting: the line stands at the
    // tape's mean, and the port reads the bits the same tape gives without the offset, at any bias.
    const double offset = 0.45 * 127;   // in 8-bit steps
    struct Case { const char* name; Wave wave; uint16_t bits; bool positiveFirst, dither; double dc, drift, noiseDb; };
    const Case cases[] = {
        {"sine, up, 16-bit", Wave::Sine, 16, true, false, offset, 0, -200},
        {"sine, down, 16-bit, negative half first", Wave::Sine, 16, false, false, -offset, 0, -200},
        {"square, up, 8-bit dithered, negative half first", Wave::Square, 8, false, true, offset, 0, -200},
        {"square, down, 8-bit", Wave::Square, 8, true, false, -offset, 0, -200},
        {"sine, drifting from up to down, 8-bit", Wave::Sine, 8, true, false, offset, -2 * offset, -200},
        {"square, drifting from down to up, 16-bit", Wave::Square, 16, false, false, -offset, 2 * offset, -200},
        {"sine, up, noise throughout", Wave::Sine, 16, true, false, offset, 0, -45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape;
        shape.wave = c.wave;
        shape.bits = c.bits;
        shape.positiveFirst = c.positiveFirst;
        shape.dither = c.dither;
        shape.noiseDb = c.noiseDb;
        shape.dbfs = -6;
        const std::vector<uint8_t> plain = DrawTape({{SyncBytes(), shape}}, 0.5);
        shape.dc = c.dc;
        shape.dcDrift = c.drift;
        const std::vector<uint8_t> moved = DrawTape({{SyncBytes(), shape}}, 0.5);

        struct Read { std::vector<uint8_t> bits; int band, centre; };
        auto read = [&](const std::vector<uint8_t>& wav, int bias) {
            Insert(wav);
            g_tapeBias = bias;
            const uint64_t middle = g_tapeSampleCount / 2;
            return Read{PortBits(), TapeBandAt(middle), TapeCentreAt(middle)};
        };
        const Read reference = read(plain, 0), offsetTape = read(moved, 0);
        const uint64_t frames = g_tapeSampleCount, gap = 22050;
        ASSERT_EQ(reference.bits.size(), frames);
        const double offsetThere = (c.dc + c.drift / 2) * (c.bits == 16 ? 32767.0 / 127 : 256);
        EXPECT_NEAR(offsetTape.centre - reference.centre, offsetThere, 128) << "the line at the tape's mean";
        EXPECT_NEAR(offsetTape.band, reference.band, reference.band / 20 + 1) << "the band measured about it";
        const int rises = Rises(reference.bits, gap, frames - gap);
        ASSERT_GT(rises, 400);
        EXPECT_NEAR(Rises(offsetTape.bits, gap, frames - gap), rises, 2) << "the cycles of the recording";
        // Inside the recording; the silence's bits mean nothing.
        auto agreeing = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
            uint64_t n = 0;
            for (uint64_t i = gap; i < frames - gap; ++i)
                n += a[i] == b[i];
            return static_cast<double>(n) / static_cast<double>(frames - 2 * gap);
        };
        EXPECT_GT(agreeing(reference.bits, offsetTape.bits), 0.99) << "the port reads as without the offset";
        // The silence before the leader: of one level, it gives no edge; with noise, no more than
        // the same noise gives without the offset.
        EXPECT_LE(Rises(offsetTape.bits, 0, gap - 2048), Rises(reference.bits, 0, gap - 2048) + 2) << "in the silence";
        if (c.noiseDb < -150 && !c.dither) {
            EXPECT_EQ(Rises(offsetTape.bits, 0, gap - 2048), 0) << "in silence without noise";
        }
        // The waveform keeps the file's samples, offset and all.
        const int silence = static_cast<int>(std::lround(c.dc)) + 128;
        EXPECT_NEAR(GetTapeSample(100), silence, c.noiseDb > -150 ? 4 : 1);
        // The bias moves the line from the tape's mean as it moves it from the file's zero.
        for (const int bias : {-10, 6}) {
            SCOPED_TRACE(testing::Message() << "bias " << bias);
            const Read a = read(plain, bias), b = read(moved, bias);
            EXPECT_GT(agreeing(a.bits, b.bits), 0.99);
            EXPECT_NEAR(Rises(b.bits, gap, frames - gap), Rises(a.bits, gap, frames - gap), 2);
        }
    }
}

TEST_F(Deck, OneSecondOfTapeLastsOneSecondOfProcessorTime)
{
    // The recorder takes 81 whole T-states per sample at 44.1 kHz; a foreign 44.1 kHz file and
    // a recording played back run on the same clock, so neither plays fast.
    struct Case { uint32_t rate; };
    for (const Case tc : {Case{44100}, Case{22050}, Case{48000}, Case{11025}}) {
        SCOPED_TRACE(tc.rate);
        ResetMachine();
        Insert(MakeWav({.rate = tc.rate}, std::vector<uint8_t>(tc.rate, 0x80)));
        EXPECT_EQ(g_tapeTstatesPerSample, 3579545u / tc.rate);
        StartTapePlayback();
        uint64_t t = 0;
        // The cap of 5,000,000 T-states ends the loop even if the tape never stops.
        while (g_tapePlaying && t < 5000000)
            t += RunTstates(1);
        // The tape stops one period after its last frame.
        EXPECT_NEAR(static_cast<double>(t), 3579545.0 * (tc.rate + 1) / tc.rate, 30.0);
    }
    // The last file played had a period of 324 T-states, so arming must bring back the recorder's
    // own rate.
    ArmTapeRecording();
    EXPECT_EQ(g_tapeTstatesPerSample, 81u);
    JumpTo(rom::kRecordStart, {0x00, 0x18, 0xFE});
    ResetMachine();
    RunTstates(3579545);
    EXPECT_EQ(g_tapeRecording, 1u);
    // A flat 81 T-states per sample would give about 44,191 samples, well outside the margin of 2.
    EXPECT_NEAR(static_cast<double>(g_tapePosition), 44100.0, 2.0);
}

TEST_F(Deck, RecorderLevelsDecayTowardSilence)
{
    // The output bit reaches the tape inverted: 0 is the positive level.
    struct Case { uint8_t bit; uint8_t afterRun[3]; };
    for (const Case& tc : {Case{0, {214, 205, 197}}, Case{1, {42, 51, 59}}}) {
        SCOPED_TRACE(int(tc.bit));
        g_cassetteOutBit = tc.bit ^ 1;
        StartRecordingNow();
        RecordSamples(128 + 3, tc.bit);
        const std::vector<uint8_t>& s = g_wavData.samples;
        ASSERT_GE(s.size(), 132u);
        EXPECT_EQ(s[0], 128) << "the first sample is silence";
        for (int i = 1; i <= 128; ++i)
            ASSERT_EQ(s[i], tc.bit ? 32 : 224) << "sample " << i;
        EXPECT_EQ(s[129], tc.afterRun[0]);
        EXPECT_EQ(s[130], tc.afterRun[1]);
        EXPECT_EQ(s[131], tc.afterRun[2]);
        RecordSamples(2000, tc.bit);
        EXPECT_EQ(g_tapeRecordLevel, 128u) << "a held level ends at silence";
        RecordSamples(1, tc.bit ^ 1);
        EXPECT_EQ(g_tapeRecordLevel, tc.bit ? 224u : 32u) << "a change starts a new run";
    }
}

TEST_F(Deck, RecordingOfTenPeriodsMakesA54ByteFile)
{
    StartRecordingNow();
    RecordSamples(10, 1);
    StopTapeRecording();
    EXPECT_EQ(g_wavData.size, 10u);
    EXPECT_EQ(g_wavRiff.size, 46u);
    EXPECT_EQ(g_tapeRecordBufferPresent, 1u) << "held until saved or discarded";
    const fs::path dir = fs::temp_directory_path() / ("pelloran_rec_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = RecordedWavPath((dir / "tape").string());
    ASSERT_TRUE(WriteRecordedWav(path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(file[44], 128);
    EXPECT_EQ(file[45], 32);
    WavImage back;
    ASSERT_EQ(ReadWavImage(file.data(), file.size(), back), WavError::None);
    EXPECT_EQ(back.fmt.sampleRate, 44100u);
    EXPECT_EQ(back.fmt.bitsPerSample, 8u);

    EXPECT_FALSE(WriteRecordedWav((dir / "no_such_folder" / "x.wav").string()));
    EXPECT_EQ(g_tapeRecordBufferPresent, 1u) << "a failed write keeps the recording";
    fs::remove_all(dir);
}

// A recording of about a minute, saved onto a disk that fills up part-way and onto a FIFO: the
// old file and the recording are both kept, the writer neither hangs nor leaves a temporary.
TEST_F(Deck, RecordingSavedOntoAFullDiskOrAFifoKeepsTheOldFileAndTheRecording)
{
    StartRecordingNow();
    RecordSamples(3000000, 1);
    StopTapeRecording();
    const fs::path dir = fs::temp_directory_path() / ("pelloran_rec_full_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "tape.wav";
    const size_t total = 44 + g_wavData.size;
    ASSERT_GT(total, 2000000u);
    const struct {
        const char* name;
        size_t failAfter;
    } cases[] = {{"InTheHeader", 20}, {"InTheSamples", 1000000}, {"AtTheLastByte", total - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutFileText(target, "the old tape");
        std::string reason;
        {
            WriteFault fault(c.failAfter);
            EXPECT_FALSE(WriteRecordedWav(target.string(), &reason));
        }
        EXPECT_EQ(reason, std::strerror(ENOSPC));
        EXPECT_TRUE(FileText(target) == "the old tape") << "the old file was replaced";
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"tape.wav"});
        EXPECT_EQ(g_tapeRecordBufferPresent, 1u) << "a failed write keeps the recording";
    }
    {
        FifoGuard fifo((dir / "pipe.wav").string());
        ASSERT_TRUE(fifo.Made());
        std::string reason;
        EXPECT_FALSE(WriteRecordedWav(fifo.Path(), &reason));
        EXPECT_FALSE(fifo.Blocked()) << "the save waited on the FIFO";
        EXPECT_EQ(reason, "Not a regular file");
    }
    ASSERT_TRUE(WriteRecordedWav(target.string()));
    EXPECT_EQ(fs::file_size(target), total);
    fs::remove_all(dir);
}

TEST_F(Deck, RecordedFileNameIsCutAtItsFirstDotAndGetsWav)
{
    const std::pair<const char*, const char*> cases[] = {
        {"tape", "tape.wav"},
        {"tape.wav", "tape.wav"},
        {"tape.old.wav", "tape.wav"},
        {"tape.WAV", "tape.wav"},
        {"tape.", "tape.wav"},
        {"/a.b/tape", "/a.b/tape.wav"},
        {"/a.b/tape.caq", "/a.b/tape.wav"},
        {"/a.b/.tape", "/a.b/.tape.wav"},
        {"/a.b/.tape.old.wav", "/a.b/.tape.wav"},
    };
    for (const auto& [chosen, written] : cases)
        EXPECT_EQ(RecordedWavPath(chosen), written) << chosen;
}

TEST_F(Deck, DiscardingARecordingClearsEveryFlagThatReadsIt)
{
    StartRecordingNow();
    RecordSamples(50, 1);
    // Set by hand, so that discarding has a playing flag to clear as well.
    g_tapePlaying = 1;
    DiscardTapeRecording();
    EXPECT_EQ(g_tapeRecordBufferPresent, 0u);
    EXPECT_EQ(g_tapeRecording | g_tapeRecordArmed | g_tapePlaying | g_tapeLoaded, 0u);
    EXPECT_EQ(g_tapeSampleCount, 0u);
    EXPECT_TRUE(g_wavData.samples.empty());
    // Index 10 lay inside the 50 recorded samples; now it reads as silence.
    EXPECT_EQ(GetTapeSample(10), 128);
    EXPECT_EQ(ReadPort(0x00FC), 0xFF);
    JumpTo(rom::kTapeLoad1, {0x00, 0x18, 0xFE});
    ResetMachine();
    RunTstates(100);
    EXPECT_EQ(g_tapePlaying, 0u) << "TAPELD1 finds no tape";
}

TEST_F(Deck, RecordingStartsWhenTheRomReaches1B4C)
{
    g_cassetteOutBit = 0;
    ArmTapeRecording();
    EXPECT_EQ(g_tapeRecording, 0u);
    // At 0x1B4C: LD A,1; OUT (0xFC),A; JR $
    JumpTo(rom::kRecordStart, {0x3E, 0x01, 0xD3, 0xFC, 0x18, 0xFE});
    ResetMachine();
    RunTstates(81 * 20);
    EXPECT_EQ(g_tapeRecording, 1u);
    EXPECT_EQ(g_tapeRecordArmed, 1u) << "the arming stays";
    EXPECT_GE(g_wavData.size, 15u);
    EXPECT_EQ(g_wavData.samples[0], 128);
    EXPECT_EQ(g_wavData.samples[5], 32) << "the output bit 1 is the negative level";
}

TEST_F(Deck, PositionsGoPast32BitsWithoutWrapping)
{
    Insert(MakeWav({}, std::vector<uint8_t>(100, 0xFF)));
    StartTapePlayback();
    g_tapePosition = 0xFFFFFFFFull;
    TapeSample();
    EXPECT_EQ(g_tapePosition, 0x100000000ull);
    EXPECT_EQ(g_tapePlaying, 0u) << "far past the end: stopped, not back at the start";
    StartTapePlayback();
    g_tapePosition = 0x100000001ull;
    EXPECT_EQ(GetTapeSample(g_tapePosition), 128) << "past the end";
    EXPECT_EQ(ReadPort(0x00FC), 0xFE) << "silence, not frame 1";
}

TEST_F(Deck, RecordingStopsAtItsLimitAndKeepsWhatItRecorded)
{
    struct Case { uint64_t limit; const char* time; };
    for (const Case tc : {Case{44100, "1 second"}, Case{90 * 44100, "90 seconds"}, Case{120 * 44100, "2 minutes"}}) {
        SCOPED_TRACE(tc.time);
        host.messages.clear();
        g_tapeRecordLimit = tc.limit;
        StartRecordingNow();
        // Square cycles of 26 samples; the clock calls the deck only while it records.
        for (uint64_t i = 0; i < tc.limit + 500 && g_tapeRecording; ++i)
            RecordSamples(1, (i / 13) & 1);
        EXPECT_EQ(g_tapeRecording | g_tapeRecordArmed, 0u) << "stopped";
        EXPECT_STREQ(g_tapeStatusText, "  Stopped");
        EXPECT_EQ(g_tapeRecordBufferPresent, 1u) << "held for saving";
        EXPECT_EQ(g_tapePosition, tc.limit);
        EXPECT_EQ(g_wavData.size, tc.limit);
        EXPECT_EQ(g_wavRiff.size, tc.limit + 36);
        EXPECT_EQ(g_wavData.samples.size(), tc.limit + 1) << "the buffer ends at the limit";
        EXPECT_EQ(g_wavData.samples[tc.limit], (((tc.limit - 1) / 13) & 1) ? 32 : 224) << "the last sample recorded";
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0], std::string("Pelloran File|The recording reached its limit of ") + tc.time +
                                        " and stopped.\nThe recording is kept: press Play/Stop in the WAV browser to save it.");
        DiscardTapeRecording();
    }

    // Through the machine: a program that keeps writing while the recorder runs.
    g_tapeRecordLimit = 44100;
    host.messages.clear();
    ArmTapeRecording();
    JumpTo(rom::kRecordStart, {0x3E, 0x01, 0xD3, 0xFC, 0xEE, 0x01, 0x06, 0x40, 0x10, 0xFE, 0x18, 0xF6});
    ResetMachine();
    RunTstates(3579545 * 2);
    EXPECT_EQ(g_tapeRecording, 0u);
    EXPECT_EQ(g_wavData.size, 44100u);
    EXPECT_EQ(host.messages.size(), 1u);
    const fs::path dir = fs::temp_directory_path() / ("pelloran_cap_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(WriteRecordedWav((dir / "cap.wav").string()));
    EXPECT_EQ(fs::file_size(dir / "cap.wav"), 44u + 44100u);
    fs::remove_all(dir);
    g_tapeRecordLimit = kRecordLimit;
}
