// The memory editor's model and the debugger's Copy, Fill and Find tools. They change or
// search emulated memory directly, without running the machine; the windows only forward
// keys and texts and show what these give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Memory editor: 32 rows of 16 bytes ----
constexpr int kMemEditRows = 32;
constexpr int kMemEditFirstColumn = 9;   // character cell of a row's first byte
constexpr int kMemEditLastColumn = 54;   // ... and of its last byte

extern uint32_t g_memEditorOpen;
extern uint32_t g_memEditAddress;      // first address shown, a multiple of 16
extern uint32_t g_memEditMaxAddress;   // highest first address
extern uint32_t g_memEditRow;          // caret row, 1..32
extern uint32_t g_memEditColumn;       // caret cell, 9 + 3 x byte
extern uint32_t g_memEditPendingDigit; // the first digit of a byte has been typed
extern uint8_t g_memEditFirstDigit;

enum class MemEditKey { PageUp, PageDown, Home, End, Left, Right, Up, Down };

/// Sets the editor up at PC (row 1, the byte PC & 15); false while one is open already.
bool OpenMemoryEditor();
void CloseMemoryEditor();
/// The caret byte's offset from the first address shown.
uint32_t MemoryEditorOffset();
/// The caret byte's address.
uint16_t MemoryEditorCaretAddress();
void MemoryEditorKey(MemEditKey key);
/// A hexadecimal digit (0-15) typed over the caret byte.
void EnterMemoryNibble(uint8_t digit);
/// Moves the first address shown (scroll bar, wheel), kept within 0..g_memEditMaxAddress and
/// rounded down to 16.
void SetMemoryEditorAddress(int64_t address);
/// One row of the editor as drawn: "%04X", three blanks, 16 bytes, two blanks, 16 characters.
std::string MemoryEditorLine(int row);
/// The texts of statics 1425 ("%04X" caret address), 1426 ("%02X" byte column), 1427 ("%02X" row).
std::string MemoryEditorAddressText();
std::string MemoryEditorColumnText();
std::string MemoryEditorRowText();

// ---- Copy, Fill, Find ----
// Each returns 0 when its dialog may end, otherwise the message code of the error box
// (category "Pelloran Debug") and the dialog stays open.

/// Copy Memory Block: source, destination and length as typed.
int CopyMemoryBlock(std::string_view source, std::string_view destination, std::string_view length);

enum FillMode : uint8_t { FILL_8BIT = 1, FILL_16BIT = 2, FILL_TEXT = 3 };
extern uint8_t g_fillMode;
/// Fill Memory Block; the value is a number (modes 1, 2) or the text to copy (mode 3).
int FillMemoryBlock(uint8_t mode, std::string_view value, std::string_view start, std::string_view length);

enum FindMode : uint8_t { FIND_16BIT = 1, FIND_BYTES = 2, FIND_TEXT = 3 };
extern uint8_t g_findMode;
extern uint32_t g_findPosition;   // address of the last hit
extern uint32_t g_findEnd;        // hits lie below this address
/// The Find dialog opened: searches end at the RAM top, mode 1.
void BeginFind();
/// The bytes a search text stands for in a mode; false when the text is no valid search.
bool MakeFindPattern(uint8_t mode, std::string_view text, std::vector<uint8_t>& pattern);
/// Find (from 0) or Find Next (after the last hit). A hit sets g_findPosition and returns 0;
/// Find's miss returns 0x5A; Find Next's miss returns -1 (no message); an invalid text 0x5C.
int FindMemory(uint8_t mode, std::string_view text, bool next);
