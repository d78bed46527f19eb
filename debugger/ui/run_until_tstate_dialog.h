// Run Until T_STATE: stores a number; OK and Cancel both end it.
#pragma once

#include <QDialog>

class QLineEdit;

class RunUntilTStateDialog : public QDialog {
public:
    explicit RunUntilTStateDialog(QWidget* parent);
    void accept() override;

private:
    QLineEdit* m_edit;
};
