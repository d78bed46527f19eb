// The shader presenter (opt_DrawMode 2): the frame is uploaded into a 1024 x 1024 history
// texture and drawn through the preset's chain of GLSL passes, one framebuffer object per pass,
// into the back buffer of a native GL window embedded in the main window. A native window and
// not a QOpenGLWidget: the widget's picture is composited into the whole top-level window on
// every frame, which on a software renderer costs many times the drawing itself.
//
// The chain is built and drawn on a render thread of its own (where the platform allows GL
// there): a present copies the frame into a mailbox and returns at once, so a preset slower
// than the machine lowers the picture's rate, never the machine's. A chain that cannot be
// built falls back to "No Shader"; without a usable GL 3.3 context, or when "No Shader" fails
// too, the presenter reports it once and asks for the software one.
#pragma once

#include <QImage>
#include <QOpenGLExtraFunctions>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/display/shader_presets.h"

/// One named texture input of a pass (ORIG, PASSn, PREVn, FEEDBACK) in its program.
struct TextureInputHandles {
    int texture = -1;       // X_texture
    int videoSize = -1;     // X_video_size
    int textureSize = -1;   // X_texture_size
    int unit = -1;          // the sampler unit given to X_texture
};

struct ShaderPassState {
    unsigned fbo = 0, texture = 0;
    PassGeometry geometry;
    PassSize input;                 // uploaded as IN_video_size / IN_texture_size
    unsigned program = 0, vao = 0, vbo = 0;
    float mvp[16] = {};
    int locMvp = -1, locVideoSize = -1, locTextureSize = -1, locOutputSize = -1;
    int locFrameCount = -1, locFrameDirection = -1, locTexture = -1;
    int locParameters[kMaxShaderParameters];
    TextureInputHandles orig, feedback, prev[7];   // prev[0] PREV, prev[n] PREVn
    TextureInputHandles pass[kMaxShaderPasses];    // pass[k]: the output of pass k
};

struct FrameHistorySlot {
    unsigned texture = 0;
};

class GlPresenterSurface;
class GlRenderThread;
class QOpenGLContext;

class GlPresenter : public QWidget, protected QOpenGLExtraFunctions {
public:
    explicit GlPresenter(QWidget* parent);
    ~GlPresenter() override;

    /// Whether this platform gives a GL 3.3 core context at all. Asked before the presenter is
    /// made: a GL widget in a window whose platform has no GL takes the whole window down.
    static bool ContextAvailable();

    /// InitDirect3D: the frame storage becomes g_frameBuffer (row stride g_outputWidth) and the
    /// chain for `settings`, at the presenter's present size, is built by the renderer.
    void Init(const D3DViewSettings& settings);
    /// Releases the chain; g_frameBuffer goes back to the built-in block.
    void Release();
    /// One emulated frame, handed to the renderer; never waits for it. A frame the renderer
    /// has not taken when the next one comes is dropped.
    void Present();

    /// Called (once, from the event loop) when nothing can be drawn here: no GL 3.3 context,
    /// a lost context, or "No Shader" failing too.
    std::function<void()> onFailure;

    /// What the last build made: the preset in use (-1 none yet), its passes. Read them once
    /// ChainPending() is false.
    int BuiltPreset() const { return m_builtPreset; }
    int PassCount() const { return m_passCount; }
    const ShaderPassState& Pass(int i) const { return m_passes[i]; }
    int FrameHistoryCount() const { return m_historyCount; }
    bool Failed() const { return m_failed; }
    /// Whether the chain asked for by Init is still to be built; false only after the boxes
    /// of its build have been shown.
    bool ChainPending() const { return m_buildDone != m_buildRequested; }
    uint64_t PresentedFrames() const { return m_presented; }
    uint64_t DroppedFrames() const { return m_dropped; }
    /// Average cost of one present on the renderer in milliseconds, the swap included.
    double PresentCostMs() const { return m_costMs; }
    /// The picture drawn anew from the current frame, read back from the back buffer (empty
    /// while nothing can be drawn).
    QImage grabFramebuffer();

    /// Tests replace a preset's first pass source to exercise the fall-back.
    static const char* s_sourceOverride;
    static int s_overridePreset;
    /// Tests draw on the event loop's own thread, as a platform without threaded GL does.
    static bool s_renderThread;
    /// The GL objects a chain creates; a test makes the next creation of one kind fail.
    enum class Resource { None, Buffer, Texture, Framebuffer };
    static std::atomic<Resource> s_failNextCreation;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class GlPresenterSurface;
    friend class GlRenderThread;

    // What the renderer is asked to do next; written under m_mutex.
    struct Work {
        bool build = false;
        D3DViewSettings settings{};
        PassViewport viewport{};
        int generation = 0;
        bool frame = false;    // a frame waits in the mailbox
        bool redraw = false;   // an expose: the last frame again
        bool grab = false;
        bool Any() const { return build || frame || redraw || grab; }
    };

    // Either side.
    void Kick();
    void Fail(bool contextProblem);
    /// A box, shown from the event loop in the order the renderer reported them.
    void Report(const char* title, const std::string& text);
    void OnExposed(bool exposed);
    /// The window is going (or its native surface is): waits until the renderer is between
    /// turns and keeps it from starting another until the window is shown again.
    void SuspendRenderer(bool surfaceGoing);
    void CopyFrameIntoMailbox();

    // The renderer's side.
    void RenderLoop();
    void ProcessPending();
    bool InitializeGl();
    /// InitShaderChain: 0 ready, 2 a shader of the chain failed.
    int InitShaderChain();
    void ReleaseShaderChain();
    void BuildChain();
    int CompilePassPrograms(int i, ShaderPassState& state, const ShaderPassDesc& desc);
    unsigned CompileStage(unsigned kind, const std::string& source, const char* what);
    void BindNamedTextureInput(unsigned program, TextureInputHandles& handles, const std::string& prefix,
                               int& nextUnit);
    /// Whether a creation came out free of GL errors; a failure is reported with its box.
    bool Created(Resource kind, unsigned name);
    void ClearGlErrors();
    bool SetPassVertices(ShaderPassState& state, bool toBackBuffer);
    void SetPassUniforms(int i);
    void RenderFrame();
    void BindInput(const TextureInputHandles& h, unsigned texture, uint8_t filter, const PassSize& size);
    unsigned defaultFramebufferObject() const;

    GlPresenterSurface* m_surface = nullptr;   // owned by m_container
    QWidget* m_container = nullptr;
    QOpenGLContext* m_context = nullptr;
    std::unique_ptr<GlRenderThread> m_thread;   // none: the renderer runs inside Present

    // Shared, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake, m_grabbed, m_idle;
    bool m_rendering = false;      // the renderer is inside a turn
    bool m_surfaceAlive = true;
    Work m_work;
    bool m_quit = false;
    std::vector<uint32_t> m_mailbox;
    QImage m_grabImage;
    bool m_grabDone = false;

    std::atomic<bool> m_exposed{false};
    std::atomic<bool> m_glReady{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_builtPreset{-1};
    std::atomic<int> m_passCount{0};
    std::atomic<int> m_historyCount{0};
    std::atomic<uint64_t> m_presented{0}, m_dropped{0};
    std::atomic<double> m_costMs{0};

    // The event loop's own.
    int m_buildRequested = 0, m_buildDone = 0;
    std::vector<uint32_t> m_frameStorage;

    // The renderer's own.
    D3DViewSettings m_settings{};
    PassViewport m_buildViewport{};
    std::vector<uint32_t> m_renderFrame;
    bool m_clearReported = false;
    char m_errorText[256] = {};   // a report is cut to this size, as the program's others are
    ShaderPassState m_passes[kMaxShaderPasses];
    ShaderPassState m_feedbackState;
    bool m_feedbackEnabled = false;
    FrameHistorySlot m_history[kFrameHistorySlots];
    int m_historyIndex = 0;
    PassViewport m_finalViewport;
    int64_t m_nextFrameNs = 0;   // a frame is taken no sooner: presenting keeps to a third of the time
};
