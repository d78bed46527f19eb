// What the headless benchmarks share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/options.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/video.h"

/// A pacing clock that never waits: each look at it finds a second gone, so the machine runs
/// as fast as it can.
class UnpacedClock final : public PacingClock {
public:
    uint64_t Now() override { return m_now += 1000000000ull; }
    uint64_t Frequency() override { return 1000000000ull; }
    void Sleep(uint32_t) override {}

private:
    uint64_t m_now = 0;
};

/// The machine at the factory options, PAL, sound off and in turbo, running `program` from an
/// otherwise empty system ROM.
inline void StartBenchMachine(const uint8_t* program, size_t size)
{
    ResetOptionsToDefaults();
    opt_timing_type = 1;
    opt_snd_sound = 0;
    g_turboMode = 1;
    g_frameBuffer = g_frameBufferGdi;
    g_outputWidth = kFrameWidth;
    std::memset(g_systemRom, 0, kSystemRomBytes);
    std::memcpy(g_systemRom, program, size);
    ResetMachine();
    g_ramTop = RamTopForModelType(opt_model_type);
    ReleaseAllKeys();
    SetFrameTiming();
    BuildRasterTable();
}
