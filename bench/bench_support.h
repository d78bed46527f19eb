// What the headless benchmarks share.
#pragma once

#include <cstdint>

#include "machine/scheduler.h"

/// A pacing clock that never waits: each look at it finds a second gone, so the machine runs
/// as fast as it can.
class UnpacedClock final : public PacingClock {
public:
    uint64_t Now() override { return m_now += 1000000000ull; }
    uint64_t Frequency() override { return 1000000000ull; }
    void Sleep(uint32_t) override {}

private:
    uint64_t m_now = 0;
};
