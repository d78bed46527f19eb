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
// Which layout was in force when each held PC key went down: its key-up undoes that press.
bool s_pressedByPcLayout[256];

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
    {{7, 0}, '2', 98}, {{7, 1}, 'W', 0}, {{7, 2}, '1', 97}, {{7, 3}, 'Q', 0},
};

bool IsModifier(uint8_t vk) { return vk == kVkShift || vk == kVkControl; }

// The PC Keyboard layout types one Aquarius key per PC key-down, as a PC does: the key goes into
// the matrix with the SHIFT and CTRL its symbol needs there, decided when it went down, and
// stays until its own key-up or the next key-down. The ROM's scan takes only the first key it
// finds and takes a key again whenever the key it sees changes, so a key it has already taken
// must not stay beside the next one (the next may sit behind it in the scan order and never be
// seen, or the older comes back when the newer goes up), and the next must wait until it has
// been taken alone (kTapDownFrames).
struct PcKeyForm {
    bool mapped = false;          // a key of the layout (some of its forms press nothing)
    uint8_t keys[8] = {};         // matrix bits it presses, by column (set = pressed); SHIFT and CTRL apart
    bool shift = false, ctrl = false;
    bool clearsColumn7 = false;   // the colon alone: all of column 7 let go
    bool clearsShiftLatch = false;
    bool looksAtKeypad = false;   // the scan list was read, which consumes the keypad digits' taps
};

/// What PC key `vk` (not Shift or Ctrl) presses if it goes down now: the first rule of the
/// layout for that key, SHIFT and CTRL as the PC's own where the rule sets none.
PcKeyForm FormOf(uint8_t vk)
{
    PcKeyForm f;
    const bool shiftLatch = Down(kVkShift);
    const bool ctrlLatch = g_ctrlLatch || Down(kVkControl);
    f.shift = shiftLatch;
    f.ctrl = Down(kVkControl);
    f.mapped = true;
    const auto press = [&f](KeyPos p) { f.keys[p.column] |= static_cast<uint8_t>(1u << p.bit); };
    const auto shifted = [&f, &press](KeyPos p) {
        f.shift = true;
        press(p);
    };
    switch (vk) {
    case '6': if (shiftLatch) { shifted(kSlash); return f; } break;
    case '7': if (shiftLatch) { shifted(kSix); return f; } break;
    case '8': if (shiftLatch) { shifted(kColon); f.clearsShiftLatch = true; return f; } break;
    case '9': if (shiftLatch) { shifted(kEight); f.clearsShiftLatch = true; return f; } break;
    case '0': if (shiftLatch) { shifted(kNine); f.clearsShiftLatch = true; return f; } break;
    case 186:
        if (ctrlLatch) {
            f.ctrl = true;
            press(kSemicolon);
        } else if (shiftLatch) {
            f.shift = f.ctrl = false;
            f.clearsColumn7 = true;
            press(kColon);
        } else {
            press(kSemicolon);
        }
        return f;
    case 192:
        if (ctrlLatch) { f.ctrl = true; press(kColon); }
        else if (!shiftLatch) shifted(kSeven);
        else shifted(kSemicolon);
        return f;
    case 222: if (!shiftLatch) shifted(kThree); return f;   // with the latch set nothing more
    case 220: if (!shiftLatch) shifted(kBackslash); return f;
    case 191:
        if (!shiftLatch) press(kSlash);
        else shifted(kZero);
        return f;
    case kVkMultiply: shifted(kColon); return f;
    case kVkAdd: shifted(kEquals); return f;
    case kVkSubtract: press(kMinus); return f;
    case kVkDivide: press(kSlash); return f;
    case kVkDecimal: press(kPeriod); return f;
    default: break;
    }
    // The scan list: the key's own position, and a keypad digit tapped since the last look
    // (as the keys' asynchronous state reports it); a digit still held has been typed already.
    f.mapped = false;
    f.looksAtKeypad = true;
    for (const ScanRow& row : kScanRows) {
        if (row.key == vk || row.keypad == vk) {
            press(row.pos);
            f.mapped = true;
        } else if (row.keypad && s_keyState[row.keypad] == kPressedSinceLook) {
            press(row.pos);
        }
    }
    return f;
}

// The key of the PC Keyboard layout now in the matrix, and what it pressed.
bool s_liveKeyDown = false;
uint8_t s_liveKey = 0;
PcKeyForm s_liveForm;
// The frame the layout last let go of each matrix position.
uint32_t s_positionUpSince[8][6];

void SetModifiers(bool shift, bool ctrl)
{
    shift ? Press(kShift) : Release(kShift);
    ctrl ? Press(kCtrl) : Release(kCtrl);
}

/// SHIFT and CTRL with no key of the layout in the matrix: the PC's own.
void ModifiersFromPc() { SetModifiers(Down(kVkShift), Down(kVkControl)); }

void LetGoOfLiveKey()
{
    if (!s_liveKeyDown)
        return;
    for (uint8_t column = 0; column < 8; ++column)
        for (uint8_t bit = 0; bit < 6; ++bit)
            if (s_liveForm.keys[column] & (1u << bit)) {
                Release({column, bit});
                s_positionUpSince[column][bit] = s_pcKeyFrame;
            }
    s_liveKeyDown = false;
}

bool SharesAKey(const PcKeyForm& a, const PcKeyForm& b)
{
    for (int column = 0; column < 8; ++column)
        if (a.keys[column] & b.keys[column])
            return true;
    return false;
}

void PcLayoutKeyDown(uint8_t vk)
{
    g_shiftLatch = Down(kVkShift) ? 1 : 0;
    if (Down(kVkControl))
        g_ctrlLatch = 1;
    if (IsModifier(vk)) {
        if (!s_liveKeyDown)
            ModifiersFromPc();
        return;
    }
    const PcKeyForm f = FormOf(vk);
    if (!f.mapped)
        return;
    if (f.clearsShiftLatch)
        g_shiftLatch = 0;
    if (f.looksAtKeypad)
        for (const ScanRow& row : kScanRows)
            if (row.keypad)
                s_keyState[row.keypad] &= static_cast<uint8_t>(~kPressedSinceLook);
    LetGoOfLiveKey();
    for (uint8_t column = 0; column < 8; ++column)
        for (uint8_t bit = 0; bit < 6; ++bit)
            if (f.keys[column] & (1u << bit))
                Press({column, bit});
    if (f.clearsColumn7)
        g_keyboardMatrix[7] = 0xFF;
    SetModifiers(f.shift, f.ctrl);
    s_liveKeyDown = true;
    s_liveKey = vk;
    s_liveForm = f;
}

void PcLayoutKeyUp(uint8_t vk)
{
    // The CTRL forms end with the key-up, whichever key goes up first.
    g_ctrlLatch = 0;
    if (s_liveKeyDown && vk == s_liveKey) {
        LetGoOfLiveKey();
        ModifiersFromPc();
    } else if (IsModifier(vk) && !s_liveKeyDown) {
        ModifiersFromPc();
    }
}

/// Whether a key-down of the PC Keyboard layout may go into the matrix now: the ROM has taken
/// the key before it, and a position it shares with that key has been up long enough for the
/// ROM to take it again. Lets go of the key before it to make way for one on the same position.
bool PcLayoutMayPress(uint8_t vk)
{
    if (IsModifier(vk))
        return true;
    const PcKeyForm f = FormOf(vk);
    if (!f.mapped)
        return true;
    if (s_liveKeyDown) {
        if (s_pcKeyFrame - s_downSince[s_liveKey] < kTapDownFrames)
            return false;
        if (SharesAKey(f, s_liveForm))
            LetGoOfLiveKey();
    }
    for (int column = 0; column < 8; ++column)
        for (int bit = 0; bit < 6; ++bit)
            if ((f.keys[column] & (1u << bit)) && s_pcKeyFrame - s_positionUpSince[column][bit] < kTapUpFrames)
                return false;
    return true;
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
        // The host's auto-repeat: the Aquarius takes a held key once.
        if (Down(vk))
            return;
        s_downSince[vk] = s_pcKeyFrame;
        s_keyState[vk] = kHeld | kPressedSinceLook;
        s_pressedByPcLayout[vk] = opt_pc_keyb != 0;
        if (opt_pc_keyb)
            PcLayoutKeyDown(vk);
        else
            ApplyPositionalKey(vk, true);
        return;
    }
    // A key-up whose key-down went elsewhere (the window got the keyboard meanwhile) has
    // nothing to let go of.
    if (!Down(vk))
        return;
    s_upSince[vk] = s_pcKeyFrame;
    s_keyState[vk] &= kPressedSinceLook;
    if (s_pressedByPcLayout[vk])
        PcLayoutKeyUp(vk);
    else
        ApplyPositionalKey(vk, false);
}

/// Whether the event may reach the machine now: a key goes up only once it has been down for
/// kTapDownFrames, and down again only once it has been up for kTapUpFrames; in the PC Keyboard
/// layout a key goes down only once the ROM can have taken the key before it.
bool MayApply(uint8_t vk, bool down)
{
    if (!down)
        return !Down(vk) || s_pcKeyFrame - s_downSince[vk] >= kTapDownFrames;
    if (Down(vk))
        return true;
    if (s_pcKeyFrame - s_upSince[vk] < kTapUpFrames)
        return false;
    return !opt_pc_keyb || PcLayoutMayPress(vk);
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
    for (auto& column : s_positionUpSince)
        for (uint32_t& frame : column)
            frame = s_pcKeyFrame - kLongAgo;
    s_liveKeyDown = false;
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
