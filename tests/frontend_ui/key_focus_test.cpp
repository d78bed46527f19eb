// A key held in the main window while something else takes the keyboard: its release goes to
// that other window, so the main window lets go of it itself, and typing goes on afterwards.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/message_table.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/breakpoints.h"
#include "debugger/ui/debugger_dialog.h"
#include "frontend/ui/boxes.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "support/program_under_test.h"

namespace fs = std::filesystem;

namespace {

// Copies the eight matrix bytes into a vector, so that one EXPECT_EQ compares the whole keyboard
// and a failure prints every column.
std::vector<uint8_t> Matrix() { return std::vector<uint8_t>(g_keyboardMatrix, g_keyboardMatrix + 8); }

// Builds the matrix expected with at most one key down. A held key is a 0 bit, so an idle matrix
// is eight 0xFF bytes; MatrixWith(6, 5) clears bit 5 of byte 6 and leaves 0xDF there. A negative
// column means no key, and the bit is then ignored.
std::vector<uint8_t> MatrixWith(int column, int bit)
{
    std::vector<uint8_t> m(8, 0xFF);
    if (column >= 0)
        m[column] &= static_cast<uint8_t>(~(1u << bit));
    return m;
}

// Hands the event straight to `to`, whichever widget has the focus. sendEvent returns after the
// event is handled, so the matrix can be checked on the next line and the event can live on the
// stack.
void SendKey(QWidget* to, QEvent::Type type, Qt::Key key, quint32 scanCode, const char* text)
{
    QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0, text);
    QApplication::sendEvent(to, &event);
}

/// Runs `body` on the modal widget once it is up.
void WhenModal(std::function<void(QWidget*)> body)
{
    // A modal dialog keeps its caller waiting, so this must be called before the dialog is opened.
    // The zero-interval timer then fires inside the dialog's own event loop and polls until a
    // modal widget exists.
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, body] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped before `body` runs, since `body` may process events and would otherwise be
        // entered again. Deletion is deferred because this is the timer's own slot.
        timer->stop();
        timer->deleteLater();
        body(modal);
    });
    timer->start();
}

class KeyboardTakenAway : public ::testing::Test {
protected:
    void SetUp() override
    {
        program.Start("pelloran_keys_ui_");
        window = program.window;
        ASSERT_NE(window, nullptr);
        g_uiQuestions.showBox = nullptr;   // boxes are real from here on
        // A loop in the system ROM for a breakpoint to stop: 0000 NOP, 0001 JR 0000.
        std::memset(g_systemRom, 0, kSystemRomBytes);
        // 18 FD is JR -3, counted from the following instruction: 0003 - 3 = 0000. The CPU
        // therefore passes 0001 on every round.
        g_systemRom[1] = 0x18;
        g_systemRom[2] = 0xFD;
        // Maps the patched ROM at the bottom of memory, where PC starts.
        g_memPages[0] = g_systemRom;
        g_z80Regs.PC = 0;
        g_turboMode = 1;
        g_paused = 0;
        opt_snd_sound = 0;
        opt_focus_on = 0;
        opt_pc_keyb = 0;
        ClearBreakpoints();
        g_breakpointsArmed = 0;
        g_breakOpensRegisterWindow = 0;
        ReleaseAllKeys();
        ForgetPcKeys();
    }
    void TearDown() override
    {
        // Breakpoints are global, so they are removed here too, in case a test ended before doing
        // it.
        ClearBreakpoints();
        g_breakpointsArmed = 0;
        program.Close();
    }

    ProgramUnderTest program;
    MainWindow* window = nullptr;
};

// Each case goes through the same steps: press A in the main window, let something else take the
// keyboard and receive A's release, then check that the matrix is empty and that B and A still
// type normally.
TEST_F(KeyboardTakenAway, HeldKeyIsLetGoAndTypingGoesOn)
{
    struct Case {
        const char* name;
        // Takes the keyboard away from the main window; `release` lets go of the key in the
        // window that has it then.
        std::function<void(MainWindow*, const std::function<void(QWidget*)>& release)> takeAway;
    };
    const Case cases[] = {
        {"the debugger opened by a breakpoint",
         [](MainWindow*, const std::function<void(QWidget*)>& release) {
             // An ASSERT inside these lambdas leaves only the lambda; the checks after takeAway
             // still run.
             ASSERT_EQ(AddBreakpoint("#0001", "", 0), 0);
             bool opened = false;
             WhenModal([&](QWidget* modal) {
                 auto* debugger = dynamic_cast<DebuggerDialog*>(modal);
                 ASSERT_NE(debugger, nullptr);
                 opened = true;
                 release(debugger);
                 // The breakpoint goes before the debugger closes, because the loop would reach
                 // 0001 again at once and reopen it.
                 ClearBreakpoints();
                 g_breakpointsArmed = 0;
                 debugger->CloseDebugger();
             });
             // Bounded, so a breakpoint that never opens the debugger fails the EXPECT below
             // instead of hanging.
             for (int i = 0; i < 5 && !opened; ++i)
                 RunLoopTurn();
             EXPECT_TRUE(opened);
         }},
        {"a modal box",
         [](MainWindow*, const std::function<void(QWidget*)>& release) {
             // Queued ahead of ShowErrorBox, as the click on OK is what ends the box.
             WhenModal([&](QWidget* modal) {
                 auto* box = dynamic_cast<ErrorBoxDialog*>(modal);
                 ASSERT_NE(box, nullptr);
                 release(box);
                 box->okButton()->click();
             });
             ShowErrorBox(0, 0x3F);
         }},
        {"an open menu",
         [](MainWindow* w, const std::function<void(QWidget*)>& release) {
             QMenu* menu = w->menuBar()->actions().front()->menu();
             // popup() returns at once, unlike a modal box, so the release can be sent from here
             // without WhenModal.
             menu->popup(w->mapToGlobal(QPoint(10, 10)));
             QApplication::processEvents();
             release(menu);
             menu->close();
             QApplication::processEvents();
         }},
        {"another window",
         [](MainWindow* w, const std::function<void(QWidget*)>& release) {
             // The main window has to be active first, or showing the other one would take no
             // activation away from it.
             w->activateWindow();
             for (int i = 0; i < 50 && !w->isActiveWindow(); ++i)
                 QApplication::processEvents();
             const bool wasActive = w->isActiveWindow();
             QWidget other;
             other.show();
             other.activateWindow();
             for (int i = 0; i < 50 && QApplication::activeWindow() != &other; ++i)
                 QApplication::processEvents();
             if (!wasActive || QApplication::activeWindow() != &other) {
                 // This platform does not move the activation: tell the window as one would.
                 QEvent deactivate(QEvent::ActivationChange);
                 QApplication::sendEvent(w, &deactivate);
             }
             release(&other);
             other.hide();
             w->activateWindow();
             for (int i = 0; i < 50 && !w->isActiveWindow(); ++i)
                 QApplication::processEvents();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys and PC are put back, so that no case depends on how the one before it ended.
        ReleaseAllKeys();
        ForgetPcKeys();
        g_z80Regs.PC = 0;
        SendKey(window, QEvent::KeyPress, Qt::Key_A, 30, "a");
        ASSERT_EQ(Matrix(), MatrixWith(6, 5));
        // The key stays down for kTapDownFrames turns before it is let go, because the matrix is
        // expected to be empty straight after the release, with no further turn in between.
        for (int i = 0; i < kTapDownFrames; ++i)
            RunLoopTurn();
        c.takeAway(window, [](QWidget* elsewhere) { SendKey(elsewhere, QEvent::KeyRelease, Qt::Key_A, 30, "a"); });
        EXPECT_EQ(Matrix(), MatrixWith(-1, 0)) << "A is let go";
        // The record of held PC keys is separate from the matrix and has to forget A as well.
        EXPECT_FALSE(IsPcKeyDown('A'));

        // Typing goes on: B alone goes down and comes up again.
        SendKey(window, QEvent::KeyPress, Qt::Key_B, 48, "b");
        // The whole matrix is compared, so an A still held would show up as a second cleared bit,
        // in byte 6 beside B's in byte 3.
        EXPECT_EQ(Matrix(), MatrixWith(3, 5));
        for (int i = 0; i < kTapDownFrames; ++i)
            RunLoopTurn();
        SendKey(window, QEvent::KeyRelease, Qt::Key_B, 48, "b");
        EXPECT_EQ(Matrix(), MatrixWith(-1, 0));
        // A comes up with its own key again, not as a key still held.
        SendKey(window, QEvent::KeyPress, Qt::Key_A, 30, "a");
        EXPECT_EQ(Matrix(), MatrixWith(6, 5));
        for (int i = 0; i < kTapDownFrames; ++i)
            RunLoopTurn();
        SendKey(window, QEvent::KeyRelease, Qt::Key_A, 30, "a");
        EXPECT_EQ(Matrix(), MatrixWith(-1, 0));
    }
}

}  // namespace
