// PC logging to a file: trace lines written per wall second while the machine runs unpaced,
// and the slowdown against the same run untraced. The program avoids the repeat rule's
// instructions so that every instruction writes its line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/host.h"
#include "base/options.h"
#include "bench/bench_support.h"
#include "debugger/trace_log.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/video.h"

namespace {

const uint8_t kProgram[] = {
    0x21, 0x00, 0x40,  // LD HL,0x4000
    // loop:
    0x7E,              // LD A,(HL)
    0x3C,              // INC A
    0x77,              // LD (HL),A
    0x23,              // INC HL
    0xDD, 0x21, 0x34, 0x12,  // LD IX,0x1234
    0xDD, 0x7E, 0x05,  // LD A,(IX+5)
    0xCB, 0x07,        // RLC A
    0xC3, 0x03, 0x00,  // JP loop
};

double RunSeconds(int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        RunFrame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main()
{
    HostInterface host;
    SetHost(&host);
    UnpacedClock clock;
    SetPacingClock(&clock);
    StartBenchMachine(kProgram, sizeof kProgram);
    InitTraceLogHooks();

    constexpr int kFrames = 250;  // 5 emulated seconds
    const double plain = RunSeconds(kFrames);

    const std::string path = (std::filesystem::temp_directory_path() / "pelloran_trace_bench.log").string();
    std::filesystem::remove(path);
    if (!OpenTraceLogStream(path))
        return 2;
    g_pcLogEnabled = 1;
    const double traced = RunSeconds(kFrames);
    g_pcLogEnabled = 0;
    CloseTraceLog();
    const auto bytes = std::filesystem::file_size(path);
    // Count the lines written.
    uint64_t lines = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            for (size_t i = 0; i < n; ++i)
                lines += buf[i] == '\n';
        std::fclose(f);
    }
    std::filesystem::remove(path);
    std::fprintf(stderr, "trace_bench: %d frames untraced %.3f s, traced %.3f s; %llu lines, %llu bytes\n", kFrames,
                 plain, traced, static_cast<unsigned long long>(lines), static_cast<unsigned long long>(bytes));
    std::printf("%.2f million lines/s; traced run %.1fx slower than untraced turbo (%.1fx real time traced)\n",
                lines / traced / 1e6, traced / plain, kFrames / 50.0 / traced);
    SetHost(nullptr);
    SetPacingClock(nullptr);
    return 0;
}
