/*
 * Instantiates the Z80 core twice over a flat 64 KB array: once with an event log and scripted
 * ports, once with neither. Single steps and opcode fetches go through the logged core, long runs
 * through the bare one. Both work on g_testRam and charge their bus time to g_tstate.
 */
#include "cpu/z80_testbus.h"

#include "cpu/z80_core.h"

uint8_t g_testRam[0x10000];
Z80BusLog* g_testBusLog;
uint8_t (*g_testPortRead)(uint16_t port);
void (*g_testPortWrite)(uint16_t port, uint8_t value);

namespace {

template <bool kLogged>
Z80_ALWAYS_INLINE void Log(Z80BusEventKind kind, uint16_t address, uint8_t value)
{
    if constexpr (!kLogged)
        return;
    Z80BusLog* log = g_testBusLog;
    if (log != nullptr) {
        // A full log keeps its first 4096 events and only counts later ones, so count never passes
        // kCapacity. Nothing here resets either counter.
        if (log->count < Z80BusLog::kCapacity)
            log->events[log->count++] = {g_tstate, kind, address, value};
        else
            log->dropped++;
    }
}

/// kLogged: whether accesses are offered to g_testBusLog. The long runs go without, so that nothing
/// but the RAM is written between two accesses.
template <bool kLogged>
struct TestBus {
    // Charges no time itself, unlike Read, so the event carries g_tstate as the core left it.
    static Z80_ALWAYS_INLINE uint8_t FetchByte(uint16_t a)
    {
        const uint8_t v = g_testRam[a];
        Log<kLogged>(Z80BusEventKind::MemRead, a, v);
        return v;
    }
    static Z80_ALWAYS_INLINE uint8_t PeekByte(uint16_t a)
    {
        const uint8_t v = g_testRam[a];
        Log<kLogged>(Z80BusEventKind::Peek, a, v);
        return v;
    }
    static Z80_ALWAYS_INLINE void SkipRead(uint16_t a)
    {
        // Time is added before Log runs, because Log stamps the event with the current g_tstate.
        g_tstate += 3;
        Log<kLogged>(Z80BusEventKind::SkippedRead, a, 0);
    }
    static Z80_ALWAYS_INLINE uint8_t Read(uint16_t a)
    {
        g_tstate += 3;
        const uint8_t v = g_testRam[a];
        Log<kLogged>(Z80BusEventKind::MemRead, a, v);
        return v;
    }
    static Z80_ALWAYS_INLINE void Write(uint16_t a, uint8_t v)
    {
        g_tstate += 3;
        g_testRam[a] = v;
        Log<kLogged>(Z80BusEventKind::MemWrite, a, v);
    }
    static Z80_ALWAYS_INLINE uint8_t In(uint16_t port)
    {
        g_tstate += 4;
        // Without a handler, port 0x12FF reads as 0x12.
        uint8_t v = static_cast<uint8_t>(port >> 8);
        if (kLogged && g_testPortRead)
            v = g_testPortRead(port);
        Log<kLogged>(Z80BusEventKind::PortRead, port, v);
        return v;
    }
    static Z80_ALWAYS_INLINE void Out(uint16_t port, uint8_t v)
    {
        g_tstate += 4;
        if (kLogged && g_testPortWrite)
            g_testPortWrite(port, v);
        Log<kLogged>(Z80BusEventKind::PortWrite, port, v);
    }
};

using TestCore = Z80Core<TestBus<true>>;
using FastTestCore = Z80Core<TestBus<false>>;

}  // namespace

void TestBusExecuteInstruction()
{
    TestCore::Execute();
}

uint8_t TestBusFetchOpcode()
{
    return TestCore::Fetch();
}

__attribute__((flatten)) static uint32_t RunStretch(uint16_t stopA, uint16_t stopB, uint32_t maxInstructions)
{
    return FastTestCore::RunStretch(stopA, stopB, maxInstructions);
}

uint64_t TestBusRunUntil(uint16_t stopA, uint16_t stopB, uint64_t maxInstructions)
{
    // 2^26 * 23 = 1,543,503,872, which fits the 32-bit sum RunStretch returns; one unbroken longer
    // run could wrap it.
    constexpr uint64_t kStretch = uint64_t{1} << 26;   // times 23 T-states at most: below 2^32
    uint64_t total = 0;
    while (maxInstructions != 0) {
        const uint32_t n = static_cast<uint32_t>(maxInstructions < kStretch ? maxInstructions : kStretch);
        maxInstructions -= n;
        total += RunStretch(stopA, stopB, n);
        // The returned time does not tell whether the stretch met a stop address or used up its n
        // instructions, so PC decides.
        const uint16_t pc = g_z80Regs.PC;
        if (pc == stopA || pc == stopB)
            break;
    }
    return total;
}
