/*
 * Collects a target file and either a start and length or a cartridge size, then calls the
 * matching writer. Browse puts the chosen name into m_path, which Ok passes on. The cartridge box
 * decides the path: when it is checked the address fields are not read, otherwise both numbers are
 * parsed and the range is checked before anything is written.
 */
#include "media/ui/save_binary_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "debugger/number_parse.h"
#include "frontend/ui/main_window.h"
#include "media/binary_block.h"
#include "media/ui/browse_button.h"
#include "media/ui/file_questions.h"

SaveBinaryDialog::SaveBinaryDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Save Binary File");
    setObjectName("SAVE_BINARY_FILE");
    setFont(g_monoFont);
    setFixedSize(350, 170);
    auto* fileLabel = new QLabel("File:", this);
    fileLabel->setGeometry(10, 10, 120, 16);
    m_file = new QLineEdit(this);
    m_file->setObjectName("2055");
    // A chosen path longer than 79 characters is cut in this field, while m_path keeps it whole.
    m_file->setMaxLength(79);
    m_file->setGeometry(10, 28, 298, 23);
    auto* startLabel = new QLabel("Start Address:", this);
    startLabel->setGeometry(10, 60, 130, 23);
    m_start = new QLineEdit(this);
    m_start->setObjectName("2056");
    m_start->setMaxLength(79);
    m_start->setGeometry(140, 60, 90, 23);
    auto* lengthLabel = new QLabel("Length:", this);
    lengthLabel->setGeometry(10, 88, 130, 23);
    m_length = new QLineEdit(this);
    m_length->setObjectName("2057");
    m_length->setMaxLength(79);
    m_length->setGeometry(140, 88, 90, 23);
    m_cartridge = new QCheckBox("Save Cartridge Area", this);
    m_cartridge->setObjectName("2505");
    m_cartridge->setGeometry(10, 134, 170, 23);
    // The two buttons are kept by hand: a click on the box checks 8K without unchecking 16K,
    // so both may show a check (8K then applies).
    m_8k = new QRadioButton("8K", this);
    m_8k->setObjectName("2506");
    m_8k->setAutoExclusive(false);
    m_8k->setGeometry(240, 60, 60, 23);
    m_16k = new QRadioButton("16K", this);
    m_16k->setObjectName("2507");
    m_16k->setAutoExclusive(false);
    m_16k->setGeometry(240, 88, 60, 23);
    // Both sizes are disabled until the cartridge box is first clicked.
    m_8k->setEnabled(false);
    m_16k->setEnabled(false);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(214, 134, 60, 25);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    cancel->setGeometry(280, 134, 60, 25);
    QPushButton* browse = MakeBrowseButton(this, "2503");
    connect(browse, &QPushButton::clicked, this, &SaveBinaryDialog::Browse);
    connect(ok, &QPushButton::clicked, this, &SaveBinaryDialog::Ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The handlers hang on clicked, which Qt emits for user clicks but not for setChecked, so they
    // can set one another's buttons without calling each other.
    connect(m_cartridge, &QCheckBox::clicked, this, [this] {
        m_8k->setEnabled(true);
        m_16k->setEnabled(true);
        m_8k->setChecked(true);
    });
    // With auto-exclusion off, a click on a checked button would uncheck it; setting the check
    // again makes a repeated click harmless.
    connect(m_8k, &QRadioButton::clicked, this, [this] {
        m_8k->setChecked(true);
        m_16k->setChecked(false);
    });
    connect(m_16k, &QRadioButton::clicked, this, [this] {
        m_16k->setChecked(true);
        m_8k->setChecked(false);
    });
}

void SaveBinaryDialog::Browse()
{
    // The dialog starts from the text in the field, typed or chosen before.
    const std::string chosen = AskSaveFileName(this, "Save File", m_file->text().left(79), "BIN files (*.bin)");
    if (chosen.empty())
        return;
    m_path = chosen;
    m_file->setText(QString::fromStdString(chosen));
}

void SaveBinaryDialog::Ok()
{
    if (m_cartridge->isChecked()) {
        // The second argument is true for 16K alone: 16K checked and 8K not gives true, while both
        // checked or 8K alone gives false.
        SaveCartridgeArea(m_path, m_16k->isChecked() && !m_8k->isChecked());
        accept();
        return;
    }
    // Read only for a memory block, since the cartridge branch has returned by now.
    const uint32_t start = ParseAddressText(m_start->text().left(79).toStdString());
    const uint32_t length = ParseAddressText(m_length->text().left(79).toStdString());
    if (!SaveBinaryRangeAccepted(start, length))
        return;
    SaveBinaryBlock(m_path, start, length);
    accept();
}

void ShowSaveBinaryDialog(QWidget* parent)
{
    // Modal and on the stack, so nothing entered here is carried over to the next call.
    SaveBinaryDialog dialog(parent);
    dialog.exec();
}
