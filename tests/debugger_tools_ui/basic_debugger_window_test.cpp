/*
 * Opens the real BASIC debugger window on a two-line program placed straight into emulated memory,
 * then works it through its widgets, which are looked up by numeric object names. The tests cover
 * adding a breakpoint through nested modal dialogs, keeping the listing in step with memory, the
 * layout under several font sizes and the refusal to open in full screen. The window pointer,
 * listing, breakpoints and shared font are globals, so each test must close its window and put
 * back what it changed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenuBar>
#include <QScrollBar>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/options.h"
#include "debugger/basic_debugger.h"
#include "debugger/ui/basic_debugger_window.h"
#include "debugger/ui/debugger_dialog.h"
#include "debugger/ui/debugger_pane.h"
#include "frontend/ui/main_window.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "machine/scheduler.h"
#include "support/recording_host.h"

namespace {

// Stores the low byte first, the order in which the Z80 keeps words: 0x3901 becomes 01 39.
void PutWord(uint32_t at, uint16_t v)
{
    g_memoryImage[at] = static_cast<uint8_t>(v);
    g_memoryImage[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Runs `steps` one after another on the modal dialogs as they come up. A step may open a nested
// modal loop; the timer goes on firing inside it.
void OnModals(std::vector<std::function<void(QWidget*)>> steps)
{
    // The timer has no parent and is freed only when the last step is handed out, so pass exactly
    // one step for each dialog that will come up.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The steps and the index of the next one are shared, because the queued calls still need them
    // after this function has returned and the timer is gone.
    auto state = std::make_shared<std::pair<std::vector<std::function<void(QWidget*)>>, size_t>>(std::move(steps), 0);
    // Remembers the dialog already served, so that later ticks do not spend another step on it. It
    // is cleared once no dialog is up, as a new one may reuse the same address.
    auto last = std::make_shared<QWidget*>(nullptr);
    QObject::connect(timer, &QTimer::timeout, [timer, state, last] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != *last && state->second < state->first.size()) {
            *last = modal;
            // The index moves on before the step runs, since a nested dialog opened by that step
            // is served by the same timer.
            const size_t step = state->second++;
            if (state->second == state->first.size()) {
                timer->stop();
                timer->deleteLater();
            }
            // Outside the timer's own slot: Qt does not fire a timer again while its slot runs,
            // and the step may open a nested modal loop.
            QTimer::singleShot(0, [state, step, modal] { state->first[step](modal); });
        } else if (!modal) {
            *last = nullptr;
        }
    });
    // Returns at once. The steps run inside the modal loop that the caller starts next, so call
    // this before the click that opens the first dialog.
    timer->start();
}

class BasicDebuggerWindowTest : public ::testing::Test {
protected:
    RecordingHost host;
    void SetUp() override
    {
        MakeSharedFonts();
        ResetOptionsToDefaults();
        ResetMachine();
        ClearBasicBreakpoints();
        // 10 A=1 / 30 B=2, CURLIN 30.
        PutWord(rom::kTxttab, 0x3901);
        // Each line is a link to the next one, a line number, the text and a zero byte. The first
        // takes 8 bytes, so its link is 0x3901 + 8 = 0x3909; the second links to 0x3911, where a
        // zero link ends the program.
        const uint8_t program[] = {0x09, 0x39, 10, 0, 'A', '=', '1', 0,
                                   0x11, 0x39, 30, 0, 'B', '=', '2', 0, 0, 0};
        std::memcpy(g_memoryImage + 0x3901, program, sizeof program);
        PutWord(rom::kCurlin, 30);
    }
    void TearDown() override { ClearBasicBreakpoints(); }
};

TEST_F(BasicDebuggerWindowTest, OpensShowsTheProgramAndAddsABreakpoint)
{
    OpenBasicDebuggerWindow(nullptr);
    BasicDebuggerWindow* w = g_basicDebuggerWindow;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Pelloran BASIC Debugger");
    EXPECT_EQ(g_basicDebuggerOpen, 1u);
    EXPECT_EQ(w->findChild<QLabel*>("1111")->text(), "Aquarius BASIC");
    ASSERT_EQ(g_basicListingRows, 2u);
    // Rendering into a pixmap forces a paint, so the drawing code runs even though the picture is
    // not compared.
    w->grab();

    // The first step acts on the breakpoint list, whose button opens the second dialog on top of
    // it.
    OnModals({
        [](QWidget* list) { list->findChild<QPushButton*>("1140")->click(); },
        [](QWidget* add) {
            EXPECT_EQ(add->windowTitle(), "Add New BASIC Breakpoint");
            add->findChild<QLineEdit*>("1143")->setText("30");
            add->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            // Queued so that it runs after OK has closed the add dialog and the list is the active
            // modal again. Both steps are used up by then, so the list must be closed from here or
            // the click below would never return.
            QTimer::singleShot(0, [] {
                QWidget* list = QApplication::activeModalWidget();
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(list->findChild<QTreeWidget*>("248")->topLevelItemCount(), 1);
                EXPECT_EQ(list->findChild<QTreeWidget*>("248")->topLevelItem(0)->text(1), "YES");
                list->close();
            });
        },
    });
    // Blocks until the list is closed, so the breakpoint can be checked right after it.
    w->findChild<QPushButton*>("1201")->click();
    ASSERT_EQ(g_basicBreakpointCount, 1u);
    EXPECT_TRUE(BasicRowIsBreak(g_basicListing[1]));
    EXPECT_TRUE(BasicRowIsCurrent(g_basicListing[1]));
    w->findChild<QAction*>("2004")->trigger();
    EXPECT_EQ(g_basicFollowLine, 1u);
    EXPECT_EQ(BasicListingFirstRow(), 1u);

    OpenBasicDebuggerWindow(nullptr);  // a second request while open does nothing
    EXPECT_EQ(g_basicDebuggerWindow, w);
    w->findChild<QPushButton*>("1")->click();
    // Lets the work that closing has queued finish before the globals are read.
    QApplication::processEvents();
    EXPECT_EQ(g_basicDebuggerOpen, 0u);
    EXPECT_EQ(g_basicDebuggerWindow, nullptr);
}

// A program typed, edited, loaded or deleted while the windows are open is listed anew, in the
// BASIC debugger and in the machine-code debugger's BASIC pane.
TEST_F(BasicDebuggerWindowTest, ListingFollowsTheProgramWhileOpen)
{
    struct Case {
        const char* how;
        std::function<void()> change;
        std::vector<std::string> rows;
    };
    // The changes build on one another, so their order matters. Offset 6 is the digit in "A=1",
    // and the last case zeroes the first link of the program that the case before it has loaded,
    // which leaves no rows.
    const Case cases[] = {
        {"a line edited in place", [] { g_memoryImage[0x3901 + 6] = '7'; }, {"10 A=7", "30 B=2"}},
        {"a line added",
         [] {
             // Goes over the zero link at 0x3911 that ended the program, and brings its own:
             // 0x3911 + 8 = 0x3919.
             const uint8_t line[] = {0x19, 0x39, 40, 0, 'C', '=', '3', 0, 0, 0};
             std::memcpy(g_memoryImage + 0x3911, line, sizeof line);
         },
         {"10 A=7", "30 B=2", "40 C=3"}},
        {"a program loaded elsewhere",
         [] {
             // The old lines stay in memory at 0x3901; only the moved start pointer takes them out
             // of the listing.
             const uint8_t program[] = {0x09, 0x40, 5, 0, 'D', '=', '4', 0, 0, 0};
             std::memcpy(g_memoryImage + 0x4001, program, sizeof program);
             PutWord(rom::kTxttab, 0x4001);
         },
         {"5 D=4"}},
        {"the program deleted", [] { PutWord(0x4001, 0); }, {}},
    };
    // Each window on its own: the listing they share is rebuilt by the one under test.
    for (const bool machineCode : {false, true}) {
        SCOPED_TRACE(machineCode ? "debugger" : "BASIC debugger");
        // Run again by hand, because the first pass leaves the start pointer at 0x4001 and the
        // program deleted.
        SetUp();
        OpenBasicDebuggerWindow(nullptr);
        BasicDebuggerWindow* w = g_basicDebuggerWindow;
        ASSERT_NE(w, nullptr);
        DebuggerDialog d;  // builds the listing when it opens, as the BASIC debugger does
        d.show();
        ASSERT_EQ(g_basicListingRows, 2u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.how);
            c.change();
            std::vector<std::string> rows;
            if (machineCode) {
                // Only the window under test is refreshed in each pass; refreshing both would hide
                // one that fails to rebuild the listing.
                d.RepaintPanes();
                for (const DebuggerPane::Item& item : d.BasicPane()->Items())
                    rows.push_back(item.text.toStdString());
            } else {
                w->Refresh();
                for (const BasicListingLine& line : g_basicListing)
                    rows.push_back(line.text);
            }
            EXPECT_EQ(rows, c.rows);
        }
        d.CloseDebugger();
        w->close();
        QApplication::processEvents();
    }
}

// Whatever fixed-pitch font stands in, the panes hold their 30 rows of 38 characters clear of
// their scroll bars, and the bottom row and the menu show whole.
TEST_F(BasicDebuggerWindowTest, PanesAndBottomRowShowWholeInAnyFont)
{
    for (int pixels : {11, 13, 19}) {
        SCOPED_TRACE(pixels);
        // Set before the window opens, so that its layout is worked out from this font.
        g_monoFont = QFont(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        g_monoFont.setPixelSize(pixels);
        OpenBasicDebuggerWindow(nullptr);
        BasicDebuggerWindow* w = g_basicDebuggerWindow;
        ASSERT_NE(w, nullptr);
        w->show();
        QApplication::processEvents();
        const QFontMetricsF fm(g_monoFont);
        // Rounded up, so that a fractional advance cannot hide a last column cut by part of a
        // pixel.
        const int row = static_cast<int>(std::ceil(fm.horizontalAdvance(QString(38, QChar('W')))));
        // Rows are set one pixel tighter than the font's line spacing: a height of 15 with no
        // leading gives 14, and 30 rows then need 3 + 420 = 423 pixels.
        const int step = QFontMetrics(g_monoFont).height() + QFontMetrics(g_monoFont).leading() - 1;
        for (const auto& [paneName, barName] : {std::pair{"2000", "2002"}, std::pair{"2001", "2003"}}) {
            SCOPED_TRACE(paneName);
            QWidget* pane = w->findChild<QWidget*>(paneName);
            QScrollBar* bar = w->findChild<QScrollBar*>(barName);
            ASSERT_TRUE(pane && bar);
            // The 5 here and the 3 below are the left and top insets of the text inside the pane.
            EXPECT_LE(pane->x() + 5 + row, bar->x());        // the rows' last column
            EXPECT_LE(3 + 30 * step, pane->height());          // the last row
            EXPECT_TRUE(w->rect().contains(pane->geometry()));
            EXPECT_TRUE(w->rect().contains(bar->geometry()));
        }
        for (const char* name : {"1201", "1", "1111"}) {
            SCOPED_TRACE(name);
            QWidget* item = w->findChild<QWidget*>(name);
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(w->rect().contains(item->geometry()));
            // The size hint is the room the widget asks for its own text, so anything smaller
            // could cut the caption.
            EXPECT_GE(item->width(), item->sizeHint().width());
            EXPECT_GE(item->height(), item->sizeHint().height());
        }
        QMenuBar* menu = w->findChild<QMenuBar*>();
        ASSERT_NE(menu, nullptr);
        EXPECT_GE(menu->height(), menu->sizeHint().height());
        EXPECT_GE(menu->width(), menu->sizeHint().width());
        EXPECT_LE(menu->geometry().bottom(), w->findChild<QWidget*>("2000")->y());
        w->close();
        QApplication::processEvents();
    }
    // The font is shared, so the last size tried must not carry over into other tests.
    MakeSharedFonts();
}

TEST_F(BasicDebuggerWindowTest, NotInFullScreen)
{
    // With this draw size the request is refused and the window pointer stays null; the option is
    // put back afterwards because it is global too.
    opt_DrawSize = 5;
    OpenBasicDebuggerWindow(nullptr);
    EXPECT_EQ(g_basicDebuggerWindow, nullptr);
    opt_DrawSize = 1;
}

}  // namespace
