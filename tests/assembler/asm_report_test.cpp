// What a build's reports name: the real source line (and the INCLUDE file), whatever the
// listing's own numbering does; sources that start with a byte-order mark; INCBIN's size
// check; operands naming many labels; the command-line driver on a blank source.
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "assembler/asm_cli.h"
#include "tests/assembler/asm_test_support.h"

namespace asmtest {
namespace {

/// The "Error in Line" lines of the pane, in order.
std::vector<std::string> ErrorLines(const std::string& pane)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = pane.find("Error in Line ", at)) != std::string::npos) {
        size_t end = pane.find('\n', at);
        out.push_back(pane.substr(at, end - at));
        // For a last line without a line end, end is npos: substr takes the rest, and the next
        // search from npos finds nothing and ends the loop.
        at = end;
    }
    return out;
}

// One source with its include files by name and the error lines expected from it, in order. The
// line end comes last so that a case may leave it out and get CR LF.
struct LineCase {
    const char* name;
    std::vector<std::string> lines;
    std::map<std::string, std::string> includes;
    std::vector<std::string> reports;
    const char* end = "\r\n";
};

class ReportedLines : public AsmTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReportedLines, NameTheLineOfTheSource)
{
    const LineCase& c = GetParam();
    // The include files must be in the fake file system before Build reads the document.
    for (const auto& [name, text] : c.includes)
        files.files[name] = text;
    std::string document;
    for (const std::string& l : c.lines)
        document += l + c.end;
    Build(document);
    // Compares the whole list, so an extra, missing or misplaced report fails too.
    EXPECT_EQ(ErrorLines(pane.text), c.reports) << pane.text;
}

// Most cases put data or space directives ahead of the faulty line, because a count of listing
// rows could then differ from the source line. The include cases check that each file counts from
// 1, that the outer file goes on with its own count afterwards, and that only errors inside an
// include carry a file name. In NestedIncludes the unknown label comes last since it is reported
// after the opcode errors.
INSTANTIATE_TEST_SUITE_P(
    AsmReports, ReportedLines,
    ::testing::Values(
        LineCase{"AfterEightBytes", {"\tORG #4000", "\tDEFB 1,2,3,4,5,6,7,8", "\tFROB A"}, {},
                 {"Error in Line 3 Unknown Opcode"}},
        LineCase{"AfterAText", {"\tORG #4000", "\tDEFM \"Hi there, all\"", "", "\tLD A,256"}, {},
                 {"Error in Line 4 Number Out Of Range"}},
        LineCase{"AfterWordsAndARepeat", {"\tORG #4000", "\tDEFW 1,2,3,4", "\tDEFR 9,0", "\tDEFS 12", "\tJP NOWHERE"},
                 {}, {"Error in Line 5 Unknown Label"}},
        LineCase{"AfterAHugeSpace", {"\tORG #4000", "\tDEFS #BFF0", "\tFROB A"}, {}, {"Error in Line 3 Unknown Opcode"}},
        LineCase{"TwoInOneSource", {"\tORG #4000", "\tDEFB 1,2,3,4,5,6,7,8,9", "\tFROB A", "\tDEFS 40", "\tLD A,256"},
                 {}, {"Error in Line 3 Unknown Opcode", "Error in Line 5 Number Out Of Range"}},
        LineCase{"LineFeedsOnly", {"\tORG #4000", "\tDEFB 1,2,3,4,5,6,7,8", "\tFROB A"}, {},
                 {"Error in Line 3 Unknown Opcode"}, "\n"},
        LineCase{"InsideAnInclude",
                 {"\tORG #4000", "\tINCLUDE \"inc.asm\"", "\tNOP", "\tFROB A"},
                 {{"inc.asm", "\tDEFB 1,2,3,4,5,6,7,8\r\n\tNOP\r\n\tLD A,256\r\n"}},
                 {"Error in Line 3 of inc.asm: Number Out Of Range", "Error in Line 4 Unknown Opcode"}},
        LineCase{"NestedIncludes",
                 {"\tORG #4000", "\tINCLUDE \"a.asm\"", "\tJP MISSING"},
                 {{"a.asm", "\tNOP\r\n\tINCLUDE \"b.asm\"\r\n\tFRAB A\r\n"}, {"b.asm", "\r\n\tDEFS 20\r\n\tFROB A\r\n"}},
                 {"Error in Line 3 of b.asm: Unknown Opcode", "Error in Line 3 of a.asm: Unknown Opcode",
                  "Error in Line 3 Unknown Label"}},
        LineCase{"AMissingInclude", {"\tORG #4000", "\tDEFB 1,2,3,4,5", "\tINCLUDE \"none.asm\""}, {},
                 {"Error in Line 3 Cannot Open File"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The listing keeps its own numbering; only the reports name the source's lines.
TEST_F(AsmTest, ListingKeepsItsNumberingWhileTheReportNamesTheLine)
{
    g_listingEnabled = 1;
    Build(Lines({"\tORG #4000", "\tDEFB 1,2,3,4,5,6,7,8", "\tFROB A"}));
    const std::string listing = Listing();
    EXPECT_NE(listing.find("0005 4008"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Error in Line 3 Unknown Opcode\n"), std::string::npos) << listing;
}

// A document, the text of the inc.asm it may include, and the bytes the build has to write.
struct BomCase {
    const char* name;
    std::string document;
    std::string include;
    std::vector<uint8_t> bytes;
};

class ByteOrderMark : public AsmTest, public ::testing::WithParamInterface<BomCase> {};

TEST_P(ByteOrderMark, IsSkippedAtTheStartOfASource)
{
    files.files["inc.asm"] = GetParam().include;
    Build(GetParam().document);
    EXPECT_TRUE(Errors().empty()) << pane.text;
    EXPECT_EQ(Written(), GetParam().bytes);
}

// In the first case a mark that was kept would become part of the name VALUE, and the LD would not
// find its label. In the last, JR HERE jumps to itself, so its byte is -2, or FE. A hex escape
// takes in each hex digit that follows, so the text right after \xBF must not start with 0-9 or
// A-F.
INSTANTIATE_TEST_SUITE_P(
    AsmReports, ByteOrderMark,
    ::testing::Values(BomCase{"BeforeALabel", "\xEF\xBB\xBFVALUE\tEQU 5\r\n\tORG #4000\r\n\tLD A,VALUE\r\n", "",
                              {0x3E, 0x05}},
                      BomCase{"BeforeAnInstruction", "\xEF\xBB\xBF\tORG #4000\r\n\tNOP\r\n", "", {0x00}},
                      BomCase{"InAnInclude", "\tORG #4000\r\n\tINCLUDE \"inc.asm\"\r\n",
                              "\xEF\xBB\xBFHERE\tJR HERE\r\n", {0x18, 0xFE}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AsmTest, AMarkInsideTheTextIsNoMark)
{
    // Here the three bytes open the second line instead of the source, so they count as ordinary
    // characters and lead to an error.
    Build("\tORG #4000\r\n\xEF\xBB\xBF\tNOP\r\n");
    EXPECT_FALSE(Errors().empty());
}

// INCBIN asks for no more than the room left, and a file over it is refused unread.
TEST_F(AsmTest, IncbinReadsOnlyWhatFits)
{
    // The top is the first address past the usable room: 0x10 bytes from 0x4000 end at 0x400F and
    // just fit.
    g_ramTop = 0x4010;
    files.files["fits.bin"] = std::string(0x10, '\x11');
    files.files["over.bin"] = std::string(0x11, '\x22');
    Build(Lines({"\tORG #4000", "\tINCBIN \"fits.bin\""}));
    EXPECT_TRUE(Errors().empty()) << pane.text;
    ASSERT_FALSE(files.limits.empty());
    EXPECT_EQ(files.limits.front(), 0x10u);
    EXPECT_EQ(Written().size(), 0x10u);

    // Cleared so that front() below belongs to the second build.
    files.limits.clear();
    Build(Lines({"\tORG #4002", "\tINCBIN \"over.bin\""}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{24, 1, 2}}));
    ASSERT_FALSE(files.limits.empty());
    // 0x4010 - 0x4002 = 0x0E bytes are left, less than the file's 0x11.
    EXPECT_EQ(files.limits.front(), 0x0Eu);
}

// The real file system decides by the size: a sparse gigabyte is refused without a read.
TEST(AsmRealFiles, ReadFileUpToRefusesALargerFileUnread)
{
    char pattern[] = "/tmp/asm_incbin_test-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // Extends the empty file to 1 GiB without writing data, so the test costs almost no disk
    // space.
    ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
    close(fd);
    AsmFileSystem real;
    // Old text in the buffer shows that a refused read empties it.
    std::string contents = "old";
    bool tooLarge = false;
    EXPECT_FALSE(real.ReadFileUpTo(pattern, contents, 0xC000, tooLarge));
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(contents.empty());
    // A capacity under 1 MiB shows that no buffer of the file's size was set aside before the
    // refusal.
    EXPECT_LT(contents.capacity(), size_t{1} << 20);

    ASSERT_EQ(truncate(pattern, 5), 0);
    // A file exactly as long as the limit is accepted. tooLarge is still true from the call
    // before, so the call itself has to reset it.
    EXPECT_TRUE(real.ReadFileUpTo(pattern, contents, 5, tooLarge));
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(contents, std::string(5, '\0'));
    EXPECT_FALSE(real.ReadFileUpTo(pattern, contents, 4, tooLarge));
    EXPECT_TRUE(tooLarge);
    // A device has no useful size to compare and this one never ends. It must be refused with
    // tooLarge false, which tells this failure apart from a file over the limit.
    EXPECT_FALSE(real.ReadFileUpTo("/dev/zero", contents, 4, tooLarge));
    EXPECT_FALSE(tooLarge);
    std::remove(pattern);
}

// Every label an operand names is installed once, the same name twice included, and a
// balanced sum of many labels has their total.
TEST_F(AsmTest, AnOperandNamingManyLabels)
{
    std::string source;
    constexpr int kNames = 2000;
    for (int i = 0; i < kNames; ++i)
        source += "L" + std::to_string(i) + "\tEQU " + std::to_string(i % 7) + "\r\n";
    // Writes the sum of the labels from lo up to, but not including, hi: sum(0, 3) gives
    // (L0+(L1+L2)). The range must hold at least one label, or the recursion would not end.
    // std::function is used because the lambda calls itself by name.
    std::function<std::string(int, int)> sum = [&](int lo, int hi) -> std::string {
        if (hi - lo == 1)
            return "L" + std::to_string(lo);
        // Halving keeps the parentheses about 11 deep for 2000 names; adding one name per level
        // would nest them nearly 2000 deep.
        const int mid = (lo + hi) / 2;
        return "(" + sum(lo, mid) + "+" + sum(mid, hi) + ")";
    };
    int total = 0;
    for (int i = 0; i < kNames; ++i)
        total += i % 7;
    // The leading 0+ keeps the operand from opening with a parenthesis, which would mean a memory
    // access in Z80 syntax. The second operand is (3+3)*5-3 = 27.
    source += "\tORG #4000\r\n\tLD HL,0+" + sum(0, kNames) + "\r\n\tLD BC,0+(L3+L3)*L5-L3\r\n";
    Build(source);
    EXPECT_TRUE(Errors().empty()) << pane.text.substr(0, 400);
    // The total is 285 full rounds of 21 plus 0+1+2+3+4, that is 5995 or 0x176B, so LD HL is
    // expected as 21 6B 17.
    EXPECT_EQ(Written(), (std::vector<uint8_t>{0x21, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                                               0x01, 27, 0}));
}

// Takes the arguments by value because the driver wants writable char pointers. They point into
// args, which lives until the call returns.
int RunCli(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    return RunAssemblerCli(static_cast<int>(argv.size()), argv.data());
}

TEST(AsmCli, ABlankSourceSaysThereIsNothingToAssemble)
{
    char pattern[] = "/tmp/asm_cli_blank-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, src = dir + "/blank.asm", out = dir + "/blank.bin";
    // No text at all, white space with line ends, and a byte-order mark with one line end: each
    // must count as blank.
    for (const std::string text : {"", " \t\r\n\r\n  ", "\xEF\xBB\xBF\r\n"}) {
        // The same file is rewritten in each round, and the stream is closed before the driver
        // opens it.
        std::ofstream(src, std::ios::binary | std::ios::trunc) << text;
        ::testing::internal::CaptureStderr();
        const int status = RunCli({"asm_cli", "-q", src, out});
        // Ends the capture before the checks, so that their own messages are not caught in it.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find("nothing to assemble"), std::string::npos) << '"' << text << "\": " << err;
    }
    std::remove(src.c_str());
    // An output file left in the folder would make rmdir fail; if none was written, this call has
    // no effect.
    std::remove(out.c_str());
    rmdir(dir.c_str());
}

}  // namespace
}  // namespace asmtest
