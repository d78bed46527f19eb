// The models of View Disassembly, View Cartridge and System Variables: what each shows as
// text rows and how its views move. The windows only draw the rows and forward the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kViewDisasmLines = 43;
constexpr int kCartDisasmLines = 32;
constexpr int kCartHexRows = 32;
constexpr uint32_t kCartHexFirst = 0xC000;
constexpr uint32_t kCartHexLast = 0xFD00;   // the scroll bar's bottom

enum class ViewScroll { LineUp, LineDown, PageUp, PageDown, Thumb, Top, Bottom };

struct CodeViewLine {
    uint32_t address;
    std::string text;
    bool isPc;
};

// ---- View Disassembly ----
extern uint32_t g_disasmWindowOpen;
extern uint32_t g_viewDisasmTop;
extern uint32_t g_viewDisasmEnd;
extern uint32_t g_viewDisasmLimit;

/// Opening: the top at PC, the limit 0xFFFF with a cartridge, else the RAM top.
void OpenViewDisassembly();
void CloseViewDisassembly();
/// The 43 lines from the top (42 characters each); leaves g_viewDisasmEnd.
std::vector<CodeViewLine> ViewDisassemblyLines();
/// The scroll bar (the thumb's position in `position`), the wheel and the keys.
void ScrollViewDisassembly(ViewScroll what, uint32_t position = 0);
void WheelViewDisassembly(int notches);

// ---- View Cartridge ----
extern uint32_t g_viewCartridgeOpen;
extern uint32_t g_cartDisasmTop;
extern uint32_t g_cartDisasmEnd;
extern uint32_t g_cartHexAddress;

void OpenViewCartridge();
void CloseViewCartridge();
/// The 32 lines of the disassembly pane (39 characters each); leaves g_cartDisasmEnd.
std::vector<CodeViewLine> CartDisassemblyLines();
/// The 32 rows of the hex pane: "%04X", three blanks, 8 bytes, one blank, 8 characters.
std::vector<std::string> CartHexRows();
void ScrollCartDisasm(ViewScroll what, uint32_t position = 0);
void WheelCartDisasm(int notches);
void ScrollCartHex(ViewScroll what, uint32_t position = 0);
void WheelCartHex(int notches);
/// "Scramble Code:": the code worked out for the loaded cartridge, "%02X".
std::string CartScrambleCodeText();

// ---- System Variables ----
extern uint32_t g_systemVariablesOpen;

struct SystemVariableRow {
    std::string name, address, value;
};
/// One row per system-variable label: the name, "#" and its address, its bytes as
/// "#%02X, #%02X, ..." read from memory now.
std::vector<SystemVariableRow> SystemVariableRows();
