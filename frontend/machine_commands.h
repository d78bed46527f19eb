// The machine's part of the main window's commands and of the quit: what they do to the
// machine, with no window in sight. The window calls these and does its own drawing.
#pragma once

#include <cstdint>
#include <functional>

/// File/Remove Cartridge (101): pages 6 and 7 back on the memory image, then a machine reset.
/// The load flags and status text stay as they were.
void RemoveCartridge();
/// File/Soft Reset, F1 (133): program counter 0; running typed text stops.
void SoftReset();
/// File/Hard Reset (134). Without the Micro Expander: the ROMs again, keys released, a machine
/// reset. With it: the expander's start with USB BASIC 1.3 (its error boxes), keys released,
/// the raster table, the display and the sound again. Either way the load status text empties.
void HardReset();
/// F2 (113): turbo on or off; the sound buffer stops while it is on.
void ToggleTurbo();
/// Esc (114): pause on or off; ending a pause also ends a BASIC break.
void TogglePause();
/// F3 (171): loads the last file again from program counter 0. false: nothing was loaded yet.
bool ReloadLastFile();
/// F9 (172): one BASIC line, only while a program runs. false: BASIC is in direct mode.
bool BasicStep();
/// F7 (173): BASIC runs on.
void BasicContinue();
/// Opens the trace log for a logging command (the window asks for the file); true when it is open.
using OpenTraceLogFn = std::function<bool()>;
/// Debug/PC Logging (123): on, the trace log is opened and logging follows its result; off, the
/// stream is closed. Breakpoints set by the user stay armed. Returns the new state.
bool TogglePcLogging(const OpenTraceLogFn& openTraceLogFile);
/// Debug/PC log One frame (124): opens the log; PC logging itself is not switched on.
void PcLogOneFrame(const OpenTraceLogFn& openTraceLogFile);
/// F10 (119): only with the Micro Expander, USB port logging on or off; on opens the log (the
/// flag stays on whatever the result; the lines then go nowhere), off leaves the stream open.
void ToggleIoLogging(const OpenTraceLogFn& openTraceLogFile);
/// A pause set by something else ends (a dropped file, F9, F7); the sound starts again with it.
void EndPause();

/// The user's own settings back where the program changed them for a while (typed text's
/// sound, the expander's forced 32K), ready for the settings file.
void RestoreUserSettingsForQuit();
/// The end of the machine at quit: the cartridge pages back, the sound output stopped.
void ShutDownMachine();
