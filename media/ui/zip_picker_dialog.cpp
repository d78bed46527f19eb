/*
 * Lists the open archive's members in a modeless window and loads the one double-clicked. The
 * model holds just a pointer to the table inside g_zipArchive, so the archive must be opened
 * before the window is built and the table must not change while rows are shown. OK and Cancel
 * both only close the window; closing deletes it, and the destructor then detaches the rows and
 * calls CloseZipPicker.
 */
#include "media/ui/zip_picker_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

#include "frontend/ui/main_window.h"
#include "media/load_file.h"

ZipPickerDialog* g_zipPickerWindow = nullptr;

void ZipMemberModel::SetMembers(const std::vector<ZipMember>* members)
{
    // The pointer is swapped inside the reset so that attached views drop their old indexes and
    // ask for the row count again.
    beginResetModel();
    m_members = members;
    endResetModel();
}

int ZipMemberModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_members)
        return 0;
    // Qt counts rows in int; without the clamp a larger table could turn negative in the cast.
    return static_cast<int>(std::min<size_t>(m_members->size(), INT_MAX));
}

QVariant ZipMemberModel::data(const QModelIndex& index, int role) const
{
    if (!m_members || !index.isValid() || index.row() >= rowCount())
        return {};
    const ZipMember& m = (*m_members)[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(m.name);
    // Loading needs the archive index, not the row: with entries 0, 1 and 2 and no name for 1, row
    // 1 carries index 2.
    case Qt::UserRole:
        return QVariant::fromValue<qulonglong>(m.index);
    default:
        return {};
    }
}

ZipPickerDialog::ZipPickerDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Zip File Contents");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    m_group = new QGroupBox(QString::fromStdString(g_zipArchive.Path()), this);
    m_group->setObjectName("246");
    m_model = new ZipMemberModel(this);
    m_model->SetMembers(&g_zipArchive.Members());
    m_list = new QListView(m_group);
    m_list->setObjectName("245");
    // One row height for all: the view then lays out any number of rows without measuring each.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setModel(m_model);
    auto* groupLayout = new QVBoxLayout(m_group);
    groupLayout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& row) { LoadRow(row); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addWidget(buttons);
    resize(360, 280);
    m_list->setFocus();
}

ZipPickerDialog::~ZipPickerDialog()
{
    m_model->SetMembers(nullptr);   // the rows go before the archive's table does
    CloseZipPicker();
    // Lets OpenZipPickerWindow create a new picker; a stale pointer would make it return early.
    if (g_zipPickerWindow == this)
        g_zipPickerWindow = nullptr;
}

void ZipPickerDialog::LoadRow(const QModelIndex& row)
{
    if (!row.isValid())
        return;
    LoadZipMemberAt(m_model->data(row, Qt::UserRole).toULongLong());
    if (g_mainWindow) {
        g_mainWindow->activateWindow();
        g_mainWindow->setFocus();
    }
}

void OpenZipPickerWindow()
{
    // One picker at a time: a second call leaves the existing window as it is.
    if (g_zipPickerWindow)
        return;
    g_zipPickerWindow = new ZipPickerDialog(g_mainWindow);
    g_zipPickerWindow->show();
}
