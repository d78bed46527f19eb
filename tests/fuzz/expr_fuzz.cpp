// Compiles and evaluates arbitrary text with a few labels, closures and constants installed.
// Arithmetic errors are the evaluator's ordinary way to fail; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tinyexpr/tinyexpr.h"

namespace {

double g_labels[4] = {0x4000, 0, -1, 1e300};

double Offset(te_expr* context, double x) { return EvalExpr(context) + x; }
double Pick(te_expr* context, double a, double b, double c) { return EvalExpr(context) != 0 ? a : b + c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static te_expr* context = NewExpr(0, 3.0);
    static ExprParser* parser = [] {
        auto* p = new ExprParser;
        p->m_symbols = {
            ExprSymbol{"BUFFER", &g_labels[1], 0, nullptr},
            ExprSymbol{"E", &g_labels[2], 0, nullptr},  // hides Euler's number
            ExprSymbol{"HUGE", &g_labels[3], 0, nullptr},
            ExprSymbol{"OFFSET", te_confun1{Offset}, ExprFlagPure, context},
            ExprSymbol{"PICK", te_confun3{Pick}, ExprFlagVariadic, context},
            ExprSymbol{"START", &g_labels[0], 0, nullptr},
            ExprSymbol{"TEN", 10.0, 0, nullptr},
        };
        return p;
    }();

    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        if (parser->compile(text.c_str())) {
            parser->m_value = EvalExpr(parser->m_root);
            g_labels[1] = parser->m_value;  // the next evaluation sees a changed label
            parser->m_value = EvalExpr(parser->m_root);
        } else if (parser->m_errorOffset < 0 || static_cast<size_t>(parser->m_errorOffset) > text.size()) {
            __builtin_trap();  // the offset must lie within the text
        }
    } catch (const ExprError&) {
    }
    g_labels[1] = 0;
    return 0;
}
