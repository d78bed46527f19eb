// The I/O port dispatcher: IN and OUT of the Z80 core, full 16-bit port address.
#pragma once

#include <cstdint>

/// Charges 4 T-states and returns the byte of the device that owns the port.
uint8_t ReadPort(uint16_t port);
/// Charges 4 T-states and hands the byte to the device that owns the port.
void WritePort(uint16_t port, uint8_t value);
