// Fast typing against the real firmware (skipped without the ROM images): PC key-downs and
// key-ups that overlap, fed frame by frame as a typist's fingers give them, must leave every
// character on BASIC's line exactly once, in both layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "machine/restart.h"
#include "machine/rom_facts.h"
#include "machine_fixture.h"
#include "support/real_roms.h"

namespace {

constexpr uint32_t kVkShift = 16, kVkCtrl = 17;

// A stroke: a key with the modifiers held round it. Text bytes from 0x80 stand for CTRL with
// the key whose code is the byte's low seven bits (the Aquarius's keyword keys).
struct Stroke {
    std::vector<uint32_t> mods;
    uint32_t key = 0;
};

/// The key a character is on in the positional layout, from the Aquarius's own legend: its
/// matrix position's PC key, with Shift for the second character of the cell.
Stroke PositionalStroke(char c)
{
    struct Cell {
        char plain, shifted;
        uint32_t key;
    };
    static const Cell cells[] = {
        {'=', '+', 187}, {0, '\\', 8}, {':', '*', 192}, {';', '@', 186}, {'.', '>', 190}, {'-', '_', 189},
        {'/', '^', 219}, {'0', '?', '0'}, {',', '<', 188}, {'9', ')', '9'}, {'8', '(', '8'}, {'7', '\'', '7'},
        {'6', '&', '6'}, {'5', '%', '5'}, {'4', '$', '4'}, {'3', '#', '3'}, {'2', '"', '2'}, {'1', '!', '1'},
        {' ', 0, 32}, {'\r', 0, 13},
    };
    if (c >= 'a' && c <= 'z')
        return {{}, static_cast<uint32_t>(c - 'a' + 'A')};
    if (c >= 'A' && c <= 'Z')
        return {{kVkShift}, static_cast<uint32_t>(c)};
    for (const Cell& cell : cells) {
        if (c == cell.plain)
            return {{}, cell.key};
        if (c == cell.shifted)
            return {{kVkShift}, cell.key};
    }
    ADD_FAILURE() << "no positional key for " << c;
    return {};
}

/// The key a character is on in the PC Keyboard layout: its PC key (a UK keyboard's, whose
/// symbols the layout translates), with Shift where the PC needs it.
Stroke PcStroke(char c)
{
    static const std::map<char, Stroke> symbols = {
        {'=', {{}, 187}}, {'-', {{}, 189}}, {',', {{}, 188}}, {'.', {{}, 190}}, {';', {{}, 186}},
        {'/', {{}, 191}}, {'\'', {{}, 192}}, {'#', {{}, 222}}, {'\\', {{}, 220}}, {' ', {{}, 32}},
        {'\r', {{}, 13}}, {'!', {{kVkShift}, '1'}}, {'"', {{kVkShift}, '2'}}, {'$', {{kVkShift}, '4'}},
        {'%', {{kVkShift}, '5'}}, {'^', {{kVkShift}, '6'}}, {'&', {{kVkShift}, '7'}}, {'*', {{kVkShift}, '8'}},
        {'(', {{kVkShift}, '9'}}, {')', {{kVkShift}, '0'}}, {'+', {{kVkShift}, 187}}, {'_', {{kVkShift}, 189}},
        {'<', {{kVkShift}, 188}}, {'>', {{kVkShift}, 190}}, {':', {{kVkShift}, 186}}, {'@', {{kVkShift}, 192}},
        {'?', {{kVkShift}, 191}},
    };
    if (c >= 'a' && c <= 'z')
        return {{}, static_cast<uint32_t>(c - 'a' + 'A')};
    if (c >= 'A' && c <= 'Z')
        return {{kVkShift}, static_cast<uint32_t>(c)};
    if (c >= '0' && c <= '9')
        return {{}, static_cast<uint32_t>(c)};
    if (const auto it = symbols.find(c); it != symbols.end())
        return it->second;
    ADD_FAILURE() << "no PC key for " << c;
    return {};
}

Stroke StrokeFor(uint8_t c, uint32_t layout)
{
    if (c >= 0x80)
        return {{kVkCtrl}, static_cast<uint32_t>(c & 0x7F)};
    return layout ? PcStroke(static_cast<char>(c)) : PositionalStroke(static_cast<char>(c));
}

// When a stroke lets go of its modifiers.
enum class ModUp {
    WithKey,         // at its key-up, or just before the next stroke's key-down if that comes first
                     // and wants other modifiers; held on across strokes that want the same
    FrameAfterDown,  // one frame after its key went down
    SameTurn,        // in the same turn as its key-down, just after it
};

struct Burst {
    const char* name;
    std::string keys;    // typed, with CTRL keys as bytes from 0x80
    std::string shows;   // what BASIC's line must read
    int hold;            // frames each key is down
    int gap;             // frames from one key-down to the next
    // The positional layout is the Aquarius's own keyboard: there a key that is never down
    // alone behind one the ROM's scan finds first, or whose SHIFT goes up before the scan gets
    // to it, is lost as on the machine; only bursts that leave each key alone for a while and
    // hold Shift with its key are for both layouts.
    bool positionalToo = false;
    ModUp modUp = ModUp::WithKey;
    int repeatAfter = 0;      // the host repeats the key-down every frame from this many frames on; 0 none
    std::vector<int> holds;   // per key, where not `hold` (0: `hold`)
};

void PrintTo(const Burst& b, std::ostream* os) { *os << b.name; }

struct Event {
    int frame;
    int order;   // within a frame
    uint32_t key;
    bool down;
};

std::vector<Event> Events(const Burst& b, uint32_t layout)
{
    std::vector<Event> events;
    int order = 0;
    const auto add = [&](int frame, uint32_t key, bool down) { events.push_back({frame, order++, key, down}); };
    std::vector<uint32_t> heldMods;
    std::vector<Stroke> strokes;
    for (char c : b.keys)
        strokes.push_back(StrokeFor(static_cast<uint8_t>(c), layout));
    // Modifier key-ups wait in a list until their frame comes; each stroke's events go in at
    // its frame, so an event list sorted by (frame, order) keeps the turn's order.
    std::vector<std::pair<int, uint32_t>> modUps;   // frame, key
    for (size_t i = 0; i < strokes.size(); ++i) {
        const int t = static_cast<int>(i) * b.gap;
        const Stroke& s = strokes[i];
        // Modifiers this stroke does not want go up first, as a typist lets go of Shift before
        // the next key.
        for (auto it = heldMods.begin(); it != heldMods.end();) {
            if (std::find(s.mods.begin(), s.mods.end(), *it) == s.mods.end()) {
                add(t, *it, false);
                modUps.erase(std::remove_if(modUps.begin(), modUps.end(), [&](auto& u) { return u.second == *it; }),
                             modUps.end());
                it = heldMods.erase(it);
            } else {
                ++it;
            }
        }
        for (uint32_t m : s.mods)
            if (std::find(heldMods.begin(), heldMods.end(), m) == heldMods.end()) {
                add(t, m, true);
                heldMods.push_back(m);
            }
        add(t, s.key, true);
        if (b.repeatAfter)
            for (int r = b.repeatAfter; r < (i < b.holds.size() && b.holds[i] ? b.holds[i] : b.hold); ++r)
                add(t + r, s.key, true);
        const int hold = i < b.holds.size() && b.holds[i] ? b.holds[i] : b.hold;
        add(t + hold, s.key, false);
        for (uint32_t m : s.mods) {
            if (b.modUp == ModUp::SameTurn) {
                add(t, m, false);
                heldMods.erase(std::find(heldMods.begin(), heldMods.end(), m));
            } else if (b.modUp == ModUp::FrameAfterDown) {
                add(t + 1, m, false);
                heldMods.erase(std::find(heldMods.begin(), heldMods.end(), m));
            }
        }
        // WithKey: up at the key-up unless the next stroke wants it (then it stays) or comes
        // first (then it went up above).
        if (b.modUp == ModUp::WithKey) {
            const Stroke* next = i + 1 < strokes.size() ? &strokes[i + 1] : nullptr;
            for (uint32_t m : s.mods) {
                const bool nextWants = next && std::find(next->mods.begin(), next->mods.end(), m) != next->mods.end();
                const bool nextFirst = next && b.gap <= b.hold;
                if (!nextWants && !nextFirst) {
                    add(t + b.hold, m, false);
                    heldMods.erase(std::find(heldMods.begin(), heldMods.end(), m));
                }
            }
        }
    }
    const int end = static_cast<int>(strokes.size()) * b.gap + b.hold;
    for (uint32_t m : heldMods)
        add(end, m, false);
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& c) { return a.frame != c.frame ? a.frame < c.frame : a.order < c.order; });
    return events;
}

class KeyOverlap : public MachineFixture, public ::testing::WithParamInterface<Burst> {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        opt_pc_keyb = 0;
        ForgetPcKeys();
    }
    void TearDown() override
    {
        opt_pc_keyb = 0;
        ForgetPcKeys();
        MachineFixture::TearDown();
    }
    /// Starts the machine on the real ROMs and goes past the start screen to BASIC's prompt.
    bool Boot(uint8_t model)
    {
        if (const std::string missing = MissingRealRom({rom::kSystemRomS2, rom::kCharRom, rom::kExtBasicRom});
            !missing.empty()) {
            skipped = missing;
            return false;
        }
        opt_current_rom_dir = kRealRomDir;
        aquarius_rom = rom::kSystemRomS2;
        opt_model = model;
        EXPECT_EQ(LoadRoms(), 0);
        ResetMachine();
        g_ramTop = RamTopForModelType(opt_model_type);
        ReleaseAllKeys();
        ForgetPcKeys();
        Frames(150);
        StartTypedText("\r", true);
        for (int guard = 0; g_typingActive && guard < 1000; ++guard)
            RunFrame();
        g_turboMode = 1;
        Frames(150);
        return true;
    }
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            RunFrame();
    }
    /// The text of the cursor's row, from its second column, without the cursor and the spaces
    /// after the last character.
    static std::string CursorLine()
    {
        const uint16_t cursor = static_cast<uint16_t>(PeekMemoryByte(0x3801) | (PeekMemoryByte(0x3802) << 8));
        const uint16_t row = static_cast<uint16_t>(0x3000 + (cursor - 0x3000) / 40 * 40);
        std::string line;
        for (uint16_t a = row + 1; a < row + 40; ++a)
            line += a == cursor ? ' ' : static_cast<char>(PeekMemoryByte(a));
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }
    std::string skipped;
};

TEST_P(KeyOverlap, EveryCharacterArrivesOnce)
{
    const Burst& b = GetParam();
    struct Machine {
        const char* name;
        uint8_t model, timing;
    };
    // The Aquarius II scans slowest (its extension ROM hooks each scan), NTSC has the shortest frames.
    const Machine machines[] = {{"Aquarius I, PAL", 0, 1}, {"Aquarius II, PAL", 1, 1}, {"Aquarius II, NTSC", 1, 2}};
    for (const Machine& m : machines) {
        for (uint32_t layout : {1u, 0u}) {
            if (!layout && !b.positionalToo)
                continue;
            const std::string where = std::string(m.name) + (layout ? ", PC Keyboard layout" : ", positional layout");
            SCOPED_TRACE(where);
            opt_timing_type = m.timing;
            SetFrameTiming();
            BuildRasterTable();
            if (!Boot(m.model))
                GTEST_SKIP() << "missing " << skipped;
            opt_pc_keyb = layout;
            const std::vector<Event> events = Events(b, layout);
            size_t next = 0;
            for (int frame = 0; next < events.size(); ++frame) {
                for (; next < events.size() && events[next].frame == frame; ++next)
                    events[next].down ? PressPcKey(events[next].key) : ReleasePcKey(events[next].key);
                RunFrame();
            }
            Frames(60);
            EXPECT_EQ(CursorLine(), b.shows) << where;
            EXPECT_EQ(std::vector<uint8_t>(g_keyboardMatrix, g_keyboardMatrix + 8), std::vector<uint8_t>(8, 0xFF))
                << "every key let go";
        }
    }
}

const std::string kAlphabet = "rem abcdefghijklmnopqrstuvwxyz";
const std::string kShifts = "a*b(c)d?e:fGhI";

INSTANTIATE_TEST_SUITE_P(
    Bursts, KeyOverlap,
    ::testing::Values(
        // Each key held 7 frames, the next pressed 5 frames after the one before.
        Burst{"Letters", kAlphabet, kAlphabet, 7, 5, true},
        Burst{"Digits", "print 1234567890", "print 1234567890", 7, 5, true},
        Burst{"ShiftedLetters", "PRINT aBcDeF", "PRINT aBcDeF", 7, 5, true},
        Burst{"ShiftedSymbols", "?\"*()+$%!<>a:b@c", "?\"*()+$%!<>a:b@c", 7, 5, true},
        Burst{"ShiftHeldAcrossKeys", "ABC*()DEF:ghi", "ABC*()DEF:ghi", 7, 5, true},
        Burst{"CtrlKeywords", "\xD7" "a\xB5" "b\xC5" "c", "REMaGOTObDIMc", 7, 5, true},
        Burst{"HostRepeatsTheKeyDown", kAlphabet, kAlphabet, 7, 5, true, ModUp::WithKey, 2},
        // Tighter: no key is ever down alone.
        Burst{"HeldFourNextAfterTwo", kAlphabet, kAlphabet, 4, 2},
        Burst{"ThreeHeldAtOnce", kAlphabet, kAlphabet, 7, 3},
        Burst{"OneFrameApart", kAlphabet, kAlphabet, 3, 1},
        Burst{"EveryKeyDownInOneTurn", "print", "print", 3, 0},
        Burst{"ShiftedSymbolsTight", kShifts, kShifts, 4, 2},
        Burst{"CtrlKeywordsTight", "\xD7" "a\xB5" "b\xC5" "c", "REMaGOTObDIMc", 4, 2},
        Burst{"RepeatsWithThreeHeld", kAlphabet, kAlphabet, 7, 3, false, ModUp::WithKey, 1},
        // Shift let go before its key.
        Burst{"ShiftUpAFrameAfterItsKey", kShifts, kShifts, 7, 5, false, ModUp::FrameAfterDown},
        Burst{"ShiftUpInTheTurnOfItsKey", kShifts, kShifts, 7, 5, false, ModUp::SameTurn},
        // Two PC keys on one Aquarius key, one after the other.
        Burst{"SameAquariusKeyBackToBack", "8()9?0:*;@7'", "8()9?0:*;@7'", 7, 5},
        // A key held on while the next ones are typed.
        Burst{"KeyHeldOnBehindTheNext", "a bc", "a bc", 7, 5, false, ModUp::WithKey, 0, {0, 25}},
        // Taps of one key, up a frame before it goes down again, with Shift held across.
        Burst{"SameKeyAgainWithShiftHeld", "AAaaBBbb", "AAaaBBbb", 2, 3, true},
        Burst{"KeyHeldOnBeforeTheNext", "bad", "bad", 7, 5, false, ModUp::WithKey, 0, {25}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
