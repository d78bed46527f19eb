#include "frontend/ui/program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/message_table.h"
#include "base/options.h"
#include "debugger/breakpoints.h"
#include "debugger/trace_log.h"
#include "debugger/ui/basic_debugger_window.h"
#include "debugger/ui/debugger_dialog.h"
#include "debugger/ui/view_registers_dialog.h"
#include "frontend/settings_file.h"
#include "frontend/ui/boxes.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/questions.h"
#include "frontend/ui/screen_keyboard_window.h"
#include "frontend/ui/sdl_audio.h"
#include "frontend/ui/sdl_joystick.h"
#include "frontend/ui/window_placement.h"
#include "machine/hand_controller.h"
#include "machine/keyboard.h"
#include "machine/ports.h"
#include "machine/printer.h"
#include "machine/scheduler.h"
#include "machine/screen_keyboard_table.h"
#include "machine/sound_output.h"
#include "machine/ui/printer_window.h"
#include "media/load_file.h"
#include "media/tape.h"
#include "media/zip_archive.h"
#include "media/ui/wav_browser.h"
#include "media/ui/zip_picker_dialog.h"

// ---- Host -----------------------------------------------------------------------------------

void QtHost::PresentFrame()
{
    SyncBeam();   // a picture shown in the middle of a frame (a break) is drawn up to now
    if (g_mainWindow && !g_shutdownBegun)
        g_mainWindow->PresentFrame();
}

void QtHost::ShowMessage(const char* title, const char* text)
{
    if (QuitBySignalUnderway()) {
        // The program is on its way out: no box waits for a click that will not come.
        std::string line = std::string(title) + ": " + text;   // as the headless program prints its boxes
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    if (g_uiQuestions.showBox) {
        g_uiQuestions.showBox(title, text);
        return;
    }
    ErrorBoxDialog box(QString::fromUtf8(title), QString::fromUtf8(text), nullptr);
    box.exec();
}

void QtHost::PauseSound() { SoundPause(); }
void QtHost::ResumeSound() { SoundResume(); }

void QtHost::InitDisplay()
{
    if (g_mainWindow && !g_shutdownBegun)
        g_mainWindow->InitDisplay();
}

void QtHost::SetCommandEnabled(uint32_t id, bool enabled)
{
    if (g_mainWindow)
        g_mainWindow->EnableCommand(id, enabled);
}

// The leading :: selects the free function; without it the method would call itself without end.
void QtHost::PollJoystick() { ::PollJoystick(); }

void QtHost::RefreshToolWindow(ToolWindow window)
{
    switch (window) {
    case ToolWindow::Printer:
        if (g_printerWindow)
            g_printerWindow->Refresh();
        break;
    case ToolWindow::PrinterScrollBar:
        if (g_printerWindow)
            g_printerWindow->UpdateScrollBar();
        break;
    case ToolWindow::WavBrowser:
        if (g_wavBrowserWindow)
            g_wavBrowserWindow->Refresh();
        break;
    case ToolWindow::BasicDebugger:
        if (g_basicDebuggerWindow)
            g_basicDebuggerWindow->Refresh();
        break;
    default:   // windows of the tools not built yet
        break;
    }
}

void QtHost::ShowToolWindow(ToolWindow window)
{
    // A break while a signal's quit waits would reopen the debugger at every hit of the frame.
    if (g_shutdownBegun || QuitBySignalUnderway())
        return;
    switch (window) {
    case ToolWindow::ZipPicker:
        OpenZipPickerWindow();
        break;
    case ToolWindow::Debugger:
        RunDebuggerWindow();
        break;
    case ToolWindow::ViewRegisters:
        RunViewRegistersWindow();
        break;
    default:
        break;
    }
}

// ---- Start-up -------------------------------------------------------------------------------

namespace {

QtHost s_host;

// Signals arrive on whichever thread the system picks; the loop compares the count with the
// signals it has taken. A lock-free atomic is safe to touch from the handler.
std::atomic<unsigned> s_signalsArrived{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
unsigned s_signalsTaken = 0;
bool s_signalQuitRunning = false;   // the quit a signal started has not ended or been cancelled

// A terminal that closes hangs its foreground program up twice (the terminal, then its shell
// passing it on), some tenths of a second apart: a hang-up this soon after the one counted is the
// same one told again, not a second request. Monotonic nanoseconds of the counted hang-up; 0 for
// none yet.
constexpr int64_t kHangUpRepeatNs = 2'000'000'000;
std::atomic<int64_t> s_hangUpCounted{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

void OnQuitSignal(int sig)
{
    if (sig == SIGHUP) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);   // safe in a handler
        const int64_t ns = int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
        int64_t counted = s_hangUpCounted.load(std::memory_order_relaxed);
        do {
            if (counted != 0 && ns - counted < kHangUpRepeatNs)
                return;
        } while (!s_hangUpCounted.compare_exchange_weak(counted, ns, std::memory_order_relaxed));
    }
    s_signalsArrived.fetch_add(1, std::memory_order_relaxed);
}

/// While a signal waits to be taken (the first, or a second while the first one's quit asks
/// about unsaved sources), modal boxes and menus are ended so that the quit goes on.
void EndModalLoopsForQuit()
{
    if (!QuitSignalled())
        return;
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->done(QDialog::Rejected);
}

/// Started before anything can show a box, so that a box of the start-up (no settings file, no
/// ROM, a bad file named on the command line) is ended by a signal too; one for the process.
void StartSignalWatch()
{
    static QPointer<QTimer> watch;
    if (watch)
        return;
    watch = new QTimer(QCoreApplication::instance());
    QObject::connect(watch, &QTimer::timeout, watch, [] { EndModalLoopsForQuit(); });
    watch->start(50);
}

// An empty variable counts as unset. With neither variable usable the result is
// ./.config/Pelloran, relative to the working directory.
std::string ConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/Pelloran";
}

}  // namespace

void InitEmulator(const std::string& programFolder)
{
    g_programFolder = programFolder;
    g_defaultRomFolder = g_programFolder + "/roms/";
    opt_current_rom_dir = g_defaultRomFolder;
    g_configFolder = ConfigFolder();
    std::error_code ec;
    // The error code overload reports failure without throwing, so start-up goes on even when the
    // folder cannot be made.
    std::filesystem::create_directories(g_configFolder, ec);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        g_screenWidth = screen->geometry().width();
        g_screenHeight = screen->geometry().height();
    }
    // Centres the window: a screen 1920 wide and a window 720 wide give a left edge of 600.
    // StartProgram later replaces these values with the main window's position.
    g_windowedLeft = (g_screenWidth - g_windowWidth) / 2;
    g_windowedTop = (g_screenHeight - g_windowHeight) / 2;

    ReleaseAllKeys();
    g_turboMode = g_paused = 0;
    g_inactive = 0;
    g_framesThisSecond = 0;
    g_videoTstate = 0;
    g_keyboardWindowOpen = 0;
    g_printerWindowOpen = 0;
    g_optBasicRomFromDisk = g_optCharRomFromDisk = 0;
    opt_snd_sound = 0;
    g_shutdownBegun = false;
    g_quitPosted = false;

    InitTapeHooks();
    // Read after the start values are set, so that they cannot overwrite what the file supplies,
    // and after `g_configFolder` is known.
    ReadConfigFile();
    InitDebuggerHooks();
    InitTraceLogHooks();
    InitPacing();
}

void InstallQuitSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    s_signalsTaken = s_signalsArrived.load();
    s_signalQuitRunning = false;
    s_hangUpCounted = 0;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
}

bool QuitSignalled() { return s_signalsArrived.load(std::memory_order_relaxed) != s_signalsTaken; }

bool QuitBySignalUnderway() { return s_signalQuitRunning || QuitSignalled(); }

bool QuitForcedBySignal() { return s_signalQuitRunning && QuitSignalled(); }

MainWindow* StartProgram(const std::vector<std::string>& args)
{
    SetHost(&s_host);
    s_signalQuitRunning = false;   // a quit of an earlier start (tests start again in one process)
    StartSignalWatch();
    InitEmulator(QCoreApplication::applicationDirPath().toStdString());

    auto* window = new MainWindow();
    KeepWindowsOnScreen(window);
    window->move(g_mainWindowLeft, g_mainWindowTop);
    window->resize(g_mainWindowWidth, g_mainWindowHeight);
    window->ComputeWindowSize();
    g_windowedLeft = g_mainWindowLeft;
    g_windowedTop = g_mainWindowTop;

    SetAudioBackend(CreateSdlAudioBackend());
    InitDirectSound();
    window->InitDisplay();
    window->ComputeWindowSize();
    window->show();
    window->activateWindow();

    if (args.size() == 1)
        LoadFile(args[0]);
    InitPacing();
    return window;
}

void RunLoopTurn()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (QuitSignalled() && g_mainWindow && !g_shutdownBegun) {
        // One signal at a time: any that came with it count as the next, which ends the quit's
        // question before it is asked.
        ++s_signalsTaken;
        s_signalQuitRunning = true;
        g_mainWindow->ConfirmQuit(MainWindow::QuitBy::Signal);
        if (g_shutdownBegun)
            s_signalsTaken = s_signalsArrived.load();
        else
            s_signalQuitRunning = false;   // cancelled at the editor's question: the program runs on
    }
    if (g_shutdownBegun)
        return;
    RunFrame();
    if (g_mainWindow && !g_shutdownBegun)
        g_mainWindow->UpdateStatusBar();
}

int RunLoop()
{
    while (!g_quitPosted)
        RunLoopTurn();
    return 0;
}

int RunPelloran(int argc, char** argv)
{
    KeepLocalTimeZone();
    InstallQuitSignalHandlers();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pelloran");
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    MainWindow* window = StartProgram(args);
    const int code = RunLoop();
    delete window;
    SetHost(nullptr);
    return code;
}
