/*
 * Checks the Z80 flag tables: zero sets Z, and even parity adds 0x04.
 */
#include <gtest/gtest.h>

#include "cpu/z80.h"

TEST(FlagTables, ZeroAndParity)
{
    BuildFlagTables();
    EXPECT_EQ(g_sz53Table[0], 0x40);
    EXPECT_EQ(g_sz53pTable[0], 0x44);
    EXPECT_EQ(g_sz53pTable[0x80], 0x80);
    EXPECT_EQ(g_sz53pTable[0xFF], 0xAC);
}
