#include "assembler/editor/editor_recovery.h"

#include <Qsci/qsciscintilla.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "assembler/editor/editor_window.h"
#include "base/host_files.h"

namespace {

constexpr size_t kNameMax = 255;     // bytes of one name, on every file system we write
constexpr int kNamesPerFolder = 1000;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// A tab's name as a file name of one folder.
std::string PlainName(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "untitled";
    return name;
}

/// `base` + `tail`, `base` cut (not inside a UTF-8 character) so that the whole fits in a name.
std::string FittedName(const std::string& base, const std::string& tail)
{
    if (base.size() + tail.size() <= kNameMax)
        return base + tail;
    size_t keep = kNameMax > tail.size() ? kNameMax - tail.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    return base.substr(0, keep) + tail;
}

/// Writes the bytes to a fresh name in `folder`; false with the reason when the folder takes
/// none.
bool WriteFreshFile(const std::string& folder, const std::string& base, std::string_view bytes, std::string& written,
                    std::string& reason)
{
    for (int n = 0; n < kNamesPerFolder; ++n) {
        std::string tail(kRecoverySuffix);
        if (n > 0) {
            tail.push_back('.');
            tail.append(std::to_string(n));
        }
        const std::string path = (folder == "/" ? "" : folder) + "/" + FittedName(base, tail);
        // O_EXCL: a name that exists in any form, a link to elsewhere among them, is not ours.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            reason = path + ": " + std::strerror(errno);
            return false;
        }
        // Private whatever the umask leaves, and still readable by its owner.
        bool ok = ::fchmod(fd, 0600) == 0 && WriteFully(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
        int err = ok ? 0 : (errno ? errno : EIO);
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            ::unlink(path.c_str());
            reason = path + ": " + std::strerror(err);
            return false;
        }
        if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);   // the name too outlives a crash
            ::close(dir);
        }
        written = path;
        return true;
    }
    reason = folder + ": every recovery name is taken";
    return false;
}

}  // namespace

RecoveryFile WriteRecoveryFile(const std::string& path, const std::string& name, std::string_view bytes,
                               const std::string& fallbackFolder)
{
    std::vector<std::pair<std::string, std::string>> places;   // folder, name to take
    if (!path.empty())
        places.emplace_back(FolderOf(path), PlainName(NameOf(path)));
    if (!fallbackFolder.empty())
        places.emplace_back(fallbackFolder, PlainName(path.empty() ? name : NameOf(path)));
    RecoveryFile result;
    std::string reasons;
    for (const auto& [folder, base] : places) {
        std::string reason;
        if (WriteFreshFile(folder, base, bytes, result.path, reason))
            return result;
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    result.reason = reasons.empty() ? "no folder to write it in" : reasons;
    return result;
}

std::vector<std::string> KeepUnsavedEditorTabs(const std::string& fallbackFolder)
{
    std::vector<std::string> lines;
    EditorWindow* window = g_editorWindow;
    if (!window)
        return lines;
    for (int i = 0; i < window->TabCount(); ++i) {
        const EditorTab* tab = window->Tab(i);
        if (!tab->editor->isModified())
            continue;
        const std::string source = tab->path.empty() ? tab->name : tab->path;
        const RecoveryFile kept =
            WriteRecoveryFile(tab->path, tab->name, EditorWindow::DocumentText(tab->editor), fallbackFolder);
        if (!kept.path.empty())
            lines.push_back(source + " was not saved: the program was ended by a signal; its text is kept in " +
                            kept.path);
        else
            lines.push_back(source + " was not saved: the program was ended by a signal, and its text could not be "
                                     "kept (" + kept.reason + ")");
    }
    return lines;
}
