// Breakpoint conditions, the table's edits and the check after each instruction.
#include "debugger/debugger_fixture.h"

#include <functional>
#include <string>

namespace {

using dbgtest::DebuggerMachine;

// Fills the global breakpoint table through its edit calls, then sets PC and registers and looks
// at whether a record stops the machine. An edit returns 0 when accepted, 0x5C for a refused
// address and 7 for a full table. The first tests ask BreakpointHitAt directly; the later ones go
// through CheckBreakpoints or StepEmulation and count the windows, pauses and frames seen by the
// host.
struct ConditionCase {
    const char* typed;
    const char* stored;
    std::function<void()> registers;  // sets the machine so that...
    bool stops;                        // ...the breakpoint stops (or not)
};

class Conditions : public DebuggerMachine {};

TEST_F(Conditions, StoreAndTest)
{
    auto& r = g_z80Regs;
    // Stored text loses its spaces and turns to upper case. The range depends on the register: 256
    // is too large for A, so that condition drops away and the breakpoint stops at A = 7, while
    // HL=256 is really tested and fails at 255.
    const ConditionCase cases[] = {
        {"A=0", "A=0", [&] { r.AF.b.h = 0; }, true},
        {"A=0", "A=0", [&] { r.AF.b.h = 1; }, false},  // a value of 0 is a real condition
        {"HL<0", "HL<0", [&] { r.HL.w = 0; }, false},
        {"A=256", "A=256", [&] { r.AF.b.h = 7; }, true},  // out of range: no condition
        {"HL=256", "HL=256", [&] { r.HL.w = 256; }, true},
        {"HL=256", "HL=256", [&] { r.HL.w = 255; }, false},
        {"A<=5", "A<=5", [&] { r.AF.b.h = 5; }, false},  // name "A<" reads 0, never 5
        {"XY<5", "XY<5", [&] {}, true},                 // unknown name reads 0 < 5
        {"a = #1f", "A=#1F", [&] { r.AF.b.h = 0x1F; }, true},
        {"a = #1f", "A=#1F", [&] { r.AF.b.h = 0x1E; }, false},
        {"A=$1F", "A=$1F", [&] { r.AF.b.h = 0x1E; }, false},
        {"A=1F", "A=1F", [&] { r.AF.b.h = 0x55; }, true},  // no number: no condition
        {"HL", "HL", [&] {}, true},
        {"", "", [&] {}, true},
        {"SP<#7F00", "SP<#7F00", [&] { r.SP = 0x7EFF; }, true},
        {"SP<#7F00", "SP<#7F00", [&] { r.SP = 0x7F00; }, false},
        {"A>9", "A>9", [&] { r.AF.b.h = 10; }, true},
        {"A>9", "A>9", [&] { r.AF.b.h = 9; }, false},
        {"ir=#1234", "IR=#1234", [&] { r.I = 0x12; r.R = 0x34; }, true},
        {"R=#80", "R=#80", [&] { r.R = 0x80; }, true},
        {"F=#45", "F=#45", [&] { r.AF.b.l = 0x44; }, false},
        {"AF=#1245", "AF=#1245", [&] { r.AF.w = 0x1245; }, true},
        {"BC=#0102", "BC=#0102", [&] { r.BC.w = 0x0102; }, true},
        {"C=2", "C=2", [&] { r.BC.w = 0x0203; }, false},
        {"DE>#8000", "DE>#8000", [&] { r.DE.w = 0x8001; }, true},
        {"IX=#4000", "IX=#4000", [&] { r.IX.w = 0x4000; }, true},
        {"IY=#4000", "IY=#4000", [&] { r.IY.w = 0x4001; }, false},
        {"L=#34", "L=#34", [&] { r.HL.w = 0x1234; }, true},
        {"HL=#100000000", "HL=#100000000", [&] { r.HL.w = 0x1234; }, true},  // saturates, out of range
        {"HL=#10000", "HL=#10000", [&] { r.HL.w = 0; }, true},
    };
    for (const ConditionCase& c : cases) {
        // Each case looks at row 0, and a record left from an earlier case would also match
        // 0x0100.
        ClearBreakpoints();
        ASSERT_EQ(AddBreakpoint("#0100", c.typed, 0), 0);
        EXPECT_EQ(g_breakpoints[0].conditionText, c.stored);
        c.registers();
        g_z80Regs.PC = 0x0100;
        EXPECT_EQ(BreakpointHitAt(0x0100), c.stops) << c.typed;
        // The condition may hold here too, but the address alone rules out a stop.
        EXPECT_FALSE(BreakpointHitAt(0x0101));
    }
}

class Table : public DebuggerMachine {};

TEST_F(Table, AddChecksAddressAndCount)
{
    // The RAM top is the last accepted address: #3FFF passes and #4000 is refused.
    g_ramTop = 0x3FFF;
    EXPECT_EQ(AddBreakpoint("", "", 0), 0x5C);
    EXPECT_EQ(AddBreakpoint("#4000", "", 0), 0x5C);  // above the RAM top
    EXPECT_EQ(AddBreakpoint("12x", "", 0), 0x5C);
    EXPECT_EQ(g_breakpointCount, 0u);
    // A refused add must not arm the check; the first accepted one does.
    EXPECT_EQ(g_breakpointsArmed, 0u);
    EXPECT_EQ(AddBreakpoint("#3FFF", "", 0), 0);
    EXPECT_EQ(g_breakpointsArmed, 1u);
    // A loaded cartridge makes #E000 acceptable although it lies above the RAM top.
    g_cartridgeLoaded = 1;
    EXPECT_EQ(AddBreakpoint("#E000", "", 0), 0);
    g_cartridgeLoaded = 0;
    opt_aquariusMX = 1;  // Add takes the whole space with the Micro Expander, Update does not
    EXPECT_EQ(AddBreakpoint("#C000", "", 0), 0);
    EXPECT_EQ(UpdateBreakpoint(0, "#C001", "", 0), 0x5C);
    EXPECT_EQ(g_breakpoints[0].address, 0x3FFFu);
    opt_aquariusMX = 0;
    // Add reads six characters of the address.
    EXPECT_EQ(AddBreakpoint("0001234", "", 0), 0);
    // "0001234" is cut to "000123", which gives 123. New records go at the end, so the last row is
    // the one to look at.
    EXPECT_EQ(g_breakpoints[g_breakpointCount - 1].address, 123u);

    ClearBreakpoints();
    for (uint32_t i = 0; i < kMaxBreakpoints; ++i)
        ASSERT_EQ(AddBreakpoint(std::to_string(i), "", 0), 0);
    // The code 7 comes from the full table, not from address 5 being there already: duplicate
    // addresses are accepted while there is room.
    EXPECT_EQ(AddBreakpoint("5", "", 0), 7);
    EXPECT_EQ(g_breakpointCount, kMaxBreakpoints);
}

TEST_F(Table, EachRecordStandsOnItsOwn)
{
    // A first record that is off, or at address 0, no longer silences the table.
    ASSERT_EQ(AddBreakpoint("#0000", "", 1), 0);
    // The third argument is 1 for a record that is off, so only this second one can stop at
    // address 0.
    ASSERT_EQ(AddBreakpoint("#0000", "", 0), 0);
    ASSERT_EQ(AddBreakpoint("#0200", "A=1", 0), 0);
    EXPECT_TRUE(BreakpointHitAt(0x0000));
    g_z80Regs.AF.b.h = 1;
    EXPECT_TRUE(BreakpointHitAt(0x0200));
    g_z80Regs.AF.b.h = 2;
    EXPECT_FALSE(BreakpointHitAt(0x0200));
}

TEST_F(Table, DeleteAndUpdate)
{
    DeleteBreakpoint(-1);  // empty table: only disarms
    EXPECT_EQ(g_breakpointsArmed, 0u);
    ASSERT_EQ(AddBreakpoint("#10", "A=1", 0), 0);
    ASSERT_EQ(AddBreakpoint("#20", "", 1), 0);
    ASSERT_EQ(AddBreakpoint("#30", "B=2", 0), 0);
    DeleteBreakpoint(-1);  // no selection: nothing
    // Rows are 0 to 2 here, so 3 is just past the end and nothing is removed.
    DeleteBreakpoint(3);
    EXPECT_EQ(g_breakpointCount, 3u);
    // Later rows move down with their conditions, so #20 becomes row 0 and #30 row 1; the vacated
    // row 2 is cleared.
    DeleteBreakpoint(0);
    ASSERT_EQ(g_breakpointCount, 2u);
    EXPECT_EQ(g_breakpoints[0].address, 0x20u);
    EXPECT_EQ(g_breakpoints[1].address, 0x30u);
    EXPECT_EQ(g_breakpoints[1].conditionText, "B=2");
    EXPECT_EQ(g_breakpoints[2].address, 0u);

    EXPECT_EQ(UpdateBreakpoint(1, "#9999", "x", 0), 0x5C);  // above the RAM top: unchanged
    EXPECT_EQ(g_breakpoints[1].address, 0x30u);
    EXPECT_EQ(g_breakpoints[1].conditionText, "B=2");
    EXPECT_EQ(UpdateBreakpoint(1, "#40", " hl = 5 ", 1), 0);
    EXPECT_EQ(g_breakpoints[1].address, 0x40u);
    EXPECT_EQ(g_breakpoints[1].conditionText, "HL=5");
    // The field keeps the argument as passed, so 1 here means switched off, despite its name.
    EXPECT_EQ(g_breakpoints[1].active, 1);
    // The row held B=2 before, so the register index must be worked out again along with the text.
    EXPECT_EQ(g_breakpoints[1].registerIndex, 13u);
    // A result of 0 therefore does not prove that a record was changed.
    EXPECT_EQ(UpdateBreakpoint(5, "#40", "", 0), 0);  // no such row: nothing
    EXPECT_EQ(g_breakpointCount, 2u);
}

// ---- The check after each instruction -----------------------------------------------------

class Check : public DebuggerMachine {};

// Both records at 0x0100 match, and each opens its own window with its own pause, frame and
// resume; the one at 0x0101 adds nothing. The machine must be running again afterwards.
TEST_F(Check, TwoRecordsAtOneAddressOpenTwice)
{
    ASSERT_EQ(AddBreakpoint("#0100", "", 0), 0);
    ASSERT_EQ(AddBreakpoint("#0100", "A=0", 0), 0);
    ASSERT_EQ(AddBreakpoint("#0101", "", 0), 0);
    g_z80Regs.PC = 0x0100;
    g_z80Regs.AF.b.h = 0;
    CheckBreakpoints();
    EXPECT_EQ(host.debuggerWindows, 2);
    EXPECT_TRUE(host.pausedWhileShown);
    EXPECT_EQ(host.pauses, 2);
    EXPECT_EQ(host.resumes, 2);
    EXPECT_EQ(host.frames, 2);
    EXPECT_EQ(g_paused, 0u);
}

// PC matches both records, so silence can only come from the first being off and from A being 0
// where the second wants 9.
TEST_F(Check, InactiveAndConditionFalseStayQuiet)
{
    ASSERT_EQ(AddBreakpoint("#0100", "", 1), 0);
    ASSERT_EQ(AddBreakpoint("#0100", "A=9", 0), 0);
    g_z80Regs.PC = 0x0100;
    g_z80Regs.AF.b.h = 0;
    CheckBreakpoints();
    EXPECT_EQ(host.debuggerWindows, 0);
}

TEST_F(Check, HitWhileAWindowIsOpenOnlyFlags)
{
    ASSERT_EQ(AddBreakpoint("#0100", "", 0), 0);
    g_z80Regs.PC = 0x0100;
    for (uint32_t* flag : {&g_debuggerWindowOpen, &g_viewRegistersOpen}) {
        *flag = 1;
        // Cleared on each pass, so the second window's result cannot be left over from the first.
        g_breakpointHitInRun = 0;
        CheckBreakpoints();
        EXPECT_EQ(host.debuggerWindows, 0);
        EXPECT_EQ(g_breakpointHitInRun, 1u);
        *flag = 0;
    }
    // Both open flags are back to 0, so a window may open again, and this setting selects the
    // register window in place of the debugger.
    g_breakOpensRegisterWindow = 1;
    CheckBreakpoints();
    EXPECT_EQ(host.registerWindows, 1);
    EXPECT_EQ(host.debuggerWindows, 0);
}

TEST_F(Check, TheSchedulerChecksWhileArmed)
{
    // Three one-byte NOPs: two steps from 0 bring PC to the breakpoint at 2.
    Rom(0x0000, {0x00, 0x00, 0x00});
    ASSERT_EQ(AddBreakpoint("#0002", "", 0), 0);
    g_z80Regs.PC = 0;
    // Adding the record armed the check, so it is disarmed by hand; the record stays in the table
    // but is not looked at.
    g_breakpointsArmed = 0;
    StepEmulation();
    StepEmulation();
    EXPECT_EQ(host.debuggerWindows, 0);
    // Going back to 0 repeats the same two steps, leaving the armed flag as the only difference.
    g_z80Regs.PC = 0;
    g_breakpointsArmed = 1;
    StepEmulation();
    StepEmulation();
    EXPECT_EQ(host.debuggerWindows, 1);
}

}  // namespace
