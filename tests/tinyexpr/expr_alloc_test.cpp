// Evaluation walks the tree and calls the stored functions; it must not allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "tinyexpr/tinyexpr.h"

namespace {
// Constant-initialised, so it is ready even if another file's static initialiser allocates first.
std::atomic<long> g_allocations{0};
}

// Replaces the allocator for the whole test program. malloc(0) may return null, so one byte is
// requested instead and null can only mean failure. The deletes below use free to match.
void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {
double Scaled(te_expr* context, double x) { return EvalExpr(context) * x; }
}

TEST(ExprEvaluation, AllocatesNothing)
{
    double label = 0x4000, other = 7;
    te_expr* context = NewExpr(0, 2.0);
    ExprParser p;
    // The symbols hold addresses, so the loop can change label without compiling again. SCALE also
    // evaluates the context tree, which brings a nested EvalExpr under the count.
    p.m_symbols = {
        ExprSymbol{"LABEL", &label},
        ExprSymbol{"OTHER", &other},
        ExprSymbol{"SCALE", te_confun1{Scaled}, 0, context},
    };
    const char* texts[] = {
        "(LABEL+3)*2 - max(LABEL, 7, OTHER) + sin LABEL",
        "LABEL % 256 + (OTHER, LABEL) / 2 ^ OTHER",
        "sum(LABEL, OTHER) + average(OTHER) + round(LABEL / 3, 2) + scale OTHER",
        "if(LABEL > OTHER, LABEL <> 0, -OTHER) & or(OTHER, 0) | clamp(OTHER, 0, LABEL)",
    };
    for (const char* text : texts) {
        ASSERT_TRUE(p.compile(text)) << text;
        // Read after compile, which is free to allocate; only evaluation is measured.
        const long before = g_allocations.load();
        double sum = 0;
        for (int i = 0; i < 1000; ++i) {
            label = i;
            sum += EvalExpr(p.m_root);
        }
        EXPECT_EQ(g_allocations.load(), before) << text;
        EXPECT_FALSE(std::isnan(sum)) << text;
    }
    // Compiling something else drops the tree that refers to context before context is freed.
    p.compile("1");
    FreeExpr(context);
}
