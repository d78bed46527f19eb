// The stack dialogs of the debugger's Edit menu: Alter Stack Pointer (modal), PUSH Value and
// POP Value (modeless, each command opens another).
#pragma once

#include <QDialog>

class QLineEdit;
class QComboBox;

class AlterStackPointerDialog : public QDialog {
public:
    explicit AlterStackPointerDialog(QWidget* parent);
    void accept() override;

private:
    QLineEdit* m_edit;
};

class PushValueDialog : public QDialog {
public:
    explicit PushValueDialog(QWidget* parent);
    void accept() override;
    QComboBox* Combo() const { return m_combo; }

private:
    QComboBox* m_combo;
};

class PopValueDialog : public QDialog {
public:
    explicit PopValueDialog(QWidget* parent);
    void accept() override;
    QComboBox* Combo() const { return m_combo; }

private:
    QComboBox* m_combo;
};
