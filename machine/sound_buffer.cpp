/*
 * A ring of bytes with a single cursor, emptied in one of two ways. Either the device thread calls
 * Render, or, when clock driven, the bytes due since the last look are drained whenever the
 * position is asked for or playing stops. Both ways end in DrainLocked, which silences what it
 * passes. The helpers ending in Locked expect the caller to hold m_mutex.
 */
#include "machine/sound_buffer.h"

#include <algorithm>
#include <cstring>

#include "machine/scheduler.h"

void SoundBuffer::Create(uint32_t bytes, uint32_t bytesPerSecond, uint8_t silence)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_data.assign(bytes, silence);
    m_position = 0;
    m_bytesPerSecond = bytesPerSecond ? bytesPerSecond : 1;
    m_silence = silence;
    m_playing = false;
}

bool SoundBuffer::Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* bytes1, uint8_t** part2,
                       uint32_t* bytes2)
{
    // On success the mutex stays held until Unlock, so the same thread must not call another
    // locking method in between. On failure it is released here and Unlock must not be called.
    m_mutex.lock();
    const uint32_t size = Size();
    if (size == 0 || offset >= size || bytes > size) {
        m_mutex.unlock();
        return false;
    }
    // With 400 bytes, offset 300 and 200 wanted, the first part is 100 bytes at 300 and the second
    // 100 at the start.
    const uint32_t first = std::min(bytes, size - offset);
    *part1 = m_data.data() + offset;
    *bytes1 = first;
    *part2 = first < bytes ? m_data.data() : nullptr;
    *bytes2 = bytes - first;
    return true;
}

void SoundBuffer::Unlock() { m_mutex.unlock(); }

void SoundBuffer::Play()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A repeated Play must not restart the clock, or time that has passed but is not yet drained
    // would be lost.
    if (m_playing)
        return;
    m_playing = true;
    if (m_clockDriven) {
        m_clockStart = GetPacingClock().Now();
        m_clockDrained = 0;
    }
}

void SoundBuffer::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Settles the time played so far, because the next Play starts counting afresh.
    if (m_clockDriven && m_playing)
        AdvanceClockLocked();
    m_playing = false;
}

void SoundBuffer::Rewind()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position = 0;
    if (m_clockDriven) {
        m_clockStart = GetPacingClock().Now();
        m_clockDrained = 0;
    }
}

void SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_clockDriven && m_playing)
        AdvanceClockLocked();
    if (play)
        *play = m_position;
    if (write)
        *write = m_position;
}

void SoundBuffer::Render(uint8_t* out, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A clock-driven buffer gives the device silence only; draining here too would move the cursor
    // twice.
    if (!m_playing || m_data.empty() || m_clockDriven) {
        std::memset(out, m_silence, bytes);
        return;
    }
    DrainLocked(out, bytes);
}

void SoundBuffer::SetClockDriven(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clockDriven = on;
    m_clockStart = GetPacingClock().Now();
    m_clockDrained = 0;
}

void SoundBuffer::DrainLocked(uint8_t* out, uint32_t bytes)
{
    // The size must not be zero, or the loop would never end; both callers check for an empty
    // buffer first.
    const uint32_t size = Size();
    while (bytes > 0) {
        const uint32_t run = std::min(bytes, size - m_position);
        if (out) {
            std::memcpy(out, m_data.data() + m_position, run);
            out += run;
        }
        std::memset(m_data.data() + m_position, m_silence, run);
        m_position = (m_position + run) % size;
        bytes -= run;
    }
}

void SoundBuffer::AdvanceClockLocked()
{
    if (m_data.empty())
        return;
    PacingClock& clock = GetPacingClock();
    const uint64_t frequency = clock.Frequency();
    if (frequency == 0)
        return;
    const uint64_t elapsed = clock.Now() - m_clockStart;
    // Whole seconds and the rest apart, so that a long run cannot overflow.
    const uint64_t due = (elapsed / frequency) * m_bytesPerSecond + (elapsed % frequency) * m_bytesPerSecond / frequency;
    // The total since the start is compared with the total drained, so rounding does not add up.
    // At 88,200 bytes a second, 1.5 seconds make 132,300 due.
    uint64_t pending = due - m_clockDrained;
    m_clockDrained = due;
    // More than one lap behind: only the position matters.
    pending %= Size() * 2ull;
    while (pending > 0) {
        const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(pending, Size()));
        DrainLocked(nullptr, run);
        pending -= run;
    }
}
