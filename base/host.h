// The one door from the core to the host: only services that a host provides. The core calls
// the core directly; where a lower layer must reach a higher one it goes through
// machine/machine_hooks.h. The default host does nothing; the front end installs the real one,
// tests install the shared recorder.
#pragma once

#include <cstddef>
#include <cstdint>

/// The tool windows whose views the core changes.
enum class ToolWindow : uint8_t { Printer, PrinterScrollBar, WavBrowser, BasicDebugger, Debugger, ViewRegisters, ZipPicker };

class HostInterface {
public:
    virtual ~HostInterface() = default;

    /// The frame buffer holds a finished frame.
    virtual void PresentFrame() {}
    /// Shows a modal message; returns when the user has closed it.
    virtual void ShowMessage(const char* title, const char* text) { (void)title; (void)text; }
    /// The bracket around every modal interaction.
    virtual void PauseSound() {}
    virtual void ResumeSound() {}
    /// Reads the host's joystick device into the hand-controller state (g_joystickState).
    virtual void PollJoystick() {}
    /// A tool window's view changed (the printer's paper or scroll bar, the WAV browser, ...).
    virtual void RefreshToolWindow(ToolWindow window) { (void)window; }
    /// Opens or raises a tool window on a status (a breakpoint hit opens the debugger).
    virtual void ShowToolWindow(ToolWindow window) { (void)window; }
    /// Greys or enables a main-window command (a cartridge loader enables View Cartridge).
    virtual void SetCommandEnabled(uint32_t id, bool enabled) { (void)id; (void)enabled; }
    /// One finished slot of output samples, encoded in g_soundFormat (8-bit unsigned or 16-bit
    /// little-endian signed, mono or stereo interleaved): handed over once per slot, after the
    /// sound buffer has taken it.
    virtual void TakeSoundSamples(const uint8_t* bytes, size_t count) { (void)bytes; (void)count; }
    /// (Re)starts the display output after a restart; does nothing before the window exists.
    virtual void InitDisplay() {}
};

/// The installed host (a do-nothing one until SetHost is called).
HostInterface& Host();
/// Installs a host; nullptr puts the do-nothing host back. The caller keeps ownership.
void SetHost(HostInterface* host);
