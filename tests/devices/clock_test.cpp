/*
 * Checks a phantom clock that shows the time as nine bytes of RAM and is refreshed by memory
 * writes. The fixture replaces the host's time with s_time through FixedTime, so the expected
 * bytes are exact and s_timeReads counts the refreshes. The tests first call LoadClockRegisters
 * directly, then cause refreshes through WriteMemoryByte and a short Z80 program. The last ones
 * feed the recognition bits, mostly through address 0x4000, and watch the matcher's global state,
 * which SetUp restarts before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "base/options.h"
#include "cpu/z80.h"
#include "machine/clock.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/video.h"

namespace {

int s_timeReads = 0;
ClockLocalTime s_time{2026, 12, 17, 14, 5, 9, 370};

ClockLocalTime FixedTime()
{
    ++s_timeReads;
    return s_time;
}

// The phantom clock's 64 recognition bits, least significant bit of each byte first.
std::vector<uint8_t> PatternBits()
{
    // 0xC5 is 1100 0101, so its bits go in as 1, 0, 1, 0, 0, 0, 1, 1.
    const uint8_t pattern[8] = {0xC5, 0x3A, 0xA3, 0x5C, 0xC5, 0x3A, 0xA3, 0x5C};
    std::vector<uint8_t> bits;
    for (uint8_t byte : pattern)
        for (int i = 0; i < 8; ++i)
            bits.push_back((byte >> i) & 1);
    return bits;
}

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClockTimeSource(FixedTime);
        s_time = {2026, 12, 17, 14, 5, 9, 370};
        s_timeReads = 0;
        ResetMemoryMap();
        // With this RAM top 0x4000 accepts writes and 0xC000 is the first address that refuses
        // them; the tests below use both.
        g_ramTop = 0xBFFF;
        opt_aquariusMX = 1;
        opt_RTC_on = 1;
        RestartClockPatternMatcher();
    }
    void TearDown() override
    {
        SetClockTimeSource(nullptr);
        opt_aquariusMX = 0;
        opt_RTC_on = 0;
        g_ramTop = 0x3FFF;
    }
    static std::vector<uint8_t> ClockBytes()
    {
        // The end is exclusive: nine bytes, 0x37F0 to 0x37F8.
        return std::vector<uint8_t>(g_memoryImage + 0x37F0, g_memoryImage + 0x37F9);
    }
};

TEST_F(ClockTest, RegistersAreBcdOfTheLocalTime)
{
    LoadClockRegisters();
    // 370 ms becomes 37 hundredths and 2026 keeps only its 26. The fixed values are the leading
    // 0xFF and the 0x01 between hour and day.
    EXPECT_EQ(ClockBytes(), (std::vector<uint8_t>{0xFF, 0x37, 0x09, 0x05, 0x14, 0x01, 0x17, 0x12, 0x26}));
    s_time = {2099, 1, 31, 23, 59, 58, 999};
    LoadClockRegisters();
    EXPECT_EQ(ClockBytes(), (std::vector<uint8_t>{0xFF, 0x99, 0x58, 0x59, 0x23, 0x01, 0x31, 0x01, 0x99}));
}

TEST_F(ClockTest, TheHostsLocalTimeGivesValidBcd)
{
    SetClockTimeSource(nullptr);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    LoadClockRegisters();
    const std::vector<uint8_t> b = ClockBytes();
    // Each nibble must be a decimal digit before the pair is combined: 0x59 gives 5 x 10 + 9 = 59.
    auto value = [](uint8_t bcd) {
        EXPECT_LE(bcd & 0x0F, 9);
        EXPECT_LE(bcd >> 4, 9);
        return (bcd >> 4) * 10 + (bcd & 0x0F);
    };
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_LE(value(b[1]), 99);
    EXPECT_LE(value(b[2]), 60);
    EXPECT_LE(value(b[3]), 59);
    EXPECT_LE(value(b[4]), 23);
    EXPECT_EQ(b[5], 0x01);
    EXPECT_GE(value(b[6]), 1);
    EXPECT_LE(value(b[6]), 31);
    EXPECT_GE(value(b[7]), 1);
    EXPECT_LE(value(b[7]), 12);
    // The host's time was taken before the registers were loaded, so a new year may fall between
    // the two; hence the margin of 1.
    EXPECT_NEAR(value(b[8]), local.tm_year + 1900 - 2000, 1);
}

TEST_F(ClockTest, EveryAcceptedWriteRefreshesTheClockAfterStoring)
{
    WriteMemoryByte(0x37F5, 0x12);
    EXPECT_EQ(ReadMemoryByte(0x37F5), 0x01);
    EXPECT_EQ(ReadMemoryByte(0x37F2), 0x09);
    // A ROM write is not stored but still refreshes; a write above the RAM top does not.
    s_time.second = 30;
    WriteMemoryByte(0x0000, 0x55);
    EXPECT_EQ(ReadMemoryByte(0x37F2), 0x30);
    // The writes above have already read the time, so the count starts afresh for the refused one.
    s_timeReads = 0;
    WriteMemoryByte(0xC000, 0x55);
    EXPECT_EQ(s_timeReads, 0);
}

TEST_F(ClockTest, AZ80ProgramReadsTheClockRightAfterWritingIt)
{
    const uint8_t program[] = {
        0x3E, 0x12,         // LD A,0x12
        0x32, 0xF5, 0x37,   // LD (0x37F5),A
        0x3A, 0xF5, 0x37,   // LD A,(0x37F5)
        0x47,               // LD B,A
        0x3A, 0xF2, 0x37,   // LD A,(0x37F2)
    };
    std::memcpy(g_systemRom, program, sizeof program);
    ResetMemoryMap();
    SetFrameTiming();
    BuildRasterTable();
    g_tstate = g_videoTstate = 0;
    g_z80Regs.PC = 0;
    // One step for each of the five instructions. B keeps the first byte read, because the last
    // load overwrites A.
    for (int i = 0; i < 5; ++i)
        StepEmulation();
    EXPECT_EQ(g_z80Regs.BC.b.h, 0x01);   // the day of the week, not the 0x12 written
    EXPECT_EQ(g_z80Regs.AF.b.h, 0x09);   // seconds
}

TEST_F(ClockTest, WithTheClockOffTheBytesAreOrdinaryRam)
{
    opt_RTC_on = 0;
    for (uint16_t a = 0x37F0; a <= 0x37F8; ++a)
        WriteMemoryByte(a, static_cast<uint8_t>(a));
    // Reading back in a second loop also shows that no later write disturbed an earlier byte.
    for (uint16_t a = 0x37F0; a <= 0x37F8; ++a)
        EXPECT_EQ(ReadMemoryByte(a), static_cast<uint8_t>(a));
    EXPECT_EQ(s_timeReads, 0);
}

TEST_F(ClockTest, SixtyFourPatternBitsRefreshTheClockOnceMoreAndRestartTheMatcher)
{
    const std::vector<uint8_t> bits = PatternBits();
    for (size_t i = 0; i < bits.size(); ++i) {
        WriteMemoryByte(0x4000, static_cast<uint8_t>(0xFE | bits[i]));   // only bit 0 counts
        // The last bit is left out because completing the match puts the index back to 0 instead
        // of 8.
        if (i + 1 < bits.size()) {
            EXPECT_EQ(g_clockPatternIndex, (i + 1) / 8) << "bit " << i;
        }
    }
    // One refresh for each of the 64 accepted writes, plus one for the completed match.
    EXPECT_EQ(s_timeReads, 65);
    EXPECT_EQ(g_clockPatternByte, 0xC5);
    EXPECT_EQ(g_clockPatternBits, 0);
    EXPECT_EQ(g_clockPatternIndex, 0);
}

TEST_F(ClockTest, AReadOfTheMatcherAddressOrAWrongBitRestartsTheMatch)
{
    const std::vector<uint8_t> bits = PatternBits();
    for (size_t i = 0; i < bits.size(); ++i) {
        WriteMemoryByte(0x4000, bits[i]);
        // The read comes after 21 matching bits; the 43 that follow are too few for a new match.
        if (i == 20)
            (void)ReadMemoryByte(0x4000);
    }
    EXPECT_EQ(s_timeReads, 64);   // no extra refresh: the match was broken

    s_timeReads = 0;
    for (size_t i = 0; i < 10; ++i)
        WriteMemoryByte(0x4000, bits[i]);
    // Ten right bits make one whole byte and two bits of the next, so both counters have something
    // to lose here.
    WriteMemoryByte(0x4000, static_cast<uint8_t>(bits[10] ^ 1));
    EXPECT_EQ(g_clockPatternIndex, 0);
    EXPECT_EQ(g_clockPatternBits, 0);

    // With the expander on the read restarts even above the RAM top, and with the clock off.
    opt_RTC_on = 0;
    g_ramTop = 0x3FFF;
    // With the RAM top lowered a write to 0x4000 is refused, so a part-matched state is planted by
    // hand.
    g_clockPatternBits = 3;
    EXPECT_EQ(ReadMemoryByte(0x4000), 0);
    EXPECT_EQ(g_clockPatternBits, 0);
}

TEST_F(ClockTest, TheMatcherNeverLooksPastTheLastPatternByte)
{
    // Drive the matcher directly through many full matches; each ends restarted.
    const std::vector<uint8_t> bits = PatternBits();
    for (int round = 0; round < 3; ++round) {
        for (uint8_t bit : bits)
            FeedClockPatternBit(bit);
        EXPECT_EQ(g_clockPatternIndex, 0);
        EXPECT_EQ(g_clockPatternByte, 0xC5);
    }
    // Bits fed directly bypass the memory write and its refresh, which leaves one time read per
    // match.
    EXPECT_EQ(s_timeReads, 3);
}

}  // namespace
