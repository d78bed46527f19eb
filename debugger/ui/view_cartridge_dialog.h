// "View Cartridge": the modal view of the cartridge area, disassembly and hex side by side, the
// cartridge's name and its scramble code.
#pragma once

#include <QDialog>

class QScrollBar;
class TextPane;

class ViewCartridgeDialog : public QDialog {
public:
    explicit ViewCartridgeDialog(QWidget* parent = nullptr);
    ~ViewCartridgeDialog() override;
    void Repaint();

private:
    TextPane* m_hex;
    TextPane* m_disasm;
    QScrollBar* m_hexScroll;
    QScrollBar* m_disasmScroll;
};

/// Debug/View Cartridge (126): the modal view; only while a cartridge is loaded.
void RunViewCartridge(QWidget* parent);
