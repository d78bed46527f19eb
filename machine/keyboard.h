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

/// Key events of the main window (only while it has the focus). A key let go before the ROM
/// can have seen it stays down until it has been (kTapDownFrames); events behind it wait their
/// turn, so taps that arrive together still reach the machine one after another. A key-down of
/// a key already held (the host's auto-repeat) and a key-up of a key not held change nothing.
/// In the PC Keyboard layout each key-down types one Aquarius key: it replaces the key typed
/// before it in the matrix, once the ROM can have taken that one, and its key-up lets go of
/// what it pressed only.
void PressPcKey(uint32_t virtualKey);
void ReleasePcKey(uint32_t virtualKey);
/// Whether the PC key is held, as the PC Keyboard layout sees it (maintained by the two above).
bool IsPcKeyDown(uint32_t virtualKey);
/// Forgets every held PC key and every waiting key event.
void ForgetPcKeys();
/// Lets go of every PC key that is down, as its key-up would, and forgets them and the waiting
/// events: for when the window loses the keyboard (the key-ups then go elsewhere). Keys that
/// typed text or the on-screen keyboard hold stay.
void ReleasePcKeys();
/// Once per frame: counts the frames the PC keys have been down or up and lets the waiting key
/// events through that may now go.
void AdvancePcKeys();
// How long the ROM needs to see a key. Its scan takes a key once six scans in a row have seen
// it; waiting for a key it scans every ~310 T-states (~620 on the Aquarius II, whose extension
// ROM hooks each scan), so six take under 4,000, and the longest its editor goes without a scan
// is echoing a key that scrolls the screen (~20,000). One frame (59,659 T-states at 60 Hz)
// covers that; the second covers a BASIC program, which scans once between statements.
// The same key counts again only after 65 scans that see no key: 21,000 T-states on the
// Aquarius I and 41,000 on the Aquarius II, but 46,000 and 66,000 while SHIFT or CTRL is down
// (the scan then reads every column), more than a frame at 60 Hz: two frames up.
inline constexpr uint8_t kTapDownFrames = 2;
inline constexpr uint8_t kTapUpFrames = 2;

/// Presses the keys of one character of the typed-text table into the matrix (ANDed in);
/// characters with no key release everything instead.
void PressTypedChar(uint8_t ch);

/// Starts typing `text`: sound off while it runs; `turbo` types without pacing.
void StartTypedText(const std::string& text, bool turbo);
/// Ends typing early (reset, F1, F3): the queue is dropped and the sound setting restored.
void StopTypedText();
/// Drops the queue only (its count too); the caller clears the typing flags.
void DiscardTypedText();
/// Presses the next queued character, or ends the typing when none is left. A RETURN waits
/// until the ROM waits for a key, and so does the character after it.
void TypeNextQueuedChar();
/// The ROM is waiting for a key: its key scan has seen no key for 65 scans in a row.
bool RomWaitsForKey();
// Frames the queue waits for the ROM at most, then types on (a program that reads the keyboard
// its own way never looks idle). After a RETURN: about twice the longest wait BASIC has there,
// the memory test after the start screen (70 frames with 64K, 82 at 60 Hz). Before one: over
// the beep at a key the editor has no room for (655,000 T-states, 11 frames at 60 Hz).
inline constexpr uint32_t kTypingRomWaitFrames = 160;
inline constexpr uint32_t kTypingBeepWaitFrames = 24;
