// Tokenizer, recursive-descent parser, constant folding and compile.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "tinyexpr/expr_assert.h"
#include "tinyexpr/expr_builtins.h"
#include "tinyexpr/expr_internal.h"

// The built-in list is defined before the parser so that it is built first.
const ExprSymbolList ExprParser::m_functions = InitBuiltinFunctionTable();
ExprParser g_exprParser;

namespace {

// Plain range tests instead of the ctype functions, which depend on the locale and are undefined
// for negative char values.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs no length: the terminating null is not a digit and stops the loop.
const char* SkipDigits(const char* p, bool hex)
{
    while (hex ? IsHexDigit(*p) : IsDigit(*p)) ++p;
    return p;
}

// Reads an optional exponent ([eE] or [pP], sign, digits) at p; returns its end, or p when
// the letter is not followed by digits. The value saturates far beyond any double's range.
const char* ScanExponent(const char* p, char letter, long* exponent)
{
    *exponent = 0;
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so E matches e.
    if ((*p | 0x20) != letter) return p;
    const char* q = p + 1;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    // In 2e+ no digit follows, so the number ends after 2 and the letter is left for the next
    // token.
    if (!IsDigit(*q)) return p;
    long e = 0;
    // The cap keeps e * 10 + 9 at about ten million, which fits a 32-bit long however many digits
    // follow.
    for (; IsDigit(*q); ++q) e = std::min(e * 10 + (*q - '0'), 1000000L);
    *exponent = negative ? -e : e;
    return q;
}

// The mantissa's magnitude against the exponent decides which way an out-of-range result went.
double OutOfRangeResult(const char* mantissa, const char* mantissaEnd, bool hex, long exponent)
{
    // A hex digit is worth four binary places, and the exponent after p counts binary places.
    const long digitWeight = hex ? 4 : 1;
    long order = 0;
    const char* p = mantissa;
    while (p < mantissaEnd && *p == '0') ++p;
    if (p < mantissaEnd && *p != '.') {
        for (; p < mantissaEnd && *p != '.'; ++p) order += digitWeight;
    } else {
        if (p < mantissaEnd) ++p;  // the point
        while (p < mantissaEnd && *p == '0') {
            order -= digitWeight;
            ++p;
        }
        if (p == mantissaEnd) return 0.0;
    }
    // For 1e400 the order is 1, and 1 + 400 is positive, so the result is HUGE_VAL. For 0.001e-400
    // the two zeros after the point make it -2, and -402 gives 0.
    return order + exponent > 0 ? HUGE_VAL : 0.0;
}

// Comparisons and logical operators share one level with + and -, and are taken from left to
// right: 1 = 1 + 1 is read as (1 = 1) + 1 and gives 2.
bool IsSumOperator(te_fun2 f)
{
    return f == OpAdd || f == OpSubtract || f == OpAnd || f == OpOr || f == OpEqual || f == OpNotEqual ||
           f == OpLess || f == OpLessEqual || f == OpGreater || f == OpGreaterEqual;
}
bool IsProductOperator(te_fun2 f) { return f == OpMultiply || f == OpDivide || f == OpModulus; }

// The kind is checked first because a function name such as pow also leaves a te_fun2 in
// m_tokenValue. Null ends the operator loops of the callers.
te_fun2 InfixFunction(const ParseState& s)
{
    if (s.m_tokenKind != TokInfix) return nullptr;
    const te_fun2* f = std::get_if<te_fun2>(&s.m_tokenValue);
    return f ? *f : nullptr;
}

// Fills the place of a missing operand, so the parse functions return a node even on error; the
// error itself travels in m_tokenKind.
te_expr* NanNode() { return NewExpr(0, kExprNaN); }

// Gives a node the depth of its deepest child plus one; refuses trees deeper than the limit,
// because folding, evaluation and freeing recurse once per level.
void SetDepth(ParseState& s, uint32_t childDepth)
{
    s.m_depth = childDepth + 1;
    // No operator loop continues on TokError, so the parse unwinds and CompileTree frees the whole
    // tree.
    if (s.m_depth > kExprMaxDepth) s.m_tokenKind = TokError;
}

// Guards one level of parser recursion; false (and an error) when the limit is reached.
bool EnterNested(ParseState& s)
{
    // Bounds the native stack for inputs such as thousands of opening parentheses. A caller that
    // gets true must lower m_nesting again.
    if (s.m_nesting >= kExprMaxDepth) {
        s.m_tokenKind = TokError;
        return false;
    }
    ++s.m_nesting;
    return true;
}

// Searches the custom list first, so a custom name hides a built-in one of the same spelling.
void LookUpName(ParseState& s, const char* name, size_t length)
{
    const ExprSymbol* found = nullptr;
    if (!s.m_lookup->empty()) {
        // Validation walks the whole list, so it is done at the first name of a compile and not
        // for each one.
        if (!s.m_lookupChecked) {
            ValidateCustomList(*s.m_lookup);
            s.m_lookupChecked = true;
        }
        auto it = SearchCustomSymbol(*s.m_lookup, name, length);
        if (it != s.m_lookup->end()) found = &*it;
    }
    if (!found) found = FindBuiltinSymbol(name, length);
    // ParsePrimary reads this afterwards to learn whether the function is variadic.
    s.m_parser->m_lastSymbol = found;
    s.m_parser->m_lastSymbolFound = found != nullptr;
    if (!found) {
        s.m_tokenKind = TokError;
        return;
    }
    // The value is copied into the token, and its alternative then decides the kind: 0 is a
    // constant, 1 a pointer to a variable, the rest are calls.
    s.m_tokenValue = found->m_value;
    const size_t index = found->m_value.index();
    if (index == 0) {
        s.m_tokenKind = TokNumber;
    } else if (index == 1) {
        s.m_tokenKind = TokVariable;
    } else if (index < kExprAlternatives) {
        s.m_tokenKind = TokFunction;
        s.m_tokenFlags = found->m_flags;
        // Other functions leave the old context in place, which does no harm because ParsePrimary
        // reads it for closures only.
        if (index >= kExprFirstClosure) s.m_tokenContext = found->m_context;
    } else {
        s.m_tokenKind = TokError;
    }
}

void SetInfix(ParseState& s, te_fun2 f)
{
    s.m_tokenKind = TokInfix;
    s.m_tokenValue = f;
}

}  // namespace

// Finds the end of the number first, then has from_chars convert exactly that stretch. from_chars
// ignores the locale, so the result does not change with it.
const char* ScanNumber(const char* text, double* value)
{
    *value = 0.0;
    const char* p = text;
    bool hex = false;
    const char* mantissa = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* q = SkipDigits(p + 2, true);
        bool digits = q > p + 2;
        if (*q == '.') {
            const char* r = SkipDigits(q + 1, true);
            digits = digits || r > q + 1;
            q = r;
        }
        // Without a hex digit, as in 0xg, the decimal branch below reads just the 0 and leaves the
        // x for the next token.
        if (digits) {
            hex = true;
            // from_chars does not accept the 0x prefix, so the conversion starts behind it.
            mantissa = p + 2;
            p = q;
        }
    }
    if (!hex) {
        const char* q = SkipDigits(p, false);
        bool digits = q > p;
        if (*q == '.') {
            const char* r = SkipDigits(q + 1, false);
            digits = digits || r > q + 1;
            q = r;
        }
        if (!digits) return text;
        p = q;
    }
    const char* mantissaEnd = p;
    long exponent = 0;
    p = ScanExponent(p, hex ? 'p' : 'e', &exponent);

    double result = 0.0;
    const auto r = std::from_chars(mantissa, p, result, hex ? std::chars_format::hex : std::chars_format::general);
    // from_chars leaves its output untouched in this case, so overflow and underflow have to be
    // told apart here.
    if (r.ec == std::errc::result_out_of_range) {
        result = OutOfRangeResult(mantissa, mantissaEnd, hex, exponent);
    } else if (r.ec != std::errc() || r.ptr != p) {
        // The scan above only accepts what the conversion accepts; stay defined regardless.
        result = kExprNaN;
    }
    *value = result;
    return p;
}

// Reads one token into s and moves m_next behind it. White space leaves the kind at TokNull, which
// keeps the loop going. A minus sign is an operator token here and not part of a number;
// ParseUnary applies it.
void NextToken(ParseState& s)
{
    s.m_tokenKind = TokNull;
    do {
        const char c = *s.m_next;
        if (c == '\0') {
            s.m_tokenKind = TokEnd;
            return;
        }
        if (IsDigit(c) || c == s.m_parser->m_decimalPoint) {
            double value = 0.0;
            s.m_next = ScanNumber(s.m_next, &value);
            s.m_tokenKind = TokNumber;
            s.m_tokenValue = value;
        } else if (IsLetter(c)) {
            const char* start = s.m_next;
            while (IsLetter(*s.m_next) || IsDigit(*s.m_next) || *s.m_next == '_') ++s.m_next;
            LookUpName(s, start, static_cast<size_t>(s.m_next - start));
        } else {
            // Steps over the character first, so that the cases below can look at the one after it
            // through m_next.
            ++s.m_next;
            switch (c) {
            // Inside the switch, continue goes to the loop condition; the kind is set by then, so
            // the function returns.
            case '+': SetInfix(s, OpAdd); continue;
            case '-': SetInfix(s, OpSubtract); continue;
            case '*': SetInfix(s, OpMultiply); continue;
            case '/': SetInfix(s, OpDivide); continue;
            case '^': SetInfix(s, FnPow); continue;
            case '%': SetInfix(s, OpModulus); continue;
            case '(': s.m_tokenKind = TokOpen; continue;
            case ')': s.m_tokenKind = TokClose; continue;
            default: break;
            }
            // The place between the two switches matters: a separator equal to a character above
            // acts as that operator or parenthesis, while one equal to a character below takes its
            // meaning away.
            if (c == s.m_parser->m_argSeparator) {
                s.m_tokenKind = TokSeparator;
                continue;
            }
            switch (c) {
            case '=': SetInfix(s, OpEqual); break;
            // The longer operators are tried first; otherwise <= would be read as < followed by =.
            case '<':
                if (*s.m_next == '>') {
                    ++s.m_next;
                    SetInfix(s, OpNotEqual);
                } else if (*s.m_next == '=') {
                    ++s.m_next;
                    SetInfix(s, OpLessEqual);
                } else {
                    SetInfix(s, OpLess);
                }
                break;
            case '>':
                if (*s.m_next == '=') {
                    ++s.m_next;
                    SetInfix(s, OpGreaterEqual);
                } else {
                    SetInfix(s, OpGreater);
                }
                break;
            case '&': SetInfix(s, OpAnd); break;
            case '|': SetInfix(s, OpOr); break;
            case ' ':
            case '\t':
            case '\n':
            case '\r': break;  // white space: read on
            default: s.m_tokenKind = TokError; break;
            }
        }
    } while (s.m_tokenKind == TokNull);
}

// The loosest level of the grammar. Each level calls the next tighter one, down to ParsePrimary,
// expects its first token already in s and leaves the token after its part there. The text 1,2,3
// becomes comma(comma(1, 2), 3) with depth 3.
te_expr* ParseSequence(ParseState& s)
{
    te_expr* left = ParseSum(s);
    // Kept aside because parsing the right operand overwrites m_depth.
    uint32_t leftDepth = s.m_depth;
    while (s.m_tokenKind == TokSeparator) {
        NextToken(s);
        te_expr* right = ParseSum(s);
        left = NewExpr(ExprFlagPure, te_fun2{OpComma}, {left, right});
        SetDepth(s, std::max(leftDepth, s.m_depth));
        leftDepth = s.m_depth;
    }
    return left;
}

// Looping instead of recursing groups from the left: 10 - 4 - 3 is (10 - 4) - 3 = 3.
te_expr* ParseSum(ParseState& s)
{
    te_expr* left = ParseProduct(s);
    uint32_t leftDepth = s.m_depth;
    while (te_fun2 f = InfixFunction(s)) {
        if (!IsSumOperator(f)) break;
        NextToken(s);
        te_expr* right = ParseProduct(s);
        // Joined even when the right side failed, so both subtrees hang from one root and are
        // freed together.
        left = NewExpr(ExprFlagPure, f, {left, right});
        SetDepth(s, std::max(leftDepth, s.m_depth));
        leftDepth = s.m_depth;
    }
    return left;
}

// Same scheme one level tighter: 2 + 3 * 4 reaches this with 3 and gives 14.
te_expr* ParseProduct(ParseState& s)
{
    te_expr* left = ParsePowerChain(s);
    uint32_t leftDepth = s.m_depth;
    while (te_fun2 f = InfixFunction(s)) {
        if (!IsProductOperator(f)) break;
        NextToken(s);
        te_expr* right = ParsePowerChain(s);
        left = NewExpr(ExprFlagPure, f, {left, right});
        SetDepth(s, std::max(leftDepth, s.m_depth));
        leftDepth = s.m_depth;
    }
    return left;
}

// Powers group from the left too, so 2^3^2 is 8^2 = 64. Signs bind tighter than the power: -2^2 is
// (-2)^2 = 4.
te_expr* ParsePowerChain(ParseState& s)
{
    te_expr* left = ParseUnary(s);
    uint32_t leftDepth = s.m_depth;
    while (InfixFunction(s) == FnPow) {
        NextToken(s);
        te_expr* right = ParseUnary(s);
        left = NewExpr(ExprFlagPure, te_fun2{FnPow}, {left, right});
        SetDepth(s, std::max(leftDepth, s.m_depth));
        leftDepth = s.m_depth;
    }
    return left;
}

// Counts the leading minus signs and adds one negation for an odd count: --3 stays 3, ---3 becomes
// -3. The loop keeps a long run of signs from using up recursion depth.
te_expr* ParseUnary(ParseState& s)
{
    uint32_t minusCount = 0;
    while (te_fun2 f = InfixFunction(s)) {
        if (!IsSumOperator(f)) break;
        if (f == OpSubtract) ++minusCount;
        NextToken(s);
    }
    te_expr* operand = ParsePrimary(s);
    if (minusCount & 1) {
        operand = NewExpr(ExprFlagPure, te_fun1{OpNegate}, {operand});
        SetDepth(s, s.m_depth);
    }
    return operand;
}

// Reads one operand and leaves s at the token after it. On failure it sets TokError and still
// returns a node, which the caller owns.
te_expr* ParsePrimary(ParseState& s)
{
    switch (s.m_tokenKind) {
    case TokOpen: {
        if (!EnterNested(s)) return NanNode();
        NextToken(s);
        te_expr* inner = ParseSequence(s);
        --s.m_nesting;
        if (s.m_tokenKind == TokClose) NextToken(s);
        else s.m_tokenKind = TokError;
        return inner;
    }
    case TokNumber:
    case TokVariable: {
        te_expr* node = NewExpr(0, s.m_tokenValue);
        s.m_depth = 1;
        NextToken(s);
        return node;
    }
    case TokFunction: {
        // The name token is used up before the next NextToken call, which overwrites its value,
        // flags and context.
        const uint32_t arity = GetArity(s.m_tokenValue);
        const bool closure = IsExprClosure(s.m_tokenValue);
        te_expr* node = NewExpr(s.m_tokenFlags, s.m_tokenValue);
        if (closure) node->m_parameters[arity] = s.m_tokenContext;
        s.m_depth = 1;
        // The parentheses are optional here: pi and pi() give the same node.
        if (arity == 0) {
            NextToken(s);
            if (s.m_tokenKind == TokOpen) {
                NextToken(s);
                if (s.m_tokenKind == TokClose) NextToken(s);
                else s.m_tokenKind = TokError;
            }
            return node;
        }
        // The single argument is read as one signed operand, so parentheses can be left out and a
        // following power applies to the result: sqr 3^2 is 9^2 = 81. A list in parentheses is a
        // comma sequence, so abs(1, -2) gives 2.
        if (arity == 1) {
            if (!EnterNested(s)) return node;
            NextToken(s);
            node->m_parameters[0] = ParseUnary(s);
            --s.m_nesting;
            SetDepth(s, s.m_depth);
            return node;
        }
        NextToken(s);
        if (s.m_tokenKind != TokOpen) {
            s.m_tokenKind = TokError;
            return node;
        }
        // The name's symbol, before the arguments' own lookups replace it.
        const ExprSymbol* symbol = s.m_parser->m_lastSymbol;
        const bool symbolFound = s.m_parser->m_lastSymbolFound;
        if (!EnterNested(s)) return node;
        uint32_t given = 0;
        uint32_t deepest = 0;
        for (uint32_t i = 0; i < arity; ++i) {
            // Steps over the opening parenthesis in the first round and over a separator in later
            // ones.
            NextToken(s);
            // ParseSum and not ParseSequence, which would swallow the separators as comma
            // operators.
            node->m_parameters[i] = ParseSum(s);
            ++given;
            deepest = std::max(deepest, s.m_depth);
            if (s.m_tokenKind != TokSeparator) break;
        }
        --s.m_nesting;
        const bool variadic = symbolFound && symbol && (symbol->m_flags & ExprFlagVariadic);
        // max(1, 2) fills 2 of 7 slots and passes because it is variadic, while pow(2) fails. An
        // argument too many leaves a separator instead of the closing parenthesis and fails as
        // well.
        if (s.m_tokenKind == TokClose && (given == arity || (given < arity && variadic))) {
            SetDepth(s, deepest);
            // SetDepth may just have reported a tree that is too deep; reading on would overwrite
            // that error.
            if (s.m_tokenKind != TokError) NextToken(s);
        } else {
            s.m_tokenKind = TokError;
        }
        return node;
    }
    default:
        s.m_tokenKind = TokError;
        s.m_depth = 1;
        return NanNode();
    }
}

// Works from the leaves up: in 2 * 3 + x the product becomes 6 while the sum stays a call. A node
// without the pure flag ends the descent, so its arguments are left as they are. Evaluation can
// throw, for example on 1/0.
void FoldConstants(te_expr* node)
{
    if (!node) return;
    if (!IsExprFunction(node->m_value) && !IsExprClosure(node->m_value)) return;
    if (!(node->m_flags & ExprFlagPure)) return;
    const uint32_t arity = GetArity(node->m_value);
    bool constant = true;
    for (uint32_t i = 0; i < arity && i < node->m_parameters.size(); ++i) {
        te_expr* child = node->m_parameters[i];
        if (!child) break;  // variadic arguments not given
        FoldConstants(child);
        // The loop goes on after a non-constant child so that the later children are folded too.
        if (child->m_value.index() != 0) constant = false;
    }
    if (!constant) return;
    // Computed before anything is changed: if it throws, the tree is still whole and CompileTree
    // can free it.
    const double value = EvalExpr(node);
    FreeParameters(node);
    node->m_flags = 0;
    node->m_value = value;
}

ExprParser::ExprParser() = default;

ExprParser::~ExprParser()
{
    FreeExpr(m_root);
    m_root = nullptr;
}

te_expr* ExprParser::CompileTree(const char* text, const ExprSymbolList& customList)
{
    ParseState s;
    s.m_start = text;
    s.m_next = text;
    s.m_tokenKind = TokNull;
    s.m_tokenFlags = 0;
    s.m_tokenValue = 0.0;
    s.m_tokenContext = nullptr;
    s.m_lookup = &customList;
    s.m_parser = this;

    // Loads the first token, which the parse functions expect to find in s.
    NextToken(s);
    te_expr* root = ParseSequence(s);
    // Success requires that the text is used up: 2 3 parses the 2, stops at the second number and
    // fails.
    if (s.m_tokenKind == TokEnd) {
        try {
            FoldConstants(root);
        } catch (...) {
            // Only this local pointer holds the tree at this point, so it is freed before the
            // error goes on to the caller.
            FreeExpr(root);
            throw;
        }
        m_errorOffset = -1;
        return root;
    }
    FreeExpr(root);
    const int64_t consumed = s.m_next - s.m_start;
    // m_next is already behind the token that failed, so one is taken off: in 2+*3 it stands at 3
    // and the offset is 2, the place of the star. Empty text gives 0.
    m_errorOffset = consumed > 0 ? consumed - 1 : 0;
    return nullptr;
}

// Clears the old result before parsing. CompileTree may throw, and the parser is then left with no
// tree, m_compiled false and a NaN value.
bool ExprParser::compile(const char* text)
{
    EXPR_ASSERT(text != nullptr, "compile() should not be called with null!");
    m_errorOffset = -1;
    m_value = kExprNaN;
    m_compiled = false;
    FreeExpr(m_root);
    // Needed before CompileTree runs: if that throws, the destructor would otherwise free the old
    // tree again.
    m_root = nullptr;
    m_lastSymbol = nullptr;
    m_lastSymbolFound = false;
    m_root = CompileTree(text, m_symbols);
    m_compiled = m_root != nullptr;
    return m_compiled;
}

// Empties the global parser in place. m_lastSymbol is dropped before the symbols are cleared,
// since it may point to one of them. The error offset becomes 0 here, whereas a successful compile
// sets -1.
void InitGlobalExprParser()
{
    ExprParser& p = g_exprParser;
    FreeExpr(p.m_root);
    p.m_root = nullptr;
    p.m_lastSymbol = nullptr;
    p.m_lastSymbolFound = false;
    p.m_symbols.clear();
    p.m_compiled = false;
    p.m_errorOffset = 0;
    p.m_value = kExprNaN;
    p.m_decimalPoint = '.';
    p.m_argSeparator = ',';
}
