#include <gtest/gtest.h>

#include <cmath>

#include "tinyexpr/tinyexpr.h"

namespace {

double Eval(const char* text)
{
    ExprParser p;
    EXPECT_TRUE(p.compile(text)) << text;
    return EvalExpr(p.m_root);
}

}  // namespace

TEST(ExprSmoke, Basics)
{
    EXPECT_EQ(Eval("2^3^2"), 64);
    EXPECT_EQ(Eval("-2^2"), 4);
    EXPECT_EQ(Eval("5 = 2 + 3"), 3);
    EXPECT_EQ(Eval("1, 2"), 2);
    EXPECT_EQ(Eval("0x1F"), 31);
    EXPECT_EQ(Eval("sqrt 4 + 5"), 7);
}
