// The whole machine headless and unpaced: Z80, beam, AY generators and the real sound output
// (mixer, encoder, slot staging) handing its slots to a sink host, on a busy program for 60 emulated seconds under PAL. Prints emulated
// seconds per wall second, followed by "x". Also counts heap allocations during the run,
// which must be none.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/host.h"
#include "base/options.h"
#include "bench/bench_support.h"
#include "cpu/z80.h"
#include "machine/ay.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "machine/sound_output.h"
#include "machine/video.h"

static std::atomic<long> s_allocations{0};

void* operator new(std::size_t size)
{
    ++s_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

/// Takes every slot of samples the real sound output makes, and keeps a sum so that nothing
/// is optimised away.
class SlotSinkHost final : public HostInterface {
public:
    uint64_t bytes = 0;
    uint32_t sink = 0;
    void TakeSoundSamples(const uint8_t* data, size_t count) override
    {
        bytes += count;
        for (size_t i = 0; i < count; i += 61)
            sink += data[i];
    }
};

// A busy program: AY set up with tones, noise and the envelope, then a loop that fills the
// screen and colour RAM with LDIR, reads the keyboard and VSYNC, clicks the speaker, retunes
// the AY and runs an ALU and stack loop.
const uint8_t kProgram[] = {
    0x31, 0xF0, 0x3F,        // LD SP,0x3FF0
    0x21, 0x80, 0x00,        // LD HL,ay_table
    0x06, 14,                // LD B,14
    0x0E, 0x00,              // LD C,0           register number
    // ay_loop:
    0x79,                    // LD A,C
    0xD3, 0xF7,              // OUT (0xF7),A
    0x7E,                    // LD A,(HL)
    0xD3, 0xF6,              // OUT (0xF6),A
    0x23,                    // INC HL
    0x0C,                    // INC C
    0x10, 0xF6,              // DJNZ ay_loop
    // main (0x0014):
    0x21, 0x00, 0x30,        // LD HL,0x3000
    0x11, 0x01, 0x30,        // LD DE,0x3001
    0x01, 0xFF, 0x07,        // LD BC,0x07FF
    0x34,                    // INC (HL)
    0xED, 0xB0,              // LDIR
    0xDB, 0xFF,              // IN A,(0xFF)
    0xDB, 0xFD,              // IN A,(0xFD)
    0xD3, 0xFC,              // OUT (0xFC),A
    0x3E, 0x00,              // LD A,0
    0xD3, 0xF7,              // OUT (0xF7),A
    0xED, 0x5F,              // LD A,R
    0xD3, 0xF6,              // OUT (0xF6),A
    0x06, 0x00,              // LD B,0
    // alu (0x0030):
    0x80,                    // ADD A,B
    0xEE, 0x55,              // XOR 0x55
    0x07,                    // RLCA
    0xF5,                    // PUSH AF
    0xF1,                    // POP AF
    0x2F,                    // CPL
    0xD3, 0xFC,              // OUT (0xFC),A
    0x10, 0xF5,              // DJNZ alu
    0xC3, 0x14, 0x00,        // JP main
};
const uint8_t kAyTable[14] = {0x64, 0x00, 0xC8, 0x00, 0x2C, 0x01, 0x07, 0xC0, 0x0F, 0x10, 0x0C, 0x40, 0x00, 0x0E};

}  // namespace

int main()
{
    SlotSinkHost host;
    SetHost(&host);
    UnpacedClock clock;
    SetPacingClock(&clock);
    ResetOptionsToDefaults();
    opt_timing_type = 1;
    opt_snd_sound = 1;
    opt_snd_aysound = 1;
    g_turboMode = 0;
    g_frameBuffer = g_frameBufferGdi;
    g_outputWidth = kFrameWidth;
    for (int i = 0; i < 2048; ++i)
        g_charRom[i] = static_cast<uint8_t>(i * 37);
    std::memset(g_systemRom, 0, kSystemRomBytes);
    std::memcpy(g_systemRom, kProgram, sizeof kProgram);
    std::memcpy(g_systemRom + 0x80, kAyTable, sizeof kAyTable);
    ResetMachine();
    g_ramTop = RamTopForModelType(opt_model_type);
    ReleaseAllKeys();
    SetFrameTiming();
    BuildRasterTable();
    BuildAyLevelTable();
    // The factory format (44.1 kHz, 16-bit stereo) with its buffer made but no device: the
    // real mixer and slot staging run, and nothing waits for a device to drain.
    InitAy();
    if (SetSoundFormat(false) != 0)
        return 2;

    constexpr int kSeconds = 60;
    const int frames = kSeconds * 50;
    const long allocationsBefore = s_allocations;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        RunFrame();
    const auto end = std::chrono::steady_clock::now();
    const long allocations = s_allocations - allocationsBefore;

    const double wall = std::chrono::duration<double>(end - start).count();
    std::fprintf(stderr, "machine_bench: %d PAL frames (%d emulated s) in %.3f s wall; %llu samples; "
                         "%ld allocations; PC=%04X sink=%u\n",
                 frames, kSeconds, wall, static_cast<unsigned long long>(host.bytes / g_soundFormat.blockAlign), allocations,
                 g_z80Regs.PC, host.sink);
    std::printf("%.1fx\n", kSeconds / wall);
    SetHost(nullptr);
    SetPacingClock(nullptr);
    return allocations == 0 ? 0 : 1;
}
