// The build as a whole: the two passes, what reaches memory and when, the output pane.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "asm_test_support.h"
#include "assembler/asm_cli.h"
#include "support/fifo_guard.h"
#include "support/write_fault.h"

namespace asmtest {
namespace {

const char* const kGoodReport =
    "Pelloran Z80 Cross Assembler version 1.0\n\n"
    "Build started at 5/1/2026 14:03:07\n\n"
    "pass 1\n"
    "pass 2\n"
    "0 error/s found\n"
    "\nAssembled in 00:00:00.00\n\n";

TEST_F(AsmTest, PaneReportOfAGoodBuild)
{
    Build(Lines({"\tORG #4000", "\tNOP", "\tEND"}));
    EXPECT_EQ(pane.text, kGoodReport);
    EXPECT_EQ(pane.clears, 1);
    EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{1000});
    EXPECT_EQ(g_asmStartAddress, 0x4000u);
}

TEST_F(AsmTest, PaneReportListsErrorsWithLines)
{
    Build(Lines({"\tORG #4000", "\tNOP 5", "\tLD A,256", "\tJP NOWHERE", "\tEND"}));
    EXPECT_EQ(pane.text,
              "Pelloran Z80 Cross Assembler version 1.0\n\n"
              "Build started at 5/1/2026 14:03:07\n\n"
              "pass 1\n"
              "pass 2\n"
              "Error in Line 2 Unknown Operand\n"
              "Error in Line 3 Number Out Of Range\n"
              "Error in Line 4 Unknown Label\n"
              "3 error/s found\n"
              "\nAssembled in 00:00:00.00\n\n");
}

TEST_F(AsmTest, BuildTimeFormat)
{
    struct Case {
        uint64_t ms;
        const char* text;
    };
    for (Case c : {Case{1234, "Assembled in 00:00:01.234"}, Case{5, "Assembled in 00:00:00.05"},
                   Case{3723004, "Assembled in 01:02:03.04"}}) {
        clock.step = c.ms;  // the start and the end reading lie one step apart
        Build(Lines({"\tORG #4000", "\tNOP"}));
        EXPECT_NE(pane.text.find(c.text), std::string::npos) << pane.text;
        EXPECT_EQ(g_buildTicks, c.ms);
    }
}

TEST_F(AsmTest, NothingToBuild)
{
    editor.hasTab = false;
    Build(Lines({"\tORG #4000", "\tNOP"}));
    EXPECT_EQ(pane.clears, 0);
    EXPECT_TRUE(clock.sleeps.empty());

    editor.hasTab = true;
    pane.text = "old report";
    Build(" \t\r\n\r\n   \n");
    EXPECT_EQ(pane.clears, 1);
    EXPECT_TRUE(pane.text.empty());
    EXPECT_TRUE(files.files.empty()) << "no temporary file for an empty document";
    EXPECT_TRUE(MemoryUntouched());
}

// One error anywhere, found in either pass, and the build leaves all of memory as it was.
TEST_F(AsmTest, AnErrorLeavesAllMemoryUntouched)
{
    std::vector<uint8_t> rom(g_systemRom, g_systemRom + 0x2000);
    for (const char* bad : {"\tLD A,256", "\tJP NOWHERE"}) {
        Build(Lines({"\tORG #4000", "\tLD A,1", "\tDEFB 1,2,3", bad, "\tLD B,2", "\tEND"}));
        EXPECT_EQ(Errors().size(), 1u) << bad;
        EXPECT_TRUE(MemoryUntouched()) << bad;
        EXPECT_TRUE(std::equal(rom.begin(), rom.end(), g_systemRom)) << bad;
    }
}

TEST_F(AsmTest, BytesGoThroughThePageTable)
{
    std::vector<uint8_t> page(0x2000, 0);
    uint8_t* saved = g_memPages[2];
    g_memPages[2] = page.data();
    Build(Lines({"\tORG #4000", "\tLD A,1", "\tEND"}));
    g_memPages[2] = saved;
    EXPECT_EQ(page[0], 0x3E);
    EXPECT_EQ(page[1], 0x01);
    EXPECT_EQ(g_memoryImage[0x4000], kFill);
}

// Code before the first ORG has no address; the location counter of an earlier build is
// never used.
TEST_F(AsmTest, CodeBeforeOrgIsAnError)
{
    Build(Lines({"\tORG #5000", "\tNOP", "\tEND"}));
    ASSERT_TRUE(Errors().empty());
    std::memset(g_memoryImage, kFill, 0x10000);
    Build(Lines({"\tNOP", "\tDEFB 1,2", "LBL\tNOP", "\tORG #4000", "\tNOP", "\tEND"}));
    std::vector<ErrorRecord> expected{{1, 1, 1}, {1, 1, 2}, {1, 1, 3}};
    EXPECT_EQ(Errors(), expected);
    EXPECT_TRUE(MemoryUntouched());
}

TEST_F(AsmTest, OrgRules)
{
    g_ramTop = 0x7FFF;
    g_asmStartAddress = 0x1234;
    Build(Lines({"\tORG #1FFF", "\tEND"}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{27, 1, 1}}));
    EXPECT_EQ(g_asmPc, 0x1FFFu);
    EXPECT_EQ(g_asmStartAddress, 0x1234u);
    // The refused value stays in the location counter, which then stands above the RAM top.
    Build(Lines({"\tORG #8000", "\tNOP", "\tEND"}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{25, 1, 1}, {26, 1, 1}}));
    Build(Lines({"\tORG LATER", "LATER\tEQU #4000", "\tEND"}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{27, 1, 1}}));
    Build(Lines({"\tORG", "\tEND"}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{25, 1, 1}, {26, 1, 1}}));
    Build(Lines({"\tORG #4000", "\tNOP", "\tORG #6000", "\tNOP", "\tEND"}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(g_asmStartAddress, 0x6000u);
    EXPECT_EQ(Memory(0x4000, 1)[0], 0x00);
    EXPECT_EQ(Memory(0x6000, 1)[0], 0x00);
}

TEST_F(AsmTest, PcAboveRamTopEndsThePass)
{
    g_ramTop = 0x4002;
    Build(Lines({"\tORG #4000", "\tNOP", "\tNOP", "\tNOP", "\tNOP", "\tLD A,256", "\tEND"}));
    // Reported once, at the line that crossed; nothing after it is assembled.
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{26, 1, 4}}));
    EXPECT_TRUE(MemoryUntouched());
    g_ramTop = 0x4003;
    Build(Lines({"\tORG #4000", "\tNOP", "\tNOP", "\tNOP", "\tEND"}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(AsmTest, SourceWithoutEndEndsThePass)
{
    Build("\tORG #4000\r\n\tLD A,1\r\n");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Written(), (std::vector<uint8_t>{0x3E, 0x01}));
    // The END line itself is neither assembled nor listed, and nothing after it counts.
    Build(Lines({"\tORG #4000", "\tNOP", "\tEND", "\tLD A,256"}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(AsmTest, SameSourceTwiceGivesTheSameMemory)
{
    const std::string source = Lines({"\tORG #4000", "START\tLD HL,DATA", "\tDEFS COUNT", "DATA\tDEFB 1,2",
                                      "COUNT\tEQU 3", "\tEND"});
    Build(source);
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{5, 1, 3}})) << "a count from further on is refused";
    const std::string good = Lines({"COUNT\tEQU 3", "\tORG #4000", "START\tLD HL,DATA", "\tDEFS COUNT",
                                    "DATA\tDEFB 1,2", "\tEND"});
    Build(good);
    ASSERT_TRUE(Errors().empty());
    std::vector<uint8_t> first(g_memoryImage, g_memoryImage + 0x10000);
    Build(good);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), g_memoryImage));
    EXPECT_EQ(Memory(0x4000, 3), (std::vector<uint8_t>{0x21, 0x06, 0x40}));
}

/// Hands out a file that grows between the two reads of a build.
class GrowingFiles final : public AsmFileSystem {
public:
    MemoryFiles* base;
    int reads = 0;
    std::string CurrentDirectory() override { return base->CurrentDirectory(); }
    bool ReadFile(const std::string& path, std::string& contents) override
    {
        if (path == "grow.bin") {
            contents.assign(static_cast<size_t>(++reads), '\x07');
            return true;
        }
        return base->ReadFile(path, contents);
    }
    bool ReadFileUpTo(const std::string& path, std::string& contents, uint64_t limit, bool& tooLarge) override
    {
        tooLarge = false;
        if (!ReadFile(path, contents))
            return false;
        tooLarge = contents.size() > limit;
        return !tooLarge;
    }
    std::unique_ptr<AsmOutputFile> OpenWrite(const std::string& path) override { return base->OpenWrite(path); }
    void RemoveFile(const std::string& path) override { base->RemoveFile(path); }
    std::string PrivateTempFolder() override { return base->PrivateTempFolder(); }
    std::string FileIdentity(const std::string& path) override { return path; }
};

// When the second pass lays the program out differently from the first, the labels no longer
// hold the addresses the code refers to: an error, not a wrong program.
TEST_F(AsmTest, LabelThatMovedBetweenPassesIsAnError)
{
    GrowingFiles growing;
    growing.base = &files;
    SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, &growing});
    Build(Lines({"\tORG #4000", "\tINCBIN \"grow.bin\"", "HERE\tJP HERE", "\tEND"}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{0, 2, 3}}));
    EXPECT_TRUE(MemoryUntouched());
}

TEST_F(AsmTest, TemporaryCopyLivesInThePrivateFolder)
{
    Build(Lines({"\tORG #4000", "\tNOP"}));
    EXPECT_EQ(g_tempSourcePath, "/private-tmp/out.temp");
    EXPECT_EQ(files.removed, std::vector<std::string>{"/private-tmp/out.temp"});
    EXPECT_EQ(files.files.count("/work/out.temp"), 0u);
    EXPECT_TRUE(files.files.empty());
}

TEST_F(AsmTest, UnreadableTemporaryCopyFailsTheBuild)
{
    files.failTempWrites = true;
    Build(Lines({"\tORG #4000", "\tNOP"}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{22, 1, 1}}));
    EXPECT_TRUE(MemoryUntouched());
    EXPECT_NE(pane.text.find("Error in Line 1 Cannot Open File\n1 error/s found\n"), std::string::npos) << pane.text;
}

/// The real file system with the listing's folder chosen by the test.
class FolderFiles final : public AsmFileSystem {
public:
    std::string folder;
    std::string CurrentDirectory() override { return folder; }
};

// The listing written onto a disk that fills up part-way, or onto a FIFO: the build goes on and
// writes memory, the old listing stays whole, nothing waits, and the pane says why.
TEST_F(AsmTest, ListingOntoAFullDiskOrAFifoKeepsTheOldFileAndSaysWhy)
{
    char pattern[] = "/tmp/asm_listing_full-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FolderFiles real;
    real.folder = pattern;
    SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, &real});
    const std::string listing = real.folder + "/prog.lst";
    const std::string document = Lines({"\tORG #4000", "\tNOP", "\tEND"});
    g_listingEnabled = 1;
    PutFileText(listing, "the old listing");
    {
        WriteFault fault(document.size() + 2 + 10);   // the temporary copy fits, the listing does not
        Build(document);
    }
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Written(), std::vector<uint8_t>{0x00});
    EXPECT_NE(pane.text.find("Listing file not written: " + listing + " (" + std::strerror(ENOSPC) + ")\n"),
              std::string::npos)
        << pane.text;
    EXPECT_EQ(FileText(listing), "the old listing");
    EXPECT_EQ(FolderNames(real.folder), std::set<std::string>{"prog.lst"});

    std::remove(listing.c_str());
    {
        FifoGuard fifo(listing);
        ASSERT_TRUE(fifo.Made());
        Build(document);
        EXPECT_FALSE(fifo.Blocked()) << "the build waited on the FIFO";
        EXPECT_NE(pane.text.find("Listing file not written: " + listing + " (Not a regular file)\n"), std::string::npos)
            << pane.text;
        EXPECT_EQ(Written(), std::vector<uint8_t>{0x00});
    }
    g_listingEnabled = 0;
    rmdir(pattern);
}

// A huge include on the real file system (a sparse file: no disk used) is refused by its size
// at once, never read whole into memory.
TEST_F(AsmTest, HugeIncludeOnTheRealFileSystemIsRefusedBySize)
{
    char folder[] = "/tmp/asm_huge_include-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string huge = std::string(folder) + "/huge.asm";
    struct Cleanup {
        const std::string& file;
        const char* folder;
        ~Cleanup()
        {
            std::remove(file.c_str());
            rmdir(folder);
        }
    } cleanup{huge, folder};
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{5} << 30), 0);
    ::close(fd);
    SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, nullptr});
    Build(Lines({"\tORG #4000", "\tINCLUDE \"" + huge + "\"", "\tNOP", "\tEND"}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{24, 1, 2}}));
}

// The real file system: out.temp is made in a private folder, never in the current one.
TEST(AsmRealFiles, TemporaryFolderIsPrivate)
{
    AsmFileSystem real;
    std::string folder = real.PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, real.CurrentDirectory());
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// INCLUDE and INCBIN read regular files only: a folder or a device is a file that cannot be
// opened, never an endless read.
TEST(AsmRealFiles, OnlyRegularFilesAreRead)
{
    AsmFileSystem real;
    std::string contents = "old";
    EXPECT_FALSE(real.ReadFile("/dev/null", contents));
    EXPECT_FALSE(real.ReadFile("/tmp", contents));
    EXPECT_FALSE(real.ReadFile("/nonexistent/file", contents));
    EXPECT_TRUE(contents.empty());
    char pattern[] = "/tmp/asm_files_test-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "ab\0c", 4), 4);
    close(fd);
    EXPECT_TRUE(real.ReadFile(pattern, contents));
    EXPECT_EQ(contents, std::string("ab\0c", 4));
    std::remove(pattern);
}

}  // namespace
}  // namespace asmtest

namespace asmtest {
namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The command-line driver: the assembled range, the listing on request, the exit status.
TEST(AsmCli, WritesRangeAndListing)
{
    char pattern[] = "/tmp/asm_cli_test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::string src = dir + "/prog.asm", out = dir + "/prog.bin", lst = dir + "/prog.lst";
    std::ofstream(src, std::ios::binary) << "\tORG #5000\n\tLD A,1\n\tORG #5004\n\tNOP\n\tEND\n";
    std::vector<std::string> args{"asm_cli", "-q", "-r", "0x7FFF", "-l", lst, src, out};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    EXPECT_EQ(RunAssemblerCli(static_cast<int>(argv.size()), argv.data()), 0);
    EXPECT_EQ(ReadText(out), std::string("\x3E\x01\x00\x00\x00", 5));
    EXPECT_NE(ReadText(lst).find("0002 5000 3E01"), std::string::npos);

    std::ofstream(src, std::ios::binary) << "\tORG #8000\n\tNOP\n";
    args = {"asm_cli", "-q", "-r", "0x7FFF", src, out};
    argv.clear();
    for (std::string& a : args)
        argv.push_back(a.data());
    EXPECT_EQ(RunAssemblerCli(static_cast<int>(argv.size()), argv.data()), 1);
    EXPECT_TRUE(ReadText(out).empty());
    for (const std::string& f : {src, out, lst})
        std::remove(f.c_str());
    rmdir(dir.c_str());
}

// The driver's output and image onto a full disk or a FIFO: status 2 at once, the old file kept.
TEST(AsmCli, OutputOntoAFullDiskOrAFifoFailsAndKeepsTheOldFile)
{
    char pattern[] = "/tmp/asm_cli_full-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string src = dir + "/prog.asm", out = dir + "/prog.bin", image = dir + "/prog.img";
    const std::string source = "\tORG #5000\n\tLD A,1\n\tEND\n";
    std::ofstream(src, std::ios::binary) << source;
    const size_t copy = source.size() + 2;   // the build's temporary copy of the source
    auto run = [&](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        return RunAssemblerCli(static_cast<int>(argv.size()), argv.data());
    };
    PutFileText(out, "old output");
    PutFileText(image, "old image");
    {
        WriteFault fault(copy + 1);   // one of the two bytes assembled
        EXPECT_EQ(run({"asm_cli", "-q", src, out}), 2);
    }
    EXPECT_EQ(ReadText(out), "old output");
    {
        WriteFault fault(copy + 100);   // the output fits, the 64 KB image does not
        EXPECT_EQ(run({"asm_cli", "-q", "-i", image, src, out}), 2);
    }
    EXPECT_EQ(ReadText(image), "old image");
    EXPECT_EQ(FolderNames(dir), (std::set<std::string>{"prog.asm", "prog.bin", "prog.img"}));
    std::remove(out.c_str());
    {
        FifoGuard fifo(out);
        ASSERT_TRUE(fifo.Made());
        EXPECT_EQ(run({"asm_cli", "-q", src, out}), 2);
        EXPECT_FALSE(fifo.Blocked()) << "the driver waited on the FIFO";
    }
    for (const std::string& f : {src, image})
        std::remove(f.c_str());
    rmdir(dir.c_str());
}

}  // namespace
}  // namespace asmtest
