/*
 * Puts the on-screen keyboard and the printer's paper into two dialogs that exchange state with
 * the machine through globals. A mouse press on a key button is caught by the event filter and
 * becomes one character in g_screenKeyChar, while the printer window copies the shared paper view
 * into its own image and paints from that. Both windows publish their pointer and an open flag
 * when constructed and store their position on closing. Qt then deletes them, and the destructor
 * withdraws the pointer.
 */
#include "frontend/tool_windows.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include "frontend/keyboard.h"
#include "frontend/options.h"
#include "frontend/pictures.h"
#include "frontend/screen_keyboard_table.h"
#include "frontend/sound/sound_output.h"
#include "machine/printer.h"
#include "machine/scheduler.h"

ScreenKeyboardWindow* g_screenKeyboardWindow = nullptr;
PrinterWindow* g_printerWindow = nullptr;

// ---- On-screen keyboard -------------------------------------------------------------------

namespace {

// Key rows of the window, by key index.
constexpr int kRowStarts[5] = {0, 12, 25, 37, 48};
constexpr int kKeyW = 40, kKeyH = 36;

}  // namespace

// The rows in kRowStarts follow each other without gaps, so pushing in order makes the position in
// m_buttons, m_up and m_down equal to the key index. PressKey and the event filter rely on that.
ScreenKeyboardWindow::ScreenKeyboardWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Pelloran Keyboard");
    setAttribute(Qt::WA_DeleteOnClose);
    g_screenKeyboardWindow = this;
    g_screenKeyboardActive = 1;
    g_frameDivider = 0;
    g_shiftLatch = g_ctrlLatch = 0;
    int maxX = 0;
    for (int row = 0; row < 4; ++row) {
        int x = 6 + row * 14;
        for (int i = kRowStarts[row]; i < kRowStarts[row + 1]; ++i) {
            const QString caption = g_screenKeyCaptions[i];
            // SPACE is 80 pixels wide, captions longer than two characters 60, the rest 40.
            const int w = caption == "SPACE" ? kKeyW * 2 : caption.size() > 2 ? kKeyW * 3 / 2 : kKeyW;
            m_up.push_back(PaintKeyCap(caption, w, kKeyH, false));
            m_down.push_back(PaintKeyCap(caption, w, kKeyH, true));
            auto* b = new QPushButton(this);
            b->setObjectName(QString::number(kScreenKeyFirstId + i));
            b->setAccessibleName(caption);
            b->setFlat(true);
            // A click must not take the keyboard focus away from where it was.
            b->setFocusPolicy(Qt::NoFocus);
            b->setIcon(m_up.back());
            b->setIconSize(QSize(w, kKeyH));
            b->setGeometry(x, 6 + row * (kKeyH + 4), w, kKeyH);
            b->installEventFilter(this);
            m_buttons.push_back(b);
            x += w + 3;
        }
        // x already stands 3 pixels past the row's last key; the widest row decides the window's
        // width.
        maxX = std::max(maxX, x);
    }
    setFixedSize(maxX + 6, 6 + 4 * (kKeyH + 4) + 4);
    move(g_screenKeyboardLeft, g_screenKeyboardTop);
}

// The pointer is cleared only if it still names this window, so a late deletion cannot wipe out
// the pointer to a newer one.
ScreenKeyboardWindow::~ScreenKeyboardWindow()
{
    if (g_screenKeyboardWindow == this)
        g_screenKeyboardWindow = nullptr;
    g_screenKeyboardActive = 0;
}

// CTRL and SHIFT toggle their latch and produce no character; another key takes its character from
// both latches and then drops them. The index is used unchecked and must be below the number of
// buttons.
void ScreenKeyboardWindow::PressKey(int index)
{
    if (index == kScreenKeyCtrl || index == kScreenKeyShift) {
        uint8_t& latch = index == kScreenKeyCtrl ? g_ctrlLatch : g_shiftLatch;
        latch = latch ? 0 : 1;
        m_buttons[index]->setIcon(latch ? m_down[index] : m_up[index]);
    } else {
        m_buttons[index]->setIcon(m_down[index]);
        // The latches have to be read here, before the next line clears them.
        g_screenKeyChar = ScreenKeyChar(index, g_shiftLatch != 0, g_ctrlLatch != 0, opt_pc_keyb != 0);
        g_shiftLatch = g_ctrlLatch = 0;
    }
    g_screenKeyboardActive = 1;
}

// Only the pictures go up. Latches live in the globals and keep their state, so SHIFT still
// applies to the next key after the mouse button is let go.
void ScreenKeyboardWindow::ReleaseKeys()
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setIcon(m_up[i]);
}

// The watched button is found by pointer, and its position is the key index. Returning true
// swallows the event, so QPushButton does not add its own pressed look or emit clicked.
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
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The position must be saved here, while the window still exists; the next constructor moves to
// it.
void ScreenKeyboardWindow::closeEvent(QCloseEvent* event)
{
    g_screenKeyboardLeft = x();
    g_screenKeyboardTop = y();
    g_screenKeyboardActive = 0;
    event->accept();
}

// ---- Printer window -----------------------------------------------------------------------

PrinterWindow::PrinterWindow(QWidget* parent)
    : QDialog(parent), m_paper(PRINTER_VIEW_WIDTH, PRINTER_VIEW_HEIGHT, QImage::Format_RGB32)
{
    setWindowTitle("Pelloran Printer");
    setAttribute(Qt::WA_DeleteOnClose);
    g_printerWindow = this;
    g_printerWindowOpen = 1;
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName("2000");
    m_scroll->setGeometry(330, 3, 16, 484);
    m_scroll->setPageStep(static_cast<int>(PRINTER_VIEW_LINES));
    // valueChanged also fires when UpdateScrollBar moves the bar itself. The flag keeps such
    // changes from being sent back as if the user had scrolled.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_updatingScroll)
            SetPrinterScrollLine(static_cast<uint32_t>(v));
    });

    auto* controls = new QGroupBox("Controls", this);
    controls->setGeometry(5, 492, 150, 60);
    const char* const ids[3] = {"2002", "2003", "2004"};
    const char* const tips[3] = {"Save", "Feed", "Clear"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(controls);
        b->setObjectName(ids[i]);
        b->setToolTip(tips[i]);
        b->setIcon(PaintPrinterButton(i));
        b->setIconSize(QSize(32, 32));
        b->setGeometry(8 + i * 46, 18, 40, 36);
        if (i == 0)
            connect(b, &QPushButton::clicked, this, [this] {
                // The file dialog blocks this handler, so sound is paused around it. A cancelled
                // dialog yields an empty name: nothing is saved, but SoundResume still runs. The
                // static name outlives the window, so reopening it offers the last file again.
                SoundPause();
                static QString lastName;
                const QString name = QFileDialog::getSaveFileName(this, "Save Printer File", lastName);
                if (!name.isEmpty()) {
                    lastName = name;
                    SavePrinterCapture(name.toStdString());
                }
                SoundResume();
            });
        else if (i == 1)
            connect(b, &QPushButton::clicked, this, [] { PrinterFeedButton(); });
        else
            connect(b, &QPushButton::clicked, this, [] { PrinterClearButton(); });
    }
    auto* motor = new QGroupBox("Motor", this);
    motor->setGeometry(290, 492, 56, 60);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("2001");
    close->setGeometry(170, 520, 70, 24);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    setFixedSize(352, 560);
    move(g_printerLeft, g_printerTop);
    UpdateScrollBar();
    RedrawPrinterPaper();
}

PrinterWindow::~PrinterWindow()
{
    if (g_printerWindow == this)
        g_printerWindow = nullptr;
    g_printerWindowOpen = 0;
}

void PrinterWindow::closeEvent(QCloseEvent* event)
{
    g_printerWindowOpen = 0;
    g_printerLeft = x();
    g_printerTop = y();
    event->accept();
}

// Rows are copied one at a time through scanLine, at four bytes a pixel to match Format_RGB32.
// update() merely queues a repaint.
void PrinterWindow::Refresh()
{
    for (uint32_t row = 0; row < PRINTER_VIEW_HEIGHT; ++row)
        std::memcpy(m_paper.scanLine(static_cast<int>(row)), g_printerPaperView[row], PRINTER_VIEW_WIDTH * 4);
    update();
}

// The range is the number of lines that do not fit: 10 lines more than the view holds give 0 to
// 10. The comparison comes first because the unsigned subtraction would wrap for a short printout.
void PrinterWindow::UpdateScrollBar()
{
    // Set before setRange, which can itself clamp the value and emit valueChanged.
    m_updatingScroll = true;
    m_scroll->setRange(0, static_cast<int>(g_printerLineCount > PRINTER_VIEW_LINES ? g_printerLineCount - PRINTER_VIEW_LINES : 0));
    m_scroll->setValue(static_cast<int>(g_printerScrollLine));
    m_updatingScroll = false;
}

// Until g_printerLastByte is non-zero neither the paper, its frame nor the lamp is drawn. The lamp
// is painted at fixed coordinates that fall inside the Motor group box, so the two must be moved
// together.
void PrinterWindow::paintEvent(QPaintEvent*)
{
    if (g_printerLastByte == 0)
        return;
    QPainter p(this);
    p.setPen(Qt::black);
    p.drawRect(3, 3, 324, 484);
    p.drawImage(5, 5, m_paper);
    p.fillRect(304, 526, 16, 8, g_printerLed ? QColor(255, 0, 0) : QColor(0, 255, 0));
}
