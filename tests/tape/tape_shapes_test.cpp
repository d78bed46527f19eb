// WAV tapes of the shapes other tools and tape decks give: square waves of either polarity and
// uneven halves, pulses with dead zones around the centre, cycles sagging toward the centre,
// heavy low-pass filtering, DC offsets small and large, steady and drifting, stereo tapes with one
// channel inverted against the other, very quiet tapes, several recordings on one tape with
// silence of exact zero or dithered between them, a tape played twice, and the deck's volume and
// bias moved by the user. Each is made by the test from CAQ bytes CSAVEd through the real ROM and
// CLOADed back through the ROM's own bit reader.
#include "drawn_tape.h"
#include "rom_tape_fixture.h"

namespace {

struct ShapeCase {
    const char* name;
    Shape shape;
};

Shape Square(bool positiveFirst, double firstHalf = 0.5)
{
    Shape s;
    s.wave = Wave::Square;
    s.positiveFirst = positiveFirst;
    s.firstHalf = firstHalf;
    s.bits = 8;
    s.dbfs = -2;
    return s;
}

Shape With(Shape s, void (*change)(Shape&))
{
    change(s);
    return s;
}

const ShapeCase kShapes[] = {
    {"SquareNegativeFirst", Square(false)},
    {"SquarePositiveFirst", Square(true)},
    {"SquareFirstHalf30PercentPositiveFirst", Square(true, 0.3)},
    {"SquareFirstHalf30PercentNegativeFirst", Square(false, 0.3)},
    {"SquareFirstHalf70PercentPositiveFirst", Square(true, 0.7)},
    {"SquareFirstHalf70PercentNegativeFirst", Square(false, 0.7)},
    {"SineFirstHalf35PercentNegativeFirst", With({}, [](Shape& s) { s.firstHalf = 0.35; s.positiveFirst = false; })},
    {"PulsesWithDeadZones8BitDithered", With({}, [](Shape& s) { s.wave = Wave::Pulse; s.bits = 8; s.dither = true; })},
    {"PulsesWithDeadZones8BitDitheredNegativeFirst",
     With({}, [](Shape& s) { s.wave = Wave::Pulse; s.bits = 8; s.dither = true; s.positiveFirst = false; })},
    {"PulsesWithDeadZonesAndNoise", With({}, [](Shape& s) { s.wave = Wave::Pulse; s.noiseDb = -45; })},
    {"SquareSaggingThroughACouplingCapacitorWithNoise",
     With(Square(false), [](Shape& s) { s.highPassHz = 400; s.noiseDb = -45; s.dither = true; })},
    {"SquareLowPassedTo1kHz", With(Square(false), [](Shape& s) { s.lowPassHz = 1000; })},
    {"SquareLowPassedTo1kHzMinus12dBDithered", With(Square(true), [](Shape& s) { s.lowPassHz = 1000; s.dbfs = -12; s.dither = true; })},
    {"SineMinus12dBWithDcOffset", With({}, [](Shape& s) { s.dbfs = -12; s.dc = 12; s.bits = 8; s.dither = true; })},
    {"SineMinus12dBWithNegativeDcOffsetNegativeFirst",
     With({}, [](Shape& s) { s.dbfs = -12; s.dc = -12; s.bits = 8; s.dither = true; s.positiveFirst = false; })},
    {"SineMinus36dB16Bit", With({}, [](Shape& s) { s.dbfs = -36; s.dither = true; s.positiveFirst = false; })},
    {"SineMinus24dB8BitDithered", With({}, [](Shape& s) { s.dbfs = -24; s.bits = 8; s.dither = true; })},
    {"Sine11025HzNegativeFirst8BitDithered", With({}, [](Shape& s) { s.rate = 11025; s.bits = 8; s.dither = true; s.positiveFirst = false; })},
    {"Sine8000HzNegativeFirst", With({}, [](Shape& s) { s.rate = 8000; s.positiveFirst = false; })},
    {"Square22050HzNegativeFirstFirstHalf40Percent", With(Square(false, 0.4), [](Shape& s) { s.rate = 22050; })},
    // Half level moved by 0.45 of full scale (57 of 127 steps), silence and all.
    {"SineHalfLevelDcOffsetUp", With({}, [](Shape& s) { s.dbfs = -6; s.dc = 57; })},
    {"SineHalfLevelDcOffsetDownNegativeFirst8BitDithered",
     With({}, [](Shape& s) { s.dbfs = -6; s.dc = -57; s.bits = 8; s.dither = true; s.positiveFirst = false; })},
    {"SquareHalfLevelDcOffsetUpNegativeFirst", With(Square(false), [](Shape& s) { s.dbfs = -6; s.dc = 57; })},
    {"SquareFirstHalf30PercentHalfLevelDcOffsetDown", With(Square(true, 0.3), [](Shape& s) { s.dbfs = -6; s.dc = -57; })},
    {"SineHalfLevelDcOffsetUpWithNoise",
     With({}, [](Shape& s) { s.dbfs = -6; s.dc = 57; s.noiseDb = -45; s.dither = true; s.bits = 8; })},
    {"SineMinus12dBDcOffsetDriftingDown", With({}, [](Shape& s) { s.dbfs = -12; s.dc = 57; s.dcDrift = -17; })},
    {"SquareLowPassedDcOffsetDriftingNegativeFirst",
     With(Square(false), [](Shape& s) { s.dbfs = -6; s.dc = -57; s.dcDrift = 114; s.lowPassHz = 1000; s.bits = 16; })},
    {"SineMinus24dBDcOffsetDown11025Hz", With({}, [](Shape& s) { s.dbfs = -24; s.dc = -57; s.rate = 11025; s.bits = 8; s.dither = true; })},
    // The second channel the first one inverted.
    {"StereoRightInverted", With({}, [](Shape& s) { s.channels = 2; s.rightGain = -1; })},
    {"StereoRightInverted8BitDitheredNoiseOfItsOwnInEach",
     With({}, [](Shape& s) { s.channels = 2; s.rightGain = -1; s.bits = 8; s.dither = true; s.noiseDb = -40; })},
    {"StereoRightInvertedSquareFirstHalf30PercentNegativeFirst",
     With(Square(false, 0.3), [](Shape& s) { s.channels = 2; s.rightGain = -1; })},
    {"StereoRightInverted22050HzDcOffset", With({}, [](Shape& s) { s.channels = 2; s.rightGain = -1; s.rate = 22050; s.dbfs = -6; s.dc = 40; })},
};

class TapeShapes : public RomRoundTrip, public ::testing::WithParamInterface<std::tuple<uint8_t, int>> {
protected:
    TapeShapes() { model = std::get<0>(GetParam()); }
};

std::string ShapeCaseName(const ::testing::TestParamInfo<std::tuple<uint8_t, int>>& info)
{
    return std::string(std::get<0>(info.param) ? "AquariusII_" : "AquariusI_") + kShapes[std::get<1>(info.param)].name;
}

}  // namespace

TEST_P(TapeShapes, CloadGivesTheProgram)
{
    const Shape& shape = kShapes[std::get<1>(GetParam())].shape;
    const std::vector<uint8_t> caq = CsaveCapturingBytes("SHAPE");
    ASSERT_GT(caq.size(), savedBytes.size());
    New();
    LoadWav(DrawTape({{caq, shape}}, 0.5));
    ExpectProgramBack("the drawn tape");
}

INSTANTIATE_TEST_SUITE_P(BothModels, TapeShapes,
                         ::testing::Combine(::testing::Values(uint8_t{0}, uint8_t{1}),
                                            ::testing::Range(0, static_cast<int>(std::size(kShapes)))),
                         ShapeCaseName);

namespace {

class TapeOfSeveralRecordings : public RomRoundTrip {
protected:
    std::vector<uint8_t> firstCaq, firstBytes, secondBytes;
    // The second program under two names: their lengths move where the reader picks the signal
    // up again after "Found:", so that both ways it can lock onto the cycles are met.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> secondCaqs;

    void SetUp() override
    {
        RomRoundTrip::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        firstBytes = savedBytes;
        firstCaq = CsaveCapturingBytes("FIRST");
        Type("40 A$=\"THE SECOND ONE\":DATA 0,1,127,128,255,-3.5E-7\r");
        secondBytes = ProgramBytes();
        for (const char* name : {"SECOND", "AB"}) {
            secondCaqs.emplace_back(name, CsaveCapturingBytes(name));
            ASSERT_GT(secondCaqs.back().second.size(), secondBytes.size());
        }
        ASSERT_GT(firstCaq.size(), firstBytes.size());
    }

    /// CLOADs `command` from where the tape stands and waits for "Ok"; the tape is then stopped,
    /// as a user stops the deck before typing the next command.
    void Cload(const std::string& command, const std::vector<uint8_t>& expected, bool rewindAtPrompt = false)
    {
        SCOPED_TRACE(command);
        New();
        Type(command + "\r");
        if (rewindAtPrompt)
            g_tapePosition = 0;
        Type("\r");
        // After "Skip:" the ROM asks for RETURN again, while the tape plays on.
        bool ok = false;
        for (int i = 0; i < 50 * 60 && !ok; ++i) {
            ok = WaitForText("Ok", 1);
            if (!ok && LastPrompt() == "Press RETURN key to start")
                Type("\r");
        }
        ASSERT_TRUE(ok) << Screen() << "tape at " << g_tapePosition << " of " << g_tapeSampleCount;
        StopTapePlayback();
        const std::vector<uint8_t> now = ProgramBytes();
        ASSERT_GE(now.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), now.begin())) << "not the program saved";
    }

    void Insert(const std::vector<uint8_t>& wav)
    {
        g_cassetteLoaded = 0;
        opt_auto_load = 0;
        ASSERT_EQ(InsertWavTape(wav.data(), wav.size(), "several"), 0);
    }
};

Shape Recorded(bool positiveFirst, bool dither)
{
    Shape s = Square(positiveFirst);
    s.dither = dither;
    return s;
}

}  // namespace

TEST_F(TapeOfSeveralRecordings, RecordingsOfEitherSenseLoadInTurnAndByName)
{
    // A sine rendering (positive half first) and a square recording of the other sense, parted by
    // silence of exact zero, or dithered; then the other way round.
    struct Case { const char* name; bool firstPositive, dither; };
    for (const auto& [secondName, secondCaq] : secondCaqs) {
        for (const Case& c : {Case{"exact-zero silence", true, false}, Case{"dithered silence", true, true},
                              Case{"negative first, then positive", false, true}}) {
            SCOPED_TRACE(secondName + ", " + c.name);
            Shape first;
            first.bits = 8;
            first.positiveFirst = c.firstPositive;
            first.dither = c.dither;
            const Shape second = Recorded(!c.firstPositive, c.dither);
            const std::vector<uint8_t> wav = DrawTape({{firstCaq, first}, {secondCaq, second}}, 1.0);
            Insert(wav);
            Cload("CLOAD", firstBytes);
            Cload("CLOAD", secondBytes);
            // By name from the start: the ROM reads through the first recording to skip it.
            Insert(wav);
            Cload("CLOAD \"" + secondName + "\"", secondBytes);
        }
    }
}

TEST_F(TapeOfSeveralRecordings, TapeRewoundAndPlayedAgainLoadsAgain)
{
    Insert(DrawTape({{firstCaq, Recorded(false, true)}}, 0.5));
    Cload("CLOAD", firstBytes);
    g_tapePosition = 0;   // the WAV browser's to-start button
    Cload("CLOAD", firstBytes);
    // Played from the browser, then rewound while it plays, at CLOAD's prompt.
    StartTapePlayback();
    for (int i = 0; i < 40; ++i)
        RunFrame();
    ASSERT_GT(g_tapePosition, 0u);
    Cload("CLOAD", firstBytes, true);
}

TEST_F(TapeOfSeveralRecordings, VolumeAndBiasSetByTheUserStillLoad)
{
    Shape quiet;
    quiet.positiveFirst = false;
    quiet.dbfs = -12;
    quiet.bits = 8;
    quiet.dither = true;
    const std::vector<uint8_t> wav = DrawTape({{firstCaq, quiet}}, 0.5);
    struct Case { int volume, bias; };
    for (const Case c : {Case{-128, 0}, Case{128, 0}, Case{-40, 4}, Case{60, -20}, Case{0, 8}, Case{0, -8}}) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", bias " << c.bias);
        Insert(wav);
        g_tapeVolume = c.volume;
        g_tapeBias = c.bias;
        Cload("CLOAD", firstBytes);
    }
}

TEST_F(TapeOfSeveralRecordings, RecordingsWithOffsetsOfTheirOwnOrOneChannelInvertedLoadInTurnAndByName)
{
    // Each recording as its own deck made it: offsets of either sign and tapes of either sense,
    // or a stereo tape whose first recording has one channel inverted and the second not.
    const auto& [secondName, secondCaq] = secondCaqs.front();
    Shape up, down, inverted, inPhase;
    up.bits = down.bits = 8;
    up.dither = down.dither = true;
    up.dbfs = down.dbfs = -6;
    up.dc = 57;
    down = Recorded(false, true);
    down.dbfs = -6;
    down.dc = -57;
    inverted.channels = inPhase.channels = 2;
    inverted.rightGain = -1;
    inPhase.noiseDb = inverted.noiseDb = -45;
    struct Case { const char* name; Shape first, second; };
    for (const Case& c : {Case{"offset up, then down and negative half first", up, down},
                          Case{"offset down, then up", down, up},
                          Case{"stereo, one channel inverted, then in phase", inverted, inPhase}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> wav = DrawTape({{firstCaq, c.first}, {secondCaq, c.second}}, 1.0);
        Insert(wav);
        Cload("CLOAD", firstBytes);
        Cload("CLOAD", secondBytes);
        Insert(wav);
        Cload("CLOAD \"" + secondName + "\"", secondBytes);
    }
}

TEST_F(TapeOfSeveralRecordings, VolumeAndBiasSetByTheUserStillLoadATapeWithAnOffset)
{
    // The bias moves the line from the tape's own mean, as it moves it on a tape without offset.
    Shape moved = Recorded(false, true);
    moved.dbfs = -6;
    moved.dc = -57;
    const std::vector<uint8_t> wav = DrawTape({{firstCaq, moved}}, 0.5);
    struct Case { int volume, bias; };
    for (const Case c : {Case{0, 0}, Case{-40, 4}, Case{60, -20}, Case{0, 8}, Case{0, -8}}) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", bias " << c.bias);
        Insert(wav);
        g_tapeVolume = c.volume;
        g_tapeBias = c.bias;
        Cload("CLOAD", firstBytes);
    }
}
