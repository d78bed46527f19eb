/*
 * Checks the expression parser's built-in functions and operators, both as table entries and by
 * the values they give. Most checks are rows of text and expected result: each text is compiled by
 * a new parser, its tree is evaluated, and the result is compared by a rule that depends on
 * whether a NaN, an infinity, a zero or an ordinary number is expected. The table test ties the
 * order of the list to the lookup by name. Signs of zero and exception texts are tested by calling
 * the C++ functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "tinyexpr/expr_builtins.h"
#include "tinyexpr/tinyexpr.h"

namespace {

const double kPi = 3.141592653589793;
const double kE = 2.718281828459045;
const double kInf = HUGE_VAL;
const double kNaN = kExprNaN;

struct ValueCase {
    const char* text;
    double expected;
};

// NaN never equals itself, so it needs isnan. Infinity and zero are compared exactly, because a
// relative tolerance would be infinite for one and nothing for the other. Other values may differ
// by one part in 10^12, about 1e-9 for 1024. The exact comparison treats 0 and -0 as equal, so the
// sign of a zero is not checked here.
void ExpectValue(const std::string& text, double actual, double expected)
{
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << text << " gave " << actual;
    } else if (std::isinf(expected) || expected == 0.0) {
        EXPECT_EQ(actual, expected) << text;
    } else {
        EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-12) << text;
    }
}

// Takes a half-open range. Each case gets its own parser, so no state carries over, but the ASSERT
// means that a text that fails to compile also ends the cases after it.
void ExpectCases(const ValueCase* first, const ValueCase* last)
{
    for (const ValueCase* c = first; c != last; ++c) {
        ExprParser p;
        ASSERT_TRUE(p.compile(c->text)) << c->text << " failed at " << p.m_errorOffset;
        ExpectValue(c->text, EvalExpr(p.m_root), c->expected);
    }
}

}  // namespace

// The list the lookup searches: every name in its place, with its arity and variadic flag.
TEST(ExprBuiltins, TableOrderAritiesAndFlags)
{
    struct Row {
        const char* name;
        uint32_t arity;
        bool variadic;
    };
    // Rows stand in the order of the table, where a shorter name comes before a longer one that
    // starts with it, as "atan" before "atan2". For variadic functions the arity is the largest
    // number of arguments: round takes one or two.
    const Row rows[] = {
        {"abs", 1, false},   {"acos", 1, false},   {"and", 7, true},     {"asin", 1, false},
        {"atan", 1, false},  {"atan2", 2, false},  {"average", 7, true}, {"ceil", 1, false},
        {"clamp", 3, false}, {"combin", 2, false}, {"cos", 1, false},    {"cosh", 1, false},
        {"cot", 1, false},   {"e", 0, false},      {"exp", 1, false},    {"fac", 1, false},
        {"fact", 1, false},  {"floor", 1, false},  {"if", 3, false},     {"ln", 1, false},
        {"log", 1, false},   {"log10", 1, false},  {"max", 7, true},     {"min", 7, true},
        {"mod", 2, false},   {"ncr", 2, false},    {"not", 1, false},    {"npr", 2, false},
        {"or", 7, true},     {"permut", 2, false}, {"pi", 0, false},     {"pow", 2, false},
        {"power", 2, false}, {"rand", 0, false},   {"round", 2, true},   {"sign", 1, false},
        {"sin", 1, false},   {"sinh", 1, false},   {"sqr", 1, false},    {"sqrt", 1, false},
        {"sum", 7, true},    {"tan", 1, false},    {"tanh", 1, false},   {"trunc", 1, false},
    };
    const ExprSymbolList& table = ExprParser::m_functions;
    // Has to stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(table.size(), std::size(rows));
    for (size_t i = 0; i < table.size(); ++i) {
        const ExprSymbol& s = table[i];
        EXPECT_EQ(s.m_name, rows[i].name);
        EXPECT_TRUE(IsExprFunction(s.m_value)) << s.m_name;
        EXPECT_EQ(GetArity(s.m_value), rows[i].arity) << s.m_name;
        EXPECT_EQ(s.m_flags, ExprFlagPure | (rows[i].variadic ? ExprFlagVariadic : 0u)) << s.m_name;
        EXPECT_EQ(s.m_context, nullptr);
        if (i > 0) {
            // A strict "less" between neighbours proves the whole list sorted and free of names
            // that differ only in case.
            EXPECT_TRUE(IsNameLessNoCase(table[i - 1], s)) << s.m_name;
        }
        // Compares addresses: the lookup has to return the table's own entry, not an equal copy.
        EXPECT_EQ(FindBuiltinSymbol(rows[i].name, std::strlen(rows[i].name)), &s);
    }
    // The operators reuse the built-ins' functions.
    EXPECT_EQ(std::get<te_fun2>(FindBuiltinSymbol("mod", 3)->m_value), &OpModulus);
    EXPECT_EQ(std::get<te_fun2>(FindBuiltinSymbol("pow", 3)->m_value), &FnPow);
}

TEST(ExprBuiltins, StandardFunctions)
{
    // Arguments outside a function's domain give NaN or an infinity and do not throw. log is base
    // 10, like log10, and ln is the natural one. A one-argument function works without parentheses
    // and takes a sign with its operand: "sqr -3" is 9, not -9.
    const ValueCase cases[] = {
        {"abs(-2)", 2},           {"abs 2", 2},
        {"acos(1)", 0},           {"acos(0)", kPi / 2},      {"acos(2)", kNaN},
        {"asin(1)", kPi / 2},     {"asin(-2)", kNaN},
        {"atan(1)", kPi / 4},
        {"atan2(1, 1)", kPi / 4}, {"atan2(1, -1)", 3 * kPi / 4}, {"atan2(-1, -1)", -3 * kPi / 4},
        {"ceil(1.2)", 2},         {"ceil(-1.2)", -1},
        {"cos(0)", 1},            {"cos(pi)", -1},
        {"cosh(0)", 1},           {"cosh(1)", std::cosh(1.0)},
        {"e", kE},                {"e()", kE},
        {"exp(1)", kE},           {"exp 0", 1},
        {"floor(-1.5)", -2},      {"floor(1.5)", 1},
        {"ln(e)", 1},             {"ln(0)", -kInf},          {"ln(-1)", kNaN},
        {"log(100)", 2},          {"log10(100)", 2},         {"log(0)", -kInf},
        {"pi", kPi},
        {"pow(2, 10)", 1024},     {"power(2, -1)", 0.5},     {"2^0.5", std::sqrt(2.0)},
        {"pow(-8, 1/3)", kNaN},
        {"sin(0)", 0},            {"sin(pi/2)", 1},
        {"sinh(0)", 0},           {"sinh(1)", std::sinh(1.0)},
        {"sqr(3)", 9},            {"sqr -3", 9},
        {"sqrt(16)", 4},          {"sqrt(-1)", kNaN},
        {"tan(0)", 0},            {"tan(1)", std::tan(1.0)},
        {"tanh(0)", 0},           {"tanh(1)", std::tanh(1.0)},
        {"trunc(-2.7)", -2},      {"trunc(2.7)", 2},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}

// With one argument, and and or return it unchanged, so and(5) is 5 while and(2, 3) is 1. average
// leaves NaN out of both the sum and the count: (1 + 3) / 2 = 2. max and min keep a NaN in first
// place but pass over a later one.
TEST(ExprBuiltins, FunctionsOfTheirOwn)
{
    // The integer functions cut off fractions, so fac(4.9) is 4! = 24. 12! fits in 32 bits and 13!
    // = 6227020800 does not. combin(32, 16) is 601080390 and would fit, yet infinity is expected:
    // the limit applies to the running product, not just to the result. The places for round are
    // cut off as well, so 0.7 and -0.5 mean 0; NaN also acts as 0, which makes 7.5 into 8, whereas
    // -1 selects six places and leaves 1234.5678 unchanged.
    const ValueCase cases[] = {
        // Logical functions: NaN counts as true, -0 as zero; left-out arguments drop out.
        {"and(5)", 5}, {"and(0, 7)", 0}, {"and(2, 3)", 1}, {"and(2, 3, 0)", 0}, {"and(0, sqrt(-1))", 0},
        {"and(sqrt(-1), 2)", 1}, {"and(1,1,1,1,1,1,1)", 1},
        {"or(0, 0)", 0}, {"or(0, 3)", 1}, {"or(4)", 4}, {"or(-0, 0)", 0}, {"or(0, sqrt(-1))", 0},
        {"not(0)", 1}, {"not(-0)", 1}, {"not(sqrt(-1))", 0}, {"not 5", 0},
        {"if(0, 1, 2)", 2}, {"if(-0, 1, 2)", 2}, {"if(sqrt(-1), 1, 2)", 1}, {"if(3, 1, 2)", 1},
        // Variadic sums and extremes.
        {"sum(1, 2)", 3}, {"sum(sqrt(-1))", 0}, {"sum(1,2,3,4,5,6,7)", 28},
        {"average(1, 2)", 1.5}, {"average(1, ln(-1), 3)", 2}, {"average(4)", 4},
        {"max(3)", 3}, {"max(1, 2, 3)", 3}, {"max(sqrt(-1), 5)", kNaN}, {"max(1, sqrt(-1), 5)", 5},
        {"min(3, 1, 2)", 1}, {"min(sqrt(-1), 1)", kNaN}, {"min(5, sqrt(-1), 1)", 1},
        // Ranges.
        {"clamp(5, 0, 10)", 5}, {"clamp(-1, 0, 10)", 0}, {"clamp(11, 0, 10)", 10},
        {"clamp(sqrt(-1), 0, 10)", 10}, {"clamp(3, 3, 3)", 3},
        // Counting: 32-bit integer arithmetic, overflowing to infinity.
        {"fac(0)", 1}, {"fac(-1)", kNaN}, {"fac(sqrt(-1))", kNaN}, {"fac(12)", 479001600}, {"fac(13)", kInf},
        {"fac(4.9)", 24}, {"fact 5", 120}, {"fac(5e9)", kInf}, {"fac(4294967295)", kInf},
        {"combin(5, 2)", 10}, {"combin(10, 0)", 1}, {"combin(5, 6)", kNaN}, {"combin(32, 16)", kInf},
        {"combin(-1, 0)", kNaN}, {"combin(5, -1)", kNaN}, {"combin(5.9, 2)", 10}, {"combin(5, 5)", 1},
        {"combin(4294967295, 1)", 4294967295.0}, {"combin(4294967295, 2)", kInf}, {"combin(5e9, 1)", kInf},
        {"ncr(6, 3)", 20}, {"combin(30, 15)", 155117520},
        {"permut(5, 2)", 20}, {"npr(5, 0)", 1}, {"permut(5, 6)", kNaN}, {"permut(20, 13)", kInf},
        // Rounding: halves away from zero, 0..5 places, anything else 6.
        {"round(2.5)", 3}, {"round(-2.5)", -3}, {"round(2.4)", 2}, {"round(-0.4)", 0},
        {"round(3.14159, 2)", 3.14}, {"round(1.23456789, 9)", 1.234568}, {"round(1234.5678, -1)", 1234.5678},
        {"round(1.25, 1)", 1.3}, {"round(-1.25, 1)", -1.3}, {"round(7.5, sqrt(-1))", 8},
        {"round(1.23456789, 5)", 1.23457}, {"round(2.5, 0.7)", 3}, {"round(-2.5, -0.5)", -3},
        {"round(1.23456789, 1e300)", 1.234568}, {"round(1.23456789, -1e300)", 1.234568},
        // Signs and the cotangent.
        {"sign(-3)", -1}, {"sign(2)", 1}, {"sign(0)", 0}, {"sign(-0)", 0}, {"sign(sqrt(-1))", 0},
        {"cot(0)", kNaN}, {"cot(-0)", kNaN}, {"cot(1)", 1 / std::tan(1.0)},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}

TEST(ExprBuiltins, Operators)
{
    // The remainder takes the sign of the left operand: -7 % 2 is -1 and 7 % -2 is 1. & and | give
    // 0 or 1, never an operand, so 2 & 3 is 1. With NaN every comparison is false except <>.
    const ValueCase cases[] = {
        {"1 = 1", 1}, {"1 = 2", 0}, {"1 <> 1", 0}, {"1 <> 2", 1},
        {"sqrt(-1) = sqrt(-1)", 0}, {"sqrt(-1) <> sqrt(-1)", 1}, {"sqrt(-1) < 1", 0}, {"sqrt(-1) >= 1", 0},
        {"0 = -0", 1}, {"2 <= 1", 0}, {"1 <= 1", 1}, {"1 >= 1", 1}, {"1 > 1", 0},
        {"0 & sqrt(-1)", 0}, {"sqrt(-1) & 1", 1}, {"-0 | 0", 0}, {"-0 | sqrt(-1)", 1}, {"2 & 3", 1},
        {"-7 % 2", -1}, {"7 % -2", 1}, {"7.5 % 2", 1.5}, {"mod(-7, 2)", -1},
        {"7 / 2", 3.5}, {"-(sqrt(-1))", kNaN}, {"-(0)", -0.0},
    };
    ExpectCases(std::begin(cases), std::end(cases));
    // Checked through signbit because ExpectValue cannot tell -0 from 0. Subtracting from zero
    // would fail here, since 0 - 0 is +0.
    EXPECT_TRUE(std::signbit(OpNegate(0.0)));
    EXPECT_TRUE(std::signbit(OpNegate(kNaN)) != std::signbit(kNaN));
    // The comma drops its left side, even a NaN.
    EXPECT_EQ(OpComma(kNaN, 4), 4);
}

struct ThrowCall {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    double (*call)();
    const char* message;
};

TEST(ExprBuiltins, ArithmeticErrorsCarryTheirExactTexts)
{
    // The functions are called without a parser in between, so the exception itself reaches the
    // test. -0.0 equals zero and has to throw as well. Seven NaNs leave average with a count of 0,
    // hence the division text.
    const ThrowCall calls[] = {
        {"OpDivide(1, 0)", [] { return OpDivide(1, 0); }, "Division by zero."},
        {"OpDivide(1, -0)", [] { return OpDivide(1, -0.0); }, "Division by zero."},
        {"OpModulus(5, 0)", [] { return OpModulus(5, 0); }, "Modulus by zero."},
        {"OpModulus(5, -0)", [] { return OpModulus(5, -0.0); }, "Modulus by zero."},
        {"FnAverage(no numbers)",
         [] { return FnAverage(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN); }, "Division by zero."},
        {"FnClamp(5, 10, 0)", [] { return FnClamp(5, 10, 0); },
         "Error in CLAMP: start of range cannot be larger than end of range."},
    };
    for (const auto& c : calls) {
        try {
            c.call();
            // Reached only if the call returned. An exception of another type is not caught here
            // and fails the test through the framework.
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const ExprError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
    EXPECT_STREQ(kExprDivisionByZero, "Division by zero.");
    EXPECT_STREQ(kExprModulusByZero, "Modulus by zero.");
    EXPECT_STREQ(kExprClampRange, "Error in CLAMP: start of range cannot be larger than end of range.");
}

TEST(ExprBuiltins, RandomValuesLieInTheUnitInterval)
{
    // Each starts at the opposite end of the interval, so the first draw replaces both unless it
    // lies exactly on an end.
    double lowest = 1, highest = 0;
    for (int i = 0; i < 200; ++i) {
        const double r = FnRandom();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    // With uniform draws, the chance that none of 200 falls below 0.1 is 0.9^200, less than one in
    // a billion, so these two checks do not fail by bad luck in practice.
    EXPECT_LT(lowest, 0.1);
    EXPECT_GT(highest, 0.9);
}
