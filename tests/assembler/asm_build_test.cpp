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

// A temporary copy that cannot be written fails the build as an error of the build, saying
// what and where, never as an error of the source's first line.
TEST_F(AsmTest, UnreadableTemporaryCopyFailsTheBuildAndSaysWhere)
{
    files.failTempWrites = true;
    Build(Lines({"\tORG #4000", "\tNOP"}));
    EXPECT_EQ(Errors(), (std::vector<ErrorRecord>{{22, 1, 0}}));
    EXPECT_TRUE(MemoryUntouched());
    EXPECT_NE(pane.text.find("Error: The temporary copy of the source cannot be written: /private-tmp/out.temp\n"
                             "1 error/s found\n"),
              std::string::npos)
        << pane.text;
    EXPECT_EQ(pane.text.find("Error in Line"), std::string::npos) << pane.text;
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
        WriteFault fault(10);   // the listing does not fit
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

// The temporary copy is scratch, written as it comes: a build goes through while every save
// of the program fails (the copy used to be saved like a file of the user's, synced and
// renamed), and it leaves nothing behind in the private folder.
TEST_F(AsmTest, TheTemporaryCopyIsWrittenPlainlyNotSaved)
{
    SetAsmEnvironment(AsmEnvironment{&editor, &pane, &clock, nullptr});
    {
        WriteFault fault(0);
        Build(Lines({"\tORG #4000", "\tNOP", "\tEND"}));
    }
    EXPECT_TRUE(Errors().empty()) << pane.text;
    EXPECT_EQ(Written(), std::vector<uint8_t>{0x00});
    EXPECT_TRUE(FolderNames(AsmFileSystem().PrivateTempFolder()).empty());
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
    EXPECT_EQ(ReadText(out), std::string("\x3E\x01\x00\x00\x00", 5));   // the good build's output stays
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
    std::ofstream(src, std::ios::binary) << "\tORG #5000\n\tLD A,1\n\tEND\n";
    auto run = [&](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        return RunAssemblerCli(static_cast<int>(argv.size()), argv.data());
    };
    PutFileText(out, "old output");
    PutFileText(image, "old image");
    {
        WriteFault fault(1);   // one of the two bytes assembled
        EXPECT_EQ(run({"asm_cli", "-q", src, out}), 2);
    }
    EXPECT_EQ(ReadText(out), "old output");
    {
        WriteFault fault(100);   // the output fits, the 64 KB image does not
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

#include <filesystem>
#include <map>

#include "asm_tools.h"

namespace asmtest {
namespace {

namespace fs = std::filesystem;

/// A folder of its own for one driver test, removed with everything in it.
struct CliFolder {
    std::string path;
    CliFolder()
    {
        char pattern[] = "/tmp/asm_cli_files-XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~CliFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

int RunDriver(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    return RunAssemblerCli(static_cast<int>(argv.size()), argv.data());
}

const char* const kGoodSource = "\tORG #5000\n\tLD A,1\n\tEND\n";
const char* const kBadSource = "\tORG #5000\n\tFROB A\n\tEND\n";

// A build with errors writes nothing: the output and image of the last good build stay as they
// were (none is made when there was none), and standard error says so.
TEST(AsmCli, AFailedBuildWritesNothingAndKeepsTheLastGoodFiles)
{
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "old files" : "no old files");
        CliFolder dir;
        const std::string src = dir / "prog.asm", out = dir / "prog.bin", image = dir / "prog.img";
        PutFileText(src, kBadSource);
        if (old) {
            PutFileText(out, "good output");
            PutFileText(image, "good image");
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(RunDriver({"asm_cli", "-q", "-i", image, src, out}), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const char* kept = old ? ", the old file is kept\n" : "\n";
        EXPECT_NE(err.find("1 error/s in " + src + ": " + out + " not written" + kept), std::string::npos) << err;
        EXPECT_NE(err.find(image + " not written" + kept), std::string::npos) << err;
        if (old) {
            EXPECT_EQ(ReadText(out), "good output");
            EXPECT_EQ(ReadText(image), "good image");
        }
        EXPECT_EQ(FolderNames(dir.path), old ? (std::set<std::string>{"prog.asm", "prog.bin", "prog.img"})
                                             : (std::set<std::string>{"prog.asm"}));
    }
}

// A listing that cannot be written is an error that names the file given, on standard error
// (also under -q), with status 2; nothing else is written then.
TEST(AsmCli, AListingThatCannotBeWrittenIsAnErrorNamingTheFileGiven)
{
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "-q" : "reports shown");
        CliFolder dir;
        const std::string src = dir / "prog.asm", out = dir / "prog.bin", listing = dir / "no_such_folder/mine.lst";
        PutFileText(src, kGoodSource);
        std::vector<std::string> args{"asm_cli", "-l", listing, src, out};
        if (quiet)
            args.insert(args.begin() + 1, "-q");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = RunDriver(args);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string shown = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.find("asm_cli: cannot write " + listing + ": " + std::strerror(ENOENT)), std::string::npos)
            << err;
        if (quiet)
            EXPECT_EQ(shown, "");
        else
            EXPECT_NE(shown.find("Listing file not written: " + listing + " ("), std::string::npos) << shown;
        EXPECT_EQ((err + shown).find(dir / "prog.lst"), std::string::npos) << "the default name was reported";
        EXPECT_EQ(FolderNames(dir.path), std::set<std::string>{"prog.asm"});
    }
}

// The top-level source has the editor's cap: a larger one is refused by its size, before it is
// read (the files are sparse: no disk used), and one at the cap is assembled.
TEST(AsmCli, ASourceOverTheEditorsCapIsRefusedBeforeItIsRead)
{
    struct Case {
        const char* name;
        uint64_t size;
        int status;
    };
    for (const Case& c : {Case{"at the cap", kMaxSourceBytes, 0}, Case{"one byte over", kMaxSourceBytes + 1, 2},
                          Case{"64 MB", uint64_t{64} << 20, 2}}) {
        SCOPED_TRACE(c.name);
        CliFolder dir;
        const std::string src = dir / "prog.asm", out = dir / "prog.bin";
        PutFileText(src, kGoodSource);   // what follows END is never read
        ASSERT_EQ(::truncate(src.c_str(), static_cast<off_t>(c.size)), 0);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(RunDriver({"asm_cli", "-q", src, out}), c.status);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.status == 0) {
            EXPECT_EQ(ReadText(out), "\x3E\x01");
            continue;
        }
        EXPECT_NE(err.find("asm_cli: " + src + ": larger than 16 MB, the most the assembler takes"), std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(out));
    }
}

/// Runs the driver's own program in `dir` with TMPDIR set as given; its two streams are kept.
struct DriverRun {
    int status = -1;
    double seconds = 0;
    std::string out, err;
};

DriverRun RunDriverProgram(const CliFolder& dir, const std::vector<std::string>& args, const char* tmpdir,
                           int limitSeconds = 60)
{
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    if (tmpdir)
        setenv("TMPDIR", tmpdir, 1);
    std::vector<std::string> all{ASM_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    DriverRun run;
    run.status = asmtools::RunProgram(all, dir.path, dir / "stdout.txt", limitSeconds, &run.seconds, dir / "stderr.txt");
    if (before)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    run.out = ReadText(dir / "stdout.txt");
    run.err = ReadText(dir / "stderr.txt");
    std::remove((dir / "stdout.txt").c_str());
    std::remove((dir / "stderr.txt").c_str());
    return run;
}

// A temporary folder that cannot be made fails the build saying so and where (on standard
// error too), not as an error of the source's first line; a usable one builds.
TEST(AsmCli, ATemporaryFolderThatCannotBeMadeIsNamed)
{
    CliFolder dir;
    PutFileText(dir / "prog.asm", kGoodSource);
    PutFileText(dir / "a_file", "");
    struct Case {
        const char* name;
        std::string tmpdir;
        int err;
    };
    for (const Case& c : {Case{"a missing folder", dir / "missing", ENOENT}, Case{"a file", dir / "a_file", ENOTDIR}}) {
        SCOPED_TRACE(c.name);
        const DriverRun run = RunDriverProgram(dir, {"prog.asm", "prog.bin"}, c.tmpdir.c_str());
        EXPECT_EQ(run.status, 1);
        const std::string said =
            "The temporary folder cannot be made in " + c.tmpdir + " (" + std::strerror(c.err) + ")";
        EXPECT_NE(run.err.find("asm_cli: " + said + "\n"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("Error: " + said + "\n1 error/s found\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Error in Line"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(dir / "prog.bin"));
    }
    fs::create_directory(dir / "tmp");
    const DriverRun run = RunDriverProgram(dir, {"-q", "prog.asm", "prog.bin"}, (dir / "tmp").c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(dir / "prog.bin"), "\x3E\x01");
    EXPECT_TRUE(FolderNames(dir / "tmp").empty()) << "the private folder was left behind";
}

// On the real file system a thirty-level tree of files that each include the next one twice
// ends with the include cap's error in under a second (twenty levels took twenty seconds).
TEST(AsmCli, AThirtyLevelIncludeTreeEndsWithTheCapErrorInUnderASecond)
{
    CliFolder dir;
    for (int i = 1; i <= 30; ++i) {
        const std::string next = "\tINCLUDE \"f" + std::to_string(i + 1) + ".asm\"\r\n";
        PutFileText(dir / ("f" + std::to_string(i) + ".asm"), next + next + "\tEND\r\n");
    }
    PutFileText(dir / "f31.asm", "; leaf\r\n\tEND\r\n");
    PutFileText(dir / "top.asm", "\tORG #4000\r\n\tINCLUDE \"f1.asm\"\r\n\tNOP\r\n\tEND\r\n");
    // Its temporary folder goes inside the test's, which goes even when the run is killed.
    fs::create_directory(dir / "tmp");
    const DriverRun run = RunDriverProgram(dir, {"top.asm", "top.bin"}, (dir / "tmp").c_str());
    EXPECT_EQ(run.status, 1) << "-1: killed after a minute";
    EXPECT_NE(run.out.find(": Included Text Over 1,000,000 Lines Or 64 MB In One Pass\n1 error/s found\n"),
              std::string::npos)
        << run.out.substr(0, 2000);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(run.seconds, 10.0);   // the sanitizers' build runs several times slower
#else
    EXPECT_LT(run.seconds, 1.0);
#endif
}

// ---- Outputs that are files the build reads ---------------------------------------------------

/// Every name in the folder with what it holds (a link: "-> " and where it points), so that a
/// refused run can be shown to have changed nothing, not even left a temporary.
std::map<std::string, std::string> FolderState(const std::string& dir)
{
    std::map<std::string, std::string> state;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink())
            state[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            state[name] = ReadText(e.path().string());
        else
            state[name] = "(other)";
    }
    return state;
}

struct SameFileCase {
    const char* name;
    std::vector<std::string> args;   // after the program name; run in the folder
    const char* said;                // on standard error, after "asm_cli: "
};

// An output, listing or image that is the source, a file the build INCLUDEs or INCBINs (by any
// name: ./, a symbolic or a hard link), or another of the three is refused before anything is
// written, naming both, with status 2; every file stays as it was. (It was written over: the
// source replaced by its own three bytes of code, or by its listing.)
TEST(AsmCli, AnOutputThatIsAFileTheBuildReadsIsRefusedNamingBoth)
{
    const SameFileCase cases[] = {
        {"output is the source", {"-q", "prog.asm", "prog.asm"},
         "the output prog.asm is the same file as the source prog.asm, which the build reads; nothing is written"},
        {"output is ./source", {"-q", "prog.asm", "./prog.asm"},
         "the output ./prog.asm is the same file as the source prog.asm, which the build reads; nothing is written"},
        {"output by a full path", {"-q", "./prog.asm", "@/prog.asm"},
         "the output @/prog.asm is the same file as the source ./prog.asm, which the build reads; nothing is written"},
        {"output is a symbolic link to the source", {"-q", "prog.asm", "soft.bin"},
         "the output soft.bin is the same file as the source prog.asm, which the build reads; nothing is written"},
        {"output is a hard link to the source", {"-q", "prog.asm", "hard.bin"},
         "the output hard.bin is the same file as the source prog.asm, which the build reads; nothing is written"},
        {"source named through a link", {"-q", "soft.bin", "prog.asm"},
         "the output prog.asm is the same file as the source soft.bin, which the build reads; nothing is written"},
        {"listing is the source", {"-q", "-l", "prog.asm", "prog.asm", "prog.bin"},
         "the listing prog.asm is the same file as the source prog.asm, which the build reads; nothing is written"},
        {"listing is a link to the source", {"-l", "soft.bin", "prog.asm", "prog.bin"},
         "the listing soft.bin is the same file as the source prog.asm, which the build reads; nothing is written"},
        {"image is the source", {"-q", "-i", "hard.bin", "prog.asm", "prog.bin"},
         "the image hard.bin is the same file as the source prog.asm, which the build reads; nothing is written"},
        {"output is an included file", {"-q", "main.asm", "inc.asm"},
         "the output inc.asm is the same file as inc.asm, which the build reads; nothing is written"},
        {"listing is an included file", {"-q", "-l", "./inc.asm", "main.asm", "main.bin"},
         "the listing ./inc.asm is the same file as inc.asm, which the build reads; nothing is written"},
        {"output is a link to the INCBIN file", {"-q", "main.asm", "data.link"},
         "the output data.link is the same file as data.bin, which the build reads; nothing is written"},
        {"image is the INCBIN file", {"-q", "-i", "data.bin", "main.asm", "main.bin"},
         "the image data.bin is the same file as data.bin, which the build reads; nothing is written"},
        {"listing is an included file of a failed build", {"-q", "-l", "inc.asm", "bad.asm", "bad.bin"},
         "the listing inc.asm is the same file as inc.asm, which the build reads; nothing is written"},
        {"listing is the output, both new", {"-q", "-l", "new.bin", "prog.asm", "new.bin"},
         "the output new.bin is the same file as the listing new.bin; nothing is written"},
        {"listing is ./output, both new", {"-q", "-l", "./new.bin", "prog.asm", "new.bin"},
         "the output new.bin is the same file as the listing ./new.bin; nothing is written"},
        {"output is a dangling link to the new listing", {"-q", "-l", "new.lst", "prog.asm", "dangling.bin"},
         "the output dangling.bin is the same file as the listing new.lst; nothing is written"},
        {"image is the output", {"-q", "-i", "prog.bin", "prog.asm", "./prog.bin"},
         "the image prog.bin is the same file as the output ./prog.bin; nothing is written"},
    };
    for (const SameFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        CliFolder dir;
        PutFileText(dir / "prog.asm", kGoodSource);
        PutFileText(dir / "prog.bin", "old output");
        PutFileText(dir / "inc.asm", "\tLD A,2\r\n");
        PutFileText(dir / "data.bin", std::string("\x01\x00\x02", 3));
        PutFileText(dir / "main.asm", "\tORG #5000\n\tINCLUDE \"inc.asm\"\n\tINCBIN \"data.bin\"\n\tEND\n");
        PutFileText(dir / "bad.asm", "\tORG #5000\n\tINCLUDE \"inc.asm\"\n\tFROB A\n\tEND\n");
        ASSERT_EQ(::symlink("prog.asm", (dir / "soft.bin").c_str()), 0);
        ASSERT_EQ(::link((dir / "prog.asm").c_str(), (dir / "hard.bin").c_str()), 0);
        ASSERT_EQ(::symlink("data.bin", (dir / "data.link").c_str()), 0);
        ASSERT_EQ(::symlink("new.lst", (dir / "dangling.bin").c_str()), 0);
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a.rfind("@/", 0) == 0)
                a = dir.path + a.substr(1);
        std::string said = c.said;
        if (const size_t at = said.find("@/"); at != std::string::npos)
            said.replace(at, 1, dir.path);
        const std::map<std::string, std::string> before = FolderState(dir.path);
        const DriverRun run = RunDriverProgram(dir, args, nullptr);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("asm_cli: " + said + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(FolderState(dir.path), before) << "a file was written";
    }
}

// The same names for files that are not the same go on as before: a file beside the source, a
// link to another file, a listing and an output of their own.
TEST(AsmCli, OutputsThatAreOtherFilesAreWritten)
{
    CliFolder dir;
    PutFileText(dir / "prog.asm", kGoodSource);
    PutFileText(dir / "elsewhere.bin", "old");
    ASSERT_EQ(::symlink("elsewhere.bin", (dir / "soft.bin").c_str()), 0);
    const DriverRun run = RunDriverProgram(dir, {"-q", "-l", "prog.lst", "-i", "prog.img", "prog.asm", "soft.bin"},
                                           nullptr);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(dir / "elsewhere.bin"), "\x3E\x01");
    EXPECT_EQ(fs::read_symlink(dir / "soft.bin"), "elsewhere.bin");
    EXPECT_NE(ReadText(dir / "prog.lst").find("0002 5000 3E01"), std::string::npos);
    EXPECT_EQ(fs::file_size(dir / "prog.img"), 0x10000u);
    EXPECT_EQ(ReadText(dir / "prog.asm"), kGoodSource);
}

}  // namespace
}  // namespace asmtest
