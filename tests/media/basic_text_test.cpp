// The BASIC text tokeniser: stored lines, the crunching rule, what it skips and refuses.
#include "media_fixture.h"

#include "machine/rom_facts.h"
#include "media/basic_keywords.h"
#include "media/basic_text.h"

namespace {

// Takes ints so that token values and character literals can share one list; each is cut to eight
// bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// A line's link is the address of the next line: 0x3901 + 2 link bytes + 2 number bytes + 9 text
// bytes + 1 zero = 0x390F, stored low byte first. The two zeros after the line are the end link,
// and both pointers lie 12 bytes past its address, at 0x391B.
TEST_F(MediaFixture, LineTenStoredWithLinkNumberAndPointers)
{
    EXPECT_EQ(LoadBasicText("10 PRINT \"Hello\"\n"), 0);
    EXPECT_EQ(Memory(0x3901, 16), Bytes({0x0F, 0x39, 0x0A, 0x00, 0x95, ' ', '"', 'H', 'e', 'l', 'l', 'o', '"', 0, 0, 0}));
    EXPECT_EQ(Word(rom::kVartab), 0x391B);
    EXPECT_EQ(Word(rom::kArytab), 0x391B);
    EXPECT_EQ(LastBox(), "Pelloran Message|                             FILE LOADED\n\n"
                         "                Type \"LIST\" to see the loaded code.");
}

// model and mx choose the keywords that apply beyond the standard ones: CLS stays three letters by
// default, becomes 0xD5 with mx and 0xD3 with model 1.
struct CrunchCase {
    const char* text;
    std::vector<uint8_t> stored;
    uint8_t model = 0;
    bool mx = false;
};

class Crunch : public ::testing::TestWithParam<CrunchCase> {};

TEST_P(Crunch, AsTheRomCrunchesATypedLine)
{
    const CrunchCase& c = GetParam();
    std::vector<uint8_t> out;
    CrunchBasicLine(c.text, c.mx, c.model == 1, out);
    EXPECT_EQ(out, c.stored) << c.text;
}

// Keywords match at any position, even inside a name: SCORE contains OR, so it becomes S, C, 0xAE,
// E. Lower case is raised outside quotes. A quote without a partner runs to the end of the line,
// REM keeps the rest of the line as written, and DATA does so up to the first colon outside
// quotes.
INSTANTIATE_TEST_SUITE_P(
    Lines, Crunch,
    ::testing::Values(
        CrunchCase{"? X", Bytes({0x95, ' ', 'X'})},
        CrunchCase{"A=B+1", Bytes({'A', 0xB0, 'B', 0xA8, '1'})},
        CrunchCase{"FORI=1TO9STEP-2", Bytes({0x81, 'I', 0xB0, '1', 0xA1, '9', 0xA7, 0xA9, '2'})},
        // Each position takes the first row that matches there, so longer words win over the
        // shorter ones inside them.
        CrunchCase{"CONT", Bytes({0x96})},
        CrunchCase{"LLIST", Bytes({0x98})},
        CrunchCase{"X=POINT(1,2)", Bytes({'X', 0xB0, 0xCA, '(', '1', ',', '2', ')'})},
        CrunchCase{"SCORE=1", Bytes({'S', 'C', 0xAE, 'E', 0xB0, '1'})},
        CrunchCase{"A=1XOR2", Bytes({'A', 0xB0, '1', 'X', 0xAE, '2'})},
        CrunchCase{"A=1XOR2", Bytes({'A', 0xB0, '1', 0xCF, '2'}), 1},
        CrunchCase{"CLS", Bytes({'C', 'L', 'S'})},
        CrunchCase{"CLS", Bytes({0xD5}), 0, true},
        CrunchCase{"CLS", Bytes({0xD3}), 1},
        // Quoted text, REM and DATA keep what was written.
        CrunchCase{"PRINT \"PRINT\";\"X\"", Bytes({0x95, ' '}) + Text("\"PRINT\";\"X\"")},
        CrunchCase{"PRINT \"\"", Bytes({0x95, ' ', '"', '"'})},
        CrunchCase{"PRINT \"abc", Bytes({0x95, ' '}) + Text("\"abc")},
        CrunchCase{"print \"abc\";a", Bytes({0x95, ' '}) + Text("\"abc\";A")},
        CrunchCase{"REM PRINT is here", Bytes({0x8E}) + Text(" PRINT is here")},
        CrunchCase{"A=1:rem \"x:PRINT", Bytes({'A', 0xB0, '1', ':', 0x8E}) + Text(" \"x:PRINT")},
        CrunchCase{"DATA PRINT,abc:PRINT", Bytes({0x83}) + Text(" PRINT,abc:") + Bytes({0x95})},
        CrunchCase{"DATA \"a:b\",TO:TO", Bytes({0x83}) + Text(" \"a:b\",TO:") + Bytes({0xA1})},
        CrunchCase{"PRINT CHR$(65)+LEFT$(A$,2)", Bytes({0x95, ' ', 0xC6, '(', '6', '5', ')', 0xA8, 0xC7}) + Text("(A$,2)")},
        CrunchCase{"", Bytes({})}));

// Lines keep the order of the text, and a repeated number does not replace the earlier line. Blank
// lines count as neither stored nor skipped. Numbers that fit 32 bits are cut to their low 16:
// 4294967295 becomes 0xFFFF and 65546 becomes 10.
TEST(BasicText, LinesBlanksOrderAndSkips)
{
    const std::string text = "\n   \n   30 END\r\n20 A\n\r\nPRINT 1\n10 B\n99999999999 END\n4294967295 C\n65546 D";
    const BasicProgramImage image = TokeniseBasicText(text, 0, false);
    EXPECT_EQ(image.start, 0x3901);
    EXPECT_EQ(image.lines, 5u);
    EXPECT_EQ(image.skippedLines, 2u) << "the line without a number and the one past 32 bits";
    std::vector<uint8_t> expected;
    uint16_t at = 0x3901;
    for (auto [number, body] : {std::pair<uint16_t, std::vector<uint8_t>>{30, {0x80}}, {20, {'A'}}, {10, {'B'}},
                                {0xFFFF, {'C'}}, {10, {'D'}}}) {
        const uint16_t next = static_cast<uint16_t>(at + 4 + body.size() + 1);
        expected.insert(expected.end(), {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                                         static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
        expected.insert(expected.end(), body.begin(), body.end());
        expected.push_back(0);
        at = next;
    }
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(image.bytes, expected);
}

TEST_F(MediaFixture, AquariusTwoStoresAt3949)
{
    opt_model = 1;
    EXPECT_EQ(LoadBasicText("10 END"), 0);
    EXPECT_EQ(Memory(0x3949, 8), Bytes({0x4F, 0x39, 0x0A, 0x00, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Word(rom::kVartab), 0x394F + 12);
}

TEST_F(MediaFixture, EmptyTextStoresOnlyTheEndLink)
{
    // Non-zero beforehand, so the zero word read back must have been written. The end link then
    // sits at the program start itself, which puts VARTAB at 0x3901 + 12.
    g_memoryImage[0x3901] = g_memoryImage[0x3902] = 0x55;
    EXPECT_EQ(LoadBasicText("\n\n   \n"), 0);
    EXPECT_EQ(Word(0x3901), 0);
    EXPECT_EQ(Word(rom::kVartab), 0x3901 + 12);
}

TEST_F(MediaFixture, ProgramUpToTheRamTopFitsOneByteMoreDoesNot)
{
    // One REM line of 4 + 1 + k + 1 bytes, the end link, then VARTAB 12 further on.
    const size_t fitting = g_ramTop - 0x3901 - 12 - 6;
    // With a RAM top of 0x3FFF, fitting is 1790 - 18 = 1772: VARTAB may equal g_ramTop but not
    // pass it. Memory is refilled and the messages cleared on each pass, so the refused load is
    // judged on its own.
    for (size_t k : {fitting, fitting + 1}) {
        for (uint32_t a = 0x3900; a < 0x4000; ++a)
            g_memoryImage[a] = 0xA5;
        host.messages.clear();
        const int result = LoadBasicText("10 REM" + std::string(k, 'A'));
        if (k == fitting) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Word(rom::kVartab), g_ramTop);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(LastBox(), "Pelloran Error|04 - Out of memory");
            EXPECT_EQ(Memory(0x3900, 0x100), std::vector<uint8_t>(0x100, 0xA5)) << "nothing written";
        }
    }
}

TEST_F(MediaFixture, FileEntryReadsTheCurrentPathAndAnUnreadableOneLoadsNothing)
{
    g_currentFilePath = WriteText("p.bas", "5 GOTO 5\n");
    EXPECT_EQ(LoadBasicTextFile(), 0);
    EXPECT_EQ(Memory(0x3901, 8), Bytes({0x09, 0x39, 0x05, 0x00, 0x88, ' ', '5', 0}));
    // A path that cannot be read still returns 0, and the program loaded just before is gone: its
    // link at 0x3901, 0x3909 until now, reads 0 as after an empty text.
    g_currentFilePath = (dir / "gone.bas").string();
    EXPECT_EQ(LoadBasicTextFile(), 0);
    EXPECT_EQ(Word(0x3901), 0);
}

TEST(BasicKeywords, TokensInRowOrder)
{
    // These 75 rows cover tokens 0x80-0xCA without a gap. The ? row after them shares PRINT's
    // token, yet a lookup of 0x95 must give the word PRINT, and 0xCB belongs to no row.
    for (int i = 0; i < 75; ++i)
        EXPECT_EQ(g_standardKeywords[i].token, 0x80 + i) << g_standardKeywords[i].word;
    EXPECT_STREQ(g_standardKeywords[75].word, "?");
    EXPECT_EQ(g_standardKeywords[75].token, kTokenPrint);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(g_mxKeywords[i].token, 0xD0 + i) << g_mxKeywords[i].word;
    // The length is stored beside each word, so editing a word without its length would break the
    // match between them.
    for (std::span<const BasicKeyword> table : {std::span<const BasicKeyword>(g_standardKeywords),
                                                std::span<const BasicKeyword>(g_mxKeywords),
                                                std::span<const BasicKeyword>(g_extendedKeywords)})
        for (const BasicKeyword& k : table)
            EXPECT_EQ(k.length, std::strlen(k.word)) << k.word;
    EXPECT_STREQ(BasicKeywordForToken(g_standardKeywords, 0x95), "PRINT");
    EXPECT_STREQ(BasicKeywordForToken(g_standardKeywords, 0xB3), "INT");
    EXPECT_EQ(BasicKeywordForToken(g_standardKeywords, 0xCB), nullptr);
}
