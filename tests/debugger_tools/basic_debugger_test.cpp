/*
 * Checks the BASIC debugger by planting programs, variables and system pointers in g_memoryImage
 * and reading back the listing, the variable texts and the break state. The first group of tests
 * needs no firmware: StoreProgram and SetCurlin imitate what BASIC would leave in memory. The last
 * test boots real ROMs, types a program in and follows it through break, step and continue. The
 * debugger keeps its state in globals, so the fixture resets them before a test and closes the
 * debugger after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "debugger/basic_debugger.h"
#include "frontend/machine_commands.h"
#include "machine/keyboard.h"
#include "machine/machine_fixture.h"
#include "machine/rom_facts.h"
#include "support/real_roms.h"

namespace {

// Stores the low byte first, as the Z80 does, and writes the image directly instead of going
// through the bus.
void PutWord(uint32_t at, uint16_t v)
{
    g_memoryImage[at] = static_cast<uint8_t>(v);
    g_memoryImage[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Makes the debugger believe that BASIC is executing this line. The value 0xFFFF stands for direct
// mode, with no program line running.
void SetCurlin(uint16_t line) { PutWord(rom::kCurlin, line); }

// Stores lines as BASIC does: link, number, tokenised text, 0; then a zero link.
void StoreProgram(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& lines, uint16_t at = 0x3901)
{
    PutWord(rom::kTxttab, at);
    uint32_t cursor = at;
    for (const auto& [number, text] : lines) {
        // Two bytes of link, two of line number, the text and its closing 0. For "A=1" at 0x3901
        // the next line starts at 0x3901 + 4 + 3 + 1 = 0x3909.
        const uint32_t next = cursor + 4 + static_cast<uint32_t>(text.size()) + 1;
        PutWord(cursor, static_cast<uint16_t>(next));
        PutWord(cursor + 2, number);
        std::memcpy(g_memoryImage + cursor + 4, text.data(), text.size());
        g_memoryImage[cursor + 4 + text.size()] = 0;
        cursor = next;
    }
    PutWord(cursor, 0);
}

// Gives the characters as plain bytes without tokenising them, so a keyword such as REM is stored
// as three letters.
std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

class BasicDebugger : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        g_ramTop = 0x7FFF;
        ClearBasicBreakpoints();
        g_basicFollowLine = 0;
        g_basicListingTopRow = 0;
        g_basicVariablesTopRow = 0;
        g_basicContinueLine = kNoBasicLine;
    }
    void TearDown() override
    {
        // Tests may end with the debugger open, so it is closed here, while the base fixture's
        // machine is still set up.
        CloseBasicDebugger();
        ClearBasicBreakpoints();
        MachineFixture::TearDown();
    }
};

TEST_F(BasicDebugger, ListingDecodesTokensAndSplitsLongLines)
{
    // 10 PRINT "HI"  (0x95 is PRINT)   20 with a 47-character text: 50 with "20 ".
    StoreProgram({{10, {0x95, ' ', '"', 'H', 'I', '"'}},
                  {20, Text(std::string(47, 'X'))}});
    OpenBasicDebugger();
    ASSERT_EQ(g_basicListingRows, 3u);
    EXPECT_EQ(g_basicListing[0].text, "10 PRINT \"HI\"");
    EXPECT_EQ(g_basicListing[1].text.size(), 38u);
    EXPECT_EQ(g_basicListing[2].text.size(), 12u);
    EXPECT_EQ(g_basicListing[1].lineNumber, 20u);
    EXPECT_EQ(g_basicListing[2].lineNumber, 20u);
    EXPECT_EQ(g_basicPaneLastRow, 3u);
}

TEST_F(BasicDebugger, TokensFromD0FollowTheVariant)
{
    struct Case { const char* mark; uint16_t at; const char* variant; const char* text; };
    const Case cases[] = {
        {nullptr, 0, "Aquarius BASIC", "10 "},
        {"MX ", rom::kMxBasicMarkAt, "MX BASIC", "10 CLS"},
        {"Ext", rom::kExtBasicMarkAt, "Extended BASIC", "10 CIRCLEXOR"},  // the extension ROM's own numbers
    };
    for (const Case& c : cases) {
        // Clears 0xC000 to 0xFFFF on each pass, so that a mark an earlier case put there cannot
        // decide the variant again.
        std::memset(g_memoryImage + 0xC000, 0, 0x4000);
        if (c.mark)
            std::memcpy(g_memoryImage + c.at, c.mark, 3);
        StoreProgram({{10, {0xD5, 0xCF}}});
        OpenBasicDebugger();
        EXPECT_STREQ(BasicVariantName(), c.variant);
        ASSERT_EQ(g_basicListingRows, 1u);
        EXPECT_EQ(g_basicListing[0].text, c.text) << c.variant;
        CloseBasicDebugger();
    }
}

TEST_F(BasicDebugger, VariablesDecodeNumbersAndStrings)
{
    // Each entry is two name bytes and four value bytes. A number has its mantissa low byte first,
    // with the sign in the top bit of the third byte, then an exponent offset by 128. For B, 0x20
    // with the implied top bit is 0xA0, or 0.625, and 0x84 means times 16, giving 10; 0xA0 in CD
    // has the sign bit set, giving -10. Bit 7 of the second name byte marks a string, whose value
    // holds the length first and the address in the last two bytes.
    const uint8_t entries[] = {
        'A', 0x00, 0x00, 0x00, 0x00, 0x81,   // A = 1
        'B', 0x00, 0x00, 0x00, 0x20, 0x84,   // B = 10
        'C', 'D', 0x00, 0x00, 0xA0, 0x84,    // CD = -10
        'Z', 0x00, 0x00, 0x00, 0x00, 0x00,   // Z = 0
        'A', 0x80, 0x05, 0x00, 0x00, 0x40,   // A$: 5 bytes at 0x4000
        'S', 0x80, 0xFF, 0xFF, 0xF0, 0xFF,   // a length past the end of memory
    };
    std::memcpy(g_memoryImage + 0x5000, entries, sizeof entries);
    std::memcpy(g_memoryImage + 0x4000, "HELLO", 5);
    PutWord(rom::kVartab, 0x5000);
    // ARYTAB is where the simple variables end, so 36 bytes between the two pointers make six
    // entries.
    PutWord(rom::kArytab, 0x5000 + sizeof entries);
    DecodeBasicVariables();
    ASSERT_EQ(g_basicVariables.size(), 6u);
    const char* expected[] = {"A = 1", "B = 10", "CD = -10", "Z = 0", "A$ = HELLO"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(BasicVariableText(g_basicVariables[i]), expected[i]);
    // The length says 255, but from 0xFFF0 only 16 bytes remain.
    EXPECT_EQ(g_basicVariables[5].text.size(), 16u);  // stops at 0xFFFF
}

TEST_F(BasicDebugger, CorruptProgramsEndAtTheTopOfMemory)
{
    // No zero link anywhere: every byte 0x41 from TXTTAB to the top of memory.
    std::memset(g_memoryImage + 0x8000, 0x41, 0x8000);
    PutWord(rom::kTxttab, 0x8000);
    // Pages are 8K, so 6 and 7 cover 0xC000 to 0xFFFF. They are pointed at the image so that reads
    // through the pages find the 0x41 bytes there too.
    g_memPages[6] = g_memoryImage + 0xC000;
    g_memPages[7] = g_memoryImage + 0xE000;
    OpenBasicDebugger();
    ASSERT_GT(g_basicListingRows, 0u);
    EXPECT_EQ(g_basicListing[0].text.substr(0, 6), "16705 ");  // 0x4141
    // A program whose text runs into the end of memory, and a link word at 0xFFFF.
    PutWord(rom::kTxttab, 0xFFFF);
    // Only the low byte of a link fits at 0xFFFF, so the listing must come out empty instead of
    // reading past memory.
    BuildBasicListing();
    EXPECT_EQ(g_basicListingRows, 0u);
}

TEST_F(BasicDebugger, ColoursFollowTheBreakAndCurrentLines)
{
    StoreProgram({{10, Text("A=1")}, {30, Text("B=2")}});
    OpenBasicDebugger();
    ASSERT_EQ(AddBasicBreakpoint(30, 0), 0);
    SetCurlin(30);
    EXPECT_FALSE(BasicRowIsBreak(g_basicListing[0]));
    EXPECT_TRUE(BasicRowIsBreak(g_basicListing[1]));
    EXPECT_TRUE(BasicRowIsCurrent(g_basicListing[1]));  // both: white on magenta
    g_basicFollowLine = 1;
    EXPECT_EQ(BasicListingFirstRow(), 1u);
    SetCurlin(99);
    EXPECT_EQ(BasicListingFirstRow(), 1u);  // no row of the current line: the last row
}

TEST_F(BasicDebugger, BreakpointListMends)
{
    // "NO" records and a refused 257th do not set a break line; each active record stops.
    ASSERT_EQ(AddBasicBreakpoint(40, 1), 0);
    EXPECT_EQ(g_basicBreakLine, kNoBasicLine);
    ASSERT_EQ(AddBasicBreakpoint(10, 0), 0);
    ASSERT_EQ(AddBasicBreakpoint(20, 0), 0);
    // Records 0 to 2 exist already. The rest are filled with inactive ones, so that the next add
    // meets a full list and returns 0x07 without changing the count.
    for (uint32_t i = 3; i < kBasicBreakpointMax; ++i)
        ASSERT_EQ(AddBasicBreakpoint(1000 + i, 1), 0);
    EXPECT_EQ(AddBasicBreakpoint(555, 0), 0x07);
    EXPECT_EQ(g_basicBreakpointCount, kBasicBreakpointMax);
    BasicListingLine row{"", 555, 0};
    EXPECT_FALSE(BasicRowIsBreak(row));
    // Deleting the record of line 20 leaves line 10's record stopping.
    DeleteBasicBreakpoint(2);
    row.lineNumber = 10;
    EXPECT_TRUE(BasicRowIsBreak(row));
    row.lineNumber = 20;
    EXPECT_FALSE(BasicRowIsBreak(row));
    UpdateBasicBreakpoint(1, 10, 1);  // switched to NO
    row.lineNumber = 10;
    EXPECT_FALSE(BasicRowIsBreak(row));
}

TEST_F(BasicDebugger, PanesStopAtTheirEnds)
{
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> lines;
    for (uint16_t n = 1; n <= 40; ++n)
        lines.push_back({n, Text("REM")});
    StoreProgram(lines);
    OpenBasicDebugger();
    // Forty rows give 10 as the last top row, so a move of 30 from the top ends there, and moves
    // above the top end at 0.
    EXPECT_EQ(g_basicPaneLastRow, 10u);
    MoveBasicListing(-1);
    EXPECT_EQ(g_basicListingTopRow, 0u);
    MoveBasicListing(30);
    EXPECT_EQ(g_basicListingTopRow, 10u);
    SetBasicListingTop(-5);
    EXPECT_EQ(g_basicListingTopRow, 0u);
    MoveBasicVariables(-1);
    EXPECT_EQ(g_basicVariablesTopRow, 0u);
}

TEST_F(BasicDebugger, BreakHoldsAndContinueLeavesTheLineFirst)
{
    SetCurlin(30);
    // Set directly, as no program is stored here: the break check needs just the open flag, a
    // break line and CURLIN.
    g_basicDebuggerOpen = 1;
    ASSERT_EQ(AddBasicBreakpoint(30, 0), 0);
    const uint16_t pc = g_z80Regs.PC;
    StepEmulation();
    EXPECT_EQ(g_z80Regs.PC, pc);
    EXPECT_EQ(g_basicBreakLatched, 1u);
    // CURLIN still reads 30 after this, so continuing has to let steps through on the break line,
    // or the program could never leave it.
    BasicContinue();
    StepEmulation();
    StepEmulation();
    EXPECT_NE(g_z80Regs.PC, pc) << "F7 runs while the program is still on the break line";
    EXPECT_EQ(g_basicBreakLatched, 0u);
    SetCurlin(20);
    // This step sees a different line, which makes the breakpoint on 30 effective again.
    StepEmulation();
    SetCurlin(30);
    const uint16_t at = g_z80Regs.PC;
    StepEmulation();
    EXPECT_EQ(g_z80Regs.PC, at) << "back on the line after leaving it: it stops again";
    EXPECT_EQ(g_basicBreakLatched, 1u);
    SetCurlin(0xFFFF);
    BasicStep();
    EXPECT_EQ(g_basicStepRequest, 0u) << "F9 does nothing in direct mode";
}

// ---- Against the real firmware ----

const std::string& kRomDir = kRealRomDir;

class BasicDebuggerRom : public BasicDebugger {
protected:
    // A skip here skips the whole test; one inside a helper would only leave the helper.
    void SetUp() override
    {
        BasicDebugger::SetUp();
        if (const std::string missing = MissingRealRom({rom::kSystemRomS2, rom::kCharRom}); !missing.empty())
            GTEST_SKIP() << "missing " << missing;
    }
    void Boot()
    {
        opt_current_rom_dir = kRomDir;
        aquarius_rom = rom::kSystemRomS2;
        opt_model = 0;
        ASSERT_EQ(LoadRoms(), 0);
        ResetMachine();
        g_ramTop = RamTopForModelType(opt_model_type);
        g_turboMode = 1;
        Frames(150);
        Type("\r");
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
        // The guard ends the loop after 200000 frames if the typing never finishes, so a stuck
        // machine fails a later check instead of hanging.
        for (int guard = 0; g_typingActive && guard < 200000; ++guard)
            RunFrame();
        // Turbo is switched on again here, so the 30 settling frames run with it whatever the
        // typing left behind.
        g_turboMode = 1;
        Frames(30);
    }
};

TEST_F(BasicDebuggerRom, BreakStepAndContinueOnARunningProgram)
{
    Boot();
    Type("10 A=0\r20 A=A+1\r30 GOTO 20\r");
    OpenBasicDebugger();
    ASSERT_EQ(g_basicListingRows, 3u);
    EXPECT_EQ(g_basicListing[1].text, "20 A=A+1");
    EXPECT_EQ(g_basicListing[2].text, "30 GOTO 20");
    ASSERT_EQ(AddBasicBreakpoint(30, 0), 0);
    // Typed without the Type helper, which would run on for a fixed number of frames; the loop
    // below stops as soon as the break latches.
    StartTypedText("RUN\r", true);
    for (int i = 0; i < 400 && !g_basicBreakLatched; ++i)
        RunFrame();
    ASSERT_EQ(g_basicBreakLatched, 1u);
    EXPECT_EQ(CurrentBasicLine(), 30);
    DecodeBasicVariables();
    ASSERT_FALSE(g_basicVariables.empty());
    const double a = g_basicVariables[0].value;
    EXPECT_GE(a, 1.0);

    BasicStep();  // F9: to line 20, held there
    for (int i = 0; i < 50 && g_basicStepRequest; ++i)
        RunFrame();
    EXPECT_EQ(CurrentBasicLine(), 20);
    EXPECT_EQ(g_basicBreakLatched, 1u);
    Frames(5);
    EXPECT_EQ(CurrentBasicLine(), 20) << "held after the step";

    BasicContinue();  // F7: round the loop to the break again
    for (int i = 0; i < 50 && !(g_basicBreakLatched && CurrentBasicLine() == 30); ++i)
        RunFrame();
    EXPECT_EQ(CurrentBasicLine(), 30);
    DecodeBasicVariables();
    EXPECT_EQ(g_basicVariables[0].value, a + 1) << "one more pass through line 20";
}

}  // namespace
