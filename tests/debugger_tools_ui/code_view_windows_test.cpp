/*
 * Opens the disassembly, cartridge and system variables windows on a machine with known contents
 * and compares their rows with that memory. The fixture resets the machine and options before a
 * test, and the tests then plant the few bytes or globals they look for. The disassembly and
 * variables windows return control at once, so they are checked directly and then closed. The
 * cartridge dialog blocks its caller, so its checks run from a timer queued beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>

#include "base/options.h"
#include "debugger/code_views.h"
#include "debugger/ui/system_variables_window.h"
#include "debugger/ui/text_pane.h"
#include "debugger/ui/view_cartridge_dialog.h"
#include "debugger/ui/view_disassembly_window.h"
#include "frontend/ui/main_window.h"
#include "machine/cartridge.h"
#include "machine/memory.h"
#include "media/load_file.h"
#include "support/recording_host.h"

namespace {

// The machine lives in globals shared by the tests, so SetUp rebuilds it. TearDown clears the
// cartridge flag even when an assertion has ended a test early.
class CodeViewWindows : public ::testing::Test {
protected:
    RecordingHost host;
    void SetUp() override
    {
        MakeSharedFonts();
        ResetOptionsToDefaults();
        ResetMachine();
        // A zero byte is NOP, one byte long, so in the cleared ROM an instruction starts at each
        // address.
        std::memset(g_systemRom, 0, kSystemRomBytes);
        g_ramTop = 0x7FFF;
        g_cartridgeLoaded = 0;
    }
    void TearDown() override { g_cartridgeLoaded = 0; }
};

TEST_F(CodeViewWindows, ViewDisassemblyShowsThePcLineAndLeavesTheMachineAlone)
{
    // The view is expected to open with its top row at PC, and to mark that row with white ink.
    g_z80Regs.PC = 0x0005;
    const uint8_t before = g_memoryImage[0x4000];
    OpenViewDisassemblyWindow(nullptr);
    ASSERT_NE(g_viewDisassemblyWindow, nullptr);
    ViewDisassemblyWindow* w = g_viewDisassemblyWindow;
    auto* pane = w->findChild<TextPane*>("pane");
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->Rows().size(), 43u);
    EXPECT_TRUE(pane->Rows()[0].text.startsWith("0005"));
    EXPECT_EQ(pane->Rows()[0].ink, QColor(Qt::white));
    EXPECT_EQ(pane->Rows()[1].ink, QColor(Qt::black));
    w->findChild<QScrollBar*>("403")->triggerAction(QAbstractSlider::SliderToMaximum);
    QApplication::processEvents();
    // At one byte per row, 43 rows from 0x8000 - 43 = 0x7FD5 end at 0x7FFF, the g_ramTop set in
    // SetUp.
    EXPECT_EQ(g_viewDisasmTop, 0x8000u - 43);
    EXPECT_TRUE(pane->Rows().back().text.startsWith("7FFF"));
    w->grab();
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(g_disasmWindowOpen, 0u);
    // Viewing, scrolling and painting must not have changed PC or the sampled memory byte.
    EXPECT_EQ(g_z80Regs.PC, 0x0005);
    EXPECT_EQ(g_memoryImage[0x4000], before);
}

TEST_F(CodeViewWindows, ViewCartridgeNeedsACartridgeAndShowsItsFacts)
{
    RunViewCartridge(nullptr);  // no cartridge: nothing opens (and nothing blocks)
    EXPECT_EQ(g_viewCartridgeOpen, 0u);

    std::memset(g_memoryImage + 0xC000, 0, 0x4000);
    // Pages are 8K, so the 16K cartridge takes two of them: page 6 at 6 * 0x2000 = 0xC000 and page
    // 7 at 0xE000.
    g_memPages[6] = g_memoryImage + 0xC000;
    g_memPages[7] = g_memoryImage + 0xE000;
    g_cartridgeLoaded = 1;
    g_cartScrambleCode = 0x3C;
    g_currentFileName = "GAME";
    bool checked = false;
    // Queued before the dialog opens, because RunViewCartridge does not return until it is closed.
    // The callback must therefore close it as its last step.
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "View Cartridge");
        EXPECT_EQ(d->findChild<QLabel*>("1304")->text(), "GAME");
        EXPECT_EQ(d->findChild<QLabel*>("1305")->text(), "3C");
        auto* hex = d->findChild<TextPane*>("1303");
        auto* disasm = d->findChild<TextPane*>("1302");
        EXPECT_EQ(hex->Rows().size(), 32u);
        EXPECT_TRUE(hex->Rows()[0].text.startsWith("C000"));
        EXPECT_EQ(disasm->Rows().size(), 32u);
        d->findChild<QScrollBar*>("1301")->triggerAction(QAbstractSlider::SliderToMaximum);
        QApplication::processEvents();
        EXPECT_TRUE(hex->Rows()[0].text.startsWith("FD00"));
        // A failed ASSERT inside the callback leaves just the callback, so this flag tells the
        // test that the checks ran to the end.
        checked = true;
        d->close();
    });
    RunViewCartridge(nullptr);
    EXPECT_TRUE(checked);
    EXPECT_EQ(g_viewCartridgeOpen, 0u);
}

TEST_F(CodeViewWindows, SystemVariablesListsEveryLabel)
{
    g_memoryImage[0x3851] = 0x41;  // CASNAM's first byte
    OpenSystemVariablesWindow(nullptr);
    SystemVariablesWindow* w = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* s = dynamic_cast<SystemVariablesWindow*>(t); s && s->isVisible())
            w = s;
    ASSERT_NE(w, nullptr);
    auto* list = w->findChild<QTreeWidget*>("246");
    // Compared with the table itself, so the test holds when variables are added to it.
    ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(SystemVariableRows().size()));
    bool found = false;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "CASNAM") {
            found = true;
            EXPECT_EQ(list->topLevelItem(i)->text(1), "#3851");
            // The test wrote just the first of the six bytes; the other five must still be zero
            // after the reset.
            EXPECT_EQ(list->topLevelItem(i)->text(2), "#41, #00, #00, #00, #00, #00");
        }
    EXPECT_TRUE(found);
    OpenSystemVariablesWindow(nullptr);  // one at a time
    EXPECT_EQ(g_systemVariablesOpen, 1u);
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(g_systemVariablesOpen, 0u);
}

}  // namespace
