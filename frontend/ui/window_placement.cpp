#include "frontend/ui/window_placement.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

constexpr const char* kScrollAreaName = "screen_fit_scroll";
constexpr const char* kNaturalSize = "screenFitNaturalSize";

QMargins s_lastFrame;   // the frame last seen around a window of the program

QMargins OwnFrame(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

void NoteFrame(const QWidget* window)
{
    const QMargins m = OwnFrame(window);
    if (!m.isNull())
        s_lastFrame = m;
}

// The scroll area around a window's contents. Keys and, first, the wheel go on to the window
// as they did before the contents moved in here: the memory editor and the panes take them.
class ScreenFitScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }
    void wheelEvent(QWheelEvent* event) override
    {
        QWidget* top = window();
        QWheelEvent copy(top->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                         event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                         event->inverted(), event->source());
        copy.accept();
        QCoreApplication::sendEvent(top, &copy);
        if (copy.isAccepted())
            event->accept();
        else
            QScrollArea::wheelEvent(event);
    }
};

int ScrollBarBreadth(const QWidget* window)
{
    return window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
}

// Moves the contents of `window` (not a main window) into a scroll area filling it; a menu bar
// of its layout stays above it.
QScrollArea* WrapContents(QWidget* window)
{
    auto* contents = new QWidget;
    contents->setObjectName("screen_fit_contents");
    // Children in their stacking order, the bottom one first, so that the order holds.
    QList<QWidget*> children;
    for (QObject* o : window->children())
        if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow())
            children.append(static_cast<QWidget*>(o));
    QLayout* layout = window->layout();
    QWidget* menuBar = layout ? layout->menuBar() : nullptr;
    if (menuBar) {
        layout->setMenuBar(nullptr);
        children.removeAll(menuBar);
    }
    const QSize natural = window->size() - QSize(0, menuBar ? menuBar->sizeHint().height() : 0);
    if (layout)
        contents->setLayout(layout);   // takes the layout's widgets along
    else
        contents->setFixedSize(natural);
    for (QWidget* child : children) {
        if (child->parentWidget() == contents)
            continue;
        const QRect at = child->geometry();
        const bool hidden = child->isHidden();
        child->setParent(contents);
        child->setGeometry(at);
        child->setVisible(!hidden);
    }
    auto* area = new ScreenFitScroll(window);
    area->setObjectName(kScrollAreaName);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(layout != nullptr);
    area->setWidget(contents);
    auto* wrap = new QVBoxLayout(window);
    wrap->setContentsMargins(0, 0, 0, 0);
    wrap->setSpacing(0);
    if (menuBar)
        wrap->setMenuBar(menuBar);
    wrap->addWidget(area);
    area->show();
    return area;
}

QScrollArea* WrapCentralWidget(QMainWindow* window)
{
    QWidget* central = window->takeCentralWidget();
    auto* area = new ScreenFitScroll(window);
    area->setObjectName(kScrollAreaName);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    if (central)
        area->setWidget(central);
    window->setCentralWidget(area);
    return area;
}

bool Fits(QSize size, QSize room) { return size.width() <= room.width() && size.height() <= room.height(); }

}  // namespace

QPoint FitOntoScreen(const QRect& frame, const QRect& available)
{
    int x = frame.x(), y = frame.y();
    x = std::min(x, available.x() + available.width() - frame.width());
    y = std::min(y, available.y() + available.height() - frame.height());
    return {std::max(x, available.x()), std::max(y, available.y())};
}

QSize FitIntoRoom(QSize natural, QSize room, int scrollBar)
{
    if (Fits(natural, room))
        return natural;
    int w = natural.width(), h = natural.height();
    bool across = false, down = false;   // a horizontal / vertical scroll bar
    // Each bar takes room from the other direction, which may then have to scroll too.
    for (int pass = 0; pass < 2; ++pass) {
        if (!down && h > room.height())
            down = true, w += scrollBar;
        if (!across && w > room.width())
            across = true, h += scrollBar;
    }
    return {std::min(w, room.width()), std::min(h, room.height())};
}

QMargins FrameMargins(const QWidget* window)
{
    const QMargins own = OwnFrame(window);
    return own.isNull() ? s_lastFrame : own;
}

QScreen* ScreenForFrame(const QRect& frame, const QWidget* window)
{
    QScreen* best = nullptr;
    long long bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        if (area > bestArea)
            best = screen, bestArea = area;
    }
    if (!best && window)
        best = window->screen();
    return best ? best : QGuiApplication::primaryScreen();
}

QRect FrameRect(const QWidget* window)
{
    const QMargins m = FrameMargins(window);
    const QRect client = window->geometry();
    // Until the window manager has framed the window, its position is where its frame goes
    // (the position move() was given); the frame is reckoned from the one other windows got.
    // Once framed, the client sits inside its frame. (QWidget's own frame geometry lags: it
    // learns the frame only when the window next moves.)
    if (OwnFrame(window).isNull())
        return QRect(client.topLeft(), client.size().grownBy(m));
    return client.marginsAdded(m);
}

void MoveOntoScreen(QWidget* window)
{
    const QMargins m = FrameMargins(window);
    const QRect frame = FrameRect(window);
    QScreen* screen = ScreenForFrame(frame, window);
    if (!screen)
        return;
    const QPoint to = FitOntoScreen(frame, screen->availableGeometry());
    if (to == frame.topLeft())
        return;
    // The client inside the frame, placed as such: the title bar lands on the screen whether
    // or not the window manager has framed the window yet.
    window->setGeometry(QRect(to + QPoint(m.left(), m.top()), window->size()));
}

QScrollArea* ScreenFitScrollArea(const QWidget* window)
{
    for (QObject* o : window->children())
        if (o->objectName() == QLatin1String(kScrollAreaName))
            return static_cast<QScrollArea*>(o);
    if (auto* main = qobject_cast<const QMainWindow*>(window))
        if (main->centralWidget() && main->centralWidget()->objectName() == QLatin1String(kScrollAreaName))
            return static_cast<QScrollArea*>(main->centralWidget());
    return nullptr;
}

void FitWindowToScreen(QWidget* window)
{
    if (!window->isWindow() || window->isFullScreen() || window->isMaximized() || qobject_cast<QMessageBox*>(window))
        return;
    const QMargins m = FrameMargins(window);
    QScreen* screen = ScreenForFrame(FrameRect(window), window);
    if (!screen)
        return;
    const QSize room = screen->availableGeometry().size().shrunkBy(m);
    QScrollArea* area = ScreenFitScrollArea(window);
    const QSize natural = area ? window->property(kNaturalSize).toSize() : window->size();
    if (!area) {
        if (Fits(natural, room))
            return;
        if (QLayout* layout = window->layout())
            layout->activate();
        if (Fits(window->minimumSize(), room)) {   // it can shrink that far itself
            window->resize(natural.boundedTo(room));
            return;
        }
        const bool fixed = window->minimumSize() == window->maximumSize();
        window->setProperty(kNaturalSize, natural);
        if (auto* main = qobject_cast<QMainWindow*>(window))
            area = WrapCentralWidget(main);
        else
            area = WrapContents(window);
        window->setMinimumSize(natural.boundedTo(QSize(160, 120)));
        // Never larger than the contents need with a scroll bar either way: on a larger screen
        // it may grow back to that.
        const int bar = ScrollBarBreadth(window);
        window->setMaximumSize(fixed ? natural + QSize(bar, bar) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
    window->resize(FitIntoRoom(natural, room, ScrollBarBreadth(window)));
}

namespace {

void Place(QWidget* w, const QWidget* mainWindow)
{
    if (w->isFullScreen())
        return;
    if (w != mainWindow)
        FitWindowToScreen(w);
    MoveOntoScreen(w);
}

// After a window is shown the window manager frames it in its own time, with no event to
// say so when the window does not move: the window is looked at until then (at most 3 s)
// and placed again with the frame it got.
void AwaitFrame(QWidget* w, QPointer<QWidget> mainWindow)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 shown = clock.elapsed();
    auto* timer = new QTimer(w);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, w, [w, timer, shown, mainWindow] {
        const bool framed = !OwnFrame(w).isNull();
        if (framed || clock.elapsed() - shown > 3000 || !w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            if (framed && w->isVisible()) {
                NoteFrame(w);
                Place(w, mainWindow);
            }
        }
    });
    timer->start();
}

class OnScreenFilter : public QObject {
public:
    explicit OnScreenFilter(QWidget* mainWindow) : QObject(mainWindow), m_main(mainWindow) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Move) || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType kind = w->windowType();
        if (!w->isWindow() || (kind != Qt::Window && kind != Qt::Dialog))
            return false;
        const bool framed = !OwnFrame(w).isNull();
        if (framed)
            NoteFrame(w);
        if (type == QEvent::Show) {
            Place(w, m_main);
            QTimer::singleShot(0, w, [w] { MoveOntoScreen(w); });
            if (!framed)
                AwaitFrame(w, m_main);
        }
        return false;
    }

private:
    QPointer<QWidget> m_main;
};

}  // namespace

void KeepWindowsOnScreen(QWidget* mainWindow)
{
    qApp->installEventFilter(new OnScreenFilter(mainWindow));
}
