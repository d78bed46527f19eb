// "Pelloran Software Archive": the titles of the software folder, each title's facts, files,
// pictures and games, and Play Game, which restarts the machine and runs the title's script.
#pragma once

#include <QDialog>
#include <QImage>
#include <string>
#include <vector>

class QLabel;
class QGroupBox;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTimer;

class ArchiveWindow : public QDialog {
public:
    explicit ArchiveWindow(const std::string& archiveFolder, QWidget* parent = nullptr);
    ~ArchiveWindow() override;

    /// Makes title `index` (its row in the list) current and shows it.
    void SelectTitle(int index);
    /// Play Game, or Stop while a script runs.
    void PlayOrStop();
    /// The four pictures as decoded: cover, splash, in-game, tape (null when missing).
    const QImage& Picture(int which) const { return m_pictures[which]; }
    static QPoint PicturePlace(int which);
    /// The room picture `which` has inside its group, in the window's coordinates: from its
    /// place, or just below its group's title where a tall title reaches the place.
    QRect PictureRoom(int which) const { return m_rooms[which]; }
    /// Where a picture of size `picture` is drawn in a room of size `room`, from its corner: at
    /// its natural size when it fits, else scaled down to fit keeping its aspect.
    static QRect FittedPicture(QSize picture, QSize room);

protected:
    void closeEvent(class QCloseEvent* event) override;

private:
    void ShowArchiveTitle();
    void StepScript();
    void ScriptEnded();

    QListWidget* m_titles;
    QListWidget* m_files;
    QListWidget* m_games;
    QGroupBox* m_titleBox;
    QLabel* m_info[8];
    QPushButton* m_play;
    QStatusBar* m_status;
    QTimer* m_scriptTimer;
    QImage m_pictures[4];
    QWidget* m_views[4];
    QRect m_rooms[4];
};

extern ArchiveWindow* g_archiveWindow;
