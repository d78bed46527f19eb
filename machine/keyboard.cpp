#include "machine/keyboard.h"

#include <cstring>
#include <deque>

#include "base/options.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"

PcKeyMapEntry g_pcKeyMap[256];
uint8_t g_shiftLatch = 0;
uint8_t g_ctrlLatch = 0;

std::string g_typedText;
uint32_t g_typedTextRemaining = 0;
uint32_t g_typedTextIndex = 0;
uint8_t g_typingFramesPerKey = 8;

namespace {

constexpr uint8_t kVkBack = 8, kVkReturn = 13, kVkShift = 16, kVkControl = 17, kVkSpace = 32;
constexpr uint8_t kVkMultiply = 106, kVkAdd = 107, kVkSubtract = 109, kVkDecimal = 110, kVkDivide = 111;

struct KeyPos {
    uint8_t column, bit;
};

constexpr KeyPos kShift{7, 4}, kCtrl{7, 5};
constexpr KeyPos kEquals{0, 0}, kBackslash{0, 1}, kColon{0, 2}, kReturn{0, 3}, kSemicolon{0, 4},
    kPeriod{0, 5};
constexpr KeyPos kMinus{1, 0}, kSlash{1, 1}, kZero{1, 2};
constexpr KeyPos kThree{6, 0}, kSix{4, 0}, kSeven{3, 2}, kEight{3, 0}, kNine{2, 0};

// The key map: each matrix position with the virtual keys that press it.
struct KeyMapRow {
    KeyPos pos;
    uint8_t keys[3];   // 0 ends the list
};
constexpr KeyMapRow kKeyMapRows[] = {
    {{0, 0}, {187}},          {{0, 1}, {kVkBack, 46, 221}}, {{0, 2}, {192, kVkMultiply}},
    {{0, 3}, {kVkReturn}},    {{0, 4}, {186, 64}},          {{0, 5}, {190, kVkDecimal}},
    {{1, 0}, {189, kVkSubtract}}, {{1, 1}, {219, kVkDivide}}, {{1, 2}, {'0', 96}},
    {{1, 3}, {'P'}},          {{1, 4}, {'L'}},              {{1, 5}, {188}},
    {{2, 0}, {'9', 105}},     {{2, 1}, {'O'}}, {{2, 2}, {'K'}}, {{2, 3}, {'M'}}, {{2, 4}, {'N'}}, {{2, 5}, {'J'}},
    {{3, 0}, {'8', 104}},     {{3, 1}, {'I'}}, {{3, 2}, {'7', 103}}, {{3, 3}, {'U'}}, {{3, 4}, {'H'}}, {{3, 5}, {'B'}},
    {{4, 0}, {'6', 102}},     {{4, 1}, {'Y'}}, {{4, 2}, {'G'}}, {{4, 3}, {'V'}}, {{4, 4}, {'C'}}, {{4, 5}, {'F'}},
    {{5, 0}, {'5', 101}},     {{5, 1}, {'T'}}, {{5, 2}, {'4', 100}}, {{5, 3}, {'R'}}, {{5, 4}, {'D'}}, {{5, 5}, {'X'}},
    {{6, 0}, {'3', 99}},      {{6, 1}, {'E'}}, {{6, 2}, {'S'}}, {{6, 3}, {'Z'}}, {{6, 4}, {kVkSpace}}, {{6, 5}, {'A'}},
    {{7, 0}, {'2', 98}},      {{7, 1}, {'W'}}, {{7, 2}, {'1', 97}}, {{7, 3}, {'Q'}}, {{7, 4}, {kVkShift}},
    {{7, 5}, {kVkControl}},
};

// The typed-text table: each cell's plain and shifted character (0: none).
struct CharRow {
    KeyPos pos;
    char plain, shifted;
};
constexpr CharRow kCharRows[] = {
    {{0, 0}, '=', '+'}, {{0, 1}, 0, '\\'}, {{0, 2}, ':', '*'}, {{0, 4}, ';', '@'}, {{0, 5}, '.', '>'},
    {{1, 0}, '-', '_'}, {{1, 1}, '/', '^'}, {{1, 2}, '0', '?'}, {{1, 3}, 'p', 'P'}, {{1, 4}, 'l', 'L'}, {{1, 5}, ',', '<'},
    {{2, 0}, '9', ')'}, {{2, 1}, 'o', 'O'}, {{2, 2}, 'k', 'K'}, {{2, 3}, 'm', 'M'}, {{2, 4}, 'n', 'N'}, {{2, 5}, 'j', 'J'},
    {{3, 0}, '8', '('}, {{3, 1}, 'i', 'I'}, {{3, 2}, '7', '\''}, {{3, 3}, 'u', 'U'}, {{3, 4}, 'h', 'H'}, {{3, 5}, 'b', 'B'},
    {{4, 0}, '6', '&'}, {{4, 1}, 'y', 'Y'}, {{4, 2}, 'g', 'G'}, {{4, 3}, 'v', 'V'}, {{4, 4}, 'c', 'C'}, {{4, 5}, 'f', 'F'},
    {{5, 0}, '5', '%'}, {{5, 1}, 't', 'T'}, {{5, 2}, '4', '$'}, {{5, 3}, 'r', 'R'}, {{5, 4}, 'd', 'D'}, {{5, 5}, 'x', 'X'},
    {{6, 0}, '3', '#'}, {{6, 1}, 'e', 'E'}, {{6, 2}, 's', 'S'}, {{6, 3}, 'z', 'Z'}, {{6, 4}, ' ', 0}, {{6, 5}, 'a', 'A'},
    {{7, 0}, '2', '"'}, {{7, 1}, 'w', 'W'}, {{7, 2}, '1', '!'}, {{7, 3}, 'q', 'Q'},
};

// Per character: position, SHIFT, or nothing.
struct CharKey {
    uint8_t column = 0xFF, bit = 0;
    bool shift = false;
};
CharKey s_charKeys[256];

// The PC keys as the PC Keyboard layout asks for them: bit 7 while held, bit 0 once pressed
// until the layout has looked at the key (so a keypad digit tapped between two looks counts).
constexpr uint8_t kHeld = 0x80, kPressedSinceLook = 0x01;
uint8_t s_keyState[256];

// Frames counted by AdvancePcKeys, and the frame each PC key last went down or up as the
// machine sees it.
constexpr uint32_t kLongAgo = 0x100;
uint32_t s_pcKeyFrame = kLongAgo;
uint32_t s_downSince[256];
uint32_t s_upSince[256];

// Key events that wait behind a tap still too short for the ROM, in their order.
struct PendingKey {
    uint8_t key;
    bool down;
};
std::deque<PendingKey> s_pendingKeys;
constexpr size_t kMaxPendingKeys = 256;

// The typed-text queue's wait for the ROM: the last character typed was a RETURN, and the
// frames waited so far.
bool s_typedReturn = false;
uint32_t s_framesWaitedForRom = 0;

void Press(KeyPos p) { g_keyboardMatrix[p.column] &= static_cast<uint8_t>(~(1u << p.bit)); }
void Release(KeyPos p) { g_keyboardMatrix[p.column] |= static_cast<uint8_t>(1u << p.bit); }

struct TableBuilder {
    TableBuilder()
    {
        for (int vk = 0; vk < 256; ++vk)
            g_pcKeyMap[vk] = {static_cast<uint8_t>(vk), 0xFF, 0xFF, 0xFF};
        for (const KeyMapRow& row : kKeyMapRows)
            for (uint8_t vk : row.keys)
                if (vk)
                    g_pcKeyMap[vk] = {vk, row.pos.column, static_cast<uint8_t>(~(1u << row.pos.bit)),
                                      static_cast<uint8_t>(1u << row.pos.bit)};
        for (const CharRow& row : kCharRows) {
            if (row.plain)
                s_charKeys[static_cast<uint8_t>(row.plain)] = {row.pos.column, row.pos.bit, false};
            if (row.shifted)
                s_charKeys[static_cast<uint8_t>(row.shifted)] = {row.pos.column, row.pos.bit, true};
        }
        s_charKeys[13] = s_charKeys[135] = {kReturn.column, kReturn.bit, false};
    }
} s_tables;

bool Down(uint8_t vk) { return (s_keyState[vk] & kHeld) != 0; }

/// A keypad digit counts while held or when pressed since the last look, which clears the latter.
bool KeypadDigitDown(uint8_t vk)
{
    const bool down = s_keyState[vk] != 0;
    s_keyState[vk] &= static_cast<uint8_t>(~kPressedSinceLook);
    return down;
}

// The scan list of the PC Keyboard layout: positions and the PC keys that press them.
struct ScanRow {
    KeyPos pos;
    uint8_t key, keypad;   // keypad 0: none
};
constexpr ScanRow kScanRows[] = {
    {{0, 0}, 187, 0}, {{0, 1}, kVkBack, 0}, {{0, 2}, 58, 0}, {{0, 3}, kVkReturn, 0}, {{0, 4}, 186, 0},
    {{0, 5}, 190, 0}, {{1, 0}, 189, 0}, {{1, 1}, 191, 0}, {{1, 2}, '0', 96},
    {{1, 3}, 'P', 0}, {{1, 4}, 'L', 0}, {{1, 5}, 188, 0},
    {{2, 0}, '9', 105}, {{2, 1}, 'O', 0}, {{2, 2}, 'K', 0}, {{2, 3}, 'M', 0}, {{2, 4}, 'N', 0}, {{2, 5}, 'J', 0},
    {{3, 0}, '8', 104}, {{3, 1}, 'I', 0}, {{3, 2}, '7', 103}, {{3, 3}, 'U', 0}, {{3, 4}, 'H', 0}, {{3, 5}, 'B', 0},
    {{4, 0}, '6', 102}, {{4, 1}, 'Y', 0}, {{4, 2}, 'G', 0}, {{4, 3}, 'V', 0}, {{4, 4}, 'C', 0}, {{4, 5}, 'F', 0},
    {{5, 0}, '5', 101}, {{5, 1}, 'T', 0}, {{5, 2}, '4', 100}, {{5, 3}, 'R', 0}, {{5, 4}, 'D', 0}, {{5, 5}, 'X', 0},
    {{6, 0}, '3', 99}, {{6, 1}, 'E', 0}, {{6, 2}, 'S', 0}, {{6, 3}, 'Z', 0}, {{6, 4}, kVkSpace, 0}, {{6, 5}, 'A', 0},
    {{7, 0}, '2', 98}, {{7, 1}, 'W', 0}, {{7, 2}, '1', 97}, {{7, 3}, 'Q', 0}, {kShift, kVkShift, 0},
    {kCtrl, kVkControl, 0},
};

void RebuildFromPcKeyboard()
{
    ReleaseAllKeys();
    g_shiftLatch = 0;
    if (Down(kVkShift)) {
        Press(kShift);
        g_shiftLatch = 1;
    }
    if (Down(kVkControl)) {
        Press(kCtrl);
        g_ctrlLatch = 1;
    }

    if (Down('6') && g_shiftLatch) { Press(kShift); Press(kSlash); return; }
    if (Down('7') && g_shiftLatch) { Press(kShift); Press(kSix); return; }
    if (Down('8') && g_shiftLatch) { Press(kShift); Press(kColon); g_shiftLatch = 0; return; }
    if (Down('9') && g_shiftLatch) { Press(kShift); Press(kEight); g_shiftLatch = 0; return; }
    if (Down('0') && g_shiftLatch) { Press(kShift); Press(kNine); g_shiftLatch = 0; return; }
    if (Down(186)) {
        if (g_ctrlLatch) {
            Press(kCtrl);
            Press(kSemicolon);
        } else if (g_shiftLatch) {
            g_keyboardMatrix[7] = 0xFF;
            Press(kColon);
        } else {
            Press(kSemicolon);
        }
        return;
    }
    if (Down(192)) {
        if (g_ctrlLatch) { Press(kCtrl); Press(kColon); }
        else if (!g_shiftLatch) { Press(kShift); Press(kSeven); }
        else { Press(kShift); Press(kSemicolon); }
        return;
    }
    if (Down(222)) {
        if (!g_shiftLatch) { Press(kShift); Press(kThree); }
        return;
    }
    if (Down(220)) {
        if (!g_shiftLatch) { Press(kShift); Press(kBackslash); }
        return;
    }
    if (Down(191)) {
        if (!g_shiftLatch) Press(kSlash);
        else { Press(kShift); Press(kZero); }
        return;
    }
    if (Down(kVkMultiply)) { Press(kShift); Press(kColon); return; }
    if (Down(kVkAdd)) { Press(kShift); Press(kEquals); return; }
    if (Down(kVkSubtract)) { Press(kMinus); return; }
    if (Down(kVkDivide)) { Press(kSlash); return; }
    if (Down(kVkDecimal)) { Press(kPeriod); return; }

    // SHIFT and CTRL are in the list too; their latches were set above.
    for (const ScanRow& row : kScanRows) {
        const bool keypad = row.keypad && KeypadDigitDown(row.keypad);
        if (Down(row.key) || keypad)
            Press(row.pos);
    }
}

/// The positional map: keypad * and + add SHIFT to their key, every other mapped key is its
/// own position.
void ApplyPositionalKey(uint8_t vk, bool down)
{
    const auto apply = [down](KeyPos p) { down ? Press(p) : Release(p); };
    if (vk == kVkMultiply || vk == kVkAdd) {
        apply(kShift);
        apply(vk == kVkMultiply ? kColon : kEquals);
        return;
    }
    const PcKeyMapEntry& e = g_pcKeyMap[vk];
    if (e.column >= 8)
        return;
    if (down)
        g_keyboardMatrix[e.column] &= e.downMask;
    else
        g_keyboardMatrix[e.column] |= e.upMask;
}

}  // namespace

void ReleaseAllKeys() { std::memset(g_keyboardMatrix, 0xFF, 8); }

bool IsPcKeyDown(uint32_t virtualKey) { return virtualKey < 256 && Down(static_cast<uint8_t>(virtualKey)); }

namespace {

void ApplyPcKey(uint8_t vk, bool down)
{
    if (down) {
        if (!Down(vk))
            s_downSince[vk] = s_pcKeyFrame;
        s_keyState[vk] = kHeld | kPressedSinceLook;
        if (opt_pc_keyb)
            RebuildFromPcKeyboard();
        else
            ApplyPositionalKey(vk, true);
        return;
    }
    if (Down(vk))
        s_upSince[vk] = s_pcKeyFrame;
    s_keyState[vk] &= kPressedSinceLook;
    if (opt_pc_keyb) {
        ReleaseAllKeys();
        // The CTRL forms end with the key-up, whichever key goes up first.
        g_ctrlLatch = 0;
        return;
    }
    ApplyPositionalKey(vk, false);
}

/// Whether the event may reach the machine now: a key goes up only once it has been down for
/// kTapDownFrames, and down again only once it has been up for kTapUpFrames.
bool MayApply(uint8_t vk, bool down)
{
    if (down)
        return Down(vk) || s_pcKeyFrame - s_upSince[vk] >= kTapUpFrames;
    return !Down(vk) || s_pcKeyFrame - s_downSince[vk] >= kTapDownFrames;
}

void PcKeyEvent(uint32_t virtualKey, bool down)
{
    if (virtualKey >= 256)
        return;
    const uint8_t vk = static_cast<uint8_t>(virtualKey);
    if (s_pendingKeys.empty() && MayApply(vk, down)) {
        ApplyPcKey(vk, down);
        return;
    }
    // A machine that runs no frames (paused) lets nothing through: the oldest goes now.
    if (s_pendingKeys.size() >= kMaxPendingKeys) {
        ApplyPcKey(s_pendingKeys.front().key, s_pendingKeys.front().down);
        s_pendingKeys.pop_front();
    }
    s_pendingKeys.push_back({vk, down});
}

}  // namespace

void ForgetPcKeys()
{
    std::memset(s_keyState, 0, sizeof s_keyState);
    for (uint32_t& frame : s_upSince)
        frame = s_pcKeyFrame - kLongAgo;
    s_pendingKeys.clear();
}

void ReleasePcKeys()
{
    s_pendingKeys.clear();
    for (int vk = 0; vk < 256; ++vk)
        if (Down(static_cast<uint8_t>(vk)))
            ApplyPcKey(static_cast<uint8_t>(vk), false);
    ForgetPcKeys();
}

void PressPcKey(uint32_t virtualKey) { PcKeyEvent(virtualKey, true); }

void ReleasePcKey(uint32_t virtualKey) { PcKeyEvent(virtualKey, false); }

void AdvancePcKeys()
{
    ++s_pcKeyFrame;
    while (!s_pendingKeys.empty() && MayApply(s_pendingKeys.front().key, s_pendingKeys.front().down)) {
        const PendingKey k = s_pendingKeys.front();
        s_pendingKeys.pop_front();
        ApplyPcKey(k.key, k.down);
    }
}

void PressTypedChar(uint8_t ch)
{
    const CharKey& k = s_charKeys[ch];
    if (k.column >= 8) {
        ReleaseAllKeys();
        return;
    }
    if (k.shift)
        Press(kShift);
    Press({k.column, k.bit});
}

void StartTypedText(const std::string& text, bool turbo)
{
    g_typedText = text;
    g_typedTextRemaining = static_cast<uint32_t>(text.size());
    g_typedTextIndex = 0;
    g_typingFramesPerKey = 8;
    g_frameDivider = 2;
    s_typedReturn = false;
    s_framesWaitedForRom = 0;
    if (!g_typingActive)
        g_typingSavedSound = opt_snd_sound;
    opt_snd_sound = 0;
    g_typingActive = 1;
    g_turboMode = turbo ? 1 : 0;
}

void StopTypedText()
{
    if (!g_typingActive)
        return;
    g_typingActive = 0;
    g_turboMode = 0;
    opt_snd_sound = g_typingSavedSound;
    DiscardTypedText();
}

void DiscardTypedText()
{
    g_typedText.clear();
    g_typedTextRemaining = 0;
    g_typedTextIndex = 0;
    s_typedReturn = false;
    s_framesWaitedForRom = 0;
}

bool RomWaitsForKey()
{
    return PeekMemoryByte(rom::kLastKey) == 0 && PeekMemoryByte(rom::kKeyScanCount) == rom::kKeyScanIdle;
}

void TypeNextQueuedChar()
{
    if (g_typedTextRemaining == 0 || g_typedTextIndex >= g_typedText.size()) {
        g_typingActive = 0;
        g_turboMode = 0;
        opt_snd_sound = g_typingSavedSound;
        g_typedText.clear();
        return;
    }
    const uint8_t ch = static_cast<uint8_t>(g_typedText[g_typedTextIndex]);
    const bool isReturn = s_charKeys[ch].column == kReturn.column && s_charKeys[ch].bit == kReturn.bit;
    // After a RETURN the ROM may be busy for many frames (crunching the line, testing memory
    // after the start screen) and before one it may still be beeping at a line too long for
    // its editor: keys typed meanwhile are lost, so the RETURN and the key after it wait until
    // it waits for a key. Within a line the pace stays.
    const uint32_t waitFrames = s_typedReturn ? kTypingRomWaitFrames : isReturn ? kTypingBeepWaitFrames : 0;
    if (s_framesWaitedForRom < waitFrames && !RomWaitsForKey()) {
        s_framesWaitedForRom += g_typingFramesPerKey;   // tried again a key's cycle later
        return;
    }
    s_framesWaitedForRom = 0;
    s_typedReturn = isReturn;
    ++g_typedTextIndex;
    --g_typedTextRemaining;
    PressTypedChar(ch);
}
