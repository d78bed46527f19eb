// The real system ROM at work on tapes: a machine booted from the user's ROM images, BASIC
// programs CSAVEd to CAQ bytes and through the recorder, and CAQ images rendered as sine cycles
// the way other tools write them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "machine/rom_facts.h"
#include "tape_fixture.h"
#include "support/real_roms.h"

namespace fs = std::filesystem;

inline std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

class RomTape : public DeckFixture {
protected:
    fs::path dir;
    uint8_t model = 0;   // 0 Aquarius I, 1 Aquarius II
    const char* systemRom = rom::kSystemRomS2;

    void SetUp() override
    {
        DeckFixture::SetUp();
        const std::string missing = model == 1 ? MissingRealRom({systemRom, rom::kCharRom, rom::kExtBasicRom})
                                               : MissingRealRom({systemRom, rom::kCharRom});
        if (!missing.empty())
            GTEST_SKIP() << "missing " << missing;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');   // parameterised names: one folder
        dir = fs::temp_directory_path() / ("pelloran_romtape_" + std::to_string(::getpid()) + "_" + name);
        fs::create_directories(dir);
        Boot();
    }

    /// Starts the machine from its ROMs and passes the start-up screen.
    void Boot()
    {
        opt_current_rom_dir = kRealRomDir;
        aquarius_rom = systemRom;
        opt_model = model;
        opt_model_type = 2;   // 16K
        ASSERT_EQ(LoadRoms(), 0);
        ResetMachine();
        g_ramTop = RamTopForModelType(opt_model_type);
        for (uint8_t& column : g_keyboardMatrix)
            column = 0xFF;
        StopTypedText();
        // The start-up screen waits for RETURN.
        RunFrames(100);
        Type("\r");
        ASSERT_TRUE(WaitForText("Ok", 200)) << Screen();
    }

    void TearDown() override
    {
        if (!dir.empty())
            fs::remove_all(dir);
        DeckFixture::TearDown();
    }

    static void RunFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            RunFrame();
    }

    /// Types `text` in turbo and runs until the queue is used up.
    static void Type(const std::string& text)
    {
        StartTypedText(text, true);
        for (int i = 0; i < 20 * static_cast<int>(text.size()) + 20 && g_typingActive; ++i)
            RunFrame();
    }

    static std::string Row(int r)
    {
        std::string s;
        for (int c = 0; c < 40; ++c) {
            const uint8_t ch = g_memoryImage[0x3000 + 40 * r + c];
            s += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : ' ';
        }
        return s;
    }

    static std::string Screen()
    {
        std::string s;
        for (int r = 0; r < 25; ++r)
            s += Row(r) + "\n";
        return s;
    }

    /// Runs frames until the last row of text (the cursor not counted) is `text`.
    static bool WaitForText(const std::string& text, int maxFrames)
    {
        for (int i = 0; i < maxFrames; ++i) {
            RunFrame();
            if (g_typingActive)
                continue;
            if (LastPrompt() == text)
                return true;
        }
        return false;
    }

    /// The text of the last non-blank row above the cursor's row, trimmed.
    static std::string LastPrompt()
    {
        for (int r = 24; r >= 1; --r) {
            std::string s = Row(r);
            const size_t end = s.find_last_not_of(' ');
            if (end == std::string::npos)
                continue;
            s.resize(end + 1);
            const size_t start = s.find_first_not_of(' ');
            s = s.substr(start);
            if (s.size() <= 1)   // the cursor
                continue;
            return s;
        }
        return {};
    }

    static uint16_t Word(uint16_t at) { return static_cast<uint16_t>(g_memoryImage[at] | (g_memoryImage[at + 1] << 8)); }

    /// The program text from TXTTAB up to VARTAB.
    static std::vector<uint8_t> ProgramBytes()
    {
        const uint16_t start = Word(rom::kTxttab), end = Word(rom::kVartab);
        if (end <= start)
            return {};
        return std::vector<uint8_t>(g_memoryImage + start, g_memoryImage + end);
    }
};

// The program every test saves and loads.
inline const char* const kProgram = "10 PRINT \"HELLO\"\r20 FOR I=1 TO 3:PRINT I*7:NEXT\r30 GOTO 10\r";

class RomRoundTrip : public RomTape {
protected:
    std::vector<uint8_t> savedBytes;
    std::vector<std::string> savedList;

    void SetUp() override
    {
        RomTape::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Type(kProgram);
        savedBytes = ProgramBytes();
        ASSERT_GT(savedBytes.size(), 20u);
        savedList = ListRows();
    }

    /// LIST on a cleared screen: the rows that show the program.
    std::vector<std::string> ListRows()
    {
        Type("LIST\r");
        EXPECT_TRUE(WaitForText("Ok", 100));
        std::vector<std::string> rows;
        int listAt = -1;
        for (int r = 24; r >= 0 && listAt < 0; --r)
            if (Row(r).rfind(" LIST", 0) == 0)
                listAt = r;
        for (int r = listAt + 1; r < 25 && listAt >= 0; ++r) {
            if (Row(r).rfind(" Ok", 0) == 0)
                break;
            rows.push_back(Row(r));
        }
        return rows;
    }

    void New()
    {
        Type("NEW\r");
        ASSERT_TRUE(WaitForText("Ok", 100));
        ASSERT_TRUE(ProgramBytes().size() <= 2) << "NEW leaves no program";
    }

    void ExpectProgramBack(const char* from)
    {
        SCOPED_TRACE(from);
        // CLOAD also keeps the zeros of the tape's trailer before the variables.
        const std::vector<uint8_t> now = ProgramBytes();
        ASSERT_GE(now.size(), savedBytes.size());
        EXPECT_TRUE(std::equal(savedBytes.begin(), savedBytes.end(), now.begin()));
        EXPECT_TRUE(std::all_of(now.begin() + savedBytes.size(), now.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(ListRows(), savedList);
    }

    /// Presses RETURN for CSAVE's prompt and steps until its "Ok", keeping each byte the
    /// patched tape writer puts out.
    std::vector<uint8_t> CsaveCapturingBytes(const std::string& name = "A")
    {
        Type("CSAVE \"" + name + "\"\r");
        RunFrames(10);
        std::vector<uint8_t> bytes;
        PressTypedChar('\r');
        const uint16_t afterOut = rom::kTapeBytePatch[1].address + 2;
        for (uint64_t t = 0; t < 20ull * 3579545;) {
            const uint32_t before = g_tstate;
            StepEmulation();
            t += g_tstate - before;
            if (t > 400000)
                ReleaseAllKeys();
            if (g_z80Regs.PC == afterOut)
                bytes.push_back(g_z80Regs.AF.b.h);
            if (g_tstate >= g_tstatesPerFrame) {
                g_tstate -= g_tstatesPerFrame;
                g_videoTstate = g_tstate;
                if (t > 600000 && LastPrompt() == "Ok")
                    break;
            }
        }
        return bytes;
    }

    void LoadWav(const std::vector<uint8_t>& file)
    {
        opt_auto_load = 1;
        ASSERT_EQ(InsertWavTape(file.data(), file.size(), "rec"), 0);
        ASSERT_TRUE(WaitForText("Ok", 50 * 120)) << Screen();
        EXPECT_GT(g_tapePosition, 0u);
    }
};

enum class Channels { Mono, Stereo, LeftOnly, RightOnly };

struct RenderCase {
    uint16_t bits;
    uint32_t rate;
    Channels channels;
    double gainDb;
};

inline std::string Describe(const RenderCase& c)
{
    static const char* const kChannels[] = {"mono", "stereo", "stereo, left only", "stereo, right only"};
    return std::to_string(c.bits) + "-bit " + std::to_string(c.rate) + " Hz " +
           kChannels[static_cast<int>(c.channels)] + " at " + std::to_string(static_cast<int>(c.gainDb)) + " dB";
}

/// A CAQ image as other tools render it: every byte a start bit 0, its eight bits from bit 7
/// down and two stop bits 1; every bit two sine cycles, 1,800 Hz for 1 and 900 Hz for 0, each
/// cycle positive half first; half a second of silence at each end.
inline std::vector<uint8_t> RenderCaq(const std::vector<uint8_t>& caq, const RenderCase& c)
{
    const double kPi = 3.14159265358979323846;
    const double full = c.bits == 16 ? 32767.0 : 127.0;
    const double amplitude = full * std::pow(10.0, c.gainDb / 20.0);
    const uint16_t channels = c.channels == Channels::Mono ? 1 : 2;
    std::vector<uint8_t> samples;
    auto put = [&](int value) {
        if (c.bits == 16)
            Put16(samples, static_cast<uint16_t>(static_cast<int16_t>(value)));
        else
            samples.push_back(static_cast<uint8_t>(128 + value));
    };
    auto frame = [&](int value) {
        switch (c.channels) {
        case Channels::Mono: put(value); break;
        case Channels::Stereo: put(value); put(value); break;
        case Channels::LeftOnly: put(value); put(0); break;
        case Channels::RightOnly: put(0); put(value); break;
        }
    };
    const auto silence = static_cast<uint64_t>(c.rate / 2);
    for (uint64_t n = 0; n < silence; ++n)
        frame(0);
    // Bits are laid on a continuous time line, so the sample rate needs no whole number of
    // samples per cycle.
    double start = 0.0;
    uint64_t n = 0;
    auto bit = [&](int value) {
        const double hz = value ? 1800.0 : 900.0;
        const double end = start + 2.0 / hz;
        for (; static_cast<double>(n) / c.rate < end; ++n)
            frame(static_cast<int>(std::lround(amplitude * std::sin(2 * kPi * hz * (static_cast<double>(n) / c.rate - start)))));
        start = end;
    };
    for (const uint8_t byte : caq) {
        bit(0);
        for (int b = 7; b >= 0; --b)
            bit((byte >> b) & 1);
        bit(1);
        bit(1);
    }
    for (uint64_t i = 0; i < silence; ++i)
        frame(0);
    return MakeWav({.channels = channels, .rate = c.rate, .bits = c.bits}, samples);
}

/// The test name of a model parameter: 0 Aquarius I, 1 Aquarius II.
inline std::string ModelName(const ::testing::TestParamInfo<uint8_t>& info)
{
    return info.param ? "AquariusII" : "AquariusI";
}
