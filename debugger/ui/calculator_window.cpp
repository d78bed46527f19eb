/*
 * Puts buttons and a display over the g_calculator engine, which holds all the calculation state.
 * A click passes the button's command id to Press(), which forwards it to the engine and then
 * calls Show() to copy the display text, enabled states, captions and number base back to the
 * widgets. m_buttons maps ids to widgets for that step. g_calculatorOpen keeps
 * OpenCalculatorWindow() from making a second window.
 */
#include "debugger/ui/calculator_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "base/options.h"
#include "debugger/calculator.h"
#include "frontend/ui/main_window.h"

namespace {

// Row and column count within the key block; the constructor adds 3 to the row for the display,
// radio and toggle rows above. SLL at 3, 4 thus lands in grid row 6, column 4. Ids such as CALC_0
// + 7 rely on the digit ids being consecutive.
struct ButtonSpec {
    int id;
    const char* text;
    int row, column;
};

// Digits on the left, operators in the middle, the Z80 shifts and rotates on the right.
const ButtonSpec kButtons[] = {
    {CALC_A, "A", 0, 0}, {CALC_A + 1, "B", 0, 1}, {CALC_A + 2, "C", 0, 2}, {CALC_OR, "OR", 0, 3},
    {CALC_RL, "RL", 0, 4}, {CALC_RR, "RR", 0, 5},
    {CALC_A + 3, "D", 1, 0}, {CALC_A + 4, "E", 1, 1}, {CALC_F, "F", 1, 2}, {CALC_XOR, "XOR", 1, 3},
    {CALC_RLC, "RLC", 1, 4}, {CALC_RRC, "RRC", 1, 5},
    {CALC_0 + 7, "7", 2, 0}, {CALC_0 + 8, "8", 2, 1}, {CALC_9, "9", 2, 2}, {CALC_AND, "AND", 2, 3},
    {CALC_SLA, "SLA", 2, 4}, {CALC_SRA, "SRA", 2, 5},
    {CALC_0 + 4, "4", 3, 0}, {CALC_0 + 5, "5", 3, 1}, {CALC_0 + 6, "6", 3, 2}, {CALC_NOT, "NOT", 3, 3},
    {CALC_SLL, "SLL", 3, 4}, {CALC_SRL, "SRL", 3, 5},
    {CALC_1, "1", 4, 0}, {CALC_0 + 2, "2", 4, 1}, {CALC_0 + 3, "3", 4, 2}, {CALC_DIV, "/", 4, 3},
    {CALC_MUL, "*", 4, 4}, {CALC_STO, "STO", 4, 5},
    {CALC_0, "0", 5, 0}, {CALC_SIGN, "+/-", 5, 1}, {CALC_EQUALS, "=", 5, 2}, {CALC_SUB, "-", 5, 3},
    {CALC_ADD, "+", 5, 4}, {CALC_CE, "CE", 5, 5},
};

}  // namespace

CalculatorWindow::CalculatorWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Pelloran Calculator");
    setAttribute(Qt::WA_DeleteOnClose);
    g_calculatorOpen = 1;
    g_calculator.Open();

    auto* grid = new QGridLayout(this);
    grid->setSpacing(2);
    grid->setContentsMargins(6, 6, 6, 6);
    m_display = new QLineEdit(this);
    m_display->setObjectName("544");
    m_display->setReadOnly(true);
    m_display->setAlignment(Qt::AlignRight);
    m_display->setFont(g_largeMonoFont);
    grid->addWidget(m_display, 0, 0, 1, 6);

    const struct { int id; const char* text; } radios[] = {{CALC_BIN, "BIN"}, {CALC_DEC, "DEC"}, {CALC_HEX, "HEX"}};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(radios[i].text, this);
        r->setObjectName(QString::number(radios[i].id));
        r->setChecked(radios[i].id == CALC_DEC);
        const int id = radios[i].id;
        connect(r, &QRadioButton::clicked, this, [this, id] { Press(id); });
        grid->addWidget(r, 1, i * 2, 1, 2);
        m_buttons[id] = r;
    }
    const struct { int id; int column; } toggles[] = {{CALC_WORD, 0}, {CALC_SIGNED, 2}, {CALC_CARRY, 4}};
    // These buttons get no text here, as their captions depend on the engine's state and are set
    // by Show(). Only the carry button is checkable, because it also displays a flag.
    for (const auto& t : toggles) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::number(t.id));
        b->setCheckable(t.id == CALC_CARRY);
        const int id = t.id;
        connect(b, &QPushButton::clicked, this, [this, id] { Press(id); });
        grid->addWidget(b, 2, t.column, 1, 2);
        m_buttons[id] = b;
    }
    for (const ButtonSpec& s : kButtons) {
        auto* b = new QPushButton(s.text, this);
        b->setObjectName(QString::number(s.id));
        b->setAutoDefault(false);
        const int id = s.id;
        connect(b, &QPushButton::clicked, this, [this, id] { Press(id); });
        grid->addWidget(b, 3 + s.row, s.column);
        m_buttons[id] = b;
    }
    auto* ca = new QPushButton("CA", this);
    ca->setObjectName(QString::number(CALC_CA));
    connect(ca, &QPushButton::clicked, this, [this] { Press(CALC_CA); });
    grid->addWidget(ca, 9, 0, 1, 6);
    m_buttons[CALC_CA] = ca;

    // The display holds its 16 characters whole in the font that stands in for the large
    // fixed-pitch one: the widest digit sixteen times, with the edit's frame and margins.
    const QFontMetrics fm(m_display->font());
    int widest = 0;
    for (QChar c : QStringLiteral("0123456789ABCDEF-"))
        widest = std::max(widest, fm.horizontalAdvance(c));
    // A QLineEdit's size hint is 17 widths of "x" plus its frame and margins, so the subtraction
    // leaves just the padding. With 16-pixel characters and a hint of 282, that is 282 - 272 = 10.
    const int frame = m_display->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
    m_display->setMinimumWidth(16 * widest + frame + 1);
    // 161 x 163 dialog units, or wider where the display needs it.
    const QMargins margins = grid->contentsMargins();
    // With a display minimum of 267 and margins of 6 on both sides the window is 279 wide; a
    // minimum of 203 gives 215, so 242 is used.
    setFixedSize(std::max(242, m_display->minimumWidth() + margins.left() + margins.right()), 265);
    move(g_calculatorLeft, g_calculatorTop);
    Show();
}

// Covers a window destroyed without a close event, for example along with its parent; a flag left
// set would block reopening.
CalculatorWindow::~CalculatorWindow()
{
    g_calculatorOpen = 0;
}

void CalculatorWindow::closeEvent(QCloseEvent* event)
{
    g_calculatorLeft = x();
    g_calculatorTop = y();
    g_calculator.Close();
    g_calculatorOpen = 0;
    event->accept();
}

void CalculatorWindow::Press(int id)
{
    g_calculator.Press(id);
    Show();
}

// Needs the complete m_buttons map: operator[] would insert a null pointer for a missing id, so
// the constructor calls this last. setChecked() does not emit clicked, so updating the buttons
// here cannot lead back into Press().
void CalculatorWindow::Show()
{
    m_display->setText(QString::fromStdString(g_calculator.Display()));
    for (auto& [id, button] : m_buttons)
        button->setEnabled(g_calculator.IsEnabled(id));
    m_buttons[CALC_WORD]->setText(g_calculator.WordText());
    m_buttons[CALC_SIGNED]->setText(g_calculator.SignedText());
    m_buttons[CALC_CARRY]->setText(g_calculator.CarryText());
    m_buttons[CALC_CARRY]->setChecked(g_calculator.Carry());
    // The radio buttons exclude one another, and Qt ignores unchecking the one that is checked.
    // Going from BIN to HEX, BIN is cleared only when HEX is set.
    const int base = g_calculator.Base();
    m_buttons[CALC_BIN]->setChecked(base == 2);
    m_buttons[CALC_DEC]->setChecked(base == 10);
    m_buttons[CALC_HEX]->setChecked(base == 16);
}

void OpenCalculatorWindow(QWidget* parent)
{
    if (g_calculatorOpen)
        return;
    (new CalculatorWindow(parent))->show();
}
