// The Micro Expander's USB file interface on ports 0x40 (data) and 0x41 (command/status):
// a subset of the CH376 file-manager chip whose "USB drive" is a folder on the host. This file
// is the chip's protocol; the fenced host folder it works on is machine/usb_drive.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/usb_drive.h"

// Interrupt status values (the CH376's own codes).
enum : uint8_t {
    USB_INT_SUCCESS = 0x14,
    USB_INT_DISK_READ = 0x1D,
    USB_INT_DISK_WRITE = 0x1E,
    USB_INT_DISK_ERR = 0x1F,
    USB_ERR_OPEN_DIR = 0x41,
    USB_ERR_MISS_FILE = 0x42,
    USB_ERR_FOUND_NAME = 0x43,
    USB_CMD_RET_SUCCESS = 0x51,
    USB_CMD_RET_ABORT = 0x5F,
};

// Command codes that the chip answers.
enum : uint8_t {
    USB_GET_IC_VER = 0x01,
    USB_CHECK_EXIST = 0x06,
    USB_GET_FILE_SIZE = 0x0C,
    USB_SET_FILE_SIZE = 0x0D,
    USB_SET_USB_MODE = 0x15,
    USB_GET_STATUS = 0x22,
    USB_RD_USB_DATA0 = 0x27,
    USB_WR_REQ_DATA = 0x2D,
    USB_SET_FILE_NAME = 0x2F,
    USB_DISK_MOUNT = 0x31,
    USB_FILE_OPEN = 0x32,
    USB_FILE_ENUM_GO = 0x33,
    USB_FILE_CREATE = 0x34,
    USB_FILE_ERASE = 0x35,
    USB_FILE_CLOSE = 0x36,
    USB_BYTE_LOCATE = 0x39,
    USB_BYTE_READ = 0x3A,
    USB_BYTE_RD_GO = 0x3B,
    USB_BYTE_WRITE = 0x3C,
    USB_BYTE_WR_GO = 0x3D,
    USB_DISK_CAPACITY = 0x3E,
    USB_DISK_QUERY = 0x3F,
    USB_DIR_CREATE = 0x40,
};

constexpr uint8_t USB_PORT_READY = 0x7F;    // status-port byte with a result ready
constexpr size_t USB_NAME_SIZE = 14;        // SET_FILE_NAME keeps this many characters

struct UsbState {
    uint8_t command = 0;        // the current command code
    uint8_t status = 0;         // what GET_STATUS returns
    uint8_t portStatus = 0;     // what IN 0x41 returns: 0x7F with a result ready, else 0
    uint8_t mode = 0;           // 0 none, 3 SD card, 6 USB host
    uint8_t data[255] = {};     // parameters in, results out
    uint8_t length = 0;         // result bytes in data (or bytes expected for a write)
    uint8_t index = 0;          // next data byte; 0xFF: the length has not been read yet
    uint16_t remaining = 0;     // bytes still to move in a BYTE_READ / BYTE_WRITE transfer
    UsbFolderBlock mounted;     // valid once a mount succeeded
    UsbFolderBlock current;     // names are resolved here; the root from the first mount
    std::FILE* file = nullptr;  // the open host file
    std::unique_ptr<UsbEnumeration> enumeration;   // the running one
    uint32_t folderFlag = 0;    // the last FILE_OPEN found a folder
    char pattern[12] = {};      // enumeration pattern, 8.3 directory form
    std::string sdFolder;       // what mode 3 mounts (nothing sets it)
    std::string root;           // the drive's root folder (the USB folder setting)
    UsbDrive drive;             // that folder, held open once mounted
    char name[USB_NAME_SIZE + 1] = {};     // the name of SET_FILE_NAME, always terminated

    UsbState() = default;
    UsbState(const UsbState&) = delete;
    UsbState& operator=(const UsbState&) = delete;
    ~UsbState();   // closes the open file and ends the enumeration
};

extern UsbState* g_usbState;   // null while the Micro Expander is off

/// Switches the expander on: machine reset, the USB BASIC cartridge, the interface, the
/// forced 32K expansion. The user's RAM expansion is saved only when it was off before.
void EnableMicroExpander();
/// Switches the expander off: closes the open file and the enumeration, drops the state.
void DisableMicroExpander();
/// Creates (or replaces) g_usbState; 1 on success, 0 when it cannot be created.
uint8_t InitUsbInterface();

/// OUT 0x41.
void WriteUsbCommand(uint8_t value);
/// OUT 0x40.
void WriteUsbData(uint8_t value);
/// IN 0x40: 0xFF without the interface.
uint8_t ReadUsbData();
/// IN 0x41: 0 without the interface.
uint8_t ReadUsbStatus();

// A cartridge that the Z80 program names is installed between instructions, never inside
// the port access that asked for it.
extern bool g_usbCartridgePending;
/// The scheduler calls this after each instruction while g_usbCartridgePending is set:
/// installs the image through the host and starts it at address 0.
void ApplyPendingUsbCartridge();
/// Reads a drive file as a cartridge request; only 8 KB and 16 KB images are accepted.
bool RequestUsbCartridge(const UsbTarget& target);

/// Offered every plain file name that FILE_OPEN is about to open; 1 when it dealt with the
/// name, 0 to let the drive open it as an ordinary file.
int OpenUsbSpecialFile(const char* name, const UsbFolderBlock& folder);
