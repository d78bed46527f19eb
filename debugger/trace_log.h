// The trace log: one file that PC-log lines (one per instruction while PC logging is on) and
// USB port lines (while port logging is on) are appended to, interleaved in the order they
// happen. The PC log, the debugger and F10 share the one stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

extern std::FILE* g_traceLog;         // open while a log is in use; lines are only appended
extern std::string g_traceLogName;    // the path of the log file
extern uint8_t g_pcLogOneFrame;       // set by Debug/PC log One frame
extern uint32_t g_pcLogLastWord;      // first two code bytes of the instruction last considered

/// Opens the stream on `path` for appending. An already open stream is reused (true), so the
/// PC log and the port log never fight over the file. False when the file cannot be opened.
bool OpenTraceLogStream(const std::string& path);
/// Closes the stream (PC logging switched off).
void CloseTraceLog();
bool TraceLogIsOpen();

/// The PC-log line for the instruction at PC, with the repeat rule: a repeating LDIR, LDDR,
/// HALT or DJNZ-to-itself is logged once.
void WriteTraceLog();
/// One port line; kind 0 read data, 1 read status, 2 write data, 3 write command; above 3 nothing.
void LogPortAccess(uint8_t kind, uint8_t value);

/// Formats the PC-log line of the current registers and the instruction at PC into `line`
/// (at least 128 characters); returns its length, the newline included.
size_t FormatPcLogLine(char* line);
/// Formats a port line; 0 (nothing) for a kind above 3.
size_t FormatPortLogLine(uint8_t kind, uint8_t value, uint16_t pc, char* line);

/// Fills the machine's trace-log hooks.
void InitTraceLogHooks();
