// The shader presenter on Mesa's software GL (xvfb-run): every preset builds, "No Shader" shows
// the frame buffer pixel for pixel at every window scale, the CRT presets change the picture
// but not its overall brightness, and a broken source falls back with its box.
#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "base/host.h"
#include "base/options.h"
#include "frontend/ui/display/gl_presenter.h"
#include "machine/rom_facts.h"
#include "machine/video.h"
#include "support/real_roms.h"

namespace {

struct BoxRecorder : HostInterface {
    std::vector<std::pair<std::string, std::string>> boxes;
    void ShowMessage(const char* title, const char* text) override { boxes.emplace_back(title, text); }
};

// An Aquarius-like picture: a border colour, 8 x 8 cells of two palette colours with glyph
// stripes, so both flat areas and sharp edges are there.
void DrawTestPicture()
{
    const uint32_t stride = g_outputWidth;
    for (uint32_t y = 0; y < kFrameHeight; ++y)
        for (uint32_t x = 0; x < kFrameWidth; ++x) {
            uint32_t c;
            if (x < 16 || x >= 336 || y < 16 || y >= 216) {
                c = g_palette[6];
            } else {
                const uint32_t cell = (x / 8) + (y / 8) * 44;
                const uint32_t fg = g_palette[(cell * 5 + 1) % 16], bg = g_palette[(cell * 3) % 16];
                const bool ink = ((x + (y & 7)) % 3) == 0 || (y & 7) == 3;
                c = ink ? fg : bg;
            }
            g_frameBuffer[y * stride + x] = c;
        }
}

bool WaitFor(const std::function<bool()>& ok, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (ok())
            return true;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return ok();
}

double MeanLuma(const QImage& img)
{
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            sum += 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
        }
    return sum / (double(img.width()) * img.height());
}

// Every case runs with the render thread and, as on a platform without threaded GL, with the
// renderer on the event loop's thread.
class GlPresenterTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        GlPresenter::s_renderThread = GetParam();
        SetHost(&m_boxes);
        m_parent = new QWidget;
        m_parent->setWindowTitle("gl test");
        m_parent->resize(1100, 760);
        m_presenter = new GlPresenter(m_parent);
        m_presenter->onFailure = [this] { ++m_failures; };
        m_parent->show();
        ASSERT_TRUE(WaitFor([this] { return m_parent->windowHandle() && m_parent->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        delete m_parent;
        g_outputWidth = kFrameWidth;
        g_outputHeight = kFrameHeight;
        GlPresenter::s_sourceOverride = nullptr;
        GlPresenter::s_overridePreset = -1;
        GlPresenter::s_renderThread = true;
        GlPresenter::s_failNextCreation = GlPresenter::Resource::None;
        SetHost(nullptr);
    }

    /// Builds `preset` for a window at `scale` and draws a picture (the test picture unless
    /// another is named) through it.
    QImage Show(uint32_t preset, int scale, void (*draw)() = DrawTestPicture)
    {
        return ShowAt(preset, QSize(kFrameWidth * scale, kFrameHeight * scale), draw, static_cast<uint8_t>(scale));
    }
    /// The same at any output size, as full screen stretches the picture.
    QImage ShowAt(uint32_t preset, QSize size, void (*draw)() = DrawTestPicture, uint8_t viewMode = 5)
    {
        g_outputWidth = static_cast<uint32_t>(size.width());
        g_outputHeight = static_cast<uint32_t>(size.height());
        m_parent->resize(std::max(1100, size.width() + 10), std::max(760, size.height() + 10));
        m_presenter->setGeometry(5, 5, size.width(), size.height());
        D3DViewSettings v;
        v.viewMode = viewMode;
        v.fullScreen = viewMode == 5;
        v.shaderPreset = preset;
        m_presenter->Init(v);
        draw();
        m_presenter->show();
        // Built by the window's own paint, which also brings its back buffer to the new size.
        WaitFor([this] { return !m_presenter->ChainPending() || m_failures > 0; }, 3000);
        m_presenter->Present();
        return m_presenter->grabFramebuffer();
    }

    /// Draws the text screen through "No Shader" and "One Pass" at every size of a user's.
    void ShowTextScreenAtEverySize();

    BoxRecorder m_boxes;
    QWidget* m_parent = nullptr;
    GlPresenter* m_presenter = nullptr;
    int m_failures = 0;
};

TEST_P(GlPresenterTest, EveryPresetCompilesAndLinks)
{
    for (uint32_t preset = 0; preset < kShaderPresetCount; ++preset) {
        for (int scale : {1, 3}) {
            SCOPED_TRACE(std::string(kShaderPresetNames[preset]) + " at " + std::to_string(scale) + "x");
            const QImage img = Show(preset, scale);
            EXPECT_EQ(m_presenter->BuiltPreset(), static_cast<int>(preset));
            EXPECT_FALSE(m_presenter->Failed());
            EXPECT_EQ(img.width(), 352 * scale);
            EXPECT_EQ(img.height(), 232 * scale);
            EXPECT_EQ(m_presenter->FrameHistoryCount(), 1);   // no preset samples PREVn
        }
    }
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().second;
    EXPECT_EQ(m_failures, 0);
}

TEST_P(GlPresenterTest, NoShaderIsTheFrameBufferPointSampledAtEveryScale)
{
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        const QImage img = Show(0, scale);
        ASSERT_EQ(m_presenter->PassCount(), 2);
        // Pass 0: the picture into a 1024 x 1024 target; pass 1: that, scaled, to the back buffer.
        const ShaderPassState& first = m_presenter->Pass(0);
        EXPECT_EQ(first.geometry.target.textureWidth, 1024.0f);
        EXPECT_EQ(first.geometry.viewport.width, 352);
        EXPECT_EQ(first.geometry.viewport.height, 232);
        const ShaderPassState& last = m_presenter->Pass(1);
        EXPECT_EQ(last.geometry.viewport.width, 352 * scale);
        EXPECT_EQ(last.input.outputWidth, 352);
        EXPECT_EQ(last.input.textureWidth, 1024.0f);
        ASSERT_EQ(img.width(), 352 * scale);
        int mismatches = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const uint32_t want = g_frameBuffer[(y / scale) * g_outputWidth + x / scale] & 0xFFFFFF;
                if ((img.pixel(x, y) & 0xFFFFFF) != want && ++mismatches < 5)
                    ADD_FAILURE() << "at " << x << "," << y << std::hex << " got " << img.pixel(x, y) << " want " << want;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_P(GlPresenterTest, CrtPresetsChangeThePictureButKeepItsBrightness)
{
    const QImage plain = Show(0, 3);
    const double plainMean = MeanLuma(plain);
    ASSERT_GT(plainMean, 20.0);
    for (uint32_t preset = 1; preset < kShaderPresetCount; ++preset) {
        SCOPED_TRACE(kShaderPresetNames[preset]);
        const QImage img = Show(preset, 3);
        ASSERT_EQ(img.size(), plain.size());
        int differing = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                differing += (img.pixel(x, y) & 0xFFFFFF) != (plain.pixel(x, y) & 0xFFFFFF);
        // Masks, scanlines and the composite signal touch most of the picture.
        EXPECT_GT(differing, img.width() * img.height() / 4);
        const double ratio = MeanLuma(img) / plainMean;
        EXPECT_GT(ratio, 0.6);
        EXPECT_LT(ratio, 1.4);
        std::printf("[ info ] %s: %.1f %% of the pixels differ, mean brightness %.2f of \"No Shader\"\n",
                    kShaderPresetNames[preset], 100.0 * differing / (img.width() * img.height()), ratio);
    }
}

// Black text on cyan, as BASIC shows it: a flat field above, rows of letters below.
constexpr uint32_t kTextInk = 0x101010, kTextPaper = 0x30C0C0;
constexpr int kFlatRows = 112;

bool TextInkAt(uint32_t x, uint32_t y)
{
    static const uint8_t glyphs[5][8] = {
        {0x00, 0x7C, 0x42, 0x42, 0x7C, 0x48, 0x44, 0x42},   // R
        {0x00, 0x7E, 0x40, 0x7C, 0x40, 0x40, 0x7E, 0x00},   // E
        {0x00, 0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x00},   // A
        {0x00, 0x78, 0x44, 0x42, 0x42, 0x44, 0x78, 0x00},   // D
        {0x00, 0x42, 0x24, 0x18, 0x08, 0x08, 0x08, 0x00},   // Y
    };
    if (y < kFlatRows + 8 || y >= 216 || x < 16 || x >= 336)
        return false;
    const uint8_t* g = glyphs[((x - 16) / 8 + (y / 8)) % 5];
    return (g[y & 7] >> (7 - (x & 7))) & 1;
}

void DrawTextPicture()
{
    for (uint32_t y = 0; y < kFrameHeight; ++y)
        for (uint32_t x = 0; x < kFrameWidth; ++x)
            g_frameBuffer[y * g_outputWidth + x] = TextInkAt(x, y) ? kTextInk : kTextPaper;
}

struct ColourMean {
    double r = 0, g = 0, b = 0;
    int n = 0;
    void Add(QRgb p) { r += qRed(p), g += qGreen(p), b += qBlue(p), ++n; }
    double R() const { return r / n; }
    double G() const { return g / n; }
    double B() const { return b / n; }
    double Luma() const { return 0.299 * R() + 0.587 * G() + 0.114 * B(); }
};

TEST_P(GlPresenterTest, OnePassKeepsTheColoursOfFlatAreasAndText)
{
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(scale) + "x");
        QImage shown[2];
        for (uint32_t preset : {0u, 1u}) {
            shown[preset] = Show(preset, scale, DrawTextPicture);
            ASSERT_EQ(m_presenter->BuiltPreset(), static_cast<int>(preset));
            ASSERT_EQ(shown[preset].width(), 352 * scale);
        }
        // The flat field, away from its edges; the text rows, split by what the source holds.
        ColourMean flat[2], text[2], ink, paper;
        for (int preset = 0; preset < 2; ++preset)
            for (int y = 0; y < shown[preset].height(); ++y)
                for (int x = 0; x < shown[preset].width(); ++x) {
                    const uint32_t sx = x / scale, sy = y / scale;
                    const QRgb p = shown[preset].pixel(x, y);
                    if (sx >= 32 && sx < 320 && sy >= 16 && sy < kFlatRows - 16)
                        flat[preset].Add(p);
                    if (sx >= 16 && sx < 336 && sy >= kFlatRows + 8 && sy < 216) {
                        text[preset].Add(p);
                        if (preset == 1)
                            (TextInkAt(sx, sy) ? ink : paper).Add(p);
                    }
                }
        std::printf("[ info ] One Pass at %dx: flat %.1f %.1f %.1f (plain %.1f %.1f %.1f), text %.1f %.1f %.1f "
                    "(plain %.1f %.1f %.1f), ink luma %.1f, paper luma %.1f\n",
                    scale, flat[1].R(), flat[1].G(), flat[1].B(), flat[0].R(), flat[0].G(), flat[0].B(),
                    text[1].R(), text[1].G(), text[1].B(), text[0].R(), text[0].G(), text[0].B(), ink.Luma(),
                    paper.Luma());
        // A flat colour has no edge for the signal to smear: its mean comes back within 2 of 255
        // per channel. Over the text the fringes and dots leave the mean within 16.
        EXPECT_NEAR(flat[1].R(), flat[0].R(), 2.0);
        EXPECT_NEAR(flat[1].G(), flat[0].G(), 2.0);
        EXPECT_NEAR(flat[1].B(), flat[0].B(), 2.0);
        EXPECT_NEAR(text[1].R(), text[0].R(), 16.0);
        EXPECT_NEAR(text[1].G(), text[0].G(), 16.0);
        EXPECT_NEAR(text[1].B(), text[0].B(), 16.0);
        // The letters stay darker than the paper around them, by at least a third of the
        // contrast the picture has.
        const double contrast = 0.299 * (0x30 - 0x10) + 0.587 * (0xC0 - 0x10) + 0.114 * (0xC0 - 0x10);
        EXPECT_LT(ink.Luma(), paper.Luma() - contrast / 3) << ink.Luma() << " vs " << paper.Luma();
    }
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().second;
}

// ---- One Pass over screens of text and of colour ----

double Luma(QRgb p)
{
    return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
}

// The output sizes a user meets: the window scales, one between, full screen on a laptop.
const QSize kOnePassSizes[] = {{352, 232}, {528, 348}, {704, 464}, {1056, 696}, {1366, 768}};

// A few letters in the machine's style, one-pixel strokes, for when its character ROM is not there.
const uint8_t* BuiltInGlyph(char c)
{
    static const struct {
        char c;
        uint8_t rows[8];
    } letters[] = {
        {'A', {0x10, 0x28, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x00}},
        {'B', {0x78, 0x44, 0x44, 0x78, 0x44, 0x44, 0x78, 0x00}},
        {'C', {0x38, 0x44, 0x40, 0x40, 0x40, 0x44, 0x38, 0x00}},
        {'D', {0x78, 0x44, 0x44, 0x44, 0x44, 0x44, 0x78, 0x00}},
        {'E', {0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7C, 0x00}},
        {'I', {0x38, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00}},
        {'K', {0x44, 0x48, 0x50, 0x60, 0x50, 0x48, 0x44, 0x00}},
        {'O', {0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00}},
        {'R', {0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00}},
        {'S', {0x38, 0x44, 0x40, 0x38, 0x04, 0x44, 0x38, 0x00}},
        {'Y', {0x44, 0x44, 0x28, 0x10, 0x10, 0x10, 0x10, 0x00}},
    };
    static const uint8_t blank[8] = {};
    for (const auto& l : letters)
        if (l.c == c)
            return l.rows;
    return blank;
}

// The screen being drawn: 25 rows of 40 characters, ink #101010, each row on its own paper
// (every palette colour but the ink's), the border and the rest of each line on that paper too.
struct TextScreen {
    std::vector<uint8_t> charRom;   // 2048 bytes, or empty for the built-in letters
    std::vector<std::string> rows;
};
TextScreen g_textScreen;

uint32_t TextPaper(uint32_t line)
{
    if (line < 16 || line >= 216)
        return g_palette[6];
    return g_palette[1 + ((line - 16) / 8) % 15];
}

void DrawTextScreen()
{
    for (uint32_t y = 0; y < kFrameHeight; ++y) {
        const uint32_t paper = TextPaper(y);
        for (uint32_t x = 0; x < kFrameWidth; ++x) {
            bool ink = false;
            if (y >= 16 && y < 216 && x >= 16 && x < 336) {
                const std::string& row = g_textScreen.rows[((y - 16) / 8) % g_textScreen.rows.size()];
                const size_t column = (x - 16) / 8;
                const char c = column < row.size() ? row[column] : ' ';
                const uint8_t bits = g_textScreen.charRom.empty()
                                         ? BuiltInGlyph(c)[y & 7]
                                         : g_textScreen.charRom[static_cast<uint8_t>(c) * 8 + (y & 7)];
                ink = (bits >> (7 - (x & 7))) & 1;
            }
            g_frameBuffer[y * g_outputWidth + x] = ink ? 0x101010 : paper;
        }
    }
}

// Every ink pixel that "No Shader" shows must stay darker than its paper by half the contrast
// between the two (Rec. 601 luma), for at least 95 % of them on every paper, at every size.
void ExpectEveryStrokeStaysDark(const QImage (&shown)[2], const QSize& size)
{
    struct Count {
        int ink = 0, dark = 0, black = 0;
    };
    std::map<uint32_t, Count> byPaper;
    for (int y = 0; y < shown[0].height(); ++y) {
        const uint32_t paper = shown[0].pixel(0, y) & 0xFFFFFF;
        const double paperLuma = Luma(paper), inkLuma = Luma(0x101010);
        for (int x = 0; x < shown[0].width(); ++x) {
            if ((shown[0].pixel(x, y) & 0xFFFFFF) != 0x101010)
                continue;
            Count& c = byPaper[paper];
            const QRgb p = shown[1].pixel(x, y);
            ++c.ink;
            c.dark += Luma(p) < paperLuma - (paperLuma - inkLuma) / 2;
            c.black += qRed(p) < 64 && qGreen(p) < 64 && qBlue(p) < 64;
        }
    }
    ASSERT_EQ(byPaper.size(), 15u);
    for (const auto& [paper, c] : byPaper) {
        SCOPED_TRACE(QString::number(paper, 16).toStdString() + " paper");
        EXPECT_GE(c.dark, c.ink * 95 / 100) << c.dark << " of " << c.ink << " ink pixels stay dark";
        std::printf("[ info ] One Pass %dx%d, paper %06x: %.1f %% of the ink dark, %.1f %% near black\n", size.width(),
                    size.height(), paper, 100.0 * c.dark / c.ink, 100.0 * c.black / c.ink);
    }
}

void GlPresenterTest::ShowTextScreenAtEverySize()
{
    for (const QSize& size : kOnePassSizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        QImage shown[2];
        for (uint32_t preset : {0u, 1u}) {
            shown[preset] = ShowAt(preset, size, DrawTextScreen);
            ASSERT_EQ(m_presenter->BuiltPreset(), static_cast<int>(preset));
            ASSERT_EQ(shown[preset].size(), size);
        }
        ExpectEveryStrokeStaysDark(shown, size);
    }
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().second;
}

TEST_P(GlPresenterTest, OnePassKeepsEveryStrokeOfItsLettersDark)
{
    g_textScreen = {{}, {"BASIC READY OK  ABCDE IKORS Y  BOB IS OK",
                         "READY  ADD  BRICK  SKY BOARD  CORD ORBS",
                         " OK  BASIC  DOCK  YOKE  DISK  SCRIBE  AB"}};
    ShowTextScreenAtEverySize();
}

TEST_P(GlPresenterTest, OnePassKeepsEveryStrokeOfTheCharacterRomDark)
{
    if (const std::string missing = MissingRealRom({rom::kCharRom}); !missing.empty())
        GTEST_SKIP() << "missing " << missing;
    std::ifstream in(kRealRomDir + rom::kCharRom, std::ios::binary);
    std::vector<uint8_t> charRom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(charRom.size(), 2048u);
    // The start-up screen, a short session and every printable character.
    g_textScreen = {charRom,
                    {"COPYRIGHT (C) 1982 BY MATTEL ELECTRONICS", "BASIC V1.0", "OK",
                     "10 PRINT \"HELLO, WORLD!\";A$(3),B%+7", "20 IF X<>Y THEN GOTO 10 ELSE 99", "LIST", "RUN",
                     "HELLO, WORLD! 1234567890", "?SN ERROR IN 20", "OK", " !\"#$%&'()*+,-./0123456789:;<=>?",
                     "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_", "`abcdefghijklmnopqrstuvwxyz{|}~",
                     "THE QUICK BROWN FOX JUMPS OVER THE LAZY", "DOG. the quick brown fox jumps over",
                     "the lazy dog. PRINT FRE(0)", "30 FOR I=1 TO 40:PRINT CHR$(I);:NEXT",
                     "40 POKE 12328+I,ASC(\"*\"):REM <- ->", "CLOAD \"GAME\"", "Found: GAME", "Press <PLAY>",
                     "?OM ERROR", "OK", "SAVE THE WORLD = 1.5E+38"}};
    ShowTextScreenAtEverySize();
}

// A colourful screen: bars of every palette colour above, below blocks and 8 x 8 cells of
// mixed colours as a game draws them.
uint32_t ColourAt(uint32_t x, uint32_t y)
{
    if (y < 116)
        return g_palette[(x / 22) % 16];
    if (y < 164)
        return g_palette[((x / 24) * 7 + (y / 24) * 3) % 16];
    const uint32_t cell = (x / 8) * 5 + (y / 8) * 11;
    const bool ink = ((x + y) & 7) < 3;
    return g_palette[(ink ? cell * 3 + 1 : cell * 7 + 4) % 16];
}

void DrawColourScreen()
{
    for (uint32_t y = 0; y < kFrameHeight; ++y)
        for (uint32_t x = 0; x < kFrameWidth; ++x)
            g_frameBuffer[y * g_outputWidth + x] = ColourAt(x, y);
}

TEST_P(GlPresenterTest, OnePassKeepsFlatColoursAndBlursColourAcrossTheirEdges)
{
    for (const QSize& size : kOnePassSizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const QImage plain = ShowAt(0, size, DrawColourScreen);
        const QImage shown = ShowAt(1, size, DrawColourScreen);
        ASSERT_EQ(m_presenter->BuiltPreset(), 1);
        ASSERT_EQ(shown.size(), size);
        // A pixel of "No Shader" whose source line holds the same colour six pixels either side
        // is flat: it keeps its colour within 2 of 255 on each channel. At a vertical edge
        // between two bars the colour runs across: the pixels either side of it change.
        int checked = 0, flat = 0, off = 0, edges = 0, spread = 0;
        // The source pixel an output pixel shows; none when its centre lies on a boundary
        // between two, where either may be shown.
        auto source = [](int i, int outputs, uint32_t inputs) {
            const double f = (i + 0.5) * inputs / outputs;
            return std::abs(f - std::round(f)) < 0.01 ? -1 : static_cast<int>(f);
        };
        for (int y = 0; y < size.height(); ++y) {
            const int syi = source(y, size.height(), kFrameHeight);
            for (int x = 0; x < size.width(); ++x) {
                const int sxi = source(x, size.width(), kFrameWidth);
                if (sxi < 0 || syi < 0)
                    continue;
                const uint32_t sx = static_cast<uint32_t>(sxi), sy = static_cast<uint32_t>(syi);
                ++checked;
                const QRgb want = plain.pixel(x, y), got = shown.pixel(x, y);
                ASSERT_EQ(want & 0xFFFFFF, ColourAt(sx, sy)) << x << "," << y;
                bool isFlat = true;
                for (int d = -6; d <= 6 && isFlat; ++d) {
                    const int nx = std::clamp(static_cast<int>(sx) + d, 0, static_cast<int>(kFrameWidth) - 1);
                    isFlat = ColourAt(static_cast<uint32_t>(nx), sy) == ColourAt(sx, sy);
                }
                const int worst = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                                            std::abs(qBlue(got) - qBlue(want))});
                if (isFlat) {
                    ++flat;
                    if (worst > 2 && ++off <= 5)
                        ADD_FAILURE() << "flat pixel " << x << "," << y << std::hex << " got " << got << " want " << want;
                }
                if (sy < 116 && sx >= 22 && sx < 330 && (sx % 22 == 0 || sx % 22 == 21)) {
                    ++edges;
                    spread += worst > 8;
                }
            }
        }
        EXPECT_GT(flat, checked / 3);
        EXPECT_EQ(off, 0) << off << " of " << flat << " flat pixels off by more than 2";
        EXPECT_GT(spread, edges * 3 / 4) << spread << " of " << edges << " pixels beside a colour edge changed";
        std::printf("[ info ] One Pass %dx%d: %d flat pixels, %d off; %.1f %% of the pixels beside an edge changed\n",
                    size.width(), size.height(), flat, off, 100.0 * spread / edges);
    }
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().second;
}

TEST_P(GlPresenterTest, ScanlinesDarkenBetweenTheLinesAtThreeTimes)
{
    // A white field: under "Scanlines" the centre row of each source line is brighter than
    // the row between two lines.
    const QImage img = Show(3, 3);
    for (uint32_t y = 0; y < kFrameHeight; ++y)
        for (uint32_t x = 0; x < kFrameWidth; ++x)
            g_frameBuffer[y * g_outputWidth + x] = 0xFFFFFF;
    m_presenter->Present();
    const QImage white = m_presenter->grabFramebuffer();
    ASSERT_EQ(white.width(), 1056);
    const int x = 500;
    const int centre = qGray(white.pixel(x, 100 * 3 + 1));
    const int edge = qGray(white.pixel(x, 100 * 3 + 2 + 1));   // next to the next line's top
    EXPECT_GT(centre, edge + 20) << centre << " vs " << edge;
    (void)img;
}

TEST_P(GlPresenterTest, ABrokenSourceFallsBackToNoShaderWithItsBox)
{
    GlPresenter::s_sourceOverride = "#pragma parameter X \"x\" 1 0 2 1\nthis is not GLSL\n";
    GlPresenter::s_overridePreset = 4;
    testing::internal::CaptureStderr();
    const QImage img = Show(4, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_presenter->BuiltPreset(), 0);
    EXPECT_FALSE(m_presenter->Failed());
    EXPECT_EQ(m_failures, 0);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].first, "CG ERROR");
    EXPECT_EQ(m_boxes.boxes[0].second.rfind("CG: fragment program errors :\n", 0), 0u) << m_boxes.boxes[0].second;
    EXPECT_NE(err.find("CG: Error on loading the shaders, switch to \"No shader\"\n"), std::string::npos) << err;
    // "No Shader" draws the picture.
    EXPECT_EQ(img.pixel(100, 100) & 0xFFFFFF, g_frameBuffer[50 * g_outputWidth + 50] & 0xFFFFFF);
}

TEST_P(GlPresenterTest, AnObjectThatCannotBeCreatedFailsTheChainWithItsBox)
{
    using R = GlPresenter::Resource;
    struct Case {
        R resource;
        const char* box;
        uint32_t preset;
    };
    // Another preset's chain falls back to "No Shader"; "No Shader" itself hands over.
    const Case cases[] = {
        {R::Texture, "Unable to create THE texture", 1},
        {R::Buffer, "Unable to create the vertex cgp_file", 1},
        {R::Framebuffer, "Unable to create the memory surface", 2},   // one pass has no target of its own
        {R::Texture, "Unable to create THE texture", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box + std::string(" building ") + kShaderPresetNames[c.preset]);
        m_boxes.boxes.clear();
        m_failures = 0;
        GlPresenter::s_failNextCreation = c.resource;
        testing::internal::CaptureStderr();
        const QImage img = Show(c.preset, 2);
        if (c.preset == 0)
            WaitFor([this] { return m_failures > 0; }, 2000);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(GlPresenter::s_failNextCreation.load(), R::None);
        ASSERT_EQ(m_boxes.boxes.size(), 1u);
        EXPECT_EQ(m_boxes.boxes[0].first, "Error!");
        EXPECT_EQ(m_boxes.boxes[0].second, c.box);
        EXPECT_NE(err.find("CG: Error on loading the shaders, switch to \"No shader\"\n"), std::string::npos) << err;
        if (c.preset == 0) {
            EXPECT_TRUE(m_presenter->Failed());
            EXPECT_EQ(m_failures, 1);
            // The next build starts afresh.
            delete m_parent;
            m_parent = new QWidget;
            m_parent->resize(1100, 760);
            m_presenter = new GlPresenter(m_parent);
            m_presenter->onFailure = [this] { ++m_failures; };
            m_parent->show();
        } else {
            EXPECT_EQ(m_presenter->BuiltPreset(), 0);
            EXPECT_FALSE(m_presenter->Failed());
            EXPECT_EQ(m_failures, 0);
            ASSERT_FALSE(img.isNull());
            EXPECT_EQ(img.pixel(100, 100) & 0xFFFFFF, g_frameBuffer[50 * g_outputWidth + 50] & 0xFFFFFF);
        }
    }
}

TEST_P(GlPresenterTest, NoShaderFailingTooHandsOverToTheSoftwarePresenter)
{
    GlPresenter::s_sourceOverride = "broken";
    GlPresenter::s_overridePreset = 0;
    testing::internal::CaptureStderr();
    Show(0, 1);
    EXPECT_TRUE(WaitFor([this] { return m_failures > 0; }, 2000));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m_presenter->Failed());
    EXPECT_EQ(m_failures, 1);
    EXPECT_EQ(m_presenter->BuiltPreset(), -1);
    // Reported once; further frames do nothing.
    const size_t boxes = m_boxes.boxes.size();
    for (int i = 0; i < 5; ++i)
        m_presenter->Present();
    QApplication::processEvents();
    EXPECT_EQ(m_boxes.boxes.size(), boxes);
    EXPECT_EQ(m_failures, 1);
}

TEST_P(GlPresenterTest, WideOutputStrideStaysInsideTheFrameStorage)
{
    // A desktop wider than 8975 pixels no longer fits 232 rows in 1920 x 1080 pixels.
    g_outputWidth = 9000;
    g_outputHeight = 232;
    D3DViewSettings v;
    v.viewMode = 5;
    v.fullScreen = 1;
    m_presenter->Init(v);
    g_frameBuffer[231 * g_outputWidth + 351] = 0x123456;   // the last pixel the beam draws
    EXPECT_EQ(g_frameBuffer[231 * g_outputWidth + 351], 0x123456u);
    m_presenter->Release();
    EXPECT_EQ(g_frameBuffer, g_frameBufferGdi);
}

INSTANTIATE_TEST_SUITE_P(Renderer, GlPresenterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OnItsThread" : "OnTheEventLoop";
                         });

}  // namespace
