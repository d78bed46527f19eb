// The BASIC debugger's model: the stored program decoded into 38-character rows, the simple
// variables with their values, the variant of BASIC in the machine, the BASIC breakpoint list
// and the line step (F9) and continue (F7). The break test itself runs in StepEmulation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kBasicRowChars = 38;
constexpr uint32_t kBasicPaneRows = 30;
constexpr uint32_t kBasicBreakpointMax = 256;

struct BasicListingLine {
    std::string text;     // at most 38 characters
    uint32_t lineNumber;  // the BASIC line the row belongs to
    uint32_t length;
};

struct BasicVariable {
    uint32_t kind;        // 1 number, 2 string
    char name[3];         // two characters and a 0; the second may be 0
    double value;         // numbers
    uint32_t length;      // strings
    std::string text;     // strings
};

struct BasicBreakpoint {
    uint32_t line;
    uint8_t active;       // 0 YES, 1 NO
};

extern std::vector<BasicListingLine> g_basicListing;
extern uint32_t g_basicListingRows;
extern uint32_t g_basicPaneLastRow;
extern uint32_t g_basicListingTopRow;
extern uint32_t g_basicFollowLine;
extern std::vector<BasicVariable> g_basicVariables;
extern uint32_t g_basicVariablesTopRow;
extern uint32_t g_basicVariablesLastRow;
extern uint32_t g_basicVariant;           // 0 Aquarius BASIC, 1 MX BASIC, 2 Extended BASIC
extern BasicBreakpoint g_basicBreakpoints[kBasicBreakpointMax];
extern uint32_t g_basicBreakpointCount;

/// "Aquarius BASIC", "MX BASIC" or "Extended BASIC".
const char* BasicVariantName();
/// MX BASIC when 0xE254 holds "MX ", Extended BASIC when 0xC0E6 holds "Ext" (which wins).
void DetectBasicVariant();

/// Rebuilds the listing from TXTTAB.
void BuildBasicListing();
/// Rebuilds the listing when the stored program is no longer the one it was built from (a
/// line typed, edited or deleted, a program loaded); true when it did.
bool RebuildBasicListingIfChanged();
/// Decodes the stored line at `cursor` and appends its rows; false at the end of the program
/// (a zero link, or memory ending before a sound line does).
bool DecodeBasicLine(uint32_t& cursor);
/// Re-reads the simple variables between VARTAB and ARYTAB.
void DecodeBasicVariables();
/// The value of a 4-byte BASIC number: mantissa low, middle, high (sign in bit 7), exponent.
double BasicFloatValue(const uint8_t bytes[4]);
/// "A = 10", "A$ = TEXT".
std::string BasicVariableText(const BasicVariable& v);

/// The first listing row shown: the current line's first row with Follow Current Line on (the
/// last row when no row belongs to it), else g_basicListingTopRow.
uint32_t BasicListingFirstRow();
/// Whether a row belongs to a line that stops the program, and to the current line.
bool BasicRowIsBreak(const BasicListingLine& row);
bool BasicRowIsCurrent(const BasicListingLine& row);

/// Moves a pane's first row, kept within 0..its last row.
void MoveBasicListing(int64_t delta);
void SetBasicListingTop(int64_t row);
void MoveBasicVariables(int64_t delta);
void SetBasicVariablesTop(int64_t row);

/// The BASIC breakpoint list. Each active record stops the program at its line.
/// Add returns 0, or 0x07 when the table is full (then nothing changes).
int AddBasicBreakpoint(uint32_t line, uint8_t active);
void UpdateBasicBreakpoint(uint32_t row, uint32_t line, uint8_t active);
void DeleteBasicBreakpoint(uint32_t row);
void ClearBasicBreakpoints();

/// Opening and closing the window: the open flag, the listing, the variant; closing lets the
/// program run on.
void OpenBasicDebugger();
void CloseBasicDebugger();
