// Loading a long WAV tape through the real ROM: a BASIC program of about five minutes of tape
// is CSAVEd through the recorder, then CLOADed back from the recorded 44.1 kHz file in turbo.
// Prints the tape's length, the time the insertion takes, the wall time from the start of CLOAD
// to "Ok" and the ratio to real time. Needs the ROM images of the shared test data.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"
#include "machine/video.h"
#include "media/basic_text.h"
#include "media/tape.h"

namespace fs = std::filesystem;

namespace {

struct NoWaitClock final : PacingClock {
    uint64_t now = 0;
    uint64_t Now() override { return now += 1000000; }
    uint64_t Frequency() override { return 1000; }
    void Sleep(uint32_t) override {}
};

std::string Row(int r)
{
    std::string s;
    for (int c = 0; c < 40; ++c) {
        const uint8_t ch = g_memoryImage[0x3000 + 40 * r + c];
        s += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : ' ';
    }
    return s;
}

/// The last row of text on the screen, the cursor left out, trimmed.
std::string LastText()
{
    for (int r = 24; r >= 1; --r) {
        std::string s = Row(r);
        const size_t a = s.find_first_not_of(' ');
        if (a == std::string::npos)
            continue;
        s = s.substr(a, s.find_last_not_of(' ') - a + 1);
        if (s.size() > 1)
            return s;
    }
    return {};
}

bool RunUntilOk(int maxFrames)
{
    for (int i = 0; i < maxFrames; ++i) {
        RunFrame();
        if (!g_typingActive && LastText() == "Ok")
            return true;
    }
    return false;
}

void Type(const std::string& text)
{
    StartTypedText(text, true);
    while (g_typingActive)
        RunFrame();
}

uint16_t Word(uint16_t at) { return static_cast<uint16_t>(g_memoryImage[at] | (g_memoryImage[at + 1] << 8)); }

/// The program's lines, followed link by link up to the end marker.
std::vector<uint8_t> ProgramBytes()
{
    const uint16_t start = Word(rom::kTxttab);
    uint32_t at = start;
    while (at < 0xFFFE && Word(static_cast<uint16_t>(at)) != 0 && Word(static_cast<uint16_t>(at)) > at)
        at = Word(static_cast<uint16_t>(at));
    return std::vector<uint8_t>(g_memoryImage + start, g_memoryImage + at + 2);
}

}  // namespace

int main()
{
    const std::string romDir = std::string(PELLORAN_TESTDATA_DIR) + "/roms/";
    if (!fs::exists(romDir + rom::kSystemRomS2) || !fs::exists(romDir + rom::kCharRom)) {
        std::printf("tape bench: skipped, missing %s%s or %s\n", romDir.c_str(), rom::kSystemRomS2, rom::kCharRom);
        return 0;
    }
    NoWaitClock clock;
    SetPacingClock(&clock);
    ResetOptionsToDefaults();
    InitTapeHooks();
    opt_snd_sound = 0;
    opt_timing_type = 1;
    opt_auto_load = 1;
    opt_model = 0;
    opt_model_type = 3;   // 32K: room for the long program
    opt_current_rom_dir = romDir;
    aquarius_rom = rom::kSystemRomS2;
    g_frameBuffer = g_frameBufferGdi;
    g_outputWidth = kFrameWidth;
    if (LoadRoms() != 0)
        return 2;
    ResetMachine();
    g_ramTop = RamTopForModelType(opt_model_type);
    ReleaseAllKeys();
    SetFrameTiming();
    BuildRasterTable();
    for (int i = 0; i < 100; ++i)
        RunFrame();
    Type("\r");
    if (!RunUntilOk(200))
        return 3;

    // About 16 KB of program: some five minutes of tape at the ROM's speed.
    std::string text;
    for (int line = 1; line <= 230; ++line)
        text += std::to_string(line * 10) + " REM " + std::string(60, static_cast<char>('A' + line % 26)) + "\r\n";
    LoadBasicText(text);
    const std::vector<uint8_t> saved = ProgramBytes();

    ArmTapeRecording();
    Type("CSAVE \"LONG\"\r");
    Type("\r");
    if (!RunUntilOk(50 * 60 * 10))
        return 4;
    StopTapeRecording();
    const fs::path wav = fs::temp_directory_path() / ("pelloran_tape_bench_" + std::to_string(::getpid()) + ".wav");
    if (!WriteRecordedWav(wav.string()))
        return 5;
    DiscardTapeRecording();
    const uintmax_t bytes = fs::file_size(wav);
    const double tapeSeconds = static_cast<double>(bytes - 44) / kRecordSampleRate;

    Type("NEW\r");
    RunUntilOk(100);
    std::vector<uint8_t> file(bytes);
    {
        std::FILE* f = std::fopen(wav.string().c_str(), "rb");
        if (!f || std::fread(file.data(), 1, file.size(), f) != file.size())
            return 6;
        std::fclose(f);
    }
    fs::remove(wav);
    const auto inserting = std::chrono::steady_clock::now();
    if (InsertWavTape(file.data(), file.size(), "long") != 0)
        return 7;
    const double insertSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - inserting).count();
    // Auto-load types CLOAD and its RETURN; the tape starts there, and from there turbo runs.
    while (g_typingActive)
        RunFrame();
    g_turboMode = 1;
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t framesBefore = g_framesThisSecond;
    const bool ok = RunUntilOk(50 * 60 * 20);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double emulated = static_cast<double>(g_framesThisSecond - framesBefore) / kPalFramesPerSecond;
    const std::vector<uint8_t> loaded = ProgramBytes();
    const bool same = loaded == saved;
    std::printf("tape bench: %zu program bytes on %.1f s of 44.1 kHz tape (%ju bytes)\n", saved.size(), tapeSeconds, bytes);
    std::printf("  inserting the tape (read, measured for the input): %.1f ms\n", insertSeconds * 1000);
    std::printf("  CLOAD to Ok in turbo: %.2f s wall for %.1f s emulated = %.0f x real time (%s, program %s)\n", wall,
                emulated, emulated / wall, ok ? "Ok shown" : "NO Ok", same ? "identical" : "DIFFERENT");
    return ok && same ? 0 : 1;
}
