/*
 * Runs the emulator's main window: the picture, the status bar, the menus, keyboard input, file
 * drops and the way out of the program. Menu items and shortcuts are built from g_commandTable and
 * all end in Command, which starts dialogs, tool windows and machine actions. Whatever changes
 * opt_DrawSize or opt_DrawMode has to call InitDisplay afterwards, which releases the old
 * presenter and sets up either the software one (m_presenter, painted by DisplayWidget) or the
 * shader one (m_gl). PresentFrame then shows each frame through the one in use. Work that must
 * hold the machine brackets itself with SoundPause and SoundResume, some of it with g_paused too,
 * and ConfirmQuit takes everything down in a fixed order.
 */
#include "debugger/debugger_state.h"
#include "debugger/ui/breakpoints_window.h"
#include "debugger/ui/debugger_dialog.h"
#include "debugger/ui/view_registers_dialog.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/questions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "assembler/editor/editor_recovery.h"
#include "assembler/editor/editor_window.h"
#include "base/commands.h"
#include "base/dialog_folder.h"
#include "base/host.h"
#include "base/message_table.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/trace_log.h"
#include "debugger/ui/basic_debugger_window.h"
#include "debugger/ui/calculator_window.h"
#include "debugger/ui/memory_editor_window.h"
#include "debugger/ui/view_cartridge_dialog.h"
#include "debugger/ui/view_disassembly_window.h"
#include "frontend/display/screenshot.h"
#include "frontend/machine_commands.h"
#include "frontend/settings_file.h"
#include "frontend/status_bar.h"
#include "frontend/ui/boxes.h"
#include "frontend/ui/display/gl_presenter.h"
#include "frontend/ui/options_dialog.h"
#include "frontend/ui/pictures.h"
#include "frontend/ui/program.h"
#include "frontend/ui/screen_keyboard_window.h"
#include "frontend/ui/vk_map.h"
#include "frontend/ui/window_placement.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/printer.h"
#include "machine/scheduler.h"
#include "machine/sound_output.h"
#include "machine/ui/printer_window.h"
#include "machine/usb.h"
#include "machine/video.h"
#include "media/archive.h"
#include "media/load_file.h"
#include "media/ui/archive_window.h"
#include "media/ui/load_binary_dialog.h"
#include "media/ui/load_file_dialog.h"
#include "media/ui/save_binary_dialog.h"
#include "media/ui/save_snapshot.h"
#include "media/ui/wav_browser.h"

int32_t g_windowWidth = 0, g_windowHeight = 0;
int32_t g_windowedLeft = 0, g_windowedTop = 0;
int32_t g_screenWidth = 1024, g_screenHeight = 768;
int32_t g_statusBarHeight = 0;
// The windowed scale to return to from full screen. ToggleFullScreen stores it before opt_DrawSize
// becomes 5, and ConfirmQuit puts it back so that the settings are written with a windowed scale.
uint8_t g_savedDrawSize = 1;
uint32_t g_statusBarVisible = 0;
uint64_t g_lastStatusTick = 0;
uint32_t g_keyboardWindowOpen = 0;
uint32_t g_presentVsync = 0;
// Set once quitting can no longer be cancelled, while g_quitPosted is set only at the very end of
// ConfirmQuit, after the machine and the display are gone.
bool g_shutdownBegun = false;
bool g_quitPosted = false;
// A hook that is set answers in place of its Qt box or file dialog; an unset one leaves the real
// dialog to be shown.
UiQuestions g_uiQuestions;
MainWindow* g_mainWindow = nullptr;
QFont g_boldFont, g_monoFont, g_largeMonoFont;

namespace {

// Asks for a family and falls back to the system's own fixed or general one when it is not
// installed. Size and weight are kept, so layouts measured in pixels stay close to what they were.
QFont MakeFont(const char* family, int pixels, bool bold, bool fixedPitch)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setFixedPitch(fixedPitch);
    f.setStyleHint(fixedPitch ? QFont::Monospace : QFont::SansSerif);
    // QFontInfo names the font really matched, not the one requested, which is how a missing
    // family shows.
    if (QFontInfo(f).family().compare(family, Qt::CaseInsensitive) != 0)
        f.setFamily(QFontDatabase::systemFont(fixedPitch ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont).family());
    return f;
}

constexpr int kFrameW = static_cast<int>(kFrameWidth), kFrameH = static_cast<int>(kFrameHeight);
const QColor kButtonFace(0xF0, 0xF0, 0xF0);

// A steady clock, so the intervals measured with it (15 ms between turbo presents, 1000 ms between
// status updates) do not jump when the wall clock is set.
uint64_t TickMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Scales 1 to 4 are windowed and 5 means full screen. This reads the option, not the window's
// state, so the answer changes the moment opt_DrawSize is assigned; code that does so must mind
// which side of the assignment it asks on.
bool FullScreen() { return opt_DrawSize == 5; }

}  // namespace

// ---- Picture and status bar -----------------------------------------------------------------

DisplayWidget::DisplayWidget(QWidget* parent) : QWidget(parent)
{
    // Qt then does not clear the widget before painting, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName("display");
}

// Keeps only the pointer. The image must stay alive until another call replaces it, which is why
// ReleaseDisplay passes null before it releases the presenter.
void DisplayWidget::SetPicture(const QImage* image, QRect source)
{
    m_image = image;
    m_source = source;
}

void DisplayWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool full = FullScreen();
    p.fillRect(rect(), full ? Qt::black : kButtonFace);
    if (!m_image || m_image->isNull())
        return;
    const int s = full ? 1 : opt_DrawSize;
    // The 5 pixel border on each side is the 10 that ComputeWindowSize adds to the widget's size;
    // PictureTarget returns the same rectangle, so the three must change together.
    const QRect target = full ? rect() : QRect(5, 5, kFrameW * s, kFrameH * s);
    // Without smoothing, enlarged pixels keep hard edges.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, *m_image, m_source);
}

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("statusbar");
    // The parts have fixed edges: the font is made small enough for their longest texts.
    QFont f = font();
    // Tries sizes downwards from the current one and stops at the first where both texts fit, or
    // at 9 pixels if none does. The 6 subtracted is what paintEvent takes from a part: a 2 pixel
    // gap to the next one and a 2 pixel inset at either side.
    for (int px = QFontInfo(f).pixelSize(); px > 8; --px) {
        f.setPixelSize(px);
        const QFontMetrics m(f);
        if (m.horizontalAdvance(" Aquarius II 64K RAM") <= kStatusPartEdges[0] - 6 &&
            m.horizontalAdvance(" Frames Per Second: 100  ") <= kStatusPartEdges[1] - kStatusPartEdges[0] - 6)
            break;
    }
    setFont(f);
    // Comes after setFont because the height follows the font chosen above; ComputeWindowSize
    // reads it back through height().
    setFixedHeight(fontMetrics().height() + 8);
}

void StatusBarWidget::SetPart(int part, const QString& text)
{
    // UpdateStatusBar sets the parts again every second, mostly with the same text; an unchanged
    // one costs no repaint.
    if (m_parts[part] == text)
        return;
    m_parts[part] = text;
    update();
}

void StatusBarWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kButtonFace);
    int left = 0;
    for (int i = 0; i < 4; ++i) {
        const QRect part(left, 1, kStatusPartEdges[i] - left - 2, height() - 2);
        p.setPen(QColor(0xA0, 0xA0, 0xA0));
        p.drawRect(part.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        // A text too long for its part is cut at the inset instead of running into the next part.
        p.setClipRect(part.adjusted(2, 0, -2, 0));
        p.drawText(part.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, m_parts[i]);
        p.setClipping(false);
        left = kStatusPartEdges[i];
    }
    // The tape light is drawn over the parts at a fixed place. UpdateStatusBar repaints exactly
    // this 15 x 15 square, so the two rectangles must agree. The outline is given as 14 because a
    // one pixel pen makes drawRect cover one pixel more each way.
    if (g_tapePlaying) {
        p.fillRect(QRect(685, 5, 15, 15), QColor::fromRgb(g_tapeLedColour & 0xFFFFFF));
        p.setPen(Qt::black);
        p.drawRect(QRect(685, 5, 14, 14));
    }
}

// ---- Main window ----------------------------------------------------------------------------

void MakeSharedFonts()
{
    g_boldFont = MakeFont("Arial", 15, true, false);
    g_monoFont = MakeFont("Consolas", 13, false, true);
    g_largeMonoFont = MakeFont("Consolas", 26, true, true);
}

MainWindow::MainWindow()
{
    g_mainWindow = this;
    MakeSharedFonts();
    setWindowTitle(WindowTitle());
    setWindowIcon(QIcon(PaintProgramIcon(32)));
    setAcceptDrops(true);
    m_client = new QWidget(this);
    m_client->setObjectName("client");
    auto* layout = new QVBoxLayout(m_client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_display = new DisplayWidget(m_client);
    m_status = new StatusBarWidget(m_client);
    layout->addWidget(m_display);
    layout->addWidget(m_status);
    setCentralWidget(m_client);
    BuildMenus();
    m_status->SetPart(0, " ");
    m_status->SetPart(1, " Frames Per Second: ");
    m_status->SetPart(2, " Speed: ");
    m_status->SetPart(3, " ");
    g_statusBarVisible = 1;
    m_display->setFocus();
}

MainWindow::~MainWindow()
{
    // Only clears the pointer if it still names this window, so a window made later keeps its
    // registration.
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
}

// Makes one QAction for each table entry, filed in m_actions under its id. An entry without a menu
// still gets its action and so its shortcut. A menu name in the table must be one of the five
// below, because the lookup in menus would yield a null pointer for another.
void MainWindow::BuildMenus()
{
    std::map<std::string, QMenu*> menus;
    for (const char* name : {"File", "View", "Debug", "Tools", "Help"}) {
        QMenu* menu = menuBar()->addMenu(name);
        menus[name] = menu;
        // A menu halts the machine while it is open, as a modal loop would.
        connect(menu, &QMenu::aboutToShow, this, [this] {
            // A second show before the hide must not record the pause set here as the user's own,
            // or the machine would stay halted after the menu closes.
            if (m_menuHold)
                return;
            m_menuHold = true;
            // While the menu is open it receives the key releases, so keys held at this moment
            // would otherwise stay down in the machine.
            ReleaseEmulatedKeys();
            m_pausedBeforeMenu = g_paused;
            g_paused = 1;
            SoundPause();
        });
        connect(menu, &QMenu::aboutToHide, this, [this] {
            if (!m_menuHold)
                return;
            m_menuHold = false;
            // Puts back the earlier value instead of 0, so a machine that was paused before the
            // menu opened stays paused.
            g_paused = m_pausedBeforeMenu;
            SoundResume();
        });
    }
    for (int i = 0; i < g_commandCount; ++i) {
        const CommandEntry& c = g_commandTable[i];
        auto* action = new QAction(c.text ? c.text : "", this);
        action->setData(c.id);
        action->setObjectName(QString::number(c.id));
        if (c.key) {
            action->setShortcut(QKeySequence(c.key));
            // The shortcut also acts while another window of the program is active, so a command
            // cannot assume that the main window has the focus.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        action->setCheckable(c.checkable);
        connect(action, &QAction::triggered, this, [this, id = c.id] { Command(id); });
        if (c.menu)
            menus[c.menu]->addAction(action);
        addAction(action);   // keys act in full screen too, with the menu removed
        m_actions[c.id] = action;
    }
    // Greyed until a cartridge loader enables it.
    m_actions[CMD_VIEW_CARTRIDGE]->setEnabled(false);
}

QAction* MainWindow::Action(uint32_t id) const
{
    // Uses find, since indexing the map with an unknown id would add an empty entry to it.
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void MainWindow::EnableCommand(uint32_t id, bool enabled)
{
    if (QAction* a = Action(id))
        a->setEnabled(enabled);
}

// Clicking a checkable action toggles its mark by itself, so choosing the scale already in use
// would clear it; SetScale calls this to set it again. setChecked does not emit triggered, so no
// command is started from here. A scale of 5 clears all four marks.
void MainWindow::SetScaleChecks(int scale)
{
    const uint32_t ids[4] = {CMD_VIEW_100, CMD_VIEW_200, CMD_VIEW_300, CMD_VIEW_400};
    for (int i = 0; i < 4; ++i)
        m_actions[ids[i]]->setChecked(scale == i + 1);
}

// ---- Sizing and presenting ----------------------------------------------------------------

void MainWindow::ComputeWindowSize()
{
    // Before the window is first shown its children count as not visible either, so the bar's
    // height is included then. It is 0 only when the window is up and the bar has been hidden.
    g_statusBarHeight = m_status->isVisible() || !isVisible() ? m_status->height() : 0;
    // An option outside 1 to 5 is treated as scale 1 here without being changed. For 5 nothing is
    // computed, and the last windowed size stays in g_windowWidth and g_windowHeight.
    int s = opt_DrawSize;
    if (s < 1 || s > 5)
        s = 1;
    if (s <= 4) {
        m_display->setFixedSize(kFrameW * s + 10, kFrameH * s + 10);
        // The window is pinned to its size hint. The inner layout is activated before the outer
        // one so that adjustSize works from the new display size, and only then do width() and
        // height() give the result.
        layout()->setSizeConstraint(QLayout::SetFixedSize);
        m_client->layout()->activate();
        layout()->activate();
        adjustSize();
        g_windowWidth = width();
        g_windowHeight = height();
        SetScaleChecks(s);
    }
}

void MainWindow::ApplyWindowSize()
{
    if (FullScreen())
        return;
    // x() and y() include the window frame, as move() expects, so storing and moving back leaves
    // the window in place. Before the first show, and on the way out of full screen, the window's
    // position says nothing useful and the remembered origin is used as it is.
    if (isVisible() && !m_keepWindowedOrigin) {
        g_windowedLeft = x();
        g_windowedTop = y();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        g_screenWidth = screen->geometry().width();
        g_screenHeight = screen->geometry().height();
    }
    move(g_windowedLeft, g_windowedTop);
    resize(g_windowWidth, g_windowHeight);
    // A larger scale may reach past the screen's edge.
    if (isVisible())
        MoveOntoScreen(this);
}

// Switches to draw mode 0 and sets the display up again before showing the box, so a new presenter
// is in place while the user reads it. InitDisplay calls this from within itself and must return
// right after, since the nested call has already done the work.
void MainWindow::FallBackToGdi(int code, uint8_t category)
{
    opt_DrawMode = 0;
    InitDisplay();
    ShowErrorBox(category, code);
}

// The order matters: the widget's bare pointer is dropped before the presenter that owns the image
// is released. The shader presenter is only hidden, not deleted, because this may run from its own
// onFailure and because the next InitDisplay uses it again; being hidden is what marks it as out
// of use.
void MainWindow::ReleaseDisplay()
{
    m_display->SetPicture(nullptr, QRect());
    m_presenter.Release();
    if (m_gl) {
        m_gl->Release();
        m_gl->hide();
    }
}

// Rebuilds the display from opt_DrawSize and opt_DrawMode alone, so it can be called at any time
// after either changed. A presenter that cannot be set up ends in FallBackToGdi.
void MainWindow::InitDisplay()
{
    ReleaseDisplay();
    const bool full = FullScreen();
    if (full) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            g_screenWidth = screen->geometry().width();
            g_screenHeight = screen->geometry().height();
        }
        // A windowed scale fixes the size of both the window and the display widget; these limits
        // have to go before showFullScreen, or the window could not grow.
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        m_display->setMinimumSize(0, 0);
        m_display->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setMinimumSize(0, 0);   // the fixed size of the windowed scales
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        showFullScreen();
        // Also without a window manager to honour the state: at (0, 0) with the desktop's size.
        if (geometry().size() != QSize(g_screenWidth, g_screenHeight) && windowHandle())
            windowHandle()->setGeometry(0, 0, g_screenWidth, g_screenHeight);
    } else {
        ComputeWindowSize();
    }
    const int s = opt_DrawSize;
    if (opt_DrawMode == 2) {
        // The shader presenter: its own frame storage at the output's stride, the picture at
        // (5, 5) at the scale or over the whole screen.
        g_outputWidth = full ? g_screenWidth : kFrameW * s;
        g_outputHeight = full ? g_screenHeight : kFrameH * s;
        if (!m_gl && !GlPresenter::ContextAvailable()) {
            std::fputs("D3D9: Unable to initialize d3d context\n", stderr);
            FallBackToGdi(0x33, 2);
            return;
        }
        if (!m_gl) {
            m_gl = new GlPresenter(m_display);
            m_gl->onFailure = [this] {
                opt_DrawMode = 0;   // as a failed DirectDraw does: the software presenter from now on
                InitDisplay();
            };
        }
        D3DViewSettings view;
        view.viewMode = static_cast<uint8_t>(full ? 5 : s);
        view.fullScreen = full ? 1 : 0;
        view.shaderPreset = opt_shader;
        // The chain is built for the presenter's size and the frame storage for g_outputWidth, so
        // both are set before Init. The widget is shown last, and PresentFrame leaves it alone
        // until it is visible.
        m_gl->setGeometry(full ? QRect(0, 0, g_screenWidth, g_screenHeight) : QRect(5, 5, kFrameW * s, kFrameH * s));
        m_gl->Init(view);
        m_gl->show();
        if (!full)
            ApplyWindowSize();
        return;
    }
    const int code = m_presenter.Init(opt_DrawMode, s, full, full ? g_screenWidth : 357 * s,
                                      full ? g_screenHeight : 237 * s);
    // Any code but 0 is a failure and is passed on as the number of the error to show.
    if (code != 0) {
        FallBackToGdi(code, 2);
        return;
    }
    m_display->SetPicture(m_presenter.Image(), m_presenter.Source());
    if (!full)
        ApplyWindowSize();
}

// The shader presenter counts only while it is visible and has not failed. Otherwise the software
// presenter's mode is returned, which is negative when none is set up.
int MainWindow::ActivePresenter() const
{
    if (opt_DrawMode == 2 && m_gl && m_gl->isVisible() && !m_gl->Failed())
        return 2;
    return m_presenter.Mode();
}

void MainWindow::PresentFrame()
{
    const bool shader = opt_DrawMode == 2 && m_gl && m_gl->isVisible();
    if (m_presenter.Mode() < 0 && !shader)
        return;
    // Unpaced, the picture is shown at most at the desktop's rate; the frames still run.
    if (g_turboMode) {
        const uint64_t now = TickMs();
        // Example: after a present at 1000 ms, a frame at 1014 is skipped and one at 1015 is
        // shown, which gives at most about 66 pictures a second.
        if (now - m_lastPresentMs < 15)
            return;
        m_lastPresentMs = now;
    }
    if (shader) {
        // Only hands the frame over; the presenter draws into its own native window, so m_display
        // needs no repaint.
        m_gl->Present();
        return;
    }
    if (!m_presenter.Present()) {
        if (m_presenter.Mode() == 1)
            FallBackToGdi(0x29, 0);   // reported once: the fall-back ends the failing path
        return;
    }
    // repaint() draws before it returns, where update() would wait for the event loop and could
    // merge several frames into one.
    m_display->repaint();
}

QRect MainWindow::PictureTarget() const
{
    if (FullScreen())
        return m_display->rect();
    return QRect(5, 5, kFrameW * opt_DrawSize, kFrameH * opt_DrawSize);
}

// Meant to be called often: the tape light is refreshed on every call, the texts at most once a
// second.
void MainWindow::UpdateStatusBar()
{
    if (g_tapePlaying)
        m_status->update(QRect(685, 5, 15, 15));
    const uint64_t now = TickMs();
    if (now - g_lastStatusTick < 1000)
        return;
    if (g_statusBarVisible) {
        m_status->SetPart(0, QString::fromStdString(StatusModelText()));
        m_status->SetPart(1, QString::fromStdString(StatusFramesText(g_framesThisSecond)));
        m_status->SetPart(2, QString::fromStdString(StatusSpeedText(g_framesThisSecond)));
        // Part 3 lies outside the window at scale 1 and is left as it was there.
        if (opt_DrawSize > 1) {
            const std::string text = LoadStatusText();
            m_status->SetPart(3, text.empty() ? QString(" ") : QString::fromStdString(text));
        }
    }
    // Reset even while the bar is hidden, so that the first figure after it returns covers one
    // interval and not all the frames run meanwhile.
    g_framesThisSecond = 0;
    g_lastStatusTick = now;
}

// ---- Commands -------------------------------------------------------------------------------

void MainWindow::SetScale(int scale)
{
    SoundPause();
    opt_DrawSize = static_cast<uint8_t>(scale);
    SetScaleChecks(scale);
    InitDisplay();
    SoundResume();
}

// FullScreen() changes its answer when opt_DrawSize is assigned in either branch, so the tests
// after the branches ask about the new state. Going in, the window's position is read before
// InitDisplay makes it cover the screen.
void MainWindow::ToggleFullScreen()
{
    g_paused = 1;
    SoundPause();
    if (!FullScreen()) {
        menuBar()->hide();
        g_savedDrawSize = opt_DrawSize;
        g_statusBarVisible = 0;
        m_status->hide();
        opt_DrawSize = 5;
        g_windowedLeft = x();
        g_windowedTop = y();
        setCursor(Qt::BlankCursor);
        m_actions[CMD_FULL_SCREEN]->setChecked(true);
    } else {
        opt_DrawSize = g_savedDrawSize;
        menuBar()->show();
        SetScaleChecks(opt_DrawSize);
        m_actions[CMD_FULL_SCREEN]->setChecked(false);
        g_statusBarVisible = 1;
        m_status->show();
        showNormal();
        unsetCursor();
    }
    // Leaving, the window goes back to the remembered origin, not where full screen put it.
    m_keepWindowedOrigin = !FullScreen();
    InitDisplay();
    m_keepWindowedOrigin = false;
    if (!FullScreen())
        move(g_windowedLeft, g_windowedTop);
    g_paused = 0;
    SoundResume();
}

// The one entry for menu items and shortcuts. Windows that stay open beside the machine are
// guarded by their open flag where they are created here, so asking again does not make a second
// one.
void MainWindow::Command(uint32_t id)
{
    switch (id) {
    case CMD_LOAD_FILE:
        SoundPause();
        ShowLoadFileDialog();
        SoundResume();
        g_basicBreakLatched = 0;
        break;
    case CMD_REMOVE_CARTRIDGE:
        RemoveCartridge();
        PresentFrame();
        break;
    case CMD_SAVE_SNAPSHOT:
        SoundPause();
        SaveSnapshot(this);
        SoundResume();
        break;
    case CMD_LOAD_BINARY:
        SoundPause();
        ShowLoadBinaryDialog(this);
        SoundResume();
        break;
    case CMD_SAVE_BINARY:
        SoundPause();
        ShowSaveBinaryDialog(this);
        SoundResume();
        break;
    case CMD_OPTIONS:
        g_paused = 1;
        SoundPause();
        ShowOptionsDialog(this);
        SoundResume();
        g_paused = 0;
        break;
    case CMD_ABOUT: {
        SoundPause();
        AboutDialog about(windowTitle(), this);
        PresentFrame();
        about.exec();
        SoundResume();
        break;
    }
    case CMD_QUIT:
        ConfirmQuit();
        break;
    case CMD_SAVE_SCREENSHOT:
        SoundPause();
        SaveScreenshot();
        SoundResume();
        break;
    case CMD_TURBO:
        ToggleTurbo();
        break;
    case CMD_PAUSE:
        TogglePause();
        break;
    case CMD_SOFT_RESET:
        SoftReset();
        break;
    case CMD_HARD_RESET:
        HardReset();
        break;
    case CMD_PC_LOGGING:
        // The mark follows the state returned and not the click, as the file dialog behind the
        // callback may be cancelled.
        m_actions[CMD_PC_LOGGING]->setChecked(TogglePcLogging([this] { return OpenTraceLogFile(); }));
        break;
    case CMD_PC_LOG_ONE_FRAME:
        PcLogOneFrame([this] { return OpenTraceLogFile(); });
        break;
    case CMD_IO_LOG:
        ToggleIoLogging([this] { return OpenTraceLogFile(); });
        break;
    case CMD_VIEW_100: SetScale(1); break;
    case CMD_VIEW_200: SetScale(2); break;
    case CMD_VIEW_300: SetScale(3); break;
    case CMD_VIEW_400: SetScale(4); break;
    case CMD_FULL_SCREEN: ToggleFullScreen(); break;
    case CMD_LOAD_DEFAULTS:
        // Has to come before SetDefaultConfig, which overwrites the option FullScreen() reads. The
        // display itself is not rebuilt here because that call does it.
        if (FullScreen()) {   // the factory scale is a window
            menuBar()->show();
            m_status->show();
            g_statusBarVisible = 1;
            showNormal();
            unsetCursor();
        }
    {
        // With sound on the buffer's slots pace the machine at the speed they were made for.
        const float speed = opt_emulation_speed;
        // The sound options are copied before the defaults replace them and compared afterwards,
        // so the buffers are made anew only if something they depend on changed. If the speed was
        // 2.0 and the default is 1.0, they are rebuilt even with all four sound options equal.
        const uint32_t sound[] = {opt_snd_sound, opt_snd_freq, opt_snd_soundbits, opt_snd_output};
        SetDefaultConfig();   // restarts the display too
        const uint32_t factory[] = {opt_snd_sound, opt_snd_freq, opt_snd_soundbits, opt_snd_output};
        if (opt_emulation_speed != speed || !std::equal(std::begin(sound), std::end(sound), factory))
            CreateSoundBuffers();
    }
        SetScaleChecks(1);
        m_actions[CMD_FULL_SCREEN]->setChecked(false);
        break;
    case CMD_SHOW_KEYBOARD:
        if (!g_keyboardWindowOpen)
            (new KeyboardPictureWindow(this))->show();
        break;
    case CMD_VSYNC:
        g_presentVsync = g_presentVsync ? 0 : 1;
        m_actions[CMD_VSYNC]->setChecked(g_presentVsync != 0);
        break;
    case CMD_PRINTER:
        if (!g_printerWindowOpen) {
            SoundPause();
            (new PrinterWindow(this))->show();
            SoundResume();
        }
        break;
    case CMD_PASTE:
        PasteClipboardText();
        break;
    case CMD_ARCHIVE: {
        g_paused = 1;
        const QFileInfo folder(QString::fromStdString(g_programFolder + "/software/"));
        if (!(folder.exists() && folder.isDir()))
            ShowErrorBox(0, 0x46);
        else if (!g_archiveOpen)
            (new ArchiveWindow(g_programFolder + "/software/", this))->show();
        g_paused = 0;
        break;
    }
    case CMD_WAV_BROWSER:
        if (!g_wavBrowserOpen)
            (new WavBrowserWindow(this))->show();
        break;
    case CMD_SCREEN_KEYBOARD:
        // This window gets no parent, so it does not go with the main window; ConfirmQuit deletes
        // it through g_screenKeyboardWindow.
        if (!g_screenKeyboardActive)
            (new ScreenKeyboardWindow(nullptr))->show();
        break;
    case CMD_RELOAD:
        ReloadLastFile();
        break;
    case CMD_BASIC_STEP:
        BasicStep();
        break;
    case CMD_BASIC_CONTINUE:
        BasicContinue();
        break;
    case CMD_CALCULATOR:
        OpenCalculatorWindow(nullptr);
        break;
    case CMD_BASIC_DEBUGGER:
        OpenBasicDebuggerWindow(nullptr);
        break;
    case CMD_VIEW_MEMORY:
        OpenMemoryEditorWindow(nullptr);
        break;
    case CMD_VIEW_CARTRIDGE:
        SoundPause();
        RunViewCartridge(this);
        SoundResume();
        break;
    case CMD_VIEW_DISASSEMBLY:
        OpenViewDisassemblyWindow(nullptr);
        break;
    case CMD_ASSEMBLER:
        OpenEditorWindow(this);
        break;
    case CMD_DEBUGGER:
        if (!FullScreen() && !g_debuggerWindowOpen) {
            SoundPause();
            RunDebuggerWindow();
            SoundResume();
        }
        break;
    case CMD_VIEW_REGISTERS:
        if (!g_viewRegistersOpen) {
            SoundPause();
            RunViewRegistersWindow();
            SoundResume();
            PresentFrame();
        }
        break;
    case CMD_BREAKPOINTS:
        OpenBreakpointsWindow(nullptr);
        break;
    default:
        // Windows of the tools not built yet, Alt+Z and unknown ids do nothing.
        break;
    }
}

// ---- Quit -----------------------------------------------------------------------------------

void MainWindow::ConfirmQuit(QuitBy by)
{
    if (g_shutdownBegun)
        return;
    const uint32_t pausedBefore = g_paused;
    g_paused = 1;
    SoundPause();
    if (opt_exit_msg && by == QuitBy::User) {
        bool yes;
        if (g_uiQuestions.askQuit) {
            yes = g_uiQuestions.askQuit();
        } else {
            yes = QMessageBox::question(this, "Exit", "Are you sure you want to quit Pelloran?",
                                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        }
        if (!yes) {
            SoundResume();
            g_paused = pausedBefore;
            return;
        }
    }
    // The editor's unsaved sources: Cancel there keeps the program running. A signal's quit asks
    // as a close does, but one more signal (or one that came along with the first) ends the
    // question and the sources stay unsaved.
    const auto forced = [by] { return by == QuitBy::Signal && QuitForcedBySignal(); };
    // forced() is asked twice on purpose: first so that a quit already forced shows no question,
    // then because a further signal may arrive while the question is open. In that case the close
    // reports false, but forced() is now true and the quit goes on. For a user's quit it is false
    // both times, so Cancel holds.
    if (!forced() && !CloseEditorWindowForQuit() && !forced()) {
        SoundResume();
        g_paused = pausedBefore;
        return;
    }
    // Ended over the editor's question: what its unsaved tabs hold is kept in recovery files
    // before they go, their own files untouched.
    for (const std::string& line : KeepUnsavedEditorTabs(g_configFolder))
        std::fprintf(stderr, "Pelloran: %s\n", line.c_str());
    DiscardEditorWindowForQuit();
    // From here closeEvent has no further effect, and changeEvent no longer marks the program
    // inactive when the window loses its activation.
    g_shutdownBegun = true;

    // The user's own settings, not the states the program put them in for a while.
    // Positions are the frame's, in logical pixels, as move() takes them back; in full screen
    // the windowed origin is remembered.
    const QRect normal = (isFullScreen() || isMinimized()) ? normalGeometry() : frameGeometry();
    g_mainWindowLeft = FullScreen() ? g_windowedLeft : normal.x();
    g_mainWindowTop = FullScreen() ? g_windowedTop : normal.y();
    g_mainWindowWidth = normal.width();
    g_mainWindowHeight = normal.height();
    // Must follow the position lines above, since the assignment makes FullScreen() false and they
    // would then take the full-screen geometry.
    if (FullScreen())
        opt_DrawSize = g_savedDrawSize;
    // Comes before WriteConfigFile so that the restored values are the ones written. A failed
    // write is reported but does not stop the quit.
    RestoreUserSettingsForQuit();
    std::string why;
    if (WriteConfigFile(&why) != 0) {
        std::string text = "The settings file could not be written:\n" + ConfigFilePath();
        if (!why.empty())
            text += "\n(" + why + ")";
        if (by == QuitBy::Signal) {   // nobody may be there to click a box
            std::replace(text.begin(), text.end(), '\n', ' ');
            std::fprintf(stderr, "Pelloran: %s\n", text.c_str());
        } else {
            Host().ShowMessage("Pelloran Error", text.c_str());
        }
    }
    // The tool windows are deleted while the machine still exists; ShutDownMachine comes after
    // them.
    if (g_screenKeyboardWindow)
        delete g_screenKeyboardWindow;
    if (g_printerWindow)
        delete g_printerWindow;
    ShutDownMachine();
    ReleaseDisplay();
    hide();
    g_quitPosted = true;
}

// Qt must not close the window by itself: the quit may be refused. If it is accepted, ConfirmQuit
// hides the window and sets g_quitPosted.
void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    ConfirmQuit();
}

// ---- Keys, focus, drops ---------------------------------------------------------------------

bool MainWindow::OwnsForeground() const { return isActiveWindow() || QApplication::activeWindow() == nullptr; }

// Also forgets the scan codes, so that a release arriving later is not matched to a key that has
// already been let go.
void MainWindow::ReleaseEmulatedKeys()
{
    ReleasePcKeys();
    m_heldKeys.clear();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // The Aquarius takes a held key once; a repeat may also carry another symbol (Shift went
    // down meanwhile), which would name a second key that never comes up.
    if (event->isAutoRepeat())
        return;
    // Alt and Alt+letter are the system's keys (menus, accelerators), not the Aquarius's.
    if ((event->modifiers() & Qt::AltModifier) || event->key() == Qt::Key_Alt)
        return;
    // 0 stands for a key without an equivalent, which is not passed on.
    const uint32_t vk = VirtualKeyFromEvent(*event);
    if (!vk)
        return;
    // The release must name the same key even when the layout gives it another symbol then
    // (a shifted '/' on the 7 key, Shift let go first).
    if (event->nativeScanCode())
        m_heldKeys[event->nativeScanCode()] = vk;
    PressPcKey(vk);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    uint32_t vk = VirtualKeyFromEvent(*event);
    const auto held = m_heldKeys.find(event->nativeScanCode());
    // The held key is looked up before Alt is considered: a key pressed alone and released while
    // Alt is down must still come up in the machine. A scan code of 0 means that the platform gave
    // none; such keys are not remembered, as they would all share one entry, and their release
    // uses the symbol of the event itself.
    if (event->nativeScanCode() && held != m_heldKeys.end()) {
        vk = held->second;
        m_heldKeys.erase(held);
    } else if ((event->modifiers() & Qt::AltModifier) || event->key() == Qt::Key_Alt) {
        return;   // its press was not passed on either
    }
    if (vk)
        ReleasePcKey(vk);
}

bool MainWindow::event(QEvent* event)
{
    // A click on the frame of the paused, inactive window brings it forward.
    if (event->type() == QEvent::NonClientAreaMouseButtonPress && g_inactive) {
        raise();
        activateWindow();
    }
    // A modal window or box (the debugger opened by a breakpoint among them) takes the keyboard
    // whether or not the window system moves the activation.
    if (event->type() == QEvent::WindowBlocked)
        ReleaseEmulatedKeys();
    return QMainWindow::event(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            g_inactive = 0;
            SoundResume();
        } else {
            // The releases of held keys will go to another window, so they are let up here even if
            // the machine keeps running without the focus.
            ReleaseEmulatedKeys();
            // Only with opt_focus_on does losing the activation halt the machine; gaining it back
            // clears g_inactive and resumes the sound in either case.
            if (opt_focus_on && !g_shutdownBegun) {
                g_inactive = 1;
                ReleaseAllKeys();
                SoundPause();
            }
        }
    }
    QMainWindow::changeEvent(event);
}

namespace {

// Ctrl asks for a copy and wins over Shift, which asks for a move. A wish the source does not
// allow falls through to the default, move before copy: Ctrl over a source that only moves gives a
// move. A source offering links alone gives IgnoreAction.
Qt::DropAction DropEffect(Qt::DropActions allowed, Qt::KeyboardModifiers mods)
{
    if ((mods & Qt::ControlModifier) && (allowed & Qt::CopyAction))
        return Qt::CopyAction;
    if (!(mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier) && (allowed & Qt::MoveAction))
        return Qt::MoveAction;
    if (allowed & Qt::MoveAction)
        return Qt::MoveAction;
    if (allowed & Qt::CopyAction)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

bool Acceptable(const QMimeData* mime) { return mime && (mime->hasText() || mime->hasUrls()); }

/// Shows the effect a drop would have; false when the drag offers nothing we take.
bool AcceptDrag(QDragMoveEvent* event)
{
    if (!Acceptable(event->mimeData())) {
        event->ignore();
        return false;
    }
    event->setDropAction(DropEffect(event->possibleActions(), event->modifiers()));
    // accept() keeps the action just set; acceptProposedAction() would put the source's proposal
    // back.
    event->accept();
    return true;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptDrag(event))
        m_display->setFocus();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) { AcceptDrag(event); }

void MainWindow::dropEvent(QDropEvent* event)
{
    // The loading happens inside this call; what is left here is to tell the source which effect
    // to report.
    const Qt::DropAction effect = HandleDrop(event->mimeData(), event->possibleActions(), event->modifiers());
    if (effect == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(effect);
    event->accept();
}

Qt::DropAction MainWindow::HandleDrop(const QMimeData* mime, Qt::DropActions allowed, Qt::KeyboardModifiers mods)
{
    if (!Acceptable(mime))
        return Qt::IgnoreAction;
    // Of several files only the first is loaded. A URL that is not a local file, such as a link
    // dragged from a browser, goes to the text branch if the drag carries text.
    if (mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().first().isLocalFile()) {
        const std::string path = mime->urls().first().toLocalFile().toStdString();
        opt_current_fil_dir = path;
        // A failed load has shown its own error; the clipboard is not pasted over the program.
        LoadFile(path);
        // Done whether or not the load succeeded. The drag leaves its source application active,
        // so the window asks for the activation itself.
        EndPause();
        activateWindow();
    } else if (mime->hasText()) {
        LoadBasicText(mime->text().toStdString());
    }
    return DropEffect(allowed, mods);
}

// Returns 0 when the clipboard holds no text and 1 when it does, even if nothing was typed in.
// Shortcuts act in the whole program, so the command can arrive while another of its windows is
// active, and the text is then not sent to the machine.
int MainWindow::PasteClipboardText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime || !mime->hasText())
        return 0;
    if (OwnsForeground())
        LoadBasicText(mime->text().toStdString());
    return 1;
}

// ---- Screenshot -----------------------------------------------------------------------------

bool MainWindow::OpenTraceLogFile()
{
    // The PC log, the debugger and F10 share one stream: an open log is used as it is.
    if (TraceLogIsOpen())
        return true;
    SoundPause();
    std::string chosen;
    if (g_uiQuestions.askSaveFile)
        chosen = g_uiQuestions.askSaveFile("", "");
    else
        chosen = QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(g_traceLogName), QString(),
                                              nullptr, QFileDialog::DontConfirmOverwrite)
                     .toStdString();
    // Told of a cancelled dialog as well, whose choice is the empty string.
    NoteFileDialogChoice(chosen);
    // Stays false when the dialog is cancelled or the stream cannot be opened; only the second
    // case shows a box, and the caller learns just that there is no log.
    bool opened = false;
    if (!chosen.empty()) {
        opened = OpenTraceLogStream(chosen);
        if (!opened) {
            if (g_uiQuestions.showBox)
                g_uiQuestions.showBox("Cannot Open File", "ERROR");
            else
                QMessageBox(QMessageBox::NoIcon, "Cannot Open File", "ERROR", QMessageBox::Ok, this).exec();
        }
    }
    SoundResume();
    return opened;
}

void MainWindow::SaveScreenshot()
{
    // The picture is taken before the dialog opens, so nothing drawn while the user picks a name
    // ends up in the file.
    RenderScreenshotBuffer();
    std::string chosen;
    if (g_uiQuestions.askSaveFile) {
        chosen = g_uiQuestions.askSaveFile("Save BMP", "BMP files (*.bmp)");
    } else {
        chosen = QFileDialog::getSaveFileName(this, "Save BMP", QString::fromStdString(m_screenshotPath),
                                              "BMP files (*.bmp)")
                     .toStdString();
    }
    NoteFileDialogChoice(chosen);
    if (chosen.empty())
        return;
    // Remembers the name as chosen, not the result of ScreenshotFileName, and offers it in the
    // next dialog. A cancelled dialog returns above and leaves the earlier name in place.
    m_screenshotPath = chosen;
    const uint32_t s = opt_DrawSize;   // 5 in full screen, as the picture's size there
    const std::vector<uint8_t> bytes = BuildScreenshotBmp(g_screenshotBuffer, kFrameWidth, kFrameWidth, kFrameHeight, s);
    const std::string path = ScreenshotFileName(chosen);
    std::string reason;
    if (!WriteScreenshotFile(path, bytes, &reason)) {
        const std::string text = "The screenshot could not be written:\n" + path + "\n(" + reason + ")";
        Host().ShowMessage("Pelloran File", text.c_str());
    }
}
