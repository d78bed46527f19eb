/*
 * Checks the memory map, the machine reset and the loading of ROM files by acting directly on the
 * global machine state. The map tests plant bytes in g_memoryImage or g_systemRom, set g_ramTop
 * and options by hand, then compare what ReadMemoryByte and WriteMemoryByte return, store and add
 * to g_tstate. The ROM tests add a temporary folder: they write files into it, point the options
 * at it, call LoadRoms and inspect its result, the recorded message boxes and the ROM images.
 * Because this state is global, the fixture's SetUp has to give it a known start before each test.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "machine/clock.h"
#include "machine/rom_facts.h"
#include "machine_fixture.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

// Adds nothing to the base fixture: a test starts after ResetMachine, with a system ROM of zeros
// and the RAM top of the default expansion.
class MemoryMap : public MachineFixture {};

// ramTop is inclusive: the last address that still takes a write, not the first one beyond it.
struct ExpansionCase {
    uint8_t modelType;
    uint32_t ramTop;
};

// Probes both sides of the limit. For type 0 the byte at 0x3FFF must store and read back, while a
// write to 0x4000 must leave the image at 0.
TEST_F(MemoryMap, RamTopPerExpansionBoundsWritesAndReads)
{
    // Types 4 and 5 share the same top, so both give RAM over the whole 64K address range.
    const ExpansionCase cases[] = {{0, 0x3FFF}, {1, 0x5FFF}, {2, 0x7FFF}, {3, 0xBFFF}, {4, 0xFFFF}, {5, 0xFFFF}};
    for (const ExpansionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "expansion " << int(c.modelType));
        ResetMemoryMap();
        g_ramTop = RamTopForModelType(c.modelType);
        ASSERT_EQ(g_ramTop, c.ramTop);
        WriteMemoryByte(static_cast<uint16_t>(c.ramTop), 0x5A);
        EXPECT_EQ(ReadMemoryByte(static_cast<uint16_t>(c.ramTop)), 0x5A);
        // The two largest sizes have no unmapped byte to probe: above 0xBFFF lies the cartridge
        // area, which reads back at any RAM top, and 0xFFFF + 1 would wrap to address 0 in the
        // cast.
        if (c.ramTop < 0xBFFF) {
            WriteMemoryByte(static_cast<uint16_t>(c.ramTop + 1), 0xA5);
            EXPECT_EQ(g_memoryImage[c.ramTop + 1], 0) << "write above the RAM top stored";
            // Planted behind the map's back. Without a nonzero byte in the image, a read of 0
            // could not tell an unmapped address from an empty one.
            g_memoryImage[c.ramTop + 1] = 0x77;
            EXPECT_EQ(ReadMemoryByte(static_cast<uint16_t>(c.ramTop + 1)), 0) << "unmapped read";
        }
    }
}

// Tries the first value past the table and the largest a byte can hold; both fall back to the RAM
// top of type 0.
TEST_F(MemoryMap, OutOfRangeExpansionCountsAsNone)
{
    EXPECT_EQ(RamTopForModelType(6), 0x3FFFu);
    EXPECT_EQ(RamTopForModelType(255), 0x3FFFu);
}

// The cost does not depend on the outcome: writes dropped by the ROM or above the RAM top and
// reads of unmapped addresses are charged like the others. The running total is 2 writes = 6, then
// 3 reads = 15, then 2 writes = 21.
TEST_F(MemoryMap, EveryAccessCostsThreeTstates)
{
    g_ramTop = 0x3FFF;
    // First and last byte of the 8K system ROM, set directly in the array because WriteMemoryByte
    // does not store there.
    g_systemRom[0x0000] = 0x11;
    g_systemRom[0x1FFF] = 0x22;
    g_tstate = 0;
    WriteMemoryByte(0x0000, 0x99);
    WriteMemoryByte(0x1FFF, 0x99);
    EXPECT_EQ(g_tstate, 6u);
    EXPECT_EQ(ReadMemoryByte(0x0000), 0x11) << "ROM write stored";
    EXPECT_EQ(ReadMemoryByte(0x1FFF), 0x22);
    EXPECT_EQ(ReadMemoryByte(0x4000), 0) << "nothing at 0x4000 without expansion";
    EXPECT_EQ(g_tstate, 15u);
    WriteMemoryByte(0x2000, 0x33);
    EXPECT_EQ(g_memoryImage[0x2000], 0x33);
    WriteMemoryByte(0x8000, 0x44);  // above the RAM top
    EXPECT_EQ(g_tstate, 21u);
}

// The cartridge area ignores the RAM top on reads but obeys it on writes, so a cartridge stays
// intact unless the full 64K of RAM is fitted.
TEST_F(MemoryMap, CartridgeAreaReadableAlwaysWritableOnlyWithFullRam)
{
    for (uint32_t ramTop : {0x3FFFu, 0x7FFFu, 0xBFFFu, 0xFFFFu}) {
        SCOPED_TRACE(testing::Message() << std::hex << ramTop);
        ResetMemoryMap();
        EXPECT_EQ(ReadMemoryByte(0xC000), 0) << "reset clears the cartridge";
        // Stored directly in the image, since with three of the four RAM tops a write through the
        // map would be dropped.
        g_memoryImage[0xC000] = 0xC3;
        g_ramTop = ramTop;
        EXPECT_EQ(ReadMemoryByte(0xC000), 0xC3);
        WriteMemoryByte(0xFFFF, 0x12);
        // The 0x00 expected for the smaller sizes relies on the reset at the top of the loop
        // having cleared this byte.
        EXPECT_EQ(g_memoryImage[0xFFFF], ramTop == 0xFFFF ? 0x12 : 0x00);
    }
}

// The 4K extension ROM is copied into the image at 0x2000 to 0x2FFF and is plain RAM from then on.
// A later reset with opt_model 0 has to clear the area, or the old copy would stay visible to the
// other model.
TEST_F(MemoryMap, ResetMemoryMapCopiesExtensionRomOnAquariusII)
{
    std::memset(g_extRom, 0xE5, kExtRomBytes);
    opt_model = 1;
    ResetMemoryMap();
    EXPECT_EQ(g_memoryImage[0x2000], 0xE5);
    EXPECT_EQ(g_memoryImage[0x2FFF], 0xE5);
    EXPECT_EQ(g_memoryImage[0x3000], 0x00);
    g_ramTop = 0x3FFF;
    WriteMemoryByte(0x2000, 0x01);  // the copy is not protected
    EXPECT_EQ(g_memoryImage[0x2000], 0x01);
    opt_model = 0;
    ResetMemoryMap();
    EXPECT_EQ(g_memoryImage[0x2000], 0x00);
    // Page 0 alone leads to the system ROM. The other seven 8K pages point into the image at their
    // own address, for example page 1 at 0x2000 and page 7 at 0xE000.
    EXPECT_EQ(g_memPages[0], g_systemRom);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(g_memPages[i], g_memoryImage + i * 0x2000);
}

// The clock hooks sit inside the ordinary read and write calls, so a plain memory access has side
// effects here. opt_aquariusMX gates both hooks, and opt_RTC_on additionally gates the refresh of
// the clock bytes.
TEST_F(MemoryMap, ClockHooksFollowTheMicroExpanderSettings)
{
    // A read of 0x4000 restarts the matcher with the expander on, even above the RAM top.
    opt_aquariusMX = 1;
    g_ramTop = 0x3FFF;
    // Nonzero start values, so that the restart to 0 shows.
    g_clockPatternIndex = 3;
    g_clockPatternBits = 5;
    EXPECT_EQ(ReadMemoryByte(0x4000), 0);
    EXPECT_EQ(g_clockPatternIndex, 0);
    EXPECT_EQ(g_clockPatternBits, 0);

    // Without the clock, writes to the clock bytes keep their values.
    opt_RTC_on = 0;
    WriteMemoryByte(0x37F5, 0x12);
    EXPECT_EQ(g_memoryImage[0x37F5], 0x12);
    EXPECT_EQ(g_memoryImage[0x37F0], 0x00);

    // With it, any accepted write (also to the ROM) refreshes them.
    opt_RTC_on = 1;
    // The ROM drops this byte, yet the write still triggers the refresh: 0x37F5 goes from the 0x12
    // stored above to 0x01.
    WriteMemoryByte(0x0000, 0x00);
    EXPECT_EQ(g_memoryImage[0x37F0], 0xFF);
    EXPECT_EQ(g_memoryImage[0x37F5], 0x01);

    // With the expander off nothing happens.
    opt_aquariusMX = 0;
    g_clockPatternIndex = 3;
    ReadMemoryByte(0x4000);
    EXPECT_EQ(g_clockPatternIndex, 3);
    g_memoryImage[0x37F0] = 0;
    // opt_RTC_on is still 1 at this point, so the untouched 0x37F0 shows that the expander switch
    // alone is enough to stop the refresh.
    WriteMemoryByte(0x3000, 0);
    EXPECT_EQ(g_memoryImage[0x37F0], 0);
    opt_RTC_on = 0;
}

// Gives the state values that differ from the expected ones, then checks what one ResetMachine
// call changes and what it leaves. WZ, the AY channel levels and g_videoTstate must survive; HL is
// the odd one among the registers, going to 0xFFFF instead of 0.
TEST_F(MemoryMap, ResetMachineSetsRegistersAyAndCounters)
{
    g_z80Regs.PC = 0x1234;
    g_z80Regs.SP = 0x5678;
    g_z80Regs.AF.w = 0x1111;
    g_z80Regs.HL.w = 0x2222;
    g_z80Regs.IX.w = 0x3333;
    g_z80Regs.R = 0x44;
    g_z80Regs.IFF1 = g_z80Regs.IFF2 = 1;
    g_z80Regs.IM = 2;
    g_z80Regs.halted = 1;
    g_z80Regs.WZ.w = 0xBEEF;
    g_ay.regs[0] = 0x55;
    // Set to 0 because this register resets to 0xFF; a 0xFF here would hide a reset that skipped
    // it.
    g_ay.regs[7] = 0x00;
    g_ay.channelLevel[0] = 999;
    g_aySelectedRegister = 9;
    g_tstate = 500;
    g_sampleTstateAcc = 77;
    g_speakerLevel = 1;
    g_memoryImage[0x3000] = 0x41;
    g_videoTstate = 1234;

    ResetMachine();

    EXPECT_EQ(g_z80Regs.PC, 0);
    EXPECT_EQ(g_z80Regs.SP, 0);
    EXPECT_EQ(g_z80Regs.AF.w, 0);
    EXPECT_EQ(g_z80Regs.HL.w, 0xFFFF);
    EXPECT_EQ(g_z80Regs.IX.w, 0);
    EXPECT_EQ(g_z80Regs.R, 0);
    EXPECT_EQ(g_z80Regs.IFF1, 0);
    EXPECT_EQ(g_z80Regs.IM, 0);
    EXPECT_EQ(g_z80Regs.halted, 0);
    EXPECT_EQ(g_z80Regs.WZ.w, 0xBEEF) << "MEMPTR keeps its value";
    for (int r = 0; r < 16; ++r) {
        const uint8_t expected = (r == 7 || r == 14 || r == 15) ? 0xFF : 0x00;
        EXPECT_EQ(g_ay.regs[r], expected) << "AY R" << r;
    }
    EXPECT_EQ(g_ay.channelLevel[0], 999) << "channel levels keep their values";
    EXPECT_EQ(g_aySelectedRegister, 0);
    EXPECT_EQ(g_tstate, 0u);
    EXPECT_EQ(g_sampleTstateAcc, 0u);
    EXPECT_EQ(g_speakerLevel, 0);
    EXPECT_EQ(g_memoryImage[0x3000], 0);
    EXPECT_EQ(g_videoTstate, 1234u) << "the beam copes with its own T-state";
    // 0x44 is the Z80 zero flag (0x40) plus the parity flag (0x04), the flags for a result of 0,
    // so the flag table must be filled in by now.
    EXPECT_EQ(g_sz53pTable[0], 0x44);
}

// Sets the globals as they stand while text is being typed: turbo on and sound off, with the
// user's sound setting kept in g_typingSavedSound. A reset in the middle must end the typing and
// bring that setting back, or the machine would stay fast and silent.
TEST_F(MemoryMap, ResetMachineStopsTypedTextAndRestoresSound)
{
    g_typingActive = 1;
    g_turboMode = 1;
    opt_snd_sound = 0;
    g_typingSavedSound = 1;
    ResetMachine();
    EXPECT_EQ(g_typingActive, 0u);
    EXPECT_EQ(g_turboMode, 0u);
    EXPECT_EQ(opt_snd_sound, 1u);
}

// ---- LoadRoms against files in a temporary folder ------------------------------------------

class RomLoading : public MachineFixture {
protected:
    // Recreated for each test by SetUp and deleted by TearDown.
    fs::path dir;

    // The base SetUp comes first because it resets the options, which could undo the ROM settings
    // made below. Removing the folder before creating it discards files left by a run that did not
    // finish.
    void SetUp() override
    {
        MachineFixture::SetUp();
        dir = TestFolder("pelloran_roms_");
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The trailing slash belongs to the value: the expected console text joins file names
        // straight onto it.
        opt_current_rom_dir = dir.string() + "/";
        aquarius_rom = "aquariusS2.rom";
        g_optBasicRomFromDisk = 0;
        g_optCharRomFromDisk = 0;
        opt_model = 0;
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        opt_model = 0;
        MachineFixture::TearDown();
    }
    // Opening the stream truncates, so an existing file ends up with exactly the given size; a
    // size of 0 leaves an empty file, which is not the same case as a missing one.
    void WriteFile(const std::string& name, size_t size, uint8_t fill)
    {
        std::ofstream f(dir / name, std::ios::binary);
        std::vector<char> bytes(size, static_cast<char>(fill));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Each file has its own fill byte, so one byte of an image tells which file it came from: 0x22
    // means aquariusS2.rom. Calling it again repairs a file that an earlier case removed or
    // resized.
    void WriteGoodSet()
    {
        WriteFile("aquariusS1.rom", 8192, 0x11);
        WriteFile("aquariusS2.rom", 8192, 0x22);
        WriteFile("charS2.rom", 2048, 0x33);
        WriteFile("extbasic.rom", 4096, 0x44);
    }
    // Uses EXPECT, since the ASSERT macros need a function returning void. With no message
    // recorded it returns an empty text, so the caller's comparison fails without indexing an
    // empty list.
    std::string OnlyMessage()
    {
        EXPECT_EQ(host.messages.size(), 1u);
        return host.messages.empty() ? "" : host.messages[0];
    }
};

// The 0x99 planted in screen memory must be gone after a good load, which shows that the memory
// map was reset along with it.
TEST_F(RomLoading, GoodFilesLoadResetMemoryAndPatchTheByteReader)
{
    WriteGoodSet();
    aquarius_rom = "aquariusS1.rom";
    g_memoryImage[0x3000] = 0x99;
    ASSERT_EQ(LoadRoms(), 0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(g_systemRom[0], 0x11);
    EXPECT_EQ(g_charRom[2047], 0x33);
    EXPECT_EQ(g_memoryImage[0x3000], 0x00);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g_systemRom[0x1B4E + i], rom::kByteReadPatch[i]);
    // The patch covers six bytes, 0x1B4E to 0x1B53. The bytes on either side must still hold the
    // file's fill.
    EXPECT_EQ(g_systemRom[0x1B4D], 0x11);
    EXPECT_EQ(g_systemRom[0x1B54], 0x11);
    EXPECT_EQ(g_memPages[0], g_systemRom);
}

// aquarius_rom names the S1 file, but with opt_model 1 the fill must be 0x22 from aquariusS2.rom:
// the setting is ignored for this model.
TEST_F(RomLoading, AquariusIIAlwaysUsesItsOwnSystemRomAndCopiesTheExtension)
{
    WriteGoodSet();
    aquarius_rom = "aquariusS1.rom";
    opt_model = 1;
    ASSERT_EQ(LoadRoms(), 0);
    EXPECT_EQ(g_systemRom[0], 0x22);
    EXPECT_EQ(g_extRom[0], 0x44);
    EXPECT_EQ(g_memoryImage[0x2000], 0x44);
    EXPECT_EQ(g_memoryImage[0x2FFF], 0x44);
}

// The folder holds a complete good set as well, so reading 0x22 or 0x33 here would mean that the
// folder had won over the chosen files.
TEST_F(RomLoading, ChosenFilesReplaceTheRomFolder)
{
    WriteGoodSet();
    WriteFile("mine.rom", 8192, 0x55);
    WriteFile("myfont.rom", 2048, 0x66);
    g_optBasicRomFromDisk = 1;
    g_basicRomPath = (dir / "mine.rom").string();
    g_optCharRomFromDisk = 1;
    g_charRomPath = (dir / "myfont.rom").string();
    ASSERT_EQ(LoadRoms(), 0);
    EXPECT_EQ(g_systemRom[0], 0x55);
    EXPECT_EQ(g_charRom[0], 0x66);
    g_optBasicRomFromDisk = 0;
    g_optCharRomFromDisk = 0;
}

// One damaged file in an otherwise good set, with the single message box it must lead to.
struct RomErrorCase {
    const char* name;
    uint8_t model;
    const char* file;    // the file made bad
    long size;           // -1: missing
    const char* message;
};

// Any one bad file rejects the whole set: with only the character ROM missing, the system ROM
// image must hold 0xFF too. Lengths must match exactly, so one byte less or more is an error, and
// an empty file counts as a wrong length, not as missing.
TEST_F(RomLoading, EachBadFileGivesItsErrorAndLeavesDefinedImages)
{
    const RomErrorCase cases[] = {
        {"system missing", 0, "aquariusS2.rom", -1, "Pelloran Error|02 - System ROM missing"},
        {"system short", 0, "aquariusS2.rom", 8191, "Pelloran Error|03 - ROM file incorrect length"},
        {"system long", 0, "aquariusS2.rom", 8193, "Pelloran Error|03 - ROM file incorrect length"},
        {"system empty", 0, "aquariusS2.rom", 0, "Pelloran Error|03 - ROM file incorrect length"},
        {"char missing", 0, "charS2.rom", -1, "Pelloran Error|0E - Character ROM Missing"},
        {"char long", 0, "charS2.rom", 2049, "Pelloran Error|03 - ROM file incorrect length"},
        {"II system missing", 1, "aquariusS2.rom", -1, "Pelloran Error|02 - System ROM missing"},
        {"II ext missing", 1, "extbasic.rom", -1, "Pelloran Error|02 - System ROM missing"},
        {"II ext short", 1, "extbasic.rom", 4095, "Pelloran Error|03 - ROM file incorrect length"},
    };
    for (const RomErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        WriteGoodSet();
        aquarius_rom = "aquariusS2.rom";
        opt_model = c.model;
        if (c.size < 0)
            fs::remove(dir / c.file);
        else
            WriteFile(c.file, static_cast<size_t>(c.size), 0x77);
        // A marker that a memory reset would clear.
        g_memoryImage[0x3000] = 0x99;
        EXPECT_EQ(LoadRoms(), 1);
        EXPECT_EQ(OnlyMessage(), c.message);
        EXPECT_EQ(g_memoryImage[0x3000], 0x99) << "memory map must not be reset after an error";
        // Nothing half-loaded: every image holds the defined fill, the page still points at it.
        for (uint32_t i = 0; i < kSystemRomBytes; ++i)
            ASSERT_EQ(g_systemRom[i], 0xFF) << "system ROM byte " << i;
        // ASSERT stops at the first wrong byte, which keeps a bad image from printing thousands of
        // failures.
        for (uint32_t i = 0; i < kCharRomBytes; ++i)
            ASSERT_EQ(g_charRom[i], 0xFF) << "char ROM byte " << i;
        for (uint32_t i = 0; i < kExtRomBytes; ++i)
            ASSERT_EQ(g_extRom[i], 0xFF) << "ext ROM byte " << i;
        EXPECT_EQ(g_memPages[0], g_systemRom);
        // A later good load recovers fully.
        host.messages.clear();
        WriteGoodSet();
        EXPECT_EQ(LoadRoms(), 0);
        EXPECT_EQ(g_systemRom[0], 0x22);
    }
}

// Without ROMs the box alone does not say where they go: the console names the missing file
// and what the ROM folder must hold, and the box is still shown.
TEST_F(RomLoading, AMissingRomNamesTheFolderAndItsFilesOnStandardError)
{
    // removed is null only together with emptyFolder, and the loop does not use it then.
    struct Case {
        const char* name;
        uint8_t model;
        bool emptyFolder;
        const char* removed;     // with the good set written
        bool systemFromDisk;
        const char* missing;     // the file named first
        const char* folderHolds;
        const char* box;
    };
    // A missing extension ROM shows this same box, so only the console text tells the two apart.
    const char* const systemBox = "Pelloran Error|02 - System ROM missing";
    // The list of needed files follows the settings: a system ROM chosen on disk drops out of it,
    // and model 1 adds extbasic.rom and asks for aquariusS2.rom although aquarius_rom names S1.
    const Case cases[] = {
        {"first start", 0, true, nullptr, false, "aquariusS2.rom", "aquariusS2.rom, charS2.rom", systemBox},
        {"Aquarius I, its system ROM", 0, false, "aquariusS1.rom", false, "aquariusS1.rom",
         "aquariusS1.rom, charS2.rom", systemBox},
        {"system ROM chosen on disk", 0, false, "charS2.rom", true, "charS2.rom", "charS2.rom",
         "Pelloran Error|0E - Character ROM Missing"},
        {"Aquarius II, extension ROM", 1, false, "extbasic.rom", false, "extbasic.rom",
         "aquariusS2.rom, charS2.rom, extbasic.rom", systemBox},
    };
    const std::string folder = dir.string() + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        // Starting from an empty folder leaves just the files that this case writes.
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (!c.emptyFolder) {
            WriteGoodSet();
            WriteFile("mine.rom", 8192, 0x55);
            fs::remove(dir / c.removed);
        }
        opt_model = c.model;
        aquarius_rom = c.emptyFolder ? "aquariusS2.rom" : "aquariusS1.rom";
        g_optBasicRomFromDisk = c.systemFromDisk ? 1 : 0;
        g_basicRomPath = (dir / "mine.rom").string();
        // The capture wraps only the load, so the text compared below is what LoadRoms wrote.
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadRoms(), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        // Compared as a whole, so nothing more may be printed. On a first start both ROMs are
        // absent, yet only the system ROM is named as missing.
        EXPECT_EQ(err, "Pelloran: ROM file missing: " + folder + c.missing + "\n" + "Pelloran: the ROM folder " +
                           folder + " must hold " + c.folderHolds + "\n");
        EXPECT_EQ(OnlyMessage(), c.box);
    }
    g_optBasicRomFromDisk = 0;

    // A good set says nothing.
    host.messages.clear();
    WriteGoodSet();
    opt_model = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadRoms(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A check that the path merely exists would accept the directory; the load must fail with one
// message and leave the 0xFF fill.
TEST_F(RomLoading, AFolderNamedLikeTheRomIsNotARom)
{
    WriteGoodSet();
    fs::remove(dir / "aquariusS2.rom");
    fs::create_directory(dir / "aquariusS2.rom");
    EXPECT_EQ(LoadRoms(), 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(g_systemRom[0], 0xFF);
}

// Opening a FIFO for reading normally waits until a writer appears, so a plain open would hang at
// start-up. LoadRoms must treat such a path as a missing ROM.
TEST_F(RomLoading, AFifoOrDeviceNamedAsARomNeverBlocksStartUp)
{
    struct Case {
        const char* name;
        uint8_t model;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"system ROM", 0, "aquariusS2.rom", "Pelloran Error|02 - System ROM missing"},
        {"character ROM", 0, "charS2.rom", "Pelloran Error|0E - Character ROM Missing"},
        {"extension ROM", 1, "extbasic.rom", "Pelloran Error|02 - System ROM missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        WriteGoodSet();
        opt_model = c.model;
        fs::remove(dir / c.file);
        FifoGuard fifo((dir / c.file).string());
        // Without the FIFO the file would simply be missing and give the same message, so the case
        // would prove nothing.
        ASSERT_TRUE(fifo.Made());
        EXPECT_EQ(LoadRoms(), 1);
        EXPECT_FALSE(fifo.Blocked()) << "LoadRoms waited on a FIFO";
        EXPECT_EQ(OnlyMessage(), c.message);
    }
    // A link to an endless device is no ROM either.
    host.messages.clear();
    WriteGoodSet();
    opt_model = 0;
    fs::remove(dir / "charS2.rom");
    // Reading /dev/zero never reaches an end, so a loader that reads until end of file would not
    // return.
    fs::create_symlink("/dev/zero", dir / "charS2.rom");
    EXPECT_EQ(LoadRoms(), 1);
    EXPECT_EQ(OnlyMessage(), "Pelloran Error|0E - Character ROM Missing");
}
