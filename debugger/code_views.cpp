/*
 * Produces the text for the disassembly, cartridge and system variable windows and moves their
 * scroll positions. Both disassembly panes go through Lines, which formats from a top address and
 * also reports the address after the last line. Where a scroll step tests that end to see whether
 * more follows, the lines are rebuilt first, and they are rebuilt again after the move. Z80
 * instructions vary in length, so line and page steps there count instructions, while the hex pane
 * moves by fixed numbers of bytes.
 */
#include "debugger/code_views.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "debugger/debugger_panes.h"
#include "debugger/disassembler.h"
#include "debugger/labels.h"
#include "machine/cartridge.h"
#include "machine/memory.h"

uint32_t g_disasmWindowOpen = 0;
uint32_t g_viewDisasmTop = 0;
uint32_t g_viewDisasmEnd = 0;
uint32_t g_viewDisasmLimit = 0;
uint32_t g_viewCartridgeOpen = 0;
uint32_t g_cartDisasmTop = 0xC000;
uint32_t g_cartDisasmEnd = 0xC000;
uint32_t g_cartHexAddress = 0xC000;
uint32_t g_systemVariablesOpen = 0;

namespace {

// Formats up to count lines and sets end to the first address not shown: a single line holding a
// 3-byte instruction at 0xC000 gives 0xC003. The end can be 0x10000, which is why addresses are 32
// bits wide. g_disasmAddress is restored before returning, but g_disasmRadix stays at 16.
std::vector<CodeViewLine> Lines(uint32_t top, int count, size_t width, bool markPc, uint32_t& end)
{
    const uint32_t saved = g_disasmAddress;
    g_disasmRadix = 16;
    std::vector<CodeViewLine> lines;
    lines.reserve(static_cast<size_t>(count));
    uint32_t a = top;
    for (int i = 0; i < count; ++i) {
        const uint32_t next = FormatDisassemblyLine(a);
        if (next <= a || a > 0xFFFF)
            break;  // past the accessible limit: no more lines
        std::string text = g_disasmLine;
        // Pads short lines and cuts long ones, so each row has exactly width characters.
        text.resize(width, ' ');
        lines.push_back({a, text, markPc && a == g_z80Regs.PC});
        a = next;
    }
    end = a;
    g_disasmAddress = saved;
    return lines;
}

// Reads through the page table: the top three address bits pick one of eight 8 KB pages, the low
// 13 the byte in it. 0xC123 is page 6, offset 0x0123. The mask wraps addresses past 0xFFFF to the
// start of memory.
uint8_t PageByte(uint32_t address)
{
    address &= 0xFFFF;
    return g_memPages[address >> 13][address & 0x1FFF];
}

// The last `count` instructions that end at `end`.
uint32_t LastPageTop(uint32_t end, int count) { return MoveByInstructions(end, -count); }

}  // namespace

// ---- View Disassembly ----

void OpenViewDisassembly()
{
    g_disasmWindowOpen = 1;
    // The limit is inclusive, so scrolling passes limit + 1 where LastPageTop expects an exclusive
    // end.
    g_viewDisasmLimit = g_cartridgeLoaded ? 0xFFFF : g_ramTop;
    g_viewDisasmTop = g_z80Regs.PC;
}

void CloseViewDisassembly() { g_disasmWindowOpen = 0; }

std::vector<CodeViewLine> ViewDisassemblyLines()
{
    return Lines(g_viewDisasmTop, kViewDisasmLines, 42, true, g_viewDisasmEnd);
}

void ScrollViewDisassembly(ViewScroll what, uint32_t position)
{
    const uint32_t limit = g_viewDisasmLimit;
    uint32_t& top = g_viewDisasmTop;
    switch (what) {
    case ViewScroll::LineUp: top = InstructionBack(top); break;
    case ViewScroll::LineDown:
        ViewDisassemblyLines();
        // An end at or below the limit means that something still follows the last line; otherwise
        // the pane stays where it is.
        if (g_viewDisasmEnd <= limit)
            top = MoveByInstructions(top, 1);
        break;
    case ViewScroll::PageUp: top = MoveByInstructions(top, -kViewDisasmLines); break;
    case ViewScroll::PageDown: top = MoveByInstructions(top, kViewDisasmLines); break;
    case ViewScroll::Thumb:
        // With kViewDisasmLines bytes or fewer left up to the limit, the last page is shown
        // instead. Any other position is used as it is, even if it falls inside an instruction.
        top = position + kViewDisasmLines > limit ? LastPageTop(limit + 1, kViewDisasmLines) : position;
        break;
    case ViewScroll::Top: top = 0; break;
    case ViewScroll::Bottom: top = LastPageTop(limit + 1, kViewDisasmLines); break;
    }
    // A move can land beyond the limit, so top is clamped before the rebuild that brings
    // g_viewDisasmEnd into step with it.
    top = std::min(top, limit);
    ViewDisassemblyLines();
}

void WheelViewDisassembly(int notches)
{
    // Positive notches move towards lower addresses, one instruction per notch.
    g_viewDisasmTop = std::min(MoveByInstructions(g_viewDisasmTop, -notches), g_viewDisasmLimit);
    ViewDisassemblyLines();
}

// ---- View Cartridge ----

void OpenViewCartridge()
{
    g_viewCartridgeOpen = 1;
    g_disasmRadix = 16;
    g_cartDisasmTop = 0xC000;
    g_cartHexAddress = kCartHexFirst;
    // The returned lines are dropped; the call is made to set g_cartDisasmEnd for the new top.
    CartDisassemblyLines();
}

void CloseViewCartridge() { g_viewCartridgeOpen = 0; }

std::vector<CodeViewLine> CartDisassemblyLines()
{
    return Lines(g_cartDisasmTop, kCartDisasmLines, 39, false, g_cartDisasmEnd);
}

std::vector<std::string> CartHexRows()
{
    std::vector<std::string> rows;
    rows.reserve(kCartHexRows);
    for (int r = 0; r < kCartHexRows; ++r) {
        const uint32_t a = g_cartHexAddress + static_cast<uint32_t>(r) * 8;
        if (a > 0xFFFF)
            break;
        // A row takes 40 characters: 7 for the address, 24 for the bytes, a space and 8 for the
        // text column. The text column is written without a terminating 0, so the row is built
        // from n below.
        char text[64];
        int n = std::snprintf(text, sizeof text, "%04X   ", a);
        for (uint32_t i = 0; i < 8; ++i)
            n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%02X ", PageByte(a + i));
        text[n++] = ' ';
        for (uint32_t i = 0; i < 8; ++i) {
            const uint8_t b = PageByte(a + i);
            text[n++] = b >= 0x20 && b <= 0x7F ? static_cast<char>(b) : '.';
        }
        rows.emplace_back(text, static_cast<size_t>(n));
    }
    return rows;
}

void ScrollCartDisasm(ViewScroll what, uint32_t position)
{
    uint32_t& top = g_cartDisasmTop;
    switch (what) {
    case ViewScroll::LineUp:
        if (top != 0xC000)
            top = InstructionBack(top);
        break;
    case ViewScroll::LineDown:
        CartDisassemblyLines();
        if (g_cartDisasmEnd < 0x10000)
            top = MoveByInstructions(top, 1);
        break;
    case ViewScroll::PageUp: top = MoveByInstructions(top, -kCartDisasmLines); break;
    case ViewScroll::PageDown: top = MoveByInstructions(top, kCartDisasmLines); break;
    case ViewScroll::Thumb:
        top = position > 0xFFDF ? LastPageTop(0x10000, kCartDisasmLines) : position;
        break;
    case ViewScroll::Top: top = 0xC000; break;
    case ViewScroll::Bottom: top = LastPageTop(0x10000, kCartDisasmLines); break;
    }
    top = std::min<uint32_t>(top, 0xFFFF);
    CartDisassemblyLines();
}

void WheelCartDisasm(int notches)
{
    CartDisassemblyLines();
    // Only downward movement stops here. The end was refreshed just above, because a stale one
    // could block the wheel or let it run on.
    if (notches < 0 && g_cartDisasmEnd >= 0x10000)
        return;  // the last line reached the top of memory
    g_cartDisasmTop = std::min<uint32_t>(MoveByInstructions(g_cartDisasmTop, -notches), 0xFFFF);
    CartDisassemblyLines();
}

void ScrollCartHex(ViewScroll what, uint32_t position)
{
    uint32_t& a = g_cartHexAddress;
    switch (what) {
    // The address is unsigned, so the distance to kCartHexFirst is tested before subtracting.
    case ViewScroll::LineUp: a = a > kCartHexFirst + 8 ? a - 8 : kCartHexFirst; break;
    case ViewScroll::LineDown: a = std::min(a + 8, kCartHexLast); break;
    case ViewScroll::PageUp: a = a >= kCartHexFirst + 0x200 ? a - 0x200 : kCartHexFirst; break;
    case ViewScroll::PageDown:
        // Past the scroll bar's bottom to 0xFE00 and 0xFF00, then round to the start again.
        a += 0x100;
        if (a > 0xFF00)
            a = kCartHexFirst;
        break;
    // Rounds down to a multiple of 8 so rows keep their alignment: 0xC123 becomes 0xC120.
    case ViewScroll::Thumb: a = std::clamp<uint32_t>(position & ~7u, kCartHexFirst, kCartHexLast); break;
    case ViewScroll::Top: a = kCartHexFirst; break;
    case ViewScroll::Bottom: a = kCartHexLast; break;
    }
}

void WheelCartHex(int notches)
{
    // PageDown can leave the address above kCartHexLast; the wheel then does nothing.
    if (g_cartHexAddress < kCartHexFirst || g_cartHexAddress > kCartHexLast)
        return;
    // Each notch is two rows of 8 bytes: two notches up from 0xD000 give 0xCFE0. Signed 64-bit
    // arithmetic lets a large move go below zero and still clamp to kCartHexFirst.
    const int64_t moved = static_cast<int64_t>(g_cartHexAddress) - 16 * static_cast<int64_t>(notches);
    g_cartHexAddress = static_cast<uint32_t>(std::clamp<int64_t>(moved, kCartHexFirst, kCartHexLast));
}

std::string CartScrambleCodeText()
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", g_cartScrambleCode);
    return text;
}

// ---- System Variables ----

std::vector<SystemVariableRow> SystemVariableRows()
{
    std::vector<SystemVariableRow> rows;
    rows.reserve(kSysVarLabelCount);
    for (const SysVarLabel& label : g_sysVarLabels) {
        SystemVariableRow row;
        row.name = label.name;
        row.address = std::string("#") + label.address;
        // The label holds its address as hexadecimal text, shown unchanged after the '#' and
        // converted here to index memory.
        const uint32_t at = static_cast<uint32_t>(std::strtoul(label.address, nullptr, 16));
        // Bytes are listed in memory order, so a two-byte variable holding 0x1234 low byte first
        // reads "#34, #12". A label reaching past 0xFFFF is cut short there.
        for (uint32_t i = 0; i < label.size && at + i <= 0xFFFF; ++i) {
            char text[8];
            std::snprintf(text, sizeof text, i ? ", #%02X" : "#%02X", g_memoryImage[at + i]);
            row.value += text;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
