/*
 * Reads a folder tree into a list of titles and plays a title's script into the emulated machine.
 * The scan gives each title its folder and file names; the info reader then fills the fields, of
 * which Extension decides the RAM size that Start sets before it restarts the machine. From there
 * Step must be called repeatedly: a line beginning with '!' loads a file, another line is handed
 * to the typing queue. File names from a script go through ArchiveFilePath before they are opened.
 * Start borrows the sound and auto-load settings, and Finish gives them back however the script
 * ends.
 */
#include "media/archive.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/host_files.h"
#include "base/message_table.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "machine/cartridge.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/restart.h"
#include "media/file_types.h"
#include "media/load_file.h"
#include "media/tape.h"

namespace fs = std::filesystem;

ArchiveRoot g_archiveRoot;
int g_currentTitle = -1;
uint32_t g_titleHasGames;
uint32_t g_archiveOpen;
uint32_t g_archiveSavedSound;
ArchivePlayer g_archivePlayer;

namespace {

// A larger text file counts as unreadable, just like a missing one: no info fields, no games list,
// or a script that does not start.
constexpr size_t kMaxTextFileBytes = 1u << 20;
constexpr const char* kTypedLineTail = "     \x7F";   // five blanks and a pause with no key
// The restart ends on the ROM's "Press RETURN key to start" screen, which would take the
// script's first line for its RETURN: the player presses RETURN there first, as a user does;
// the pause after it makes the queue wait until BASIC is ready for the first line.
constexpr const char* kStartScreenKeys = "\r\x7F";

bool ReadText(const std::string& path, std::string& text)
{
    std::vector<uint8_t> bytes;
    if (ReadRegularFile(path, kMaxTextFileBytes, bytes) != HostFileError::None)
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// titleIndex is the title that owns the files of dir; at the top it is -1, so files lying directly
// in the archive folder are ignored. An index is passed rather than a reference because the
// recursion appends to root.titles, which may move its elements.
void ScanFolder(const fs::path& dir, int depth, int titleIndex, ArchiveRoot& root, uint32_t* topCount)
{
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec))
        entries.push_back(*it);
    // Directory iteration has no defined order; sorting by name makes title indexes repeatable for
    // the same tree.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& e : entries) {
        std::error_code sec;
        // Tested first because is_directory and is_regular_file follow links; this also keeps a
        // link to a parent folder from causing a loop.
        if (e.is_symlink(sec))
            continue;
        if (e.is_directory(sec)) {
            if (topCount)
                ++*topCount;
            // Depth is 1 for folders directly inside the archive. With a limit of 8, the files of
            // a folder at depth 8 are still listed, but a folder inside it at depth 9 is not.
            if (depth > kArchiveMaxDepth)
                continue;
            ArchiveTitle title;
            title.name = e.path().filename().string();
            title.folder = e.path().string() + "/";
            root.titles.push_back(std::move(title));
            ScanFolder(e.path(), depth + 1, static_cast<int>(root.titles.size()) - 1, root, nullptr);
        } else if (e.is_regular_file(sec) && titleIndex >= 0) {
            root.titles[titleIndex].files.push_back({e.path().filename().string()});
        }
    }
}

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

// Replaces the old contents of root, so indexes into its former titles no longer hold. Only the
// top level counts: two folders, one with three folders inside it, return 2 while titles holds 5.
// A folder that cannot be opened gives 0.
uint32_t ScanArchiveFolder(const std::string& path, ArchiveRoot& root)
{
    root = ArchiveRoot{};
    root.path = path;
    ScanFolder(fs::path(path), 1, -1, root, &root.titleCount);
    return root.titleCount;
}

// Fields go by line position, not by label. Only the text up to the first colon is dropped, so
// "Year: 1983" leaves " 1983" with its leading blank; a line without a colon is taken whole.
void ReadArchiveInfo(const std::string& path, ArchiveTitle& title)
{
    for (std::string& field : title.info)
        field.clear();
    std::string text;
    if (!ReadText(path, text))
        return;
    const std::vector<std::string> lines = SplitScriptLines(text);
    for (int i = 0; i < kArchiveInfoFields && i < static_cast<int>(lines.size()); ++i) {
        const std::string& line = lines[i];
        const size_t colon = line.find(':');
        std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
        if (value.size() > kArchiveInfoChars)
            value.resize(kArchiveInfoChars);
        title.info[i] = value;
    }
}

bool ReadGamesList(const std::string& path, std::vector<std::string>& games)
{
    games.clear();
    std::string text;
    if (!ReadText(path, text))
        return false;
    for (const std::string& line : SplitScriptLines(text)) {
        // An overlong line ends the list, yet the games before it are kept and the result is still
        // true. Empty lines are kept too, so an entry's index stays equal to its line position.
        if (line.size() > kArchiveGameChars)
            break;
        games.push_back(line);
    }
    return true;
}

// The field is trimmed because ReadArchiveInfo leaves the blank after the colon: " 16K" gives 2.
// The match is case-sensitive, and an empty or unknown field gives 1, the same as "4K".
uint8_t ModelTypeForExtension(const std::string& field)
{
    struct Row { const char* name; uint8_t modelType; };
    static const Row rows[] = {{"0K", 0}, {"4K", 1}, {"16K", 2}, {"32K", 3}, {"64K", 4}};
    const std::string f = Trim(field);
    for (const Row& r : rows)
        if (f == r.name)
            return r.modelType;
    return 1;
}

std::string PlayScriptName(bool hasGames, int gameIndex)
{
    return hasGames ? "play" + std::to_string(gameIndex) + ".txt" : std::string("play.txt");
}

std::string ArchiveFilePath(const std::string& folder, const std::string& name)
{
    // A zero byte is refused because a C-style file call would stop there and open a different
    // name from the one checked.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(folder), ec);
    if (ec)
        return {};
    const fs::path full = fs::path(folder) / name;
    // Resolving links shows where the file really lies: its parent must be the resolved folder
    // itself. A link to another file of the same folder therefore passes.
    const fs::path real = fs::weakly_canonical(full, ec);
    if (ec || real.parent_path() != base)
        return {};
    return full.string();
}

// Blank lines are kept, but a final line feed adds none: "A\n\nB\n" gives "A", "" and "B". The
// carriage return goes before the length cut, so it never uses up a character.
std::vector<std::string> SplitScriptLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kArchiveScriptLineChars)
            line.resize(kArchiveScriptLineChars);
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// ---- Play scripts ---------------------------------------------------------------------------

bool ArchivePlayer::Start(const ArchiveTitle& title, bool hasGames, int gameIndex)
{
    // Ending the running script first restores the user's settings; otherwise the values saved
    // below would be those the old script had set.
    if (m_running)
        Stop();
    // Typing is stopped before the sound setting is saved, so that the copy is the user's own
    // setting, not the 0 that typing holds.
    StopTypedText();
    g_archiveSavedSound = opt_snd_sound;
    m_savedAutoLoad = opt_auto_load;
    opt_auto_load = 1;

    opt_model_type = ModelTypeForExtension(title.info[kArchiveExtensionField]);
    if (!opt_aquariusMX)
        g_ramTop = g_savedRamTop = RamTopForModelType(opt_model_type);
    RestartEmulatedMachine();
    g_loadStatusText.clear();

    m_folder = title.folder;
    m_lines.clear();
    m_next = 0;
    m_running = true;
    std::string text;
    const std::string script = ArchiveFilePath(m_folder, PlayScriptName(hasGames, gameIndex));
    if (script.empty() || !ReadText(script, text)) {
        Finish();
        return false;
    }
    m_lines = SplitScriptLines(text);
    m_afterLoad = false;
    ReleaseAllKeys();
    StartTypedText(kStartScreenKeys, true);
    return true;
}

// False ends the script. The first six characters are dropped unchecked, so "!LOAD GAME.CAQ"
// leaves "GAME.CAQ"; the type is looked up from the last dot and at most three characters after
// it.
bool ArchivePlayer::LoadLine(const std::string& line)
{
    if (line.size() <= 6)
        return true;   // no file name left: skipped
    const std::string name = line.substr(6);
    const size_t dot = name.rfind('.');
    const FileTypeEntry* type = dot == std::string::npos ? nullptr : FindFileType(name.substr(dot, 4));
    if (!type) {
        ShowErrorBox(0, 0x16);
        return false;
    }
    g_currentFilePath = ArchiveFilePath(m_folder, name);
    HostFileError why = HostFileError::None;
    // For a refused name the read is skipped and why stays None, so the general file error box is
    // shown.
    if (g_currentFilePath.empty() || !ReadFileIntoLoadBuffer(&why)) {
        if (why == HostFileError::TooLarge)
            ShowTooLargeBox(fs::path(name).filename().string());
        else
            ShowErrorBox(0, 0x0D);
        return false;
    }
    g_currentFileName = fs::path(name).stem().string();
    switch (type->type) {
    case kFileCartridgeBin:
    case kFileCartridgeRom:
        ReleaseAllKeys();
        if (!InstallCartridgeImage(g_loadBuffer.data(), static_cast<uint32_t>(g_loadBuffer.size()))) {
            ShowErrorBox(0, 0x09);
            return false;
        }
        g_cartridgeLoaded = 1;
        g_loadStatusText = "CARTRIDGE: " + g_currentFileName;
        g_z80Regs.PC = 0;
        break;
    case kFileCassette:
        g_loadStatusText = "CASSETTE: " + g_currentFileName;
        g_cassetteLoaded = 1;
        // The buffer is given away here, so its contents must not be relied on afterwards.
        InsertCassetteImage(std::move(g_loadBuffer));
        break;
    case kFileWav:
        g_loadStatusText = "WAV FILE: " + g_currentFileName;
        g_cassetteLoaded = 0;   // an image loaded before would answer the port instead of the deck
        if (InsertWavTape(std::move(g_loadBuffer), g_currentFileName) != 0)
            return false;
        g_tapeLoaded = 1;
        break;
    default:
        break;
    }
    return true;
}

bool ArchivePlayer::Step()
{
    if (!m_running)
        return false;
    // Typing that a load line started (a tape's CLOAD) is not waited for: the next line
    // replaces it.
    if (g_typingActive && !m_afterLoad)
        return true;
    if (m_next >= m_lines.size()) {
        Finish();
        return false;
    }
    // One line per step: a load may take long (a big WAV file), and the machine, the window
    // and Stop all get their turn between two loads.
    const std::string& line = m_lines[m_next++];
    if (!line.empty() && line[0] == '!') {
        // When the load was the last line, the script ends in this same step instead of waiting
        // for another call.
        if (!LoadLine(line) || m_next >= m_lines.size()) {
            Finish();
            return false;
        }
        m_afterLoad = true;
        return true;
    }
    m_afterLoad = false;
    ReleaseAllKeys();
    // An empty script line also comes here and types a bare RETURN.
    StartTypedText(line + "\r" + kTypedLineTail, true);
    return true;
}

void ArchivePlayer::Stop()
{
    if (!m_running)
        return;
    // Typing is stopped first because Finish looks at g_typingActive to decide how the sound
    // setting is given back.
    StopTypedText();
    Finish();
}

// The common end for a finished script, a failed load, an unreadable script and Stop. The lines
// and position are left as they are until the next Start clears them.
void ArchivePlayer::Finish()
{
    m_running = false;
    opt_auto_load = m_savedAutoLoad;
    // Typing that a loaded tape started goes on; it gives back the script's saved setting.
    if (g_typingActive)
        g_typingSavedSound = g_archiveSavedSound;
    else
        opt_snd_sound = g_archiveSavedSound;
}
