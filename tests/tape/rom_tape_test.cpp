// Tapes through the real system ROM: a BASIC program CSAVEd to a CAQ and, through the recorder,
// to WAV files, then CLOADed back from each after NEW.
#include "rom_tape_fixture.h"

TEST_F(RomRoundTrip, CsaveToCaqThenCloadBringsTheProgramBack)
{
    const std::vector<uint8_t> caq = CsaveCapturingBytes();
    // The tape holds more than the program text, such as the trailer checked below.
    ASSERT_GT(caq.size(), savedBytes.size());
    EXPECT_EQ(0, std::memcmp(g_systemRom + rom::kTapeBytePatch[1].address, rom::kTapeBytePatch[1].bytes, 3))
        << "CSAVE without the recorder patches the tape writer";
    New();
    opt_auto_load = 1;
    InsertCassetteImage(caq.data(), static_cast<uint32_t>(caq.size()));
    EXPECT_TRUE(g_typingActive) << "auto-load types CLOAD";
    ASSERT_TRUE(WaitForText("Ok", 2000)) << Screen();
    EXPECT_FALSE(g_typingActive);
    // CLOAD stops at the program's end: what it leaves of the image is the writer's trailer.
    ASSERT_LE(g_caqPosition, caq.size());
    EXPECT_GT(g_caqPosition, savedBytes.size());
    EXPECT_TRUE(std::all_of(caq.begin() + g_caqPosition, caq.end(), [](uint8_t b) { return b == 0; }));
    ExpectProgramBack("CAQ");
}

TEST_F(RomRoundTrip, CsaveThroughTheRecorderThenCloadFromTheWavFiles)
{
    ArmTapeRecording();
    Type("CSAVE \"A\"\r");
    Type("\r");
    ASSERT_TRUE(WaitForText("Ok", 50 * 60)) << Screen();
    EXPECT_EQ(g_tapeRecording, 1u);
    EXPECT_NE(0, std::memcmp(g_systemRom + rom::kTapeBytePatch[1].address, rom::kTapeBytePatch[1].bytes, 3))
        << "the tape writer keeps its bit signal while recording";
    StopTapeRecording();
    const fs::path rec = dir / "rec.wav";
    ASSERT_TRUE(WriteRecordedWav(rec.string()));
    DiscardTapeRecording();
    const std::vector<uint8_t> recorded = ReadAll(rec);
    ASSERT_GT(recorded.size(), 44100u) << "at least a second of tape";
    {
        // A cycle on tape starts with its positive half, as tapes are made and read elsewhere:
        // measured from one rising edge to the next, each cycle then lies inside one bit
        // (about 26 samples for a 1, 51 for a 0) and none spans the halves of two bits.
        std::map<int, int> lengths;
        size_t lastRise = 0;
        for (size_t i = 45; i < recorded.size(); ++i)
            if (recorded[i] > 128 && recorded[i - 1] <= 128) {
                if (lastRise)
                    ++lengths[static_cast<int>(i - lastRise)];
                lastRise = i;
            }
        int shortCycles = 0, longCycles = 0, between = 0;
        for (const auto& [length, count] : lengths)
            (length < 32 ? shortCycles : length <= 45 ? between : longCycles) += count;
        EXPECT_GT(shortCycles, 500);
        EXPECT_GT(longCycles, 100);
        EXPECT_EQ(between, 0) << "cycles that span two bits";
    }

    New();
    LoadWav(recorded);
    ExpectProgramBack("the recording");

    // The same tape resampled and widened by an outside tool.
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    const std::pair<const char*, const char*> variants[] = {
        {"22,050 Hz", "-r 22050"},
        {"16 kHz", "-r 16000"},
        {"11,025 Hz", "-r 11025"},
        {"8 kHz", "-r 8000"},
        {"48 kHz", "-r 48000"},
        {"16-bit", "-b 16"},
        {"stereo", "-c 2"},
        {"16-bit stereo 48 kHz", "-b 16 -c 2 -r 48000"},
    };
    for (const auto& [name, args] : variants) {
        SCOPED_TRACE(name);
        const fs::path out = dir / "variant.wav";
        const std::string cmd = "sox " + rec.string() + " " + args + " " + out.string() + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        New();
        LoadWav(ReadAll(out));
        ExpectProgramBack(name);
    }
}

TEST_F(RomRoundTrip, RecordingAfterAPlainCsaveHoldsTheProgram)
{
    const std::vector<uint8_t> caq = CsaveCapturingBytes();
    ASSERT_GT(caq.size(), savedBytes.size());
    ASSERT_EQ(0, std::memcmp(g_systemRom + rom::kTapeBytePatch[1].address, rom::kTapeBytePatch[1].bytes, 3));
    ArmTapeRecording();
    for (const rom::RomPatchRun& run : rom::kTapeByteOriginal)
        EXPECT_EQ(0, std::memcmp(g_systemRom + run.address, run.bytes, 3)) << "the ROM writes its bit signal again";
    Type("CSAVE \"A\"\r");
    Type("\r");
    ASSERT_TRUE(WaitForText("Ok", 50 * 60)) << Screen();
    StopTapeRecording();
    const fs::path rec = dir / "rec.wav";
    ASSERT_TRUE(WriteRecordedWav(rec.string()));
    DiscardTapeRecording();
    const std::vector<uint8_t> recorded = ReadAll(rec);
    ASSERT_GT(recorded.size(), 44100u) << "at least a second of tape";
    New();
    LoadWav(recorded);
    ExpectProgramBack("the recording after a plain CSAVE");
}

namespace {

std::vector<RenderCase> RenderCases()
{
    std::vector<RenderCase> cases;
    for (const uint16_t bits : {8, 16})
        for (const uint32_t rate : {11025u, 22050u, 44100u, 48000u})
            for (const Channels ch : {Channels::Mono, Channels::Stereo, Channels::LeftOnly, Channels::RightOnly})
                for (const double gain : {0.0, -12.0})
                    cases.push_back({bits, rate, ch, gain});
    return cases;
}

class RenderedTape : public RomRoundTrip, public ::testing::WithParamInterface<uint8_t> {
protected:
    RenderedTape() { model = GetParam(); }
};

}  // namespace

TEST_P(RenderedTape, CaqRenderedAsSineCyclesLoadsAsTheCaqItselfDoes)
{
    // Two tapes: the names' lengths move where the reader picks the signal up again after
    // "Found:", so that both phases of the cycles are met.
    struct Tape { const char* name; const char* moreLines; };
    for (const Tape& tape : {Tape{"ABC", ""}, Tape{"ABCDEF", "40 A$=\"AQUARIUS\":DATA 0,1,127,128,255,-3.5E-7\r"}}) {
        SCOPED_TRACE(tape.name);
        if (*tape.moreLines)
            Type(tape.moreLines);
        const std::vector<uint8_t> typed = ProgramBytes();
        const std::vector<uint8_t> caq = CsaveCapturingBytes(tape.name);
        ASSERT_GT(caq.size(), typed.size());
        New();
        opt_auto_load = 1;
        InsertCassetteImage(caq.data(), static_cast<uint32_t>(caq.size()));
        ASSERT_TRUE(WaitForText("Ok", 2000)) << Screen();
        const std::vector<uint8_t> fromCaq = ProgramBytes();
        ASSERT_TRUE(std::equal(typed.begin(), typed.end(), fromCaq.begin()));

        for (const RenderCase& c : RenderCases()) {
            SCOPED_TRACE(Describe(c));
            const std::vector<uint8_t> wav = RenderCaq(caq, c);
            const uint32_t frameBytes = (c.bits / 8) * (c.channels == Channels::Mono ? 1 : 2);
            const int tapeFrames = static_cast<int>(50 * (wav.size() / (c.rate * frameBytes) + 10));
            New();
            g_cassetteLoaded = 0;   // as every load clears it
            opt_auto_load = 1;
            ASSERT_EQ(InsertWavTape(wav.data(), wav.size(), "rendered"), 0);
            const bool ok = WaitForText("Ok", tapeFrames);
            EXPECT_TRUE(ok) << Screen() << "tape at " << g_tapePosition << " of " << g_tapeSampleCount;
            EXPECT_EQ(ProgramBytes(), fromCaq);
            if (!ok || ProgramBytes() != fromCaq) {
                // A tape read wrongly can leave CLOAD waiting: start again for the next case.
                EjectTape();
                Boot();
            }
        }
        // The program of the next tape starts from this one.
        EjectTape();
        New();
        Type(kProgram);
    }
}

INSTANTIATE_TEST_SUITE_P(BothModels, RenderedTape, ::testing::Values(uint8_t{0}, uint8_t{1}), ModelName);

namespace {

enum class Resampler { BandLimited, Linear };

struct ResampleCase {
    uint32_t rate;
    Resampler resampler;
    uint16_t bits;
    double phase;   // where the first new sample falls, in old samples
};

std::string Describe(const ResampleCase& c)
{
    char phase[16];
    std::snprintf(phase, sizeof phase, "%.1f", c.phase);
    return std::to_string(c.rate) + " Hz " + (c.resampler == Resampler::BandLimited ? "band-limited" : "linear") +
           ", " + std::to_string(c.bits) + "-bit, first sample at " + phase;
}

/// A mono 8-bit recording at `from` Hz, resampled to c.rate as audio tools do: a windowed-sinc
/// low-pass below the new rate's Nyquist frequency, or straight lines between the old samples.
std::vector<uint8_t> Resample(const std::vector<uint8_t>& recording, uint32_t from, const ResampleCase& c)
{
    const double kPi = 3.14159265358979323846;
    const double step = static_cast<double>(from) / c.rate;   // old samples per new sample
    const auto count = static_cast<size_t>((static_cast<double>(recording.size()) - c.phase) / step);
    auto in = [&](long k) { return k < 0 || k >= static_cast<long>(recording.size()) ? 0.0 : recording[k] - 128.0; };
    // Cut off at 90 % of the lower Nyquist frequency, in cycles per old sample.
    const double cutoff = 0.45 * std::min(1.0, 1.0 / step);
    const long half = static_cast<long>(std::ceil(24 * std::max(1.0, step)));   // taps on each side
    std::vector<uint8_t> samples;
    for (size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) * step + c.phase;
        const long at = static_cast<long>(t);
        double v = 0;
        if (c.resampler == Resampler::Linear) {
            v = in(at) + (in(at + 1) - in(at)) * (t - static_cast<double>(at));
        } else {
            for (long k = at - half + 1; k <= at + half; ++k) {
                const double d = t - static_cast<double>(k);
                const double x = kPi * 2 * cutoff * d;
                const double sinc = x == 0 ? 1.0 : std::sin(x) / x;
                const double window = 0.42 + 0.5 * std::cos(kPi * d / half) + 0.08 * std::cos(2 * kPi * d / half);
                v += in(k) * 2 * cutoff * sinc * window;
            }
        }
        if (c.bits == 16)
            Put16(samples, static_cast<uint16_t>(static_cast<int16_t>(std::clamp(std::lround(v * 256), -32768L, 32767L))));
        else
            samples.push_back(static_cast<uint8_t>(std::clamp(std::lround(v), -128L, 127L) + 128));
    }
    return MakeWav({.rate = c.rate, .bits = c.bits}, samples);
}

class ResampledRecording : public RomRoundTrip, public ::testing::WithParamInterface<uint8_t> {
protected:
    ResampledRecording() { model = GetParam(); }
};

}  // namespace

TEST_P(ResampledRecording, CsaveThroughTheRecorderResampledLoadsBackThroughTheRom)
{
    // Between bytes the ROM's writer stretches the last stop cycle close to the reader's limit
    // for a cycle, so an edge read a whole sample late at a low rate turns the byte into another.
    ArmTapeRecording();
    Type("CSAVE \"A\"\r");
    Type("\r");
    ASSERT_TRUE(WaitForText("Ok", 50 * 60)) << Screen();
    StopTapeRecording();
    const std::vector<uint8_t> recording(g_wavData.samples.begin(), g_wavData.samples.begin() + g_wavData.size);
    const uint32_t recordedRate = g_wavFmt.sampleRate;
    DiscardTapeRecording();
    ASSERT_GT(recording.size(), 44100u) << "at least a second of tape";

    // Straight lines without a low-pass keep an edge's time only to within a new sample, which
    // below about 14 kHz is more than the stretched cycle's margin: such files are not decodable
    // by the ROM whatever the deck does, so they are only tried at rates above that.
    std::vector<ResampleCase> cases = {{11025, Resampler::BandLimited, 16, 0.0}};
    for (const double phase : {0.0, 1.5, 2.0, 3.0}) {
        for (const uint32_t rate : {8000u, 11025u, 16000u, 22050u})
            cases.push_back({rate, Resampler::BandLimited, 8, phase});
        for (const uint32_t rate : {16000u, 22050u})
            cases.push_back({rate, Resampler::Linear, 8, phase});
    }
    for (const ResampleCase& c : cases) {
        SCOPED_TRACE(Describe(c));
        const std::vector<uint8_t> wav = Resample(recording, recordedRate, c);
        New();
        opt_auto_load = 1;
        ASSERT_EQ(InsertWavTape(wav.data(), wav.size(), "resampled"), 0);
        const bool ok = WaitForText("Ok", static_cast<int>(50 * (recording.size() / recordedRate + 10)));
        EXPECT_TRUE(ok) << Screen() << "tape at " << g_tapePosition << " of " << g_tapeSampleCount;
        const std::vector<uint8_t> now = ProgramBytes();
        const bool same = now.size() >= savedBytes.size() && std::equal(savedBytes.begin(), savedBytes.end(), now.begin());
        EXPECT_TRUE(same) << "the program loaded is not the one saved";
        if (!ok || !same) {
            EjectTape();
            Boot();
            Type(kProgram);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothModels, ResampledRecording, ::testing::Values(uint8_t{0}, uint8_t{1}), ModelName);
