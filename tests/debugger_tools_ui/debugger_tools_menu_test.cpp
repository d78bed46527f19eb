/*
 * Sends menu command numbers to a debugger dialog and checks that the right tool opens and acts on
 * the debugger's panes. The memory editor and system variables windows are opened and closed in
 * turn, with their globals as evidence. Find is modal, so its clicks are queued before the command
 * that opens it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstring>

#include "base/options.h"
#include "debugger/code_views.h"
#include "debugger/debugger_state.h"
#include "debugger/memory_tools.h"
#include "debugger/ui/debugger_dialog.h"
#include "debugger/ui/memory_editor_window.h"
#include "frontend/ui/main_window.h"
#include "machine/memory.h"
#include "support/recording_host.h"

namespace {

class DebuggerToolsMenu : public ::testing::Test {
protected:
    RecordingHost host;
    void SetUp() override
    {
        MakeSharedFonts();
        ResetOptionsToDefaults();
        ResetMachine();
        // The cleared ROM holds neither of the patterns sought below, so it cannot give a hit
        // ahead of the planted ones.
        std::memset(g_systemRom, 0, kSystemRomBytes);
        g_ramTop = 0x7FFF;
    }
};

TEST_F(DebuggerToolsMenu, EditMemorySystemVariablesAndFindFromTheDebugger)
{
    DebuggerDialog d;
    d.show();
    d.Command(1010);  // Edit/Edit Memory
    ASSERT_NE(g_memoryEditorWindow, nullptr);
    g_memoryEditorWindow->close();
    QApplication::processEvents();
    d.Command(1017);  // Tools/System Variables
    EXPECT_EQ(g_systemVariablesOpen, 1u);
    // This window is picked out by its title. The list is returned by value, so closing a window
    // does not disturb the loop.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "System Variables")
            w->close();
    QApplication::processEvents();
    EXPECT_EQ(g_systemVariablesOpen, 0u);

    // Find: a 16-bit value moves the disassembly pane to the hit, text moves the memory pane.
    g_memoryImage[0x5000] = 0x34;
    // Z80 words are stored low byte first, so 34 12 is found as #1234.
    g_memoryImage[0x5001] = 0x12;
    std::memcpy(g_memoryImage + 0x6000, "FINDME", 6);
    QTimer::singleShot(0, [] {
        QWidget* f = QApplication::activeModalWidget();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->windowTitle(), "Find");
        // No mode is chosen first: the dialog must start out searching for a 16-bit value. Button
        // 1183 then switches it to text.
        f->findChild<QLineEdit*>("1180")->setText("#1234");
        f->findChild<QPushButton*>("1185")->click();
        f->findChild<QRadioButton*>("1183")->click();
        f->findChild<QLineEdit*>("1180")->setText("FINDME");
        f->findChild<QPushButton*>("1185")->click();
        f->close();
    });
    d.Command(1046);
    EXPECT_EQ(g_disasmPaneTop, 0x5000u);
    EXPECT_EQ(g_memoryPaneAddress, 0x6000u);
    // Both searches had a hit, so no message box may have been raised.
    EXPECT_TRUE(host.messages.empty());
    d.CloseDebugger();
    QApplication::processEvents();
}

}  // namespace
