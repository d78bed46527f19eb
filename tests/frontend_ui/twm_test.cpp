// Under a real X server with a real window manager (xvfb-run and twm, started here): a window
// saved off the screen opens with its whole frame on it, title bar included, and one larger
// than the screen fits it, frame and all.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/commands.h"
#include "base/options.h"
#include "frontend/ui/window_placement.h"
#include "support/program_under_test.h"
#include "support/window_manager.h"

namespace fs = std::filesystem;

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new TestWindowManager);

bool Framed(const QWidget* w) { return TestWindowManager::Framed(w); }
QRect Frame(const QWidget* w) { return TestWindowManager::Frame(w); }
void Settle(QWidget* w) { TestWindowManager::Settle(w); }

QWidget* Find(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

std::string Text(const QRect& r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class FramedWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestWindowManager::Running())
            GTEST_SKIP() << "twm is not installed: the window manager these tests need";
        program.Start("pelloran_twm_");
        ASSERT_NE(program.window, nullptr);
        Settle(program.window);
        ASSERT_TRUE(Framed(program.window)) << "twm put no frame round the main window";
    }
    void TearDown() override { program.Close(); }

    ProgramUnderTest program;
};

// A calculator saved above, left of, right of and below the screen opens wholly on it, its
// title bar too, so that it can be dragged.
TEST_F(FramedWindows, AWindowSavedOffTheScreenOpensWithItsTitleBarOnIt)
{
    const struct {
        const char* where;
        int x, y;
    } cases[] = {
        {"above and left", -500, -400}, {"above", 300, -400}, {"left", -500, 200},
        {"right", 5000, 200},           {"below", 300, 5000}, {"at the corner", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        g_calculatorLeft = c.x;
        g_calculatorTop = c.y;
        program.window->Command(CMD_CALCULATOR);
        QWidget* calculator = Find("Pelloran Calculator");
        ASSERT_NE(calculator, nullptr);
        Settle(calculator);
        ASSERT_TRUE(Framed(calculator));
        const QRect available = calculator->screen()->availableGeometry();
        // The frame as the window manager drew it.
        const QRect frame = calculator->windowHandle()->frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << "frame " << Text(frame) << " on " << Text(available);
        EXPECT_GT(calculator->geometry().top() - frame.top(), 10) << "a title bar above the client";
        calculator->close();
        QApplication::processEvents();
    }
}

// A window opened on the screen and closed unmoved keeps its place: the position stored is its
// frame's, the one it was opened at, not its client's a frame's breadth further in.
TEST_F(FramedWindows, AWindowClosedUnmovedKeepsItsPlace)
{
    // A place where the calculator fits at scale 2 too.
    g_calculatorLeft = 120;
    g_calculatorTop = 50;
    for (int round = 0; round < 3; ++round) {
        program.window->Command(CMD_CALCULATOR);
        QWidget* calculator = Find("Pelloran Calculator");
        ASSERT_NE(calculator, nullptr);
        Settle(calculator);
        EXPECT_EQ(Frame(calculator).topLeft(), QPoint(120, 50)) << round;
        calculator->close();
        QApplication::processEvents();
        EXPECT_EQ(g_calculatorLeft, 120) << round;
        EXPECT_EQ(g_calculatorTop, 50) << round;
    }
}

// The archive, taller with its frame than a 768-line screen, is shown no larger than the
// screen with its contents scrolled; its Play Game button can be scrolled into sight.
TEST_F(FramedWindows, AWindowTallerThanTheScreenFitsItFrameAndAll)
{
    const fs::path folder = program.config / "program";
    fs::create_directories(folder / "software" / "Title");
    const std::string programFolder = g_programFolder;
    g_programFolder = folder.string();
    g_archiveLeft = 100;
    g_archiveTop = 100;
    program.window->Command(CMD_ARCHIVE);
    g_programFolder = programFolder;
    QWidget* archive = Find("Pelloran Software Archive");
    ASSERT_NE(archive, nullptr);
    Settle(archive);
    const QRect available = archive->screen()->availableGeometry();
    const QRect frame = archive->windowHandle()->frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << "frame " << Text(frame) << " on " << Text(available);
    ASSERT_LE(available.height(), 768) << "the test's screen is a laptop's";
    QScrollArea* area = ScreenFitScrollArea(archive);
    ASSERT_NE(area, nullptr) << "the contents scroll";
    QWidget* play = archive->findChild<QWidget*>("511");
    ASSERT_NE(play, nullptr);
    area->ensureWidgetVisible(play, 0, 0);
    QApplication::processEvents();
    const QRect button(play->mapToGlobal(QPoint(0, 0)), play->size());
    const QRect view(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
    EXPECT_TRUE(view.contains(button)) << Text(button) << " in " << Text(view);
    EXPECT_TRUE(available.contains(button));
    archive->close();
    QApplication::processEvents();
}

}  // namespace
