// The archive browser on a software folder the test makes, with pictures it paints and saves
// as JPEG, PNG and BMP through Qt's image plugins.
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/options.h"
#include "machine/scheduler.h"
#include "media/archive.h"
#include "media/ui/archive_window.h"
#include "support/recording_host.h"

namespace fs = std::filesystem;

namespace {

// Makes missing folders on the way and replaces a file that exists, which lets a test write its
// own play.txt over the one from SetUp.
void Write(const fs::path& p, const std::string& s)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << s;
}

QImage Painted(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    img.fill(colour);
    return img;
}

// Each test gets a fresh software folder with two titles: Astro, with an info file, a script and
// three pictures, and Bowl, with a list of two games.
class ArchiveUi : public ::testing::Test {
protected:
    RecordingHost host;
    fs::path software;
    // Owned by the fixture and deleted in TearDown. A test whose window deletes itself must set
    // this to null.
    ArchiveWindow* window = nullptr;

    void SetUp() override
    {
        // The options are globals, so values set by one test would otherwise reach the next.
        ResetOptionsToDefaults();
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        software = fs::temp_directory_path() / ("pelloran_archive_ui_" + std::to_string(::getpid())) / "software";
        fs::remove_all(software.parent_path());
        // Publisher has a blank after its colon and the other fields have none; the window is
        // expected to show that blank.
        Write(software / "Astro" / "info.txt", "Media:Cartridge\nPublisher: Mattel\nL:\nC:\nD:\nM:\nYear:1982\nExtension:4K\n");
        Write(software / "Astro" / "play.txt", "PRINT 1\n");
        ASSERT_TRUE(Painted(40, 30, qRgb(200, 10, 10)).save(QString::fromStdString((software / "Astro" / "cover.jpg").string()), "JPG"));
        ASSERT_TRUE(Painted(64, 48, qRgb(10, 200, 10)).save(QString::fromStdString((software / "Astro" / "splash.bmp").string()), "BMP"));
        // A PNG under the in-game picture's name: the decoder goes by content.
        ASSERT_TRUE(Painted(20, 10, qRgb(10, 10, 200)).save(QString::fromStdString((software / "Astro" / "in_game.bmp").string()), "PNG"));
        Write(software / "Bowl" / "games.txt", "Ten pins\nNine pins\n");
        // There is a play1.txt but no play0.txt, so the first game in the list has no script.
        Write(software / "Bowl" / "play1.txt", "PRINT 2\n");
    }
    void TearDown() override
    {
        delete window;
        fs::remove_all(software.parent_path());
    }

    // Left to each test rather than done in SetUp, so that files can be changed before the window
    // reads them.
    void Open() { window = new ArchiveWindow(software.string()); }
    template <class T>
    T* Find(const char* id) const
    {
        // The ids are Qt object names. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value; a missing widget therefore comes back as null.
        T* w = window->findChild<T*>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
};

}  // namespace

TEST_F(ArchiveUi, JpegPluginIsPresent)
{
    const QString path = QString::fromStdString((software / "Astro" / "cover.jpg").string());
    QImage back(path);
    ASSERT_FALSE(back.isNull()) << "Qt cannot read JPEG: install the image plugins";
    // Only the size is compared, as JPEG does not keep colours exactly.
    EXPECT_EQ(back.size(), QSize(40, 30));
}

TEST_F(ArchiveUi, ListsTitlesAndShowsTheSelectedOne)
{
    Open();
    EXPECT_EQ(g_archiveOpen, 1u);
    EXPECT_EQ(window->windowTitle(), "Pelloran Software Archive");
    QListWidget* titles = Find<QListWidget>("500");
    ASSERT_EQ(titles->count(), 2);
    EXPECT_EQ(titles->item(0)->text(), "Astro");
    bool found = false;
    for (QLabel* l : window->findChildren<QLabel*>())
        found = found || l->text() == "Total number of games found: 2";
    EXPECT_TRUE(found);
    // Nothing is selected yet, so there is nothing to play.
    EXPECT_FALSE(Find<QPushButton>("511")->isEnabled());

    // Changing the row emits the list's signal at once, so the labels can be checked with no event
    // loop running.
    titles->setCurrentRow(0);
    EXPECT_EQ(g_currentTitle, 0);
    EXPECT_EQ(Find<QLabel>("501")->text(), "Cartridge");
    EXPECT_EQ(Find<QLabel>("502")->text(), " Mattel");
    EXPECT_EQ(Find<QLabel>("505")->text(), "1982");
    EXPECT_EQ(Find<QLabel>("506")->text(), "4K");
    // Astro's folder holds five files: info.txt, play.txt and three pictures.
    EXPECT_EQ(Find<QListWidget>("509")->count(), 5);
    EXPECT_EQ(Find<QListWidget>("512")->count(), 0);
    EXPECT_TRUE(Find<QPushButton>("511")->isEnabled());
    EXPECT_EQ(window->Picture(0).size(), QSize(40, 30)) << "cover at its natural size";
    EXPECT_EQ(window->Picture(1).size(), QSize(64, 48));
    EXPECT_EQ(window->Picture(2).size(), QSize(20, 10));
    EXPECT_TRUE(window->Picture(3).isNull()) << "no tape picture";
    EXPECT_EQ(ArchiveWindow::PicturePlace(0), QPoint(423, 246));
    const QImage shot = window->grab().toImage();
    // The middle of the 64 by 48 splash, whose corner is at 660, 23. The position counts on one
    // image pixel per window unit.
    const QColor splash(shot.pixel(660 + 32, 23 + 24));
    EXPECT_GT(splash.green(), 180) << "the splash drawn at its place";
    EXPECT_LT(splash.red(), 40);

    titles->setCurrentRow(1);
    EXPECT_EQ(g_titleHasGames, 1u);
    QListWidget* games = Find<QListWidget>("512");
    ASSERT_EQ(games->count(), 2);
    EXPECT_EQ(games->item(1)->text(), "Nine pins");
    EXPECT_FALSE(Find<QPushButton>("511")->isEnabled()) << "no play0.txt";
}

TEST_F(ArchiveUi, ClosingReleasesTheTitles)
{
    Open();
    window->show();
    window->close();
    // Without this TearDown would delete the window a second time.
    window = nullptr;   // deleted on close
    // No event loop runs here, so the deferred deletion has to be sent by hand before the state it
    // leaves can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(g_archiveOpen, 0u);
    EXPECT_TRUE(g_archiveRoot.titles.empty());
    EXPECT_EQ(g_currentTitle, -1);
}

TEST_F(ArchiveUi, PlayGameTurnsIntoStopWhileTheScriptTypes)
{
    Write(software / "Astro" / "play.txt", "PRINT 111111\nPRINT 222222\n");
    // Sound on and auto load off are checked again after Stop: playing a script must leave the
    // user's options as they were.
    opt_snd_sound = 1;
    opt_auto_load = 0;
    Open();
    Find<QListWidget>("500")->setCurrentRow(0);
    QPushButton* play = Find<QPushButton>("511");
    play->click();
    EXPECT_TRUE(g_archivePlayer.Running());
    EXPECT_EQ(play->text(), "Stop");
    EXPECT_EQ(opt_model_type, 1) << "Extension 4K";
    QCoreApplication::processEvents();   // the window stays responsive while the script types
    // The same button now stops the script. No RunFrame comes between the two clicks, so the
    // machine has had no time to take in the two lines.
    play->click();
    EXPECT_FALSE(g_archivePlayer.Running());
    EXPECT_EQ(play->text(), "Play Game");
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_EQ(opt_auto_load, 0u);
}

namespace {

/// Shows each box as a modal box does: events go on being handled until it is closed.
struct ModalBoxHost : RecordingHost {
    void ShowMessage(const char* title, const char* text) override
    {
        // The box is recorded first, then events are handled for 20 rounds, so that anything which
        // would carry the script on while the box is open gets its chance.
        RecordingHost::ShowMessage(title, text);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_F(ArchiveUi, AnErrorBoxInsideTheScriptDoesNotRunItsNextLines)
{
    // The middle line fails on its extension. "PRINT 2" after it must never be typed, neither
    // while the box is open nor later.
    Write(software / "Astro" / "play.txt", "PRINT 1\n!LOAD game.xyz\nPRINT 2\n");
    // Constructing it is enough for it to receive the boxes, as its messages are read below with
    // no other step between.
    ModalBoxHost modal;
    Open();
    Find<QListWidget>("500")->setCurrentRow(0);
    Find<QPushButton>("511")->click();
    // RunFrame moves the emulated machine on and processEvents the window; the script may need
    // both. The limit ends the test with a failure, not a hang, if the script never stops.
    for (int i = 0; i < 5000 && g_archivePlayer.Running(); ++i) {
        RunFrame();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(g_archivePlayer.Running());
    ASSERT_FALSE(modal.messages.empty());
    EXPECT_EQ(modal.messages.back(), "Pelloran Error|16 - Tape Error: unknown extension");
    EXPECT_FALSE(g_typingActive) << "the line after the error is not typed";
    EXPECT_EQ(Find<QPushButton>("511")->text(), "Play Game");
}

namespace {

// A picture of the emulator's own size with a broad border of one colour round a grey middle.
QImage Bordered(QRgb border)
{
    // The border is 8 pixels wide and reaches every edge, so its bounding box is the whole picture
    // and a cut edge shows as a smaller box. The grey differs from each border colour used by at
    // least 72 in every channel, beyond the tolerance of 50 in Showing.
    QImage img(352, 232, QImage::Format_RGB32);
    img.fill(border);
    for (int y = 8; y < 224; ++y)
        for (int x = 8; x < 344; ++x)
            img.setPixel(x, y, qRgb(128, 128, 128));
    return img;
}

// Where the window's picture shows pixels near `colour`; null when nowhere.
QRect Showing(const QImage& shot, QRgb colour)
{
    // Starts null, and uniting a null rectangle with a pixel gives that pixel; the box then grows
    // to enclose every match. One stray match elsewhere would stretch it, so the colours looked
    // for must be strong and unlike each other.
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) < 50 && std::abs(qGreen(p) - qGreen(colour)) < 50 &&
                std::abs(qBlue(p) - qBlue(colour)) < 50)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

}  // namespace

// Pictures as large as the emulator's screen show whole inside their groups, below the groups'
// titles, each its own aspect kept: the splash, in-game and tape pictures at their natural
// size, the cover scaled into the narrower Cover group.
TEST_F(ArchiveUi, PicturesOfTheEmulatorsSizeShowWholeInTheirGroups)
{
    struct Picture {
        const char* file;
        const char* format;
        QRgb border;
        const char* group;
        bool natural;
    };
    // The four borders differ from each other by 180 or more in some channel, so none is taken for
    // another.
    const Picture pictures[] = {
        {"cover.jpg", "JPG", qRgb(220, 20, 20), "Cover", false},
        {"splash.bmp", "BMP", qRgb(20, 200, 20), "Images", true},
        {"in_game.bmp", "BMP", qRgb(20, 20, 220), "Images", true},
        {"tape.jpg", "JPG", qRgb(220, 20, 220), "Images", true},
    };
    // Replaces the small pictures from SetUp and adds tape.jpg. Quality 100 keeps the JPEG colours
    // within the tolerance.
    for (const Picture& p : pictures)
        ASSERT_TRUE(Bordered(p.border).save(QString::fromStdString((software / "Astro" / p.file).string()), p.format, 100));
    Open();
    window->SelectTitle(0);
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<QRect> shown;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.file);
        const QRect r = Showing(shot, p.border);
        ASSERT_FALSE(r.isNull());
        if (p.natural) {
            EXPECT_EQ(r.size(), QSize(352, 232)) << r.x() << "," << r.y();
        }
        // The tolerance allows for whole-pixel rounding of a scaled cover: 176 by 115 gives 1.530
        // against 1.517.
        EXPECT_NEAR(double(r.width()) / r.height(), 352.0 / 232.0, 0.02) << r.width() << "x" << r.height();
        QGroupBox* group = nullptr;
        for (QGroupBox* g : window->findChildren<QGroupBox*>())
            if (g->title() == p.group)
                group = g;
        // contentsRect is in the group's own coordinates, so it is moved to the window's, in which
        // `r` was measured.
        ASSERT_NE(group, nullptr);
        // Inside the group's frame and below its title.
        const QRect inside = group->contentsRect().translated(group->mapTo(window, QPoint(0, 0)));
        EXPECT_TRUE(inside.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
                                        << inside.x() << "," << inside.y() << " " << inside.width() << "x"
                                        << inside.height();
        // Each picture is compared with those before it, which covers every pair once.
        for (const QRect& other : shown) {
            EXPECT_FALSE(other.intersects(r));
        }
        shown.push_back(r);
    }
}
