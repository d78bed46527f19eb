// A pane the debugger windows paint themselves: rows of text in the fixed-pitch font, drawn
// into a back buffer and copied to the control. Keys and the wheel go to the owner's handlers.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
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
    /// Where the back buffer shows in the pane.
    QRect BufferRect() const { return QRect(m_origin, m_buffer.size()).intersected(rect()); }
    /// The pixels an item's text (trailing blanks left out) covers in the pane.
    QRect ItemRect(const Item& item) const;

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

/// Where the debugger windows put their panes, columns and scroll bars. The positions of the
/// classic layout hold for a font of 6-pixel cells and 12-pixel lines; a font with larger
/// cells or lines (whatever fixed-pitch font stands in for the one asked for) moves and widens
/// everything so that every row and column still shows whole.
struct DebuggerLayout {
    double cell = 6;   // width of one character
    int line = 12;     // a text line: height + leading - 1

    // Register pane (the debugger's and View Registers').
    QSize registerBuffer;
    int registerMiddleX = 60, registerRightX = 96;
    // Memory pane and its bar.
    QRect memoryPane, memoryBar;
    QSize memoryBuffer;
    // Disassembly pane and its bar.
    QRect disasmPane, disasmBar;
    QSize disasmBuffer;
    // The info tabs: the page (and buffer) size, the stack bar, PORTS' right column.
    QPoint tabsAt;
    QSize infoPane;
    QRect stackBar;
    int portsRightX = 111;
    // BASIC pane (placed below the tabs, whose height is known only once they are made).
    int basicX = 535;
    QSize basicBuffer;
    int basicBarX = 775;
    // View Registers' status line.
    QRect statusLine;
    QSize viewRegistersClient;

    /// Characters from the left edge of a text to pixels, rounded up.
    int Columns(double n) const;
};

DebuggerLayout ComputeDebuggerLayout(const QFont& font);
