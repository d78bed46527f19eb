// "Zip File Contents": the modeless picker of an archive's members (list box 245).
#pragma once

#include <QDialog>

class QGroupBox;
class QListWidget;
class QListWidgetItem;

class ZipPickerDialog : public QDialog {
public:
    explicit ZipPickerDialog(QWidget* parent);
    ~ZipPickerDialog() override;

    QListWidget* List() const { return m_list; }

private:
    void LoadItem(QListWidgetItem* item);

    QGroupBox* m_group;
    QListWidget* m_list;
};

/// Shows the picker on g_zipArchive (the loader has opened it); the picker exists until OK or
/// Cancel closes it and the archive.
void OpenZipPickerWindow();
extern ZipPickerDialog* g_zipPickerWindow;
