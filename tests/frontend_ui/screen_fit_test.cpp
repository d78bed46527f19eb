// Every top-level window and dialog on the screen the run was given (the offscreen platform's
// screen file, or a virtual X server's screen with twm framing the windows when
// PELLORAN_TEST_WINDOW_MANAGER is set; QT_SCALE_FACTOR; one CTest entry per screen): each lies
// wholly on the screen, frame included, and each of its buttons and controls can be brought
// into view whole.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "assembler/editor/editor_window.h"
#include "base/commands.h"
#include "base/options.h"
#include "debugger/ui/basic_debugger_window.h"
#include "debugger/ui/breakpoint_edit_dialog.h"
#include "debugger/ui/debugger_dialog.h"
#include "debugger/ui/debugger_pane.h"
#include "frontend/ui/boxes.h"
#include "frontend/ui/window_placement.h"
#include "machine/cartridge.h"
#include "media/load_file.h"
#include "support/program_under_test.h"
#include "support/stored_zip.h"
#include "support/window_manager.h"

namespace fs = std::filesystem;

namespace {

const bool s_framed = std::getenv("PELLORAN_TEST_WINDOW_MANAGER") != nullptr;
const auto* const s_windowManager = s_framed ? ::testing::AddGlobalTestEnvironment(new TestWindowManager) : nullptr;

struct Opening {
    const char* name;
    /// Opens the window; returns once a modal one has been closed again.
    std::function<void(struct Fit&)> open;
    /// The title of the window to wait for, when the opening brings up more than one.
    const char* awaited = nullptr;
};

void PrintTo(const Opening& o, std::ostream* os) { *os << o.name; }

std::string Text(const QRect& r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

QRect GlobalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

/// What a control shows: a debugger pane shows its back buffer, the rest of it stays blank.
QRect ShownRect(const QWidget* w)
{
    if (auto* pane = dynamic_cast<const DebuggerPane*>(w))
        return pane->BufferRect().translated(w->mapToGlobal(QPoint(0, 0)));
    return GlobalRect(w);
}

bool IsToolWindow(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return w->isVisible() && (type == Qt::Window || type == Qt::Dialog);
}

void WaitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

/// Scrolls `area` as a user would drag its bars, just far enough that `r` (in the contents'
/// coordinates) shows, its top-left corner first where it cannot show whole.
void ScrollIntoView(QScrollArea* area, const QRect& r)
{
    const QSize view = area->viewport()->size();
    for (auto [bar, low, high, span] : {std::tuple{area->horizontalScrollBar(), r.left(), r.right(), view.width()},
                                        std::tuple{area->verticalScrollBar(), r.top(), r.bottom(), view.height()}}) {
        int value = bar->value();
        if (high >= value + span)
            value = high + 1 - span;
        if (low < value)
            value = low;
        bar->setValue(value);
    }
}

/// The screen is roomy when it holds every window at its own size: then none may scroll.
bool RoomyScreen(const QScreen* screen)
{
    const QSize s = screen->availableGeometry().size();
    return s.width() >= 1900 && s.height() >= 1040;
}

/// The checks on one window, as a user would try it: on the screen, frame and title bar
/// included; every button and every control (a widget with its id as its name) can be scrolled
/// into view, whole where it fits the view, and none is cut by the window or by its group.
void CheckWindow(QWidget* w)
{
    SCOPED_TRACE(w->windowTitle().toStdString());
    if (s_framed) {
        ASSERT_TRUE(TestWindowManager::Running()) << "twm, the window manager the run asks for, is not installed";
        TestWindowManager::Settle(w);
        EXPECT_TRUE(TestWindowManager::Framed(w));
    }
    QScreen* screen = w->screen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    const QRect frame = TestWindowManager::Frame(w);
    EXPECT_TRUE(available.contains(frame)) << "frame " << Text(frame) << " on " << Text(available);
    QScrollArea* area = ScreenFitScrollArea(w);
    if (RoomyScreen(screen)) {
        EXPECT_EQ(area, nullptr) << "a window that fits its screen shows its contents as they are";
    }
    QWidget* contents = area ? area->widget() : w;
    std::vector<QWidget*> controls;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(w) || c->window() != w || c == contents)
            continue;
        const QString id = c->objectName();
        const bool control = qobject_cast<QAbstractButton*>(c) ||
                             (!id.isEmpty() && !id.startsWith("qt_") && !id.startsWith("screen_fit"));
        // Widgets inside a control of their own scrolling (a list's rows) are that control's.
        bool inner = false;
        for (QWidget* p = c->parentWidget(); p && p != w; p = p->parentWidget())
            if (p != contents && qobject_cast<QAbstractScrollArea*>(p) && p != area)
                inner = true;
        if (control && !inner)
            controls.push_back(c);
    }
    for (QWidget* c : controls) {
        const std::string name = (c->objectName().isEmpty() ? c->metaObject()->className() : c->objectName()).toStdString();
        if (area) {
            // Scrolled as far as it takes to show what the control shows.
            const QRect shown = ShownRect(c).translated(-contents->mapToGlobal(QPoint(0, 0)));
            ScrollIntoView(area, shown);
            QApplication::processEvents();
        }
        const QRect r = ShownRect(c);
        // Reachable: inside the contents and not cut by any widget it sits in.
        for (QWidget* p = c->parentWidget(); p && p != w; p = p->parentWidget()) {
            if (area && (p == area->viewport() || p == area))
                continue;
            EXPECT_TRUE(GlobalRect(p).contains(r)) << name << " " << Text(r) << " is cut by its parent "
                                                   << p->metaObject()->className() << " " << Text(GlobalRect(p));
        }
        QRect view = GlobalRect(w) & available;
        if (area)
            view &= GlobalRect(area->viewport());
        if (r.width() <= view.width() && r.height() <= view.height())
            EXPECT_TRUE(view.contains(r)) << name << " " << Text(r) << " brought into view " << Text(view);
        else
            EXPECT_TRUE(area != nullptr) << name << " " << Text(r) << " larger than the window " << Text(view);
    }
}

struct Fit {
    ProgramUnderTest program;
    fs::path folder;
    std::unique_ptr<DebuggerDialog> debugger;
    std::unique_ptr<QDialog> dialog;

    void Command(uint32_t id) { program.window->Command(id); }
    void WithDebugger(int id)
    {
        debugger = std::make_unique<DebuggerDialog>();
        debugger->show();
        debugger->Command(id);
    }
    void Modal(QDialog* d)
    {
        dialog.reset(d);
        d->exec();
    }
};

/// Closes a window as its own buttons would: the boxes that ignore Esc and the close box are
/// ended by their OK button.
void CloseWindow(QWidget* w)
{
    w->close();
    if (!w->isVisible())
        return;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->objectName() == "1" || b->objectName() == "162" || b->text() == "OK") {
            b->click();
            return;
        }
}

void Click(const char* title, const char* button)
{
    QTimer::singleShot(0, [title, button] {
        QWidget* m = QApplication::activeModalWidget();
        if (m && m->windowTitle() == title)
            if (auto* b = m->findChild<QPushButton*>(button))
                b->click();
    });
}

const Opening kOpenings[] = {
    {"MainWindow", nullptr},
    {"Debugger", [](Fit& f) { f.Command(CMD_DEBUGGER); }},
    {"EditMemory", [](Fit& f) { f.Command(CMD_VIEW_MEMORY); }},
    {"ViewDisassembly", [](Fit& f) { f.Command(CMD_VIEW_DISASSEMBLY); }},
    {"ViewRegisters", [](Fit& f) { f.Command(CMD_VIEW_REGISTERS); }},
    {"ViewCartridge", [](Fit& f) {
         g_cartridgeLoaded = 1;
         f.Command(CMD_VIEW_CARTRIDGE);
         g_cartridgeLoaded = 0;
     }},
    {"BasicDebugger", [](Fit& f) { f.Command(CMD_BASIC_DEBUGGER); }},
    {"BasicBreakpoints", [](Fit& f) { RunBasicBreakpointsDialog(f.program.window); }},
    {"BasicBreakpointAdd", [](Fit& f) {
         Click("Breakpoints", "1140");
         RunBasicBreakpointsDialog(f.program.window);
     }, "Add New BASIC Breakpoint"},
    {"Breakpoints", [](Fit& f) { f.Command(CMD_BREAKPOINTS); }},
    {"BreakpointAdd", [](Fit& f) { f.Modal(new BreakpointEditDialog(BreakpointEditDialog::Mode::Add, 0, f.program.window)); }},
    {"LoadBinary", [](Fit& f) { f.Command(CMD_LOAD_BINARY); }},
    {"SaveBinary", [](Fit& f) { f.Command(CMD_SAVE_BINARY); }},
    {"About", [](Fit& f) { f.Command(CMD_ABOUT); }},
    {"ErrorBox", [](Fit& f) { f.Modal(new ErrorBoxDialog("Pelloran Error", "05 - Configuration file missing", f.program.window)); }},
    {"MessageBox", [](Fit& f) { f.Modal(new ErrorBoxDialog("Pelloran Message", "FILE LOADED", f.program.window)); }},
    {"KeyboardPicture", [](Fit& f) { f.Command(CMD_SHOW_KEYBOARD); }},
    {"ScreenKeyboard", [](Fit& f) { f.Command(CMD_SCREEN_KEYBOARD); }},
    {"Options", [](Fit& f) { f.Command(CMD_OPTIONS); }},
    {"Calculator", [](Fit& f) { f.Command(CMD_CALCULATOR); }},
    {"Printer", [](Fit& f) { f.Command(CMD_PRINTER); }},
    {"WavBrowser", [](Fit& f) { f.Command(CMD_WAV_BROWSER); }},
    {"Archive", [](Fit& f) {
         g_programFolder = f.folder.string();
         f.Command(CMD_ARCHIVE);
     }},
    {"ZipPicker", [](Fit& f) { LoadFile((f.folder / "games.zip").string()); }},
    {"Assembler", [](Fit& f) { f.Command(CMD_ASSEMBLER); }},
    {"AssemblerAssemble", [](Fit& f) { OpenEditorWindow(f.program.window)->Command(kEdAssemble); }, "Assemble"},
    {"AssemblerGoTo", [](Fit& f) {
         EditorWindow* editor = OpenEditorWindow(f.program.window);
         editor->Command(kEdNew);
         editor->Command(kEdGoTo);
     }, "Go To..."},
    {"DisassembleToFile", [](Fit& f) { f.WithDebugger(1009); }, "Disassemble To File"},
    {"SystemVariables", [](Fit& f) { f.WithDebugger(1017); }, "System Variables"},
    {"Find", [](Fit& f) { f.WithDebugger(1046); }, "Find"},
    {"CopyMemory", [](Fit& f) { f.WithDebugger(1047); }, "Copy Memory"},
    {"FillMemory", [](Fit& f) { f.WithDebugger(1048); }, "Fill Memory"},
    {"RunUntilTState", [](Fit& f) { f.WithDebugger(1039); }, "Run Until T_STATE"},
    {"EditRegisters", [](Fit& f) { f.WithDebugger(1044); }, "Edit Z80 Registers"},
    {"PushValue", [](Fit& f) { f.WithDebugger(1014); }, "Push onto Stack"},
    {"PopValue", [](Fit& f) { f.WithDebugger(1015); }, "POP Off Stack"},
    {"AlterStackPointer", [](Fit& f) { f.WithDebugger(1013); }, "Alter Stack Pointer"},
};

class ScreenFit : public ::testing::TestWithParam<Opening> {
protected:
    void SetUp() override
    {
        fit.program.Start("pelloran_screen_fit_");
        ASSERT_NE(fit.program.window, nullptr);
        fit.folder = fit.program.config / "program";
        // An archive of one title with pictures of the emulator's own size, and a ZIP of two members.
        const fs::path title = fit.folder / "software" / "Title";
        fs::create_directories(title);
        QImage picture(352, 232, QImage::Format_RGB32);
        picture.fill(qRgb(40, 160, 90));
        for (const char* name : {"splash.bmp", "in_game.bmp"})
            ASSERT_TRUE(picture.save(QString::fromStdString((title / name).string()), "BMP"));
        for (const char* name : {"tape.jpg", "cover.jpg"})
            ASSERT_TRUE(picture.save(QString::fromStdString((title / name).string()), "JPG"));
        ASSERT_TRUE(WriteStoredZip((fit.folder / "games.zip").string(), 2, [](uint64_t i) {
            return StoredZipMember{i ? "two.bin" : "one.rom", std::vector<uint8_t>(16, 0)};
        }));
        programFolder = g_programFolder;
        WaitMs(20);
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != fit.program.window && w->isVisible())
                CloseWindow(w);
        fit.debugger.reset();
        fit.dialog.reset();
        g_programFolder = programFolder;
        fit.program.Close();
    }

    Fit fit;
    std::string programFolder;
};

TEST_P(ScreenFit, EveryPartOfTheWindowCanBeReached)
{
    const Opening& o = GetParam();
    if (!o.open) {
        CheckWindow(fit.program.window);
        return;
    }
    std::vector<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsToolWindow(w))
            before.push_back(w);
    bool checked = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        std::vector<QWidget*> fresh;
        bool awaitedUp = !o.awaited;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (IsToolWindow(w) && std::find(before.begin(), before.end(), w) == before.end()) {
                fresh.push_back(w);
                awaitedUp = awaitedUp || w->windowTitle() == o.awaited;
            }
        if (fresh.empty() || !awaitedUp)
            return;
        poll.stop();
        WaitMs(30);   // the placement's second look, after the first turn of the loop
        for (QWidget* w : fresh)
            CheckWindow(w);
        // The modal windows end here, the innermost first, so that each loop can end; the
        // others once the opening has returned (a modal window's code may still use them).
        while (QWidget* m = QApplication::activeModalWidget()) {
            if (std::find(fresh.begin(), fresh.end(), m) == fresh.end())
                break;
            CloseWindow(m);
            fresh.erase(std::find(fresh.begin(), fresh.end(), m));
        }
        checked = true;
    });
    poll.start();
    o.open(fit);
    QElapsedTimer waited;
    waited.start();
    while (!checked && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    poll.stop();
    EXPECT_TRUE(checked) << o.name << " brought up no window";
}

INSTANTIATE_TEST_SUITE_P(Windows, ScreenFit, ::testing::ValuesIn(kOpenings),
                         [](const ::testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

}  // namespace
