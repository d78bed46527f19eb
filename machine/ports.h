// The I/O port dispatcher: IN and OUT of the Z80 core, full 16-bit port address. Only the low
// byte selects the device; the keyboard also reads the high byte.
#pragma once

#include <cstdint>
#include <vector>

/// Charges 4 T-states and returns the byte of the device that owns the port (0xFF undecoded).
uint8_t ReadPort(uint16_t port);
/// Charges 4 T-states and hands the byte to the device that owns the port.
void WritePort(uint16_t port, uint8_t value);

// Last value seen on each handled port (for the debugger's ports view).
extern uint8_t g_portLatchE6, g_portLatchE7, g_portLatchEA, g_portLatchEB;
extern uint8_t g_portLatchF6, g_portLatchF7, g_portLatchFC, g_portLatchFD;
extern uint8_t g_portLatchFE, g_portLatchFF;

extern uint8_t g_cassetteOutBit;     // bit 0 of the last OUT 0xFC; the tape recorder samples it
extern uint16_t g_speakerLevel;      // 0 or 1, the speaker input of the mixer
extern uint32_t g_ioLogEnabled;      // log every access to the USB ports
extern uint32_t g_tapeLedColour;     // status-bar tape lamp, 0x00RRGGBB; red once a low sample was read
extern uint8_t g_keyboardMatrix[8];  // eight columns of six active-low keys; 0xFF: none pressed

// The cassette image read whole-byte through port 0xFC.
extern uint32_t g_cassetteLoaded;
extern std::vector<uint8_t> g_caqImage;  // empty once the last byte was read
extern uint32_t g_caqPosition;
extern uint32_t g_caqLength;
