/*
 * Drives the calculator window by clicking its buttons and reads the results back from its widgets
 * and from the option globals. Widgets are found by object name, which is the control's number as
 * text; FindCalculator gets the open window and Click presses a button in it. The first test
 * follows one session through overflow, hexadecimal, WORD, closing and reopening. The second
 * enters long values in several modes and uses InkColumns to measure what was really drawn. Both
 * close the window and process events before going on, so the next opening starts with none open.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "base/options.h"
#include "debugger/calculator.h"
#include "debugger/ui/calculator_window.h"
#include "frontend/ui/main_window.h"

#include <utility>
#include <vector>

namespace {

// Returns the first visible calculator among the top-level widgets, or null. Hidden widgets are in
// that list too, so the visibility check keeps a closed window from being taken for the open one.
CalculatorWindow* FindCalculator()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<CalculatorWindow*>(w); c && c->isVisible())
            return c;
    return nullptr;
}

// Handles push and radio buttons alike through their common base. The assertion leaves just this
// function, so after a wrong id the test itself runs on. A click on a disabled button does
// nothing, so a key the current mode rules out has no effect.
void Click(QWidget* window, int id)
{
    auto* b = window->findChild<QAbstractButton*>(QString::number(id));
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

TEST(CalculatorWindow, ButtonsDriveTheDisplayAndOneWindowOpens)
{
    // These start at values other than the 70 and 80 that closing must store further down.
    g_calculatorLeft = 40;
    g_calculatorTop = 50;
    OpenCalculatorWindow(nullptr);
    CalculatorWindow* w = FindCalculator();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Pelloran Calculator");
    OpenCalculatorWindow(nullptr);  // a second request while open does nothing
    int open = 0;
    for (QWidget* t : QApplication::topLevelWidgets())
        open += dynamic_cast<CalculatorWindow*>(t) && t->isVisible();
    EXPECT_EQ(open, 1);

    auto* display = w->findChild<QLineEdit*>("544");
    ASSERT_NE(display, nullptr);
    // The value is padded on the left to 16 characters, as many as a WORD has in binary. Later
    // checks trim the padding.
    EXPECT_EQ(display->text(), QString(15, ' ') + "0");
    EXPECT_FALSE(w->findChild<QPushButton*>("510")->isEnabled());  // A-F only in hexadecimal
    EXPECT_FALSE(w->findChild<QPushButton*>("539")->isEnabled());  // +/- only while SIGNED
    // The sum is 300, above the 255 an unsigned byte can hold, so BYTE mode must report it.
    for (int id : {502, 500, 500, 518, 501, 500, 500, 516})       // 200 + 100 =
        Click(w, id);
    EXPECT_EQ(display->text().trimmed(), "OVERFLOW");
    Click(w, 542);
    for (int id : {502, 500, 500, 535})                           // 200, HEX
        Click(w, id);
    EXPECT_EQ(display->text().trimmed(), "C8");
    EXPECT_TRUE(w->findChild<QRadioButton*>("535")->isChecked());
    EXPECT_TRUE(w->findChild<QPushButton*>("510")->isEnabled());
    Click(w, 540);
    EXPECT_EQ(w->findChild<QPushButton*>("540")->text(), "WORD");
    EXPECT_FALSE(w->findChild<QPushButton*>("523")->isEnabled());  // AND is BYTE only
    // C8 is 1100 1000; shifted left by one bit it gives 190. The low byte 90 stays, and the bit
    // pushed out becomes the carry that button 538 shows.
    Click(w, 529);                                                  // SLA on the low byte
    EXPECT_EQ(display->text().trimmed(), "90");
    EXPECT_EQ(w->findChild<QPushButton*>("538")->text(), "CARRY");

    w->move(70, 80);
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(g_calculatorOpen, 0u);
    EXPECT_EQ(g_calculatorLeft, 70);
    EXPECT_EQ(g_calculatorTop, 80);
    // Reopening starts in decimal and BYTE with a clear display.
    OpenCalculatorWindow(nullptr);
    w = FindCalculator();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->findChild<QLineEdit*>("544")->text().trimmed(), "0");
    EXPECT_TRUE(w->findChild<QRadioButton*>("534")->isChecked());
    EXPECT_EQ(w->findChild<QPushButton*>("540")->text(), "BYTE");
    w->close();
    QApplication::processEvents();
}

// The columns of the display's picture that hold its text's ink (dark pixels), the frame's
// edge left out; null when there is none.
std::pair<int, int> InkColumns(QLineEdit* display)
{
    // The picture comes from the widget itself, so digits cut off by its edge are missing from it.
    // RGB32 gives plain colours for the grey test below.
    const QImage shot = display->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int left = -1, right = -1;
    for (int x = 3; x < shot.width() - 3; ++x)
        for (int y = 3; y < shot.height() - 3; ++y)
            if (qGray(shot.pixel(x, y)) < 96) {
                // Columns are scanned from left to right, so the first with ink fixes left and the
                // latest moves right. One dark pixel settles a column, hence the break.
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    return {left, right};
}

// Every mode's longest value shows whole, the first digit of sixteen binary ones too: its ink
// is as wide as the font draws the text, and starts inside the frame.
TEST(CalculatorWindow, EveryModesLongestValueShowsWhole)
{
    MakeSharedFonts();
    // The two flags are the mode to set before the keys are pressed; shows is the trimmed text
    // expected afterwards.
    struct Case {
        const char* what;
        bool word, sign;
        std::vector<int> keys;
        const char* shows;
    };
    // A digit's id is 500 plus the digit, so 506, 505, 505, 503, 505 types 65535. The numbers lie
    // at the limits of their modes: 255 and 65535 unsigned, -128 and -32768 signed. For the
    // negative decimals the digits come first and the sign key last.
    const Case cases[] = {
        {"BYTE BIN", false, false, {CALC_BIN, 501, 501, 501, 501, 501, 501, 501, 501}, "11111111"},
        {"WORD BIN", true, false, {CALC_BIN, 501, 501, 501, 501, 501, 501, 501, 501, 501, 501, 501, 501, 501, 501, 501, 501},
         "1111111111111111"},
        {"BYTE DEC", false, false, {502, 505, 505}, "255"},
        {"WORD DEC", true, false, {506, 505, 505, 503, 505}, "65535"},
        {"BYTE DEC SIGNED", false, true, {501, 502, 508, CALC_SIGN}, "-128"},
        {"WORD DEC SIGNED", true, true, {503, 502, 507, 506, 508, CALC_SIGN}, "-32768"},
        {"BYTE HEX", false, false, {CALC_HEX, CALC_F, CALC_F}, "FF"},
        {"WORD HEX", true, false, {CALC_HEX, CALC_F, CALC_F, CALC_F, CALC_F}, "FFFF"},
        {"WORD BIN SIGNED", true, true, {CALC_BIN, 501, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500},
         "1000000000000000"},
        {"BYTE OVERFLOW", false, false, {502, 500, 500, CALC_ADD, 502, 500, 500, CALC_EQUALS}, "OVERFLOW"},
        {"WORD DIVIDE BY 0", true, false, {507, CALC_DIV, 500, CALC_EQUALS}, "DIVIDE BY 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenCalculatorWindow(nullptr);
        CalculatorWindow* w = FindCalculator();
        ASSERT_NE(w, nullptr);
        // The window opens in BYTE, so one click is enough to reach WORD. The mode has to be set
        // before typing, as 65535 does not fit in a byte.
        if (c.word)
            Click(w, CALC_WORD);
        if (g_calculator.Signed() != c.sign)   // SIGNED outlives a close
            Click(w, CALC_SIGNED);
        for (int id : c.keys)
            Click(w, id);
        auto* display = w->findChild<QLineEdit*>("544");
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->text().trimmed(), c.shows);
        EXPECT_TRUE(w->rect().contains(display->geometry())) << "the display inside the window";
        const auto [left, right] = InkColumns(display);
        // Without ink both columns are -1, and the width below would come out as 1.
        ASSERT_GE(left, 0);
        // The faint edges of the outer glyphs aside (a quarter of a digit), all of the text.
        const QFontMetrics fm(display->font());
        // The tight rectangle measures the glyphs' ink, without the blank margins of the advance.
        // If a digit advances 12 pixels, the picture may fall 3 pixels short; a lost digit would
        // cost far more.
        const int drawn = fm.tightBoundingRect(c.shows).width();
        EXPECT_GE(right - left + 1, drawn - fm.horizontalAdvance('0') / 4)
            << "ink from " << left << " to " << right << " of " << display->width();
        // Leaves SIGNED off for whatever test opens the calculator next, since closing does not
        // reset it.
        if (g_calculator.Signed())
            Click(w, CALC_SIGNED);
        w->close();
        QApplication::processEvents();
    }
}

}  // namespace
