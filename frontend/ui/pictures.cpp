/*
 * Draws the program's pictures with QPainter at run time, so a QGuiApplication must exist before a
 * call. The painting functions each return a fresh pixmap and keep no state; what they share is
 * the four constant colours below, so changing one recolours several pictures. The keyboard
 * picture is put together from two other functions: KeyboardPictureKeys gives the layout, and
 * PaintKeyCap paints the cap that goes into each rectangle.
 */
#include "frontend/ui/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kCase(0xE8, 0xE2, 0xD0);      // the machine's light case
const QColor kKeyBlue(0x3A, 0x4A, 0x6B);
const QColor kKeyDark(0x25, 0x2B, 0x3A);
const QColor kStripe(0xC0, 0x30, 0x30);

}  // namespace

// Works in fractions of `size`, so the proportions hold when it changes. The last key column
// starts at 0.14 + 3 * 0.189 = 0.707 and ends at 0.847, inside the case's right edge at 0.94; the
// lower row ends at 0.622, above the stripe at 0.7.
QPixmap PaintProgramIcon(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kCase);
    p.setPen(QPen(kKeyDark, size / 16.0));
    p.drawRoundedRect(QRectF(size * 0.06, size * 0.2, size * 0.88, size * 0.6), size * 0.08, size * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(kKeyBlue);
    const double k = size * 0.14;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(size * 0.14 + col * k * 1.35, size * 0.3 + row * k * 1.3, k, k));
    p.setBrush(kStripe);
    p.drawRect(QRectF(size * 0.06, size * 0.7, size * 0.88, size * 0.05));
    return pm;
}

QPixmap PaintErrorPicture()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(32, 4);
    tri.lineTo(60, 58);
    tri.lineTo(4, 58);
    tri.closeSubpath();
    p.setPen(QPen(QColor(0x80, 0x20, 0x10), 2));
    p.setBrush(QColor(0xF0, 0xB0, 0x20));
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x20, 0x10));
    // Bar and dot are both centred on x = 32, under the triangle's apex.
    p.drawRoundedRect(QRectF(29, 20, 6, 24), 3, 3);
    p.drawEllipse(QRectF(28.5, 47, 7, 7));
    return pm;
}

QPixmap PaintMessagePicture()
{
    QPixmap pm(64, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kCase);
    p.setPen(QPen(kKeyDark, 2));
    p.drawRoundedRect(QRectF(2, 6, 60, 28), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(kKeyBlue);
    // The sixth key ends at 7 + 5 * 9 + 6 = 58, short of the case's edge at 62.
    for (int i = 0; i < 6; ++i)
        p.drawRect(QRectF(7 + i * 9, 12, 6, 6));
    p.setBrush(kStripe);
    p.drawRect(QRectF(2, 26, 60, 3));
    return pm;
}

QPixmap PaintAboutPicture(int width, int height)
{
    QPixmap pm(width, height);
    QPainter p(&pm);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(0xF6, 0xEE, 0xDA));
    sky.setColorAt(1, QColor(0xD8, 0xCC, 0xAE));
    // The gradient covers the whole pixmap, which is why no fill is needed before it.
    p.fillRect(pm.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    // A stylised machine across the top.
    const QRectF body(width * 0.08, height * 0.06, width * 0.84, height * 0.22);
    p.setBrush(kCase);
    p.setPen(QPen(kKeyDark, 2));
    p.drawRoundedRect(body, 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(kKeyBlue);
    const int keys = 12;
    const double kw = body.width() * 0.8 / keys;
    // The lower row has one key fewer and starts half a key step in, so it stays centred, with
    // half a step free at either end.
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < keys - row; ++i)
            p.drawRoundedRect(QRectF(body.left() + body.width() * 0.1 + i * kw + row * kw / 2,
                                     body.top() + body.height() * (0.2 + row * 0.35), kw * 0.8,
                                     body.height() * 0.25),
                              2, 2);
    p.setBrush(kStripe);
    p.drawRect(QRectF(body.left(), body.bottom() - 6, body.width(), 4));
    return pm;
}

QPixmap PaintKeyCap(const QString& caption, int width, int height, bool pressed)
{
    QPixmap pm(width, height);
    pm.fill(kCase);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The cap is smaller than the pixmap to leave room for the shadow: at 58 x 48 the raised cap
    // ends at 55, 45 and its shadow, 2 further on, at 57, 47. Pressed, the cap moves right and
    // down and has no shadow, so it looks pushed in.
    const QRectF cap = pressed ? QRectF(3, 4, width - 5, height - 5) : QRectF(1, 1, width - 4, height - 4);
    if (!pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawRoundedRect(cap.translated(2, 2), 4, 4);
    }
    p.setPen(QPen(kKeyDark, 1));
    p.setBrush(pressed ? kKeyDark : kKeyBlue);
    p.drawRoundedRect(cap, 4, 4);
    p.setPen(Qt::white);
    QFont f("Arial");
    // Captions such as "SHIFT" need the small font to fit; the same test for more than two
    // characters picks the wide keys in KeyboardPictureKeys.
    f.setPixelSize(caption.size() > 2 ? 9 : 13);
    f.setBold(true);
    p.setFont(f);
    p.drawText(cap, Qt::AlignCenter, caption);
    return pm;
}

std::vector<KeyboardPictureKey> KeyboardPictureKeys()
{
    // The nullptr ends a row, so each row must keep one within its 14 entries. SHIFT appears
    // twice, so a caption alone does not identify a key.
    static const char* const rows[4][14] = {
        {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "BACK", nullptr},
        {"CTRL", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "/", "RTN", nullptr},
        {"SHIFT", "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", ":", "SHIFT", nullptr},
        {"Z", "X", "C", "V", "B", "N", "M", ",", ".", nullptr},
    };
    // The longest row, a wide key at each end of eleven, ends at 946, inside the case's edge;
    // the space bar ends above the stripe.
    const double keyW = 58, wideW = 76, keyH = 48, gap = 6;
    std::vector<KeyboardPictureKey> keys;
    for (int r = 0; r < 4; ++r) {
        double x = 40 + r * 22;
        const double y = 16 + r * (keyH + gap);
        for (int i = 0; rows[r][i]; ++i) {
            const QString caption = rows[r][i];
            const double w = caption.size() > 2 ? wideW : keyW;
            keys.push_back({caption, QRectF(x, y, w, keyH)});
            x += w + gap;
        }
    }
    // Top at 16 + 4 * 54 = 232, bottom at 274, which leaves 12 above the stripe at 286.
    keys.push_back({"SPACE", QRectF(250, 16 + 4 * (keyH + gap), 480, 42)});
    return keys;
}

QRectF KeyboardPictureStripe() { return QRectF(16, 286, 948, 6); }

QPixmap PaintKeyboardPicture()
{
    QPixmap pm(980, 312);
    pm.fill(kCase);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kKeyDark, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 4, 972, 304), 14, 14);
    // The key sizes are whole numbers, so the int casts lose nothing and the caps fill exactly the
    // rectangles that KeyboardPictureKeys returns.
    for (const KeyboardPictureKey& key : KeyboardPictureKeys())
        p.drawPixmap(key.rect.topLeft(), PaintKeyCap(key.caption, int(key.rect.width()), int(key.rect.height()), false));
    p.setPen(Qt::NoPen);
    p.setBrush(kStripe);
    p.drawRect(KeyboardPictureStripe());
    return pm;
}

QPixmap PaintPrinterButton(int which)
{
    QPixmap pm(32, 32);
    pm.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kKeyDark, 2));
    switch (which) {
    case 0:   // save: a disk
        p.setBrush(kKeyBlue);
        p.drawRect(QRectF(6, 6, 20, 20));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(10, 6, 12, 7));
        break;
    case 1:   // feed: paper with an arrow up
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 10, 16, 18));
        p.drawLine(QPointF(16, 4), QPointF(16, 16));
        p.drawLine(QPointF(12, 8), QPointF(16, 4));
        p.drawLine(QPointF(20, 8), QPointF(16, 4));
        break;
    default:   // clear: a cross over the paper
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 6, 16, 20));
        // The pen changes only after the paper is drawn, so its outline stays dark and just the
        // cross is red.
        p.setPen(QPen(kStripe, 3));
        p.drawLine(QPointF(10, 10), QPointF(22, 22));
        p.drawLine(QPointF(22, 10), QPointF(10, 22));
        break;
    }
    return pm;
}
