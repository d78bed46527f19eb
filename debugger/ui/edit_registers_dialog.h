// Edit Z80 Registers: the register file as hexadecimal fields and the eight flag boxes.
#pragma once

#include <QDialog>
#include <array>

class QLineEdit;
class QCheckBox;

class EditRegistersDialog : public QDialog {
public:
    explicit EditRegistersDialog(QWidget* parent);
    ~EditRegistersDialog() override;
    void accept() override;

private:
    std::array<QLineEdit*, 14> m_edits;
    std::array<QCheckBox*, 8> m_flags;
};
