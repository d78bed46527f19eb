#include "machine/basic_start.h"

#include "cpu/z80.h"
#include "machine/keyboard.h"
#include "machine/machine_hooks.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"

BasicStart g_basicStart = BasicStart::NotStarted;

void ResetBasicStart()
{
    g_basicStart = BasicStart::NotStarted;
    g_machineHooks.basicStarted = nullptr;
}

void TakeBasicStartFromMemory()
{
    const uint16_t txttab =
        static_cast<uint16_t>(PeekMemoryByte(rom::kTxttab) | PeekMemoryByte(rom::kTxttab + 1) << 8);
    g_basicStart = txttab >= rom::kProgramTextS1Rom && txttab < g_ramTop ? BasicStart::Started : BasicStart::NotStarted;
    g_machineHooks.basicStarted = nullptr;
}

void NoteBasicStartPc(uint16_t pc)
{
    if (pc == rom::kResetEntry)
        g_basicStart = BasicStart::NotStarted;   // the ROM's reset: a soft reset, or a program's jump to 0
    else if (g_basicStart == BasicStart::NotStarted)
        g_basicStart = BasicStart::AtPrompt;
}

void CheckBasicStarted()
{
    // Every start of BASIC ends at its prompt, past the clearing of the program area; its first
    // wait for a key there is the moment typed text waits for too.
    if (!RomWaitsForKey())
        return;
    g_basicStart = BasicStart::Started;
    void (*started)() = g_machineHooks.basicStarted;
    g_machineHooks.basicStarted = nullptr;
    if (started)
        started();
}

bool BasicHasStarted() { return g_basicStart == BasicStart::Started && g_z80Regs.PC != 0; }
