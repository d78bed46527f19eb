// The load dispatcher: file types by extension, the error boxes, the load state it leaves, and
// the cartridge installer.
#include "media_fixture.h"

#include "base/commands.h"
#include "media/file_types.h"
#include "media/tape.h"

namespace {

const std::string kUnknownExtension = "Pelloran Error|16 - Tape Error: unknown extension";
const std::string kCannotFind = "Pelloran Error|0D - File Error: Cannot find file specified";
const std::string kWrongRomLength = "Pelloran Error|09 - ROM File: File length should be 8192 or 16384 bytes";
// Stops at the bar because boxes are compared only as far as the expected text goes, so any
// message under this title matches.
const std::string kFileLoaded = "Pelloran Message|";
const std::string kWrongSnapshotLength = "Pelloran Sound|0C - Snapshot Error: Incorrect snapshot length";

// An image whose every byte differs from its neighbours, with a header of a chosen code.
std::vector<uint8_t> CartridgeImage(size_t size, uint8_t code)
{
    // The bytes step by 7, so a byte stored one place off shows up in a comparison.
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    // An image over 8 KB starts at 0xC000, so its header, which must land at 0xE000, lies 0x2000
    // bytes in. A smaller one starts with it.
    const size_t header = size > 0x2000 ? 0x2000 : 0;
    // An image that ends inside its header gets no code: 8193 bytes hold one header byte only, and
    // an empty image none.
    if (size >= header + 16) {
        unsigned sum = 0x4E;
        for (size_t i = 3; i <= 14; ++i)
            sum += image[header + i];
        // Solves the header sum for byte 15, so that XORing the two gives back the code. Bytes 3
        // to 14 add up to 750, with 0x4E that is 0x33C, and 0x3C ^ 0x5A stores 0x66 for code 0x5A.
        image[header + 15] = static_cast<uint8_t>((sum & 0xFF) ^ code);
    }
    return image;
}

}  // namespace

struct DispatchCase {
    const char* name;
    int size;              // file bytes; -1: no file; -2: a folder of that name
    int result;
    std::string box;       // the last box, "" for none
    const char* status;    // the status text afterwards
    bool cartridge, text;
};

// Each case runs on a fresh fixture with empty status, path and flags, so an expected "" or false
// means that the load set nothing.
class Dispatch : public MediaFixture, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, TypeByExtension)
{
    const DispatchCase& c = GetParam();
    std::string path = (dir / c.name).string();
    // The suffix test here is case-sensitive: prog.bas gets a one-line program, while prog.TXT is
    // written as an empty file, and both must load as text. A size of -1 writes nothing and leaves
    // a path to no file.
    if (c.size == -2)
        fs::create_directory(path);
    else if (c.size >= 0)
        path = std::string(c.name).ends_with("bas") || std::string(c.name).ends_with("txt")
                   ? WriteText(c.name, "10 PRINT\n")
                   : WriteFile(c.name, CartridgeImage(static_cast<size_t>(c.size), 0x5A));
    EXPECT_EQ(LoadFile(path), c.result);
    EXPECT_EQ(LastBox().substr(0, c.box.size()), c.box);
    // An empty prefix matches any box, so the case without one needs its own check that nothing
    // was shown.
    if (c.box.empty()) {
        EXPECT_TRUE(host.messages.empty()) << host.messages[0];
    }
    EXPECT_EQ(g_loadStatusText, c.status);
    EXPECT_EQ(g_cartridgeLoaded, c.cartridge ? 1u : 0u);
    EXPECT_EQ(g_textLoaded, c.text ? 1u : 0u);
    // Asking for the count first makes a command whose state was never recorded compare as false.
    EXPECT_EQ(host.commands.count(CMD_VIEW_CARTRIDGE) && host.commands[CMD_VIEW_CARTRIDGE], c.cartridge);
    // The path is expected to be recorded even when a ROM is refused for its length, but not after
    // an unknown extension, a missing file or a snapshot of the wrong length.
    const bool read = c.result == 0 || c.box == kWrongRomLength;
    EXPECT_EQ(g_lastLoadedPath, read ? path : std::string());
}

// Extensions match in all lower or all upper case, so Game.Rom is refused although game.rom and
// GAME.ROM load. The sizes sit on the limits: 16384 loads and 16385 does not, 8218 is a snapshot
// and 8217 is not. The pt3 and scr rows succeed without a status text or a flag.
INSTANTIATE_TEST_SUITE_P(
    Files, Dispatch,
    ::testing::Values(
        DispatchCase{"game.rom", 8192, 0, "", "CARTRIDGE: game.rom", true, false},
        DispatchCase{"GAME.ROM", 8192, 0, "", "CARTRIDGE: GAME.ROM", true, false},
        DispatchCase{"game.bin", 16384, 0, "", "CARTRIDGE: game.bin", true, false},
        DispatchCase{"my.game.BIN", 8192, 0, "", "CARTRIDGE: my.game.BIN", true, false},
        DispatchCase{"Game.Rom", 8192, 1, kUnknownExtension, "", false, false},
        DispatchCase{"prog.bas", 0, 0, kFileLoaded, "TEXT FILE: prog.bas", false, true},
        DispatchCase{"prog.TXT", 0, 0, kFileLoaded, "TEXT FILE: prog.TXT", false, true},
        DispatchCase{"song.pt3", 10, 0, "", "", false, false},
        DispatchCase{"pic.scr", 10, 0, "", "", false, false},
        DispatchCase{"noextension", 10, 1, kUnknownExtension, "", false, false},
        DispatchCase{"a.gz", 10, 1, kUnknownExtension, "", false, false},
        DispatchCase{"game.sna", 8218, 0, "", "SNAPSHOT: game.sna", false, false},
        DispatchCase{"GAME.SNA", 57370, 0, "", "SNAPSHOT: GAME.SNA", false, false},
        DispatchCase{"Game.Sna", 8218, 1, kUnknownExtension, "", false, false},
        DispatchCase{"short.sna", 8217, 1, kWrongSnapshotLength, "", false, false},
        DispatchCase{"image.ram", 100, 1, kUnknownExtension, "", false, false},
        DispatchCase{"x.abin", 8192, 1, kUnknownExtension, "", false, false},
        DispatchCase{"missing.rom", -1, 1, kCannotFind, "", false, false},
        DispatchCase{"folder.rom", -2, 1, kCannotFind, "", false, false},
        DispatchCase{"empty.rom", 0, 1, kWrongRomLength, "", false, false},
        DispatchCase{"big.rom", 16385, 1, kWrongRomLength, "", false, false}),
    [](const auto& info) {
        // Test names may not hold dots, so game.rom becomes game_rom. Letter case is kept, which
        // is what keeps game.rom and GAME.ROM apart; two rows giving the same name would be
        // rejected.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(MediaFixture, FailedLoadLeavesTheLoadedCartridgeAndItsState)
{
    ASSERT_EQ(LoadFile(WriteFile("good.rom", CartridgeImage(8192, 0x21))), 0);
    const std::vector<uint8_t> before = Memory(0xC000, 0x4000);
    // One failure of each kind: no such file, 20000 bytes where 16384 is the most, an unknown
    // type, and an empty ROM. All the files are written before the first load.
    for (const std::string& bad : {(dir / "nothing.rom").string(), WriteFile("huge.bin", std::vector<uint8_t>(20000, 1)),
                                   WriteFile("x.doc", {1, 2}), WriteFile("zero.ROM", {})}) {
        EXPECT_EQ(LoadFile(bad), 1) << bad;
        EXPECT_EQ(g_cartridgeLoaded, 1u) << bad;
        // The last path is left out of these checks, since a ROM of the wrong length does replace
        // it.
        EXPECT_EQ(g_loadStatusText, "CARTRIDGE: good.rom") << bad;
        EXPECT_TRUE(host.commands[CMD_VIEW_CARTRIDGE]) << bad;
        EXPECT_EQ(Memory(0xC000, 0x4000), before) << bad;
    }
}

TEST_F(MediaFixture, FileOverTheLoadLimitIsReportedAsTooLarge)
{
    ASSERT_EQ(LoadFile(WriteFile("good.rom", CartridgeImage(8192, 0x21))), 0);
    for (const char* name : {"long.wav", "long.caq", "long.bas", "big.zip"}) {
        SCOPED_TRACE(name);
        // Sparse: the size is there, the disk space is not taken.
        const std::string path = WriteFile(name, {});
        // One byte over the limit is the smallest size that must be refused.
        fs::resize_file(path, kMaxLoadFileBytes + 1);
        host.messages.clear();
        EXPECT_EQ(LoadFile(path), 1);
        EXPECT_EQ(LastBox(), std::string("Pelloran Error|File Error: ") + name + " is too large to load (the limit is 256 MB)");
        // The exact list shows that the machine is paused around the box and set running again
        // after it. It is first cleared at the end of a pass, so the good.rom load must have added
        // no calls either.
        EXPECT_EQ(host.calls, (std::vector<std::string>{"pause", "show", "resume"}));
        host.calls.clear();
        EXPECT_EQ(g_loadStatusText, "CARTRIDGE: good.rom") << "the load state stays";
        EXPECT_EQ(g_tapeLoaded | g_cassetteLoaded, 0u);
        fs::remove(path);
    }
}

TEST_F(MediaFixture, TapesTakeTheLoadBufferOverInsteadOfCopyingIt)
{
    // With auto load on, loading a tape also starts typing at the keyboard, which this test has no
    // use for.
    opt_auto_load = 0;
    // 8-bit mono, 44.1 kHz, four samples.
    const std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                      1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a',
                                      4, 0, 0, 0, 0x10, 0xF0, 0x80, 0x81};
    // The file is 48 bytes long, so its RIFF size field is 40, and 0x44, 0xAC is 44100 with the
    // low byte first.
    ASSERT_EQ(LoadFile(WriteFile("t.wav", wav)), 0);
    EXPECT_EQ(g_tapeLoaded, 1u);
    EXPECT_TRUE(g_loadBuffer.empty()) << "the deck holds the file, once";
    EXPECT_EQ(g_wavData.samples, (std::vector<uint8_t>{0x10, 0xF0, 0x80, 0x81}));
    EXPECT_EQ(g_tapeSampleCount, 4u);

    const std::vector<uint8_t> caq = {0xFF, 0xFF, 0x00, 0x41, 0x42};
    ASSERT_EQ(LoadFile(WriteFile("t.caq", caq)), 0);
    EXPECT_EQ(g_cassetteLoaded, 1u);
    EXPECT_TRUE(g_loadBuffer.empty());
    // A CAQ is kept whole, its leading FF FF 00 included, whereas a WAV is cut down to its
    // samples.
    EXPECT_EQ(g_caqImage, caq);
    EXPECT_EQ(g_caqLength, 5u);

    // A refused WAV leaves the buffer it was read into.
    ASSERT_EQ(LoadFile(WriteFile("bad.wav", {'R', 'I', 'F', 'F'})), 1);
    EXPECT_EQ(g_loadBuffer.size(), 4u);
    EXPECT_EQ(g_tapeLoaded, 0u);
    // The tape data are globals, and the fixture's SetUp zeroes the flags without clearing
    // g_caqImage itself, so the test tidies up for the next one.
    EjectTape();
    g_caqImage.clear();
    g_cassetteLoaded = 0;
}

TEST_F(MediaFixture, LoadingACartridgeKeepsTheProcessorWhereItIs)
{
    // Loading must not restart the machine: a caller that wants the cartridge to run sets PC to 0
    // itself, as the real ROM tests do after LoadFile.
    g_z80Regs.PC = 0x1234;
    g_z80Regs.SP = 0x3800;
    ASSERT_EQ(LoadFile(WriteFile("a.rom", CartridgeImage(16384, 0))), 0);
    EXPECT_EQ(g_z80Regs.PC, 0x1234);
    EXPECT_EQ(g_z80Regs.SP, 0x3800);
}

TEST_F(MediaFixture, AnotherLoadClearsTheFlagsOfTheLastOne)
{
    ASSERT_EQ(LoadFile(WriteFile("a.rom", CartridgeImage(8192, 1))), 0);
    ASSERT_EQ(LoadFile(WriteText("p.bas", "10 END\n")), 0);
    EXPECT_EQ(g_cartridgeLoaded, 0u);
    EXPECT_EQ(g_textLoaded, 1u);
    EXPECT_FALSE(host.commands[CMD_VIEW_CARTRIDGE]);
    EXPECT_EQ(g_lastLoadedPath, (dir / "p.bas").string());
}

TEST_F(MediaFixture, TextTooLongForTheRamIsRefusedWithoutWriting)
{
    // Quoted text is not shortened to tokens. Its 28 bytes with the quotes, plus link, line number
    // and end byte, make 33 a line or 66000 in all, more than the 56 KB from 0x2000 to 0xFFFF.
    std::string text;
    for (int line = 1; line <= 2000; ++line)
        text += std::to_string(line) + " PRINT \"A FAIRLY LONG LINE OF TEXT\"\n";
    ASSERT_EQ(LoadFile(WriteFile("a.rom", CartridgeImage(8192, 1))), 0);
    const std::vector<uint8_t> before = Memory(0x2000, 0x2000);
    EXPECT_EQ(LoadFile(WriteText("long.bas", text)), 1);
    EXPECT_EQ(LastBox(), "Pelloran Error|04 - Out of memory");
    EXPECT_EQ(Memory(0x2000, 0x2000), before);
    // The refusal must come before the old load's flags are cleared.
    EXPECT_EQ(g_cartridgeLoaded, 1u);
}

// ---- The cartridge installer ----

struct CartCase {
    size_t size;
    // The code the header is built for. It is the one found in memory only if the image covers the
    // whole header.
    uint8_t code;
    uint32_t base;   // where the image starts; 0 when it is refused
};

class Cartridge : public MediaFixture, public ::testing::WithParamInterface<CartCase> {};

TEST_P(Cartridge, PlacedAndUnscrambledButForTheHeader)
{
    const CartCase& c = GetParam();
    // A known fill tells untouched bytes from written ones, and supplies the header bytes that a
    // short image lacks.
    for (uint32_t a = 0xC000; a < 0x10000; ++a)
        g_memoryImage[a] = 0xEE;
    const std::vector<uint8_t> image = CartridgeImage(c.size, c.code);
    const bool installed = InstallCartridgeImage(image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_EQ(installed, c.base != 0);
    if (!installed) {
        EXPECT_EQ(Memory(0xC000, 0x4000), std::vector<uint8_t>(0x4000, 0xEE));
        return;
    }
    // The header is never XORed, so memory holds it: short of one, old bytes make the code.
    const uint8_t code = CartScrambleCode(g_memoryImage + 0xE000);
    EXPECT_EQ(g_cartScrambleCode, code);
    // The 8193-byte image ends at 0xE001, so the code comes from the fill: twelve times 0xEE plus
    // 0x4E ends in 0x76, and 0x76 ^ 0xEE gives 0x98 instead of 0x5A.
    if (c.base + c.size >= 0xE010) {
        EXPECT_EQ(code, c.code);
    }
    // A page is 8 KB, so address 0xC000 belongs to page 6 and 0xE000 to page 7. Both must show the
    // memory image, or the processor would not see the cartridge.
    EXPECT_EQ(g_memPages[6], g_memoryImage + 0xC000);
    EXPECT_EQ(g_memPages[7], g_memoryImage + 0xE000);
    // Below an image that starts at 0xE000 nothing is written or unscrambled.
    for (uint32_t a = 0xC000; a < c.base; ++a)
        ASSERT_EQ(g_memoryImage[a], 0xEE) << std::hex << a;
    for (uint32_t i = 0; i < c.size; ++i) {
        const uint32_t a = c.base + i;
        const bool header = a >= 0xE000 && a < 0xE010;
        ASSERT_EQ(g_memoryImage[a], header ? image[i] : image[i] ^ code) << std::hex << a;
    }
    // Past a short image the old bytes are unscrambled too: the whole block counts.
    for (uint32_t a = c.base + static_cast<uint32_t>(c.size); a < 0x10000; ++a)
        ASSERT_EQ(g_memoryImage[a], a >= 0xE000 && a < 0xE010 ? 0xEE : static_cast<uint8_t>(0xEE ^ code)) << std::hex << a;
}

// 8192 and 8193 lie on either side of the change of base address. Code 0 must leave the bytes as
// they are, and the 4096-byte image turns the fill above 0xF000 into 0xEE ^ 0x33 = 0xDD.
INSTANTIATE_TEST_SUITE_P(Sizes, Cartridge,
                         ::testing::Values(CartCase{8192, 0x5A, 0xE000}, CartCase{8193, 0x5A, 0xC000},
                                           CartCase{16384, 0x5A, 0xC000}, CartCase{16384, 0, 0xC000},
                                           CartCase{4096, 0x33, 0xE000}, CartCase{16385, 0x5A, 0},
                                           CartCase{0, 0x5A, 0}));

TEST_F(MediaFixture, HeaderSummingToTheKeyStoresInTheClear)
{
    // Bytes 3..14 summing to 0xB2 with byte 15 zero: 0xB2 + 0x4E = 0x100, code 0.
    std::vector<uint8_t> image(8192, 0x77);
    std::fill(image.begin() + 3, image.begin() + 15, 0);
    // The only two nonzero bytes sit at both ends of the summed range, so a sum that missed either
    // end would not come to code 0.
    image[3] = 0xB0;
    image[14] = 0x02;
    image[15] = 0;
    ASSERT_TRUE(InstallCartridgeImage(image.data(), 8192));
    EXPECT_EQ(g_cartScrambleCode, 0);
    EXPECT_EQ(Memory(0xE000, 8192), image);
}

// ---- The ZIP picker's single instance ----

TEST_F(MediaFixture, OnePickerAtATime)
{
    // Just the signature of a ZIP end record, with no members behind it: enough for the picker to
    // open without an error box.
    const std::string a = WriteFile("a.zip", {'P', 'K', 5, 6});
    const std::string b = WriteFile("b.ZIP", {'P', 'K', 5, 6});
    EXPECT_EQ(LoadFile(a), 0);
    EXPECT_EQ(ZipPickers(), 1);
    EXPECT_EQ(g_zipPickerOpen, 1u);
    EXPECT_EQ(LoadFile(b), 0);
    EXPECT_EQ(ZipPickers(), 1) << "a second archive is read and ignored while the picker is open";
    CloseZipPicker();
    EXPECT_EQ(g_zipPickerOpen, 0u);
    EXPECT_EQ(LoadFile(b), 0);
    // The count covers every picker shown during the test and does not fall when one closes, so 2
    // means that a second one opened.
    EXPECT_EQ(ZipPickers(), 2);
    EXPECT_TRUE(host.messages.empty());
}

TEST(FileTypes, TableRowsAndLookUp)
{
    int rows = 0;
    // The end row is recognised by its type alone. A length of 4 is the dot and three letters.
    for (const FileTypeEntry* row = g_fileTypeTable; row->type != kFileTableEnd; ++row, ++rows)
        EXPECT_EQ(row->length, 4u) << row->extension;
    EXPECT_EQ(rows, kFileTypeRows);
    EXPECT_EQ(g_fileTypeTable[kFileTypeRows].length, 0xFFFFFFFFu);
    // Type -1 stands for no row found. The look-up goes by the end of the name, so a folder in
    // front does no harm, while a trailing space, a missing dot or a name shorter than four
    // characters finds nothing.
    struct { const char* name; int type; } cases[] = {
        {"x.bin", 1}, {"X.BIN", 1}, {"x.rom", 2}, {"x.caq", 3}, {"X.CAQ", 3}, {"x.txt", 6}, {"x.wav", 7},
        {"x.pt3", 8}, {"x.bas", 9}, {"x.scr", 10}, {"x.zip", 11}, {"dir/sub/x.ZIP", 11},
        {"x.sna", 4}, {"X.SNA", 4}, {"x.Sna", -1}, {"x.ram", -1},
        {"x.Bin", -1}, {"bin", -1}, {".bi", -1}, {"", -1}, {"x.bin ", -1},
    };
    for (const auto& c : cases) {
        const FileTypeEntry* row = FindFileType(c.name);
        EXPECT_EQ(row ? row->type : -1, c.type) << c.name;
    }
}
