/*
 * Turns typed digits into 32-bit numbers, with both public parsers sharing ParseHex for prefixed
 * text. Sums are kept in 64 bits and stop growing once out of range, so long input saturates
 * instead of wrapping. Neither parser skips blanks; text that may hold them has to go through
 * RemoveWhitespace first. The failure value is also what "65536" gives, so a result of 0x10000
 * alone does not prove bad text.
 */
#include "debugger/number_parse.h"

#include <limits>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Hexadecimal after the prefix; kNotANumber for a character that is no digit.
uint32_t ParseHex(std::string_view digits)
{
    uint64_t v = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return kNotANumber;
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull)
            v = 0x100000000ull;  // stays saturated, cannot overflow
    }
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

uint32_t ParseAddressText(std::string_view text)
{
    if (text.empty())
        return kNotANumber;
    if (text[0] == '#' || text[0] == '$')
        return ParseHex(text.substr(1));
    uint64_t v = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return kNotANumber;
        // Past 32 bits the value is frozen, but the loop goes on, so a bad character after many
        // digits is still noticed.
        if (v <= 0xFFFFFFFFull)
            v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

uint32_t ParseValueText(std::string_view text)
{
    if (text.empty())
        return kNotANumber;
    if (text[0] == '#' || text[0] == '$')
        return ParseHex(text.substr(1));
    // Starts at the second character because the first is judged below: "1x" fails, while "x1"
    // gives 0.
    for (size_t i = 1; i < text.size(); ++i)
        if (!IsDigit(text[i]))
            return kNotANumber;
    // The conversion of a C library: an optional sign, then digits; nothing converts to 0.
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    } else if (!IsDigit(text[0])) {
        return 0;
    }
    int64_t v = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    // Growth stops above 2^31, the magnitude of the lowest int32. One more digit on top of that
    // still fits easily in 64 bits.
    for (; i < text.size(); ++i)
        if (v <= kLimit)
            v = v * 10 + (text[i] - '0');
    if (negative)
        v = -v;
    // "3000000000" becomes 2147483647 and "-3000000000" becomes -2147483648.
    if (v > std::numeric_limits<int32_t>::max())
        v = std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        v = std::numeric_limits<int32_t>::min();
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

std::string RemoveWhitespace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!IsWhitespace(c))
            out.push_back(c);
    return out;
}
