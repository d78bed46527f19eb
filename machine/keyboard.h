// The Aquarius keyboard matrix and the three ways keys reach it: PC keys by position, PC keys
// by symbol ("PC Keyboard" layout), and typed text pressed one key per 8 frames.
// Key codes are Win32 virtual-key codes; the window maps its key events onto them.
#pragma once

#include <cstdint>
#include <string>

#include "machine/ports.h"
#include "machine/scheduler.h"

struct PcKeyMapEntry {
    uint8_t virtualKey;   // equal to the index on mapped rows
    uint8_t column;       // 0-7; 0xFF unmapped
    uint8_t downMask;     // ANDed into the column on key-down
    uint8_t upMask;       // ORed into the column on key-up
};
extern PcKeyMapEntry g_pcKeyMap[256];

extern uint8_t g_shiftLatch;   // SHIFT state of the PC Keyboard layout and the on-screen keyboard
extern uint8_t g_ctrlLatch;    // CTRL state of the same

// The typed-text queue.
extern std::string g_typedText;
extern uint32_t g_typedTextRemaining;   // characters still to type
extern uint32_t g_typedTextIndex;       // next character
extern uint8_t g_typingFramesPerKey;    // 8

/// Release every key.
void ReleaseAllKeys();

/// Key events of the main window (only while it has the focus).
void PressPcKey(uint32_t virtualKey);
void ReleasePcKey(uint32_t virtualKey);
/// Whether the PC key is held, as the PC Keyboard layout sees it (maintained by the two above).
bool IsPcKeyDown(uint32_t virtualKey);
/// Forgets every held PC key, for when the window loses the keyboard.
void ForgetPcKeys();

/// Presses the keys of one character of the typed-text table into the matrix (ANDed in);
/// characters with no key release everything instead.
void PressTypedChar(uint8_t ch);

/// Starts typing `text`: sound off while it runs; `turbo` types without pacing.
void StartTypedText(const std::string& text, bool turbo);
/// Ends typing early (reset, F1, F3): the queue is dropped and the sound setting restored.
void StopTypedText();
/// Drops the queue only (its count too); the caller clears the typing flags.
void DiscardTypedText();
/// Presses the next queued character, or ends the typing when none is left.
void TypeNextQueuedChar();
