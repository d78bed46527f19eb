/*
 * Lists the breakpoint table in a modeless window and runs the commands that change it. The rows
 * are a copy of g_breakpoints in table order, so a row number doubles as the breakpoint index for
 * Delete() and Update(). After a command has gone through, TableChanged() rebuilds this list and
 * then has the other open tool windows refreshed.
 */
#include "debugger/ui/breakpoints_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/options.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger_state.h"
#include "debugger/ui/breakpoint_edit_dialog.h"
#include "debugger/ui/open_tool_windows.h"

void OpenBreakpointsWindow(QWidget* owner)
{
    // Each call makes a new window, and WA_DeleteOnClose frees it, so no pointer is kept here.
    auto* window = new BreakpointsWindow(owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

BreakpointsWindow::BreakpointsWindow(QWidget* owner) : QDialog(owner)
{
    setObjectName("PELL_BREAKPOINTS");
    setWindowTitle("Breakpoints");
    m_list = new QTreeWidget(this);
    m_list->setObjectName("248");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({"Address", "Condition", "Active"});
    m_list->setColumnWidth(0, 75);
    m_list->setColumnWidth(1, 132);
    m_list->setColumnWidth(2, 48);
    m_list->setMinimumWidth(75 + 132 + 48 + 8);
    auto* add = new QPushButton("Add", this);
    add->setObjectName("1140");
    auto* del = new QPushButton("Delete", this);
    del->setObjectName("1141");
    auto* update = new QPushButton("Update", this);
    update->setObjectName("1142");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {add, del, update, cancel}) {
        // Without this, Enter in the list could press one of the buttons, since push buttons in a
        // QDialog are auto-default.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { Add(); });
    connect(del, &QPushButton::clicked, this, [this] { Delete(); });
    connect(update, &QPushButton::clicked, this, [this] { Update(); });
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    move(g_breakpointsLeft, g_breakpointsTop);
    RefreshBreakpointList();
}

// Surplus rows are cut from the end first; takeTopLevelItem() gives up ownership, hence the
// delete. The remaining rows are then overwritten by index and missing ones appended: going from 2
// rows to 3 breakpoints rewrites rows 0 and 1 and adds row 2.
void BreakpointsWindow::RefreshBreakpointList()
{
    // Rows are rewritten in place: a refresh while the list stays open keeps the selection.
    while (m_list->topLevelItemCount() > static_cast<int>(g_breakpointCount))
        delete m_list->takeTopLevelItem(m_list->topLevelItemCount() - 1);
    for (uint32_t i = 0; i < g_breakpointCount; ++i) {
        const Breakpoint& b = g_breakpoints[i];
        QTreeWidgetItem* item = i < static_cast<uint32_t>(m_list->topLevelItemCount()) ? m_list->topLevelItem(static_cast<int>(i))
                                                                                       : new QTreeWidgetItem(m_list);
        const QString texts[3] = {QString::asprintf("#%04X", b.address), QString::fromStdString(b.conditionText),
                                  b.active == 0 ? "YES" : "NO"};
        for (int column = 0; column < 3; ++column)
            if (item->text(column) != texts[column])
                item->setText(column, texts[column]);
    }
}

void BreakpointsWindow::Add()
{
    BreakpointEditDialog dialog(BreakpointEditDialog::Mode::Add, 0, this);
    dialog.exec();
    TableChanged();
}

void BreakpointsWindow::Delete()
{
    // No row selected: nothing is deleted (an empty table is only disarmed).
    const QModelIndex current = m_list->currentIndex();
    // A current index can outlive the selection, so both are checked; -1 stands for no row.
    const int row = m_list->selectionModel()->hasSelection() && current.isValid() ? current.row() : -1;
    DeleteBreakpoint(row);
    TableChanged();
}

// With an empty table this only clears g_breakpointsArmed, and without a selected row it does
// nothing. Otherwise the row is stored in g_selectedBreakpoint, which as a uint8_t can name
// indexes 0 to 255, and the dialog edits that entry.
void BreakpointsWindow::Update()
{
    if (g_breakpointCount == 0) {
        g_breakpointsArmed = 0;
        return;
    }
    const QModelIndex current = m_list->currentIndex();
    if (!m_list->selectionModel()->hasSelection() || !current.isValid())
        return;
    g_selectedBreakpoint = static_cast<uint8_t>(current.row());
    BreakpointEditDialog dialog(BreakpointEditDialog::Mode::Update, g_selectedBreakpoint, this);
    dialog.exec();
    TableChanged();
}

void BreakpointsWindow::TableChanged()
{
    // This list is filled afresh (its selection goes, as the buttons always did); the other
    // lists open over the same table show the change too.
    m_list->clear();
    RefreshBreakpointList();
    RefreshOpenToolWindows();
}

// Escape arrives here. Turning it into close() makes closeEvent() store the position and lets
// WA_DeleteOnClose free the window.
void BreakpointsWindow::reject() { close(); }

// With several lists open, the one closed last decides where the next one appears.
void BreakpointsWindow::closeEvent(QCloseEvent* event)
{
    g_breakpointsLeft = x();
    g_breakpointsTop = y();
    event->accept();
}
