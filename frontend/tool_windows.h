// The on-screen keyboard and the printer window.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <vector>

class QPushButton;
class QScrollBar;
class QLabel;

/// "Pelloran Keyboard": 48 picture buttons (5700-5747); CTRL and SHIFT latch.
class ScreenKeyboardWindow : public QDialog {
public:
    explicit ScreenKeyboardWindow(QWidget* parent = nullptr);
    ~ScreenKeyboardWindow() override;
    void reject() override { close(); }
    /// A mouse-button press on key `index`, as a click on its button does.
    void PressKey(int index);
    void ReleaseKeys();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPushButton*> m_buttons;
    std::vector<QPixmap> m_up, m_down;
};

/// "Pelloran Printer": the paper view, its scroll bar, Save/Feed/Clear, the motor lamp, Close.
class PrinterWindow : public QDialog {
public:
    explicit PrinterWindow(QWidget* parent = nullptr);
    ~PrinterWindow() override;
    void reject() override { close(); }
    void Refresh();
    void UpdateScrollBar();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_paper;
    QScrollBar* m_scroll;
    bool m_updatingScroll = false;
};

extern ScreenKeyboardWindow* g_screenKeyboardWindow;
extern PrinterWindow* g_printerWindow;
