// "Zip File Contents": the modeless picker of an archive's members (list box 245).
#pragma once

#include <QAbstractListModel>
#include <QDialog>

#include <vector>

#include "media/zip_archive.h"

class QGroupBox;
class QListView;

/// The members of the open archive as list rows, read from the archive's own table when shown:
/// an archive of a million members costs no widget item per member.
class ZipMemberModel : public QAbstractListModel {
public:
    explicit ZipMemberModel(QObject* parent) : QAbstractListModel(parent) {}
    /// The rows shown; null for none. The vector must outlive its use here.
    void SetMembers(const std::vector<ZipMember>* members);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    /// The member's name (display role) and its archive index (user role).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const std::vector<ZipMember>* m_members = nullptr;
};

class ZipPickerDialog : public QDialog {
public:
    explicit ZipPickerDialog(QWidget* parent);
    ~ZipPickerDialog() override;

    QListView* List() const { return m_list; }

private:
    void LoadRow(const QModelIndex& row);

    QGroupBox* m_group;
    ZipMemberModel* m_model;
    QListView* m_list;
};

/// Shows the picker on g_zipArchive (the loader has opened it); the picker exists until OK or
/// Cancel closes it and the archive.
void OpenZipPickerWindow();
extern ZipPickerDialog* g_zipPickerWindow;
