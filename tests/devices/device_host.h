// A host that records what the devices asked of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/ay.h"
#include "machine/host.h"

// Registers itself as the current host for its lifetime. Destruction clears the registration
// whichever host is current, so lifetimes must not overlap.
struct DeviceHost : HostInterface {
    struct Box { std::string title, text; };
    std::vector<Box> boxes;
    std::vector<std::vector<uint8_t>> cartridges;
    std::vector<std::string> calls;
    int printerRefreshes = 0;
    int scrollBarUpdates = 0;
    uint8_t joystickByte = 0xFF;
    uint8_t keyboardByte = 0xFF;

    void ShowMessage(const char* title, const char* text) override { boxes.push_back({title, text}); }
    void InstallCartridge(const uint8_t* image, uint32_t size) override
    {
        // Copies the bytes, so a test can compare them after the caller's buffer is gone.
        cartridges.emplace_back(image, image + size);
    }
    void RefreshPrinterWindow() override { ++printerRefreshes; }
    void UpdatePrinterScrollBar() override { ++scrollBarUpdates; }
    void ReadJoystickHandController() override
    {
        calls.push_back("joystick");
        // The answer goes straight into sound chip register 14; a test sets the byte beforehand to
        // choose what is read.
        g_ay.regs[14] = joystickByte;
    }
    void ReadKeyboardHandController() override
    {
        calls.push_back("keyboard");
        g_ay.regs[14] = keyboardByte;
    }

    DeviceHost() { SetHost(this); }
    ~DeviceHost() override { SetHost(nullptr); }
};
