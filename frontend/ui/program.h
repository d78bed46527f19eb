// The desktop program: start-up in order, the loop that runs one frame per turn, shut-down.
#pragma once

#include <string>
#include <vector>

#include "base/host.h"

class MainWindow;

/// The host the program installs: boxes, sound bracket, display, joystick, tool windows.
class QtHost : public HostInterface {
public:
    void PresentFrame() override;
    void ShowToolWindow(ToolWindow window) override;
    void ShowMessage(const char* title, const char* text) override;
    void PauseSound() override;
    void ResumeSound() override;
    void InitDisplay() override;
    void SetCommandEnabled(uint32_t id, bool enabled) override;
    void PollJoystick() override;
    void RefreshToolWindow(ToolWindow window) override;
};

/// Program folder, settings folder, start values, then the settings file.
void InitEmulator(const std::string& programFolder);

/// SIGTERM, SIGINT and SIGHUP end the program as Quit does, without the question: the next
/// loop turn runs the quit sequence (settings written), and a modal box open at the time (also
/// one of the start-up) is ended first. From the signal on no box waits: what a box would say
/// goes to the standard error stream. The one question left is the editor's about unsaved
/// sources, as a close asks it; a further signal while it is up ends that question and the
/// program, each unsaved source first kept in a recovery file of its own (named on the standard
/// error stream), its file left as it was. A hang-up that comes within two seconds of the one
/// counted is the same hang-up repeated (a closed terminal sends two) and no further request.
/// Installed by RunPelloran before anything else starts (taking the signals counted so far as
/// answered); StartProgram starts the watch before the first box.
void InstallQuitSignalHandlers();
/// Whether a signal has arrived that the loop has not taken yet (the first, or one more while
/// the first one's quit asks about unsaved sources).
bool QuitSignalled();
/// From a signal's arrival until its quit has ended or was cancelled at the editor's question.
bool QuitBySignalUnderway();
/// A signal came while the quit of an earlier one was asking: it ends without asking further.
bool QuitForcedBySignal();

/// Start-up up to the first loop turn: needs a QApplication. `args` are the arguments after
/// the program name; exactly one is loaded.
MainWindow* StartProgram(const std::vector<std::string>& args);
/// One loop turn: the window's events, then a frame and the status bar (unless shutting down).
void RunLoopTurn();
/// Turns until the quit is posted; returns the exit code.
int RunLoop();

/// main() of the windowed program.
int RunPelloran(int argc, char** argv);
