// "Load Binary File": any host file into memory at an address, also into the cartridge area.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;

class LoadBinaryDialog : public QDialog {
public:
    explicit LoadBinaryDialog(QWidget* parent);

    void Browse();
    /// OK: loads and closes when the address is taken; otherwise stays open without a word.
    void Ok();

private:
    QLineEdit* m_file;      // 2053
    QLineEdit* m_address;   // 2502
    QCheckBox* m_cartridge; // 2504
    std::string m_path;     // the file chosen with the browse button
};

/// File -> Load Binary File, modal.
void ShowLoadBinaryDialog(QWidget* parent);
