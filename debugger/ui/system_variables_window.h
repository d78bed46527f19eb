// "System Variables": the modeless list of BASIC's system variables with their addresses and
// the values they held when the window opened.
#pragma once

#include <QDialog>

class SystemVariablesWindow : public QDialog {
public:
    explicit SystemVariablesWindow(QWidget* parent = nullptr);
    ~SystemVariablesWindow() override;
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent* event) override;
};

/// From the debugger's menu and View Registers: opens the list unless it is open.
void OpenSystemVariablesWindow(QWidget* parent);
