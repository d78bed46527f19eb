// The WAV browser on a tape the test makes: the buttons' steps and limits, the sliders, the
// information texts, the waveform against the samples, and saving a recording.
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/options.h"
#include "frontend/ui/questions.h"
#include "machine/ports.h"
#include "media/tape.h"
#include "media/ui/wav_browser.h"
#include "support/recording_host.h"
#include "support/write_fault.h"

namespace fs = std::filesystem;

namespace {

// Builds a complete PCM WAV in memory: a 44-byte header, then the sample bytes as given. The
// caller supplies whole frames; the length of samples is not checked against the frame size.
std::vector<uint8_t> MakeWav(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& samples)
{
    // Bytes per frame over all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4, and at 44,100
    // Hz a byte rate of 176,400.
    const uint32_t align = channels * bits / 8;
    std::vector<uint8_t> v;
    // WAV numbers are little-endian, so the low byte goes first: put(0x0102, 2) appends 02 01.
    auto put = [&](uint32_t x, int n) {
        for (int i = 0; i < n; ++i)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    auto text = [&](const char* s) {
        for (; *s; ++s)
            v.push_back(static_cast<uint8_t>(*s));
    };
    text("RIFF");
    // The RIFF size leaves out its own 8-byte chunk header: 4 bytes of "WAVE", 24 of the format
    // chunk and 8 of the data header make 36, so 100 sample bytes give 136.
    put(36 + static_cast<uint32_t>(samples.size()), 4);
    text("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * align, 4);
    put(align, 2);
    put(bits, 2);
    text("data");
    put(static_cast<uint32_t>(samples.size()), 4);
    v.insert(v.end(), samples.begin(), samples.end());
    return v;
}

// The tape and the question callbacks are globals shared by all tests, so they are reset both
// before and after each one. The window is not made in SetUp, because some tests need the tape
// inserted before it opens and others after.
class WavBrowser : public ::testing::Test {
protected:
    RecordingHost host;
    WavBrowserWindow* window = nullptr;

    void SetUp() override
    {
        ResetOptionsToDefaults();
        EjectTape();
        g_uiQuestions = UiQuestions{};
    }
    void TearDown() override
    {
        // The window goes first, while the tape state it displays is still in place. Deleting null
        // is fine for a test that never opened one.
        delete window;
        EjectTape();
        // Drops callbacks that captured locals of the test body by reference; those locals no
        // longer exist here.
        g_uiQuestions = UiQuestions{};
    }

    void Open() { window = new WavBrowserWindow(); }
    template <class T>
    T* Find(const char* id) const
    {
        // The lookup goes by object name and type together, so a widget with the right name but
        // another class also gives null.
        T* w = window->findChild<T*>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QString Text(const char* id) const { return Find<QLabel>(id)->text(); }
    void Click(const char* id) const { Find<QPushButton>(id)->click(); }

    // One byte per frame, so the frame count is also the data size. The levels rise by 7 and wrap
    // at 256: frame 36 holds 252, frame 37 holds 3. A failed ASSERT leaves only this helper, not
    // the calling test.
    static void InsertRamp(uint32_t frames)
    {
        std::vector<uint8_t> s(frames);
        for (uint32_t i = 0; i < frames; ++i)
            s[i] = static_cast<uint8_t>(i * 7);
        const std::vector<uint8_t> wav = MakeWav(1, 44100, 8, s);
        ASSERT_EQ(InsertWavTape(wav.data(), wav.size(), "ramp"), 0);
    }
};

}  // namespace

TEST_F(WavBrowser, WithoutATapeTheFieldsAreEmptyAndPlayDoesNothing)
{
    Open();
    EXPECT_EQ(window->windowTitle(), "Pelloran Wav Browser");
    EXPECT_EQ(window->findChild<QWidget*>("9001")->property("title").toString(), "No WAV File Loaded");
    for (const char* id : {"1007", "1008", "1009", "1010"})
        EXPECT_EQ(Text(id), "") << id;
    EXPECT_EQ(Text("1015"), "0s/0s");
    Click("110");
    EXPECT_EQ(g_tapePlaying, 0u);
    for (const char* id : {"111", "112", "113", "114"})
        Click(id);
    EXPECT_EQ(g_tapePosition, 0u);
}

// The 2.5 seconds of tape show as 2 because the display cuts to whole seconds; likewise position
// 50,000 / 44,100 = 1.13 shows as 1, and 44,100 Hz as 44khz.
TEST_F(WavBrowser, InformationOfAKnownFile)
{
    // 44,100 Hz, 16-bit stereo, 441,000 bytes: 110,250 frames, 2 s.
    const std::vector<uint8_t> wav = MakeWav(2, 44100, 16, std::vector<uint8_t>(441000, 0));
    ASSERT_EQ(InsertWavTape(wav.data(), wav.size(), "stereo"), 0);
    Open();
    EXPECT_EQ(window->findChild<QWidget*>("9001")->property("title").toString(), "stereo");
    EXPECT_EQ(Text("1007"), "441000 bytes");
    EXPECT_EQ(Text("1008"), "PCM");
    EXPECT_EQ(Text("1009"), "2");
    EXPECT_EQ(Text("1010"), "44khz");
    EXPECT_EQ(Text("1015"), "0s/2s");
    EXPECT_EQ(Text("116"), "  Stopped");
    g_tapePosition = 50000;
    StartTapePlayback();
    // The position was written straight into the global, so the labels are checked after a
    // refresh.
    window->Refresh();
    EXPECT_EQ(Text("1015"), "1s/2s") << "the per-frame refresh shows the same total";
    EXPECT_EQ(Text("116"), "  Playing");
}

TEST_F(WavBrowser, ATapeLoadedByAnotherRoadShowsItsFacts)
{
    Open();
    // Moves the slider off 0 first, so that the later check for 0 proves a reset.
    Find<QSlider>("117")->setValue(50);
    InsertRamp(88200);   // the deck asks the host to refresh the browser
    window->Refresh();
    EXPECT_EQ(window->findChild<QWidget*>("9001")->property("title").toString(), "ramp");
    EXPECT_EQ(Text("1007"), "88200 bytes");
    EXPECT_EQ(Text("1015"), "0s/2s");
    EXPECT_EQ(Find<QSlider>("117")->value(), 0) << "an insertion sets the volume to 0";
    EXPECT_EQ(Text("119"), "0");
}

TEST_F(WavBrowser, ButtonsMoveThePositionByTheirStepsAndStopAtTheEnds)
{
    InsertRamp(100);
    Open();
    struct Step { const char* button; uint32_t from; uint32_t to; };
    // The steps are 20 frames, and one that would pass an end is refused, not shortened: from 80
    // the tape reaches 100, but from 81 it stays at 81. Position 100, just behind the last frame,
    // is valid.
    const Step steps[] = {
        {"114", 0, 20},   {"114", 79, 99}, {"114", 80, 100}, {"114", 81, 81},  {"114", 100, 100},
        {"113", 20, 0},   {"113", 19, 19}, {"113", 100, 80}, {"111", 57, 0},   {"112", 3, 100},
    };
    for (const Step& s : steps) {
        g_tapePosition = s.from;
        Click(s.button);
        EXPECT_EQ(g_tapePosition, s.to) << s.button << " from " << s.from;
    }
    QScrollBar* bar = Find<QScrollBar>("121");
    EXPECT_EQ(bar->maximum(), 100);
    g_tapePosition = 0;
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(g_tapePosition, 0u) << "line left at 0 stays";
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(g_tapePosition, 1u);
    g_tapePosition = 100;
    window->DrawWaveform();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(g_tapePosition, 100u) << "line right at the end stays";
}

TEST_F(WavBrowser, ScrollBarOverAHugeTapeIsScaled)
{
    QScrollBar bar(Qt::Horizontal);
    // 3,000,000,000 does not fit the int range of a QScrollBar, so the bar runs to 32,767 and one
    // unit stands for 3,000,000,000 / 32,767 = 91,555 frames, rounded down.
    SetScrollPos64(&bar, 3000000000ull, 91555ull * 1000);
    EXPECT_EQ(bar.maximum(), 32767);
    EXPECT_EQ(bar.value(), 1000);
    EXPECT_EQ(GetScrollPos64(&bar, 3000000000ull), 91555ull * 1000);
    bar.setSliderPosition(32767);
    // Plain multiplication would give 32,767 * 91,555 = 2,999,982,685, which is 17,315 frames
    // short, so the last bar value has to map to the end itself.
    EXPECT_EQ(GetScrollPos64(&bar, 3000000000ull), 3000000000ull) << "the far end is the tape's end";
    // The same bar must return to one unit per frame when the range is small.
    SetScrollPos64(&bar, 100, 42);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(bar.value(), 42);
    EXPECT_EQ(bar.pageStep(), 15);
}

TEST_F(WavBrowser, SlidersSetVolumeAndBiasAndMoveTheirLines)
{
    const std::vector<uint8_t> wav = MakeWav(1, 44100, 8, std::vector<uint8_t>(600, 0x7F));   // silence
    ASSERT_EQ(InsertWavTape(wav.data(), wav.size(), "quiet"), 0);
    // Set after the insertion, which would otherwise put the volume back to 0.
    g_tapeVolume = 33;
    Open();
    EXPECT_EQ(g_tapeVolume, 0) << "reset at opening";
    EXPECT_EQ(Find<QSlider>("117")->value(), 33) << "the slider shows the previous value";
    Find<QSlider>("117")->setValue(128);
    EXPECT_EQ(g_tapeVolume, 128);
    EXPECT_EQ(Text("119"), "128");
    Find<QSlider>("118")->setValue(-40);
    EXPECT_EQ(g_tapeBias, -40);
    EXPECT_EQ(Text("120"), "-40");
    g_tapePosition = 0;
    window->DrawWaveform();
    const QImage& c = window->Canvas();
    const int h = c.height();
    // The lines move one pixel for two units: 128 / 2 = 64 up, and a bias of -40 gives 20 down.
    // The constant level 0x7F keeps the waveform at the middle, away from both pixels.
    EXPECT_EQ(c.pixel(c.width() / 2, h / 2 - 64), qRgb(0, 0, 255)) << "the blue line 64 pixels above the middle";
    EXPECT_EQ(c.pixel(c.width() / 2, h / 2 + 20), qRgb(255, 0, 0)) << "the red line 20 pixels below";
}

TEST_F(WavBrowser, WaveformFollowsTheSamples)
{
    InsertRamp(3000);
    Open();
    g_tapePosition = 1000;
    window->DrawWaveform();
    const QImage& c = window->Canvas();
    // Sample levels per pixel row. On a canvas 128 rows high this is 2, and level 55 lands on row
    // (255 - 55) / 2 = 100.
    const float scale = 256.0f / static_cast<float>(c.height());
    int checked = 0;
    for (int x = 1; x < c.width() - 1; ++x) {
        const int y = static_cast<int>(static_cast<float>(255 - GetTapeSample(1000 + x)) / scale);
        // The outermost rows belong to the black frame, where the pixel would match whatever the
        // waveform does.
        if (y <= 0 || y >= c.height() - 1)
            continue;
        ASSERT_EQ(c.pixel(x, y), qRgb(0, 0, 0)) << "x " << x << " y " << y;
        ++checked;
    }
    // Keeps the test from passing with nearly every column skipped.
    EXPECT_GT(checked, c.width() / 2);
    EXPECT_EQ(c.pixel(c.width() - 1, 1), qRgb(0, 0, 0)) << "the frame";

    // Positive samples are drawn above the middle, as the file holds them.
    const std::vector<uint8_t> wav = MakeWav(1, 44100, 8, std::vector<uint8_t>(3000, 0xF0));
    ASSERT_EQ(InsertWavTape(wav.data(), wav.size(), "positive"), 0);
    g_tapePosition = 0;
    window->DrawWaveform();
    const QImage& d = window->Canvas();
    const int up = static_cast<int>(static_cast<float>(255 - 0xF0) / scale);
    EXPECT_LT(up, d.height() / 2);
    EXPECT_EQ(d.pixel(d.width() / 2, up), qRgb(0, 0, 0));
}

TEST_F(WavBrowser, WaveformShowsTheChannelTheDeckReadsAndAnOffsetAsTheFileHoldsIt)
{
    // Cycles of 24 frames and 80 steps: a stereo tape whose right channel is the left one
    // inverted, which the deck reads by its left channel, and a mono tape moved up by 40 steps.
    const double kPi = 3.14159265358979323846;
    // Frame 6 gives +80 and frame 18 gives -80. Even with the offset the levels run from 88 to
    // 248, so no byte wraps.
    auto cycle = [&](uint32_t i) { return static_cast<int>(std::lround(80 * std::sin(2 * kPi * i / 24))); };
    std::vector<uint8_t> stereo, offset;
    for (uint32_t i = 0; i < 44100; ++i) {
        stereo.push_back(static_cast<uint8_t>(128 + cycle(i)));
        stereo.push_back(static_cast<uint8_t>(128 - cycle(i)));
        offset.push_back(static_cast<uint8_t>(128 + 40 + cycle(i)));
    }
    struct Case { const char* name; std::vector<uint8_t> wav; uint32_t frameBytes; };
    // A mix of the two stereo channels would cancel to a flat 128, so only a display of the left
    // channel alone can match.
    const Case cases[] = {{"stereo, the right channel inverted", MakeWav(2, 44100, 8, stereo), 2},
                          {"mono, offset", MakeWav(1, 44100, 8, offset), 1}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(InsertWavTape(c.wav.data(), c.wav.size(), "shown"), 0);
        g_tapePosition = 1000;
        window->DrawWaveform();
        const QImage& canvas = window->Canvas();
        const float scale = 256.0f / static_cast<float>(canvas.height());
        const std::vector<uint8_t>& file = c.frameBytes == 2 ? stereo : offset;
        int checked = 0, above = 0;
        for (int x = 1; x < canvas.width() - 1; ++x) {
            // The file's own byte: the left channel's, offset and all.
            const uint8_t level = file[(1000 + x) * c.frameBytes];
            const int y = static_cast<int>(static_cast<float>(255 - level) / scale);
            if (y <= 0 || y >= canvas.height() - 1)
                continue;
            ASSERT_EQ(canvas.pixel(x, y), qRgb(0, 0, 0)) << "x " << x << " y " << y;
            ++checked;
            above += y < canvas.height() / 2;
        }
        EXPECT_GT(checked, canvas.width() / 2);
        if (c.frameBytes == 1) {
            // With 40 added, a level lies above 128 while the sine is over -0.5, which is 240 of
            // 360 degrees. A centred waveform would give about half and miss the three fifths.
            EXPECT_GT(above, checked * 3 / 5) << "the offset moves two thirds of the waveform above the middle";
        }
    }
}

TEST_F(WavBrowser, RecordingIsKeptUntilItIsSaved)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("pelloran_wavui_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    Open();
    Click("123");
    EXPECT_EQ(g_tapeRecordArmed, 1u);
    EXPECT_EQ(Text("116"), "Recording");
    g_tapeRecording = 1;   // as the ROM hook does
    g_cassetteOutBit = 1;
    for (int i = 0; i < 10; ++i)
        TapeSample();

    std::string answer;
    int asked = 0;
    // The answer is captured by reference, so each later assignment to it decides what the next
    // Save question returns.
    g_uiQuestions.askSaveFile = [&](const std::string& title, const std::string& filter) {
        ++asked;
        EXPECT_EQ(title, "Save WAV File");
        EXPECT_EQ(filter, "WAV files (*.wav)");
        return answer;
    };
    Click("110");   // cancelled
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g_tapeRecording, 0u);
    EXPECT_EQ(g_tapeRecordBufferPresent, 1u) << "a cancelled Save keeps the recording";
    EXPECT_EQ(Text("116"), "  Stopped");

    std::vector<std::string> boxes, texts;
    g_uiQuestions.showBox = [&](const std::string& title, const std::string& text) {
        boxes.push_back(title);
        texts.push_back(text);
    };
    // The parent folder does not exist, so the file cannot be created.
    answer = (dir / "missing" / "x.wav").string();
    Click("110");
    EXPECT_EQ(boxes.size(), 1u) << "a file that cannot be written is reported";
    EXPECT_EQ(g_tapeRecordBufferPresent, 1u);

    // A disk that fills up part-way: the old tape of that name stays, the box says why.
    PutFileText(dir / "tape.wav", "the old tape");
    // The name has no extension; the checks below expect .wav to be added.
    answer = (dir / "tape").string();
    {
        // The block limits the fault to this one click, so the next one can write to the same
        // name.
        WriteFault fault(30);
        Click("110");
    }
    // Stops the test here if the second text is missing, since the next check indexes it.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "Cannot write " + (dir / "tape.wav").string() + "\n(" + std::strerror(ENOSPC) +
                            ")\nThe recording is kept: press Play/Stop to save it again.");
    EXPECT_EQ(FileText(dir / "tape.wav"), "the old tape");
    EXPECT_EQ(g_tapeRecordBufferPresent, 1u);

    Click("110");
    // One question for each click on Play/Stop: cancelled, missing folder, full disk, saved.
    EXPECT_EQ(asked, 4);
    // The 44-byte header plus one byte for each of the 10 TapeSample calls; the failed attempts
    // have not cost any samples.
    EXPECT_EQ(fs::file_size(dir / "tape.wav"), 54u);
    EXPECT_EQ(g_tapeRecordBufferPresent, 0u);
    // Saving does not insert the new file as a tape.
    EXPECT_EQ(g_tapeLoaded | g_tapePlaying, 0u);
    EXPECT_EQ(g_currentFileFolder, dir.string() + "/");
    fs::remove_all(dir);
}
