// The modal boxes and small windows of the main window's shell.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

/// The error box (text control 210) or, for the "Pelloran Message" caption, the message box
/// (text control 252). Esc and the close button do not close it; only OK (id 1) does.
class ErrorBoxDialog : public QDialog {
public:
    ErrorBoxDialog(const QString& title, const QString& text, QWidget* parent = nullptr);
    void reject() override {}
    QLabel* textControl() const { return m_text; }
    QPushButton* okButton() const { return m_ok; }

private:
    QLabel* m_text;
    QPushButton* m_ok;
};

/// Help/About: the picture, "Version 1.39" and the credit lines, OK (162).
class AboutDialog : public QDialog {
public:
    explicit AboutDialog(const QString& title, QWidget* parent);
    /// Esc and the close button do not close it; only OK does, as for the other boxes.
    void reject() override {}
};

/// Tools/Show Keyboard: the keyboard picture at its real size.
class KeyboardPictureWindow : public QDialog {
public:
    explicit KeyboardPictureWindow(QWidget* parent);
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent* event) override;
};

/// The window title and the version text.
extern const char* const kVersionText;
QString WindowTitle();
