// The video beam: the 40 x 25 character screen and its border drawn T-state by T-state
// into a 352 x 232 frame buffer, and the VSYNC line the Z80 reads on port 0xFD.
#pragma once

#include <cstdint>

constexpr uint32_t kFrameWidth = 352;
constexpr uint32_t kFrameHeight = 232;
constexpr uint32_t kRasterTableSize = 72000;

// Raster table entries.
constexpr uint8_t kRasterPicture = 0;
constexpr uint8_t kRasterSideBorder = 1;
constexpr uint8_t kRasterTopBottomBorder = 2;
constexpr uint8_t kRasterNothing = 255;

extern uint8_t g_rasterTable[kRasterTableSize];  // one entry per T-state of the frame
extern uint32_t* g_frameBuffer;                  // 352 x 232 used, row stride g_outputWidth (352 in g_frameBufferGdi)
extern uint32_t g_frameBufferGdi[kFrameWidth * kFrameHeight];
extern uint32_t g_screenshotBuffer[kFrameWidth * kFrameHeight];  // stride 352
extern uint32_t g_vsync;                         // 1 on lines 16-215, 0 on lines 0-15 and 216-231
extern const uint32_t g_palette[16];             // 0x00RRGGBB

/// Fills the raster table for the current g_tstatesPerFrame and g_tstatesPerLine.
void BuildRasterTable();

/// Draws the picture cell under the beam at g_videoTstate.
void DrawActiveCell();
/// Draws the border cell under the beam at g_videoTstate (nothing where no cell lies) and
/// sets g_vsync.
void DrawBorderCell();

/// The same drawing for T-state t into g_screenshotBuffer; g_vsync is left alone.
void DrawScreenshotActiveCell(uint32_t t);
void DrawScreenshotBorderCell(uint32_t t);

/// The scheduler's catch-up: moves the beam over T-states [from, to) of the frame. Every cell
/// whose last T-state lies in the range is drawn once, from memory as it is now, which leaves
/// the picture the per-T-state routines would leave; g_vsync follows every border T-state
/// passed. T-states at or past the frame's end draw nothing. Does not move g_videoTstate.
/// Returns the T-state at which the cell (or undrawn stretch) the beam stopped in ends: until
/// then a further catch-up from `to` has nothing to do.
uint32_t RunBeam(uint32_t from, uint32_t to);
