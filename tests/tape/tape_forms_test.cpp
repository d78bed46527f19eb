// WAV tapes in the forms files come in: two BASIC programs CSAVEd through the real ROM, made into
// a WAV by rendering their CAQ bytes as sine cycles and by recording the CSAVE, each then passed
// through sox as users' tools pass it (bit depth with dither, resampling, channels, inversion,
// gain, noise) and as leads and decks give it (one channel inverted against the other, a large
// DC offset), and every one CLOADed back through the ROM's own bit reader.
#include "media/basic_text.h"
#include "rom_tape_fixture.h"

namespace {

struct TapeProgram {
    const char* name;
    const char* text;
};

// A few hundred bytes each, of different make: many keywords and numbers; long strings and DATA
// with runs of the same character, so that long runs of 0 and 1 bits are on the tape.
const TapeProgram kPrograms[] = {
    {"SQUARE",
     "10 REM THE FIRST PROGRAM ON THIS TAPE\n"
     "20 DIM A(20):FOR I=0 TO 20:A(I)=I*I-7:NEXT\n"
     "30 PRINT \"SQUARES\":FOR I=0 TO 20 STEP 4:PRINT I,A(I):NEXT\n"
     "40 DATA 0,1,2,3,127,128,255,-1,3.14159,1E-30\n"
     "50 FOR J=1 TO 10:READ X:PRINT X;:NEXT:PRINT\n"
     "60 A$=\"AQUARIUS\":B$=MID$(A$,2,3)+CHR$(65)\n"
     "70 IF LEN(B$)<>4 THEN PRINT \"BAD\":STOP\n"
     "80 PRINT B$;\" \";STR$(LEN(A$)):POKE 12328,42\n"
     "90 FOR K=1 TO 500:NEXT K:GOSUB 200\n"
     "100 GOTO 10\n"
     "200 PRINT \"THE END OF THE FIRST PROGRAM\":RETURN\n"},
    {"AB",
     "5 REM @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
     "10 X$=\"                                        \"\n"
     "20 Y$=\"~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\"\n"
     "30 DATA 0,0,0,0,0,0,0,0,65535,65535,65535\n"
     "40 FOR I=1 TO 11:READ V:S=S+V:NEXT:PRINT S\n"
     "50 PRINT PEEK(14340);PEEK(14341)\n"
     "60 Z=RND(1)*1000:PRINT INT(Z);ABS(-Z);SGN(Z)\n"
     "70 ON INT(Z/500)+1 GOTO 80,90\n"
     "80 PRINT \"LOW\":END\n"
     "90 PRINT \"HIGH\":END\n"},
};

enum class Maker { Rendered, Recorded };

enum class Form {
    AsMade,
    EightBitDithered,
    Resampled22050,
    Resampled48000,
    Stereo,
    EightBitStereo,
    Inverted,
    Minus12dB,
    NoiseThroughout,
    NoiseBeforeLeader,
    AntiPhaseStereo,
    AntiPhaseStereo8Bit,
    AntiPhaseStereo22050,
    AntiPhaseStereoWithNoise,
    DcOffsetUp,
    DcOffsetDown,
    DcOffsetDownInverted,
    DcOffsetUpNoiseBeforeLeader,
    AntiPhaseStereoDcOffset,
};

const char* const kFormNames[] = {"AsMade",   "EightBitDithered", "Resampled22050", "Resampled48000",
                                  "Stereo",   "EightBitStereo",   "Inverted",       "Minus12dB",
                                  "NoiseThroughout", "NoiseBeforeLeader", "AntiPhaseStereo",
                                  "AntiPhaseStereo8Bit", "AntiPhaseStereo22050", "AntiPhaseStereoWithNoise",
                                  "DcOffsetUp", "DcOffsetDown", "DcOffsetDownInverted",
                                  "DcOffsetUpNoiseBeforeLeader", "AntiPhaseStereoDcOffset"};

struct FormCase {
    uint8_t model;
    int program;
    Maker maker;
    Form form;
};

std::string CaseName(const ::testing::TestParamInfo<FormCase>& info)
{
    const FormCase& c = info.param;
    return std::string(c.model ? "AquariusII" : "AquariusI") + "_" + kPrograms[c.program].name + "_" +
           (c.maker == Maker::Rendered ? "Rendered" : "Recorded") + "_" + kFormNames[static_cast<int>(c.form)];
}

std::vector<FormCase> AllCases()
{
    std::vector<FormCase> cases;
    for (const uint8_t model : {uint8_t{0}, uint8_t{1}})
        for (int program = 0; program < 2; ++program)
            for (const Maker maker : {Maker::Rendered, Maker::Recorded})
                for (int form = 0; form <= static_cast<int>(Form::AntiPhaseStereoDcOffset); ++form)
                    cases.push_back({model, program, maker, static_cast<Form>(form)});
    return cases;
}

/// The stored program followed line by line up to its end link, the end link included.
std::vector<uint8_t> ProgramLines()
{
    auto word = [](uint32_t at) { return static_cast<uint32_t>(g_memoryImage[at & 0xFFFF] | (g_memoryImage[(at + 1) & 0xFFFF] << 8)); };
    const uint32_t start = word(rom::kTxttab);
    uint32_t at = start;
    while (word(at) != 0 && word(at) > at && at < 0xFFFE)
        at = word(at);
    return std::vector<uint8_t>(g_memoryImage + start, g_memoryImage + std::min<uint32_t>(at + 2, 0x10000));
}

constexpr const char* kDcUp = " norm -6 dcshift 0.45";

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class TapeForms : public RomRoundTrip, public ::testing::WithParamInterface<FormCase> {
protected:
    TapeForms()
    {
        model = GetParam().model;
        // The first ROM on the first model, the second with its extension on the second: the tape
        // routines are the same bytes in both.
        systemRom = model ? rom::kSystemRomS2 : rom::kSystemRomS1;
    }

    void SetUp() override
    {
        if (!HaveSox())
            GTEST_SKIP() << "sox is not installed";
        RomTape::SetUp();
    }

    /// Runs sox with `args`; its messages go to a file of the test folder, shown on failure.
    void Sox(const std::string& args)
    {
        const fs::path messages = dir / "sox.txt";
        const std::string cmd = "sox -R " + args + " 2>" + Quoted(messages);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << std::string(ReadAll(messages).begin(), ReadAll(messages).end());
    }

    /// The program CSAVEd under its name as a CAQ, rendered as sine cycles: 16-bit mono 44.1 kHz,
    /// half a second of silence at each end.
    fs::path RenderedTape(const TapeProgram& p)
    {
        const std::vector<uint8_t> caq = CsaveCapturingBytes(p.name);
        EXPECT_GT(caq.size(), 250u);
        const fs::path made = dir / "made.wav";
        const std::vector<uint8_t> wav = RenderCaq(caq, {16, 44100, Channels::Mono, 0.0});
        std::ofstream(made, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        return made;
    }

    /// The program CSAVEd under its name through the recorder: 8-bit mono 44.1 kHz from the
    /// moment the ROM starts writing.
    fs::path RecordedTape(const TapeProgram& p)
    {
        ArmTapeRecording();
        Type("CSAVE \"" + std::string(p.name) + "\"\r");
        Type("\r");
        EXPECT_TRUE(WaitForText("Ok", 50 * 60)) << Screen();
        StopTapeRecording();
        const fs::path made = dir / "made.wav";
        EXPECT_TRUE(WriteRecordedWav(made.string()));
        DiscardTapeRecording();
        return made;
    }

    /// The tape in the case's form, made from `made` by sox.
    fs::path InForm(const fs::path& made, Form form, double leadingSilence)
    {
        const fs::path out = dir / "form.wav";
        const std::string in = Quoted(made), to = Quoted(out);
        WavImage image;
        const std::vector<uint8_t> bytes = ReadAll(made);
        EXPECT_EQ(ReadWavImage(bytes.data(), bytes.size(), image), WavError::None);
        const std::string rate = std::to_string(image.fmt.sampleRate);
        const std::string bits = std::to_string(image.fmt.bitsPerSample);
        const double seconds = static_cast<double>(image.data.size) / image.fmt.byteRate;
        // sox's white noise at -40 dB, as long as `length` seconds, in the tape's own format.
        auto noise = [&](const char* name, double length) {
            const fs::path n = dir / name;
            Sox("-n -r " + rate + " -c 1 -b " + bits + " " + Quoted(n) + " synth " + std::to_string(length) +
                " whitenoise vol -40dB");
            return Quoted(n);
        };
        switch (form) {
        case Form::AsMade: return made;
        case Form::EightBitDithered: Sox(in + " -b 8 " + to); break;
        case Form::Resampled22050: Sox(in + " -r 22050 " + to); break;
        case Form::Resampled48000: Sox(in + " -r 48000 " + to); break;
        case Form::Stereo: Sox(in + " -c 2 " + to); break;
        case Form::EightBitStereo: Sox(in + " -b 8 -c 2 " + to); break;
        case Form::Inverted: Sox(in + " " + to + " vol -1"); break;
        case Form::Minus12dB: Sox(in + " " + to + " gain -12"); break;
        case Form::NoiseThroughout: Sox("-m -v 1 " + in + " -v 1 " + noise("noise.wav", seconds) + " " + to); break;
        case Form::NoiseBeforeLeader:
        case Form::DcOffsetUpNoiseBeforeLeader: {
            // The tape's own silence cut, so that the noise runs up to the leader.
            const fs::path cut = dir / "cut.wav";
            Sox(in + " " + Quoted(cut) + " trim " + std::to_string(leadingSilence));
            Sox(noise("noise.wav", 2.0) + " " + Quoted(cut) + " " + to + (form == Form::NoiseBeforeLeader ? "" : kDcUp));
            break;
        }
        // The second channel the first one inverted, as a lead wired the wrong way round gives it.
        case Form::AntiPhaseStereo: Sox(in + " -b 16 " + to + " remix 1 1i"); break;
        case Form::AntiPhaseStereo8Bit: Sox(in + " -b 8 " + to + " remix 1 1i"); break;
        case Form::AntiPhaseStereo22050: Sox(in + " -r 22050 " + to + " remix 1 1i"); break;
        case Form::AntiPhaseStereoWithNoise: {
            // Noise of its own in each channel, the tape's silence included.
            const fs::path stereo = dir / "stereo.wav", hiss = dir / "hiss.wav";
            Sox(in + " " + Quoted(stereo) + " remix 1 1i");
            Sox("-n -r " + rate + " -c 2 -b " + bits + " " + Quoted(hiss) + " synth " + std::to_string(seconds) +
                " whitenoise vol -40dB");
            Sox("-m -v 1 " + Quoted(stereo) + " -v 1 " + Quoted(hiss) + " " + to);
            break;
        }
        // Half level moved by 0.45 of full scale, silence and all.
        case Form::DcOffsetUp: Sox(in + " " + to + kDcUp); break;
        case Form::DcOffsetDown: Sox(in + " " + to + " norm -6 dcshift -0.45"); break;
        case Form::DcOffsetDownInverted: Sox(in + " " + to + " vol -1 norm -6 dcshift -0.45"); break;
        // The offset goes with the inverted channel: -0.45 there.
        case Form::AntiPhaseStereoDcOffset: Sox(in + " " + to + kDcUp + " remix 1 1i"); break;
        }
        return out;
    }
};

}  // namespace

TEST_P(TapeForms, CloadGivesTheExactProgram)
{
    const FormCase& c = GetParam();
    const TapeProgram& program = kPrograms[c.program];
    std::string typed = program.text;
    std::replace(typed.begin(), typed.end(), '\n', '\r');
    Type(typed);
    const std::vector<uint8_t> saved = ProgramLines();
    ASSERT_GT(saved.size(), 250u) << "a program of a few hundred bytes";

    const fs::path made = c.maker == Maker::Rendered ? RenderedTape(program) : RecordedTape(program);
    ASSERT_FALSE(HasFailure());
    const fs::path tape = InForm(made, c.form, c.maker == Maker::Rendered ? 0.5 : 0.0);
    ASSERT_FALSE(HasFailure());
    const std::vector<uint8_t> file = ReadAll(tape);

    New();
    g_cassetteLoaded = 0;   // as every load clears it
    opt_auto_load = 1;
    ASSERT_EQ(InsertWavTape(file.data(), file.size(), "form"), 0);
    const auto tapeSeconds = static_cast<int>(g_tapeSampleCount / std::max<uint32_t>(g_wavFmt.sampleRate, 1));
    const bool ok = WaitForText("Ok", 50 * (tapeSeconds + 10));
    EXPECT_TRUE(ok) << Screen() << "tape at " << g_tapePosition << " of " << g_tapeSampleCount;
    EXPECT_EQ(ProgramLines(), saved) << "the program loaded is not the one saved";
}

INSTANTIATE_TEST_SUITE_P(BothModels, TapeForms, ::testing::ValuesIn(AllCases()), CaseName);
