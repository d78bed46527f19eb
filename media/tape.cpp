#include "media/tape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/host.h"
#include "base/host_files.h"
#include "base/message_table.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "machine/keyboard.h"
#include "machine/machine_hooks.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"

WavChunkHeader g_wavRiff;
WavFormatChunk g_wavFmt;
WavChunkHeader g_wavData;

uint32_t g_tapeIs16Bit;
int32_t g_tapeVolume;
int32_t g_tapeBias;
uint32_t g_tapeFrameBytes = 1;

uint32_t g_tapeRecordBufferPresent;
uint64_t g_tapeRecordCapacity;
uint64_t g_tapeRecordLimit = kRecordLimit;
uint32_t g_tapeRecordLevel = kTapeSilence;
int32_t g_tapeRecordRunLength;
uint32_t g_tapeRecordLastBit;

const char* g_tapeStatusText = "  Stopped";
uint32_t g_tapeChangeCount;

namespace {

constexpr const char* kPlaying = "  Playing";
constexpr const char* kStopped = "  Stopped";
constexpr const char* kRecording = "Recording";
constexpr const char* kAutoLoadText = "\rcload\r\r";

std::string s_tapeName;

// A sample lasts g_cpuClockHz / rate T-states. The whole part is g_tapeTstatesPerSample, which
// the scheduler takes off the accumulator; the remainder is carried here, so that the deck runs
// at the file's own rate and a recording plays back exactly as long as it was recorded.
uint32_t s_clockRemainder;   // g_cpuClockHz % rate
uint32_t s_clockRate = 1;
uint32_t s_clockCarry;
bool s_heldForLoad;   // playing, but the position waits for the ROM's first read

void SetSampleClock(uint32_t rate)
{
    s_clockRate = rate ? rate : 1;
    g_tapeTstatesPerSample = g_cpuClockHz / s_clockRate;
    s_clockRemainder = g_cpuClockHz % s_clockRate;
    s_clockCarry = 0;
}

void RefreshBrowser() { Host().RefreshToolWindow(ToolWindow::WavBrowser); }

void StartAutoLoad()
{
    if (opt_auto_load)
        StartTypedText(kAutoLoadText, false);
}

void WriteByteReader(const uint8_t (&bytes)[6])
{
    std::memcpy(g_systemRom + rom::kByteReadPatchAt, bytes, sizeof bytes);
}

void ClearRecords()
{
    g_wavRiff = WavChunkHeader{};
    g_wavFmt = WavFormatChunk{};
    g_wavData = WavChunkHeader{};
}

// The records go with every flag that would read them: the port, TAPELD1 and the browser all
// test these first.
void ReleaseTape()
{
    s_heldForLoad = false;
    g_tapeLoaded = 0;
    g_tapePlaying = 0;
    g_tapeRecording = 0;
    g_tapeRecordArmed = 0;
    g_tapeRecordBufferPresent = 0;
    g_tapeRecordCapacity = 0;
    g_tapePosition = 0;
    g_tapeSampleCount = 0;
    g_tapeFrameBytes = 1;
    g_tapeIs16Bit = 0;
    ClearRecords();
    g_tapeStatusText = kStopped;
    ++g_tapeChangeCount;
}

uint64_t HeldSampleBytes() { return g_wavData.samples.size(); }

// The data chunk's size field bounds any limit a test may set.
uint64_t RecordLimit() { return std::min<uint64_t>(g_tapeRecordLimit, UINT32_MAX - 36); }

std::string TapeTimeText(uint64_t samples)
{
    const uint64_t seconds = samples / kRecordSampleRate;
    if (seconds >= 60 && seconds % 60 == 0)
        return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// A recording left running would fill memory; at the limit it ends as the stop button ends it,
// and what was recorded stays held for saving.
void StopRecordingAtLimit()
{
    StopTapeRecording();
    const std::string text = "The recording reached its limit of " + TapeTimeText(RecordLimit()) +
                             " and stopped.\nThe recording is kept: press Play/Stop in the WAV browser to save it.";
    HostInterface& host = Host();
    host.PauseSound();
    host.ShowMessage("Pelloran File", text.c_str());
    host.ResumeSound();
}

}  // namespace

void InitTapeHooks()
{
    g_machineHooks.startTapePlayback = CueTapeForLoad;
    g_machineHooks.tapeSample = TapeSample;
    g_machineHooks.getTapeSample = ReadTapeSampleForPort;
}

// ---- CAQ ------------------------------------------------------------------------------------

void InsertCassetteImage(const uint8_t* image, uint32_t size)
{
    InsertCassetteImage(std::vector<uint8_t>(image, image + size));
}

void InsertCassetteImage(std::vector<uint8_t>&& image)
{
    g_caqImage = std::move(image);
    image.clear();
    g_caqLength = static_cast<uint32_t>(g_caqImage.size());
    g_caqPosition = 0;
    g_cassetteLoaded = 1;
    WriteByteReader(rom::kByteReadPatch);
    StartAutoLoad();
}

// ---- WAV ------------------------------------------------------------------------------------

void ParseWavFile(WavImage image)
{
    g_wavRiff = std::move(image.riff);
    g_wavFmt = image.fmt;
    g_wavData = std::move(image.data);
    g_tapeLoaded = 1;
    g_tapePlaying = 0;
    g_tapePosition = 0;
    g_tapeVolume = 0;
    g_tapeBias = 0;
    SetSampleClock(g_wavFmt.sampleRate);
    g_tapeFrameBytes = g_wavFmt.blockAlign ? g_wavFmt.blockAlign : 1;
    g_tapeSampleCount = g_wavData.size / g_tapeFrameBytes;
    g_tapeIs16Bit = g_wavFmt.bitsPerSample > 8;
    g_tapeStatusText = kStopped;
    ++g_tapeChangeCount;
}

namespace {

int InsertParsedWav(WavError error, WavImage&& image, const std::string& name)
{
    // A rate above the processor clock would leave no T-states per sample.
    if (error == WavError::None && image.fmt.sampleRate > g_cpuClockHz)
        error = WavError::BadRate;
    if (error != WavError::None) {
        ReleaseTape();
        return ShowErrorBox(0, WavErrorCode(error));
    }
    // Inserting a tape ends a recording that was never saved.
    ReleaseTape();
    WriteByteReader(rom::kByteReadOriginal);
    s_tapeName = name;
    ParseWavFile(std::move(image));
    StartAutoLoad();
    RefreshBrowser();
    return 0;
}

}  // namespace

int InsertWavTape(const uint8_t* bytes, size_t size, const std::string& name)
{
    WavImage image;
    const WavError error = ReadWavImage(bytes, size, image);
    return InsertParsedWav(error, std::move(image), name);
}

int InsertWavTape(std::vector<uint8_t>&& file, const std::string& name)
{
    WavImage image;
    const WavError error = ReadWavImage(std::move(file), image);
    return InsertParsedWav(error, std::move(image), name);
}

const std::string& TapeFileName() { return s_tapeName; }

namespace {

// The level of frame `index` around the centre line, volume and bias applied, not yet clipped;
// past the end of the tape the centre line itself.
int TapeLevel(uint64_t index)
{
    if (index >= g_tapeSampleCount)
        return 0;
    const uint64_t at = index * g_tapeFrameBytes;
    if (at + g_tapeFrameBytes > HeldSampleBytes())
        return 0;
    // The cassette input's comparator: above the centre line reads high. A stereo frame reads the
    // mean of its channels, so a signal in either one (or both) is heard.
    const uint8_t* frame = g_wavData.samples.data() + at;
    int v;
    if (g_tapeIs16Bit) {
        int sum = static_cast<int16_t>(frame[0] | (frame[1] << 8));
        if (g_tapeFrameBytes == 4)
            sum += static_cast<int16_t>(frame[2] | (frame[3] << 8));
        v = (g_tapeFrameBytes == 4 ? sum >> 1 : sum) >> 8;   // the high byte, -128..127
    } else {
        v = frame[0] - 128;
        if (g_tapeFrameBytes == 2)
            v = (v + frame[1] - 128) >> 1;
    }
    if (g_tapeVolume > 0)
        v = static_cast<int>(v * (1.0 + g_tapeVolume * 0.1));
    else if (g_tapeVolume < 0)
        v = static_cast<int>(v / (1.0 - g_tapeVolume * 0.1));
    return v + g_tapeBias;
}

uint8_t ClipLevel(int v)
{
    if (v > 127)
        return 255;
    if (v < -127)
        return 1;
    return static_cast<uint8_t>(v + 128);
}

}  // namespace

uint8_t GetTapeSample(uint64_t index)
{
    if (index >= g_tapeSampleCount)
        return kTapeSilence;
    return ClipLevel(TapeLevel(index));
}

void CueTapeForLoad()
{
    if (g_tapePlaying)
        return;
    StartTapePlayback();
    s_heldForLoad = true;
}

uint8_t ReadTapeSampleForPort(uint64_t index)
{
    s_heldForLoad = false;
    // The input follows the signal between the frames, as the line from one frame to the next
    // draws it: holding each frame for its whole period would put an edge up to a period late,
    // which at low rates (325 T-states at 11,025 Hz) stretches a cycle past what the ROM's reader
    // takes for a 1. The accumulator holds the T-states since this frame began (it stands at the
    // end of the instruction before the IN, an offset the same for every edge).
    const uint32_t period = g_tapeTstatesPerSample;
    if (period == 0 || index >= g_tapeSampleCount)
        return GetTapeSample(index);
    const int64_t elapsed = std::min(g_tapeTstateAcc, period);
    const int from = TapeLevel(index);
    const int to = TapeLevel(index + 1);
    if (from == to)
        return ClipLevel(from);
    return ClipLevel(from + static_cast<int>((to - from) * elapsed / period));
}

void StartTapePlayback()
{
    if (g_tapePlaying)
        return;
    s_heldForLoad = false;
    g_tapeTstateAcc = 0;
    s_clockCarry = 0;
    g_tapePlaying = 1;
    g_tapeStatusText = kPlaying;
    RefreshBrowser();
}

void StopTapePlayback()
{
    g_tapePlaying = 0;
    if (!g_tapeRecording)
        g_tapeStatusText = kStopped;
    RefreshBrowser();
}

void TapeSample()
{
    s_clockCarry += s_clockRemainder;
    if (s_clockCarry >= s_clockRate) {
        s_clockCarry -= s_clockRate;
        // The scheduler took a whole period off an accumulator that held more, so it is >= 1.
        if (g_tapeTstateAcc)
            --g_tapeTstateAcc;
    }

    if (s_heldForLoad && !g_tapeRecording)
        return;
    if (g_tapeRecording && g_tapePosition >= RecordLimit()) {
        StopRecordingAtLimit();
        return;
    }
    ++g_tapePosition;
    if (g_tapeRecording) {
        const uint32_t bit = g_cassetteOutBit & 1;
        if (bit == g_tapeRecordLastBit) {
            if (g_tapeRecordRunLength < 128)
                ++g_tapeRecordRunLength;
        } else {
            g_tapeRecordRunLength = 0;
        }
        // The output reaches the tape inverted: the ROM writes each cycle as bit 0 then bit 1, and
        // on tape a cycle starts with its positive half, as the input reads it back (above the
        // centre is 1) and as tapes are made and read elsewhere.
        uint32_t level;
        if (g_tapeRecordRunLength >= 128)
            level = static_cast<uint32_t>((static_cast<int>(g_tapeRecordLevel) - 128) * 9 / 10 + 128);
        else
            level = bit ? 32 : 224;
        g_tapeRecordLevel = level;
        if (g_tapeRecordCapacity != 0) {
            const uint64_t pos = g_tapePosition;
            if (pos >= g_tapeRecordCapacity)
                g_tapeRecordCapacity += kRecordGrowth;
            g_tapeSampleCount = std::max<uint64_t>(g_tapeSampleCount, pos);
            if (pos > g_wavData.size) {   // below the limit, so the sizes fit their fields
                g_wavData.size = static_cast<uint32_t>(pos);
                g_wavRiff.size = static_cast<uint32_t>(pos + 36);
            }
            // The buffer is filled as the recording grows; the capacity is what it may reach
            // before it is enlarged, and it never grows past the limit.
            std::vector<uint8_t>& s = g_wavData.samples;
            if (pos >= s.size()) {
                const uint64_t most = std::min<uint64_t>(g_tapeRecordCapacity, RecordLimit() + 1);
                const uint64_t want = std::min<uint64_t>(std::max<uint64_t>(s.size() * 2, pos + 1), most);
                s.reserve(want);
                s.resize(want, kTapeSilence);
            }
            s[pos] = static_cast<uint8_t>(level);
        }
        g_tapeRecordLastBit = bit;
    }
    if (g_tapePosition > g_tapeSampleCount && g_tapePlaying) {
        g_tapePlaying = 0;
        g_tapeStatusText = g_tapeRecording ? kRecording : kStopped;
        RefreshBrowser();
    }
}

uint32_t TapePositionSeconds()
{
    return g_wavFmt.sampleRate ? static_cast<uint32_t>(g_tapePosition / g_wavFmt.sampleRate) : 0;
}

uint32_t TapeLengthSeconds()
{
    return g_wavFmt.sampleRate ? static_cast<uint32_t>(g_tapeSampleCount / g_wavFmt.sampleRate) : 0;
}

// ---- Recorder -----------------------------------------------------------------------------

void ArmTapeRecording()
{
    ReleaseTape();
    RestoreTapeByteWriter();
    std::memcpy(g_wavRiff.id, "RIFF", 4);
    g_wavRiff.size = 36;
    std::memcpy(g_wavRiff.format, "WAVE", 4);
    std::memcpy(g_wavFmt.id, "fmt ", 4);
    g_wavFmt.size = 16;
    g_wavFmt.audioFormat = 1;
    g_wavFmt.channels = 1;
    g_wavFmt.sampleRate = kRecordSampleRate;
    g_wavFmt.byteRate = kRecordSampleRate;
    g_wavFmt.blockAlign = 1;
    g_wavFmt.bitsPerSample = 8;
    std::memcpy(g_wavData.id, "data", 4);
    g_wavData.size = 0;
    g_wavData.samples.assign(1, kTapeSilence);
    g_tapeRecordCapacity = kRecordCapacity;
    g_tapeRecordBufferPresent = 1;
    g_tapeRecordLevel = kTapeSilence;
    g_tapeRecordRunLength = 0;
    g_tapeRecordLastBit = g_cassetteOutBit & 1;
    g_tapePosition = 0;
    g_tapeFrameBytes = 1;
    SetSampleClock(kRecordSampleRate);
    g_tapeRecordArmed = 1;
    g_tapeStatusText = kRecording;
    ++g_tapeChangeCount;
    s_tapeName.clear();
    RefreshBrowser();
}

void StopTapeRecording()
{
    g_tapeRecording = 0;
    g_tapeRecordArmed = 0;
    g_tapePlaying = 0;
    g_tapeStatusText = kStopped;
    RefreshBrowser();
}

std::string RecordedWavPath(const std::string& chosen)
{
    // Cut at the first dot of the file name: one in a folder name does not count, nor a
    // leading one, which names a hidden file.
    const size_t slash = chosen.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (start == chosen.size())
        return chosen;
    return chosen.substr(0, chosen.find('.', start + 1)) + ".wav";
}

bool WriteRecordedWav(const std::string& path, std::string* reason)
{
    const uint32_t dataBytes = static_cast<uint32_t>(std::min<size_t>(g_wavData.size, g_wavData.samples.size()));
    const std::vector<uint8_t> header = BuildWavHeader(g_wavRiff, g_wavFmt, dataBytes);
    ReplacementFile file(path);
    if (file.Write(header.data(), header.size()) && file.Write(g_wavData.samples.data(), dataBytes) && file.Commit())
        return true;
    if (reason)
        *reason = file.Reason();
    return false;
}

void DiscardTapeRecording()
{
    if (g_tapeRecordBufferPresent)
        ReleaseTape();
    RefreshBrowser();
}

void EjectTape()
{
    ReleaseTape();
    s_tapeName.clear();
    RefreshBrowser();
}
