#include "debugger/ui/stack_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "debugger/debugger_panes.h"
#include "debugger/debugger_state.h"

namespace {

QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QComboBox* RegisterCombo(QDialog* dialog, const char* id)
{
    auto* combo = new QComboBox(dialog);
    combo->setObjectName(id);
    for (const char* name : g_pushPopRegisterNames)
        combo->addItem(name);
    // Set before the signal is connected, so filling the list does not write the global back.
    combo->setCurrentIndex(static_cast<int>(g_pushPopRegister));
    QObject::connect(combo, &QComboBox::currentIndexChanged, dialog, [](int index) {
        // Qt reports -1 when no entry is current; cast to unsigned it would be a huge index.
        if (index >= 0)
            g_pushPopRegister = static_cast<uint32_t>(index);
    });
    return combo;
}

/// The chosen register, or -1 when the text typed names none of them.
int ChosenRegister(const QComboBox* combo)
{
    // Looks up the text because typing alone does not move currentIndex(). The match is exact,
    // including case.
    const int index = combo->findText(combo->currentText());
    return index;
}

}  // namespace

AlterStackPointerDialog::AlterStackPointerDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("PELL_STKPOINTER");
    setWindowTitle("Alter Stack Pointer");
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("1018");
    m_edit->setMaxLength(9);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("New Value", this));
    layout->addWidget(m_edit);
    layout->addWidget(OkCancel(this));
}

// Each OK changes the machine before the dialog reports its end, so that whoever listens for
// the end sees the new stack.
void AlterStackPointerDialog::accept()
{
    AlterStackPointer(m_edit->text().toStdString());
    QDialog::accept();
}

PushValueDialog::PushValueDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("DEBUG_PUSH_STK");
    setWindowTitle("Push onto Stack");
    setAttribute(Qt::WA_DeleteOnClose);
    m_combo = RegisterCombo(this, "1300");
    // Lets a value be typed in place of a register name.
    m_combo->setEditable(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_combo);
    layout->addWidget(OkCancel(this));
}

void PushValueDialog::accept()
{
    PushValue(ChosenRegister(m_combo), m_combo->currentText().left(15).toStdString());
    QDialog::accept();
}

PopValueDialog::PopValueDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("DEBUG_POP_STK");
    setWindowTitle("POP Off Stack");
    setAttribute(Qt::WA_DeleteOnClose);
    m_combo = RegisterCombo(this, "1301");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_combo);
    layout->addWidget(OkCancel(this));
}

void PopValueDialog::accept()
{
    PopValue(ChosenRegister(m_combo));
    QDialog::accept();
}
