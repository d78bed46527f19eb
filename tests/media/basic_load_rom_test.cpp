// A BASIC text loaded into the real firmware (skipped without the ROM images) by every road and
// at every moment: before BASIC has started it waits and goes in once BASIC has; it goes where
// the running ROM keeps its program; and BASIC's own pointers stay sound behind it, so that
// LIST, RUN, variables and typed lines work on it as on a program BASIC loaded itself.
#include "media_fixture.h"

#include "frontend/machine_commands.h"
#include "machine/restart.h"
#include "machine/rom_facts.h"
#include "machine/video.h"
#include "media/basic_text.h"
#include "support/real_roms.h"

namespace {

struct BasicRom {
    const char* name;
    uint8_t model;
    const char* systemRom;
    uint16_t txttab;   // where this ROM's start puts the program
};

const BasicRom kBasicRoms[] = {
    {"Series1RomAquariusI", 0, rom::kSystemRomS1, rom::kProgramTextS1Rom},
    {"Series2RomAquariusI", 0, rom::kSystemRomS2, rom::kProgramTextS1},
    {"AquariusII", 1, rom::kSystemRomS2, rom::kProgramTextS2},
};

/// Frames never wait: typing that is not in turbo runs as fast as the test.
struct NoWaitClock final : PacingClock {
    uint64_t now = 0;
    uint64_t Now() override { return now += 1000000; }
    uint64_t Frequency() override { return 1000; }
    void Sleep(uint32_t) override {}
};

class BasicLoadOnRom : public MediaFixture, public ::testing::WithParamInterface<BasicRom> {
protected:
    NoWaitClock clock;

    void SetUp() override
    {
        MediaFixture::SetUp();
        const BasicRom& r = GetParam();
        const std::string missing = r.model == 1 ? MissingRealRom({r.systemRom, rom::kCharRom, rom::kExtBasicRom})
                                                 : MissingRealRom({r.systemRom, rom::kCharRom});
        if (!missing.empty())
            GTEST_SKIP() << "missing " << missing;
        SetPacingClock(&clock);
        opt_pc_keyb = 0;
        ForgetPcKeys();
        PowerOn();
    }
    void TearDown() override
    {
        StopTypedText();
        ForgetPcKeys();
        SetPacingClock(nullptr);
        MediaFixture::TearDown();
    }
    /// The machine as the program starts it (16K), just reset: the start screen is next.
    void PowerOn()
    {
        opt_current_rom_dir = kRealRomDir;
        aquarius_rom = GetParam().systemRom;
        opt_model = GetParam().model;
        opt_model_type = 2;
        g_ramTop = RamTopForModelType(opt_model_type);
        RestartEmulatedMachine();
        g_paused = g_inactive = 0;
        g_frameBuffer = g_frameBufferGdi;
        g_outputWidth = kFrameWidth;
        g_turboMode = 1;
    }
    /// RETURN on the start screen by the PC keyboard, and BASIC's start (its memory test).
    static void PressReturnKey()
    {
        PressPcKey(13);
        Frames(3);
        ReleasePcKey(13);
        Frames(150);
    }
    /// The same by typed text.
    static void TypeReturn()
    {
        Type("\r");
        Frames(150);
    }
    void StartBasic()
    {
        Frames(100);
        TypeReturn();
        ASSERT_EQ(Word(rom::kTxttab), GetParam().txttab) << ScreenText();
    }
    static std::string ScreenText()
    {
        std::string s;
        for (uint32_t row = 0; row < 25; ++row)
            s += std::string(reinterpret_cast<const char*>(g_memoryImage + 0x3000 + row * 40), 40) + "\n";
        return s;
    }
    static bool ScreenHas(const std::string& text) { return ScreenText().find(text) != std::string::npos; }
    /// BASIC clears its screen (CHR$(11)), so that what is looked for next is new output.
    static void ClearScreen() { Type("?CHR$(11)\r"); }
    /// The program `text` as BASIC stores it from this ROM's TXTTAB.
    std::vector<uint8_t> Expected(const std::string& text) const
    {
        const BasicProgramImage image = TokeniseBasicText(text, GetParam().model, false);
        std::vector<uint8_t> bytes = image.bytes;
        const int shift = GetParam().txttab - image.start;
        for (size_t at = 0; bytes[at] | bytes[at + 1];) {
            const size_t link = (bytes[at] | bytes[at + 1] << 8) + shift;
            bytes[at] = static_cast<uint8_t>(link);
            bytes[at + 1] = static_cast<uint8_t>(link >> 8);
            at = link - GetParam().txttab;
        }
        return bytes;
    }
};

const std::string kShortProgram = "10 PRINT \"LOADED\";6*7\n20 FOR I=1 TO 3:PRINT I*11;:NEXT\n30 END\n";

// A 30-line program of numbers, strings, an array and DATA, ending in its own checks.
std::string ThirtyLines()
{
    std::string text = "10 REM THIRTY LINES\n20 DIM D(10)\n30 FOR I=1 TO 10\n40 READ D(I)\n50 NEXT I\n"
                       "60 S=0\n70 FOR I=1 TO 10:S=S+D(I):NEXT I\n80 N$=\"SUM\"\n";
    for (int line = 90; line <= 270; line += 10)
        text += std::to_string(line) + " X" + std::to_string(line) + "=" + std::to_string(line / 10) + "\n";
    text += "280 DATA 1,2,3,4,5,6,7,8,9,10\n290 M$=N$+\"!\"\n300 PRINT M$;S;X270\n";
    return text;
}

// ---- Before BASIC has started ------------------------------------------------------------------

enum class Road { CommandLine, StartScreen, SecondText, OtherFileAfter, SoftResets, ReloadAtPrompt, HardReset };

struct EarlyLoad {
    const char* name;
    Road road;
    bool lands;
};

const EarlyLoad kEarlyLoads[] = {
    // The command line loads its file as the machine starts, before a frame has run.
    {"command line, RETURN by the keyboard", Road::CommandLine, true},
    {"drop or paste on the start screen, RETURN typed", Road::StartScreen, true},
    {"a second text on the start screen takes the first one's place", Road::SecondText, true},
    // The load buffer goes to the next file; the waiting program is a copy of its own.
    {"a tape image loaded after it", Road::OtherFileAfter, true},
    // F1 goes back to the start screen with memory kept: the text still lands after it.
    {"loaded between two soft resets", Road::SoftResets, true},
    // F3 resets the processor and loads the last file again in one go.
    {"F3 at BASIC's prompt", Road::ReloadAtPrompt, true},
    // A hard reset clears memory, and with it the program that waited.
    {"hard reset on the start screen drops it", Road::HardReset, false},
};

class BasicLoadBeforeStart : public BasicLoadOnRom {
protected:
    void Load(Road road, const std::string& path)
    {
        switch (road) {
        case Road::CommandLine:
            ASSERT_EQ(LoadFile(path), 0);
            Frames(100);
            PressReturnKey();
            break;
        case Road::StartScreen:
            Frames(100);
            ASSERT_EQ(LoadBasicText(kShortProgram), 0);
            EXPECT_NE(LastBox().find("FILE LOADED"), std::string::npos) << LastBox();
            TypeReturn();
            break;
        case Road::SecondText:
            Frames(100);
            ASSERT_EQ(LoadBasicText("10 PRINT \"FIRST\"\n20 PRINT \"FIRST AGAIN\"\n30 REM LONGER THAN THE SECOND\n"), 0);
            Frames(20);
            ASSERT_EQ(LoadBasicText(kShortProgram), 0);
            TypeReturn();
            break;
        case Road::OtherFileAfter:
            ASSERT_EQ(LoadFile(path), 0);
            opt_auto_load = 0;
            ASSERT_EQ(LoadFile(WriteFile("other.caq", std::vector<uint8_t>(600, 0x5A))), 0);
            Frames(100);
            TypeReturn();
            break;
        case Road::SoftResets:
            StartBasic();
            SoftReset();
            Frames(100);
            ASSERT_EQ(LoadBasicText(kShortProgram), 0);
            SoftReset();
            Frames(100);
            TypeReturn();
            break;
        case Road::ReloadAtPrompt:
            StartBasic();
            ASSERT_EQ(LoadFile(path), 0);
            ASSERT_TRUE(ReloadLastFile());
            Frames(100);
            TypeReturn();
            break;
        case Road::HardReset:
            Frames(100);
            ASSERT_EQ(LoadBasicText(kShortProgram), 0);
            HardReset();
            Frames(100);
            TypeReturn();
            break;
        }
    }
    void CheckLands(bool lands)
    {
        if (!lands) {
            EXPECT_EQ(Word(GetParam().txttab), 0) << "an empty program";
            return;
        }
        EXPECT_EQ(StoredProgram(), Expected(kShortProgram));
        Type("LIST\r");
        EXPECT_TRUE(ScreenHas("10 PRINT \"LOADED\";6*7")) << ScreenText();
        EXPECT_TRUE(ScreenHas("20 FOR I=1 TO 3:PRINT I*11;:NEXT"));
        EXPECT_TRUE(ScreenHas("30 END"));
        Type("RUN\r");
        EXPECT_TRUE(ScreenHas("LOADED 42")) << ScreenText();
        EXPECT_TRUE(ScreenHas(" 11 22 33 ")) << ScreenText();
    }
};

TEST_P(BasicLoadBeforeStart, WaitsForBasicAndThenListsAndRuns)
{
    const std::string path = WriteText("prog.bas", kShortProgram);
    for (const EarlyLoad& load : kEarlyLoads) {
        SCOPED_TRACE(load.name);
        PowerOn();
        Load(load.road, path);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Word(rom::kTxttab), GetParam().txttab) << ScreenText();
        CheckLands(load.lands);
    }
}

INSTANTIATE_TEST_SUITE_P(Roms, BasicLoadBeforeStart, ::testing::ValuesIn(kBasicRoms),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- After BASIC has started ---------------------------------------------------------------------

class BasicLoadAfterStart : public BasicLoadOnRom {};

// The first direct-mode variable after a load makes room for itself by moving memory up to the
// end of the arrays: that end must stand behind the program.
TEST_P(BasicLoadAfterStart, VariablesAndLinesTypedAroundRunKeepTheProgram)
{
    const std::string program = ThirtyLines();
    const std::vector<uint8_t> stored = Expected(program);
    const auto checkVariables = [&](const char* when, const std::string& a, const std::string& b) {
        SCOPED_TRACE(when);
        ClearScreen();
        Type("A=" + a + "\rB$=\"" + b + "\"\rDIM C(20)\rPRINT A;B$;C(3)\r");
        EXPECT_TRUE(ScreenHas(" " + a + b + " 0 ")) << ScreenText();
        EXPECT_EQ(StoredProgram(), stored) << ScreenText();
        Type("LIST 280\r");
        EXPECT_TRUE(ScreenHas("280 DATA 1,2,3,4,5,6,7,8,9,10")) << ScreenText();
        EXPECT_TRUE(ScreenHas("290 M$=N$+\"!\"")) << ScreenText();
        EXPECT_TRUE(ScreenHas("300 PRINT M$;S;X270")) << ScreenText();
    };
    for (bool beforeStart : {true, false}) {
        SCOPED_TRACE(beforeStart ? "loaded on the start screen" : "loaded at BASIC's prompt");
        PowerOn();
        if (beforeStart) {
            Frames(100);
            ASSERT_EQ(LoadBasicText(program), 0);
            TypeReturn();
        } else {
            StartBasic();
            ASSERT_EQ(LoadBasicText(program), 0);
        }
        checkVariables("before RUN", "5", "XY");
        ClearScreen();
        Type("RUN\r");
        EXPECT_TRUE(ScreenHas("SUM! 55 27 ")) << ScreenText();
        checkVariables("after RUN", "6", "ZW");
        // A line typed into the loaded program goes in among its lines and runs with them.
        ClearScreen();
        Type("295 PRINT \"TYPED\";X90\rRUN\r");
        EXPECT_TRUE(ScreenHas("TYPED 9 ")) << ScreenText();
        EXPECT_TRUE(ScreenHas("SUM! 55 27 ")) << ScreenText();
    }
}

// What a new program inherits from the last one run: READ starts at its own first DATA, and
// CONT cannot go on inside it.
TEST_P(BasicLoadAfterStart, ANewProgramReadsItsOwnDataAndCannotBeContinued)
{
    StartBasic();
    ASSERT_EQ(LoadBasicText("10 DATA 11,12,13,14\n20 READ A,B,C\n30 STOP\n40 PRINT \"CONTINUED\"\n"), 0);
    Type("RUN\r");
    ASSERT_TRUE(ScreenHas("Break in 30")) << ScreenText();
    ASSERT_EQ(LoadBasicText("10 DATA 77,88\n20 PRINT \"NEW\"\n"), 0);
    ClearScreen();
    Type("CONT\r");
    EXPECT_TRUE(ScreenHas("?CN Error")) << ScreenText();
    EXPECT_FALSE(ScreenHas("CONTINUED"));
    Type("READ X:PRINT X\r");
    EXPECT_TRUE(ScreenHas(" 77 ")) << ScreenText();
    EXPECT_EQ(StoredProgram(), Expected("10 DATA 77,88\n20 PRINT \"NEW\"\n"));
}

INSTANTIATE_TEST_SUITE_P(Roms, BasicLoadAfterStart, ::testing::ValuesIn(kBasicRoms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
