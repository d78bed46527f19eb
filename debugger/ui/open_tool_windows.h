// The open tool windows that show the machine's state, brought up to date at once: the debugger
// and View Registers call this when a step or a run has stopped (and after their own edits of
// the machine), so that no window shows memory as it stood before. Nothing calls it while a run
// goes on, so running at speed costs these windows nothing.
#pragma once

/// Repaints the memory editor, View Disassembly, System Variables, every Breakpoints list and
/// the BASIC debugger, those that are open, from the machine as it stands now.
void RefreshOpenToolWindows();
