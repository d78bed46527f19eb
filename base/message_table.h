// The shared error box and the "FILE LOADED" message box. Every failure the program reports
// goes through ShowErrorBox with a numbered message; the host shows it modally.
#pragma once

#include <cstdint>
#include <string>

constexpr int kErrorTitleCount = 7;
constexpr int kErrorMessageCount = 111;   // codes 0x00-0x6E

extern const char* const g_errorTitles[kErrorTitleCount];
extern const char* const g_errorMessages[kErrorMessageCount];
extern std::string g_errorTitleText;   // caption of the box being (or last) shown
extern std::string g_messageText;      // text of the box being (or last) shown

/// Shows "%02X - " + message under the category's title, modally with the sound paused.
/// Always returns 1, which callers return as their own failure result.
int ShowErrorBox(uint8_t category, int code);
/// The same box with the system's reason for the failure on a line of its own, in brackets.
int ShowErrorBox(uint8_t category, int code, const std::string& reason);

/// The caption of the "FILE LOADED" box.
extern const char* const kFileLoadedTitle;
/// Tells the user a BASIC text was loaded; returns 1.
int ShowFileLoadedMessage();
