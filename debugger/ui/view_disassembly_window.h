// View Disassembly: a modeless, scrolling disassembly of the accessible memory with the line at
// the program counter marked.
#pragma once

#include <QDialog>

class QScrollBar;
class TextPane;

class ViewDisassemblyWindow : public QDialog {
public:
    explicit ViewDisassemblyWindow(QWidget* parent = nullptr);
    ~ViewDisassemblyWindow() override;
    void reject() override { close(); }
    void Repaint();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TextPane* m_pane;
    QScrollBar* m_scroll;
    bool m_syncing = false;
};

extern ViewDisassemblyWindow* g_viewDisassemblyWindow;
/// Debug/View Disassembly: opens the window unless it is open.
void OpenViewDisassemblyWindow(QWidget* parent);
/// Repaints View Disassembly when it is open (the debugger's run commands call this).
void PaintDisassemblyWindow();
