/*
 * Shows the running BASIC program and its variables in two panes, and edits the BASIC breakpoints
 * in a modal list. The rows, top positions and breakpoints live in global state of the BASIC
 * debugger model; the window only draws them and passes on movements. A timer calls Refresh, which
 * updates the model's lists, then the scroll bars, then repaints. Keys and the wheel change the
 * model first and then the bars, while dragging a bar changes the model directly, so m_syncing has
 * to keep the two directions apart.
 */
#include "debugger/ui/basic_debugger_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "base/message_table.h"
#include "base/options.h"
#include "debugger/basic_debugger.h"
#include "frontend/ui/main_window.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"

// Set by the constructor and cleared by the destructor; null while no window exists.
BasicDebuggerWindow* g_basicDebuggerWindow = nullptr;

namespace {

// Smallest pane size in pixels; a larger g_monoFont makes the panes grow beyond it.
constexpr int kPaneWidth = 263, kPaneHeight = 373;
const QColor kRed(0xFF, 0x00, 0x00), kBlue(0x00, 0x00, 0xFF), kMagenta(0xFF, 0x00, 0xFF);

}  // namespace

// One of the two panes: up to 30 rows of 38 characters; keys and the wheel move it.
class BasicDebuggerWindow::Pane : public QWidget {
public:
    Pane(QWidget* parent, bool listing) : QWidget(parent), m_listing(listing)
    {
        // 30 rows of 38 characters from x = 5, and the scroll bar's 20 pixels right of them.
        const QFontMetricsF fm(g_monoFont);
        const int text = static_cast<int>(std::ceil(fm.horizontalAdvance(QString(38, QChar('W')))));
        setFixedSize(std::max(kPaneWidth, 5 + text + 2 + 20), std::max(kPaneHeight, 6 + 30 * Step()));
        setFocusPolicy(Qt::StrongFocus);
    }
    // Called after a key or the wheel has moved the pane, so the window can bring the scroll bars
    // into line and repaint.
    std::function<void()> moved;

protected:
    // Height of one row in pixels, one less than the font's line spacing and at least 1. The
    // constructor and paintEvent must both use it, or the 30 rows no longer fit the fixed pane
    // height.
    static int Step()
    {
        const QFontMetrics fm(g_monoFont);
        return std::max(1, fm.height() + fm.leading() - 1);
    }
    // With absolute set, delta is the row to show first, otherwise a number of rows to move by. It
    // is passed on unclamped, even when it points before the first row.
    void Move(int64_t delta, bool absolute = false)
    {
        if (m_listing)
            absolute ? SetBasicListingTop(delta) : MoveBasicListing(delta);
        else
            absolute ? SetBasicVariablesTop(delta) : MoveBasicVariables(delta);
        if (moved)
            moved();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int64_t last = m_listing ? g_basicPaneLastRow : g_basicVariablesLastRow;
        switch (event->key()) {
        case Qt::Key_PageUp: Move(-30); break;
        case Qt::Key_PageDown: Move(30); break;
        case Qt::Key_Home: Move(0, true); break;
        case Qt::Key_End: Move(last, true); break;
        case Qt::Key_Up: Move(-1); break;
        case Qt::Key_Down: Move(1); break;
        // Unhandled keys go to the base class, which lets them travel on to the dialog.
        default: QWidget::keyPressEvent(event); return;
        }
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // Qt reports 120 for one notch, positive when the wheel turns away from the user. Two
        // notches up (240) therefore move the pane by -22 rows.
        const int notches = event->angleDelta().y() / 120;
        if (notches)
            Move(-11 * notches);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setFont(g_monoFont);
        const QFontMetrics fm(g_monoFont);
        const int step = Step();
        const int width = 38 * fm.horizontalAdvance('0');
        if (m_listing) {
            // Nothing is shown before BASIC has a program start, or while CURLIN is 0.
            if ((g_memPages[rom::kTxttab >> 13][rom::kTxttab & 0x1FFF] == 0) || CurrentBasicLine() == 0)
                return;
            const uint32_t first = BasicListingFirstRow();
            // A program shorter than the pane ends the loop early and leaves the remaining rows
            // white.
            for (uint32_t i = 0; i < 30 && first + i < g_basicListing.size(); ++i) {
                const BasicListingLine& row = g_basicListing[first + i];
                // A break row is red, the current row blue and a row that is both magenta; all
                // three take white text so that it stays readable.
                const bool brk = BasicRowIsBreak(row), cur = BasicRowIsCurrent(row);
                const QRect r(5, 3 + static_cast<int>(i) * step, width, step);
                if (brk || cur)
                    p.fillRect(r, brk && cur ? kMagenta : brk ? kRed : kBlue);
                p.setPen(brk || cur ? Qt::white : Qt::black);
                // drawText takes the baseline, not the top of the row, hence the added ascent.
                p.drawText(r.x(), r.y() + fm.ascent(), QString::fromLatin1(row.text.c_str()));
            }
        } else {
            p.setPen(Qt::black);
            for (uint32_t i = 0; i < 30 && g_basicVariablesTopRow + i < g_basicVariables.size(); ++i) {
                const std::string text = BasicVariableText(g_basicVariables[g_basicVariablesTopRow + i]);
                // Cut to 38 characters, the width the constructor reserves, so that long values do
                // not run under the scroll bar.
                p.drawText(5, 3 + static_cast<int>(i) * step + fm.ascent(),
                           QString::fromLatin1(text.substr(0, 38).c_str()));
            }
        }
    }

private:
    // True for the program listing, false for the variables; it selects which model state the pane
    // moves and draws.
    bool m_listing;
};

BasicDebuggerWindow::BasicDebuggerWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Pelloran BASIC Debugger");
    // Closing also destroys the window, so the code that creates it with new keeps no pointer to
    // delete.
    setAttribute(Qt::WA_DeleteOnClose);
    g_basicDebuggerWindow = this;
    // Comes before the first Refresh below, which already reads the model's rows.
    OpenBasicDebugger();

    auto* menu = new QMenuBar(this);
    m_follow = menu->addMenu("Tools")->addAction("Follow Current Line");
    m_follow->setObjectName("2004");
    m_follow->setCheckable(true);
    // Refreshes at once, so the listing reacts to the switch without waiting for the next timer
    // tick.
    connect(m_follow, &QAction::toggled, this, [this](bool on) {
        g_basicFollowLine = on ? 1 : 0;
        Refresh();
    });

    m_listing = new Pane(this, true);
    m_listing->setObjectName("2000");
    m_variables = new Pane(this, false);
    m_variables->setObjectName("2001");
    const int top = menu->sizeHint().height() + 18;
    m_listing->move(3, top);
    m_listingScroll = new QScrollBar(Qt::Vertical, this);
    m_listingScroll->setObjectName("2002");
    // The bars are siblings of the panes, placed in window coordinates over the 20 pixels each
    // pane keeps free at its right. They are created after both panes and so lie above them;
    // created earlier, they would be covered.
    m_listingScroll->setGeometry(3 + m_listing->width() - 20, top + 4, 18, m_listing->height() - 10);
    const int right = 3 + m_listing->width() + 2;
    m_variables->move(right, top);
    m_variablesScroll = new QScrollBar(Qt::Vertical, this);
    m_variablesScroll->setObjectName("2003");
    m_variablesScroll->setGeometry(right + m_variables->width() - 20, top + 4, 18, m_variables->height() - 10);
    for (QScrollBar* s : {m_listingScroll, m_variablesScroll}) {
        // One page is the 30 visible rows, the same distance as Page Up and Page Down.
        s->setPageStep(30);
        s->setSingleStep(1);
    }
    // Handles movements made by the user. Changes that SyncScrollBars makes raise the same signal
    // and are ignored, because the model already holds the right position.
    connect(m_listingScroll, &QScrollBar::valueChanged, this, [this](int v) {
        if (m_syncing)
            return;
        SetBasicListingTop(v);
        m_listing->update();
    });
    connect(m_variablesScroll, &QScrollBar::valueChanged, this, [this](int v) {
        if (m_syncing)
            return;
        SetBasicVariablesTop(v);
        m_variables->update();
    });
    m_listing->moved = [this] { SyncScrollBars(); m_listing->update(); };
    m_variables->moved = [this] { SyncScrollBars(); m_variables->update(); };

    // The bottom row: the variant on the left, the buttons under the variables pane, each as
    // large as its text needs.
    const int bottom = top + m_listing->height() + 6;
    auto* breakpoints = new QPushButton("Breakpoints", this);
    breakpoints->setObjectName("1201");
    // Without this, Qt could let Enter press a button while a pane has the focus.
    breakpoints->setAutoDefault(false);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setAutoDefault(false);
    // Both buttons share one size, the larger of their two hints and never below 100 x 26.
    const QSize button = breakpoints->sizeHint().expandedTo(ok->sizeHint()).expandedTo(QSize(100, 26));
    breakpoints->setGeometry(right + 20, bottom, button.width(), button.height());
    ok->setGeometry(right + 30 + button.width(), bottom, button.width(), button.height());
    auto* basicLabel = new QLabel("BASIC: ", this);
    auto* variant = new QLabel(BasicVariantName(), this);
    variant->setObjectName("1111");
    const QFontMetrics labels(variant->font());
    // The labels are centred on the height of the buttons. The variant label is at least wide
    // enough for "Extended BASIC", whatever name it shows now.
    const int labelHeight = std::max(18, basicLabel->sizeHint().height());
    const int labelY = bottom + (button.height() - labelHeight) / 2;
    basicLabel->setGeometry(8, labelY, basicLabel->sizeHint().width(), labelHeight);
    variant->setGeometry(8 + basicLabel->sizeHint().width(), labelY,
                         std::max(140, labels.horizontalAdvance("Extended BASIC") + 4), labelHeight);
    // The dialog is modal but runs its own event loop, so the timer keeps refreshing the panes
    // behind it. The Refresh afterwards shows changed break rows at once.
    connect(breakpoints, &QPushButton::clicked, this, [this] {
        RunBasicBreakpointsDialog(this);
        Refresh();
    });
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    const int width = std::max(right + m_variables->width() + 3, ok->geometry().right() + 1 + 8);
    setFixedSize(width, bottom + button.height() + 8);
    menu->setGeometry(0, 0, width, menu->sizeHint().height());
    move(g_basicDebuggerLeft, g_basicDebuggerTop);

    // The panes follow the running program continuously.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &BasicDebuggerWindow::Refresh);
    // Every 40 ms, about 25 refreshes a second.
    m_timer->start(40);
    Refresh();
}

// Also covers a window destroyed without a close event, for example along with its parent. After a
// normal close this is the second call of CloseBasicDebugger, which therefore has to tolerate
// being repeated.
BasicDebuggerWindow::~BasicDebuggerWindow()
{
    if (g_basicDebuggerWindow == this)
        g_basicDebuggerWindow = nullptr;
    CloseBasicDebugger();
}

void BasicDebuggerWindow::closeEvent(QCloseEvent* event)
{
    g_basicDebuggerLeft = x();
    g_basicDebuggerTop = y();
    // Qt deletes the closed window only later, from the event loop; a tick before then would
    // refresh from a model that is already closed.
    m_timer->stop();
    CloseBasicDebugger();
    event->accept();
}

void BasicDebuggerWindow::SyncScrollBars()
{
    // setRange and setValue emit valueChanged when the value changes. Without the flag, a
    // shrinking range would write its clamped value back into the model before the real top row is
    // set.
    m_syncing = true;
    // The range has to come first, since setValue clamps to it: with an old maximum of 10, a top
    // row of 20 would end up as 10.
    m_listingScroll->setRange(0, static_cast<int>(g_basicPaneLastRow));
    m_listingScroll->setValue(static_cast<int>(g_basicListingTopRow));
    m_variablesScroll->setRange(0, static_cast<int>(g_basicVariablesLastRow));
    m_variablesScroll->setValue(static_cast<int>(g_basicVariablesTopRow));
    m_syncing = false;
}

// The order matters: both lists must be current before the bars take their ranges from the last
// rows, and the repaints then draw from the same state.
void BasicDebuggerWindow::Refresh()
{
    RebuildBasicListingIfChanged();  // a program typed, edited or loaded while the window is open
    DecodeBasicVariables();
    SyncScrollBars();
    m_listing->update();
    m_variables->update();
}

void OpenBasicDebuggerWindow(QWidget* parent)
{
    // Does nothing while the debugger is open, which keeps it to a single window, or while
    // opt_DrawSize is 5.
    if (g_basicDebuggerOpen || opt_DrawSize == 5)
        return;
    (new BasicDebuggerWindow(parent))->show();
}

// ---- The BASIC breakpoint list ----

namespace {

/// Add or Update: the line (at most 5 characters) and YES/NO. False on Cancel.
bool RunBasicBreakpointEntry(QWidget* parent, const char* title, uint32_t& line, uint8_t& active)
{
    QDialog d(parent);
    d.setWindowTitle(title);
    auto* form = new QFormLayout(&d);
    auto* field = new QLineEdit(&d);
    field->setObjectName("1143");
    field->setMaxLength(5);
    field->setValidator(nullptr);
    if (line)
        field->setText(QString::number(line));
    auto* combo = new QComboBox(&d);
    combo->setObjectName("1145");
    combo->addItems({"YES", "NO"});
    // The flag runs opposite to its name: 0 is shown as YES and 1 as NO. The result below and
    // FillList use the same mapping, so all three must change together.
    combo->setCurrentIndex(active ? 1 : 0);
    form->addRow("Line", field);
    form->addRow("Active", combo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    field->setFocus();
    if (d.exec() != QDialog::Accepted)
        return false;
    // A field that holds no number gives line 0, as BASIC reads it.
    bool ok = false;
    // No validator limits the typing, so the text is checked here. "65535" is accepted, while
    // "70000" is a number but too large and becomes 0, as do "-5" and an empty field.
    const uint32_t value = field->text().trimmed().toUInt(&ok);
    line = ok && value <= 0xFFFF ? value : 0;
    active = combo->currentIndex() == 1 ? 1 : 0;
    return true;
}

// Rows stand in the order of g_basicBreakpoints, and Update and Delete use the row number as the
// index into that array; sorting the list would make them act on the wrong entry. Clearing also
// drops the selection.
void FillList(QTreeWidget* list)
{
    list->clear();
    for (uint32_t i = 0; i < g_basicBreakpointCount; ++i)
        list->addTopLevelItem(new QTreeWidgetItem(
            {QString::number(g_basicBreakpoints[i].line), g_basicBreakpoints[i].active ? "NO" : "YES"}));
}

}  // namespace

void RunBasicBreakpointsDialog(QWidget* parent)
{
    QDialog d(parent);
    d.setWindowTitle("Breakpoints");
    auto* layout = new QVBoxLayout(&d);
    auto* list = new QTreeWidget(&d);
    list->setObjectName("248");
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHeaderLabels({"Address", "Active"});
    list->setColumnWidth(0, 75);
    list->setColumnWidth(1, 48);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&d);
    // Buttons with ActionRole leave the dialog open, so several changes can be made in a row;
    // Close has the reject role and ends it.
    auto* add = buttons->addButton("Add", QDialogButtonBox::ActionRole);
    add->setObjectName("1140");
    auto* del = buttons->addButton("Delete", QDialogButtonBox::ActionRole);
    del->setObjectName("1141");
    auto* update = buttons->addButton("Update", QDialogButtonBox::ActionRole);
    update->setObjectName("1142");
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    // The handlers capture local variables by reference, which holds because exec below returns
    // before those variables go out of scope.
    QObject::connect(add, &QPushButton::clicked, &d, [&] {
        uint32_t line = 0;
        uint8_t active = 0;
        if (!RunBasicBreakpointEntry(&d, "Add New BASIC Breakpoint", line, active))
            return;
        // A nonzero result means the breakpoint was not added and brings up the error box.
        if (AddBasicBreakpoint(line, active) != 0)
            ShowErrorBox(5, 0x07);
        FillList(list);
    });
    QObject::connect(update, &QPushButton::clicked, &d, [&] {
        // Without a current item the index is -1 and nothing happens.
        const int row = list->indexOfTopLevelItem(list->currentItem());
        if (row < 0 || static_cast<uint32_t>(row) >= g_basicBreakpointCount)
            return;
        // The entry dialog works on copies, so Cancel leaves the stored breakpoint unchanged.
        uint32_t line = g_basicBreakpoints[row].line;
        uint8_t active = g_basicBreakpoints[row].active;
        if (!RunBasicBreakpointEntry(&d, "Update BASIC Breakpoint", line, active))
            return;
        UpdateBasicBreakpoint(static_cast<uint32_t>(row), line, active);
        FillList(list);
    });
    QObject::connect(del, &QPushButton::clicked, &d, [&] {
        const int row = list->indexOfTopLevelItem(list->currentItem());
        if (row < 0)
            return;
        DeleteBasicBreakpoint(static_cast<uint32_t>(row));
        FillList(list);
    });
    FillList(list);
    d.resize(260, 300);
    d.move(g_basicBreakpointsLeft, g_basicBreakpointsTop);
    d.exec();
    // exec has only hidden the dialog, so its last position can still be read and kept for the
    // next opening.
    g_basicBreakpointsLeft = d.x();
    g_basicBreakpointsTop = d.y();
}
