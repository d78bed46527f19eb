/*
 * Draws lines of text into an off-screen image and copies it to the widget at a fixed offset.
 * SetItems replaces the whole content and schedules a repaint; keys and wheel turns go to the
 * owner's callbacks first.
 */
#include "debugger/ui/debugger_pane.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include "frontend/ui/main_window.h"

DebuggerPane::DebuggerPane(const QString& id, QSize size, QSize buffer, QPoint origin, QWidget* parent)
    : QWidget(parent), m_buffer(buffer, QImage::Format_RGB32), m_origin(origin)
{
    setObjectName(id);
    setFixedSize(size);
    setFont(g_monoFont);
    setFocusPolicy(Qt::ClickFocus);
}

// One pixel tighter than the font's own spacing: a height of 13 without leading gives 12, so row 2
// starts at 1 + 24 = 25.
int DebuggerPane::LineHeight() const
{
    const QFontMetrics m(font());
    return m.height() + m.leading() - 1;
}

void DebuggerPane::SetItems(std::vector<Item> items)
{
    m_items = std::move(items);
    update();
}

void DebuggerPane::paintEvent(QPaintEvent*)
{
    m_buffer.fill(Qt::white);
    {
        // This painter's scope ends before the image is drawn to the widget.
        QPainter p(&m_buffer);
        p.setFont(font());
        const QFontMetrics m(font());
        const int line = LineHeight();
        for (const Item& item : m_items) {
            const int top = 1 + item.row * line;
            if (item.highlighted) {
                p.fillRect(QRect(item.x, top, m.horizontalAdvance(item.text), line), QColor(0, 0, 255));
                p.setPen(Qt::white);
            } else {
                p.setPen(Qt::black);
            }
            p.drawText(item.x, top + m.ascent(), item.text);
        }
    }
    QPainter w(this);
    w.fillRect(rect(), palette().window());
    w.drawImage(m_origin, m_buffer);
}

void DebuggerPane::keyPressEvent(QKeyEvent* event)
{
    if (onKey && onKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DebuggerPane::wheelEvent(QWheelEvent* event)
{
    if (onWheel) {
        // One notch is 120 units, so -240 gives -2.
        const int notches = event->angleDelta().y() / 120;
        if (notches != 0)
            onWheel(notches);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}
