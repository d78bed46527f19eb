// Save Screenshot: the current frame redrawn clean, scaled, written as a 32-bit BMP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Redraws the whole current frame into g_screenshotBuffer (352 pixels a row).
void RenderScreenshotBuffer();

/// The chosen name, with ".bmp" added only when it does not end in it (any case).
std::string ScreenshotFileName(const std::string& chosen);

/// The file bytes: header, then the picture scaled by `scale` (nearest neighbour), bottom row
/// first, blue, green, red, 0 per pixel. `pixels` holds 0x00RRGGBB with `stride` per row.
std::vector<uint8_t> BuildScreenshotBmp(const uint32_t* pixels, uint32_t stride, uint32_t width,
                                        uint32_t height, uint32_t scale);

/// Writes the file whole; false, with an old file of that name kept and the reason, when it
/// could not be written completely.
bool WriteScreenshotFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason = nullptr);
