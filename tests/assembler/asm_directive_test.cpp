// Data directives, the cartridge header, INCLUDE and INCBIN.
#include <chrono>
#include <map>

#include "asm_test_support.h"

namespace asmtest {
namespace {

// Assembles short source texts and checks the bytes left in memory, the symbol values and the
// recorded errors for data directives, cartridge headers and file inclusion. Build() runs the
// assembler, and the checks read its results through Errors(), Written(), Memory() and
// FindSymbol(), which leaves g_symbolCursor at the found symbol. Two tables drive the accepted and
// the refused directives, while the fixed tests cover what needs named files, a changed RAM top or
// several builds in a row. Where error lists are compared they are compared whole, so an extra
// record fails as surely as a missing one.
struct DataCase {
    const char* line;
    // Bytes of the directive alone, without the NOP that follows it. Values are cut to their low
    // byte, so DEFB 300 expects 300 - 256 = 44 = 0x2C.
    std::vector<uint8_t> bytes;
};

std::ostream& operator<<(std::ostream& os, const DataCase& c)
{
    return os << c.line;
}

class DataDirective : public AsmTest, public ::testing::WithParamInterface<DataCase> {};

// The bytes at 0x4000 and the location counter after them (the label AFTER).
TEST_P(DataDirective, BytesAndLocation)
{
    const DataCase& c = GetParam();
    // AFTER follows the directive, so its address also measures the directive's length, and a case
    // may use it as a forward reference: DEFB 'a',AFTER is two bytes long, AFTER is 0x4002 and the
    // second byte is its low half, 0x02.
    Build(Lines({"\tORG #4000", std::string("\t") + c.line, "AFTER\tNOP", "\tEND"}));
    ASSERT_TRUE(Errors().empty()) << c.line << ": " << ::testing::PrintToString(Errors());
    std::vector<uint8_t> expected = c.bytes;
    expected.push_back(0x00);
    EXPECT_EQ(Written(), expected) << c.line;
    ASSERT_TRUE(FindSymbol("AFTER"));
    EXPECT_EQ(g_symbolCursor->value, static_cast<int32_t>(0x4000 + c.bytes.size())) << c.line;
}

// clang-format off
const DataCase kDataCases[] = {
    {"DEFB 1,2,3,4,5", {1, 2, 3, 4, 5}}, {"DB 7", {7}}, {"DEFB 300", {0x2C}}, {"DEFB 256", {0x00}},
    {"DEFB -1", {0xFF}}, {"DEFB 'a',AFTER", {0x41, 0x02}}, {"DEFB 1, 2 , 3", {1, 2, 3}},
    {"DEFW #1234,5", {0x34, 0x12, 0x05, 0x00}}, {"DW AFTER", {0x02, 0x40}}, {"DEFW -2", {0xFE, 0xFF}},
    {"DEFR 3,#FF", {0xFF, 0xFF, 0xFF}}, {"DEFR 4", {4, 4, 4, 4}}, {"DR 2, 9", {9, 9}},
    {"DEFR 0,1", {}},
    {"DEFS 3", {0x20, 0x20, 0x20}}, {"DS 1", {0x20}}, {"DEFS 0", {}},
    {"DEFM \"Hi\"", {0x48, 0x69}}, {"DM \"a b\"", {0x61, 0x20, 0x62}},
    {"DEF$ \"Hi\"", {0x48, 0xE9}}, {"D$ \"A\"", {0xC1}}, {"DEFM \"Hi\"   ; greeting", {0x48, 0x69}},
    {"DEFM \"\"", {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Directives, DataDirective, ::testing::ValuesIn(kDataCases));

struct DirectiveRefusal {
    const char* line;
    ErrorRecord error;  // line 2
};

std::ostream& operator<<(std::ostream& os, const DirectiveRefusal& c)
{
    return os << c.line;
}

class DirectiveRefused : public AsmTest, public ::testing::WithParamInterface<DirectiveRefusal> {};

TEST_P(DirectiveRefused, CodeAndPass)
{
    const DirectiveRefusal& c = GetParam();
    g_ramTop = 0x7FFF;
    // LATER is defined below the directive, so a count that names it is still unknown in pass 1
    // and is refused there, although pass 2 would know it.
    Build(Lines({"\tORG #4000", std::string("\t") + c.line, "LATER\tEQU 3", "\tEND"}));
    std::vector<ErrorRecord> expected{c.error};
    EXPECT_EQ(Errors(), expected) << c.line;
    // Holds for errors found in pass 2 as well, so output must not reach memory before both passes
    // have succeeded.
    EXPECT_TRUE(MemoryUntouched()) << c.line;
}

// clang-format off
const DirectiveRefusal kDirectiveRefusals[] = {
    // an item without value is an error of its line, never a silently shorter directive
    {"DEFB 1,,2", {10, 2, 2}}, {"DEFB 1,2,", {10, 2, 2}}, {"DEFB XY", {10, 2, 2}},
    {"DEFB UNKNOWN", {10, 2, 2}}, {"DEFW 1,1/0", {10, 2, 2}}, {"DEFB ' '", {10, 2, 2}},
    {"DEFB \"AB\"", {10, 2, 2}}, {"DEFR 2,UNKNOWN", {10, 2, 2}},
    // counts must be known in pass 1 and fit below the RAM top
    {"DEFS LATER", {5, 1, 2}}, {"DEFS -1", {5, 1, 2}}, {"DEFS #4000", {5, 1, 2}}, {"DEFS XY", {5, 1, 2}},
    {"DEFR LATER,1", {5, 1, 2}}, {"DEFR #4000,0", {5, 1, 2}},
    {"DEFM Hi", {15, 1, 2}}, {"DEF$ 'Hi'", {15, 1, 2}}, {"DEFM \"AB\",0", {15, 1, 2}},
    {"DEFM \"AB", {15, 1, 2}},
    {"DEFB", {20, 1, 2}}, {"DEFW", {20, 1, 2}}, {"DEFS", {20, 1, 2}}, {"DEFM", {20, 1, 2}},
    {"INCLUDE", {20, 1, 2}}, {"INCBIN", {20, 1, 2}}, {"DEFCART", {20, 1, 2}},
    {"INCLUDE \"missing.asm\"", {22, 1, 2}}, {"INCBIN \"missing.bin\"", {22, 1, 2}},
    {"DEFCART \"ABCDEFGHIJ\"", {28, 1, 2}}, {"DEFCART \"GAME\",Q", {29, 1, 2}},
    {"DEFCART \"GAME\",QQQ", {29, 2, 2}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Directives, DirectiveRefused, ::testing::ValuesIn(kDirectiveRefusals));

// ---- cartridge ----

uint8_t RuleCode(const std::vector<uint8_t>& header)
{
    // Needs at least 16 header bytes, since the indexes are not checked. For the GAME header
    // without a key, 0x4E plus bytes 3 to 14 gives 0x470, and 0x70 XOR the last byte, 0x70, gives
    // 0.
    unsigned sum = 0x4E;
    for (int i = 3; i <= 14; ++i)
        sum += header[static_cast<size_t>(i)];
    return static_cast<uint8_t>((sum & 0xFF) ^ header[15]);
}

TEST_F(AsmTest, CartridgeHeaderWithoutKey)
{
    Build(Lines({"\tDEFCART \"GAME\"", "START\tLD A,1", "\tEND"}));
    ASSERT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    std::vector<uint8_t> header = Memory(0xE000, 16);
    std::vector<uint8_t> expected{0x47, 0x41, 0x4D, 0x45, 0x20, 0x9C, 0x20, 0xB0,
                                  0x20, 0x6C, 0x20, 0x64, 0x20, 0xA8, 0x79, 0x70};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(RuleCode(header), 0) << "the check byte makes the code 0";
    // XOR with 0 changes nothing, which is why the code bytes and the fill below are expected
    // unchanged.
    EXPECT_EQ(g_cartScrambleCode, 0);
    EXPECT_EQ(g_cartridgeLoaded, 1u);
    ASSERT_TRUE(FindSymbol("START"));
    EXPECT_EQ(g_symbolCursor->value, 0xE010);
    EXPECT_EQ(Memory(0xE010, 2), (std::vector<uint8_t>{0x3E, 0x01}));  // stored in the clear
    EXPECT_EQ(Memory(0xC000, 1)[0], kFill);
}

TEST_F(AsmTest, CartridgeWithKeyIsScrambled)
{
    Build(Lines({"\tDEFCART \"GAME\",7", "\tLD A,1", "\tEND"}));
    ASSERT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    std::vector<uint8_t> header = Memory(0xE000, 16);
    EXPECT_EQ(header[14], 0x07);
    EXPECT_EQ(header[0], 0x47);  // the header is never scrambled
    uint8_t code = RuleCode(header);
    ASSERT_EQ(code, 0x8E);  // 0x4E + bytes 3-14 = 0x3FE; 0xFE XOR 0x70
    EXPECT_EQ(g_cartScrambleCode, code);
    // What the cartridge loader undoes: every byte of C000-DFFF and E010-FFFF XOR the code.
    EXPECT_EQ(Memory(0xE010, 2), (std::vector<uint8_t>{static_cast<uint8_t>(0x3E ^ code), static_cast<uint8_t>(0x01 ^ code)}));
    // Memory that the program did not write is scrambled too if it lies in the cartridge area;
    // 0xBFFF, one byte below it, keeps the plain fill.
    EXPECT_EQ(Memory(0xE012, 1)[0], kFill ^ code);
    EXPECT_EQ(Memory(0xC000, 1)[0], kFill ^ code);
    EXPECT_EQ(Memory(0xDFFF, 1)[0], kFill ^ code);
    EXPECT_EQ(Memory(0xBFFF, 1)[0], kFill);
}

TEST_F(AsmTest, CartridgeNameRules)
{
    // Nine characters are accepted, while ten give error 28 in the table above. The first five go
    // to offsets 0 to 4 and the ninth to offset 12, so the name is not stored in one piece.
    Build(Lines({"\tDEFCART \"ABCDEFGHI\"", "\tEND"}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Memory(0xE000, 5), (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E'}));
    EXPECT_EQ(Memory(0xE00C, 1)[0], 'I');
    // The name is the text between the quotes: a blank and a comment after them do not count.
    Build(Lines({"\tDEFCART \"abc\"   ; mine", "\tEND"}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Memory(0xE000, 5), (std::vector<uint8_t>{'a', 'b', 'c', ' ', ' '}));
}

TEST_F(AsmTest, CartridgeMayFillToTheEndButNotBeyond)
{
    Build(Lines({"\tDEFCART \"X\"", "\tDEFS #1FF0", "\tEND"}));
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    EXPECT_EQ(Memory(0xFFFF, 1)[0], 0x20);
    // The build before this one succeeded and wrote to memory, so the image must be refilled or
    // MemoryUntouched() would fail below.
    std::memset(g_memoryImage, kFill, 0x10000);
    Build(Lines({"\tDEFCART \"X\"", "\tDEFS #1FEF", "\tDEFB 1,2", "\tEND"}));
    // DEFS advances the line count by its listing lines: one per four bytes.
    std::vector<ErrorRecord> expected{{26, 1, 3 + 0x1FEF / 4}};
    EXPECT_EQ(Errors(), expected);
    EXPECT_TRUE(MemoryUntouched());
    Build(Lines({"\tDEFCART \"X\"", "\tDEFS #1FF1", "\tEND"}));
    expected = {{5, 1, 2}};
    EXPECT_EQ(Errors(), expected);
}

TEST_F(AsmTest, FailedCartridgeBuildChangesNothing)
{
    // A recognisable old value: the undefined label is found only in pass 2, after DEFCART has
    // been accepted, and even then the code must not be replaced.
    g_cartScrambleCode = 0x33;
    Build(Lines({"\tDEFCART \"GAME\",7", "\tJP NOWHERE", "\tEND"}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_TRUE(MemoryUntouched());
    EXPECT_EQ(g_cartScrambleCode, 0x33);
    EXPECT_EQ(g_cartridgeLoaded, 0u);
}

// ---- INCLUDE ----

TEST_F(AsmTest, IncludeAssemblesInPlaceAndCountsLines)
{
    files.files["inc.asm"] = "\tLD A,1\r\nINNER\tLD A,2\r\n\tEND\r\n";
    // The END inside the included file closes only that file, so the lines after the INCLUDE are
    // assembled and the undefined BAD1 is still reported.
    Build(Lines({"\tORG #4000", "\tINCLUDE \"inc.asm\"  ; the helpers", "\tNOP", "\tDEFB BAD1", "\tEND"}));
    // inc.asm's lines are numbered 2 and 3, its END 4, and the line after the INCLUDE 5.
    std::vector<ErrorRecord> expected{{10, 2, 6}};
    EXPECT_EQ(Errors(), expected);
    ASSERT_TRUE(FindSymbol("INNER"));
    EXPECT_EQ(g_symbolCursor->value, 0x4002);

    Build(Lines({"\tORG #4000", "\tINCLUDE \"inc.asm\"", "\tNOP", "\tEND"}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Written(), (std::vector<uint8_t>{0x3E, 0x01, 0x3E, 0x02, 0x00}));
}

TEST_F(AsmTest, IncludeWithoutEndAndMissingFile)
{
    // With neither END nor a final line break, the last line must still be assembled and control
    // must return to the including text.
    files.files["noend.asm"] = "\tLD A,1\n\tLD A,2";
    Build(Lines({"\tORG #4000", "\tINCLUDE \"noend.asm\"", "\tNOP", "\tEND"}));
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    EXPECT_EQ(Written(), (std::vector<uint8_t>{0x3E, 0x01, 0x3E, 0x02, 0x00}));

    Build(Lines({"\tORG #4000", "\tINCLUDE \"none.asm\"", "AFTER\tNOP", "\tEND"}));
    std::vector<ErrorRecord> expected{{22, 1, 2}};
    EXPECT_EQ(Errors(), expected);
    ASSERT_TRUE(FindSymbol("AFTER"));  // the lines after it are still assembled
    EXPECT_EQ(g_symbolCursor->value, 0x4000);
}

TEST_F(AsmTest, IncludeRefusesOrgAndItself)
{
    files.files["org.asm"] = "\tORG #5000\r\n";
    Build(Lines({"\tORG #4000", "\tINCLUDE \"org.asm\"", "\tEND"}));
    std::vector<ErrorRecord> expected{{23, 1, 2}};
    EXPECT_EQ(Errors(), expected);

    files.files["self.asm"] = "\tNOP\r\n\tINCLUDE \"self.asm\"\r\n";
    Build(Lines({"\tORG #4000", "\tINCLUDE \"self.asm\"", "\tEND"}));
    expected = {{22, 1, 3}};
    EXPECT_EQ(Errors(), expected);

    files.files["ping.asm"] = "\tINCLUDE \"pong.asm\"\r\n";
    files.files["pong.asm"] = "\tINCLUDE \"ping.asm\"\r\n";
    // ping.asm is refused when pong.asm asks for it, so the check covers the whole chain of open
    // files. Each first line takes over the number of its INCLUDE, which keeps the count at 2.
    Build(Lines({"\tORG #4000", "\tINCLUDE \"ping.asm\"", "\tEND"}));
    expected = {{22, 1, 2}};
    EXPECT_EQ(Errors(), expected);

    // The document's own file cannot be included either.
    editor.path = "prog.asm";
    // The file is registered, so the refusal can only come from its being the open document, not
    // from a missing file.
    files.files["prog.asm"] = "\tNOP\r\n";
    Build(Lines({"\tORG #4000", "\tINCLUDE \"prog.asm\"", "\tEND"}));
    expected = {{22, 1, 2}};
    EXPECT_EQ(Errors(), expected);
}

// 255 INCLUDE levels are allowed; the 256th is a file that cannot be opened, reported on the
// INCLUDE line of the deepest file.
TEST_F(AsmTest, IncludeNestingIsLimitedTo255Levels)
{
    // Each file includes the next. The document includes n1.asm at level 1, so n255.asm is level
    // 255 and its INCLUDE would open the 256th.
    for (int i = 0; i < 300; ++i)
        files.files["n" + std::to_string(i) + ".asm"] = "\tINCLUDE \"n" + std::to_string(i + 1) + ".asm\"\r\n";
    Build(Lines({"\tORG #4000", "\tINCLUDE \"n1.asm\"", "\tEND"}));
    ASSERT_EQ(Errors().size(), 1u) << ::testing::PrintToString(Errors());
    EXPECT_EQ(Errors()[0].code, 22);
    EXPECT_NE(pane.text.find("Error in Line 1 of n255.asm: Cannot Open File\n"), std::string::npos) << pane.text;

    files.files["n255.asm"] = "\tNOP\r\n";  // levels 1..255
    Build(Lines({"\tORG #4000", "\tINCLUDE \"n1.asm\"", "\tEND"}));
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    EXPECT_EQ(Written(), std::vector<uint8_t>{0x00});

    // A cycle deep down is still found.
    files.files["n200.asm"] = "\tINCLUDE \"n100.asm\"\r\n";
    Build(Lines({"\tORG #4000", "\tINCLUDE \"n1.asm\"", "\tEND"}));
    // n100.asm is still open when n200.asm names it, so the refusal comes well before the nesting
    // limit.
    EXPECT_NE(pane.text.find("Error in Line 1 of n200.asm: Cannot Open File\n"), std::string::npos) << pane.text;
}

TEST_F(AsmTest, PcAboveRamTopInsideInclude)
{
    g_ramTop = 0x4002;
    files.files["big.asm"] = "\tNOP\r\n\tNOP\r\n\tNOP\r\n\tNOP\r\n";
    Build(Lines({"\tORG #4000", "\tINCLUDE \"big.asm\"", "\tJP NOWHERE", "\tEND"}));
    std::vector<ErrorRecord> expected{{26, 1, 4}};
    EXPECT_EQ(Errors(), expected);
}

// INCLUDE files are capped by size, the files being read at once together: one over the cap
// is refused with "File End Out Of Range" before it is read, and the build goes on.
TEST_F(AsmTest, IncludeOverTheSizeCapIsAnErrorAndTheBuildGoesOn)
{
    files.files["huge.asm"] = std::string(kMaxSourceBytes + 1, ' ');
    Build(Lines({"\tORG #4000", "\tINCLUDE \"huge.asm\"", "AFTER\tNOP", "\tEND"}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{24, 1, 2}}));
    EXPECT_NE(pane.text.find("Error in Line 2 File End Out Of Range\n"), std::string::npos) << pane.text;
    ASSERT_TRUE(FindSymbol("AFTER"));
    EXPECT_EQ(g_symbolCursor->value, 0x4000);

    // A nested file may use only what its enclosing files left of the cap; each file is read
    // once a build, for both passes.
    files.files.erase("huge.asm");
    files.files["outer.asm"] = "\tINCLUDE \"inner.asm\"\r\n\tEND\r\n";
    files.files["inner.asm"] = "\tNOP\r\n\tEND\r\n";
    files.limits.clear();
    Build(Lines({"\tORG #4000", "\tINCLUDE \"outer.asm\"", "\tEND"}));
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    const uint64_t left = kMaxSourceBytes - files.files["outer.asm"].size();
    EXPECT_EQ(files.limits, (std::vector<uint64_t>{kMaxSourceBytes, left}));
    EXPECT_EQ(Written(), std::vector<uint8_t>{0x00});
}

// What INCLUDE files bring into a pass is capped, every inclusion of a file counted: a tree of
// files that include the next one twice ends with the cap's error in well under a second
// (without it, twenty levels took twenty seconds and each level more doubles that), and the
// pass ends at the line that reached the cap. Up to the cap the build goes on as before.
TEST_F(AsmTest, WhatIncludesBringIntoAPassIsCapped)
{
    const std::string kCapError = "Included Text Over 1,000,000 Lines Or 64 MB In One Pass";
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        int includes;        // INCLUDE lines of the document naming the first file
        std::string error;   // the pane's error line, empty for none
    };
    std::map<std::string, std::string> tree;
    for (int i = 1; i <= 30; ++i) {
        const std::string next = "\tINCLUDE \"f" + std::to_string(i + 1) + ".asm\"\r\n";
        tree["f" + std::to_string(i) + ".asm"] = next + next + "\tEND\r\n";
    }
    tree["f31.asm"] = "; leaf\r\n\tEND\r\n";
    const auto lines = [](int count) {   // count lines read, with the END
        std::string text;
        for (int i = 1; i < count; ++i)
            text += "; line\r\n";
        return text + "\tEND\r\n";
    };
    const auto bytes = [](size_t count) {   // count bytes in two lines
        return ";" + std::string(count - 9, 'x') + "\r\n\tEND\r\n";
    };
    const Case cases[] = {
        {"thirty levels of two", tree, 1, "of f"},
        {"lines at the cap", {{"f1.asm", lines(1000)}}, 1000, ""},
        {"one line over", {{"f1.asm", lines(1001)}}, 1000, "Error in Line 2 of f1.asm: "},
        {"bytes at the cap", {{"f1.asm", bytes(1 << 20)}}, 64, ""},
        {"one file over", {{"f1.asm", bytes(1 << 20)}}, 65, "Error in Line 66 "},
    };
#if defined(__SANITIZE_ADDRESS__)
    const double bound = 10.0;   // the sanitizers' build runs several times slower
#else
    const double bound = 1.0;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.files = c.files;
        files.readsLeft = 100000;   // an assembler without the cap ends too
        std::vector<std::string> source{"\tORG #4000"};
        source.insert(source.end(), static_cast<size_t>(c.includes), "\tINCLUDE \"f1.asm\"");
        source.push_back("AFTER\tNOP");
        source.push_back("\tEND");
        std::string document;
        for (const std::string& line : source)
            document += line + "\r\n";
        const auto start = std::chrono::steady_clock::now();
        Build(document);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, bound);
        if (c.error.empty()) {
            EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
            EXPECT_EQ(Written(), std::vector<uint8_t>{0x00});
            continue;
        }
        ASSERT_EQ(Errors().size(), 1u) << pane.text.substr(0, 2000);
        EXPECT_EQ(Errors()[0].code, kErrIncludeTotal);
        EXPECT_EQ(Errors()[0].origin, 1);
        EXPECT_NE(pane.text.find(c.error), std::string::npos) << pane.text;
        EXPECT_NE(pane.text.find(kCapError + "\n"), std::string::npos) << pane.text;
        EXPECT_FALSE(FindSymbol("AFTER")) << "the pass went on past the cap";
        EXPECT_LE(files.limits.size(), 31u) << "each file is read once a build";
        files.limits.clear();
    }
}

// ---- INCBIN ----

TEST_F(AsmTest, IncbinBytesAndRoom)
{
    files.files["data.bin"] = std::string("\x01\x02\xFF", 3);
    Build(Lines({"\tORG #4000", "\tINCBIN \"data.bin\"", "AFTER\tNOP", "\tEND"}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Written(), (std::vector<uint8_t>{0x01, 0x02, 0xFF, 0x00}));

    // The last byte may land at RAM top - 1; one byte more is out of range.
    g_ramTop = 0x4003;
    Build(Lines({"\tORG #4000", "\tINCBIN \"data.bin\"", "\tEND"}));
    EXPECT_TRUE(Errors().empty());
    g_ramTop = 0x4002;
    Build(Lines({"\tORG #4000", "\tINCBIN \"data.bin\"", "\tEND"}));
    std::vector<ErrorRecord> expected{{24, 1, 2}};
    EXPECT_EQ(Errors(), expected);
}

}  // namespace
}  // namespace asmtest
