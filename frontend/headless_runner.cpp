// The headless runner ("pelloran --headless"): starts the machine with the factory settings and the ROMs of the program's
// roms folder, then runs frames paced to real time, for a given emulated time or unpaced.
// Error boxes are printed on the standard error stream; a machine whose ROMs did not load is
// not run, and the exit status is 1.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/options.h"
#include "cpu/z80.h"
#include "frontend/headless_host.h"
#include "frontend/settings_file.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "machine/video.h"
#include "media/tape.h"

namespace {

std::atomic<bool> s_stop{false};

void OnSignal(int) { s_stop = true; }

std::string ProgramFolder(const char* argv0)
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        exe = std::filesystem::absolute(argv0, ec);
    return exe.parent_path().string();
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: pelloran --headless [--seconds S] [--turbo]\n"
                 "  --seconds S  stop after S emulated seconds (default: run until interrupted)\n"
                 "  --turbo      run unpaced\n");
}

}  // namespace

int RunHeadless(int argc, char** argv)
{
    double seconds = -1.0;
    bool turbo = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (!end || *end || !(seconds >= 0.0)) {
                Usage();
                return 2;
            }
        } else if (std::strcmp(argv[i], "--turbo") == 0) {
            turbo = true;
        } else {
            Usage();
            return 2;
        }
    }

    HeadlessHost host;
    SetHost(&host);
    InitTapeHooks();
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    g_programFolder = ProgramFolder(argv[0]);
    SetDefaultConfig();  // factory settings, ROMs from the program's roms folder, reset
    if (!RomImagesLoaded()) {
        // The box's text and the missing file are on the error stream already; frames of 0xFF
        // are no run of the machine asked for.
        std::fprintf(stderr, "Pelloran: the machine could not be started: its ROM images did not load from %s\n",
                     opt_current_rom_dir.c_str());
        SetHost(nullptr);
        return 1;
    }
    g_frameBuffer = g_frameBufferGdi;
    g_outputWidth = kFrameWidth;
    ReleaseAllKeys();
    // No sound device here: the performance counter paces the frames.
    opt_snd_sound = 0;
    InitPacing();
    g_turboMode = turbo ? 1 : 0;

    const uint32_t framesPerSecond = opt_timing_type == 1 ? kPalFramesPerSecond : kNtscFramesPerSecond;
    const uint64_t frames = seconds >= 0.0 ? static_cast<uint64_t>(seconds * framesPerSecond + 0.5) : 0;
    uint64_t done = 0;
    while (!s_stop && (seconds < 0.0 || done < frames)) {
        RunFrame();
        ++done;
    }
    std::fprintf(stderr, "Pelloran: %llu frames run, PC=%04X\n", static_cast<unsigned long long>(done),
                 g_z80Regs.PC);
    return 0;
}
