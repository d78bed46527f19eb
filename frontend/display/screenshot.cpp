/*
 * Redraws the frame cell by cell, completes the chosen file name, and packs pixels into an
 * uncompressed BMP in memory that is then written in one call.
 */
#include "frontend/display/screenshot.h"

#include <strings.h>

#include "base/host_files.h"
#include "machine/scheduler.h"
#include "machine/video.h"

void RenderScreenshotBuffer()
{
    // One cell covers 4 T-states; the second bound keeps the table lookup in range.
    for (uint32_t t = 0; t < g_tstatesPerFrame && t < kRasterTableSize; t += 4) {
        if (g_rasterTable[t] == kRasterPicture)
            DrawScreenshotActiveCell(t);
        else
            DrawScreenshotBorderCell(t);
    }
}

std::string ScreenshotFileName(const std::string& chosen)
{
    // The length test keeps the pointer inside the string. "shot.BMP" stays, "shot.png" becomes
    // "shot.png.bmp".
    if (chosen.size() >= 4 && strcasecmp(chosen.c_str() + chosen.size() - 4, ".bmp") == 0)
        return chosen;
    return chosen + ".bmp";
}

static void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

std::vector<uint8_t> BuildScreenshotBmp(const uint32_t* pixels, uint32_t stride, uint32_t width,
                                        uint32_t height, uint32_t scale)
{
    if (scale == 0)
        scale = 1;
    const uint32_t w = width * scale, h = height * scale;
    // 0x36 is 14 bytes of file header plus 40 of picture header; fields not set below stay 0. A 2
    // x 1 picture at scale 2 takes 54 + 4 * 2 * 4 = 86 bytes.
    std::vector<uint8_t> b(0x36 + static_cast<size_t>(w) * h * 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 0x36);
    Put32(b, 14, 40);
    Put32(b, 18, w);
    Put32(b, 22, h);
    Put16(b, 26, 1);
    Put16(b, 28, 32);
    size_t at = 0x36;
    // At scale 2, rows 3 and 2 repeat source row 1. Four-byte pixels need no row padding.
    for (uint32_t row = h; row-- > 0;) {
        const uint32_t* src = pixels + static_cast<size_t>(row / scale) * stride;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = src[x / scale];
            b[at++] = static_cast<uint8_t>(p);
            b[at++] = static_cast<uint8_t>(p >> 8);
            b[at++] = static_cast<uint8_t>(p >> 16);
            b[at++] = 0;
        }
    }
    return b;
}

bool WriteScreenshotFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason)
{
    // A FIFO or device chosen as the target is refused rather than waited on.
    return WriteRegularFile(path, bytes.data(), bytes.size(), reason) == HostFileError::None;
}
