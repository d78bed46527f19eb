/*
 * Drives the disassembly view, the cartridge's disassembly and hex panes and the system variable
 * rows without any window. A test sets machine globals, opens a view, scrolls it, then reads back
 * its text rows or its top address. The fixture fills memory with NOPs, so one disassembly row is
 * one address and the expected positions are plain subtraction. Views keep their positions in
 * globals, which is why the fixture closes them after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/options.h"
#include "debugger/code_views.h"
#include "machine/cartridge.h"
#include "machine/memory.h"

namespace {

class CodeViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetOptionsToDefaults();
        ResetMachine();
        std::memset(g_systemRom, 0, kSystemRomBytes);  // NOPs: one byte an instruction
        // The limit is inclusive: 0x7FFF is still shown, so the last 43 one-byte rows start at
        // 0x8000 - 43 = 0x7FD5.
        g_ramTop = 0x7FFF;
        g_cartridgeLoaded = 0;
    }
    void TearDown() override
    {
        g_cartridgeLoaded = 0;
        CloseViewDisassembly();
        CloseViewCartridge();
    }
    static void LoadNopCartridge()
    {
        std::memset(g_memoryImage + 0xC000, 0, 0x4000);
        // A page is 8 KB, so the 16 KB block needs two entries: 6 * 0x2000 = 0xC000 and 7 * 0x2000
        // = 0xE000.
        g_memPages[6] = g_memoryImage + 0xC000;
        g_memPages[7] = g_memoryImage + 0xE000;
        g_cartridgeLoaded = 1;
    }
};

TEST_F(CodeViews, ViewDisassemblyMarksOnlyThePcLine)
{
    g_z80Regs.PC = 0x0010;
    OpenViewDisassembly();
    // Set after opening, so that PC 0x0010 lands on row 0x10 - 0x08 = 8.
    g_viewDisasmTop = 0x0008;
    const auto lines = ViewDisassemblyLines();
    ASSERT_EQ(lines.size(), 43u);
    int marked = 0;
    for (const CodeViewLine& l : lines) {
        marked += l.isPc;
        EXPECT_EQ(l.text.size(), 42u);
    }
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(lines[8].isPc);
    EXPECT_EQ(lines[8].text.substr(0, 4), "0010");
    // The end is the address after the last row: 0x0008 + 43 = 0x0033.
    EXPECT_EQ(g_viewDisasmEnd, 0x0008u + 43);
}

TEST_F(CodeViews, ViewDisassemblyStopsAtItsLimit)
{
    OpenViewDisassembly();
    ScrollViewDisassembly(ViewScroll::Bottom);
    EXPECT_EQ(g_viewDisasmTop, 0x8000u - 43) << "without a cartridge: the last 43 instructions below the RAM top";
    const auto lines = ViewDisassemblyLines();
    ASSERT_EQ(lines.size(), 43u);
    EXPECT_EQ(lines.back().address, 0x7FFFu);
    ScrollViewDisassembly(ViewScroll::LineDown);
    EXPECT_EQ(g_viewDisasmTop, 0x8000u - 43) << "no line past the limit";
    // From 0x7FF0 only 16 rows would remain, so the thumb is pulled back to the last full page.
    ScrollViewDisassembly(ViewScroll::Thumb, 0x7FF0);
    EXPECT_EQ(g_viewDisasmTop, 0x8000u - 43);
    ScrollViewDisassembly(ViewScroll::Top);
    EXPECT_EQ(g_viewDisasmTop, 0u);
    ScrollViewDisassembly(ViewScroll::LineUp);
    EXPECT_EQ(g_viewDisasmTop, 0u);

    LoadNopCartridge();
    OpenViewDisassembly();
    ScrollViewDisassembly(ViewScroll::Bottom);
    EXPECT_EQ(g_viewDisasmTop, 0x10000u - 43) << "with a cartridge it scrolls to 0xFFFF";
    EXPECT_EQ(ViewDisassemblyLines().back().address, 0xFFFFu);
    // Positive notches scroll up, one instruction each.
    WheelViewDisassembly(2);
    EXPECT_EQ(g_viewDisasmTop, 0x10000u - 45);
}

TEST_F(CodeViews, CartridgeDisassemblyPane)
{
    LoadNopCartridge();
    OpenViewCartridge();
    EXPECT_EQ(g_cartDisasmTop, 0xC000u);
    EXPECT_EQ(CartDisassemblyLines().size(), 32u);
    ScrollCartDisasm(ViewScroll::LineUp);
    EXPECT_EQ(g_cartDisasmTop, 0xC000u);
    ScrollCartDisasm(ViewScroll::Bottom);
    EXPECT_EQ(g_cartDisasmTop, 0x10000u - 32);
    ScrollCartDisasm(ViewScroll::LineDown);
    EXPECT_EQ(g_cartDisasmTop, 0x10000u - 32) << "the last line reached 0xFFFF";
    WheelCartDisasm(-1);
    EXPECT_EQ(g_cartDisasmTop, 0x10000u - 32);
    ScrollCartDisasm(ViewScroll::Thumb, 0xFFF0);
    EXPECT_EQ(g_cartDisasmTop, 0x10000u - 32);
    ScrollCartDisasm(ViewScroll::Thumb, 0xD000);
    EXPECT_EQ(g_cartDisasmTop, 0xD000u);
}

TEST_F(CodeViews, CartridgeHexPaneRowsAndPaging)
{
    LoadNopCartridge();
    std::memcpy(g_memoryImage + 0xC000, "AB\x01\x7F\xFF", 5);
    OpenViewCartridge();
    const auto rows = CartHexRows();
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows[0], "C000   41 42 01 7F FF 00 00 00  AB.\x7F....");
    EXPECT_EQ(rows[1].substr(0, 4), "C008");
    // Bottom stops at 0xFD00, yet paging may go further. A page is 32 rows of 8 bytes, 0x100, so
    // two steps reach 0xFF00, whose last row is 0xFFF8, and the third wraps to 0xC000.
    ScrollCartHex(ViewScroll::Bottom);
    EXPECT_EQ(g_cartHexAddress, 0xFD00u);
    EXPECT_EQ(CartHexRows().back().substr(0, 4), "FDF8");
    ScrollCartHex(ViewScroll::PageDown);
    EXPECT_EQ(g_cartHexAddress, 0xFE00u);
    ScrollCartHex(ViewScroll::PageDown);
    EXPECT_EQ(g_cartHexAddress, 0xFF00u);
    EXPECT_EQ(CartHexRows().back().substr(0, 4), "FFF8");
    ScrollCartHex(ViewScroll::PageDown);
    EXPECT_EQ(g_cartHexAddress, 0xC000u);
    ScrollCartHex(ViewScroll::LineUp);
    EXPECT_EQ(g_cartHexAddress, 0xC000u);
    // Hex rows start on multiples of 8, so the thumb position is rounded down.
    ScrollCartHex(ViewScroll::Thumb, 0xC00F);
    EXPECT_EQ(g_cartHexAddress, 0xC008u);
    WheelCartHex(-1000);  // 16 bytes a notch, kept within the scroll range
    EXPECT_EQ(g_cartHexAddress, 0xFD00u);
}

TEST_F(CodeViews, ScrambleCodeIsTheLoadedCartridgesCode)
{
    g_cartScrambleCode = 0x5A;
    EXPECT_EQ(CartScrambleCodeText(), "5A");
}

TEST_F(CodeViews, SystemVariablesShowTheirBytes)
{
    const auto rows = SystemVariableRows();
    ASSERT_FALSE(rows.empty());
    // These flags catch a missing name, for which the value checks in the loop would simply not
    // run.
    bool casnam = false, temp = false;
    for (const SystemVariableRow& r : rows) {
        EXPECT_EQ(r.address[0], '#');
        if (r.name == "CASNAM") {
            casnam = true;
            EXPECT_EQ(r.value, "#00, #00, #00, #00, #00, #00");
        }
        if (r.name == "TEMP") {
            temp = true;
            EXPECT_EQ(r.value, "#00, #00, #00");
        }
    }
    EXPECT_TRUE(casnam);
    EXPECT_TRUE(temp);
}

}  // namespace
