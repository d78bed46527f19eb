/*
 * Strings the subsystems' own reset and setup calls together in one fixed order.
 */
#include "machine/restart.h"

#include "base/host.h"
#include "base/options.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/usb.h"
#include "machine/video.h"

void RestartEmulatedMachine()
{
    if (!opt_aquariusMX)
        DisableMicroExpander();   // closes the drive's open file and enumeration
    // Comes before the reset, which on the Aquarius II copies the extension ROM to 0x2000.
    LoadRoms();
    ResetMachine();
    ReleaseAllKeys();
    SetFrameTiming();
    BuildRasterTable();
    Host().InitDisplay();
}
