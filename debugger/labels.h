// The built-in label tables of the code views: routines of the Aquarius system ROM, the BASIC
// system variables in RAM and the Micro Expander's USB BASIC entry points.
#pragma once

#include <cstdint>

struct RomLabel {
    char name[15];
    char address[5];   // four upper-case hexadecimal digits
};

struct SysVarLabel {
    char name[8];
    char address[8];
    uint32_t size;     // bytes: 1, 2, 3 or 6
};

struct UsbLabel {
    char name[20];
    char address[5];
};

constexpr int kRomLabelCount = 175;
constexpr int kSysVarLabelCount = 40;
constexpr int kUsbLabelCount = 56;

extern const RomLabel g_romLabels[kRomLabelCount];
extern const SysVarLabel g_sysVarLabels[kSysVarLabelCount];
extern const UsbLabel g_usbLabels[kUsbLabelCount];
