/*
 * Lets the user pick a file, an address and a target area, and hands them to the binary loader.
 * Browse stores the path in m_path, and Ok parses the address, has it checked and then loads from
 * that path. The path of the last choice is kept across dialogs.
 */
#include "media/ui/load_binary_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "debugger/number_parse.h"
#include "frontend/ui/main_window.h"
#include "media/binary_block.h"
#include "media/ui/browse_button.h"
#include "media/ui/file_questions.h"

namespace {

std::string s_lastBinaryPath;   // the Open dialog starts where the last one ended

}  // namespace

LoadBinaryDialog::LoadBinaryDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Load Binary File");
    setObjectName("LOAD_BINARY_FILE");
    setFont(g_monoFont);
    setFixedSize(350, 130);
    auto* fileLabel = new QLabel("File:", this);
    fileLabel->setGeometry(10, 10, 120, 16);
    m_file = new QLineEdit(this);
    m_file->setObjectName("2053");
    // Read-only, so the name shown changes through Browse alone and stays in step with m_path.
    m_file->setReadOnly(true);
    m_file->setGeometry(10, 28, 298, 23);
    auto* addressLabel = new QLabel("Start Address:", this);
    addressLabel->setGeometry(10, 60, 130, 23);
    m_address = new QLineEdit(this);
    m_address->setObjectName("2502");
    m_address->setMaxLength(79);
    m_address->setGeometry(140, 60, 90, 23);
    m_cartridge = new QCheckBox("Write to Cartridge Area", this);
    m_cartridge->setObjectName("2504");
    m_cartridge->setGeometry(10, 96, 200, 23);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(214, 96, 60, 25);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    cancel->setGeometry(280, 96, 60, 25);
    QPushButton* browse = MakeBrowseButton(this, "2501");
    connect(browse, &QPushButton::clicked, this, &LoadBinaryDialog::Browse);
    connect(ok, &QPushButton::clicked, this, &LoadBinaryDialog::Ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void LoadBinaryDialog::Browse()
{
    const std::string chosen = AskOpenFileName(this, "Open Binary File", QString::fromStdString(s_lastBinaryPath), QString());
    // Cancel keeps the earlier choice, both in m_path and in the field.
    if (chosen.empty())
        return;
    m_path = s_lastBinaryPath = chosen;
    m_file->setText(QString::fromStdString(chosen));
}

void LoadBinaryDialog::Ok()
{
    // The cut to 79 characters matches the field's maximum length.
    const uint32_t address = ParseAddressText(m_address->text().left(79).toStdString());
    const bool cartridge = m_cartridge->isChecked();
    // The check depends on the cartridge box as well as the address, so both are read before it.
    if (!LoadBinaryAddressAccepted(address, cartridge))
        return;
    // The dialog closes after the load attempt whatever its outcome; only a rejected address keeps
    // it open.
    LoadBinaryToAddress(m_path, address, cartridge);   // a refusal has shown its box
    accept();
}

void ShowLoadBinaryDialog(QWidget* parent)
{
    // The dialog lives on the stack: exec blocks until it is closed, and its fields start empty
    // next time.
    LoadBinaryDialog dialog(parent);
    dialog.exec();
}
