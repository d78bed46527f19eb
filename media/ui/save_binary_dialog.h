// "Save Binary File": a memory block, or the cartridge area as a cartridge image, to a file.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QRadioButton;

class SaveBinaryDialog : public QDialog {
public:
    explicit SaveBinaryDialog(QWidget* parent);

    void Browse();
    /// OK: writes and closes; a block past the RAM top writes nothing and the dialog stays.
    void Ok();

private:
    QLineEdit* m_file;         // 2055
    QLineEdit* m_start;        // 2056
    QLineEdit* m_length;       // 2057
    QCheckBox* m_cartridge;    // 2505
    QRadioButton* m_8k;        // 2506
    QRadioButton* m_16k;       // 2507
    std::string m_path;        // the name chosen with the browse button
};

/// File -> Save Binary File, modal.
void ShowSaveBinaryDialog(QWidget* parent);
