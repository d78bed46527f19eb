// Restarting the emulated machine after its options changed.
#pragma once

/// Reloads the ROMs, resets the machine, releases every key, re-derives timing and display.
void RestartEmulatedMachine();
