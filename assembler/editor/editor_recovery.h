// What the editor's tabs hold when a signal ends the program before they were saved: each
// unsaved tab's bytes go to a recovery file of their own, and no file that exists is replaced.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Ends the name of every recovery file: "prog.asm.pelloran-save".
inline constexpr std::string_view kRecoverySuffix = ".pelloran-save";

struct RecoveryFile {
    std::string path;     // where the bytes went; empty when nowhere
    std::string reason;   // why nowhere
};

/// Writes `bytes` to a new file of mode 0600: beside `path` as its name with the suffix, or,
/// when the tab has no file or that folder cannot take it, in `fallbackFolder` as `name` (the
/// file's name for a tab with a file) with the suffix. A name that is taken, by anything, a link
/// included, is passed over for the next (".pelloran-save.1", ".2", ...) and never followed or
/// opened; a name too long for the suffix is cut to fit. The file is synced before it counts.
RecoveryFile WriteRecoveryFile(const std::string& path, const std::string& name, std::string_view bytes,
                               const std::string& fallbackFolder);

/// Keeps every unsaved tab of the open editor in a recovery file (as above) and returns, for
/// the standard error stream, one line a tab saying where its text went. The tabs, and the
/// files they were opened from, are left as they are.
std::vector<std::string> KeepUnsavedEditorTabs(const std::string& fallbackFolder);
