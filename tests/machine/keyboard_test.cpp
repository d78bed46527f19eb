/*
 * Presses PC keys, single typed characters and queued text, and compares the key matrix that
 * results with one built from column and bit pairs. The matrix is eight bytes, one a column, in
 * which a pressed key is a 0 bit, so 0xFF is a column with nothing down. Time passes only when a
 * test calls AdvancePcKeys, TypingFrame or RunFrame, and the order of events, snapshot and advance
 * decides which frame a key shows in. The matrix, the latches, the layout option and the typing
 * state are globals, so tests have to put them back to known values before they start.
 */
#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/host.h"
#include "base/options.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"
#include "machine/video.h"

namespace {

// A key by its place in the matrix: `column` picks the byte and `bit` the bit that goes to 0. {6,
// 5} down alone makes byte 6 0xDF.
struct Pos {
    int column, bit;
};

// The matrix with exactly these keys pressed.
std::vector<uint8_t> Matrix(std::initializer_list<Pos> pressed)
{
    // Starts from no keys and clears one bit for each entry, so keys in the same column add up:
    // {6, 5} and {6, 2} give 0xFF & 0xDF & 0xFB = 0xDB. An empty list gives eight bytes of 0xFF.
    std::vector<uint8_t> m(8, 0xFF);
    for (Pos p : pressed)
        m[p.column] &= static_cast<uint8_t>(~(1u << p.bit));
    return m;
}

// Copies the live bytes, so a snapshot kept from one frame does not change when later frames write
// the matrix.
std::vector<uint8_t> Current() { return std::vector<uint8_t>(g_keyboardMatrix, g_keyboardMatrix + 8); }

// Both modifiers share column 7 with ordinary keys, so SHIFT with the key at {7, 0} is a single
// byte, 0xEE.
constexpr Pos kShift{7, 4}, kCtrl{7, 5};

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReleaseAllKeys();
        ForgetPcKeys();
        // A latch left at 1 by an earlier test would change how the next test's keys are
        // translated.
        g_shiftLatch = g_ctrlLatch = 0;
        // 0 is the positional layout and 1 the PC Keyboard layout; tests of the second set it
        // themselves.
        opt_pc_keyb = 0;
    }
    void TearDown() override
    {
        // Tests outside this fixture share the option, so it goes back to the positional layout
        // here as well as in SetUp.
        opt_pc_keyb = 0;
        ForgetPcKeys();
    }
    /// The frames a key is held before its release, as long as the ROM needs to see it.
    static void Hold()
    {
        // Without these frames a ReleasePcKey straight after its PressPcKey would not show yet: a
        // tap's release is put off until the key has been down long enough. Tests that expect the
        // matrix to change at the key-up call this first.
        for (int i = 0; i < kTapDownFrames; ++i)
            AdvancePcKeys();
    }
};

// Checks the map's form for all 256 codes, then a few entries by value.
TEST_F(Keyboard, MapHasEveryListedKeyAndNothingElse)
{
    int mapped = 0;
    for (int vk = 0; vk < 256; ++vk) {
        EXPECT_EQ(g_pcKeyMap[vk].virtualKey, vk);
        // Column 0xFF marks a code with no key.
        if (g_pcKeyMap[vk].column != 0xFF) {
            ++mapped;
            // Together these two checks make the masks exact complements: upMask has just the
            // key's bits and downMask has the rest. For 'A' that is 0x20 and 0xDF, which is bit 5
            // of column 6.
            EXPECT_EQ(static_cast<uint8_t>(g_pcKeyMap[vk].downMask | g_pcKeyMap[vk].upMask), 0xFF);
            EXPECT_EQ(static_cast<uint8_t>(g_pcKeyMap[vk].downMask & g_pcKeyMap[vk].upMask), 0x00);
        } else {
            // An entry without a key has no 0 bit in its down mask, so it names no key to press.
            EXPECT_EQ(g_pcKeyMap[vk].downMask, 0xFF);
            EXPECT_EQ(g_pcKeyMap[vk].upMask, 0xFF);
        }
    }
    // The count has to change with the map whenever a key is added or taken out.
    EXPECT_EQ(mapped, 65);
    EXPECT_EQ(g_pcKeyMap[int('A')].column, 6);
    EXPECT_EQ(g_pcKeyMap[int('A')].upMask, 0x20);
    EXPECT_EQ(g_pcKeyMap[46].column, 0);   // Delete is the backspace key
    EXPECT_EQ(g_pcKeyMap[46].upMask, 0x02);
    EXPECT_EQ(g_pcKeyMap[96].column, 1);   // keypad 0
    EXPECT_EQ(g_pcKeyMap[96].upMask, 0x04);
}

// A and S are both in column 6, so letting go of A must set bit 5 alone: the byte goes from 0xDB
// to 0xFB, not back to 0xFF.
TEST_F(Keyboard, PositionalKeysAreIndependent)
{
    PressPcKey('A');
    PressPcKey('S');
    EXPECT_EQ(Current(), Matrix({{6, 5}, {6, 2}}));
    Hold();
    ReleasePcKey('A');
    EXPECT_EQ(Current(), Matrix({{6, 2}}));
    PressPcKey(' ');
    Hold();
    ReleasePcKey(' ');
    EXPECT_EQ(Current(), Matrix({{6, 2}}));
    PressPcKey(250);   // unmapped
    EXPECT_EQ(Current(), Matrix({{6, 2}}));
}

TEST_F(Keyboard, KeypadStarAndPlusAddShiftInBothLayouts)
{
    PressPcKey(106);
    EXPECT_EQ(Current(), Matrix({kShift, {0, 2}}));
    Hold();
    ReleasePcKey(106);
    // The SHIFT came from the keypad key and not from a Shift key, so it has to go up with that
    // key.
    EXPECT_EQ(Current(), Matrix({}));
    PressPcKey(107);
    EXPECT_EQ(Current(), Matrix({kShift, {0, 0}}));
    Hold();
    ReleasePcKey(107);

    opt_pc_keyb = 1;
    PressPcKey(106);
    EXPECT_EQ(Current(), Matrix({kShift, {0, 2}}));
}

struct PcCase {
    const char* name;
    // Order matters: a modifier comes before the key it is meant to change, as in {16, '6'}.
    std::vector<uint32_t> keys;   // pressed in this order, none released
    std::vector<Pos> result;
};

class PcKeyboardLayout : public Keyboard, public ::testing::WithParamInterface<PcCase> {};

// No frame passes between the key-downs or before the comparison, so a case shows the matrix as
// the last key-down leaves it.
TEST_P(PcKeyboardLayout, TranslatesBySymbol)
{
    opt_pc_keyb = 1;
    for (uint32_t vk : GetParam().keys)
        PressPcKey(vk);
    std::vector<uint8_t> expected(8, 0xFF);
    for (Pos p : GetParam().result)
        expected[p.column] &= static_cast<uint8_t>(~(1u << p.bit));
    EXPECT_EQ(Current(), expected);
}

// The layout goes by the symbol on the PC key, so SHIFT in the matrix can differ from Shift on the
// PC. Shift with 186 is a colon, which has its own unshifted key at {0, 2}, so SHIFT must be
// absent; 192 alone is an apostrophe, which needs SHIFT added. The case names become test names,
// so they must be unique and hold letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(
    Rules, PcKeyboardLayout,
    ::testing::Values(
        PcCase{"ShiftTwoIsNotTranslated", {16, '2'}, {kShift, {7, 0}}},
        PcCase{"ShiftSixIsCaret", {16, '6'}, {kShift, {1, 1}}},
        PcCase{"ShiftSevenIsAmpersand", {16, '7'}, {kShift, {4, 0}}},
        PcCase{"ShiftEightIsStar", {16, '8'}, {kShift, {0, 2}}},
        PcCase{"ShiftNineIsOpenParen", {16, '9'}, {kShift, {3, 0}}},
        PcCase{"ShiftZeroIsCloseParen", {16, '0'}, {kShift, {2, 0}}},
        PcCase{"PlainSix", {'6'}, {{4, 0}}},
        PcCase{"Semicolon", {186}, {{0, 4}}},
        PcCase{"ShiftSemicolonIsColonAlone", {16, 186}, {{0, 2}}},
        PcCase{"CtrlSemicolon", {17, 186}, {kCtrl, {0, 4}}},
        PcCase{"QuoteKeyIsApostrophe", {192}, {kShift, {3, 2}}},
        PcCase{"ShiftQuoteKeyIsAt", {16, 192}, {kShift, {0, 4}}},
        PcCase{"Hash", {222}, {kShift, {6, 0}}},
        PcCase{"ShiftHashKeyNothingMore", {16, 222}, {kShift}},
        PcCase{"Backslash", {220}, {kShift, {0, 1}}},
        PcCase{"Slash", {191}, {{1, 1}}},
        PcCase{"QuestionMark", {16, 191}, {kShift, {1, 2}}},
        PcCase{"KeypadMinus", {109}, {{1, 0}}},
        PcCase{"KeypadSlash", {111}, {{1, 1}}},
        PcCase{"KeypadPeriod", {110}, {{0, 5}}},
        PcCase{"KeypadPlus", {107}, {kShift, {0, 0}}},
        PcCase{"LetterScans", {'A'}, {{6, 5}}},
        PcCase{"QScans", {'Q'}, {{7, 3}}},
        PcCase{"KeypadDigitScans", {101}, {{5, 0}}},
        PcCase{"CtrlWithALetter", {17, 'W'}, {kCtrl, {7, 1}}},
        PcCase{"Return", {13}, {{0, 3}}},
        PcCase{"Space", {32}, {{6, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

/// Runs turns of key events, a frame after each, and gives the keys the machine saw during
/// each frame ("+A" down, "-A" up as pairs of code and down).
std::vector<std::vector<uint8_t>> SeenPerFrame(const std::vector<std::vector<std::pair<uint32_t, bool>>>& turns,
                                               size_t frames)
{
    // Entry N is what the machine sees during frame N: the turn's events go in first, then the
    // snapshot is taken, and only then does the frame pass. A snapshot after AdvancePcKeys would
    // show each delayed change a frame early.
    std::vector<std::vector<uint8_t>> seen;
    for (size_t frame = 0; frame < frames; ++frame) {
        // There may be more frames than turns; the extra ones have no events and show what is
        // still waiting to happen.
        if (frame < turns.size())
            for (const auto& [key, down] : turns[frame])
                down ? PressPcKey(key) : ReleasePcKey(key);
        seen.push_back(Current());
        AdvancePcKeys();
    }
    return seen;
}

// Runs with the PC Keyboard layout, where a new key-down takes the place of the key before it
// instead of joining it in the matrix.
TEST_F(Keyboard, PcKeyboardTypesOneAquariusKeyPerKeyDown)
{
    // 16 is Shift, 17 Ctrl, 186 the ;: key; the Aquarius keys seen during each frame.
    constexpr Pos kA{6, 5}, kS{6, 2}, kB{3, 5}, kW{7, 1}, kColon{0, 2}, kEight{3, 0}, kKeypadFive{5, 0};
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<uint32_t, bool>>> turns;
        std::vector<std::vector<Pos>> frames;
    };
    // In the second case A and S go down in turn 0, but A keeps frames 0 and 1 and S appears in
    // frame 2; A's key-up in turn 3 then changes nothing, as S is the key showing. In the case of
    // two PC keys on one Aquarius key, 8 and Shift+9 both use {3, 0}, so frames 2 and 3 are empty
    // and SHIFT waits with its key until frame 4.
    const Case cases[] = {
        {"a key-up lets go of its own key only",
         {{{'A', true}}, {}, {{'S', true}}, {{'A', false}}, {}, {{'S', false}}},
         {{kA}, {kA}, {kS}, {kS}, {kS}, {}}},
        {"the next key waits until the ROM can have taken the one before",
         {{{'A', true}, {'S', true}}, {}, {}, {{'A', false}}, {{'S', false}}},
         {{kA}, {kA}, {kS}, {kS}, {}}},
        {"a key held on while the next is typed does not come back",
         {{{'A', true}}, {}, {{'B', true}}, {}, {{'B', false}}, {}, {{'A', false}}},
         {{kA}, {kA}, {kB}, {kB}, {}, {}, {}}},
        {"the host's auto-repeat types nothing more",
         {{{'A', true}}, {}, {{'S', true}}, {{'A', true}}, {{'A', true}, {'S', true}}, {{'S', false}}},
         {{kA}, {kA}, {kS}, {kS}, {kS}, {}}},
        {"a key-up whose key-down went elsewhere lets go of nothing",
         {{{'A', true}}, {{'Q', false}}, {{16, false}, {186, false}}}, {{kA}, {kA}, {kA}}},
        {"Shift held across keys stays with each",
         {{{16, true}, {'A', true}}, {}, {{'S', true}}, {{'A', false}}, {}, {{'S', false}, {16, false}}},
         {{kShift, kA}, {kShift, kA}, {kShift, kS}, {kShift, kS}, {kShift, kS}, {}}},
        {"a shifted symbol keeps its SHIFT when Shift goes up first; the next key has its own",
         {{{16, true}, {'8', true}}, {{16, false}}, {{'A', true}}, {{'8', false}}, {}, {{'A', false}}},
         {{kShift, kColon}, {kShift, kColon}, {kA}, {kA}, {kA}, {}}},
        {"Shift let go in the turn of its key: the key keeps it",
         {{{16, true}, {'A', true}, {16, false}}, {}, {{'A', false}}}, {{kShift, kA}, {kShift, kA}, {}}},
        {"the colon of Shift+; has no SHIFT; a letter with Shift still held has",
         {{{16, true}, {186, true}}, {}, {{'A', true}}, {{186, false}, {16, false}}, {{'A', false}}},
         {{kColon}, {kColon}, {kShift, kA}, {kShift, kA}, {}}},
        {"CTRL stays with its keyword key; the next key has none",
         {{{17, true}, {'W', true}}, {{17, false}}, {{'A', true}}, {{'W', false}}, {}, {{'A', false}}},
         {{kCtrl, kW}, {kCtrl, kW}, {kA}, {kA}, {kA}, {}}},
        {"two PC keys on one Aquarius key: up for two frames between",
         {{{'8', true}}, {}, {{16, true}, {'9', true}}, {}, {{'8', false}}, {}, {{'9', false}, {16, false}}},
         {{kEight}, {kEight}, {}, {}, {kShift, kEight}, {kShift, kEight}, {}}},
        {"a held keypad digit gives way to the next key",
         {{{101, true}}, {}, {{'A', true}}, {{101, false}}}, {{kKeypadFive}, {kKeypadFive}, {kA}, {kA}}},
    };
    opt_pc_keyb = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case has to clear the keys and the CTRL
        // latch left by the one before.
        ReleaseAllKeys();
        ForgetPcKeys();
        g_ctrlLatch = 0;
        std::vector<std::vector<uint8_t>> expected;
        for (const auto& keys : c.frames) {
            std::vector<uint8_t> m(8, 0xFF);
            for (Pos p : keys)
                m[p.column] &= static_cast<uint8_t>(~(1u << p.bit));
            expected.push_back(m);
        }
        // The whole run is compared at once, so a failure prints the matrix of each frame and
        // shows where the timing slipped.
        EXPECT_EQ(SeenPerFrame(c.turns, c.frames.size()), expected);
    }
}

TEST_F(Keyboard, KeypadDigitTappedSinceTheLastLookCountsOnce)
{
    // Keypad 5 tapped while the positional layout was in force: the PC Keyboard layout's next
    // look still sees it, the one after does not.
    PressPcKey(101);
    // The tap is complete and the key is up again before the layout changes, so what the next
    // key-down finds is only the memory of it.
    Hold();
    ReleasePcKey(101);
    opt_pc_keyb = 1;
    PressPcKey('A');
    EXPECT_EQ(Current(), Matrix({{5, 0}, {6, 5}}));
    Hold();
    ReleasePcKey('A');
    // The same key cannot go down again at once; without these frames the second A would still be
    // waiting when the matrix is compared.
    for (int i = 0; i < kTapUpFrames; ++i)
        AdvancePcKeys();   // up long enough before it goes down again
    PressPcKey('A');
    EXPECT_EQ(Current(), Matrix({{6, 5}}));
    // The digit row's own key counts only while held.
    Hold();
    ReleasePcKey('A');
    opt_pc_keyb = 0;
    PressPcKey('5');
    Hold();
    ReleasePcKey('5');
    opt_pc_keyb = 1;
    PressPcKey('A');
    EXPECT_EQ(Current(), Matrix({{6, 5}}));
}

// A latch left set would turn the semicolon below into CTRL with {0, 4}, the result of the
// CtrlSemicolon case above.
TEST_F(Keyboard, CtrlLatchEndsWithTheKeyUp)
{
    opt_pc_keyb = 1;
    PressPcKey(17);
    EXPECT_EQ(g_ctrlLatch, 1);
    Hold();
    ReleasePcKey(17);
    EXPECT_EQ(g_ctrlLatch, 0);
    // Afterwards ';' is a plain semicolon again, not CTRL + ;.
    PressPcKey(186);
    EXPECT_EQ(Current(), Matrix({{0, 4}}));
}

struct CharCase {
    uint8_t ch;
    // Empty for a character that has no key, which must then press nothing.
    std::vector<Pos> keys;
};

class TypedChars : public Keyboard, public ::testing::WithParamInterface<CharCase> {};

TEST_P(TypedChars, PressTheirKeys)
{
    PressTypedChar(GetParam().ch);
    std::vector<uint8_t> expected(8, 0xFF);
    for (Pos p : GetParam().keys)
        expected[p.column] &= static_cast<uint8_t>(~(1u << p.bit));
    EXPECT_EQ(Current(), expected) << int(GetParam().ch);
}

// 13 and 135 both press the RETURN key at {0, 3}. Names are made from the character's number,
// since most of the punctuation here is not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedChars,
    ::testing::Values(CharCase{'A', {kShift, {6, 5}}}, CharCase{'a', {{6, 5}}}, CharCase{'[', {}},
                      CharCase{13, {{0, 3}}}, CharCase{135, {{0, 3}}}, CharCase{'\\', {kShift, {0, 1}}},
                      CharCase{'"', {kShift, {7, 0}}}, CharCase{'?', {kShift, {1, 2}}},
                      CharCase{'^', {kShift, {1, 1}}}, CharCase{' ', {{6, 4}}}, CharCase{'@', {kShift, {0, 4}}},
                      CharCase{'~', {}}, CharCase{200, {}}, CharCase{0, {}}),
    [](const auto& info) { return "Char" + std::to_string(info.param.ch); });

// The matrix must end up empty even though '{' has no key to put in place of A.
TEST_F(Keyboard, UnknownTypedCharReleasesHeldKeys)
{
    PressPcKey('A');
    PressTypedChar('{');
    EXPECT_EQ(Current(), Matrix({}));
}

// The frame work of the scheduler for typed text, frame by frame.
void TypingFrame()
{
    // g_frameDivider counts frames within one key's turn: the key goes down at 1 and up at
    // g_typingFramesPerKey, where the count is set to 0 so that the increment below makes it 1 for
    // the next frame. At eight frames a key, one pressed in frame 8 goes up in frame 15 and the
    // next goes down in frame 16.
    if (!g_typingActive)
        return;
    if (g_frameDivider == 1)
        TypeNextQueuedChar();
    if (g_frameDivider == g_typingFramesPerKey) {
        g_frameDivider = 0;
        ReleaseAllKeys();
    }
    ++g_frameDivider;
}

TEST_F(Keyboard, AutoLoadTextTypesOneKeyEveryEightFrames)
{
    opt_snd_sound = 1;
    g_turboMode = 1;
    // The ROM waits for a key throughout, so no RETURN waits for it.
    PokeMemoryByte(rom::kLastKey, 0);
    PokeMemoryByte(rom::kKeyScanCount, rom::kKeyScanIdle);
    StartTypedText("\rcload\r\r", false);
    // Sound is muted while text is typed, and the second argument, false here, turns turbo off
    // even though it was on.
    EXPECT_EQ(opt_snd_sound, 0u);
    EXPECT_EQ(g_turboMode, 0u);

    std::vector<int> pressFrames;
    uint8_t previous[8];
    // The frame limit keeps a text that never ends from hanging the test; eight keys at this pace
    // need about 64 frames.
    for (int frame = 1; frame <= 200 && g_typingActive; ++frame) {
        std::copy(g_keyboardMatrix, g_keyboardMatrix + 8, previous);
        TypingFrame();
        // A press is a change to a matrix with something down; a release also changes it but
        // leaves it empty. Because the keys go up in between, the two RETURNs at the end count
        // separately, in frames 56 and 64.
        if (!std::equal(previous, previous + 8, g_keyboardMatrix) && Current() != Matrix({}))
            pressFrames.push_back(frame);
    }
    ASSERT_EQ(pressFrames.size(), 8u);
    EXPECT_EQ(pressFrames[0], 8);   // after seven whole frames
    for (size_t i = 1; i < pressFrames.size(); ++i)
        EXPECT_EQ(pressFrames[i] - pressFrames[i - 1], 8);
    EXPECT_EQ(g_typingActive, 0u);
    EXPECT_EQ(opt_snd_sound, 1u);
}

TEST_F(Keyboard, StoppingEarlyRestoresTheUsersSound)
{
    opt_snd_sound = 1;
    StartTypedText("abc", true);
    StartTypedText("def", true);   // a second text must not save the muted setting
    EXPECT_EQ(g_turboMode, 1u);
    StopTypedText();
    EXPECT_EQ(g_typingActive, 0u);
    EXPECT_EQ(g_turboMode, 0u);
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_TRUE(g_typedText.empty());
}

TEST_F(Keyboard, TextDroppedUnderTheQueueEndsTheTyping)
{
    opt_snd_sound = 1;
    StartTypedText("abc", false);
    g_typedText.clear();   // dropped by a reset that left the count alone
    // Called directly, so the result does not depend on the frame count. With no text left it must
    // end the typing as a finished text does: sound back on and no key down.
    TypeNextQueuedChar();
    EXPECT_EQ(g_typingActive, 0u);
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_EQ(Current(), Matrix({}));
}

/// Sets the ROM's key-scan variables as a ROM that waits for a key (or one that is busy) leaves them.
void RomWaiting(bool waiting)
{
    PokeMemoryByte(rom::kLastKey, waiting ? 0 : 0x04);
    PokeMemoryByte(rom::kKeyScanCount, waiting ? rom::kKeyScanIdle : 6);
}

TEST_F(Keyboard, ReturnAndTheKeyAfterItWaitForTheRom)
{
    struct Case {
        const char* name;
        // Tells whether the ROM waits for a key in a given frame, counted from 1. The lambdas
        // below capture nothing, which is what lets them be plain function pointers.
        bool (*waiting)(int frame);
        std::vector<int> pressFrames;   // of a, b, RETURN, c, d
    };
    constexpr int kBeep = static_cast<int>(kTypingBeepWaitFrames), kRom = static_cast<int>(kTypingRomWaitFrames);
    // Only the RETURN and the key after it wait; a and b keep to frames 8 and 16 even when the ROM
    // is busy. A waiting key goes down on a later multiple of eight: with the ROM free from frame
    // 31 the RETURN comes in frame 32, and free from frame 75 the c comes in frame 80. When the
    // ROM never waits, each of the two goes ahead after its own limit, and d follows c by the
    // usual eight.
    const Case cases[] = {
        {"a ROM that waits throughout keeps the pace", [](int) { return true; }, {8, 16, 24, 32, 40}},
        {"busy before the RETURN (beeping)", [](int f) { return f > 30; }, {8, 16, 32, 40, 48}},
        {"busy after the RETURN (memory test)", [](int f) { return f <= 24 || f > 74; }, {8, 16, 24, 80, 88}},
        {"never waiting: typed on after the longest waits", [](int) { return false; },
         {8, 16, 24 + kBeep, 24 + kBeep + 8 + kRom, 24 + kBeep + 16 + kRom}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartTypedText("ab\rcd", true);
        std::vector<int> pressFrames;
        for (int frame = 1; frame <= 1000 && g_typingActive; ++frame) {
            // Set before TypingFrame, which is where the ROM's variables decide whether a key may
            // go.
            RomWaiting(c.waiting(frame));
            const uint32_t before = g_typedTextIndex;
            TypingFrame();
            // The index moves only when a character is taken from the text, so frames spent
            // waiting are not counted as presses.
            if (g_typedTextIndex != before)
                pressFrames.push_back(frame);
        }
        EXPECT_EQ(pressFrames, c.pressFrames);
        EXPECT_FALSE(g_typingActive);
    }
    StartTypedText("\r", true);   // a last RETURN ends the text without a wait after it
    RomWaiting(true);
    for (int frame = 1; frame <= 16; ++frame)
        TypingFrame();
    // The RETURN was typed in frame 8 while the ROM waited. From here the ROM looks busy, so a
    // wait after that last RETURN would leave typing active past the eight frames below.
    RomWaiting(false);
    for (int frame = 17; frame <= 17 + 8; ++frame)
        TypingFrame();
    EXPECT_FALSE(g_typingActive);
}

// Runs with the positional layout that SetUp chose. Taps quicker than a frame must neither vanish
// nor merge: each gets two frames of its own, in the order typed.
TEST_F(Keyboard, ShortTapsStayDownUntilTheRomCanHaveSeenThem)
{
    // Each turn's key events ("+A" down, "-A" up, 16 is SHIFT, 50 the 2 key), then a frame;
    // the keys the machine sees during each frame.
    constexpr Pos kA{6, 5}, kS{6, 2}, kTwo{7, 0};
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<uint32_t, bool>>> turns;
        std::vector<std::vector<Pos>> frames;
    };
    // In the last case S is tapped in turn 1 while A still has its second frame to run, so S shows
    // in frames 2 and 3. The empty frame at the end of each case checks that the last key does go
    // up.
    const Case cases[] = {
        {"a tap", {{{'A', true}, {'A', false}}}, {{kA}, {kA}, {}}},
        {"a key held longer goes up at once", {{{'A', true}}, {}, {}, {{'A', false}}}, {{kA}, {kA}, {kA}, {}, {}}},
        {"two taps in one turn, one after the other",
         {{{'A', true}, {'A', false}, {'S', true}, {'S', false}}}, {{kA}, {kA}, {kS}, {kS}, {}}},
        {"the same key twice: up for two frames between",
         {{{'A', true}, {'A', false}, {'A', true}, {'A', false}}}, {{kA}, {kA}, {}, {}, {kA}, {kA}, {}}},
        {"SHIFT held round a tap stays with it",
         {{{16, true}, {'2', true}, {'2', false}, {16, false}}}, {{kShift, kTwo}, {kShift, kTwo}, {}}},
        {"one tap a turn", {{{'A', true}, {'A', false}}, {{'S', true}, {'S', false}}},
         {{kA}, {kA}, {kS}, {kS}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseAllKeys();
        ForgetPcKeys();
        std::vector<std::vector<uint8_t>> seen, expected;
        for (size_t frame = 0; frame < c.frames.size(); ++frame) {
            if (frame < c.turns.size())
                for (const auto& [key, down] : c.turns[frame])
                    down ? PressPcKey(key) : ReleasePcKey(key);
            // Taken before the frame passes, as in SeenPerFrame, so entry N is what the machine
            // sees during frame N.
            seen.push_back(Current());
            AdvancePcKeys();
            std::vector<uint8_t> m(8, 0xFF);
            for (Pos p : c.frames[frame])
                m[p.column] &= static_cast<uint8_t>(~(1u << p.bit));
            expected.push_back(m);
        }
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(Keyboard, LosingTheKeyboardLetsGoOfPcKeysOnly)
{
    for (uint32_t layout : {0u, 1u}) {
        SCOPED_TRACE(layout);
        opt_pc_keyb = layout;
        ReleaseAllKeys();
        ForgetPcKeys();
        PressTypedChar('x');
        PressPcKey('A');
        ReleasePcKey('A');   // a tap: its release waits
        PressPcKey('S');     // behind it
        // Called with A's release still pending and S queued behind it. Both must count as up at
        // once, although the matrix may need some frames to follow.
        ReleasePcKeys();
        EXPECT_FALSE(IsPcKeyDown('A'));
        EXPECT_FALSE(IsPcKeyDown('S'));
        // Two taps of two frames each are over after four frames, so nothing of A or S may be left
        // by then.
        for (int i = 0; i < 4; ++i)
            AdvancePcKeys();
        // Each key-up lets go of its own key.
        EXPECT_EQ(Current(), Matrix({{5, 5}})) << "typed x stays";
    }
}

}  // namespace

namespace {

// Types through the real RunFrame instead of TypingFrame, which checks that the scheduler keeps
// the same pace. It has no fixture, so it sets the timing, the machine and the keyboard state
// itself.
TEST(TypedTextThroughRunFrame, FirstKeyAfterSevenFramesThenEveryEight)
{
    SetFrameTiming();
    BuildRasterTable();
    ResetMachine();   // the blank ROM runs NOPs
    ReleaseAllKeys();
    g_paused = 0;
    g_inactive = 0;
    opt_snd_sound = 1;
    StartTypedText("ab", true);   // turbo: frames run unpaced
    std::vector<int> pressFrames;
    for (int frame = 1; frame <= 40 && g_typingActive; ++frame) {
        RunFrame();
        // The a is in column 6 and the b in column 3. This adds each frame in which either is
        // down, not only the first, so front() is the one entry that gives the time of a press.
        if (g_keyboardMatrix[6] != 0xFF || g_keyboardMatrix[3] != 0xFF)
            pressFrames.push_back(frame);
    }
    EXPECT_EQ(g_typingActive, 0u);
    EXPECT_EQ(opt_snd_sound, 1u);
    // Turbo was on only for the text and must go off when the text ends by itself, as it does when
    // StopTypedText ends it.
    EXPECT_EQ(g_turboMode, 0u);
    ASSERT_GE(pressFrames.size(), 2u);
    EXPECT_EQ(pressFrames.front(), 8);
}

}  // namespace
