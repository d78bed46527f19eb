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
};

/// The installed host (a do-nothing one until SetHost is called).
HostInterface& Host();
/// Installs a host; nullptr puts the do-nothing host back. The caller keeps ownership.
void SetHost(HostInterface* host);
