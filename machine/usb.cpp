#include "machine/usb.h"

UsbState* g_usbState = nullptr;
bool g_usbCartridgePending = false;

UsbState::~UsbState()
{
    if (file)
        std::fclose(file);
}

void EnableMicroExpander() {}
void DisableMicroExpander()
{
    delete g_usbState;
    g_usbState = nullptr;
}
uint8_t InitUsbInterface() { return 0; }
void WriteUsbCommand(uint8_t) {}
void WriteUsbData(uint8_t) {}
uint8_t ReadUsbData() { return g_usbState ? 0 : 0xFF; }
uint8_t ReadUsbStatus() { return g_usbState ? g_usbState->portStatus : 0; }
void ApplyPendingUsbCartridge() { g_usbCartridgePending = false; }
bool RequestUsbCartridge(const std::filesystem::path&) { return false; }
int OpenUsbSpecialFile(const char*, const std::filesystem::path&) { return 0; }
bool QueryHostDiskSpace(const std::filesystem::path&, uint8_t*) { return false; }
bool MakeFat83Name(const char*, char*) { return false; }
bool ResolveUsbName(const UsbState&, const std::filesystem::path&, const std::string&, bool, std::filesystem::path&)
{
    return false;
}
bool UsbPathInsideRoot(const UsbState&, const std::filesystem::path&) { return false; }
