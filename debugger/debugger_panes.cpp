/*
 * Turns the machine's current state into fixed-width text rows and works out where a view goes
 * after a key or the wheel. The row builders read registers, memory pages, sound chip and port
 * latches at the moment of the call and keep nothing between calls. The movement functions take an
 * address and return the new one, so storing a view's position is left to the caller. Decoding
 * goes through the disassembler's shared globals, so code here puts g_disasmAddress back after
 * using it. Only the dialog functions at the end change the machine: they write SP, the register
 * pairs and stack memory.
 */
#include "debugger/debugger_panes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "cpu/z80.h"
#include "debugger/debugger_state.h"
#include "debugger/disassembler.h"
#include "debugger/number_parse.h"
#include "machine/ay.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "machine/video.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buf[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// Reads through the table of 8 KB pages: 0xC123 is offset 0x0123 of page 6. The mask comes first,
// so callers may pass a + 1 or a + i beyond 0xFFFF and get the wrapped byte.
uint8_t PageByte(uint32_t a)
{
    a &= 0xFFFF;
    return g_memPages[a >> 13][a & 0x1FFF];
}

char Printable(uint8_t b) { return b >= 32 && b <= 127 ? static_cast<char>(b) : '.'; }

std::string Binary(uint8_t v)
{
    std::string s(8, '0');
    for (int i = 0; i < 8; ++i)
        if (v & (0x80 >> i))
            s[i] = '1';
    return s;
}

// The returned pointer aims into g_z80Regs, so writing through it changes the live register. The
// order of pairs must match g_pushPopRegisterNames. An index outside 0..9 gives null, which
// PushValue takes as a typed number and PopValue refuses.
uint16_t* PushPopPair(int index)
{
    Z80Registers& r = g_z80Regs;
    Z80Pair* pairs[kPushPopRegisters] = {&r.AF, &r.BC, &r.DE, &r.HL, &r.IX, &r.IY, &r.AF_, &r.BC_, &r.DE_, &r.HL_};
    return index >= 0 && index < kPushPopRegisters ? &pairs[index]->w : nullptr;
}

}  // namespace

std::string FlagLetters(uint8_t flags)
{
    std::string s = "- - - - - - - -";
    const char letters[] = "SZ5H3PNC";
    // Bit 7 comes first and each letter sits on an even position, between blanks: 0x41 sets Z and
    // C and gives "- Z - - - - - C".
    for (int i = 0; i < 8; ++i)
        if (flags & (0x80 >> i))
            s[i * 2] = letters[i];
    return s;
}

std::string PeekText(uint32_t address, bool throughPages)
{
    std::string hex, chars;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t a = (address + i) & 0xFFFF;
        const uint8_t b = throughPages ? PageByte(a) : g_memoryImage[a];
        hex += Format(" %02X", b);
        chars += Printable(b);
    }
    return hex + "  " + chars;
}

std::array<RegisterRow, 14> RegisterPaneRows(bool viewRegisters)
{
    const Z80Registers& r = g_z80Regs;
    // Both windows peek through the page table: an address in the ROM's page shows the ROM.
    const bool pages = true;
    std::array<RegisterRow, 14> rows;
    rows[0] = {Format("PC  %04X", r.PC), PeekText(r.PC, pages), ""};
    rows[1] = {Format("SP  %04X ", r.SP), "", ""};
    rows[2] = {viewRegisters ? Format("AF  %02X%02X  ", r.AF.b.h, r.AF.b.l) : Format("AF  %04X ", r.AF.w), "",
               FlagLetters(r.AF.b.l)};
    rows[3] = {Format("BC  %04X ", r.BC.w), PeekText(r.BC.w, pages), ""};
    rows[4] = {Format("DE  %04X ", r.DE.w), PeekText(r.DE.w, pages), ""};
    rows[5] = {Format("HL  %04X ", r.HL.w), PeekText(r.HL.w, pages), ""};
    rows[6] = {Format("IX  %04X ", r.IX.w), PeekText(r.IX.w, pages), ""};
    rows[7] = {Format("IY  %04X ", r.IY.w), PeekText(r.IY.w, pages), ""};
    rows[8] = {Format("AF' %02X%02X  ", r.AF_.b.h, r.AF_.b.l), "", FlagLetters(r.AF_.b.l)};
    rows[9] = {Format("BC' %04X ", r.BC_.w), PeekText(r.BC_.w, pages), ""};
    rows[10] = {Format("DE' %04X ", r.DE_.w), PeekText(r.DE_.w, pages), ""};
    rows[11] = {Format("HL' %04X ", r.HL_.w), PeekText(r.HL_.w, pages), ""};
    const std::string mode = Format("IM %d", r.IM) + (r.IFF1 == 1 ? " INTERRUPTS ON " : " INTERRUPTS OFF") +
                             Format(" TStates: %u", g_tstate);
    // View Registers shows all of R, the debugger only its low seven bits: with R at 0x85 the one
    // ends in 85, the other in 05.
    rows[12] = {viewRegisters ? Format("IR  %04X ", r.I << 8 | r.R) : Format("IR  %02X%02X ", r.I, r.R & 0x7F), mode, ""};
    // The + binds tighter than ?:, so LASTPC is added only to the debugger's variant.
    rows[13] = {viewRegisters ? Format("MEMPTR %04X", r.WZ.w) : Format("MEMPTR %04X", r.WZ.w) + Format("  LASTPC %04X", r.prevPC),
                "", ""};
    return rows;
}

std::vector<DisasmPaneLine> DisasmPaneLines(uint32_t top, uint32_t& end)
{
    const uint32_t saved = g_disasmAddress;
    std::vector<DisasmPaneLine> lines;
    lines.reserve(kDisasmPaneLines);
    uint32_t a = top;
    for (int i = 0; i < kDisasmPaneLines; ++i) {
        const uint32_t next = FormatDisassemblyLine(a);
        std::string text;
        // Above the view limit FormatDisassemblyLine returns an address that is no higher, so the
        // rest of the pane becomes blank lines that all repeat a.
        if (next > a) {
            text = g_disasmLine;
        }
        text.resize(39, ' ');
        lines.push_back({a, text, next > a && a == g_z80Regs.PC});
        if (next > a)
            a = next;
    }
    end = a;
    g_disasmAddress = saved;
    return lines;
}

std::array<std::string, kMemoryPaneRows> MemoryPaneRows(uint32_t address)
{
    std::array<std::string, kMemoryPaneRows> rows;
    for (int row = 0; row < kMemoryPaneRows; ++row) {
        const uint32_t a = (address + row * 8) & 0xFFFF;
        std::string hex, chars;
        for (uint32_t i = 0; i < 8; ++i) {
            const uint8_t b = PageByte(a + i);
            hex += Format("%02X ", b);
            chars += Printable(b);
        }
        rows[row] = Format("%04X   ", a) + hex + " " + chars;
    }
    return rows;
}

std::array<std::string, kStackPaneRows> StackPaneRows(uint32_t address)
{
    std::array<std::string, kStackPaneRows> rows;
    for (int row = 0; row < kStackPaneRows; ++row) {
        const uint32_t a = (address + row * 2) & 0xFFFF;
        rows[row] = Format("%04X:       %02X%02X", a, PageByte(a + 1), PageByte(a));
    }
    return rows;
}

std::array<std::string, 16> AyPaneRows()
{
    static const char* const kLabels[16] = {
        " 0  Channel A fine pitch:     ", " 1  Channel A coarse pitch:   ", " 2  Channel B fine pitch:     ",
        " 3  Channel B coarse pitch:   ", " 4  Channel C fine pitch:     ", " 5  Channel C coarse pitch:   ",
        " 6  Noise pitch:              ", " 7  Mixer:                    ", " 8  Channel A volume:         ",
        " 9  Channel B volume:         ", "10  Channel C volume:         ", "11  Envelope fine duration:   ",
        "12  Envelope coarse duration: ", "13  Envelope shape:           ", "14  I/O port A:               ",
        "15  I/O port B:               ",
    };
    std::array<std::string, 16> rows;
    for (int n = 0; n < 16; ++n)
        rows[n] = Format("%s %02X", kLabels[n], g_ay.regs[n]);
    return rows;
}

PortPane PortPaneRows()
{
    // Byte i of the matrix is the column the port address selects with bit 8 + i clear.
    static const char* const kColumns[8] = {"FEFF", "FDFF", "FBFF", "F7FF", "EFFF", "DFFF", "BFFF", "7FFF"};
    PortPane pane;
    for (int i = 0; i < 8; ++i)
        pane.keyboard[i] = Format("%s: %s - %02X", kColumns[i], Binary(g_keyboardMatrix[i]).c_str(), g_keyboardMatrix[i]);
    const std::pair<const char*, uint8_t> left[5] = {
        {"xxE6", g_portLatchE6}, {"xxE7", g_portLatchE7}, {"xxEA", g_portLatchEA}, {"xxEB", g_portLatchEB}, {"xxF6", g_portLatchF6}};
    const std::pair<const char*, uint8_t> right[5] = {
        {"xxF7", g_portLatchF7}, {"XXFC", g_portLatchFC}, {"xxFD", g_portLatchFD}, {"xxFE", g_portLatchFE}, {"xxFF", g_portLatchFF}};
    for (int i = 0; i < 5; ++i) {
        pane.latchLeft[i] = Format("%s: %s", left[i].first, Binary(left[i].second).c_str());
        pane.latchRight[i] = Format("%s: %s", right[i].first, Binary(right[i].second).c_str());
    }
    // The beam's time divided by the length of a line gives the line number: 1000 at 200 per line
    // is 5. A zero length gives 0 rather than a division by zero.
    pane.raster = Format("%s %u", "RASTER POS.:", g_tstatesPerLine ? g_videoTstate / g_tstatesPerLine : 0);
    pane.vsync = Format("%s  %s", "VSYNC", g_vsync ? "ON" : "OFF");
    return pane;
}

// ---- Movement -------------------------------------------------------------------------------

uint32_t InstructionBack(uint32_t address)
{
    if (address == 0)
        return 0;
    const uint32_t saved = g_disasmAddress;
    // Used when no length fits, so the view still moves back by one byte.
    uint32_t step = 1;
    // Z80 code can't be read backwards, so this looks for a start whose instruction ends exactly
    // at address, longest first. With 21 34 12 at 0x1000 and nothing longer fitting, 0x1003 goes
    // back to 0x1000. It is a best guess: data before the address can fit too.
    for (uint32_t len = 8; len >= 1; --len) {
        if (len > address)
            continue;
        if (GetInstructionLength(address - len) == len) {
            step = len;
            break;
        }
    }
    g_disasmAddress = saved;
    return address - step;
}

uint32_t MoveByInstructions(uint32_t address, int32_t n)
{
    if (n < 0) {
        for (int32_t i = 0; i < -n && address > 0; ++i)
            address = InstructionBack(address);
        return address;
    }
    const uint32_t limit = DisasmAddressLimit();
    const uint32_t saved = g_disasmAddress;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t len = GetInstructionLength(address);
        // Stops before a step that would land above the limit, so the result is never past it
        // unless the address came in that way. A length of 0 means address is already above it.
        if (len == 0 || address + len > limit)
            break;
        address += len;
    }
    g_disasmAddress = saved;
    return address;
}

uint32_t DisasmPaneKey(PaneKey key, uint32_t top, uint32_t end)
{
    switch (key) {
    case PaneKey::Up: return InstructionBack(top);
    case PaneKey::Down: return MoveByInstructions(top, 1);
    case PaneKey::PageUp: return MoveByInstructions(top, -kDisasmPaneLines);
    // end is where the last painting stopped, so the next page opens with the first line not yet
    // shown. It must come from DisasmPaneLines for this same top.
    case PaneKey::PageDown: return end <= DisasmAddressLimit() ? end : top;
    case PaneKey::Home: return 0;
    case PaneKey::End: return top;
    }
    return top;
}

uint32_t DisasmPaneWheel(int notches, uint32_t top, uint32_t end)
{
    if (notches > 0 && top == 0)
        return top;
    // Once the pane reaches past the RAM top there is nothing more to show below, so the view
    // stays.
    if (notches < 0 && end > ViewRamTop())
        return top;
    return MoveByInstructions(top, -notches);
}

uint32_t MemoryPaneLast()
{
    // The pane shows 32 rows of 8 bytes, 256 in all, so starting 255 below the top puts the top
    // address in the last cell: 0x3FFF gives 0x3F00.
    const uint32_t top = ViewRamTop();
    return top >= 255 ? top - 255 : 0;
}

uint32_t MemoryPaneKey(PaneKey key, uint32_t address)
{
    const uint32_t last = MemoryPaneLast();
    switch (key) {
    case PaneKey::Up: return address > 0 ? (address >= 8 ? address - 8 : 0) : address;
    case PaneKey::Down: return address < last ? std::min(address + 8, last) : address;
    case PaneKey::PageUp: return address >= 257 ? address - 256 : address;
    case PaneKey::PageDown: return std::min(address + 256, last);
    case PaneKey::Home: return 0;
    case PaneKey::End: return address < last ? last : address;
    }
    return address;
}

uint32_t MemoryPaneWheel(int notches, uint32_t address)
{
    const uint32_t last = MemoryPaneLast();
    if (address > last)
        return address;
    // Two rows per notch. The signed 64-bit sum lets a result fall below 0 before the clamp:
    // address 8 and one notch up gives -8, then 0.
    const int64_t moved = static_cast<int64_t>(address) - int64_t{notches} * 16;
    return static_cast<uint32_t>(std::clamp<int64_t>(moved, 0, last));
}

// ---- Dialogs ------------------------------------------------------------------------------

const char* const g_pushPopRegisterNames[kPushPopRegisters] = {"AF", "BC", "DE", "HL", "IX", "IY", "AF'", "BC'", "DE'", "HL'"};

bool AlterStackPointer(const std::string& text)
{
    const uint32_t v = ParseAddressText(text.substr(0, 9));
    if (v > 0xFFFF)
        return false;
    g_z80Regs.SP = static_cast<uint16_t>(v);
    return true;
}

bool PushValue(int index, const std::string& text)
{
    uint32_t value;
    if (const uint16_t* pair = PushPopPair(index)) {
        value = *pair;
    } else {
        value = ParseAddressText(text.substr(0, 15));
        if (value > 0xFFFF)
            return false;
    }
    // High byte first, each after a decrement, as the Z80's PUSH does: with SP at 0x3900, 0x1234
    // leaves 12 at 0x38FF, 34 at 0x38FE and SP at 0x38FE. The casts wrap SP from 0x0000 to 0xFFFF.
    g_z80Regs.SP = static_cast<uint16_t>(g_z80Regs.SP - 1);
    WriteMemoryByte(g_z80Regs.SP, static_cast<uint8_t>(value >> 8));
    g_z80Regs.SP = static_cast<uint16_t>(g_z80Regs.SP - 1);
    WriteMemoryByte(g_z80Regs.SP, static_cast<uint8_t>(value));
    return true;
}

bool PopValue(int index)
{
    uint16_t* pair = PushPopPair(index);
    if (!pair)
        return false;
    // The reverse of PushValue: low byte at SP, high byte above it. SP moves only after both
    // reads.
    const uint8_t low = ReadMemoryByte(g_z80Regs.SP);
    const uint8_t high = ReadMemoryByte(static_cast<uint16_t>(g_z80Regs.SP + 1));
    *pair = static_cast<uint16_t>(high << 8 | low);
    g_z80Regs.SP = static_cast<uint16_t>(g_z80Regs.SP + 2);
    return true;
}

EditRegisterFields CurrentRegisterFields()
{
    const Z80Registers& r = g_z80Regs;
    EditRegisterFields f;
    f.pc = Format("%04X", r.PC);
    f.sp = Format("%04X", r.SP);
    f.af = Format("%04X", r.AF.w);
    f.bc = Format("%04X", r.BC.w);
    f.de = Format("%04X", r.DE.w);
    f.hl = Format("%04X", r.HL.w);
    f.af2 = Format("%04X", r.AF_.w);
    f.bc2 = Format("%04X", r.BC_.w);
    f.de2 = Format("%04X", r.DE_.w);
    f.hl2 = Format("%04X", r.HL_.w);
    f.ix = Format("%04X", r.IX.w);
    f.iy = Format("%04X", r.IY.w);
    f.i = Format("%02X", r.I);
    f.r = Format("%02X", r.R);
    for (int i = 0; i < 8; ++i)
        f.flags[i] = (r.AF.b.l & (0x80 >> i)) != 0;
    return f;
}

void ApplyRegisterFields(const EditRegisterFields& f)
{
    Z80Registers& r = g_z80Regs;
    // The fields hold bare digits, so a # goes in front to mark them as hexadecimal for
    // ParseAddressText. At most nine characters are used.
    auto hex = [](const std::string& text) {
        std::string prefixed(1, '#');
        prefixed.append(text, 0, 9);
        return ParseAddressText(prefixed);
    };
    auto word = [&](const std::string& text, uint16_t& reg) {
        const uint32_t v = hex(text);
        if (v < 0x10000)
            reg = static_cast<uint16_t>(v);
    };
    auto byte = [&](const std::string& text, uint8_t& reg) {
        const uint32_t v = hex(text);
        if (v < 0x100)
            reg = static_cast<uint8_t>(v);
    };
    word(f.pc, r.PC);
    word(f.af, r.AF.w);
    word(f.bc, r.BC.w);
    word(f.de, r.DE.w);
    word(f.hl, r.HL.w);
    word(f.ix, r.IX.w);
    byte(f.i, r.I);
    word(f.sp, r.SP);
    word(f.af2, r.AF_.w);
    word(f.bc2, r.BC_.w);
    word(f.de2, r.DE_.w);
    word(f.hl2, r.HL_.w);
    word(f.iy, r.IY.w);
    byte(f.r, r.R);
    uint8_t flags = 0;
    for (int i = 0; i < 8; ++i)
        if (f.flags[i])
            flags |= static_cast<uint8_t>(0x80 >> i);
    // Must follow the write of AF above: the boxes replace the low byte typed there. AF of 12FF
    // with only the Z and C boxes set becomes 0x1241.
    r.AF.b.l = flags;
    g_disasmAddress = r.PC;
}
