// Against the real firmware (skipped without the ROM images): a program typed into BASIC
// through the key queue and the same text loaded by the tokeniser give the same stored bytes.
#include "media_fixture.h"

#include "assembler/asm_test_support.h"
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
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            RunFrame();
    }
    static void Type(const std::string& text)
    {
        StartTypedText(text, true);
        for (int guard = 0; g_typingActive && guard < 200000; ++guard)
            RunFrame();
        ASSERT_FALSE(g_typingActive);
        g_turboMode = 1;   // the end of the typing restores paced running
        Frames(30);
    }
    /// The stored program from TXTTAB along its links, the zero link included.
    static std::vector<uint8_t> StoredProgram()
    {
        const uint16_t start = Word(rom::kTxttab);
        uint32_t at = start;
        for (int lines = 0; Word(at) != 0 && lines < 1000; ++lines)
            at = Word(at);
        return Memory(start, at + 2 - start);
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
        ASSERT_GT(typed.size(), 100u) << ScreenText();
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
    EXPECT_NE(ScreenText().find("LOADED 42"), std::string::npos) << ScreenText();
}

TEST_F(RealRom, CartridgesBuiltWithDefcartPassTheRomsCheckAndStart)
{
    for (const char* defcart : {"\tDEFCART \"GAME\"", "\tDEFCART \"GAME\",7"}) {
        SCOPED_TRACE(defcart);
        // Assembled into memory as the editor's cartridge build does, then taken as an image.
        asmtest::MemoryFiles files;
        asmtest::RecordingPane pane;
        asmtest::FixedClock clock;
        asmtest::TestEditor editor;
        ResetMemoryMap();
        g_ramTop = 0xFFFF;
        SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, &files});
        editor.document = std::string(defcart) +
                          "\r\n\tLD HL,#3029\r\n\tLD (HL),'O'\r\n\tINC HL\r\n\tLD (HL),'K'\r\nLOOP\tJR LOOP\r\n\tEND\r\n";
        AssembleSource();
        SetAsmEnvironment(AsmEnvironment{});
        ASSERT_TRUE(g_asmState && !g_asmState->firstError) << pane.text;
        const std::vector<uint8_t> image = Memory(0xE000, 0x2000);
        const std::string path = WriteFile("game.rom", image);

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
    asmtest::MemoryFiles files;
    asmtest::RecordingPane pane;
    asmtest::FixedClock clock;
    asmtest::TestEditor editor;
    ResetMemoryMap();
    g_ramTop = 0xFFFF;
    SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, &files});
    editor.document = "\tDEFCART \"GAME\"\r\n\tLD HL,#3029\r\n\tLD (HL),'A'\r\nSTOP\tHALT\r\n"
                      "\tINC HL\r\n\tLD (HL),'B'\r\nLOOP\tJR LOOP\r\n\tEND\r\n";
    AssembleSource();
    SetAsmEnvironment(AsmEnvironment{});
    ASSERT_TRUE(g_asmState && !g_asmState->firstError) << pane.text;
    const std::vector<uint8_t> image = Memory(0xE000, 0x2000);
    const std::string path = WriteFile("halt.rom", image);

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
