// The operator functions and the built-in functions of the evaluator. All work on doubles;
// OpDivide, OpModulus, FnAverage and FnClamp throw ExprError instead of returning.
#pragma once

#include "tinyexpr/tinyexpr.h"

// The parser tells precedence levels apart by comparing these function addresses, so a new
// operator needs its own function and an entry at its level.
double OpAdd(double a, double b);
double OpSubtract(double a, double b);
double OpMultiply(double a, double b);
double OpDivide(double a, double b);
double OpModulus(double a, double b);
// Comparisons and logical operators give exactly 1.0 or 0.0, which can be used in further
// arithmetic: (3 < 5) + 1 is 2.
double OpEqual(double a, double b);
double OpNotEqual(double a, double b);
double OpLess(double a, double b);
double OpLessEqual(double a, double b);
double OpGreater(double a, double b);
double OpGreaterEqual(double a, double b);
double OpAnd(double a, double b);
double OpOr(double a, double b);
double OpNegate(double a);
double OpComma(double a, double b);

// Angles are in radians, as in the standard math functions.
double FnAbs(double x);
double FnAcos(double x);
double FnAsin(double x);
double FnAtan(double x);
double FnAtan2(double y, double x);
double FnCeil(double x);
double FnCos(double x);
double FnCosh(double x);
double FnCot(double x);
double FnE();
double FnExp(double x);
// Whole numbers only in effect: the fraction is dropped, and negative input gives NaN.
double FnFactorial(double x);
double FnFloor(double x);
double FnIf(double c, double a, double b);
double FnLn(double x);
double FnLog10(double x);
double FnNot(double x);
double FnPi();
double FnPow(double a, double b);  // also the '^' operator
double FnRandom();
// With places given as NaN, which is what a left-out argument becomes, x is rounded to a whole
// number.
double FnRound(double x, double places);
double FnSign(double x);
double FnSin(double x);
double FnSinh(double x);
double FnSqr(double x);
double FnSqrt(double x);
double FnTan(double x);
double FnTanh(double x);
double FnTrunc(double x);
double FnClamp(double x, double lo, double hi);
// Both arguments lose their fraction; k above n gives NaN.
double FnCombin(double n, double k);
double FnPermut(double n, double k);

// Seven-argument variadics: arguments left out arrive as NaN and drop out.
double FnAnd(double a, double b, double c, double d, double e, double f, double g);
// The first argument is the starting value in and, or, max and min; only the later ones are tested
// for NaN there.
double FnOr(double a, double b, double c, double d, double e, double f, double g);
// Sum and average test all seven for NaN, the first included.
double FnAverage(double a, double b, double c, double d, double e, double f, double g);
double FnMax(double a, double b, double c, double d, double e, double f, double g);
double FnMin(double a, double b, double c, double d, double e, double f, double g);
double FnSum(double a, double b, double c, double d, double e, double f, double g);
