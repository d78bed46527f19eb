/*
 * Gives each byte of the assembler's source text a colour class. StyleLine does the deciding: it
 * cuts one line into comment, quoted constant, number and word, and looks words up in a set built
 * from the mnemonic table. styleText fetches text from Scintilla, splits it into lines, and hands
 * the result back as runs of equal style. No state passes from one line to the next, so styling
 * can begin at the start of any line.
 */
#include "assembler/editor/asm_lexer.h"

#include <Qsci/qsciscintilla.h>
#include <QFont>
#include <vector>

#include "assembler/asm_internal.h"

namespace {

// The colours are given as the Windows values 0x00BBGGRR.
QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.'; }
// The '$' keeps a name such as DEF$ in one piece. The ':' does the same for a label, so "loop:" is
// looked up with its colon.
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$' || c == ':'; }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

AsmLexer::AsmLexer(QObject* parent) : QsciLexerCustom(parent) {}

const std::unordered_set<std::string>& AsmLexer::Keywords()
{
    // Every name of the mnemonic table, in upper case and in lower case (mixed case is not
    // one), DEF$ and D$ among them.
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> set;
        for (const MnemonicEntry& e : g_mnemonicTable) {
            std::string upper(e.name, e.length), lower = upper;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
            set.insert(upper);
            set.insert(lower);
        }
        return set;
    }();
    return words;
}

QString AsmLexer::description(int style) const
{
    switch (style) {
    case Default: return "Default";
    case Comment: return "Comment";
    case Number: return "Number";
    case Keyword: return "Keyword";
    case Character: return "Character";
    case Identifier: return "Identifier";
    default: return QString();
    }
}

QColor AsmLexer::defaultColor(int style) const
{
    switch (style) {
    // The low byte is red: 0x0000FF is pure red, 0xFF0000 pure blue, and 0x00FFFF yellow.
    case Keyword: return FromBgr(0x0000FF);
    case Character: return FromBgr(0x1515A3);
    case Number: return FromBgr(0xFF0000);
    case Comment: return FromBgr(0x00FFFF);
    case Identifier: return FromBgr(0x008000);
    default: return Qt::black;
    }
}

QColor AsmLexer::defaultPaper(int) const { return Qt::white; }

QFont AsmLexer::defaultFont(int) const
{
    QFont font("Consolas");
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(8);
    return font;
}

std::string AsmLexer::StyleLine(const std::string& line)
{
    // Starting from Default means that bytes the loop merely steps over, such as blanks, commas
    // and brackets, need no fill.
    std::string styles(line.size(), static_cast<char>(Default));
    const auto& keywords = Keywords();
    size_t i = 0;
    const size_t n = line.size();
    auto fill = [&](size_t from, size_t to, int style) {
        for (size_t k = from; k < to; ++k)
            styles[k] = static_cast<char>(style);
    };
    while (i < n) {
        const char c = line[i];
        if (c == ';') {
            fill(i, n, Comment);
            break;
        }
        // A constant is consumed up to its closing quote, so in "LD A,';'" the semicolon starts no
        // comment: the run covers bytes 5 to 7. Without a closing quote it extends to the end of
        // the line.
        if (c == '\'' || c == '"') {
            size_t close = line.find(c, i + 1);
            size_t to = close == std::string::npos ? n : close + 1;
            fill(i, to, Character);
            i = to;
            continue;
        }
        // A prefix counts only when a hex digit follows; a lone '$' stays Default.
        if ((c >= '0' && c <= '9') || ((c == '#' || c == '$' || c == '%') && i + 1 < n && IsHexDigit(line[i + 1]))) {
            size_t j = i + 1;
            // Taking x and h along with the hex digits keeps 0x1F and 1Fh in one run. The form is
            // not validated.
            while (j < n && (IsHexDigit(line[j]) || line[j] == 'x' || line[j] == 'X' || line[j] == 'h' || line[j] == 'H'))
                ++j;
            fill(i, j, Number);
            i = j;
            continue;
        }
        if (IsWordStart(c)) {
            size_t j = i + 1;
            while (j < n && IsWordChar(line[j]))
                ++j;
            std::string word = line.substr(i, j - i);
            fill(i, j, keywords.count(word) ? Keyword : Identifier);
            i = j;
            continue;
        }
        ++i;
    }
    return styles;
}

void AsmLexer::styleText(int start, int end)
{
    QsciScintilla* sci = editor();
    if (!sci || end <= start)
        return;
    // Lines are independent: restyle whole lines from the one holding start.
    const long firstLine = sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
    // start may lie in the middle of a line, so styling backs up to that line's first byte;
    // StyleLine can judge a token only from there.
    const long from = sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(firstLine));
    const long length = sci->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long to = std::min<long>(end, length);
    if (to <= from)
        return;
    // The extra byte holds the zero that SCI_GETTEXTRANGE writes after the text.
    std::vector<char> buffer(static_cast<size_t>(to - from) + 1);
    sci->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, from, to, buffer.data());
    const char* text = buffer.data();
    // Each setStyling call continues where the previous one ended, so the loop must cover every
    // byte from here to the end exactly once, line ends included.
    startStyling(static_cast<int>(from));
    long pos = from;
    while (pos < to) {
        long lineEnd = pos;
        while (lineEnd < to && text[lineEnd - from] != '\n' && text[lineEnd - from] != '\r')
            ++lineEnd;
        const std::string styles = StyleLine(std::string(text + (pos - from), static_cast<size_t>(lineEnd - pos)));
        // Runs of one style go out in one call.
        size_t k = 0;
        // For "12 ;x" the styles are 4,4,0,1,1, which gives three calls with lengths 2, 1 and 2.
        while (k < styles.size()) {
            size_t m = k + 1;
            while (m < styles.size() && styles[m] == styles[k])
                ++m;
            setStyling(static_cast<int>(m - k), styles[k]);
            k = m;
        }
        long next = lineEnd;
        // Takes CR LF pairs and blank lines in one run. It also moves pos forward when the text
        // line itself is empty.
        while (next < to && (text[next - from] == '\n' || text[next - from] == '\r'))
            ++next;
        if (next > lineEnd)
            setStyling(static_cast<int>(next - lineEnd), Default);
        pos = next;
    }
}
