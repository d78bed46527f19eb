/*
 * Exercises the memory editor and the fill, copy and find dialogs, checking the memory image they
 * change, the messages they raise and the pixels they draw. Type, SetText and ClickOk stand in for
 * the user. Fill and copy block until closed, so OnModal queues their input before they are run;
 * the editor and find windows are driven directly. The caret test works from pictures alone: it
 * first learns where the digits are drawn, then compares the caret's place with them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "base/options.h"
#include "debugger/memory_tools.h"
#include "debugger/ui/memory_editor_window.h"
#include "frontend/ui/main_window.h"
#include "machine/memory.h"
#include "support/recording_host.h"

namespace {

// Delivers the press straight to the widget, whatever has the focus, and returns once it is
// handled. The event carries no text, so the receiver has to go by the key code.
void Type(QWidget* w, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Runs `action` on the modal dialog once its loop is up.
void OnModal(std::function<void(QWidget*)> action)
{
    // The action is copied into the timer's callback, because OnModal returns before it runs.
    // Callers may capture locals by reference, as they are still waiting in the dialog's call at
    // that time.
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}

void SetText(QWidget* d, const char* id, const char* text)
{
    auto* e = d->findChild<QLineEdit*>(id);
    ASSERT_NE(e, nullptr) << id;
    e->setText(text);
}

// Presses the real OK button instead of calling accept(), so the dialog's own checks on its input
// take part.
void ClickOk(QWidget* d)
{
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

class MemoryWindows : public ::testing::Test {
protected:
    RecordingHost host;
    void SetUp() override
    {
        MakeSharedFonts();
        ResetOptionsToDefaults();
        ResetMachine();
        g_ramTop = 0x7FFF;
    }
};

TEST_F(MemoryWindows, EditorTypesOverBytesAndClosesCleanly)
{
    g_z80Regs.PC = 0x4002;
    g_editMemoryLeft = 30;
    g_editMemoryTop = 40;
    OpenMemoryEditorWindow(nullptr);
    ASSERT_NE(g_memoryEditorWindow, nullptr);
    MemoryEditorWindow* w = g_memoryEditorWindow;
    EXPECT_EQ(w->windowTitle(), "Edit Memory");
    EXPECT_EQ(w->findChild<QLabel*>("1425")->text(), "4002");
    Type(w, Qt::Key_4);
    // With one digit of the byte typed, Right must not move the cursor. The 1 that follows then
    // completes 41 at 0x4002, and only after that does the cursor step to 0x4003.
    Type(w, Qt::Key_Right);  // waits for the second digit
    Type(w, Qt::Key_1);
    EXPECT_EQ(g_memoryImage[0x4002], 0x41);
    EXPECT_EQ(w->findChild<QLabel*>("1425")->text(), "4003");
    Type(w, Qt::Key_Home);
    Type(w, Qt::Key_C);
    Type(w, Qt::Key_9);
    EXPECT_EQ(g_memoryImage[0x4000], 0xC9);
    EXPECT_EQ(w->findChild<QLabel*>("1426")->text(), "01");
    w->grab();  // paints without trouble
    w->move(60, 70);
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(g_memEditorOpen, 0u);
    EXPECT_EQ(g_memoryEditorWindow, nullptr);
    EXPECT_EQ(g_editMemoryLeft, 60);
}

// The box holding the pixels where two pictures of the same size differ by more than a faint
// edge; null when none do.
QRect Differing(const QImage& a, const QImage& b)
{
    // In RGB32 a pixel is one QRgb, which lets the scan lines be read as arrays below. The second
    // picture is read by the size of the first, so it must not be smaller.
    const QImage p = a.convertToFormat(QImage::Format_RGB32), q = b.convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < p.height(); ++y) {
        const QRgb* pl = reinterpret_cast<const QRgb*>(p.constScanLine(y));
        const QRgb* ql = reinterpret_cast<const QRgb*>(q.constScanLine(y));
        // A pixel counts when its three channel differences add up to more than 192: 60 in each
        // makes 180 and is ignored, 65 in each makes 195 and counts.
        for (int x = 0; x < p.width(); ++x)
            if (std::abs(qRed(pl[x]) - qRed(ql[x])) + std::abs(qGreen(pl[x]) - qGreen(ql[x])) +
                    std::abs(qBlue(pl[x]) - qBlue(ql[x])) > 3 * 64)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// The caret stands on its digit whatever the fixed-pitch font's advance (7.8 pixels for Debian's at 13 pixels): the digits are found
// in the pixels, where the text really put them.
TEST_F(MemoryWindows, CaretKeepsToTheDigitsAsDrawn)
{
    const QFont saved = g_monoFont;
    // A rounded advance drifts along the row: taking 7.8 pixels as 8 is wrong by 0.2 per
    // character, which is 6 pixels after 30 characters.
    for (int px : {11, 13, 16, 21}) {
        SCOPED_TRACE(px);
        g_monoFont.setPixelSize(px);
        g_z80Regs.PC = 0x4000;
        std::memset(g_memoryImage + 0x4000, 0x88, 16);
        // A new window for each size, opened at PC, so the sixteen bytes at 0x4000 stand in its
        // first row.
        MemoryEditorWindow w;
        QWidget* pane = w.findChild<QWidget*>("memory");
        ASSERT_NE(pane, nullptr);
        // Unshown, the pane has no caret: each digit is where changing it changes pixels.
        // The first row and a little more.
        const QRect band(0, 0, pane->width(), 2 * QFontMetrics(g_monoFont).height() + 4);
        const QImage plain = pane->grab(band).toImage();
        QRect digit[16][2];
        for (int b = 0; b < 16; ++b) {
            for (int d = 0; d < 2; ++d) {
                // Against the 88 of the plain picture, 18 alters just the first digit and 81 just
                // the second, so the difference is that digit's place.
                g_memoryImage[0x4000 + b] = d == 0 ? 0x18 : 0x81;
                w.Refresh();
                digit[b][d] = Differing(plain, pane->grab(band).toImage());
                // An empty box would make the later overlap checks pass without testing anything.
                ASSERT_FALSE(digit[b][d].isNull()) << b << "/" << d;
            }
            g_memoryImage[0x4000 + b] = 0x88;
        }
        // Puts the pane back to sixteen times 88, as in the plain picture. From here on a
        // difference from that picture is the caret.
        w.Refresh();
        w.show();
        QApplication::setActiveWindow(&w);
        pane->setFocus();
        QApplication::processEvents();
        auto caret = [&] { return Differing(plain, pane->grab(band).toImage()); };
        auto expectOn = [&](int b, int d) {
            const QRect c = caret();
            EXPECT_TRUE(c.contains(digit[b][d])) << "byte " << b << " digit " << d << ": caret " << c.x() << "+"
                                                 << c.width() << ", digit " << digit[b][d].x() << "+"
                                                 << digit[b][d].width();
            // The caret must also stay clear of the other 31 digits; covering its own would not
            // rule out one that is too wide.
            for (int o = 0; o < 16; ++o)
                for (int e = 0; e < 2; ++e) {
                    if (o != b || e != d) {
                        EXPECT_FALSE(c.intersects(digit[o][e])) << "byte " << b << " digit " << d
                                                                << ": the caret reaches byte " << o << " digit " << e;
                    }
                }
        };
        Type(&w, Qt::Key_Home);
        for (int b = 0; b < 16; ++b) {
            expectOn(b, 0);
            Type(&w, Qt::Key_Right);
        }
        // A first digit typed puts the caret on the second; the byte is written unchanged.
        Type(&w, Qt::Key_Home);
        Type(&w, Qt::Key_8);
        expectOn(0, 1);
        // The second 8 completes the byte and moves the caret on to the next one. As 88 was there
        // before, no digit adds to the difference.
        Type(&w, Qt::Key_8);
        expectOn(1, 0);
        w.close();
    }
    g_monoFont = saved;
}

TEST_F(MemoryWindows, FillRefusesBadInputWithABoxAndStaysOpen)
{
    bool stillOpenAfterRefusal = false;
    OnModal([&](QWidget* d) {
        SetText(d, "815", "12x");
        SetText(d, "813", "#4000");
        SetText(d, "814", "4");
        ClickOk(d);
        // Has to be read here, between the two presses of OK; by the time the run function returns
        // the dialog is gone from view.
        stillOpenAfterRefusal = d->isVisible();
        SetText(d, "815", "#1234");
        SetText(d, "814", "3");
        d->findChild<QRadioButton*>("817")->click();
        ClickOk(d);
    });
    EXPECT_TRUE(RunFillMemoryDialog(nullptr));
    EXPECT_TRUE(stillOpenAfterRefusal);
    // One message from the refused value, and none from the corrected one.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Pelloran Debug|5C - Debugger: Not a number or number out of range");
    // The 16-bit value goes in low byte first and repeats: #1234 becomes 34 12 34 12.
    const uint8_t expected[] = {0x34, 0x12, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(g_memoryImage + 0x4000, expected, 4), 0);
}

TEST_F(MemoryWindows, CopyAndFindReport)
{
    // The zero in the middle shows that neither copying nor searching stops at a zero byte.
    const uint8_t bytes[] = {1, 0, 3};
    std::memcpy(g_memoryImage + 0x5000, bytes, 3);
    OnModal([](QWidget* d) {
        SetText(d, "810", "#5000");
        SetText(d, "811", "#6000");
        SetText(d, "812", "3");
        ClickOk(d);
    });
    EXPECT_TRUE(RunCopyMemoryDialog(nullptr));
    EXPECT_EQ(std::memcmp(g_memoryImage + 0x6000, bytes, 3), 0);

    // Declared before the dialog, whose callback refers to it, so it outlives the dialog. The copy
    // made above gives the search its second place to find, at 0x6000.
    std::vector<std::pair<uint8_t, uint16_t>> hits;
    FindMemoryDialog find(nullptr, [&](uint8_t mode, uint16_t at) { hits.emplace_back(mode, at); });
    find.findChild<QRadioButton*>("1182")->click();
    find.findChild<QLineEdit*>("1180")->setText("1,0,3");
    find.findChild<QPushButton*>("1185")->click();
    find.findChild<QPushButton*>("1184")->click();
    find.findChild<QPushButton*>("1184")->click();  // no third: silent
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], std::make_pair(uint8_t{2}, uint16_t{0x5000}));
    EXPECT_EQ(hits[1], std::make_pair(uint8_t{2}, uint16_t{0x6000}));
    EXPECT_TRUE(host.messages.empty());
    find.findChild<QLineEdit*>("1180")->setText("9,9,9,9");
    find.findChild<QPushButton*>("1185")->click();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Pelloran Debug|5A - Debugger: Can't find byte(s)");
}

}  // namespace
