/*
 * Builds the program's small dialogs from Qt widgets and the pictures painted elsewhere. Each
 * constructor lays out its whole window and wires its OK button where it has one, so a caller only
 * has to show it. The two boxes with OK are modal and leave only through that button, while the
 * keyboard picture closes like an ordinary window and keeps a global flag telling whether it is
 * open.
 */
#include "frontend/ui/boxes.h"

#include <QCloseEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/message_table.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/pictures.h"

const char* const kVersionText = "1.39";

QString WindowTitle() { return QString("Pelloran v") + kVersionText; }

ErrorBoxDialog::ErrorBoxDialog(const QString& title, const QString& text, QWidget* parent) : QDialog(parent)
{
    // The caption alone picks the variant: any title other than kFileLoadedTitle gives the error
    // look.
    const bool message = title == kFileLoadedTitle;
    setWindowTitle(title);
    setModal(true);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
    auto* frame = new QGroupBox(message ? "Pelloran" : "", this);
    auto* picture = new QLabel(frame);
    picture->setPixmap(message ? PaintMessagePicture() : PaintErrorPicture());
    m_text = new QLabel(text, frame);
    m_text->setObjectName(message ? "252" : "210");
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(message ? 300 : 180);
    m_ok = new QPushButton("OK", this);
    m_ok->setObjectName("1");
    m_ok->setDefault(true);
    // done() ends the dialog directly with result 0; going through reject() would do nothing,
    // since it is overridden empty.
    connect(m_ok, &QPushButton::clicked, this, [this] { done(0); });

    // The message stacks its picture above the text, the error puts them side by side. The cast
    // gives both branches the common type QBoxLayout, whose addWidget takes a stretch.
    auto* inner = message ? static_cast<QBoxLayout*>(new QVBoxLayout(frame)) : new QHBoxLayout(frame);
    inner->addWidget(picture, 0, Qt::AlignCenter);
    inner->addWidget(m_text, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(frame);
    outer->addWidget(m_ok, 0, Qt::AlignRight);
}

AboutDialog::AboutDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    setFixedSize(326, 187);
    auto* picture = new QLabel(this);
    picture->setPixmap(PaintAboutPicture(327, 187));
    picture->setGeometry(0, 0, 327, 187);
    auto* text = new QLabel(this);
    text->setObjectName("1234");
    text->setFont(g_boldFont);
    text->setText(QString("Version ") + kVersionText +
                  "\n\nAn emulator of the Aquarius home computer\nwith tools for its programmers."
                  "\n\nWritten by the Pelloran developers.");
    text->setStyleSheet("color: rgb(161, 90, 54); background: transparent;");
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(3, 65, 261, 117);
    // Wrapped, and in a smaller size where the font that stands in for Arial is wider: the
    // whole text shows, never a cut line.
    text->setWordWrap(true);
    QFont font = text->font();
    // Shrinks one pixel at a time from the size really in use: from 12 it tries 12, 11, 10 and 9,
    // and stays at 9 if none fits.
    for (int px = QFontInfo(font).pixelSize(); px > 8; --px) {
        font.setPixelSize(px);
        // The height of 10000 leaves the wrapped text unbounded, so its true height can be
        // compared with the label's 117.
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, text->width(), 10000),
                                                            Qt::AlignLeft | Qt::TextWordWrap, text->text());
        if (needed.height() <= text->height() && needed.width() <= text->width())
            break;
    }
    text->setFont(font);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("162");
    ok->setGeometry(273, 162, 47, 20);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

KeyboardPictureWindow::KeyboardPictureWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Aquarius Keyboard");
    // Closing deletes the object, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* picture = new QLabel(this);
    picture->setObjectName("109");
    picture->setPixmap(PaintKeyboardPicture());
    picture->setGeometry(0, 0, 980, 312);
    setFixedSize(980, 312);
    g_keyboardWindowOpen = 1;
}

void KeyboardPictureWindow::closeEvent(QCloseEvent* event)
{
    g_keyboardWindowOpen = 0;
    // Accepted here without QDialog::closeEvent, which would call reject() and so close() again.
    event->accept();
}
