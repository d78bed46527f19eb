// ZEXDOC on the Z80 test bus: wall time, emulated T-states per second and the ratio to the
// Aquarius clock. A second, short figure runs a RAM loop on the Aquarius bus instantiation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/memory.h"
#include "machine/z80_aquarius.h"
#include "tests/cpu/zex_runner.h"

namespace {

constexpr double kAquariusHz = 3579545.0;

void Report(const char* what, double seconds, uint64_t tstates)
{
    const double rate = static_cast<double>(tstates) / seconds;
    std::printf("%s: %.3f s wall, %llu T-states, %.0f T-states/s, %.1fx\n", what, seconds,
                static_cast<unsigned long long>(tstates), rate, rate / kAquariusHz);
}

/// A tight loop of ordinary instructions in Aquarius RAM, run through ExecuteInstruction.
void AquariusLoop(uint64_t tstateBudget)
{
    ResetMemoryMap();
    BuildFlagTables();
    g_ramTop = 0xFFFF;
    static const uint8_t kLoop[] = {
        0x21, 0x00, 0x50,  // LD HL,0x5000
        0x06, 0x00,        // LD B,0
        0x7E,              // loop: LD A,(HL)
        0xC6, 0x01,        // ADD A,1
        0x77,              // LD (HL),A
        0x23,              // INC HL
        0xE5,              // PUSH HL
        0xE1,              // POP HL
        0x10, 0xF7,        // DJNZ loop
        0xC3, 0x00, 0x40,  // JP 0x4000
    };
    for (size_t i = 0; i < sizeof kLoop; ++i)
        WriteMemoryByte(static_cast<uint16_t>(0x4000 + i), kLoop[i]);
    g_z80Regs = Z80Registers{};
    g_z80Regs.PC = 0x4000;
    g_z80Regs.SP = 0x8000;
    uint64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    while (total < tstateBudget) {
        for (int i = 0; i < 1000; ++i) {
            ExecuteInstruction();
            total += g_lastInstrTstates;
        }
        g_tstate = 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report("Aquarius bus RAM loop", seconds, total);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = std::string(PELLORAN_TESTDATA_DIR) + "/zex/zexdoc.com";
    const bool aquariusOnly = argc > 1 && std::strcmp(argv[1], "--aquarius") == 0;
    const bool zexOnly = argc > 1 && std::strcmp(argv[1], "--zex") == 0;
    // --limit N: stop ZEXDOC after N T-states (quick comparisons; no pass check).
    const uint64_t limit = argc > 2 && std::strcmp(argv[1], "--limit") == 0 ? std::strtoull(argv[2], nullptr, 10) : 0;
    if (!aquariusOnly) {
        std::vector<uint8_t> image;
        if (!ReadZexFile(path, image)) {
            std::fprintf(stderr, "cpu_bench: cannot read %s\n", path.c_str());
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const ZexResult result = RunZex(image, limit ? limit : uint64_t{60'000'000'000});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (limit) {
            Report("ZEXDOC (limited) on the test bus", seconds, result.tstates);
            return 0;
        }
        if (!result.finished || result.output.find("ERROR") != std::string::npos) {
            std::fprintf(stderr, "cpu_bench: ZEXDOC did not pass:\n%s\n", result.output.c_str());
            return 1;
        }
        Report("ZEXDOC on the test bus", seconds, result.tstates);
    }
    if (!zexOnly)
        AquariusLoop(uint64_t{4'000'000'000});
    return 0;
}
