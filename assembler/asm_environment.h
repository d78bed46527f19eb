// What a build needs from its surroundings: the editor's current tab, the output pane, a clock
// and the file system. The editor window installs its own; tests install recorders and an
// in-memory file system; the defaults use the real clock and the real file system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// The local wall-clock time, as the reports print it.
struct AsmLocalTime {
    int year = 0;
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int dayOfWeek = 0;  // 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
};

/// The tab being assembled.
class AsmEditorView {
public:
    virtual ~AsmEditorView() = default;
    virtual bool HasCurrentTab() = 0;
    virtual std::string CurrentTabName() = 0;
    virtual std::string CurrentDocument() = 0;
    /// The file the tab was opened from or saved to; empty for a new tab.
    virtual std::string CurrentTabPath() { return std::string(); }
    /// Where the listing of a build in `directory` goes: the tab's name with "lst" for its
    /// last three characters.
    virtual std::string ListingPath(const std::string& directory);
};

/// The editor's read-only report pane.
class AsmOutputPane {
public:
    virtual ~AsmOutputPane() = default;
    virtual void Clear() = 0;
    virtual void AddText(std::string_view text) = 0;
};

class AsmClock {
public:
    virtual ~AsmClock() = default;
    /// Milliseconds of a monotonic clock.
    virtual uint64_t TickCount64();
    virtual AsmLocalTime LocalTime();
    virtual void Sleep(uint32_t milliseconds);
};

/// A file opened for writing; bytes go out exactly as given.
class AsmOutputFile {
public:
    virtual ~AsmOutputFile() = default;
    virtual void Write(std::string_view bytes) = 0;
    /// Finishes the file; false, with the reason, when it could not be written whole (an old
    /// file of that name is then kept). A file dropped without Close is not written.
    virtual bool Close(std::string& reason)
    {
        (void)reason;
        return true;
    }
};

class AsmFileSystem {
public:
    virtual ~AsmFileSystem() = default;
    /// The working folder: a build given no base folder takes its relative names and writes
    /// its listing there.
    virtual std::string CurrentDirectory();
    /// The whole file; false when it cannot be opened or read.
    virtual bool ReadFile(const std::string& path, std::string& contents);
    /// The whole file when it holds at most `limit` bytes. A larger one is not read: false,
    /// with `tooLarge` set.
    virtual bool ReadFileUpTo(const std::string& path, std::string& contents, uint64_t limit, bool& tooLarge);
    /// A file created or replaced for writing. The real one is never null: a file that cannot
    /// be created takes no bytes and says why at Close. A file of the private temporary folder
    /// is scratch and written plainly; any other replaces the old one only once it is whole.
    virtual std::unique_ptr<AsmOutputFile> OpenWrite(const std::string& path);
    virtual void RemoveFile(const std::string& path);
    /// A folder private to this program for its temporary files; empty when none can be made.
    virtual std::string PrivateTempFolder();
    /// Why PrivateTempFolder is empty: where the folder was to be made and the system's
    /// reason; empty when that is not known.
    virtual std::string TempFolderProblem();
    /// A name that is equal for two paths exactly when they name the same file.
    virtual std::string FileIdentity(const std::string& path);
};

struct AsmEnvironment {
    AsmEditorView* editor = nullptr;  // null: no tab, a build does nothing
    AsmOutputPane* pane = nullptr;    // null: reports are discarded
    AsmClock* clock = nullptr;        // null: the real clock
    AsmFileSystem* files = nullptr;   // null: the real file system
};

/// Installs the surroundings of later builds; null members take the defaults. The caller keeps
/// ownership.
void SetAsmEnvironment(const AsmEnvironment& environment);
/// The surroundings in force, every member filled.
const AsmEnvironment& AsmEnv();
