/*
 * Checks small front-end helpers by calling them directly and comparing exact bytes, codes, file
 * contents and strings. The input and status-bar tests work through global state, such as options,
 * the key matrix, the joystick state and AY register 14, so they set or clear what they depend on
 * before calling a helper. The screenshot tests build a bitmap in memory, inspect its bytes, then
 * write files to the temporary folder and check both the result and what is left on disk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/options.h"
#include "frontend/display/screenshot.h"
#include "frontend/status_bar.h"
#include "machine/ay.h"
#include "machine/hand_controller.h"
#include "machine/keyboard.h"
#include "machine/screen_keyboard_table.h"
#include "machine/video.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/write_fault.h"

namespace {

// ---- Hand controller ----------------------------------------------------------------------

TEST(HandController, JoystickBytes)
{
    // The expected bytes are active low: 0xFF means nothing is held, and each input clears bits.
    // Hat angles are in hundredths of a degree in steps of 2250, so 33750 is 337.5 degrees, while
    // 100 falls between steps and counts as centred. With the stick at up-left, a hat at 4500
    // clears one more bit, taking 0xF3 to 0xF1.
    struct Case {
        int x, y, hat;
        std::vector<int> buttons;
        uint8_t expected;
    } cases[] = {
        {0, 0, kHatCentred, {}, 0xFF},
        {-1000, -1000, kHatCentred, {}, 0xF3},   // up and left
        {-1000, -1000, 4500, {}, 0xF1},
        {0, 0, kHatCentred, {2, 4}, 0x5D},
        {0, 0, 33750, {}, 0xE3},
        {1000, 1000, kHatCentred, {}, 0xFC},
        {0, 0, 100, {}, 0xFF},                   // not one of the sixteen angles
        {0, 0, kHatCentred, {0, 1, 2, 3, 4, 5}, 0x18},
    };
    for (const Case& c : cases) {
        JoystickState s;
        s.x = c.x;
        s.y = c.y;
        s.hat = c.hat;
        // 0x80 marks a button as down; buttons not listed stay at their initial state.
        for (int b : c.buttons)
            s.buttons[b] = 0x80;
        EXPECT_EQ(JoystickHandControllerByte(s), c.expected) << c.x << "," << c.y << " hat " << c.hat;
    }
}

TEST(HandController, ClearedStateReadsCentred)
{
    ClearJoystickState();
    EXPECT_EQ(JoystickHandControllerByte(g_joystickState), 0xFF);
}

TEST(HandController, KeypadAndKeyboardWinsOverJoystick)
{
    ForgetPcKeys();
    g_optKeyboardJoystick = 1;
    g_optJoystickEnabled = 1;
    PressPcKey(103);   // keypad 7
    EXPECT_EQ(ReadKeyboardHandController(), 0xE3);
    // Held keys combine by clearing further bits: 0xE3 loses its two lowest bits and becomes 0xE0,
    // and keypad 7 still counts.
    PressPcKey(99);    // keypad 3 as well
    EXPECT_EQ(ReadKeyboardHandController(), 0xE0);
    ClearJoystickState();
    g_joystickState.x = 1000;
    ReadJoystickHandController();
    ReadKeyboardHandController();   // the port handler's order: the keyboard's byte wins
    EXPECT_EQ(g_ay.regs[14], 0xE0);
    g_optKeyboardJoystick = 0;
    g_optJoystickEnabled = 0;
    // The stick is still pushed to x = 1000 here, so 0xFF comes from the option being off, not
    // from a centred stick.
    EXPECT_EQ(ReadJoystickHandController(), 0xFF);
    ForgetPcKeys();
    ReleaseAllKeys();
}

// ---- On-screen keyboard -------------------------------------------------------------------

int Key(const char* caption)
{
    for (int i = 0; i < kScreenKeyCount; ++i)
        if (std::strcmp(g_screenKeyCaptions[i], caption) == 0)
            return i;
    // ADD_FAILURE records the error without leaving the function, which the ASSERT macros can't do
    // here because it returns a value. The caller then carries on with key 0, so a mistyped
    // caption may also cause a second failure.
    ADD_FAILURE() << caption;
    return 0;
}

TEST(ScreenKeyboard, CharacterTable)
{
    // The pc flag selects the PC layout's shifted symbols: shift with 8 gives '*' instead of '('.
    // Where a key has a Ctrl code, Ctrl beats Shift, as W gives 139 with both held. Where it has
    // none, Ctrl is ignored: Q stays 'q', and 1 with both gives '!'.
    struct Case {
        const char* key;
        bool shift, ctrl, pc;
        int expected;
    } cases[] = {
        {"A", false, false, false, 'a'},   {"A", true, false, false, 'A'},   {"W", false, true, false, 139},
        {"Q", false, true, false, 'q'},    {"8", true, false, false, '('},   {"8", true, false, true, '*'},
        {"0", true, false, false, '?'},    {"0", true, false, true, ')'},    {";", true, false, false, '@'},
        {";", true, false, true, ':'},     {":", true, false, false, '*'},   {"SPACE", false, true, false, 153},
        {"M", false, true, false, 160},    {"RETURN", true, false, false, 135}, {"BACK", false, false, false, 8},
        {"BACK", true, false, false, '\\'}, {"1", true, true, false, '!'},   {"W", true, true, false, 139},
        {".", false, true, false, 161},    {"=", false, true, false, 138},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenKeyChar(Key(c.key), c.shift, c.ctrl, c.pc), c.expected)
            << c.key << " shift " << c.shift << " ctrl " << c.ctrl << " pc " << c.pc;
    EXPECT_EQ(kScreenKeyCtrl, Key("CTRL"));
    EXPECT_EQ(kScreenKeyShift, Key("SHIFT"));
}

TEST(ScreenKeyboard, PressesCtrlCodes)
{
    ReleaseAllKeys();
    PressScreenKeyChar(139);   // CTRL + W
    // A pressed key clears its bit, so row 7 reads 0xDD with both keys down. The cast is needed
    // because ~ works on int and would give -35, which never equals a uint8_t.
    EXPECT_EQ(g_keyboardMatrix[7], static_cast<uint8_t>(~(0x20 | 0x02)));
    ReleaseAllKeys();
    PressScreenKeyChar(8);     // the backspace key alone
    EXPECT_EQ(g_keyboardMatrix[0], static_cast<uint8_t>(~0x02));
    // Row 7 holds the Ctrl bit, so 0xFF shows that no modifier was pressed along with backspace.
    EXPECT_EQ(g_keyboardMatrix[7], 0xFF);
    ReleaseAllKeys();
    // A code that no key produces must leave every row untouched.
    PressScreenKeyChar(200);
    for (uint8_t c : g_keyboardMatrix)
        EXPECT_EQ(c, 0xFF);
}

// ---- Screenshot ---------------------------------------------------------------------------

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is widened before the shift because a value of 0x80 or more would otherwise
    // reach the sign bit of int. Callers must make sure that at + 3 is inside the vector.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(Screenshot, TwoTimesIsTheRightFile)
{
    std::vector<uint32_t> pixels(352 * 232, 0);
    pixels[0] = 0x00112233;                  // top-left
    pixels[231 * 352 + 351] = 0x00AABBCC;   // bottom-right
    const auto b = BuildScreenshotBmp(pixels.data(), 352, 352, 232, 2);
    // 704 x 464 pixels of 4 bytes are 1306624, plus 54 bytes of headers. This is an ASSERT because
    // the checks below index the vector without bounds checks.
    ASSERT_EQ(b.size(), 1306678u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), 1306678u);
    EXPECT_EQ(Le32(b, 6), 0u);
    EXPECT_EQ(Le32(b, 10), 0x36u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), 704u);
    EXPECT_EQ(Le32(b, 22), 464u);
    EXPECT_EQ(b[26] | b[27] << 8, 1);
    EXPECT_EQ(b[28] | b[29] << 8, 32);
    for (size_t at = 30; at < 54; at += 4)
        EXPECT_EQ(Le32(b, at), 0u) << at;
    // The bottom row comes first: its last two pixels are the bottom-right one.
    const size_t lastOfFirstRow = 0x36 + (704 - 1) * 4;
    // Pixels are stored low byte first, so 0x00AABBCC appears as CC BB AA 00.
    EXPECT_EQ(b[lastOfFirstRow], 0xCC);
    EXPECT_EQ(b[lastOfFirstRow + 1], 0xBB);
    EXPECT_EQ(b[lastOfFirstRow + 2], 0xAA);
    EXPECT_EQ(b[lastOfFirstRow + 3], 0);
    // Rows run bottom to top, so the picture's top row is file row 463, the last one, and its
    // doubled copy lies one row earlier in the file.
    const size_t topLeft = 0x36 + size_t(463) * 704 * 4;
    EXPECT_EQ(b[topLeft], 0x33);
    EXPECT_EQ(b[topLeft + 4], 0x33);   // doubled horizontally
    EXPECT_EQ(b[topLeft - 704 * 4], 0x33);   // and vertically
}

TEST(Screenshot, NamesGetBmpOnlyWhenLacking)
{
    EXPECT_EQ(ScreenshotFileName("shot"), "shot.bmp");
    EXPECT_EQ(ScreenshotFileName("shot.bmp"), "shot.bmp");
    EXPECT_EQ(ScreenshotFileName("shot.BMP"), "shot.BMP");
    // Only the final extension counts, and its case doesn't matter.
    EXPECT_EQ(ScreenshotFileName("shot.bmp.txt"), "shot.bmp.txt.bmp");
}

TEST(Screenshot, UnwritableFileIsReported)
{
    EXPECT_FALSE(WriteScreenshotFile("/nonexistent-folder/x.bmp", {1, 2, 3}));
    const auto path = std::filesystem::temp_directory_path() / "pelloran_shot_test.bmp";
    EXPECT_TRUE(WriteScreenshotFile(path.string(), {1, 2, 3}));
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    std::filesystem::remove(path);
}

TEST(Screenshot, AFifoAsTheTargetIsRefusedWithoutWaiting)
{
    // The process id in the name keeps simultaneous test runs from sharing a path.
    const auto path = std::filesystem::temp_directory_path() / ("pelloran_shot_fifo_" + std::to_string(::getpid()));
    FifoGuard fifo(path.string());
    ASSERT_TRUE(fifo.Made());
    // Opening a FIFO for writing normally blocks until a reader appears, so the writer has to
    // refuse it rather than wait.
    EXPECT_FALSE(WriteScreenshotFile(fifo.Path(), {1, 2, 3}));
    EXPECT_FALSE(fifo.Blocked()) << "the screenshot waited on a FIFO";
}

TEST(Screenshot, OneThatFailsPartWayKeepsTheOldFileAndSaysWhy)
{
    const auto dir = std::filesystem::temp_directory_path() / ("pelloran_shot_full_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "shot.bmp";
    PutFileText(path, "the old picture");
    std::vector<uint32_t> pixels(kFrameWidth * kFrameHeight, 0x123456);
    const std::vector<uint8_t> bytes = BuildScreenshotBmp(pixels.data(), kFrameWidth, kFrameWidth, kFrameHeight, 2);
    std::string reason;
    {
        // The fault is set at half the picture's size, so the write fails after it has begun. The
        // block ends the guard's lifetime before the same bytes are written again below.
        WriteFault fault(bytes.size() / 2);
        EXPECT_FALSE(WriteScreenshotFile(path.string(), bytes, &reason));
    }
    EXPECT_EQ(reason, std::strerror(ENOSPC));
    EXPECT_EQ(FileText(path), "the old picture");
    // No partial or temporary file may remain beside the old picture.
    EXPECT_EQ(FolderNames(dir), std::set<std::string>{"shot.bmp"});
    EXPECT_TRUE(WriteScreenshotFile(path.string(), bytes, &reason));
    EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
    std::filesystem::remove_all(dir);
}

// ---- Status bar ---------------------------------------------------------------------------

TEST(StatusBar, Texts)
{
    // The text helpers for model and speed take these settings from globals, so each must be set
    // before the call it affects.
    opt_model = 1;
    opt_model_type = 2;
    EXPECT_EQ(StatusModelText(), " Aquarius II 16K RAM");
    opt_model_type = 5;
    EXPECT_EQ(StatusModelText(), " Aquarius II Cart");
    opt_model = 0;
    opt_model_type = 0;
    EXPECT_EQ(StatusModelText(), " Aquarius I 0K RAM");
    EXPECT_EQ(StatusFramesText(50), " Frames Per Second: 50  ");
    opt_timing_type = 1;
    EXPECT_EQ(StatusSpeedText(50), " Speed: 100%");
    opt_timing_type = 2;
    EXPECT_EQ(StatusSpeedText(60), " Speed: 100%");   // 60 x 1.666 + 1 = 100.96
    // The fraction is dropped, not rounded: 30 x 1.666 + 1 = 50.98 shows as 50%.
    EXPECT_EQ(StatusSpeedText(30), " Speed: 50%");
    opt_timing_type = 1;
}

}  // namespace
