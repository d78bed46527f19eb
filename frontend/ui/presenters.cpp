/*
 * Switches the program between two frame buffers and copies the finished frame into the image to
 * be shown. Init redirects the global g_frameBuffer and Present reads from it, so a successful
 * Init must come first; Release points it back at g_frameBufferGdi.
 */
#include "frontend/ui/presenters.h"

#include <cstring>
#include <new>

#include "base/options.h"
#include "machine/video.h"

int SoftwarePresenter::Init(int mode, int scale, bool fullScreen, int width, int height)
{
    Release();
    g_outputWidth = kFrameWidth;
    g_outputHeight = kFrameHeight;
    if (mode != 1) {
        m_mode = 0;
        if (m_bitmap.isNull()) {
            m_bitmap = QImage(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
            m_bitmap.fill(Qt::black);
        }
        g_frameBuffer = g_frameBufferGdi;
        return 0;
    }
    const size_t block = fullScreen ? size_t(25) * 357 * 237 : size_t(scale) * scale * kFrameWidth * kFrameHeight;
    try {
        m_block.assign(block, 0);
    } catch (const std::bad_alloc&) {
        return 0x25;
    }
    m_back = QImage(width, height, QImage::Format_RGB32);
    // Present copies 232 rows of 352 pixels without checking the size itself, so a smaller surface
    // would be overrun.
    if (m_back.isNull() || m_back.width() < static_cast<int>(kFrameWidth) ||
        m_back.height() < static_cast<int>(kFrameHeight)) {
        Release();
        return 0x25;
    }
    m_back.fill(Qt::black);
    g_frameBuffer = m_block.data();
    m_mode = 1;
    return 0;
}

void SoftwarePresenter::Release()
{
    m_back = QImage();
    m_block.clear();
    m_block.shrink_to_fit();
    // The block is gone, so the global must not keep pointing into it.
    g_frameBuffer = g_frameBufferGdi;
    g_outputWidth = kFrameWidth;
    g_outputHeight = kFrameHeight;
    m_mode = -1;
}

bool SoftwarePresenter::Present()
{
    QImage& target = m_mode == 1 ? m_back : m_bitmap;
    if (m_mode < 0 || target.isNull())
        return false;
    // Source rows are g_outputWidth pixels apart, not bytes, while scanLine allows for the
    // target's own row length.
    const uint32_t* src = g_frameBuffer;
    for (uint32_t row = 0; row < kFrameHeight; ++row)
        std::memcpy(target.scanLine(static_cast<int>(row)), src + size_t(row) * g_outputWidth, kFrameWidth * 4);
    return true;
}
