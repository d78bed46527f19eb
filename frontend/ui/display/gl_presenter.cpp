#include "frontend/ui/display/gl_presenter.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPlatformSurfaceEvent>
#include <QThread>
#include <QWindow>
#include <QSurfaceFormat>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/host.h"
#include "base/message_table.h"
#include "base/options.h"
#include "machine/video.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif
#ifndef GL_TEXTURE_BORDER_COLOR
#define GL_TEXTURE_BORDER_COLOR 0x1004
#endif
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

extern uint32_t g_presentVsync;

const char* GlPresenter::s_sourceOverride = nullptr;
int GlPresenter::s_overridePreset = -1;
bool GlPresenter::s_renderThread = true;
std::atomic<GlPresenter::Resource> GlPresenter::s_failNextCreation{GlPresenter::Resource::None};

namespace {

constexpr size_t kFrameStoragePixels = size_t(1920) * 1080;
constexpr int kVertexFloats = 11;   // x y z, u v, s t, r g b a: 44 bytes
constexpr int kMaxSamplerUnits = 16;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}


// Column-major orthographic projection of x in [0, w], y in [0, h] to clip space; `up` puts
// y = h at the top (the back buffer), otherwise at the bottom (a framebuffer object, whose row
// 0 then holds the picture's first row, so passes into textures keep the picture upright).
void Ortho(float* m, float w, float h, bool up)
{
    std::fill(m, m + 16, 0.0f);
    m[0] = 2.0f / w;
    m[5] = up ? 2.0f / h : -2.0f / h;
    m[10] = 1.0f;
    m[12] = -1.0f;
    m[13] = up ? -1.0f : 1.0f;
    m[15] = 1.0f;
}

}  // namespace

bool GlPresenter::ContextAvailable()
{
    static int s_available = -1;
    if (s_available < 0) {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        QOpenGLContext probe;
        probe.setFormat(format);
        QOffscreenSurface surface;
        surface.setFormat(format);
        surface.create();
        bool ok = probe.create() && surface.isValid() && probe.makeCurrent(&surface);
        if (ok) {
            ok = !probe.isOpenGLES() && probe.format().version() >= qMakePair(3, 3);
            probe.doneCurrent();
        }
        s_available = ok ? 1 : 0;
    }
    return s_available == 1;
}

// The native window the chain draws into. It takes neither input nor focus: clicks, drops
// and keys belong to the main window under it.
class GlPresenterSurface : public QWindow {
public:
    explicit GlPresenterSurface(GlPresenter* owner) : m_owner(owner)
    {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(PresenterFormat());
        setFlags(flags() | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    }
    static QSurfaceFormat PresenterFormat()
    {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(0);
        format.setStencilBufferSize(0);
        format.setAlphaBufferSize(0);   // opaque, whatever alpha the last pass writes
        // The VSync option is read when the presenter is made, as the device's interval was.
        format.setSwapInterval(g_presentVsync ? 1 : 0);
        return format;
    }

    // The renderer lets go of the window before it is gone.
    ~GlPresenterSurface() override
    {
        if (m_owner)
            m_owner->SuspendRenderer(true);
    }
    /// The presenter is going first.
    void Detach() { m_owner = nullptr; }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        if (m_owner)
            m_owner->OnExposed(isExposed());
    }
    bool event(QEvent* e) override
    {
        if (m_owner && e->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            m_owner->SuspendRenderer(false);
        return QWindow::event(e);
    }

private:
    GlPresenter* m_owner;
};

class GlRenderThread : public QThread {
public:
    explicit GlRenderThread(GlPresenter* owner) : m_owner(owner) { setObjectName("Pelloran renderer"); }

protected:
    void run() override { m_owner->RenderLoop(); }

private:
    GlPresenter* m_owner;
};

GlPresenter::GlPresenter(QWidget* parent) : QWidget(parent)
{
    setObjectName("glpresenter");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_mailbox.assign(size_t(kFrameWidth) * kFrameHeight, 0);
    m_renderFrame.assign(size_t(kFrameWidth) * kFrameHeight, 0);
    m_surface = new GlPresenterSurface(this);
    m_container = QWidget::createWindowContainer(m_surface, this);
    m_container->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_container->setFocusPolicy(Qt::NoFocus);
    m_container->setGeometry(rect());
    // A context that cannot be made is found by the renderer's first try, and reported then.
    m_context = new QOpenGLContext;
    m_context->setFormat(GlPresenterSurface::PresenterFormat());
    if (m_context->create() && QOpenGLContext::supportsThreadedOpenGL() && s_renderThread) {
        m_thread = std::make_unique<GlRenderThread>(this);
        m_context->moveToThread(m_thread.get());
        m_thread->start();
    }
}

GlPresenter::~GlPresenter()
{
    if (m_thread) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread->wait();
    } else if (m_glReady && m_surfaceAlive && m_context->makeCurrent(m_surface)) {
        ReleaseShaderChain();
        m_context->doneCurrent();
    }
    delete m_context;
    if (m_surfaceAlive)
        m_surface->Detach();
    Release();
}

unsigned GlPresenter::defaultFramebufferObject() const
{
    return m_context->defaultFramebufferObject();
}

void GlPresenter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_container->setGeometry(rect());
}

void GlPresenter::Init(const D3DViewSettings& settings)
{
    // 232 rows at the output's stride must fit; the block is at least 1920 x 1080.
    const size_t needed = std::max(kFrameStoragePixels, size_t(231) * g_outputWidth + kFrameWidth);
    if (m_frameStorage.size() < needed)
        m_frameStorage.assign(needed, 0);
    g_frameBuffer = m_frameStorage.data();
    m_failed = false;
    m_container->setGeometry(rect());
    const qreal dpr = devicePixelRatioF();
    PassViewport viewport{0, 0, static_cast<int32_t>(width() * dpr), static_cast<int32_t>(height() * dpr)};
    if (viewport.width <= 0 || viewport.height <= 0)
        viewport = PassViewport{0, 0, static_cast<int32_t>(g_outputWidth), static_cast<int32_t>(g_outputHeight)};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work.build = true;
        m_work.settings = settings;
        m_work.viewport = viewport;
        m_work.generation = ++m_buildRequested;
    }
    Kick();
}

void GlPresenter::Release()
{
    if (g_frameBuffer == m_frameStorage.data())
        g_frameBuffer = g_frameBufferGdi;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_work.build = false;
    m_buildDone = m_buildRequested;
}

void GlPresenter::Kick()
{
    if (m_thread) {
        m_wake.notify_one();
        return;
    }
    if (!m_exposed)
        return;
    {
        // Drawn here, a frame that comes too soon after the last is left for the next present.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_work.build && !m_work.redraw && !m_work.grab && NowNs() < m_nextFrameNs)
            return;
    }
    ProcessPending();
}

void GlPresenter::SuspendRenderer(bool surfaceGoing)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_exposed = false;
    if (surfaceGoing)
        m_surfaceAlive = false;
    m_idle.wait(lock, [this] { return !m_rendering; });
}

void GlPresenter::OnExposed(bool exposed)
{
    if (!m_surfaceAlive)
        return;
    m_exposed = exposed;
    if (!exposed)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work.redraw = true;
    }
    Kick();
}

void GlPresenter::Report(const char* title, const std::string& text)
{
    const std::string heading = title;
    QMetaObject::invokeMethod(
        this, [heading, text] { Host().ShowMessage(heading.c_str(), text.c_str()); }, Qt::QueuedConnection);
}

void GlPresenter::Fail(bool contextProblem)
{
    if (m_failed.exchange(true))
        return;
    if (contextProblem)
        std::fputs("D3D9: Unable to initialize d3d context\n", stderr);
    // The box and the hand-over come from the event loop, never from inside a present.
    QMetaObject::invokeMethod(
        this,
        [this, contextProblem] {
            if (contextProblem)
                ShowErrorBox(2, 0x33);
            if (onFailure)
                onFailure();
        },
        Qt::QueuedConnection);
}

void GlPresenter::CopyFrameIntoMailbox()
{
    if (!g_frameBuffer)
        return;
    const size_t stride = std::max<uint32_t>(g_outputWidth, kFrameWidth);
    for (uint32_t y = 0; y < kFrameHeight; ++y)
        std::memcpy(&m_mailbox[size_t(y) * kFrameWidth], g_frameBuffer + y * stride, kFrameWidth * sizeof(uint32_t));
}

void GlPresenter::Present()
{
    // A context that cannot be made current is reported by the renderer's first turn, which
    // the first present of a shown presenter starts; a slow start is no failure.
    if (m_failed || !m_exposed)
        return;   // hidden or minimised: nothing to show, nothing to count
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_work.frame)
            ++m_dropped;   // the renderer never took the one before
        CopyFrameIntoMailbox();
        m_work.frame = true;
    }
    Kick();
}

QImage GlPresenter::grabFramebuffer()
{
    if (m_failed || !m_exposed)
        return {};
    std::unique_lock<std::mutex> lock(m_mutex);
    CopyFrameIntoMailbox();
    m_work.frame = true;
    m_work.grab = true;
    m_grabDone = false;
    if (m_thread) {
        m_wake.notify_one();
        m_grabbed.wait_for(lock, std::chrono::seconds(10), [this] { return m_grabDone; });
    } else {
        lock.unlock();
        Kick();
        lock.lock();
    }
    if (!m_grabDone)
        return {};
    return std::move(m_grabImage);
}

void GlPresenter::RenderLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        const bool due = m_work.build || m_work.redraw || m_work.grab || (m_work.frame && NowNs() >= m_nextFrameNs);
        if (!m_exposed || !due) {
            // A frame that came too soon waits out the rest of its renderer's third.
            if (m_exposed && m_work.frame)
                m_wake.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(m_nextFrameNs - NowNs(), 0)));
            else
                m_wake.wait_for(lock, std::chrono::milliseconds(100));
            continue;
        }
        m_rendering = true;
        lock.unlock();
        ProcessPending();
        lock.lock();
        m_rendering = false;
        m_idle.notify_all();
    }
    const bool surface = m_surfaceAlive;
    lock.unlock();
    // Without its window the chain's objects go with the context.
    if (m_glReady && surface && m_context->makeCurrent(m_surface)) {
        ReleaseShaderChain();
        m_context->doneCurrent();
    }
    m_context->moveToThread(QCoreApplication::instance()->thread());
}

bool GlPresenter::InitializeGl()
{
    if (!m_context->isValid() || !m_context->makeCurrent(m_surface)) {
        Fail(true);
        return false;
    }
    const QSurfaceFormat f = m_context->format();
    if (m_context->isOpenGLES() || f.version() < qMakePair(3, 3)) {
        Fail(true);
        return false;
    }
    initializeOpenGLFunctions();
    m_glReady = true;
    return true;
}

// One turn of the renderer: the build asked for, then the newest frame drawn and swapped.
void GlPresenter::ProcessPending()
{
    Work work;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        work = m_work;
        m_work = Work{};
        if (work.frame)
            std::swap(m_mailbox, m_renderFrame);
    }
    QImage grabbed;
    auto finish = [&] {
        if (work.grab) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_grabImage = std::move(grabbed);
            m_grabDone = true;
        }
        if (work.grab)
            m_grabbed.notify_all();
        if (work.build) {
            // After the build's own boxes: who waits for the chain sees them first.
            const int generation = work.generation;
            QMetaObject::invokeMethod(
                this, [this, generation] { m_buildDone = std::max(m_buildDone, generation); }, Qt::QueuedConnection);
        }
    };
    if (m_failed || (!m_glReady && !InitializeGl())) {
        finish();
        return;
    }
    if (!m_context->makeCurrent(m_surface)) {
        Fail(true);   // the context was lost
        finish();
        return;
    }
    if (work.build) {
        m_settings = work.settings;
        m_buildViewport = work.viewport;
        BuildChain();
    }
    if (!m_failed && m_passCount > 0 && work.Any()) {
        const int64_t start = NowNs();
        RenderFrame();
        if (work.grab) {
            QImage img(m_finalViewport.width, m_finalViewport.height, QImage::Format_RGBA8888);
            glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(0, 0, img.width(), img.height(), GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
            // GL's row 0 is the bottom one.
            grabbed = img.mirrored().convertToFormat(QImage::Format_RGB32);
        }
        // With vsync the swap waits for the display's refresh, up to a whole refresh period:
        // that wait is no cost of drawing, and counted in it would drop every other frame at
        // 50 frames a second on a 60 Hz display. So the drawing is finished and timed first.
        const bool vsync = m_context->format().swapInterval() > 0;
        if (vsync)
            glFinish();
        double cost = static_cast<double>(NowNs() - start) / 1.0e6;
        m_context->swapBuffers(m_surface);
        if (!vsync)
            cost = static_cast<double>(NowNs() - start) / 1.0e6;
        const uint64_t presented = m_presented;
        m_costMs = presented == 0 ? cost : 0.8 * m_costMs + 0.2 * cost;
        if (work.frame && !work.grab)
            m_presented = presented + 1;
        // Presenting keeps to a third of the time: the next frame is taken two costs later.
        m_nextFrameNs = start + static_cast<int64_t>(3.0e6 * m_costMs);
    }
    // Between turns the renderer holds no window: it may be destroyed or hidden meanwhile.
    m_context->doneCurrent();
    finish();
}

// ApplyD3DViewSettings: the preset's chain, or "No Shader" when it fails.
void GlPresenter::BuildChain()
{
    uint32_t preset = m_settings.shaderPreset;
    for (;;) {
        SelectShaderPreset(preset);
        if (s_sourceOverride && static_cast<int>(preset) == s_overridePreset)
            g_passDescs[0].sourceText = s_sourceOverride;
        if (InitShaderChain() == 0) {
            m_builtPreset = static_cast<int>(preset);
            return;
        }
        std::fputs("CG: Error on loading the shaders, switch to \"No shader\"\n", stderr);
        if (preset == 0) {
            // "No Shader" itself failed: no retry without end; the software presenter takes over.
            m_builtPreset = -1;
            Fail(false);
            return;
        }
        preset = 0;
    }
}

int GlPresenter::InitShaderChain()
{
    ReleaseShaderChain();
    m_clearReported = false;

    // History slot 0: the picture's texture. A texture that cannot be made is 0.
    auto makeTexture = [this](int w, int h, bool floatTarget) -> GLuint {
        ClearGlErrors();
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, floatTarget ? GL_RGBA32F : GL_RGBA8, w, h, 0, GL_RGBA,
                     floatTarget ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        const float border[4] = {0, 0, 0, 0};
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (Created(Resource::Texture, t))
            return t;
        if (t)
            glDeleteTextures(1, &t);
        return 0;
    };
    auto makeHistory = [&](FrameHistorySlot& slot) {
        slot.texture = makeTexture(kHistoryTextureSize, kHistoryTextureSize, false);
        if (!slot.texture)
            return false;
        std::vector<uint32_t> zero(size_t(kHistoryTextureSize) * kHistoryTextureSize, 0);
        glBindTexture(GL_TEXTURE_2D, slot.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kHistoryTextureSize, kHistoryTextureSize, GL_RGBA, GL_UNSIGNED_BYTE,
                        zero.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return true;
    };
    // Whatever of the chain cannot be made fails it, as a shader that does not compile does.
    auto fail = [this] {
        ReleaseShaderChain();
        return 2;
    };
    if (!makeHistory(m_history[0]))
        return fail();
    m_historyCount = 1;

    m_finalViewport = m_buildViewport;

    m_passCount = g_passCount;
    PassSize input = HistoryInputSize();
    int historyNeeded = 1;
    for (int i = 0; i < m_passCount; ++i) {
        ShaderPassState& st = m_passes[i];
        const bool last = i == g_lastPassIndex;
        st.input = input;
        st.geometry = ComputePassGeometry(g_passDescs[i], input, m_finalViewport, last);
        // The last pass draws into the back buffer; its own target only serves as feedback.
        if (!last || g_feedbackPassIndex == i) {
            st.texture = makeTexture(static_cast<int>(st.geometry.target.textureWidth),
                                     static_cast<int>(st.geometry.target.textureHeight), g_passDescs[i].floatTarget);
            if (!st.texture)
                return fail();
            glGenFramebuffers(1, &st.fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, st.fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, st.texture, 0);
            const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
            if (!Created(Resource::Framebuffer, complete ? st.fbo : 0))
                return fail();
        }
        if (CompilePassPrograms(i, st, g_passDescs[i]) != 0) {
            ReleaseShaderChain();
            return 2;
        }
        for (int n = 0; n < 7; ++n)
            if (st.prev[n].texture >= 0)
                historyNeeded = std::max(historyNeeded, n + 2);
        if (!SetPassVertices(st, last))
            return fail();
        input = st.geometry.target;
    }
    // The history ring holds as many frames as the deepest PREVn asks for.
    m_historyCount = std::min(historyNeeded, kFrameHistorySlots);
    for (int s = 1; s < m_historyCount; ++s)
        if (!makeHistory(m_history[s]))
            return fail();
    m_historyIndex = 0;

    m_feedbackEnabled = g_feedbackPassIndex >= 0 && g_feedbackPassIndex < m_passCount;
    if (m_feedbackEnabled) {
        const ShaderPassState& src = m_passes[g_feedbackPassIndex];
        m_feedbackState.geometry = src.geometry;
        m_feedbackState.texture = makeTexture(static_cast<int>(src.geometry.target.textureWidth),
                                              static_cast<int>(src.geometry.target.textureHeight),
                                              g_passDescs[g_feedbackPassIndex].floatTarget);
        if (!m_feedbackState.texture)
            return fail();
    }
    return 0;
}

void GlPresenter::ReleaseShaderChain()
{
    if (!m_glReady)
        return;
    for (int i = 0; i < kMaxShaderPasses; ++i) {
        ShaderPassState& st = m_passes[i];
        if (st.fbo)
            glDeleteFramebuffers(1, &st.fbo);
        if (st.texture)
            glDeleteTextures(1, &st.texture);
        if (st.vbo)
            glDeleteBuffers(1, &st.vbo);
        if (st.vao)
            glDeleteVertexArrays(1, &st.vao);
        if (st.program)
            glDeleteProgram(st.program);
        st = ShaderPassState{};
    }
    if (m_feedbackState.texture)
        glDeleteTextures(1, &m_feedbackState.texture);
    m_feedbackState = ShaderPassState{};
    m_feedbackEnabled = false;
    for (FrameHistorySlot& slot : m_history) {
        if (slot.texture)
            glDeleteTextures(1, &slot.texture);
        slot.texture = 0;
    }
    m_historyCount = 0;
    m_historyIndex = 0;
    m_passCount = 0;
}

GLuint GlPresenter::CompileStage(unsigned kind, const std::string& source, const char* what)
{
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    std::snprintf(m_errorText, sizeof m_errorText, "CG: %s program errors :\n%s\n", what, log.c_str());
    Report("CG ERROR", m_errorText);
    glDeleteShader(shader);
    return 0;
}

int GlPresenter::CompilePassPrograms(int i, ShaderPassState& st, const ShaderPassDesc& desc)
{
    std::string body = desc.sourceText ? desc.sourceText : "";
    if (!desc.filePath.empty()) {
        if (std::FILE* f = std::fopen(desc.filePath.c_str(), "rb")) {
            body.clear();
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                body.append(buf, n);
            std::fclose(f);
        }
    }
    std::string head = "#version 330 core\n#define PARAMETER_UNIFORM\n";
    for (int k = 0; k < i; ++k)
        if (!g_passDescs[k].alias.empty())
            head += "#define " + g_passDescs[k].alias.substr(0, 100) + "_ALIAS\n";
    const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, head + "#define FRAGMENT\n" + body, "fragment");
    const GLuint vs = fs ? CompileStage(GL_VERTEX_SHADER, head + "#define VERTEX\n" + body, "vertex") : 0;
    if (!fs || !vs) {
        if (fs)
            glDeleteShader(fs);
        return 1;
    }
    st.program = glCreateProgram();
    glAttachShader(st.program, vs);
    glAttachShader(st.program, fs);
    glBindAttribLocation(st.program, 0, "VertexCoord");
    glBindAttribLocation(st.program, 1, "TexCoord");
    glBindAttribLocation(st.program, 2, "LutCoord");
    glBindAttribLocation(st.program, 3, "COLOR");
    glLinkProgram(st.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(st.program, GL_LINK_STATUS, &linked);
    if (!linked) {
        GLint length = 0;
        glGetProgramiv(st.program, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(st.program, length, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        std::snprintf(m_errorText, sizeof m_errorText, "CG: Error on loading fragment program\n%s", log.c_str());
        Report("CG ERROR", m_errorText);
        return 1;
    }
    const GLuint p = st.program;
    st.locMvp = glGetUniformLocation(p, "modelViewProj");
    if (st.locMvp < 0)
        st.locMvp = glGetUniformLocation(p, "IN_mvp_matrix");
    st.locVideoSize = glGetUniformLocation(p, "IN_video_size");
    st.locTextureSize = glGetUniformLocation(p, "IN_texture_size");
    st.locOutputSize = glGetUniformLocation(p, "IN_output_size");
    st.locFrameCount = glGetUniformLocation(p, "IN_frame_count");
    st.locFrameDirection = glGetUniformLocation(p, "IN_frame_direction");
    st.locTexture = glGetUniformLocation(p, "Texture");
    for (uint32_t n = 0; n < kMaxShaderParameters; ++n)
        st.locParameters[n] = n < g_shaderParameterCount ? glGetUniformLocation(p, g_shaderParameters[n].name) : -1;

    // Unit 0 is the pass's input; the named inputs take the next units. Later names only fill
    // what is still missing, so they are alternatives for one input.
    int nextUnit = 1;
    BindNamedTextureInput(p, st.orig, "ORIG", nextUnit);
    BindNamedTextureInput(p, st.orig, "PASSPREV" + std::to_string(i + 1), nextUnit);
    BindNamedTextureInput(p, st.feedback, "FEEDBACK", nextUnit);
    for (int k = 0; k < i; ++k) {
        BindNamedTextureInput(p, st.pass[k], "PASS" + std::to_string(k + 1), nextUnit);
        BindNamedTextureInput(p, st.pass[k], "PASSPREV" + std::to_string(i - k), nextUnit);
        if (!g_passDescs[k].alias.empty())
            BindNamedTextureInput(p, st.pass[k], g_passDescs[k].alias, nextUnit);
    }
    BindNamedTextureInput(p, st.prev[0], "PREV", nextUnit);
    for (int n = 1; n <= 6; ++n)
        BindNamedTextureInput(p, st.prev[n], "PREV" + std::to_string(n), nextUnit);
    return 0;
}

void GlPresenter::BindNamedTextureInput(unsigned program, TextureInputHandles& h, const std::string& prefix,
                                        int& nextUnit)
{
    if (h.texture < 0) {
        const int loc = glGetUniformLocation(program, (prefix + "_texture").c_str());
        if (loc >= 0) {
            if (nextUnit < kMaxSamplerUnits) {
                h.texture = loc;
                h.unit = nextUnit++;
            } else {
                std::snprintf(m_errorText, sizeof m_errorText, "CG: Parameter \"%s_texture\" disabled.\n",
                              prefix.c_str());
            }
        }
    }
    if (h.videoSize < 0)
        h.videoSize = glGetUniformLocation(program, (prefix + "_video_size").c_str());
    if (h.textureSize < 0)
        h.textureSize = glGetUniformLocation(program, (prefix + "_texture_size").c_str());
}

// The quad of a pass, in its viewport's pixels: no half-texel shift, the input's coordinates
// from (0, 0) to the part of its texture that holds the picture.
bool GlPresenter::SetPassVertices(ShaderPassState& st, bool toBackBuffer)
{
    const float w = static_cast<float>(st.geometry.viewport.width);
    const float h = static_cast<float>(st.geometry.viewport.height);
    const float u = static_cast<float>(st.input.outputWidth) / st.input.textureWidth;
    const float v = static_cast<float>(st.input.outputHeight) / st.input.textureHeight;
    const float quad[4][kVertexFloats] = {
        {0, h, 0.5f, 0, 0, 0, 0, 1, 1, 1, 1},
        {w, h, 0.5f, u, 0, 1, 0, 1, 1, 1, 1},
        {0, 0, 0.5f, 0, v, 0, 1, 1, 1, 1, 1},
        {w, 0, 0.5f, u, v, 1, 1, 1, 1, 1, 1},
    };
    Ortho(st.mvp, w > 0 ? w : 1, h > 0 ? h : 1, toBackBuffer);
    // With y = h at the back buffer's top the first row of the picture (v = 0) is at the top;
    // into a texture it goes to row 0, where the next pass reads its first row.
    ClearGlErrors();
    glGenVertexArrays(1, &st.vao);
    glBindVertexArray(st.vao);
    glGenBuffers(1, &st.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, st.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    const GLsizei stride = kVertexFloats * sizeof(float);
    const int sizes[4] = {3, 2, 2, 4};
    const int offsets[4] = {0, 3, 5, 7};
    for (int a = 0; a < 4; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(offsets[a] * sizeof(float))));
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return Created(Resource::Buffer, st.vao && st.vbo ? st.vbo : 0);
}

void GlPresenter::ClearGlErrors()
{
    for (int n = 0; n < 16 && glGetError() != GL_NO_ERROR; ++n) {
    }
}

bool GlPresenter::Created(Resource kind, unsigned name)
{
    bool ok = name != 0 && glGetError() == GL_NO_ERROR;
    Resource injected = kind;
    if (s_failNextCreation.compare_exchange_strong(injected, Resource::None))
        ok = false;
    if (ok)
        return true;
    // The boxes the picture's vertex buffer, texture and memory surface report.
    const char* text = kind == Resource::Buffer    ? "Unable to create the vertex cgp_file"
                       : kind == Resource::Texture ? "Unable to create THE texture"
                                                   : "Unable to create the memory surface";
    Report("Error!", text);
    return false;
}

void GlPresenter::BindInput(const TextureInputHandles& h, unsigned texture, uint8_t filter, const PassSize& size)
{
    if (h.texture >= 0 && texture) {
        glActiveTexture(GL_TEXTURE0 + h.unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLint f = filter == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glUniform1i(h.texture, h.unit);
    }
    if (h.videoSize >= 0)
        glUniform2f(h.videoSize, static_cast<float>(size.outputWidth), static_cast<float>(size.outputHeight));
    if (h.textureSize >= 0)
        glUniform2f(h.textureSize, size.textureWidth, size.textureHeight);
}

void GlPresenter::SetPassUniforms(int i)
{
    const ShaderPassState& st = m_passes[i];
    if (st.locMvp >= 0)
        glUniformMatrix4fv(st.locMvp, 1, GL_FALSE, st.mvp);
    if (st.locVideoSize >= 0)
        glUniform2f(st.locVideoSize, static_cast<float>(st.input.outputWidth), static_cast<float>(st.input.outputHeight));
    if (st.locTextureSize >= 0)
        glUniform2f(st.locTextureSize, st.input.textureWidth, st.input.textureHeight);
    if (st.locOutputSize >= 0)
        glUniform2f(st.locOutputSize, static_cast<float>(st.geometry.viewport.width),
                    static_cast<float>(st.geometry.viewport.height));
    const uint32_t mod = g_passDescs[i].frameCountMod;
    if (st.locFrameCount >= 0)
        glUniform1f(st.locFrameCount, mod ? static_cast<float>(1 % mod) : 1.0f);
    if (st.locFrameDirection >= 0)
        glUniform1f(st.locFrameDirection, -1.0f);
    for (uint32_t n = 0; n < g_shaderParameterCount; ++n)
        if (st.locParameters[n] >= 0)
            glUniform1f(st.locParameters[n], g_shaderParameters[n].value);
    if (st.locTexture >= 0)
        glUniform1i(st.locTexture, 0);

    BindInput(st.orig, m_history[m_historyIndex].texture, kFilterPoint, HistoryInputSize());
    if (m_feedbackEnabled)
        BindInput(st.feedback, m_feedbackState.texture, g_passDescs[g_feedbackPassIndex].filter,
                  m_feedbackState.geometry.target);
    const int count = m_historyCount;
    for (int n = 0; n + 1 < count && n < 7; ++n) {
        const int slot = ((m_historyIndex - 1 - n) % count + count) % count;
        const TextureInputHandles& h = st.prev[n];
        if (h.texture >= 0) {
            glActiveTexture(GL_TEXTURE0 + h.unit);
            glBindTexture(GL_TEXTURE_2D, m_history[slot].texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glUniform1i(h.texture, h.unit);
        }
    }
    for (int k = 0; k < i; ++k)
        BindInput(st.pass[k], m_passes[k].texture, g_passDescs[k].filter, m_passes[k + 1].input);
    glActiveTexture(GL_TEXTURE0);
}

void GlPresenter::RenderFrame()
{
    // The picture: 232 rows of 352 pixels at the output's stride, into history slot n.
    glBindTexture(GL_TEXTURE_2D, m_history[m_historyIndex].texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFrameWidth, kFrameHeight, GL_BGRA, GL_UNSIGNED_BYTE, m_renderFrame.data());

    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int i = 0; i < m_passCount; ++i) {
        ShaderPassState& st = m_passes[i];
        const bool last = i == m_passCount - 1;
        const uint8_t filter = g_passDescs[i].filter == kFilterLinear ? kFilterLinear : kFilterPoint;
        if (last) {
            glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
            glViewport(0, 0, m_finalViewport.width, m_finalViewport.height);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, st.fbo);
            glViewport(0, 0, static_cast<GLsizei>(st.geometry.target.textureWidth),
                       static_cast<GLsizei>(st.geometry.target.textureHeight));
        }
        const PassViewport& vp = st.geometry.viewport;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0xF0 / 255.0f, 0xF0 / 255.0f, 0xF0 / 255.0f, 1.0f);
        if (last) {
            // A picture that covers the whole back buffer leaves nothing of the clear to see.
            if (vp.x > 0 || vp.y > 0 || vp.x + vp.width < m_finalViewport.width ||
                vp.y + vp.height < m_finalViewport.height)
                glClear(GL_COLOR_BUFFER_BIT);
        } else {
            // A target is read only in the picture's corner, which the pass draws whole, and one
            // texel beyond it (a linear filter's edge): only that column and row are cleared. A
            // software renderer pays for every cleared pixel.
            glEnable(GL_SCISSOR_TEST);
            glScissor(vp.width, 0, 1, vp.height + 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glScissor(0, vp.height, vp.width + 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        if (glGetError() != GL_NO_ERROR && !m_clearReported) {
            m_clearReported = true;   // once a chain: a box every frame would hold the program
            Report("ERROR", "CLEAR has failed");
        }
        glViewport(vp.x, vp.y, vp.width, vp.height);
        // The last pass never writes alpha: the window stays opaque whatever the shader computes.
        if (last)
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glUseProgram(st.program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, i == 0 ? m_history[m_historyIndex].texture : m_passes[i - 1].texture);
        const GLint f = filter == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        SetPassUniforms(i);
        glBindVertexArray(st.vao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glBindVertexArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_historyIndex = (m_historyIndex + 1) % std::max(m_historyCount.load(), 1);
    if (m_feedbackEnabled)
        std::swap(m_feedbackState.texture, m_passes[g_feedbackPassIndex].texture);
    if (m_feedbackEnabled) {
        // The pass draws into its framebuffer's texture; after the swap it draws into the other.
        ShaderPassState& st = m_passes[g_feedbackPassIndex];
        glBindFramebuffer(GL_FRAMEBUFFER, st.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, st.texture, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    }
}
