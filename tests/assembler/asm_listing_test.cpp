// Listing files against checked-in golden files, made with a fixed clock. Set
// PELLORAN_UPDATE_GOLDEN=1 to rewrite the golden files (then review the diff).
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "asm_test_support.h"

namespace asmtest {
namespace {

// Builds small Z80 sources through the shared fixture with the listing switched on and checks the
// text that comes out. The golden test reads a source from disk, puts two helper files into the
// fake file system, builds, and then compares the listing with a stored one or rewrites that one.
// The other tests mostly search a listing for exact rows, so column widths, row numbers and
// addresses all belong to the expectation. g_listingEnabled has to be set before Build, and
// Listing() is read after it.
std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct GoldenCase {
    const char* source;   // in the golden folder
    const char* listing;  // in the golden folder
};

// GoogleTest prints a failing parameter through this operator; without it the struct would be
// shown as raw bytes, here two pointers.
std::ostream& operator<<(std::ostream& os, const GoldenCase& c)
{
    return os << c.source;
}

class Golden : public AsmTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(Golden, ListingMatches)
{
    const GoldenCase& c = GetParam();
    const std::string dir = ASM_GOLDEN_DIR;
    std::string source = ReadFileText(dir + "/" + c.source);
    // ReadFileText gives an empty string for a file it cannot open, so emptiness stands for a
    // missing file here and for the golden file below.
    ASSERT_FALSE(source.empty()) << "missing " << dir << "/" << c.source;
    files.files["data.bin"] = "\x01\x02\x03";
    files.files["inc.asm"] = "HELPER:\tLD A,(IY+1)\r\n\tRET\r\n\tEND\r\n";
    editor.name = c.source;
    g_listingEnabled = 1;
    Build(source);
    std::string listing = Listing();
    ASSERT_FALSE(listing.empty());
    const std::string goldenPath = dir + "/" + c.listing;
    // Only the variable's presence counts: setting it to 0 rewrites the golden files too.
    if (std::getenv("PELLORAN_UPDATE_GOLDEN")) {
        // The temporary stream is flushed and closed at the end of this statement, before the skip
        // leaves the test.
        std::ofstream(goldenPath, std::ios::binary) << listing;
        GTEST_SKIP() << "rewrote " << goldenPath;
    }
    std::string golden = ReadFileText(goldenPath);
    ASSERT_FALSE(golden.empty()) << "missing " << goldenPath;
    EXPECT_EQ(listing, golden);
}

INSTANTIATE_TEST_SUITE_P(Files, Golden,
                         ::testing::Values(GoldenCase{"listing.asm", "listing.lst"},
                                           GoldenCase{"long_labels.asm", "long_labels.lst"},
                                           GoldenCase{"cartridge.asm", "cartridge.lst"}));

TEST_F(AsmTest, ListingLineLayout)
{
    g_listingEnabled = 1;
    Build(Lines({"\tORG #4000", "", "", "", "", "", "LOOP: LD A,5", "\tEND"}));
    std::string listing = Listing();
    EXPECT_NE(listing.find("0007 4000 3E05       LOOP             LD    A,5\n"), std::string::npos) << listing;
    // An empty line: number, address, 28 blanks.
    EXPECT_NE(listing.find("0002 4000 " + std::string(28, ' ') + "\n"), std::string::npos) << listing;
}

TEST_F(AsmTest, DataDirectiveListsGroupsOfFour)
{
    g_listingEnabled = 1;
    Build(Lines({"\tORG #4000", "", "\tDEFB 1,2,3,4,5", "\tNOP", "\tEND"}));
    std::string listing = Listing();
    // Five bytes split into 4 + 1. The second row takes number 0004 of its own, so the NOP, fourth
    // in the source, is listed as 0005 at 4005.
    EXPECT_NE(listing.find("0003 4000 01020304   " + std::string(16, ' ') + "DEFB  1,2,3,4,5\n"
                           "0004 4004 05         \n"
                           "0005 4005 00"),
              std::string::npos)
        << listing;
}

// A refused directive keeps its listing line, without bytes; a count refused in pass 1 takes no
// room in pass 2 either, though its label has a value by then.
TEST_F(AsmTest, RefusedDirectivesAreListedWithoutBytes)
{
    g_listingEnabled = 1;
    Build(Lines({"\tORG #4000", "\tDEFS FWD", "\tDEFM \"abc", "\tDB", "\tDEFR 3,QQQ", "\tINCBIN \"nofile\"",
                 "\tNOP", "FWD\tEQU 2", "\tEND"}));
    std::vector<ErrorRecord> expected{{5, 1, 2}, {15, 1, 3}, {20, 1, 4}, {22, 1, 6}, {10, 2, 5}};
    EXPECT_EQ(Errors(), expected);
    const std::string data(27, ' ');  // no bytes, three blanks, the label field
    // The address stays at 4000 down to the NOP, which shows that none of the five refused lines
    // took room. INCBIN and NOP start one column further right than the other directives.
    EXPECT_NE(Listing().find("0002 4000 " + data + "DEFS  FWD\n"
                             "0003 4000 " + data + "DEFM  \"abc\n"
                             "0004 4000 " + data + "DB  \n"
                             "0005 4000 " + data + "DEFR  3,QQQ\n"
                             "0006 4000" + std::string(29, ' ') + "INCBIN  \"nofile\"\n"
                             "0007 4000 00" + std::string(26, ' ') + "NOP   \n"),
              std::string::npos)
        << Listing();
}

// Pass 2 lays a failed build out as pass 1 did: a line that pass 1 refused takes no room, even
// when the names it refers to have values by then, so the listing's addresses are the labels'.
TEST_F(AsmTest, RefusedLinesTakeNoRoomInPassTwo)
{
    g_listingEnabled = 1;
    Build(Lines({"\tORG #4000", "\tCP FW", "A1\tNOP", "\tJR 5", "A2\tNOP", "\tDEFS FWD", "A3\tNOP",
                 "\tDEFCART \"X\",FW", "A4\tNOP", "FW\tEQU 3", "FWD\tEQU 2", "\tEND"}));
    std::vector<ErrorRecord> expected{{19, 1, 2}, {5, 1, 6}, {29, 1, 8}, {19, 2, 4}};
    EXPECT_EQ(Errors(), expected);
    const std::string listing = Listing();
    for (const char* label : {"A1", "A2", "A3", "A4"}) {
        ASSERT_TRUE(FindSymbol(label));
        // Uses the symbol that FindSymbol has just left in g_symbolCursor. The NOP's two digits
        // and nine blanks fill the eleven columns before the label.
        std::string line = FormatHex(static_cast<uint32_t>(g_symbolCursor->value)) + " 00" + std::string(9, ' ') + label;
        EXPECT_NE(listing.find(line), std::string::npos) << label << "\n" << listing;
    }
    EXPECT_NE(listing.find("0002 4000 " + std::string(28, ' ') + "CP    FW\n"), std::string::npos) << listing;
}

TEST_F(AsmTest, ListingNames)
{
    struct Case {
        const char* tab;
        const char* path;
    };
    // The last three characters give way to lst, so Edit1 becomes Edlst and abc becomes lst. A
    // shorter name, or one already ending in lst, gets .lst added instead.
    for (Case c : {Case{"prog.asm", "/work/prog.lst"}, Case{"Edit1", "/work/Edlst"}, Case{"ab", "/work/ab.lst"},
                   Case{"x.lst", "/work/x.lst.lst"}, Case{"abc", "/work/lst"}}) {
        EXPECT_EQ(MakeListingPath("/work", c.tab), c.path) << c.tab;
    }
}

TEST_F(AsmTest, ListingOffWritesNoFileAndTheSameReport)
{
    const std::string source = Lines({"\tORG #4000", "\tDEFM \"a long text here\"", "\tJP NOWHERE", "\tEND"});
    g_listingEnabled = 1;
    Build(source);
    std::string withListing = pane.text;
    ASSERT_FALSE(Listing().empty());
    // Emptied so that a file written by the second build, with the listing off, would show up in
    // the last check.
    files.files.clear();
    g_listingEnabled = 0;
    Build(source);
    EXPECT_EQ(pane.text, withListing);
    EXPECT_TRUE(files.files.empty());
}

TEST_F(AsmTest, FooterNamesDayAndMonth)
{
    g_listingEnabled = 1;
    // Year, month from 1, day, weekday with 0 for Sunday, then the time. The footer pads the time
    // to 09:05:01 but leaves the day as a plain 7.
    clock.time = AsmLocalTime{2025, 12, 7, 0, 9, 5, 1};
    Build(Lines({"\tORG #4000", "\tNOP"}));
    std::string listing = Listing();
    EXPECT_NE(listing.find("\nSunday 7 December 2025 09:05:01\n"), std::string::npos) << listing;
}

TEST_F(AsmTest, SymbolTableShowsWideValues)
{
    g_listingEnabled = 1;
    Build(Lines({"BIG\tEQU 65536", "SMALL\tEQU 5", "\tEND"}));
    std::string listing = Listing();
    // Values are padded to four hex digits but not cut to them: 65536 shows as 10000, 5 as 0005.
    EXPECT_NE(listing.find("\nBIG - 10000\nSMALL - 0005\n\n"), std::string::npos) << listing;
}

}  // namespace
}  // namespace asmtest
