#include "debugger/debugger_state.h"

#include "frontend/options.h"
#include "machine/ay.h"
#include "machine/memory.h"
#include "media/cartridge.h"

uint32_t ViewRamTop()
{
    if (g_debuggerWindowOpen && (g_cartridgeLoaded || opt_aquariusMX))
        return 0xFFFF;
    return g_ramTop;
}
