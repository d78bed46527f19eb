/*
 * Drives the emulated USB disk interface through its two I/O ports and compares the status codes,
 * returned bytes and resulting host files with expected values. The fixture builds a throwaway
 * folder tree with the mounted drive and a sibling area beside it that must stay untouched. Small
 * port helpers are stacked into whole transactions: a name is written, a command is sent, its
 * status is fetched, and data moves in chunks for as long as the status asks for more. The tests
 * share the emulator's global state, chiefly g_usbState, so the order is interface on, mode set,
 * drive mounted, then names and files. A derived fixture follows cartridge images from an opened
 * name into the memory image, and a last table test checks the 8.3 name conversion alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/commands.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "frontend/settings_file.h"
#include "machine/cartridge.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/restart.h"
#include "machine/scheduler.h"
#include "machine/usb.h"
#include "machine/video.h"
#include "support/recording_host.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so an empty result alone does not prove
// that the file exists.
std::string ReadHostFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces existing content. The parent folder must already exist, because an output stream does
// not create folders, and a failed write is not reported here.
void WriteHostFile(const fs::path& p, const std::string& content)
{
    std::ofstream out(p, std::ios::binary);
    out << content;
}

// Byte i is (i * 31 + seed) mod 256. As 31 is odd, the sequence repeats only after 256 bytes,
// which does not line up with the 255-byte transfer chunks: with seed 0 the second chunk starts
// with 255 * 31 mod 256 = 225, not 0. A dropped, repeated or swapped chunk therefore shows up in a
// comparison.
std::string Pattern(size_t n, int seed = 0)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return s;
}

/// Every path below `dir` with its content (folders as "<dir>"), for "nothing changed" checks.
std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    // A sorted map makes two snapshots comparable whatever order the host lists its folders in.
    // Regular reading is used for anything that is neither link nor folder, so do not call this on
    // a tree with a FIFO: opening one for reading waits for a writer.
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        // Links have to be tested first, because is_directory() follows them and would record a
        // link to a folder as a plain folder. Storing the target text also works for a link whose
        // target does not exist.
        if (fs::is_symlink(it->symlink_status())) {
            tree[p.string()] = "<link " + fs::read_symlink(p).string() + ">";
            it.disable_recursion_pending();
        } else if (it->is_directory()) {
            tree[p.string()] = "<dir>";
        } else {
            tree[p.string()] = ReadHostFile(p);
        }
    }
    return tree;
}

// The descriptor that the iterator itself holds on /proc/self/fd is counted too. It is there in
// each call, so differences between two results are still exact, while the absolute number is not
// meaningful.
int OpenDescriptors()
{
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

// Gives each test a fresh drive folder and an interface that is switched on but not yet mounted.
// The port helpers are static because they work on the emulator's globals, not on the fixture
// object.
class UsbTest : public ::testing::Test {
protected:
    // `base` holds everything, `root` is the folder served as the drive, and `outside` is its
    // sibling, where an escape from the drive would leave traces.
    fs::path base, root, outside;

    void SetUp() override
    {
        base = TestFolder("pelloran_usb_");
        // Starts from an empty tree even if the folder already exists.
        fs::remove_all(base);
        root = base / "drive";
        outside = base / "outside";
        fs::create_directories(root);
        fs::create_directories(outside);
        WriteHostFile(outside / "SECRET.TXT", "top secret");
        // Lies directly above the drive, so a name such as "../ESCAPE.TXT" would reach it if ".."
        // were followed at the root.
        WriteHostFile(base / "ESCAPE.TXT", "beside the drive");
        // The folder setting is in place before InitUsbInterface. Tests that change it call
        // InitUsbInterface again afterwards.
        opt_current_usb_dir = root.string() + "/";
        // Drops a state left by a preceding test, so that the next call really switches the
        // interface from off to on.
        DisableMicroExpander();
        ASSERT_EQ(InitUsbInterface(), 1);
    }
    void TearDown() override
    {
        // Switching off closes the open file and enumeration, so this comes before their folder is
        // deleted.
        DisableMicroExpander();
        fs::remove_all(base);
    }

    // Port 0x41 takes commands when written and gives the status byte when read; port 0x40 carries
    // parameters and data in both directions.
    static void Cmd(uint8_t c) { WritePort(0x0041, c); }
    static void Dat(uint8_t v) { WritePort(0x0040, v); }
    static uint8_t Rd() { return ReadPort(0x0040); }
    static uint8_t PortStatus() { return ReadPort(0x0041); }
    // Fetching the status is itself a command and replaces the current one. A data stream is
    // therefore picked up again with an explicit command after it, as ReadBytes and WriteBytes do.
    static uint8_t Status()
    {
        Cmd(USB_GET_STATUS);
        return Rd();
    }
    // Sends no terminator. An empty name issues the command with no bytes after it, which is how
    // the empty-name cases are made.
    static void SetName(const std::string& name)
    {
        Cmd(USB_SET_FILE_NAME);
        for (unsigned char c : name)
            Dat(c);
    }
    /// RD_USB_DATA0: the length, then that many bytes.
    static std::string ReadData()
    {
        // The length is a single byte, so one call returns at most 255 bytes. A length of 0 gives
        // an empty string, which is how a used-up stream shows.
        Cmd(USB_RD_USB_DATA0);
        const uint8_t n = Rd();
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(Rd());
        return s;
    }
    static inline uint8_t s_port = 0;   // status-port byte right after the last Command
    static uint8_t Command(uint8_t c, const std::string& name)
    {
        SetName(name);
        Cmd(c);
        // The port byte is sampled before Status(), whose own command would otherwise be the last
        // one the port reports on.
        s_port = PortStatus();
        return Status();
    }
    // Sets the mode first, since a mount without it is a disk error. The assertions leave only
    // this helper when they fail, not the calling test, so a failed mount shows up again as
    // failures further down.
    static void Mount()
    {
        Cmd(USB_SET_USB_MODE);
        Dat(6);
        ASSERT_EQ(Rd(), 0x51);
        Cmd(USB_DISK_MOUNT);
        s_port = PortStatus();
        ASSERT_EQ(Status(), USB_INT_SUCCESS);
    }
    // Appends to `out` without clearing it. The count goes low byte first: 300 is sent as 0x2C,
    // 0x01. The return value is the status that ended the transfer, which is success even when the
    // file had fewer bytes than requested.
    static uint8_t ReadBytes(uint16_t count, std::string& out)
    {
        Cmd(USB_BYTE_READ);
        Dat(static_cast<uint8_t>(count));
        Dat(static_cast<uint8_t>(count >> 8));
        uint8_t status = Status();
        // USB_INT_DISK_READ means a chunk is waiting: fetch it, then ask for the next one. The
        // guard ends the loop after 1000 rounds, so a status that never changes fails a test
        // instead of hanging it.
        for (int guard = 0; status == USB_INT_DISK_READ && guard < 1000; ++guard) {
            out += ReadData();
            Cmd(USB_BYTE_RD_GO);
            status = Status();
        }
        return status;
    }
    // The size must fit in 16 bits, as only its two low bytes are sent; 65536 bytes would be
    // announced as 0. A file has to be open for writing beforehand.
    static uint8_t WriteBytes(const std::string& bytes)
    {
        Cmd(USB_BYTE_WRITE);
        Dat(static_cast<uint8_t>(bytes.size()));
        Dat(static_cast<uint8_t>(bytes.size() >> 8));
        uint8_t status = Status();
        size_t at = 0;
        for (int guard = 0; status == USB_INT_DISK_WRITE && guard < 1000; ++guard) {
            Cmd(USB_WR_REQ_DATA);
            // The device states how many bytes it takes in this round. For 300 bytes that is 255
            // and then 45, with USB_BYTE_WR_GO after each part to store it.
            const uint8_t n = Rd();
            for (int i = 0; i < n && at < bytes.size(); ++i)
                Dat(static_cast<uint8_t>(bytes[at++]));
            Cmd(USB_BYTE_WR_GO);
            status = Status();
        }
        return status;
    }
    /// FILE_OPEN of a pattern, then FILE_ENUM_GO until the end: the 32-byte entries.
    static std::vector<std::string> List(const std::string& pattern)
    {
        std::vector<std::string> entries;
        SetName(pattern);
        Cmd(USB_FILE_OPEN);
        // The condition polls the status anew in each round, so it sees the result of the open
        // first and of each USB_FILE_ENUM_GO later. No match and a refused pattern both give an
        // empty list; the final status can still be read by the caller.
        for (int guard = 0; Status() == USB_INT_DISK_READ && guard < 1000; ++guard) {
            entries.push_back(ReadData());
            Cmd(USB_FILE_ENUM_GO);
        }
        return entries;
    }
    // The first 11 bytes of an entry are the blank-padded name (8) and extension (3) without a
    // dot. The set removes the listing order from comparisons, but duplicates vanish too, so tests
    // that care about the number check the vector's size.
    static std::set<std::string> Names(const std::vector<std::string>& entries)
    {
        std::set<std::string> names;
        for (const std::string& e : entries)
            names.insert(e.substr(0, 11));
        return names;
    }
};

TEST_F(UsbTest, ChipIdentityAndCheckExist)
{
    Cmd(USB_CHECK_EXIST);
    Dat(0x55);
    // The check answers with the complement of the byte sent: 0x55 becomes 0xAA.
    EXPECT_EQ(Rd(), 0xAA);
    Cmd(USB_GET_IC_VER);
    EXPECT_EQ(Rd(), 0x43);
    // An unemulated command fails and leaves the previous one current.
    Cmd(0x02);
    // Read from the state directly, because Status() would make USB_GET_STATUS the current command
    // and the next read could no longer show that the version command is still in force.
    EXPECT_EQ(g_usbState->status, USB_CMD_RET_ABORT);
    EXPECT_EQ(Rd(), 0x43);
    Cmd(0x41);
    EXPECT_EQ(Rd(), 0x43);
    Cmd(USB_SET_USB_MODE);
    Dat(5);
    EXPECT_EQ(Rd(), 0x5F);
}

TEST_F(UsbTest, NoInterfaceAnswersFFAndZero)
{
    DisableMicroExpander();
    // The two ports differ when nothing is behind them: the data port reads 0xFF, the status port
    // 0.
    EXPECT_EQ(ReadPort(0x0040), 0xFF);
    EXPECT_EQ(ReadPort(0x0041), 0);
    Cmd(USB_DISK_MOUNT);   // nothing happens, nothing crashes
}

TEST_F(UsbTest, MountGivesTheInquiryResult)
{
    Cmd(USB_DISK_MOUNT);   // no mode yet
    EXPECT_EQ(Status(), USB_INT_DISK_ERR);
    Mount();
    EXPECT_EQ(s_port, USB_PORT_READY);
    const std::string inquiry = ReadData();
    // 8 zero bytes plus 28 characters make 36. The size is asserted first because substr(8) throws
    // on a shorter string.
    ASSERT_EQ(inquiry.size(), 36u);
    EXPECT_EQ(inquiry.substr(0, 8), std::string(8, '\0'));
    EXPECT_EQ(inquiry.substr(8), "RAZUDADORIZER IVOVUDAV  0136");
    EXPECT_EQ(ReadData(), "");   // the stream is used up
}

TEST_F(UsbTest, MountOfAMissingFolderIsADiskError)
{
    opt_current_usb_dir = (base / "nowhere").string();
    // Switching on succeeds although the folder does not exist; the missing folder is noticed at
    // the mount.
    ASSERT_EQ(InitUsbInterface(), 1);
    Cmd(USB_SET_USB_MODE);
    Dat(6);
    Cmd(USB_DISK_MOUNT);
    EXPECT_EQ(Status(), USB_INT_DISK_ERR);
    EXPECT_EQ(Command(USB_FILE_OPEN, "/"), USB_CMD_RET_ABORT);   // names need a mounted drive
}

TEST_F(UsbTest, AnEmptyFolderSettingMountsNothingAndARelativeOneLiesBesideTheProgram)
{
    opt_current_usb_dir = "";
    ASSERT_EQ(InitUsbInterface(), 1);
    Cmd(USB_SET_USB_MODE);
    Dat(6);
    Cmd(USB_DISK_MOUNT);
    EXPECT_EQ(Status(), USB_INT_DISK_ERR);

    const std::string savedProgram = g_programFolder;
    // With the program folder set to `base`, the relative "drive/" leads to `root`, so a file
    // written there must be found after the mount. The global is put back at the end for the tests
    // that follow.
    g_programFolder = base.string();
    opt_current_usb_dir = "drive/";
    ASSERT_EQ(InitUsbInterface(), 1);
    WriteHostFile(root / "HERE.TXT", "here");
    Mount();
    EXPECT_EQ(Command(USB_FILE_OPEN, "HERE.TXT"), USB_INT_SUCCESS);
    g_programFolder = savedProgram;
}

TEST_F(UsbTest, NamesNeedAMountAndTheRootOpensAsAFolder)
{
    EXPECT_EQ(Command(USB_FILE_OPEN, "/"), USB_CMD_RET_ABORT);
    Mount();
    // USB_ERR_OPEN_DIR is the normal answer when the name is a folder, not a failure: the port
    // reads ready and the folder flag is set, unlike the refusals, which leave the port byte at 0.
    EXPECT_EQ(Command(USB_FILE_OPEN, "/"), USB_ERR_OPEN_DIR);
    EXPECT_EQ(g_usbState->folderFlag, 1u);
    EXPECT_EQ(s_port, USB_PORT_READY);
}

TEST_F(UsbTest, ReadsAFileInChunksOf255)
{
    const std::string content = Pattern(600);
    WriteHostFile(root / "hello.txt", content);   // found whatever its case
    Mount();
    EXPECT_EQ(Command(USB_FILE_OPEN, "HELLO.TXT"), USB_INT_SUCCESS);

    Cmd(USB_GET_FILE_SIZE);
    // One parameter byte has to be sent before the four size bytes can be read.
    Dat(0x68);
    std::string size;
    for (int i = 0; i < 4; ++i)
        size += static_cast<char>(Rd());
    // 600 is 0x258, so the bytes low to high are 58 02 00 00. The explicit length 4 is needed
    // because the literal contains zero bytes.
    EXPECT_EQ(size, std::string("\x58\x02\x00\x00", 4));

    Cmd(USB_BYTE_READ);
    // The request for 600 bytes (0x58, 0x02) comes back as 255 + 255 + 90.
    Dat(0x58);
    Dat(0x02);
    EXPECT_EQ(Status(), USB_INT_DISK_READ);
    std::string got = ReadData();
    EXPECT_EQ(got.size(), 255u);
    Cmd(USB_BYTE_RD_GO);
    EXPECT_EQ(Status(), USB_INT_DISK_READ);
    const std::string second = ReadData();
    EXPECT_EQ(second.size(), 255u);
    Cmd(USB_BYTE_RD_GO);
    EXPECT_EQ(Status(), USB_INT_DISK_READ);
    const std::string third = ReadData();
    EXPECT_EQ(third.size(), 90u);
    // The end is not reported with the last data: after the 90-byte chunk one more go command is
    // needed before the status turns to success.
    Cmd(USB_BYTE_RD_GO);
    EXPECT_EQ(Status(), USB_INT_SUCCESS);
    EXPECT_EQ(got + second + third, content);

    Cmd(USB_FILE_CLOSE);
    Dat(0);
    EXPECT_EQ(Status(), USB_INT_SUCCESS);
    // The first close released the file, so a second one has nothing to close and is aborted.
    Cmd(USB_FILE_CLOSE);
    Dat(0);
    EXPECT_EQ(Status(), USB_CMD_RET_ABORT);
}

TEST_F(UsbTest, LocateThenRead)
{
    const std::string content = Pattern(1000, 7);
    WriteHostFile(root / "DATA.BIN", content);
    Mount();
    ASSERT_EQ(Command(USB_FILE_OPEN, "DATA.BIN"), USB_INT_SUCCESS);
    Cmd(USB_BYTE_LOCATE);
    // 300 is 0x12C, sent low byte first.
    for (uint8_t b : {0x2C, 0x01, 0x00, 0x00})   // 300
        Dat(b);
    EXPECT_EQ(Status(), USB_INT_SUCCESS);
    // A successful locate returns the new position as a four-byte stream in the same byte order.
    EXPECT_EQ(ReadData(), std::string("\x2C\x01\x00\x00", 4));
    std::string got;
    EXPECT_EQ(ReadBytes(10, got), USB_INT_SUCCESS);
    EXPECT_EQ(got, content.substr(300, 10));
    // Reading past the end delivers what is there, then nothing.
    Cmd(USB_BYTE_LOCATE);
    for (uint8_t b : {0xE0, 0x03, 0x00, 0x00})   // 992
        Dat(b);
    // Cleared because ReadBytes appends; the first 10 bytes would otherwise precede the new ones.
    got.clear();
    // From 992 the 1000-byte file has 8 bytes left, so a request for 100 delivers 8 and still ends
    // in success.
    EXPECT_EQ(ReadBytes(100, got), USB_INT_SUCCESS);
    EXPECT_EQ(got, content.substr(992));
}

TEST_F(UsbTest, CreateWriteAndReadBack)
{
    Mount();
    EXPECT_EQ(Command(USB_FILE_CREATE, "NEW.DAT"), USB_INT_SUCCESS);
    const std::string content = Pattern(300, 3);
    EXPECT_EQ(WriteBytes(content), USB_INT_SUCCESS);
    Cmd(USB_FILE_CLOSE);
    Dat(0);
    EXPECT_EQ(ReadHostFile(root / "NEW.DAT"), content);

    // FILE_CREATE replaces an existing file.
    EXPECT_EQ(Command(USB_FILE_CREATE, "NEW.DAT"), USB_INT_SUCCESS);
    // Three bytes over the former 300: the comparison below holds only if the old content was cut
    // off, not merely overwritten at the start.
    EXPECT_EQ(WriteBytes("ABC"), USB_INT_SUCCESS);
    Cmd(USB_FILE_CLOSE);
    Dat(0);
    EXPECT_EQ(ReadHostFile(root / "NEW.DAT"), "ABC");
}

TEST_F(UsbTest, WriteRequestProtocol)
{
    Mount();
    ASSERT_EQ(Command(USB_FILE_CREATE, "W.DAT"), USB_INT_SUCCESS);
    Cmd(USB_BYTE_WRITE);
    Dat(0x2C);
    Dat(0x01);   // 300 bytes
    EXPECT_EQ(Status(), USB_INT_DISK_WRITE);
    Cmd(USB_WR_REQ_DATA);
    // The first read after the request is the number of bytes wanted, at most 255 of the 300; the
    // next read finds nothing more and gives 0xFF.
    EXPECT_EQ(Rd(), 255);
    EXPECT_EQ(Rd(), 0xFF);
    for (int i = 0; i < 255; ++i)
        Dat('a');
    // Looks at the state itself, since Status() would issue a new command and the extra byte below
    // would no longer go to the write request.
    EXPECT_EQ(g_usbState->status, USB_CMD_RET_SUCCESS);
    Dat('z');   // the buffer is full: dropped
    Cmd(USB_BYTE_WR_GO);
    EXPECT_EQ(Status(), USB_INT_DISK_WRITE);
    Cmd(USB_WR_REQ_DATA);
    // 300 - 255 = 45 bytes remain. The file content checked at the end also proves that the
    // surplus 'z' did not slip in between the two parts.
    EXPECT_EQ(Rd(), 45);
    for (int i = 0; i < 45; ++i)
        Dat('b');
    Cmd(USB_BYTE_WR_GO);
    EXPECT_EQ(Status(), USB_INT_SUCCESS);
    Cmd(USB_FILE_CLOSE);
    Dat(0);
    EXPECT_EQ(ReadHostFile(root / "W.DAT"), std::string(255, 'a') + std::string(45, 'b'));
}

TEST_F(UsbTest, EraseFilesAndEmptyFolders)
{
    WriteHostFile(root / "GONE.TXT", "x");
    fs::create_directories(root / "EMPTY");
    Mount();
    EXPECT_EQ(Command(USB_FILE_ERASE, "GONE.TXT"), USB_INT_SUCCESS);
    EXPECT_FALSE(fs::exists(root / "GONE.TXT"));
    EXPECT_EQ(Command(USB_FILE_ERASE, "GONE.TXT"), USB_ERR_MISS_FILE);
    EXPECT_EQ(Command(USB_FILE_ERASE, ""), USB_ERR_MISS_FILE);
    // A folder is erased by opening it and erasing it.
    EXPECT_EQ(Command(USB_FILE_OPEN, "EMPTY"), USB_ERR_OPEN_DIR);
    Cmd(USB_FILE_ERASE);
    EXPECT_EQ(Status(), USB_INT_SUCCESS);
    EXPECT_FALSE(fs::exists(root / "EMPTY"));
    // The drive's root itself is never removed.
    EXPECT_EQ(Command(USB_FILE_OPEN, "/"), USB_ERR_OPEN_DIR);
    SetName("X");
    // The flag is set by hand after a name was written, so the erase meets a set folder flag while
    // the root is the current folder. The final check on the root matters most, because the status
    // alone would also fit a missing "X".
    g_usbState->folderFlag = 1;
    Cmd(USB_FILE_ERASE);
    EXPECT_EQ(Status(), USB_ERR_MISS_FILE);
    EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(UsbTest, FoldersAreCreatedAndEntered)
{
    WriteHostFile(root / "FILE.TXT", "f");
    Mount();
    // Creating a folder also enters it, which is why the next relative name lands in GAMES and not
    // in the root.
    EXPECT_EQ(Command(USB_DIR_CREATE, "GAMES"), USB_INT_SUCCESS);
    EXPECT_TRUE(fs::is_directory(root / "GAMES"));
    EXPECT_EQ(Command(USB_FILE_CREATE, "PAC.BAS"), USB_INT_SUCCESS);   // inside GAMES
    Cmd(USB_FILE_CLOSE);
    Dat(0);
    EXPECT_TRUE(fs::exists(root / "GAMES" / "PAC.BAS"));
    // Names starting with "/" start at the root; components are separated by "/".
    EXPECT_EQ(Command(USB_FILE_OPEN, "/GAMES/PAC.BAS"), USB_INT_SUCCESS);
    // An existing file under the name is a conflict, while an existing folder counts as success
    // and is simply entered.
    EXPECT_EQ(Command(USB_DIR_CREATE, "/FILE.TXT"), USB_ERR_FOUND_NAME);
    EXPECT_EQ(Command(USB_DIR_CREATE, "/GAMES"), USB_INT_SUCCESS);   // exists: entered
    EXPECT_EQ(Command(USB_DIR_CREATE, ""), USB_ERR_MISS_FILE);
}

TEST_F(UsbTest, EnumerationListsEightDotThreeNamesMatchingThePattern)
{
    WriteHostFile(root / "GAME.BAS", "12345");
    WriteHostFile(root / "alpha.bas", "");
    WriteHostFile(root / "ALIEN.ROM", Pattern(8192));
    WriteHostFile(root / "LONGFILENAME.TXT", "skipped");
    WriteHostFile(root / "toolongname.b", "skipped");
    fs::create_directories(root / "SUB");
    // A known local time for GAME.BAS.
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // Months count from 0, so 2 is March. The -1 below lets mktime work out daylight saving
    // itself, so the entry must show the same local time whatever zone the host uses.
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 10;
    t.tm_min = 20;
    t.tm_sec = 30;
    t.tm_isdst = -1;
    const timeval times[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
    ASSERT_EQ(::utimes((root / "GAME.BAS").c_str(), times), 0);
    Mount();

    const std::vector<std::string> all = List("*");
    // LONGFILENAME.TXT and toolongname.b are absent because their first parts, 12 and 11
    // characters, do not fit in 8. Lower-case host names appear in capitals.
    EXPECT_EQ(Names(all), (std::set<std::string>{"GAME    BAS", "ALPHA   BAS", "ALIEN   ROM", "SUB        "}));
    for (const std::string& e : all) {
        ASSERT_EQ(e.size(), 32u);
        if (e.substr(0, 11) == "GAME    BAS") {
            // Offsets used in an entry: 11 holds the attributes with 0x10 marking a folder, 22 the
            // time, 24 the date and 28 the size, with the multi-byte values low byte first.
            EXPECT_EQ(static_cast<uint8_t>(e[11]) & 0x10, 0);
            EXPECT_EQ(e.substr(28), std::string("\x05\x00\x00\x00", 4));
            const uint16_t time = static_cast<uint8_t>(e[22]) | static_cast<uint8_t>(e[23]) << 8;
            const uint16_t date = static_cast<uint8_t>(e[24]) | static_cast<uint8_t>(e[25]) << 8;
            // 10:20 packs to 20480 + 640 = 21120; the 30 seconds set above do not appear in the
            // entry.
            EXPECT_EQ(time, 10 * 2048 + 20 * 32);
            // 5 March 2024 packs to 44 * 512 + 3 * 32 + 5 = 22629, counting years from 1980.
            EXPECT_EQ(date, (2024 - 1980) * 512 + 3 * 32 + 5);
        }
        if (e.substr(0, 11) == "SUB        ") {
            EXPECT_EQ(static_cast<uint8_t>(e[11]) & 0x10, 0x10);
        }
        if (e.substr(0, 11) == "ALIEN   ROM") {
            // 8192 is 0x2000, hence 00 20 00 00.
            EXPECT_EQ(e.substr(28), std::string("\x00\x20\x00\x00", 4));
        }
    }
    EXPECT_EQ(Status(), USB_ERR_MISS_FILE);   // the end

    // ALIEN.ROM is expected too: the text after the star is ignored, so the pattern works as "A*".
    EXPECT_EQ(Names(List("A*.BAS")), (std::set<std::string>{"ALPHA   BAS", "ALIEN   ROM"}));
    // The pattern is starred from its first "*" on, so "*.BAS" lists every entry.
    EXPECT_EQ(Names(List("*.BAS")), Names(all));
    EXPECT_EQ(Names(List("G?ME.BAS")), (std::set<std::string>{}));   // "?" matches only itself
    // The star alone does not bring in toolongname.b, because a name without an 8.3 form has no
    // entry to match.
    EXPECT_EQ(Names(List("TOOLONGNAME*")), (std::set<std::string>{}));
}

TEST_F(UsbTest, ANewEnumerationEndsTheRunningOne)
{
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"})
        WriteHostFile(root / n, "");
    Mount();
    SetName("*");
    // Leaves this enumeration open after its first entry. Both listings below must still give
    // three entries, so neither may carry on from where an earlier one stood.
    Cmd(USB_FILE_OPEN);
    ASSERT_EQ(Status(), USB_INT_DISK_READ);
    EXPECT_EQ(List("*").size(), 3u);
    EXPECT_EQ(List("*").size(), 3u);
}

TEST_F(UsbTest, DiskQueryReportsSaturatedSectorCounts)
{
    Mount();
    Cmd(USB_DISK_QUERY);
    EXPECT_EQ(Status(), USB_INT_SUCCESS);
    const std::string q = ReadData();
    ASSERT_EQ(q.size(), 9u);
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(root.c_str(), &vfs), 0);
    // The byte count is capped at 0xFFFFFFFF before the division, so the result is at most
    // 0x7FFFFF sectors and fits the three bytes of the total. A larger disk reports that maximum.
    auto sectors = [](unsigned long long bytes) {
        return static_cast<uint32_t>(std::min<unsigned long long>(bytes, 0xFFFFFFFFull) / 512);
    };
    const uint32_t total = sectors(static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize);
    // The nine bytes are three for the total, a zero, four for the free sectors and one closing
    // byte.
    const uint32_t total3 = static_cast<uint8_t>(q[0]) | static_cast<uint8_t>(q[1]) << 8 |
                            static_cast<uint8_t>(q[2]) << 16;
    EXPECT_EQ(total3, total & 0xFFFFFF);
    EXPECT_EQ(q[3], 0);
    const uint32_t freeSectors = static_cast<uint8_t>(q[4]) | static_cast<uint8_t>(q[5]) << 8 |
                                 static_cast<uint8_t>(q[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(q[7])) << 24;
    // Free space may change between the query and a check on the host, so it is only held to its
    // limits, not compared exactly.
    EXPECT_LE(freeSectors, 0x7FFFFFu);
    EXPECT_LE(freeSectors, total);
    EXPECT_EQ(static_cast<uint8_t>(q[8]), 0x0C);
    Cmd(USB_DISK_CAPACITY);
    EXPECT_EQ(ReadData().size(), 4u);
}

TEST_F(UsbTest, NameKeepsFourteenCharactersInItsOwnBuffer)
{
    SetName("ABCDEFGHIJKLMNO");
    // Of the 15 letters sent, the last one, "O", is dropped. The name is stored even though no
    // drive is mounted yet.
    EXPECT_STREQ(g_usbState->name, "ABCDEFGHIJKLMN");
    // A full data buffer after the name is never scanned for a name.
    WriteHostFile(root / "BIG.DAT", std::string(255, 'Q'));
    Mount();
    ASSERT_EQ(Command(USB_FILE_OPEN, "BIG.DAT"), USB_INT_SUCCESS);
    std::string got;
    Cmd(USB_BYTE_READ);
    Dat(0xFF);
    Dat(0x00);
    EXPECT_EQ(g_usbState->length, 255);
    // No name is sent before this open. The data buffer now holds 255 bytes of 'Q', so success
    // shows that the name still comes from its own buffer.
    Cmd(USB_FILE_OPEN);
    EXPECT_EQ(Status(), USB_INT_SUCCESS);   // still BIG.DAT
}

TEST_F(UsbTest, CreateWithAnEmptyNameFails)
{
    Mount();
    const auto before = Snapshot(base);
    EXPECT_EQ(Command(USB_FILE_CREATE, ""), USB_ERR_MISS_FILE);
    EXPECT_EQ(s_port, 0);
    // "/" names the root and leaves no file name to create, so it fails in the same way as an
    // empty name.
    EXPECT_EQ(Command(USB_FILE_CREATE, "/"), USB_ERR_MISS_FILE);
    EXPECT_EQ(Snapshot(base), before);
}

TEST_F(UsbTest, ParameterBytesNeverRunPastTheirBuffer)
{
    WriteHostFile(root / "F.DAT", Pattern(64));
    Mount();
    ASSERT_EQ(Command(USB_FILE_OPEN, "F.DAT"), USB_INT_SUCCESS);
    for (uint8_t c : {USB_BYTE_LOCATE, USB_BYTE_READ, USB_BYTE_WRITE, USB_SET_FILE_NAME}) {
        Cmd(c);
        for (int i = 0; i < 1000; ++i)
            Dat(0);
        // These commands take a few parameter bytes, or a name of up to 14; 1000 bytes each must
        // not push the index past 14.
        EXPECT_LE(g_usbState->index, 14) << "command " << int(c);
    }
    // A stale index in a result stream reads 0xFF, never past the data.
    Cmd(USB_RD_USB_DATA0);
    // Length and index are forced to a combination in which the index lies beyond the data, 0xFE
    // against 10 and below 0xFF against 200; the read must answer with the filler value.
    g_usbState->length = 10;
    g_usbState->index = 0xFE;
    EXPECT_EQ(Rd(), 0xFF);
    Cmd(USB_GET_FILE_SIZE);
    g_usbState->length = 200;
    g_usbState->index = 0xFF;
    EXPECT_EQ(Rd(), 0xFF);
}

// Every name that could leave the drive is refused with the command's failure status, and
// nothing outside the drive (nor the drive itself) changes.
TEST_F(UsbTest, EscapeAttemptsAreRefused)
{
    fs::create_directories(root / "SUB");
    WriteHostFile(root / "SUB" / "IN.TXT", "inside");
    fs::create_symlink(outside, root / "LINKDIR");
    fs::create_symlink(outside / "SECRET.TXT", root / "LINK.TXT");
    // The target does not exist, so a create that followed this link would make NEW.TXT outside
    // the drive.
    fs::create_symlink(outside / "NEW.TXT", root / "DANGLE.TXT");
    Mount();
    const fs::path cwd = fs::current_path();
    // Taken after the links are in place, so the comparison at the end covers them as well.
    const auto before = Snapshot(base);

    // Covers ".." at the root, backslashes, drive letters, device names, control and high bytes,
    // empty components, links and double extensions. Names are cut to 14 characters, so
    // "SUB/../../ESCAPE.TXT" arrives as "SUB/../../ESCA", while "/../ESCAPE.TXT" fits exactly.
    const std::vector<std::string> names = {
        "..",           "../ESCAPE.TXT", "/..",          "/../ESCAPE.TXT", "SUB/../..",   "SUB/../../ESCAPE.TXT",
        "./IN.TXT",      "..\\ESCAPE",   "SUB\\IN.TXT",    "C:ESCAPE.TXT", "C:",
        "Z:\\",         "CON",           "NUL.TXT",      "aux",            "COM1",         "LPT9.BIN",
        "A\x01.TXT",    "\x1b",          "X\x7f",        "SUB//IN.TXT",    "//",           "LINKDIR",
        "LINKDIR/SECRE", "LINK.TXT",     "DANGLE.TXT",   "/LINKDIR",       "SUB/",         "A.B.C",
        std::string("\xff"),
    };
    const uint8_t commands[] = {USB_FILE_OPEN, USB_FILE_CREATE, USB_FILE_ERASE, USB_DIR_CREATE};
    for (const std::string& name : names) {
        for (uint8_t c : commands) {
            SetName("/");
            Cmd(USB_FILE_OPEN);   // start each attempt at the root
            const uint8_t status = Command(c, name);
            // USB_DIR_CREATE may also report that the name is taken, which is just as much a
            // refusal.
            const bool failed = (c == USB_DIR_CREATE && status == USB_ERR_FOUND_NAME) || status == USB_ERR_MISS_FILE;
            EXPECT_TRUE(failed) << "command " << int(c) << " name \"" << name << "\" status " << int(status);
            EXPECT_EQ(s_port, 0) << "command " << int(c) << " name \"" << name << "\"";
            EXPECT_TRUE(g_usbState->file == nullptr) << "command " << int(c) << " name \"" << name << "\"";
            // A refused name must not move the current folder either: it is still valid, and no
            // components means the root.
            EXPECT_TRUE(g_usbState->current.valid && g_usbState->current.components.empty())
                << "command " << int(c) << " name \"" << name << "\"";
        }
    }
    EXPECT_EQ(Snapshot(base), before);
    // The working directory belongs to the whole process, so resolving names must not change it.
    EXPECT_EQ(fs::current_path(), cwd);
    // Links that leave the drive are not even listed.
    EXPECT_EQ(Names(List("*")), (std::set<std::string>{"SUB        "}));
}

// ".." is a sub-folder's parent: it leads up inside the drive, is listed first in a sub-folder
// as the 8.3 conversion presents it, and is refused only at the root (see the escape test).
TEST_F(UsbTest, DotDotLeadsUpInsideTheDrive)
{
    fs::create_directories(root / "SUB" / "DEEP");
    WriteHostFile(root / "TOP.TXT", "top");
    WriteHostFile(root / "T.TXT", "t");
    WriteHostFile(root / "SUB" / "IN.TXT", "in");
    Mount();
    EXPECT_TRUE(Names(List("*")).count("..         ") == 0) << "the root lists no parent";

    ASSERT_EQ(Command(USB_FILE_OPEN, "/SUB/DEEP"), USB_ERR_OPEN_DIR);
    const std::vector<std::string> deep = List("*");
    // The folder is empty on the host, so its one entry is the parent, marked as a folder with
    // size 0.
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].substr(0, 11), "..         ");
    EXPECT_EQ(static_cast<uint8_t>(deep[0][11]) & 0x10, 0x10);
    EXPECT_EQ(deep[0].substr(28), std::string(4, '\0'));

    struct Case {
        const char* start;   // a folder opened first
        uint8_t command;
        const char* name;
        uint8_t status;
        std::vector<std::string> current;   // the current folder afterwards
    };
    // Three rules show here. Climbing above the root is refused and leaves the current folder
    // alone, as "../../.." from /SUB/DEEP does. Opening or creating a file by a relative name does
    // not move the current folder, while opening or creating a folder does. A name starting with
    // "/" resets it to the root, so "/SUB/../T.TXT" ends with no components even though it opens a
    // file.
    const Case cases[] = {
        {"/SUB", USB_FILE_OPEN, "..", USB_ERR_OPEN_DIR, {}},
        {"/SUB/DEEP", USB_FILE_OPEN, "..", USB_ERR_OPEN_DIR, {"SUB"}},
        {"/SUB/DEEP", USB_FILE_OPEN, "../..", USB_ERR_OPEN_DIR, {}},
        {"/SUB/DEEP", USB_FILE_OPEN, "../../..", USB_ERR_MISS_FILE, {"SUB", "DEEP"}},
        {"/SUB/DEEP", USB_FILE_OPEN, "../IN.TXT", USB_INT_SUCCESS, {"SUB", "DEEP"}},
        {"/SUB", USB_FILE_OPEN, "../TOP.TXT", USB_INT_SUCCESS, {"SUB"}},
        {"/SUB", USB_FILE_OPEN, "/SUB/../T.TXT", USB_INT_SUCCESS, {}},
        {"/SUB", USB_FILE_OPEN, "DEEP/../IN.TXT", USB_INT_SUCCESS, {"SUB"}},
        {"/SUB/DEEP", USB_DIR_CREATE, "..", USB_INT_SUCCESS, {"SUB"}},
        {"/SUB", USB_DIR_CREATE, "../NEW", USB_INT_SUCCESS, {"NEW"}},
        {"/SUB", USB_FILE_CREATE, "..", USB_ERR_MISS_FILE, {"SUB"}},
        {"/SUB", USB_FILE_ERASE, "..", USB_ERR_MISS_FILE, {"SUB"}},
        {"/SUB", USB_FILE_CREATE, "../MADE.TXT", USB_INT_SUCCESS, {"SUB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " then " + std::to_string(c.command) + " " + c.name);
        ASSERT_EQ(Command(USB_FILE_OPEN, c.start), USB_ERR_OPEN_DIR);
        EXPECT_EQ(Command(c.command, c.name), c.status);
        EXPECT_EQ(g_usbState->current.components, c.current);
        // Closes what the case may have opened before the next one starts; where only a folder was
        // opened, the close has no file to act on.
        Cmd(USB_FILE_CLOSE);
        Dat(0);
    }
    EXPECT_TRUE(fs::is_directory(root / "NEW"));
    EXPECT_TRUE(fs::is_regular_file(root / "MADE.TXT"));
    EXPECT_TRUE(fs::is_directory(root / "SUB"));
}

// Host names that convert to an 8.3 form without being valid 8.3 names themselves are listed by
// that form, and that form (or the name as the chip's name rule leaves it) opens them.
TEST_F(UsbTest, HostNamesAreOpenedByTheFormTheListingShows)
{
    WriteHostFile(root / "my file.txt", "blank");
    WriteHostFile(root / "note.", "dot");
    WriteHostFile(root / "x:y.txt", "colon");
    WriteHostFile(root / "GAME.BAS", "game");
    fs::create_directories(root / "my dir");
    WriteHostFile(root / "my dir" / "in.txt", "deep");
    Mount();
    // Conversion puts names in capitals and pads them, keeps blanks and the colon, and drops a
    // trailing dot: "note." is listed as "NOTE".
    EXPECT_EQ(Names(List("*")), (std::set<std::string>{"MY FILE TXT", "NOTE       ", "X:Y     TXT", "GAME    BAS",
                                                        "MY DIR     "}));
    struct Case {
        const char* name;
        const char* content;
    };
    // The padded form from a listing opens the file with or without the dot, so "GAME    BAS"
    // leads to GAME.BAS.
    const Case cases[] = {
        {"MY FILE.TXT", "blank"}, {"my file.txt", "blank"},
        {"NOTE", "dot"},          {"NOTE.", "dot"},         {"X:Y.TXT", "colon"},
        {"GAME    BAS", "game"},  {"GAME    .BAS", "game"}, {"/MY DIR/IN.TXT", "deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetName("/");
        Cmd(USB_FILE_OPEN);
        ASSERT_EQ(Command(USB_FILE_OPEN, c.name), USB_INT_SUCCESS);
        std::string got;
        ReadBytes(100, got);
        EXPECT_EQ(got, c.content);
    }
    // Creating never takes such a loose match: a new name is a new file.
    ASSERT_EQ(Command(USB_FILE_CREATE, "/GAMEBAS"), USB_INT_SUCCESS);
    EXPECT_EQ(ReadHostFile(root / "GAME.BAS"), "game");
    EXPECT_TRUE(fs::exists(root / "GAMEBAS"));
    // Nor does an erase.
    Cmd(USB_FILE_CLOSE);
    Dat(0);
    // "my file.txt" without its blank would match this name, so a loose match here would delete
    // the wrong file.
    EXPECT_EQ(Command(USB_FILE_ERASE, "/MYFILE.TXT"), USB_ERR_MISS_FILE);
    EXPECT_TRUE(fs::exists(root / "my file.txt"));
}

// FIFOs and other special files in the drive are neither opened, written, erased nor listed:
// nothing the Z80 program does with them may block the program.
TEST_F(UsbTest, SpecialFilesInTheDriveNeverBlock)
{
    fs::create_directories(root / "SUB");
    FifoGuard pipe((root / "PIPE.TXT").string());
    FifoGuard tune((root / "TUNE.PT3").string());
    FifoGuard cart((root / "GAME.ROM").string());
    FifoGuard deep((root / "SUB" / "DEEP.TXT").string());
    // Without the FIFOs the cases below would report missing files and pass for the wrong reason.
    ASSERT_TRUE(pipe.Made() && tune.Made() && cart.Made() && deep.Made());
    Mount();
    struct Case {
        uint8_t command;
        const char* name;
        uint8_t status;
    };
    // PT3 and ROM names are among the cases because the extension can send an open down a
    // different path, and that path must refuse a FIFO as well.
    const Case cases[] = {
        {USB_FILE_OPEN, "PIPE.TXT", USB_ERR_MISS_FILE},   {USB_FILE_CREATE, "PIPE.TXT", USB_ERR_MISS_FILE},
        {USB_FILE_OPEN, "TUNE.PT3", USB_ERR_MISS_FILE},   {USB_FILE_OPEN, "GAME.ROM", USB_ERR_MISS_FILE},
        {USB_FILE_OPEN, "SUB/DEEP.TXT", USB_ERR_MISS_FILE}, {USB_FILE_CREATE, "/SUB/DEEP.TXT", USB_ERR_MISS_FILE},
        {USB_DIR_CREATE, "PIPE.TXT", USB_ERR_FOUND_NAME}, {USB_FILE_ERASE, "/PIPE.TXT", USB_ERR_MISS_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + c.name);
        SetName("/");
        Cmd(USB_FILE_OPEN);
        EXPECT_EQ(Command(c.command, c.name), c.status);
        EXPECT_TRUE(g_usbState->file == nullptr);
    }
    EXPECT_FALSE(g_usbCartridgePending);
    EXPECT_EQ(Names(List("/*")), (std::set<std::string>{"SUB        "}));
    // The status codes alone do not show whether a call got stuck on a FIFO along the way, so the
    // guards are asked as well.
    EXPECT_FALSE(pipe.Blocked() || tune.Blocked() || cart.Blocked() || deep.Blocked());
    EXPECT_TRUE(fs::is_fifo(root / "PIPE.TXT"));
}

TEST_F(UsbTest, ACurrentFolderReplacedByALinkIsNotFollowed)
{
    fs::create_directories(root / "SUB");
    Mount();
    ASSERT_EQ(Command(USB_FILE_OPEN, "SUB"), USB_ERR_OPEN_DIR);
    // SUB is already the current folder when it becomes a link. The relative names below would
    // reach SECRET.TXT if the folder were looked up again by name and the link followed.
    fs::remove(root / "SUB");
    fs::create_symlink(outside, root / "SUB");
    const auto before = Snapshot(base);
    EXPECT_EQ(Command(USB_FILE_OPEN, "SECRET.TXT"), USB_ERR_MISS_FILE);
    EXPECT_EQ(Command(USB_FILE_CREATE, "X.TXT"), USB_ERR_MISS_FILE);
    EXPECT_EQ(Command(USB_FILE_ERASE, "SECRET.TXT"), USB_ERR_MISS_FILE);
    EXPECT_TRUE(List("*").empty());
    EXPECT_EQ(Snapshot(base), before);
}

// A host process swaps a sub-folder and a file of the drive for links to the outside, back and
// forth, while the Z80 program creates, writes, erases and makes folders through them: every name
// is checked and used in one step, so nothing outside may ever change.
TEST_F(UsbTest, LinksSwappedInDuringCommandsNeverLeadOutside)
{
    fs::create_directories(root / "SUB");
    WriteHostFile(root / "F.TXT", "inside");
    WriteHostFile(outside / "X.TXT", "keep");
    fs::create_symlink(outside, root / "SUBLINK");
    fs::create_symlink(outside / "SECRET.TXT", root / "FLINK");
    const auto before = Snapshot(outside);
    Mount();

    // Relaxed ordering is enough: the flag and the counter guard no other data, and the join below
    // orders everything before the final checks.
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    // Keep fatal assertions out of the stretch up to the join: an early return would destroy a
    // thread that is still joinable, which terminates the whole test program.
    std::thread swapper([&] {
        const std::string sub = (root / "SUB").string(), subLink = (root / "SUBLINK").string();
        const std::string file = (root / "F.TXT").string(), fileLink = (root / "FLINK").string();
        while (!stop.load(std::memory_order_relaxed)) {
            // Atomic exchanges: each name is always either the real entry or the link.
            ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, subLink.c_str(), RENAME_EXCHANGE);
            ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, fileLink.c_str(), RENAME_EXCHANGE);
            swaps.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    long rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++rounds;
        // Data is written only after a successful open or create, as a refused command leaves no
        // file to write to. Either outcome is acceptable here, since it depends on which entry the
        // swap has in place.
        if (Command(USB_FILE_CREATE, "/SUB/NEW.TXT") == USB_INT_SUCCESS)
            WriteBytes("written");
        // X.TXT and SECRET.TXT exist only outside, so an erase that followed the swapped link
        // would show in the final snapshot.
        Command(USB_FILE_ERASE, "/SUB/X.TXT");
        Command(USB_FILE_ERASE, "/SUB/SECRET.TXT");
        Command(USB_DIR_CREATE, "/SUB/MADE");
        Command(USB_FILE_ERASE, "/SUB/MADE/NOTHING");
        if (Command(USB_FILE_OPEN, "/F.TXT") == USB_INT_SUCCESS)
            WriteBytes("overwritten");
        // Takes the second route to a file, through the current folder, where the swap can happen
        // between entering SUB and creating inside it.
        if (Command(USB_FILE_OPEN, "/SUB") == USB_ERR_OPEN_DIR && Command(USB_FILE_CREATE, "IN.TXT") == USB_INT_SUCCESS)
            WriteBytes("in the current folder");
        Command(USB_FILE_CREATE, "/F.TXT");
        Cmd(USB_FILE_CLOSE);
        Dat(0);
    }
    stop = true;
    swapper.join();
    // The two lower bounds make sure that both loops really ran against each other; with a stalled
    // thread the unchanged snapshot would prove little.
    EXPECT_GT(swaps.load(), 100);
    EXPECT_GT(rounds, 100);
    EXPECT_EQ(Snapshot(outside), before);
    EXPECT_EQ(ReadHostFile(base / "ESCAPE.TXT"), "beside the drive");
}

TEST_F(UsbTest, ReplacingOrDroppingTheStateClosesItsFileAndEnumeration)
{
    WriteHostFile(root / "OPEN.TXT", "x");
    WriteHostFile(root / "B.TXT", "x");
    // Counted with the interface on but nothing mounted or open, which is the level each drop
    // below has to return to.
    const int idle = OpenDescriptors();
    Mount();
    ASSERT_EQ(Command(USB_FILE_OPEN, "OPEN.TXT"), USB_INT_SUCCESS);
    SetName("*");
    Cmd(USB_FILE_OPEN);
    ASSERT_EQ(Status(), USB_INT_DISK_READ);
    SetName("OPEN.TXT");
    // Opened while the enumeration above is unfinished, so the reinitialisation has to cope with
    // both having been started.
    Cmd(USB_FILE_OPEN);
    EXPECT_GT(OpenDescriptors(), idle);
    ASSERT_EQ(InitUsbInterface(), 1);   // Hard Reset
    EXPECT_EQ(OpenDescriptors(), idle);
    Mount();
    ASSERT_EQ(Command(USB_FILE_OPEN, "OPEN.TXT"), USB_INT_SUCCESS);
    DisableMicroExpander();
    EXPECT_EQ(g_usbState, nullptr);
    EXPECT_EQ(OpenDescriptors(), idle);
}

TEST_F(UsbTest, SwitchingTheExpanderOffDropsTheDrive)
{
    RecordingHost host;   // the restarts report the missing ROM images
    WriteHostFile(root / "OPEN.TXT", "x");
    const int idle = OpenDescriptors();
    // Round 0 switches the option off and restarts the machine; round 1 loads the default
    // settings. Both must drop the state and its open file.
    for (int variant = 0; variant < 2; ++variant) {
        ASSERT_EQ(InitUsbInterface(), 1);
        Mount();
        ASSERT_EQ(Command(USB_FILE_OPEN, "OPEN.TXT"), USB_INT_SUCCESS);
        opt_aquariusMX = 0;
        if (variant == 0)
            RestartEmulatedMachine();   // the options switched it off
        else
            SetDefaultConfig();
        EXPECT_EQ(g_usbState, nullptr) << variant;
        EXPECT_EQ(OpenDescriptors(), idle) << variant;
    }
    // With the expander still on a restart keeps the drive.
    opt_current_usb_dir = root.string() + "/";
    ASSERT_EQ(InitUsbInterface(), 1);
    opt_aquariusMX = 1;
    RestartEmulatedMachine();
    EXPECT_NE(g_usbState, nullptr);
    // Puts the option back to off so that later tests do not start with the expander on.
    opt_aquariusMX = 0;
}

TEST_F(UsbTest, UsersRamExpansionIsSavedOnlyWhenSwitchingOn)
{
    // SetUp has already switched the interface on, and the values are saved on the change from off
    // to on, so it has to be off first.
    DisableMicroExpander();
    opt_model_type = 2;
    g_ramTop = 0x7FFF;
    ASSERT_EQ(InitUsbInterface(), 1);
    EXPECT_EQ(g_savedModelType, 2);
    EXPECT_EQ(g_savedRamTop, 0x7FFFu);
    opt_model_type = 3;   // forced by the expander
    g_ramTop = 0xBFFF;
    // If this call saved again, the forced 3 and 0xBFFF would replace the user's 2 and 0x7FFF and
    // the original expansion would be lost.
    ASSERT_EQ(InitUsbInterface(), 1);   // Hard Reset with the expander on
    EXPECT_EQ(g_savedModelType, 2);
    EXPECT_EQ(g_savedRamTop, 0x7FFFu);
    // These are globals of the emulator, so they are reset for the tests that follow.
    opt_model_type = 0;
    g_ramTop = 0x3FFF;
}

// Installs land in the memory image; the cartridge area is marked before each test so that an
// install shows.
class UsbCartridgeTest : public UsbTest {
protected:
    static constexpr uint8_t kMark = 0xA5;
    RecordingHost host;

    void SetUp() override
    {
        UsbTest::SetUp();
        MarkCartridgeArea();
    }
    // Covers 0x4000 bytes from 0xC000 to the end of the 64 KB image, the room a 16 KB cartridge
    // takes.
    static void MarkCartridgeArea() { std::memset(g_memoryImage + 0xC000, kMark, 0x4000); }
    /// Something other than the mark, or the zeros a machine reset leaves, is in the area.
    static bool Installed()
    {
        // An image made up solely of marks and zeros would go unnoticed; the Pattern() images used
        // here contain other values.
        return std::any_of(g_memoryImage + 0xC000, g_memoryImage + 0x10000,
                           [](uint8_t b) { return b != kMark && b != 0; });
    }
    /// The image as the cartridge hardware stores it: all but the header unscrambled.
    static std::string Unscrambled(const std::string& image)
    {
        std::string out = image;
        // The 16-byte header sits at offset 8192 in a 16 KB image and at 0 in an 8 KB one. It
        // yields the code and stays as it is: in the larger image bytes 8192 to 8207 are kept and
        // the rest is XORed.
        const size_t header = image.size() > 8192 ? 8192 : 0;
        const uint8_t code = CartScrambleCode(reinterpret_cast<const uint8_t*>(out.data() + header));
        for (size_t i = 0; i < out.size(); ++i)
            if (i < header || i >= header + 16)
                out[i] = static_cast<char>(out[i] ^ code);
        return out;
    }
    static std::string InstalledBytes(size_t size)
    {
        // Both sizes end at the top of memory, so an 8 KB image starts at 0xE000 and a 16 KB image
        // at 0xC000.
        const uint8_t* at = g_memoryImage + (size > 8192 ? 0xC000 : 0xE000);
        return std::string(reinterpret_cast<const char*>(at), size);
    }
};

TEST_F(UsbCartridgeTest, ACartridgeNamedByTheProgramIsInstalledBetweenInstructions)
{
    const std::string image = Pattern(16384, 5);
    WriteHostFile(root / "game.rom", image);
    Mount();
    g_cartridgeLoaded = 0;
    // A value other than 0, so that the restart at address 0 becomes visible.
    g_z80Regs.PC = 0x1234;
    EXPECT_EQ(Command(USB_FILE_OPEN, "GAME.ROM"), USB_INT_SUCCESS);
    EXPECT_FALSE(Installed());   // not inside the port access
    EXPECT_TRUE(g_usbCartridgePending);
    // Opening the name only queues the image; this call copies it in, maps it and restarts the
    // program counter.
    ApplyPendingUsbCartridge();
    ASSERT_TRUE(Installed());
    EXPECT_EQ(InstalledBytes(16384), Unscrambled(image));
    // Pages are 8 KB, so the 16 KB image fills pages 6 (6 * 0x2000 = 0xC000) and 7.
    EXPECT_EQ(g_memPages[6], g_memoryImage + 0xC000);
    EXPECT_EQ(g_memPages[7], g_memoryImage + 0xE000);
    EXPECT_EQ(g_z80Regs.PC, 0);
    EXPECT_FALSE(g_usbCartridgePending);
    EXPECT_EQ(g_cartridgeLoaded, 1u);
    EXPECT_TRUE(host.commands[CMD_VIEW_CARTRIDGE]) << "View Cartridge follows a cartridge the drive opened";
    // The first install is wiped with marks, so a second copy would show.
    MarkCartridgeArea();
    ApplyPendingUsbCartridge();
    EXPECT_FALSE(Installed()) << "installed once";
}

TEST_F(UsbCartridgeTest, DirectoryFormNamesAreRepairedForCartridges)
{
    WriteHostFile(root / "PAC.BIN", Pattern(8192));
    Mount();
    EXPECT_EQ(Command(USB_FILE_OPEN, "PAC     BIN"), USB_INT_SUCCESS);   // host name "PACBIN"
    ApplyPendingUsbCartridge();
    ASSERT_TRUE(Installed());
    EXPECT_EQ(InstalledBytes(8192), Unscrambled(Pattern(8192)));
}

TEST_F(UsbCartridgeTest, OnlyEightOrSixteenKilobyteCartridges)
{
    // The sizes lie at 0, just beside 8192 and 16384, between them and above, to catch a check
    // that accepts a range instead of the two exact sizes.
    for (size_t size : {size_t(0), size_t(100), size_t(8191), size_t(8193), size_t(12288), size_t(16385), size_t(32768)}) {
        WriteHostFile(root / "ODD.BIN", Pattern(size));
        Mount();
        // Not a cartridge: opened as an ordinary file instead.
        EXPECT_EQ(Command(USB_FILE_OPEN, "ODD.BIN"), USB_INT_SUCCESS) << size;
        EXPECT_FALSE(g_usbCartridgePending) << size;
        EXPECT_TRUE(g_usbState->file != nullptr) << size;
    }
    // Nothing is pending, so this must leave the marked area alone.
    ApplyPendingUsbCartridge();
    EXPECT_FALSE(Installed());
}

TEST_F(UsbCartridgeTest, NamesTooShortForAnExtensionAreOrdinaryFiles)
{
    WriteHostFile(root / "AB", "xy");
    Mount();
    // Called directly to see the 0 it returns for a name it does not handle; the open command then
    // goes on to the ordinary file.
    EXPECT_EQ(OpenUsbSpecialFile("AB", g_usbState->current), 0);
    EXPECT_EQ(Command(USB_FILE_OPEN, "AB"), USB_INT_SUCCESS);
    EXPECT_TRUE(g_usbState->file != nullptr);
    EXPECT_FALSE(g_usbCartridgePending);
}

TEST_F(UsbCartridgeTest, StepEmulationInstallsAfterTheOutInstruction)
{
    WriteHostFile(root / "GAME.BIN", Pattern(8192, 9));
    Mount();
    // The name is set from the test, so the Z80 program has just the one command to send.
    SetName("GAME.BIN");
    // LD A,0x32 ; OUT (0x41),A  at 0x0000 of the system ROM image
    const uint8_t program[] = {0x3E, USB_FILE_OPEN, 0xD3, 0x41};
    std::memcpy(g_systemRom, program, sizeof program);
    // The map, the frame timing and the counters are set up by hand, since StepEmulation is run
    // here without starting the whole machine.
    ResetMemoryMap();
    SetFrameTiming();
    BuildRasterTable();
    g_tstate = 0;
    g_videoTstate = 0;
    g_z80Regs.PC = 0;
    StepEmulation();
    // LD A takes two bytes, so PC is 2 and nothing has reached the port yet.
    ASSERT_EQ(g_z80Regs.PC, 2);
    EXPECT_FALSE(Installed());
    StepEmulation();
    ASSERT_TRUE(Installed());
    EXPECT_EQ(InstalledBytes(8192), Unscrambled(Pattern(8192, 9)));
    // Without the install PC would be 4 after the OUT; 0 shows that the restart came after the
    // instruction had finished.
    EXPECT_EQ(g_z80Regs.PC, 0);
}

TEST_F(UsbCartridgeTest, MusicFilesOpenAsFiles)
{
    WriteHostFile(root / "TUNE.PT3", "PT3 data");
    Mount();
    // The extension does not divert the file: it opens and reads like ordinary data.
    EXPECT_EQ(Command(USB_FILE_OPEN, "TUNE.PT3"), USB_INT_SUCCESS);
    std::string got;
    ReadBytes(100, got);
    EXPECT_EQ(got, "PT3 data");
}

TEST_F(UsbCartridgeTest, EnableMicroExpanderInstallsTheChosenUsbBasic)
{
    const fs::path roms = base / "roms";
    fs::create_directories(roms);
    WriteHostFile(roms / "aqubasic12.rom", Pattern(8192, 12));
    WriteHostFile(roms / "aqubasic13.rom", Pattern(16384, 13));
    // 100 bytes is no valid cartridge size, so choosing this file has to end in an error box.
    WriteHostFile(roms / "aqubasic20.rom", Pattern(100, 20));
    const std::string savedRoms = g_defaultRomFolder;
    g_defaultRomFolder = roms.string() + "/";
    // With the expander off first, the first round below is the one that saves the model 1 and
    // 0x5FFF set here.
    DisableMicroExpander();
    opt_model_type = 1;
    g_ramTop = 0x5FFF;

    struct Case {
        uint8_t choice;
        size_t cartridgeSize;   // 0: none installed
        std::string box;        // expected error text start, empty: none
    };
    // Choice 200 has no file of its own and falls back to the image of choice 0. Choice 2 finds
    // its file but rejects the size.
    const Case cases[] = {
        {0, 8192, ""}, {1, 16384, ""}, {2, 0, "09 - "}, {200, 8192, ""},
    };
    for (const Case& c : cases) {
        // The area still holds the image of the round before, which would otherwise pass for a new
        // install.
        MarkCartridgeArea();
        host.boxes.clear();
        opt_usbbasic = c.choice;
        EnableMicroExpander();
        ASSERT_NE(g_usbState, nullptr);
        EXPECT_EQ(opt_model_type, 3);
        EXPECT_EQ(g_ramTop, 0xBFFFu);
        if (c.cartridgeSize) {
            ASSERT_TRUE(Installed()) << int(c.choice);
            // The seed tells the two files apart, so this also proves that the right one was
            // installed.
            const int seed = c.cartridgeSize == 8192 ? 12 : 13;
            EXPECT_EQ(InstalledBytes(c.cartridgeSize), Unscrambled(Pattern(c.cartridgeSize, seed)));
        } else {
            EXPECT_FALSE(Installed()) << int(c.choice);
        }
        if (c.box.empty()) {
            EXPECT_TRUE(host.boxes.empty()) << int(c.choice);
        } else {
            ASSERT_EQ(host.boxes.size(), 1u);
            EXPECT_EQ(host.boxes[0].text.substr(0, 5), c.box);
        }
    }
    // Switched on from off once: the user's expansion is what was saved.
    EXPECT_EQ(g_savedModelType, 1);
    EXPECT_EQ(g_savedRamTop, 0x5FFFu);

    fs::remove(roms / "aqubasic12.rom");
    host.boxes.clear();
    MarkCartridgeArea();
    opt_usbbasic = 0;
    EnableMicroExpander();
    EXPECT_FALSE(Installed());
    ASSERT_EQ(host.boxes.size(), 1u);
    // A missing file gives a different error number from a file of the wrong size, "0D" against
    // "09" above.
    EXPECT_EQ(host.boxes[0].text.substr(0, 5), "0D - ");

    // Restores the ROM folder and the machine options, which are global and outlive this test.
    g_defaultRomFolder = savedRoms;
    opt_usbbasic = 0;
    opt_model_type = 0;
    g_ramTop = 0x3FFF;
}

TEST(UsbNames, MakeFat83Name)
{
    struct Case {
        const char* host;
        const char* fat;   // nullptr: the conversion fails
    };
    // The limits are 8 and 3 characters: "ABCDEFGH.TXT" just fits, while one more letter in front
    // or a four-letter extension fails. A second dot or a byte of 0xFF fails too, but ".." is kept
    // as a name of its own.
    const Case cases[] = {
        {"GAME.BAS", "GAME    BAS"}, {"game.bas", "GAME    BAS"}, {"README", "README     "},
        {"ABCDEFGH.TXT", "ABCDEFGHTXT"}, {"ABCDEFGHI.TXT", nullptr}, {"A.TEXT", nullptr},
        {"..", "..         "}, {".", "           "}, {"LONGFILENAME.TXT", nullptr},
        {"A\xff.TXT", nullptr}, {"X.Y.Z", nullptr}, {"", "           "},
    };
    for (const Case& c : cases) {
        // 11 characters and the terminator. The '#' fill below makes missing padding or a missing
        // terminator show up in the string comparison.
        char out[12];
        std::memset(out, '#', sizeof out);
        const bool ok = MakeFat83Name(c.host, out);
        EXPECT_EQ(ok, c.fat != nullptr) << c.host;
        // The buffer is compared only after a successful conversion; on failure just the returned
        // false counts.
        if (ok && c.fat) {
            EXPECT_STREQ(out, c.fat) << c.host;
        }
    }
}

}  // namespace
