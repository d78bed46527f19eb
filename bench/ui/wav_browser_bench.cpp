// The WAV browser's once-a-frame refresh while a tape plays: frames per second at 100 % with
// sound on, with the browser open over a playing 44.1 kHz tape, against the same run with it
// closed. Run under xvfb-run with SDL_AUDIODRIVER=dummy. Prints figures; checks nothing.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/commands.h"
#include "base/options.h"
#include "bench/ui/ui_bench_support.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/sound_output.h"
#include "media/tape.h"
#include "media/ui/wav_browser.h"

namespace fs = std::filesystem;

namespace {

// A ROM that reads the cassette port forever: IN A,(0xFC); JR loop.
const uint8_t kProgram[] = {0xDB, 0xFC, 0x18, 0xFC};

// Builds a mono, 8-bit, 44.1 kHz PCM WAV in memory. One frame is one byte, so `frames` is also the
// size of the data chunk; 60 seconds give 2,646,000 bytes after the 44-byte header.
std::vector<uint8_t> SquareWaveWav(uint32_t seconds)
{
    const uint32_t frames = seconds * 44100;
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a'};
    // WAV sizes are little-endian, so the low byte of the data size goes first.
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(frames >> (8 * i)));
    // The level flips every 13 samples, so a period is 26 samples, about 1696 Hz. 8-bit WAV
    // samples are unsigned around 128, and 32 and 224 lie 96 to either side.
    for (uint32_t i = 0; i < frames; ++i)
        v.push_back((i / 13) & 1 ? 224 : 32);
    // The RIFF size leaves out its own 8-byte prefix and is known only once the samples are in, so
    // it is patched over the zeros at offset 4.
    const uint32_t riff = static_cast<uint32_t>(v.size() - 8);
    for (int i = 0; i < 4; ++i)
        v[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return v;
}

void Measure(const char* what, uint32_t frames)
{
    // Ten frames run untimed, so that the cost of starting or of opening the browser stays out of
    // the figures.
    for (uint32_t warm = 0; warm < 10;) {
        const uint32_t before = g_framesThisSecond;
        RunLoopTurn();
        warm += g_framesThisSecond != before;
    }
    const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    uint32_t done = 0;
    while (done < frames) {
        // A turn counts as a frame when the counter differs at all, so a counter that falls back
        // still registers.
        const uint32_t before = g_framesThisSecond;
        RunLoopTurn();
        if (g_framesThisSecond != before)
            ++done;
    }
    const double wall = WallSeconds() - wall0, cpu = CpuSeconds() - cpu0;
    // Drift is measured against 50 frames/s: 500 frames in 10.10 s are 49.50 frames/s, or -0.99%.
    std::printf("100%% with sound, %s: %u frames in %.2f s = %.2f frames/s (drift %+.2f%%), CPU %.1f%% of one core\n", what,
                frames, wall, frames / wall, (frames / wall / 50.0 - 1.0) * 100.0, cpu / wall * 100.0);
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path dir = PrepareBenchFolder("pelloran_wavbench_");
    QApplication app(argc, argv);
    ShowBoxesOnStderr();
    MainWindow* window = StartProgram({});
    InstallBenchRoms(dir, kProgram, sizeof kProgram);
    opt_snd_sound = 1;
    InitDirectSound();

    // At 50 frames/s each run takes about 10 s, so a 60 s tape outlasts both.
    const std::vector<uint8_t> wav = SquareWaveWav(60);
    InsertWavTape(wav.data(), wav.size(), "square");
    StartTapePlayback();
    Measure("tape playing, browser closed", 500);
    window->Command(CMD_WAV_BROWSER);
    if (!g_wavBrowserWindow) {
        std::printf("the WAV browser did not open\n");
        return 1;
    }
    Measure("tape playing, browser open ", 500);
    std::printf("tape position after the runs: %llu of %llu frames, still %s\n", static_cast<unsigned long long>(g_tapePosition),
                static_cast<unsigned long long>(g_tapeSampleCount), g_tapePlaying ? "playing" : "stopped");
    // The window goes while `app` still exists, as Qt requires of widgets.
    delete window;
    fs::remove_all(dir);
    return 0;
}
