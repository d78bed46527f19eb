/*
 * Draws a four-row keyboard of picture buttons and turns mouse clicks on them into a character
 * left in g_screenKeyChar. The constructor installs the window as event filter on its buttons, so
 * presses reach PressKey and releases reach ReleaseKeys without the buttons handling them. The
 * shift and control latches are globals that outlast a click and are used up by the next ordinary
 * key.
 */
#include "frontend/ui/screen_keyboard_window.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "base/options.h"
#include "frontend/ui/pictures.h"
#include "machine/keyboard.h"
#include "machine/scheduler.h"
#include "machine/screen_keyboard_table.h"
#include "machine/sound_output.h"

ScreenKeyboardWindow* g_screenKeyboardWindow = nullptr;

namespace {

// Key rows of the window, by key index.
constexpr int kRowStarts[5] = {0, 12, 25, 37, 48};
constexpr int kKeyW = 40, kKeyH = 36;

}  // namespace

ScreenKeyboardWindow::ScreenKeyboardWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Pelloran Keyboard");
    setAttribute(Qt::WA_DeleteOnClose);
    g_screenKeyboardWindow = this;
    g_screenKeyboardActive = 1;
    g_frameDivider = 0;
    g_shiftLatch = g_ctrlLatch = 0;
    int maxX = 0;
    // Row r holds keys kRowStarts[r] up to, not including, kRowStarts[r + 1]; the fifth entry only
    // ends the last row. Row 1 is keys 12 to 24, starting at x = 20.
    for (int row = 0; row < 4; ++row) {
        int x = 6 + row * 14;
        for (int i = kRowStarts[row]; i < kRowStarts[row + 1]; ++i) {
            const QString caption = g_screenKeyCaptions[i];
            const int w = caption == "SPACE" ? kKeyW * 2 : caption.size() > 2 ? kKeyW * 3 / 2 : kKeyW;
            // Pictures and buttons are appended together, so one key index serves all three
            // vectors.
            m_up.push_back(PaintKeyCap(caption, w, kKeyH, false));
            m_down.push_back(PaintKeyCap(caption, w, kKeyH, true));
            auto* b = new QPushButton(this);
            b->setObjectName(QString::number(kScreenKeyFirstId + i));
            b->setAccessibleName(caption);
            b->setFlat(true);
            b->setFocusPolicy(Qt::NoFocus);
            b->setIcon(m_up.back());
            b->setIconSize(QSize(w, kKeyH));
            b->setGeometry(x, 6 + row * (kKeyH + 4), w, kKeyH);
            b->installEventFilter(this);
            m_buttons.push_back(b);
            x += w + 3;
        }
        maxX = std::max(maxX, x);
    }
    setFixedSize(maxX + 6, 6 + 4 * (kKeyH + 4) + 4);
    move(g_screenKeyboardLeft, g_screenKeyboardTop);
}

ScreenKeyboardWindow::~ScreenKeyboardWindow()
{
    // A newer window may have taken the pointer over; only the window it still names clears it.
    if (g_screenKeyboardWindow == this)
        g_screenKeyboardWindow = nullptr;
    g_screenKeyboardActive = 0;
}

void ScreenKeyboardWindow::PressKey(int index)
{
    if (index == kScreenKeyCtrl || index == kScreenKeyShift) {
        uint8_t& latch = index == kScreenKeyCtrl ? g_ctrlLatch : g_shiftLatch;
        latch = latch ? 0 : 1;
        m_buttons[index]->setIcon(latch ? m_down[index] : m_up[index]);
    } else {
        m_buttons[index]->setIcon(m_down[index]);
        // The character is worked out before the latches are cleared, so a latched SHIFT or CTRL
        // counts for exactly one ordinary key.
        g_screenKeyChar = ScreenKeyChar(index, g_shiftLatch != 0, g_ctrlLatch != 0, opt_pc_keyb != 0);
        g_shiftLatch = g_ctrlLatch = 0;
    }
    g_screenKeyboardActive = 1;
}

void ScreenKeyboardWindow::ReleaseKeys()
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setIcon(m_up[i]);
}

bool ScreenKeyboardWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            if (m_buttons[i] != watched)
                continue;
            if (event->type() == QEvent::MouseButtonPress)
                PressKey(static_cast<int>(i));
            else
                ReleaseKeys();
            // Swallowed here, so the button never enters its own pressed state; only the icons
            // show it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ScreenKeyboardWindow::closeEvent(QCloseEvent* event)
{
    // The constructor places the next window from these.
    g_screenKeyboardLeft = x();
    g_screenKeyboardTop = y();
    g_screenKeyboardActive = 0;
    event->accept();
}
