// "Pelloran Assembler v1.0": the assembler's modeless source editor with its tabs, output
// pane, status bar, menu and the Assemble and Go To dialogs.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QTabBar;
class QsciScintilla;

/// The editor's commands, by their menu ids.
enum EditorCommandId : uint32_t {
    kEdOpen = 10000,
    kEdSave = 10001,
    kEdAssemble = 10002,
    kEdQuit = 10003,
    kEdGoTo = 10004,
    kEdNew = 10005,
    kEdSaveAs = 10006,
    kEdSaveAll = 10007,
    kEdRun = 10008,
    kEdAssembleRun = 10009,
    kEdSaveCart = 10010,
    kEdTabClose = 10150,
    kEdTabCloseOther = 10151,
    kEdTabCloseAll = 10152,
    kEdTabSave = 10153,
    kEdTabSaveAs = 10154,
};

struct EditorTab {
    uint32_t index = 0;               // position in the tab bar
    std::string name;                 // "Edit%d", or the file's name
    std::string path;                 // empty for a new tab
    QsciScintilla* editor = nullptr;  // owned by the window
    // The bytes the tab last read from its file or wrote to it, as size and hash, so that a
    // save can tell that something else has changed the file since; unknown for a new tab.
    bool diskKnown = false;
    uint64_t diskSize = 0;
    size_t diskHash = 0;
};

/// What the editor asks of the user. Tests answer instead; null members use the real dialogs.
struct EditorHooks {
    /// A file name from the open (save false) or save dialog; "" for Cancel.
    std::function<std::string(const std::string& title, const std::string& filter, bool save)> askFileName;
    /// Runs one of the editor's modal dialogs or message boxes; null: exec(). The result is
    /// what exec() would return.
    std::function<int(QDialog& dialog)> runDialog;
};
extern EditorHooks g_editorHooks;

class EditorWindow : public QMainWindow {
public:
    explicit EditorWindow(QWidget* mainWindow);
    ~EditorWindow() override;

    void Command(uint32_t id);
    QAction* Action(uint32_t id) const;

    int TabCount() const { return static_cast<int>(m_tabs.size()); }
    EditorTab* Tab(int index) const { return m_tabs[static_cast<size_t>(index)].get(); }
    QTabBar* TabBar() const { return m_tabBar; }
    QsciScintilla* OutputPane() const { return m_output; }
    QString StatusText(int part) const;
    QWidget* TabControl() const { return m_tabControl; }

    /// Asks about every modified tab (Save / Discard / Cancel); false when the user kept one.
    bool ResolveUnsavedTabs();
    /// Stores the window's placement for the settings file.
    void StorePlacement();
    void UpdateEditorStatusBar();
    void LayoutEditor();
    /// The document's bytes.
    static std::string DocumentText(QsciScintilla* editor);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string AskFileName(const char* title, const char* filter, const std::string& start, bool save);
    void BuildMenus();
    EditorTab* NewEditorTab(const std::string& title);
    void SelectTab(int index);
    void OpenSourceIntoNewTab();
    /// False when nothing was written; `kept` tells that the user chose to keep a file that
    /// had changed on disk.
    bool SaveSourceTab(bool saveAs, bool* kept = nullptr);
    bool SaveAllTabs();
    void SaveCartridgeImage();
    void AssembleCommand();
    void Build();
    void Run();
    void GoToLine();
    void CloseCurrentTab();
    void CloseOtherTabs();
    void CloseAllTabs();
    void DestroyEditorTabs();
    bool ResolveUnsaved(const std::vector<EditorTab*>& tabs);
    void ShowTabMenu(const QPoint& at);
    int RunDialog(QDialog& dialog);
    void Report(const QString& text);
    bool ConfirmReplace(const std::string& path);
    bool ConfirmOverwriteChanged(const std::string& path);
    /// The folder a build of the current tab takes its relative names in.
    std::string BuildFolder() const;
    void SwitchMainAccelerators(bool on);
    /// Gives back everything the open window holds.
    void Detach();

    QPointer<QWidget> m_mainWindow;
    QWidget* m_client;
    QWidget* m_tabControl;
    QTabBar* m_tabBar;
    QsciScintilla* m_output;
    QWidget* m_statusBar;
    QLabel* m_parts[4];
    std::vector<std::unique_ptr<EditorTab>> m_tabs;
    std::map<uint32_t, QAction*> m_actions;
    std::vector<std::pair<QPointer<QAction>, QList<QKeySequence>>> m_savedShortcuts;
    bool m_selecting = false;
    bool m_lastBuildOk = false;
    bool m_attached = true;
};

extern EditorWindow* g_editorWindow;     // null while the editor is closed
extern EditorTab* g_currentEditorTab;    // the tab shown, null when there is none
extern uint32_t g_editorTabCount;        // tabs open, also the index of the next new one

/// The main window's Tools/Z80 Assembler: opens the editor, or raises the one that is open.
EditorWindow* OpenEditorWindow(QWidget* mainWindow);
/// The program quits: asks about unsaved work (false: the user cancelled), then stores the
/// placement and closes the editor.
bool CloseEditorWindowForQuit();
/// The program is ended without asking (a further quit signal): stores the placement and closes
/// the editor; returns the tabs whose changes were dropped (path, or name for a new tab).
std::vector<std::string> DiscardEditorWindowForQuit();

/// For tests: reads of a source being opened fail with `err` once `bytes` more bytes have come
/// in, as on a failing disk; SIZE_MAX ends the failure.
void FailEditorReadsAfter(size_t bytes, int err);

/// The file a save writes: the chosen name with its last extension replaced by `extension`,
/// or `extension` added when the name has none.
std::string WithSaveExtension(const std::string& chosen, const std::string& extension);
