// Tapes made by the tests: WAV byte images of any layout, and a machine whose scheduler
// reaches the deck.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "machine/video.h"
#include "media/tape.h"
#include "support/recording_host.h"

// Builds WAV images in memory, field by field in little-endian order, and sets up a machine to
// play them. MakeWav turns a WavSpec and raw sample bytes into one image, which Insert hands to
// the deck. The machine's state is global, so DeckFixture resets it before each test and on the
// way out ejects the tape and restores the hooks and clock it replaced.
inline void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// The terminating zero is not written, so a chunk name takes exactly four bytes.
inline void PutText(std::vector<uint8_t>& v, const char* s)
{
    for (; *s; ++s)
        v.push_back(static_cast<uint8_t>(*s));
}

struct WavSpec {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 8;
    // Zero is written as given; only a negative value is worked out.
    int32_t byteRate = -1;     // -1: worked out
    int32_t blockAlign = -1;
    // 18 appends two zero bytes after the sixteen standard ones; a value below 16 changes only the
    // declared size.
    uint32_t fmtSize = 16;
};

/// A WAV file: RIFF header, "fmt " (fmtSize bytes), the extra chunks, then "data".
inline std::vector<uint8_t> MakeWav(const WavSpec& s, const std::vector<uint8_t>& samples,
                                    const std::vector<uint8_t>& extraChunks = {})
{
    // 16-bit stereo at 48000 Hz gives 2 * 2 = 4 bytes a frame and 192000 bytes a second.
    const uint32_t align = s.blockAlign >= 0 ? s.blockAlign : s.channels * (s.bits / 8);
    const uint32_t byteRate = s.byteRate >= 0 ? s.byteRate : s.rate * align;
    std::vector<uint8_t> v;
    PutText(v, "RIFF");
    // Holds the place of the RIFF size, known only once everything is appended.
    Put32(v, 0);
    PutText(v, "WAVE");
    PutText(v, "fmt ");
    Put32(v, s.fmtSize);
    Put16(v, s.format);
    Put16(v, s.channels);
    Put32(v, s.rate);
    Put32(v, byteRate);
    Put16(v, align);
    Put16(v, s.bits);
    for (uint32_t i = 16; i < s.fmtSize; ++i)
        v.push_back(0);
    v.insert(v.end(), extraChunks.begin(), extraChunks.end());
    PutText(v, "data");
    Put32(v, static_cast<uint32_t>(samples.size()));
    v.insert(v.end(), samples.begin(), samples.end());
    // The size leaves out "RIFF" and itself: 100 sample bytes after a plain 44-byte header give
    // 136.
    const uint32_t riff = static_cast<uint32_t>(v.size() - 8);
    std::memcpy(v.data() + 4, &riff, 4);   // little-endian host
    return v;
}

/// A pacing clock that is always late, so frames are never waited for.
struct NoWaitClock final : PacingClock {
    uint64_t now = 0;
    // Each reading is 1000 seconds after the last at 1000 ticks a second.
    uint64_t Now() override { return now += 1000000; }
    uint64_t Frequency() override { return 1000; }
    void Sleep(uint32_t) override {}
};

class DeckFixture : public ::testing::Test {
protected:
    RecordingHost host;
    NoWaitClock clock;
    // Copied at construction, before SetUp installs the tape hooks.
    MachineHooks savedHooks = g_machineHooks;

    void SetUp() override
    {
        SetPacingClock(&clock);
        InitTapeHooks();
        ResetOptionsToDefaults();
        opt_snd_sound = 0;
        opt_timing_type = 1;
        opt_auto_load = 0;
        g_turboMode = 1;
        g_paused = 0;
        g_inactive = 0;
        g_typingActive = 0;
        g_basicDebuggerOpen = 0;
        g_basicBreakLatched = 0;
        g_breakpointsArmed = 0;
        g_pcLogEnabled = 0;
        g_cassetteLoaded = 0;
        g_caqImage.clear();
        g_caqPosition = 0;
        g_cassetteOutBit = 0;
        EjectTape();
        g_frameBuffer = g_frameBufferGdi;
        g_outputWidth = kFrameWidth;
        SetFrameTiming();
        BuildRasterTable();
    }

    void TearDown() override
    {
        StopTypedText();
        EjectTape();
        g_cassetteLoaded = 0;
        g_caqImage.clear();
        // The clock is a member of this fixture, so the global pointer must go before it does.
        SetPacingClock(nullptr);
        g_machineHooks = savedHooks;
    }

    // A failed assertion returns from Insert only; the calling test runs on.
    static void Insert(const std::vector<uint8_t>& wav) { ASSERT_EQ(InsertWavTape(wav.data(), wav.size(), "t"), 0); }
};
