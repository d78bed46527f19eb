#include "assembler/editor/editor_window.h"
#include "base/dialog_folder.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assembler/assembler.h"
#include "assembler/editor/asm_lexer.h"
#include "base/host_files.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "debugger/number_parse.h"
#include "machine/memory.h"
#include "machine/sound_output.h"

// A hook that is set answers in place of the real dialog; an empty one lets the dialog open.
EditorHooks g_editorHooks;
// Null while no editor is open. OpenEditorWindow relies on that to decide between creating a
// window and raising the present one.
EditorWindow* g_editorWindow = nullptr;
// Points at an entry owned by m_tabs, so it has to be cleared or moved before that entry goes.
EditorTab* g_currentEditorTab = nullptr;
uint32_t g_editorTabCount = 0;

namespace {

const char* const kTitle = "Pelloran Assembler v1.0";

QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QFont EditorFont()
{
    QFont font("Consolas");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSize(8);
    return font;
}

// The reason for a message: the host file layer's refusal of a folder, FIFO or device, or the
// system's own word.
std::string FileErrorText(HostFileError why, int err)
{
    if (why == HostFileError::NotRegular)
        return "not a regular file";
    // An errno of 0 is reported as EIO, so that a failure does not come out as "Success".
    return std::strerror(err ? err : EIO);
}

// Reads of a source fail with this errno once the budget is spent (tests stand in for a
// failing disk); SIZE_MAX: no fault.
size_t s_readBudget = SIZE_MAX;
int s_readFault = 0;

bool ReadSource(int fd, char* dest, size_t size, size_t* got)
{
    if (s_readBudget == SIZE_MAX)
        return ReadFully(fd, dest, size, got);
    const size_t allowed = std::min(size, s_readBudget);
    size_t n = 0;
    const bool ok = ReadFully(fd, dest, allowed, &n);
    s_readBudget -= n;
    *got = n;
    if (ok && n == allowed && allowed < size) {
        errno = s_readFault;
        return false;
    }
    return ok;
}

/// The whole of a regular file of at most kMaxSourceBytes. A pipe or a device is refused
/// before it can block the program; `error` receives the reason. A read that fails part-way
/// is a failure: a part of the file must never pass for the whole of it.
bool ReadRegularFile(const std::string& path, std::string& contents, std::string& error)
{
    contents.clear();
    HostFileError why = HostFileError::None;
    const int fd = OpenRegularFileForReading(path, &why);
    if (fd < 0) {
        error = FileErrorText(why, errno);
        return false;
    }
    const std::string tooLarge = "larger than " + std::to_string(kMaxSourceBytes >> 20) + " MB, the most the editor opens";
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = FileErrorText(HostFileError::ReadFailed, errno);
        ::close(fd);
        return false;
    }
    // A source bigger than any build would take is refused before anything is allocated.
    if (static_cast<uint64_t>(st.st_size) > kMaxSourceBytes) {
        error = tooLarge;
        ::close(fd);
        return false;
    }
    // Read to the end whatever the size said (a file that grew, or one whose size reads 0),
    // up to one byte past the cap, which is enough to tell.
    const size_t cap = static_cast<size_t>(kMaxSourceBytes) + 1;
    contents.resize(std::min(cap, static_cast<size_t>(st.st_size) + 1));
    size_t done = 0;
    for (;;) {
        size_t n = 0;
        if (!ReadSource(fd, contents.data() + done, contents.size() - done, &n)) {
            error = FileErrorText(HostFileError::ReadFailed, errno);
            contents.clear();
            ::close(fd);
            return false;
        }
        done += n;
        if (done < contents.size())
            break;   // the end of the file
        if (contents.size() == cap) {
            error = tooLarge;
            contents.clear();
            ::close(fd);
            return false;
        }
        contents.resize(std::min(cap, contents.size() * 2));
    }
    contents.resize(done);
    ::close(fd);
    return true;
}

/// Writes exactly `size` bytes, whole or not at all: on failure the old file is as it was and
/// `error` receives the reason.
bool WriteWholeFile(const std::string& path, const char* data, size_t size, std::string& error)
{
    return WriteRegularFile(path, data, size, &error) == HostFileError::None;
}

// Device and inode decide, so a link or another spelling, such as /tmp/a.asm and /tmp/./a.asm,
// counts as the same file. When either path cannot be examined, the texts are compared instead. An
// empty path, as an unsaved tab has, matches nothing.
bool SameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

/// What the tab now knows its file to hold.
void RecordDiskBytes(EditorTab& tab, std::string_view bytes)
{
    tab.diskKnown = true;
    tab.diskSize = bytes.size();
    tab.diskHash = std::hash<std::string_view>()(bytes);
}

/// The tab's file holds other bytes than the tab last read from it or wrote to it. The bytes
/// decide, not the time stamp: a file touched, or written again as it was, has not changed.
/// A file that is gone counts as unchanged: nothing of it can be lost, and the save makes it
/// again. One that can no longer be read cannot be compared; the save goes on as before.
bool ChangedOnDisk(const EditorTab& tab)
{
    if (!tab.diskKnown || tab.path.empty())
        return false;
    struct stat st {};
    if (stat(tab.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (static_cast<uint64_t>(st.st_size) != tab.diskSize)
        return true;
    std::string bytes, error;
    if (!ReadRegularFile(tab.path, bytes, error))
        return false;
    return bytes.size() != tab.diskSize || std::hash<std::string_view>()(bytes) != tab.diskHash;
}

// "/src/game.asm" gives "game.asm"; a path without a slash comes back whole.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The document's bytes in place of its text, as one step of the undo history; the caret goes
/// to the start. SCI_SETTEXT would take a C string and end the document at its first NUL.
void SetDocumentBytes(QsciScintilla* e, const std::string& bytes)
{
    using B = QsciScintillaBase;
    e->SendScintilla(B::SCI_BEGINUNDOACTION);
    e->SendScintilla(B::SCI_CLEARALL);
    e->SendScintilla(B::SCI_ADDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.data());
    e->SendScintilla(B::SCI_ENDUNDOACTION);
    e->SendScintilla(B::SCI_GOTOPOS, 0UL);
}

// The clipboard form that carries a copy's bytes exactly.
const char* const kSourceBytesFormat = "application/x-pelloran-source-bytes";

/// A tab's editing control. Its copies keep every byte: Scintilla turns a NUL of the selection
/// into a blank before the clipboard sees it, the text form holds only valid UTF-8, and its
/// paste ends the lines as the editor does, so the bytes go along in a form of our own, which
/// a paste puts in as they are.
class SourceEdit final : public QsciScintilla {
public:
    explicit SourceEdit(QWidget* parent) : QsciScintilla(parent)
    {
        // What is dropped goes in as it was dragged, line ends included.
        SendScintilla(SCI_SETPASTECONVERTENDINGS, 0UL);
    }

    void paste() override
    {
        if (!PasteBytes(QClipboard::Clipboard))
            QsciScintilla::paste();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Scintilla's own key for it would take its paste, not this one.
        if (event->matches(QKeySequence::Paste)) {
            paste();
            event->accept();
            return;
        }
        QsciScintilla::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The middle button pastes the selection where it is clicked, as Scintilla does.
        QClipboard* clipboard = QApplication::clipboard();
        if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && HoldsBytes(QClipboard::Selection)) {
            const QPoint at = event->position().toPoint();
            const long pos = SendScintilla(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(std::max(0, at.x())),
                                           static_cast<long>(std::max(0, at.y())));
            SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(pos));
            PasteBytes(QClipboard::Selection);
            event->accept();
            return;
        }
        QsciScintilla::mousePressEvent(event);
    }
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override
    {
        QMimeData* mime = QsciScintilla::toMimeData(text, rectangular);
        if (rectangular)
            return mime;   // Scintilla's own paste lays it out by columns
        // The text is the document's range with its NULs made blanks; a copy of the caret's
        // line ends it as the editor ends new lines.
        const std::string raw = CopiedRange();
        const auto core = [](const char* p, size_t n) {
            while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == '\n'))
                --n;
            return n;
        };
        const size_t rawCore = core(raw.data(), raw.size());
        const size_t textCore = core(text.constData(), static_cast<size_t>(text.size()));
        bool same = rawCore == textCore;
        for (size_t i = 0; same && i < rawCore; ++i) {
            const char c = text[static_cast<qsizetype>(i)];
            same = raw[i] == c || (raw[i] == '\0' && c == ' ');
        }
        QByteArray bytes = text;
        if (same)
            bytes.replace(0, static_cast<qsizetype>(rawCore), QByteArray(raw.data(), static_cast<qsizetype>(rawCore)));
        mime->setData(kSourceBytesFormat, bytes);
        return mime;
    }
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override
    {
        QByteArray text = QsciScintilla::fromMimeData(source, rectangular);
        if (source->hasFormat(kSourceBytesFormat))
            return source->data(kSourceBytesFormat);
        return text;
    }

private:
    /// The clipboard (or the selection) holds a copy of ours, and it can go in as it is.
    bool HoldsBytes(QClipboard::Mode mode) const
    {
        const QMimeData* mime = QApplication::clipboard()->mimeData(mode);
        return mime && mime->hasFormat(kSourceBytesFormat) && SendScintilla(SCI_GETSELECTIONS) == 1 &&
               !SendScintilla(SCI_GETREADONLY);
    }
    /// Puts a copy of ours in place of the selection, as one step of the undo history; false
    /// when there is none to put.
    bool PasteBytes(QClipboard::Mode mode)
    {
        if (!HoldsBytes(mode))
            return false;
        const QByteArray bytes = QApplication::clipboard()->mimeData(mode)->data(kSourceBytesFormat);
        SendScintilla(SCI_BEGINUNDOACTION);
        SendScintilla(SCI_REPLACESEL, "");
        SendScintilla(SCI_ADDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
        SendScintilla(SCI_ENDUNDOACTION);
        SendScintilla(SCI_SCROLLCARET);
        return true;
    }
    /// The document's bytes that a copy takes: the one selection, or without one the caret's
    /// line; empty for several selections.
    std::string CopiedRange() const
    {
        if (SendScintilla(SCI_GETSELECTIONS) != 1)
            return std::string();
        long from = SendScintilla(SCI_GETSELECTIONSTART);
        long to = SendScintilla(SCI_GETSELECTIONEND);
        if (from == to) {
            const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(from));
            from = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
            to = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1));
            if (to < from)
                to = SendScintilla(SCI_GETLENGTH);
        }
        std::string bytes(static_cast<size_t>(to - from) + 1, '\0');
        SendScintilla(SCI_GETTEXTRANGE, from, to, bytes.data());
        bytes.resize(static_cast<size_t>(to - from));
        return bytes;
    }
};

/// The build's view of the current tab.
class EditorView final : public AsmEditorView {
public:
    // Each call looks at g_currentEditorTab afresh, so one instance serves however often the tab
    // changes. Without a tab the texts are empty.
    bool HasCurrentTab() override { return g_currentEditorTab != nullptr; }
    std::string CurrentTabName() override { return g_currentEditorTab ? g_currentEditorTab->name : std::string(); }
    std::string CurrentDocument() override
    {
        // The text comes from the editor widget and not from disk, so a build sees unsaved edits.
        return g_currentEditorTab ? EditorWindow::DocumentText(g_currentEditorTab->editor) : std::string();
    }
    std::string CurrentTabPath() override { return g_currentEditorTab ? g_currentEditorTab->path : std::string(); }
};

// Scintilla refuses changes to a read-only document even when they come from the program. Each
// method therefore lifts the flag, makes its change and sets the flag again, which keeps the user
// from typing into the pane.
class OutputPaneView final : public AsmOutputPane {
public:
    explicit OutputPaneView(QsciScintilla* pane) : m_pane(pane) {}
    void Clear() override
    {
        m_pane->SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 0UL);
        m_pane->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        m_pane->SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 1UL);
    }
    void AddText(std::string_view text) override
    {
        m_pane->SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 0UL);
        // The length is passed explicitly, and the temporary string lives until the call has
        // returned.
        m_pane->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()),
                              std::string(text).c_str());
        m_pane->SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 1UL);
    }

private:
    QsciScintilla* m_pane;
};

EditorView s_view;
// Exists from the constructor until Detach. The installed environment holds a bare pointer to it,
// so the environment must be replaced before this is reset.
std::unique_ptr<OutputPaneView> s_pane;
// What was installed before the editor opened; Detach puts it back without editor and pane.
AsmEnvironment s_previousEnv;

/// Holds the machine's sound while a dialog or a build holds the loop.
struct SoundHold {
    // Holds can nest: the Assemble dialog holds the sound while its button runs Build, which takes
    // a hold of its own. Tying the resume to the destructor keeps the pairs balanced on every
    // return path.
    SoundHold() { SoundPause(); }
    ~SoundHold() { SoundResume(); }
};

}  // namespace

void FailEditorReadsAfter(size_t bytes, int err)
{
    s_readBudget = bytes;
    s_readFault = err;
}

std::string WithSaveExtension(const std::string& chosen, const std::string& extension)
{
    const std::string name = FileNameOf(chosen);
    const size_t dot = name.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0)
        return chosen + extension;
    return chosen.substr(0, chosen.size() - name.size() + dot) + extension;
}

// ---- Window ---------------------------------------------------------------------------------

EditorWindow::EditorWindow(QWidget* mainWindow) : QMainWindow(nullptr), m_mainWindow(mainWindow)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(kTitle);
    setObjectName("PELL_EDITOR");
    g_editorWindow = this;
    SwitchMainAccelerators(false);

    m_client = new QWidget(this);
    setCentralWidget(m_client);
    m_client->installEventFilter(this);
    m_tabControl = new QWidget(m_client);
    m_tabControl->setObjectName("888");
    m_tabBar = new QTabBar(m_tabControl);
    m_tabBar->setFont(EditorFont());
    m_tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tabBar->setExpanding(false);
    g_editorTabCount = 0;
    g_currentEditorTab = nullptr;
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_selecting)
            SelectTab(index);
    });
    connect(m_tabBar, &QTabBar::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu acts on the tab clicked: it becomes the current one first.
        const int index = m_tabBar->tabAt(at);
        if (index >= 0 && index != m_tabBar->currentIndex())
            m_tabBar->setCurrentIndex(index);
        ShowTabMenu(m_tabBar->mapToGlobal(at));
    });

    m_output = new QsciScintilla(m_client);
    m_output->setObjectName("Output");
    m_output->setWindowTitle("Output");
    m_output->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, 32UL, QColor(Qt::black));
    m_output->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, 32UL, QColor(Qt::white));
    m_output->setFont(EditorFont());
    m_output->setMarginWidth(0, 0);
    m_output->setMarginWidth(1, 0);
    m_output->SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 1UL);

    m_statusBar = new QWidget(m_client);
    m_statusBar->setObjectName("status");
    const char* const initial[4] = {" Line: ", " Column: ", " Overtype: ", " "};
    for (int i = 0; i < 4; ++i) {
        m_parts[i] = new QLabel(initial[i], m_statusBar);
        m_parts[i]->setObjectName(QString("part%1").arg(i));
    }

    BuildMenus();
    setMinimumSize(320, 280);
    move(g_editorLeft, g_editorTop);
    resize(std::max(g_editorWidth, 320), std::max(g_editorHeight, 280));
    LayoutEditor();

    // The clock and the file system stay as they were installed (tests put their own there).
    s_pane = std::make_unique<OutputPaneView>(m_output);
    s_previousEnv = AsmEnv();
    AsmEnvironment env = s_previousEnv;
    env.editor = &s_view;
    env.pane = s_pane.get();
    SetAsmEnvironment(env);
    UpdateEditorStatusBar();
}

EditorWindow::~EditorWindow()
{
    // Covers a window deleted without being closed, as CloseEditorWindowForQuit does. After
    // closeEvent this call finds m_attached false and does nothing.
    Detach();
}

void EditorWindow::Detach()
{
    // Once only: a closed window waits for its deletion while a new editor may already own
    // the globals, the build's surroundings and the main window's keys.
    if (!m_attached)
        return;
    m_attached = false;
    DestroyEditorTabs();
    // The environment goes back with null for editor and pane, and only then is the pane view
    // destroyed. In the other order the build's surroundings would for a moment point at a deleted
    // object.
    s_previousEnv.editor = nullptr;
    s_previousEnv.pane = nullptr;
    SetAsmEnvironment(s_previousEnv);
    s_pane.reset();
    SwitchMainAccelerators(true);
    // Another window may have registered itself by now, and its pointer must stay.
    if (g_editorWindow == this)
        g_editorWindow = nullptr;
}

void EditorWindow::BuildMenus()
{
    // A null text stands for a separator. The id serves as the action's object name, its data and
    // its key in m_actions.
    struct Item {
        const char* menu;
        const char* text;
        uint32_t id;
        QKeySequence key;
    };
    const Item items[] = {
        {"&File", "&New", kEdNew, QKeySequence::New},
        {"&File", "&Open...", kEdOpen, QKeySequence::Open},
        {"&File", "&Save", kEdSave, QKeySequence::Save},
        {"&File", "Save &As...", kEdSaveAs, QKeySequence::SaveAs},
        {"&File", "Save A&ll", kEdSaveAll, QKeySequence()},
        {"&File", "Save As &Cart", kEdSaveCart, QKeySequence()},
        {"&File", nullptr, 0, QKeySequence()},
        {"&File", "A&ssemble", kEdAssemble, QKeySequence()},
        {"&File", "&Run", kEdRun, QKeySequence()},
        {"&File", "Assemble/R&un", kEdAssembleRun, QKeySequence()},
        {"&File", nullptr, 0, QKeySequence()},
        {"&File", "&Quit", kEdQuit, QKeySequence()},
        {"&Search", "&Go To...", kEdGoTo, QKeySequence(Qt::CTRL | Qt::Key_G)},
    };
    std::map<std::string, QMenu*> menus;
    for (const Item& item : items) {
        // A reference into the map: the first item that names a menu creates it, so the order of
        // the items also fixes the order on the menu bar.
        QMenu*& menu = menus[item.menu];
        if (!menu)
            menu = menuBar()->addMenu(item.menu);
        if (!item.text) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(item.text);
        action->setObjectName(QString::number(item.id));
        action->setData(item.id);
        if (!item.key.isEmpty()) {
            action->setShortcut(item.key);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // The id is captured by value because the item array ends with this method, while the
        // connection lives on.
        connect(action, &QAction::triggered, this, [this, id = item.id] { Command(id); });
        m_actions[item.id] = action;
    }
    // The tab menu's own commands.
    const std::pair<uint32_t, const char*> tabItems[] = {{kEdTabClose, "Close"},     {kEdTabCloseOther, "Close Other"},
                                                         {kEdTabCloseAll, "Close All"}, {kEdTabSave, "Save"},
                                                         {kEdTabSaveAs, "Save As..."}};
    for (const auto& [id, text] : tabItems) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::number(id));
        // The init-capture copies the id; C++17 does not let a lambda capture a structured binding
        // directly.
        connect(action, &QAction::triggered, this, [this, id = id] { Command(id); });
        m_actions[id] = action;
    }
}

// Gives null for an id that no action was registered under.
QAction* EditorWindow::Action(uint32_t id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void EditorWindow::ShowTabMenu(const QPoint& at)
{
    // The commands offered here act on the current tab, so without one there is no menu.
    if (!g_currentEditorTab)
        return;
    QMenu menu(this);
    menu.addAction(m_actions[kEdTabClose]);
    menu.addAction(m_actions[kEdTabCloseOther]);
    menu.addAction(m_actions[kEdTabCloseAll]);
    menu.addSeparator();
    menu.addAction(m_actions[kEdTabSave]);
    menu.addAction(m_actions[kEdTabSaveAs]);
    SoundHold hold;
    menu.exec(at);
}

void EditorWindow::SwitchMainAccelerators(bool on)
{
    // The emulator's keys are application-wide shortcuts of the main window's actions: while
    // the editor is open they are taken away, so that F-keys and the like reach the editor
    // alone.
    if (!on) {
        if (!m_mainWindow)
            return;
        for (QAction* action : m_mainWindow->actions()) {
            // Actions without keys are left out, so m_savedShortcuts lists just those that have
            // something to restore.
            if (action->shortcuts().isEmpty())
                continue;
            // The keys are saved before the next line clears them; the other way round there would
            // be nothing to give back.
            m_savedShortcuts.emplace_back(action, action->shortcuts());
            action->setShortcuts(QList<QKeySequence>());
        }
        return;
    }
    for (auto& [action, keys] : m_savedShortcuts)
        if (action)
            action->setShortcuts(keys);
    // Emptying the list makes a second restore harmless: it finds no entries.
    m_savedShortcuts.clear();
}

bool EditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_client && event->type() == QEvent::Resize)
        LayoutEditor();
    // Keys that move nothing still change the state shown (Insert toggles overtype).
    if (event->type() == QEvent::KeyRelease && g_currentEditorTab && watched == g_currentEditorTab->editor)
        UpdateEditorStatusBar();
    // The events are only observed here; the base class still decides whether they go on to the
    // widget.
    return QMainWindow::eventFilter(watched, event);
}

void EditorWindow::LayoutEditor()
{
    // Heights are dealt out from the bottom: 24 for the status bar, 160 for the output pane, the
    // rest for the tabs. In a client area 600 high the tab control covers 0 to 416, the pane 416
    // to 576 and the status bar 576 to 600.
    const int w = m_client->width();
    const int h = m_client->height();
    // The lower bound keeps the height from going negative in a client area less than 184 high.
    m_tabControl->setGeometry(0, 0, w, std::max(0, h - 184));
    m_tabBar->setGeometry(0, 0, w, 24);
    for (const auto& tab : m_tabs)
        tab->editor->setGeometry(0, 24, w, std::max(0, h - 207));
    m_output->setGeometry(0, h - 184, w, 160);
    m_statusBar->setGeometry(0, h - 24, w, 24);
    // Parts end at 130, 250, 360 and 500 pixels.
    const int edges[5] = {0, 130, 250, 360, 500};
    // Part i runs from edges[i] to edges[i + 1], so part 1 starts at 130 and is 120 wide.
    for (int i = 0; i < 4; ++i)
        m_parts[i]->setGeometry(edges[i], 0, edges[i + 1] - edges[i], 24);
}

// part must be 0 to 3, counted from the left.
QString EditorWindow::StatusText(int part) const { return m_parts[part]->text(); }

void EditorWindow::UpdateEditorStatusBar()
{
    if (!g_currentEditorTab)
        return;
    QsciScintilla* e = g_currentEditorTab->editor;
    using B = QsciScintillaBase;
    const long pos = e->SendScintilla(B::SCI_GETCURRENTPOS);
    const long line = e->SendScintilla(B::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
    const long main = e->SendScintilla(B::SCI_GETMAINSELECTION);
    const long caret = e->SendScintilla(B::SCI_GETSELECTIONNCARET, static_cast<unsigned long>(main));
    // The column belongs to the caret of the main selection, which matters when several selections
    // exist.
    const long column = e->SendScintilla(B::SCI_GETCOLUMN, static_cast<unsigned long>(caret));
    const long virt = e->SendScintilla(B::SCI_GETSELECTIONNCARETVIRTUALSPACE, static_cast<unsigned long>(main));
    const bool over = e->SendScintilla(B::SCI_GETOVERTYPE) != 0;
    const long length = e->SendScintilla(B::SCI_GETLENGTH);
    m_parts[0]->setText(QString(" Line: %1 ").arg(line + 1));
    // Scintilla counts from 0, the display from 1. Virtual space is added because a caret beyond
    // the line's end has no characters under it: column 4 with 2 virtual spaces shows as 7.
    m_parts[1]->setText(QString(" Column: %1 ").arg(1 + column + virt));
    m_parts[2]->setText(over ? " Overtype: Ovr" : " Overtype: Ins");
    // Position and length are byte counts, so a character that takes several bytes in UTF-8 moves
    // the number by more than one.
    m_parts[3]->setText(QString(" %1/%2 ").arg(pos).arg(length));
}

std::string EditorWindow::DocumentText(QsciScintilla* editor)
{
    const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // One byte more than the text, for the zero that SCI_GETTEXTRANGE appends; the resize below
    // drops it again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    editor->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, 0L, length, text.data());
    text.resize(static_cast<size_t>(length));
    return text;
}

int EditorWindow::RunDialog(QDialog& dialog)
{
    // Stays in force until the dialog has returned, whether the hook or the dialog itself supplies
    // the answer.
    SoundHold hold;
    // The hook receives the dialog fully built but not executed, and its result takes the place of
    // exec's.
    if (g_editorHooks.runDialog)
        return g_editorHooks.runDialog(dialog);
    return dialog.exec();
}

void EditorWindow::Report(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, kTitle, text, QMessageBox::Ok, this);
    RunDialog(box);
}

bool EditorWindow::ConfirmReplace(const std::string& path)
{
    QMessageBox box(QMessageBox::Question, kTitle,
                    QString("%1 already exists.\nDo you want to replace it?").arg(QString::fromStdString(path)),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter alone must not overwrite a file, so No is the default. Closing the box counts as No
    // too, since only a click on Yes returns true.
    box.setDefaultButton(QMessageBox::No);
    RunDialog(box);
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

bool EditorWindow::ConfirmOverwriteChanged(const std::string& path)
{
    QMessageBox box(QMessageBox::Warning, kTitle,
                    QString("%1 has been changed on disk since it was opened or last saved.\n"
                            "Do you want to overwrite it?")
                        .arg(QString::fromStdString(path)),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    RunDialog(box);
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

// ---- Tabs -----------------------------------------------------------------------------------

EditorTab* EditorWindow::NewEditorTab(const std::string& title)
{
    using B = QsciScintillaBase;
    auto tab = std::make_unique<EditorTab>();
    tab->index = g_editorTabCount;
    tab->name = title.empty() ? "Edit" + std::to_string(g_editorTabCount + 1) : title;
    auto* e = new SourceEdit(m_tabControl);
    tab->editor = e;
    e->setUtf8(true);
    e->SendScintilla(B::SCI_STYLESETFORE, 32UL, QColor(Qt::black));
    e->SendScintilla(B::SCI_STYLESETBACK, 32UL, QColor(Qt::white));
    e->SendScintilla(B::SCI_STYLESETSIZE, 32UL, 8L);
    e->SendScintilla(B::SCI_STYLESETFONT, 32UL, "Consolas");
    auto* lexer = new AsmLexer(e);
    e->setLexer(lexer);
    e->SendScintilla(B::SCI_SETMARGINLEFT, 0UL, 0L);
    e->setMarginType(0, QsciScintilla::NumberMargin);
    e->setMarginWidth(0, 35);
    e->setMarginWidth(1, 0);
    e->setCaretLineVisible(true);
    e->setCaretLineBackgroundColor(FromBgr(0xB0FFFF));
    e->SendScintilla(B::SCI_SETUNDOCOLLECTION, 1UL);
    e->SendScintilla(B::SCI_EMPTYUNDOBUFFER);
    e->SendScintilla(B::SCI_SETSAVEPOINT);
    e->SendScintilla(B::SCI_GOTOPOS, 0UL);
    e->setTabWidth(6);
    connect(e, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { UpdateEditorStatusBar(); });
    connect(e, &QsciScintilla::cursorPositionChanged, this, [this](int, int) { UpdateEditorStatusBar(); });
    e->installEventFilter(this);

    if (g_currentEditorTab)
        g_currentEditorTab->editor->hide();
    EditorTab* raw = tab.get();
    m_tabs.push_back(std::move(tab));
    g_currentEditorTab = raw;
    m_selecting = true;
    m_tabBar->insertTab(static_cast<int>(raw->index), QString::fromStdString(raw->name));
    m_tabBar->setCurrentIndex(static_cast<int>(raw->index));
    m_selecting = false;
    ++g_editorTabCount;
    LayoutEditor();
    e->show();
    e->setFocus();
    UpdateEditorStatusBar();
    return raw;
}

void EditorWindow::SelectTab(int index)
{
    // The bar reports -1 when it has no current tab, and that is ignored here. The method leaves
    // the bar alone: callers that are not reacting to its signal move it themselves.
    if (index < 0 || index >= TabCount())
        return;
    if (g_currentEditorTab)
        g_currentEditorTab->editor->hide();
    g_currentEditorTab = m_tabs[static_cast<size_t>(index)].get();
    g_currentEditorTab->editor->show();
    g_currentEditorTab->editor->setFocus();
    UpdateEditorStatusBar();
}

// Returns true once each given tab is unmodified, saved or given up by the user. The first cancel
// or failed save ends the questions with false, and the caller must then leave its tabs in place.
// Tabs saved up to that point stay saved.
bool EditorWindow::ResolveUnsaved(const std::vector<EditorTab*>& tabs)
{
    for (EditorTab* tab : tabs) {
        if (!tab->editor->isModified())
            continue;
        // SaveSourceTab works on the current tab, so the tab in question is made current first;
        // this also shows the user which text the box is about.
        SelectTab(static_cast<int>(tab->index));
        m_selecting = true;
        m_tabBar->setCurrentIndex(static_cast<int>(tab->index));
        m_selecting = false;
        QMessageBox box(QMessageBox::Warning, kTitle,
                        QString("%1 has been changed.\nDo you want to save it?").arg(QString::fromStdString(tab->name)),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Save);
        RunDialog(box);
        QAbstractButton* clicked = box.clickedButton();
        if (clicked == box.button(QMessageBox::Save)) {
            // False also when the user backs out of the file dialog, so an unsaved text is not
            // dropped by cancelling halfway.
            if (!SaveSourceTab(false))
                return false;
        } else if (clicked != box.button(QMessageBox::Discard)) {
            return false;   // Cancel, or the box closed
        }
    }
    return true;
}

bool EditorWindow::ResolveUnsavedTabs()
{
    std::vector<EditorTab*> all;
    for (const auto& tab : m_tabs)
        all.push_back(tab.get());
    return ResolveUnsaved(all);
}

void EditorWindow::CloseCurrentTab()
{
    EditorTab* tab = g_currentEditorTab;
    if (!tab || !ResolveUnsaved({tab}))
        return;
    // Copied now, because the entry holding the index is erased below and the value is needed
    // afterwards.
    const size_t at = tab->index;
    tab->editor->hide();
    m_selecting = true;
    m_tabBar->removeTab(static_cast<int>(at));
    m_selecting = false;
    delete tab->editor;
    m_tabs.erase(m_tabs.begin() + static_cast<std::ptrdiff_t>(at));
    // Each index must equal the position in m_tabs and in the bar. Closing tab 1 of four turns
    // tabs 2 and 3 into 1 and 2, and tab 0 is shown next.
    for (size_t i = at; i < m_tabs.size(); ++i)
        m_tabs[i]->index = static_cast<uint32_t>(i);
    --g_editorTabCount;
    // SelectTab hides the editor of the current tab, and this one is already deleted, so the
    // pointer has to be null before the call below.
    g_currentEditorTab = nullptr;
    if (!m_tabs.empty()) {
        // The next tab after the first, else the one before.
        const int next = at == 0 ? 0 : static_cast<int>(at) - 1;
        m_selecting = true;
        m_tabBar->setCurrentIndex(next);
        m_selecting = false;
        SelectTab(next);
    }
}

void EditorWindow::CloseOtherTabs()
{
    // Remembered here because ResolveUnsaved makes each tab it asks about the current one.
    EditorTab* keep = g_currentEditorTab;
    if (!keep)
        return;
    std::vector<EditorTab*> others;
    for (const auto& tab : m_tabs)
        if (tab.get() != keep)
            others.push_back(tab.get());
    if (!ResolveUnsaved(others))
        return;
    // Makes the kept tab current again before the others are deleted, so that g_currentEditorTab
    // does not refer to one of them.
    SelectTab(static_cast<int>(keep->index));
    std::unique_ptr<EditorTab> kept;
    for (auto& tab : m_tabs) {
        if (tab.get() == keep) {
            // Moved out of the list so that the clear below does not destroy it with the rest.
            kept = std::move(tab);
            continue;
        }
        tab->editor->hide();
        delete tab->editor;
    }
    m_tabs.clear();
    kept->index = 0;
    m_tabs.push_back(std::move(kept));
    m_selecting = true;
    // The bar is emptied and refilled with the one tab. m_selecting stays set throughout, because
    // each removal can raise currentChanged while list and bar disagree.
    while (m_tabBar->count())
        m_tabBar->removeTab(0);
    m_tabBar->addTab(QString::fromStdString(keep->name));
    m_tabBar->setCurrentIndex(0);
    m_selecting = false;
    g_editorTabCount = 1;
    g_currentEditorTab = keep;
    keep->editor->show();
    keep->editor->setFocus();
}

// Asks nothing and leaves the tab bar as it is. CloseAllTabs settles unsaved text beforehand and
// empties the bar afterwards; Detach calls it when the window is being given up.
void EditorWindow::DestroyEditorTabs()
{
    for (auto& tab : m_tabs) {
        tab->editor->hide();
        delete tab->editor;
    }
    m_tabs.clear();
    g_currentEditorTab = nullptr;
    g_editorTabCount = 0;
}

void EditorWindow::CloseAllTabs()
{
    if (!g_currentEditorTab || !ResolveUnsavedTabs())
        return;
    DestroyEditorTabs();
    m_selecting = true;
    while (m_tabBar->count())
        m_tabBar->removeTab(0);
    m_selecting = false;
}

// ---- Files ----------------------------------------------------------------------------------

// The file dialog (or the tests' answer), with the sound held while it is open. A save never
// confirms here: the callers ask before replacing, after the default extension is added.
std::string EditorWindow::AskFileName(const char* title, const char* filter, const std::string& start, bool save)
{
    SoundHold hold;
    std::string chosen;
    if (g_editorHooks.askFileName)
        chosen = g_editorHooks.askFileName(title, filter, save);
    else if (!save)
        chosen = QFileDialog::getOpenFileName(this, title, QString::fromStdString(start), filter).toStdString();
    else
        chosen = QFileDialog::getSaveFileName(this, title, QString::fromStdString(start), filter, nullptr,
                                              QFileDialog::DontConfirmOverwrite)
                     .toStdString();
    NoteFileDialogChoice(chosen);
    return chosen;
}

std::string EditorWindow::BuildFolder() const
{
    if (g_currentEditorTab && !g_currentEditorTab->path.empty())
        return QFileInfo(QString::fromStdString(g_currentEditorTab->path)).absolutePath().toStdString();
    // A new tab's builds look for their files where the user last went.
    return LastFileDialogFolder();
}

void EditorWindow::OpenSourceIntoNewTab()
{
    const std::string path = AskFileName("Open file", "", "", false);
    if (path.empty())
        return;
    std::string bytes, error;
    if (!ReadRegularFile(path, bytes, error)) {
        Report(QString("The file could not be opened:\n%1\n(%2)").arg(QString::fromStdString(path), QString::fromStdString(error)));
        return;
    }
    EditorTab* tab = NewEditorTab(FileNameOf(path));
    tab->path = path;
    RecordDiskBytes(*tab, bytes);
    QsciScintilla* e = tab->editor;
    // The bytes as they are: line ends are not converted.
    e->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.data());
    e->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    e->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    e->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
    e->show();
    e->setFocus();
    UpdateEditorStatusBar();
}

bool EditorWindow::SaveSourceTab(bool saveAs, bool* kept)
{
    if (kept)
        *kept = false;
    EditorTab* tab = g_currentEditorTab;
    if (!tab)
        return false;
    std::string path = tab->path;
    const bool asking = saveAs || path.empty();
    if (asking) {
        const std::string chosen = AskFileName("Save As", "ASM files (*.asm)", tab->path, true);
        if (chosen.empty())
            return false;
        path = WithSaveExtension(chosen, ".asm");
        if (QFileInfo::exists(QString::fromStdString(path)) && !SameFile(path, tab->path) && !ConfirmReplace(path))
            return false;
    }
    // Writing over the tab's own file would lose what another program put there meanwhile.
    if ((path == tab->path || SameFile(path, tab->path)) && ChangedOnDisk(*tab) && !ConfirmOverwriteChanged(path)) {
        if (kept)
            *kept = true;
        return false;
    }
    const std::string text = DocumentText(tab->editor);
    std::string error;
    if (!WriteWholeFile(path, text.data(), text.size(), error)) {
        Report(QString("The file could not be written:\n%1\n(%2)").arg(QString::fromStdString(path), QString::fromStdString(error)));
        return false;
    }
    if (asking) {
        tab->path = path;
        tab->name = FileNameOf(path);
        m_tabBar->setTabText(static_cast<int>(tab->index), QString::fromStdString(tab->name));
    }
    RecordDiskBytes(*tab, text);
    QsciScintilla* e = tab->editor;
    SetDocumentBytes(e, text);
    e->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    e->setFocus();
    UpdateEditorStatusBar();
    return true;
}

bool EditorWindow::SaveAllTabs()
{
    EditorTab* shown = g_currentEditorTab;
    for (const auto& tab : m_tabs) {
        if (!tab->editor->isModified())
            continue;
        SelectTab(static_cast<int>(tab->index));
        m_selecting = true;
        m_tabBar->setCurrentIndex(static_cast<int>(tab->index));
        m_selecting = false;
        // A file the user keeps as another program left it does not stop the others.
        bool kept = false;
        if (!SaveSourceTab(false, &kept) && !kept)
            return false;
    }
    if (shown) {
        m_selecting = true;
        m_tabBar->setCurrentIndex(static_cast<int>(shown->index));
        m_selecting = false;
        SelectTab(static_cast<int>(shown->index));
    }
    return true;
}

void EditorWindow::SaveCartridgeImage()
{
    const std::string chosen = AskFileName("Save Cartridge", "ROM files (*.rom)", "", true);
    if (chosen.empty())
        return;
    const std::string path = WithSaveExtension(chosen, ".rom");
    if (QFileInfo::exists(QString::fromStdString(path)) && !ConfirmReplace(path))
        return;
    // The two cartridge pages as the machine sees them, 0xC000-0xFFFF.
    std::string image(0x4000, '\0');
    std::memcpy(image.data(), g_memPages[6], 0x2000);
    std::memcpy(image.data() + 0x2000, g_memPages[7], 0x2000);
    std::string error;
    if (!WriteWholeFile(path, image.data(), image.size(), error))
        Report(QString("The file could not be written:\n%1\n(%2)").arg(QString::fromStdString(path), QString::fromStdString(error)));
}

// ---- Build, run, go to ----------------------------------------------------------------------

void EditorWindow::Build()
{
    SoundHold hold;
    const uint32_t before = g_asmBuildCount;
    AssembleSource(BuildFolder());
    // A blank document builds nothing and leaves the last build's lists in place.
    if (g_asmBuildCount != before)
        m_lastBuildOk = g_asmState && g_asmState->errorCount == 0;
}

void EditorWindow::Run()
{
    // A failed build leaves memory as it was, so its start address would run stale code.
    if (m_lastBuildOk)
        g_z80Regs.PC = static_cast<uint16_t>(g_asmStartAddress & 0xFFFF);
}

void EditorWindow::AssembleCommand()
{
    QDialog dialog(this);
    dialog.setObjectName("EDITOR_ASM");
    dialog.setWindowTitle("Assemble");
    dialog.setFixedSize(272, 200);
    auto* group = new QGroupBox("Assemble", &dialog);
    group->setGeometry(10, 8, 252, 140);
    auto* listing = new QCheckBox("Listing File", group);
    listing->setObjectName("100");
    listing->setGeometry(20, 30, 200, 24);
    auto* assemble = new QPushButton("Assemble", &dialog);
    assemble->setObjectName("101");
    assemble->setDefault(true);
    assemble->setGeometry(50, 160, 80, 28);
    auto* cancel = new QPushButton("Cancel", &dialog);
    cancel->setObjectName("2");
    cancel->setGeometry(142, 160, 80, 28);
    // Each opening of the dialog starts with the listing off. The flag and the box must start out
    // equal, because the handler below flips the flag without reading the box.
    g_listingEnabled = 0;
    listing->setChecked(false);
    // clicked is raised by the user and not by setChecked, so the reset above does not flip the
    // flag.
    connect(listing, &QCheckBox::clicked, &dialog, [] { g_listingEnabled = g_listingEnabled ? 0 : 1; });
    // The build runs while the dialog is still open, and the dialog closes after it. Capturing the
    // dialog by reference works because RunDialog returns before the local object ends.
    connect(assemble, &QPushButton::clicked, &dialog, [this, &dialog] {
        Build();
        dialog.accept();
    });
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    RunDialog(dialog);
}

void EditorWindow::GoToLine()
{
    if (!g_currentEditorTab)
        return;
    QsciScintilla* e = g_currentEditorTab->editor;
    QDialog dialog(this);
    dialog.setObjectName("EDITOR_SCIN_GOTO");
    dialog.setWindowTitle("Go To...");
    dialog.setFixedSize(200, 90);
    const long lines = e->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    auto* label = new QLabel(QString("Enter Line Number (1 - %1)").arg(lines), &dialog);
    label->setObjectName("10102");
    label->setGeometry(10, 8, 180, 20);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName("10101");
    field->setMaxLength(80);
    field->setGeometry(10, 32, 120, 24);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(140, 32, 50, 24);
    connect(ok, &QPushButton::clicked, &dialog, [&dialog, field, e] {
        const int32_t line = static_cast<int32_t>(ParseValueText(field->text().toStdString()));
        // Scintilla keeps the caret inside the document.
        e->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, static_cast<long>(line) - 1);
        dialog.accept();
    });
    RunDialog(dialog);
    e->setFocus();
    UpdateEditorStatusBar();
}

void EditorWindow::Command(uint32_t id)
{
    switch (id) {
    case kEdNew: NewEditorTab(std::string()); break;
    case kEdOpen: OpenSourceIntoNewTab(); break;
    // The tab menu has ids of its own for the same work, so both cases lead to one call.
    case kEdSave:
    case kEdTabSave: SaveSourceTab(false); break;
    case kEdSaveAs:
    case kEdTabSaveAs: SaveSourceTab(true); break;
    case kEdSaveAll: SaveAllTabs(); break;
    case kEdSaveCart: SaveCartridgeImage(); break;
    case kEdAssemble: AssembleCommand(); break;
    case kEdRun: Run(); break;
    case kEdAssembleRun:
        // Run checks the outcome itself: after a build with errors it leaves the program counter
        // alone. If no build took place, the previous verdict decides.
        Build();
        Run();
        break;
    case kEdQuit: close(); break;
    case kEdGoTo: GoToLine(); break;
    case kEdTabClose: CloseCurrentTab(); break;
    case kEdTabCloseOther: CloseOtherTabs(); break;
    case kEdTabCloseAll: CloseAllTabs(); break;
    default: break;
    }
    // Also reached after kEdQuit. An accepted close has already removed the tabs, so the call
    // returns at once, and the object is still alive because deleteLater waits for the event loop.
    UpdateEditorStatusBar();
}

void EditorWindow::StorePlacement()
{
    // Position with the frame and size without it, which is what move and resize in the
    // constructor expect, so the values can be used again unchanged.
    g_editorLeft = pos().x();
    g_editorTop = pos().y();
    g_editorWidth = width();
    g_editorHeight = height();
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open with its tabs when the user cancels or a save
    // fails.
    if (!ResolveUnsavedTabs()) {
        event->ignore();
        return;
    }
    StorePlacement();
    event->accept();
    // Detaching at once clears g_editorWindow, so OpenEditorWindow can create a new editor before
    // this one is deleted. The deletion itself is deferred because this code still runs inside the
    // object.
    Detach();
    deleteLater();
}

EditorWindow* OpenEditorWindow(QWidget* mainWindow)
{
    if (!g_editorWindow) {
        // The window has no Qt parent, so the connection below ties its life to the main window.
        // Naming the window as receiver makes Qt drop the connection when the editor is deleted
        // first, which rules out a second delete.
        auto* window = new EditorWindow(mainWindow);
        // A window of its own in the task bar, yet it does not outlive the program's window.
        if (mainWindow)
            QObject::connect(mainWindow, &QObject::destroyed, window, [window] { delete window; });
        window->show();
        return window;
    }
    // There is one editor at a time: a further request brings the present one to the front, tabs
    // untouched.
    g_editorWindow->show();
    g_editorWindow->raise();
    g_editorWindow->activateWindow();
    return g_editorWindow;
}

bool CloseEditorWindowForQuit()
{
    EditorWindow* window = g_editorWindow;
    if (!window)
        return true;
    // False tells the caller that the user cancelled or a save failed, and the editor stays open.
    if (!window->ResolveUnsavedTabs())
        return false;
    // Deleting a widget raises no close event, so the placement is stored by hand, and the unsaved
    // tabs are not asked about twice. The destructor does the detaching.
    window->StorePlacement();
    delete window;
    return true;
}

std::vector<std::string> DiscardEditorWindowForQuit()
{
    std::vector<std::string> unsaved;
    EditorWindow* window = g_editorWindow;
    if (!window)
        return unsaved;
    for (int i = 0; i < window->TabCount(); ++i)
        if (EditorTab* tab = window->Tab(i); tab->editor->isModified())
            unsaved.push_back(tab->path.empty() ? tab->name : tab->path);
    window->StorePlacement();
    delete window;
    return unsaved;
}
