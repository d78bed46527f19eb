// The debugger's windows offscreen: opened by the main window's keys while the machine runs,
// stepped by their keys, closed with the machine exactly as it was.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "base/commands.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/breakpoints.h"
#include "debugger/code_views.h"
#include "debugger/debugger_state.h"
#include "debugger/disasm_file.h"
#include "debugger/disassembler.h"
#include "debugger/run_control.h"
#include "debugger/ui/breakpoint_edit_dialog.h"
#include "debugger/ui/breakpoints_window.h"
#include "debugger/ui/debugger_dialog.h"
#include "debugger/ui/debugger_pane.h"
#include "debugger/ui/disasm_file_dialog.h"
#include "debugger/ui/edit_registers_dialog.h"
#include "debugger/ui/run_driver.h"
#include "debugger/ui/stack_dialogs.h"
#include "debugger/ui/view_disassembly_window.h"
#include "debugger/ui/view_registers_dialog.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/cartridge.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/ports.h"
#include "support/program_under_test.h"

namespace fs = std::filesystem;

namespace {

class DebuggerWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        program.Start("pelloran_dbg_ui_",
                      [this](const std::string& t, const std::string& x) { boxes.push_back(t + "|" + x); });
        window = program.window;
        ASSERT_NE(window, nullptr);
        boxes.clear();
        // A test program in the system ROM: a loop that calls a routine writing memory.
        const uint8_t program[] = {
            0x31, 0x00, 0x40,  // 0000 LD   SP,#4000
            0xCD, 0x10, 0x00,  // 0003 CALL #0010
            0x18, 0xFB,        // 0006 JR   #0003
        };
        const uint8_t routine[] = {
            0x21, 0x00, 0x30,  // 0010 LD   HL,#3000
            0x34,              // 0013 INC  (HL)
            0xC9,              // 0014 RET
        };
        std::memset(g_systemRom, 0, kSystemRomBytes);
        std::memcpy(g_systemRom, program, sizeof program);
        std::memcpy(g_systemRom + 0x10, routine, sizeof routine);
        g_memPages[0] = g_systemRom;
        g_ramTop = 0x7FFF;
        g_z80Regs.PC = 0;
        g_turboMode = 1;
        opt_snd_sound = 0;
        ClearBreakpoints();
        g_breakpointsArmed = 0;
        g_breakOpensRegisterWindow = 0;
    }
    void TearDown() override
    {
        ClearBreakpoints();
        g_breakpointsArmed = 0;
        program.Close();
    }

    /// Runs `body` on the modal window once it is up, then lets exec() return.
    template <typename T>
    static void WhenModal(std::function<void(T*)> body)
    {
        // Polls on each pass of the event loop until the active modal window is a T. With no modal
        // window, or one of another type, the cast gives null and the timer tries again.
        auto* timer = new QTimer;
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [timer, body] {
            T* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the body runs, because the body may spin an event loop that would
            // fire it again. deleteLater is used since the timer is still emitting its signal.
            timer->stop();
            timer->deleteLater();
            body(dialog);
        });
        timer->start();
    }
    static void Key(QWidget* w, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    static const DebuggerPane::Item* PcLine(DebuggerPane* pane)
    {
        // The result points at one of the pane's items, so tests fetch it again after a step; it
        // is null when no row is highlighted.
        for (const DebuggerPane::Item& item : pane->Items())
            if (item.highlighted)
                return &item;
        return nullptr;
    }

    ProgramUnderTest program;
    MainWindow* window = nullptr;
    std::vector<std::string> boxes;
};

TEST_F(DebuggerWindows, OpenByKeyStepAndCloseRestoresTheMachine)
{
    // Lets the machine run a little first, so the debugger opens on a program in progress and not
    // on a fresh reset.
    for (int i = 0; i < 5; ++i)
        RunLoopTurn();
    opt_snd_sound = 1;
    opt_aquariusMX = 0;
    g_cartridgeLoaded = 1;  // the views then cover the whole space, the bus does not change
    const uint32_t ramTop = g_ramTop;
    // Declared outside the lambda because the comparison comes after trigger() has returned.
    Z80Registers before{};
    std::vector<uint8_t> memory;
    bool ran = false;
    WhenModal<DebuggerDialog>([&](DebuggerDialog* d) {
        ran = true;
        before = g_z80Regs;
        memory.assign(g_memoryImage, g_memoryImage + 0x10000);
        EXPECT_EQ(g_debuggerWindowOpen, 1u);
        // The debugger silences the sound while it is open; the value 1 set above must come back
        // after the close.
        EXPECT_EQ(opt_snd_sound, 0u);
        EXPECT_EQ(g_ramTop, ramTop);
        // The views have their own limit: it reaches 0xFFFF with a cartridge loaded while g_ramTop
        // keeps its value.
        EXPECT_EQ(ViewRamTop(), 0xFFFFu);
        const DebuggerPane::Item* pc = PcLine(d->DisassemblyPane());
        ASSERT_NE(pc, nullptr);
        EXPECT_EQ(pc->row, 0);  // the view starts at PC
        EXPECT_EQ(pc->text.left(4).toUInt(nullptr, 16), g_z80Regs.PC);
        // Steps by keys; the PC line follows.
        for (int key : {Qt::Key_F9, Qt::Key_F11, Qt::Key_F9}) {
            // Comparing with the old PC works because no instruction of the test program jumps to
            // itself.
            const uint16_t old = g_z80Regs.PC;
            Key(d, key);
            EXPECT_NE(g_z80Regs.PC, old);
            pc = PcLine(d->DisassemblyPane());
            ASSERT_NE(pc, nullptr);
            EXPECT_EQ(pc->row, 0);
            EXPECT_EQ(pc->text.left(4).toUInt(nullptr, 16), g_z80Regs.PC);
        }
        // Put back what the steps changed, so the close can be compared with the opening.
        g_z80Regs = before;
        std::memcpy(g_memoryImage, memory.data(), memory.size());
        // Closes the debugger; without it trigger() below would stay in the modal loop.
        Key(d, Qt::Key_F3);
    });
    QAction* f5 = window->findChild<QAction*>("120");
    ASSERT_NE(f5, nullptr);
    f5->trigger();
    EXPECT_TRUE(ran);
    EXPECT_EQ(g_debuggerWindowOpen, 0u);
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_EQ(g_ramTop, ramTop);
    EXPECT_EQ(g_paused, 0u);
    // Registers and all 64 KB are compared with the copies taken at opening, so a byte changed by
    // opening, drawing or closing shows up here.
    EXPECT_EQ(std::memcmp(&before, &g_z80Regs, sizeof before), 0);
    EXPECT_EQ(std::memcmp(memory.data(), g_memoryImage, memory.size()), 0);
    g_cartridgeLoaded = 0;
    opt_snd_sound = 0;
    for (int i = 0; i < 3; ++i)
        RunLoopTurn();  // the machine runs on
}

// A modal loop ended from outside (the quit on a signal ends them) still closes the session,
// so the sound setting written at the quit is the user's.
TEST_F(DebuggerWindows, ForcedEndClosesTheSession)
{
    opt_snd_sound = 1;
    // done() ends the loop without going through CloseDebugger, so RunDebuggerWindow itself has to
    // restore the sound and clear the open flag.
    WhenModal<DebuggerDialog>([](DebuggerDialog* d) { d->done(QDialog::Rejected); });
    RunDebuggerWindow();
    EXPECT_EQ(g_debuggerWindowOpen, 0u);
    EXPECT_EQ(opt_snd_sound, 1u);
    WhenModal<ViewRegistersDialog>([](ViewRegistersDialog* v) { v->done(QDialog::Rejected); });
    RunViewRegistersWindow();
    EXPECT_EQ(g_viewRegistersOpen, 0u);
    opt_snd_sound = 0;
}

TEST_F(DebuggerWindows, StepOverRunsTheCallAndEscStopsARun)
{
    // Shown without exec(), so keys can be sent straight from the test and nothing blocks.
    DebuggerDialog d;
    d.show();
    Key(&d, Qt::Key_F9);  // LD SP
    ASSERT_EQ(g_z80Regs.PC, 0x0003);
    Key(&d, Qt::Key_F11);  // the CALL runs
    // The CALL at 0003 is three bytes long, so stepping over it ends at 0006. The 1 at 0x3000
    // below proves that the routine ran once and was not skipped.
    EXPECT_EQ(g_z80Regs.PC, 0x0006);
    EXPECT_EQ(g_memoryImage[0x3000], 1);
    // F12 with no breakpoint runs on until Esc.
    Key(&d, Qt::Key_F12);
    EXPECT_TRUE(d.Driver()->Running());
    // The driver is ticked by hand instead of by the event loop, so the run advances just as far
    // as the test asks.
    for (int i = 0; i < 3; ++i)
        d.Driver()->Tick();
    EXPECT_TRUE(d.Driver()->Running());
    Key(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.Driver()->Running());
    EXPECT_TRUE(d.isVisible());  // Esc stops; it does not close
    d.CloseDebugger();
}

TEST_F(DebuggerWindows, RunToBreakpointStopsThere)
{
    // 0x0013 is the INC (HL) in the routine, so the run has to pass LD SP, CALL and LD HL before
    // it stops.
    ASSERT_EQ(AddBreakpoint("#0013", "", 0), 0);
    DebuggerDialog d;
    d.show();
    Key(&d, Qt::Key_F12);
    // The limit turns a missed breakpoint into a failed expectation instead of an endless loop.
    for (int i = 0; i < 100 && d.Driver()->Running(); ++i)
        d.Driver()->Tick();
    EXPECT_FALSE(d.Driver()->Running());
    EXPECT_EQ(g_z80Regs.PC, 0x0013);
    EXPECT_EQ(g_breakpointsArmed, 1u);
    EXPECT_EQ(PcLine(d.DisassemblyPane())->row, 0);
    d.CloseDebugger();
}

TEST_F(DebuggerWindows, BreakpointHitWhileRunningOpensTheDebugger)
{
    ASSERT_EQ(AddBreakpoint("#0010", "", 0), 0);
    int opened = 0;
    WhenModal<DebuggerDialog>([&](DebuggerDialog* d) {
        ++opened;
        EXPECT_EQ(g_z80Regs.PC, 0x0010);
        DeleteBreakpoint(0);  // the loop comes back here at once
        d->CloseDebugger();
    });
    // Reaches the breakpoint through the normal main loop and blocks in the debugger until the
    // body above closes it.
    RunLoopTurn();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(g_debuggerWindowOpen, 0u);
    ClearBreakpoints();
    g_breakpointsArmed = 0;
}

// A quit signal at a break ends the debugger; the breakpoint, hit again and again in the rest of
// the frame, does not open it anew while the quit waits for the loop.
TEST_F(DebuggerWindows, ASignalAtABreakEndsTheDebuggerForGood)
{
    InstallQuitSignalHandlers();
    opt_exit_msg = 0;
    ASSERT_EQ(AddBreakpoint("#0010", "", 0), 0);
    int opened = 0;
    QPointer<QWidget> seen;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<DebuggerDialog*>(QApplication::activeModalWidget());
        if (!d || d == seen)
            return;
        seen = d;
        if (++opened == 1)
            std::raise(SIGTERM);   // the quit's watch is to end this one
        else
            d->done(QDialog::Rejected);   // opened again: counted, and let go at once
    });
    watch.start();
    RunLoopTurn();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(g_debuggerWindowOpen, 0u);
    RunLoopTurn();
    EXPECT_TRUE(g_quitPosted);
}

TEST_F(DebuggerWindows, BreakpointsWindowAddDeleteUpdate)
{
    BreakpointsWindow list(nullptr);
    list.show();
    WhenModal<BreakpointEditDialog>([](BreakpointEditDialog* e) {
        e->findChild<QLineEdit*>("1143")->setText("#0100");
        // Typed with spaces and in lower case; the list shows it as A=5, so the condition is
        // normalised on the way in.
        e->findChild<QLineEdit*>("1144")->setText("a = 5");
        e->accept();
    });
    list.Add();
    ASSERT_EQ(g_breakpointCount, 1u);
    ASSERT_EQ(list.List()->topLevelItemCount(), 1);
    EXPECT_EQ(list.List()->topLevelItem(0)->text(0).toStdString(), "#0100");
    EXPECT_EQ(list.List()->topLevelItem(0)->text(1).toStdString(), "A=5");
    EXPECT_EQ(list.List()->topLevelItem(0)->text(2).toStdString(), "YES");
    WhenModal<BreakpointEditDialog>([](BreakpointEditDialog* e) {
        // Not a number, so the entry is refused with a box and the count stays at 1.
        e->findChild<QLineEdit*>("1143")->setText("zz");
        e->accept();
    });
    list.Add();
    EXPECT_EQ(g_breakpointCount, 1u);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("5C - Debugger: Not a number or number out of range"), std::string::npos);

    list.List()->clearSelection();
    // clearSelection leaves the current item in place, so that has to be cleared as well before
    // Delete and Update see nothing chosen.
    list.List()->setCurrentIndex(QModelIndex());
    list.Delete();  // no selection: nothing
    list.Update();
    EXPECT_EQ(g_breakpointCount, 1u);

    list.List()->setCurrentItem(list.List()->topLevelItem(0));
    WhenModal<BreakpointEditDialog>([](BreakpointEditDialog* e) {
        EXPECT_EQ(e->findChild<QLineEdit*>("1143")->text().toStdString(), "#0100");
        e->findChild<QComboBox*>("1145")->setCurrentIndex(1);
        e->accept();
    });
    list.Update();
    // Note the sense of the field: 1 goes with NO in the list, and it is the combo box's second
    // entry.
    EXPECT_EQ(g_breakpoints[0].active, 1);
    EXPECT_EQ(list.List()->topLevelItem(0)->text(2).toStdString(), "NO");
    // Chosen again so that Delete has an item even if Update rebuilt the list.
    list.List()->setCurrentItem(list.List()->topLevelItem(0));
    list.Delete();
    EXPECT_EQ(g_breakpointCount, 0u);
    list.close();
}

TEST_F(DebuggerWindows, ViewRegistersRedecodesOnlyWhenPcChanges)
{
    // FE is -2, counted from 0x22, the address after the JR, which gives 0x20. A step therefore
    // runs an instruction and leaves PC unchanged.
    g_systemRom[0x20] = 0x18;  // JR to itself
    g_systemRom[0x21] = 0xFE;
    g_z80Regs.PC = 0x20;
    // One past the 16-bit range, so no PC can match it and the first display has to decode.
    g_statusLinePc = 0x10000;
    ViewRegistersDialog v;
    v.show();
    EXPECT_EQ(g_viewRegistersOpen, 1u);
    EXPECT_EQ(v.StatusLine()->text().toStdString(), "0020  18FE     JR    #0020 ");
    // Later checks compare with this count, so it does not matter how many decodes the opening
    // took.
    const int decodes = v.Decodes();
    Key(&v, Qt::Key_F9);
    EXPECT_EQ(g_z80Regs.PC, 0x20);
    v.ShowCurrentInstruction();
    EXPECT_EQ(v.Decodes(), decodes);
    g_z80Regs.PC = 0;
    v.ShowCurrentInstruction();
    EXPECT_EQ(v.Decodes(), decodes + 1);
    v.close();
    EXPECT_EQ(g_viewRegistersOpen, 0u);
    EXPECT_EQ(g_paused, 0u);
}

TEST_F(DebuggerWindows, EditRegistersAndStackDialogs)
{
    g_z80Regs.SP = 0x8000;
    g_z80Regs.HL.w = 0x1234;
    {
        EditRegistersDialog e(nullptr);
        EXPECT_EQ(g_editRegistersOpen, 1u);
        // Register fields take hex digits without a prefix: "4000" becomes 0x4000. The stack
        // pointer dialog below is given "#7F00".
        e.findChild<QLineEdit*>("1400")->setText("4000");
        e.findChild<QCheckBox*>("1415")->setChecked(false);  // Z
        e.accept();
        EXPECT_EQ(g_z80Regs.PC, 0x4000);
        // Bit 6 of F is the Z flag, which the unticked box must have cleared.
        EXPECT_EQ(g_z80Regs.AF.b.l & 0x40, 0);
        EXPECT_EQ(g_editRegistersOpen, 0u);
    }
    {
        PushValueDialog push(nullptr);
        push.Combo()->setCurrentIndex(3);  // HL
        push.accept();
        // The push takes SP from 0x8000 to 0x7FFE and stores 0x1234 low byte first, leaving 0x12
        // at 0x7FFF. The pop below depends on this word.
        EXPECT_EQ(g_z80Regs.SP, 0x7FFE);
        EXPECT_EQ(g_memoryImage[0x7FFF], 0x12);
    }
    {
        PopValueDialog pop(nullptr);
        pop.Combo()->setCurrentIndex(2);  // DE
        pop.accept();
        // The word pushed from HL arrives in DE, and SP is back at 0x8000.
        EXPECT_EQ(g_z80Regs.DE.w, 0x1234);
        EXPECT_EQ(g_z80Regs.SP, 0x8000);
    }
    {
        AlterStackPointerDialog sp(nullptr);
        sp.findChild<QLineEdit*>("1018")->setText("#7F00");
        sp.accept();
        EXPECT_EQ(g_z80Regs.SP, 0x7F00);
    }
}

TEST_F(DebuggerWindows, DisassembleToFileDialog)
{
    const std::string path = (program.config / "out.txt").string();
    g_uiQuestions.askSaveFile = [&](const std::string&, const std::string&) { return path; };
    DisasmFileDialog d(nullptr);
    d.findChild<QLineEdit*>("353")->setText("#0000");
    d.findChild<QLineEdit*>("354")->setText("#0006");
    d.findChild<QCheckBox*>("601")->click();
    d.accept();
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "0000  310040   LD    SP,#4000");
    EXPECT_EQ(g_labelRomFile, 1u);
    g_labelRomFile = 0;

    g_uiQuestions.askSaveFile = [](const std::string&, const std::string&) { return std::string("/nonexistent-dir/x"); };
    DisasmFileDialog bad(nullptr);
    bad.findChild<QLineEdit*>("353")->setText("0");
    bad.findChild<QLineEdit*>("354")->setText("1");
    bad.accept();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("cannot create"), std::string::npos);
}

// While the debugger is open the main window's picture shows the screen as memory holds it:
// a byte poked into the colour RAM shows after the repaint pass, and after each step or run.
TEST_F(DebuggerWindows, PictureShowsScreenChangesWhileTheDebuggerIsOpen)
{
    for (int i = 0; i < 3; ++i)
        RunLoopTurn();
    g_turboMode = 0;  // every present shows (unpaced, the picture keeps to the desktop's rate)
    bool ran = false;
    WhenModal<DebuggerDialog>([&](DebuggerDialog* d) {
        ran = true;
        const QImage* picture = window->Presenter().Image();
        ASSERT_TRUE(picture && !picture->isNull());
        struct Case {
            const char* how;
            uint16_t address;  // a colour cell far below the beam's place
            int key;           // 0: the repaint pass alone
        };
        const Case cases[] = {
            {"the repaint pass", 0x3400 + 40 * 20 + 5, 0},
            {"a single step", 0x3400 + 40 * 21 + 6, Qt::Key_F9},
            {"a step over", 0x3400 + 40 * 22 + 7, Qt::Key_F11},
            {"a run to the end of the frame", 0x3400 + 40 * 2 + 8, Qt::Key_F8},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.how);
            const QImage before = picture->copy();
            g_memoryImage[c.address] ^= 0x77;  // new ink and paper
            if (c.key)
                Key(d, c.key);
            for (int i = 0; i < 100 && d->Driver()->Running(); ++i)
                d->Driver()->Tick();
            d->RepaintPanes();
            EXPECT_NE(picture->copy(), before);
        }
        d->CloseDebugger();
    });
    window->findChild<QAction*>("120")->trigger();
    EXPECT_TRUE(ran);
}

// The PC Logging mark says what the logging does: the debugger switches logging off, the mark
// follows, and the next click switches it on again, asking for the file.
TEST_F(DebuggerWindows, PcLoggingMarkAgreesWithTheLoggingState)
{
    const std::string path = (program.config / "trace.txt").string();
    int asked = 0;
    g_uiQuestions.askSaveFile = [&](const std::string&, const std::string&) {
        ++asked;
        return path;
    };
    QAction* logging = window->findChild<QAction*>("123");
    ASSERT_NE(logging, nullptr);
    logging->trigger();
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(g_pcLogEnabled, 1u);
    EXPECT_TRUE(logging->isChecked());
    bool ran = false;
    WhenModal<DebuggerDialog>([&](DebuggerDialog* d) {
        ran = true;
        EXPECT_EQ(g_pcLogEnabled, 0u);
        EXPECT_FALSE(logging->isChecked());
        d->CloseDebugger();
    });
    window->findChild<QAction*>("120")->trigger();
    EXPECT_TRUE(ran);
    EXPECT_EQ(g_pcLogEnabled, 0u);
    EXPECT_FALSE(logging->isChecked());
    logging->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(g_pcLogEnabled, 1u);
    EXPECT_TRUE(logging->isChecked());
    logging->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(g_pcLogEnabled, 0u);
    EXPECT_FALSE(logging->isChecked());
}

// After PUSH, POP and Alter Stack Pointer the Stack tab starts at the new SP.
TEST_F(DebuggerWindows, StackTabFollowsTheStackPointer)
{
    g_z80Regs.SP = 0x7F00;
    g_z80Regs.HL.w = 0x1234;
    DebuggerDialog d;
    d.show();
    auto newest = [&d]() -> QDialog* {
        QDialog* last = nullptr;
        for (QObject* child : d.children())
            if (dynamic_cast<PushValueDialog*>(child) || dynamic_cast<PopValueDialog*>(child))
                last = static_cast<QDialog*>(child);
        return last;
    };
    struct Case {
        const char* how;
        int command;
        int registerIndex;
        const char* firstRow;
    };
    const Case cases[] = {
        {"PUSH HL", 1014, 3, "7EFE:       1234"},
        {"PUSH HL again", 1014, 3, "7EFC:       1234"},
        {"POP DE", 1015, 2, "7EFE:       1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        d.Command(c.command);
        QDialog* dialog = newest();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QComboBox*>()->setCurrentIndex(c.registerIndex);
        dialog->accept();
        QApplication::processEvents();
        ASSERT_FALSE(d.StackPane()->Items().empty());
        EXPECT_EQ(d.StackPane()->Items()[0].text.toStdString(), c.firstRow);
    }
    WhenModal<AlterStackPointerDialog>([](AlterStackPointerDialog* sp) {
        sp->findChild<QLineEdit*>("1018")->setText("#7000");
        sp->accept();
    });
    d.Command(1013);
    EXPECT_EQ(d.StackPane()->Items()[0].text.left(5).toStdString(), "7000:");
    d.CloseDebugger();
}

// While a Run Until opcode event is armed the disassembly's top (and View Disassembly's) follows
// PC frame after frame.
TEST_F(DebuggerWindows, DisassemblyFollowsPcWhileAnOpcodeEventRuns)
{
    DebuggerDialog d;
    d.show();
    OpenViewDisassemblyWindow(nullptr);
    ASSERT_NE(g_viewDisassemblyWindow, nullptr);
    d.Command(40126);  // Run Until HALT: the loop has none
    ASSERT_TRUE(d.Driver()->Running());
    for (int i = 0; i < 3; ++i) {
        d.Driver()->Tick();
        ASSERT_TRUE(d.Driver()->Running());
        const DebuggerPane::Item& top = d.DisassemblyPane()->Items()[0];
        EXPECT_EQ(top.text.left(4).toUInt(nullptr, 16), g_z80Regs.PC);
        EXPECT_TRUE(top.highlighted);
        EXPECT_EQ(g_viewDisasmTop, g_z80Regs.PC);
    }
    Key(&d, Qt::Key_Escape);
    EXPECT_EQ(g_runUntilOpcodeArmed, 0u);
    g_viewDisassemblyWindow->close();
    QApplication::processEvents();
    d.CloseDebugger();
}

}  // namespace
