/*
 * Checks the memory editor, block copy, fill and find by calling them as their dialogs would, with
 * numbers passed as typed text, and then looking at the bytes in memory. Copy, fill and find
 * report through a return code: 0 for success, 0x5C for text that is not a valid number, 0x5E for
 * a range that reaches the RAM top, 0x5A for a first search without a hit and -1 for a repeated
 * one. Editor and search state live in globals, so the fixture resets both before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/options.h"
#include "debugger/memory_tools.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "support/real_roms.h"

#include <filesystem>
#include <string>

namespace {

class MemoryTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetOptionsToDefaults();
        ResetMachine();
        std::memset(g_systemRom, 0, kSystemRomBytes);
        g_ramTop = 0x7FFF;  // 16K expansion
        // An editor left open by an earlier test would make the next OpenMemoryEditor return
        // false.
        CloseMemoryEditor();
        BeginFind();
    }
    void TearDown() override { CloseMemoryEditor(); }

    // Bytes and Put use flat offsets into the RAM image and bypass g_memPages, so they do not show
    // the ROM that sits in g_systemRom.
    static std::vector<uint8_t> Bytes(uint32_t at, size_t n)
    {
        return std::vector<uint8_t>(g_memoryImage + at, g_memoryImage + at + n);
    }
    static void Put(uint32_t at, std::vector<uint8_t> bytes)
    {
        std::memcpy(g_memoryImage + at, bytes.data(), bytes.size());
    }
};

TEST_F(MemoryTools, EditorTypesBytesAndMovesTheCaret)
{
    // The window starts at the PC rounded down to 16, and the caret takes the remainder: row
    // 0x4000, column 7.
    g_z80Regs.PC = 0x4007;
    ASSERT_TRUE(OpenMemoryEditor());
    EXPECT_FALSE(OpenMemoryEditor());  // one editor at a time
    EXPECT_EQ(g_memEditAddress, 0x4000u);
    EXPECT_EQ(MemoryEditorCaretAddress(), 0x4007);
    // The first digit is the high half and stays pending until the second arrives: 4 then 1 stores
    // 0x41, and only then does the caret move on.
    EnterMemoryNibble(4);
    MemoryEditorKey(MemEditKey::Right);  // refused while a digit is pending
    MemoryEditorKey(MemEditKey::Down);
    EnterMemoryNibble(1);
    EXPECT_EQ(g_memoryImage[0x4007], 0x41);
    EXPECT_EQ(MemoryEditorCaretAddress(), 0x4008);
    MemoryEditorKey(MemEditKey::End);
    EnterMemoryNibble(0xA);
    EnterMemoryNibble(0xB);
    EXPECT_EQ(g_memoryImage[0x400F], 0xAB);
    EXPECT_EQ(MemoryEditorCaretAddress(), 0x400F);  // the row's last byte keeps the caret
    MemoryEditorKey(MemEditKey::Home);
    // Home has put the caret on 0x4000, so Down adds one row of 16 bytes and gives 0x4010.
    MemoryEditorKey(MemEditKey::Down);
    EXPECT_EQ(MemoryEditorAddressText(), "4010");
    EXPECT_EQ(MemoryEditorRowText(), "01");
    EXPECT_EQ(MemoryEditorColumnText(), "00");
}

TEST_F(MemoryTools, EditorPatchesTheRomThroughThePageTable)
{
    g_z80Regs.PC = 0x0010;
    ASSERT_TRUE(OpenMemoryEditor());
    EnterMemoryNibble(0xC);
    EnterMemoryNibble(0x9);
    EXPECT_EQ(g_systemRom[0x10], 0xC9);
    EXPECT_EQ(MemoryEditorLine(0).substr(0, 10), "0010   C9 ");
}

TEST_F(MemoryTools, EditorLineLayoutAndScrollLimits)
{
    g_z80Regs.PC = 0x4000;
    ASSERT_TRUE(OpenMemoryEditor());
    Put(0x4000, {'A', 0x00, 0x7F, '~'});
    // Printable text ends at '~' (0x7E) here: 0x00 and 0x7F both show as a dot.
    const std::string line = MemoryEditorLine(0);
    EXPECT_EQ(line, "4000   41 00 7F 7E 00 00 00 00 00 00 00 00 00 00 00 00   A..~............");
    // A page is 32 rows of 16 bytes, 0x200 in all.
    MemoryEditorKey(MemEditKey::PageUp);
    EXPECT_EQ(g_memEditAddress, 0x3E00u);
    // From 0x3E00 the limit is reached after 32 presses; the others prove that it holds.
    for (int i = 0; i < 100; ++i)
        MemoryEditorKey(MemEditKey::PageDown);
    EXPECT_EQ(g_memEditAddress, 0x7E00u);  // RAM top - 0x1FF, rounded down to 16
    // Negative addresses are held at 0, and others are rounded down to the start of a row.
    SetMemoryEditorAddress(-5);
    EXPECT_EQ(g_memEditAddress, 0u);
    SetMemoryEditorAddress(0x1234);
    EXPECT_EQ(g_memEditAddress, 0x1230u);
}

TEST_F(MemoryTools, EditorAtTheTopOfMemoryNeverReadsPastIt)
{
    g_z80Regs.PC = 0xFFF8;
    ASSERT_TRUE(OpenMemoryEditor());
    // The window covers 0x200 bytes, so its highest start is 0xFE00. The caret keeps the PC's
    // column 8 but sits on the first row, hence 0xFE08 and not 0xFFF8.
    EXPECT_EQ(g_memEditAddress, 0xFE00u);
    EXPECT_EQ(MemoryEditorCaretAddress(), 0xFE08);
    EXPECT_EQ(MemoryEditorLine(31).substr(0, 4), "FFF0");
}

TEST_F(MemoryTools, CopyMovesOverlappingBlocksBothWays)
{
    Put(0x4000, {1, 2, 3, 4, 5});
    // The arguments are source, destination and length. The target overlaps the source from above,
    // so a plain ascending byte loop would smear the first byte and give 1 1 1 1 1.
    EXPECT_EQ(CopyMemoryBlock("#4000", "#4001", "4"), 0);
    EXPECT_EQ(Bytes(0x4000, 5), (std::vector<uint8_t>{1, 1, 2, 3, 4}));
    Put(0x4000, {1, 2, 3, 4, 5});
    // The opposite overlap, where a descending loop would give 5 5 5 5 5. '#' and '$' both mark
    // hexadecimal, and 16384 is 0x4000 in decimal.
    EXPECT_EQ(CopyMemoryBlock("$4001", "16384", "4"), 0);
    EXPECT_EQ(Bytes(0x4000, 5), (std::vector<uint8_t>{2, 3, 4, 5, 5}));
}

TEST_F(MemoryTools, CopyRefusesBadNumbersAndRangesPastTheRamTop)
{
    Put(0x4000, {9});
    EXPECT_EQ(CopyMemoryBlock("x5", "#5000", "1"), 0x5C);
    EXPECT_EQ(CopyMemoryBlock("#10000", "#5000", "1"), 0x5C);
    EXPECT_EQ(CopyMemoryBlock("#4000", "#7FFE", "1"), 0x5E);  // must end below the RAM top
    // The source range is held to the same limit as the destination.
    EXPECT_EQ(CopyMemoryBlock("#7FFF", "#5000", "1"), 0x5E);
    EXPECT_EQ(g_memoryImage[0x5000], 0);
}

TEST_F(MemoryTools, FillModes)
{
    EXPECT_EQ(FillMemoryBlock(FILL_8BIT, "#AA", "#4000", "3"), 0);
    EXPECT_EQ(Bytes(0x4000, 4), (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0}));
    EXPECT_EQ(FillMemoryBlock(FILL_16BIT, "#1234", "#4100", "3"), 0);  // an odd length stores one more
    EXPECT_EQ(Bytes(0x4100, 5), (std::vector<uint8_t>{0x34, 0x12, 0x34, 0x12, 0}));
    EXPECT_EQ(FillMemoryBlock(FILL_TEXT, "ABC", "#4200", "999999"), 0);  // the length is not used
    EXPECT_EQ(Bytes(0x4200, 4), (std::vector<uint8_t>{'A', 'B', 'C', 0}));
}

TEST_F(MemoryTools, FillValidatesEverythingBeforeItWrites)
{
    struct Case { uint8_t mode; const char* value; const char* start; const char* length; int code; };
    // The last two rows have valid numbers and fail on range alone: 0x7FF0 + 0x0F is 0x7FFF, the
    // RAM top itself, and the 17 letters would end at 0x8001 although the length field says 0.
    const Case cases[] = {
        {FILL_8BIT, "x5", "#4000", "4", 0x5C},
        {FILL_8BIT, "12x", "#4000", "4", 0x5C},
        {FILL_8BIT, "#10000", "#4000", "4", 0x5C},
        {FILL_16BIT, "", "#4000", "4", 0x5C},
        {FILL_8BIT, "1", "#4000", "", 0x5C},
        {FILL_8BIT, "1", "40x0", "4", 0x5C},
        {FILL_8BIT, "1", "#7FF0", "#0F", 0x5E},   // reaches the RAM top
        {FILL_TEXT, "ABCDEFGHIJKLMNOPQ", "#7FF0", "0", 0x5E},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillMemoryBlock(c.mode, c.value, c.start, c.length), c.code) << c.value << " " << c.start;
    }
    EXPECT_EQ(Bytes(0x4000, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(g_memoryImage[0x7FF0], 0);
}

TEST_F(MemoryTools, FindModesAndFindNext)
{
    Put(0x4000, {0x34, 0x12, 0x00, 0x01, 0x00, 0x03, 'H', 'i'});
    Put(0x5000, {0x34, 0x12});
    // 4660 is 0x1234, stored low byte first, so the bytes searched for are 34 12.
    EXPECT_EQ(FindMemory(FIND_16BIT, "4660", false), 0);
    EXPECT_EQ(g_findPosition, 0x4000u);
    EXPECT_EQ(FindMemory(FIND_16BIT, "4660", true), 0);  // Find Next starts one after the hit
    EXPECT_EQ(g_findPosition, 0x5000u);
    EXPECT_EQ(FindMemory(FIND_16BIT, "4660", true), -1);  // silent miss
    EXPECT_EQ(FindMemory(FIND_BYTES, "1,0,3", false), 0);   // a 0 inside the pattern counts
    EXPECT_EQ(g_findPosition, 0x4003u);
    EXPECT_EQ(FindMemory(FIND_BYTES, "#34,$12,0", false), 0);
    EXPECT_EQ(g_findPosition, 0x4000u);
    EXPECT_EQ(FindMemory(FIND_TEXT, "Hi", false), 0);
    EXPECT_EQ(g_findPosition, 0x4006u);
    EXPECT_EQ(FindMemory(FIND_TEXT, "Hello", false), 0x5A);
    // The code 0x5A shows that "-1" was accepted as a number and merely not found; a refusal would
    // be 0x5C.
    EXPECT_EQ(FindMemory(FIND_16BIT, "-1", false), 0x5A);  // FF FF: signed decimal is allowed
}

TEST_F(MemoryTools, FindRefusesTextsThatAreNoNumbers)
{
    // Texts with a comma go to the byte list search and the others to the 16-bit one, so that each
    // fails for its own mistake.
    for (const char* text : {"12x", "x5", "", "#", "1,,3", "1,2,"})
        EXPECT_EQ(FindMemory(text[0] == '1' && std::strchr(text, ',') ? FIND_BYTES : FIND_16BIT, text, false), 0x5C)
            << text;
    EXPECT_EQ(FindMemory(FIND_16BIT, "70000", false), 0x5C);
}

TEST_F(MemoryTools, FindStopsAtTheEndOfItsRange)
{
    // This brings 0xFFFF into range, where a lone first byte must not count as a hit.
    g_findEnd = 0x10000;
    g_memPages[7][0x1FFF] = 0x34;  // 0xFFFF: a pair starting there would need 0x10000
    EXPECT_EQ(FindMemory(FIND_BYTES, "#34,#12", false), 0x5A);
    // With the end at 0 the range is empty, so even a single letter has nowhere to match.
    g_findEnd = 0;
    EXPECT_EQ(FindMemory(FIND_TEXT, "A", false), 0x5A);
    EXPECT_EQ(FindMemory(FIND_TEXT, "A", true), -1);
}

}  // namespace

namespace {

TEST_F(MemoryTools, FindNextFromBeyondTheEndStartsAgainNearTheBottom)
{
    g_memPages[0][0x0005] = 0xAB;  // a hit low in the ROM page
    g_memPages[0][0x0006] = 0xCD;
    g_findPosition = 0xFFFF;       // beyond g_findEnd (the RAM top)
    // Going on from 0xFFFF would leave the range at once; the search resumes low enough to reach
    // address 5 instead of returning -1.
    EXPECT_EQ(FindMemory(FIND_BYTES, "#AB,#CD", true), 0);
    EXPECT_EQ(g_findPosition, 0x0005u);
}

TEST_F(MemoryTools, AReloadOfTheRomsUndoesAnEditorPatch)
{
    const std::string& dir = kRealRomDir;
    if (const std::string missing = MissingRealRom({rom::kSystemRomS2, rom::kCharRom}); !missing.empty())
        GTEST_SKIP() << "missing " << missing;
    opt_current_rom_dir = dir;
    aquarius_rom = rom::kSystemRomS2;
    ASSERT_EQ(LoadRoms(), 0);
    // Read after loading, because the fixture has zeroed the ROM.
    const uint8_t original = g_systemRom[0x10];
    g_z80Regs.PC = 0x0010;
    ASSERT_TRUE(OpenMemoryEditor());
    // Flipping all bits guarantees a value that differs from the original, so neither comparison
    // below can pass by accident.
    const uint8_t patch = static_cast<uint8_t>(original ^ 0xFF);
    EnterMemoryNibble(patch >> 4);
    EnterMemoryNibble(patch & 15);
    EXPECT_EQ(g_systemRom[0x10], patch);
    ASSERT_EQ(LoadRoms(), 0);  // what a hard reset does first
    EXPECT_EQ(g_systemRom[0x10], original);
}

}  // namespace
