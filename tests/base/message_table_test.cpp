/*
 * Raises error and message boxes and compares the title, text and order of calls that reach the
 * host with what is expected. The functions under test are not given the host as an argument, so a
 * test that raises a box builds its RecordingHost first and reads the recorded boxes and calls
 * afterwards. The message table is also read directly by code, which tells a shifted table from a
 * fault in the formatting.
 */
#include "base/message_table.h"

#include <gtest/gtest.h>

#include "support/recording_host.h"

namespace {

// The category picks the title and the code picks the message, independently: {5, 0x3D} gives
// "Pelloran Sound" and entry 0x3D, printed after the code as two upper-case hex digits.
struct BoxCase {
    uint8_t category;
    int code;
    const char* title;
    const char* text;
};

class ErrorBoxTexts : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBoxTexts, FormatsCodeAndTitle)
{
    const BoxCase& c = GetParam();
    RecordingHost host;
    EXPECT_EQ(ShowErrorBox(c.category, c.code), 1);
    // Fatal on failure, since boxes[0] is read next and would be out of bounds had no box been
    // shown.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, c.title);
    EXPECT_EQ(host.boxes[0].text, c.text);
    EXPECT_EQ(g_errorTitleText, c.title);
    EXPECT_EQ(g_messageText, c.text);
}

// Each case is named by its code in decimal, so 0x3D runs as Code61. googletest needs unique names
// within a suite, so a code can be listed only once, even under another category. The rows for
// 0x0F and 0x00 have no message and show that the prefix stays, trailing space included.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorBoxTexts,
    ::testing::Values(
        BoxCase{0, 0x06, "Pelloran Error", "06 - Configuration file corrupt\n Creating new config file."},
        BoxCase{0, 0x05, "Pelloran Error", "05 - Configuration file missing\n Creating new config file."},
        BoxCase{0, 0x02, "Pelloran Error", "02 - System ROM missing"},
        BoxCase{0, 0x46, "Pelloran Error", "46 - Archive folder does not exist, folder named 'software' required"},
        BoxCase{2, 0x33, "Pelloran Display", "33 - Direct3D: Failed to create Direct3D device"},
        BoxCase{5, 0x3D, "Pelloran Sound", "3D - DirectSound: Failed to create Directsound object"},
        BoxCase{5, 0x41, "Pelloran Sound", "41 - DirectSound: Failed to play Secondary buffer"},
        BoxCase{1, 0x5A, "Pelloran Debug", "5A - Debugger: Can't find byte(s)"},
        BoxCase{0, 0x51, "Pelloran Error", "51 - DirectInput: Cannot enumumerate joystick"},
        BoxCase{3, 0x0F, "Pelloran File", "0F - "},
        BoxCase{4, 0x00, "Pelloran Options", "00 - "},
        BoxCase{6, 0x6E, "Pelloran Assembler", "6E - Archive: No results found"},
        BoxCase{0, 0x6C, "Pelloran Error",
                "6C - Archive: The Remote server returned error: (500) Internal Server Error"}),
    [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// Each group of the table starts where its codes say; a slip of one entry moves them all.
TEST(MessageTable, GroupsStartAtTheirCodes)
{
    EXPECT_STREQ(g_errorMessages[0x14], "Tape Error: Tape file missing");
    EXPECT_STREQ(g_errorMessages[0x19], "Tape Error: No tape in deck");
    EXPECT_STREQ(g_errorMessages[0x1E], "DirectDraw: Failed to create DirectDraw object");
    EXPECT_STREQ(g_errorMessages[0x2C], "DirectDraw: Failed to unlock surface");
    EXPECT_STREQ(g_errorMessages[0x32], "Direct3D: Failed to create Direct3D object");
    EXPECT_STREQ(g_errorMessages[0x3C], "DirectSound: Failed to initialise sound");
    EXPECT_STREQ(g_errorMessages[0x43], "DirectSound: Mono or Stereo sound not supported");
    EXPECT_STREQ(g_errorMessages[0x50], "DirectInput: Failed to initialise");
    EXPECT_STREQ(g_errorMessages[0x59], "DirectInput: Cannot enumerate Dead Zone");
    EXPECT_STREQ(g_errorMessages[0x5E], "Debugger: Length beyond end of ram");
    EXPECT_STREQ(g_errorMessages[0x64], "Archive: Unable to open connection");
    // Codes between the groups must hold an empty string, not a null pointer, which EXPECT_STREQ
    // treats as different. 0x1A and 0x1D, for instance, are the two ends of the gap between 0x19
    // and 0x1E.
    for (int code : {0x0F, 0x13, 0x1A, 0x1D, 0x2D, 0x31, 0x36, 0x3B, 0x44, 0x45, 0x47, 0x4F, 0x5F, 0x63})
        EXPECT_STREQ(g_errorMessages[code], "") << "code " << code;
}

TEST(ErrorBox, PausesSoundAroundTheBox)
{
    RecordingHost host;
    ShowErrorBox(5, 0x3F);
    // The whole list is compared, so a missing resume or a second pause fails too.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"pause", "show", "resume"}));
}

TEST(ErrorBox, OutOfRangeInputsStillShowSomething)
{
    RecordingHost host;
    // Category 9 falls back to the title of category 0, and 0x7F leaves the message empty after
    // its code.
    EXPECT_EQ(ShowErrorBox(9, 0x7F), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Pelloran Error");
    EXPECT_EQ(host.boxes[0].text, "7F - ");
}

TEST(MessageBox, FileLoadedText)
{
    RecordingHost host;
    EXPECT_EQ(ShowFileLoadedMessage(), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Pelloran Message");
    EXPECT_EQ(host.boxes[0].text, std::string(29, ' ') + "FILE LOADED\n\n" + std::string(16, ' ') +
                                      "Type \"LIST\" to see the loaded code.");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"pause", "show", "resume"}));
}

}  // namespace
