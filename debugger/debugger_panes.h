// What the debugger's panes show, as text rows, and how their views move; the windows only
// draw these rows. Also the three stack dialogs and Edit Registers' apply step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kDisasmPaneLines = 43;
constexpr int kMemoryPaneRows = 32;
constexpr int kStackPaneRows = 16;

/// One row of the register pane: texts at x = 3, 60 and 96.
struct RegisterRow {
    std::string left, middle, right;
};

/// "- - - - - - - -" with S Z 5 H 3 P N C in the places of the set bits.
std::string FlagLetters(uint8_t flags);

/// Eight bytes from `address` (wrapping at 64 KB) as " %02X" each, two blanks, the characters.
/// `throughPages`: read the page table (the ROM shows) rather than the memory image.
std::string PeekText(uint32_t address, bool throughPages);

/// The debugger's register pane; `viewRegisters` gives View Registers' variant of it.
std::array<RegisterRow, 14> RegisterPaneRows(bool viewRegisters);

struct DisasmPaneLine {
    uint32_t address;
    std::string text;  // 39 characters
    bool isPc;
};

/// The 43 lines from `top`; `end` receives the address after the last line.
std::vector<DisasmPaneLine> DisasmPaneLines(uint32_t top, uint32_t& end);

std::array<std::string, kMemoryPaneRows> MemoryPaneRows(uint32_t address);
std::array<std::string, kStackPaneRows> StackPaneRows(uint32_t address);
std::array<std::string, 16> AyPaneRows();

struct PortPane {
    std::array<std::string, 8> keyboard;
    std::array<std::string, 5> latchLeft, latchRight;
    std::string raster, vsync;
};
PortPane PortPaneRows();

// ---- Movement -------------------------------------------------------------------------------

/// One instruction back from `address` (none from 0).
uint32_t InstructionBack(uint32_t address);
/// n instructions back (n < 0, stopping at 0) or forward (stopping before the limit).
uint32_t MoveByInstructions(uint32_t address, int32_t n);

enum class PaneKey { Up, Down, PageUp, PageDown, Home, End };

/// The disassembly pane's top after a key; `end` is g_disasmPaneEnd.
uint32_t DisasmPaneKey(PaneKey key, uint32_t top, uint32_t end);
/// After `notches` of the wheel (positive: up, moving back).
uint32_t DisasmPaneWheel(int notches, uint32_t top, uint32_t end);
/// The memory pane's first address after a key or the wheel.
uint32_t MemoryPaneKey(PaneKey key, uint32_t address);
uint32_t MemoryPaneWheel(int notches, uint32_t address);
/// The memory scroll bar's highest position (RAM top less 255).
uint32_t MemoryPaneLast();

// ---- Dialogs ------------------------------------------------------------------------------

constexpr int kPushPopRegisters = 10;
extern const char* const g_pushPopRegisterNames[kPushPopRegisters];

/// Alter Stack Pointer's OK. A text that is no number is refused: SP stays; true when set.
bool AlterStackPointer(const std::string& text);
/// PUSH Value's OK: a register by index 0..9, else the typed number (refused above 0xFFFF).
bool PushValue(int index, const std::string& text);
/// POP Value's OK: into register 0..9; a typed value pops nothing.
bool PopValue(int index);

/// The fields of Edit Registers in the dialog's order of reading and the flag boxes (bit 7..0).
struct EditRegisterFields {
    std::string pc, af, bc, de, hl, ix, i, sp, af2, bc2, de2, hl2, iy, r;
    std::array<bool, 8> flags;  // S Z 5 H 3 P N C
};
EditRegisterFields CurrentRegisterFields();
/// Applies the fields as hexadecimal; a field that is no number of its size is skipped. F comes
/// from the boxes.
void ApplyRegisterFields(const EditRegisterFields& fields);
