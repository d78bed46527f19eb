// Against the real firmware (skipped without the ROM images): a program typed into BASIC
// through the key queue and the same text loaded by the tokeniser give the same stored bytes.
#include "media_fixture.h"

#include <cctype>

#include "assembler/asm_test_support.h"
#include "machine/restart.h"
#include "machine/rom_facts.h"
#include "machine/video.h"
#include "media/basic_text.h"
#include "support/real_roms.h"

namespace {

const std::string& kRomDir = kRealRomDir;

class RealRom : public MediaFixture {
protected:
    void Boot(uint8_t model)
    {
        if (const std::string missing = MissingRealRom({rom::kSystemRomS2, rom::kCharRom, rom::kExtBasicRom});
            !missing.empty())
            GTEST_SKIP() << "missing " << missing;
        opt_current_rom_dir = kRomDir;
        aquarius_rom = rom::kSystemRomS2;
        opt_model = model;
        ASSERT_EQ(LoadRoms(), 0);
        ResetMachine();
        g_ramTop = RamTopForModelType(opt_model_type);
        ReleaseAllKeys();
        g_turboMode = 1;
        g_paused = g_inactive = 0;
        g_frameBuffer = g_frameBufferGdi;
        g_outputWidth = kFrameWidth;
        SetFrameTiming();
        BuildRasterTable();
        Frames(150);
        Type("\r");   // past the start screen
        Frames(100);
    }
    /// Assembles a DEFCART source into memory as the editor's cartridge build does and writes
    /// the 8 KB image to a file; empty when the source has an error.
    std::string AssembleCartridge(const std::string& source, const std::string& fileName)
    {
        asmtest::MemoryFiles files;
        asmtest::RecordingPane pane;
        asmtest::FixedClock clock;
        asmtest::TestEditor editor;
        ResetMemoryMap();
        g_ramTop = 0xFFFF;
        SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, &files});
        editor.document = source;
        AssembleSource();
        SetAsmEnvironment(AsmEnvironment{});
        if (!g_asmState || g_asmState->firstError) {
            ADD_FAILURE() << pane.text;
            return {};
        }
        return WriteFile(fileName, Memory(0xE000, 0x2000));
    }
    static std::string ScreenText()
    {
        std::string s;
        for (uint32_t a = 0x3000; a < 0x3000 + 1000; ++a)
            s += static_cast<char>(g_memoryImage[a]);
        return s;
    }
};

// Lines in ascending order, as BASIC keeps them; upper case, since the typed keys give upper case.
const std::string kProgram =
    "10 PRINT \"HELLO, WORLD\";:? X\r"
    "20 A=B+1:IF A>=2 THEN CONT\r"
    "30 LLIST:X=POINT(1,2):SCORE=3\r"
    "40 REM PRINT IS HERE: GOTO\r"
    "50 DATA PRINT,TO,\"A:B\":PRINT\r"
    "60 FOR I=1TO9STEP-2:NEXT I\r"
    "70 PRINT CHR$(65)+LEFT$(A$,2);\"\"\r"
    "80 GOTO 10:GOSUB 20:ON X GOTO 10,20\r"
    "90 A$=INKEY$:PRINT TAB(3);SPC(2);INT(1.5)\r";

// Return ends a line at the keyboard, a line feed ends it in a text file; otherwise both routes
// get the same characters.
std::string AsText(std::string program)
{
    for (char& c : program)
        if (c == '\r')
            c = '\n';
    return program;
}

}  // namespace

TEST_F(RealRom, TypedAndLoadedProgramsAreTheSameBytes)
{
    for (uint8_t model : {0, 1}) {
        SCOPED_TRACE(model ? "Aquarius II" : "Aquarius I");
        Boot(model);
        if (IsSkipped())
            return;
        EXPECT_EQ(Word(rom::kTxttab), model ? rom::kProgramTextS2 : rom::kProgramTextS1);
        Type(kProgram);
        const std::vector<uint8_t> typed = StoredProgram();
        // Makes sure that typing really stored a program, and prints the screen if BASIC did not
        // take it.
        ASSERT_GT(typed.size(), 100u) << ScreenText();
        // The load replaces the typed program in memory, which is why the typed bytes were copied
        // first.
        ASSERT_EQ(LoadBasicText(AsText(kProgram)), 0);
        EXPECT_EQ(StoredProgram(), typed);
    }
}

TEST_F(RealRom, ExtendedKeywordTokensAreTheExtensionRomsOwn)
{
    Boot(1);
    if (IsSkipped())
        return;
    Type("10 A=1XOR2:EDIT:LOCATE 1,1:MENU:CLS\r20 LINE:CIRCLE:GET:PUT:DRAW\r");
    const std::vector<uint8_t> typed = StoredProgram();
    ASSERT_GT(typed.size(), 30u) << ScreenText();
    // Two bytes of link and two of line number come first, then A, the = token and 1 at offsets 4
    // to 6, so XOR is at 7.
    EXPECT_EQ(typed[7], 0xCF) << "XOR " << ::testing::PrintToString(typed);
    ASSERT_EQ(LoadBasicText("10 A=1XOR2:EDIT:LOCATE 1,1:MENU:CLS\n20 LINE:CIRCLE:GET:PUT:DRAW\n"), 0);
    EXPECT_EQ(StoredProgram(), typed);
}

TEST_F(RealRom, ListShowsTheLoadedProgramAndRunRunsIt)
{
    Boot(0);
    if (IsSkipped())
        return;
    ASSERT_EQ(LoadBasicText("10 PRINT \"LOADED\";6*7\n20 END\n"), 0);
    Type("LIST\r");
    EXPECT_NE(ScreenText().find("10 PRINT \"LOADED\";6*7"), std::string::npos) << ScreenText();
    EXPECT_NE(ScreenText().find("20 END"), std::string::npos);
    Type("RUN\r");
    // PRINT puts a space before a positive number, hence the gap before 42.
    EXPECT_NE(ScreenText().find("LOADED 42"), std::string::npos) << ScreenText();
}

TEST_F(RealRom, CartridgesBuiltWithDefcartPassTheRomsCheckAndStart)
{
    for (const char* defcart : {"\tDEFCART \"GAME\"", "\tDEFCART \"GAME\",7"}) {
        SCOPED_TRACE(defcart);
        const std::string path = AssembleCartridge(
            std::string(defcart) +
                "\r\n\tLD HL,#3029\r\n\tLD (HL),'O'\r\n\tINC HL\r\n\tLD (HL),'K'\r\nLOOP\tJR LOOP\r\n\tEND\r\n",
            "game.rom");
        ASSERT_FALSE(path.empty());

        Boot(0);
        if (IsSkipped())
            return;
        ASSERT_EQ(LoadFile(path), 0);
        g_z80Regs.PC = 0;   // as F3 does
        Frames(200);
        EXPECT_EQ(g_memoryImage[0x3029], 'O') << ScreenText();
        EXPECT_EQ(g_memoryImage[0x302A], 'K');
        EXPECT_GE(g_z80Regs.PC, 0xE010) << "running in the cartridge";
    }
}

// A cartridge that HALTs stops there for good, as the machine raises no interrupt: what it
// wrote before stays on the screen, what follows the HALT never runs.
TEST_F(RealRom, CartridgeThatHaltsStaysHalted)
{
    const std::string path = AssembleCartridge("\tDEFCART \"GAME\"\r\n\tLD HL,#3029\r\n\tLD (HL),'A'\r\nSTOP\tHALT\r\n"
                                               "\tINC HL\r\n\tLD (HL),'B'\r\nLOOP\tJR LOOP\r\n\tEND\r\n",
                                               "halt.rom");
    ASSERT_FALSE(path.empty());

    Boot(0);
    if (IsSkipped())
        return;
    ASSERT_EQ(LoadFile(path), 0);
    g_z80Regs.PC = 0;   // as F3 does
    Frames(200);
    EXPECT_EQ(g_memoryImage[0x3029], 'A') << ScreenText();
    EXPECT_NE(g_memoryImage[0x302A], 'B') << "ran on past the HALT";
    EXPECT_EQ(g_z80Regs.halted, 1);
    EXPECT_GE(g_z80Regs.PC, 0xE010);
    EXPECT_EQ(g_memPages[g_z80Regs.PC >> 13][g_z80Regs.PC & 0x1FFF], 0x76) << "PC stays on the HALT";
    const uint32_t tstate = g_tstate;
    const uint8_t r = g_z80Regs.R;
    StepEmulation();
    EXPECT_EQ(g_tstate - tstate, 4u);
    EXPECT_EQ(g_z80Regs.R, static_cast<uint8_t>(r + 1));
}

// ---- Typed text and keys against the real ROM ------------------------------------------------

namespace {

/// Frames never wait: typing that is not in turbo runs as fast as the test.
struct NoWaitClock final : PacingClock {
    uint64_t now = 0;
    uint64_t Now() override { return now += 1000000; }
    uint64_t Frequency() override { return 1000; }
    void Sleep(uint32_t) override {}
};

class RealRomKeys : public RealRom {
protected:
    NoWaitClock clock;
    void SetUp() override
    {
        RealRom::SetUp();
        SetPacingClock(&clock);
        opt_pc_keyb = 0;
        ForgetPcKeys();
    }
    void TearDown() override
    {
        StopTypedText();
        ForgetPcKeys();
        SetPacingClock(nullptr);
        RealRom::TearDown();
    }
    /// The machine as the program starts it: the options' ROMs and expansion, just reset.
    bool PowerOn(uint8_t model, uint8_t modelType)
    {
        if (const std::string missing = MissingRealRom({rom::kSystemRomS2, rom::kCharRom, rom::kExtBasicRom});
            !missing.empty()) {
            skipped = missing;
            return false;
        }
        opt_current_rom_dir = kRomDir;
        aquarius_rom = rom::kSystemRomS2;
        opt_model = model;
        opt_model_type = modelType;
        g_ramTop = RamTopForModelType(modelType);   // as the settings file sets it
        RestartEmulatedMachine();
        g_paused = g_inactive = 0;
        g_frameBuffer = g_frameBufferGdi;
        g_outputWidth = kFrameWidth;
        return true;
    }
    bool ScreenHas(const std::string& text) const { return ScreenText().find(text) != std::string::npos; }
    std::string skipped;
};

/// A CAQ image of "10 PRINT 42" named PROG, stored from `txttab`.
std::vector<uint8_t> CaqImage(uint16_t txttab)
{
    std::vector<uint8_t> caq;
    const auto sync = [&caq] {
        caq.insert(caq.end(), 12, 0xFF);
        caq.push_back(0x00);
    };
    sync();
    for (char c : std::string("PROG  "))
        caq.push_back(static_cast<uint8_t>(c));
    sync();
    const uint16_t next = static_cast<uint16_t>(txttab + 10);
    const uint8_t line[] = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8), 10, 0, 0x95, ' ', '4', '2', 0, 0, 0};
    caq.insert(caq.end(), line, line + sizeof line);
    caq.insert(caq.end(), 15, 0x00);
    return caq;
}

}  // namespace

TEST_F(RealRomKeys, TypedListingKeepsEveryLineAfterOneTooLongForTheEditor)
{
    // Twelve lines, two of them longer than the editor's 72 characters: it keeps the first 72
    // and beeps at each further key, and every line after them must still arrive.
    const auto longLine = [](int number, size_t length) {
        std::string line = std::to_string(number) + " PRINT \"";
        for (size_t i = 0; line.size() < length - 1; ++i)
            line += "ABCDEFGHIJKLMNOPQRSTUVWYZ0123456789"[i % 35];
        return line + "\"";
    };
    std::string typed, expected;
    for (int n = 10; n <= 120; n += 10) {
        const std::string line = n == 20 ? longLine(n, 155) : n == 70 ? longLine(n, 162) : std::to_string(n) + " PRINT " + std::to_string(n * 7);
        typed += line + "\r";
        expected += line.substr(0, 72) + "\n";
    }
    for (uint8_t model : {0, 1}) {
        SCOPED_TRACE(model ? "Aquarius II" : "Aquarius I");
        Boot(model);
        if (IsSkipped())
            return;
        Type(typed);
        const std::vector<uint8_t> stored = StoredProgram();
        ASSERT_EQ(LoadBasicText(expected), 0);
        EXPECT_EQ(stored, StoredProgram()) << ScreenText();
    }
}

TEST_F(RealRomKeys, AutoLoadFromTheCommandLineReachesFoundWithEveryExpansion)
{
    const std::pair<uint8_t, const char*> expansions[] = {{0, "0K"}, {1, "4K"}, {2, "16K"}, {3, "32K"}};
    for (uint8_t model : {0, 1}) {
        for (const auto& [modelType, name] : expansions) {
            SCOPED_TRACE(std::string(model ? "Aquarius II " : "Aquarius I ") + name);
            if (!PowerOn(model, modelType))
                GTEST_SKIP() << "missing " << skipped;
            opt_auto_load = 1;
            const std::string caq = WriteFile("prog.caq", CaqImage(model ? rom::kProgramTextS2 : rom::kProgramTextS1));
            ASSERT_EQ(LoadFile(caq), 0);   // as the command line loads it, right after the start
            ASSERT_TRUE(g_typingActive);
            int frames = 0;
            for (; frames < 3000 && !ScreenHas("Found: PROG"); ++frames)
                RunFrame();
            EXPECT_TRUE(ScreenHas("Found: PROG")) << ScreenText();
            for (int i = 0; i < 3000 && g_typingActive; ++i)
                RunFrame();
            Frames(100);
            EXPECT_EQ(Word(Word(rom::kTxttab) + 2), 10) << "the program is loaded\n" << ScreenText();
        }
    }
}

TEST_F(RealRomKeys, InstantTapsReachBasic)
{
    // Each tap's press and release arrive in the same turn of the loop, as input tools send
    // them; 0 between two taps is a frame, the '+' is a tap of = with SHIFT held.
    struct Tap {
        std::vector<uint32_t> keys;   // pressed in order, released in reverse order
    };
    const auto taps = [](const std::string& text) {
        std::vector<Tap> out;
        for (char c : text) {
            if (c == '+')
                out.push_back({{16, 187}});
            else if (c == '\r')
                out.push_back({{13}});
            else
                out.push_back({{static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c)))}});
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string text, shows;
        uint32_t layout;
        int tapsPerTurn;   // 0: all at once
    };
    const Case cases[] = {
        {"one tap per turn", "print 2+2\r", " 4 ", 0, 1},
        {"every tap in one turn", "print 2+2\r", " 4 ", 0, 0},
        {"the same key twice", "print 11+11\r", " 22 ", 0, 1},
        {"PC Keyboard layout", "print 2+2\r", " 4 ", 1, 1},
        {"PC Keyboard layout, one turn", "print 11+11\r", " 22 ", 1, 0},
    };
    for (uint8_t model : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(model ? "Aquarius II, " : "Aquarius I, ") + c.name);
            Boot(model);
            if (IsSkipped())
                return;
            opt_pc_keyb = c.layout;
            ForgetPcKeys();
            int inTurn = 0;
            for (const Tap& tap : taps(c.text)) {
                for (uint32_t key : tap.keys)
                    PressPcKey(key);
                for (auto key = tap.keys.rbegin(); key != tap.keys.rend(); ++key)
                    ReleasePcKey(*key);
                if (c.tapsPerTurn && ++inTurn == c.tapsPerTurn) {
                    RunFrame();
                    inTurn = 0;
                }
            }
            Frames(100);
            EXPECT_TRUE(ScreenHas(c.shows)) << ScreenText();
            EXPECT_EQ(std::vector<uint8_t>(g_keyboardMatrix, g_keyboardMatrix + 8), std::vector<uint8_t>(8, 0xFF));
            opt_pc_keyb = 0;
        }
    }
}
