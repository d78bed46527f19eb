// The cassette deck: CAQ images read whole-byte through port 0xFC, WAV tapes played sample by
// sample into the port's input bit, and the recorder that writes the port's output bit into an
// 8-bit WAV file. The deck's run flags (g_tapeLoaded, g_tapePlaying, ...) are declared with the
// scheduler that clocks them; the CAQ image with the port that hands it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/ports.h"
#include "machine/scheduler.h"
#include "media/wav_file.h"

// The chunk records of the tape in the deck (or of the recording).
extern WavChunkHeader g_wavRiff;
extern WavFormatChunk g_wavFmt;
extern WavChunkHeader g_wavData;

extern uint32_t g_tapeIs16Bit;            // samples have more than 8 bits
extern int32_t g_tapeVolume;              // -128..128, set by the WAV browser
extern int32_t g_tapeBias;                // -128..128
extern uint32_t g_tapeFrameBytes;         // block align of the tape in the deck

// The recorder.
extern uint32_t g_tapeRecordBufferPresent;  // a recording is held (running, or not yet saved)
extern uint64_t g_tapeRecordCapacity;       // byte capacity of the data chunk
extern uint64_t g_tapeRecordLimit;          // samples a recording may hold; there it stops
extern uint32_t g_tapeRecordLevel;          // last recorded sample value
extern int32_t g_tapeRecordRunLength;       // consecutive samples with the same bit
extern uint32_t g_tapeRecordLastBit;

/// Counts the changes of what is in the deck (a tape inserted, a recording set up, an eject).
extern uint32_t g_tapeChangeCount;
/// What the WAV browser's status shows: "  Playing", "  Stopped" or "Recording".
extern const char* g_tapeStatusText;

constexpr uint32_t kTapeClockHz = 3500000;        // the player's clock for foreign files
constexpr uint32_t kRecordSampleRate = 44100;
constexpr uint64_t kRecordCapacity = 0x4600000;   // about 27 minutes
constexpr uint64_t kRecordGrowth = 0x8C0000;
constexpr uint64_t kRecordLimit = 3600ull * kRecordSampleRate;   // one hour
constexpr uint8_t kTapeSilence = 128;

/// Installs the deck's scheduler hooks (start-up and tests).
void InitTapeHooks();

/// Inserts a CAQ image (the load buffer's bytes): the ROM's byte reader is patched to take
/// whole bytes from port 0xFC; with opt_auto_load the CLOAD command is typed.
void InsertCassetteImage(const uint8_t* image, uint32_t size);
/// The same, taking the buffer over (the load buffer is then empty) instead of copying it.
void InsertCassetteImage(std::vector<uint8_t>&& image);

/// Inserts a WAV tape (the whole file). 0 when it is in the deck; 1 after the error box for a
/// file the deck cannot play, and the deck is left empty.
int InsertWavTape(const uint8_t* bytes, size_t size, const std::string& name = std::string());
/// The same, taking the file's buffer over for the samples instead of copying them: a long tape
/// is held once. A refused file is left as it was.
int InsertWavTape(std::vector<uint8_t>&& file, const std::string& name = std::string());
/// Puts a parsed image into the deck (stopped, at position 0, volume and bias 0).
void ParseWavFile(WavImage image);

/// The name of the WAV file in the deck (no folder, no extension).
const std::string& TapeFileName();

/// The input level 1..255 of frame `index`, volume and bias applied; 128 past the end. It is the
/// file's level, any offset kept: of a stereo frame the mean of its channels, or the one channel
/// the deck reads where they cancel.
uint8_t GetTapeSample(uint64_t index);
/// Starts playing when stopped (the browser's play button).
void StartTapePlayback();
/// The ROM's tape-load routine was entered: the tape starts, held at its position until the
/// ROM first reads the port, so that a tape recorded from the moment the ROM started writing
/// is read from the moment it starts reading (the prompt's wait for RETURN loses nothing).
void CueTapeForLoad();
/// The cassette port's input bit (1 high) at frame `index`, followed on toward the next frame as the
/// sample period elapses: the comparator with its band around the centre line, in the sense of
/// the tape found at that frame. Ends the hold of CueTapeForLoad.
uint8_t ReadTapeBitForPort(uint64_t index);
/// Measures the tape in the deck for the port's input: the channel read where a stereo tape's
/// channels cancel, the centre line and band of the comparator along the tape, and the sense of
/// each recording on it. ParseWavFile runs it.
void AnalyseTapeInput();
/// Whether the port reads the tape's negative half as high at frame `index`.
bool TapeSenseInvertedAt(uint64_t index);
/// The comparator's band at frame `index`: its half-width in 1/256 of GetTapeSample's units.
int TapeBandAt(uint64_t index);
/// The comparator's centre line at frame `index` before the bias moves it: the tape's own mean
/// level there, in 1/256 of GetTapeSample's units about the file's zero.
int TapeCentreAt(uint64_t index);
/// Stops the deck (the browser's play/stop button while playing).
void StopTapePlayback();
/// One sample period of the deck: position, recorder, end of tape.
void TapeSample();

/// Whole seconds of tape: position and length.
uint32_t TapePositionSeconds();
uint32_t TapeLengthSeconds();

// ---- The recorder ----
/// The record button: fresh records for a 44.1 kHz 8-bit mono recording, armed until the ROM
/// starts writing. Replaces the tape in the deck and any held recording.
void ArmTapeRecording();
/// Stops a running or armed recording; the recording stays held until saved or discarded.
void StopTapeRecording();
/// The file name a recording is written to: the name cut at its first dot, then ".wav".
std::string RecordedWavPath(const std::string& chosen);
/// Writes the held recording; false when the file cannot be written (the recording is kept, an
/// old file of that name as it was), with the reason.
bool WriteRecordedWav(const std::string& path, std::string* reason = nullptr);
/// Drops the held recording and its records; every tape flag that could read them is cleared.
void DiscardTapeRecording();

/// Empties the deck: no tape, no recording, nothing playing.
void EjectTape();
