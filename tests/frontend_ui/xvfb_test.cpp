// Under a real X server (xvfb-run): the main window shows exactly the frame the beam drew.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <thread>
#include <fstream>

#include "base/commands.h"
#include "base/options.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/video.h"
#include "support/letter_roms.h"

namespace fs = std::filesystem;

namespace {

// Exposure is reported through events, so the wait has to keep pumping the loop. It returns false
// once five seconds have passed without it.
bool WaitExposed(QWidget* w)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        // windowHandle() is null until the widget has a native window, hence the test before
        // isExposed().
        if (w->windowHandle() && w->windowHandle()->isExposed())
            return true;
    }
    return false;
}

TEST(RealWindow, ShowsTheFrameBufferAtFiveFive)
{
    const fs::path dir = fs::temp_directory_path() / ("pelloran_xvfb_" + std::to_string(::getpid()));
    fs::create_directories(dir / "roms");
    fs::create_directories(dir / "config");
    // Set before StartProgram, so that a lookup through XDG_CONFIG_HOME during start-up lands in
    // this run's own folder.
    setenv("XDG_CONFIG_HOME", (dir / "config").string().c_str(), 1);
    WriteLetterRoms(dir / "roms");

    // A box raised through this hook returns at once; nobody is there to dismiss it.
    g_uiQuestions.showBox = [](const std::string&, const std::string&) {};
    MainWindow* window = StartProgram({});
    ASSERT_TRUE(WaitExposed(window));
    opt_current_rom_dir = (dir / "roms").string() + "/";
    ASSERT_EQ(LoadRoms(), 0);
    ResetMachine();
    opt_snd_sound = 0;
    g_turboMode = 0;
    g_paused = 0;
    g_inactive = 0;
    for (int i = 0; i < 5; ++i)
        RunFrame();
    window->PresentFrame();
    // Painting and the server's reply both need the event loop, so the shot is taken only after
    // these passes.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    // Window id 0 grabs from the whole screen, so the display's own (5, 5) must first become a
    // global point. The shot then spans display pixels (5, 5) to (356, 236).
    const QPoint origin = window->Display()->mapToGlobal(QPoint(5, 5));
    const QImage shot = window->screen()->grabWindow(0, origin.x(), origin.y(), 352, 232).toImage();
    // A shot of another size stops the test before pixel() is asked for a point outside it.
    ASSERT_EQ(shot.width(), 352);
    ASSERT_EQ(shot.height(), 232);
    int mismatches = 0, inked = 0;
    for (int y = 0; y < 232; ++y)
        for (int x = 0; x < 352; ++x) {
            // Rows lie g_outputWidth apart, not 352. The mask drops the top byte, which pixel()
            // fills with alpha: 0x00123456 and 0xFF123456 count as equal.
            const uint32_t want = g_frameBuffer[y * g_outputWidth + x] & 0xFFFFFF;
            const uint32_t got = shot.pixel(x, y) & 0xFFFFFF;
            mismatches += want != got;
            // Counts pixels unlike the frame's top left one. Without this count, a blank frame
            // shown in a blank window would pass with no mismatches.
            inked += want != (g_frameBuffer[0] & 0xFFFFFF);
        }
    EXPECT_GT(inked, 1000) << "the program drew its characters";
    EXPECT_EQ(mismatches, 0);
    delete window;
    fs::remove_all(dir);
}

TEST(RealWindow, FullScreenAndBackKeepsItsPlaceAndSize)
{
    const fs::path dir = fs::temp_directory_path() / ("pelloran_xvfb_fs_" + std::to_string(::getpid()));
    fs::create_directories(dir / "config");
    setenv("XDG_CONFIG_HOME", (dir / "config").string().c_str(), 1);
    g_uiQuestions.showBox = [](const std::string&, const std::string&) {};
    MainWindow* window = StartProgram({});
    ASSERT_TRUE(WaitExposed(window));
    window->move(200, 150);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // move() places the window with its frame while geometry() leaves the frame out, so the
    // reference is read back, not taken as (200, 150).
    const QRect before = window->geometry();
    // The X server answers in its own time on a busy machine: wait for the geometry, up to 3 s.
    const auto settle = [](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        // Running out of time is not a failure here; the EXPECT_EQ after each call decides.
        while (!done() && waited.elapsed() < 3000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            // processEvents returns early when nothing is pending, so the sleep keeps this loop
            // from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    window->Command(CMD_FULL_SCREEN);
    settle([&] { return window->geometry().size() == window->screen()->geometry().size(); });
    EXPECT_EQ(window->geometry().size(), window->screen()->geometry().size());
    // The same command leaves full screen again, so the first settle must finish before it is
    // sent.
    window->Command(CMD_FULL_SCREEN);
    settle([&] { return window->geometry() == before; });
    EXPECT_EQ(window->geometry(), before);   // back where it was, at its size
    delete window;
    fs::remove_all(dir);
}

}  // namespace
