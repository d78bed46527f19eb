/*
 * Checks the options as live global variables, as the working copies a dialog edits, and as rows
 * of the table that holds their limits and factory values. CopyOptionsToDialog takes the live
 * values into g_workingOptions, and ApplyOptionValues carries an edited set back to the live
 * variables. Those variables outlast a test, so a value left changed by one test is seen by the
 * next one run in the same process.
 */
#include "base/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

TEST(Options, RamTopTable)
{
    const uint32_t expected[] = {0x3FFF, 0x5FFF, 0x7FFF, 0xBFFF, 0xFFFF, 0xFFFF};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(RamTopForModelType(i), expected[i]) << i;
    // An index past the table falls back to the first entry instead of reading beyond the end.
    EXPECT_EQ(RamTopForModelType(200), 0x3FFFu);
}

TEST(Options, CopyToDialogCutsFileNamesFromFolders)
{
    // The three paths cover the three cases: a file name after the last slash is cut off, a path
    // that ends in a slash stays whole, and one without a slash is left as it is. The cut changes
    // the live option as well as the working copy.
    opt_current_fil_dir = "/home/u/files/game.caq";
    opt_current_spool_dir = "/home/u/text/";
    opt_current_usb_dir = "nofolder";
    CopyOptionsToDialog();
    EXPECT_EQ(opt_current_fil_dir, "/home/u/files/");
    EXPECT_EQ(g_workingOptions.Text(OptionId::opt_current_fil_dir), "/home/u/files/");
    EXPECT_EQ(opt_current_spool_dir, "/home/u/text/");
    EXPECT_EQ(opt_current_usb_dir, "nofolder");
    EXPECT_EQ(g_workingOptions.Number(OptionId::opt_snd_num_buffers), 4.0);
}

TEST(Options, DefaultsLeaveOutputSizeAlone)
{
    g_outputWidth = 704;
    g_debuggerLeft = -5;
    // Must be set before the reset, which builds the default folders from it: "/opt/p" gives
    // "/opt/p/roms/".
    g_programFolder = "/opt/p";
    ResetOptionsToDefaults();
    EXPECT_EQ(g_outputWidth, 704u);
    EXPECT_EQ(g_debuggerLeft, 300);
    EXPECT_EQ(g_editorWidth, 800);
    EXPECT_EQ(opt_current_rom_dir, "/opt/p/roms/");
    EXPECT_EQ(g_usbFolder, "/opt/p/usb/");
    // The reset does not touch this width, so 704 would otherwise carry over into later tests.
    g_outputWidth = 352;
}

}  // namespace

namespace {

// The reader takes a section's lines by position: every section must list its lines 0, 1, 2 ...
// and hold the number of value lines the file format gives it.
TEST(OptionTable, SectionsHoldTheirLinesInOrder)
{
    const std::pair<OptionSection, int> expected[] = {
        {OptionSection::Emulation, 6}, {OptionSection::Hardware, 4}, {OptionSection::Display, 3},
        {OptionSection::Sound, 8},     {OptionSection::Debugger, 2}, {OptionSection::Files, 2},
        {OptionSection::Peripherals, 3}, {OptionSection::Folders, 4},
    };
    for (const auto& [section, lines] : expected) {
        int n = 0;
        for (int i = 0; i < g_optionTableSize; ++i)
            if (g_optionTable[i].section == section) {
                EXPECT_EQ(g_optionTable[i].line, n) << g_optionTable[i].key;
                ++n;
            }
        EXPECT_EQ(n, lines) << static_cast<int>(section);
    }
}

TEST(OptionTable, EveryFactoryValuePassesItsOwnCheckAndRowsOfOneOptionAgree)
{
    for (int i = 0; i < g_optionTableSize; ++i) {
        const OptionDef& d = g_optionTable[i];
        // A lookup by id yields one row even where an option has several. The others must state
        // the same limits, factory value and live variable, or the result would depend on which
        // row was used.
        const OptionDef& first = OptionDefinition(d.id);
        // Text and number options need separate checks, because each kind refuses the other's
        // values.
        if (d.type == OptionType::Text || d.type == OptionType::Folder) {
            EXPECT_TRUE(OptionAcceptsText(d.id, OptionFactoryText(d.id))) << i;
        } else {
            EXPECT_TRUE(OptionAccepts(d.id, OptionFactoryNumber(d.id))) << i;
            EXPECT_EQ(d.factory, first.factory) << i;
            EXPECT_EQ(d.min, first.min) << i;
            EXPECT_EQ(d.max, first.max) << i;
        }
        EXPECT_EQ(d.live, first.live) << i;
    }
}

struct CheckCase {
    OptionId id;
    double value;
    bool accepted;
};

TEST(OptionTable, RangeChecks)
{
    // The lower speed limit is itself accepted (10 passes, 9 does not), and fractions are allowed.
    // The sound frequency is not a plain range, as 22050 passes and 22051 fails. NaN has a row of
    // its own because it compares false with both limits, so a test for "below min or above max"
    // alone would let it through.
    const CheckCase cases[] = {
        {OptionId::opt_emulation_speed, 10, true},   {OptionId::opt_emulation_speed, 1000, true},
        {OptionId::opt_emulation_speed, 9, false},   {OptionId::opt_emulation_speed, 250.5, true},
        {OptionId::opt_snd_freq, 22050, true},       {OptionId::opt_snd_freq, 22051, false},
        {OptionId::opt_snd_freq, 0, false},          {OptionId::opt_snd_soundbits, 8, true},
        {OptionId::opt_snd_soundbits, 12, false},    {OptionId::opt_DrawSize, 5, false},
        {OptionId::opt_DrawSize, 0, false},          {OptionId::opt_model_type, 5, true},
        {OptionId::opt_model_type, -1, false},       {OptionId::opt_snd_num_buffers, 4, true},
        {OptionId::opt_snd_num_buffers, 3, false},   {OptionId::opt_exit_msg, std::nan(""), false},
        {OptionId::aquarius_rom, 0, false},
    };
    for (const CheckCase& c : cases)
        EXPECT_EQ(OptionAccepts(c.id, c.value), c.accepted) << static_cast<int>(c.id) << " " << c.value;
    EXPECT_TRUE(OptionAcceptsText(OptionId::aquarius_rom, "aquariusS1.rom"));
    EXPECT_FALSE(OptionAcceptsText(OptionId::aquarius_rom, ""));
    // The explicit length keeps the zero byte and the "b" after it; built from the literal alone,
    // the string would end at "a" and the case would test nothing.
    EXPECT_FALSE(OptionAcceptsText(OptionId::aquarius_rom, std::string("a\0b", 3)));
    EXPECT_FALSE(OptionAcceptsText(OptionId::opt_current_usb_dir, "/media/u\r"));
    EXPECT_FALSE(OptionAcceptsText(OptionId::opt_exit_msg, "1"));
}

// The Options dialog's round: working copies from the live options, edited, applied.
TEST(OptionValuesTest, DialogEditsApplyToTheLiveOptions)
{
    g_programFolder = "/opt/p";
    ResetOptionsToDefaults();
    g_joystickIndex = 2;
    CopyOptionsToDialog();
    // A separate copy, so the edits below leave g_workingOptions as it was taken.
    OptionValues edited = g_workingOptions;
    EXPECT_EQ(edited.Number(OptionId::g_joystickIndex), 2.0);
    EXPECT_EQ(edited.Text(OptionId::opt_current_usb_dir), "/opt/p/usb/");
    edited.SetNumber(OptionId::opt_snd_volume, 70);
    edited.SetNumber(OptionId::opt_emulation_speed, 350);
    edited.SetNumber(OptionId::opt_snd_freq, 48000);              // refused: factory value
    edited.SetText(OptionId::opt_current_spool_dir, "/home/u/spool");   // gains its separator
    edited.SetText(OptionId::opt_current_rom_dir, "/home/u/roms/");
    edited.SetNumber(OptionId::g_optKeyboardJoystick, 1);
    ApplyOptionValues(edited);
    EXPECT_EQ(opt_snd_volume, 70);
    EXPECT_EQ(opt_emulation_speed, 350.0f);
    EXPECT_EQ(opt_snd_freq, 44100u);
    EXPECT_EQ(opt_current_spool_dir, "/home/u/spool/");
    // Applying the spool folder has to update this variable along with the option, both with the
    // added separator.
    EXPECT_EQ(g_spoolFolder, "/home/u/spool/");
    EXPECT_EQ(opt_current_rom_dir, "/home/u/roms/");
    EXPECT_EQ(g_optKeyboardJoystick, 1u);
    EXPECT_EQ(g_joystickIndex, 2u);
    // The working copies are a snapshot: applying did not change them.
    EXPECT_EQ(g_workingOptions.Number(OptionId::opt_snd_volume), 40.0);

    // Load Default Configuration keeps the hand-controller choices.
    ResetOptionsToDefaults();
    EXPECT_EQ(opt_snd_volume, 40);
    EXPECT_EQ(g_optKeyboardJoystick, 1u);
    EXPECT_EQ(g_joystickIndex, 2u);
    // Cleared by hand, since the reset keeps both values and they would otherwise reach later
    // tests.
    g_optKeyboardJoystick = g_joystickIndex = 0;
}

}  // namespace
