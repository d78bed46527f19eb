// Window positions are logical pixels: the unit of Qt's geometry and of the settings file at
// every scale factor. A window that would lie partly off its screen is moved wholly onto it.
#pragma once

#include <QPoint>
#include <QRect>

class QObject;
class QWidget;

/// Where a window whose frame is `frame` goes to lie inside `available` (the screen less its
/// panels): moved left and up as far as needed, but never past the left or top edge, so that
/// the title bar and the menus of a window larger than the screen stay in sight.
QPoint FitOntoScreen(const QRect& frame, const QRect& available);

/// Moves top-level `window` onto the screen that holds most of it (the primary screen when
/// none does), when it is not wholly on it already.
void MoveOntoScreen(QWidget* window);

/// Every top-level window of the program is moved onto its screen when it is shown; the filter
/// belongs to `parent`.
void KeepWindowsOnScreen(QObject* parent);
