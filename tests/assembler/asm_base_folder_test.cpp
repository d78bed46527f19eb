// Where a build looks for its INCLUDE and INCBIN files and writes its listing: in the base
// folder it is given (the editor gives the folder of the tab's file), else in the working folder.
#include <cstdlib>
#include <filesystem>

#include "asm_test_support.h"
#include "asm_tools.h"
#include "support/write_fault.h"

namespace asmtest {
namespace {

namespace fs = std::filesystem;

struct BaseFolderCase {
    const char* name;
    const char* base;             // the build's base folder; "" for none
    std::vector<uint8_t> bytes;   // what the build writes at 0x4000
    const char* listing;          // where the listing goes
};

void PrintTo(const BaseFolderCase& c, std::ostream* os) { *os << c.name; }

class AsmBaseFolder : public AsmTest, public ::testing::WithParamInterface<BaseFolderCase> {};

// Each file exists both under /src, the base folder, and under its bare relative name, as the
// working folder would find it, with other bytes, so the bytes tell which one was read. The
// file included from sub/ names leaf.asm, which is taken in the base folder too (as a current
// folder would), not beside sub/inner.asm; an absolute name is taken as it is.
TEST_P(AsmBaseFolder, IncludeIncbinAndTheListingResolveAgainstIt)
{
    const BaseFolderCase& c = GetParam();
    files.files["/src/data.asm"] = "\tLD A,1\r\n\tEND\r\n";
    files.files["data.asm"] = "\tLD A,2\r\n\tEND\r\n";
    files.files["/src/blob.bin"] = "\x11\x22";
    files.files["blob.bin"] = "\x99";
    files.files["/src/sub/inner.asm"] = "\tINCLUDE \"leaf.asm\"\r\n\tEND\r\n";
    files.files["sub/inner.asm"] = "\tINCLUDE \"leaf.asm\"\r\n\tEND\r\n";
    files.files["/src/leaf.asm"] = "\tLD B,3\r\n\tEND\r\n";
    files.files["/src/sub/leaf.asm"] = "\tLD B,4\r\n\tEND\r\n";
    files.files["leaf.asm"] = "\tLD B,6\r\n\tEND\r\n";
    files.files["/abs/x.asm"] = "\tLD C,5\r\n\tEND\r\n";
    g_listingEnabled = 1;
    editor.document = Lines({"\tORG #4000", "\tINCLUDE \"data.asm\"", "\tINCBIN \"blob.bin\"",
                             "\tINCLUDE \"sub/inner.asm\"", "\tINCLUDE \"/abs/x.asm\"", "\tEND"});
    AssembleSource(c.base);
    EXPECT_EQ(Errors(), std::vector<ErrorRecord>{}) << pane.text;
    EXPECT_EQ(Memory(0x4000, c.bytes.size()), c.bytes);
    EXPECT_EQ(g_listingPath, c.listing);
    EXPECT_EQ(files.files.count(c.listing), 1u);
    EXPECT_EQ(files.files.count(std::string(c.base).empty() ? "/src/prog.lst" : "/work/prog.lst"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    AsmTest, AsmBaseFolder,
    ::testing::Values(
        BaseFolderCase{"TheTabsFolder", "/src", {0x3E, 0x01, 0x11, 0x22, 0x06, 0x03, 0x0E, 0x05}, "/src/prog.lst"},
        BaseFolderCase{"WithItsTrailingSlash", "/src/", {0x3E, 0x01, 0x11, 0x22, 0x06, 0x03, 0x0E, 0x05}, "/src/prog.lst"},
        BaseFolderCase{"NoneTheWorkingFolder", "", {0x3E, 0x02, 0x99, 0x06, 0x06, 0x0E, 0x05}, "/work/prog.lst"}),
    [](const auto& info) { return std::string(info.param.name); });

// A base folder without the files: they are not taken from the working folder instead.
TEST_F(AsmTest, ABaseFolderWithoutTheFilesReportsThemAsNotOpened)
{
    files.files["data.asm"] = "\tLD A,2\r\n\tEND\r\n";
    editor.document = Lines({"\tORG #4000", "\tINCLUDE \"data.asm\"", "\tINCBIN \"data.asm\"", "\tEND"});
    AssembleSource("/elsewhere");
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{kErrCannotOpenFile, 1, 2}, {kErrCannotOpenFile, 1, 3}}));
    EXPECT_TRUE(MemoryUntouched());
}

// asm_cli keeps the working folder of its command line: a source named in another folder
// takes its INCLUDE and INCBIN names in the folder asm_cli runs in.
TEST(AsmCli, TakesIncludeAndIncbinNamesInItsWorkingFolder)
{
    char pattern[] = "/tmp/asm_cli_base-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "tmp");
    PutFileText(dir / "src/main.asm", "\tORG #5000\n\tINCLUDE \"data.asm\"\n\tINCBIN \"blob.bin\"\n\tEND\n");
    PutFileText(dir / "data.asm", "\tLD A,1\n\tEND\n");
    PutFileText(dir / "src/data.asm", "\tLD A,2\n\tEND\n");
    PutFileText(dir / "blob.bin", "\x11");
    PutFileText(dir / "src/blob.bin", "\x22");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    const int status = asmtools::RunProgram({ASM_CLI_PATH, "-q", "-l", "main.lst", "src/main.asm", "main.bin"},
                                            dir.string(), std::string(), 60);
    if (before)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FileText(dir / "main.bin"), "\x3E\x01\x11");
    EXPECT_TRUE(fs::exists(dir / "main.lst"));
    EXPECT_FALSE(fs::exists(dir / "src/main.lst"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace asmtest
