/*
 * Shows the titles of a software folder in a fixed-size dialog and runs the chosen title's script.
 * The constructor scans the folder into g_archiveRoot, and a list row is the index of its title
 * there; choosing a row goes through SelectTitle to ShowArchiveTitle, which fills the labels,
 * lists and pictures. PlayOrStop starts g_archivePlayer and a timer that calls StepScript until
 * the script has no more steps, and ScriptEnded then puts the button back. The title list, the
 * current title and the player are globals that the destructor resets, so the code serves one
 * window at a time.
 */
#include "media/ui/archive_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "base/options.h"
#include "machine/sound_output.h"
#include "media/archive.h"

ArchiveWindow* g_archiveWindow = nullptr;

namespace {

// The pictures and where each is drawn: at its natural size from its corner, or, larger than
// the room its group leaves it, scaled down to that room keeping its aspect. The Images group
// holds three pictures of the emulator's own 352 x 232 whole.
constexpr const char* kPictureFiles[4] = {"cover.jpg", "splash.bmp", "in_game.bmp", "tape.jpg"};
constexpr int kPictureX[4] = {423, 660, 660, 660};
constexpr int kPictureY[4] = {246, 23, 259, 500};
constexpr int kPictureRoomW[4] = {220, 352, 352, 352};
constexpr int kPictureRoomH[4] = {486, 232, 232, 232};
constexpr int kWindowW = 1028;

// One picture, painted in a widget of its own over its group.
class PictureView : public QWidget {
public:
    using QWidget::QWidget;
    void SetImage(const QImage& image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // With no picture nothing is painted, and the group behind shows through.
        if (m_image.isNull())
            return;
        QPainter p(this);
        const QRect to = ArchiveWindow::FittedPicture(m_image.size(), size());
        p.setRenderHint(QPainter::SmoothPixmapTransform, to.size() != m_image.size());
        p.drawImage(to, m_image);
    }

private:
    QImage m_image;
};

// The statics in the order of info.txt's fields.
struct InfoRow { const char* id; const char* caption; };
// ShowArchiveTitle puts t.info[i] into the label of row i, so the rows must keep the order of that
// array; the ids do not run in sequence.
constexpr InfoRow kInfoRows[kArchiveInfoFields] = {
    {"501", "Media:"}, {"502", "Publisher:"}, {"508", "Licensed From:"}, {"503", "Catalogue No.:"},
    {"504", "Developer:"}, {"507", "Music:"}, {"505", "Year:"}, {"506", "Extension:"},
};

}  // namespace

QPoint ArchiveWindow::PicturePlace(int which) { return QPoint(kPictureX[which], kPictureY[which]); }

// An empty picture gives a null rectangle. A 640 x 480 picture in a room of 352 x 232 is limited
// by its height and becomes 309 x 232; a 100 x 80 one keeps its size.
QRect ArchiveWindow::FittedPicture(QSize picture, QSize room)
{
    if (picture.isEmpty())
        return QRect();
    if (picture.width() <= room.width() && picture.height() <= room.height())
        return QRect(QPoint(0, 0), picture);
    return QRect(QPoint(0, 0), picture.scaled(room, Qt::KeepAspectRatio));
}

ArchiveWindow::ArchiveWindow(const std::string& archiveFolder, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Pelloran Software Archive");
    setObjectName("PELL_ARCHIVE");
    setAttribute(Qt::WA_DeleteOnClose);
    g_archiveWindow = this;
    g_archiveOpen = 1;
    g_titleHasGames = 0;
    g_currentTitle = -1;

    // The groups of the pictures start so far above them that their titles end above the
    // pictures' places; a font with a taller title moves the pictures down.
    auto* cover = new QGroupBox("Cover", this);
    auto* images = new QGroupBox("Images", this);
    // The larger title height of the two groups serves both. With a band of 18 the groups start at
    // 5 and 228 and the pictures keep their places. With 30 the Images group would start at -7, so
    // it starts at 0 and its three pictures all move down by 7.
    const int band = std::max(cover->contentsRect().top(), images->contentsRect().top()) + 1;
    const int imagesTop = std::max(0, kPictureY[1] - band), coverTop = std::max(0, kPictureY[0] - band);
    for (int i = 0; i < 4; ++i) {
        const int top = (i == 0 ? coverTop : imagesTop) + band;
        const int shift = std::max(0, top - kPictureY[i == 0 ? 0 : 1]);
        m_rooms[i] = QRect(kPictureX[i], kPictureY[i] + shift, kPictureRoomW[i], kPictureRoomH[i]);
    }
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. Unshifted, the tape
    // picture ends at 732, which with the margin of 8 gives 740.
    const int groupsBottom = std::max(740, m_rooms[3].bottom() + 1 + 8);
    const int windowH = groupsBottom + 28;

    auto* software = new QGroupBox("Software", this);
    software->setGeometry(8, 4, 200, 500);
    m_titles = new QListWidget(software);
    m_titles->setObjectName("500");
    m_titles->setGeometry(8, 20, 184, 472);

    auto* files = new QGroupBox("Files", this);
    files->setGeometry(8, 510, 200, groupsBottom - 510);
    m_files = new QListWidget(files);
    m_files->setObjectName("509");
    m_files->setGeometry(8, 20, 184, files->height() - 28);

    m_titleBox = new QGroupBox(this);
    m_titleBox->setObjectName("510");
    m_titleBox->setGeometry(216, 4, 430, coverTop - 8);
    // The rows close up when a tall title lowers the box's height: a box of 220 leaves 194 for
    // eight rows, a step of 24.
    const int rowStep = std::min(25, (m_titleBox->height() - 22 - 4) / kArchiveInfoFields);
    for (int i = 0; i < kArchiveInfoFields; ++i) {
        auto* caption = new QLabel(kInfoRows[i].caption, m_titleBox);
        caption->setGeometry(10, 22 + i * rowStep, 110, 20);
        m_info[i] = new QLabel(m_titleBox);
        m_info[i]->setObjectName(kInfoRows[i].id);
        m_info[i]->setGeometry(124, 22 + i * rowStep, 298, 20);
    }

    cover->setGeometry(415, coverTop, 236, groupsBottom - coverTop);
    // The picture views are children of the window, not of the groups, so that m_rooms can be in
    // window coordinates; the groups must therefore lie behind them.
    cover->lower();
    images->setGeometry(652, imagesTop, kWindowW - 8 - 652, groupsBottom - imagesTop);
    images->lower();
    for (int i = 0; i < 4; ++i) {
        m_views[i] = new PictureView(this);
        m_views[i]->setObjectName(QString("picture_%1").arg(i));
        m_views[i]->setGeometry(m_rooms[i]);
        m_views[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    auto* games = new QGroupBox("Games", this);
    games->setGeometry(216, coverTop, 192, 678 - coverTop);
    m_games = new QListWidget(games);
    m_games->setObjectName("512");
    m_games->setGeometry(8, 20, 176, games->height() - 28);
    m_play = new QPushButton("Play Game", this);
    m_play->setObjectName("511");
    m_play->setGeometry(226, 690, 172, 32);
    m_play->setEnabled(false);
    connect(m_play, &QPushButton::clicked, this, &ArchiveWindow::PlayOrStop);

    m_status = new QStatusBar(this);
    m_status->setSizeGripEnabled(false);
    m_status->setGeometry(0, groupsBottom + 6, kWindowW, windowH - groupsBottom - 6);
    auto* ready = new QLabel("Ready");
    ready->setFixedWidth(250);
    m_status->addWidget(ready);
    auto* total = new QLabel;
    total->setFixedWidth(250);
    m_status->addWidget(total);
    setFixedSize(kWindowW, windowH);

    m_scriptTimer = new QTimer(this);
    m_scriptTimer->setInterval(0);   // once per turn of the main loop, that is once per frame
    connect(m_scriptTimer, &QTimer::timeout, this, &ArchiveWindow::StepScript);

    ScanArchiveFolder(archiveFolder, g_archiveRoot);
    // Titles are added in the order of g_archiveRoot.titles, and that order must not change while
    // the window is open, because rows are used as indexes. File names are appended straight to
    // t.folder, which has to end in a separator.
    for (ArchiveTitle& t : g_archiveRoot.titles) {
        ReadArchiveInfo(t.folder + "info.txt", t);
        m_titles->addItem(QString::fromStdString(t.name));
    }
    total->setText(QString::asprintf("Total number of games found: %u", g_archiveRoot.titleCount));
    connect(m_titles, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            SelectTitle(row);
    });
    move(g_archiveLeft, g_archiveTop);
}

ArchiveWindow::~ArchiveWindow()
{
    if (g_archiveWindow == this)
        g_archiveWindow = nullptr;
    // The player was started with an element of g_archiveRoot.titles, so it is stopped before the
    // titles are dropped.
    g_archivePlayer.Stop();
    g_archiveRoot = ArchiveRoot{};
    g_currentTitle = -1;
    g_archiveOpen = 0;
}

void ArchiveWindow::closeEvent(QCloseEvent* event)
{
    // The position is kept for the next window, whose constructor moves there.
    g_archiveLeft = x();
    g_archiveTop = y();
    g_archivePlayer.Stop();
    m_scriptTimer->stop();
    event->accept();
}

void ArchiveWindow::SelectTitle(int index)
{
    if (index < 0 || index >= static_cast<int>(g_archiveRoot.titles.size()))
        return;
    g_currentTitle = index;
    // Setting the row emits currentRowChanged, which calls this method again; that inner call
    // finds the row already equal and goes no deeper.
    if (m_titles->currentRow() != index)
        m_titles->setCurrentRow(index);
    ShowArchiveTitle();
}

// Needs g_currentTitle to be a valid index: SelectTitle checks the range, ScriptEnded checks for
// -1.
void ArchiveWindow::ShowArchiveTitle()
{
    g_titleHasGames = 0;
    const ArchiveTitle& t = g_archiveRoot.titles[g_currentTitle];
    m_titleBox->setTitle(QString::fromStdString(t.name));
    for (int i = 0; i < kArchiveInfoFields; ++i)
        m_info[i]->setText(QString::fromStdString(t.info[i]));
    m_files->clear();
    for (const ArchiveFileEntry& f : t.files)
        m_files->addItem(QString::fromStdString(f.name));
    m_games->clear();
    for (int i = 0; i < 4; ++i) {
        const std::string path = ArchiveFilePath(t.folder, kPictureFiles[i]);
        m_pictures[i] = path.empty() ? QImage() : QImage(QString::fromStdString(path));
        static_cast<PictureView*>(m_views[i])->SetImage(m_pictures[i]);
    }
    std::vector<std::string> games;
    if (ReadGamesList(t.folder + "games.txt", games)) {
        g_titleHasGames = 1;
        for (const std::string& g : games)
            m_games->addItem(QString::fromStdString(g));
    }
    // While a script runs the button means Stop and must stay enabled, even if the title now shown
    // has no script. Otherwise it needs play0.txt for a title with a games list, or play.txt for
    // one without.
    if (!g_archivePlayer.Running())
        m_play->setEnabled(std::filesystem::exists(t.folder + (g_titleHasGames ? "play0.txt" : "play.txt")));
}

void ArchiveWindow::PlayOrStop()
{
    if (g_archivePlayer.Running()) {
        g_archivePlayer.Stop();
        ScriptEnded();
        return;
    }
    if (g_currentTitle < 0)
        return;
    // The game row is -1 when no game is selected. The player may not be running after Start, so
    // the button and timer change only once Running() confirms it.
    g_archivePlayer.Start(g_archiveRoot.titles[g_currentTitle], g_titleHasGames != 0, m_games->currentRow());
    if (g_archivePlayer.Running()) {
        m_play->setText("Stop");
        m_scriptTimer->start();
    }
}

void ArchiveWindow::StepScript()
{
    // A line's error box runs its own event loop; the timer must not step the script again
    // from inside it.
    m_scriptTimer->stop();
    if (g_archivePlayer.Step())
        m_scriptTimer->start();
    else
        ScriptEnded();
}

// Reached both from Stop and from the script's own end. The title is shown again because another
// may have been selected during the run, when the button's enabled state was left alone.
void ArchiveWindow::ScriptEnded()
{
    m_scriptTimer->stop();
    m_play->setText("Play Game");
    if (g_currentTitle >= 0)
        ShowArchiveTitle();
}
