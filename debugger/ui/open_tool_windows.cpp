#include "debugger/ui/open_tool_windows.h"

#include <QApplication>
#include <QWidget>

#include "debugger/ui/basic_debugger_window.h"
#include "debugger/ui/breakpoints_window.h"
#include "debugger/ui/memory_editor_window.h"
#include "debugger/ui/system_variables_window.h"
#include "debugger/ui/view_disassembly_window.h"

void RefreshOpenToolWindows()
{
    if (g_memoryEditorWindow)
        g_memoryEditorWindow->Refresh();
    PaintDisassemblyWindow();
    if (g_systemVariablesWindow)
        g_systemVariablesWindow->Refresh();
    if (g_basicDebuggerWindow)
        g_basicDebuggerWindow->Refresh();
    // Each Breakpoints command opens another list over the same table.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* list = dynamic_cast<BreakpointsWindow*>(w); list && list->isVisible())
            list->RefreshBreakpointList();
}
