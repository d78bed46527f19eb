#include "debugger/ui/debugger_pane.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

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

QRect DebuggerPane::ItemRect(const Item& item) const
{
    QString text = item.text;
    while (!text.isEmpty() && text.back() == QChar(' '))
        text.chop(1);
    const QFontMetricsF m(font());
    const int width = static_cast<int>(std::ceil(m.horizontalAdvance(text)));
    return QRect(m_origin.x() + item.x, m_origin.y() + 1 + item.row * LineHeight(), width, LineHeight());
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

// ---- Layout ---------------------------------------------------------------------------------

int DebuggerLayout::Columns(double n) const { return static_cast<int>(std::ceil(n * cell - 1e-9)); }

DebuggerLayout ComputeDebuggerLayout(const QFont& font)
{
    DebuggerLayout l;
    const QFontMetricsF m(font);
    // The widest of the characters the panes show stands for every cell, so that a font that
    // calls itself fixed-pitch but is not still fits.
    for (const char* sample : {"0000000000", "WWWWWWWWWW", "MMMMMMMMMM", "##########"})
        l.cell = std::max(l.cell, m.horizontalAdvance(QString::fromLatin1(sample)) / 10.0);
    const QFontMetrics im(font);
    l.line = std::max(12, im.height() + im.leading() - 1);
    const int L = l.line;

    // Register pane: 14 rows; the peeks and the mode text (34 characters) from the middle
    // column, which starts half a cell past the longest register text (9 characters).
    l.registerMiddleX = std::max(60, 3 + l.Columns(9.5));
    l.registerRightX = std::max(96, 3 + l.Columns(15.5));
    l.registerBuffer = QSize(std::max(268, l.registerMiddleX + l.Columns(35) + 3), std::max(171, 1 + 14 * L + 2));

    // Memory pane below it (overlapping the register pane's margin), 32 rows of 40 characters;
    // its bar right of the characters.
    const int memoryTop = 3 + l.registerBuffer.height();
    const int memoryBarX = std::max(254, 2 + 3 + 3 + l.Columns(40) + 6);
    l.memoryBuffer = QSize(std::max(l.registerBuffer.width(), memoryBarX + 18 - 5 + 1), std::max(388, 1 + 32 * L + 3));
    l.memoryPane = QRect(2, memoryTop, l.memoryBuffer.width() + 11, l.memoryBuffer.height() + 58);
    l.memoryBar = QRect(memoryBarX, memoryTop + 4, 18, l.memoryBuffer.height() - 2);

    // Disassembly pane right of both: 43 lines of 39 characters, the last of them padding.
    const int disasmX = std::max(276, 2 + 3 + l.memoryBuffer.width() + 3);
    const int disasmBarX = std::max(514, disasmX + 4 + l.Columns(39));
    l.disasmBuffer = QSize(std::max(254, disasmBarX - disasmX - 3 + 19), std::max(562, 1 + 43 * L + 3));
    l.disasmPane = QRect(disasmX, 0, l.disasmBuffer.width() + 5, l.disasmBuffer.height() + 8);
    l.disasmBar = QRect(disasmBarX, 4, 18, l.disasmBuffer.height() - 2);

    // Info tabs: 16 rows; AY rows of 33 characters at 5, PORTS rows of 19 at 16 and two latch
    // columns of 14, stack rows of 16 at 3 left of the stack's bar.
    l.tabsAt = QPoint(std::max(538, disasmX + l.disasmBuffer.width() + 8), 0);
    l.portsRightX = std::max(111, 16 + l.Columns(14) + 11);
    const int infoWidth = std::max({216, 5 + l.Columns(33) + 4, l.portsRightX + l.Columns(14) + 4, 16 + l.Columns(19) + 4,
                                    3 + l.Columns(16) + 4 + 19});
    l.infoPane = QSize(infoWidth, std::max(197, 1 + 16 * L + 4));
    l.stackBar = QRect(infoWidth - 19, 1, 18, l.infoPane.height() - 2);

    // BASIC pane: 27 rows of 38 characters, its bar right of them.
    l.basicX = l.tabsAt.x() - 3;
    l.basicBarX = std::max(775, l.basicX + 6 + l.Columns(38) + 6);
    l.basicBuffer = QSize(std::max(256, l.basicBarX - l.basicX - 3 + 19), std::max(331, 1 + 27 * L + 6));

    // View Registers: the pane at (5, 5), the instruction line under it.
    const int statusHeight = std::max(19, im.height() + 6);
    l.statusLine = QRect(5, 5 + l.registerBuffer.height() + 2, std::max(279, l.Columns(44) + 6), statusHeight);
    l.viewRegistersClient = QSize(std::max(292, 5 + std::max(l.registerBuffer.width(), l.statusLine.width()) + 8),
                                  std::max(208, l.statusLine.bottom() + 1 + 8));
    return l;
}
