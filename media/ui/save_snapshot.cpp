/*
 * Asks for a snapshot name, remembers it and its folder for later dialogs, and has the snapshot
 * written there.
 */
#include "media/ui/save_snapshot.h"

#include <filesystem>
#include <string>

#include "base/options.h"
#include "media/snapshot.h"
#include "media/ui/file_questions.h"

namespace {

std::string s_lastSnapshotName;   // the Save dialog keeps the last name

}  // namespace

void SaveSnapshot(QWidget* owner)
{
    const std::string chosen =
        AskSaveFileName(owner, "Save snapshot", QString::fromStdString(s_lastSnapshotName), "SNA files (*.sna)");
    // Cancel leaves the remembered name and folder as they were.
    if (chosen.empty())
        return;
    s_lastSnapshotName = chosen;
    g_currentFileFolder = std::filesystem::path(chosen).parent_path().string();
    WriteSnapshotFile(chosen);
}
