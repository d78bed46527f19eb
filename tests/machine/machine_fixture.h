// A machine set up without ROM files: a synthetic character ROM, a system ROM the test fills,
// factory options, PAL timing, no sound, no pacing, and the recording host and hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/options.h"
#include "machine/ay.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "machine/video.h"
#include "machine/z80_aquarius.h"
#include "support/recording_host.h"

/// Glyph row r of character c: varied enough that every dot position is exercised.
inline uint8_t SyntheticGlyphRow(unsigned c, unsigned r)
{
    return static_cast<uint8_t>((c * 37u) ^ (r * 0x29u) ^ (c >> 3));
}

class MachineFixture : public ::testing::Test {
protected:
    RecordingHost host;
    HookRecorder hooks;

    void SetUp() override
    {
        SetHost(&host);
        ResetOptionsToDefaults();
        opt_snd_sound = 0;
        opt_timing_type = 1;
        g_turboMode = 1;
        g_paused = 0;
        g_inactive = 0;
        g_typingActive = 0;
        DiscardTypedText();
        g_basicDebuggerOpen = 0;
        g_basicStepRequest = 0;
        g_basicBreakLatched = 0;
        g_breakpointsArmed = 0;
        g_pcLogEnabled = 0;
        g_tapeLoaded = g_tapePlaying = g_tapeRecording = g_tapeRecordArmed = 0;
        g_screenKeyboardActive = 0;
        g_frameDivider = 0;
        g_framesThisSecond = 0;
        g_frameBuffer = g_frameBufferGdi;
        g_outputWidth = kFrameWidth;
        for (unsigned c = 0; c < 256; ++c)
            for (unsigned r = 0; r < 8; ++r)
                g_charRom[c * 8 + r] = SyntheticGlyphRow(c, r);
        std::memset(g_systemRom, 0, kSystemRomBytes);  // all NOPs
        ResetMachine();
        g_ramTop = RamTopForModelType(opt_model_type);
        for (uint8_t& column : g_keyboardMatrix)
            column = 0xFF;
        SetFrameTiming();
        BuildRasterTable();
        g_videoTstate = 0;
        g_vsync = 0;
    }

    void TearDown() override
    {
        SetHost(nullptr);
        SetPacingClock(nullptr);
    }

    /// Whether the Z80 core really executes (it may still be a placeholder): LD A,0x12 must load
    /// A in 7 T-states. Leaves the machine reset.
    bool CoreExecutes()
    {
        LoadProgram({0x3E, 0x12});  // LD A,0x12
        g_tstate = 0;
        ExecuteInstruction();
        const bool real = g_z80Regs.AF.b.h == 0x12 && g_tstate == 7;
        ResetMachine();
        std::memset(g_systemRom, 0, kSystemRomBytes);
        return real;
    }

    /// Puts a program at address 0 of the system ROM.
    void LoadProgram(const std::vector<uint8_t>& bytes)
    {
        std::memcpy(g_systemRom, bytes.data(), bytes.size());
    }

    static uint32_t Pixel(uint32_t x, uint32_t y) { return g_frameBuffer[y * g_outputWidth + x]; }
};

/// The whole 352 x 232 picture worked out pixel by pixel from memory, independently of the
/// beam's timing: what the frame buffer must hold after a frame with unchanging memory.
inline uint32_t ReferencePixel(uint32_t x, uint32_t y)
{
    const uint8_t* image = g_memoryImage;
    unsigned c, k;
    if (y < 16 || y >= 216 || x < 16 || x >= 336) {
        c = image[0x3000];
        k = image[0x3400];
    } else {
        const unsigned index = ((y - 16) / 8) * 40 + (x - 16) / 8;
        c = image[0x3000 + index];
        k = image[0x3400 + index];
    }
    const bool dot = (g_charRom[c * 8 + (y % 8)] >> (7 - (x % 8))) & 1;
    return g_palette[dot ? (k >> 4) : (k & 0x0F)];
}
