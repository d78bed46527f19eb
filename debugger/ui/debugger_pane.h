// A pane the debugger windows paint themselves: rows of text in the fixed-pitch font, drawn
// into a back buffer and copied to the control. Keys and the wheel go to the owner's handlers.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class DebuggerPane : public QWidget {
public:
    struct Item {
        int x;
        int row;
        QString text;
        bool highlighted = false;  // white on blue
    };

    DebuggerPane(const QString& id, QSize size, QSize buffer, QPoint origin, QWidget* parent);
    void SetItems(std::vector<Item> items);
    const std::vector<Item>& Items() const { return m_items; }
    int LineHeight() const;

    std::function<bool(int key)> onKey;          // true: handled
    std::function<void(int notches)> onWheel;    // notches of 120 units, positive upwards

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::vector<Item> m_items;
    QImage m_buffer;
    QPoint m_origin;
};
