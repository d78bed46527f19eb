/*
 * Shows the registers as text and hands the edited text back on OK. The constructor fills the
 * fields and flag boxes from CurrentRegisterFields(), and accept() gathers them into the same
 * structure for ApplyRegisterFields(). Both walk kFields, whose index also selects the entry in
 * m_edits. Opening the dialog sets g_paused, and nothing here clears it.
 */
#include "debugger/ui/edit_registers_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "cpu/z80.h"
#include "debugger/debugger_panes.h"
#include "debugger/debugger_state.h"
#include "machine/scheduler.h"

namespace {

// Ids and labels in the order of the fields' creation; `member` picks the text of the fields.
struct Field {
    int id;
    const char* label;
    std::string EditRegisterFields::*member;
};
// The order matters: the flag handler reaches AF as m_edits[2], so moving that row means changing
// the handler too.
const Field kFields[14] = {
    {1400, "PC", &EditRegisterFields::pc},  {1407, "SP", &EditRegisterFields::sp},
    {1401, "AF", &EditRegisterFields::af},  {1402, "BC", &EditRegisterFields::bc},
    {1403, "DE", &EditRegisterFields::de},  {1404, "HL", &EditRegisterFields::hl},
    {1408, "AF'", &EditRegisterFields::af2}, {1409, "BC'", &EditRegisterFields::bc2},
    {1410, "DE'", &EditRegisterFields::de2}, {1411, "HL'", &EditRegisterFields::hl2},
    {1405, "IX", &EditRegisterFields::ix},  {1412, "IY", &EditRegisterFields::iy},
    {1406, "I", &EditRegisterFields::i},    {1413, "R", &EditRegisterFields::r},
};

}  // namespace

EditRegistersDialog::EditRegistersDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("DEBUG_EDIT_REGS");
    setWindowTitle("Edit Z80 Registers");
    g_editRegistersOpen = 1;
    g_paused = 1;
    const EditRegisterFields current = CurrentRegisterFields();
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 14; ++i) {
        auto* edit = new QLineEdit(QString::fromStdString(current.*kFields[i].member), this);
        edit->setObjectName(QString::number(kFields[i].id));
        edit->setMaxLength(9);
        m_edits[i] = edit;
        // Two label and field pairs share a row: HL, index 5, lands in row 2, columns 2 and 3. The
        // 14 fields fill rows 0 to 6, hence row 7 for the flags and 8 for the buttons.
        grid->addWidget(new QLabel(kFields[i].label, this), i / 2, (i % 2) * 2);
        grid->addWidget(edit, i / 2, (i % 2) * 2 + 1);
    }
    const char* letters[8] = {"S", "Z", "5", "H", "3", "P", "N", "C"};
    auto* flags = new QHBoxLayout;
    for (int i = 0; i < 8; ++i) {
        m_flags[i] = new QCheckBox(letters[i], this);
        m_flags[i]->setObjectName(QString::number(1414 + i));
        // Set before toggled is connected, because the handler reads all eight boxes and some do
        // not exist yet.
        m_flags[i]->setChecked(current.flags[i]);
        flags->addWidget(m_flags[i]);
        // A click shows the new F in the AF field; OK takes F from the boxes in any case.
        connect(m_flags[i], &QCheckBox::toggled, this, [this] {
            uint8_t f = 0;
            for (int b = 0; b < 8; ++b)
                if (m_flags[b]->isChecked())
                    f |= static_cast<uint8_t>(0x80 >> b);
            const QString af = m_edits[2]->text();
            // Replaces the last two digits only: with S, Z and C checked f is C1, and 1234 becomes
            // 12C1. Text shorter than two characters is replaced whole.
            m_edits[2]->setText(af.left(af.size() >= 2 ? af.size() - 2 : 0) + QString::asprintf("%02X", f));
        });
    }
    grid->addLayout(flags, 7, 0, 1, 4);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 8, 0, 1, 4);
}

// Covers Cancel, which does not pass through accept().
EditRegistersDialog::~EditRegistersDialog() { g_editRegistersOpen = 0; }

void EditRegistersDialog::accept()
{
    EditRegisterFields fields;
    for (int i = 0; i < 14; ++i)
        fields.*kFields[i].member = m_edits[i]->text().toStdString();
    for (int i = 0; i < 8; ++i)
        fields.flags[i] = m_flags[i]->isChecked();
    ApplyRegisterFields(fields);
    g_editRegistersOpen = 0;
    QDialog::accept();
}
