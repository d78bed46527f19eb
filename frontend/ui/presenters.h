// The two software presenters of the main window's picture. GDI-like: the frame buffer is the
// program's own 352 x 232 block, copied into one bitmap per frame. DirectDraw-like: the
// presenter owns the frame block (sized for the scale) and a back surface in the desktop's
// 32-bit format, into which the 232 rows are copied at the surface's pitch.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

class SoftwarePresenter {
public:
    /// Makes the presenter: mode 1 the DirectDraw-like one, any other the GDI-like one.
    /// `width` x `height` is the DirectDraw-like back surface. 0 on success, else the error code
    /// of the failure (the caller falls back to the GDI-like presenter).
    int Init(int mode, int scale, bool fullScreen, int width, int height);
    void Release();
    /// Copies the finished frame in; false when the surface could not take it.
    bool Present();
    int Mode() const { return m_mode; }
    /// The back surface goes away, as a lost display surface does; the next Present fails.
    void LoseSurface() { m_back = QImage(); }
    const QImage* Image() const { return m_mode == 1 ? &m_back : &m_bitmap; }
    QRect Source() const { return QRect(0, 0, 352, 232); }

private:
    int m_mode = -1;
    QImage m_bitmap;               // GDI-like frame bitmap
    std::vector<uint32_t> m_block; // DirectDraw-like frame block
    QImage m_back;                 // DirectDraw-like back surface
};
