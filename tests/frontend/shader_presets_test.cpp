#include "frontend/display/shader_presets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Row {
    const char* name;
    float initial, minimum, maximum, step;
};

// The sources and filters lists run in parallel: the test indexes both by the number of sources,
// so a filters list that is shorter would be read past its end. Parameter rows are matched by
// position, so they must follow the order in which the table is filled.
struct PresetCase {
    uint32_t preset;
    const char* name;
    std::vector<const char*> sources;   // pass sources, first to last
    std::vector<uint8_t> filters;
    std::vector<Row> parameters;
};

const std::vector<PresetCase>& Presets()
{
    // Built on the first call and kept for the whole run, which makes the returned reference valid
    // for any caller.
    static const std::vector<PresetCase> cases = {
        {0, "No Shader", {kStockShaderSource, kStockShaderSource}, {kFilterDefault, kFilterDefault}, {}},
        {1, "One Pass", {kCompositeShaderSource}, {kFilterPoint},
         {{"FIR_GAIN", 1.5f, 0.0f, 5.0f, 0.1f}, {"FIR_INVGAIN", 1.1f, 0.0f, 5.0f, 0.1f},
          {"PHASE_NOISE", 1.0f, 0.0f, 5.0f, 0.1f}}},
        {2, "Dotmask", {kDotmaskShaderSource, kStockShaderSource}, {kFilterPoint, kFilterDefault},
         {{"DOTMASK_STRENGTH", 0.3f, 0.0f, 1.0f, 0.01f}}},
        {3, "Scanlines", {kPhosphorSpotShaderSource}, {kFilterPoint},
         {{"SPOT_WIDTH", 0.9f, 0.1f, 1.5f, 0.05f}, {"SPOT_HEIGHT", 0.65f, 0.1f, 1.5f, 0.05f},
          {"COLOR_BOOST", 1.45f, 1.0f, 2.0f, 0.05f}, {"InputGamma", 2.4f, 0.0f, 5.0f, 0.1f},
          {"OutputGamma", 2.2f, 0.0f, 5.0f, 0.1f}}},
        {4, "Curved CRT", {kCurvedCrtShaderSource}, {kFilterPoint},
         {{"CRTgamma", 2.4f, 0.1f, 5.0f, 0.1f}, {"monitorgamma", 2.2f, 0.1f, 5.0f, 0.1f},
          {"d", 1.5f, 0.1f, 3.0f, 0.1f}, {"CURVATURE", 1.0f, 0.0f, 1.0f, 1.0f},
          {"R", 2.0f, 0.1f, 10.0f, 0.1f}, {"cornersize", 0.03f, 0.001f, 1.0f, 0.005f},
          {"cornersmooth", 1000.0f, 80.0f, 2000.0f, 100.0f}, {"x_tilt", 0.0f, -0.5f, 0.5f, 0.05f},
          {"y_tilt", 0.0f, -0.5f, 0.5f, 0.05f}, {"overscan_x", 100.0f, -125.0f, 125.0f, 1.0f},
          {"overscan_y", 100.0f, -125.0f, 125.0f, 1.0f}, {"DOTMASK", 0.3f, 0.0f, 0.3f, 0.3f},
          {"SHARPER", 1.0f, 1.0f, 3.0f, 1.0f}, {"scanline_weight", 0.3f, 0.1f, 0.5f, 0.05f}}},
        {5, "Aperture", {kApertureShaderSource}, {kFilterPoint},
         {{"SHARPNESS_IMAGE", 1.0f, 1.0f, 5.0f, 1.0f}, {"SHARPNESS_EDGES", 3.0f, 1.0f, 5.0f, 1.0f},
          {"GLOW_WIDTH", 0.5f, 0.05f, 0.65f, 0.05f}, {"GLOW_HEIGHT", 0.5f, 0.05f, 0.65f, 0.05f},
          {"GLOW_HALATION", 0.1f, 0.0f, 1.0f, 0.01f}, {"GLOW_DIFFUSION", 0.05f, 0.0f, 1.0f, 0.01f},
          {"MASK_COLORS", 2.0f, 2.0f, 3.0f, 1.0f}, {"MASK_STRENGTH", 0.3f, 0.0f, 1.0f, 0.05f},
          {"MASK_SIZE", 1.0f, 1.0f, 9.0f, 1.0f}, {"SCANLINE_SIZE_MIN", 0.5f, 0.5f, 1.5f, 0.05f},
          {"SCANLINE_SIZE_MAX", 1.5f, 0.5f, 1.5f, 0.05f}, {"GAMMA_INPUT", 2.4f, 1.0f, 5.0f, 0.1f},
          {"GAMMA_OUTPUT", 2.4f, 1.0f, 5.0f, 0.1f}, {"BRIGHTNESS", 1.5f, 0.0f, 2.0f, 0.05f}}},
    };
    return cases;
}

TEST(ShaderPresets, EveryPresetsPassesAndParameterRows)
{
    for (const PresetCase& c : Presets()) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(kShaderPresetNames[c.preset], c.name);
        // Presets are selected one after another without a reset, so leftovers of the previous one
        // would show up here.
        SelectShaderPreset(c.preset);
        // An ASSERT, because the loop below indexes by this count; a mismatch ends the whole test,
        // including the presets still to come.
        ASSERT_EQ(g_passCount, c.sources.size());
        EXPECT_EQ(g_lastPassIndex, g_passCount - 1);
        EXPECT_EQ(g_feedbackPassIndex, -1);
        EXPECT_EQ(g_lutCount, 0u);
        for (size_t i = 0; i < c.sources.size(); ++i) {
            // Compares the pointers, not the text: the description has to refer to the shared
            // source constant itself.
            EXPECT_EQ(g_passDescs[i].sourceText, c.sources[i]) << "pass " << i;
            EXPECT_EQ(g_passDescs[i].filter, c.filters[i]) << "pass " << i;
            EXPECT_TRUE(g_passDescs[i].filePath.empty());
            EXPECT_TRUE(g_passDescs[i].alias.empty());
            EXPECT_EQ(g_passDescs[i].scaleTypeX, kScaleUnset);
            EXPECT_EQ(g_passDescs[i].scaleTypeY, kScaleUnset);
            EXPECT_EQ(g_passDescs[i].scaleX, 1.0f);
            EXPECT_EQ(g_passDescs[i].frameCountMod, 0u);
        }
        // The slot after the last pass must be null. Going from preset 0 with two passes to preset
        // 1 with one, this fails if slot 1 still holds the stock source.
        EXPECT_EQ(g_passDescs[c.sources.size()].sourceText, nullptr);
        EXPECT_EQ(g_shaderParametersDropped, 0u);
        ASSERT_EQ(g_shaderParameterCount, c.parameters.size());
        for (size_t i = 0; i < c.parameters.size(); ++i) {
            const ShaderParameter& p = g_shaderParameters[i];
            const Row& r = c.parameters[i];
            EXPECT_STREQ(p.name, r.name);
            // Exact float comparison, so each number must come out as the same float as the
            // literal in the table, 0.1f for instance.
            EXPECT_EQ(p.initial, r.initial) << r.name;
            EXPECT_EQ(p.value, r.initial) << r.name;
            EXPECT_EQ(p.minimum, r.minimum) << r.name;
            EXPECT_EQ(p.maximum, r.maximum) << r.name;
            EXPECT_EQ(p.step, r.step) << r.name;
            EXPECT_GT(std::strlen(p.description), 0u) << r.name;
        }
        // Every parameter is a uniform of the fragment stage under PARAMETER_UNIFORM.
        for (const Row& r : c.parameters)
            EXPECT_NE(std::string(c.sources[0]).find(std::string("uniform float ") + r.name + ";"),
                      std::string::npos) << r.name;
    }
}

TEST(ShaderPresets, AboveFiveBuildsNoShaderAndReselectingEmptiesTheTables)
{
    SelectShaderPreset(5);
    ASSERT_EQ(g_shaderParameterCount, 14u);
    // An unknown number such as 9 gives the same two stock passes as preset 0.
    SelectShaderPreset(9);
    EXPECT_EQ(g_passCount, 2);
    EXPECT_EQ(g_passDescs[0].sourceText, kStockShaderSource);
    EXPECT_EQ(g_shaderParameterCount, 0u);
    // A zero count alone is not enough: the text of the first row, filled by preset 5, must be
    // blanked too.
    EXPECT_EQ(g_shaderParameters[0].name[0], '\0');
}

TEST(ShaderPresets, StockPassFollowsOnlyANonLinearLastPass)
{
    // Preset 3 has a single pass, so 2 means that a stock pass was appended and 1 that nothing was
    // added. The default filter counts as non-linear here.
    const struct {
        uint8_t lastFilter;
        int passesAfter;
    } cases[] = {{kFilterPoint, 2}, {kFilterDefault, 2}, {kFilterLinear, 1}};
    for (const auto& c : cases) {
        // Selected anew for each case, since AppendStockPass changes the pass count and the filter
        // is overwritten by hand.
        SelectShaderPreset(3);
        g_passDescs[0].filter = c.lastFilter;
        AppendStockPass();
        EXPECT_EQ(g_passCount, c.passesAfter) << int(c.lastFilter);
        if (c.passesAfter == 2) {
            EXPECT_EQ(g_passDescs[1].sourceText, kStockShaderSource);
            EXPECT_EQ(g_passDescs[1].filter, kFilterDefault);
            EXPECT_EQ(g_passDescs[1].scaleTypeX, kScaleUnset);
        }
    }
}

// Starts each test with an empty table, because parsing continues at the current count and other
// tests leave their presets' rows behind.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shaderParameterCount = 0;
        std::memset(g_shaderParameters, 0, sizeof g_shaderParameters);
    }
};

TEST_F(ParserTest, LinesOfSeveralPassesCollectInOrder)
{
    // The return value is the number of refused lines, not of accepted ones, so a source without
    // parameter lines gives 0.
    EXPECT_EQ(ParseShaderParameters("void main() {}\n"), 0);
    EXPECT_EQ(g_shaderParameterCount, 0u);
    ParseShaderParameters("#pragma parameter A \"first\" 1 0 2 0.5\nvoid main(){}\n");
    ParseShaderParameters("// pass 1\r\n#pragma parameter B \"second one\" -0.25 -1.0 1.0 0.05\r\n");
    ASSERT_EQ(g_shaderParameterCount, 2u);
    EXPECT_STREQ(g_shaderParameters[0].name, "A");
    EXPECT_STREQ(g_shaderParameters[0].description, "first");
    EXPECT_EQ(g_shaderParameters[0].step, 0.5f);
    EXPECT_STREQ(g_shaderParameters[1].name, "B");
    EXPECT_STREQ(g_shaderParameters[1].description, "second one");
    EXPECT_EQ(g_shaderParameters[1].value, -0.25f);
    EXPECT_EQ(g_shaderParameters[1].step, 0.05f);   // the carriage return is not part of it
}

TEST_F(ParserTest, OnlyWellFormedLinesAtTheStartOfALineAreTaken)
{
    // A line that isn't recognised as a parameter line is skipped and gives 0; one that is
    // recognised but malformed gives 1. The bare keyword belongs to the first kind, as no blank
    // follows it. Neither kind may add a row.
    const struct {
        const char* line;
        int refused;
    } cases[] = {
        {"  #pragma parameter X \"d\" 1 0 2 1", 0},    // not at the line's start: not a parameter line
        {"#pragma parameterX \"d\" 1 0 2 1", 0},       // no blank after the keyword
        {"#pragma parameter", 0},
        {"#pragma parameter X \"d\" 1 0 2", 1},        // a number missing
        {"#pragma parameter X \"d\" 1 0 two 1", 1},
        {"#pragma parameter X d 1 0 2 1", 1},          // no quotes
        {"#pragma parameter X \"unclosed 1 0 2 1", 1},
        {"#pragma parameter  \"d\" 1 0 2 1", 1},       // empty name
        {"#pragma parameter X", 1},
    };
    for (const auto& c : cases) {
        g_shaderParameterCount = 0;
        EXPECT_EQ(ParseShaderParameters(c.line), c.refused) << c.line;
        EXPECT_EQ(g_shaderParameterCount, 0u) << c.line;
    }
}

TEST_F(ParserTest, LongFieldsAreCutAndTheTableStopsAt128)
{
    const std::string longName(100, 'N');
    const std::string longDesc(80, 'D');
    // Overlong fields are shortened to 63 characters, yet the line is still accepted, and the
    // numbers after the description are read from their proper place.
    ParseShaderParameters(("#pragma parameter " + longName + " \"" + longDesc + "\" 3 1 5 1\n").c_str());
    ASSERT_EQ(g_shaderParameterCount, 1u);
    EXPECT_EQ(std::string(g_shaderParameters[0].name), std::string(63, 'N'));
    EXPECT_EQ(std::string(g_shaderParameters[0].description), std::string(63, 'D'));
    EXPECT_EQ(g_shaderParameters[0].initial, 3.0f);

    std::string many;
    for (int i = 0; i < 130; ++i)
        many += "#pragma parameter P" + std::to_string(i) + " \"p\" 1 0 1 1\n";
    // The long-named row already occupies index 0, leaving 127 free. P0 to P126 fill indexes 1 to
    // 127, and P127, P128 and P129 are refused, hence 3.
    EXPECT_EQ(ParseShaderParameters(many.c_str()), 3);
    EXPECT_EQ(g_shaderParameterCount, 128u);
    EXPECT_STREQ(g_shaderParameters[127].name, "P126");
}

TEST(ShaderTargets, PowerOfTwoOfTheTruncatedSize)
{
    // The fraction is dropped before rounding up: 1024.5 becomes 1024 and stays there, while 1025
    // needs 2048. Sizes below one give 1.
    const struct {
        float size;
        uint32_t expected;
    } cases[] = {{0.0f, 1}, {0.5f, 1}, {1.0f, 1}, {2.9f, 2}, {3.0f, 4}, {232.0f, 256}, {352.0f, 512},
                 {464.0f, 512}, {704.0f, 1024}, {1024.0f, 1024}, {1024.5f, 1024}, {1025.0f, 2048},
                 {2560.0f, 4096}};
    for (const auto& c : cases)
        EXPECT_EQ(PowerOfTwoAtLeast(c.size), c.expected) << c.size;
}

TEST(ShaderTargets, SourceScaleFromTheHistoryThenTheViewportForTheLastPass)
{
    SelectShaderPreset(0);
    const PassViewport final{0, 0, 704, 464};
    // An unset scale type on a pass that isn't last follows the input. The texture is 1024 wide
    // although 352 pixels would fit in 512, so its size comes from the input's texture, not from
    // the output.
    const PassGeometry first = ComputePassGeometry(g_passDescs[0], HistoryInputSize(), final, false);
    EXPECT_EQ(first.target.textureWidth, 1024.0f);
    EXPECT_EQ(first.target.textureHeight, 1024.0f);
    EXPECT_EQ(first.target.outputWidth, 352);
    EXPECT_EQ(first.target.outputHeight, 232);
    EXPECT_EQ(first.viewport.width, 352);
    EXPECT_EQ(first.viewport.height, 232);

    // The first pass's target is the input here, but being last makes the viewport decide: 704
    // rounds up to 1024 and 464 to 512.
    const PassGeometry last = ComputePassGeometry(g_passDescs[1], first.target, final, true);
    EXPECT_EQ(last.target.outputWidth, 704);
    EXPECT_EQ(last.target.outputHeight, 464);
    EXPECT_EQ(last.target.textureWidth, 1024.0f);
    EXPECT_EQ(last.target.textureHeight, 512.0f);
    EXPECT_EQ(last.viewport.x, 0);
    EXPECT_EQ(last.viewport.width, 704);
    // The call writes the forced type back into the description, so the entry stays changed until
    // a preset is selected again.
    EXPECT_EQ(g_passDescs[1].scaleTypeX, kScaleViewport);   // forced, whatever it said
    EXPECT_EQ(g_passDescs[1].scaleTypeY, kScaleViewport);
}

TEST(ShaderTargets, EachScaleTypePerDirection)
{
    ShaderPassDesc d;
    d.scaleTypeX = kScaleAbsolute;
    d.absWidth = 300;
    d.scaleTypeY = kScaleSource;
    d.scaleY = 2.0f;
    // Width is absolute: 300 pixels in a 512 texture. Height scales the source by 2, doubling
    // output and texture separately: 232 becomes 464 and 1024 becomes 2048, where rounding up 464
    // would give only 512.
    const PassGeometry g = ComputePassGeometry(d, HistoryInputSize(), PassViewport{0, 0, 1056, 696}, false);
    EXPECT_EQ(g.target.outputWidth, 300);
    EXPECT_EQ(g.target.textureWidth, 512.0f);
    EXPECT_EQ(g.target.outputHeight, 464);
    EXPECT_EQ(g.target.textureHeight, 2048.0f);

    ShaderPassDesc v;
    v.scaleTypeX = v.scaleTypeY = kScaleViewport;
    v.scaleX = 0.5f;
    v.scaleY = 1.5f;
    // Viewport scaling multiplies first and rounds the product up for the texture: 1056 * 0.5 =
    // 528 needs 1024, and 696 * 1.5 = 1044 needs 2048.
    const PassGeometry h = ComputePassGeometry(v, HistoryInputSize(), PassViewport{0, 0, 1056, 696}, false);
    EXPECT_EQ(h.target.outputWidth, 528);
    EXPECT_EQ(h.target.textureWidth, 1024.0f);
    EXPECT_EQ(h.target.outputHeight, 1044);
    EXPECT_EQ(h.target.textureHeight, 2048.0f);
    EXPECT_EQ(h.viewport.width, 528);
}

}  // namespace
