// The two number parsers every debugging dialog reads typed numbers with.
#include <gtest/gtest.h>

#include "debugger/number_parse.h"

namespace {

// One text with the result expected from both parsers. 0x10000, the first number past sixteen
// bits, marks a refusal in both columns, but "$10000" also gives it as a true value, so the result
// alone cannot tell the two apart.
struct ParseCase {
    const char* text;
    uint32_t address;  // ParseAddressText
    uint32_t value;    // ParseValueText
};

TEST(NumberParse, AddressAndValueTexts)
{
    // With a # or $ prefix both parsers agree; they part on decimal text. "-1" is refused as an
    // address but wraps to 0xFFFFFFFF as a value, and 4294967295 is cut to 0x7FFFFFFF as a value.
    const ParseCase cases[] = {
        {"", 0x10000, 0x10000},
        {"#", 0, 0},
        {"$", 0, 0},
        {"#ffff", 0xFFFF, 0xFFFF},
        {"$FFFF", 0xFFFF, 0xFFFF},
        {"$10000", 0x10000, 0x10000},
        {"#1f", 0x1F, 0x1F},
        {"12x", 0x10000, 0x10000},
        {"65536", 0x10000, 0x10000},
        {"65535", 0xFFFF, 0xFFFF},
        {"-1", 0x10000, 0xFFFFFFFF},
        {"x5", 0x10000, 0},
        {"5x", 0x10000, 0x10000},
        {"#-1", 0x10000, 0x10000},
        {"+7", 0x10000, 7},
        {"-", 0x10000, 0},
        {"0", 0, 0},
        {"#G", 0x10000, 0x10000},
        {" 5", 0x10000, 0},
        // 64-bit conversions must not wrap: saturate at 32 bits instead.
        {"#100000000", 0xFFFFFFFF, 0xFFFFFFFF},
        {"#FFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
        {"#0000000000001", 1, 1},
        {"4294967295", 0xFFFFFFFF, 0x7FFFFFFF},
        {"4294967296", 0xFFFFFFFF, 0x7FFFFFFF},
        {"99999999999999999999999", 0xFFFFFFFF, 0x7FFFFFFF},
        {"-99999999999999999999999", 0x10000, 0x80000000},
        {"-2147483648", 0x10000, 0x80000000},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(ParseAddressText(c.text), c.address) << '"' << c.text << '"';
        EXPECT_EQ(ParseValueText(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(NumberParse, RemoveWhitespace)
{
    // Blanks inside the text go too, not just those at its ends.
    EXPECT_EQ(RemoveWhitespace(" a =\t#1f \r\n"), "a=#1f");
    EXPECT_EQ(RemoveWhitespace(""), "");
}

}  // namespace
