// Colouring of the assembler's dialect in the editor's tabs.
#pragma once

#include <Qsci/qscilexercustom.h>
#include <string>
#include <unordered_set>

/// Styles as the editor numbers them: 1 comments, 4 numbers, 5 keywords (mnemonics and
/// directives), 7 character constants, 11 identifiers; 0 is everything else.
class AsmLexer : public QsciLexerCustom {
public:
    enum Style { Default = 0, Comment = 1, Number = 4, Keyword = 5, Character = 7, Identifier = 11 };

    explicit AsmLexer(QObject* parent = nullptr);
    const char* language() const override { return "Z80"; }
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QColor defaultPaper(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;

    /// The style of every byte of one line, as styleText gives it (tests read it).
    static std::string StyleLine(const std::string& line);

private:
    static const std::unordered_set<std::string>& Keywords();
};
