// "Pelloran Calculator": a thin window over the calculator engine. Every button carries its
// command id as objectName; the display is control 544.
#pragma once

#include <QDialog>
#include <map>

class QAbstractButton;
class QLineEdit;

class CalculatorWindow : public QDialog {
public:
    explicit CalculatorWindow(QWidget* parent = nullptr);
    ~CalculatorWindow() override;
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Press(int id);
    void Show();

    QLineEdit* m_display;
    std::map<int, QAbstractButton*> m_buttons;
};

/// Tools/Calculator: opens the window unless it is open already.
void OpenCalculatorWindow(QWidget* parent);
