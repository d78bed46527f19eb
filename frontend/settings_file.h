// "pelloran.ini": read once at start-up, written once at quit. Sections are found by name,
// the lines of a section by position; every value read is checked and falls back to its
// factory value.
#pragma once

#include <cstdio>
#include <string>

/// g_configFolder + "/pelloran.ini".
std::string ConfigFilePath();

/// 0 when the file was read and applied, 1 when the factory values were applied instead.
int ReadConfigFile();
/// Writes the whole file through a temporary and a rename; 0 on success, 1 when it could not
/// be written (the old file is then left as it was).
int WriteConfigFile();
/// Factory values, then the machine restarted with them.
void SetDefaultConfig();
/// Reloads the ROMs, resets the machine, releases every key, re-derives timing and display.
void RestartEmulatedMachine();

/// The line helpers: the text after the first '=' (the whole line without one).
int ReadConfigIntLine(std::FILE* f);
std::string ReadConfigStringLine(std::FILE* f);
void WriteConfigIntLine(std::FILE* f, const char* key, int value);
void WriteConfigStringLine(std::FILE* f, const char* key, const std::string& text);
