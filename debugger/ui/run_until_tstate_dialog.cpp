/*
 * Reads a decimal count into g_runUntilTState and closes; it does not start a run itself. Cancel
 * leaves the earlier number in place, and since both ways end with result 0, the caller cannot
 * tell them apart by it.
 */
#include "debugger/ui/run_until_tstate_dialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "debugger/run_control.h"

RunUntilTStateDialog::RunUntilTStateDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("DEBUG_RUN_UNTIL_TSTATE");
    setWindowTitle("Run Until T_STATE");
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("1021");
    m_edit->setMaxLength(9);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
}

// Conversion stops at the first character that is not a digit, so 12ab stores 12.
void RunUntilTStateDialog::accept()
{
    // Nine characters fit a signed 32-bit number; no digits convert to 0.
    g_runUntilTState = static_cast<int32_t>(std::strtol(m_edit->text().left(9).toStdString().c_str(), nullptr, 10));
    done(0);
}
