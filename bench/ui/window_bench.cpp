// Speed of the windowed program: start-up to the first presented frame, CPU use and frame
// rate at 100 % with sound on, and turbo speed while presenting. Run under xvfb-run with
// SDL_AUDIODRIVER=dummy. Prints figures; checks nothing.
#include <QApplication>
#include <SDL.h>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/options.h"
#include "bench/ui/ui_bench_support.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/sound_output.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    const double start = WallSeconds();
    const fs::path dir = PrepareBenchFolder("pelloran_bench_");
    QApplication app(argc, argv);
    ShowBoxesOnStderr();
    MainWindow* window = StartProgram({});
    InstallBenchRoms(dir, kScreenProgram, sizeof kScreenProgram);
    RunLoopTurn();
    std::printf("start-up to first presented frame: %.3f s\n", WallSeconds() - start);

    // 100 % with sound on: through SDL, then with no device (the buffer drains by the clock).
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            SetAudioBackend(nullptr);
            opt_snd_sound = 1;
            InitDirectSound();
        }
        std::string how = "with sound, no device (clock-driven cursor)";
        if (pass == 0 && g_directSound) {
            const char* driver = SDL_GetCurrentAudioDriver();
            how = std::string("with sound (SDL driver ") + (driver ? driver : "?") +
                  (g_directSound->DrainsInRealTime() ? ", its clock paces)" : ", the timer paces)");
        } else if (pass == 0) {
            how = "with sound (no SDL device)";
        }
        const uint32_t frames = 500;
        uint32_t done = 0;
        // A few frames first, so that the device's start-up is not counted as drift.
        for (uint32_t warm = 0; warm < 10;) {
            const uint32_t before = g_framesThisSecond;
            RunLoopTurn();
            warm += g_framesThisSecond != before;
        }
        const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
        while (done < frames) {
            const uint32_t before = g_framesThisSecond;
            RunLoopTurn();
            if (g_framesThisSecond != before)
                ++done;
        }
        const double wall = WallSeconds() - wall0, cpu = CpuSeconds() - cpu0;
        std::printf("100%% %s: %u frames in %.2f s = %.2f frames/s (drift %+.2f%%), CPU %.1f%% of one core\n",
                    how.c_str(), frames, wall, frames / wall, (frames / wall / 50.0 - 1.0) * 100.0, cpu / wall * 100.0);
    }

    // Turbo, presenting.
    const double fps = TurboFramesPerSecond(3.0);
    std::printf("turbo: %.0f frames/s = %.1f x real time\n", fps, fps / 50.0);
    delete window;
    fs::remove_all(dir);
    return 0;
}
