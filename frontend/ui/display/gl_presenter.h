// The shader presenter (opt_DrawMode 2): the frame is uploaded into a 1024 x 1024 history
// texture and drawn through the preset's chain of GLSL passes, one framebuffer object per pass,
// into the back buffer of a native GL window embedded in the main window. A native window and
// not a QOpenGLWidget: the widget's picture is composited into the whole top-level window on
// every frame, which on a software renderer costs many times the drawing itself.
// A chain that cannot be built falls back to "No Shader"; without a usable GL 3.3 context, or
// when "No Shader" fails too, the presenter reports it once and asks for the software one.
#pragma once

#include <QImage>
#include <QOpenGLExtraFunctions>
#include <QWidget>
#include <cstdint>
#include <functional>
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
class QOpenGLContext;

class GlPresenter : public QWidget, protected QOpenGLExtraFunctions {
public:
    explicit GlPresenter(QWidget* parent);
    ~GlPresenter() override;

    /// Whether this platform gives a GL 3.3 core context at all. Asked before the presenter is
    /// made: a GL widget in a window whose platform has no GL takes the whole window down.
    static bool ContextAvailable();

    /// InitDirect3D: the frame storage becomes g_frameBuffer (row stride g_outputWidth) and the
    /// chain for `settings` is built at the next paint, when the context is current.
    void Init(const D3DViewSettings& settings);
    /// Releases the chain; g_frameBuffer goes back to the built-in block.
    void Release();
    /// One emulated frame. Skipped while presenting would take more than a third of the time
    /// since the last present, so a slow preset lowers the picture's rate, not the machine's.
    void Present();

    /// Called (once, from the event loop) when nothing can be drawn here: no GL 3.3 context,
    /// a lost context, or "No Shader" failing too.
    std::function<void()> onFailure;

    /// What the last build made: the preset in use (-1 none yet), its passes.
    int BuiltPreset() const { return m_builtPreset; }
    int PassCount() const { return m_passCount; }
    const ShaderPassState& Pass(int i) const { return m_passes[i]; }
    int FrameHistoryCount() const { return m_historyCount; }
    bool Failed() const { return m_failed; }
    /// Whether the chain asked for by Init is still to be built (at the window's next paint).
    bool ChainPending() const { return m_dirty; }
    uint64_t PresentedFrames() const { return m_presented; }
    uint64_t DroppedFrames() const { return m_dropped; }
    /// Average cost of one present in milliseconds, the swap included.
    double PresentCostMs() const { return m_costMs; }
    /// The picture drawn anew from the current frame, read back from the back buffer (empty
    /// while nothing can be drawn).
    QImage grabFramebuffer();

    /// Tests replace a preset's first pass source to exercise the fall-back.
    static const char* s_sourceOverride;
    static int s_overridePreset;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class GlPresenterSurface;
    void InitializeGl();
    /// Draws the current frame into the back buffer; the caller swaps.
    void PaintGl();
    QOpenGLContext* context() const;
    unsigned defaultFramebufferObject() const;

    void Fail(bool contextProblem);
    /// InitShaderChain: 0 ready, 2 a shader of the chain failed.
    int InitShaderChain();
    void ReleaseShaderChain();
    void BuildChain();
    int CompilePassPrograms(int i, ShaderPassState& state, const ShaderPassDesc& desc);
    unsigned CompileStage(unsigned kind, const std::string& source, const char* what);
    void BindNamedTextureInput(unsigned program, TextureInputHandles& handles, const std::string& prefix,
                               int& nextUnit);
    void SetPassVertices(ShaderPassState& state, bool toBackBuffer);
    void SetPassUniforms(int i);
    void RenderFrame();
    void BindInput(const TextureInputHandles& h, unsigned texture, uint8_t filter, const PassSize& size);

    GlPresenterSurface* m_surface = nullptr;   // owned by m_container
    QWidget* m_container = nullptr;
    D3DViewSettings m_settings{};
    bool m_dirty = false;          // a chain is to be built at the next paint
    bool m_glReady = false;        // initializeGL ran with a usable context
    bool m_failed = false;
    bool m_clearReported = false;
    int m_builtPreset = -1;
    int m_passCount = 0;
    int m_presentsWithoutContext = 0;
    ShaderPassState m_passes[kMaxShaderPasses];
    ShaderPassState m_feedbackState;
    bool m_feedbackEnabled = false;
    FrameHistorySlot m_history[kFrameHistorySlots];
    int m_historyCount = 0, m_historyIndex = 0;
    PassViewport m_finalViewport;
    std::vector<uint32_t> m_frameStorage;
    uint64_t m_presented = 0, m_dropped = 0;
    double m_costMs = 0;
    int64_t m_lastPresentNs = 0;
};
