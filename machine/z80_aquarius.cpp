// The Aquarius instantiation of the Z80 core.
#include "machine/z80_aquarius.h"

#include "cpu/z80_core.h"
#include "machine/memory.h"
#include "machine/ports.h"

namespace {

/// The Aquarius bus: opcode bytes straight from the page table, everything else through the
/// machine's memory and port functions.
struct AquariusBus {
    static Z80_ALWAYS_INLINE uint8_t FetchByte(uint16_t a) { return g_memPages[a >> 13][a & 0x1FFF]; }
    static Z80_ALWAYS_INLINE uint8_t PeekByte(uint16_t a) { return g_memPages[a >> 13][a & 0x1FFF]; }
    static Z80_ALWAYS_INLINE void SkipRead(uint16_t) { g_tstate += 3; }
    static Z80_ALWAYS_INLINE uint8_t Read(uint16_t a) { return ReadMemoryByte(a); }
    static Z80_ALWAYS_INLINE void Write(uint16_t a, uint8_t v) { WriteMemoryByte(a, v); }
    static Z80_ALWAYS_INLINE uint8_t In(uint16_t port) { return ReadPort(port); }
    static Z80_ALWAYS_INLINE void Out(uint16_t port, uint8_t v) { WritePort(port, v); }
};

using AquariusCore = Z80Core<AquariusBus>;

}  // namespace

uint8_t FetchOpcode()
{
    return AquariusCore::Fetch();
}

void ExecuteInstruction()
{
    AquariusCore::Execute();
}
