// Cost of the shader renderer (opt_DrawMode 2) in the windowed program: for every preset at
// 1x and 3x, the CPU that presenting 50 frames a second takes (the machine held, frames
// presented on the 20 ms clock), then the machine at 100 % with the timer pacing (emulated
// frames per second, presents shown and dropped), and turbo with "No Shader". Run under
// xvfb-run with SDL_AUDIODRIVER=dummy; with no GPU the renderer is Mesa's llvmpipe, and its
// threads count in the CPU figures. Prints figures; checks nothing.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "frontend/display/shader_presets.h"
#include "frontend/options.h"
#include "frontend/sound/sound_output.h"
#include "frontend/ui/display/gl_presenter.h"
#include "bench/ui/ui_bench_support.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/questions.h"
#include "frontend/ui/program.h"
#include "machine/memory.h"
#include "machine/scheduler.h"

namespace fs = std::filesystem;

namespace {

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Frames run by the main loop until `frames` of them are done; returns the wall seconds.
double RunFrames(uint32_t frames)
{
    uint32_t done = 0;
    const double wall0 = WallSeconds();
    while (done < frames) {
        const uint32_t before = g_framesThisSecond;
        RunLoopTurn();
        if (g_framesThisSecond != before)
            ++done;
    }
    return WallSeconds() - wall0;
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path dir = PrepareBenchFolder("pelloran_glbench_", "[Display]\nopt_DrawMode=2\nopt_DrawSize=1\nopt_shader=0\n \n");
    QApplication app(argc, argv);
    ShowBoxesOnStderr();
    MainWindow* window = StartProgram({});
    InstallBenchRoms(dir, kScreenProgram, sizeof kScreenProgram);
    // Sound on without a device: the buffer drains by the clock and paces the machine, as a
    // sound card does; the figures do not depend on an audio driver.
    SetAudioBackend(nullptr);
    opt_snd_sound = 1;
    InitDirectSound();
    RunLoopTurn();
    if (window->ActivePresenter() != 2) {
        std::printf("the shader renderer did not start (no GL 3.3 context?)\n");
        return 1;
    }

    std::printf("%-11s %5s %16s %14s %13s %12s %13s\n", "preset", "scale", "present CPU/core", "cost/present",
                "machine fps", "shown/drop", "timer-paced");
    for (uint32_t preset = 0; preset < kShaderPresetCount; ++preset) {
        for (int scale : {1, 3}) {
            opt_shader = static_cast<uint8_t>(preset);
            opt_DrawSize = static_cast<uint8_t>(scale);
            window->InitDisplay();
            Settle();
            GlPresenter* gl = window->ShaderPresenter();
            for (int i = 0; i < 10; ++i) {
                window->PresentFrame();
                Settle();
            }
            // Presenting alone, 50 times a second on the clock: the renderer's own CPU.
            const int presents = 100;
            double next = WallSeconds();
            const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
            for (int i = 0; i < presents; ++i) {
                window->PresentFrame();
                QApplication::processEvents();
                next += 0.02;
                const double wait = next - WallSeconds();
                if (wait > 0)
                    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            }
            const double presentWall = WallSeconds() - wall0, presentCpu = CpuSeconds() - cpu0;
            const double cost = gl->PresentCostMs();

            // The machine at 100 %: it keeps 50 frames a second; slow presents are dropped.
            const uint64_t shown0 = gl->PresentedFrames(), dropped0 = gl->DroppedFrames();
            RunFrames(10);
            const uint32_t frames = 150;
            const double wall = RunFrames(frames);
            const uint64_t shown = gl->PresentedFrames() - shown0, dropped = gl->DroppedFrames() - dropped0;
            // With sound off the timer paces frame by frame, so a slow present is not made up.
            opt_snd_sound = 0;
            RunFrames(5);
            const double timerWall = RunFrames(frames);
            opt_snd_sound = 1;
            CreateSoundBuffers();
            std::printf("%-11s %4dx %15.1f%% %11.2f ms %13.2f %6llu/%-5llu %13.2f\n", kShaderPresetNames[preset], scale,
                        presentCpu / presentWall * 100.0, cost, frames / wall,
                        static_cast<unsigned long long>(shown), static_cast<unsigned long long>(dropped),
                        frames / timerWall);
            std::fflush(stdout);
        }
    }

    // Turbo with "No Shader" at 3x, presenting.
    for (int scale : {1, 3}) {
        opt_shader = 0;
        opt_DrawSize = static_cast<uint8_t>(scale);
        window->InitDisplay();
        Settle();
        g_turboMode = 1;
        uint64_t turboFrames = 0;
        const double wall0 = WallSeconds();
        uint32_t last = g_framesThisSecond;
        while (WallSeconds() - wall0 < 3.0) {
            RunLoopTurn();
            if (g_framesThisSecond != last) {
                turboFrames += 1;
                last = g_framesThisSecond;
            }
        }
        const double wall = WallSeconds() - wall0;
        std::printf("turbo, \"No Shader\" at %dx: %.0f frames/s = %.1f x real time\n", scale, turboFrames / wall,
                    turboFrames / wall / 50.0);
        g_turboMode = 0;
    }
    delete window;
    fs::remove_all(dir);
    return 0;
}
