/*
 * Turns a numeric failure code and a category into a caption and a text, and hands both to the
 * host for display. The two tables are looked up by position, and the short ShowErrorBox forwards
 * to the long one, so the lookup and the formatting happen in one place. The finished strings are
 * kept in globals, which each new box overwrites. A box is shown between a pause and a resume of
 * the sound, and that order must be kept.
 */
#include "base/message_table.h"

#include <cstdio>

#include "base/host.h"

// Indexed by the category argument of ShowErrorBox; the first title doubles as the fallback for
// categories outside the table, so it should stay a general one.
const char* const g_errorTitles[] = {
    "Pelloran Error",   "Pelloran Debug",   "Pelloran Display",   "Pelloran File",
    "Pelloran Options", "Pelloran Sound",   "Pelloran Assembler",
};

// The position in this array is the code, so an entry may be reworded but not removed or moved.
// Runs of empty strings hold unused codes: the five after 0x0F fill 0x0F to 0x13, which is what
// puts "Tape file missing" at 0x14. A new message takes the place of an empty string or goes at
// the end.
const char* const g_errorMessages[] = {
    /* 0x00 */ "",
    /* 0x01 */ "Cannot begin EXECUTE_Z80",
    /* 0x02 */ "System ROM missing",
    /* 0x03 */ "ROM file incorrect length",
    /* 0x04 */ "Out of memory",
    /* 0x05 */ "Configuration file missing\n Creating new config file.",
    /* 0x06 */ "Configuration file corrupt\n Creating new config file.",
    /* 0x07 */ "Only 256 breakpoints allowed",
    /* 0x08 */ "Micro Expander missing",
    /* 0x09 */ "ROM File: File length should be 8192 or 16384 bytes",
    /* 0x0A */ "Snapshot Error: Cannot load snapshot file",
    /* 0x0B */ "Snapshot Error: Snapshot file missing",
    /* 0x0C */ "Snapshot Error: Incorrect snapshot length",
    /* 0x0D */ "File Error: Cannot find file specified",
    /* 0x0E */ "Character ROM Missing",
    /* 0x0F */ "", "", "", "", "",
    /* 0x14 */ "Tape Error: Tape file missing",
    /* 0x15 */ "Tape Error: Tape file incorrect length",
    /* 0x16 */ "Tape Error: unknown extension",
    /* 0x17 */ "Tape Error: Error reading from file",
    /* 0x18 */ "Tape Error: Tape already in deck",
    /* 0x19 */ "Tape Error: No tape in deck",
    /* 0x1A */ "", "", "", "",
    /* 0x1E */ "DirectDraw: Failed to create DirectDraw object",
    /* 0x1F */ "DirectDraw: Failed to set Cooperative Level for DirectDraw",
    /* 0x20 */ "DirectDraw: Failed to set display mode for DirectDraw",
    /* 0x21 */ "DirectDraw: Failed to create surface for DirectDraw",
    /* 0x22 */ "DirectDraw: Failed to attach backbuffer for DirectDraw",
    /* 0x23 */ "DirectDraw: Failed to create offscreen surface for DirectDraw",
    /* 0x24 */ "DirectDraw: Failed to lock pixels the specified surface",
    /* 0x25 */ "DirectDraw: Failed to create back surface",
    /* 0x26 */ "DirectDraw: Failed to create clipper",
    /* 0x27 */ "DirectDraw: Failed to assign window to clipper",
    /* 0x28 */ "DirectDraw: Failed to attach clipper to primary surface",
    /* 0x29 */ "DirectDraw: Failed to lock surface",
    /* 0x2A */ "DirectDraw: Failed to get pixel format",
    /* 0x2B */ "DirectDraw: Failed to clear surface",
    /* 0x2C */ "DirectDraw: Failed to unlock surface",
    /* 0x2D */ "", "", "", "", "",
    /* 0x32 */ "Direct3D: Failed to create Direct3D object",
    /* 0x33 */ "Direct3D: Failed to create Direct3D device",
    /* 0x34 */ "Direct3D: Failed to create Direct3D texture",
    /* 0x35 */ "Direct3D: Failed to lock Direct3D texture",
    /* 0x36 */ "", "", "", "", "", "",
    /* 0x3C */ "DirectSound: Failed to initialise sound",
    /* 0x3D */ "DirectSound: Failed to create Directsound object",
    /* 0x3E */ "DirectSound: Failed to set Cooperative level for DirectSound",
    /* 0x3F */ "DirectSound: Failed to create DirectSound buffer",
    /* 0x40 */ "DirectSound: Failed to create Secondary buffer",
    /* 0x41 */ "DirectSound: Failed to play Secondary buffer",
    /* 0x42 */ "DirectSound: 8 or 16 bit sound not supported",
    /* 0x43 */ "DirectSound: Mono or Stereo sound not supported",
    /* 0x44 */ "", "",
    /* 0x46 */ "Archive folder does not exist, folder named 'software' required",
    /* 0x47 */ "", "", "", "", "", "", "", "", "",
    /* 0x50 */ "DirectInput: Failed to initialise",
    /* 0x51 */ "DirectInput: Cannot enumumerate joystick",
    /* 0x52 */ "DirectInput: Cannot find joystick",
    /* 0x53 */ "DirectInput: Cannot set data format",
    /* 0x54 */ "DirectInput: Cannot set cooperative level",
    /* 0x55 */ "DirectInput: Cannot set axis",
    /* 0x56 */ "DirectInput: Cannot enumerate axes",
    /* 0x57 */ "DirectInput: No joysticks attached",
    /* 0x58 */ "DirectInput: Cannot acquire joystick",
    /* 0x59 */ "DirectInput: Cannot enumerate Dead Zone",
    /* 0x5A */ "Debugger: Can't find byte(s)",
    /* 0x5B */ "Debugger: Can't find text",
    /* 0x5C */ "Debugger: Not a number or number out of range",
    /* 0x5D */ "Debugger: Address out of range",
    /* 0x5E */ "Debugger: Length beyond end of ram",
    /* 0x5F */ "", "", "", "", "",
    /* 0x64 */ "Archive: Unable to open connection",
    /* 0x65 */ "Archive: Unable to connect to server",
    /* 0x66 */ "Archive: Unable to grab info",
    /* 0x67 */ "Archive: Unable to get response from server",
    /* 0x68 */ "Archive: Cannot create stream",
    /* 0x69 */ "Archive: Cannot create Reader",
    /* 0x6A */ "Archive: Error setting XmlReaderProperty_DtdProcessing",
    /* 0x6B */ "Archive: Error setting input for reader",
    /* 0x6C */ "Archive: The Remote server returned error: (500) Internal Server Error",
    /* 0x6D */ "Archive: Insufficient buffer available",
    /* 0x6E */ "Archive: No results found",
};

// These tie the tables to the counts in the header, which ShowErrorBox uses as its bounds: an
// entry added or dropped without changing the count stops the build.
static_assert(sizeof g_errorTitles / sizeof g_errorTitles[0] == kErrorTitleCount);
static_assert(sizeof g_errorMessages / sizeof g_errorMessages[0] == kErrorMessageCount);

// Both strings outlive the call that fills them, so the pointers given to the host stay valid
// until the next box changes the text.
std::string g_errorTitleText;
std::string g_messageText;

const char* const kFileLoadedTitle = "Pelloran Message";

// An empty reason stands for none, and leaves out the bracketed line.
int ShowErrorBox(uint8_t category, int code)
{
    return ShowErrorBox(category, code, std::string());
}

// Builds the text in three steps: the code in hexadecimal, the table's message, then the reason if
// there is one. Code 0x0D with the reason "denied" gives "0D - File Error: Cannot find file
// specified" and "(denied)" on the next line.
int ShowErrorBox(uint8_t category, int code, const std::string& reason)
{
    // Out-of-table numbers still show their digits, under the first title, with no text.
    const char* message = (code >= 0 && code < kErrorMessageCount) ? g_errorMessages[code] : "";
    // Large enough for any int: a negative code prints as eight digits, as in "FFFFFFFF - ", which
    // takes 12 bytes with its terminator.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02X - ", static_cast<unsigned>(code));
    g_messageText = prefix;
    g_messageText += message;
    if (!reason.empty())
        g_messageText += "\n(" + reason + ")";
    // The category is unsigned, so one upper check is enough: 6 is the last title, and 7 or more
    // falls back to title 0.
    g_errorTitleText = g_errorTitles[category < kErrorTitleCount ? category : 0];

    HostInterface& host = Host();
    // The sound is resumed only after ShowMessage returns, so it stays silent for as long as that
    // call lasts.
    host.PauseSound();
    host.ShowMessage(g_errorTitleText.c_str(), g_messageText.c_str());
    host.ResumeSound();
    return 1;
}

int ShowFileLoadedMessage()
{
    // The leading spaces are part of the text and push both lines towards the middle of the box.
    // The text goes through the same global as the error texts and replaces the last of them.
    g_messageText = "                             FILE LOADED\n\n"
                    "                Type \"LIST\" to see the loaded code.";
    HostInterface& host = Host();
    host.PauseSound();
    host.ShowMessage(kFileLoadedTitle, g_messageText.c_str());
    host.ResumeSound();
    return 1;
}
