// A looping sample buffer of four slots, filled a slot at a time by the emulation and drained
// by the audio device. The interface is that of a hardware sound buffer (Lock/Unlock, Play,
// Stop, Restore, play and write cursors), so the pacing wait reads the write cursor.
//
// The device drains it from its own thread; every access takes the buffer's mutex. Bytes the
// device has played are overwritten with silence, so a slot the emulation has not refilled
// plays as silence instead of repeating.
//
// With no device, or one whose own clock is not real time, the buffer drains itself by the
// pacing clock, so the cursor still moves in real time and the machine stays paced.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class SoundBuffer {
public:
    /// Size in bytes, the bytes per second drained, and the byte that is silence.
    void Create(uint32_t bytes, uint32_t bytesPerSecond, uint8_t silence);
    uint32_t Size() const { return static_cast<uint32_t>(m_data.size()); }
    uint8_t Silence() const { return m_silence; }

    /// Locks `bytes` from `offset`; the region may wrap, giving a second part. Unlock must follow.
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* bytes1, uint8_t** part2,
              uint32_t* bytes2);
    void Unlock();

    void Play();      // looping, from where it stopped
    void Stop();
    bool Restore() { return true; }   // the buffer can never be lost here
    bool IsPlaying() const { return m_playing; }
    /// The write cursor is where the device will read next.
    void GetCurrentPosition(uint32_t* play, uint32_t* write);
    /// Puts the cursor at the start (before a looping play from the start).
    void Rewind();

    /// Device side: the next `bytes` for the device. Not playing, or drained by the clock:
    /// silence, cursor unmoved.
    void Render(uint8_t* out, uint32_t bytes);

    /// No device: drain by the pacing clock.
    void SetClockDriven(bool on);

private:
    void DrainLocked(uint8_t* out, uint32_t bytes);
    void AdvanceClockLocked();

    std::mutex m_mutex;
    std::vector<uint8_t> m_data;
    uint32_t m_position = 0;
    uint32_t m_bytesPerSecond = 1;
    uint8_t m_silence = 0;
    bool m_playing = false;
    bool m_clockDriven = false;
    uint64_t m_clockStart = 0;
    uint64_t m_clockDrained = 0;
};
