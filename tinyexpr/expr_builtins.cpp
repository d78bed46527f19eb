/*
 * Does the arithmetic behind the evaluator's operators and built-in names. The tokenizer puts the
 * operator functions straight into its tokens, while InitBuiltinFunctionTable ties lower-case
 * names to functions and flags for the name lookup. EvalExpr computes the arguments before a call
 * and hands over plain doubles, so no function here can skip evaluating one. Variadic arguments
 * that were left out arrive as NaN and are passed over. Bad input either throws ExprError or comes
 * back as NaN or HUGE_VAL, and no function keeps state between calls.
 */
#include "tinyexpr/expr_builtins.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "tinyexpr/expr_assert.h"

namespace {

// 2^32-1, the largest uint32_t. FnFactorial and FnCombin compare with it before they cast, because
// converting a double outside the target range is undefined behaviour.
constexpr double kU32Max = 4294967295.0;

// Zero means equal to 0, so -0 is zero and NaN counts as true.
inline bool IsZero(double x) { return x == 0.0; }

}  // namespace

double OpAdd(double a, double b) { return a + b; }
double OpSubtract(double a, double b) { return a - b; }
double OpMultiply(double a, double b) { return a * b; }

double OpDivide(double a, double b)
{
    // Tested before dividing, since IEEE arithmetic would quietly give infinity or NaN. A divisor
    // of -0 throws too; a NaN divisor passes and yields NaN.
    if (IsZero(b)) throw ExprError(kExprDivisionByZero);
    return a / b;
}

double OpModulus(double a, double b)
{
    if (IsZero(b)) throw ExprError(kExprModulusByZero);
    // fmod keeps the sign of the dividend: -7 % 3 gives -1 and 7 % -3 gives 1.
    return std::fmod(a, b);
}

double OpEqual(double a, double b) { return a == b ? 1.0 : 0.0; }
// Built on == rather than !=, with the same outcome for NaN: it differs from everything, itself
// included, so the result is 1.
double OpNotEqual(double a, double b) { return a == b ? 0.0 : 1.0; }
double OpLess(double a, double b) { return a < b ? 1.0 : 0.0; }
double OpLessEqual(double a, double b) { return a <= b ? 1.0 : 0.0; }
double OpGreater(double a, double b) { return a > b ? 1.0 : 0.0; }
double OpGreaterEqual(double a, double b) { return a >= b ? 1.0 : 0.0; }
// No short circuit: both operands are computed before the call, so 0 & 1/0 throws instead of
// giving 0.
double OpAnd(double a, double b) { return !IsZero(a) && !IsZero(b) ? 1.0 : 0.0; }
double OpOr(double a, double b) { return IsZero(a) && IsZero(b) ? 0.0 : 1.0; }
double OpNegate(double a) { return -a; }
// The left value is dropped but has been computed by then, so an error in it still surfaces.
double OpComma(double, double b) { return b; }

double FnAbs(double x) { return std::fabs(x); }
double FnAcos(double x) { return std::acos(x); }
double FnAsin(double x) { return std::asin(x); }
double FnAtan(double x) { return std::atan(x); }
double FnAtan2(double y, double x) { return std::atan2(y, x); }
double FnCeil(double x) { return std::ceil(x); }
double FnCos(double x) { return std::cos(x); }
double FnCosh(double x) { return std::cosh(x); }
// At 0 the quotient would be an infinity whose sign depends on the sign of the zero; NaN is
// returned instead.
double FnCot(double x) { return IsZero(x) ? kExprNaN : 1.0 / std::tan(x); }
double FnE() { return 2.718281828459045; }
double FnExp(double x) { return std::exp(x); }
double FnFloor(double x) { return std::floor(x); }
// Picks between two values that are both already computed: if(0, 1/0, 2) throws although the first
// branch is not chosen.
double FnIf(double c, double a, double b) { return IsZero(c) ? b : a; }
double FnLn(double x) { return std::log(x); }
double FnLog10(double x) { return std::log10(x); }
double FnNot(double x) { return IsZero(x) ? 1.0 : 0.0; }
double FnPi() { return 3.141592653589793; }
double FnPow(double a, double b) { return std::pow(a, b); }
// NaN fails both comparisons and gives 0.
double FnSign(double x) { return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0); }
double FnSin(double x) { return std::sin(x); }
double FnSinh(double x) { return std::sinh(x); }
double FnSqr(double x) { return x * x; }
double FnSqrt(double x) { return std::sqrt(x); }
double FnTan(double x) { return std::tan(x); }
double FnTanh(double x) { return std::tanh(x); }
double FnTrunc(double x) { return std::trunc(x); }

// Throws when the bounds are crossed. clamp(7, 0, 5) fails hi >= x and returns 5; clamp(-1, 0, 5)
// passes it, fails x >= lo and returns 0.
double FnClamp(double x, double lo, double hi)
{
    if (lo > hi) throw ExprError(kExprClampRange);
    if (hi >= x) return x >= lo ? x : lo;
    return hi;  // above the range, or NaN
}

// The fraction is cut off, so 4.9 counts as 4 and gives 24. The product is kept in 32 bits: 12! =
// 479001600 still fits, and from 13 on the result is HUGE_VAL.
double FnFactorial(double x)
{
    if (!(x >= 0.0)) return kExprNaN;  // below 0 or NaN
    if (x > kU32Max) return HUGE_VAL;
    const uint32_t n = static_cast<uint32_t>(x);  // in range: 0 <= x <= 2^32-1
    uint32_t r = 1;
    for (uint64_t k = 1; k <= n; ++k) {
        // Checked by division before multiplying, because unsigned overflow wraps silently. At k =
        // 13, UINT32_MAX / 479001600 is 8, so the loop ends here.
        if (k > UINT32_MAX / r) return HUGE_VAL;
        r *= static_cast<uint32_t>(k);
    }
    return r;
}

// Multiplies and divides one factor at a time, so r is a whole coefficient after each round. For n
// = 5 and k = 2 it goes 1, then 1 * 4 / 1 = 4, then 4 * 5 / 2 = 10.
double FnCombin(double n, double k)
{
    if (!(n >= 0.0) || !(k >= 0.0) || k > n) return kExprNaN;  // also either NaN
    if (n > kU32Max || k > kU32Max) return HUGE_VAL;
    const uint32_t bigN = static_cast<uint32_t>(n);
    uint32_t bigK = static_cast<uint32_t>(k);
    // Choosing k or n - k gives the same count, so the smaller one is used: 50 over 48 takes two
    // rounds instead of 48.
    if (bigK > bigN / 2) bigK = bigN - bigK;
    uint32_t r = 1;
    for (uint32_t i = 1; i <= bigK; ++i) {
        const uint32_t d = bigN - bigK + i;
        // The product before the division has to fit in 32 bits, not only the quotient.
        if (r > UINT32_MAX / d) return HUGE_VAL;
        r = r * d / i;  // exact: r * d is i times the next coefficient
    }
    return r;
}

// Uses combinations times k!: for 5 and 2 that is 10 * 2 = 20. NaN or HUGE_VAL from FnCombin
// carries through the product.
double FnPermut(double n, double k) { return FnCombin(n, k) * FnFactorial(k); }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. With one place, 1.25 is scaled to 12.5,
// becomes 13 and returns as 1.3.
double FnRound(double x, double places)
{
    // Places as a count of decimals: NaN or missing means none; anything negative or above 5
    // means the largest scale. Saturated instead of wrapped so huge inputs stay defined.
    double f = 1.0;
    bool scaled = false;
    // Cut before it is tested: 0.9 places counts as none, and 5.9 counts as 5 and scales by
    // 100000.
    const double p = std::trunc(places);
    if (p != 0.0 && !std::isnan(p)) {
        scaled = true;
        if (p < 0.0 || p > 5.0) {
            f = 1000000.0;
        } else {
            for (int i = 0; i < static_cast<int>(p); ++i) f *= 10.0;
        }
    }
    if (!scaled) return x < 0.0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
    if (x < 0.0) return std::ceil(x * f - 0.5) / f;
    return std::floor(x * f + 0.5) / f;
}

// Seeds a new generator on each call. The first draw forms the low 32 bits and the second the high
// 32 bits of a 64-bit number, which is then divided by 2^64.
double FnRandom()
{
    std::random_device source;
    std::mt19937 twister(static_cast<std::mt19937::result_type>(source()));
    const double u1 = static_cast<double>(static_cast<uint32_t>(twister()));
    const double u2 = static_cast<double>(static_cast<uint32_t>(twister()));
    return (u1 + u2 * 4294967296.0) / 18446744073709551616.0;
}

// Folds from left to right, starting with a itself. With one argument the loop changes nothing, so
// and(5) returns 5, while and(5, 2) returns 1.
double FnAnd(double a, double b, double c, double d, double e, double f, double g)
{
    double r = a;
    for (double x : {b, c, d, e, f, g})
        if (!std::isnan(x)) r = (!IsZero(r) && !IsZero(x)) ? 1.0 : 0.0;
    return r;
}

// Same fold as FnAnd: or(5) returns 5, or(5, 0) returns 1.
double FnOr(double a, double b, double c, double d, double e, double f, double g)
{
    double r = a;
    for (double x : {b, c, d, e, f, g})
        if (!std::isnan(x)) r = (!IsZero(r) || !IsZero(x)) ? 1.0 : 0.0;
    return r;
}

// Divides by the number of arguments that are not NaN: average(2, 4) is 6 / 2 = 3. When none is
// left it throws the division error.
double FnAverage(double a, double b, double c, double d, double e, double f, double g)
{
    double sum = 0.0;
    int n = 0;
    for (double x : {a, b, c, d, e, f, g}) {
        if (std::isnan(x)) continue;
        sum += x;
        ++n;
    }
    if (n == 0) throw ExprError(kExprDivisionByZero);
    return sum / n;
}

// Starts from a, so a NaN in first place stays: comparing with it is false for each later
// argument. NaN in a later place is skipped.
double FnMax(double a, double b, double c, double d, double e, double f, double g)
{
    double r = a;
    for (double x : {b, c, d, e, f, g})
        if (!std::isnan(x) && x > r) r = x;
    return r;
}

double FnMin(double a, double b, double c, double d, double e, double f, double g)
{
    double r = a;
    for (double x : {b, c, d, e, f, g})
        if (!std::isnan(x) && x < r) r = x;
    return r;
}

// With nothing but NaN the sum is 0, where FnAverage throws.
double FnSum(double a, double b, double c, double d, double e, double f, double g)
{
    double sum = 0.0;
    for (double x : {a, b, c, d, e, f, g})
        if (!std::isnan(x)) sum += x;
    return sum;
}

// The wrapper type te_fun0 to te_fun7 selects the variant alternative, from which GetArity later
// derives the argument count. Entries must stay in name order because FindBuiltinSymbol searches
// by halving; a shorter name goes before a longer one that starts with it, as log before log10.
// Several names share a function, such as fac and fact, and log is base 10 while ln is natural.
ExprSymbolList InitBuiltinFunctionTable()
{
    // The pure flag lets FoldConstants replace a call by its value; the variadic flag lets
    // ParsePrimary accept fewer arguments than the arity. round has both, so its places can be
    // left out.
    const uint32_t P = ExprFlagPure;
    const uint32_t PV = ExprFlagPure | ExprFlagVariadic;
    ExprSymbolList list = {
        {"abs", te_fun1{FnAbs}, P, nullptr},
        {"acos", te_fun1{FnAcos}, P, nullptr},
        {"and", te_fun7{FnAnd}, PV, nullptr},
        {"asin", te_fun1{FnAsin}, P, nullptr},
        {"atan", te_fun1{FnAtan}, P, nullptr},
        {"atan2", te_fun2{FnAtan2}, P, nullptr},
        {"average", te_fun7{FnAverage}, PV, nullptr},
        {"ceil", te_fun1{FnCeil}, P, nullptr},
        {"clamp", te_fun3{FnClamp}, P, nullptr},
        {"combin", te_fun2{FnCombin}, P, nullptr},
        {"cos", te_fun1{FnCos}, P, nullptr},
        {"cosh", te_fun1{FnCosh}, P, nullptr},
        {"cot", te_fun1{FnCot}, P, nullptr},
        {"e", te_fun0{FnE}, P, nullptr},
        {"exp", te_fun1{FnExp}, P, nullptr},
        {"fac", te_fun1{FnFactorial}, P, nullptr},
        {"fact", te_fun1{FnFactorial}, P, nullptr},
        {"floor", te_fun1{FnFloor}, P, nullptr},
        {"if", te_fun3{FnIf}, P, nullptr},
        {"ln", te_fun1{FnLn}, P, nullptr},
        {"log", te_fun1{FnLog10}, P, nullptr},
        {"log10", te_fun1{FnLog10}, P, nullptr},
        {"max", te_fun7{FnMax}, PV, nullptr},
        {"min", te_fun7{FnMin}, PV, nullptr},
        {"mod", te_fun2{OpModulus}, P, nullptr},
        {"ncr", te_fun2{FnCombin}, P, nullptr},
        {"not", te_fun1{FnNot}, P, nullptr},
        {"npr", te_fun2{FnPermut}, P, nullptr},
        {"or", te_fun7{FnOr}, PV, nullptr},
        {"permut", te_fun2{FnPermut}, P, nullptr},
        {"pi", te_fun0{FnPi}, P, nullptr},
        {"pow", te_fun2{FnPow}, P, nullptr},
        {"power", te_fun2{FnPow}, P, nullptr},
        {"rand", te_fun0{FnRandom}, P, nullptr},
        {"round", te_fun2{FnRound}, PV, nullptr},
        {"sign", te_fun1{FnSign}, P, nullptr},
        {"sin", te_fun1{FnSin}, P, nullptr},
        {"sinh", te_fun1{FnSinh}, P, nullptr},
        {"sqr", te_fun1{FnSqr}, P, nullptr},
        {"sqrt", te_fun1{FnSqrt}, P, nullptr},
        {"sum", te_fun7{FnSum}, PV, nullptr},
        {"tan", te_fun1{FnTan}, P, nullptr},
        {"tanh", te_fun1{FnTanh}, P, nullptr},
        {"trunc", te_fun1{FnTrunc}, P, nullptr},
    };
    // Runs while m_functions is being initialised, so a misplaced entry aborts at start-up rather
    // than making lookups miss. Equal neighbours pass this test.
    EXPR_ASSERT(std::is_sorted(list.begin(), list.end(), IsNameLessNoCase),
                "std::is_sorted(m_functions.begin(), m_functions.end(), IsNameLessNoCase)");
    return list;
}
