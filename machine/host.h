// The one door from the core to the host. The default host does nothing; the front end
// installs the real one, tests install recorders.
#pragma once

#include <cstdint>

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

    /// Hand controllers: each stores its byte into AY register 14 (g_ay.regs[14]).
    virtual void ReadJoystickHandController() {}
    virtual void ReadKeyboardHandController() {}
    /// The printer's paper view changed; the window repaints it.
    virtual void RefreshPrinterWindow() {}
    /// The printer's line count or scroll line changed; the window's scroll bar follows.
    virtual void UpdatePrinterScrollBar() {}
    /// Installs an 8 or 16 KB cartridge image as a loaded cartridge (media's installer).
    virtual void InstallCartridge(const uint8_t* image, uint32_t size) { (void)image; (void)size; }

    // ---- Machine: the scheduler's calls into what the front end and the tools provide ----
    /// One output sample; the scheduler has already taken its length off g_sampleTstateAcc.
    virtual void OutputSoundSample() {}
    /// Presses the next character of the typed-text queue into the keyboard matrix.
    virtual void TypeNextQueuedChar() {}
    /// Drops the typed-text queue (the flags are cleared by the caller).
    virtual void DiscardTypedText() {}
    /// Polls the joystick into the hand-controller state (only while it is enabled).
    virtual void PollJoystick() {}
    /// Presses a character of the on-screen keyboard.
    virtual void PressScreenKeyChar(uint8_t ch) { (void)ch; }
    /// Once a frame while the tape plays or records.
    virtual void RefreshWavBrowser() {}
    /// The BASIC debugger holds the program on a line.
    virtual void RefreshBasicDebugger() {}
    /// After every instruction while breakpoints are armed.
    virtual void CheckBreakpoints() {}
    /// After every instruction while the trace log is on.
    virtual void WriteTraceLog() {}
    /// The ROM reached its tape-load routine with a WAV tape in the deck.
    virtual void StartTapePlayback() {}
    /// One tape sample while the deck plays or records; the scheduler has already taken its
    /// length off g_tapeTstateAcc.
    virtual void TapeSample() {}
    /// The tape's input level (1-255) at a sample frame; 128 is silence.
    virtual uint8_t GetTapeSample(uint32_t index) { (void)index; return 128; }
    /// One line of the USB port log: kind 0 read data, 1 read status, 2 write data, 3 write command.
    virtual void LogPortAccess(uint8_t kind, uint8_t value) { (void)kind; (void)value; }

    // ---- Front end ----
    /// (Re)starts the display output after a restart; does nothing before the window exists.
    virtual void InitDisplay() {}
    /// Greys or enables a main-window command (a cartridge loader enables View Cartridge).
    virtual void SetCommandEnabled(uint32_t id, bool enabled) { (void)id; (void)enabled; }
};

/// The installed host (a do-nothing one until SetHost is called).
HostInterface& Host();
/// Installs a host; nullptr puts the do-nothing host back. The caller keeps ownership.
void SetHost(HostInterface* host);
