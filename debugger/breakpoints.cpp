/*
 * Keeps the breakpoint table and decides whether the program counter has reached a record that
 * should stop the machine. Adding and updating share one path: the address text is parsed and
 * range-checked first, then FillRecord stores the normalised condition and its parsed form, so the
 * check itself compares numbers and parses no text. The records in use are the first
 * g_breakpointCount slots, without gaps. CheckBreakpoints is reached through the hook that
 * InitDebuggerHooks installs; BreakpointHitAt makes the same test for a given address without
 * opening a window or setting a flag.
 */
#include "debugger/breakpoints.h"

#include "base/host.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/debugger_state.h"
#include "debugger/number_parse.h"
#include "machine/cartridge.h"
#include "machine/machine_hooks.h"
#include "machine/memory.h"
#include "machine/scheduler.h"

Breakpoint g_breakpoints[kMaxBreakpoints];
uint32_t g_breakpointCount;
uint32_t g_breakOpensRegisterWindow;
uint32_t g_breakpointHitInRun;
uint8_t g_selectedBreakpoint;

// A name's position is its register index, so the order must match the switch in
// ReadBreakpointRegister. Entries 0 to 9 are the 8-bit registers, which the range test in
// ParseBreakpointCondition relies on.
const char* const g_breakpointRegisterNames[kBreakpointRegisterCount] = {
    "A", "B", "C", "D", "E", "F", "H", "L", "I", "R", "AF", "BC", "DE", "HL", "IX", "IY", "IR", "SP",
};

uint32_t ReadBreakpointRegister(uint32_t index)
{
    const Z80Registers& r = g_z80Regs;
    switch (index) {
    case 0: return r.AF.b.h;
    case 1: return r.BC.b.h;
    case 2: return r.BC.b.l;
    case 3: return r.DE.b.h;
    case 4: return r.DE.b.l;
    case 5: return r.AF.b.l;
    case 6: return r.HL.b.h;
    case 7: return r.HL.b.l;
    case 8: return r.I;
    case 9: return r.R;
    case 10: return r.AF.w;
    case 11: return r.BC.w;
    case 12: return r.DE.w;
    case 13: return r.HL.w;
    case 14: return r.IX.w;
    case 15: return r.IY.w;
    case 16: return static_cast<uint32_t>(r.I) << 8 | r.R;
    case 17: return r.SP;
    default: return 0;
    }
}

std::string NormaliseCondition(std::string_view text)
{
    std::string out = RemoveWhitespace(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Splits at the first '=', else the first '<', else the first '>': "HL>5" gives index 13, operator
// 3 and value 5. On an early return hasCondition stays false, so the record counts as
// unconditional whatever register and operator it still holds.
void ParseBreakpointCondition(const std::string& text, Breakpoint& record)
{
    record.value = 0;
    record.hasCondition = false;
    size_t at = text.find('=');
    uint32_t op = 1;
    if (at == std::string::npos) {
        at = text.find('<');
        op = 2;
    }
    if (at == std::string::npos) {
        at = text.find('>');
        op = 3;
    }
    if (at == std::string::npos)
        return;
    const std::string name = text.substr(0, at);
    uint32_t index = kBreakpointRegisterCount;
    for (uint32_t i = 0; i < kBreakpointRegisterCount; ++i)
        if (name == g_breakpointRegisterNames[i]) {
            index = i;
            break;
        }
    // With the operator as the last character, at + 1 equals the length, which substr accepts and
    // turns into an empty view.
    const uint32_t value = ParseAddressText(std::string_view(text).substr(at + 1));
    // 0x100 is accepted for HL but not for A. An unmatched name (index 18) is held only to the
    // 16-bit limit.
    if (value > 0xFFFF || (index <= 9 && value > 0xFF))
        return;
    record.registerIndex = index;
    record.compareOp = op;
    record.value = value;
    record.hasCondition = true;
}

bool TestBreakpointCondition(uint32_t n)
{
    const Breakpoint& b = g_breakpoints[n];
    if (!b.hasCondition)
        return true;
    // Values compare as unsigned numbers: 0xFF is greater than 0x7F.
    const uint32_t reg = ReadBreakpointRegister(b.registerIndex);
    switch (b.compareOp) {
    case 1: return reg == b.value;
    case 2: return reg < b.value;
    case 3: return reg > b.value;
    default: return false;
    }
}

bool BreakpointHitAt(uint16_t pc)
{
    for (uint32_t i = 0; i < g_breakpointCount; ++i) {
        const Breakpoint& b = g_breakpoints[i];
        if (b.address == pc && b.active == 0 && TestBreakpointCondition(i))
            return true;
    }
    return false;
}

uint32_t BreakpointAddressLimit(bool adding)
{
    if (g_cartridgeLoaded || (adding && opt_aquariusMX))
        return 0xFFFF;
    return ViewRamTop();
}

namespace {

bool ReadAddress(std::string_view text, size_t maxChars, bool adding, uint32_t& address)
{
    address = ParseAddressText(text.substr(0, maxChars));
    return address <= BreakpointAddressLimit(adding);
}

void FillRecord(Breakpoint& b, uint32_t address, std::string_view conditionText, uint8_t active)
{
    b.address = address;
    // The cut to 79 characters comes before whitespace is removed, so blanks count towards it.
    b.conditionText = NormaliseCondition(conditionText.substr(0, 79));
    ParseBreakpointCondition(b.conditionText, b);
    b.active = active ? 1 : 0;
}

}  // namespace

int AddBreakpoint(std::string_view addressText, std::string_view conditionText, uint8_t active)
{
    if (g_breakpointCount >= kMaxBreakpoints)
        return 7;
    uint32_t address;
    if (!ReadAddress(addressText, 6, true, address))
        return 0x5C;
    Breakpoint& b = g_breakpoints[g_breakpointCount];
    b = Breakpoint{};
    FillRecord(b, address, conditionText, active);
    ++g_breakpointCount;
    g_breakpointsArmed = 1;
    return 0;
}

int UpdateBreakpoint(uint32_t index, std::string_view addressText, std::string_view conditionText, uint8_t active)
{
    // An index outside the table also returns 0, with nothing written.
    if (index >= g_breakpointCount)
        return 0;
    uint32_t address;
    if (!ReadAddress(addressText, 79, false, address))
        return 0x5C;
    FillRecord(g_breakpoints[index], address, conditionText, active);
    return 0;
}

void DeleteBreakpoint(int row)
{
    if (g_breakpointCount == 0) {
        g_breakpointsArmed = 0;
        return;
    }
    if (row < 0 || static_cast<uint32_t>(row) >= g_breakpointCount)
        return;
    // Closes the gap so the used slots stay contiguous: with four records and row 1, records 2 and
    // 3 move to 1 and 2, and slot 3 is reset.
    for (uint32_t i = static_cast<uint32_t>(row); i + 1 < g_breakpointCount; ++i)
        g_breakpoints[i] = std::move(g_breakpoints[i + 1]);
    --g_breakpointCount;
    g_breakpoints[g_breakpointCount] = Breakpoint{};
}

void ClearBreakpoints()
{
    for (Breakpoint& b : g_breakpoints)
        b = Breakpoint{};
    g_breakpointCount = 0;
}

void CheckBreakpoints()
{
    // The PC is read afresh for every record and the count again after a hit: the user may
    // step, add or delete inside the window the hit opened.
    for (uint32_t i = 0; i < g_breakpointCount; ++i) {
        const Breakpoint& b = g_breakpoints[i];
        if (b.address != g_z80Regs.PC || b.active != 0 || !TestBreakpointCondition(i))
            continue;
        if (DebuggerWindowShown()) {
            g_breakpointHitInRun = 1;
            continue;
        }
        // b refers into the table, which may have changed by the time this returns, so it must not
        // be used after the call.
        OpenWindowOnBreakpoint();
    }
}

void InitDebuggerHooks() { g_machineHooks.checkBreakpoints = &CheckBreakpoints; }
