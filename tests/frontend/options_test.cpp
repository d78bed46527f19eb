/*
 * Checks the RAM size table, the trimming of folder texts for the dialog and the factory reset,
 * all through the global options.
 */
#include "frontend/options.h"

#include <gtest/gtest.h>

namespace {

TEST(Options, RamTopTable)
{
    const uint32_t expected[] = {0x3FFF, 0x5FFF, 0x7FFF, 0xBFFF, 0xFFFF, 0xFFFF};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(RamTopForModelType(i), expected[i]) << i;
    // A type outside the table falls back to the value of type 0.
    EXPECT_EQ(RamTopForModelType(200), 0x3FFFu);
}

TEST(Options, CopyToDialogCutsFileNamesFromFolders)
{
    // Text after the last slash is dropped, in the live option as well as in the dialog's copy; a
    // text without a slash stays as it is.
    opt_current_fil_dir = "/home/u/files/game.caq";
    opt_current_spool_dir = "/home/u/text/";
    opt_current_usb_dir = "nofolder";
    CopyOptionsToDialog();
    EXPECT_EQ(opt_current_fil_dir, "/home/u/files/");
    EXPECT_EQ(g_workingOptions.opt_current_fil_dir, "/home/u/files/");
    EXPECT_EQ(opt_current_spool_dir, "/home/u/text/");
    EXPECT_EQ(opt_current_usb_dir, "nofolder");
    EXPECT_EQ(g_workingOptions.opt_snd_num_buffers, 4u);
}

TEST(Options, DefaultsLeaveOutputSizeAlone)
{
    g_outputWidth = 704;
    g_debuggerLeft = -5;
    g_programFolder = "/opt/p";
    ResetOptionsToDefaults();
    EXPECT_EQ(g_outputWidth, 704u);
    EXPECT_EQ(g_debuggerLeft, 300);
    EXPECT_EQ(g_editorWidth, 800);
    EXPECT_EQ(opt_current_rom_dir, "/opt/p/roms/");
    EXPECT_EQ(g_usbFolder, "/opt/p/usb/");
    // The reset leaves this value alone, so the test puts it back by hand.
    g_outputWidth = 352;
}

}  // namespace
