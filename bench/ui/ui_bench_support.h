// What the windowed benchmarks share: a settings folder of their own and a synthetic ROM pair
// holding the program to run, so that no user file is touched and no real ROM is needed.
#pragma once

#include <time.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/memory.h"
#include "machine/scheduler.h"

/// CPU seconds of this process, and wall seconds.
inline double CpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

inline double WallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

/// A ROM that keeps the screen changing: INC (HL) over the screen RAM, forever.
inline constexpr uint8_t kScreenProgram[] = {
    0x21, 0x00, 0x30,   // start: LD HL,0x3000
    0x34,               // loop: INC (HL)
    0x23,               // INC HL
    0x7C,               // LD A,H
    0xFE, 0x38,         // CP 0x38
    0x20, 0xF9,         // JR NZ,loop
    0x18, 0xF4,         // JR start
};

/// A fresh folder `prefix` + pid with roms/ and a settings file (100 %, no questions, PAL) plus
/// `extraSections`; XDG_CONFIG_HOME points at it. Call before the QApplication is made.
inline std::filesystem::path PrepareBenchFolder(const std::string& prefix, const char* extraSections = "")
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
    fs::create_directories(dir / "roms");
    fs::create_directories(dir / "config/Pelloran");
    setenv("XDG_CONFIG_HOME", (dir / "config").string().c_str(), 1);
    std::ofstream(dir / "config/Pelloran/pelloran.ini")
        << "[Emulation]\nopt_emulation_speed=100\nopt_exit_msg=0\nopt_auto_load=0\nopt_pc_keyb=0\n"
           "opt_focus_on=0\nopt_timing_type=1\n \n"
        << extraSections << "[End]\n";
    return dir;
}

/// Boxes go to stderr instead of waiting for a click.
inline void ShowBoxesOnStderr()
{
    g_uiQuestions.showBox = [](const std::string& t, const std::string& x) {
        std::fprintf(stderr, "box: %s: %s\n", t.c_str(), x.c_str());
    };
}

/// Writes a system ROM holding `program` and a patterned character ROM into dir/roms, loads
/// them and resets the machine, running.
inline void InstallBenchRoms(const std::filesystem::path& dir, const uint8_t* program, size_t size)
{
    std::vector<uint8_t> rom(8192, 0);
    std::copy(program, program + size, rom.begin());
    std::ofstream(dir / "roms/aquariusS2.rom", std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), 8192);
    std::vector<uint8_t> chars(2048);
    for (size_t i = 0; i < chars.size(); ++i)
        chars[i] = static_cast<uint8_t>(i * 37);
    std::ofstream(dir / "roms/charS2.rom", std::ios::binary).write(reinterpret_cast<const char*>(chars.data()), 2048);
    opt_current_rom_dir = (dir / "roms").string() + "/";
    LoadRoms();
    ResetMachine();
    g_paused = 0;
    g_inactive = 0;
}

/// Turbo for `seconds` of wall time through the program's own loop, presenting as it does;
/// returns the emulated frames per second.
inline double TurboFramesPerSecond(double seconds)
{
    g_turboMode = 1;
    uint64_t frames = 0;
    const double wall0 = WallSeconds();
    uint32_t last = g_framesThisSecond;
    while (WallSeconds() - wall0 < seconds) {
        RunLoopTurn();
        if (g_framesThisSecond != last) {
            frames += 1;
            last = g_framesThisSecond;
        }
    }
    g_turboMode = 0;
    return frames / (WallSeconds() - wall0);
}
