#include "debugger/ui/system_variables_window.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/options.h"
#include "debugger/code_views.h"
#include "frontend/ui/main_window.h"

SystemVariablesWindow* g_systemVariablesWindow = nullptr;

SystemVariablesWindow::SystemVariablesWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("System Variables");
    setAttribute(Qt::WA_DeleteOnClose);
    g_systemVariablesOpen = 1;
    g_systemVariablesWindow = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* list = m_list = new QTreeWidget(this);
    list->setObjectName("246");
    list->setRootIsDecorated(false);
    list->setFont(g_monoFont);
    list->setHeaderLabels({"Name", "Address", "Value"});
    list->setColumnWidth(0, 60);
    list->setColumnWidth(1, 60);
    list->setColumnWidth(2, 277);
    for (const SystemVariableRow& r : SystemVariableRows())
        list->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(r.name), QString::fromStdString(r.address),
                                                   QString::fromStdString(r.value)}));
    layout->addWidget(list);
    resize(420, 420);
    move(g_systemVariablesLeft, g_systemVariablesTop);
}

SystemVariablesWindow::~SystemVariablesWindow()
{
    g_systemVariablesOpen = 0;
    if (g_systemVariablesWindow == this)
        g_systemVariablesWindow = nullptr;
}

void SystemVariablesWindow::Refresh()
{
    const std::vector<SystemVariableRow> rows = SystemVariableRows();
    for (int i = 0; i < m_list->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
        const QString value = QString::fromStdString(rows[i].value);
        if (m_list->topLevelItem(i)->text(2) != value)
            m_list->topLevelItem(i)->setText(2, value);
    }
}

void SystemVariablesWindow::closeEvent(QCloseEvent* event)
{
    g_systemVariablesLeft = x();
    g_systemVariablesTop = y();
    // Cleared already here because deletion comes later; a new window can open in between.
    g_systemVariablesOpen = 0;
    event->accept();
}

void OpenSystemVariablesWindow(QWidget* parent)
{
    // A second request does nothing; the open window is not raised.
    if (g_systemVariablesOpen)
        return;
    (new SystemVariablesWindow(parent))->show();
}
