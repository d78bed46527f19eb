// Snapshots and raw memory blocks.
#include <cerrno>

#include "media_fixture.h"

#include "media/binary_block.h"
#include "media/snapshot.h"
#include "support/fifo_guard.h"
#include "support/write_fault.h"

namespace {

// The factor 13 gives every offset within 256 bytes its own value, and i >> 8 raises each further
// page by one, so a block shifted by a byte or by a whole page no longer compares equal. With seed
// 9, v[0] is 9, v[1] is 22 and v[256] is 10.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 8));
    return v;
}

// Builds an image whose header yields a chosen scramble code. The header sits at offset 0 of an 8K
// image and at 0x2000 of a 16K one, which puts it at 0xE000 in memory either way.
std::vector<uint8_t> KeyedCartridge(size_t size, uint8_t code)
{
    std::vector<uint8_t> image = Pattern(size, 9);
    const size_t h = size > 0x2000 ? 0x2000 : 0;
    // The sum starts at 0x4E and takes in header bytes 3 to 14; XORing its low byte with byte 15
    // must give the code back. For 8K the low byte is 0xE8, so code 0x6B stores 0x83 and code 0
    // stores 0xE8 itself. Byte 15 must be set last, since it depends on the other twelve.
    unsigned sum = 0x4E;
    for (size_t i = 3; i <= 14; ++i)
        sum += image[h + i];
    image[h + 15] = static_cast<uint8_t>((sum & 0xFF) ^ code);
    return image;
}

const std::string kOutOfRange = "Pelloran Error|5D - Debugger: Address out of range";
const std::string kPastTheEnd = "Pelloran Error|5E - Debugger: Length beyond end of ram";

}  // namespace

// ---- Snapshots ----

TEST_F(MediaFixture, SnapshotLengthFollowsTheRamExpansion)
{
    // Each length is a 26-byte header plus memory from 0x2000 up to the RAM top: type 0 gives 26 +
    // 0x2000 = 8218, and types 4 and 5 both reach 0xFFFF, giving 26 + 0xE000 = 57370.
    const std::pair<uint8_t, size_t> cases[] = {{0, 8218}, {1, 16410}, {2, 24602}, {3, 40986}, {4, 57370}, {5, 57370}};
    for (auto [type, length] : cases) {
        opt_model_type = type;
        g_ramTop = RamTopForModelType(type);
        const std::string path = (dir / ("s" + std::to_string(type) + ".sna")).string();
        ASSERT_EQ(WriteSnapshotFile(path), 0);
        EXPECT_EQ(fs::file_size(path), length) << int(type);
    }
}

TEST_F(MediaFixture, SnapshotHeaderAndPcOnTheStack)
{
    // A reference to the live registers, so the values set here are what BuildSnapshot sees, and
    // the checks at the end see whatever it left changed. Nearly every byte differs, so swapped
    // registers or swapped byte order show up.
    Z80Registers& r = g_z80Regs;
    r.I = 0x3C;
    r.HL_.w = 0x1122; r.DE_.w = 0x3344; r.BC_.w = 0x5566; r.AF_.w = 0x7788;
    r.HL.w = 0x99AA; r.DE.w = 0xBBCC; r.BC.w = 0xDDEE; r.IY.w = 0x0102; r.IX.w = 0x0304;
    // The two flip-flops differ on purpose: the 0x04 expected at byte 19 follows IFF1.
    r.IFF1 = 1; r.IFF2 = 0;
    // Bit 7 of the refresh register is held apart in R7, and the snapshot joins the two: 0x45 |
    // 0x80 = 0xC5 at byte 20.
    r.R = 0x45; r.R7 = 0x80;
    r.AF.w = 0x0506;
    r.SP = 0x3F00; r.PC = 0x1234;
    r.IM = 1;
    // Marks the two bytes under SP, which the pushed PC covers in the snapshot. They must hold
    // these values again in memory afterwards.
    g_memoryImage[0x3EFE] = 0xAB;
    g_memoryImage[0x3EFF] = 0xCD;
    g_memoryImage[0x2000] = 0x5E;
    const uint32_t tstate = g_tstate;
    const std::vector<uint8_t> s = BuildSnapshot();
    ASSERT_EQ(s.size(), 8218u);
    // Words are stored low byte first. The stored SP is 0x3EFE, not 0x3F00, because PC has been
    // pushed by then and has no header field of its own.
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 26),
              (std::vector<uint8_t>{0x3C, 0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77, 0xAA, 0x99, 0xCC, 0xBB,
                                    0xEE, 0xDD, 0x02, 0x01, 0x04, 0x03, 0x04, 0xC5, 0x06, 0x05, 0xFE, 0x3E, 0x01}));
    EXPECT_EQ(s[26], 0x5E);
    // Memory address A lies at 26 + A - 0x2000 in the snapshot, so 0x3EFE, the low byte of PC, is
    // found at 26 + 0x1EFE.
    EXPECT_EQ(s[26 + 0x1EFE], 0x34);
    EXPECT_EQ(s[26 + 0x1EFF], 0x12);
    EXPECT_EQ(g_memoryImage[0x3EFE], 0xAB) << "the stack is put back";
    EXPECT_EQ(g_memoryImage[0x3EFF], 0xCD);
    EXPECT_EQ(r.SP, 0x3F00);
    // Taking a snapshot must not move emulated time on.
    EXPECT_EQ(g_tstate, tstate);
}

TEST_F(MediaFixture, SnapshotTakesTheCartridgePagesAndIgnoresARomStack)
{
    opt_model_type = 4;
    g_ramTop = 0xFFFF;
    const std::vector<uint8_t> cart = KeyedCartridge(8192, 0);
    // Code 0 makes the installed bytes equal to the image, so the snapshot can be compared with
    // cart directly.
    ASSERT_TRUE(InstallCartridgeImage(cart.data(), 8192));
    g_z80Regs.SP = 0x0001;   // the push lands on the ROM and at 0xFFFF
    g_z80Regs.PC = 0xBEEF;
    const std::vector<uint8_t> s = BuildSnapshot();
    ASSERT_EQ(s.size(), 57370u);
    // The last 8192 bytes are 0xE000 to 0xFFFF. The final one is left out because the push changed
    // it in the snapshot, though not in memory.
    EXPECT_EQ(std::vector<uint8_t>(s.end() - 8192, s.end() - 1), std::vector<uint8_t>(cart.begin(), cart.end() - 1));
    EXPECT_EQ(s.back(), 0xEF) << "PC's low byte at SP - 2 = 0xFFFF; the high byte fell on the ROM";
    EXPECT_EQ(g_memoryImage[0xFFFF], cart.back());
}

TEST_F(MediaFixture, SnapshotThatCannotBeWrittenIsReported)
{
    EXPECT_EQ(WriteSnapshotFile((dir / "no" / "such" / "x.sna").string()), 1);
    EXPECT_EQ(LastBox(), "Pelloran Error|0D - File Error: Cannot find file specified\n(" + std::string(std::strerror(ENOENT)) + ")");
    // A folder under the target's name makes the save fail as well; only the return value is
    // checked here.
    fs::create_directory(dir / "d.sna");
    EXPECT_EQ(WriteSnapshotFile((dir / "d.sna").string()), 1);
}

// ---- Load Binary ----

TEST(LoadBinaryDialog, AddressesItTakes)
{
    g_ramTop = 0x3FFF;
    // Only the start address is judged here, not the RAM top: 0x4000 passes although RAM ends at
    // 0x3FFF. Without the box the address must lie in 0x2000 to 0xFFFF; with it even 0x10000
    // passes, and LoadBinaryToAddress then refuses that one itself.
    const struct { uint32_t address; bool box, accepted; } cases[] = {
        {0x4000, false, true}, {0x2000, false, true}, {0x1000, false, false}, {0x1FFF, true, false},
        {0xFFFF, false, true}, {0x10000, false, false}, {0x10000, true, true}, {0xC000, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadBinaryAddressAccepted(c.address, c.box), c.accepted) << std::hex << c.address << c.box;
}

struct BinaryCase {
    const char* what;
    uint32_t address;
    size_t length;
    // When set, the RAM top no longer limits the block, only the end of the 64K, and bytes landing
    // in the cartridge area are descrambled.
    bool box;
    std::string box_text;   // "" loads
};

class LoadBinary : public MediaFixture, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(LoadBinary, RangeChecks)
{
    const BinaryCase& c = GetParam();
    // The addresses in the case table are worked out from this RAM top, so another default would
    // make them test the wrong edges.
    ASSERT_EQ(g_ramTop, 0x3FFFu);
    const std::vector<uint8_t> bytes = Pattern(c.length, 1);
    const std::string path = WriteFile("block.bin", bytes);
    // All 64K are kept, so that a refused load can be shown to have written nothing anywhere, not
    // just outside its range.
    const std::vector<uint8_t> before(g_memoryImage, g_memoryImage + 0x10000);
    EXPECT_EQ(LoadBinaryToAddress(path, c.address, c.box), c.box_text.empty() ? 0 : 1);
    EXPECT_EQ(LastBox(), c.box_text);
    std::vector<uint8_t> expected = bytes;
    if (c.box)   // descrambled with the code of the header at 0xE000 (all zero here: 0x4E)
        for (size_t i = 0; i < expected.size(); ++i)
            if (c.address + i >= 0xC000 && (c.address + i < 0xE000 || c.address + i >= 0xE010))
                expected[i] ^= 0x4E;
    if (c.box_text.empty())
        EXPECT_EQ(Memory(c.address, c.length), expected);
    else
        EXPECT_TRUE(std::equal(before.begin(), before.end(), g_memoryImage)) << "nothing written";
}

// Without the box the last byte must stay below the RAM top: a block from 0x3EFF ends at 0x3FFE
// and loads, one from 0x3F00 would end at 0x3FFF and is refused. A start above the top gives 5D, a
// block running too far gives 5E. With the box, 0xF000 + 0x1000 just fits and one byte more does
// not.
INSTANTIATE_TEST_SUITE_P(
    Blocks, LoadBinary,
    ::testing::Values(BinaryCase{"at4000", 0x3000, 0x100, false, ""},
                      BinaryCase{"below_ram_top", 0x3FFF - 0x100, 0x100, false, ""},
                      BinaryCase{"reaching_ram_top", 0x3FFF - 0xFF, 0x100, false, kPastTheEnd},
                      BinaryCase{"at_ram_top", 0x3FFF, 0x100, false, kPastTheEnd},
                      BinaryCase{"above_ram_top", 0x4000, 0x10, false, kOutOfRange},
                      BinaryCase{"bad_number", 0x10000, 0x10, false, kOutOfRange},
                      BinaryCase{"bad_number_box", 0x10000, 0x10, true, kOutOfRange},
                      BinaryCase{"past_ffff_box", 0xF000, 0x1001, true, kPastTheEnd},
                      BinaryCase{"whole_64k_box", 0x0000, 0x10001, true, kPastTheEnd},
                      BinaryCase{"to_ffff_box", 0xF000, 0x1000, true, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MediaFixture, LoadBinaryDescramblesOnlyWithTheBoxAndOnlyWhatItLoaded)
{
    const std::vector<uint8_t> cart = KeyedCartridge(8192, 0x6B);
    const std::string path = WriteFile("c.rom", cart);
    // The lower cartridge half gets a known filler, which would change if descrambling ran over
    // the whole 16K instead of the loaded bytes.
    for (uint32_t a = 0xC000; a < 0xE000; ++a)
        g_memoryImage[a] = 0x11;
    ASSERT_EQ(LoadBinaryToAddress(path, 0xE000, true), 0);
    EXPECT_EQ(g_cartScrambleCode, 0x6B);
    EXPECT_EQ(Memory(0xC000, 0x2000), std::vector<uint8_t>(0x2000, 0x11)) << "bytes not loaded stay";
    // Copied before InstallCartridgeImage writes over the same addresses.
    const std::vector<uint8_t> loaded = Memory(0xE000, 0x2000);
    ASSERT_TRUE(InstallCartridgeImage(cart.data(), 8192));
    EXPECT_EQ(loaded, Memory(0xE000, 0x2000)) << "the same bytes as the cartridge loader's";

    // Without the box, on a machine whose RAM reaches the top, the bytes stand as in the file.
    opt_model_type = 4;
    g_ramTop = 0xFFFF;
    const std::vector<uint8_t> shorter(cart.begin(), cart.end() - 1);   // the RAM top itself is never reached
    ASSERT_EQ(LoadBinaryToAddress(WriteFile("short.bin", shorter), 0xE000, false), 0);
    EXPECT_EQ(Memory(0xE000, 0x1FFF), shorter);
}

TEST_F(MediaFixture, LoadBinaryOfAMissingFileIsReported)
{
    EXPECT_EQ(LoadBinaryToAddress((dir / "none").string(), 0x3000, false), 1);
    EXPECT_EQ(LastBox(), "Pelloran Error|0D - File Error: Cannot find file specified");
    EXPECT_EQ(LoadBinaryToAddress(dir.string(), 0x3000, false), 1) << "a folder";
}

// ---- Save Binary ----

TEST_F(MediaFixture, SaveBinaryWritesExactlyTheBlockOrNothing)
{
    const std::vector<uint8_t> bytes = Pattern(0x100, 4);
    std::copy(bytes.begin(), bytes.end(), g_memoryImage + 0x3000);
    const std::string path = (dir / "out.bin").string();
    ASSERT_EQ(SaveBinaryBlock(path, 0x3000, 0x100), 0);
    EXPECT_EQ(ReadFile(path), bytes);
    const std::string refused = (dir / "refused.bin").string();
    // 0x3F00 + 0x100 = 0x4000 lies past the top of 0x3FFF. The refusal is silent: the call returns
    // 0 and shows no box, so a caller cannot tell it from a save by the result.
    EXPECT_EQ(SaveBinaryBlock(refused, 0x3F00, 0x100), 0);
    EXPECT_FALSE(fs::exists(refused)) << "start + length past the RAM top writes nothing";
    EXPECT_FALSE(SaveBinaryRangeAccepted(0x10000, 0));
    // In 32 bits this sum wraps to 0x1FFF and would look in range, so the check has to hold
    // against overflow.
    EXPECT_FALSE(SaveBinaryRangeAccepted(0x2000, 0xFFFFFFFF));
    // Must stand before the failing save below, which adds a message.
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(SaveBinaryBlock((dir / "x" / "y.bin").string(), 0x3000, 1), 1);
    EXPECT_EQ(LastBox(), "Pelloran Error|0D - File Error: Cannot find file specified\n(" + std::string(std::strerror(ENOENT)) + ")");
}

TEST_F(MediaFixture, SavedCartridgeAreaLoadsBackToTheSameMemory)
{
    const struct { size_t size; uint8_t code; bool sixteenK; } cases[] = {
        {16384, 0x6B, true}, {16384, 0, true}, {8192, 0x2C, false}, {8192, 0, false}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> cart = KeyedCartridge(c.size, c.code);
        ASSERT_TRUE(InstallCartridgeImage(cart.data(), static_cast<uint32_t>(c.size)));
        const std::vector<uint8_t> installed = Memory(0xC000, 0x4000);
        const std::string path = (dir / "area.rom").string();
        ASSERT_EQ(SaveCartridgeArea(path, c.sixteenK), 0);
        const std::vector<uint8_t> file = ReadFile(path);
        EXPECT_EQ(file.size(), c.sixteenK ? 16384u : 8192u);
        // Memory holds the descrambled bytes, so the save has to scramble them again, leaving the
        // header as it is, to arrive at the original image.
        EXPECT_EQ(file, cart) << "the file is the image that was loaded";
        // Wiped so that the comparison after LoadFile cannot pass on bytes left from the first
        // install.
        std::fill(g_memoryImage + 0xC000, g_memoryImage + 0x10000, 0);
        // An 8K file carries only 0xE000 to 0xFFFF, so the lower half is put back by hand for the
        // 16K comparison.
        if (!c.sixteenK)
            std::copy(installed.begin(), installed.begin() + 0x2000, g_memoryImage + 0xC000);
        ASSERT_EQ(LoadFile(path), 0);
        EXPECT_EQ(Memory(0xC000, 0x4000), installed) << c.size << " " << int(c.code);
    }
}

// ---- Saves that fail part-way, and FIFO targets ----

struct SaveRoad {
    const char* name;
    int (*save)(const std::string& path);
};

void PrintTo(const SaveRoad& road, std::ostream* os) { *os << road.name; }

// The smallest of these saves is 4096 bytes, far more than the 100 given to WriteFault below, so a
// new entry should also write more than that.
const SaveRoad kSaveRoads[] = {
    {"Snapshot", [](const std::string& p) { return WriteSnapshotFile(p); }},
    {"BinaryBlock", [](const std::string& p) { return SaveBinaryBlock(p, 0x2000, 0x1000); }},
    {"CartridgeArea8K", [](const std::string& p) { return SaveCartridgeArea(p, false); }},
    {"CartridgeArea16K", [](const std::string& p) { return SaveCartridgeArea(p, true); }},
};

TEST_F(MediaFixture, SavesOntoAFullDiskKeepTheOldFileAndSayWhy)
{
    for (const SaveRoad& road : kSaveRoads) {
        SCOPED_TRACE(road.name);
        host.messages.clear();
        const fs::path target = dir / "saved";
        PutFileText(target, "the old file");
        {
            // The inner block ends the fault before the checks, which read files themselves.
            WriteFault fault(100);
            EXPECT_EQ(road.save(target.string()), 1);
        }
        EXPECT_EQ(LastBox(), "Pelloran Error|0D - File Error: Cannot find file specified\n(" +
                                 std::string(std::strerror(ENOSPC)) + ")");
        EXPECT_TRUE(FileText(target) == "the old file") << "the old file was replaced";
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"saved"}) << "a temporary was left";
    }
}

// A snapshot writer killed in the middle of its save leaves half a megabyte beside its target;
// the next save into that folder removes it, and what a running writer is writing stays.
TEST_F(MediaFixture, SavesRemoveWhatKilledSavesLeftInTheirFolder)
{
    for (const SaveRoad& road : kSaveRoads) {
        SCOPED_TRACE(road.name);
        // Both writers aim at game.sna while the save under test aims at saved, so the clean-up
        // has to go by folder and not by target name.
        WriterProcess running((dir / "game.sna").string(), "running");
        WriterProcess killed((dir / "game.sna").string(), std::string(512 * 1024, 's'));
        // Both temporaries must exist before the kill; otherwise the folder check would pass with
        // nothing to clean up.
        ASSERT_FALSE(running.TemporaryPath().empty());
        ASSERT_FALSE(killed.TemporaryPath().empty());
        killed.Kill();
        EXPECT_EQ(road.save((dir / "saved").string()), 0);
        EXPECT_EQ(FolderNames(dir), (std::set<std::string>{"saved", running.TemporaryName()}));
        EXPECT_TRUE(running.Finish());
        // Clears the finished writer's target, so the next pass again finds only saved and the
        // running temporary.
        fs::remove(dir / "game.sna");
    }
}

TEST_F(MediaFixture, SavesOntoAFifoAreRefusedAtOnce)
{
    for (const SaveRoad& road : kSaveRoads) {
        SCOPED_TRACE(road.name);
        host.messages.clear();
        FifoGuard fifo((dir / "pipe").string());
        ASSERT_TRUE(fifo.Made());
        // Opening a FIFO for writing normally waits until a reader appears, which would hang the
        // program; the save has to notice the file type and fail first.
        EXPECT_EQ(road.save(fifo.Path()), 1);
        EXPECT_FALSE(fifo.Blocked()) << "the save waited on the FIFO";
        EXPECT_EQ(LastBox(), "Pelloran Error|0D - File Error: Cannot find file specified\n(Not a regular file)");
        // The FIFO must still be there, not replaced by a regular file.
        EXPECT_TRUE(fs::is_fifo(fifo.Path()));
    }
}
