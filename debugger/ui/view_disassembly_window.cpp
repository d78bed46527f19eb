/*
 * Shows a scrolling disassembly whose position lives in the debugger's view model rather than in
 * the widgets. Scroll bar, wheel and keys are turned into calls on that model, and Repaint then
 * copies its lines and top position back into the pane and the bar. One global pointer lets the
 * debugger refresh the window from outside. Closing stores the screen position, which the next
 * window opened reads back.
 */
#include "debugger/ui/view_disassembly_window.h"

#include <QCloseEvent>
#include <QScrollBar>

#include "base/options.h"
#include "debugger/code_views.h"
#include "debugger/ui/text_pane.h"

ViewDisassemblyWindow* g_viewDisassemblyWindow = nullptr;

ViewDisassemblyWindow::ViewDisassemblyWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("View Disassembly");
    setAttribute(Qt::WA_DeleteOnClose);
    g_viewDisassemblyWindow = this;
    // Comes before the scroll range and the first Repaint, which both read the model's globals.
    OpenViewDisassembly();
    m_pane = new TextPane(this, 42, kViewDisasmLines, 258, 522);
    m_pane->setObjectName("pane");
    m_pane->move(5, 5);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName("403");
    m_scroll->setGeometry(5 + m_pane->width() + 2, 5, 17, m_pane->height());
    m_scroll->setRange(0, static_cast<int>(g_viewDisasmLimit));
    m_scroll->setPageStep(kViewDisasmLines);
    // Qt emits actionTriggered before the bar applies its own new value. The repaint is therefore
    // queued: run directly, its setValue would be overwritten by the bar's move.
    connect(m_scroll, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: ScrollViewDisassembly(ViewScroll::LineUp); break;
        case QAbstractSlider::SliderSingleStepAdd: ScrollViewDisassembly(ViewScroll::LineDown); break;
        case QAbstractSlider::SliderPageStepSub: ScrollViewDisassembly(ViewScroll::PageUp); break;
        case QAbstractSlider::SliderPageStepAdd: ScrollViewDisassembly(ViewScroll::PageDown); break;
        case QAbstractSlider::SliderToMinimum: ScrollViewDisassembly(ViewScroll::Top); break;
        case QAbstractSlider::SliderToMaximum: ScrollViewDisassembly(ViewScroll::Bottom); break;
        case QAbstractSlider::SliderMove:
            ScrollViewDisassembly(ViewScroll::Thumb, static_cast<uint32_t>(m_scroll->sliderPosition()));
            break;
        default: return;
        }
        // The model decides where the view goes; the bar follows it.
        QMetaObject::invokeMethod(this, [this] { Repaint(); }, Qt::QueuedConnection);
    });
    m_pane->onWheel = [this](int notches) {
        WheelViewDisassembly(notches);
        Repaint();
    };
    m_pane->onKey = [this](int key) {
        switch (key) {
        case Qt::Key_Up: ScrollViewDisassembly(ViewScroll::LineUp); break;
        case Qt::Key_Down: ScrollViewDisassembly(ViewScroll::LineDown); break;
        case Qt::Key_PageUp: ScrollViewDisassembly(ViewScroll::PageUp); break;
        case Qt::Key_PageDown: ScrollViewDisassembly(ViewScroll::PageDown); break;
        case Qt::Key_Home: ScrollViewDisassembly(ViewScroll::Top); break;
        case Qt::Key_End: ScrollViewDisassembly(ViewScroll::Bottom); break;
        // Returns without a Repaint because the window is on its way out; the other handled keys
        // fall through to it.
        case Qt::Key_Escape: close(); return;
        default: return;
        }
        Repaint();
    };
    setFixedSize(5 + m_pane->width() + 2 + 17 + 5, m_pane->height() + 10);
    move(g_viewDisassemblyLeft, g_viewDisassemblyTop);
    Repaint();
}

ViewDisassemblyWindow::~ViewDisassemblyWindow()
{
    // Clears the pointer only if it still names this window, so a newer one stays registered.
    if (g_viewDisassemblyWindow == this)
        g_viewDisassemblyWindow = nullptr;
    CloseViewDisassembly();
}

// Does not call QDialog::closeEvent, which would call reject(), and reject() here calls close()
// again. The position is saved only on this path; a window deleted without being closed leaves the
// old one.
void ViewDisassemblyWindow::closeEvent(QCloseEvent* event)
{
    g_viewDisassemblyLeft = x();
    g_viewDisassemblyTop = y();
    CloseViewDisassembly();
    event->accept();
}

void ViewDisassemblyWindow::Repaint()
{
    std::vector<TextPane::Row> rows;
    for (const CodeViewLine& l : ViewDisassemblyLines()) {
        TextPane::Row r{QString::fromLatin1(l.text.c_str())};
        if (l.isPc) {
            r.ink = Qt::white;
            r.paper = QColor(0, 0, 0xFF);
        }
        rows.push_back(r);
    }
    m_pane->SetRows(std::move(rows));
    m_syncing = true;
    // setValue does not emit actionTriggered, so following the model cannot scroll it again.
    m_scroll->setValue(static_cast<int>(g_viewDisasmTop));
    m_syncing = false;
}

void OpenViewDisassemblyWindow(QWidget* parent)
{
    if (g_disasmWindowOpen)
        return;
    (new ViewDisassemblyWindow(parent))->show();
}

void PaintDisassemblyWindow()
{
    if (g_viewDisassemblyWindow)
        g_viewDisassemblyWindow->Repaint();
}
