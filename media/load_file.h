// The one road by which files and texts are loaded into the machine: the entry points the
// window, the command line, drops and F3 call.
#pragma once

#include <string>

extern std::string g_currentFilePath;  // the file being loaded
extern std::string g_lastLoadedPath;   // the last file LoadFile read; F3 loads it again
extern std::string g_loadStatusText;   // the status bar's text for what is loaded

/// Loads a file by its type: 0 when it was handled (also for types that do nothing), 1 after
/// its error box.
int LoadFile(const std::string& path);
/// Tokenises a BASIC program text into memory (clipboard paste, text drop, ZIP text member).
int LoadBasicText(const std::string& text);
/// The last file loaded; empty before any.
std::string LastLoadedPath();
/// The status text of what is loaded; empty when nothing is.
std::string LoadStatusText();
