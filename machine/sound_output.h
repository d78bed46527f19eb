// The sound output: one sample per 3,579,545 / rate T-states (exact, carried), mixed from the speaker and the
// three AY channels, staged into slots of a four-slot looping buffer; after each slot the
// emulation waits for the device's write cursor to reach it, which paces the machine.
#pragma once

#include <cstdint>

#include "machine/sound_buffer.h"

/// The platform's audio output. It drains the SoundBuffer it is given from its own thread.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    /// Opens the output for the format, fed from `buffer`, silent until Start. false: failed.
    virtual bool OpenOutput(uint32_t rate, uint8_t channels, uint8_t bits, SoundBuffer* buffer) = 0;
    /// Starts the device draining. false: it would not start.
    virtual bool Start() = 0;
    virtual void CloseOutput() = 0;
    /// The highest sample rate the device takes.
    virtual uint32_t MaxSampleRate() const { return 44100; }
    /// Whether 16-bit output is possible.
    virtual bool Supports16Bit() const { return true; }
    /// Whether the device drains in real time. One that plays nowhere and only sleeps between
    /// pieces does not; the buffer is then drained by the pacing clock instead.
    virtual bool DrainsInRealTime() const { return true; }
};

/// The output format.
struct SoundFormat {
    uint16_t formatTag = 1;   // PCM
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 16;
};

constexpr uint32_t kMaxSlotBytes = 8192;   // larger than any slot of any speed and format
constexpr uint32_t kEchoLength = 6144;

extern AudioBackend* g_directSound;    // null: no usable device
extern SoundBuffer* g_soundBuffer;     // null while there is none
extern SoundFormat g_soundFormat;
extern uint32_t g_frameBytes;          // bytes per slot
extern uint32_t g_soundBufferBytes;    // 4 slots
extern uint8_t g_soundStage[kMaxSlotBytes];
extern uint32_t g_soundStagePos;
extern uint8_t g_soundSlot;            // the slot written last, 0-3
extern uint32_t g_slotStartTick;       // ms clock when that slot was written
extern uint16_t g_echoLeft[kEchoLength], g_echoRight[kEchoLength];
extern uint16_t g_echoLeftWrite, g_echoRightWrite, g_echoLeftRead, g_echoRightRead;

/// The mix of one sample: the single value the mono output plays, and the two channel
/// values of the stereo layouts, each at the mono value's scale. Not yet saturated.
struct MixedSample {
    uint32_t mono;
    uint32_t left;
    uint32_t right;
};

/// Installs the platform device before InitDirectSound; nullptr: none.
void SetAudioBackend(AudioBackend* backend);

/// Start-up: AY tables and state, then the device; non-zero after an error box.
int InitDirectSound();
/// (Re)makes the buffer for the current settings (only while sound is on).
void CreateSoundBuffers();
/// Fills the format; for the secondary buffer also works out the sizes and makes the buffer.
/// 0 on success.
int SetSoundFormat(bool primary);
/// Fills the buffer with silence.
void ClearSoundBuffer();
/// The mixer.
MixedSample MixSoundSample();
/// One output sample. The scheduler has already taken its length off g_sampleTstateAcc.
void OutputSoundSample();
/// Whether the sound output's wait paces the machine now: sound on, samples being made and
/// the buffer playing. When not, the frame timer paces.
bool SoundPacesTheMachine();
/// The bracket around modal interaction.
void SoundPause();
void SoundResume();
/// Shut-down: silence, slot 0, speaker level 0, the device closed and forgotten.
void StopSoundOutput();

/// The sample bytes of one mixed sample for the current format, volume applied.
/// Returns the number of bytes written to `out` (at most 4).
uint32_t EncodeSample(const MixedSample& mix, uint8_t* out);
