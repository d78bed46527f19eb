// The panes' rows by golden text, their movement, and the stack and register dialogs applied.
#include "debugger/debugger_fixture.h"

#include "debugger/debugger_panes.h"
#include "debugger/disassembler.h"
#include "machine/ports.h"

namespace {

using dbgtest::DebuggerMachine;

// Sets the machine's globals to known values, calls the pane functions and compares the rows or
// addresses they return with exact expectations, so one changed space in a row fails a test. The
// row functions turn registers, memory, sound, keyboard and port state into text. The movement
// functions take a start address and return the new one, held between 0 and a limit that follows
// g_ramTop. The dialog functions write registers and memory, so the order of calls matters there:
// each works on the SP that the one before left.
class Panes : public DebuggerMachine {};

TEST_F(Panes, FlagLetters)
{
    // Bits run from 7 on the left to 0 on the right, a clear one showing as a dash: 0x45 is 0100
    // 0101, so Z, P and C appear.
    EXPECT_EQ(FlagLetters(0x45), "- Z - - - P - C");
    EXPECT_EQ(FlagLetters(0xFF), "S Z 5 H 3 P N C");
    EXPECT_EQ(FlagLetters(0x00), "- - - - - - - -");
}

TEST_F(Panes, RegisterRows)
{
    auto& r = g_z80Regs;
    r.PC = 0x4000;
    r.SP = 0x7F00;
    r.AF.w = 0x12C5;
    r.HL.w = 0xFFFC;
    r.AF_.w = 0xAB01;
    r.I = 0x3F;
    // Bit 7 tells the two forms of the pane apart: RegisterPaneRows(false) shows this R as 05,
    // RegisterPaneRows(true) as 85.
    r.R = 0x85;
    r.IM = 1;
    r.IFF1 = 0;
    r.WZ.w = 0x1234;
    r.prevPC = 0x3FFF;
    g_tstate = 321;
    // These bytes lie around the edges of what the text column prints: 0x20, 0x7E and 0x7F appear
    // as themselves, while 0x00, 0x1F and 0x80 become dots.
    const uint8_t text[] = {'H', 'i', 0x00, 0x7F, 0x80, ' ', '~', 0x1F};
    for (int i = 0; i < 8; ++i)
        g_memoryImage[0x4000 + i] = text[i];
    g_memoryImage[0xFFFC] = 0xAA;
    g_memoryImage[0x0000] = 0xBB;  // the image under the ROM page, which no view shows
    g_systemRom[0x0000] = 0xCC;

    const auto rows = RegisterPaneRows(false);
    EXPECT_EQ(rows[0].left, "PC  4000");
    EXPECT_EQ(rows[0].middle, " 48 69 00 7F 80 20 7E 1F  Hi.\x7F. ~.");
    EXPECT_EQ(rows[1].left, "SP  7F00 ");
    EXPECT_EQ(rows[2].left, "AF  12C5 ");
    EXPECT_EQ(rows[2].right, "S Z - - - P - C");
    EXPECT_EQ(rows[5].middle, " AA 00 00 00 CC 00 00 00  ........");  // wraps at 0xFFFF, into the ROM
    EXPECT_EQ(rows[8].left, "AF' AB01  ");
    EXPECT_EQ(rows[8].right, "- - - - - - - C");
    EXPECT_EQ(rows[12].left, "IR  3F05 ");
    EXPECT_EQ(rows[12].middle, "IM 1 INTERRUPTS OFF TStates: 321");
    EXPECT_EQ(rows[13].left, "MEMPTR 1234  LASTPC 3FFF");

    const auto view = RegisterPaneRows(true);
    EXPECT_EQ(view[2].left, "AF  12C5  ");
    EXPECT_EQ(view[12].left, "IR  3F85 ");
    EXPECT_EQ(view[13].left, "MEMPTR 1234");
    EXPECT_EQ(view[5].middle, " AA 00 00 00 CC 00 00 00  ........");  // through the pages
}

TEST_F(Panes, MemoryStackAyPorts)
{
    for (int i = 0; i < 8; ++i)
        g_memoryImage[0x3000 + i] = static_cast<uint8_t>(0x41 + i);
    g_memoryImage[0x3007] = 0x05;
    EXPECT_EQ(MemoryPaneRows(0x3000)[0], "3000   41 42 43 44 45 46 47 05  ABCDEFG.");
    EXPECT_EQ(MemoryPaneRows(0x3000)[1].substr(0, 4), "3008");

    g_memoryImage[0x7F00] = 0x34;
    g_memoryImage[0x7F01] = 0x12;
    // A stack row shows a word, low byte first in memory, so 34 12 reads as 1234. Rows are two
    // bytes apart and wrap: the one after FFFE is 0000.
    EXPECT_EQ(StackPaneRows(0x7F00)[0], "7F00:       1234");
    EXPECT_EQ(StackPaneRows(0xFFFE)[1], "0000:       0000");

    g_ay.regs[13] = 0x0E;
    EXPECT_EQ(AyPaneRows()[13], "13  Envelope shape:            0E");
    EXPECT_EQ(AyPaneRows()[0], " 0  Channel A fine pitch:      00");

    g_keyboardMatrix[0] = 0xFE;
    g_portLatchFC = 0x01;
    // The raster position is the T-state count divided by 229 with the remainder dropped: 4585 /
    // 229 gives 20.
    g_videoTstate = 229 * 20 + 5;
    g_vsync = 1;
    const PortPane p = PortPaneRows();
    EXPECT_EQ(p.keyboard[0], "FEFF: 11111110 - FE");
    EXPECT_EQ(p.keyboard[7].substr(0, 4), "7FFF");
    EXPECT_EQ(p.latchRight[1], "XXFC: 00000001");
    EXPECT_EQ(p.latchLeft[0], "xxE6: 00000000");
    EXPECT_EQ(p.raster, "RASTER POS.: 20");
    EXPECT_EQ(p.vsync, "VSYNC  ON");
    g_keyboardMatrix[0] = 0xFF;
}

TEST_F(Panes, DisassemblyLinesMarkPc)
{
    Rom(0x0000, {0x00, 0x01, 0x34, 0x12, 0x76});
    g_z80Regs.PC = 0x0001;
    uint32_t end = 0;
    g_disasmAddress = 0x5555;
    const auto lines = DisasmPaneLines(0, end);
    ASSERT_EQ(lines.size(), 43u);
    EXPECT_EQ(lines[1].text, "0001  013412   LD    BC,#1234" + std::string(10, ' '));
    EXPECT_EQ(lines[1].text.size(), 39u);
    EXPECT_TRUE(lines[1].isPc);
    EXPECT_FALSE(lines[0].isPc);
    EXPECT_EQ(lines[2].address, 0x0004u);
    EXPECT_EQ(end, 0x0004u + 1 + 40);
    // Building the lines must leave the address of the disassembly view as it was.
    EXPECT_EQ(g_disasmAddress, 0x5555u);
}

TEST_F(Panes, DisassemblyLinesStopAtTheLimit)
{
    g_ramTop = 0x3FFF;
    uint32_t end = 0;
    const auto lines = DisasmPaneLines(0x3FF0, end);
    EXPECT_EQ(lines[15].address, 0x3FFFu);
    EXPECT_EQ(lines[16].text, std::string(39, ' '));
    EXPECT_EQ(end, 0x4000u);
}

struct MoveCase {
    PaneKey key;
    uint32_t from;
    uint32_t to;
};

TEST_F(Panes, DisassemblyMovement)
{
    // Up has to prefer the longest instruction that ends at the start address. The 0x12 at 0x0102
    // is by itself a one-byte instruction ending at 0x0103, and 21 00 00 at 0x0105 a three-byte
    // one ending at 0x0108, yet the expected results are 0x0100 and 0x0104.
    Rom(0x0100, {0x01, 0x34, 0x12, 0x00, 0xDD, 0x21, 0x00, 0x00, 0x00});
    const MoveCase cases[] = {
        {PaneKey::Home, 0x0104, 0},
        {PaneKey::Up, 0x0103, 0x0100},
        {PaneKey::Up, 0x0104, 0x0103},
        {PaneKey::Up, 0x0108, 0x0104},  // LD IX,nn is four bytes back
        {PaneKey::Up, 0, 0},
        {PaneKey::Down, 0x0100, 0x0103},
        {PaneKey::Down, 0x0104, 0x0108},
        {PaneKey::PageUp, 0, 0},
        {PaneKey::PageUp, 10, 0},
    };
    for (const MoveCase& c : cases)
        EXPECT_EQ(DisasmPaneKey(c.key, c.from, 0), c.to) << int(c.key) << " from " << c.from;
    uint32_t end = 0;
    DisasmPaneLines(0x0100, end);
    EXPECT_EQ(DisasmPaneKey(PaneKey::PageDown, 0x0100, end), end);  // the page that follows
    EXPECT_EQ(DisasmPaneWheel(1, 0, end), 0u);
    EXPECT_EQ(DisasmPaneWheel(-1, 0x0100, end), 0x0103u);
    EXPECT_EQ(DisasmPaneWheel(1, 0x0103, end), 0x0100u);
    g_ramTop = 0x3FFF;
    EXPECT_EQ(DisasmPaneKey(PaneKey::Down, 0x3FFF, 0), 0x3FFFu);  // never past the limit
}

TEST_F(Panes, MemoryMovement)
{
    g_ramTop = 0x7FFF;
    // The highest start that still fills a 256-byte page: 0x7FFF - 255 = 0x7F00. Down, PageDown,
    // End and the wheel all stop there.
    const uint32_t last = 0x7FFF - 255;
    const MoveCase cases[] = {
        {PaneKey::Up, 0, 0},         {PaneKey::Up, 0x100, 0xF8},          {PaneKey::Down, last, last},
        {PaneKey::Down, 0x100, 0x108}, {PaneKey::PageUp, 256, 256},       {PaneKey::PageUp, 257, 1},
        {PaneKey::PageDown, last - 8, last}, {PaneKey::PageDown, 0, 256}, {PaneKey::Home, 0x500, 0},
        {PaneKey::End, 0x500, last}, {PaneKey::End, last, last},
    };
    for (const MoveCase& c : cases)
        EXPECT_EQ(MemoryPaneKey(c.key, c.from), c.to) << int(c.key) << " from " << c.from;
    EXPECT_EQ(MemoryPaneWheel(1, 8), 0u);
    // One wheel notch is 16 bytes, or two rows, and a negative count moves down: 0x100 + 2 * 16 =
    // 0x120.
    EXPECT_EQ(MemoryPaneWheel(-2, 0x100), 0x120u);
    EXPECT_EQ(MemoryPaneWheel(-10000, 0x100), last);
}

TEST_F(Panes, StackDialogs)
{
    g_z80Regs.SP = 0x1234;
    EXPECT_TRUE(AlterStackPointer("#7F00"));
    EXPECT_EQ(g_z80Regs.SP, 0x7F00);
    EXPECT_FALSE(AlterStackPointer("nonsense"));  // refused: SP stays
    EXPECT_EQ(g_z80Regs.SP, 0x7F00);
    EXPECT_FALSE(AlterStackPointer("#10000"));
    EXPECT_TRUE(AlterStackPointer("32768"));
    EXPECT_EQ(g_z80Regs.SP, 0x8000);

    g_z80Regs.HL.w = 0x1234;
    // Selector 3 is HL and, in the pop below, 2 is DE. The high byte goes to SP - 1 and the low
    // byte to SP - 2, as the Z80's own PUSH does.
    ASSERT_TRUE(PushValue(3, ""));
    EXPECT_EQ(g_memoryImage[0x7FFF], 0x12);
    EXPECT_EQ(g_memoryImage[0x7FFE], 0x34);
    EXPECT_EQ(g_z80Regs.SP, 0x7FFE);
    ASSERT_TRUE(PopValue(2));
    EXPECT_EQ(g_z80Regs.DE.w, 0x1234);
    EXPECT_EQ(g_z80Regs.SP, 0x8000);

    EXPECT_TRUE(PushValue(-1, "#BEEF"));
    EXPECT_EQ(g_memoryImage[0x7FFE], 0xEF);
    EXPECT_FALSE(PushValue(-1, "#10000"));
    EXPECT_EQ(g_z80Regs.SP, 0x7FFE);
    // With -1 no register is named to receive the word, so the pop is refused before SP moves.
    EXPECT_FALSE(PopValue(-1));
    EXPECT_EQ(g_z80Regs.SP, 0x7FFE);

    // In the system ROM's page nothing is written, but SP still moves.
    g_z80Regs.SP = 0x1000;
    const uint8_t before = g_systemRom[0x0FFF];
    EXPECT_TRUE(PushValue(0, ""));
    EXPECT_EQ(g_z80Regs.SP, 0x0FFE);
    EXPECT_EQ(g_systemRom[0x0FFF], before);
}

TEST_F(Panes, EditRegisters)
{
    g_z80Regs.PC = 0x1111;
    g_z80Regs.I = 0x22;
    g_z80Regs.AF.w = 0x55FF;
    EditRegisterFields f = CurrentRegisterFields();
    EXPECT_EQ(f.pc, "1111");
    EXPECT_EQ(f.i, "22");
    EXPECT_TRUE(f.flags[1]);
    f.pc = "4000";   // hexadecimal, not decimal
    f.i = "1FF";     // too big for I: unchanged
    f.sp = "#4000";  // no hexadecimal number: unchanged
    f.af = "12FF";
    // The flag boxes win over the low byte typed for AF: 0xFF without bit 6 is 0xBF.
    f.flags[1] = false;  // Z cleared whatever AF holds
    const uint16_t sp = g_z80Regs.SP;
    ApplyRegisterFields(f);
    EXPECT_EQ(g_z80Regs.PC, 0x4000);
    EXPECT_EQ(g_z80Regs.I, 0x22);
    EXPECT_EQ(g_z80Regs.SP, sp);
    EXPECT_EQ(g_z80Regs.AF.b.h, 0x12);
    EXPECT_EQ(g_z80Regs.AF.b.l, 0xBF);
    EXPECT_EQ(g_disasmAddress, 0x4000u);
}

}  // namespace
