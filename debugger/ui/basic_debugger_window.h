// "Pelloran BASIC Debugger": the listing and variables panes over the BASIC debugger's model,
// the variant, Follow Current Line, and the BASIC breakpoint list with its Add and Update dialogs.
#pragma once

#include <QDialog>

class QAction;
class QLabel;
class QScrollBar;
class QTimer;

class BasicDebuggerWindow : public QDialog {
public:
    explicit BasicDebuggerWindow(QWidget* parent = nullptr);
    ~BasicDebuggerWindow() override;
    void reject() override { close(); }
    /// Re-reads the variables and repaints both panes.
    void Refresh();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Pane;
    void SyncScrollBars();

    Pane* m_listing;
    Pane* m_variables;
    QScrollBar* m_listingScroll;
    QScrollBar* m_variablesScroll;
    QAction* m_follow;
    QTimer* m_timer;
    bool m_syncing = false;
};

extern BasicDebuggerWindow* g_basicDebuggerWindow;
/// Debug/BASIC Debugger: opens the window (not in full screen, not twice).
void OpenBasicDebuggerWindow(QWidget* parent);
/// The modal BASIC breakpoint list ("Breakpoints").
void RunBasicBreakpointsDialog(QWidget* parent);
