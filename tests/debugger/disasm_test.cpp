// The disassembler's texts, byte column, lengths, labels, limits and the file export.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/options.h"
#include "debugger/disasm_file.h"
#include "debugger/disasm_fixture.h"
#include "debugger/disassembler.h"
#include "debugger/labels.h"
#include "machine/cartridge.h"
#include "machine/memory.h"
#include "support/fifo_guard.h"
#include "support/write_fault.h"

namespace {

using dbgtest::PagedImage;

// Pins down what the disassembler prints and how far it advances, first on a private 64 KB image
// and then on the machine's own page table. The table of line cases fixes text, byte column and
// length together with the label switches in force; sweeps over all opcodes, the top of memory and
// endless prefixes check the bounds. The DisasmMachine tests cover the functions that work through
// shared globals, and the file export built on the same view limit. Label switches are globals, so
// the tests that set them also clear them.
struct LabelSwitches {
    uint32_t rom = 0, sv = 0, usb = 0;
};

// Also clears the two switches of the export dialog, so the labels depend on the argument alone.
// An empty argument turns every table off.
void SetLabels(LabelSwitches s)
{
    opt_dis_rom = s.rom;
    opt_dis_sv = s.sv;
    g_optDisMicroExpander = s.usb;
    g_labelRomFile = 0;
    g_labelSysVarFile = 0;
}

// One expected listing line. The length is kept apart from the line because the byte column does
// not always show every byte read.
struct LineCase {
    const char* name;
    uint32_t address;
    std::vector<uint8_t> bytes;
    std::string line;
    uint32_t length;
    LabelSwitches labels;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// dump the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class DisasmLine : public ::testing::TestWithParam<LineCase> {
protected:
    // Runs after a failed case as well, so no switch leaks into the next one.
    void TearDown() override { SetLabels({}); }
};

TEST_P(DisasmLine, TextBytesAndLength)
{
    const LineCase& c = GetParam();
    SetLabels(c.labels);
    PagedImage image;
    image.Put(c.address, c.bytes);
    EXPECT_EQ(image.Line(c.address), c.line);
    EXPECT_EQ(image.Decode(c.address).length, c.length);
}

// The values are in the order ROM, system variables, USB.
const LabelSwitches kRom{1, 0, 0};
const LabelSwitches kRomSv{1, 1, 0};
const LabelSwitches kSv{0, 1, 0};
const LabelSwitches kUsb{0, 0, 1};

// Relative jumps count from the following instruction and wrap: at 0x0010 the offset 0x80 is -128,
// so 0x0012 - 0x80 gives #FF92. Displacements print as sign and magnitude, with 0x80 as -#80. In
// repeated_prefix the length is 5 although the column shows four bytes, since the first DD is
// counted but not printed. Address 0x3803 is in two tables: with both switches on the ROM name
// ST_USR is used, with system variables alone it is USRGO.
INSTANTIATE_TEST_SUITE_P(
    Lines, DisasmLine,
    ::testing::Values(
        LineCase{"nop", 0x4000, {0x00}, "4000  00       NOP", 1, {}},
        LineCase{"ld_bc_nn", 0x4000, {0x01, 0x34, 0x12}, "4000  013412   LD    BC,#1234", 3, {}},
        LineCase{"rlc_ix", 0x4000, {0xDD, 0xCB, 0x05, 0x06}, "4000  DDCB0506 RLC   (IX+#05)", 4, {}},
        LineCase{"jr_callusr", 0x0030, {0x18, 0x06}, "0030  1806     JR    CALLUSR", 2, kRom},
        LineCase{"jr_wraps_forward", 0xFFFE, {0x18, 0x00}, "FFFE  1800     JR    #0000", 2, {}},
        LineCase{"jr_wraps_back", 0x0010, {0x18, 0x80}, "0010  1880     JR    #FF92", 2, {}},
        LineCase{"repeated_prefix", 0x4000, {0xDD, 0xDD, 0x21, 0x34, 0x12}, "4000  DD213412 LD    IX,#1234", 5, {}},
        LineCase{"ed_00", 0x4000, {0xED, 0x00}, "4000  ED00     *", 2, {}},
        LineCase{"ed_4e", 0x4000, {0xED, 0x4E}, "4000  ED4E     *", 2, {}},
        LineCase{"ed_a4", 0x4000, {0xED, 0xA4}, "4000  EDA4     *I", 2, {}},
        LineCase{"ed_80", 0x4000, {0xED, 0x80}, "4000  ED80     LD*", 2, {}},
        LineCase{"ed_84", 0x4000, {0xED, 0x84}, "4000  ED84     **", 2, {}},
        LineCase{"otir", 0x4000, {0xED, 0xB3}, "4000  EDB3     OTIR", 2, {}},
        LineCase{"otdr", 0x4000, {0xED, 0xBB}, "4000  EDBB     OTDR", 2, {}},
        LineCase{"outi", 0x4000, {0xED, 0xA3}, "4000  EDA3     OUTI", 2, {}},
        LineCase{"in_hl_c", 0x4000, {0xED, 0x70}, "4000  ED70     IN    (HL),(C)", 2, {}},
        LineCase{"im2", 0x4000, {0xED, 0x5E}, "4000  ED5E     IM    2", 2, {}},
        // The fourth byte of ED xx nn nn is kept.
        LineCase{"ed_ld_nn_bc", 0x4000, {0xED, 0x43, 0x34, 0x12}, "4000  ED433412 LD    (#1234),BC", 4, {}},
        LineCase{"ed_ld_sp_nn", 0x4000, {0xED, 0x7B, 0x00, 0x80}, "4000  ED7B0080 LD    SP,(#8000)", 4, {}},
        LineCase{"dd_pair_bc", 0x4000, {0xDD, 0x01, 0x34, 0x12}, "4000  DD013412 LD    BC,#1234", 4, {}},
        LineCase{"push_ix", 0x4000, {0xDD, 0xE5}, "4000  DDE5     PUSH  IX", 2, {}},
        LineCase{"dd_push_bc", 0x4000, {0xDD, 0xC5}, "4000  DDC5     PUSH  BC", 2, {}},
        LineCase{"ld_ix_d_n", 0x4000, {0xDD, 0x36, 0xFF, 0x80}, "4000  DD36FF80 LD    (IX-#01),#80", 4, {}},
        LineCase{"rlc_iy_neg", 0x4000, {0xFD, 0xCB, 0xFB, 0x06}, "4000  FDCBFB06 RLC   (IY-#05)", 4, {}},
        LineCase{"disp_80", 0x4000, {0xDD, 0x7E, 0x80}, "4000  DD7E80   LD    A,(IX-#80)", 3, {}},
        LineCase{"ld_h_ix", 0x4000, {0xDD, 0x66, 0x05}, "4000  DD6605   LD    H,(IX+#05)", 3, {}},
        LineCase{"ld_ix_l", 0x4000, {0xFD, 0x75, 0x05}, "4000  FD7505   LD    (IY+#05),L", 3, {}},
        LineCase{"ld_b_ixh", 0x4000, {0xDD, 0x44}, "4000  DD44     LD    B,IXH", 2, {}},
        LineCase{"ld_ixl_a", 0x4000, {0xDD, 0x6F}, "4000  DD6F     LD    IXL,A", 2, {}},
        LineCase{"ld_iyh_iyl", 0x4000, {0xFD, 0x65}, "4000  FD65     LD    IYH,IYL", 2, {}},
        LineCase{"add_ix_ix", 0x4000, {0xDD, 0x29}, "4000  DD29     ADD   IX,IX", 2, {}},
        LineCase{"ex_de_hl_kept", 0x4000, {0xDD, 0xEB}, "4000  DDEB     EX    DE,HL", 2, {}},
        LineCase{"jp_iy", 0x4000, {0xFD, 0xE9}, "4000  FDE9     JP    (IY)", 2, {}},
        LineCase{"dd_ed", 0x4000, {0xDD, 0xED, 0xB0}, "4000  DDEDB0   LDIR", 3, {}},
        LineCase{"ld_b_rlc_ix", 0x4000, {0xDD, 0xCB, 0x05, 0x00}, "4000  DDCB0500 LD    B,RLC (IX+#05)", 4, {}},
        LineCase{"bit_ix_any_z", 0x4000, {0xDD, 0xCB, 0x05, 0x78}, "4000  DDCB0578 BIT   7,(IX+#05)", 4, {}},
        LineCase{"set_iy", 0x4000, {0xFD, 0xCB, 0x10, 0xFE}, "4000  FDCB10FE SET   7,(IY+#10)", 4, {}},
        LineCase{"bit_hl", 0x4000, {0xCB, 0x7E}, "4000  CB7E     BIT   7,(HL)", 2, {}},
        LineCase{"sll_a", 0x4000, {0xCB, 0x37}, "4000  CB37     SLL   A", 2, {}},
        LineCase{"ex_af", 0x4000, {0x08}, "4000  08       EX    AF,AF'", 1, {}},
        LineCase{"rst38", 0x4000, {0xFF}, "4000  FF       RST   #38", 1, {}},
        LineCase{"out_n", 0x4000, {0xD3, 0xFE}, "4000  D3FE     OUT   (#FE),A", 2, {}},
        LineCase{"sub_n", 0x4000, {0xD6, 0x01}, "4000  D601     SUB   #01", 2, {}},
        LineCase{"sbc_a_ixl", 0x4000, {0xDD, 0x9D}, "4000  DD9D     SBC   A,IXL", 2, {}},
        LineCase{"cp_iy_d", 0x4000, {0xFD, 0xBE, 0x02}, "4000  FDBE02   CP    (IY+#02)", 3, {}},
        LineCase{"jr_nz", 0x4000, {0x20, 0xFE}, "4000  20FE     JR    NZ,#4000", 2, {}},
        LineCase{"call_pe", 0x4000, {0xEC, 0x34, 0x12}, "4000  EC3412   CALL  PE,#1234", 3, {}},
        LineCase{"halt", 0x4000, {0x76}, "4000  76       HALT", 1, {}},
        LineCase{"sysvar_curlin", 0x4000, {0x2A, 0x4D, 0x38}, "4000  2A4D38   LD    HL,(CURLIN)", 3, kRomSv},
        LineCase{"rom_st_usr", 0x4000, {0xC3, 0x03, 0x38}, "4000  C30338   JP    ST_USR", 3, kRomSv},
        LineCase{"sysvar_usrgo", 0x4000, {0xC3, 0x03, 0x38}, "4000  C30338   JP    USRGO", 3, kSv},
        LineCase{"all_tables_usb", 0x4000, {0xCD, 0x0E, 0xE4}, "4000  CD0EE4   CALL  USB__CHECK_EXISTS", 3, {1, 1, 1}},
        LineCase{"usb_label", 0x4000, {0xCD, 0x0E, 0xE4}, "4000  CD0EE4   CALL  USB__CHECK_EXISTS", 3, kUsb},
        LineCase{"findlin2", 0x4000, {0xC3, 0xA2, 0x04}, "4000  C3A204   JP    FINDLIN2", 3, kRom},
        LineCase{"tie_first_row", 0x4000, {0xCD, 0x25, 0x1A}, "4000  CD251A   CALL  CHKKEYP", 3, kRom},
        LineCase{"getline_blank", 0x4000, {0xCD, 0x85, 0x0D}, "4000  CD850D   CALL  GETLINE ", 3, kRom},
        // Labels stand for 16-bit operands only: never for 8-bit immediates or ports.
        LineCase{"no_label_8bit", 0x4000, {0x3E, 0x08}, "4000  3E08     LD    A,#08", 2, kRom},
        LineCase{"rom_off_no_label", 0x4000, {0xC3, 0xA2, 0x04}, "4000  C3A204   JP    #04A2", 3, {}},
        // Each table is consulted only while its switch is on.
        LineCase{"rom_only_no_sysvar", 0x4000, {0x2A, 0x4D, 0x38}, "4000  2A4D38   LD    HL,(#384D)", 3, kRom}));

// Every opcode of every table decodes to a non-empty text with a sensible length.
TEST(Disasm, EveryOpcodeHasTextAndLength)
{
    PagedImage image;
    // The last two prefixes include a displacement, so the opcode appended below lands in the
    // fourth byte, where that table expects it.
    const std::vector<std::vector<uint8_t>> prefixes = {{}, {0xCB}, {0xED}, {0xDD}, {0xFD}, {0xDD, 0xCB, 0x05}, {0xFD, 0xCB, 0x05}};
    for (const auto& prefix : prefixes)
        for (int op = 0; op < 256; ++op) {
            std::vector<uint8_t> bytes = prefix;
            bytes.push_back(static_cast<uint8_t>(op));
            // Filler for operands, so that no form reads bytes left by an earlier round.
            bytes.insert(bytes.end(), {0x11, 0x22, 0x33});
            image.Put(0x4000, bytes);
            const DecodedInstruction d = image.Decode(0x4000);
            SCOPED_TRACE(testing::Message() << "prefix size " << prefix.size() << " op " << op);
            EXPECT_GT(std::strlen(d.text), 0u);
            EXPECT_GE(d.length, 1u);
            // Five is reached when the opcode is itself a prefix: DD DD 11 22 33 is a repeated
            // prefix and a load with a 16-bit operand.
            EXPECT_LE(d.length, 5u);
        }
}

// Reads near 0xFFFF wrap to 0 and never leave the pages; each length counts the bytes read.
TEST(Disasm, TopOfMemoryWraps)
{
    PagedImage image;
    image.Put(0x0000, {0x34, 0x12, 0x56, 0x78});
    // Each start is an instruction whose remaining bytes, from one of the four addresses used
    // below, lie partly beyond 0xFFFF.
    const std::vector<std::vector<uint8_t>> starts = {{0x01}, {0xDD, 0x21}, {0xDD, 0xCB}, {0xED, 0x43}, {0xFD, 0x36}, {0xCB}, {0xED}};
    for (const auto& s : starts)
        for (uint32_t at = 0xFFFC; at <= 0xFFFF; ++at) {
            // Clears what the previous start left behind, so each decode sees just its own bytes
            // followed by zeros up to the top.
            for (uint32_t a = 0xFFF0; a <= 0xFFFF; ++a)
                image.Set(a, 0);
            image.Put(at, s);
            const DecodedInstruction d = image.Decode(at);
            EXPECT_GE(d.length, 1u);
            EXPECT_LE(d.length, 4u);
        }
    // Writes the operand again so that the check below does not depend on what the loop left at
    // address 0.
    image.Put(0x0000, {0x34, 0x12});
    image.Put(0xFFFF, {0xC3});  // JP nn, its operand at 0x0000
    EXPECT_EQ(image.Line(0xFFFF), "FFFF  C33412   JP    #1234");
}

TEST(Disasm, LongPrefixRunStillAdvances)
{
    PagedImage image;
    // With every byte a prefix no opcode is ever found, and the search would go round the address
    // space without end. The decoder gives up after kMaxDisasmPrefixes bytes and reports that
    // count as the length, so a caller stepping by it still moves on.
    for (uint32_t a = 0; a < 0x10000; ++a)
        image.Set(a, 0xFD);
    const DecodedInstruction d = image.Decode(0x8000);
    EXPECT_EQ(d.length, kMaxDisasmPrefixes);
    EXPECT_STREQ(d.text, "DEFB  FD ?");
}

// ---- The shared-state functions against the machine's page table ----------------------------

class DisasmMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests write through the page table, so the map is put into its default state before
        // and after each one.
        ResetMemoryMap();
        m_savedTop = g_ramTop;
        m_savedCart = g_cartridgeLoaded;
        // Without a cartridge this is the last address the formatter accepts; 0x8000 is the first
        // one it refuses.
        g_ramTop = 0x7FFF;
        g_cartridgeLoaded = 0;
        SetLabels({});
    }
    void TearDown() override
    {
        g_ramTop = m_savedTop;
        g_cartridgeLoaded = m_savedCart;
        SetLabels({});
        ResetMemoryMap();
    }
    static void Poke(uint32_t a, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes) {
            // The page is the top three bits of the address and the offset the lower thirteen:
            // 0x4010 is page 2, offset 0x10.
            g_memPages[a >> 13][a & 0x1FFF] = b;
            ++a;
        }
    }
    uint32_t m_savedTop = 0;
    uint32_t m_savedCart = 0;
};

TEST_F(DisasmMachine, FormatLineFillsTheSharedBuffers)
{
    Poke(0x4000, {0xDD, 0xCB, 0x05, 0x06});
    // The result is the address of the next instruction, here four bytes on; the cursor checked at
    // the end holds the same value.
    EXPECT_EQ(FormatDisassemblyLine(0x4000), 0x4004u);
    EXPECT_STREQ(g_disasmLine, "4000  DDCB0506 RLC   (IX+#05)");
    EXPECT_STREQ(g_disasmText, "RLC   (IX+#05)");
    EXPECT_STREQ(g_disasmByteColumn, " DDCB0506");
    // Byte column and padding together are always ten wide in these two cases, 9 + 1 here and 3 +
    // 7 for the NOP below, which keeps the mnemonics aligned.
    EXPECT_STREQ(g_disasmPadColumn, " ");
    EXPECT_EQ(g_disasmPrefixByte, 0xDD);
    // The bytes are filed by position after the prefix, not by meaning: CB counts as the opcode,
    // the displacement as the second byte and the operation itself as the third.
    EXPECT_EQ(g_disasmOpcodeByte, 0xCB);
    EXPECT_EQ(g_disasmSecondByte, 0x05);
    EXPECT_EQ(g_disasmThirdByte, 0x06);
    EXPECT_EQ(g_disasmAddress, 0x4004u);

    Poke(0x4010, {0x00});
    FormatDisassemblyLine(0x4010);
    EXPECT_STREQ(g_disasmByteColumn, " 00");
    EXPECT_STREQ(g_disasmPadColumn, "       ");
    // -1 stands for "no such byte", since 0x00 is a valid value. The prefix of the line before
    // must not survive into this one.
    EXPECT_EQ(g_disasmPrefixByte, -1);
}

TEST_F(DisasmMachine, LimitFollowsRamTopOrCartridge)
{
    // Beyond the limit the formatter returns the address it was given and the length is 0. A loop
    // that steps by either must test for this or it will not advance.
    EXPECT_EQ(FormatDisassemblyLine(0x8000), 0x8000u);
    EXPECT_EQ(GetInstructionLength(0x8000), 0u);
    // With a cartridge the range extends to 0xFFFF, so the jump at 0xE000 is decoded and its three
    // bytes give 0xE003. The address 0x10000 is still refused.
    g_cartridgeLoaded = 1;
    Poke(0xE000, {0xC3, 0x00, 0xE0});
    EXPECT_EQ(FormatDisassemblyLine(0xE000), 0xE003u);
    EXPECT_EQ(FormatDisassemblyLine(0x10000), 0x10000u);
}

TEST_F(DisasmMachine, LengthLeavesTheCursor)
{
    Poke(0x4000, {0xDD, 0xDD, 0x21, 0x34, 0x12});
    // An arbitrary cursor value, unrelated to the address asked for, shows that measuring an
    // instruction leaves the shared cursor where it was.
    g_disasmAddress = 0x1234;
    EXPECT_EQ(GetInstructionLength(0x4000), 5u);
    EXPECT_EQ(g_disasmAddress, 0x1234u);
}

// The byte-fed protocol gives what the formatter gives.
TEST_F(DisasmMachine, ByteFedProtocol)
{
    Poke(0x4000, {0xFD, 0xDD, 0x36, 0xFF, 0x80});
    g_disasmAddress = 0x4000;
    // The decoder carries its table and index register from one call to the next, so both must be
    // cleared before the first byte of an instruction.
    g_disasmTable = 0;
    g_disasmIndexMode = 0;
    g_disasmPrefixByte = g_disasmOpcodeByte = g_disasmSecondByte = g_disasmThirdByte = -1;
    int feeds = 0;
    for (;;) {
        // The caller supplies the byte at the cursor and moves the cursor after the call, so
        // during the call it still points at the byte being decoded.
        g_disasmByte = g_memPages[g_disasmAddress >> 13][g_disasmAddress & 0x1FFF];
        g_disasmOpcodeByte = g_disasmByte;
        const uint32_t done = DecodeZ80Instruction();
        ++g_disasmAddress;
        ++feeds;
        // A non-zero result means that the text is complete; zero after a prefix asks for the next
        // byte.
        if (done)
            break;
    }
    // Three calls for five bytes: FD, DD and 36 are fed, and the last call fetches FF and 80
    // itself. Its two steps and the loop's three bring the cursor to 0x4005.
    EXPECT_EQ(feeds, 3);
    EXPECT_EQ(g_disasmAddress, 0x4005u);
    EXPECT_STREQ(g_disasmText, "LD    (IX-#01),#80");
    // Of two prefixes the later one counts, so the text names IX and not IY.
    EXPECT_EQ(g_disasmPrefixByte, 0xDD);
    EXPECT_EQ(g_disasmOpcodeByte, 0x36);
    EXPECT_EQ(g_disasmSecondByte, 0xFF);
    EXPECT_EQ(g_disasmThirdByte, 0x80);
}

// ---- Disassemble To File -----------------------------------------------------------------

struct RangeCase {
    // Start and end are the texts as typed; error is the expected return value, 0 when the range
    // is accepted.
    const char* start;
    const char* end;
    int error;
};

TEST(DisasmFileRange, Checks)
{
    // An end one below the start is accepted as an empty range, but #3FFE after #4000 is not. Both
    // # and $ mark hex, while "abc" without a mark is refused, as are an empty field and a value
    // above 0xFFFF on either side.
    const RangeCase cases[] = {
        {"0", "0", 0},          {"#4000", "#3FFF", 0},  {"#4000", "#3FFE", 0x5C}, {"", "5", 0x5C},
        {"#10000", "5", 0x5C},  {"5", "#10000", 0x5C},  {"$FFFF", "65535", 0},    {"abc", "5", 0x5C},
        {"0", "", 0x5C},
    };
    for (const RangeCase& c : cases) {
        uint32_t s = 0, e = 0;
        EXPECT_EQ(CheckDisasmFileRange(c.start, c.end, s, e), c.error) << c.start << " " << c.end;
    }
}

std::string ReadAll(const std::string& path)
{
    // Binary mode shows the line ends exactly as written. A file that cannot be opened reads as an
    // empty text, so the tests check the export's result first.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DisasmMachine, ExportWritesLinesWithLineFeeds)
{
    const std::string path = testing::TempDir() + "pell_disfile.txt";
    Poke(0x4000, {0x00, 0x01, 0x34, 0x12, 0x76});
    // The end address is inclusive: the HALT at 0x4004 gets its line.
    ASSERT_EQ(DisassembleToFile(path, 0x4000, 0x4004), DisasmFileResult::Written);
    EXPECT_EQ(ReadAll(path), "4000  00       NOP\n4001  013412   LD    BC,#1234\n4004  76       HALT\n");

    ASSERT_EQ(DisassembleToFile(path, 0x0000, 0x0000), DisasmFileResult::Written);
    const std::string one = ReadAll(path);
    ASSERT_FALSE(one.empty());
    // What address 0 holds is not set by this test, so the number of lines is checked and not the
    // text.
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1);
    EXPECT_EQ(one.back(), '\n');

    // The empty range still counts as written and replaces the longer listing from before with an
    // empty file.
    ASSERT_EQ(DisassembleToFile(path, 0x4000, 0x3FFF), DisasmFileResult::Written);
    EXPECT_EQ(ReadAll(path), "");
    std::remove(path.c_str());
}

// An end above the view limit stops at the limit instead of looping on it.
TEST_F(DisasmMachine, ExportStopsAtTheLimit)
{
    const std::string path = testing::TempDir() + "pell_disfile_limit.txt";
    // The limit is 0x7FFF, so the sixteen addresses from 0x7FF0 are listed and the rest of the
    // range is dropped without an error.
    ASSERT_EQ(DisassembleToFile(path, 0x7FF0, 0xFFFF), DisasmFileResult::Written);
    const std::string text = ReadAll(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);  // 16 NOPs up to 0x7FFF
    std::remove(path.c_str());
}

TEST_F(DisasmMachine, ExportReportsAFileThatCannotBeCreated)
{
    EXPECT_EQ(DisassembleToFile("/nonexistent-folder/x.txt", 0, 10), DisasmFileResult::CannotCreate);
}

// A disk that fills up part-way through the export keeps the old file whole and leaves no
// temporary; a FIFO as the target is refused at once instead of waiting for a reader.
TEST_F(DisasmMachine, ExportOntoAFullDiskOrAFifoKeepsTheOldFileAndSaysWhy)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path dir = testing::TempDir() + "pell_disfile_full_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::filesystem::path target = dir / "listing.txt";
    // With 0 the very first write fails; the larger values let part of the listing through before
    // the failure.
    for (size_t failAfter : {size_t{0}, size_t{100}, size_t{200000}}) {
        SCOPED_TRACE(failAfter);
        // Written anew each round, so every failure point starts from an intact old file.
        PutFileText(target, "the old listing");
        std::string reason;
        {
            // The inner scope ends the simulated failure before the target is read back.
            WriteFault fault(failAfter);
            EXPECT_EQ(DisassembleToFile(target.string(), 0x0000, 0xFFFF, &reason), DisasmFileResult::WriteFailed);
        }
        EXPECT_EQ(reason, std::strerror(ENOSPC));
        // Compares inside EXPECT_TRUE so that a failure does not print a whole listing.
        EXPECT_TRUE(FileText(target) == "the old listing") << "the old file was replaced";
        // The exact set of names would also reveal a temporary file left beside the target.
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"listing.txt"});
    }
    {
        FifoGuard fifo((dir / "pipe").string());
        ASSERT_TRUE(fifo.Made());
        std::string reason;
        EXPECT_EQ(DisassembleToFile(fifo.Path(), 0x0000, 0x00FF, &reason), DisasmFileResult::CannotCreate);
        EXPECT_FALSE(fifo.Blocked()) << "the export waited on the FIFO";
        EXPECT_EQ(reason, "Not a regular file");
    }
    // A fresh string, so the text checked below cannot be left over from the FIFO case.
    std::string reason;
    EXPECT_EQ(DisassembleToFile("/nonexistent-folder/x.txt", 0, 10, &reason), DisasmFileResult::CannotCreate);
    EXPECT_EQ(reason, std::strerror(ENOENT));
    std::filesystem::remove_all(dir);
}

// ---- Label tables ---------------------------------------------------------------------------

TEST(Labels, TablesAreWellFormed)
{
    // Exactly four hex digits with capital letters: "04A2" passes, while "4A2" and "04a2" do not.
    auto hex4 = [](const char* a) {
        if (std::strlen(a) != 4)
            return false;
        for (int i = 0; i < 4; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(a[i])) || std::islower(static_cast<unsigned char>(a[i])))
                return false;
        return true;
    };
    for (const RomLabel& l : g_romLabels)
        EXPECT_TRUE(hex4(l.address)) << l.name;
    for (const SysVarLabel& l : g_sysVarLabels) {
        EXPECT_TRUE(hex4(l.address)) << l.name;
        EXPECT_TRUE(l.size == 1 || l.size == 2 || l.size == 3 || l.size == 6) << l.name;
    }
    for (const UsbLabel& l : g_usbLabels)
        EXPECT_TRUE(hex4(l.address)) << l.name;
    // The loops above run over the arrays themselves; these lines tie the separate count constants
    // to them, since a count that is off by one would pick a different last row.
    EXPECT_STREQ(g_romLabels[kRomLabelCount - 1].name, "ST_USR");
    EXPECT_STREQ(g_sysVarLabels[kSysVarLabelCount - 1].name, "FACLO");
    EXPECT_STREQ(g_usbLabels[kUsbLabelCount - 1].name, "USB_WRITE_BYTES");
}

// The export dialog's switches work as the options' do and stay on afterwards.
TEST(Labels, FileSwitches)
{
    SetLabels({});
    EXPECT_EQ(LookUpLabel(0x384D), nullptr);
    g_labelSysVarFile = 1;
    EXPECT_STREQ(LookUpLabel(0x384D), "CURLIN");
    // The first switch stays on, so both tables are in use at this point.
    g_labelRomFile = 1;
    EXPECT_STREQ(LookUpLabel(0x0008), "CHKNXT");
    // A plain TEST has no TearDown, so the switches have to be cleared by hand.
    SetLabels({});
}

}  // namespace
