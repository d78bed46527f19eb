#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tinyexpr/expr_internal.h"
#include "tinyexpr/tinyexpr.h"

namespace {

const double kPi = 3.141592653589793;
const double kE = 2.718281828459045;
const double kInf = HUGE_VAL;

struct ValueCase {
    const char* text;
    double expected;
};

void ExpectValue(const char* text, double actual, double expected)
{
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << text << " gave " << actual;
    } else if (std::isinf(expected) || expected == 0.0) {
        EXPECT_EQ(actual, expected) << text;
    } else {
        EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-12) << text;
    }
}

// Compiles with a parser of its own and evaluates the way the assembler does.
double CompileAndEval(ExprParser& p, const char* text)
{
    EXPECT_TRUE(p.compile(text)) << text << " failed at " << p.m_errorOffset;
    EXPECT_EQ(p.m_errorOffset, -1) << text;
    return p.m_root ? EvalExpr(p.m_root) : kExprNaN;
}

ExprSymbol Variable(const char* name, const double* value) { return ExprSymbol{name, value, 0, nullptr}; }

}  // namespace

// Precedence, associativity, prefixes, sequences, calls with and without parentheses.
TEST(ExprCompile, ValuesOfWellFormedTexts)
{
    const ValueCase cases[] = {
        {"2^3^2", 64},           // the power chain is left-associative
        {"-2^2", 4},             // the minus binds to the 2
        {"2^-1", 0.5},
        {"-(2^2)", -4},
        {"--5", 5},
        {"+-5", -5},
        {"---5", -5},
        {"&5", 5},
        {"<5", 5},
        {"<>=>= 5", 5},
        {"5 = 2 + 3", 3},        // = and + share one level: (5 = 2) + 3
        {"2 + 3 = 5", 1},
        {"1 < 2 < 3", 1},
        {"3 > 2 > 1", 0},
        {"1 & 0 | 1", 1},
        {"1 | 0 & 0", 0},        // left to right: (1 | 0) & 0
        {"1, 2", 2},
        {"(1, 2) * 3", 6},
        {"1, 2, 3", 3},
        {"2*3+4", 10},
        {"2+3*4", 14},
        {"10-4-3", 3},
        {"100/10/5", 2},
        {"7 % 4 * 2", 6},
        {"2*3^2", 18},
        {"-3*-3", 9},
        {"1--1", 2},
        {"2*-3", -6},
        {"1 <> 2", 1},
        {"2 <= 2", 1},
        {"3 >= 4", 0},
        {"3 > 2", 1},
        {"2 < 1", 0},
        {"(((1)))", 1},
        {"0x1F", 31},
        {"0X10", 16},
        {"0x1.8", 1.5},
        {"0x1p4", 16},
        {".5", 0.5},
        {"1e3", 1000},
        {"1.5e+2", 150},
        {"1E-2", 0.01},
        {"5.", 5},
        {"1e999", kInf},
        {"\t1\r\n+\n2 ", 3},
        {"sqrt 4 + 5", 7},       // a one-argument call takes a unary, no parentheses needed
        {"sin 2^2", std::pow(std::sin(2.0), 2.0)},
        {"sin -1", std::sin(-1.0)},
        {"sin(1, 2)", std::sin(2.0)},  // the parentheses hold a sequence
        {"abs -3", 3},
        {"sqrt sqrt 16", 2},
        {"-sqrt 4", -2},
        {"pi", kPi},
        {"pi()", kPi},
        {"PI", kPi},
        {"Pi", kPi},
        {"e", kE},
        {"E", kE},
        {"2*pi", 2 * kPi},
        {"round(2.5)", 3},       // round is variadic
        {"max((1, 5), 3)", 5},   // arguments are sums; a sequence needs its own parentheses
        {"max(1,2,3,4,5,6,7)", 7},
        {"if(1, 2, 3)", 2},
        {"atan2(0, -1)", kPi},
        {"max(1+2, 2*2)", 4},
    };
    for (const auto& c : cases) {
        ExprParser p;
        ExpectValue(c.text, CompileAndEval(p, c.text), c.expected);
    }
}

namespace {

// Random trees printed twice: once fully parenthesised, once with only the parentheses that the
// binding rules (levels, left association, prefix minus on a primary) make necessary.
struct Printed {
    std::string minimal;
    std::string full;
    int level;  // 1 sequence, 2 sum, 3 product, 4 power, 5 prefix minus, 6 primary
};

struct TreePrinter {
    std::mt19937 rng{2024};

    int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    static std::string Wrap(const Printed& p, bool parens) { return parens ? "(" + p.minimal + ")" : p.minimal; }

    Printed Make(int depth)
    {
        if (depth == 0 || Pick(4) == 0) {
            const char* leaves[] = {"0", "1", "2", "3", "7", "X", "pi", ".5", "0x1F"};
            const std::string leaf = leaves[Pick(9)];
            return {leaf, leaf, 6};
        }
        switch (Pick(8)) {
        case 0: {  // prefix minus takes a primary
            const Printed c = Make(depth - 1);
            return {"-" + Wrap(c, c.level < 6), "(-(" + c.full + "))", 5};
        }
        case 1: {  // a one-argument call without parentheses takes a prefix expression
            const Printed c = Make(depth - 1);
            return {"abs " + Wrap(c, c.level < 5), "(abs(" + c.full + "))", 6};
        }
        case 2: {  // a call of two arguments, each a sum
            const Printed a = Make(depth - 1), b = Make(depth - 1);
            return {"max(" + Wrap(a, a.level < 2) + ", " + Wrap(b, b.level < 2) + ")",
                    "(max((" + a.full + "), (" + b.full + ")))", 6};
        }
        default: {
            struct Op {
                const char* text;
                int level;
            };
            const Op ops[] = {{"+", 2}, {"-", 2}, {"=", 2}, {"<>", 2}, {"<", 2}, {"<=", 2}, {">", 2},
                              {">=", 2}, {"&", 2}, {"|", 2}, {"*", 3}, {"/", 3}, {"%", 3}, {"^", 4},
                              {",", 1}};
            const Op op = ops[Pick(15)];
            const Printed a = Make(depth - 1), b = Make(depth - 1);
            return {Wrap(a, a.level < op.level) + op.text + Wrap(b, b.level <= op.level),
                    "((" + a.full + ")" + op.text + "(" + b.full + "))", op.level};
        }
        }
    }
};

// Either a value or the text of the error it raised.
std::string Outcome(ExprParser& p, const std::string& text)
{
    try {
        if (!p.compile(text.c_str())) return "no compile at " + std::to_string(p.m_errorOffset);
        const double v = EvalExpr(p.m_root);
        if (std::isnan(v)) return "nan";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%a", v);
        return buffer;
    } catch (const ExprError& e) {
        return e.what();
    }
}

}  // namespace

TEST(ExprCompile, BindingRulesAgainstFullParentheses)
{
    double x = 3;
    ExprParser p;
    p.m_symbols = {Variable("X", &x)};
    TreePrinter printer;
    for (int i = 0; i < 3000; ++i) {
        const Printed t = printer.Make(6);
        const std::string viaRules = Outcome(p, t.minimal);
        const std::string viaParens = Outcome(p, t.full);
        ASSERT_EQ(viaRules, viaParens) << t.minimal << "\n" << t.full;
        ASSERT_EQ(viaRules.rfind("no compile", 0), std::string::npos) << t.minimal;
    }
}

struct ErrorCase {
    const char* text;
    int64_t offset;
};

// A failed compile leaves no tree and the position of the last character consumed.
TEST(ExprCompile, ErrorOffsetsOfMalformedTexts)
{
    const ErrorCase cases[] = {
        {"", 0},
        {" ", 0},
        {"   ", 2},
        {"1+", 1},
        {"1 2", 2},
        {"1+x", 2},              // no symbol x
        {"foo", 2},
        {"$FF", 0},
        {"#FF", 0},
        {"_a", 0},
        {"a_b", 2},
        {"1e", 1},               // the number 1 followed by the function e
        {"0x", 1},               // the number 0 followed by the name x
        {".", 0},                // a lone point converts nothing and does not move
        {"1+.", 1},
        {"pi(1)", 3},
        {"if(1, 2)", 7},         // too few arguments for a function that is not variadic
        {"max()", 4},
        {"max(1,2,3,4,5,6,7,8)", 17},
        {"atan2 1, 2", 6},       // a call of two arguments needs its parentheses
        {"atan2(1; 2)", 7},
        {"sin", 2},
        {"(1", 1},
        {"1)", 1},
        {"()", 1},
        {"1 +* 2", 3},
        {"1 ! 2", 2},
        {"\xc3\xa4", 0},
        {"1,", 1},
        {",1", 0},
        {"(1,)", 3},
        {"max(1,,2)", 6},
        {"pi 1", 3},
    };
    for (const auto& c : cases) {
        ExprParser p;
        ASSERT_TRUE(p.compile("1"));
        EXPECT_FALSE(p.compile(c.text)) << c.text;
        EXPECT_FALSE(p.m_compiled) << c.text;
        EXPECT_EQ(p.m_root, nullptr) << c.text;
        EXPECT_EQ(p.m_errorOffset, c.offset) << c.text;
        EXPECT_TRUE(std::isnan(p.m_value)) << c.text;
    }
}

TEST(ExprCompile, ParserStateAroundCompile)
{
    ExprParser p;
    EXPECT_EQ(p.m_errorOffset, 0);
    EXPECT_TRUE(std::isnan(p.m_value));
    EXPECT_EQ(p.m_decimalPoint, '.');
    EXPECT_EQ(p.m_argSeparator, ',');
    p.m_value = 5;
    ASSERT_TRUE(p.compile("pi"));
    EXPECT_TRUE(p.m_compiled);
    EXPECT_TRUE(std::isnan(p.m_value));
    EXPECT_TRUE(p.m_lastSymbolFound);
    ASSERT_NE(p.m_lastSymbol, nullptr);
    EXPECT_EQ(p.m_lastSymbol->m_name, "pi");
    EXPECT_FALSE(p.compile("nothing"));
    EXPECT_FALSE(p.m_lastSymbolFound);
    EXPECT_EQ(p.m_lastSymbol, nullptr);
}

TEST(ExprCompile, GlobalParserInitialState)
{
    InitGlobalExprParser();
    EXPECT_EQ(g_exprParser.m_root, nullptr);
    EXPECT_FALSE(g_exprParser.m_compiled);
    EXPECT_EQ(g_exprParser.m_errorOffset, 0);
    EXPECT_TRUE(std::isnan(g_exprParser.m_value));
    EXPECT_TRUE(g_exprParser.m_symbols.empty());
    ASSERT_TRUE(g_exprParser.compile("1+2"));
    EXPECT_EQ(EvalExpr(g_exprParser.m_root), 3);
    InitGlobalExprParser();
    EXPECT_EQ(g_exprParser.m_root, nullptr);
    EXPECT_EQ(g_exprParser.m_errorOffset, 0);
}

struct ThrowCase {
    const char* text;
    const char* message;
};

// Arithmetic errors in constant parts are raised by compile itself, with no tree left behind.
TEST(ExprCompile, ArithmeticErrorsWhileFolding)
{
    const ThrowCase cases[] = {
        {"1/0", "Division by zero."},
        {"0/0", "Division by zero."},
        {"1/-0", "Division by zero."},
        {"5 % 0", "Modulus by zero."},
        {"mod(5, 0)", "Modulus by zero."},
        {"clamp(5, 10, 0)", "Error in CLAMP: start of range cannot be larger than end of range."},
        {"average(ln(-1))", "Division by zero."},
        {"average(sqrt(-1), sqrt(-2))", "Division by zero."},
        {"if(1, 2, 1/0)", "Division by zero."},  // both branches are computed
        {"1/0 + 5%0", "Division by zero."},     // folding visits the operands in order
        {"5%0 + 1/0", "Modulus by zero."},
        {"2 + (3, 1/0)", "Division by zero."},
    };
    for (const auto& c : cases) {
        ExprParser p;
        ASSERT_TRUE(p.compile("1"));
        try {
            p.compile(c.text);
            ADD_FAILURE() << c.text << " did not throw";
        } catch (const ExprError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
        EXPECT_EQ(p.m_root, nullptr) << c.text;
        EXPECT_FALSE(p.m_compiled) << c.text;
    }
    // A NaN divisor is not zero.
    ExprParser p;
    EXPECT_TRUE(std::isnan(CompileAndEval(p, "1/sqrt(-1)")));
    EXPECT_TRUE(std::isnan(CompileAndEval(p, "5%sqrt(-1)")));
}

TEST(ExprCompile, ArithmeticErrorsAtEvaluationRightOperandFirst)
{
    double zero = 0;
    ExprParser p;
    p.m_symbols = {Variable("X", &zero)};
    const ThrowCase cases[] = {
        {"1/X + 5%X", "Modulus by zero."},
        {"5%X + 1/X", "Division by zero."},
        {"clamp(1, X+1, X) * (1/X)", "Division by zero."},
        {"mod(1, X) - clamp(1, X+1, X)", "Error in CLAMP: start of range cannot be larger than end of range."},
        {"average(X/X)", "Division by zero."},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(p.compile(c.text)) << c.text;  // nothing constant to fold
        try {
            EvalExpr(p.m_root);
            ADD_FAILURE() << c.text << " did not throw";
        } catch (const ExprError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
        ASSERT_NE(p.m_root, nullptr);  // the tree is left as it was
    }
    zero = 2;
    ASSERT_TRUE(p.compile("5%X + 1/X"));
    EXPECT_EQ(EvalExpr(p.m_root), 1.5);
}

TEST(ExprCompile, LabelsStayVariablesAndConstantsFold)
{
    double label = 0x4000;
    double other = 3;
    ExprParser p;
    p.m_symbols = {Variable("LABEL", &label), Variable("OTHER", &other)};

    ASSERT_TRUE(p.compile("LABEL+2*3"));
    ASSERT_EQ(p.m_root->m_value.index(), 4u);  // te_fun2: the addition stays
    const te_expr* right = p.m_root->m_parameters[1];
    ASSERT_EQ(right->m_value.index(), 0u);
    EXPECT_EQ(std::get<double>(right->m_value), 6);
    EXPECT_EQ(right->m_flags, 0u);
    EXPECT_EQ(p.m_root->m_parameters[0]->m_value.index(), 1u);
    EXPECT_EQ(EvalExpr(p.m_root), 0x4006);

    // The variable is read at each evaluation.
    label = 0x8000;
    EXPECT_EQ(EvalExpr(p.m_root), 0x8006);

    ASSERT_TRUE(p.compile("(1+2)*max(4, 5, 6) - sqrt 9"));
    EXPECT_EQ(p.m_root->m_value.index(), 0u);
    EXPECT_EQ(p.m_root->m_flags, 0u);
    EXPECT_EQ(std::get<double>(p.m_root->m_value), 15);

    ASSERT_TRUE(p.compile("label - other, OTHER"));  // names in any case
    EXPECT_EQ(EvalExpr(p.m_root), 3);
    ASSERT_TRUE(p.compile("max(OTHER, 1)"));
    EXPECT_EQ(p.m_root->m_value.index(), 9u);  // te_fun7, variadic, not folded
    EXPECT_EQ(p.m_root->m_flags, ExprFlagPure | ExprFlagVariadic);
    EXPECT_EQ(EvalExpr(p.m_root), 3);
}

// A random value is drawn while folding: fixed for the tree, new for every compile.
TEST(ExprCompile, RandIsDrawnOncePerCompile)
{
    ExprParser p;
    ASSERT_TRUE(p.compile("rand"));
    const double first = EvalExpr(p.m_root);
    EXPECT_EQ(EvalExpr(p.m_root), first);
    EXPECT_GE(first, 0.0);
    EXPECT_LE(first, 1.0);
    ASSERT_TRUE(p.compile("rand()"));
    EXPECT_NE(EvalExpr(p.m_root), first);  // equal by chance once in 2^64
    ASSERT_TRUE(p.compile("rand - rand"));
    EXPECT_NE(EvalExpr(p.m_root), 0.0);
}

TEST(ExprCompile, CustomSymbolsComeBeforeBuiltins)
{
    double labelE = 7;
    double labelMax = 9;
    ExprParser p;
    p.m_symbols = {Variable("E", &labelE), Variable("MAX", &labelMax)};
    EXPECT_EQ(CompileAndEval(p, "e"), 7);
    EXPECT_EQ(CompileAndEval(p, "2*E"), 14);
    EXPECT_EQ(CompileAndEval(p, "Max"), 9);
    // MAX is now a variable, so the parenthesis after it cannot start a call.
    EXPECT_FALSE(p.compile("max(1, 2)"));
    EXPECT_EQ(p.m_errorOffset, 3);
    EXPECT_NEAR(CompileAndEval(p, "pi"), kPi, 1e-15);  // the rest still comes from the built-ins
}

TEST(ExprCompile, ConstantSymbolsAreCopiedWhenCompiled)
{
    ExprParser p;
    p.m_symbols = {ExprSymbol{"TEN", 10.0, 0, nullptr}};
    ASSERT_TRUE(p.compile("TEN + 1"));
    EXPECT_EQ(p.m_root->m_value.index(), 0u);  // folded: the symbol was a constant
    p.m_symbols[0].m_value = 20.0;
    EXPECT_EQ(EvalExpr(p.m_root), 11);
}

namespace {

double ScaledByContext(te_expr* context, double x) { return EvalExpr(context) * x; }
double ContextOnly(te_expr* context) { return EvalExpr(context) + 1; }
double SpreadOfThree(te_expr* context, double a, double b, double c)
{
    return EvalExpr(context) + a * 100 + b * 10 + (std::isnan(c) ? 0 : c);
}

}  // namespace

TEST(ExprCompile, ClosuresReceiveTheirContext)
{
    te_expr* context = NewExpr(0, 3.0);
    ExprParser p;
    p.m_symbols = {
        ExprSymbol{"ONE", te_confun0{ContextOnly}, 0, context},
        ExprSymbol{"SCALE", te_confun1{ScaledByContext}, 0, context},
        ExprSymbol{"SPREAD", te_confun3{SpreadOfThree}, ExprFlagVariadic, context},
    };
    EXPECT_EQ(CompileAndEval(p, "scale 5"), 15);
    EXPECT_EQ(CompileAndEval(p, "SCALE(2) + one"), 10);
    EXPECT_EQ(CompileAndEval(p, "one()"), 4);
    EXPECT_EQ(CompileAndEval(p, "spread(1, 2, 3)"), 126);
    EXPECT_EQ(CompileAndEval(p, "spread(1, 2)"), 123);  // variadic: the missing one is NaN
    EXPECT_FALSE(p.compile("spread(1, 2, 3, 4)"));
    ASSERT_TRUE(p.compile("scale 2"));
    EXPECT_EQ(p.m_root->m_value.index(), 11u);  // not pure: stays a call
    EXPECT_EQ(p.m_root->m_parameters.size(), 2u);
    EXPECT_EQ(p.m_root->m_parameters[1], context);
    *std::get_if<double>(&context->m_value) = 4;
    EXPECT_EQ(EvalExpr(p.m_root), 8);

    // A pure closure with constant arguments is folded; the context is not the tree's to free.
    p.m_symbols[1].m_flags = ExprFlagPure;
    ASSERT_TRUE(p.compile("scale 2"));
    EXPECT_EQ(p.m_root->m_value.index(), 0u);
    EXPECT_EQ(EvalExpr(p.m_root), 8);
    p.compile("1");
    FreeExpr(context);
}

// Deep input fails to compile where the limit is reached instead of exhausting the stack.
TEST(ExprCompile, NestingLimit)
{
    ExprParser p;
    auto parens = [](uint32_t n) { return std::string(n, '(') + "1" + std::string(n, ')'); };
    EXPECT_EQ(CompileAndEval(p, parens(kExprMaxDepth).c_str()), 1);
    EXPECT_FALSE(p.compile(parens(kExprMaxDepth + 1).c_str()));
    EXPECT_EQ(p.m_errorOffset, kExprMaxDepth);  // the first '(' beyond the limit
    EXPECT_FALSE(p.compile(std::string(200000, '(').c_str()));
    EXPECT_EQ(p.m_errorOffset, kExprMaxDepth);

    // A chain of binary operators is as deep as it is long.
    double x = 1;
    p.m_symbols = {Variable("X", &x)};
    auto chain = [](uint32_t n, const char* op) {
        std::string t = "X";
        for (uint32_t i = 0; i < n; ++i) (t += op) += "X";
        return t;
    };
    EXPECT_EQ(CompileAndEval(p, chain(kExprMaxDepth - 1, "+").c_str()), kExprMaxDepth);
    EXPECT_FALSE(p.compile(chain(kExprMaxDepth, "+").c_str()));
    EXPECT_EQ(p.m_errorOffset, 2 * kExprMaxDepth);  // the operand that went over the limit
    EXPECT_FALSE(p.compile(chain(100000, "*").c_str()));
    EXPECT_FALSE(p.compile(chain(100000, "^").c_str()));
    EXPECT_FALSE(p.compile(chain(100000, ",").c_str()));

    std::string sines;
    for (int i = 0; i < 100000; ++i) sines += "sin ";
    EXPECT_FALSE(p.compile((sines + "X").c_str()));
    std::string calls;
    for (int i = 0; i < 100000; ++i) calls += "max(1,";
    EXPECT_FALSE(p.compile(calls.c_str()));
    EXPECT_FALSE(p.compile((std::string(100000, '-') + "-(").c_str()));
    EXPECT_EQ(CompileAndEval(p, (std::string(100001, '-') + "X").c_str()), -1);
}

namespace {

void CompileWithList(ExprSymbolList list, const char* text)
{
    ExprParser p;
    p.m_symbols = std::move(list);
    p.compile(text);
}

}  // namespace

TEST(ExprCompileDeathTest, BrokenCustomListsAndNullText)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static double v = 0;
    const ExprSymbolList twice = {Variable("abc", &v), Variable("ABC", &v)};
    EXPECT_DEATH(CompileWithList(twice, "abc"),
                 "'abc' was entered in the custom variable/function list twice!(.|\n)*"
                 "Custom variable/function list twice!");
    const ExprSymbolList unordered = {Variable("B", &v), Variable("A", &v)};
    EXPECT_DEATH(CompileWithList(unordered, "A"), "is_sorted\\(m_lookup");
    EXPECT_DEATH(CompileWithList({}, nullptr), "compile\\(\\) should not be called with null!");
    EXPECT_DEATH(FindCustomSymbol(twice, "y", 1), "Custom variable/function list twice!");
}

// The tokenizer's numbers against the C library's strtod in the C locale.
TEST(ExprNumbers, ScanMatchesStrtod)
{
    const char* texts[] = {
        "0", "00012", "1.", ".5e1", "1e+3", "1e-3x", "1e", "1e+", "1e-", "0x", "0x.", "0x.8", "0xAbC",
        "0x1p-2", "0x1P+2", "0x1p", "0x1.8p1", "0xg", "1e309", "1e-400", "0x1p99999", "0x1p-99999",
        "1e-320", "123456789012345678901234567890", "0.000000000000000000000000001e-300",
        "9e99999999999999999999", "12.34.56", "0x1.fffffffffffffp1023", "0x1p-1074", "0x1p-1080",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "0e999999", "0x0p99999", "1.7976931348623157e308",
        "1.7976931348623159e308", "0.1", "3.14159265358979323846264338327950288", "1ex", "08", "0x10.",
        "00x1", "0.x1", "9.9999999999999999999999999e999", "0.0000e-5",
    };
    for (const char* t : texts) {
        double ours = -1;
        const char* end = ScanNumber(t, &ours);
        char* refEnd = nullptr;
        const double ref = std::strtod(t, &refEnd);
        EXPECT_EQ(end - t, refEnd - t) << t;
        EXPECT_EQ(std::memcmp(&ours, &ref, sizeof ours), 0) << t << ": " << ours << " vs " << ref;
    }

    std::mt19937 rng(12345);
    const char alphabet[] = "0123456789.eExXpP+-abcdef0000111999";
    for (int i = 0; i < 20000; ++i) {
        std::string t(1, "0123456789."[rng() % 11]);
        const int length = static_cast<int>(rng() % 12);
        for (int k = 0; k < length; ++k) t += alphabet[rng() % (sizeof alphabet - 1)];
        double ours = -1;
        const char* end = ScanNumber(t.c_str(), &ours);
        char* refEnd = nullptr;
        const double ref = std::strtod(t.c_str(), &refEnd);
        ASSERT_EQ(end - t.c_str(), refEnd - t.c_str()) << t;
        ASSERT_EQ(std::memcmp(&ours, &ref, sizeof ours), 0) << t << ": " << ours << " vs " << ref;
    }
}

// A desktop locale may write decimals with a comma; the evaluator must not follow it.
TEST(ExprNumbers, IndependentOfTheProcessLocale)
{
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"};
    const char* chosen = nullptr;
    for (const char* c : candidates)
        if (std::setlocale(LC_NUMERIC, c)) {
            chosen = c;
            break;
        }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
    ExprParser p;
    const double value = CompileAndEval(p, "1.5 + 0x1.8");
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(value, 3.0);
}
