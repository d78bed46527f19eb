// A pane of fixed-pitch text rows, each with its own colours, drawn from a model's rows; keys
// and the wheel go to the owner.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QString>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "frontend/ui/main_window.h"

class TextPane : public QWidget {
public:
    struct Row {
        QString text;
        QColor ink = Qt::black, paper = Qt::white;
    };

    /// A pane that holds `rows` rows of `columns` characters (at least `minW` x `minH` pixels).
    TextPane(QWidget* parent, int columns, int rows, int minW, int minH) : QWidget(parent)
    {
        // Measured over a whole row: a fractional advance adds up over the columns.
        const QFontMetricsF fm(g_monoFont);
        const int text = static_cast<int>(std::ceil(fm.horizontalAdvance(QString(columns, QChar('W')))));
        setFixedSize(std::max(minW, 6 + text), std::max(minH, 6 + rows * Step()));
        setFocusPolicy(Qt::StrongFocus);
    }
    void SetRows(std::vector<Row> rows)
    {
        m_rows = std::move(rows);
        update();
    }
    const std::vector<Row>& Rows() const { return m_rows; }
    std::function<void(int key)> onKey;
    std::function<void(int notches)> onWheel;

    static int Step()
    {
        const QFontMetrics fm(g_monoFont);
        return std::max(1, fm.height() + fm.leading() - 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setFont(g_monoFont);
        const QFontMetrics fm(g_monoFont);
        const int step = Step();
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const Row& r = m_rows[i];
            // Rows start 3 pixels down, half of the 6 that the constructor adds to the size: with
            // a step of 12, row 2 starts at y = 27.
            const int y = 3 + static_cast<int>(i) * step;
            if (r.paper != Qt::white)
                p.fillRect(QRect(3, y, fm.horizontalAdvance(r.text), step), r.paper);
            p.setPen(r.ink);
            p.drawText(3, y + fm.ascent(), r.text);
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (onKey)
            onKey(event->key());
        else
            QWidget::keyPressEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // One standard wheel notch is 120 units, and the division truncates: 240 gives 2, -120
        // gives -1, and 60 gives 0, which is not passed on.
        const int notches = event->angleDelta().y() / 120;
        if (notches && onWheel)
            onWheel(notches);
    }

private:
    std::vector<Row> m_rows;
};
