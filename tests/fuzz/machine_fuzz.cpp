// Runs the whole machine on arbitrary settings and an arbitrary program: no setting value and
// no Z80 program may crash it, write outside its buffers or hang the frame loop or pacing.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/host.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/printer.h"
#include "machine/scheduler.h"
#include "machine/video.h"

namespace {

/// Time moves a millisecond per reading, so every pacing wait ends quickly.
class RushingClock final : public PacingClock {
public:
    uint64_t now = 0;
    uint64_t Now() override { return now += 1000; }
    uint64_t Frequency() override { return 1000000; }
    void Sleep(uint32_t) override { now += 1000; }
};

RushingClock s_clock;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 16;
    if (size < kHeader)
        return 0;
    SetPacingClock(&s_clock);
    ResetOptionsToDefaults();
    opt_model = data[0];
    opt_model_type = data[1];
    opt_timing_type = data[2];
    std::memcpy(&opt_emulation_speed, data + 3, sizeof(float));
    opt_snd_sound = data[7] & 1;
    opt_snd_aysound = (data[7] >> 1) & 1;
    opt_aquariusMX = (data[7] >> 2) & 1;
    opt_RTC_on = (data[7] >> 3) & 1;
    g_printerWindowOpen = (data[7] >> 4) & 1;
    g_turboMode = (data[7] >> 5) & 1;
    opt_wav_sound = (data[7] >> 6) & 1;
    g_sampleUnitsPerTstate = 1;
    g_sampleUnitsPerSample = data[8];
    g_keyboardMatrix[data[9] & 7] = data[10];
    // Whatever width a settings file stored, the beam stays inside the built-in buffer.
    g_frameBuffer = g_frameBufferGdi;
    std::memcpy(&g_outputWidth, data + 11, sizeof g_outputWidth);

    g_ramTop = RamTopForModelType(opt_model_type);
    SetFrameTiming();
    BuildRasterTable();
    ResetMachine();
    ReleaseAllKeys();
    InitPacing();
    std::memset(g_systemRom, 0, kSystemRomBytes);
    const size_t program = size - kHeader < kSystemRomBytes ? size - kHeader : kSystemRomBytes;
    std::memcpy(g_systemRom, data + kHeader, program);
    if (size - kHeader > kSystemRomBytes) {
        const size_t rest = size - kHeader - kSystemRomBytes;
        std::memcpy(g_memoryImage + 0x2000, data + kHeader + kSystemRomBytes, rest < 0xE000 ? rest : 0xE000);
    }

    for (int frame = 0; frame < 2; ++frame)
        RunFrame();

    g_outputWidth = kFrameWidth;
    g_printerWindowOpen = 0;
    opt_aquariusMX = opt_RTC_on = 0;
    SetPacingClock(nullptr);
    return 0;
}
