// The on-screen keyboard window.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <vector>

class QPushButton;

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

extern ScreenKeyboardWindow* g_screenKeyboardWindow;
