#include "machine/ports.h"

#include "cpu/z80.h"

uint8_t ReadPort(uint16_t port)
{
    (void)port;
    g_tstate += 4;
    return 0xFF;
}

void WritePort(uint16_t port, uint8_t value)
{
    (void)port;
    (void)value;
    g_tstate += 4;
}
