// Under a real X server with a real window manager (xvfb-run and twm, started here): every
// window and dialog the debugger opens, and those its Breakpoints list opens, shows its controls
// on the screen. The pixels are read back from the X server, as a screenshot reads them: a
// window whose inside was never painted shows no background and no text there.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "base/commands.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger_state.h"
#include "debugger/ui/breakpoints_window.h"
#include "debugger/ui/debugger_dialog.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/questions.h"
#include "machine/memory.h"
#include "support/program_under_test.h"
#include "support/window_manager.h"

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new TestWindowManager);

enum MenuId {
    kDisassembleToFile = 1009, kBreakpoints = 1012, kSystemVariables = 1017, kSpecifiedTState = 1039,
    kEditRegisters = 1044, kEditMemory = 1010, kFind = 1046, kCopyMemory = 1047, kFillMemory = 1048,
    kPushValue = 1014, kPopValue = 1015, kAlterSp = 1013,
};

QWidget* Shown(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The window's inside as the X server holds it: painted means the dialog's background covers a
// good part of it and text or frames stand on it.
std::string Painting(QWidget* w)
{
    const QImage shot = w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    if (shot.isNull())
        return "nothing could be read back";
    const QRgb background = w->palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    long plain = 0, ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
            plain += p == background;
            ink += qGray(p) < 110 && p != 0;
        }
    const long all = static_cast<long>(shot.width()) * shot.height();
    long black = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            black += (shot.pixel(x, y) & 0xFFFFFF) == 0;
    if (black * 2 > all)
        return std::to_string(black) + " of " + std::to_string(all) + " pixels are black: its inside was not drawn";
    if (plain * 20 < all)
        return "only " + std::to_string(plain) + " of " + std::to_string(all) +
               " pixels show the window's background: its inside was not drawn";
    if (ink < 20)
        return "no text or frame drawn (" + std::to_string(ink) + " dark pixels)";
    return "";
}

class DebuggerDialogsPainted : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestWindowManager::Running())
            GTEST_SKIP() << "twm is not installed: the window manager these tests need";
        program.Start("pelloran_dbg_twm_");
        ASSERT_NE(program.window, nullptr);
        g_uiQuestions.showBox = nullptr;  // the real message boxes
        TestWindowManager::Settle(program.window);
        ClearBreakpoints();
        g_breakpointsArmed = 0;
        g_ramTop = 0x7FFF;
        opt_snd_sound = 0;
    }
    void TearDown() override
    {
        ClearBreakpoints();
        g_breakpointsArmed = 0;
        program.Close();
    }

    /// Opens a window with `open` (which returns at once for a modeless one, and when the
    /// window closes for a modal one); once it is framed and settled its pixels are judged, then
    /// `finish` ends it (by default it is closed). Bounded: a window that never shows fails.
    void ExpectPainted(const QString& title, const std::function<void()>& open,
                       std::function<void(QWidget*)> finish = nullptr)
    {
        SCOPED_TRACE(title.toStdString());
        std::fprintf(stderr, "[ painting ] %s\n", title.toUtf8().constData());
        bool seen = false, done = false;
        QWidget* const opener = QApplication::activeModalWidget();
        QElapsedTimer clock;
        clock.start();
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            QWidget* w = Shown(title);
            if (!w) {
                if (clock.elapsed() > 10000) {
                    // Whatever came up instead is ended, so that a modal one returns.
                    poll->stop();
                    done = true;
                    if (QWidget* other = QApplication::activeModalWidget(); other && other != opener)
                        End(other);
                }
                return;
            }
            poll->stop();
            seen = true;
            TestWindowManager::Settle(w);
            Wait(300);
            const std::string verdict = Painting(w);
            EXPECT_EQ(verdict, "") << title.toStdString() << " (" << w->width() << "x" << w->height() << ")";
            if (finish)
                finish(w);
            else
                End(w);
            done = true;
        });
        poll->start();
        open();
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < 15000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        delete poll;
        EXPECT_TRUE(seen) << "no window titled " << title.toStdString() << " came up";
    }

    /// Closes a window as its close box would; a box that only its OK ends is ended as OK.
    static void End(QWidget* w)
    {
        w->close();
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }

    ProgramUnderTest program;
};

TEST_F(DebuggerDialogsPainted, EveryDialogTheDebuggerOpensDrawsItsControls)
{
    AddBreakpoint("#4000", "HL=#1234", 0);
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<DebuggerDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        ran = true;
        TestWindowManager::Settle(d);
        EXPECT_EQ(Painting(d), "") << "the debugger itself";

        // The Breakpoints list, and the Add and Update dialogs it opens.
        QPointer<QWidget> list;
        ExpectPainted("Breakpoints", [&] { d->Command(kBreakpoints); }, [&](QWidget* w) { list = w; });
        ASSERT_NE(list, nullptr);
        ExpectPainted("Add New Breakpoint", [&] { list->findChild<QPushButton*>("1140")->click(); });
        auto* rows = list->findChild<QTreeWidget*>("248");
        ASSERT_NE(rows, nullptr);
        ASSERT_GT(rows->topLevelItemCount(), 0);
        rows->setCurrentItem(rows->topLevelItem(0));
        ExpectPainted("Update Breakpoint", [&] { list->findChild<QPushButton*>("1142")->click(); });
        // A refused address: the box shown as the Add dialog closes.
        ExpectPainted("Add New Breakpoint", [&] { list->findChild<QPushButton*>("1140")->click(); },
                      [&](QWidget* add) {
                          add->findChild<QLineEdit*>("1143")->setText("zz");
                          ExpectPainted("Pelloran Sound", [&] { static_cast<QDialog*>(add)->accept(); });
                      });
        list->close();

        const struct {
            const char* title;
            int command;
        } dialogs[] = {
            {"Disassemble To File", kDisassembleToFile}, {"Run Until T_STATE", kSpecifiedTState},
            {"Edit Z80 Registers", kEditRegisters},       {"Find", kFind},
            {"Copy Memory", kCopyMemory},                 {"Fill Memory", kFillMemory},
            {"Push onto Stack", kPushValue},              {"POP Off Stack", kPopValue},
            {"Alter Stack Pointer", kAlterSp},            {"System Variables", kSystemVariables},
            {"Edit Memory", kEditMemory},
        };
        for (const auto& c : dialogs)
            ExpectPainted(c.title, [&] { d->Command(c.command); });

        // The box of a search that finds nothing, over the Find dialog.
        ExpectPainted("Find", [&] { d->Command(kFind); }, [&](QWidget* find) {
            find->findChild<QLineEdit*>("1180")->setText("QZQZQZQZQZ");
            find->findChild<QRadioButton*>("1183")->setChecked(true);
            ExpectPainted("Pelloran Debug", [&] { find->findChild<QPushButton*>("1185")->click(); });
            static_cast<QDialog*>(find)->reject();
        });
        d->CloseDebugger();
    });
    program.window->Command(CMD_DEBUGGER);
    EXPECT_TRUE(ran);
}

}  // namespace
