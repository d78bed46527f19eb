#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>

#include "debugger/calculator.h"

namespace {

int ButtonId(const std::string& name)
{
    static const std::map<std::string, int> kNames = {
        {"=", CALC_EQUALS}, {"-", CALC_SUB}, {"+", CALC_ADD}, {"/", CALC_DIV}, {"*", CALC_MUL},
        {"OR", CALC_OR}, {"XOR", CALC_XOR}, {"AND", CALC_AND}, {"NOT", CALC_NOT},
        {"RL", CALC_RL}, {"RR", CALC_RR}, {"RLC", CALC_RLC}, {"RRC", CALC_RRC},
        {"SLA", CALC_SLA}, {"SRA", CALC_SRA}, {"SLL", CALC_SLL}, {"SRL", CALC_SRL},
        {"BIN", CALC_BIN}, {"DEC", CALC_DEC}, {"HEX", CALC_HEX}, {"CARRY", CALC_CARRY},
        {"+/-", CALC_SIGN}, {"WORD", CALC_WORD}, {"STO", CALC_STO}, {"CA", CALC_CA},
        {"CE", CALC_CE}, {"SIGNED", CALC_SIGNED},
    };
    if (name.size() == 1 && std::isxdigit(static_cast<unsigned char>(name[0])) && !std::islower(name[0]))
        return CALC_0 + std::stoi(name, nullptr, 16);
    auto it = kNames.find(name);
    return it == kNames.end() ? -1 : it->second;
}

// Presses the buttons named in `keys` (space separated) on a freshly opened calculator.
std::string Keys(CalculatorEngine& calc, const std::string& keys)
{
    std::istringstream in(keys);
    std::string key;
    while (in >> key) {
        const int id = ButtonId(key);
        EXPECT_NE(id, -1) << "unknown key " << key;
        calc.Press(id);
    }
    const std::string& d = calc.Display();
    EXPECT_EQ(d.size(), 16u) << '"' << d << '"';
    return d.substr(d.find_first_not_of(' ') == std::string::npos ? d.size() : d.find_first_not_of(' '));
}

struct Case {
    const char* keys;
    const char* display;
};

class CalculatorCases : public ::testing::TestWithParam<Case> {};

TEST_P(CalculatorCases, ShowsTheExpectedDisplay)
{
    CalculatorEngine calc;
    calc.Open();
    EXPECT_EQ(Keys(calc, GetParam().keys), GetParam().display) << "keys: " << GetParam().keys;
}

INSTANTIATE_TEST_SUITE_P(Table, CalculatorCases, ::testing::Values(
    Case{"", "0"},
    Case{"2 5 6", "25"},                        // 256 does not fit a byte
    Case{"0 0 7", "7"},                         // no leading zero
    Case{"SIGNED +/- 1 2 8", "12"},             // 128 is refused while negative
    Case{"SIGNED +/- 1 2 7", "127"},
    Case{"2 0 0 + 1 0 0 =", "OVERFLOW"},
    Case{"2 0 0 + 5 5 =", "255"},
    Case{"WORD 2 0 0 + 1 0 0 =", "300"},
    Case{"7 / 0 =", "DIVIDE BY 0"},
    Case{"7 / 0 + 3 =", "DIVIDE BY 0"},         // a division by zero inside a chain is not lost
    Case{"9 / 2 =", "4"},
    Case{"1 2 + 3 = =", "15"},                  // "=" again shows the same result
    Case{"1 2 + 3 = + 5 =", "20"},              // the result is the next first operand
    Case{"1 2 + 3 = 4 + 5 =", "9"},             // a number typed after "=" starts afresh
    Case{"5 * =", "25"},                        // squaring without a second operand
    Case{"5 * 0 =", "0"},                       // a typed zero is a second operand
    Case{"WORD 6 5 5 3 5 * 6 5 5 3 5 =", "OVERFLOW"},        // 32-bit product, negative as int32
    Case{"SIGNED WORD 6 5 5 3 5 * 6 5 5 3 5 =", "-131071"},  // it wraps, never undefined
    Case{"2 0 * =", "OVERFLOW"},                // 400 does not fit a byte
    Case{"5 * 3 + 2 =", "17"},                  // intermediate results are not shown but carried
    Case{"3 - 5 =", "OVERFLOW"},                // negative while UNSIGNED
    Case{"SIGNED 3 - 5 =", "-2"},
    Case{"HEX F F NOT", "1"},                   // low byte of -255
    Case{"HEX WORD F F NOT", "FF01"},
    Case{"1 5 NOT", "-15"},                     // decimal is not masked
    Case{"HEX F 0 AND 3 C =", "30"},
    Case{"HEX F 0 OR 0 F =", "FF"},
    Case{"HEX F 0 XOR 3 C =", "CC"},
    Case{"HEX 8 0 RL", "0"},
    Case{"HEX 8 0 RLC", "1"},
    Case{"HEX CARRY 1 RR", "80"},
    Case{"HEX 1 RRC", "80"},
    Case{"HEX C 1 SRA", "E0"},
    Case{"HEX C 1 SRL", "60"},
    Case{"HEX 8 1 SLA", "2"},
    Case{"SLL", "1"},
    Case{"2 0 0 HEX", "C8"},
    Case{"2 0 0 BIN", "11001000"},
    Case{"2 0 0 WORD BIN", "0000000011001000"},
    Case{"HEX C 8 DEC", "200"},
    Case{"SIGNED HEX C 8 DEC", "-56"},
    Case{"BIN 1 0 1 DEC", "5"},
    Case{"BIN 2 3 1", "1"},                     // 2 and 3 are not binary digits
    Case{"A B 1", "1"},                         // letters only in hexadecimal
    Case{"1 2 3 4 5 CA", "0"},
    Case{"WORD 6 5 5 3 5", "65535"},
    Case{"WORD 6 5 5 3 6", "6553"},
    Case{"WORD 9 9 OR 1 =", "991"},             // OR is a BYTE-only button: the 1 just follows
    Case{"WORD HEX 8 1 SLA", "2"},              // SLA works in WORD mode on the low byte
    Case{"WORD HEX 8 1 SRL", "81"}              // the others do not
));

TEST(Calculator, CarryFollowsTheShifts)
{
    CalculatorEngine calc;
    calc.Open();
    EXPECT_STREQ(calc.CarryText(), "NO CARRY");
    Keys(calc, "HEX 8 0 RL");
    EXPECT_TRUE(calc.Carry());
    EXPECT_STREQ(calc.CarryText(), "CARRY");
    Keys(calc, "CA 1 RR");
    EXPECT_EQ(Keys(calc, ""), "80");
    EXPECT_TRUE(calc.Carry());  // bit 0 of 1
    Keys(calc, "CA 2 SRL");
    EXPECT_FALSE(calc.Carry());
}

TEST(Calculator, EnableStatesFollowBaseWordAndSign)
{
    CalculatorEngine calc;
    calc.Open();
    EXPECT_TRUE(calc.IsEnabled(CALC_1 + 1));
    EXPECT_FALSE(calc.IsEnabled(CALC_A));
    EXPECT_FALSE(calc.IsEnabled(CALC_SIGN));  // UNSIGNED disables +/-
    EXPECT_STREQ(calc.SignedText(), "UNSIGNED");
    calc.Press(CALC_SIGNED);
    EXPECT_TRUE(calc.IsEnabled(CALC_SIGN));
    EXPECT_STREQ(calc.SignedText(), "SIGNED");
    calc.Press(CALC_BIN);
    EXPECT_FALSE(calc.IsEnabled(CALC_1 + 1));
    EXPECT_TRUE(calc.IsEnabled(CALC_0));
    calc.Press(CALC_HEX);
    EXPECT_TRUE(calc.IsEnabled(CALC_F));
    calc.Press(CALC_WORD);
    EXPECT_STREQ(calc.WordText(), "WORD");
    EXPECT_FALSE(calc.IsEnabled(CALC_AND));
    EXPECT_FALSE(calc.IsEnabled(CALC_RL));
    EXPECT_TRUE(calc.IsEnabled(CALC_SLA));
}

TEST(Calculator, ReopeningKeepsSignAndCarryButNothingElse)
{
    CalculatorEngine calc;
    calc.Open();
    Keys(calc, "SIGNED CARRY HEX WORD 1 2 +");
    calc.Close();
    calc.Open();
    EXPECT_TRUE(calc.Signed());
    EXPECT_TRUE(calc.Carry());
    EXPECT_EQ(calc.Base(), 10);
    EXPECT_EQ(calc.WordBits(), 8);
    EXPECT_EQ(Keys(calc, ""), "0");
    EXPECT_EQ(Keys(calc, "3 ="), "3");  // no pending "+" from before: "=" does nothing
}

}  // namespace
