// "pelloran.ini": read once at start-up, written once at quit. Sections are found by name,
// the lines of a section by position; every value read is checked against the option table
// (base/options.h) and falls back to its factory value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// g_configFolder + "/pelloran.ini".
std::string ConfigFilePath();

/// The most of the file that is read: a real one is a few KB; anything past this is ignored like
/// text after "[End]".
constexpr size_t kConfigFileReadCap = 64 * 1024;

/// Set when the file found at start-up exists but could not be read (no permission, not a
/// regular file, a read error): the program runs on factory values and the writer leaves that
/// file alone, so the user's settings are not lost.
extern bool g_configFileUnreadable;

/// 0 when the file was read and applied, 1 when the factory values were applied instead (missing,
/// unreadable or corrupt, each with its box).
int ReadConfigFile();
/// Writes the whole file into a temporary of its own beside it and renames that into place, so
/// two instances quitting together each leave a whole file. 0 on success and when an unreadable
/// file is being kept; 1 when it could not be written (the old file is then left as it was, and
/// `reason`, when given, says why).
int WriteConfigFile(std::string* reason = nullptr);
/// Factory values, then the machine restarted with them.
void SetDefaultConfig();

/// The file's text as the reader walks it, line by line.
struct ConfigReader {
    std::string_view text;
    size_t pos = 0;
    /// The next line without its line end ("\n" or the "\r\n" of files from other systems);
    /// false at the end of the text with nothing read.
    bool ReadLine(std::string& line);
};

/// The line helpers: the value is the text after the first '=' (the whole line without one).
int ReadConfigIntLine(ConfigReader& r);
std::string ReadConfigStringLine(ConfigReader& r);
void WriteConfigIntLine(std::string& out, const char* key, int value);
void WriteConfigStringLine(std::string& out, const char* key, const std::string& text);
