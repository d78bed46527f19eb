// The breakpoint table: up to 256 addresses, each with an optional register condition and an
// Active choice, and the check the scheduler runs after every instruction while armed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t kMaxBreakpoints = 256;
constexpr uint32_t kBreakpointRegisterCount = 18;  // index 18: no name matched, reads 0

struct Breakpoint {
    uint32_t address = 0;
    std::string conditionText;     // upper case, whitespace removed, possibly empty
    uint8_t active = 0;            // the Active combo's index: 0 "YES", 1 "NO"
    uint32_t registerIndex = kBreakpointRegisterCount;
    uint32_t compareOp = 0;        // 1 '=', 2 '<', 3 '>'
    uint32_t value = 0;
    bool hasCondition = false;     // a value of 0 is a real condition (A=0)
};

extern Breakpoint g_breakpoints[kMaxBreakpoints];
extern uint32_t g_breakpointCount;
extern uint32_t g_breakOpensRegisterWindow;  // a hit opens View Registers instead of the debugger
extern uint32_t g_breakpointHitInRun;        // a hit met while a debugger window was open
extern uint8_t g_selectedBreakpoint;         // the row handed from the list to the Update dialog
extern const char* const g_breakpointRegisterNames[kBreakpointRegisterCount];

/// The value a condition compares: the register of that index in g_z80Regs (18 reads 0).
uint32_t ReadBreakpointRegister(uint32_t index);

/// Whitespace removed, letters upper case: the form conditions are stored in.
std::string NormaliseCondition(std::string_view text);

/// Parses a normalised condition into the record's register, operator and value.
void ParseBreakpointCondition(const std::string& text, Breakpoint& record);

/// Record n's condition holds (true without a condition).
bool TestBreakpointCondition(uint32_t n);

/// Some active record at `pc` has its condition holding. No gating by the armed flag.
bool BreakpointHitAt(uint16_t pc);

/// The highest address a breakpoint may take.
uint32_t BreakpointAddressLimit(bool adding);

/// The Add dialog's OK: 0, or the error code to show (7 table full, 0x5C bad address).
int AddBreakpoint(std::string_view addressText, std::string_view conditionText, uint8_t active);

/// The Update dialog's OK on record `index`: 0, or 0x5C (the record is unchanged).
int UpdateBreakpoint(uint32_t index, std::string_view addressText, std::string_view conditionText, uint8_t active);

/// Delete on the list's row; a row outside the table does nothing. An empty table disarms.
void DeleteBreakpoint(int row);

/// Empties the table (tests, and nothing else).
void ClearBreakpoints();

/// After each instruction while armed: a hit opens the debugger (or View Registers) unless a
/// debugger window is already open, in which case it only sets g_breakpointHitInRun.
void CheckBreakpoints();

/// Fills the machine's hook record with the debugger's entries.
void InitDebuggerHooks();

