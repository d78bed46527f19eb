// The Add New Breakpoint and Update Breakpoint dialogs.
#pragma once

#include <QDialog>

class QLineEdit;
class QComboBox;

class BreakpointEditDialog : public QDialog {
public:
    enum class Mode { Add, Update };
    BreakpointEditDialog(Mode mode, uint32_t index, QWidget* parent);
    void accept() override;

private:
    Mode m_mode;
    uint32_t m_index;
    QLineEdit* m_address;
    QLineEdit* m_condition;
    QComboBox* m_active;
};
