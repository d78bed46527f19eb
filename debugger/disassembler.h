// The Z80 disassembler: one table-driven decoder behind every code view (debugger pane, View
// Disassembly, View Cartridge, View Registers' status line, the PC log and the file export).
//
// The pure decoder (Decode) reads through a page table of eight 8 KB pages and fills a
// DecodedInstruction; it never charges T-states or touches a device. Addresses wrap at 64 KB.
// The global-state functions below keep the decoder's cursor and buffers for the tools that
// share them; they are not re-entrant.
#pragma once

#include <cstdint>

/// The page table the decoder reads: page = address >> 13, offset = address & 0x1FFF.
using DisasmPages = const uint8_t* const*;

struct DecodedInstruction {
    char text[48];         // mnemonic padded to six columns and the operands, upper case
    int16_t prefix;        // last DD/FD prefix or -1
    int16_t bytes[4];      // opcode, then the bytes that follow in order; -1 = empty
    uint32_t length;       // bytes the instruction takes, every repeated prefix counted
    uint8_t indexMode;     // 0 none, 1 DD (IX), 3 FD (IY)
    uint8_t table;         // 0 unprefixed, 1 CB, 2 ED
};

/// A run of more DD/FD prefixes than this is shown as a lone prefix, so a page of prefix bytes
/// still advances.
constexpr uint32_t kMaxDisasmPrefixes = 64;

/// Decodes the instruction at `address`.
void Decode(DisasmPages pages, uint32_t address, DecodedInstruction& out);

/// The label name for a 16-bit operand under the current label switches, or null.
const char* LookUpLabel(uint16_t address);

// ---- Shared decoder state -----------------------------------------------------------------
extern uint32_t g_disasmAddress;     // the caller's cursor; left on the last byte decoded
extern uint8_t g_disasmByte;         // the byte fed in the current call
extern uint32_t g_disasmTable;       // 0 unprefixed, 1 CB, 2 ED
extern uint32_t g_disasmIndexMode;   // 0 none, 1 DD, 3 FD
extern int32_t g_disasmPrefixByte;   // -1 = empty
extern int32_t g_disasmOpcodeByte;
extern int32_t g_disasmSecondByte;
extern int32_t g_disasmThirdByte;
extern int32_t g_disasmFourthByte;   // only ED xx nn nn fills it
extern char g_disasmText[48];
extern char g_disasmByteColumn[16];
extern char g_disasmPadColumn[12];
extern char g_disasmLine[72];
extern uint8_t g_disasmRadix;        // 16; the only base in use

// Label switches of the export dialog (the options have their own in base/options.h).
extern uint32_t g_labelRomFile;
extern uint32_t g_labelSysVarFile;

/// The highest address the code views show: 0xFFFF with a cartridge, else the view RAM top.
uint32_t DisasmAddressLimit();

/// One step of the byte-fed decoder (the caller stored the byte at g_disasmAddress in
/// g_disasmByte and g_disasmOpcodeByte): 0 after a DD/FD prefix, 1 when complete.
uint32_t DecodeZ80Instruction();

/// Builds g_disasmLine for the instruction at `address`; returns the next address, or the
/// limit plus one (building nothing) above the limit.
uint32_t FormatDisassemblyLine(uint32_t address);

/// The instruction's length, 0 above the limit. Leaves g_disasmAddress as it was.
uint32_t GetInstructionLength(uint32_t address);

/// Appends a byte as two upper-case hexadecimal digits to g_disasmByteColumn.
void AppendOpcodeByteHex(uint8_t value);

/// Formats "AAAA  BYTES    TEXT" for a decoded instruction at `address` into `line`
/// (at least 72 characters).
void FormatLine(uint32_t address, const DecodedInstruction& d, char* line);
