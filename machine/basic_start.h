// Whether the system ROM's BASIC has started since the machine was last reset. Its start
// (the cold start after the start screen) clears the program area, so a program written into
// memory before then is lost; the loaders ask here whether to write at once or wait.
#pragma once

#include <cstdint>

enum class BasicStart : uint8_t {
    NotStarted,   // reset: the start screen, a cartridge, or BASIC's own start still running
    AtPrompt,     // BASIC has reached its "Ok" prompt and not yet waited there for a key
    Started,      // BASIC has waited for a key at its prompt: its program area is set up
};
extern BasicStart g_basicStart;

/// ResetMachine: back to the start. A basicStarted hook still waiting is dropped, as the
/// memory it was for is.
void ResetBasicStart();
/// A machine state loaded whole (a snapshot): what was known of BASIC's start, and a text
/// waiting for it, were for the machine it replaced. BASIC has started where the loaded memory
/// holds a program start in TXTTAB (reset clears memory, and BASIC's start sets it).
void TakeBasicStartFromMemory();
/// The scheduler, after an instruction that leaves the PC on rom::kResetEntry or rom::kOkMain.
void NoteBasicStartPc(uint16_t pc);
/// The scheduler, at a frame's end while AtPrompt: once the ROM waits for a key BASIC has
/// started, and the basicStarted machine hook runs (once).
void CheckBasicStarted();
/// Whether a program written into memory now stays there: BASIC has started and no reset is
/// about to run (F1 and F3 leave the PC on 0 for the next frame).
bool BasicHasStarted();
