// Nodes, evaluation, name order and symbol lookup.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tinyexpr/expr_assert.h"
#include "tinyexpr/expr_internal.h"
#include "tinyexpr/tinyexpr.h"

void ExprAssertFail(const char* message, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", message, file, line);
    // Flushed by hand because abort is not required to flush open streams.
    std::fflush(stderr);
    std::abort();
}

// Reads the argument count off the position in the variant: functions and closures each form a run
// ordered by arity, so the distance from the start of the run is the count. Reordering the
// alternatives of ExprValue would break this. Constants, variables and a variant without a value
// give 0.
uint32_t GetArity(const ExprValue& value)
{
    const size_t index = value.index();
    if (index >= kExprFirstClosure && index < kExprAlternatives) return static_cast<uint32_t>(index - kExprFirstClosure);
    if (index >= kExprFirstFunction && index < kExprFirstClosure) return static_cast<uint32_t>(index - kExprFirstFunction);
    return 0;
}

// The new node owns the given children. A two-argument operator gets 2 slots; a two-argument
// closure gets 3, with its context in the last one. There is at least one slot even for a
// constant.
te_expr* NewExpr(uint32_t flags, const ExprValue& value, std::initializer_list<te_expr*> children)
{
    size_t slots = std::max<size_t>(children.size(), GetArity(value));
    if (IsExprClosure(value)) ++slots;
    slots = std::max<size_t>(slots, 1);
    te_expr* node = new te_expr(flags, value, slots);
    std::copy(children.begin(), children.end(), node->m_parameters.begin());
    return node;
}

// Frees the argument subtrees but keeps the node, which FoldConstants then reuses. Must run while
// m_value still holds the function, since that decides which slots are owned.
void FreeParameters(te_expr* node)
{
    if (!node) return;
    size_t owned = 0;
    // The context of a closure comes from its symbol and is not freed here. Taking one off cannot
    // wrap, because NewExpr gives a closure at least one slot.
    if (IsExprFunction(node->m_value)) owned = node->m_parameters.size();
    else if (IsExprClosure(node->m_value)) owned = node->m_parameters.size() - 1;  // last: context
    for (size_t i = 0; i < owned; ++i) {
        FreeExpr(node->m_parameters[i]);
        // Cleared so that a second pass finds null, which FreeExpr ignores, instead of a freed
        // node.
        node->m_parameters[i] = nullptr;
    }
}

void FreeExpr(te_expr* node)
{
    if (!node) return;
    FreeParameters(node);
    delete node;
}

namespace {

// Reading past the slots gives NaN, the same value that EvalExpr returns for an empty slot.
inline double EvalArgument(const te_expr* node, size_t i)
{
    return i < node->m_parameters.size() ? EvalExpr(node->m_parameters[i]) : kExprNaN;
}

template <typename F, size_t... I>
inline double CallPlain(F f, const double* a, std::index_sequence<I...>)
{
    return f(a[I]...);
}

template <typename F, size_t... I>
inline double CallClosure(F f, te_expr* context, const double* a, std::index_sequence<I...>)
{
    return f(context, a[I]...);
}

// One evaluator per alternative, picked through a table by the alternative index.
template <size_t Index>
double EvalAlternative(const te_expr* node)
{
    // The pointer is not null: EvalExpr picks the instantiation by the index of the active
    // alternative.
    const auto f = *std::get_if<Index>(&node->m_value);
    if constexpr (Index == 0) {
        return f;
    } else if constexpr (Index == 1) {
        // The variable is read at each evaluation, so a compiled tree follows later changes. The
        // double must outlive the tree.
        return *f;
    } else {
        constexpr size_t N = Index >= kExprFirstClosure ? Index - kExprFirstClosure : Index - kExprFirstFunction;
        // An array of length zero is not allowed in C++, hence one unused element for N = 0.
        double a[N > 0 ? N : 1];
        // Last to first: with two failing operands the right one's error is reported.
        for (size_t i = N; i-- > 0;) a[i] = EvalArgument(node, i);
        if constexpr (Index >= kExprFirstClosure) {
            // The slot after the last argument, where ParsePrimary stored the context.
            te_expr* context = N < node->m_parameters.size() ? node->m_parameters[N] : nullptr;
            return CallClosure(f, context, a, std::make_index_sequence<N>{});
        } else {
            return CallPlain(f, a, std::make_index_sequence<N>{});
        }
    }
}

// Entry i handles alternative i, so the table needs no change when an alternative is added in the
// right run.
template <size_t... I>
constexpr auto MakeEvalTable(std::index_sequence<I...>)
{
    return std::array<double (*)(const te_expr*), sizeof...(I)>{&EvalAlternative<I>...};
}

constexpr auto kEvalTable = MakeEvalTable(std::make_index_sequence<kExprAlternatives>{});

// Folds ASCII letters only, whatever the locale. The result is signed, so bytes from 0x80 up sort
// before ASCII on each platform. The underscore (95) sorts before the letters, which are compared
// as 97 to 122.
inline int LowerC(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    const unsigned char lowered = (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
    return static_cast<signed char>(lowered);
}

// Three-way name order; equal bytes are skipped before any case folding, since neighbouring
// labels usually share long prefixes.
inline int CompareRanges(const char* a, size_t aLength, const char* b, size_t bLength)
{
    const size_t n = std::min(aLength, bLength);
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const int ca = LowerC(a[i]);
        const int cb = LowerC(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (aLength == bLength) return 0;
    // When one name is the start of the other, the shorter sorts first.
    return aLength < bLength ? -1 : 1;
}

// Order, then duplicates: both are caller errors that end the program. One pass finds both;
// an unordered list is reported first.
void ValidateList(const ExprSymbolList& list)
{
    // Zero can mean none, because the loop starts at 1.
    size_t duplicate = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        const std::string& a = list[i - 1].m_name;
        const std::string& b = list[i].m_name;
        const int order = CompareRanges(a.data(), a.size(), b.data(), b.size());
        EXPR_ASSERT(order <= 0, "std::is_sorted(m_lookup.begin(), m_lookup.end(), IsNameLessNoCase)");
        if (order == 0 && duplicate == 0) duplicate = i;
    }
    if (duplicate != 0) {
        std::fprintf(stderr, "\n'%s' was entered in the custom variable/function list twice!\n",
                     list[duplicate - 1].m_name.c_str());
        ExprAssertFail("Custom variable/function list twice!", __FILE__, __LINE__);
    }
}

// Finds the first name that is not less than the text, then checks for equality. Looking for log1
// among log and log10 stops at log10, which the check rejects, and last is returned. The range
// must be sorted.
template <typename It>
It SearchSorted(It first, It last, const char* text, size_t length)
{
    It it = std::partition_point(first, last, [&](const ExprSymbol& s) {
        return IsNameRangeLessNoCase(s.m_name.data(), s.m_name.size(), text, length);
    });
    if (it != last && CompareNameNoCase(it->m_name, text, length) == 0) return it;
    return last;
}

}  // namespace

double EvalExpr(const te_expr* node)
{
    // Arguments that were not given are null slots; this turns them into the NaN that the variadic
    // functions skip.
    if (!node) return kExprNaN;
    const size_t index = node->m_value.index();
    // A variant without a value reports a huge index, which would read outside the table.
    if (index >= kExprAlternatives) return kExprNaN;
    return kEvalTable[index](node);
}

bool IsNameRangeLessNoCase(const char* a, size_t aLength, const char* b, size_t bLength)
{
    EXPR_ASSERT(a != nullptr && b != nullptr, "a != nullptr && b != nullptr");
    return CompareRanges(a, aLength, b, bLength) < 0;
}

int CompareNameNoCase(std::string_view name, const char* text, size_t length)
{
    EXPR_ASSERT(text != nullptr, "text != nullptr");
    return CompareRanges(name.data(), name.size(), text, length);
}

bool IsNameLessNoCaseFn::operator()(const char* a, const char* b) const
{
    // Has to come before the length calls below, which would read through a null pointer.
    EXPR_ASSERT(a != nullptr && b != nullptr, "a != nullptr && b != nullptr");
    return IsNameRangeLessNoCase(a, std::char_traits<char>::length(a), b, std::char_traits<char>::length(b));
}

bool IsNameLessNoCaseFn::operator()(std::string_view a, std::string_view b) const
{
    // A default string_view has null data, which the range comparison asserts against, so it is
    // replaced by an empty text.
    return IsNameRangeLessNoCase(a.data() ? a.data() : "", a.size(), b.data() ? b.data() : "", b.size());
}

bool IsNameLessNoCaseFn::operator()(const ExprSymbol& a, const ExprSymbol& b) const
{
    return IsNameRangeLessNoCase(a.m_name.data(), a.m_name.size(), b.m_name.data(), b.m_name.size());
}

void ValidateCustomList(const ExprSymbolList& list) { ValidateList(list); }

// The list must have been validated already; LookUpName does so once per compile.
ExprSymbolList::const_iterator SearchCustomSymbol(const ExprSymbolList& list, const char* text, size_t length)
{
    return SearchSorted(list.begin(), list.end(), text, length);
}

// Walks the whole list on each call before searching, so the cost grows with its length.
ExprSymbolList::const_iterator FindCustomSymbol(const ExprSymbolList& list, const char* text, size_t length)
{
    ValidateList(list);
    return SearchCustomSymbol(list, text, length);
}

// The result points into the constant built-in list and is not to be freed; null means not found.
const ExprSymbol* FindBuiltinSymbol(const char* text, size_t length)
{
    const ExprSymbolList& list = ExprParser::m_functions;
    auto it = SearchSorted(list.begin(), list.end(), text, length);
    return it == list.end() ? nullptr : &*it;
}
