// The Breakpoints list window (modeless; each command opens another over the same table).
#pragma once

#include <QDialog>

class QTreeWidget;

/// Opens a list window; owned by the debugger when it opens it, by nothing from the main window.
void OpenBreakpointsWindow(QWidget* owner);

class BreakpointsWindow : public QDialog {
public:
    explicit BreakpointsWindow(QWidget* owner);
    /// Shows the table as it stands; rows are rewritten in place, keeping the selection.
    void RefreshBreakpointList();
    QTreeWidget* List() const { return m_list; }
    /// The buttons' actions (Add and Update run their dialogs modally).
    void Add();
    void Delete();
    void Update();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void TableChanged();

    QTreeWidget* m_list;
};
