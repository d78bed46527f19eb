// The line reader's fields and the operand values.
#include "asm_test_support.h"

namespace asmtest {
namespace {

// Checks how a source line is split into fields and what operand expressions are worth. The reader
// cases bypass the normal build: they point the line reader at one line, read it once and compare
// the global field variables it fills. The value cases go through a full build with the expression
// in a DEFW and look at the two bytes written, or at the error when there is no value. The
// remaining tests build short programs to pin down label scope and naming, character constants and
// line ends, using the symbol that FindSymbol leaves in g_symbolCursor.
struct ReaderCase {
    const char* line;
    const char* label;
    const char* mnemonic;
    const char* operand;
    // Both operand fields stay empty when there is no pair to split, as in CP 'x', and also for
    // DEFB 1, 2 ,3 and DEFM, whose text remains in the operand field alone.
    const char* first;
    const char* second;
    // 0 for no comment, 1 for a semicolon in the first column, 2 for one further along the line.
    int commentKind;
    // True for a line holding nothing but a comment as well as for a blank one.
    bool empty;
};

std::ostream& operator<<(std::ostream& os, const ReaderCase& c)
{
    return os << c.line;
}

class Reader : public AsmTest, public ::testing::WithParamInterface<ReaderCase> {};

// The fields of one line as pass 2 reads it (pass 2 defines no labels).
TEST_P(Reader, Fields)
{
    const ReaderCase& c = GetParam();
    Build("\tORG #4000\r\n");  // a state for the reader to work in
    // The reader is given a pointer to this local string, so it must live until the pointer is
    // withdrawn at the end of the test.
    std::string text = std::string(c.line) + "\r\n";
    SetSourceText(&text);
    ResetSourceReader();
    g_asmPass = 2;
    ReadSourceLine();
    EXPECT_EQ(g_asmLabelField, c.label);
    EXPECT_EQ(g_asmMnemonicField, c.mnemonic);
    EXPECT_EQ(g_asmOperandField, c.operand);
    EXPECT_EQ(g_asmFirstOperand, c.first);
    EXPECT_EQ(g_asmSecondOperand, c.second);
    EXPECT_EQ(g_asmCommentKind, c.commentKind);
    EXPECT_EQ(g_asmEmptyLine != 0, c.empty);
    // The checks above do not leave the test on failure, so this line is reached and no pointer to
    // the dying string stays behind.
    SetSourceText(nullptr);
}

// clang-format off
const ReaderCase kReaderCases[] = {
    {"LOOP: LD A,B", "LOOP", "LD", "A,B", "A", "B", 0, false},
    {"ld a , b", "", "LD", "A , B", "A ", "B", 0, false},
    {"LD A,'x'", "", "LD", "A,'X'", "A", "'x'", 0, false},
    {"LD A,' '", "", "LD", "A,' '", "A", "' '", 0, false},
    {"CP 'x'", "", "CP", "'X'", "", "", 0, false},
    {"DEFM \"Hello World\" ; greeting", "", "DEFM", "\"Hello World\"", "", "", 2, false},
    {"MSG: DEFM \"a;b\"", "MSG", "DEFM", "\"a", "", "", 2, false},
    {"DEFB 1, 2 ,3", "", "DEFB", "1,2,3", "", "", 0, false},
    {"; a comment", "", "", "", "", "", 1, true},
    {"   ; a comment", "", "", "", "", "", 2, true},
    {"NOP", "", "NOP", "", "", "", 0, false},
    {"FOO", "FOO", "", "", "", "", 0, false},
    {"\tLD\tA,\tB", "", "LD", "A, B", "A", "B", 0, false},
    {"EX AF,AF'   ; swap", "", "EX", "AF,AF'", "AF", "'", 2, false},
    {"JR NZ,LOOP  ", "", "JR", "NZ,LOOP", "NZ", "LOOP", 0, false},
    {"LOOP:: NOP", "LOOP:", "NOP", "", "", "", 0, false},
    {"", "", "", "", "", "", 0, true},
    {"      ", "", "", "", "", "", 0, true},
    {"END", "", "END", "", "", "", 0, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Lines, Reader, ::testing::ValuesIn(kReaderCases));

// ---- values ----

struct ValueCase {
    const char* expression;
    std::vector<uint8_t> word;  // DEFW of the expression at 0x4000; empty: refused (no value)
};

std::ostream& operator<<(std::ostream& os, const ValueCase& c)
{
    return os << c.expression;
}

class Value : public AsmTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(Value, AsDefw)
{
    const ValueCase& c = GetParam();
    Build(Lines({"TEN\tEQU 10", "\tORG #4000", std::string("\tDEFW ") + c.expression, "\tEND"}));
    if (c.word.empty()) {
        std::vector<ErrorRecord> expected{{10, 2, 3}};
        EXPECT_EQ(Errors(), expected);
        EXPECT_TRUE(MemoryUntouched());
    } else {
        ASSERT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
        // DEFW stores the low byte first, so $+3 at 0x4000 is expected as 03 40.
        EXPECT_EQ(Written(), c.word);
    }
}

// clang-format off
const ValueCase kValues[] = {
    {"$+3", {0x03, 0x40}}, {"#10", {0x10, 0x00}}, {"$10", {0x10, 0x00}}, {"0x10", {0x10, 0x00}},
    {"'A'+1", {0x41, 0x00}},  // only the first three characters count
    {"-1", {0xFF, 0xFF}}, {"4294967301", {0x05, 0x00}}, {"SQRT(-1)", {0x00, 0x00}},
    {"TEN", {0x0A, 0x00}}, {"TEN*3+1", {0x1F, 0x00}}, {"-TEN+20", {0x0A, 0x00}}, {"ten", {0x0A, 0x00}},
    {"2*E", {0x05, 0x00}}, {"PI", {0x03, 0x00}}, {"(1+2)*3", {0x09, 0x00}}, {"7/2", {0x03, 0x00}},
    {"1e3", {0xE8, 0x03}}, {"#FFFF+2", {0x01, 0x00}},
    {"#FFFF+1", {}},  // 65536 is the no-value marker
    {"E", {}}, {"XY", {}}, {"XYZ", {}}, {"1/0", {}}, {"5%0", {}}, {"CLAMP(1,3,2)", {}}, {"1+", {}},
    {"'x", {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Expressions, Value, ::testing::ValuesIn(kValues));

TEST_F(AsmTest, CharacterConstantsKeepTheirCaseOnlyAsSecondOperand)
{
    Build(Lines({"\tORG #4000", "\tLD A,'x'", "\tCP 'x'", "\tEND"}));
    EXPECT_TRUE(Errors().empty());
    // The second operand keeps its case and gives 0x78 for x; the lone operand of CP comes from
    // the upper-cased field and gives 0x58 for X.
    EXPECT_EQ(Written(), (std::vector<uint8_t>{0x3E, 0x78, 0xFE, 0x58}));
    // A character from 0x80 up is a negative signed byte, out of the 8-bit range.
    Build(Lines({"\tORG #4000", "\tLD A,'\xE9'", "\tEND"}));
    // 0xE9 as a signed byte is -23.
    std::vector<ErrorRecord> expected{{5, 1, 2}};
    EXPECT_EQ(Errors(), expected);
}

// What an expression sees of the labels: those of this build defined so far, in both passes.
TEST_F(AsmTest, ExpressionsSeeTheLabelsDefinedSoFar)
{
    const std::string source = Lines({"AAA\tEQU 5", "BBB\tEQU AAA*2", "CCC\tEQU DDD*2", "DDD\tEQU 7",
                                      "\tORG #4000", "\tDEFW BBB", "\tEND"});
    // The second build shows that symbols do not carry over: with DDD left from the first, CCC
    // would come out as 14 instead of having no value.
    for (int build = 0; build < 2; ++build) {
        Build(source);
        ASSERT_TRUE(FindSymbol("BBB"));
        EXPECT_EQ(g_symbolCursor->value, 10) << "build " << build;
        ASSERT_TRUE(FindSymbol("CCC"));
        EXPECT_EQ(g_symbolCursor->value, 0x10000) << "build " << build;  // DDD came later
        EXPECT_EQ(Written(), (std::vector<uint8_t>{0x0A, 0x00})) << "build " << build;
    }
}

TEST_F(AsmTest, LabelHidesBuiltinName)
{
    Build(Lines({"E\tEQU 7", "PI\tEQU 100", "\tORG #4000", "\tDEFB 2*E,PI+1", "\tEND"}));
    EXPECT_TRUE(Errors().empty());
    // 2*7 = 14 and 100+1 = 101. With the built-in constants the same expressions would start from
    // 2.718 and 3.14.
    EXPECT_EQ(Written(), (std::vector<uint8_t>{14, 101}));
}

TEST_F(AsmTest, EquKeepsThirtyTwoBits)
{
    Build(Lines({"NEG1\tEQU -1", "BIG\tEQU 65536", "\tEND"}));
    ASSERT_TRUE(FindSymbol("NEG1"));
    EXPECT_EQ(static_cast<uint32_t>(g_symbolCursor->value), 0xFFFFFFFFu);
    ASSERT_TRUE(FindSymbol("BIG"));
    // The same number as the no-value marker, yet EQU stores it unchanged; a 16-bit field would
    // hold 0 here.
    EXPECT_EQ(g_symbolCursor->value, 0x10000);
}

// Line ends: CR LF, LF alone and the last line without end all read the same.
TEST_F(AsmTest, LineEndsDoNotCostCharacters)
{
    const std::vector<uint8_t> expected{0x3E, 0x05, 0x78};
    // A reader that dropped two characters at each line end would lose the 5 of LD A,5 when the
    // line ends in LF alone.
    for (const char* end : {"\r\n", "\n"}) {
        Build(Lines({"\tORG #4000", "\tLD A,5", "\tLD A,B", "\tEND"}, end));
        EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
        EXPECT_EQ(Written(), expected);
    }
    // This source has no END either, so the end of the text has to finish the build.
    Build("\tORG #4000\n\tLD A,5\n\tLD A,B");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Written(), expected);
}

// A NUL byte is a character of the source like any other: it never ends an operand or a line
// early (the evaluator would read a C string up to it), so an operand holding one has no value
// and a line is not taken as shorter than it is. Only the zero byte the build puts after the
// document's last line is dropped. Between quotes and in comments it is kept or ignored.
TEST_F(AsmTest, ANulByteIsNoEndOfOperandOrLine)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string document;
        bool error;
        std::vector<uint8_t> bytes;   // when there is no error
    };
    const Case cases[] = {
        {"inside an operand", "\tORG #4000\r\n\tLD A,5\0X\r\n\tEND\r\n"s, true, {}},
        {"ending an operand", "\tORG #4000\r\n\tDEFB 1\0\r\n\tEND\r\n"s, true, {}},
        {"before a line feed", "\tORG #4000\n\tDEFB 1\0\n\tEND\n"s, true, {}},
        {"at the end of the document", "\tORG #4000\n\tDEFB 1\0"s, true, {}},
        {"after a mnemonic", "\tORG #4000\n\tNOP\0\n\tEND\n"s, true, {}},
        {"between quotes", "\tORG #4000\r\n\tDEFM \"A\0B\"\r\n\tEND\r\n"s, false, {0x41, 0x00, 0x42}},
        {"in a comment", "\tORG #4000\r\n\tNOP ; \0\r\n\tEND\r\n"s, false, {0x00}},
        {"no line end at the end", "\tORG #4000\n\tNOP"s, false, {0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.document);
        if (c.error) {
            EXPECT_FALSE(Errors().empty()) << ::testing::PrintToString(Written());
            EXPECT_TRUE(MemoryUntouched());
        } else {
            EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
            EXPECT_EQ(Written(), c.bytes);
        }
    }
}

TEST_F(AsmTest, LabelRules)
{
    const std::string name32(32, 'L');
    Build(Lines({"\tORG #4000", "LOOP:\tNOP", "LOOP\tNOP", name32 + "\tNOP", name32 + "X\tNOP", "A-B\tNOP",
                 "A-" + name32 + "\tNOP", "\tJP LOOP", "\tEND"}));
    std::vector<ErrorRecord> expected{{9, 1, 3}, {17, 1, 5}, {4, 1, 6}, {4, 1, 7}};
    EXPECT_EQ(Errors(), expected);
    ASSERT_TRUE(FindSymbol("LOOP"));
    // The address of the first LOOP; the refused repeat at 0x4001 must not replace it.
    EXPECT_EQ(g_symbolCursor->value, 0x4000);
    EXPECT_TRUE(FindSymbol(name32));
}

TEST_F(AsmTest, UnknownOpcodeAfterLabel)
{
    Build(Lines({"\tORG #4000", "FOO BAR", "FOO2", "\tEND"}));
    // FOO is no mnemonic, so it is taken as a label and BAR is then the unknown opcode. The label
    // is defined in spite of the error, and FOO2 alone on its line is no error.
    std::vector<ErrorRecord> expected{{2, 1, 2}};
    EXPECT_EQ(Errors(), expected);
    EXPECT_TRUE(FindSymbol("FOO"));
    EXPECT_TRUE(FindSymbol("FOO2"));
}

}  // namespace
}  // namespace asmtest
