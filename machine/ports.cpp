/*
 * Routes each IN and OUT of the Z80 core by the low byte of the port address, either to the USB,
 * AY, printer and video modules or to the cassette and keyboard code here. Ports with a latch keep
 * the byte that passed last, in either direction; the USB ports have none and are logged on
 * request. The WAV position is only read here, while the CAQ position advances with each byte
 * delivered.
 */
#include "machine/ports.h"

#include "base/options.h"
#include "cpu/z80.h"
#include "machine/ay.h"
#include "machine/machine_hooks.h"
#include "machine/printer.h"
#include "machine/scheduler.h"
#include "machine/usb.h"
#include "machine/video.h"

uint8_t g_portLatchE6, g_portLatchE7, g_portLatchEA, g_portLatchEB;
uint8_t g_portLatchF6, g_portLatchF7, g_portLatchFC, g_portLatchFD;
uint8_t g_portLatchFE, g_portLatchFF;
uint8_t g_cassetteOutBit;
uint16_t g_speakerLevel;
uint32_t g_ioLogEnabled;
uint32_t g_tapeLedColour;
uint8_t g_keyboardMatrix[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint32_t g_cassetteLoaded;
std::vector<uint8_t> g_caqImage;
uint32_t g_caqPosition;
uint32_t g_caqLength;

namespace {

constexpr uint32_t kTapeLedRed = 0xFF0000;

/// The AND of every column whose address line (bit i of the high byte) is low.
uint8_t ReadKeyboard(uint8_t lines)
{
    // With no line low the result stays 0xFF, no key. High byte 0xFB (bit 2 low) returns column 2
    // alone; 0x00 merges all eight columns.
    uint8_t result = 0xFF;
    for (int i = 0; i < 8; ++i)
        if (!(lines & (1 << i)))
            result &= g_keyboardMatrix[i];
    return result;
}

inline void LogPortAccess(uint8_t kind, uint8_t value)
{
    if (g_machineHooks.logPortAccess)
        g_machineHooks.logPortAccess(kind, value);
}

uint8_t ReadCassette()
{
    // A loaded CAQ image overrides the WAV bit, yet a playing WAV still drives the lamp and the
    // speaker first.
    uint8_t result = 0xFF;
    if (g_tapePlaying) {
        // Without a readTapeBit hook the sample counts as low.
        const bool low = !(g_machineHooks.readTapeBit && g_machineHooks.readTapeBit(g_tapePosition));
        if (low) {
            result = 0xFE;
            g_tapeLedColour = kTapeLedRed;
        }
        if (opt_wav_sound)
            g_speakerLevel = low ? 1 : 0;
    }
    if (g_cassetteLoaded) {
        if (g_caqImage.empty()) {
            result = 0xFF;
        } else if (g_caqPosition < g_caqLength && g_caqPosition < g_caqImage.size()) {
            result = g_caqImage[g_caqPosition++];
        } else {
            // The read after the last byte frees the image. g_cassetteLoaded stays set, so later
            // reads take the empty branch above.
            result = 0xFF;
            g_caqImage.clear();
            g_caqImage.shrink_to_fit();
            g_caqPosition = 0;
        }
    }
    return result;
}

}  // namespace

uint8_t ReadPort(uint16_t port)
{
    g_tstate += 4;
    uint8_t result;
    switch (port & 0xFF) {
    case 0x40:
        result = ReadUsbData();
        // Log kinds: 0 data read, 1 status read, 2 data write, 3 command write. A read is logged
        // after the device call, which supplies its byte.
        if (g_ioLogEnabled)
            LogPortAccess(0, result);
        return result;
    case 0x41:
        result = ReadUsbStatus();
        if (g_ioLogEnabled)
            LogPortAccess(1, result);
        return result;
    case 0xE6: return g_portLatchE6 = 0xFF;
    case 0xE7: return g_portLatchE7 = 0xFF;
    case 0xEA: return g_portLatchEA = 0xFF;
    case 0xEB: return g_portLatchEB = 0xFF;
    case 0xF6: return g_portLatchF6 = ReadAyDataPort();
    case 0xF7: return g_portLatchF7 = ReadAyRegisterPort();
    case 0xFC: return g_portLatchFC = ReadCassette();
    // RunFrame's plain run lets the beam lag, so g_vsync would be stale without the catch-up.
    case 0xFD:
        SyncBeamToInstructionStart();   // VSYNC as the beam stood when the instruction began
        return g_portLatchFD = static_cast<uint8_t>(g_vsync);
    case 0xFE: return g_portLatchFE = ReadPrinterPort();
    case 0xFF: return g_portLatchFF = ReadKeyboard(static_cast<uint8_t>(port >> 8));
    default: return 0xFF;
    }
}

void WritePort(uint16_t port, uint8_t value)
{
    g_tstate += 4;
    switch (port & 0xFF) {
    case 0x40:
        if (g_ioLogEnabled)
            LogPortAccess(2, value);
        WriteUsbData(value);
        break;
    case 0x41:
        if (g_ioLogEnabled)
            LogPortAccess(3, value);
        WriteUsbCommand(value);
        break;
    case 0xE6: g_portLatchE6 = value; break;
    case 0xE7: g_portLatchE7 = value; break;
    case 0xEA: g_portLatchEA = value; break;
    case 0xEB: g_portLatchEB = value; break;
    case 0xF6:
        g_portLatchF6 = value;
        WriteAyDataPort(value);
        break;
    case 0xF7:
        g_portLatchF7 = value;
        WriteAyRegisterPort(value);
        break;
    case 0xFC:
        g_portLatchFC = value;
        g_cassetteOutBit = value & 1;
        // Inverted: writing 1 gives level 0, writing 0 gives level 1, as a low WAV sample does in
        // ReadCassette.
        g_speakerLevel = static_cast<uint16_t>(1 - (value & 1));
        break;
    case 0xFD: g_portLatchFD = value; break;
    case 0xFE:
        g_portLatchFE = value;
        WritePrinterPort(value);
        break;
    case 0xFF: g_portLatchFF = value; break;
    default: break;
    }
}
