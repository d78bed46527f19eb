// What the windowed benchmarks share: a settings folder of their own and a synthetic ROM pair
// holding the program to run, so that no user file is touched and no real ROM is needed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/ui/questions.h"
#include "machine/memory.h"
#include "machine/scheduler.h"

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
