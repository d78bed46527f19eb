// The source line reader and operand evaluation.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "assembler/asm_internal.h"
#include "tinyexpr/tinyexpr.h"

std::string g_asmSourceLine;
std::string g_asmLabelField;
std::string g_asmMnemonicField;
std::string g_asmOperandField;
std::string g_asmFirstOperand;
std::string g_asmSecondOperand;
std::string g_asmCommentField;
uint8_t g_asmCommentKind = 0;
uint32_t g_asmEmptyLine = 0;
uint32_t g_asmOperandHasComma = 0;
uint8_t g_asmLabelOnLine = 0;
uint8_t g_asmLineKind = 0;
int32_t g_operandValue = -1;

namespace {

struct SourceInput {
    const std::string* text = nullptr;
    size_t position = 0;
    int32_t line = 0;  // the input's own number of the line read last, 1-based
};

/// Where a source starts: after a UTF-8 byte-order mark, which an editor may have written.
size_t TextStart(const std::string* text)
{
    return text && text->compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

SourceInput s_inputs[kMaxIncludeDepth + 1];
bool s_atEnd = false;

// Label values as the evaluator reads them; a deque keeps their addresses stable.
std::deque<double> s_labelValues;

inline bool IsBlank(char c) { return c == ' '; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void SetSourceText(const std::string* text)
{
    s_inputs[0].text = text;
    s_inputs[0].position = TextStart(text);
    s_inputs[0].line = 0;
}

void ResetSourceReader()
{
    s_inputs[0].position = TextStart(s_inputs[0].text);
    s_inputs[0].line = 0;
    s_atEnd = false;
}

void SetIncludeText(uint8_t depth, const std::string* text)
{
    s_inputs[depth].text = text;
    s_inputs[depth].position = TextStart(text);
    s_inputs[depth].line = 0;
    s_atEnd = false;
}

int32_t CurrentSourceLine()
{
    return s_inputs[CurrentSourceLevel()].line;
}

uint8_t CurrentSourceLevel()
{
    return g_includeActive ? g_includeDepth : 0;
}

bool SourceAtEnd()
{
    return s_atEnd;
}

void ResetLabelValues()
{
    // The evaluator may still point at the old values: let it forget them first.
    g_exprParser.m_symbols.clear();
    s_labelValues.clear();
}

double* NewLabelValue(uint32_t& slot)
{
    slot = static_cast<uint32_t>(s_labelValues.size());
    s_labelValues.push_back(0.0);
    return &s_labelValues.back();
}

double* LabelValueAt(uint32_t slot)
{
    return &s_labelValues[slot];
}

std::string RemoveSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            out.push_back(c);
    return out;
}

void ReadSourceLine()
{
    g_asmLabelOnLine = 0;
    for (int32_t& slot : g_asmBytes)
        slot = -1;
    g_operandValue = -1;
    g_indexDisplacement = -1;
    g_asmOperandHasComma = 0;
    g_asmLineKind = 0;
    g_asmCommentKind = 0;
    g_asmEmptyLine = 0;
    g_asmSourceLine.clear();
    g_asmLabelField.clear();
    g_asmOperandField.clear();
    g_asmFirstOperand.clear();
    g_asmSecondOperand.clear();
    g_asmMnemonicField.clear();
    s_atEnd = false;

    SourceInput& input = s_inputs[g_includeActive ? g_includeDepth : 0];
    if (!input.text || input.position >= input.text->size()) {
        s_atEnd = true;
        g_asmEmptyLine = 1;
        return;
    }
    const std::string& text = *input.text;
    size_t start = input.position;
    ++input.line;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
        end = text.size();
        input.position = end;
    } else {
        input.position = end + 1;
    }

    // Only a carriage return and the zero byte that ends the temporary copy are line-end
    // characters; a line that ends in a line feed alone keeps its last real character. The
    // zero byte is the build's own only on the document's last line: anywhere else it is a
    // character of the source.
    size_t length = end - start;
    const bool copyEnd = &input == &s_inputs[0] && input.position >= text.size();
    if (copyEnd && length > 0 && text[start + length - 1] == '\0')
        --length;
    if (length > 0 && text[start + length - 1] == '\r')
        --length;
    if (length == 0) {
        g_asmEmptyLine = 1;
        return;
    }
    std::string& line = g_asmSourceLine;
    line.assign(text, start, length);
    for (char& c : line)
        if (c == '\t')
            c = ' ';

    size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) {
        g_asmCommentField.assign(line, semicolon, std::string::npos);
        g_asmCommentKind = semicolon == 0 ? 1 : 2;
        line.resize(semicolon);
    }
    // Blanks before a comment (or at the end) must not change how an operand is matched.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();

    static std::string quoted;
    static std::string charConstant;
    bool hasQuote = false;
    bool hasApostrophe = false;
    size_t quote = line.find('"');
    if (quote != std::string::npos) {
        hasQuote = true;
        quoted.assign(line, quote, std::string::npos);
    }
    size_t apostrophe = line.find('\'');
    if (apostrophe != std::string::npos) {
        hasApostrophe = true;
        charConstant.assign(line, apostrophe, 3);
    }

    for (char& c : line)
        c = UpperAscii(c);

    size_t first = 0;
    while (first < line.size() && IsBlank(line[first]))
        ++first;
    if (first == line.size()) {
        g_asmEmptyLine = 1;
        return;
    }
    line.erase(0, first);

    size_t wordEnd = line.find(' ');
    std::string_view word(line.data(), wordEnd == std::string::npos ? line.size() : wordEnd);
    uint32_t row = LookupMnemonic(word);
    bool labelLine = row == 0;
    if (!labelLine) {
        g_asmMnemonicField.assign(word);
        line.erase(0, word.size());
        if (g_mnemonicTable[row - 1].isData) {
            g_asmOperandField = hasQuote ? quoted : RemoveSpaces(line);
            return;
        }
    } else {
        g_asmLabelField.assign(word);
        if (!g_asmLabelField.empty() && g_asmLabelField.back() == ':')
            g_asmLabelField.pop_back();
        DefineLabel();
    }

    // Drop the label word (a mnemonic line already starts with a blank), then the blanks.
    size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        line.clear();
        return;
    }
    size_t rest = blank;
    while (rest < line.size() && IsBlank(line[rest]))
        ++rest;
    line.erase(0, rest);
    if (line.empty())
        return;

    uint32_t mnemonicRow = row;
    if (labelLine) {
        size_t nextEnd = line.find(' ');
        std::string_view next(line.data(), nextEnd == std::string::npos ? line.size() : nextEnd);
        mnemonicRow = LookupMnemonic(next);
        if (mnemonicRow == 0) {
            if (g_asmPass == 1)
                AddError(kErrUnknownOpcode);
            return;
        }
        g_asmMnemonicField.assign(next);
        size_t after = next.size();
        while (after < line.size() && IsBlank(line[after]))
            ++after;
        line.erase(0, after);
    }

    size_t comma = line.find(',');
    if (comma != std::string::npos)
        g_asmOperandHasComma = 1;
    bool isData = g_mnemonicTable[mnemonicRow - 1].isData != 0;
    if (g_asmOperandHasComma && !isData) {
        g_asmOperandField = line;
        g_asmFirstOperand.assign(line, 0, comma);
        if (hasApostrophe)
            g_asmSecondOperand = charConstant;
        else
            g_asmSecondOperand = RemoveSpaces(std::string_view(line).substr(comma + 1));
    } else {
        g_asmOperandField = hasQuote ? quoted : RemoveSpaces(line);
    }
}

// ---- evaluation ----

namespace {

/// Label candidates of an expression: every run of name characters and each of its suffixes
/// that starts with a letter, so that every name the tokenizer can look up is among them.
void InstallReferencedLabels(const std::string& text)
{
    ExprSymbolList& list = g_exprParser.m_symbols;
    list.clear();
    if (!g_asmState || g_asmState->symbolCount == 0)
        return;
    // The slots already installed, so that each name is looked up in constant time.
    static std::unordered_set<uint32_t> installed;
    installed.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (!IsNameChar(text[i])) {
            ++i;
            continue;
        }
        size_t runEnd = i;
        while (runEnd < text.size() && IsNameChar(text[runEnd]))
            ++runEnd;
        // A label has at most 32 characters, so only the run's last 32 can start one.
        for (size_t s = runEnd - i > 32 ? runEnd - 32 : i; s < runEnd; ++s) {
            if (!IsLetter(text[s]))
                continue;
            // The tokenizer takes a name to the end of the run.
            std::string name = text.substr(s, runEnd - s);
            if (FindSymbol(name) && installed.insert(g_symbolCursor->slot).second) {
                double* value = LabelValueAt(g_symbolCursor->slot);
                list.push_back(ExprSymbol{name, ExprValue(static_cast<const double*>(value)), 0, nullptr});
            }
        }
        i = runEnd;
    }
    std::sort(list.begin(), list.end(), IsNameLessNoCase);
}

/// The evaluator's value of a text, 65536 when it does not compile or raises an error.
double CompileAndEvaluate(const std::string& text)
{
    // The evaluator reads a C string: an operand with a NUL in it would be taken as the part
    // before it. Such an operand has no value.
    if (text.find('\0') != std::string::npos)
        return 65536.0;
    InstallReferencedLabels(text);
    double value = 65536.0;
    try {
        if (g_exprParser.compile(text.c_str())) {
            g_exprParser.m_value = EvalExpr(g_exprParser.m_root);
            value = g_exprParser.m_value;
        }
    } catch (const std::exception&) {
        value = 65536.0;  // 1/0 and friends: an operand without value
    }
    g_exprParser.m_symbols.clear();
    return value;
}

enum class Fast { Value, NoValue, Evaluator };

/// Reads a label's value when the name is a label; 'known' false otherwise.
bool LabelValue(std::string_view name, double& value)
{
    static std::string key;
    key.assign(name);
    if (!FindSymbol(key))
        return false;
    value = static_cast<double>(static_cast<uint32_t>(g_symbolCursor->value));
    return true;
}

/// The common operand shapes (a number, a label, a sum or difference of them, with an
/// optional sign), worked out as the evaluator would: the same doubles, the same order.
/// Anything else is left to the evaluator.
Fast FastEvaluate(const std::string& t, double& result)
{
    size_t i = 0;
    const size_t n = t.size();
    bool negate = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) {
        negate = t[i] == '-';
        ++i;
    }
    double acc = 0.0;
    int op = 0;  // 0 first term, 1 add, -1 subtract
    for (;;) {
        if (i >= n)
            return Fast::Evaluator;
        double term;
        char c = t[i];
        if (c >= '0' && c <= '9') {
            if (c == '0' && i + 1 < n && (t[i + 1] == 'X' || t[i + 1] == 'x')) {
                size_t j = i + 2;
                uint64_t v = 0;
                while (j < n && std::isxdigit(static_cast<unsigned char>(t[j])) && j - (i + 2) < 13) {
                    char h = t[j];
                    v = v * 16 + static_cast<uint64_t>(h <= '9' ? h - '0' : (UpperAscii(h) - 'A' + 10));
                    ++j;
                }
                if (j == i + 2)
                    return Fast::Evaluator;
                term = static_cast<double>(v);
                i = j;
            } else {
                size_t j = i;
                uint64_t v = 0;
                while (j < n && t[j] >= '0' && t[j] <= '9' && j - i < 15) {
                    v = v * 10 + static_cast<uint64_t>(t[j] - '0');
                    ++j;
                }
                term = static_cast<double>(v);
                i = j;
            }
        } else if (IsLetter(c)) {
            size_t j = i;
            while (j < n && IsNameChar(t[j]))
                ++j;
            std::string_view name(t.data() + i, j - i);
            if (!LabelValue(name, term)) {
                // A name in neither list ends the compile wherever it stands.
                if (!FindBuiltinSymbol(name.data(), name.size()))
                    return Fast::NoValue;
                return Fast::Evaluator;
            }
            i = j;
        } else {
            return Fast::Evaluator;
        }
        if (op == 0)
            acc = negate ? -term : term;
        else if (op > 0)
            acc = acc + term;
        else
            acc = acc - term;
        if (i == n) {
            result = acc;
            return Fast::Value;
        }
        if (t[i] == '+')
            op = 1;
        else if (t[i] == '-')
            op = -1;
        else
            return Fast::Evaluator;
        ++i;
    }
}

uint32_t TruncateToWord(double value)
{
    // Truncation toward zero to 64 bits, then the low 32 bits; NaN and huge values give 0.
    if (std::isnan(value) || !(std::fabs(value) < 9223372036854775808.0))
        return 0;
    int64_t whole = static_cast<int64_t>(value);
    return static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

inline bool IsCharConstant(const std::string& text)
{
    return text.size() >= 3 && text[0] == '\'' && text[2] == '\'';
}

}  // namespace

uint32_t EvaluateExpression(const std::string& text)
{
    if (text.size() == 1 && text[0] == 'E')
        return kNoValue;  // the register, never Euler's number
    if (IsCharConstant(text)) {
        g_operandValue = static_cast<int8_t>(text[1]);
        return static_cast<uint32_t>(g_operandValue);
    }
    static std::string work;
    work.clear();
    size_t from = 0;
    if (text.size() >= 2 && text[0] == '$' && text[1] == '+') {
        char pc[16];
        std::snprintf(pc, sizeof pc, "%d", static_cast<int>(g_asmPc));
        work = pc;
        from = 1;
    }
    for (size_t i = from; i < text.size(); ++i) {
        char c = UpperAscii(text[i]);
        if (c == '$' || c == '#')
            work += "0x";
        else
            work.push_back(c);
    }
    double value;
    switch (FastEvaluate(work, value)) {
    case Fast::Value:
        break;
    case Fast::NoValue:
        value = 65536.0;
        break;
    case Fast::Evaluator:
    default:
        value = CompileAndEvaluate(work);
        break;
    }
    return TruncateToWord(value);
}

uint32_t EvaluateOperand(const std::string& text)
{
    if (IsCharConstant(text)) {
        g_operandValue = static_cast<int8_t>(text[1]);
        return static_cast<uint32_t>(g_operandValue);
    }
    uint32_t value = EvaluateExpression(text);
    g_operandValue = static_cast<int32_t>(value);
    if (value == kNoValue && text.size() >= 3) {
        if (FindSymbol(text)) {
            value = static_cast<uint32_t>(g_symbolCursor->value);
            g_operandValue = static_cast<int32_t>(value);
        } else if (g_asmPass == 1) {
            return 0;  // defined further on: 0 while the sizes are worked out
        } else {
            return kNoValue;
        }
    }
    return value;
}
