// Window positions are logical pixels: the unit of Qt's geometry and of the settings file at
// every scale factor. A window that would lie partly off its screen is moved wholly onto it,
// its frame included, and one larger than its screen is shown at the screen's size with its
// contents scrolled.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QObject;
class QScreen;
class QScrollArea;
class QWidget;

/// Where a window whose frame is `frame` goes to lie inside `available` (the screen less its
/// panels): moved left and up as far as needed, but never past the left or top edge, so that
/// the title bar and the menus of a window larger than the screen stay in sight.
QPoint FitOntoScreen(const QRect& frame, const QRect& available);

/// The size a window whose contents want `natural` (frame excluded) is shown at inside `room`
/// (the screen's available size less the frame): `natural` where it fits; otherwise no larger
/// than `room`, with a scroll bar's breadth `scrollBar` added across each direction that must
/// scroll, as long as there is room for it.
QSize FitIntoRoom(QSize natural, QSize room, int scrollBar);

/// The frame the window manager puts around top-level `window`: its own once known, until then
/// the frame last seen around another window of the program (none before any was seen).
QMargins FrameMargins(const QWidget* window);

/// Where top-level `window`'s frame lies, or will lie once the window manager has framed it.
QRect FrameRect(const QWidget* window);

/// The screen a window whose frame is `frame` belongs to: the one holding most of it; when none
/// does, the window's own screen.
QScreen* ScreenForFrame(const QRect& frame, const QWidget* window);

/// Moves top-level `window` onto the screen that holds most of it, frame and title bar
/// included, when it is not wholly on it already.
void MoveOntoScreen(QWidget* window);

/// Makes top-level `window`, frame included, no larger than its screen's available area: a
/// resizable window is made smaller; one whose contents cannot shrink that far shows them in a
/// scroll area, every part of them reachable. A window that fits is left as it is. Windows are
/// expected to paint in child widgets, which move into the scroll area.
void FitWindowToScreen(QWidget* window);

/// The scroll area FitWindowToScreen put around `window`'s contents, or null.
QScrollArea* ScreenFitScrollArea(const QWidget* window);

/// Every top-level window of the program is fitted and moved onto its screen when it is shown
/// (and again once the window manager's frame is known); `mainWindow`, sized by its view scale,
/// is only moved. The filter belongs to `mainWindow`.
void KeepWindowsOnScreen(QWidget* mainWindow);
