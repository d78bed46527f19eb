/*
 * Edits one breakpoint as text, for either a new table entry or an existing one. The constructor
 * builds the form and, for an update, fills it from g_breakpoints; accept() hands the typed
 * strings to AddBreakpoint or UpdateBreakpoint, whose non-zero result is an error number shown to
 * the user.
 */
#include "debugger/ui/breakpoint_edit_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "base/message_table.h"
#include "debugger/breakpoints.h"
#include "frontend/ui/main_window.h"

BreakpointEditDialog::BreakpointEditDialog(Mode mode, uint32_t index, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_index(index)
{
    setObjectName(mode == Mode::Add ? "DEBUG_BREAK_ADD" : "DEBUG_BREAK_UPDATE");
    setWindowTitle(mode == Mode::Add ? "Add New Breakpoint" : "Update Breakpoint");
    m_address = new QLineEdit(this);
    m_address->setObjectName("1143");
    m_condition = new QLineEdit(this);
    m_condition->setObjectName("1144");
    m_active = new QComboBox(this);
    m_active->setObjectName("1145");
    m_active->setFont(g_monoFont);
    m_active->addItems({"YES", "NO"});
    auto* form = new QFormLayout(this);
    form->addRow("Address", m_address);
    form->addRow("Condition", m_condition);
    form->addRow("Active", m_active);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Add ignores the index. An Update index at or past g_breakpointCount leaves the fields blank
    // instead of reading outside the table.
    if (mode == Mode::Update && index < g_breakpointCount) {
        const Breakpoint& b = g_breakpoints[index];
        m_address->setText(QString::asprintf("#%04X", b.address));
        m_condition->setText(QString::fromStdString(b.conditionText));
        // The list order is the stored value: 0 is YES and 1 is NO, so an active breakpoint holds
        // 0. Reordering the items would invert the flag here and in accept().
        m_active->setCurrentIndex(b.active);
    }
    m_address->setFocus();
}

void BreakpointEditDialog::accept()
{
    const std::string address = m_address->text().toStdString();
    const std::string condition = m_condition->text().toStdString();
    const uint8_t active = static_cast<uint8_t>(m_active->currentIndex() == 1 ? 1 : 0);
    if (m_mode == Mode::Add) {
        // The dialog ends first; a refusal is shown as it closes.
        QDialog::accept();
        if (const int error = AddBreakpoint(address, condition, active))
            ShowErrorBox(5, error);
        return;
    }
    // Update writes before it closes, so after an error the dialog stays open with the typed text
    // still there to correct.
    if (const int error = UpdateBreakpoint(m_index, address, condition, active)) {
        ShowErrorBox(5, error);
        return;
    }
    QDialog::accept();
}
