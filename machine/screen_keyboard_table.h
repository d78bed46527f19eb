// The on-screen keyboard's 48 keys: captions, the character each click queues, and how a
// queued character is pressed into the matrix.
#pragma once

#include <cstdint>

constexpr int kScreenKeyCount = 48;
constexpr int kScreenKeyFirstId = 5700;
constexpr int kScreenKeyCtrl = 12;    // index of "CTRL"
constexpr int kScreenKeyShift = 25;   // index of "SHIFT"

extern const char* const g_screenKeyCaptions[kScreenKeyCount];

/// The character a click on key `index` queues under the latches.
uint8_t ScreenKeyChar(int index, bool shift, bool ctrl, bool pcKeyboardLayout);

/// Presses a queued character: the typed-text keys for 8, 13 and 32-122, CTRL and a key for
/// 128-161; anything else presses nothing.
void PressScreenKeyChar(uint8_t ch);
