// Tools/Options: "Pelloran Options", eight pages over the working copies of the options.
// Nothing changes while it is open but the RAM top (the RAM list acts at once) and the Micro
// Expander change flag; OK applies every page, Cancel drops the working copies.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTabWidget;

extern uint32_t g_optRestartNeeded;        // model, ROM and Micro Expander choices
extern uint32_t g_optSoundChanged;         // every Sound-page change, and choosing PAL
extern uint32_t g_optMicroExpanderChanged; // cleared only once it has been acted on

/// What the dialog asks of the system; tests replace them. Null: the real thing.
struct OptionsDialogHooks {
    /// The attached game controllers' names; nullopt when the joystick service cannot start.
    std::function<std::optional<std::vector<std::string>>()> listControllers;
    /// Sets up controller `index` for the hand controller; 0, or the error code of its failure.
    std::function<int(uint32_t index)> setupController;
    /// The folder picker: the chosen folder, "" after Cancel.
    std::function<std::string(const std::string& prompt)> browseFolder;
    /// The ROM file dialog: the chosen file, "" after Cancel.
    std::function<std::string()> chooseRomFile;
};
extern OptionsDialogHooks g_optionsDialogHooks;

class OptionsDialog : public QDialog {
public:
    explicit OptionsDialog(QWidget* owner);
    QTabWidget* Tabs() const { return m_tabs; }
    /// A page by its template name ("OPT_EMULATION" ...).
    QWidget* Page(const char* name) const;
    void accept() override;

private:
    QWidget* BuildEmulationPage();
    QWidget* BuildHardwarePage();
    QWidget* BuildDisplayPage();
    QWidget* BuildSoundPage();
    QWidget* BuildFoldersPage();
    QWidget* BuildDebuggerPage();
    QWidget* BuildPeripheralsPage();
    QWidget* BuildFilesPage();
    /// Checks the working folders and ROM files; false (after its box) when one is refused.
    bool CheckEntries();

    QTabWidget* m_tabs;
    QWidget* m_owner;
    std::string m_basicRomPath, m_charRomPath;   // working ROM file paths
};

/// The apply step of OK: live options from the working copies, timing, sound, controller,
/// Micro Expander, machine restart and display, as the flags ask. `owner` gives the window
/// origin to remember (null: none).
void ApplyOptions(QWidget* owner);
/// ShowOptionsDialog: copies the options in, runs the sheet, clears the restart and sound flags.
/// Returns the dialog's result.
int ShowOptionsDialog(QWidget* owner);
