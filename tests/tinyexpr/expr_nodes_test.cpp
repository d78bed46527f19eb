/*
 * Pins down how expression nodes are laid out, evaluated and freed, and how symbol names are
 * compared and found. The tests build small trees by hand with NewExpr, run them through EvalExpr
 * and release them with FreeExpr. The helper functions turn what a call received, or when it ran,
 * into a number or a list that can be compared. Closure contexts stay with the test, which frees
 * them after the tree that used them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tinyexpr/expr_builtins.h"
#include "tinyexpr/tinyexpr.h"

// The alternative index decides how a value behaves, so the order is part of the contract.
static_assert(std::is_same_v<std::variant_alternative_t<0, ExprValue>, double>);
static_assert(std::is_same_v<std::variant_alternative_t<1, ExprValue>, const double*>);
static_assert(std::is_same_v<std::variant_alternative_t<2, ExprValue>, te_fun0>);
// A plain function of n arguments sits at index 2 + n and a closure at 10 + n, so te_fun7 is 9 and
// te_confun7 is 17.
static_assert(std::is_same_v<std::variant_alternative_t<9, ExprValue>, te_fun7>);
static_assert(std::is_same_v<std::variant_alternative_t<10, ExprValue>, te_confun0>);
static_assert(std::is_same_v<std::variant_alternative_t<17, ExprValue>, te_confun7>);
static_assert(std::has_virtual_destructor_v<te_expr>);

namespace {

double Zero() { return 0; }
// Returns a bit mask of the arguments that are NaN, with a as bit 0 and g as bit 6, so a single
// result shows exactly which arguments were left out.
double Seven(double a, double b, double c, double d, double e, double f, double g)
{
    return (std::isnan(a) ? 1 : 0) + (std::isnan(b) ? 2 : 0) + (std::isnan(c) ? 4 : 0) + (std::isnan(d) ? 8 : 0) +
           (std::isnan(e) ? 16 : 0) + (std::isnan(f) ? 32 : 0) + (std::isnan(g) ? 64 : 0);
}
double Con0(te_expr*) { return 0; }
// Gives the context and each argument a decimal digit of its own, so a swapped or shifted slot
// changes the result.
double Con2(te_expr* context, double a, double b) { return EvalExpr(context) * 100 + a * 10 + b; }

// Records the order in which the leaves of a tree are evaluated.
std::vector<double> g_order;
// Takes its value from the context node, so one function can serve as several distinguishable
// leaves. g_order is shared and must be cleared before a tree is evaluated.
double Record(te_expr* context)
{
    const double v = EvalExpr(context);
    g_order.push_back(v);
    return v;
}

}  // namespace

TEST(ExprNodes, ArityOfEveryAlternative)
{
    const std::pair<ExprValue, uint32_t> cases[] = {
        {1.0, 0},
        {static_cast<const double*>(nullptr), 0},
        {te_fun0{Zero}, 0},
        {te_fun1{FnSin}, 1},
        {te_fun2{OpAdd}, 2},
        {te_fun3{FnClamp}, 3},
        {te_fun7{FnSum}, 7},
        {te_confun0{Con0}, 0},
        {te_confun2{Con2}, 2},
    };
    for (const auto& [value, arity] : cases) EXPECT_EQ(GetArity(value), arity) << value.index();
    for (size_t i = 2; i < 10; ++i) {
        EXPECT_TRUE(i >= kExprFirstFunction && i < kExprFirstClosure);
    }
}

TEST(ExprNodes, SlotCounts)
{
    te_expr* a = NewExpr(0, 1.0);
    EXPECT_EQ(a->m_parameters.size(), 1u);  // at least one
    EXPECT_EQ(a->m_parameters[0], nullptr);
    te_expr* b = NewExpr(0, 2.0);
    te_expr* add = NewExpr(ExprFlagPure, te_fun2{OpAdd}, {a, b});
    EXPECT_EQ(add->m_parameters.size(), 2u);
    EXPECT_EQ(add->m_flags, ExprFlagPure);
    EXPECT_EQ(EvalExpr(add), 3);
    // Also releases a and b, which belong to add once passed as its children.
    FreeExpr(add);

    te_expr* seven = NewExpr(0, te_fun7{FnSum}, {NewExpr(0, 1.0)});
    EXPECT_EQ(seven->m_parameters.size(), 7u);
    FreeExpr(seven);
    te_expr* wide = NewExpr(0, te_fun1{FnSin}, {NewExpr(0, 1.0), NewExpr(0, 2.0), NewExpr(0, 3.0)});
    EXPECT_EQ(wide->m_parameters.size(), 3u);  // more children than the arity
    FreeExpr(wide);
    te_expr* closure = NewExpr(0, te_confun2{Con2});
    // Two arguments plus the context, which comes last, at index 2.
    EXPECT_EQ(closure->m_parameters.size(), 3u);  // the context slot
    FreeExpr(closure);
    te_expr* closure0 = NewExpr(0, te_confun0{Con0});
    EXPECT_EQ(closure0->m_parameters.size(), 1u);
    FreeExpr(closure0);
    FreeExpr(nullptr);
    FreeParameters(nullptr);
}

TEST(ExprNodes, EvaluationRules)
{
    EXPECT_TRUE(std::isnan(EvalExpr(nullptr)));

    // Left-out variadic arguments arrive as NaN, whether the slot is null or missing.
    te_expr* call = NewExpr(0, te_fun7{Seven}, {NewExpr(0, 1.0), NewExpr(0, 2.0)});
    // Only a and b were given, so bits 2 to 6 are set: 124.
    EXPECT_EQ(EvalExpr(call), 4 + 8 + 16 + 32 + 64);
    // The child is freed first because shrinking the vector only drops the pointer. Afterwards b
    // is missing as well, which adds its bit 2 and gives 126.
    FreeExpr(call->m_parameters[1]);
    call->m_parameters.resize(1);
    EXPECT_EQ(EvalExpr(call), 2 + 4 + 8 + 16 + 32 + 64);
    FreeExpr(call);

    double x = 1;
    te_expr* var = NewExpr(0, static_cast<const double*>(&x));
    EXPECT_EQ(EvalExpr(var), 1);
    // The node holds the address of x, so the new value shows without rebuilding the node.
    x = 42;
    EXPECT_EQ(EvalExpr(var), 42);
    FreeExpr(var);

    // A closure gets the node in its context slot and keeps it when freed.
    te_expr* context = NewExpr(0, 3.0);
    te_expr* closure = NewExpr(0, te_confun2{Con2}, {NewExpr(0, 4.0), NewExpr(0, 5.0)});
    closure->m_parameters[2] = context;
    // 3 * 100 + 4 * 10 + 5.
    EXPECT_EQ(EvalExpr(closure), 345);
    // Frees the two arguments and clears their slots but keeps the node itself, so the FreeExpr
    // below does not free them again.
    FreeParameters(closure);
    EXPECT_EQ(closure->m_parameters[0], nullptr);
    EXPECT_EQ(closure->m_parameters[2], context);
    FreeExpr(closure);
    EXPECT_EQ(EvalExpr(context), 3);  // still alive
    FreeExpr(context);
}

// Arguments are evaluated from the last to the first, at every level.
TEST(ExprNodes, ArgumentsEvaluatedRightToLeft)
{
    te_expr* contexts[4];
    te_expr* leaves[4];
    for (int i = 0; i < 4; ++i) {
        contexts[i] = NewExpr(0, double(i));
        leaves[i] = NewExpr(0, te_confun0{Record});
        // A closure without arguments has its context in slot 0.
        leaves[i]->m_parameters[0] = contexts[i];
    }
    te_expr* left = NewExpr(0, te_fun2{OpAdd}, {leaves[0], leaves[1]});
    te_expr* right = NewExpr(0, te_fun2{OpAdd}, {leaves[2], leaves[3]});
    te_expr* root = NewExpr(0, te_fun2{OpSubtract}, {left, right});
    g_order.clear();
    EXPECT_EQ(EvalExpr(root), (0 + 1) - (2 + 3));
    // The right subtree runs first and its own right leaf before its left one, hence 3, 2, then 1,
    // 0.
    EXPECT_EQ(g_order, (std::vector<double>{3, 2, 1, 0}));
    FreeExpr(root);
    for (te_expr* c : contexts) FreeExpr(c);
}

TEST(ExprNodes, NameOrder)
{
    struct Pair {
        const char* a;
        const char* b;
        int order;  // a against b
    };
    // Letters compare as lower case: '_' (95) sorts before 'b' (98), though it would follow 'B'
    // (66). The byte 0x80 sorts before 'a', as a negative char does, and a name sorts before any
    // longer name it begins.
    const Pair pairs[] = {
        {"ABC", "abc", 0},   {"ab", "abc", -1},  {"a_", "ab", -1},   {"", "", 0},        {"", "a", -1},
        {"Zeta", "alpha", 1}, {"LOOP1", "loop", 1}, {"\x80", "a", -1}, {"[", "a", -1}, {"[", "A", -1},
        {"a9", "aa", -1},    {"MAX", "max", 0},  {"x", "X_", -1},
    };
    for (const auto& p : pairs) {
        const size_t la = std::strlen(p.a), lb = std::strlen(p.b);
        EXPECT_EQ(IsNameLessNoCase(p.a, p.b), p.order < 0) << p.a << " " << p.b;
        EXPECT_EQ(IsNameLessNoCase(p.b, p.a), p.order > 0) << p.a << " " << p.b;
        EXPECT_EQ(IsNameRangeLessNoCase(p.a, la, p.b, lb), p.order < 0) << p.a << " " << p.b;
        // The count limits only the second name. "LOOP1" against "loop" with count 4 gives 1,
        // because the first name is still read to its end.
        EXPECT_EQ(CompareNameNoCase(p.a, p.b, lb), p.order) << p.a << " " << p.b;
        EXPECT_EQ(CompareNameNoCase(p.b, p.a, la), -p.order) << p.a << " " << p.b;
        EXPECT_EQ(IsNameLessNoCase(std::string(p.a), std::string(p.b)), p.order < 0);
        EXPECT_EQ(IsNameLessNoCase(ExprSymbol{p.a}, ExprSymbol{p.b}), p.order < 0);
    }
    // Counted ranges ignore what follows them.
    EXPECT_EQ(CompareNameNoCase("abc", "ABCDEF", 3), 0);
    // Only "ab" is compared, a prefix of "abc"; with the z included the order would be reversed.
    EXPECT_TRUE(IsNameRangeLessNoCase("abz", 2, "abc", 3));
}

TEST(ExprNodes, FindCustomSymbol)
{
    double v[3] = {1, 2, 3};
    ExprSymbolList list = {
        {"START", &v[0]},
        {"loop", &v[1]},
        {"Loop_2", &v[2]},
    };
    // The lookup requires a list sorted by this same comparison; here that gives loop, Loop_2,
    // START.
    std::sort(list.begin(), list.end(), IsNameLessNoCase);
    EXPECT_EQ(list[0].m_name, "loop");
    auto it = FindCustomSymbol(list, "LOOP", 4);
    ASSERT_NE(it, list.end());
    EXPECT_EQ(std::get<const double*>(it->m_value), &v[1]);
    // The name may point into a longer expression text; the count of 6 stops before "+1".
    it = FindCustomSymbol(list, "loop_2+1", 6);
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->m_name, "Loop_2");
    EXPECT_EQ(FindCustomSymbol(list, "start", 5)->m_name, "START");
    // A mere prefix of an entry is not a match.
    EXPECT_EQ(FindCustomSymbol(list, "star", 4), list.end());
    EXPECT_EQ(FindCustomSymbol(list, "zzz", 3), list.end());
    const ExprSymbolList empty;
    EXPECT_EQ(FindCustomSymbol(empty, "a", 1), empty.end());
    EXPECT_EQ(FindBuiltinSymbol("SQRT", 4)->m_name, "sqrt");
    // A miss among the built-ins is a null pointer, whereas the custom lookup returns the end
    // iterator.
    EXPECT_EQ(FindBuiltinSymbol("sq", 2), nullptr);
}

TEST(ExprNodesDeathTest, AssertionsStayActive)
{
    // This style runs the test binary anew for each death check instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(IsNameLessNoCase(static_cast<const char*>(nullptr), "a"), "Assertion failed");
    double v = 0;
    ExprSymbolList unordered = {{"b", &v}, {"a", &v}};
    // The pattern is a regular expression, so the parenthesis is escaped.
    EXPECT_DEATH(FindCustomSymbol(unordered, "a", 1), "is_sorted\\(m_lookup");
}
