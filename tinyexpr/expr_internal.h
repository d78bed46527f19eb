// The evaluator's inner parts, shared by its sources and its tests.
#pragma once

#include "tinyexpr/tinyexpr.h"

enum TokenKind : uint8_t {
    TokNull = 0,       // none yet (also: white space was skipped)
    TokError = 1,      // unknown name, stray character, or a syntax error found by the parser
    TokEnd = 2,
    TokSeparator = 3,
    TokOpen = 4,
    TokClose = 5,
    TokNumber = 6,     // a number, or a symbol whose value is a double
    TokVariable = 7,
    TokFunction = 8,   // a function or closure symbol
    TokInfix = 9,      // an operator; its function is in m_tokenValue
};

/// The state of one CompileTree, on its stack.
struct ParseState {
    const char* m_start = nullptr;
    const char* m_next = nullptr;
    TokenKind m_tokenKind = TokNull;
    uint32_t m_tokenFlags = 0;
    ExprValue m_tokenValue = 0.0;
    te_expr* m_tokenContext = nullptr;
    const ExprSymbolList* m_lookup = nullptr;  // the custom list to search
    ExprParser* m_parser = nullptr;            // receives the last identifier lookup
    bool m_lookupChecked = false;              // the custom list has been validated this compile
    uint32_t m_nesting = 0;                    // current recursion depth of the parser
    uint32_t m_depth = 0;                      // tree depth of the node returned last
};

/// Asserts that the list is ascending and free of names equal ignoring case.
void ValidateCustomList(const ExprSymbolList& list);
/// The binary search of FindCustomSymbol without its checks.
ExprSymbolList::const_iterator SearchCustomSymbol(const ExprSymbolList& list, const char* text, size_t length);

/// The longest prefix at text that strtod would convert in the C locale (decimal or 0x hex);
/// returns its end, text itself when nothing converts (the value is then 0).
const char* ScanNumber(const char* text, double* value);

void NextToken(ParseState& s);
te_expr* ParseSequence(ParseState& s);
te_expr* ParseSum(ParseState& s);
te_expr* ParseProduct(ParseState& s);
te_expr* ParsePowerChain(ParseState& s);
te_expr* ParseUnary(ParseState& s);
te_expr* ParsePrimary(ParseState& s);
/// Replaces every pure call with constant arguments by its value, in place.
void FoldConstants(te_expr* node);
