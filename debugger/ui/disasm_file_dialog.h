// Disassemble To File: a range, two label switches, then a file to write the lines to.
#pragma once

#include <QDialog>

class QLineEdit;
class QCheckBox;

class DisasmFileDialog : public QDialog {
public:
    explicit DisasmFileDialog(QWidget* parent);
    void accept() override;

private:
    QLineEdit* m_start;
    QLineEdit* m_end;
    QCheckBox* m_rom;
    QCheckBox* m_sysVars;
};
