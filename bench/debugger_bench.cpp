// The disassembler over the whole 64 KB against Debian's z80dasm on the same bytes, and the
// machine running to a breakpoint with the debugger's session open (turbo, no sound).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger_state.h"
#include "debugger/disassembler.h"
#include "debugger/run_control.h"
#include "machine/cartridge.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/video.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

/// The whole address space as code: the system ROM when present, else pseudo-random bytes.
std::vector<uint8_t> Image()
{
    // The fixed seed gives the same filler on every run, so timings stay comparable. The ROM, if
    // it opens, replaces only the first 0x2000 bytes.
    std::vector<uint8_t> image(0x10000);
    std::mt19937 random(12345);
    for (uint8_t& b : image)
        b = static_cast<uint8_t>(random());
    std::ifstream rom(std::string(PELLORAN_TESTDATA_DIR) + "/roms/aquariusS2.rom", std::ios::binary);
    if (rom)
        rom.read(reinterpret_cast<char*>(image.data()), 0x2000);
    return image;
}

// Averages the time of one pass over the image, decoding and text formatting together, all in
// memory. `lines` adds up over all passes, so the caller divides it by the pass count.
double DecoderSeconds(const std::vector<uint8_t>& image, int passes, size_t& lines)
{
    const uint8_t* pages[8];
    for (int i = 0; i < 8; ++i)
        pages[i] = image.data() + i * 0x2000;
    char line[72];
    lines = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass) {
        // The address is 32 bits wide so that it can reach 0x10000 and end the loop; 16 bits would
        // wrap to 0. Stepping by the decoded length relies on that length never being zero.
        for (uint32_t a = 0; a < 0x10000;) {
            DecodedInstruction d;
            Decode(pages, a, d);
            FormatLine(a, d, line);
            a += d.length;
            ++lines;
        }
    }
    return Seconds(start, std::chrono::steady_clock::now()) / passes;
}

// Times one whole run of the external tool: process start, reading the image and writing the
// listing to a file. Returns -1 when the folder can't be made or the tool doesn't exit with 0.
double Z80dasmSeconds(const std::vector<uint8_t>& image)
{
    char dir[] = "/tmp/pell_disbenchXXXXXX";
    if (!mkdtemp(dir))
        return -1;
    const std::string bin = std::string(dir) + "/image.bin", out = std::string(dir) + "/out.asm";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child reads it.
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 0x10000);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("z80dasm", "z80dasm", "-a", "-t", "-g", "0", "-o", out.c_str(), bin.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails. `_exit` leaves the copied stdio buffers alone, so the
        // decoder line isn't printed twice, and 127 turns into the -1 result.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = Seconds(start, std::chrono::steady_clock::now());
    std::remove(bin.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

}  // namespace

int main()
{
    const std::vector<uint8_t> image = Image();
    size_t lines = 0;
    const double ours = DecoderSeconds(image, 20, lines);
    std::printf("decoder: 64 KB (%zu lines) in %.2f ms\n", lines / 20, ours * 1000);
    const double theirs = Z80dasmSeconds(image);
    if (theirs > 0)
        std::printf("z80dasm: 64 KB in %.2f ms; ratio %.1fx\n", theirs * 1000, theirs / ours);
    else
        std::printf("z80dasm: not run\n");

    // Run to a breakpoint that is never reached, the debugger's session open, in turbo.
    ResetOptionsToDefaults();
    opt_snd_sound = 0;
    std::memset(g_systemRom, 0, kSystemRomBytes);
    // Increments each byte from 0x3000 to 0x37FF, leaves the inner loop when H reaches 0x38, then
    // jumps back to 0. The code ends at 0x000C, well short of the breakpoint.
    const uint8_t loop[] = {0x21, 0x00, 0x30, 0x34, 0x23, 0x7C, 0xFE, 0x38, 0x20, 0xF9, 0xC3, 0x00, 0x00};
    std::memcpy(g_systemRom, loop, sizeof loop);  // a screen-filling loop
    ResetMachine();
    g_ramTop = 0x7FFF;
    SetFrameTiming();
    BuildRasterTable();
    g_turboMode = 1;
    ClearBreakpoints();
    AddBreakpoint("#1000", "", 0);
    OpenDebuggerSession();
    StartRun(RunJobKind::ToBreakpoint);
    const uint64_t tstates = uint64_t{g_tstatesPerFrame} * 50 * 60;  // a minute of emulated time
    uint64_t done = 0;
    uint32_t lastT = g_tstate;
    const auto start = std::chrono::steady_clock::now();
    while (done < tstates) {
        ContinueRun(20000);
        // Progress counts in whole frames, so `done` may pass the target; the speed below is
        // therefore worked out from `done`. 60 emulated seconds in 0.5 s of wall time would print
        // 120.0x.
        done += TakeCompletedFrames() * uint64_t{g_tstatesPerFrame};
        (void)lastT;
    }
    const double s = Seconds(start, std::chrono::steady_clock::now());
    StopRun();
    CloseDebuggerSession();
    std::printf("run to breakpoint, debugger open: %.1fx real time\n", (double(done) / kCpuClockHz) / s);
    return 0;
}
