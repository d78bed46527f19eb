/*
 * Asks for an address range and an output file, then has the disassembly of that range written to
 * it. The constructor builds the form and clears two global label switches, which the check boxes
 * then set directly. OK leads to accept(), which checks the range, obtains a path and starts the
 * write; a rejected range or an empty path leaves the dialog open with its entries intact.
 */
#include "debugger/ui/disasm_file_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/dialog_folder.h"
#include "base/host.h"
#include "base/message_table.h"
#include "debugger/disasm_file.h"
#include "debugger/disassembler.h"
#include "frontend/ui/questions.h"

DisasmFileDialog::DisasmFileDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("PELL_DISFILE");
    setWindowTitle("Disassemble To File");
    // The switches are globals that outlive the dialog, so they are cleared here to match the
    // boxes, which start unchecked.
    g_labelRomFile = 0;
    g_labelSysVarFile = 0;
    auto* frame = new QGroupBox("Disassemble", this);
    m_start = new QLineEdit(frame);
    m_start->setObjectName("353");
    m_end = new QLineEdit(frame);
    m_end->setObjectName("354");
    m_rom = new QCheckBox("ROM Calls", frame);
    m_rom->setObjectName("601");
    m_sysVars = new QCheckBox("System Variables", frame);
    m_sysVars->setObjectName("602");
    auto* form = new QFormLayout(frame);
    form->addRow("Start Address:", m_start);
    form->addRow("End Address:", m_end);
    form->addRow(m_rom);
    form->addRow(m_sysVars);
    // A click sets its switch and never clears it: the box shows checked again.
    connect(m_rom, &QCheckBox::clicked, this, [this] {
        g_labelRomFile = 1;
        // setChecked() emits toggled but not clicked, so this handler does not call itself.
        m_rom->setChecked(true);
    });
    connect(m_sysVars, &QCheckBox::clicked, this, [this] {
        g_labelSysVarFile = 1;
        m_sysVars->setChecked(true);
    });
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("251");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("250");
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    // accept is virtual, so the click runs the override below, not the base version that would
    // close at once.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
}

void DisasmFileDialog::accept()
{
    uint32_t start = 0, end = 0;
    // A nonzero result is the error number to show; start and end are used only after a zero.
    if (const int error = CheckDisasmFileRange(m_start->text().toStdString(), m_end->text().toStdString(), start, end)) {
        ShowErrorBox(5, error);
        return;
    }
    std::string path;
    // When set, this hook supplies the path in place of the file dialog.
    if (g_uiQuestions.askSaveFile) {
        path = g_uiQuestions.askSaveFile("Disassemble To File", "");
    } else {
        path = QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(g_disasmFileName), QString(), nullptr,
                                            QFileDialog::DontConfirmOverwrite)
                   .toStdString();
    }
    NoteFileDialogChoice(path);
    if (path.empty())
        return;
    // Kept even if the write fails, so the next file dialog proposes it again.
    g_disasmFileName = path;
    std::string reason;
    switch (DisassembleToFile(path, start, end, &reason)) {
    case DisasmFileResult::Written:
        done(0);
        return;
    case DisasmFileResult::CannotCreate:
        Host().ShowMessage("Pelloran File", ("Disassemble To File: cannot create the file\n" + path + "\n(" + reason + ")").c_str());
        break;
    case DisasmFileResult::WriteFailed:
        Host().ShowMessage("Pelloran File",
                           ("Disassemble To File: the file could not be written completely\n" + path + "\n(" + reason + ")").c_str());
        break;
    }
    // Both failures end here with 250; a completed write gives 0, as Cancel does.
    done(250);
}
