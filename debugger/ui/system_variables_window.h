// "System Variables": the modeless list of BASIC's system variables with their addresses and
// values, read when the window opens and again whenever the debugger's steps and runs stop.
#pragma once

#include <QDialog>

class QTreeWidget;

class SystemVariablesWindow : public QDialog {
public:
    explicit SystemVariablesWindow(QWidget* parent = nullptr);
    ~SystemVariablesWindow() override;
    void reject() override { close(); }
    /// The values read again from memory (rows, scroll position and selection kept).
    void Refresh();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTreeWidget* m_list;
};

extern SystemVariablesWindow* g_systemVariablesWindow;  // the open list, or null

/// From the debugger's menu and View Registers: opens the list unless it is open.
void OpenSystemVariablesWindow(QWidget* parent);
