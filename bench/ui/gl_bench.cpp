// Cost of the shader renderer (opt_DrawMode 2) in the windowed program: for every preset at
// 1x and 3x, the CPU that presenting 50 frames a second takes (the machine held, frames
// presented on the 20 ms clock), then the machine at 100 % with the timer pacing (emulated
// frames per second, presents shown and dropped), and turbo with "No Shader". Run under
// xvfb-run with SDL_AUDIODRIVER=dummy; with no GPU the renderer is Mesa's llvmpipe, and its
// threads count in the CPU figures. The reference, measured in the same run, is the least any
// GL presenter can cost here: a bare GL window that uploads the frame and draws it as one
// point-sampled quad. Prints figures; checks nothing. Preset names given as arguments
// ("One Pass") limit the table to those presets.
#include <QApplication>
#include <QOpenGLExtraFunctions>
#include <QOpenGLWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/options.h"
#include "bench/ui/ui_bench_support.h"
#include "frontend/display/shader_presets.h"
#include "frontend/ui/display/gl_presenter.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/sound_output.h"
#include "machine/video.h"

namespace fs = std::filesystem;

namespace {

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Frames run by the main loop until `frames` of them are done; returns the wall seconds.
double RunFrames(uint32_t frames)
{
    uint32_t done = 0;
    const double wall0 = WallSeconds();
    while (done < frames) {
        const uint32_t before = g_framesThisSecond;
        RunLoopTurn();
        if (g_framesThisSecond != before)
            ++done;
    }
    return WallSeconds() - wall0;
}

// The reference: one upload, one quad, one swap per present.
class BareQuadWindow : public QOpenGLWindow, protected QOpenGLExtraFunctions {
public:
    BareQuadWindow() : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate)
    {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(0);
        format.setStencilBufferSize(0);
        format.setAlphaBufferSize(0);
        format.setSwapInterval(0);
        setFormat(format);
    }
    void PresentNow()
    {
        if (!isExposed() || !m_program)
            return;
        makeCurrent();
        paintGL();
        context()->swapBuffers(this);
    }

protected:
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const char* vs = "#version 330 core\nlayout(location = 0) in vec2 p; out vec2 uv;\n"
                         "void main() { uv = vec2(p.x + 1.0, 1.0 - p.y) * 0.5 * vec2(352.0, 232.0) / 1024.0;"
                         " gl_Position = vec4(p, 0.0, 1.0); }\n";
        const char* fs = "#version 330 core\nin vec2 uv; uniform sampler2D t; out vec4 c;\n"
                         "void main() { c = texture(t, uv); }\n";
        m_program = glCreateProgram();
        for (auto [kind, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            const GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(m_program, shader);
        }
        glLinkProgram(m_program);
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        glGenBuffers(1, &m_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        glEnableVertexAttribArray(0);
    }
    void paintGL() override
    {
        glViewport(0, 0, width() * devicePixelRatio(), height() * devicePixelRatio());
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(g_outputWidth));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFrameWidth, kFrameHeight, 0x80E1 /* GL_BGRA */, GL_UNSIGNED_BYTE,
                        g_frameBuffer);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glUseProgram(m_program);
        glBindVertexArray(m_vao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

private:
    GLuint m_texture = 0, m_program = 0, m_vao = 0, m_vbo = 0;
};

// CPU per core of `present` called 50 times a second for two seconds.
template <typename F>
double PresentingCpu(F present)
{
    const int presents = 100;
    double next = WallSeconds();
    const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    for (int i = 0; i < presents; ++i) {
        present();
        QApplication::processEvents();
        next += 0.02;
        const double wait = next - WallSeconds();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
    return (CpuSeconds() - cpu0) / (WallSeconds() - wall0) * 100.0;
}

// The reference's cost at `scale`, in its own top-level window of the picture's size.
double BareQuadCpu(int scale)
{
    BareQuadWindow bare;
    bare.resize(static_cast<int>(kFrameWidth) * scale, static_cast<int>(kFrameHeight) * scale);
    bare.show();
    for (int i = 0; i < 200 && !bare.isExposed(); ++i)
        Settle();
    bare.update();
    Settle();
    for (int i = 0; i < 10; ++i)
        bare.PresentNow();
    const double cpu = PresentingCpu([&] { bare.PresentNow(); });
    bare.hide();
    Settle();
    return cpu;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> only(argv + 1, argv + argc);
    auto wanted = [&](uint32_t preset) {
        return only.empty() || std::find(only.begin(), only.end(), kShaderPresetNames[preset]) != only.end();
    };
    for (const std::string& name : only)
        if (std::find(std::begin(kShaderPresetNames), std::end(kShaderPresetNames), name) == std::end(kShaderPresetNames)) {
            std::printf("no preset is called \"%s\"\n", name.c_str());
            return 2;
        }
    const fs::path dir = PrepareBenchFolder("pelloran_glbench_", "[Display]\nopt_DrawMode=2\nopt_DrawSize=1\nopt_shader=0\n \n");
    QApplication app(argc, argv);
    ShowBoxesOnStderr();
    MainWindow* window = StartProgram({});
    InstallBenchRoms(dir, kScreenProgram, sizeof kScreenProgram);
    // Sound on without a device: the buffer drains by the clock and paces the machine, as a
    // sound card does; the figures do not depend on an audio driver.
    SetAudioBackend(nullptr);
    opt_snd_sound = 1;
    InitDirectSound();
    RunLoopTurn();
    if (window->ActivePresenter() != 2) {
        std::printf("the shader renderer did not start (no GL 3.3 context?)\n");
        return 1;
    }

    double bareCpu[4] = {};
    for (int scale : {1, 3}) {
        bareCpu[scale] = BareQuadCpu(scale);
        std::printf("reference: a bare GL window drawing the frame as one quad at %dx: %.1f%% of a core\n", scale,
                    bareCpu[scale]);
    }
    window->activateWindow();
    std::printf("%-11s %5s %16s %14s %13s %12s %13s\n", "preset", "scale", "present CPU/core", "cost/present",
                "machine fps", "shown/drop", "timer-paced");
    for (uint32_t preset = 0; preset < kShaderPresetCount; ++preset) {
        if (!wanted(preset))
            continue;
        for (int scale : {1, 3}) {
            opt_shader = static_cast<uint8_t>(preset);
            opt_DrawSize = static_cast<uint8_t>(scale);
            window->InitDisplay();
            Settle();
            GlPresenter* gl = window->ShaderPresenter();
            for (int i = 0; i < 10; ++i) {
                window->PresentFrame();
                Settle();
            }
            // Presenting alone, 50 times a second on the clock: the renderer's own CPU.
            const double presentCpu = PresentingCpu([&] { window->PresentFrame(); });
            const double cost = gl->PresentCostMs();

            // The machine at 100 %: it keeps 50 frames a second; slow presents are dropped.
            const uint64_t shown0 = gl->PresentedFrames(), dropped0 = gl->DroppedFrames();
            RunFrames(10);
            const uint32_t frames = 150;
            const double wall = RunFrames(frames);
            const uint64_t shown = gl->PresentedFrames() - shown0, dropped = gl->DroppedFrames() - dropped0;
            // With sound off the timer paces frame by frame, so a slow present is not made up.
            opt_snd_sound = 0;
            RunFrames(5);
            const double timerWall = RunFrames(frames);
            opt_snd_sound = 1;
            CreateSoundBuffers();
            std::printf("%-11s %4dx %15.1f%% %11.2f ms %13.2f %6llu/%-5llu %13.2f\n", kShaderPresetNames[preset], scale,
                        presentCpu, cost, frames / wall,
                        static_cast<unsigned long long>(shown), static_cast<unsigned long long>(dropped),
                        frames / timerWall);
            if (preset == 0)
                std::printf("            \"No Shader\" at %dx costs %.2f times the reference\n", scale,
                            presentCpu / bareCpu[scale]);
            std::fflush(stdout);
        }
    }

    // Turbo with "No Shader" at 3x, presenting.
    for (int scale : {1, 3}) {
        if (!wanted(0))
            break;
        opt_shader = 0;
        opt_DrawSize = static_cast<uint8_t>(scale);
        window->InitDisplay();
        Settle();
        const double fps = TurboFramesPerSecond(3.0);
        std::printf("turbo, \"No Shader\" at %dx: %.0f frames/s = %.1f x real time\n", scale, fps, fps / 50.0);
    }
    delete window;
    fs::remove_all(dir);
    return 0;
}
