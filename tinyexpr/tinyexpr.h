// Expression evaluator: compiles an arithmetic text into a tree of nodes once, then evaluates
// the tree to a double as often as needed. The assembler installs its labels as variables
// (const double* into its own value array) and evaluates every operand through g_exprParser:
//
//     g_exprParser.m_symbols = labels;   // one ExprSymbol {name, &value, 0, nullptr} per label
//     std::sort(g_exprParser.m_symbols.begin(), g_exprParser.m_symbols.end(), IsNameLessNoCase);
//                                        // ascending; no two names may be equal ignoring case
//     try {
//         if (g_exprParser.compile(text))
//             g_exprParser.m_value = EvalExpr(g_exprParser.m_root);   // NaN for a null root
//     } catch (const ExprError& e) { /* e.what(): "Division by zero." ... */ }
//
// One thread only; the parser object is not reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class te_expr;

using te_fun0 = double (*)();
using te_fun1 = double (*)(double);
using te_fun2 = double (*)(double, double);
using te_fun3 = double (*)(double, double, double);
using te_fun4 = double (*)(double, double, double, double);
using te_fun5 = double (*)(double, double, double, double, double);
using te_fun6 = double (*)(double, double, double, double, double, double);
using te_fun7 = double (*)(double, double, double, double, double, double, double);

/// Closures receive their context node first.
using te_confun0 = double (*)(te_expr*);
using te_confun1 = double (*)(te_expr*, double);
using te_confun2 = double (*)(te_expr*, double, double);
using te_confun3 = double (*)(te_expr*, double, double, double);
using te_confun4 = double (*)(te_expr*, double, double, double, double);
using te_confun5 = double (*)(te_expr*, double, double, double, double, double);
using te_confun6 = double (*)(te_expr*, double, double, double, double, double, double);
using te_confun7 = double (*)(te_expr*, double, double, double, double, double, double, double);

/// What a node or symbol is. The alternative index is significant:
/// 0 constant, 1 variable (address read at evaluation), 2..9 te_fun0..7, 10..17 te_confun0..7.
using ExprValue = std::variant<double, const double*,
                               te_fun0, te_fun1, te_fun2, te_fun3, te_fun4, te_fun5, te_fun6, te_fun7,
                               te_confun0, te_confun1, te_confun2, te_confun3,
                               te_confun4, te_confun5, te_confun6, te_confun7>;
static_assert(std::variant_size_v<ExprValue> == 18);

inline constexpr size_t kExprFirstFunction = 2;
inline constexpr size_t kExprFirstClosure = 10;
inline constexpr size_t kExprAlternatives = 18;

/// Same arguments, same result: a call with constant arguments is evaluated while compiling.
inline constexpr uint32_t ExprFlagPure = 2;
/// Fewer arguments than the arity are accepted; the missing trailing ones evaluate to NaN.
inline constexpr uint32_t ExprFlagVariadic = 4;

/// Deepest nesting accepted by compile (parentheses, argument calls and tree levels alike);
/// deeper input fails to compile at the offset where the limit was reached.
inline constexpr uint32_t kExprMaxDepth = 512;

inline constexpr double kExprNaN = std::numeric_limits<double>::quiet_NaN();

/// Number of arguments taken by a value: 0 for constants, variables, te_fun0 and te_confun0.
uint32_t GetArity(const ExprValue& value);
inline bool IsExprFunction(const ExprValue& value)
{
    return value.index() >= kExprFirstFunction && value.index() < kExprFirstClosure;
}
inline bool IsExprClosure(const ExprValue& value)
{
    return value.index() >= kExprFirstClosure && value.index() < kExprAlternatives;
}

/// One node of a compiled tree. A node owns the children in its argument slots; in a closure
/// node the slot at index arity holds the context node, which it does not own.
class te_expr {
public:
    te_expr(uint32_t flags, const ExprValue& value, size_t slotCount)
        : m_flags(flags), m_value(value), m_parameters(slotCount, nullptr) {}
    virtual ~te_expr() = default;  // releases the slot storage only, never the children
    te_expr(const te_expr&) = delete;
    te_expr& operator=(const te_expr&) = delete;

    uint32_t m_flags;                     // ExprFlagPure / ExprFlagVariadic; 0 once folded
    ExprValue m_value;
    std::vector<te_expr*> m_parameters;   // max(children, arity) (+1 for a closure), at least 1
};

/// One entry of a symbol list.
struct ExprSymbol {
    std::string m_name;                   // compared without regard to letter case
    ExprValue m_value = 0.0;              // a double is copied into the tree when compiled
    uint32_t m_flags = 0;
    te_expr* m_context = nullptr;         // handed to a closure; null otherwise
};
using ExprSymbolList = std::vector<ExprSymbol>;

/// Arithmetic errors of the built-ins; what() is the exact message.
class ExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline constexpr const char* kExprDivisionByZero = "Division by zero.";
inline constexpr const char* kExprModulusByZero = "Modulus by zero.";
inline constexpr const char* kExprClampRange =
    "Error in CLAMP: start of range cannot be larger than end of range.";

/// A node with the given children in its first slots, sized by the slot rule.
te_expr* NewExpr(uint32_t flags, const ExprValue& value, std::initializer_list<te_expr*> children = {});
/// Frees the children the node owns and nulls their slots; null is ignored.
void FreeParameters(te_expr* node);
/// FreeParameters, then the node itself; null is ignored.
void FreeExpr(te_expr* node);
/// The value of the tree below the node; NaN for null. Arguments are evaluated last to first.
/// Arithmetic errors (ExprError) pass through unchanged. Allocates nothing.
double EvalExpr(const te_expr* node);

/// The name order of every symbol list: bytes lowered by the C-locale rule and compared as
/// signed 8-bit values; on a common prefix the shorter name is less.
bool IsNameRangeLessNoCase(const char* a, size_t aLength, const char* b, size_t bLength);
/// -1, 0 or 1: the name against a counted text, in the same order.
int CompareNameNoCase(std::string_view name, const char* text, size_t length);

/// Callable on two C strings, two string views/strings, or two ExprSymbols (usable directly
/// as std::sort's comparator over an ExprSymbolList).
struct IsNameLessNoCaseFn {
    bool operator()(const char* a, const char* b) const;
    bool operator()(std::string_view a, std::string_view b) const;
    bool operator()(const ExprSymbol& a, const ExprSymbol& b) const;
};
inline constexpr IsNameLessNoCaseFn IsNameLessNoCase{};

/// The custom symbol whose name equals the counted text ignoring case, or list.end().
/// An unordered list or two names equal ignoring case end the program (assertion).
ExprSymbolList::const_iterator FindCustomSymbol(const ExprSymbolList& list, const char* text, size_t length);
/// The built-in of that name, or nullptr.
const ExprSymbol* FindBuiltinSymbol(const char* text, size_t length);

class ExprParser {
public:
    ExprParser();
    ~ExprParser();
    ExprParser(const ExprParser&) = delete;
    ExprParser& operator=(const ExprParser&) = delete;

    /// Compiles a zero-terminated text (never null). True: m_root holds the folded tree and
    /// m_errorOffset is -1. False: m_root is null and m_errorOffset is where parsing stopped.
    /// An arithmetic error while folding constants is thrown as ExprError (m_root null).
    /// Frees the previous tree first.
    bool compile(const char* text);
    /// Builds and folds the tree of a text over a custom list; null on a syntax error.
    te_expr* CompileTree(const char* text, const ExprSymbolList& customList);

    te_expr* m_root = nullptr;                 // tree of the last successful compile
    const ExprSymbol* m_lastSymbol = nullptr;  // result of the tokenizer's last identifier lookup
    bool m_lastSymbolFound = false;
    ExprSymbolList m_symbols;                  // the caller's custom list (sorted, unique)
    bool m_compiled = false;
    int64_t m_errorOffset = 0;                 // -1 after success; 0 before the first compile
    double m_value = kExprNaN;                 // the caller stores its evaluation result here
    char m_decimalPoint = '.';
    char m_argSeparator = ',';

    /// The 44 built-in functions and constants, ascending by IsNameLessNoCase; never changed.
    static const ExprSymbolList m_functions;
};

/// Builds the built-in list (run once for ExprParser::m_functions).
ExprSymbolList InitBuiltinFunctionTable();

extern ExprParser g_exprParser;  // the one parser the assembler uses
/// Puts g_exprParser into its initial state (no tree, empty custom list, NaN value).
void InitGlobalExprParser();
