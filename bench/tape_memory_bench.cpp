// Memory a tape costs once loaded: a WAV of about 79 MB (16-bit stereo, 44.1 kHz, seven and a
// half minutes) and a 20 MB CAQ image, each loaded by path through LoadFile. Prints the file's
// size, the resident memory it still takes after the load and the peak during the load
// (Linux: VmRSS and VmHWM, the peak reset before each load).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/options.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "media/load_file.h"
#include "media/tape.h"

namespace fs = std::filesystem;

namespace {

/// A field of /proc/self/status in kB, -1 when it is not there.
long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Put32(std::ofstream& f, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f.put(static_cast<char>(v >> (8 * i)));
}
void Put16(std::ofstream& f, uint16_t v)
{
    f.put(static_cast<char>(v));
    f.put(static_cast<char>(v >> 8));
}

void WriteWav(const fs::path& p, uint32_t dataBytes)
{
    std::ofstream f(p, std::ios::binary);
    f.write("RIFF", 4);
    Put32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, 2);
    Put32(f, 44100);
    Put32(f, 44100 * 4);
    Put16(f, 4);
    Put16(f, 16);
    f.write("data", 4);
    Put32(f, dataBytes);
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>((i / 40) & 1 ? 0x40 : 0xC0);
    for (uint32_t left = dataBytes; left;) {
        const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(chunk.size()));
        f.write(chunk.data(), n);
        left -= n;
    }
}

void Measure(const char* what, const fs::path& p)
{
    const double fileMb = static_cast<double>(fs::file_size(p)) / (1 << 20);
    ResetPeak();
    const long before = StatusKb("VmRSS");
    const int result = LoadFile(p.string());
    const long after = StatusKb("VmRSS");
    const long peak = StatusKb("VmHWM");
    std::printf("%s: %.1f MB file, load %s: held after the load %.1f MB, peak during it %.1f MB\n", what, fileMb,
                result == 0 ? "ok" : "FAILED", (after - before) / 1024.0, (peak - before) / 1024.0);
    EjectTape();
    g_caqImage.clear();
    g_caqImage.shrink_to_fit();
    g_loadBuffer.clear();
    g_loadBuffer.shrink_to_fit();
}

}  // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("pelloran_tape_memory_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ResetOptionsToDefaults();
    InitTapeHooks();
    opt_snd_sound = 0;
    opt_auto_load = 0;
    std::memset(g_systemRom, 0, kSystemRomBytes);
    ResetMachine();

    const fs::path wav = dir / "long.wav";
    WriteWav(wav, 79u << 20);
    const fs::path caq = dir / "long.caq";
    {
        std::ofstream f(caq, std::ios::binary);
        const std::vector<char> block(1 << 20, 0x55);
        for (int i = 0; i < 20; ++i)
            f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    Measure("WAV", wav);
    Measure("CAQ", caq);
    fs::remove_all(dir);
    return 0;
}
