// The folder of the file the user last chose in any of the program's file dialogs. Builds of a
// source that has no file of its own take their relative names there, as a user who just went
// to a folder to pick a file expects; the process's working folder never changes.
#pragma once

#include <string>

/// A file dialog's answer: its folder becomes the one the user last went to; "" changes nothing.
void NoteFileDialogChoice(const std::string& chosenPath);
/// That folder, or "" before any file dialog has been answered.
const std::string& LastFileDialogFolder();
/// Back to "" (a new start of the program within one test process).
void ForgetFileDialogFolder();
