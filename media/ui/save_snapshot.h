// File -> Save Snapshot: the Save dialog in front of the snapshot writer.
#pragma once

class QWidget;

/// Asks for a ".sna" name (Cancel ends it) and writes the snapshot there.
void SaveSnapshot(QWidget* owner);
