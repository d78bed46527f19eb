/*
 * Drives the emulator's main window through real commands, key, drop and focus events, and checks
 * the global state, the boxes and the settings file that result. The Window fixture starts a fresh
 * program in a private settings folder and routes message boxes and the quit question to hooks
 * that record or answer them. Tests send commands with window->Command, then run RunLoopTurn or
 * processEvents so that work queued by the command or by a signal is done before the checks. Modal
 * boxes are handled by timers that fire inside the box's own event loop, because the call that
 * opens them does not return until they close. The machine state and options are globals shared by
 * all tests, so a test sets those it depends on.
 */
#include <QAction>
#include <QClipboard>
#include <QMimeData>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/commands.h"
#include "base/message_table.h"
#include "base/options.h"
#include "debugger/trace_log.h"
#include "frontend/settings_file.h"
#include "frontend/ui/boxes.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/pictures.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "frontend/ui/screen_keyboard_window.h"
#include "frontend/ui/window_placement.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/printer.h"
#include "machine/scheduler.h"
#include "machine/screen_keyboard_table.h"
#include "machine/sound_output.h"
#include "machine/ui/printer_window.h"
#include "machine/video.h"
#include "media/load_file.h"
#include "support/write_fault.h"

namespace fs = std::filesystem;

namespace {

// One message as the showBox hook received it: the window title and the whole text, with its code
// in front if it has one.
struct Box {
    std::string title, text;
};

/// The frames a key is held before its release, as long as the ROM needs to see it.
void HoldKeys()
{
    // Advances as many frames as a tap keeps a key down, so that a release sent afterwards takes
    // effect at once and the matrix can be checked without further frames.
    for (int i = 0; i < kTapDownFrames; ++i)
        AdvancePcKeys();
}

// Starts the program before each test and deletes it afterwards. A test may delete and replace
// window, as long as the pointer ends up at a live program or null, since TearDown deletes it.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes running at the same time out of each
        // other's settings.
        config = fs::temp_directory_path() / ("pelloran_ui_" + std::to_string(::getpid()));
        fs::remove_all(config);
        fs::create_directories(config);
        // Set before StartProgram, so that the settings go to config/Pelloran/pelloran.ini, the
        // file the quit tests read back, and not to the user's own folder.
        setenv("XDG_CONFIG_HOME", config.string().c_str(), 1);
        // The hooks must be in place before StartProgram, since starting without ROMs already
        // shows error boxes and a real one would wait for a click.
        g_uiQuestions = UiQuestions{};
        g_uiQuestions.showBox = [this](const std::string& t, const std::string& x) { boxes.push_back({t, x}); };
        g_uiQuestions.askQuit = [this] {
            ++questions;
            return answerYes;
        };
        window = StartProgram({});
        // A failed assertion in SetUp keeps the test body from running, so the tests can use
        // window without checking it for null.
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // The window goes first, while its hooks and settings folder still exist. The hooks hold a
        // pointer to this fixture, so they are dropped before the fixture is destroyed.
        delete window;
        g_uiQuestions = UiQuestions{};
        fs::remove_all(config);
    }
    // Tells whether a recorded box starts with the given error code. The code is matched at the
    // start of the text only, so the same digits later in a message do not count.
    bool HasBox(int code) const
    {
        // Two upper-case hex digits, " - " and the end byte take 6 of the 8 bytes: 0x05 becomes
        // "05 - ", as in the texts of the boxes.
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02X - ", code);
        for (const Box& b : boxes)
            if (b.text.rfind(prefix, 0) == 0)
                return true;
        // Also the answer when no box was recorded at all.
        return false;
    }

    // Root of this test's settings, emptied in SetUp and removed in TearDown.
    fs::path config;
    MainWindow* window = nullptr;
    std::vector<Box> boxes;
    // How often the quit question was asked, so that a test can also prove that it was not.
    int questions = 0;
    // No by default: a quit that reaches the question leaves the program running unless the test
    // asks for more.
    bool answerYes = false;
};

TEST_F(Window, StartsWithoutRomsOrSettingsAndRunsOn)
{
    // These boxes were recorded during SetUp, while StartProgram ran, which is why the test body
    // does nothing before checking them.
    EXPECT_TRUE(HasBox(0x05));
    EXPECT_TRUE(HasBox(0x02));
    for (const Box& b : boxes)
        EXPECT_EQ(b.title, "Pelloran Error") << b.text;
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "Pelloran v1.39");
    g_turboMode = 1;
    opt_snd_sound = 0;
    for (int i = 0; i < 20; ++i)
        RunLoopTurn();
    // Asks for some frames, not for twenty: a loop turn need not bring a full frame.
    EXPECT_GT(g_framesThisSecond, 0u);
}

TEST_F(Window, DirectModeF9AndEmptyF3DoNothing)
{
    // The address less 0x2000 is the offset within page 1, so 0x384D is byte 0x184D. The two bytes
    // together read 0xFFFF, the state in which a BASIC step must request nothing and leave the
    // pause as it was.
    g_memPages[1][0x384D - 0x2000] = 0xFF;
    g_memPages[1][0x384E - 0x2000] = 0xFF;
    g_paused = 1;
    window->Command(CMD_BASIC_STEP);
    EXPECT_EQ(g_basicStepRequest, 0u);
    EXPECT_EQ(g_paused, 1u);
    g_paused = 0;
    // With no last path, a reload must touch neither the current path nor the processor. "before"
    // and 0x1234 are markers that any write would replace.
    g_lastLoadedPath.clear();
    g_currentFilePath = "before";
    g_z80Regs.PC = 0x1234;
    window->Command(CMD_RELOAD);
    EXPECT_EQ(g_currentFilePath, "before") << "nothing loaded";
    EXPECT_EQ(g_z80Regs.PC, 0x1234);
    // These two have no check after them: returning without harm is the whole requirement.
    window->Command(CMD_ALT_Z);
    window->Command(4242);   // not in the table
}

TEST_F(Window, ViewCartridgeIsGreyedAndArchiveNeedsItsFolder)
{
    ASSERT_NE(window->Action(CMD_VIEW_CARTRIDGE), nullptr);
    EXPECT_FALSE(window->Action(CMD_VIEW_CARTRIDGE)->isEnabled());
    // Drops the boxes from the start, so that the count of one below belongs to the archive
    // command alone.
    boxes.clear();
    window->Command(CMD_ARCHIVE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Pelloran Error");
    EXPECT_EQ(boxes[0].text, "46 - Archive folder does not exist, folder named 'software' required");
    // The machine was running before the box, so it must be running after it.
    EXPECT_EQ(g_paused, 0u);
}

TEST_F(Window, QuitAnsweredNoResumesExactly)
{
    opt_exit_msg = 1;
    g_paused = 0;
    // There may be no sound buffer; playing is then false and the comparison below is skipped.
    const bool playing = g_soundBuffer && g_soundBuffer->IsPlaying();
    window->Command(CMD_QUIT);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(g_paused, 0u);
    EXPECT_FALSE(g_shutdownBegun);
    EXPECT_TRUE(window->isVisible());
    if (g_soundBuffer) {
        EXPECT_EQ(g_soundBuffer->IsPlaying(), playing);
    }
    // A pause the user chose stays a pause.
    g_paused = 1;
    // Together with the first half this shows that the state before the question is put back,
    // rather than the pause being simply cleared: 0 comes back as 0 and 1 as 1.
    window->Command(CMD_QUIT);
    EXPECT_EQ(g_paused, 1u);
}

TEST_F(Window, QuitAnsweredYesWritesSettingsAndStopsFrames)
{
    opt_exit_msg = 1;
    answerYes = true;
    // A marker value to look for in the settings file. It is changed after the start, so finding
    // it proves that the quit wrote the options as they now stand.
    opt_snd_volume = 70;
    window->Command(CMD_QUIT);
    EXPECT_TRUE(g_shutdownBegun);
    EXPECT_TRUE(g_quitPosted);
    EXPECT_TRUE(fs::exists(config / "Pelloran" / "pelloran.ini"));
    // Once the shutdown has begun, a loop turn must run no frame, so the counter has to read the
    // same before and after it.
    const uint32_t frames = g_framesThisSecond;
    RunLoopTurn();
    EXPECT_EQ(g_framesThisSecond, frames);
    std::ifstream in(config / "Pelloran" / "pelloran.ini");
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line end is part of the search, so that a value such as 700 would not pass for 70.
    EXPECT_NE(all.find("opt_snd_volume=70\n"), std::string::npos);
}

TEST_F(Window, TermIntAndHupQuitAsQuitDoesWithoutTheQuestion)
{
    // Must come before the first raise: with the default action the signal would end the test
    // process itself.
    InstallQuitSignalHandlers();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        // Removes what the start or the round before left, so that the text found below can come
        // only from this round's quit.
        fs::remove(config / "Pelloran" / "pelloran.ini");
        opt_exit_msg = 1;
        opt_snd_volume = 55;
        questions = 0;
        // The signal only leaves a mark, seen through QuitSignalled. The quit itself happens in
        // the next RunLoopTurn, outside the signal handler.
        std::raise(sig);
        EXPECT_TRUE(QuitSignalled());
        RunLoopTurn();
        EXPECT_EQ(questions, 0) << "no question";
        EXPECT_TRUE(g_shutdownBegun);
        EXPECT_TRUE(g_quitPosted);
        std::ifstream in(config / "Pelloran" / "pelloran.ini");
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(all.find("opt_snd_volume=55\n"), std::string::npos) << "settings written";
        // A mark left standing would still be there when the next program starts.
        EXPECT_FALSE(QuitSignalled()) << "the quit took the signal";
        // This program has shut down, so the next signal gets a new one. The program started in
        // the last round is left to TearDown.
        delete window;
        window = StartProgram({});
    }
}

TEST_F(Window, SignalDuringAModalBoxEndsTheBoxThenQuits)
{
    InstallQuitSignalHandlers();
    opt_exit_msg = 0;
    g_uiQuestions.showBox = nullptr;   // the real, modal error box
    // A timer of 0 ms waits for an event loop, and the next one to run is the box's own inside
    // ShowErrorBox, so the signal arrives with the box open.
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    // Without this a box that ignores the signal would hang the test. At 3000 ms it lies beyond
    // the 2000 ms limit checked below, so a box closed this way still counts as a failure.
    QTimer::singleShot(3000, [] {   // a box the signal did not end: close it, and fail below
        if (auto* box = dynamic_cast<ErrorBoxDialog*>(QApplication::activeModalWidget()))
            box->okButton()->click();
    });
    QElapsedTimer waited;
    waited.start();
    ShowErrorBox(5, 0x3F);
    EXPECT_LT(waited.elapsed(), 2000) << "the signal left the box open";
    // The signal ended the box, but the quit is still to be carried out by the main loop.
    RunLoopTurn();
    EXPECT_TRUE(g_quitPosted);
}

// The settings cannot be written (a full disk, a read error): a quit the user chose says so in
// a box; a signal's quit shows none, says it on the error stream and ends.
struct UnwritableQuitCase {
    // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    bool bySignal;
    // How many bytes the fault lets through before writing fails: 0 fails at once, 300 leaves a
    // partly written file behind the failure.
    size_t failAfterBytes;
    // The errno value the failing write reports. Its strerror text must turn up in the message.
    int err;
};

// GoogleTest finds this by the argument's namespace and then prints the case by name instead of as
// raw bytes.
void PrintTo(const UnwritableQuitCase& c, std::ostream* os) { *os << c.name; }

// Takes the start and clean-up from Window and adds GetParam for the case.
class UnwritableSettingsQuit : public Window, public ::testing::WithParamInterface<UnwritableQuitCase> {};

TEST_P(UnwritableSettingsQuit, SaysWhatWasNotWrittenAndEnds)
{
    const UnwritableQuitCase& c = GetParam();
    InstallQuitSignalHandlers();
    const fs::path ini = config / "Pelloran" / "pelloran.ini";
    // Stands for the user's earlier settings. They must outlive a failed write, even one that
    // fails after 300 bytes, so the new text must not go straight over the old file.
    PutFileText(ini, "kept");
    opt_exit_msg = 0;
    boxes.clear();
    // Opened before the quit, because a quit by signal reports on the error stream instead of in a
    // box.
    testing::internal::CaptureStderr();
    {
        // The fault lasts for this block, which holds just the quit, so the reads and checks that
        // follow it are outside.
        WriteFault full(c.failAfterBytes, c.err);
        if (c.bySignal) {
            std::raise(SIGTERM);
            RunLoopTurn();
        } else {
            window->Command(CMD_QUIT);
        }
    }
    // Ends the capture. This must run in both cases, or the error stream would stay redirected for
    // later tests.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_quitPosted);
    EXPECT_EQ(FileText(ini), "kept");
    // Copied at once, since a later strerror call may reuse the buffer it returns.
    const std::string reason = std::strerror(c.err);
    if (c.bySignal) {
        // The text after << is evaluated only if the check fails, and then there is a first box,
        // so boxes[0] is never read from an empty list.
        EXPECT_TRUE(boxes.empty()) << boxes[0].text;
        // A search, not a comparison, because other lines may stand on the error stream. The
        // message holds the same three parts as the box, but on one line.
        EXPECT_NE(said.find("The settings file could not be written: " + ini.string() + " (" + reason + ")"),
                  std::string::npos)
            << said;
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Pelloran Error");
        EXPECT_EQ(boxes[0].text, "The settings file could not be written:\n" + ini.string() + "\n(" + reason + ")");
    }
}

// The signal is tried with nothing written, with a part written and with another error; the
// command needs one case, for the box. The generator turns each name into the end of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Quit, UnwritableSettingsQuit,
                         ::testing::Values(UnwritableQuitCase{"SignalOnAFullDisk", true, 0, ENOSPC},
                                           UnwritableQuitCase{"SignalOnADiskFullPartWay", true, 300, ENOSPC},
                                           UnwritableQuitCase{"SignalOnAWriteError", true, 0, EIO},
                                           UnwritableQuitCase{"QuitCommandOnAFullDisk", false, 0, ENOSPC}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever modal wait is up when a signal comes, it ends as its close would and the program quits.
struct ModalWaitCase {
    const char* name;
    // The command that opens the wait and does not return until the wait ends.
    uint32_t command;
    // Runs after the start and after the test's own options, so it can override them. As a plain
    // function pointer it takes only lambdas that capture nothing.
    void (*prepare)();
};

void PrintTo(const ModalWaitCase& c, std::ostream* os) { *os << c.name; }

// Joins the started program with one modal wait per test, as UnwritableSettingsQuit does for write
// failures.
class ModalWaitAtASignal : public Window, public ::testing::WithParamInterface<ModalWaitCase> {};

TEST_P(ModalWaitAtASignal, EndsAsItsCloseWouldAndTheProgramQuits)
{
    InstallQuitSignalHandlers();
    opt_exit_msg = 0;
    opt_snd_volume = 55;
    // Called after opt_exit_msg is set to 0, since the QuitQuestion case has to set it back to 1
    // to get its question.
    GetParam().prepare();
    // The timers below are tied to this object, so one that has not fired by the end of the test
    // is dropped instead of reaching into a later one.
    QObject alive;   // the timers go with the test
    bool heldOn = false;
    // The delay lets the command open its wait first, so that the signal finds it up.
    QTimer::singleShot(300, &alive, [] { std::raise(SIGTERM); });
    // A repeating timer, unlike a single shot: if closing one dialog uncovers another, the next
    // timeout closes that as well.
    QTimer fallback;   // a wait the signal did not end: close it, and fail below
    QObject::connect(&fallback, &QTimer::timeout, &alive, [&heldOn] {
        // The cast gives null when no modal window is up or it is not a dialog, and the timeout
        // then does nothing.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            heldOn = true;
            dialog->reject();
        }
    });
    // The times are ordered: the signal at 300 ms, the limit at 3000, this at 4000. A wait that
    // the signal fails to end therefore breaks both the time check and the heldOn check.
    fallback.start(4000);
    QElapsedTimer took;
    took.start();
    // Blocks in the wait's own event loop, where the timers above fire.
    window->Command(GetParam().command);
    EXPECT_LT(took.elapsed(), 3000);
    EXPECT_FALSE(heldOn) << "the signal left the wait up";
    RunLoopTurn();
    EXPECT_TRUE(g_quitPosted);
    EXPECT_NE(FileText(config / "Pelloran" / "pelloran.ini").find("opt_snd_volume=55\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Quit, ModalWaitAtASignal,
    ::testing::Values(
        ModalWaitCase{"QuitQuestion", CMD_QUIT,
                      [] {
                          // The question is asked only with the option on, and clearing the hook
                          // brings up the real dialog, which the other cases do for the file
                          // dialogs.
                          opt_exit_msg = 1;
                          g_uiQuestions.askQuit = nullptr;
                      }},
        ModalWaitCase{"Options", CMD_OPTIONS, [] {}}, ModalWaitCase{"About", CMD_ABOUT, [] {}},
        ModalWaitCase{"LoadFileDialog", CMD_LOAD_FILE, [] { g_uiQuestions.askOpenFile = nullptr; }},
        ModalWaitCase{"SaveSnapshotDialog", CMD_SAVE_SNAPSHOT, [] { g_uiQuestions.askSaveFile = nullptr; }},
        ModalWaitCase{"LoadBinary", CMD_LOAD_BINARY, [] {}}, ModalWaitCase{"Debugger", CMD_DEBUGGER, [] {}},
        ModalWaitCase{"ViewRegisters", CMD_VIEW_REGISTERS, [] {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Full screen and typing are passing states that must not reach the settings file as if the user
// had chosen them.
TEST_F(Window, QuitInFullScreenWhileTypingKeepsTheUsersSettings)
{
    opt_exit_msg = 0;
    opt_snd_sound = 1;
    window->Command(CMD_VIEW_300);
    // While full screen lasts opt_DrawSize is 5, as FullScreenToggle checks, so the quit has to
    // store the 3 it had before.
    window->Command(CMD_FULL_SCREEN);
    // The quit follows at once, with no frame run in between, so the text is still being typed
    // when the settings are written.
    StartTypedText("\rcload\r", false);
    window->Command(CMD_QUIT);
    std::ifstream in(config / "Pelloran" / "pelloran.ini");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("opt_DrawSize=3\n"), std::string::npos);
    EXPECT_NE(all.find("opt_snd_sound=1\n"), std::string::npos);
}

TEST_F(Window, StatusBarTextsRefreshOncePerSecond)
{
    opt_model = 0;
    opt_model_type = 2;
    opt_timing_type = 1;
    g_framesThisSecond = 50;
    // Makes the last refresh look long past, so the next call refreshes whatever the clock says.
    g_lastStatusTick = 0;
    window->UpdateStatusBar();
    EXPECT_EQ(window->StatusBar()->Part(0).toStdString(), " Aquarius I 16K RAM");
    EXPECT_EQ(window->StatusBar()->Part(1).toStdString(), " Frames Per Second: 50  ");
    // The speed comes from the same count: the 50 frames set above read as 100%.
    EXPECT_EQ(window->StatusBar()->Part(2).toStdString(), " Speed: 100%");
    // A refresh starts the count anew, which is why the 7 set below must survive a call that does
    // not refresh.
    EXPECT_EQ(g_framesThisSecond, 0u);
    g_framesThisSecond = 7;
    window->UpdateStatusBar();   // within the second: nothing changes
    EXPECT_EQ(g_framesThisSecond, 7u);
    EXPECT_EQ(window->StatusBar()->Part(1).toStdString(), " Frames Per Second: 50  ");
}

TEST_F(Window, SizesPerScale)
{
    for (int s = 1; s <= 4; ++s) {
        const uint32_t ids[4] = {CMD_VIEW_100, CMD_VIEW_200, CMD_VIEW_300, CMD_VIEW_400};
        window->Command(ids[s - 1]);
        // Lets the resize events run, so that the sizes measured are the new ones.
        QApplication::processEvents();
        EXPECT_EQ(opt_DrawSize, s);
        // The picture is 352 by 232 times the scale with a border of 5 on every side: 362 by 242
        // at scale 1, 1418 by 938 at scale 4.
        EXPECT_EQ(window->Display()->width(), 352 * s + 10);
        EXPECT_EQ(window->Display()->height(), 232 * s + 10);
        EXPECT_EQ(window->Client()->width(), 352 * s + 10);
        EXPECT_EQ(window->Client()->height(), 232 * s + 10 + window->StatusBar()->height());
        EXPECT_EQ(g_windowWidth, window->width());
        EXPECT_TRUE(window->Action(ids[s - 1])->isChecked());
        // The four scales exclude each other: choosing one must untick the other three.
        for (int o = 0; o < 4; ++o)
            if (o != s - 1) {
                EXPECT_FALSE(window->Action(ids[o])->isChecked());
            }
    }
}

TEST(WindowPlacement, AWindowIsMovedWhollyOntoItsScreen)
{
    // want is the corner the frame must move to; its size is not changed.
    struct Case {
        const char* what;
        QRect frame, available;
        QPoint want;
    };
    const QRect fullHd(0, 0, 1920, 1080);
    const Case cases[] = {
        {"inside stays", {400, 400, 364, 296}, fullHd, {400, 400}},
        // A scale factor of 2 makes the 1920 x 1080 screen 960 x 540 logical pixels.
        {"scale factor 2", {400, 400, 364, 296}, {0, 0, 960, 540}, {400, 244}},
        {"3x on a 1080-line screen", {400, 400, 1076, 790}, fullHd, {400, 290}},
        {"past the right edge", {1800, 100, 364, 296}, fullHd, {1556, 100}},
        {"left of and above the screen", {-500, -20, 364, 296}, fullHd, {0, 0}},
        {"larger than the screen: its corner in sight", {300, 300, 2000, 1200}, fullHd, {0, 0}},
        {"below a panel", {100, 0, 364, 296}, {0, 32, 1920, 1048}, {100, 32}},
        {"on a second screen", {3000, 900, 364, 296}, {1920, 0, 1280, 1024}, {2836, 728}},
    };
    // A frame moves by just what it overhangs. At scale factor 2, 400 + 296 = 696 passes the
    // bottom at 540, so y becomes 540 - 296 = 244. On the second screen the right edge is 1920 +
    // 1280 = 3200, so x becomes 3200 - 364 = 2836.
    for (const Case& c : cases)
        EXPECT_EQ(FitOntoScreen(c.frame, c.available), c.want) << c.what;
}

TEST(WindowPlacement, AWindowLargerThanItsRoomIsShownAtTheRoomsSizeWithRoomForItsBars)
{
    // natural is the size the window would like, room the largest it may take, want the size it
    // gets.
    struct Case {
        const char* what;
        QSize natural, room, want;
    };
    // A scroll bar's thickness: a bar beside the window adds to its width, one under it to its
    // height.
    const int bar = 14;
    const Case cases[] = {
        {"fits: its own size", {600, 400}, {1362, 737}, {600, 400}},
        {"exactly the room", {1362, 737}, {1362, 737}, {1362, 737}},
        {"too tall: a bar beside it", {363, 747}, {1362, 737}, {377, 737}},
        {"too wide: a bar under it", {1960, 312}, {1362, 737}, {1362, 326}},
        {"both", {2084, 1664}, {1362, 737}, {1362, 737}},
        {"the bar beside it makes it too wide", {1355, 900}, {1362, 737}, {1362, 737}},
        {"the bar under it makes it too tall", {1500, 730}, {1362, 737}, {1362, 737}},
    };
    // Too tall alone gives 363 + 14 = 377 wide, and too wide alone 312 + 14 = 326 high. Adding a
    // bar can use up the other direction: 1355 + 14 = 1369 passes 1362, so both sides end at the
    // room's size.
    for (const Case& c : cases)
        EXPECT_EQ(FitIntoRoom(c.natural, c.room, bar), c.want) << c.what;
}

TEST_F(Window, WindowsStayWhollyOnTheScreen)
{
    // The factory position, 400 x 400, is below the middle of the 800 x 600 test screen.
    const QRect screen = window->screen()->availableGeometry();
    // The position on the screen settles through events, so it is read after they have run.
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().y();
    for (uint32_t id : {CMD_VIEW_200, CMD_VIEW_300}) {
        window->Command(id);
        QApplication::processEvents();
        const QRect frame = window->frameGeometry();
        // Larger than the screen: its top-left corner, title and menus, stays in sight.
        EXPECT_EQ(frame.topLeft(), FitOntoScreen(frame, screen)) << id;
        EXPECT_GE(frame.x(), screen.x());
        EXPECT_GE(frame.y(), screen.y());
        // Full containment can be asked only of a frame that fits. At scale 3 the display alone is
        // 1066 by 706, more than the 800 by 600 screen, and just the corner is checked.
        if (frame.width() <= screen.width() && frame.height() <= screen.height())
            EXPECT_TRUE(screen.contains(frame)) << id;
    }
    // A tool window at a position from a larger screen comes up on this one.
    g_calculatorLeft = 5000;
    g_calculatorTop = -300;
    // Opens with the position set above, which is off this screen to the right and at the top.
    window->Command(CMD_CALCULATOR);
    QApplication::processEvents();
    QWidget* calculator = nullptr;
    // The calculator is found among the visible top-level windows by a word in its title.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != window && w->windowTitle().contains("Calculator", Qt::CaseInsensitive))
            calculator = w;
    ASSERT_NE(calculator, nullptr);
    EXPECT_TRUE(screen.contains(calculator->frameGeometry())) << calculator->x() << "," << calculator->y();
    calculator->close();
    // Saved as the frame's logical position, the one move() is given back.
    window->Command(CMD_VIEW_100);
    window->move(40, 30);
    QApplication::processEvents();
    // The quit must go through for the position to be saved, so a question, if it comes, is
    // answered with yes.
    answerYes = true;
    window->Command(CMD_QUIT);
    EXPECT_EQ(g_mainWindowLeft, 40);
    EXPECT_EQ(g_mainWindowTop, 30);
}

// The keyboard picture's keys lie inside it, clear of its edge and of the red stripe, and none
// covers another. The picture itself is looked at too: its edge and the stripe show no key.
TEST(KeyboardPicture, KeysLieInsideThePictureClearOfTheStripeAndEachOther)
{
    const QImage picture = PaintKeyboardPicture().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(980, 312));
    const QRectF stripe = KeyboardPictureStripe();
    const std::vector<KeyboardPictureKey> keys = KeyboardPictureKeys();
    // One number per row of keys, 49 in all.
    ASSERT_EQ(keys.size(), 13u + 13u + 13u + 9u + 1u);
    // Leaves 8 pixels on each side of the 980 by 312 picture: x from 8 to 972, y from 8 to 304.
    const QRectF inside(8, 8, 964, 296);   // within the case's rounded edge
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i].caption.toStdString());
        EXPECT_TRUE(inside.contains(keys[i].rect)) << keys[i].rect.right();
        EXPECT_FALSE(keys[i].rect.intersects(stripe));
        // Starting at i + 1 compares each pair once and no key with itself.
        for (size_t j = i + 1; j < keys.size(); ++j)
            EXPECT_FALSE(keys[i].rect.intersects(keys[j].rect)) << keys[j].caption.toStdString();
    }
    // A key cap's blue: none at the picture's edge; the stripe one red all along.
    const QRgb keyBlue = picture.pixel(int(keys[0].rect.center().x()), int(keys[0].rect.center().y()) + 12);
    // Allows a difference of up to 9 in each colour channel, so slight shading of a key cap still
    // counts as key.
    auto isKey = [keyBlue](QRgb p) {
        return std::abs(qRed(p) - qRed(keyBlue)) < 10 && std::abs(qGreen(p) - qGreen(keyBlue)) < 10 &&
               std::abs(qBlue(p) - qBlue(keyBlue)) < 10;
    };
    int atEdge = 0;
    // Looks at a band 6 pixels wide along all four edges, inside the 8 pixels the key rectangles
    // must keep free. This catches paint that strays outside its rectangle.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((x < 6 || x >= picture.width() - 6 || y < 6 || y >= picture.height() - 6) && isKey(picture.pixel(x, y)))
                ++atEdge;
    EXPECT_EQ(atEdge, 0) << "key pixels at the picture's edge";
    // The stripe, found by its red along the picture's lower part, is one unbroken band.
    int stripeTop = -1;
    // Walks down the middle column from half height and stops at the first red pixel, since the
    // loop ends as soon as stripeTop is set.
    for (int y = picture.height() / 2; y < picture.height() && stripeTop < 0; ++y)
        if (qRed(picture.pixel(picture.width() / 2, y)) > 150 && qGreen(picture.pixel(picture.width() / 2, y)) < 90)
            stripeTop = y;
    // Has to stop the test here: with -1 the scan below would read row 1, far from any stripe.
    ASSERT_GE(stripeTop, 0) << "the red stripe";
    for (int x = 40; x < picture.width() - 40; ++x) {
        // Two rows below the first red one, so the scan runs within the band and not along its
        // upper edge.
        const QRgb p = picture.pixel(x, stripeTop + 2);
        EXPECT_TRUE(qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) << "the stripe is covered at x = " << x;
        // Stops at the first gap, as a covered stripe could otherwise report up to 900 columns.
        if (HasFailure())
            break;
    }
}

TEST_F(Window, FullScreenToggle)
{
    window->Command(CMD_VIEW_200);
    window->Command(CMD_FULL_SCREEN);
    QApplication::processEvents();
    // 5 stands for full screen, beside the scales 1 to 4. The scale 2 chosen before must be
    // remembered elsewhere, because leaving full screen brings it back.
    EXPECT_EQ(opt_DrawSize, 5);
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_FALSE(window->menuBar()->isVisible());
    EXPECT_EQ(g_statusBarVisible, 0u);
    EXPECT_EQ(g_paused, 0u);
    window->Command(CMD_FULL_SCREEN);
    QApplication::processEvents();
    EXPECT_EQ(opt_DrawSize, 2);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(g_statusBarVisible, 1u);
    // Scale 2 again: 352 * 2 + 10.
    EXPECT_EQ(window->Display()->width(), 714);
}

TEST_F(Window, DirectDrawPresenterDrawsTheFrame)
{
    opt_DrawMode = 1;
    window->InitDisplay();
    EXPECT_EQ(window->ActivePresenter(), 1);
    // This presenter has a frame buffer of its own, so InitDisplay moves g_frameBuffer. A pointer
    // kept from before the call would miss the picture.
    EXPECT_NE(g_frameBuffer, g_frameBufferGdi);
    g_frameBuffer[0] = 0x00FF0000;
    window->PresentFrame();
    const QImage shot = window->Display()->grab().toImage();
    // The first pixel of the frame lands at (5, 5), inside the border. The mask drops the alpha
    // byte, which the frame buffer leaves at 0.
    EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
    // The shader renderer: this platform gives it no GL context, so it says so once and the
    // software presenter takes over.
    opt_DrawMode = 2;
    boxes.clear();
    window->InitDisplay();
    for (int i = 0; i < 5; ++i) {
        window->PresentFrame();
        QApplication::processEvents();
    }
    EXPECT_EQ(window->ActivePresenter(), 0);
    EXPECT_EQ(window->ShaderPresenter(), nullptr);
    EXPECT_EQ(opt_DrawMode, 0);
    // Five frames were presented, yet one box is expected: the failure is met once and the change
    // of presenter ends it.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(HasBox(0x33));
}

TEST_F(Window, FailedPresentIsReportedOnceAndFallsBack)
{
    opt_DrawMode = 1;
    window->InitDisplay();
    ASSERT_EQ(window->ActivePresenter(), 1);
    // Makes presenting fail from here on, as if the system had taken the surface away.
    window->Presenter().LoseSurface();
    boxes.clear();
    for (int i = 0; i < 5; ++i)
        window->PresentFrame();
    // The first failed present reports and switches to presenter 0, so the other four of the five
    // succeed and show nothing.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Pelloran Error");
    EXPECT_TRUE(HasBox(0x29));
    EXPECT_EQ(opt_DrawMode, 0);
    EXPECT_EQ(window->ActivePresenter(), 0);
    // The fall-back presenter shows the frames that follow.
    g_frameBuffer[0] = 0x0000FF00;
    // Written through g_frameBuffer as it stands after the switch, so the test also shows that the
    // pointer followed the new presenter.
    window->PresentFrame();
    EXPECT_EQ(window->Display()->grab().toImage().pixel(5, 5) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(Window, PictureIsDrawnAtFiveFive)
{
    window->Command(CMD_VIEW_100);
    for (uint32_t i = 0; i < kFrameWidth * kFrameHeight; ++i)
        g_frameBuffer[i] = 0x000000FF;
    window->PresentFrame();
    const QImage shot = window->Display()->grab().toImage();
    // At scale 1 the picture covers x from 5 to 5 + 352 - 1 = 356 and y from 5 to 5 + 232 - 1 =
    // 236. Both corners must be blue, and the pixels diagonally outside them must not be.
    EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shot.pixel(356, 236) & 0xFFFFFF, 0x0000FFu);
    EXPECT_NE(shot.pixel(4, 4) & 0xFFFFFF, 0x0000FFu);
    EXPECT_NE(shot.pixel(357, 237) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(Window, ScreenshotAtTwoTimesAndCancel)
{
    window->Command(CMD_VIEW_200);
    const fs::path shot = config / "shot";
    // The path is given without an extension; the command has to add .bmp itself.
    g_uiQuestions.askSaveFile = [&](const std::string& title, const std::string& filter) {
        EXPECT_EQ(title, "Save BMP");
        EXPECT_EQ(filter, "BMP files (*.bmp)");
        return shot.string();
    };
    window->Command(CMD_SAVE_SCREENSHOT);
    ASSERT_TRUE(fs::exists(config / "shot.bmp"));
    // 704 by 464 pixels of 4 bytes are 1306624 bytes, and the 54 bytes of BMP headers make
    // 1306678. The border around the picture is therefore not part of the shot.
    EXPECT_EQ(fs::file_size(config / "shot.bmp"), 1306678u);
    // Removed so that a file found after the cancelled command could only be a new one.
    fs::remove(config / "shot.bmp");
    // An empty path is how the file question reports a cancel.
    g_uiQuestions.askSaveFile = [](const std::string&, const std::string&) { return std::string(); };
    window->Command(CMD_SAVE_SCREENSHOT);
    EXPECT_TRUE(fs::is_empty(config / "Pelloran") || !fs::exists(config / "shot.bmp"));
    EXPECT_FALSE(fs::exists(config / "shot.bmp"));
}

TEST_F(Window, KeyEventsReachTheMatrix)
{
    opt_pc_keyb = 0;
    // Starts from a matrix with no key down and no memory of keys that an earlier test pressed.
    ReleaseAllKeys();
    ForgetPcKeys();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(window, &press);
    // A pressed key clears its bit and 0xFF means that none is down in the row: ~0x20 is 0xDF, bit
    // 5 of row 6 cleared.
    EXPECT_EQ(g_keyboardMatrix[6], static_cast<uint8_t>(~0x20));
    // The key is held for its least time first, so that the release below clears the row at once.
    HoldKeys();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(window, &release);
    EXPECT_EQ(g_keyboardMatrix[6], 0xFF);
}

TEST_F(Window, AltCombinationsPressNoAquariusKey)
{
    opt_pc_keyb = 0;
    // The last two cases are the Alt key itself, once with and once without Alt among the
    // modifiers, since an event may report either.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* text;
    };
    const Case cases[] = {
        {Qt::Key_A, Qt::AltModifier, "a"},
        {Qt::Key_B, Qt::AltModifier | Qt::ShiftModifier, "B"},
        {Qt::Key_7, Qt::AltModifier, "7"},
        {Qt::Key_Alt, Qt::AltModifier, ""},
        {Qt::Key_Alt, Qt::NoModifier, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ReleaseAllKeys();
        ForgetPcKeys();
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
        QApplication::sendEvent(window, &press);
        // All eight rows are compared, so a key pressed in the wrong place is noticed too.
        EXPECT_EQ(std::vector<uint8_t>(g_keyboardMatrix, g_keyboardMatrix + 8), std::vector<uint8_t>(8, 0xFF));
        EXPECT_FALSE(IsPcKeyDown('A'));
        EXPECT_FALSE(IsPcKeyDown(18));
        HoldKeys();
        QKeyEvent release(QEvent::KeyRelease, c.key, c.mods, c.text);
        QApplication::sendEvent(window, &release);
    }
    // A key held before Alt goes down still comes up with Alt held.
    ReleaseAllKeys();
    ForgetPcKeys();
    // This constructor also sets the native values: scan code 30 here and in the release below,
    // which belong to the same physical key.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 30, 0x61, 0, "a");
    QApplication::sendEvent(window, &press);
    ASSERT_TRUE(IsPcKeyDown('A'));
    HoldKeys();
    // Ignoring everything that carries Alt would also ignore this release and leave A stuck down,
    // so the rule may apply to presses only.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::AltModifier, 30, 0x61, 0, "a");
    QApplication::sendEvent(window, &release);
    EXPECT_FALSE(IsPcKeyDown('A'));
    EXPECT_EQ(g_keyboardMatrix[6], 0xFF);
}

TEST_F(Window, PcLoggingTickFollowsTheLoggingState)
{
    QAction* action = window->Action(CMD_PC_LOGGING);
    ASSERT_NE(action, nullptr);
    const std::string path = (std::filesystem::temp_directory_path() / "pelloran_window_pclog.txt").string();
    std::filesystem::remove(path);
    std::string answer = path;
    // Holds answer by reference, so changing the variable later changes what the next question
    // returns.
    g_uiQuestions.askSaveFile = [&](const std::string&, const std::string&) { return answer; };
    g_pcLogEnabled = 0;
    g_breakpointsArmed = 0;
    // setChecked does not run the command, while trigger does. trigger also flips the tick first,
    // so the command has to set it from the true logging state afterwards.
    action->setChecked(false);
    action->trigger();
    EXPECT_EQ(g_pcLogEnabled, 1u);
    EXPECT_TRUE(TraceLogIsOpen());
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(g_paused, 0u);
    action->trigger();
    EXPECT_EQ(g_pcLogEnabled, 0u);
    EXPECT_FALSE(TraceLogIsOpen());
    EXPECT_EQ(g_breakpointsArmed, 0u);
    EXPECT_FALSE(action->isChecked());

    // A file that cannot be opened: the box, and logging stays off with the tick.
    answer = "/nonexistent-folder/pclog.txt";
    // The trigger ticks the entry before the file is tried, so the failure has to take the tick
    // away again.
    action->trigger();
    EXPECT_EQ(g_pcLogEnabled, 0u);
    EXPECT_FALSE(action->isChecked());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().title, "Cannot Open File");
    EXPECT_EQ(boxes.back().text, "ERROR");
    // Cancel changes nothing and shows nothing.
    const size_t shown = boxes.size();
    // Empty again means cancel; the number of boxes is compared because the earlier one is still
    // in the list.
    answer.clear();
    action->trigger();
    EXPECT_EQ(g_pcLogEnabled, 0u);
    EXPECT_EQ(boxes.size(), shown);
    // The hook refers to a local of this test, and TearDown still deletes the window with its
    // hooks in place, so it is dropped here.
    g_uiQuestions.askSaveFile = nullptr;
    std::filesystem::remove(path);
}

TEST_F(Window, HardResetEmptiesTheLoadStatusText)
{
    opt_aquariusMX = 0;
    opt_DrawSize = 2;
    g_loadStatusText = "CARTRIDGE: game.rom";
    // Needed before both updates: without it the second would fall within the same second as the
    // first and keep the old text.
    g_lastStatusTick = 0;
    window->UpdateStatusBar();
    EXPECT_EQ(window->StatusBar()->Part(3).toStdString(), "CARTRIDGE: game.rom");
    window->Command(CMD_HARD_RESET);
    EXPECT_TRUE(g_loadStatusText.empty());
    g_lastStatusTick = 0;
    window->UpdateStatusBar();
    // An empty status text is shown as a single space.
    EXPECT_EQ(window->StatusBar()->Part(3).toStdString(), " ");
    opt_DrawSize = 1;
}

TEST_F(Window, ReleaseMatchesThePressOfTheSameKey)
{
    // A layout where Shift+7 gives '/': the key goes down as '/', Shift is let go, and it
    // comes up as '7'.
    for (uint32_t layout : {0u, 1u}) {
        opt_pc_keyb = layout;
        ReleaseAllKeys();
        ForgetPcKeys();
        // Press and release share only scan code 16. The Qt key and the native key differ, 0x2f
        // for '/' and 0x37 for '7', so the release has to be matched by the scan code.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Slash, Qt::ShiftModifier, 16, 0x2f, 0, "/");
        QApplication::sendEvent(window, &press);
        EXPECT_TRUE(IsPcKeyDown(191));
        HoldKeys();
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, 16, 0x37, 0, "7");
        QApplication::sendEvent(window, &release);
        // The code noted at the press, 191, must be the one let go. Working from the release event
        // alone would lift '7' and leave the slash down.
        EXPECT_FALSE(IsPcKeyDown(191)) << layout;
        EXPECT_FALSE(IsPcKeyDown('7')) << layout;
        EXPECT_EQ(std::vector<uint8_t>(g_keyboardMatrix, g_keyboardMatrix + 8), std::vector<uint8_t>(8, 0xFF))
            << layout;
    }
    opt_pc_keyb = 0;
}

TEST_F(Window, EveryCommandRunsWithoutRoms)
{
    // No ROM anywhere: each command, twice (toggles go back), with frames between, in both
    // memory set-ups of Hard Reset.
    // A clock whose sleeps pass at once, so that paced frames cost nothing.
    struct InstantClock : PacingClock {
        // Counts microseconds, given the frequency of 1000000 below.
        uint64_t now = 0;
        // Time moves on by 10 with each reading, so a loop that polls the clock without sleeping
        // also comes to its end.
        uint64_t Now() override { return now += 10; }
        uint64_t Frequency() override { return 1000000; }
        // Sleep(5) adds 5000 microseconds; Sleep(0) still adds 100, so that waiting by zero sleeps
        // makes progress.
        void Sleep(uint32_t ms) override { now += ms ? ms * 1000ull : 100ull; }
    } clock;
    SetPacingClock(&clock);
    // Run after each change of the clock, here and at the end, so that pacing does not go on from
    // times read off the other one.
    InitPacing();
    // Each file question is cancelled, so no command waits for an answer or writes a file.
    g_uiQuestions.askSaveFile = [](const std::string&, const std::string&) { return std::string(); };
    g_uiQuestions.askOpenFile = g_uiQuestions.askSaveFile;
    // Quit is in the table too; answered with no, it lets the loop go on, which the shutdown check
    // after it confirms.
    answerYes = false;
    opt_snd_sound = 1;
    for (uint32_t mx : {0u, 1u}) {
        opt_aquariusMX = mx;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < g_commandCount; ++i) {
                const uint32_t id = g_commandTable[i].id;
                // These would block in their own event loop with nobody there to close them.
                if (id == CMD_ABOUT || id == CMD_LOAD_BINARY || id == CMD_SAVE_BINARY || id == CMD_DEBUGGER ||
                    id == CMD_VIEW_REGISTERS || id == CMD_OPTIONS)   // modal: shown by their own tests
                    continue;
                window->Command(id);
                for (int t = 0; t < 3; ++t)
                    RunLoopTurn();
            }
        }
    }
    opt_aquariusMX = 0;
    EXPECT_FALSE(g_shutdownBegun);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(opt_DrawSize, 1);   // the factory scale, from Load Default Configuration
    // Closes the tool windows that the commands opened, so that they do not stay up for later
    // tests.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window)
            w->close();
    // The clock is a local of this test, so the pointer to it must be withdrawn before the test
    // returns.
    SetPacingClock(nullptr);
    InitPacing();
}

TEST_F(Window, MenusAndKeysCarryTheirIds)
{
    // The ids are plain numbers, so a command that is renumbered shows up here. A null menu marks
    // a key command with no menu entry and no text.
    struct Row {
        uint32_t id;
        const char* menu;
        const char* text;
        const char* key;
    } rows[] = {
        {100, "File", "Load File", ""},     {109, "File", "Quit", ""},        {133, "File", "Soft Reset", "F1"},
        {137, "View", "Full Screen", "F4"}, {120, "Debug", "Debugger", "F5"}, {168, "Tools", "Aquarius Archive", ""},
        {9998, "Tools", "Z80 Assembler", ""}, {108, "Help", "About", ""},     {113, nullptr, "", "F2"},
        {114, nullptr, "", "Esc"},          {166, nullptr, "", "F12"},        {1012, nullptr, "", "Alt+B"},
    };
    for (const Row& r : rows) {
        QAction* a = window->Action(r.id);
        ASSERT_NE(a, nullptr) << r.id;
        EXPECT_EQ(a->data().toUInt(), r.id);
        EXPECT_EQ(a->text().toStdString(), r.text);
        // An empty key makes an empty sequence, equal to that of an action without a shortcut.
        EXPECT_EQ(a->shortcut(), QKeySequence(r.key)) << r.id;
        if (r.key[0]) {
            // With this context the key also works while one of the tool windows has the focus.
            EXPECT_EQ(a->shortcutContext(), Qt::ApplicationShortcut);
        }
        bool inMenu = false;
        for (QAction* m : window->menuBar()->actions())
            if (r.menu && m->text() == r.menu && m->menu()->actions().contains(a))
                inMenu = true;
        EXPECT_EQ(inMenu, r.menu != nullptr) << r.id;
    }
}

TEST_F(Window, EndingAPauseAlsoRestartsTheSound)
{
    ASSERT_NE(g_soundBuffer, nullptr);
    window->Command(CMD_PAUSE);
    EXPECT_FALSE(g_soundBuffer->IsPlaying());
    // The pause was begun by one command and is ended by another, so the sound must follow the
    // pause state and not the command that began it.
    window->Command(CMD_BASIC_CONTINUE);   // F7 ends the pause
    EXPECT_EQ(g_paused, 0u);
    EXPECT_TRUE(g_soundBuffer->IsPlaying());
}

TEST_F(Window, DefaultsFromFullScreenGiveAWindowAt100)
{
    window->Command(CMD_VIEW_300);
    window->Command(CMD_FULL_SCREEN);
    // The defaults arrive while the window is in full screen over scale 3. Both have to go: the
    // result is a window at scale 1, not the remembered 3.
    window->Command(CMD_LOAD_DEFAULTS);
    QApplication::processEvents();
    EXPECT_EQ(opt_DrawSize, 1);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_TRUE(window->Action(CMD_VIEW_100)->isChecked());
    EXPECT_FALSE(window->Action(CMD_FULL_SCREEN)->isChecked());
    // Scale 1: 352 + 10.
    EXPECT_EQ(window->Display()->width(), 362);
}

TEST_F(Window, EscPausesAndResumes)
{
    g_paused = 0;
    window->Command(CMD_PAUSE);
    EXPECT_EQ(g_paused, 1u);
    // Set during the pause to show that resuming clears it; left standing, it would outlast the
    // pause it belongs to.
    g_basicBreakLatched = 1;
    window->Command(CMD_PAUSE);
    EXPECT_EQ(g_paused, 0u);
    EXPECT_EQ(g_basicBreakLatched, 0u);
    window->Command(CMD_TURBO);
    EXPECT_EQ(g_turboMode, 1u);
    window->Command(CMD_TURBO);
    EXPECT_EQ(g_turboMode, 0u);
}

TEST_F(Window, ErrorBoxTextsAndEscDoesNotCloseIt)
{
    ErrorBoxDialog box("Pelloran Error", "06 - Configuration file corrupt\n Creating new config file.");
    bool stillOpenAfterEsc = false;
    // Runs once box.exec has its event loop going, so the box is up when the key arrives.
    QTimer::singleShot(0, [&] {
        // A plain QDialog closes on Esc, so the box has to stop the key itself. Visibility is
        // noted before OK is clicked, as it would be false afterwards.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&box, &esc);
        stillOpenAfterEsc = box.isVisible();
        box.okButton()->click();
    });
    box.exec();
    EXPECT_TRUE(stillOpenAfterEsc);
    EXPECT_EQ(box.windowTitle().toStdString(), "Pelloran Error");
    EXPECT_EQ(box.textControl()->objectName().toStdString(), "210");
    EXPECT_EQ(box.textControl()->text().toStdString(), "06 - Configuration file corrupt\n Creating new config file.");
    EXPECT_EQ(box.okButton()->objectName().toStdString(), "1");

    // Never shown, only built: the title decides the name of the text control, "210" for an error
    // and "252" for a message.
    ErrorBoxDialog message("Pelloran Message", "FILE LOADED");
    EXPECT_EQ(message.textControl()->objectName().toStdString(), "252");
}

TEST_F(Window, RealBoxHaltsTheMachineUntilOk)
{
    g_uiQuestions.showBox = nullptr;
    bool sawBox = false;
    QTimer::singleShot(0, [&] {
        auto* box = dynamic_cast<ErrorBoxDialog*>(QApplication::activeModalWidget());
        // Proves that a real box came up; a call that returned at once would otherwise pass the
        // frame check below.
        sawBox = box != nullptr;
        if (box)
            box->okButton()->click();
    });
    // The box runs an event loop of its own, and no frame may slip in through it, so the counter
    // must stand still.
    const uint32_t frames = g_framesThisSecond;
    EXPECT_EQ(ShowErrorBox(5, 0x3F), 1);
    EXPECT_TRUE(sawBox);
    EXPECT_EQ(g_framesThisSecond, frames);
}

TEST_F(Window, OnScreenKeyboardHoldsAKeyForFiveFrames)
{
    window->Command(CMD_SCREEN_KEYBOARD);
    ASSERT_NE(g_screenKeyboardWindow, nullptr);
    EXPECT_EQ(g_screenKeyboardWindow->windowTitle().toStdString(), "Pelloran Keyboard");
    EXPECT_NE(g_screenKeyboardWindow->findChild<QPushButton*>("5747"), nullptr);
    // Opening it again must not create a second keyboard.
    window->Command(CMD_SCREEN_KEYBOARD);   // one instance only
    EXPECT_EQ(QApplication::topLevelWidgets().count(QApplication::activeModalWidget()), 0);
    g_turboMode = 1;
    opt_snd_sound = 0;
    g_paused = 0;
    g_inactive = 0;
    // The argument is an index into the key table, not a character code.
    g_screenKeyboardWindow->PressKey(26);   // "A"
    EXPECT_EQ(g_screenKeyChar, 'a');
    int held = 0;
    // Runs 12 frames, well past the 5 expected, so a key held too long is counted as well as one
    // released too soon.
    for (int frame = 0; frame < 12; ++frame) {
        RunFrame();
        // The comparison adds 1 for each frame in which A is down in row 6.
        held += g_keyboardMatrix[6] == static_cast<uint8_t>(~0x20);
    }
    EXPECT_EQ(held, 5);
    // Shift is pressed as a key of its own and applies to the key that follows: the same key 26
    // now gives 'A'.
    g_screenKeyboardWindow->PressKey(kScreenKeyShift);
    g_screenKeyboardWindow->PressKey(26);
    EXPECT_EQ(g_screenKeyChar, 'A');
    g_screenKeyboardWindow->close();
    QApplication::processEvents();
    EXPECT_EQ(g_screenKeyboardActive, 0u);
}

TEST_F(Window, PrinterWindowOpensOnceAndFeeds)
{
    window->Command(CMD_PRINTER);
    ASSERT_NE(g_printerWindow, nullptr);
    EXPECT_EQ(g_printerWindowOpen, 1u);
    EXPECT_EQ(g_printerWindow->windowTitle().toStdString(), "Pelloran Printer");
    // Kept to show that the second command reuses the window instead of opening another.
    PrinterWindow* first = g_printerWindow;
    window->Command(CMD_PRINTER);
    EXPECT_EQ(g_printerWindow, first);
    const uint32_t lines = g_printerLineCount;
    // The buttons are found by object name, which holds the control's number.
    first->findChild<QPushButton*>("2003")->click();   // Feed
    EXPECT_EQ(g_printerLineCount, lines + 1);
    first->findChild<QPushButton*>("2004")->click();   // Clear
    EXPECT_EQ(g_printerLineCount, 0u);
    first->findChild<QPushButton*>("2001")->click();   // Close
    // Closing is finished through events, after which the open flag is down; first is not used
    // again.
    QApplication::processEvents();
    EXPECT_EQ(g_printerWindowOpen, 0u);
}

TEST_F(Window, AboutShowsTheVersionLine)
{
    bool checked = false;
    // Runs inside the About box's own loop, while the command below is still waiting for it to
    // close.
    QTimer::singleShot(0, [&] {
        QWidget* about = QApplication::activeModalWidget();
        // In a lambda a failed assertion leaves just the lambda, so checked tells the test whether
        // all of it ran.
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->windowTitle().toStdString(), "Pelloran v1.39");
        auto* text = about->findChild<QLabel*>("1234");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().toStdString().rfind("Version 1.39", 0), 0u);
        EXPECT_EQ(text->font().family(), g_boldFont.family());
        EXPECT_TRUE(text->font().bold());
        // The font may have been made smaller to fit, but not larger than the shared bold font.
        EXPECT_LE(text->font().pixelSize(), g_boldFont.pixelSize());
        // The whole text fits its control: no line is cut at the edge or the bottom.
        EXPECT_TRUE(text->wordWrap());
        // Measures the wrapped text at the control's width with a height of 10000, so the result
        // is the height the text needs and not one cut to the control.
        const QRect needed = QFontMetrics(text->font()).boundingRect(QRect(0, 0, text->width(), 10000),
                                                                     Qt::AlignLeft | Qt::TextWordWrap, text->text());
        EXPECT_LE(needed.width(), text->width());
        EXPECT_LE(needed.height(), text->height());
        // Esc does not close it; only OK does.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(about, &esc);
        EXPECT_TRUE(about->isVisible()) << "Esc closed the About box";
        checked = true;
        about->findChild<QPushButton*>("162")->click();
    });
    window->Command(CMD_ABOUT);
    EXPECT_TRUE(checked);
}

TEST_F(Window, ToolWindowFontsAreMadeWithTheWindow)
{
    EXPECT_EQ(g_boldFont.pixelSize(), 15);
    EXPECT_TRUE(g_boldFont.bold());
    EXPECT_EQ(g_monoFont.pixelSize(), 13);
    EXPECT_FALSE(g_monoFont.bold());
    EXPECT_EQ(g_largeMonoFont.pixelSize(), 26);
    EXPECT_TRUE(g_largeMonoFont.bold());
    // Without "Consolas" the system's fixed-pitch font stands in: every glyph as wide.
    for (const QFont* f : {&g_monoFont, &g_largeMonoFont}) {
        const QFontMetrics m(*f);
        // A narrow and a wide letter advance equally only in a fixed-pitch font.
        EXPECT_EQ(m.horizontalAdvance('i'), m.horizontalAdvance('W')) << QFontInfo(*f).family().toStdString();
    }
    const QFontMetrics sans(g_boldFont);
    // The counterpart: in the proportional font the letters differ, which shows that the
    // comparison above can tell the two kinds apart.
    EXPECT_LT(sans.horizontalAdvance('i'), sans.horizontalAdvance('W'));
}

TEST_F(Window, PasteTakesOnlyClipboardText)
{
    QGuiApplication::clipboard()->setText("10 PRINT \"HI\"");
    window->activateWindow();
    QApplication::processEvents();
    // 1 says that clipboard text was taken, 0 that there was none.
    EXPECT_EQ(window->PasteClipboardText(), 1);
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(window->PasteClipboardText(), 0);
}

TEST_F(Window, FailedFileDropDoesNotPasteTheClipboard)
{
    g_currentFilePath.clear();
    QGuiApplication::clipboard()->setText("10 REM CLIPBOARD");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/nowhere/game.caq")});
    // The file does not exist, so loading fails, but the drop is still handled as a file: with
    // both actions offered and no modifier the effect is a move.
    const Qt::DropAction effect = window->HandleDrop(&mime, Qt::CopyAction | Qt::MoveAction, Qt::NoModifier);
    EXPECT_EQ(g_currentFilePath, "/nowhere/game.caq") << "handed to the loader";
    EXPECT_EQ(effect, Qt::MoveAction);
    // Holds the whole path, file name included.
    EXPECT_EQ(opt_current_fil_dir, "/nowhere/game.caq");
}

TEST_F(Window, LongPathsFromTheDropAndTheCommandLineArriveWhole)
{
    // Longer than any fixed path buffer, with a character outside ASCII.
    const std::string path = "/nowhere/" + std::string(300, 'd') + "/\xc3\xa9" + std::string(300, 'f') + ".caq";
    // The path is 9 + 300 + 3 + 300 + 4 = 616 bytes. The two escaped bytes are one letter in
    // UTF-8, so a conversion through another encoding would change them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    g_currentFilePath.clear();
    window->HandleDrop(&mime, Qt::CopyAction, Qt::NoModifier);
    EXPECT_EQ(opt_current_fil_dir, path);
    EXPECT_EQ(g_currentFilePath, path);

    // The second way in is the command line, which is read at the start, so the program is started
    // anew. window takes the new pointer, and TearDown deletes that one.
    delete window;
    g_currentFilePath.clear();
    // The list holds the arguments without the program's name, so one entry means one file.
    window = StartProgram({path});
    EXPECT_EQ(g_currentFilePath, path);
    // Two arguments: nothing is loaded.
    delete window;
    g_currentFilePath.clear();
    window = StartProgram({path, path});
    EXPECT_TRUE(g_currentFilePath.empty());
}

TEST_F(Window, DropEffectFollowsTheModifiers)
{
    QMimeData mime;
    mime.setText("10 REM");
    // Both actions are offered here and in the next event, so the difference in the result comes
    // from the modifier alone: Control copies, none moves.
    QDragEnterEvent ctrl(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(window, &ctrl);
    EXPECT_TRUE(ctrl.isAccepted());
    EXPECT_EQ(ctrl.dropAction(), Qt::CopyAction);
    QDragEnterEvent plain(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &plain);
    EXPECT_EQ(plain.dropAction(), Qt::MoveAction);
    // Neither text nor a file, so there is nothing to type or load and the drag must be refused.
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    QDragEnterEvent none(QPoint(20, 20), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &none);
    EXPECT_FALSE(none.isAccepted());
}

TEST_F(Window, FocusLossPausesOnlyWithTheOption)
{
    opt_focus_on = 1;
    // All keys of row 2 down. Their releases would go to another window once the focus is lost, so
    // losing it has to let them all up.
    g_keyboardMatrix[2] = 0x00;
    QEvent deactivate(QEvent::ActivationChange);
    QApplication::sendEvent(window, &deactivate);   // the window is not active here
    // The event does not say whether the window gained or lost activation. Where the platform has
    // made the window active, there is no loss to check.
    if (!window->isActiveWindow()) {
        EXPECT_EQ(g_inactive, 1u);
        EXPECT_EQ(g_keyboardMatrix[2], 0xFF);
    }
    opt_focus_on = 0;
    // Cleared by hand, so that the 0 below shows that the event no longer sets it with the option
    // off.
    g_inactive = 0;
    QApplication::sendEvent(window, &deactivate);
    EXPECT_EQ(g_inactive, 0u);
}

TEST_F(Window, FrameClickBringsTheInactiveWindowForward)
{
    opt_focus_on = 1;
    QWidget other;
    other.show();
    other.activateWindow();
    // Activation comes through the window system some time after the request, so events are run
    // until it arrives, for at most 50 rounds.
    for (int i = 0; i < 50 && QApplication::activeWindow() != &other; ++i)
        QApplication::processEvents();
    if (QApplication::activeWindow() != &other)
        GTEST_SKIP() << "this platform does not move the activation";
    // The precondition: the program must have noticed the loss, or the return below would prove
    // nothing.
    ASSERT_EQ(g_inactive, 1u);

    // A press on the frame, the title bar or border, reaches the window as this event and not as
    // an ordinary mouse press.
    QMouseEvent press(QEvent::NonClientAreaMouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    // The same bounded wait for the way back; if activation never comes, the check after the loop
    // fails instead of the test hanging.
    for (int i = 0; i < 50 && !window->isActiveWindow(); ++i)
        QApplication::processEvents();
    EXPECT_TRUE(window->isActiveWindow());
    EXPECT_EQ(g_inactive, 0u);
    opt_focus_on = 0;
}

}  // namespace
