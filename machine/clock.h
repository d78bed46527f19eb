// The Micro Expander's phantom clock: a 64-bit recognition sequence written bit by bit to
// 0x4000 unlocks it; the date and time sit as BCD bytes at 0x37F0-0x37F8 in colour RAM,
// refreshed from the host's local time on every accepted data write.
#pragma once

#include <cstdint>

extern uint8_t g_clockPatternByte;    // bits of the current pattern byte still to match
extern uint8_t g_clockPatternBits;    // bits matched in the current byte, 0-8
extern uint8_t g_clockPatternIndex;   // current pattern byte, 0-8

constexpr uint16_t CLOCK_FIRST_ADDRESS = 0x37F0;   // 0xFF marker, then eight BCD registers
constexpr uint16_t CLOCK_PATTERN_ADDRESS = 0x4000;

struct ClockLocalTime {
    int year;          // e.g. 2026
    int month;         // 1-12
    int day;           // 1-31
    int hour;          // 0-23
    int minute;
    int second;
    int millisecond;
};

/// Where the clock reads the local time; tests install a fixed one.
using ClockTimeSource = ClockLocalTime (*)();
/// Installs a time source; nullptr puts the host's local time back.
void SetClockTimeSource(ClockTimeSource source);

/// Writes the marker and the local date and time into 0x37F0-0x37F8 through the page table.
void LoadClockRegisters();
/// Puts the recognition matcher back to its first bit.
void RestartClockPatternMatcher();
/// Feeds bit 0 of a value written to 0x4000 to the matcher; the 64th matching bit
/// refreshes the clock bytes once more and restarts the matcher.
void FeedClockPatternBit(uint8_t value);

// The bus hooks, behind the flag tests that keep them off the fast path:
//   ReadMemoryByte:  if (opt_aquariusMX && address == 0x4000) RestartClockPatternMatcher();
//   WriteMemoryByte: if (opt_aquariusMX && opt_RTC_on) { LoadClockRegisters();
//                        if (address == 0x4000) FeedClockPatternBit(value); }
