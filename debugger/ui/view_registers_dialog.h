// View Registers: the register pane, the instruction at PC and a Run menu, outside the debugger.
#pragma once

#include <QDialog>
#include <QTimer>

#include "debugger/ui/debugger_pane.h"

class QLabel;
class RunDriver;

/// Opens View Registers modally unless it is open (command 125 and a hit while set to).
void RunViewRegistersWindow();

class ViewRegistersDialog : public QDialog {
public:
    explicit ViewRegistersDialog(QWidget* parent = nullptr);
    ~ViewRegistersDialog() override;
    void Command(int id);
    /// Every way the dialog ends (also one forced from outside) closes the session once.
    void done(int result) override;
    /// Redecodes the status line only when PC has changed.
    void ShowCurrentInstruction();
    void DrawRegisterPane();
    QLabel* StatusLine() const { return m_status; }
    DebuggerPane* RegisterPane() const { return m_pane; }
    RunDriver* Driver() const { return m_driver; }
    int Decodes() const { return m_decodes; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Finish();
    DebuggerPane* m_pane;
    QLabel* m_status;
    RunDriver* m_driver;
    QTimer m_repaint;
    DebuggerLayout m_layout;
    bool m_closed = false;
    int m_decodes = 0;
};
