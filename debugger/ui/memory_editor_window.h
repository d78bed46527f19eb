// "Edit Memory": the modeless hex editor over the memory editor's model, and the debugger's
// modal Copy Memory, Fill Memory and Find dialogs.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;

class MemoryEditorWindow : public QDialog {
public:
    explicit MemoryEditorWindow(QWidget* parent = nullptr);
    ~MemoryEditorWindow() override;
    void reject() override { close(); }
    /// Repaints the rows and the caret texts from memory.
    void Refresh();
    /// Where the caret is drawn, in the pane's coordinates.
    QRect CaretRect() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    class Pane;
    Pane* m_pane;
    QScrollBar* m_scroll;
    QLabel* m_address;
    QLabel* m_column;
    QLabel* m_row;
    bool m_syncing = false;
};

extern MemoryEditorWindow* g_memoryEditorWindow;
/// Debug/View Memory and the debugger's Edit Memory: opens the editor unless it is open.
void OpenMemoryEditorWindow(QWidget* parent);

/// Copy Memory Block; true when a block was copied.
bool RunCopyMemoryDialog(QWidget* parent);
/// Fill Memory Block; true when memory was filled.
bool RunFillMemoryDialog(QWidget* parent);

/// Find; each hit calls `onHit` with the mode (1 16-bit value, 2 bytes, 3 text) and the
/// address, so the debugger moves its disassembly (modes 1, 2) or memory pane (mode 3) there.
class FindMemoryDialog : public QDialog {
public:
    FindMemoryDialog(QWidget* parent, std::function<void(uint8_t mode, uint16_t address)> onHit);

private:
    void Search(bool next);
    uint8_t Mode() const;

    QLineEdit* m_text;
    QRadioButton* m_modes[3];
    std::function<void(uint8_t, uint16_t)> m_onHit;
};
