/*
 * Watches a stream of single bits for a 64-bit sequence and writes the local time as BCD bytes
 * into emulated memory. FeedClockPatternBit keeps its place in three globals: the rest of the
 * current byte, the bits matched and the byte's index. LoadClockRegisters takes the time from the
 * installed source and can run at any point, whatever the matcher's state.
 */
#include "machine/clock.h"

#include <chrono>
#include <ctime>

#include "machine/memory.h"

uint8_t g_clockPatternByte = 0xC5;
uint8_t g_clockPatternBits = 0;
uint8_t g_clockPatternIndex = 0;

// The phantom clock's published recognition sequence, least significant bit first.
static constexpr uint8_t s_clockPattern[8] = {0xC5, 0x3A, 0xA3, 0x5C, 0xC5, 0x3A, 0xA3, 0x5C};

static ClockLocalTime HostLocalTime()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto sinceEpoch = now.time_since_epoch();
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    // The remainder is negative for a time before 1970: -250 becomes 750.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            ms < 0 ? ms + 1000 : ms};
}

static ClockTimeSource s_timeSource = HostLocalTime;

void SetClockTimeSource(ClockTimeSource source) { s_timeSource = source ? source : HostLocalTime; }

// Right for 0-99 only: 59 gives 5 * 16 + 9 = 0x59.
static inline uint8_t ToBcd(uint8_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

static inline void StoreClockByte(uint16_t address, uint8_t value)
{
    // The top three address bits pick an 8 KB page: 0x37F0 is page 1, offset 0x17F0.
    g_memPages[address >> 13][address & 0x1FFF] = value;
}

void LoadClockRegisters()
{
    const ClockLocalTime t = s_timeSource();
    StoreClockByte(0x37F0, 0xFF);
    // Hundredths of a second: 987 ms is stored as 0x98.
    StoreClockByte(0x37F1, ToBcd(static_cast<uint8_t>(t.millisecond / 10)));
    StoreClockByte(0x37F2, ToBcd(static_cast<uint8_t>(t.second)));
    StoreClockByte(0x37F3, ToBcd(static_cast<uint8_t>(t.minute)));
    StoreClockByte(0x37F4, ToBcd(static_cast<uint8_t>(t.hour)));   // bit 7 clear: 24-hour form
    StoreClockByte(0x37F5, 0x01);                                   // day of the week: not kept
    StoreClockByte(0x37F6, ToBcd(static_cast<uint8_t>(t.day)));
    StoreClockByte(0x37F7, ToBcd(static_cast<uint8_t>(t.month)));
    // Two digits, good for 2000-2099.
    StoreClockByte(0x37F8, ToBcd(static_cast<uint8_t>(t.year - 2000)));
}

void RestartClockPatternMatcher()
{
    g_clockPatternByte = s_clockPattern[0];
    g_clockPatternBits = 0;
    g_clockPatternIndex = 0;
}

void FeedClockPatternBit(uint8_t value)
{
    // A wrong bit is used up by the restart and not tried as the first bit of a new sequence.
    if ((value & 1) != (g_clockPatternByte & 1)) {
        RestartClockPatternMatcher();
        return;
    }
    ++g_clockPatternBits;
    g_clockPatternByte >>= 1;
    if (g_clockPatternBits < 8)
        return;
    g_clockPatternBits = 0;
    ++g_clockPatternIndex;
    // The index is tested before the next byte is read: there is no ninth pattern byte.
    if (g_clockPatternIndex >= 8) {
        LoadClockRegisters();
        RestartClockPatternMatcher();
        return;
    }
    g_clockPatternByte = s_clockPattern[g_clockPatternIndex];
}
