#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "base/options.h"
#include "debugger/calculator.h"
#include "debugger/ui/calculator_window.h"

namespace {

CalculatorWindow* FindCalculator()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<CalculatorWindow*>(w); c && c->isVisible())
            return c;
    return nullptr;
}

void Click(QWidget* window, int id)
{
    auto* b = window->findChild<QAbstractButton*>(QString::number(id));
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

TEST(CalculatorWindow, ButtonsDriveTheDisplayAndOneWindowOpens)
{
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
    EXPECT_EQ(display->text(), QString(15, ' ') + "0");
    EXPECT_FALSE(w->findChild<QPushButton*>("510")->isEnabled());  // A-F only in hexadecimal
    EXPECT_FALSE(w->findChild<QPushButton*>("539")->isEnabled());  // +/- only while SIGNED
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

}  // namespace
