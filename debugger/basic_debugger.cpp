/*
 * Decodes the tokenised BASIC program and simple variables straight from emulated memory into rows
 * for a debugger pane, and keeps the line breakpoints. OpenBasicDebugger sets the order: the
 * variant is detected first, since it selects the keyword table, then the listing and variables
 * are decoded. The listing build also saves a copy of the program bytes, which
 * RebuildBasicListingIfChanged compares with memory to avoid needless decoding. Edits to the
 * breakpoint table go through RebuildBreakMap, which derives the line bitmap that BasicRowIsBreak
 * tests.
 */
#include "debugger/basic_debugger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"
#include "media/basic_keywords.h"

std::vector<BasicListingLine> g_basicListing;
uint32_t g_basicListingRows = 0;
uint32_t g_basicPaneLastRow = 0;
uint32_t g_basicListingTopRow = 0;
uint32_t g_basicFollowLine = 0;
std::vector<BasicVariable> g_basicVariables;
uint32_t g_basicVariablesTopRow = 0;
uint32_t g_basicVariablesLastRow = 0;
uint32_t g_basicVariant = 0;
BasicBreakpoint g_basicBreakpoints[kBasicBreakpointMax];
uint32_t g_basicBreakpointCount = 0;

namespace {

// Reads go through the page table and never past 0xFFFF; callers check the address first.
uint8_t Byte(uint32_t address)
{
    // The top three address bits choose one of eight 8 KB pages and the low 13 the byte in it:
    // 0x3805 is page 1, offset 0x1805.
    return g_memPages[(address >> 13) & 7][address & 0x1FFF];
}

// Little-endian, as the Z80 stores words: the low byte is at the lower address.
uint16_t Word(uint32_t address)
{
    return static_cast<uint16_t>(Byte(address) | Byte(address + 1) << 8);
}

bool Holds(uint16_t address, const char* mark)
{
    for (uint32_t i = 0; mark[i]; ++i)
        if (Byte(address + i) != static_cast<uint8_t>(mark[i]))
            return false;
    return true;
}

// Gives null for a token the current variant has no word for; DecodeBasicLine then adds nothing to
// the row. The standard range 0x80 to 0xCA is 75 tokens, hence the span's length.
const char* TokenText(uint8_t token)
{
    if (token >= 0x80 && token <= 0xCA)
        return BasicKeywordForToken(std::span(g_standardKeywords, 75), token);
    if (token >= 0xD0 && g_basicVariant == 1)
        return BasicKeywordForToken(g_mxKeywords, token);
    // Extended BASIC numbers its words as its ROM reads them, XOR from 0xCF on: the one table
    // the tokeniser uses too.
    if (token >= 0xCB && g_basicVariant == 2)
        return BasicKeywordForToken(g_extendedKeywords, token);
    return nullptr;
}

uint32_t LastRow(size_t rows)
{
    return rows > kBasicPaneRows ? static_cast<uint32_t>(rows - kBasicPaneRows) : static_cast<uint32_t>(rows);
}

// The stored program the listing was built from: where it starts, its bytes up to and with
// the zero link that ends it, and the variant its tokens were read for.
struct ListedProgram {
    // No 16-bit pointer can equal 0x10000, so the first RebuildBasicListingIfChanged finds a
    // difference and builds.
    uint32_t start = 0x10000;
    uint32_t variant = 0;
    std::vector<uint8_t> bytes;
} s_listed;

/// Calls `chunk(address, length)` for the stretches of [from, to) that lie in one page each.
template <typename F>
bool EachPageStretch(uint32_t from, uint32_t to, F chunk)
{
    while (from < to) {
        // Neighbouring pages need not be adjacent in host memory, so a block is cut at 8 KB
        // borders: 0x3FF0 to 0x4010 becomes 16 bytes from 0x3FF0 and 16 from 0x4000.
        const uint32_t end = std::min(to, (from | 0x1FFF) + 1);
        if (!chunk(from, end - from))
            return false;
        from = end;
    }
    return true;
}

void RebuildBreakMap()
{
    // Refilled from the whole table instead of clearing one bit, because two records may name the
    // same line and removing one must not lose the other.
    std::memset(g_basicBreakLines, 0, sizeof g_basicBreakLines);
    g_basicBreakLine = kNoBasicLine;
    for (uint32_t i = 0; i < g_basicBreakpointCount; ++i) {
        const BasicBreakpoint& b = g_basicBreakpoints[i];
        if (b.active == 0 && b.line <= 0xFFFF) {
            g_basicBreakLines[b.line >> 3] |= static_cast<uint8_t>(1u << (b.line & 7));
            g_basicBreakLine = b.line;  // the latest active record is the break line shown
        }
    }
}

}  // namespace

const char* BasicVariantName()
{
    switch (g_basicVariant) {
    case 1: return "MX BASIC";
    case 2: return "Extended BASIC";
    default: return "Aquarius BASIC";
    }
}

void DetectBasicVariant()
{
    g_basicVariant = 0;
    if (Holds(rom::kMxBasicMarkAt, rom::kMxBasicMark))
        g_basicVariant = 1;
    // Tested last, so Extended BASIC wins if both marks are present.
    if (Holds(rom::kExtBasicMarkAt, rom::kExtBasicMark))
        g_basicVariant = 2;
}

// Appends one stored line to g_basicListing and moves the cursor past its zero terminator. The
// link word is only tested for zero, not followed: the next line is taken to start right after the
// terminator. At the zero link the cursor stays put, which BuildBasicListing relies on to find the
// program's end.
bool DecodeBasicLine(uint32_t& cursor)
{
    if (cursor + 4 > 0x10000 || Word(cursor) == 0)
        return false;
    const uint32_t number = Word(cursor + 2);
    cursor += 4;
    std::string text = std::to_string(number) + " ";
    bool ended = false;
    while (cursor <= 0xFFFF) {
        const uint8_t b = Byte(cursor++);
        if (b == 0) {
            ended = true;
            break;
        }
        if (b < 0x80)
            text += static_cast<char>(b);
        else if (const char* word = TokenText(b))
            text += word;
    }
    // A long line is split over several rows that share its line number, so break and current-line
    // tests hold for its continuation rows too. The text always has the number and a space, so
    // even an empty line gives a row.
    for (size_t at = 0; at < text.size(); at += kBasicRowChars) {
        BasicListingLine row;
        row.text = text.substr(at, kBasicRowChars);
        row.lineNumber = number;
        row.length = static_cast<uint32_t>(row.text.size());
        g_basicListing.push_back(std::move(row));
    }
    // A line that runs into the end of memory is shown as far as it goes, and ends the program.
    return ended;
}

void BuildBasicListing()
{
    g_basicListing.clear();
    const uint32_t start = Word(rom::kTxttab);
    uint32_t cursor = start;
    while (DecodeBasicLine(cursor)) {
    }
    s_listed.start = start;
    s_listed.variant = g_basicVariant;
    // The two extra bytes take in the zero link, so a line appended there later changes the saved
    // bytes. The clamp covers a program that ran to the end of memory.
    const uint32_t end = std::min<uint32_t>(cursor + 2, 0x10000);
    s_listed.bytes.clear();
    EachPageStretch(start, end, [](uint32_t at, uint32_t n) {
        const uint8_t* page = &g_memPages[at >> 13][at & 0x1FFF];
        s_listed.bytes.insert(s_listed.bytes.end(), page, page + n);
        return true;
    });
    g_basicListingRows = static_cast<uint32_t>(g_basicListing.size());
    g_basicPaneLastRow = LastRow(g_basicListingRows);
    // A rebuild keeps the scroll position unless the listing has become too short for it.
    g_basicListingTopRow = std::min(g_basicListingTopRow, g_basicPaneLastRow);
}

bool RebuildBasicListingIfChanged()
{
    const uint32_t start = Word(rom::kTxttab);
    const uint32_t end = start + static_cast<uint32_t>(s_listed.bytes.size());
    size_t offset = 0;
    // The start must be compared first: the saved length is only known to fit below 0x10000 from
    // the saved start, and the page index below is not masked.
    const bool same = start == s_listed.start && g_basicVariant == s_listed.variant &&
                      EachPageStretch(start, end, [&](uint32_t at, uint32_t n) {
                          const bool equal = std::memcmp(&g_memPages[at >> 13][at & 0x1FFF], &s_listed.bytes[offset], n) == 0;
                          offset += n;
                          return equal;
                      });
    if (same)
        return false;
    BuildBasicListing();
    return true;
}

// Bytes 0 to 2 hold the fraction, low byte first, with the sign in the top bit of byte 2 and a
// leading 1 implied; byte 3 is the exponent, and 0 there means zero. Example: 00 00 20 84 has
// fraction 0x200000, so 1.25 times 2 to the power 3, which is 10.
double BasicFloatValue(const uint8_t bytes[4])
{
    const int exponent = bytes[3];
    if (exponent == 0)
        return 0.0;
    const uint32_t fraction = static_cast<uint32_t>(bytes[2] & 0x7F) << 16 | static_cast<uint32_t>(bytes[1]) << 8 | bytes[0];
    const double magnitude = std::ldexp(1.0 + fraction / 8388608.0, exponent - 129);
    return (bytes[2] & 0x80) ? -magnitude : magnitude;
}

void DecodeBasicVariables()
{
    g_basicVariables.clear();
    const uint32_t from = Word(rom::kVartab);
    const uint32_t to = std::min<uint32_t>(Word(rom::kArytab), 0x10000);
    // Records are six bytes, two of name and four of value; an incomplete one at the end is
    // ignored.
    for (uint32_t at = from; at + 6 <= to; at += 6) {
        BasicVariable v{};
        const uint8_t second = Byte(at + 1);
        v.name[0] = static_cast<char>(Byte(at));
        v.name[1] = static_cast<char>(second & 0x7F);
        v.name[2] = 0;
        // The top bit of the second name character marks a string, whose value bytes hold a length
        // and an address instead of a float.
        if (second & 0x80) {
            v.kind = 2;
            v.length = Word(at + 2);
            const uint32_t address = Word(at + 4);
            const uint32_t n = std::min<uint32_t>(v.length, 0x10000 - address);  // never past memory
            for (uint32_t i = 0; i < n; ++i)
                v.text += static_cast<char>(Byte(address + i));
        } else {
            v.kind = 1;
            const uint8_t bytes[4] = {Byte(at + 2), Byte(at + 3), Byte(at + 4), Byte(at + 5)};
            v.value = BasicFloatValue(bytes);
        }
        g_basicVariables.push_back(std::move(v));
    }
    g_basicVariablesLastRow = LastRow(g_basicVariables.size());
    g_basicVariablesTopRow = std::min(g_basicVariablesTopRow, g_basicVariablesLastRow);
}

std::string BasicVariableText(const BasicVariable& v)
{
    char text[64];
    // Strings bypass the fixed buffer, since their text can be far longer than 64 characters.
    if (v.kind == 2)
        return std::string(v.name) + "$ = " + v.text;
    std::snprintf(text, sizeof text, "%s = %g", v.name, v.value);
    return text;
}

// When following, returns the first row of the current line, or the last row if the listing lacks
// that line; an empty listing gives 0.
uint32_t BasicListingFirstRow()
{
    if (!g_basicFollowLine)
        return g_basicListingTopRow;
    const uint16_t current = CurrentBasicLine();
    for (uint32_t i = 0; i < g_basicListing.size(); ++i)
        if (g_basicListing[i].lineNumber == current)
            return i;
    return g_basicListing.empty() ? 0 : static_cast<uint32_t>(g_basicListing.size() - 1);
}

bool BasicRowIsBreak(const BasicListingLine& row)
{
    const uint32_t line = row.lineNumber;
    // The range test comes before the bitmap lookup because line numbers are held in 32 bits and
    // would otherwise index past the 16-bit range.
    return line <= 0xFFFF && (line == g_basicBreakLine || ((g_basicBreakLines[line >> 3] >> (line & 7)) & 1));
}

bool BasicRowIsCurrent(const BasicListingLine& row)
{
    return row.lineNumber == CurrentBasicLine();
}

void SetBasicListingTop(int64_t row)
{
    // The signed 64-bit row lets a move above the top clamp instead of wrapping: top 3 moved by -5
    // gives -2, stored as 0.
    g_basicListingTopRow = static_cast<uint32_t>(std::clamp<int64_t>(row, 0, g_basicPaneLastRow));
}

void MoveBasicListing(int64_t delta)
{
    SetBasicListingTop(static_cast<int64_t>(g_basicListingTopRow) + delta);
}

void SetBasicVariablesTop(int64_t row)
{
    g_basicVariablesTopRow = static_cast<uint32_t>(std::clamp<int64_t>(row, 0, g_basicVariablesLastRow));
}

void MoveBasicVariables(int64_t delta)
{
    SetBasicVariablesTop(static_cast<int64_t>(g_basicVariablesTopRow) + delta);
}

// Returns 0 on success, or 0x07 with nothing changed when the table is full. Duplicate lines are
// accepted.
int AddBasicBreakpoint(uint32_t line, uint8_t active)
{
    if (g_basicBreakpointCount >= kBasicBreakpointMax)
        return 0x07;
    g_basicBreakpoints[g_basicBreakpointCount++] = {line, active ? uint8_t{1} : uint8_t{0}};
    g_basicBreakLatched = 0;
    RebuildBreakMap();
    return 0;
}

void UpdateBasicBreakpoint(uint32_t row, uint32_t line, uint8_t active)
{
    if (row >= g_basicBreakpointCount)
        return;
    g_basicBreakpoints[row] = {line, active ? uint8_t{1} : uint8_t{0}};
    RebuildBreakMap();
}

void DeleteBasicBreakpoint(uint32_t row)
{
    if (row >= g_basicBreakpointCount)
        return;
    // Closes the gap and keeps the order, so records after the deleted one move down a row and row
    // numbers held by a caller shift by one.
    std::copy(g_basicBreakpoints + row + 1, g_basicBreakpoints + g_basicBreakpointCount, g_basicBreakpoints + row);
    --g_basicBreakpointCount;
    RebuildBreakMap();
}

void ClearBasicBreakpoints()
{
    // Old records stay in the array; the count alone decides which are live.
    g_basicBreakpointCount = 0;
    RebuildBreakMap();
}

void OpenBasicDebugger()
{
    g_basicDebuggerOpen = 1;
    g_basicFollowLine = 0;
    DetectBasicVariant();  // first: the variant decides the listing's tokens from 0xD0 on
    BuildBasicListing();
    DecodeBasicVariables();
}

// Resets the pause, latch and continue state but leaves the breakpoints and their bitmap in place.
void CloseBasicDebugger()
{
    g_paused = 0;
    g_basicBreakLatched = 0;
    g_basicDebuggerOpen = 0;
    g_basicContinueLine = kNoBasicLine;
}
