// Loading from a path to the first frame of the loaded program, headless and unpaced: a 16 KB
// cartridge, a 500-line BASIC text, and the largest member (a WAV tape) of a 1 MB ZIP archive. Prints the
// median of 21 runs of each in milliseconds (the bar is 50 ms).
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "machine/basic_start.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"
#include "machine/video.h"
#include "media/load_file.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the file is complete on disk before
// a load opens it.
void Write(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Calls `run` 21 times, so it must be repeatable. The odd count gives a true middle, index 10
// after sorting, and a slow first run with cold caches hardly moves it.
template <class F>
double MedianMs(F&& run)
{
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / "pelloran_load_bench";
    fs::create_directories(dir);
    ResetOptionsToDefaults();
    opt_snd_sound = 0;
    std::memset(g_systemRom, 0, kSystemRomBytes);
    ResetMachine();
    g_ramTop = RamTopForModelType(opt_model_type);
    g_turboMode = 1;
    SetFrameTiming();
    BuildRasterTable();

    std::string cart(16384, '\0');
    for (size_t i = 0; i < cart.size(); ++i)
        cart[i] = static_cast<char>(i * 31 + (i >> 9));
    Write(dir / "game.rom", cart);

    std::string text;
    for (int line = 1; line <= 500; ++line)
        text += std::to_string(line) + " A=A+1:PRINT \"L\";A\n";
    Write(dir / "prog.bas", text);

    // About 1 MB of archive: a WAV tape of 1,000,000 samples that hardly compress (the largest
    // member) and a cartridge.
    const std::string zipPath = (dir / "bundle.zip").string();
    std::string wav = "RIFF????WAVEfmt ";
    const auto u32 = [&wav](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i)); };
    const auto u16 = [&wav](uint16_t v) { wav += static_cast<char>(v); wav += static_cast<char>(v >> 8); };
    u32(16); u16(1); u16(1); u32(44100); u32(44100); u16(1); u16(8);
    wav += "data";
    const uint32_t samples = 1000000;
    u32(samples);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < samples; ++i)
        wav += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    for (int i = 0; i < 4; ++i)
        wav[4 + i] = static_cast<char>(riff >> (8 * i));
    int error = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_file_add(z, "tape.wav", zip_source_buffer(z, wav.data(), wav.size(), 0), 0);
    zip_file_add(z, "game.rom", zip_source_buffer(z, cart.data(), cart.size(), 0), 0);
    zip_close(z);

    const double cartMs = MedianMs([&] {
        LoadFile((dir / "game.rom").string());
        RunFrame();
    });
    const double textMs = MedianMs([&] {
        // BASIC at its prompt, so that the text is written at once (the ROM here runs no BASIC).
        g_basicStart = BasicStart::Started;
        g_z80Regs.PC = rom::kOkMain;
        LoadFile((dir / "prog.bas").string());
        RunFrame();
    });
    const double zipMs = MedianMs([&] {
        CloseZipPicker();
        LoadFile(zipPath);
        LoadZipMemberAt(g_zipArchive.Members().front().index);
        RunFrame();
    });
    std::printf("16 KB cartridge:        %.2f ms\n", cartMs);
    std::printf("500-line BASIC text:    %.2f ms\n", textMs);
    std::printf("ZIP of %.0f KB, its %zu KB WAV member: %.2f ms\n", static_cast<double>(fs::file_size(zipPath)) / 1024.0,
                wav.size() / 1024, zipMs);
    CloseZipPicker();
    fs::remove_all(dir);
    return cartMs < 50 && textMs < 50 && zipMs < 50 ? 0 : 1;
}
