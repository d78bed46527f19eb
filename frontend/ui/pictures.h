// Every picture the program shows is painted here: the icon, the box pictures, the About
// picture, the keyboard picture, the on-screen keyboard's key caps and the printer buttons.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <vector>

QPixmap PaintProgramIcon(int size);
QPixmap PaintErrorPicture();      // the error box's picture
QPixmap PaintMessagePicture();    // the message box's picture
QPixmap PaintAboutPicture(int width, int height);
QPixmap PaintKeyboardPicture();   // 980 x 312
/// A key of the keyboard picture: its caption and where its cap is drawn.
struct KeyboardPictureKey {
    QString caption;
    QRectF rect;
};
std::vector<KeyboardPictureKey> KeyboardPictureKeys();
/// The red stripe along the keyboard's front edge.
QRectF KeyboardPictureStripe();
/// A key cap with its caption, up or pressed.
QPixmap PaintKeyCap(const QString& caption, int width, int height, bool pressed);
/// The printer's buttons: 0 save, 1 feed, 2 clear.
QPixmap PaintPrinterButton(int which);
