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
};

/// The installed host (a do-nothing one until SetHost is called).
HostInterface& Host();
/// Installs a host; nullptr puts the do-nothing host back. The caller keeps ownership.
void SetHost(HostInterface* host);
