#include "frontend/ui/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

QPoint FitOntoScreen(const QRect& frame, const QRect& available)
{
    int x = frame.x(), y = frame.y();
    x = std::min(x, available.x() + available.width() - frame.width());
    y = std::min(y, available.y() + available.height() - frame.height());
    return {std::max(x, available.x()), std::max(y, available.y())};
}

void MoveOntoScreen(QWidget* window)
{
    const QRect frame = window->frameGeometry();
    QScreen* best = nullptr;
    long long bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        if (area > bestArea)
            best = screen, bestArea = area;
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    if (!best)
        return;
    const QPoint to = FitOntoScreen(frame, best->availableGeometry());
    if (to != frame.topLeft())
        window->move(to);   // move() places the frame, as frameGeometry() reports it
}

namespace {

class OnScreenFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog)) {
                MoveOntoScreen(w);
                // The window manager adds its frame only once the window is mapped.
                QTimer::singleShot(0, w, [w] { MoveOntoScreen(w); });
            }
        }
        return false;
    }
};

}  // namespace

void KeepWindowsOnScreen(QObject* parent)
{
    qApp->installEventFilter(new OnScreenFilter(parent));
}
