// The tool windows left open beside the debugger show the machine as each step and each run
// that stops leaves it: what the window has put on the screen (its backing store, read back the
// way a screenshot reads it) is what it draws from memory now.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/commands.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/breakpoints.h"
#include "debugger/code_views.h"
#include "debugger/memory_tools.h"
#include "debugger/ui/breakpoints_window.h"
#include "debugger/ui/debugger_dialog.h"
#include "debugger/ui/memory_editor_window.h"
#include "debugger/ui/view_disassembly_window.h"
#include "frontend/ui/main_window.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "support/program_under_test.h"

namespace {

enum { kSingleStep = 1030, kEndOfFrame = 1037, kFillMemory = 1048, kBreakpoints = 1012, kSystemVariables = 1017 };

// LD HL,#9946 / LD (#3B00),HL / LD (#3801),HL (CHRPOS) / JR $ : two stores the windows must show.
const uint8_t kProgram[] = {0x21, 0x46, 0x99, 0x22, 0x00, 0x3B, 0x22, 0x01, 0x38, 0x18, 0xFE};

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// What the window last put on the screen, against what it draws from the machine now. The
// first is the platform's copy of the window (what a screenshot shows); the second is a fresh
// render of the same widget.
::testing::AssertionResult ShowsTheMachine(QWidget* window, QWidget* part)
{
    Settle();
    QScreen* screen = window->screen();
    const QPoint at = part->mapTo(window, QPoint(0, 0));
    const QImage shown = screen->grabWindow(window->winId(), at.x(), at.y(), part->width(), part->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage now = part->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.isNull() || shown.size() != now.size())
        return ::testing::AssertionFailure() << "no copy of the window on the screen (" << shown.width() << "x"
                                             << shown.height() << " against " << now.width() << "x" << now.height()
                                             << ")";
    int differ = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            differ += shown.pixel(x, y) != now.pixel(x, y);
    if (differ)
        return ::testing::AssertionFailure() << differ << " pixels on the screen are not what the window draws from "
                                             << "memory now: it was not repainted";
    return ::testing::AssertionSuccess();
}

class OpenToolWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        program.Start("pelloran_open_windows_");
        window = program.window;
        ASSERT_NE(window, nullptr);
        g_ramTop = 0x7FFF;
        opt_snd_sound = 0;
        ClearBreakpoints();
        g_breakpointsArmed = 0;
        std::memcpy(g_memoryImage + 0x4000, kProgram, sizeof kProgram);
        std::memset(g_memoryImage + 0x3B00, 0, 16);
        g_memoryImage[0x3801] = g_memoryImage[0x3802] = 0;
        // The editor opens where PC stands: on the bytes the program stores into.
        g_z80Regs.PC = 0x3B00;
        OpenMemoryEditorWindow(nullptr);
        g_z80Regs.PC = 0x4000;
        OpenViewDisassemblyWindow(nullptr);
        ASSERT_NE(g_memoryEditorWindow, nullptr);
        ASSERT_NE(g_viewDisassemblyWindow, nullptr);
    }
    void TearDown() override
    {
        if (g_memoryEditorWindow)
            delete g_memoryEditorWindow;
        if (g_viewDisassemblyWindow)
            delete g_viewDisassemblyWindow;
        ClearBreakpoints();
        program.Close();
    }

    /// Runs `body` in the debugger's modal loop (opened as F5 opens it), then closes it.
    void InDebugger(std::function<void(DebuggerDialog*)> body)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* d = dynamic_cast<DebuggerDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            ran = true;
            body(d);
            d->CloseDebugger();
        });
        window->Command(CMD_DEBUGGER);
        EXPECT_TRUE(ran);
    }

    static QWidget* Shown(const QString& title)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title)
                return w;
        return nullptr;
    }
    static QTreeWidgetItem* Row(QTreeWidget* list, const char* name)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name)
                return list->topLevelItem(i);
        return nullptr;
    }

    ProgramUnderTest program;
    MainWindow* window = nullptr;
};

TEST_F(OpenToolWindows, EveryOpenWindowShowsMemoryAfterEachStep)
{
    InDebugger([&](DebuggerDialog* d) {
        d->Command(kSystemVariables);
        d->Command(kBreakpoints);
        QWidget* sysvarsWindow = Shown("System Variables");
        ASSERT_NE(sysvarsWindow, nullptr);
        BreakpointsWindow* list = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = dynamic_cast<BreakpointsWindow*>(w); b && b->isVisible())
                list = b;
        ASSERT_NE(list, nullptr);
        auto* sysvars = sysvarsWindow->findChild<QTreeWidget*>("246");
        ASSERT_NE(sysvars, nullptr);
        Settle();

        const struct {
            const char* name;
            QWidget* window;
            QWidget* part;
        } windows[] = {
            {"Edit Memory", g_memoryEditorWindow, g_memoryEditorWindow->findChild<QWidget*>("memory")},
            {"View Disassembly", g_viewDisassemblyWindow, g_viewDisassemblyWindow},
            {"System Variables", sysvarsWindow, sysvars->viewport()},
        };
        // Each step: the windows show the machine as the step left it.
        for (int step = 1; step <= 3; ++step) {
            SCOPED_TRACE("after step " + std::to_string(step));
            d->Command(kSingleStep);
            for (const auto& w : windows) {
                SCOPED_TRACE(w.name);
                ASSERT_NE(w.part, nullptr);
                EXPECT_TRUE(ShowsTheMachine(w.window, w.part));
            }
        }
        EXPECT_EQ(g_memoryImage[0x3B00], 0x46);
        EXPECT_EQ(g_memoryImage[0x3B01], 0x99);
        EXPECT_EQ(MemoryEditorLine(0).substr(0, 14), "3B00   46 99 0");
        ASSERT_NE(Row(sysvars, "CHRPOS"), nullptr);
        EXPECT_EQ(Row(sysvars, "CHRPOS")->text(2).toStdString(), "#46, #99");

        // A run that stops (End Of Frame), after memory changed under the windows.
        g_memoryImage[0x3B02] = 0xA5;
        g_memoryImage[0x3801] = 0x12;
        d->Command(kEndOfFrame);
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string("after a run: ") + w.name);
            EXPECT_TRUE(ShowsTheMachine(w.window, w.part));
        }
        EXPECT_EQ(Row(sysvars, "CHRPOS")->text(2).toStdString(), "#12, #99");

        // The open list shows a breakpoint added elsewhere once the next step stops.
        list->List()->setCurrentItem(nullptr);
        AddBreakpoint("#4003", "", 0);
        d->Command(kSingleStep);
        ASSERT_EQ(list->List()->topLevelItemCount(), 1);
        EXPECT_EQ(list->List()->topLevelItem(0)->text(0).toStdString(), "#4003");
        list->close();
    });
}

}  // namespace
