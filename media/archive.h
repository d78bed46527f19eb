// The software archive: a folder "software" with one folder per title, each with its facts
// (info.txt), pictures, an optional list of games (games.txt) and play scripts whose lines load
// a file of the title or are typed into the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kArchiveInfoFields = 8;   // Media, Publisher, Licensed From, Catalogue No., Developer, Music, Year, Extension
constexpr int kArchiveExtensionField = 7;
constexpr int kArchiveMaxDepth = 8;     // folders below the archive folder that are still read
constexpr size_t kArchiveInfoChars = 255;
constexpr size_t kArchiveGameChars = 63;
constexpr size_t kArchiveScriptLineChars = 511;

struct ArchiveFileEntry {
    std::string name;
};

struct ArchiveTitle {
    std::string name;                        // the folder's name
    std::string folder;                      // the folder's own path, ending in '/'
    std::string info[kArchiveInfoFields];
    std::vector<ArchiveFileEntry> files;
};

struct ArchiveRoot {
    std::string path;
    uint32_t titleCount = 0;                 // folders directly inside the archive folder
    std::vector<ArchiveTitle> titles;        // in scan order, nested titles after their parent
};

extern ArchiveRoot g_archiveRoot;
extern int g_currentTitle;                   // index into g_archiveRoot.titles; -1 none
extern uint32_t g_titleHasGames;
extern uint32_t g_archiveOpen;
extern uint32_t g_archiveSavedSound;         // opt_snd_sound while a play script runs (the debugger keeps its own)

/// Scans `path` depth first into `root`: every folder is a title (its own folders follow it),
/// the files of a folder are its title's. Symbolic links are not followed and folders deeper
/// than kArchiveMaxDepth are not read. Returns the number of folders directly inside `path`.
uint32_t ScanArchiveFolder(const std::string& path, ArchiveRoot& root);

/// Reads a title's info.txt (its path) into its eight fields; a missing file leaves them empty.
void ReadArchiveInfo(const std::string& path, ArchiveTitle& title);

/// The lines of a title's games.txt; false when there is none.
bool ReadGamesList(const std::string& path, std::vector<std::string>& games);

/// The RAM expansion (opt_model_type) that an Extension field asks for.
uint8_t ModelTypeForExtension(const std::string& field);

/// The play script of a title: "play.txt" without games, else "play<index>.txt".
std::string PlayScriptName(bool hasGames, int gameIndex);

/// A title's file name from a script: the full path inside `folder`, or empty when the name is
/// not a plain name of that folder (a path, "..", or a link that leads elsewhere).
std::string ArchiveFilePath(const std::string& folder, const std::string& name);

/// Splits a script into its lines: LF or CR LF ends a line, neither is kept; each line is
/// at most kArchiveScriptLineChars characters.
std::vector<std::string> SplitScriptLines(const std::string& text);

/// Plays a title's script a line at a time. Start restarts the machine and presses RETURN at
/// its start screen; Step, once per frame, handles one line once nothing is typed; Stop ends
/// it. The machine runs between the steps.
class ArchivePlayer {
public:
    /// Starts playing `title` (game `gameIndex`, -1 none). False when the script cannot be
    /// read; the machine is restarted all the same.
    bool Start(const ArchiveTitle& title, bool hasGames, int gameIndex);
    /// Handles the next line once nothing is typed (a load line's own typing aside). False
    /// once the script has ended.
    bool Step();
    /// Ends the script now: typing stops and the settings get their saved values back.
    void Stop();
    bool Running() const { return m_running; }
    /// The script line next handled.
    size_t Line() const { return m_next; }

private:
    void Finish();
    bool LoadLine(const std::string& line);

    bool m_running = false;
    std::string m_folder;
    std::vector<std::string> m_lines;
    size_t m_next = 0;
    bool m_afterLoad = false;   // the last step handled a load line
    uint32_t m_savedAutoLoad = 0;
};

extern ArchivePlayer g_archivePlayer;
