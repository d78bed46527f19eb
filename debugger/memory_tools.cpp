/*
 * Reads and changes emulated memory as plain bytes, by two routes. The editor and the search go
 * through g_memPages, so they meet whatever is mapped at an address, while Copy and Fill write to
 * g_memoryImage once their ranges have passed the tests against g_ramTop. Typed numbers pass
 * through ParseStrict, or ParseWord for 16-bit values, before anything is touched. The editor
 * keeps a first address plus a caret row and column, and derives from them the byte to change.
 * BeginFind has to run before FindMemory, because g_findEnd starts at 0 and no address lies below
 * that.
 */
#include "debugger/memory_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "debugger/number_parse.h"
#include "machine/memory.h"

uint32_t g_memEditorOpen = 0;
uint32_t g_memEditAddress = 0;
uint32_t g_memEditMaxAddress = 0;
uint32_t g_memEditRow = 1;
uint32_t g_memEditColumn = kMemEditFirstColumn;
uint32_t g_memEditPendingDigit = 0;
uint8_t g_memEditFirstDigit = 0;
uint8_t g_fillMode = FILL_8BIT;
uint8_t g_findMode = FIND_16BIT;
uint32_t g_findPosition = 0;
uint32_t g_findEnd = 0;

namespace {

// Message codes handed back to the dialogs: text that is no valid entry, a range that does not
// fit, and a first search without a hit.
constexpr uint8_t kNotANumberCode = 0x5C;
constexpr uint8_t kBeyondRamCode = 0x5E;
constexpr uint8_t kCannotFindCode = 0x5A;
constexpr uint32_t kEditorBytes = kMemEditRows * 16;

// What the page table shows, without the bus's T-states or hooks.
uint8_t PageByte(uint32_t address)
{
    // Wraps at 64 KB, so the page index stays within 0..7: 0x4005 is page 2, offset 5, and 0x10003
    // reads address 3.
    address &= 0xFFFF;
    return g_memPages[address >> 13][address & 0x1FFF];
}

// A number as the debugger's dialogs read it ('#' or '$' hexadecimal, else decimal, with a
// sign where allowed), but refusing anything else: "12x" is no number, not 12.
bool ParseStrict(std::string_view text, bool allowSign, uint32_t& value)
{
    // Whitespace goes first, so "1 2" is read as 12.
    const std::string t = RemoveWhitespace(text);
    if (t.empty())
        return false;
    size_t i = 0;
    bool hex = false;
    if (t[0] == '#' || t[0] == '$') {
        hex = true;
        i = 1;
    } else if (allowSign && (t[0] == '-' || t[0] == '+')) {
        i = 1;
    }
    // A lone '#', '$' or sign has no digits and is refused here; the parsers below would turn it
    // into 0.
    if (i >= t.size())
        return false;
    for (size_t k = i; k < t.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(t[k]);
        if (hex ? !std::isxdigit(c) : !std::isdigit(c))
            return false;
    }
    // Only the form has been checked. The range is left to the caller: "#12345" succeeds with
    // 0x12345.
    value = allowSign ? ParseValueText(t) : ParseAddressText(t);
    return true;
}

// A 16-bit number: unsigned up to 0xFFFF, or (where a sign is allowed) down to -32768.
bool ParseWord(std::string_view text, bool allowSign, uint16_t& word)
{
    uint32_t v = 0;
    if (!ParseStrict(text, allowSign, v))
        return false;
    // A negative number arrives as a 32-bit pattern, so "-1" is 0xFFFFFFFF and has to be
    // sign-extended to -1, which then becomes the word 0xFFFF. Without a minus sign the same
    // pattern stays a large positive number, so "#FFFFFFFF" fails the range test.
    const int64_t s = allowSign && !text.empty() && RemoveWhitespace(text)[0] == '-'
                          ? static_cast<int64_t>(static_cast<int32_t>(v))
                          : static_cast<int64_t>(v);
    if (s < -32768 || s > 0xFFFF)
        return false;
    word = static_cast<uint16_t>(s);
    return true;
}

}  // namespace

// ---- Memory editor ----

bool OpenMemoryEditor()
{
    if (g_memEditorOpen)
        return false;
    // 0x1FF is the offset of the last of the 512 bytes shown, so a window at this address ends at
    // the RAM top. A RAM top of 0x7FFF gives 0x7E00.
    g_memEditMaxAddress = g_ramTop >= 0x1FF ? g_ramTop - 0x1FF : 0;
    // The last row shown never reaches past 0xFFFF.
    g_memEditAddress = std::min<uint32_t>(g_z80Regs.PC & 0xFFF0u, 0x10000 - kEditorBytes);
    g_memEditRow = 1;
    // Three cells per byte: with PC at 0x1234 the first row is 0x1230 and the caret stands in cell
    // 9 + 3 * 4 = 21.
    g_memEditColumn = kMemEditFirstColumn + 3 * (g_z80Regs.PC & 15u);
    g_memEditPendingDigit = 0;
    g_memEditorOpen = 1;
    return true;
}

void CloseMemoryEditor()
{
    g_memEditorOpen = 0;
    g_memEditPendingDigit = 0;
}

uint32_t MemoryEditorOffset()
{
    // Row 2, cell 15 gives 16 + 2 = 18.
    return (g_memEditRow - 1) * 16 + (g_memEditColumn - kMemEditFirstColumn) / 3;
}

uint16_t MemoryEditorCaretAddress()
{
    return static_cast<uint16_t>(g_memEditAddress + MemoryEditorOffset());
}

void SetMemoryEditorAddress(int64_t address)
{
    // Clamping is done in signed 64 bits, so scrolling above the start gives 0 instead of wrapping
    // to a huge address.
    address = std::clamp<int64_t>(address, 0, g_memEditMaxAddress);
    g_memEditAddress = static_cast<uint32_t>(address) & 0xFFF0u;
}

void MemoryEditorKey(MemEditKey key)
{
    const bool free = !g_memEditPendingDigit;
    switch (key) {
    case MemEditKey::PageUp:
        g_memEditAddress = g_memEditAddress >= kEditorBytes ? g_memEditAddress - kEditorBytes : 0;
        break;
    case MemEditKey::PageDown:
        // The window can open above g_memEditMaxAddress when PC lies beyond the RAM top. Without
        // this test the clamp would make Page Down jump backwards.
        if (g_memEditAddress < g_memEditMaxAddress)
            SetMemoryEditorAddress(static_cast<int64_t>(g_memEditAddress) + kEditorBytes);
        break;
    case MemEditKey::Home: g_memEditColumn = kMemEditFirstColumn; break;
    case MemEditKey::End: g_memEditColumn = kMemEditLastColumn; break;
    case MemEditKey::Left:
        // The arrows are held while half a byte has been typed, so they cannot carry its second
        // digit to another byte.
        if (free && g_memEditColumn > kMemEditFirstColumn)
            g_memEditColumn -= 3;
        break;
    case MemEditKey::Right:
        if (free && g_memEditColumn < kMemEditLastColumn)
            g_memEditColumn += 3;
        break;
    case MemEditKey::Up:
        if (free && g_memEditRow > 1)
            --g_memEditRow;
        break;
    case MemEditKey::Down:
        if (free && g_memEditRow < kMemEditRows)
            ++g_memEditRow;
        break;
    }
}

void EnterMemoryNibble(uint8_t digit)
{
    digit &= 0x0F;
    if (!g_memEditPendingDigit) {
        // The first digit is only remembered; memory changes when the second arrives. Typing A,
        // then 5, stores 0xA5 in a single write.
        g_memEditFirstDigit = digit;
        g_memEditPendingDigit = 1;
        return;
    }
    // Through the page table, past the RAM-top test: the ROM and a cartridge can be patched.
    const uint16_t address = MemoryEditorCaretAddress();
    g_memPages[address >> 13][address & 0x1FFF] = static_cast<uint8_t>(g_memEditFirstDigit << 4 | digit);
    g_memEditPendingDigit = 0;
    // The caret stops at the end of the row and does not go on to the next one, so further digits
    // overwrite the last byte.
    if (g_memEditColumn < kMemEditLastColumn)
        g_memEditColumn += 3;
}

std::string MemoryEditorLine(int row)
{
    const uint32_t base = g_memEditAddress + static_cast<uint32_t>(row) * 16;
    char text[80];
    int n = std::snprintf(text, sizeof text, "%04X   ", base & 0xFFFF);
    for (uint32_t i = 0; i < 16; ++i)
        n += std::snprintf(text + n, sizeof text - n, "%02X ", PageByte(base + i));
    n += std::snprintf(text + n, sizeof text - n, "  ");
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t b = PageByte(base + i);
        // Bytes outside printable ASCII become dots. These characters are stored without a
        // terminator, which is why the string below is built from n, 7 + 48 + 2 + 16 = 73
        // characters.
        text[n++] = b >= 32 && b < 127 ? static_cast<char>(b) : '.';
    }
    return std::string(text, static_cast<size_t>(n));
}

std::string MemoryEditorAddressText()
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", MemoryEditorCaretAddress());
    return text;
}

std::string MemoryEditorColumnText()
{
    char text[8];
    // Cell 9 gives 0 and cell 54 gives 15, shown as "0F".
    std::snprintf(text, sizeof text, "%02X", g_memEditColumn / 3 - 3);
    return text;
}

std::string MemoryEditorRowText()
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", g_memEditRow - 1);
    return text;
}

// ---- Copy, Fill, Find ----

int CopyMemoryBlock(std::string_view source, std::string_view destination, std::string_view length)
{
    uint32_t src = 0, dst = 0, len = 0;
    // Each number is held to 16 bits before the sums below, so these cannot overflow 32 bits. The
    // failure value 0x10000 is refused by the same limit.
    if (source.size() > 9 || destination.size() > 9 || length.size() > 9 || !ParseStrict(source, false, src) ||
        !ParseStrict(destination, false, dst) || !ParseStrict(length, false, len) || src > 0xFFFF ||
        dst > 0xFFFF || len > 0xFFFF)
        return kNotANumberCode;
    // The destination has to end below the RAM top. The source only has to start below it and may
    // run on to the end of the 64 KB image. A length of 0 passes and copies nothing.
    if (dst + len >= g_ramTop || src >= g_ramTop || src + len > 0x10000)
        return kBeyondRamCode;
    // memmove, because the two blocks may overlap.
    std::memmove(g_memoryImage + dst, g_memoryImage + src, len);
    return 0;
}

int FillMemoryBlock(uint8_t mode, std::string_view value, std::string_view start, std::string_view length)
{
    uint32_t from = 0, len = 0;
    if (start.size() > 9 || length.size() > 9 || !ParseStrict(start, false, from) || from > 0xFFFF)
        return kNotANumberCode;
    uint16_t word = 0;
    if (mode == FILL_TEXT) {
        if (value.size() > 255)
            return kNotANumberCode;
        len = static_cast<uint32_t>(value.size());  // the length field is not used
    } else {
        if (value.size() > 79 || !ParseWord(value, false, word) || length.size() > 9 ||
            !ParseStrict(length, false, len) || len > 0xFFFF)
            return kNotANumberCode;
    }
    // The test is strict: from + len equal to the RAM top is refused, which leaves room for the
    // extra byte of an odd 16-bit fill.
    if (from + len >= g_ramTop)
        return kBeyondRamCode;
    switch (mode) {
    case FILL_8BIT:
        // Only the low byte counts: the value 0x1234 fills with 0x34.
        std::memset(g_memoryImage + from, word & 0xFF, len);
        break;
    case FILL_16BIT:
        // An odd length stores one byte more; from + len is below the RAM top, so inside the image.
        for (uint32_t a = from; a < from + len; a += 2) {
            // Low byte first, as the Z80 stores words: 0x1234 is written as 34 12. A length of 3
            // from 0x4000 writes 0x4000 to 0x4003.
            g_memoryImage[a] = static_cast<uint8_t>(word);
            g_memoryImage[a + 1] = static_cast<uint8_t>(word >> 8);
        }
        break;
    case FILL_TEXT:
        std::memcpy(g_memoryImage + from, value.data(), len);
        break;
    default:
        return kNotANumberCode;
    }
    return 0;
}

void BeginFind()
{
    // The last hit is left alone, so Find Next still continues after it.
    g_findEnd = g_ramTop;
    g_findMode = FIND_16BIT;
}

bool MakeFindPattern(uint8_t mode, std::string_view text, std::vector<uint8_t>& pattern)
{
    pattern.clear();
    if (text.size() > 255)
        return false;
    switch (mode) {
    case FIND_16BIT: {
        uint16_t word = 0;
        if (text.size() > 79 || !ParseWord(text, true, word))
            return false;
        // Low byte first, matching a word in Z80 memory: "-2" searches for FE FF.
        pattern = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
        return true;
    }
    case FIND_BYTES: {
        // Each piece between commas is one byte; a 0 byte is searched for like any other.
        size_t pos = 0;
        while (true) {
            const size_t comma = text.find(',', pos);
            const std::string_view piece = text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos);
            uint32_t v = 0;
            // An empty piece is refused, so "1,,2" and a trailing comma make the whole search
            // invalid.
            if (!ParseStrict(piece, true, v))
                return false;
            // Larger values keep their low byte: "300" is searched for as 0x2C, and "-1" as 0xFF.
            pattern.push_back(static_cast<uint8_t>(v));
            if (comma == std::string_view::npos)
                break;
            pos = comma + 1;
        }
        return true;
    }
    case FIND_TEXT:
        pattern.assign(text.begin(), text.end());
        return !pattern.empty();
    default:
        return false;
    }
}

int FindMemory(uint8_t mode, std::string_view text, bool next)
{
    std::vector<uint8_t> pattern;
    if (!MakeFindPattern(mode, text, pattern))
        return kNotANumberCode;
    uint32_t from = 0;
    if (next) {
        // Going on one byte after the last hit, not after the whole pattern, also finds
        // overlapping matches.
        from = g_findPosition > g_findEnd ? 1 : g_findPosition + 1;
        if (from >= g_findEnd)
            return -1;
    }
    // This bounds where a hit may start. Its remaining bytes may lie at or above g_findEnd, as
    // long as they stay below 0x10000.
    const uint32_t end = std::min<uint32_t>(g_findEnd, 0x10000);
    for (uint32_t a = from; a < end; ++a) {
        if (a + pattern.size() > 0x10000)
            break;  // the pattern would run past the top of memory
        uint32_t i = 0;
        while (i < pattern.size() && PageByte(a + i) == pattern[i])
            ++i;
        if (i == pattern.size()) {
            // Stored only on a hit, so a miss keeps the previous position.
            g_findPosition = a;
            return 0;
        }
    }
    return next ? -1 : kCannotFindCode;
}
