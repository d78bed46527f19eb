// The shader chain's tables, without any graphics library: the pass descriptions of the six
// built-in presets, the "#pragma parameter" table, and the sizing of each pass's target.
// The GL presenter (frontend/ui/display/) builds its framebuffers and programs from these.
//
// Contract between the presenter and a pass's GLSL 330 source (the Cg names made flat):
//   one source per pass, compiled twice with VERTEX or FRAGMENT defined, after
//   "#version 330 core", "#define PARAMETER_UNIFORM" and one "#define <alias>_ALIAS" for every
//   earlier pass that has an alias;
//   vertex inputs: location 0 VertexCoord (vec3), 1 TexCoord (vec2, the input's coordinate),
//   2 LutCoord (vec2, 0-1 over the quad), 3 COLOR (vec4);
//   uniforms: modelViewProj (mat4), IN_video_size, IN_texture_size, IN_output_size (vec2),
//   IN_frame_count, IN_frame_direction (float), Texture (sampler2D, unit 0: the pass's input);
//   texture inputs X = ORIG, PASS1..PASS24, PASSPREV1..PASSPREV25, PREV, PREV1..PREV6,
//   FEEDBACK, each as X_texture (sampler2D), X_video_size and X_texture_size (vec2); an
//   input's coordinate is LutCoord * X_video_size / X_texture_size;
//   every "#pragma parameter NAME" is a float uniform NAME.
#pragma once

#include <cstdint>
#include <string>

constexpr int kMaxShaderPasses = 25;
constexpr int kMaxShaderParameters = 128;
constexpr int kMaxLutTextures = 24;
constexpr int kShaderPresetCount = 6;
constexpr int kFrameHistorySlots = 8;
constexpr int kHistoryTextureSize = 1024;   // every history texture, at every scale

enum ShaderFilter : uint8_t { kFilterPoint = 0, kFilterLinear = 1, kFilterDefault = 2 };
enum ShaderScaleType : uint32_t { kScaleSource = 0, kScaleAbsolute = 1, kScaleViewport = 2, kScaleUnset = 3 };

/// What the display dispatch hands the shader presenter.
struct D3DViewSettings {
    uint8_t viewMode = 1;        // 1-4 window at that scale, 5 full screen
    uint8_t fullScreen = 0;
    uint32_t shaderPreset = 0;   // 0-5
    uint8_t aspectMode = 0;      // always 0: not stretched, an open filter is point
};

struct ShaderPassDesc {
    const char* sourceText = nullptr;   // GLSL source of the pass, or none
    std::string filePath;               // when not empty, the source is read from this file
    std::string alias;                  // a second name for this pass's output
    uint8_t filter = kFilterDefault;
    uint8_t floatTarget = 0;            // 1: four 32-bit floats per pixel
    uint32_t frameCountMod = 0;         // 0: none
    uint32_t scaleTypeX = kScaleUnset, scaleTypeY = kScaleUnset;
    float scaleX = 1.0f, scaleY = 1.0f;
    uint32_t absWidth = 0, absHeight = 0;
};

struct ShaderParameter {
    char name[64];
    char description[64];
    float value;     // uploaded; the initial value, nothing changes it
    float initial;
    float minimum;
    float maximum;
    float step;
};

struct LutTextureDesc {
    std::string name;
    std::string path;
    uint8_t filter = kFilterLinear;
};

extern ShaderPassDesc g_passDescs[kMaxShaderPasses];
extern uint8_t g_passCount;        // passes in use
extern uint8_t g_lastPassIndex;    // g_passCount - 1
extern ShaderParameter g_shaderParameters[kMaxShaderParameters];
extern uint32_t g_shaderParameterCount;
extern uint32_t g_shaderParametersDropped;   // lines past the 128th or that could not be read
extern LutTextureDesc g_lutDescs[kMaxLutTextures];
extern uint32_t g_lutCount;
extern int8_t g_feedbackPassIndex;  // -1: no feedback pass

/// "No Shader", "One Pass", "Dotmask", "Scanlines", "Curved CRT", "Aperture".
extern const char* const kShaderPresetNames[kShaderPresetCount];
/// The embedded sources: the stock pass-through, then the shaders of presets 1-5.
extern const char* const kStockShaderSource;
extern const char* const kCompositeShaderSource;
extern const char* const kDotmaskShaderSource;
extern const char* const kPhosphorSpotShaderSource;
extern const char* const kCurvedCrtShaderSource;
extern const char* const kApertureShaderSource;

void ResetPassDesc(ShaderPassDesc& desc);
/// One more pass with the stock pass-through, when the last pass's filter is not linear.
void AppendStockPass();
/// Fills the pass list for preset 0-5 and the parameter table from its sources; a value
/// above 5 builds preset 0.
void SelectShaderPreset(uint32_t preset);
/// Appends the "#pragma parameter" lines of `text` to the table; returns how many lines it
/// could not take (unreadable, or past the 128th record).
int ParseShaderParameters(const char* text);

/// The smallest power of two at or above `size` truncated to an integer (1 for anything below 2).
uint32_t PowerOfTwoAtLeast(float size);

struct PassSize {
    float textureWidth = 0, textureHeight = 0;   // the input's texture, or a pass's target
    int32_t outputWidth = 0, outputHeight = 0;   // the picture inside it
};
struct PassViewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
struct PassGeometry {
    PassSize target;          // texture size (powers of two) and output size
    PassViewport viewport;
};

/// The input of pass 0: the history slot's 1024 x 1024 texture holding the 352 x 232 picture.
PassSize HistoryInputSize();
/// Sizes the target of a pass from its description and its input. The last pass is forced to
/// viewport scale 1 x 1 (the description is overwritten, as the chain does).
PassGeometry ComputePassGeometry(ShaderPassDesc& desc, const PassSize& input, const PassViewport& finalViewport,
                                 bool isLast);
