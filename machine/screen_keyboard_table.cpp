/*
 * Turns a click on the on-screen keyboard into one byte, and that byte back into key presses.
 * Captions and characters are matched by key index, while kCtrlKeys is indexed by the byte minus
 * 128. ScreenKeyChar picks the byte from the latches and the layout; PressScreenKeyChar hands a
 * character to PressTypedChar and then corrects row 7 of g_keyboardMatrix, so the correction has
 * to come second.
 */
#include "machine/screen_keyboard_table.h"

#include "machine/keyboard.h"

const char* const g_screenKeyCaptions[kScreenKeyCount] = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "CTRL", "Q", "W", "E", "R", "T",
    "Y", "U", "I", "O", "P", "/", "BACK", "SHIFT", "A", "S", "D", "F", "G", "H", "J", "K", "L", ";",
    ":", "SPACE", "Z", "X", "C", "V", "B", "N", "M", ",", ".", "RETURN",
};

namespace {

struct KeyChars {
    uint8_t plain, shifted, pcShifted, ctrl;   // 0: none (the plain character is used)
};

// By key index; pcShifted is the SHIFT character of the PC Keyboard layout where it differs.
constexpr KeyChars kKeyChars[kScreenKeyCount] = {
    {'1', '!', 0, 128}, {'2', '"', 0, 129}, {'3', '#', 0, 130}, {'4', '$', 0, 131},
    {'5', '%', 0, 132}, {'6', '&', 0, 133}, {'7', '\'', 0, 134}, {'8', '(', '*', 135},
    {'9', ')', '(', 136}, {'0', '?', ')', 0}, {'-', '_', 0, 137}, {'=', '+', 0, 138},
    {0, 0, 0, 0},   // CTRL
    {'q', 'Q', 0, 0}, {'w', 'W', 0, 139}, {'e', 'E', 0, 140}, {'r', 'R', 0, 141}, {'t', 'T', 0, 142},
    {'y', 'Y', 0, 0}, {'u', 'U', 0, 0}, {'i', 'I', 0, 0}, {'o', 'O', 0, 0}, {'p', 'P', 0, 0},
    {'/', '^', 0, 0}, {8, '\\', 0, 0},
    {0, 0, 0, 0},   // SHIFT
    {'a', 'A', 0, 143}, {'s', 'S', 0, 144}, {'d', 'D', 0, 145}, {'f', 'F', 0, 146}, {'g', 'G', 0, 147},
    {'h', 'H', 0, 0}, {'j', 'J', 0, 148}, {'k', 'K', 0, 149}, {'l', 'L', 0, 150},
    {';', '@', ':', 151}, {':', '*', '@', 152}, {' ', 0, 0, 153},
    {'z', 'Z', 0, 154}, {'x', 'X', 0, 155}, {'c', 'C', 0, 156}, {'v', 'V', 0, 157}, {'b', 'B', 0, 158},
    {'n', 'N', 0, 159}, {'m', 'M', 0, 160}, {',', '<', 0, 160}, {'.', '>', 0, 161}, {13, 135, 0, 0},
};

// The key CTRL is pressed with, for the codes 128-161.
constexpr char kCtrlKeys[34] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '-', '=', 'w',
                                'e', 'r', 't', 'a', 's', 'd', 'f', 'g', 'j', 'k', 'l', ';',
                                ':', ' ', 'z', 'x', 'c', 'v', 'b', 'n', ',', '.'};

}  // namespace

uint8_t ScreenKeyChar(int index, bool shift, bool ctrl, bool pcKeyboardLayout)
{
    if (index < 0 || index >= kScreenKeyCount)
        return 0;
    const KeyChars& k = kKeyChars[index];
    // Indices 0-11 run from "1" to "=". With both latches on, these keys give their shifted
    // character and the others prefer their CTRL code: key 0 gives '!', key 14 (W) gives 139.
    const bool digitRow = index <= 11;
    // Falls back step by step, so SPACE, which has no shifted character, still gives a space. Key
    // 7 gives '(' normally and '*' in the PC layout.
    const uint8_t shifted = (pcKeyboardLayout && k.pcShifted) ? k.pcShifted : (k.shifted ? k.shifted : k.plain);
    if (shift && ctrl)
        return (digitRow || !k.ctrl) ? shifted : k.ctrl;
    if (ctrl)
        return k.ctrl ? k.ctrl : k.plain;
    if (shift)
        return shifted;
    return k.plain;
}

void PressScreenKeyChar(uint8_t ch)
{
    // BACK is pressed as the backslash key, because the two share one key. A matrix bit is set
    // while its key is up, so setting 0x10 lets SHIFT go again.
    if (ch == 8 || ch == 13 || (ch >= 32 && ch <= 122)) {
        PressTypedChar(ch == 8 ? '\\' : ch);
        if (ch == 8)   // the key alone, without the SHIFT of the backslash
            g_keyboardMatrix[7] |= 0x10;
        return;
    }
    if (ch >= 128 && ch <= 161) {
        // Code 139 takes entry 11, 'w', and clearing bit 0x20 then holds CTRL down with it.
        PressTypedChar(static_cast<uint8_t>(kCtrlKeys[ch - 128]));
        g_keyboardMatrix[7] &= static_cast<uint8_t>(~0x20);
    }
}
