#include "machine/video.h"

#include <algorithm>
#include <cstring>

#include "base/options.h"
#include "machine/memory.h"
#include "machine/scheduler.h"

uint8_t g_rasterTable[kRasterTableSize];
uint32_t g_frameBufferGdi[kFrameWidth * kFrameHeight];
uint32_t g_screenshotBuffer[kFrameWidth * kFrameHeight];
uint32_t* g_frameBuffer = g_frameBufferGdi;
uint32_t g_vsync;

#define RGB_(r, g, b) ((uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b))
const uint32_t g_palette[16] = {
    RGB_(16, 16, 16),   RGB_(240, 16, 16),  RGB_(16, 240, 16),  RGB_(240, 232, 16),
    RGB_(33, 33, 222),  RGB_(240, 16, 240), RGB_(48, 192, 192), RGB_(240, 240, 240),
    RGB_(192, 192, 192), RGB_(40, 168, 168), RGB_(192, 32, 192), RGB_(66, 16, 200),
    RGB_(240, 240, 112), RGB_(32, 200, 64),  RGB_(168, 32, 32),  RGB_(48, 48, 48),
};
#undef RGB_

namespace {

constexpr uint32_t kTopLines = 16;         // lines 0-15: top border
constexpr uint32_t kPictureEndLine = 216;  // lines 216-231: bottom border
constexpr uint32_t kDrawnColumns = 176;    // 44 cells of 4 T-states
constexpr uint32_t kLeftBorderColumns = 8;
constexpr uint32_t kRightBorderColumn = 168;
constexpr uint32_t kLastPictureCell = kRightBorderColumn / 4 - 1;   // cells 2-41
constexpr uint16_t kScreenOffset = 0x1000;  // 0x3000 within page 1
constexpr uint16_t kColourOffset = 0x1400;  // 0x3400 within page 1

// Beside the raster table, for the catch-up loop: from each T-state, how many T-states stay
// under the same cell (or, outside the picture, until the next drawn cell), and where the
// cell lies, so the loop draws each cell once per catch-up without dividing.
struct BeamEntry {
    uint16_t run;
    uint8_t line;
    uint8_t cell;
};
BeamEntry s_beam[kRasterTableSize];

// Each glyph row as eight all-ones or all-zero dot masks, so a row is drawn without branches,
// four dots at a time.
typedef uint32_t Dots4 __attribute__((vector_size(16)));
struct GlyphMasks {
    alignas(16) uint32_t dots[256][8];
    constexpr GlyphMasks() : dots()
    {
        for (int g = 0; g < 256; ++g)
            for (int i = 0; i < 8; ++i)
                dots[g][i] = (g & (0x80 >> i)) ? 0xFFFFFFFFu : 0u;
    }
};
constexpr GlyphMasks s_glyphMasks;

inline void DrawGlyphRow(uint32_t* dst, uint8_t glyph, uint8_t colour)
{
    const uint32_t fg = g_palette[colour >> 4];
    const uint32_t bg = g_palette[colour & 0x0F];
    const Dots4 bg4 = {bg, bg, bg, bg};
    const Dots4 diff4 = bg4 ^ Dots4{fg, fg, fg, fg};
    const Dots4* mask = reinterpret_cast<const Dots4*>(s_glyphMasks.dots[glyph]);
    const Dots4 left = bg4 ^ (diff4 & mask[0]);
    const Dots4 right = bg4 ^ (diff4 & mask[1]);
    std::memcpy(dst, &left, sizeof left);
    std::memcpy(dst + 4, &right, sizeof right);
}

inline void DrawPictureCell(uint32_t* frame, uint32_t stride, const uint8_t* page, const uint8_t* charRom,
                            uint32_t line, uint32_t cell)
{
    const uint32_t index = ((line - kTopLines) >> 3) * 40 + (cell - 2);
    const uint8_t c = page[kScreenOffset + index];
    const uint8_t k = page[kColourOffset + index];
    DrawGlyphRow(frame + size_t(line) * stride + cell * 8, charRom[c * 8 + (line & 7)], k);
}

/// `count` picture cells of a line from `cell` on (all inside the picture).
inline void DrawPictureCells(uint32_t* frame, uint32_t stride, const uint8_t* page, const uint8_t* charRom,
                             uint32_t line, uint32_t cell, uint32_t count)
{
    const uint32_t index = ((line - kTopLines) >> 3) * 40 + (cell - 2);
    const uint8_t* screen = page + kScreenOffset + index;
    const uint8_t* colour = page + kColourOffset + index;
    const uint8_t* glyphs = charRom + (line & 7);
    uint32_t* dst = frame + size_t(line) * stride + cell * 8;
    for (uint32_t i = 0; i < count; ++i)
        DrawGlyphRow(dst + 8 * i, glyphs[screen[i] * 8], colour[i]);
}

inline void DrawBorder(uint32_t* frame, uint32_t stride, const uint8_t* page, const uint8_t* charRom,
                       uint32_t line, uint32_t cell)
{
    const uint8_t c = page[kScreenOffset];
    const uint8_t k = page[kColourOffset];
    DrawGlyphRow(frame + size_t(line) * stride + cell * 8, charRom[c * 8 + (line & 7)], k);
}

// The row stride the beam draws with. The built-in buffer is exactly 352 pixels wide, so there
// the stride is 352 whatever width a settings file left behind; a block the display output
// installs comes with its own width, never narrower than the picture.
inline uint32_t BeamStride(const uint32_t* frame)
{
    return (frame == g_frameBufferGdi || g_outputWidth < kFrameWidth) ? kFrameWidth : g_outputWidth;
}

inline uint32_t VsyncForLine(uint32_t line) { return (line >= kTopLines && line < kPictureEndLine) ? 1 : 0; }

/// Line and cell of a T-state, or false where the beam draws nothing.
bool CellAt(uint32_t t, uint32_t& line, uint32_t& cell)
{
    if (t >= g_tstatesPerFrame || t >= kRasterTableSize || g_tstatesPerLine == 0 ||
        g_rasterTable[t] == kRasterNothing)
        return false;
    line = t / g_tstatesPerLine;
    cell = (t % g_tstatesPerLine) / 4;
    return true;
}

}  // namespace

void BuildRasterTable()
{
    const uint32_t frame = std::min<uint32_t>(g_tstatesPerFrame, kRasterTableSize);
    const uint32_t perLine = g_tstatesPerLine;
    for (uint32_t t = 0; t < frame; ++t) {
        const uint32_t line = perLine ? t / perLine : kFrameHeight;
        const uint32_t column = perLine ? t % perLine : 0;
        uint8_t entry;
        if (line >= kFrameHeight || column >= kDrawnColumns)
            entry = kRasterNothing;
        else if (line < kTopLines || line >= kPictureEndLine)
            entry = kRasterTopBottomBorder;
        else if (column < kLeftBorderColumns || column >= kRightBorderColumn)
            entry = kRasterSideBorder;
        else
            entry = kRasterPicture;
        g_rasterTable[t] = entry;
        s_beam[t].line = static_cast<uint8_t>(entry == kRasterNothing ? 0 : line);
        s_beam[t].cell = static_cast<uint8_t>(entry == kRasterNothing ? 0 : column / 4);
    }
    // Runs, from the back: a drawn T-state runs to the end of its cell, an undrawn one to the
    // next drawn T-state.
    uint32_t nextRun = 0;
    for (uint32_t t = frame; t-- > 0;) {
        uint32_t run;
        if (g_rasterTable[t] == kRasterNothing) {
            const bool afterIsNothing = t + 1 < frame && g_rasterTable[t + 1] == kRasterNothing;
            run = afterIsNothing ? nextRun + 1 : 1;
        } else {
            const uint32_t column = t % perLine;
            run = 4 - (column & 3);
        }
        run = std::min<uint32_t>(run, 0xFFFF);
        s_beam[t].run = static_cast<uint16_t>(run);
        nextRun = run;
    }
}

uint32_t RunBeam(uint32_t from, uint32_t to)
{
    const uint32_t end = std::min({to, g_tstatesPerFrame, kRasterTableSize});
    uint32_t* const frame = g_frameBuffer;
    const uint32_t stride = BeamStride(frame);
    // The page table and the ROM do not change while the beam catches up.
    const uint8_t* const page = g_memPages[1];
    const uint8_t* const charRom = g_charRom;
    uint32_t t = from;
    uint32_t vsync = g_vsync;
    while (t < end) {
        const BeamEntry e = s_beam[t];
        const uint8_t kind = g_rasterTable[t];
        // A run is 0 only where no table was built yet; step over it rather than spin.
        const uint32_t next = t + e.run + (e.run == 0);
        // A cell is drawn once its last T-state has passed: the drawings at its earlier
        // T-states would be overwritten by that one, which sees the same or newer memory.
        if (kind == kRasterPicture) {
            if (next <= end && e.run == 0) {   // no table built: one step, as below
                DrawPictureCell(frame, stride, page, charRom, e.line, e.cell);
            } else if (next <= end) {
                // This cell and the whole picture cells after it on the line, in one go.
                const uint32_t more = std::min<uint32_t>(kLastPictureCell - e.cell, (end - next) / 4);
                DrawPictureCells(frame, stride, page, charRom, e.line, e.cell, more + 1);
                t = next + 4 * more;
                continue;
            }
        } else if (kind != kRasterNothing) {
            vsync = VsyncForLine(e.line);
            if (next <= end)
                DrawBorder(frame, stride, page, charRom, e.line, e.cell);
        }
        t = next;
    }
    g_vsync = vsync;
    return t;
}

void DrawActiveCell()
{
    uint32_t line, cell;
    if (CellAt(g_videoTstate, line, cell) && g_rasterTable[g_videoTstate] == kRasterPicture)
        DrawPictureCell(g_frameBuffer, BeamStride(g_frameBuffer), g_memPages[1], g_charRom, line, cell);
}

void DrawBorderCell()
{
    uint32_t line, cell;
    if (!CellAt(g_videoTstate, line, cell))
        return;
    g_vsync = VsyncForLine(line);
    DrawBorder(g_frameBuffer, BeamStride(g_frameBuffer), g_memPages[1], g_charRom, line, cell);
}

void DrawScreenshotActiveCell(uint32_t t)
{
    uint32_t line, cell;
    if (CellAt(t, line, cell) && g_rasterTable[t] == kRasterPicture)
        DrawPictureCell(g_screenshotBuffer, kFrameWidth, g_memPages[1], g_charRom, line, cell);
}

void DrawScreenshotBorderCell(uint32_t t)
{
    uint32_t line, cell;
    if (CellAt(t, line, cell))
        DrawBorder(g_screenshotBuffer, kFrameWidth, g_memPages[1], g_charRom, line, cell);
}
