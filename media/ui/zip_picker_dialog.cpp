/*
 * Lists the named members of the already opened g_zipArchive in a single modeless window and loads
 * one on a double-click. The constructor copies names and indices once, so the archive has to be
 * open before the window is made. OK and Cancel both merely close it, and the destructor then runs
 * CloseZipPicker and clears g_zipPickerWindow, so the next open builds a new list.
 */
#include "media/ui/zip_picker_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/ui/main_window.h"
#include "media/load_file.h"

ZipPickerDialog* g_zipPickerWindow = nullptr;

ZipPickerDialog::ZipPickerDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Zip File Contents");
    // Without deletion a closed window would only be hidden: g_zipPickerWindow would stay set and
    // OpenZipPickerWindow would return without showing anything.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    m_group = new QGroupBox(QString::fromStdString(g_zipArchive.Path()), this);
    m_group->setObjectName("246");
    m_list = new QListWidget(m_group);
    m_list->setObjectName("245");
    auto* groupLayout = new QVBoxLayout(m_group);
    groupLayout->addWidget(m_list);
    for (const ZipMember& m : g_zipArchive.Members()) {
        auto* item = new QListWidgetItem(QString::fromStdString(m.name), m_list);
        // The row cannot stand in for libzip's index, because nameless entries are left out of the
        // list.
        item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(m.index));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { LoadItem(item); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addWidget(buttons);
    resize(360, 280);
    m_list->setFocus();
}

ZipPickerDialog::~ZipPickerDialog()
{
    CloseZipPicker();
    if (g_zipPickerWindow == this)
        g_zipPickerWindow = nullptr;
}

void ZipPickerDialog::LoadItem(QListWidgetItem* item)
{
    if (!item)
        return;
    LoadZipMemberAt(item->data(Qt::UserRole).toULongLong());
    if (g_mainWindow) {
        g_mainWindow->activateWindow();
        g_mainWindow->setFocus();
    }
}

void OpenZipPickerWindow()
{
    if (g_zipPickerWindow)
        return;
    g_zipPickerWindow = new ZipPickerDialog(g_mainWindow);
    g_zipPickerWindow->show();
}
