// The machine's part of the window's commands, without a window.
#include "frontend/machine_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "frontend/settings_file.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"
#include "machine/usb.h"
#include "media/load_file.h"
#include "support/recording_host.h"

namespace fs = std::filesystem;

namespace {

class MachineCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side out of each other's folder; the
        // removal below clears what an earlier run with the same id left.
        folder = fs::temp_directory_path() / ("pelloran_cmd_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "roms");
        fs::create_directories(folder / "usb");
        savedRomFolder = g_defaultRomFolder;
        ResetOptionsToDefaults();  // sets the factory ROM folder, so the test's own comes after
        g_defaultRomFolder = (folder / "roms").string() + "/";
        opt_current_rom_dir = g_defaultRomFolder;
        opt_current_usb_dir = (folder / "usb").string() + "/";
        opt_snd_sound = 0;
        g_paused = 0;
        g_turboMode = 0;
        g_typingActive = 0;
        DiscardTypedText();
        ResetMachine();
    }
    void TearDown() override
    {
        // Options and machine state are global, so what a test switched on would carry over into
        // the next one.
        DisableMicroExpander();
        opt_aquariusMX = 0;
        g_defaultRomFolder = savedRomFolder;
        g_loadStatusText.clear();
        g_lastLoadedPath.clear();
        fs::remove_all(folder);
    }
    void WriteRom(const std::string& name, size_t size, uint8_t fill)
    {
        std::ofstream(folder / "roms" / name, std::ios::binary) << std::string(size, static_cast<char>(fill));
    }
    // Cuts each box down to its two-character error code, in the order shown: a text starting with
    // "0D - " gives "0D". Tests can then compare codes without depending on the wording.
    std::vector<std::string> BoxCodes() const
    {
        std::vector<std::string> codes;
        for (const RecordingHost::Box& b : host.boxes)
            codes.push_back(b.text.substr(0, 2));
        return codes;
    }

    RecordingHost host;
    fs::path folder;
    std::string savedRomFolder;
};

TEST_F(MachineCommands, RemoveCartridgePutsThePagesBackAndResets)
{
    // One block serves both 8 KB pages, the second starting 0x2000 in. Pages are numbered by
    // address: page 6 begins at 6 * 0x2000 = 0xC000 and page 7 at 0xE000.
    static uint8_t elsewhere[0x4000];
    g_memPages[6] = elsewhere;
    g_memPages[7] = elsewhere + 0x2000;
    g_z80Regs.PC = 0x1234;
    RemoveCartridge();
    EXPECT_EQ(g_memPages[6], g_memoryImage + 0xC000);
    EXPECT_EQ(g_memPages[7], g_memoryImage + 0xE000);
    EXPECT_EQ(g_z80Regs.PC, 0);
}

TEST_F(MachineCommands, HardResetWithoutTheExpanderEmptiesTheStatusText)
{
    g_loadStatusText = "CARTRIDGE: game.rom";
    g_keyboardMatrix[2] = 0x00;
    g_z80Regs.PC = 0x1234;
    HardReset();
    EXPECT_TRUE(g_loadStatusText.empty());
    EXPECT_EQ(g_keyboardMatrix[2], 0xFF);
    EXPECT_EQ(g_z80Regs.PC, 0);
    EXPECT_FALSE(host.boxes.empty()) << "no ROM files here: LoadRoms reports them";
}

// With the expander: the USB BASIC that opt_usbbasic names, as the start-up installs it, read
// whole through the expander's start, with its error boxes for a missing or wrong-sized file;
// the display starts again either way. Only the chosen version's file is there.
TEST_F(MachineCommands, HardResetWithTheExpanderInstallsTheChosenUsbBasic)
{
    struct Case {
        const char* name;
        uint8_t version;                 // opt_usbbasic
        size_t size;                     // 0: no file
        std::vector<std::string> boxes;  // error codes shown
        bool installed;
    };
    // Version 2 is accepted at 8 KB and at 16 KB, yet 16383 bytes give box 09: the length has to
    // match exactly, it is not enough to fit. A file that is absent gives 0D instead.
    const Case cases[] = {
        {"1.2, 8 KB", 0, 8192, {}, true},
        {"1.3, 16 KB", 1, 16384, {}, true},
        {"2.0, 16 KB", 2, 16384, {}, true},
        {"2.0, 8 KB", 2, 8192, {}, true},
        {"2.0 missing", 2, 0, {"0D"}, false},
        {"1.3 wrong length", 1, 12000, {"09"}, false},
        {"2.0 one byte short", 2, 16383, {"09"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files of earlier cases go first, so that taking another version's ROM by mistake
        // cannot pass unnoticed.
        for (const char* name : rom::kUsbBasicRoms)
            fs::remove(folder / "roms" / name);
        // The fill byte differs for each version, 0x52 for version 2, and is never zero, so an
        // installed image can be told from cleared memory.
        if (c.size)
            WriteRom(rom::kUsbBasicRoms[c.version], c.size, static_cast<uint8_t>(0x50 + c.version));
        opt_usbbasic = c.version;
        // The option is on while the expander itself is shut down, so the reset has to start it
        // again for g_usbState to be set.
        opt_aquariusMX = 1;
        DisableMicroExpander();
        g_loadStatusText = "CARTRIDGE: old.rom";
        host.boxes.clear();
        host.calls.clear();
        // Clears 0xC000 to 0xFFFF, so that the image of the previous case cannot pass for a new
        // one and a refused file shows as 0.
        std::memset(g_memoryImage + 0xC000, 0, 0x4000);
        HardReset();
        EXPECT_EQ(BoxCodes(), c.boxes);
        EXPECT_NE(g_usbState, nullptr);
        EXPECT_EQ(opt_model_type, 3);
        EXPECT_EQ(g_ramTop, 0xBFFFu);
        EXPECT_EQ(opt_usbbasic, c.version) << "the user's choice stays";
        EXPECT_TRUE(g_loadStatusText.empty());
        EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "display"), host.calls.end());
        const uint8_t last = g_memoryImage[0xFFFF];
        const uint8_t header = g_memoryImage[0xE000];
        if (c.installed) {
            EXPECT_EQ(header, 0x50 + c.version) << "the header is in the clear";
            EXPECT_NE(last, 0) << "the image is in place";
        } else {
            EXPECT_EQ(header, 0);
            EXPECT_EQ(last, 0);
        }
    }
}

TEST_F(MachineCommands, BasicStepOnlyWhileAProgramRuns)
{
    struct Case {
        uint16_t line;
        uint32_t pausedBefore;
        bool steps;
        uint32_t pausedAfter;
    };
    const Case cases[] = {{0xFFFF, 1, false, 1}, {10, 1, true, 0}, {10, 2, true, 2}, {0, 0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line number is stored low byte first: 10 goes in as 0x0A, then 0x00.
        PokeMemoryByte(rom::kCurlin, static_cast<uint8_t>(c.line));
        PokeMemoryByte(rom::kCurlin + 1, static_cast<uint8_t>(c.line >> 8));
        ASSERT_EQ(CurrentBasicLine(), c.line);
        g_paused = c.pausedBefore;
        g_basicStepRequest = 0;
        g_basicBreakLatched = 1;
        EXPECT_EQ(BasicStep(), c.steps);
        EXPECT_EQ(g_basicStepRequest, c.steps ? 1u : 0u);
        EXPECT_EQ(g_paused, c.pausedAfter);
        EXPECT_EQ(g_basicBreakLatched, c.steps ? 0u : 1u);
    }
    g_paused = 0;
    g_basicStepRequest = 0;
    g_basicBreakLatched = 0;
}

TEST_F(MachineCommands, ReloadNeedsALastFileAndStartsFromZero)
{
    g_lastLoadedPath.clear();
    g_currentFilePath = "before";
    g_z80Regs.PC = 0x1234;
    EXPECT_FALSE(ReloadLastFile());
    EXPECT_EQ(g_z80Regs.PC, 0x1234);
    EXPECT_EQ(g_currentFilePath, "before");
    // No such file exists, and the reload still returns true: the result tells that there was a
    // path to try, not that the load worked. The machine is reset all the same.
    g_lastLoadedPath = "/nowhere/game.rom";
    opt_snd_sound = 1;
    StartTypedText("RUN\r", false);
    EXPECT_TRUE(ReloadLastFile());
    EXPECT_EQ(g_z80Regs.PC, 0);
    EXPECT_EQ(g_typingActive, 0u);
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_EQ(g_currentFilePath, "/nowhere/game.rom");
}

TEST_F(MachineCommands, QuitPutsTheUsersSettingsBack)
{
    opt_snd_sound = 1;
    StartTypedText("10 REM", false);
    opt_aquariusMX = 1;
    // The state the expander leaves: the user's type 1 with top 0x5FFF is set aside while type 3
    // with 0xBFFF is in force. Quitting has to bring the saved pair back.
    g_savedModelType = 1;
    g_savedRamTop = 0x5FFF;
    opt_model_type = 3;
    g_ramTop = 0xBFFF;
    RestoreUserSettingsForQuit();
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_EQ(opt_model_type, 1);
    EXPECT_EQ(g_ramTop, 0x5FFFu);
    StopTypedText();
}

}  // namespace

// Views and tools read memory without moving the machine.
TEST(PeekMemoryByte, ReadsLikeTheZ80WithoutItsSideEffects)
{
    ResetOptionsToDefaults();
    ResetMachine();
    // With the top at 0x3FFF, 0x3800 lies inside the RAM and 0x5000 beyond it. The byte at 0xE000
    // is still readable, so the limit does not reach that page.
    g_ramTop = 0x3FFF;
    g_memoryImage[0x3800] = 0x42;
    g_memoryImage[0x5000] = 0x99;   // above the RAM top: reads 0
    g_memoryImage[0xE000] = 0x77;
    g_tstate = 100;
    EXPECT_EQ(PeekMemoryByte(0x3800), 0x42);
    EXPECT_EQ(PeekMemoryByte(0x5000), 0x00);
    EXPECT_EQ(PeekMemoryByte(0xE000), 0x77);
    EXPECT_EQ(g_tstate, 100u) << "no T-states";
    // The Z80's own read gives the same 0 but costs 3 T-states, 100 to 103; the poke that follows
    // adds none.
    EXPECT_EQ(ReadMemoryByte(0x5000), 0x00);
    EXPECT_EQ(g_tstate, 103u);
    PokeMemoryByte(0x3801, 0x24);
    EXPECT_EQ(g_memoryImage[0x3801], 0x24);
    EXPECT_EQ(g_tstate, 103u);
}
