// The main window with the shader renderer (opt_DrawMode 2) under a real X server: "No Shader"
// shows the beam's frame pixel for pixel at (5, 5) at every scale, over the whole screen in
// full screen, and again at (5, 5) after leaving it.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/commands.h"
#include "base/options.h"
#include "frontend/ui/display/gl_presenter.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/video.h"
#include "support/letter_roms.h"

namespace fs = std::filesystem;

namespace {

void Settle(int turns = 20)
{
    for (int i = 0; i < turns; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

class GlWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("pelloran_glwin_" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "roms");
        fs::create_directories(m_dir / "config/Pelloran");
        setenv("XDG_CONFIG_HOME", (m_dir / "config").string().c_str(), 1);
        std::ofstream(m_dir / "config/Pelloran/pelloran.ini")
            << "[Display]\nopt_DrawMode=2\nopt_DrawSize=1\nopt_shader=0\n \n[End]\n";
        WriteLetterRoms(m_dir / "roms");
        g_uiQuestions.showBox = [this](const std::string& t, const std::string& x) { m_boxes.push_back(t + ": " + x); };
        m_window = StartProgram({});
        ASSERT_NE(m_window, nullptr);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && !(m_window->windowHandle() && m_window->windowHandle()->isExposed()))
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        opt_current_rom_dir = (m_dir / "roms").string() + "/";
        ASSERT_EQ(LoadRoms(), 0);
        ResetMachine();
        opt_snd_sound = 0;
        g_turboMode = 0;
        g_paused = 0;
        g_inactive = 0;
        m_boxes.clear();   // the start-up's own, before the ROM folder was set
    }
    void TearDown() override
    {
        delete m_window;
        g_uiQuestions = UiQuestions{};
        fs::remove_all(m_dir);
    }

    /// Runs frames, presents, and compares the screen at `origin` with the frame buffer drawn
    /// at `sx` x `sy` screen pixels per picture pixel; returns the mismatches. A busy machine
    /// may drop a present or be slow to map the window, so it tries for up to 3 s.
    int CompareScreen(QPoint origin, int w, int h, double sx, double sy)
    {
        int mismatches = -1, inked = 0;
        QElapsedTimer t;
        t.start();
        while (mismatches != 0 && t.elapsed() < 3000) {
            for (int i = 0; i < 3; ++i)
                RunFrame();
            m_window->PresentFrame();
            Settle(5);
            const QImage shot = m_window->screen()->grabWindow(0, origin.x(), origin.y(), w, h).toImage();
            if (shot.width() != w || shot.height() != h)
                continue;
            mismatches = inked = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const uint32_t want = g_frameBuffer[int(y / sy) * g_outputWidth + int(x / sx)] & 0xFFFFFF;
                    mismatches += (shot.pixel(x, y) & 0xFFFFFF) != want;
                    inked += want != (g_frameBuffer[0] & 0xFFFFFF);
                }
        }
        EXPECT_GT(inked, 1000) << "the program drew its characters";
        return mismatches;
    }

    /// The same over the whole screen, at the centres of the picture's pixels.
    int CompareFullScreen(QSize screen)
    {
        const double sx = screen.width() / 352.0, sy = screen.height() / 232.0;
        int mismatches = -1;
        QElapsedTimer t;
        t.start();
        while (mismatches != 0 && t.elapsed() < 3000) {
            for (int i = 0; i < 3; ++i)
                RunFrame();
            m_window->PresentFrame();
            Settle(5);
            const QImage shot = m_window->screen()->grabWindow(0).toImage();
            if (shot.size() != screen)
                continue;
            mismatches = 0;
            for (int py = 0; py < 232; py += 3)
                for (int px = 0; px < 352; px += 3) {
                    const QRgb got = shot.pixel(int((px + 0.5) * sx), int((py + 0.5) * sy));
                    mismatches += (got & 0xFFFFFF) != (g_frameBuffer[py * g_outputWidth + px] & 0xFFFFFF);
                }
        }
        return mismatches;
    }

    fs::path m_dir;
    MainWindow* m_window = nullptr;
    std::vector<std::string> m_boxes;
};

TEST_F(GlWindow, NoShaderShowsTheFrameAtFiveFiveAtEveryScale)
{
    for (int s : {1, 2, 3}) {
        SCOPED_TRACE(s);
        opt_DrawSize = static_cast<uint8_t>(s);
        m_window->InitDisplay();
        m_window->move(0, 0);   // the whole picture on the screen
        Settle();
        ASSERT_EQ(m_window->ActivePresenter(), 2);
        EXPECT_EQ(g_outputWidth, 352u * s);
        EXPECT_EQ(g_outputHeight, 232u * s);
        EXPECT_NE(g_frameBuffer, g_frameBufferGdi);
        const QPoint origin = m_window->Display()->mapToGlobal(QPoint(5, 5));
        EXPECT_EQ(CompareScreen(origin, 352 * s, 232 * s, s, s), 0);
    }
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

TEST_F(GlWindow, FullScreenCoversTheScreenAndLeavingGoesBackToTheScale)
{
    opt_DrawSize = 2;
    m_window->InitDisplay();
    Settle();
    m_window->Command(CMD_FULL_SCREEN);
    Settle(40);
    const QSize screen = m_window->screen()->geometry().size();
    ASSERT_EQ(m_window->ActivePresenter(), 2);
    EXPECT_EQ(g_outputWidth, static_cast<uint32_t>(screen.width()));
    EXPECT_EQ(g_outputHeight, static_cast<uint32_t>(screen.height()));
    EXPECT_EQ(m_window->ShaderPresenter()->size(), screen);
    // The picture stretched over the desktop, point-sampled; the edges between picture pixels
    // fall where rounding may differ, so the check is on pixel centres.
    EXPECT_EQ(CompareFullScreen(screen), 0);

    m_window->Command(CMD_FULL_SCREEN);
    Settle(40);
    EXPECT_EQ(opt_DrawSize, 2);
    EXPECT_EQ(g_outputWidth, 704u);
    ASSERT_EQ(m_window->ActivePresenter(), 2);
    EXPECT_EQ(m_window->ShaderPresenter()->geometry(), QRect(5, 5, 704, 464));
    const QPoint origin = m_window->Display()->mapToGlobal(QPoint(5, 5));
    EXPECT_EQ(CompareScreen(origin, 704, 464, 2, 2), 0);
}

TEST_F(GlWindow, EveryPresetRunsInTheWindowAndSwitchingBackToGdiWorks)
{
    for (uint8_t preset = 0; preset < kShaderPresetCount; ++preset) {
        opt_shader = preset;
        m_window->InitDisplay();
        // The chain is built on the renderer's thread; frames run meanwhile.
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 3 || (m_window->ShaderPresenter()->ChainPending() && t.elapsed() < 5000); ++i) {
            RunFrame();
            m_window->PresentFrame();
            Settle(3);
        }
        EXPECT_EQ(m_window->ShaderPresenter()->BuiltPreset(), preset) << kShaderPresetNames[preset];
    }
    opt_DrawMode = 0;
    m_window->InitDisplay();
    EXPECT_EQ(m_window->ActivePresenter(), 0);
    EXPECT_EQ(g_frameBuffer, g_frameBufferGdi);
    const QPoint origin = m_window->Display()->mapToGlobal(QPoint(5, 5));
    EXPECT_EQ(CompareScreen(origin, 352, 232, 1, 1), 0);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

}  // namespace
