// The main window: menus and keys by command id, the picture with its two software
// presenters, the four-part status bar, full screen, drops, and the quit sequence.
#pragma once

#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frontend/ui/presenters.h"

class QAction;
class QMimeData;
class GlPresenter;

// Shell state shared with the tool windows.
extern int32_t g_windowWidth, g_windowHeight;       // outer size for the view scale
extern int32_t g_windowedLeft, g_windowedTop;       // used when leaving full screen
extern int32_t g_screenWidth, g_screenHeight;       // desktop size
extern int32_t g_statusBarHeight;
extern uint8_t g_savedDrawSize;                     // the view scale before full screen
extern uint32_t g_statusBarVisible;
extern uint64_t g_lastStatusTick;
extern uint32_t g_keyboardWindowOpen;
extern uint32_t g_presentVsync;
extern bool g_shutdownBegun;                        // no frame runs once set
extern bool g_quitPosted;

// Fonts for the tool windows, made with the main window: "Arial" 15 bold, "Consolas" 13 and
// "Consolas" 26 bold, each falling back to the system's sans-serif or fixed-pitch font.
extern QFont g_boldFont, g_monoFont, g_largeMonoFont;
/// Makes the three fonts (the main window does so; window tests without it call this).
void MakeSharedFonts();

class DisplayWidget : public QWidget {
public:
    explicit DisplayWidget(QWidget* parent);
    /// The picture to draw and where from: `source` within `image`, at the view scale.
    void SetPicture(const QImage* image, QRect source);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage* m_image = nullptr;
    QRect m_source;
};

class StatusBarWidget : public QWidget {
public:
    explicit StatusBarWidget(QWidget* parent);
    void SetPart(int part, const QString& text);
    QString Part(int part) const { return m_parts[part]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_parts[4];
};

class MainWindow : public QMainWindow {
public:
    MainWindow();
    ~MainWindow() override;

    /// One command of the command table by its id.
    void Command(uint32_t id);
    QAction* Action(uint32_t id) const;

    void ComputeWindowSize();
    void ApplyWindowSize();
    void InitDisplay();
    void ReleaseDisplay();
    void PresentFrame();
    void UpdateStatusBar();
    enum class QuitBy { User, Signal };
    /// The quit sequence. A signal's skips the quit question and shows no box (their texts go to
    /// the standard error stream); the editor still asks about unsaved sources unless a further
    /// signal ends that question.
    void ConfirmQuit(QuitBy by = QuitBy::User);
    void SaveScreenshot();
    /// Asks for the trace log's file and opens it (an open log is reused); true when open.
    bool OpenTraceLogFile();
    int PasteClipboardText();
    void EnableCommand(uint32_t id, bool enabled);
    /// A drop of files or text; returns the effect shown to the source.
    Qt::DropAction HandleDrop(const QMimeData* mime, Qt::DropActions allowed, Qt::KeyboardModifiers mods);

    DisplayWidget* Display() const { return m_display; }
    StatusBarWidget* StatusBar() const { return m_status; }
    QWidget* Client() const { return m_client; }
    /// Which presenter draws: 0 GDI-like, 1 DirectDraw-like, 2 the shader presenter.
    int ActivePresenter() const;
    SoftwarePresenter& Presenter() { return m_presenter; }
    /// The shader presenter while opt_DrawMode 2 draws (null before it was first made).
    GlPresenter* ShaderPresenter() const { return m_gl; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void SetScaleChecks(int scale);
    void ToggleFullScreen();
    void SetScale(int scale);
    void FallBackToGdi(int code, uint8_t category);
    QRect PictureTarget() const;
    bool OwnsForeground() const;
    /// Lets go of every key the PC keyboard holds: their releases would go to whatever took the
    /// keyboard.
    void ReleaseEmulatedKeys();

    DisplayWidget* m_display;
    StatusBarWidget* m_status;
    QWidget* m_client;
    std::map<uint32_t, QAction*> m_actions;
    std::map<quint32, uint32_t> m_heldKeys;   // native scan code -> the key code its press gave
    SoftwarePresenter m_presenter;
    GlPresenter* m_gl = nullptr;
    bool m_menuHold = false;
    bool m_keepWindowedOrigin = false;
    uint32_t m_pausedBeforeMenu = 0;
    std::string m_screenshotPath;
    uint64_t m_lastPresentMs = 0;
};

extern MainWindow* g_mainWindow;
