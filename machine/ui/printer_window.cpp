/*
 * Shows the printer's paper in a fixed-size dialog and passes scroll, save, feed and clear actions
 * on to the printer code. Pixels come in through Refresh, which copies the shared paper view into
 * an image; PaintPaper draws that image when Qt repaints the back widget. Scrolling runs both
 * ways, so a flag tells the user's moves from the window's own. The window registers itself in a
 * global pointer and stores its position on closing, for the next one to open there.
 */
#include "machine/ui/printer_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <cstring>
#include <functional>

#include "base/dialog_folder.h"
#include "base/options.h"
#include "frontend/ui/pictures.h"
#include "machine/printer.h"
#include "machine/sound_output.h"

PrinterWindow* g_printerWindow = nullptr;

namespace {

// The paper and the motor lamp are painted on a widget under the controls, so that they move
// with them (a window larger than its screen shows its contents in a scroll area).
class PrinterBack : public QWidget {
public:
    PrinterBack(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_paint(p);
    }

private:
    std::function<void(QPainter&)> m_paint;
};

}  // namespace

PrinterWindow::PrinterWindow(QWidget* parent)
    : QDialog(parent), m_paper(PRINTER_VIEW_WIDTH, PRINTER_VIEW_HEIGHT, QImage::Format_RGB32)
{
    setWindowTitle("Pelloran Printer");
    setAttribute(Qt::WA_DeleteOnClose);
    g_printerWindow = this;
    g_printerWindowOpen = 1;
    // Created before the other children, so it stays beneath them in Qt's stacking order. It
    // starts at 0,0 and fills the dialog, which lets PaintPaper use the dialog's own coordinates.
    m_back = new PrinterBack(this, [this](QPainter& p) { PaintPaper(p); });
    m_back->setGeometry(0, 0, 352, 560);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName("2000");
    m_scroll->setGeometry(330, 3, 16, 484);
    m_scroll->setPageStep(static_cast<int>(PRINTER_VIEW_LINES));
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
        // The buttons start at x = 8, 54 and 100; at 40 wide they leave gaps of 6.
        b->setGeometry(8 + i * 46, 18, 40, 36);
        if (i == 0)
            connect(b, &QPushButton::clicked, this, [this] {
                SoundPause();
                // Static, so a later window offers the last chosen name too. A cancelled dialog
                // returns an empty name and leaves it alone.
                static QString lastName;
                const QString name = QFileDialog::getSaveFileName(this, "Save Printer File", lastName);
                NoteFileDialogChoice(name.toStdString());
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
    // With WA_DeleteOnClose Qt defers the deletion, so the open flag already drops here and not
    // just in the destructor.
    g_printerWindowOpen = 0;
    g_printerLeft = x();
    g_printerTop = y();
    event->accept();
}

void PrinterWindow::Refresh()
{
    for (uint32_t row = 0; row < PRINTER_VIEW_HEIGHT; ++row)
        std::memcpy(m_paper.scanLine(static_cast<int>(row)), g_printerPaperView[row], PRINTER_VIEW_WIDTH * 4);
    m_back->update();
}

void PrinterWindow::UpdateScrollBar()
{
    // setRange can clamp the old value and setValue can change it; both emit valueChanged at once.
    // Without the flag that would call SetPrinterScrollLine for a move the user did not make.
    m_updatingScroll = true;
    m_scroll->setRange(0, static_cast<int>(g_printerLineCount > PRINTER_VIEW_LINES ? g_printerLineCount - PRINTER_VIEW_LINES : 0));
    m_scroll->setValue(static_cast<int>(g_printerScrollLine));
    m_updatingScroll = false;
}

void PrinterWindow::PaintPaper(QPainter& p)
{
    // While the last byte is 0, neither the paper nor the motor lamp is drawn.
    if (g_printerLastByte == 0)
        return;
    p.setPen(Qt::black);
    p.drawRect(3, 3, 324, 484);
    p.drawImage(5, 5, m_paper);
    p.fillRect(304, 526, 16, 8, g_printerLed ? QColor(255, 0, 0) : QColor(0, 255, 0));
}
