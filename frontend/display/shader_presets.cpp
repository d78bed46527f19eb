#include "frontend/display/shader_presets.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Only the first g_passCount entries belong to the chain; a selection resets the others to
// defaults.
ShaderPassDesc g_passDescs[kMaxShaderPasses];
uint8_t g_passCount = 0;
// Index of the final pass, set from g_passCount at the end of a selection: the two passes of
// preset 2 give 1. AppendStockPass changes the count but not this index.
uint8_t g_lastPassIndex = 0;
// Holds the parameters in pass order, and within a pass in source order. A new selection clears
// the table, so values changed since the last one go back to the initial values in the source.
ShaderParameter g_shaderParameters[kMaxShaderParameters];
uint32_t g_shaderParameterCount = 0;
// Counts the parameter lines of the current preset that were malformed or found the table full.
uint32_t g_shaderParametersDropped = 0;
// SelectShaderPreset empties this table, and none of the presets built here adds a texture to it.
LutTextureDesc g_lutDescs[kMaxLutTextures];
uint32_t g_lutCount = 0;
// Signed so that -1, which is no valid index, can stand for no pass; SelectShaderPreset sets it to
// that for each preset.
int8_t g_feedbackPassIndex = -1;

// The position in this list is the preset number that SelectShaderPreset switches on, so the two
// have to change together: "Dotmask" is entry 2 and case 2, and "No Shader" is entry 0 and falls
// to the default case.
const char* const kShaderPresetNames[kShaderPresetCount] = {
    "No Shader", "One Pass", "Dotmask", "Scanlines", "Curved CRT", "Aperture",
};

// ---- The embedded sources ---------------------------------------------------------------------
// Every pass shares one vertex stage: the quad through modelViewProj, the input's coordinate
// and the 0-1 quad coordinate passed on.
#define PELLORAN_VERTEX_STAGE                                                   \
    "#if defined(VERTEX)\n"                                                     \
    "layout(location = 0) in vec3 VertexCoord;\n"                               \
    "layout(location = 1) in vec2 TexCoord;\n"                                  \
    "layout(location = 2) in vec2 LutCoord;\n"                                  \
    "layout(location = 3) in vec4 COLOR;\n"                                     \
    "uniform mat4 modelViewProj;\n"                                             \
    "out vec2 vTex;\n"                                                          \
    "out vec2 vQuad;\n"                                                         \
    "out vec4 vColor;\n"                                                        \
    "void main()\n"                                                             \
    "{\n"                                                                       \
    "    gl_Position = modelViewProj * vec4(VertexCoord, 1.0);\n"               \
    "    vTex = TexCoord;\n"                                                    \
    "    vQuad = LutCoord;\n"                                                   \
    "    vColor = COLOR;\n"                                                     \
    "}\n"

// Continues the conditional opened by the vertex stage, so it has to follow that macro directly,
// and the source has to close with #endif after its main. One text thus yields either stage,
// depending on whether VERTEX or FRAGMENT is defined. The picture may fill only part of its
// texture: vTex * IN_texture_size gives texel positions, and IN_video_size is where the picture
// ends.
#define PELLORAN_FRAGMENT_HEAD                                                  \
    "#elif defined(FRAGMENT)\n"                                                 \
    "in vec2 vTex;\n"                                                           \
    "in vec2 vQuad;\n"                                                          \
    "in vec4 vColor;\n"                                                         \
    "out vec4 FragColor;\n"                                                     \
    "uniform sampler2D Texture;\n"                                              \
    "uniform vec2 IN_video_size;\n"                                             \
    "uniform vec2 IN_texture_size;\n"                                           \
    "uniform vec2 IN_output_size;\n"                                            \
    "uniform float IN_frame_count;\n"                                           \
    "uniform float IN_frame_direction;\n"

// Texel `t` (integer coordinates) of the input, clamped to the picture it holds.
#define PELLORAN_TEXEL_FETCH                                                    \
    "vec3 Texel(vec2 t)\n"                                                      \
    "{\n"                                                                       \
    "    t = clamp(t, vec2(0.0), IN_video_size - 1.0);\n"                       \
    "    return texture(Texture, (t + 0.5) / IN_texture_size).rgb;\n"           \
    "}\n"

// Copies the input texture unchanged and declares no parameters, so adding this pass leaves the
// parameter table as it was.
const char* const kStockShaderSource =
    PELLORAN_VERTEX_STAGE
    PELLORAN_FRAGMENT_HEAD
    "void main()\n"
    "{\n"
    "    FragColor = texture(Texture, vTex);\n"
    "}\n"
    "#endif\n";

// PAL composite: each pixel of a line becomes a composite sample (luma plus chroma on a
// quarter-rate subcarrier whose V phase alternates per line and which, as PAL's does, advances
// three quarters of a cycle a line), and the line is decoded as a receiver does: the samples
// are demodulated and low-pass filtered over nine pixels with a filter that passes nothing at
// the subcarrier or at twice its rate, so a flat colour comes back as it went in while colour
// runs across its edges and the luma's fine detail leaks into the colour as fringes. The luma
// is the pixel's own through the narrow low-pass of the luma band, so every stroke of a
// character keeps its contrast; nothing comes from other lines, as text changes on nearly every
// line and a comb over lines turns its strokes into colour. The phase noise makes each line's
// chroma land a little early or late. A colour the picture cannot show loses saturation, never
// brightness.
const char* const kCompositeShaderSource =
    "#pragma parameter FIR_GAIN \"FIR lowpass gain\" 1.5 0.0 5.0 0.1\n"
    "#pragma parameter FIR_INVGAIN \"Inverse gain for luma recovery\" 1.1 0.0 5.0 0.1\n"
    "#pragma parameter PHASE_NOISE \"Phase noise\" 1.0 0.0 5.0 0.1\n"
    PELLORAN_VERTEX_STAGE
    PELLORAN_FRAGMENT_HEAD
    "#ifdef PARAMETER_UNIFORM\n"
    "uniform float FIR_GAIN;\n"
    "uniform float FIR_INVGAIN;\n"
    "uniform float PHASE_NOISE;\n"
    "#else\n"
    "#define FIR_GAIN 1.5\n"
    "#define FIR_INVGAIN 1.1\n"
    "#define PHASE_NOISE 1.0\n"
    "#endif\n"
    "const vec3 TO_Y = vec3(0.299, 0.587, 0.114);\n"
    "const vec3 TO_U = vec3(-0.14713, -0.28886, 0.436);\n"
    "const vec3 TO_V = vec3(0.615, -0.51499, -0.10001);\n"
    "const mat3 YUV_TO_RGB = mat3(1.0, 1.0, 1.0,\n"
    "                             0.0, -0.39465, 2.03211,\n"
    "                             1.13983, -0.58060, 0.0);\n"
    // The encoder keeps half of the luma's detail out of the subcarrier's band.
    "const float CROSS_COLOUR = 0.5;\n"
    "float Hash(vec2 p)\n"
    "{\n"
    "    return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    ivec2 src = ivec2(vTex * IN_texture_size);\n"
    "    ivec2 last = ivec2(IN_video_size) - 1;\n"
    "    src = min(src, last);\n"
    "    float line = float(src.y);\n"
    "    float vSwitch = (src.y & 1) == 0 ? 1.0 : -1.0;\n"
    // Half a pixel late on average, each line by its own amount.
    "    float late = clamp(0.5 + PHASE_NOISE * 0.3 * (Hash(vec2(line, IN_frame_count)) - 0.5), 0.0, 1.0);\n"
    // The chroma low-pass, sum 32, even and odd taps 16 each: zero response at the subcarrier
    // and at twice its rate, so neither a flat field's luma nor the demodulator's products at
    // twice the rate get through. Pixel x + k (k = -5 .. 4) is weighted between the filter at
    // k and at k + 1, the later.
    "    const float taps[11] = float[11](0.0, 1.0, 3.0, 4.0, 5.0, 6.0, 5.0, 4.0, 3.0, 1.0, 0.0);\n"
    // The subcarrier's quarter cycle at the first of those pixels. With a carrier of (sin, cos)
    // in whole quarter turns, U x sin + V x cos demodulated by 2 sin and by 2 cos leaves, at a
    // pixel where the sine is +-1, 2U plus +-luma on the U side and nothing on the V side, and
    // the other way round where the cosine is: the pixels take turns carrying U and V.
    "    int quarter = (src.x - 5 + 3 * src.y) & 3;\n"
    "    bool evenCarriesV = (quarter & 1) == 0;\n"
    "    vec3 toEven = evenCarriesV ? TO_V : TO_U;\n"
    "    vec3 toOdd = evenCarriesV ? TO_U : TO_V;\n"
    // The carrier's sign at pixels 0 and 1 of the ten (it turns at 2 and 3); V's follows the
    // line's V switch.
    "    float signEven = (quarter < 2 ? 1.0 : -1.0) * (evenCarriesV ? vSwitch : 1.0);\n"
    "    float signOdd = (quarter == 0 || quarter == 3 ? 1.0 : -1.0) * (evenCarriesV ? 1.0 : vSwitch);\n"
    "    vec2 even = vec2(0.0), odd = vec2(0.0);\n"   // (chroma, luma x carrier sign) sums
    "    vec3 luma = vec3(0.0);\n"
    "    for (int i = 0; i < 10; ++i) {\n"
    "        vec3 rgb = texelFetch(Texture, ivec2(clamp(src.x + i - 5, 0, last.x), src.y), 0).rgb;\n"
    "        float w = mix(taps[i], taps[i + 1], late);\n"
    "        float tapLuma = dot(rgb, TO_Y);\n"
    "        float turn = (i & 2) == 0 ? 1.0 : -1.0;\n"
    "        if ((i & 1) == 0)\n"
    "            even += w * vec2(dot(rgb, toEven), turn * tapLuma);\n"
    "        else\n"
    "            odd += w * vec2(dot(rgb, toOdd), turn * tapLuma);\n"
    "        if (i >= 4 && i <= 6)\n"
    "            luma[i - 4] = tapLuma;\n"
    "    }\n"
    "    float chromaEven = (2.0 * even.x + 2.0 * CROSS_COLOUR * signEven * even.y) / 32.0;\n"
    "    float chromaOdd = (2.0 * odd.x + 2.0 * CROSS_COLOUR * signOdd * odd.y) / 32.0;\n"
    "    vec2 chroma = evenCarriesV ? vec2(chromaOdd, chromaEven) : vec2(chromaEven, chromaOdd);\n"
    // The luma band's low-pass, given back what it took times the inverse gain less one.
    "    float lowpass = (luma.x + 14.0 * luma.y + luma.z) / 16.0;\n"
    "    float y = clamp(lowpass + (FIR_INVGAIN - 1.0) * (luma.y - lowpass), 0.0, 1.0);\n"
    "    vec3 colour = YUV_TO_RGB * vec3(0.0, chroma * (FIR_GAIN / 1.5));\n"
    // The most of the colour that fits: the luma is kept whole.
    "    vec3 room = mix(vec3(y), vec3(1.0 - y), step(0.0, colour)) / max(abs(colour), vec3(1e-6));\n"
    "    float fit = min(1.0, min(room.r, min(room.g, room.b)));\n"
    "    FragColor = vec4(clamp(vec3(y) + fit * colour, 0.0, 1.0), 1.0);\n"
    "}\n"
    "#endif\n";

// Alternate columns of the output tinted green and magenta.
const char* const kDotmaskShaderSource =
    "#pragma parameter DOTMASK_STRENGTH \"Dot mask depth\" 0.3 0.0 1.0 0.01\n"
    PELLORAN_VERTEX_STAGE
    PELLORAN_FRAGMENT_HEAD
    "#ifdef PARAMETER_UNIFORM\n"
    "uniform float DOTMASK_STRENGTH;\n"
    "#else\n"
    "#define DOTMASK_STRENGTH 0.3\n"
    "#endif\n"
    "void main()\n"
    "{\n"
    "    vec3 colour = texture(Texture, vTex).rgb;\n"
    "    float column = floor(vTex.x * IN_texture_size.x / IN_video_size.x * IN_output_size.x);\n"
    "    float s = DOTMASK_STRENGTH;\n"
    "    vec3 tint = mod(column, 2.0) < 1.0 ? vec3(1.0 - s, 1.0, 1.0 - s) : vec3(1.0, 1.0 - s, 1.0);\n"
    "    FragColor = vec4(colour * tint, 1.0);\n"
    "}\n"
    "#endif\n";

// Every source pixel is a phosphor spot with a raised-cosine fall-off; the spots of the 3 x 3
// neighbourhood are summed in linear light, so rows far from a spot's centre go dark.
const char* const kPhosphorSpotShaderSource =
    "#pragma parameter SPOT_WIDTH \"Spot width\" 0.9 0.1 1.5 0.05\n"
    "#pragma parameter SPOT_HEIGHT \"Spot height\" 0.65 0.1 1.5 0.05\n"
    "#pragma parameter COLOR_BOOST \"Color boost\" 1.45 1.0 2.0 0.05\n"
    "#pragma parameter InputGamma \"Input gamma\" 2.4 0.0 5.0 0.1\n"
    "#pragma parameter OutputGamma \"Output gamma\" 2.2 0.0 5.0 0.1\n"
    PELLORAN_VERTEX_STAGE
    PELLORAN_FRAGMENT_HEAD
    "#ifdef PARAMETER_UNIFORM\n"
    "uniform float SPOT_WIDTH;\n"
    "uniform float SPOT_HEIGHT;\n"
    "uniform float COLOR_BOOST;\n"
    "uniform float InputGamma;\n"
    "uniform float OutputGamma;\n"
    "#else\n"
    "#define SPOT_WIDTH 0.9\n"
    "#define SPOT_HEIGHT 0.65\n"
    "#define COLOR_BOOST 1.45\n"
    "#define InputGamma 2.4\n"
    "#define OutputGamma 2.2\n"
    "#endif\n"
    PELLORAN_TEXEL_FETCH
    "float Spot(float d)\n"
    "{\n"
    "    return d < 1.0 ? 0.5 + 0.5 * cos(3.14159265 * d) : 0.0;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec2 pos = vTex * IN_texture_size - 0.5;\n"
    "    vec2 base = floor(pos + 0.5);\n"
    "    vec3 sum = vec3(0.0);\n"
    "    float across = 0.0;\n"
    "    for (int dx = -1; dx <= 1; ++dx)\n"
    "        across += Spot(abs(pos.x - base.x - float(dx)) / SPOT_WIDTH);\n"
    "    for (int dy = -1; dy <= 1; ++dy) {\n"
    "        float wy = Spot(abs(pos.y - base.y - float(dy)) / SPOT_HEIGHT);\n"
    "        for (int dx = -1; dx <= 1; ++dx) {\n"
    "            vec2 t = base + vec2(float(dx), float(dy));\n"
    "            float wx = Spot(abs(pos.x - t.x) / SPOT_WIDTH) / max(across, 0.001);\n"
    "            sum += wx * wy * pow(Texel(t), vec3(InputGamma));\n"
    "        }\n"
    "    }\n"
    // The spot weighting desaturates and darkens; the boost gives it back.
    "    sum *= COLOR_BOOST;\n"
    "    FragColor = vec4(pow(clamp(sum, 0.0, 1.0), vec3(1.0 / max(OutputGamma, 0.01))), 1.0);\n"
    "}\n"
    "#endif\n";

// A curved CRT: the screen is bent as a sphere of radius R seen from distance d (optionally
// tilted), overscanned and given rounded corners; each output pixel is lit by the two nearest
// scanlines' gaussian beams, widened by brightness, then a dot mask and the monitor's gamma.
const char* const kCurvedCrtShaderSource =
    "#pragma parameter CRTgamma \"Tube gamma\" 2.4 0.1 5.0 0.1\n"
    "#pragma parameter monitorgamma \"Monitor gamma\" 2.2 0.1 5.0 0.1\n"
    "#pragma parameter d \"Viewing distance\" 1.5 0.1 3.0 0.1\n"
    "#pragma parameter CURVATURE \"Curvature on\" 1.0 0.0 1.0 1.0\n"
    "#pragma parameter R \"Curvature radius\" 2.0 0.1 10.0 0.1\n"
    "#pragma parameter cornersize \"Corner size\" 0.03 0.001 1.0 0.005\n"
    "#pragma parameter cornersmooth \"Corner smoothness\" 1000.0 80.0 2000.0 100.0\n"
    "#pragma parameter x_tilt \"Horizontal tilt\" 0.0 -0.5 0.5 0.05\n"
    "#pragma parameter y_tilt \"Vertical tilt\" 0.0 -0.5 0.5 0.05\n"
    "#pragma parameter overscan_x \"Horizontal overscan %\" 100.0 -125.0 125.0 1.0\n"
    "#pragma parameter overscan_y \"Vertical overscan %\" 100.0 -125.0 125.0 1.0\n"
    "#pragma parameter DOTMASK \"Dot mask depth\" 0.3 0.0 0.3 0.3\n"
    "#pragma parameter SHARPER \"Horizontal sharpness\" 1.0 1.0 3.0 1.0\n"
    "#pragma parameter scanline_weight \"Scanline width\" 0.3 0.1 0.5 0.05\n"
    PELLORAN_VERTEX_STAGE
    PELLORAN_FRAGMENT_HEAD
    "#ifdef PARAMETER_UNIFORM\n"
    "uniform float CRTgamma;\n"
    "uniform float monitorgamma;\n"
    "uniform float d;\n"
    "uniform float CURVATURE;\n"
    "uniform float R;\n"
    "uniform float cornersize;\n"
    "uniform float cornersmooth;\n"
    "uniform float x_tilt;\n"
    "uniform float y_tilt;\n"
    "uniform float overscan_x;\n"
    "uniform float overscan_y;\n"
    "uniform float DOTMASK;\n"
    "uniform float SHARPER;\n"
    "uniform float scanline_weight;\n"
    "#else\n"
    "#define CRTgamma 2.4\n"
    "#define monitorgamma 2.2\n"
    "#define d 1.5\n"
    "#define CURVATURE 1.0\n"
    "#define R 2.0\n"
    "#define cornersize 0.03\n"
    "#define cornersmooth 1000.0\n"
    "#define x_tilt 0.0\n"
    "#define y_tilt 0.0\n"
    "#define overscan_x 100.0\n"
    "#define overscan_y 100.0\n"
    "#define DOTMASK 0.3\n"
    "#define SHARPER 1.0\n"
    "#define scanline_weight 0.3\n"
    "#endif\n"
    PELLORAN_TEXEL_FETCH
    "vec2 Bend(vec2 uv)\n"
    "{\n"
    "    vec2 c = uv * 2.0 - 1.0;\n"
    "    c += vec2(x_tilt, y_tilt) * c.yx * c.yx;\n"
    "    float k = 0.25 / max(R * d, 0.01);\n"
    "    c *= (1.0 + k * dot(c, c)) / (1.0 + k);\n"
    "    return c * 0.5 + 0.5;\n"
    "}\n"
    "float Corner(vec2 uv)\n"
    "{\n"
    "    vec2 aspect = vec2(1.0, IN_video_size.y / IN_video_size.x);\n"
    "    vec2 edge = min(uv, 1.0 - uv) * aspect;\n"
    "    vec2 inside = max(vec2(cornersize) - edge, 0.0);\n"
    "    float dist = cornersize - length(inside);\n"
    "    return clamp(dist * cornersmooth, 0.0, 1.0);\n"
    "}\n"
    "vec3 Row(vec2 src, float row)\n"
    "{\n"
    // Horizontal interpolation; SHARPER pulls it toward the nearest pixel.
    "    float x = src.x - 0.5;\n"
    "    float f = fract(x);\n"
    "    f = clamp(0.5 + (f - 0.5) * SHARPER, 0.0, 1.0);\n"
    "    vec3 a = pow(Texel(vec2(floor(x), row)), vec3(CRTgamma));\n"
    "    vec3 b = pow(Texel(vec2(floor(x) + 1.0, row)), vec3(CRTgamma));\n"
    "    return mix(a, b, f);\n"
    "}\n"
    "vec3 Beam(float distance, vec3 colour)\n"
    "{\n"
    "    vec3 width = scanline_weight * (1.0 + 0.5 * colour);\n"
    "    vec3 w = exp(-pow(vec3(distance) / width, vec3(2.0)));\n"
    // Normalised so that a flat field keeps its brightness over a whole line pitch.
    "    return w / (width * 1.7725);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec2 uv = vTex * IN_texture_size / IN_video_size;\n"
    "    uv = (uv - 0.5) * 100.0 / vec2(overscan_x, overscan_y) + 0.5;\n"
    "    if (CURVATURE > 0.5)\n"
    "        uv = Bend(uv);\n"
    "    float mask = Corner(uv);\n"
    "    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)\n"
    "        mask = 0.0;\n"
    "    vec2 src = uv * IN_video_size;\n"
    // Interlaced sources (more than 400 lines) show alternate fields on alternate frames.
    "    if (IN_video_size.y > 400.0)\n"
    "        src.y += 0.5 * mod(IN_frame_count, 2.0);\n"
    "    float y = src.y - 0.5;\n"
    "    float row = floor(y);\n"
    "    float f = y - row;\n"
    "    vec3 c0 = Row(src, row);\n"
    "    vec3 c1 = Row(src, row + 1.0);\n"
    "    vec3 lit = c0 * Beam(f, c0) + c1 * Beam(1.0 - f, c1);\n"
    "    float column = floor(gl_FragCoord.x);\n"
    "    vec3 dots = mod(column, 2.0) < 1.0 ? vec3(1.0, 1.0 - DOTMASK, 1.0) : vec3(1.0 - DOTMASK, 1.0, 1.0 - DOTMASK);\n"
    "    lit *= dots / (1.0 - DOTMASK * 0.5);\n"
    "    vec3 rgb = pow(clamp(lit, 0.0, 1.0), vec3(1.0 / monitorgamma));\n"
    "    FragColor = vec4(rgb * mask, 1.0);\n"
    "}\n"
    "#endif\n";

// An aperture-grille CRT: the image sampled with sharpened edges, a blurred copy added as
// halation and mixed in as diffusion, vertical colour stripes, scanlines that thicken with
// brightness, and input/output gamma with a brightness gain.
const char* const kApertureShaderSource =
    "#pragma parameter SHARPNESS_IMAGE \"Image sharpness\" 1.0 1.0 5.0 1.0\n"
    "#pragma parameter SHARPNESS_EDGES \"Edge sharpness\" 3.0 1.0 5.0 1.0\n"
    "#pragma parameter GLOW_WIDTH \"Glow width\" 0.5 0.05 0.65 0.05\n"
    "#pragma parameter GLOW_HEIGHT \"Glow height\" 0.5 0.05 0.65 0.05\n"
    "#pragma parameter GLOW_HALATION \"Halation\" 0.1 0.0 1.0 0.01\n"
    "#pragma parameter GLOW_DIFFUSION \"Diffusion\" 0.05 0.0 1.0 0.01\n"
    "#pragma parameter MASK_COLORS \"Grille colours\" 2.0 2.0 3.0 1.0\n"
    "#pragma parameter MASK_STRENGTH \"Grille depth\" 0.3 0.0 1.0 0.05\n"
    "#pragma parameter MASK_SIZE \"Grille stripe width\" 1.0 1.0 9.0 1.0\n"
    "#pragma parameter SCANLINE_SIZE_MIN \"Thinnest scanline\" 0.5 0.5 1.5 0.05\n"
    "#pragma parameter SCANLINE_SIZE_MAX \"Thickest scanline\" 1.5 0.5 1.5 0.05\n"
    "#pragma parameter GAMMA_INPUT \"Input gamma\" 2.4 1.0 5.0 0.1\n"
    "#pragma parameter GAMMA_OUTPUT \"Output gamma\" 2.4 1.0 5.0 0.1\n"
    "#pragma parameter BRIGHTNESS \"Brightness\" 1.5 0.0 2.0 0.05\n"
    PELLORAN_VERTEX_STAGE
    PELLORAN_FRAGMENT_HEAD
    "#ifdef PARAMETER_UNIFORM\n"
    "uniform float SHARPNESS_IMAGE;\n"
    "uniform float SHARPNESS_EDGES;\n"
    "uniform float GLOW_WIDTH;\n"
    "uniform float GLOW_HEIGHT;\n"
    "uniform float GLOW_HALATION;\n"
    "uniform float GLOW_DIFFUSION;\n"
    "uniform float MASK_COLORS;\n"
    "uniform float MASK_STRENGTH;\n"
    "uniform float MASK_SIZE;\n"
    "uniform float SCANLINE_SIZE_MIN;\n"
    "uniform float SCANLINE_SIZE_MAX;\n"
    "uniform float GAMMA_INPUT;\n"
    "uniform float GAMMA_OUTPUT;\n"
    "uniform float BRIGHTNESS;\n"
    "#else\n"
    "#define SHARPNESS_IMAGE 1.0\n"
    "#define SHARPNESS_EDGES 3.0\n"
    "#define GLOW_WIDTH 0.5\n"
    "#define GLOW_HEIGHT 0.5\n"
    "#define GLOW_HALATION 0.1\n"
    "#define GLOW_DIFFUSION 0.05\n"
    "#define MASK_COLORS 2.0\n"
    "#define MASK_STRENGTH 0.3\n"
    "#define MASK_SIZE 1.0\n"
    "#define SCANLINE_SIZE_MIN 0.5\n"
    "#define SCANLINE_SIZE_MAX 1.5\n"
    "#define GAMMA_INPUT 2.4\n"
    "#define GAMMA_OUTPUT 2.4\n"
    "#define BRIGHTNESS 1.5\n"
    "#endif\n"
    PELLORAN_TEXEL_FETCH
    "vec3 Linear(vec2 t)\n"
    "{\n"
    "    return pow(Texel(t), vec3(GAMMA_INPUT));\n"
    "}\n"
    // Between two texels the blend follows a steepened ramp: the edges are sharpened, the flat
    // parts stay as they are.
    "vec3 SharpRow(vec2 pos, float row)\n"
    "{\n"
    "    float x = pos.x - 0.5;\n"
    "    float f = fract(x);\n"
    "    f = clamp(0.5 + (f - 0.5) * SHARPNESS_EDGES * SHARPNESS_IMAGE, 0.0, 1.0);\n"
    "    return mix(Linear(vec2(floor(x), row)), Linear(vec2(floor(x) + 1.0, row)), f);\n"
    "}\n"
    "vec3 Glow(vec2 pos)\n"
    "{\n"
    "    vec3 sum = vec3(0.0);\n"
    "    float total = 0.0;\n"
    "    vec2 centre = floor(pos);\n"
    "    for (int dy = -2; dy <= 2; ++dy)\n"
    "        for (int dx = -2; dx <= 2; ++dx) {\n"
    "            vec2 t = centre + vec2(float(dx), float(dy));\n"
    "            vec2 off = (t + 0.5 - pos) / vec2(GLOW_WIDTH, GLOW_HEIGHT) / 2.0;\n"
    "            float w = exp(-dot(off, off));\n"
    "            sum += w * Linear(t);\n"
    "            total += w;\n"
    "        }\n"
    "    return sum / total;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec2 pos = vTex * IN_texture_size;\n"
    "    float y = pos.y - 0.5;\n"
    "    float row = floor(y);\n"
    "    float f = y - row;\n"
    "    vec3 c0 = SharpRow(pos, row);\n"
    "    vec3 c1 = SharpRow(pos, row + 1.0);\n"
    // Each line's beam is as thick as its brightness asks, between the two sizes.
    "    vec3 t0 = mix(vec3(SCANLINE_SIZE_MIN), vec3(SCANLINE_SIZE_MAX), sqrt(c0));\n"
    "    vec3 t1 = mix(vec3(SCANLINE_SIZE_MIN), vec3(SCANLINE_SIZE_MAX), sqrt(c1));\n"
    "    vec3 w0 = clamp(1.0 - f / t0, 0.0, 1.0);\n"
    "    vec3 w1 = clamp(1.0 - (1.0 - f) / t1, 0.0, 1.0);\n"
    "    vec3 colour = c0 * w0 + c1 * w1;\n"
    "    vec3 glow = Glow(pos);\n"
    "    colour = mix(colour, glow, GLOW_DIFFUSION) + GLOW_HALATION * glow;\n"
    "    float stripe = floor(gl_FragCoord.x / MASK_SIZE);\n"
    "    vec3 mask;\n"
    "    if (MASK_COLORS > 2.5) {\n"
    "        float k = mod(stripe, 3.0);\n"
    "        mask = k < 1.0 ? vec3(1.0, 0.0, 0.0) : (k < 2.0 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0));\n"
    "    } else {\n"
    "        mask = mod(stripe, 2.0) < 1.0 ? vec3(1.0, 0.0, 1.0) : vec3(0.0, 1.0, 0.0);\n"
    "    }\n"
    "    colour *= mix(vec3(1.0), mask, MASK_STRENGTH);\n"
    "    colour *= BRIGHTNESS;\n"
    "    FragColor = vec4(pow(clamp(colour, 0.0, 1.0), vec3(1.0 / GAMMA_OUTPUT)), 1.0);\n"
    "}\n"
    "#endif\n";

#undef PELLORAN_VERTEX_STAGE
#undef PELLORAN_FRAGMENT_HEAD
#undef PELLORAN_TEXEL_FETCH

// ---- Pass list ------------------------------------------------------------------------------

void ResetPassDesc(ShaderPassDesc& desc)
{
    // Assigning a fresh value restores each field to its default, so nothing of an earlier preset
    // survives in a reused slot.
    desc = ShaderPassDesc{};
}

// Adds a plain copy pass at the end of the chain, unless the chain is full or its last pass
// already has the linear filter. After the point-filtered dot mask pass it does add one, taking
// g_passCount from 1 to 2.
void AppendStockPass()
{
    if (g_passCount >= kMaxShaderPasses)
        return;
    // The count has to be tested first, because an empty chain would otherwise read the entry at
    // index -1.
    if (g_passCount > 0 && g_passDescs[g_passCount - 1].filter == kFilterLinear)
        return;
    // Takes the next free slot and counts it in the same step, so the new pass is part of the
    // chain before its fields are filled in.
    ShaderPassDesc& pass = g_passDescs[g_passCount++];
    ResetPassDesc(pass);
    // The filter stays at the descriptor's default. Only a pointer is stored, and the literal it
    // points to lives as long as the program, so there is nothing to free.
    pass.sourceText = kStockShaderSource;
}

namespace {

// Appends a pass with the given source and filter, and relies on a free slot being there.
// SelectShaderPreset meets this by setting the count to 0 first and calling this once per
// selection. The source is kept by pointer, so it has to outlive the descriptor.
void AddPass(const char* source, uint8_t filter)
{
    ShaderPassDesc& pass = g_passDescs[g_passCount++];
    ResetPassDesc(pass);
    pass.sourceText = source;
    pass.filter = filter;
}

}  // namespace

// Replaces the whole shader setup with that of one preset. The order matters: the tables are
// emptied first, since the helpers append at the current counts, and the parameters are read last,
// since they come from the sources of the passes just added. Calling it again with the same number
// rebuilds the same chain and restores the initial parameter values.
void SelectShaderPreset(uint32_t preset)
{
    // AddPass and AppendStockPass write at this index, so it has to be 0 before the switch.
    g_passCount = 0;
    for (ShaderPassDesc& desc : g_passDescs)
        ResetPassDesc(desc);
    g_lutCount = 0;
    for (LutTextureDesc& lut : g_lutDescs)
        lut = LutTextureDesc{};
    // ParseShaderParameters appends and does not reset, so without this line the old preset's
    // parameters would stay in front of the new ones.
    g_shaderParameterCount = 0;
    g_shaderParametersDropped = 0;
    std::memset(g_shaderParameters, 0, sizeof g_shaderParameters);
    g_feedbackPassIndex = -1;

    switch (preset) {
    case 1:
        // The source declares three parameters, which start at 1.5, 1.1 and 1.0.
        AddPass(kCompositeShaderSource, kFilterPoint);
        break;
    case 2:
        AddPass(kDotmaskShaderSource, kFilterPoint);
        // The dot mask pass is point filtered, so the copy pass is appended and becomes the last
        // one. ComputePassGeometry then fits the copy pass to the viewport, while the mask pass is
        // sized by its own descriptor.
        AppendStockPass();
        break;
    case 3:
        AddPass(kPhosphorSpotShaderSource, kFilterPoint);
        break;
    case 4:
        // A single pass with 14 parameters; as the last pass of its chain it is the one to be
        // sized to the viewport.
        AddPass(kCurvedCrtShaderSource, kFilterPoint);
        break;
    case 5:
        AddPass(kApertureShaderSource, kFilterPoint);
        break;
    // Takes preset 0 and also any number without a case, so an out-of-range preset still gives a
    // working chain and not an empty one.
    default:
        AddPass(kStockShaderSource, kFilterDefault);
        AppendStockPass();
        break;
    }
    // Each case adds at least one pass, so the subtraction does not go below 0; with an empty
    // chain the cast would give 255.
    g_lastPassIndex = static_cast<uint8_t>(g_passCount - 1);
    // Each pass is scanned separately and names are not compared, so a parameter declared by two
    // passes would take two entries.
    for (int i = 0; i < g_passCount; ++i)
        g_shaderParametersDropped += static_cast<uint32_t>(ParseShaderParameters(g_passDescs[i].sourceText));
}

// ---- "#pragma parameter" ------------------------------------------------------------------

namespace {

// Copies at most 63 characters of [begin, end) into a 64-character field.
void CopyField(char (&field)[64], const char* begin, const char* end)
{
    size_t n = static_cast<size_t>(end - begin);
    // Longer text is cut without an error, which leaves the last of the 64 bytes for the
    // terminator.
    if (n > 63)
        n = 63;
    std::memcpy(field, begin, n);
    // With n at most 63 this stays inside the field; an empty range gives an empty string.
    field[n] = '\0';
}

// One float, then a single blank (or the end of the line). False when no number is there.
bool ReadNumber(const char*& p, const char* end, float& out)
{
    // The line ran out before this number, for example when only three of the four values are
    // given.
    if (p >= end)
        return false;
    // strtof needs a terminated string and skips leading white space, line breaks included. Run on
    // the source itself, it could take a number from the following line; the copy ends where this
    // line ends.
    std::string text(p, static_cast<size_t>(end - p));
    char* stop = nullptr;
    const float v = std::strtof(text.c_str(), &stop);
    // No progress means that no number was there. The second test refuses "inf" and "nan", and
    // also a value too large for a float, such as 1e50, which strtof returns as infinity.
    if (stop == text.c_str() || !std::isfinite(v))
        return false;
    // `stop` points into the copy, so the distance covered is carried over to the original text:
    // for "1.5 0.0" p moves on by 3, and by one more for the blank.
    p += stop - text.c_str();
    out = v;
    if (p < end && *p == ' ')
        ++p;
    return true;
}

// One line after "#pragma parameter ": NAME "description" initial minimum maximum step.
bool ParseParameterLine(const char* p, const char* end, ShaderParameter& out)
{
    // The name runs up to the first blank. In FIR_GAIN "FIR lowpass gain" 1.5 0.0 5.0 0.1 that
    // leaves p on the blank before the opening quote.
    const char* name = p;
    while (p < end && *p != ' ')
        ++p;
    // Refuses an empty name, which a second blank after the prefix would cause, and a line that
    // ends with the name.
    if (p == name || p >= end)
        return false;
    CopyField(out.name, name, p);
    ++p;   // the blank
    // The quote has to come right after that one blank; a second blank here makes the line
    // malformed.
    if (p >= end || *p != '"')
        return false;
    ++p;   // the opening quote
    const char* desc = p;
    while (p < end && *p != '"')
        ++p;
    // The line ended without a closing quote. An empty description, on the other hand, is
    // accepted.
    if (p >= end)
        return false;
    CopyField(out.description, desc, p);
    ++p;   // the closing quote
    if (p < end && *p == ' ')
        ++p;
    float v[4];
    // All four numbers have to be present and finite, or the line is refused. Text after the
    // fourth is ignored.
    for (float& x : v)
        if (!ReadNumber(p, end, x))
            return false;
    // The order is that of the source line: 1.5 0.0 5.0 0.1 means start at 1.5, range 0 to 5,
    // steps of 0.1. The values are taken as given, without comparing the initial value to the
    // range.
    out.initial = v[0];
    out.minimum = v[1];
    out.maximum = v[2];
    out.step = v[3];
    out.value = out.initial;
    return true;
}

}  // namespace

// Walks the source line by line and appends a record for each well-formed parameter line. The
// result is the number of refused lines, not of accepted ones; accepted ones show in
// g_shaderParameterCount. Other lines are passed over and count as neither. The text is only read.
int ParseShaderParameters(const char* text)
{
    // A pass without source text has no parameters and refuses none.
    if (!text)
        return 0;
    static const char kPrefix[] = "#pragma parameter ";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;   // 18, the blank included
    int refused = 0;
    const char* p = text;
    while (*p) {
        const char* lineEnd = std::strchr(p, '\n');
        // The last line may lack a line break; it then ends at the terminator.
        if (!lineEnd)
            lineEnd = p + std::strlen(p);
        const char* contentEnd = lineEnd;
        // Drops the carriage return of a CRLF line ending. The first test keeps an empty line from
        // looking at the byte before its start.
        if (contentEnd > p && contentEnd[-1] == '\r')
            --contentEnd;
        // The length test keeps the comparison within this line. The prefix has to start in the
        // first column, so an indented parameter line is skipped as ordinary text and not counted
        // as refused.
        if (static_cast<size_t>(contentEnd - p) >= kPrefixLength && std::strncmp(p, kPrefix, kPrefixLength) == 0) {
            // A scratch record, because ParseParameterLine may have filled in the name before it
            // fails; only a complete record reaches the table.
            ShaderParameter record{};
            // The room test comes first: once the table is full, further parameter lines are
            // counted as refused without being parsed.
            if (g_shaderParameterCount >= kMaxShaderParameters ||
                !ParseParameterLine(p + kPrefixLength, contentEnd, record))
                ++refused;
            else
                g_shaderParameters[g_shaderParameterCount++] = record;
        }
        // Steps over the line break, or stays on the terminator after the last line so that the
        // loop ends there and does not run past it.
        p = *lineEnd ? lineEnd + 1 : lineEnd;
    }
    return refused;
}

// ---- Target sizes -------------------------------------------------------------------------

uint32_t PowerOfTwoAtLeast(float size)
{
    // The fraction is dropped before the search, so 512.9 gives 512 and not 1024, while 352 gives
    // 512. Zero, a negative size and NaN fail the comparison, count as 0 and give 1.
    const double limit = size > 0 ? std::floor(static_cast<double>(size)) : 0.0;
    uint32_t p = 1;
    // The second bound stops at the highest bit of 32; one more shift would make p 0, and the loop
    // would then not end for a huge size.
    while (p < limit && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Describes a 352 x 232 picture held in a square texture of kHistoryTextureSize, in the form
// ComputePassGeometry takes as its input.
PassSize HistoryInputSize()
{
    PassSize s;
    s.textureWidth = kHistoryTextureSize;
    s.textureHeight = kHistoryTextureSize;
    s.outputWidth = 352;
    s.outputHeight = 232;
    return s;
}

namespace {

// Works out one axis of a pass target: `output` is the extent of the picture in pixels and
// `texture` the extent of the texture that holds it. Absolute 300 gives output 300 and texture
// 512. Half of a 1280 viewport gives 640 and 1024. Source scale 2 on a 352 picture in a 512
// texture gives 704 and 1024.
void SizeDirection(uint32_t type, float scale, uint32_t absolute, float inTexture, int32_t inOutput,
                   int32_t viewport, float& texture, int32_t& output)
{
    switch (type) {
    case kScaleAbsolute:
        output = static_cast<int32_t>(absolute);
        texture = static_cast<float>(absolute);
        break;
    case kScaleViewport:
        // The conversion truncates, so half of 1281 gives 640. The texture size is then taken from
        // the whole number, not from the unrounded product.
        output = static_cast<int32_t>(static_cast<float>(viewport) * scale);
        texture = static_cast<float>(output);
        break;
    default:   // source or unset
        // Scales the input's texture size and not its picture size, which keeps the picture's
        // share of the texture while the product is a power of two: 352 of 512 becomes 704 of
        // 1024. At scale 1.5 the texture goes from 768 up to 1024, and the picture is 528.
        texture = inTexture * scale;
        output = static_cast<int32_t>(static_cast<float>(inOutput) * scale);
        break;
    }
    // Applies to all scale types, so a texture side is a power of two even when an absolute size
    // was asked for; `output` keeps the exact size.
    texture = static_cast<float>(PowerOfTwoAtLeast(texture));
}

}  // namespace

// Sizes a pass from its input and the final viewport, treating the two axes independently. The
// target has the same size fields as `input`, so the result for one pass can describe the input of
// the next, and passes have to be computed in chain order. For the last pass the descriptor itself
// is changed, not just the result.
PassGeometry ComputePassGeometry(ShaderPassDesc& desc, const PassSize& input, const PassViewport& finalViewport,
                                 bool isLast)
{
    if (isLast) {
        // Whatever scaling the pass had, the last one has to fill the viewport. With 1056 x 696
        // the output is exactly that, and the texture is 2048 x 1024.
        desc.scaleX = desc.scaleY = 1.0f;
        desc.scaleTypeX = desc.scaleTypeY = kScaleViewport;
    }
    PassGeometry g;
    SizeDirection(desc.scaleTypeX, desc.scaleX, desc.absWidth, input.textureWidth, input.outputWidth,
                  finalViewport.width, g.target.textureWidth, g.target.outputWidth);
    SizeDirection(desc.scaleTypeY, desc.scaleY, desc.absHeight, input.textureHeight, input.outputHeight,
                  finalViewport.height, g.target.textureHeight, g.target.outputHeight);
    // The last pass keeps the final viewport's own offset, while an earlier one draws from the
    // origin of its target and covers just the picture, not the rounded-up texture.
    if (isLast)
        g.viewport = finalViewport;
    else
        g.viewport = PassViewport{0, 0, g.target.outputWidth, g.target.outputHeight};
    return g;
}
