/*
 * Creates the small folder button with a fixed place and a painted icon, and leaves connecting its
 * click to the dialog.
 */
#include "media/ui/browse_button.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

// An open folder: the picture the button carries.
QPixmap FolderPicture()
{
    QPixmap p(16, 14);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(QColor(128, 96, 0));
    g.setBrush(QColor(240, 200, 80));
    g.drawRect(0, 3, 14, 10);
    g.drawRect(0, 1, 6, 2);
    g.setBrush(QColor(255, 230, 140));
    // Drawn last, so the open front covers the lower part of the back.
    g.drawPolygon(QPolygon({QPoint(2, 6), QPoint(15, 6), QPoint(13, 13), QPoint(0, 13)}));
    return p;
}

}  // namespace

QPushButton* MakeBrowseButton(QWidget* dialog, const char* id)
{
    auto* button = new QPushButton(dialog);
    button->setObjectName(id);
    button->setIcon(QIcon(FolderPicture()));
    button->setGeometry(314, 28, 24, 23);
    // An auto-default button in a dialog would take the Enter key from OK when it has the focus.
    button->setAutoDefault(false);
    return button;
}
