/*
 * Runs the trace log commands with a fake opener that counts its calls in asked and answers with
 * opens. The commands work on global flags and every step starts from what the one before left, so
 * the order of the steps matters.
 */
#include <gtest/gtest.h>

#include "base/options.h"
#include "debugger/breakpoints.h"
#include "debugger/disassembler.h"
#include "debugger/trace_log.h"
#include "frontend/machine_commands.h"
#include "machine/ports.h"
#include "machine/scheduler.h"

namespace {

TEST(LoggingCommands, OpenTheSharedLogAndKeepUserBreakpointsArmed)
{
    int asked = 0;
    bool opens = false;
    const OpenTraceLogFn open = [&] { ++asked; return opens; };
    g_pcLogEnabled = 0;
    g_breakpointsArmed = 0;
    EXPECT_FALSE(TogglePcLogging(open));  // the log did not open: logging stays off
    EXPECT_EQ(g_pcLogEnabled, 0u);
    EXPECT_EQ(g_paused, 0u);
    opens = true;
    EXPECT_TRUE(TogglePcLogging(open));
    EXPECT_EQ(g_breakpointsArmed, 1u);
    EXPECT_EQ(g_disasmRadix, 16);
    // The log shares the armed flag with the user's breakpoints: switching it off leaves 1 while
    // the count is 1, and gives 0 once the count is 0.
    g_breakpointCount = 1;  // the user has a breakpoint
    EXPECT_FALSE(TogglePcLogging(open));
    EXPECT_EQ(g_breakpointsArmed, 1u) << "switching the log off keeps the user's breakpoint armed";
    g_breakpointCount = 0;
    EXPECT_TRUE(TogglePcLogging(open));
    EXPECT_FALSE(TogglePcLogging(open));
    EXPECT_EQ(g_breakpointsArmed, 0u);
    // Five toggles, three requests: the refused one and the two that switched on. Switching off
    // asks for nothing.
    EXPECT_EQ(asked, 3);

    // F10 works only with the Micro Expander; on asks for the log, off does not close it.
    opt_aquariusMX = 0;
    g_ioLogEnabled = 0;
    ToggleIoLogging(open);
    EXPECT_EQ(g_ioLogEnabled, 0u);
    opt_aquariusMX = 1;
    opens = false;
    ToggleIoLogging(open);
    EXPECT_EQ(g_ioLogEnabled, 1u) << "the flag stays on; its lines go nowhere";
    ToggleIoLogging(open);
    EXPECT_EQ(g_ioLogEnabled, 0u);
    EXPECT_EQ(asked, 4);
    opt_aquariusMX = 0;

    // The opener still refuses at this point, so neither flag may come on.
    PcLogOneFrame(open);
    EXPECT_EQ(g_pcLogOneFrame, 0u);
    EXPECT_EQ(g_pcLogEnabled, 0u) << "One frame only opens the log";
    g_breakpointsArmed = 0;
}

}  // namespace
