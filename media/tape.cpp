#include "media/tape.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iterator>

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
// A divisor in ParseWavFile, so it is kept at 1 or more, even with no tape.
uint32_t g_tapeFrameBytes = 1;

uint32_t g_tapeRecordBufferPresent;
uint64_t g_tapeRecordCapacity;
uint64_t g_tapeRecordLimit = kRecordLimit;
uint32_t g_tapeRecordLevel = kTapeSilence;
int32_t g_tapeRecordRunLength;
uint32_t g_tapeRecordLastBit;

const char* g_tapeStatusText = "  Stopped";
// Goes up whenever the records are released or replaced; one insertion may raise it more than
// once.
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

void ClearInput();
void ResetInput();

// With a clock of 3,500,000 and a rate of 44,100 the whole part is 79 and the remainder 16,100.
// The carry passes 44,100 at the third sample, which then costs one T-state more. Rate 0 counts as
// 1 to avoid dividing by zero.
void SetSampleClock(uint32_t rate)
{
    s_clockRate = rate ? rate : 1;
    g_tapeTstatesPerSample = g_cpuClockHz / s_clockRate;
    s_clockRemainder = g_cpuClockHz % s_clockRate;
    s_clockCarry = 0;
}

void RefreshBrowser() { Host().RefreshToolWindow(ToolWindow::WavBrowser); }

// Call this last when inserting, so that the tape is in place before the typed command looks for
// it.
void StartAutoLoad()
{
    if (opt_auto_load)
        StartTypedText(kAutoLoadText, false);
}

// Changes six bytes of the ROM's byte reader: CAQ images need the patch, WAV tapes the original
// bytes. The array reference makes the compiler refuse any other length.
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
    ClearInput();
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
    g_machineHooks.readTapeBit = ReadTapeBitForPort;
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
    AnalyseTapeInput();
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

int FineLevel(uint64_t index);

// The level of frame `index` in the high byte's units, volume and bias applied, not yet clipped;
// past the end of the tape the file's zero. A stereo frame reads what the deck reads of it: one
// channel or the mean of both.
int TapeLevel(uint64_t index)
{
    int v = FineLevel(index) >> 8;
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
    // A deck already running is left alone, so a repeated call cannot hold the position again in
    // the middle of a load.
    if (g_tapePlaying)
        return;
    StartTapePlayback();
    // Must follow StartTapePlayback, which clears the hold.
    s_heldForLoad = true;
}

// ---- The cassette input -------------------------------------------------------------------
//
// The port's bit comes from a comparator with hysteresis: above the centre line by more than the
// band it turns high, below it by more than the band low, and inside the band it keeps what it
// was, so that dither, a resampler's ringing and noise near the line add no edges. The band is a
// quarter of the signal's amplitude around each few milliseconds of tape, at most 16 steps, so
// that a quiet tape keeps its cycles; the bias moves it with the line. Levels are taken in 1/256
// of the steps GetTapeSample shows, so a quiet 16-bit tape keeps the precision it has.
//
// Tapes come in both senses: the ROM writes each cycle as a 0 then a 1, and a file may hold it
// positive half first or negative half first. The ROM's bit reader times a cycle from one rising
// edge of the bit to the next, skips one cycle and times the next, and takes 73 or more of its
// 36 T-state counts for a 0. Read in the tape's own sense each cycle it times lies inside one
// bit, and a 0 bit gives exactly two long cycles. Read the other way round it times the second
// half of one cycle with the first half of the next; where a 0 bit meets a 1 bit such a cycle has
// a mixed length, and where the reader happens to lock on it reads the tape right or not at all
// (a leader as FF 7F 7F ...). Mixed cycles show as runs of long cycles of odd length (three for
// each start bit when the halves are near equal) or, with uneven halves, as cycles too near the
// reader's limit to be read the same way each time. When a tape is inserted the deck counts both
// in either sense for each recording on it, and reads each recording in the sense with clearly
// fewer; one that shows neither takes the sense of the one before it, and a tape that shows
// nothing is read in the file's own sense, above the centre line high. Recordings are the
// stretches whose level is at least 1/8 of the loudest within two seconds, parted where it stays
// lower for a quarter of a second or more; the sense changes half-way between two.
//
// The centre line is the tape's own mean level over about 50 ms around each block of signal
// (some fifty cycles of a 0 bit, a small part of any recording), so that a DC offset, steady or
// drifting, is left out; the bias moves the line from there, and levels, band and recordings are
// all measured about it, so a tape with an offset reads as it would without one. Across silence
// the line holds the mean of the nearest signal instead of following the silence: a silence of
// one level, or one that drifts a step at a time, then lies on one side of it and gives no edge,
// and noise in it gives no more than the same noise on a tape without the offset. The waveform
// and GetTapeSample keep the file's own levels.
//
// A stereo frame reads the mean of its channels, so that a signal in either one, or the same in
// both, is heard. Where the two cancel instead (one inverted against the other, as some leads and
// decks give it: a correlation below -1/2 over a span of about 50 ms, each span measured about its
// own mean so that an offset does not hide it) the mean would be near silence, and the deck reads
// one channel there. It reads the same one all along the tape, so that the sense a recording is
// read in does not change inside it: the left, unless the right is clearly the louder over those
// spans. Channels merely unrelated (one silent, noise, two different signals) keep the mean, as
// before, which hears either at half its level.

namespace {

constexpr int kFineUnit = 256;                  // one unit of GetTapeSample's scale
constexpr int kBandCap = 16 * kFineUnit;        // the widest band: 1/8 of full scale either side
constexpr int kBandShareOfAmplitude = 4;        // the band is a quarter of the local amplitude
constexpr int kPeakRank = 3;                    // a block's level: its third-largest sample, not a click
constexpr int kEnvelopeBlocks = 4;              // the amplitude around a block: this many blocks each side
constexpr uint64_t kMeanBlocks = 4;             // the mean level around a block: this many blocks each side
constexpr uint32_t kSpanBlocksShift = 3;        // channels are compared over spans of 8 blocks
constexpr double kOppositeCorrelation = -0.5;   // below it, two channels cancel in their mean
// The ROM's reader: 36 T-states a count, 73 counts or more a 0; cycles far outside a bit's
// length are noise or silence, and part runs of long cycles.
constexpr double kLongCycleTstates = 72.5 * 36;
constexpr double kShortestCycleTstates = 1000;
constexpr double kLongestCycleTstates = 7000;
constexpr double kRecordingGapSeconds = 0.25;
constexpr double kRecordingReachSeconds = 2;
constexpr int kQuietestSignal = kFineUnit / 4;

struct SenseRegion {
    uint64_t start;   // first frame
    bool inverted;    // the tape's negative half reads high
};

// The comparator's line and band over one block of frames.
struct BlockInput {
    int16_t centre = 0;   // the tape's mean level around the block, fine units
    uint16_t band = 0;    // half-width of the band about it
};

// What a stereo span reads.
constexpr uint8_t kBothChannels = 0, kLeftChannel = 1, kRightChannel = 2;

std::vector<SenseRegion> s_senseRegions;   // by start, the first at 0; empty: all in the file's sense
size_t s_senseAt;                          // the region last read
std::vector<BlockInput> s_blocks;          // per block of frames
uint32_t s_bandShift;                      // log2 of a block's frames
std::vector<uint8_t> s_spanChannels;       // what each span of a stereo tape reads; empty: the mean throughout
uint32_t s_spanShift;                      // log2 of a span's frames
bool s_inputHigh;                          // the comparator's output, in the file's sense
uint64_t s_comparedTo;                     // the last frame the comparator has taken
// The bias moves the line from the tape's mean, and with the volume the band follows the signal,
// so both act on file levels divided by the gain.
int32_t s_lineVolume = 0, s_lineBias = 0;
int64_t s_biasLine;                        // the bias's move of the line, fine units
double s_gain = 1.0;

uint8_t SpanChannelAt(uint64_t index)
{
    const uint64_t span = index >> s_spanShift;
    return span < s_spanChannels.size() ? s_spanChannels[span] : kBothChannels;
}

// One channel (0 left, 1 right) of a stereo frame the samples hold, in fine units.
int ChannelLevel(const uint8_t* frame, int channel)
{
    if (g_tapeIs16Bit)
        return static_cast<int16_t>(frame[2 * channel] | (frame[2 * channel + 1] << 8));
    return (frame[channel] - 128) * kFineUnit;
}

// The level of frame `index` in fine units, without volume and bias; 0 past the end.
int FineLevel(uint64_t index)
{
    if (index >= g_tapeSampleCount)
        return 0;
    const uint64_t at = index * g_tapeFrameBytes;
    if (at + g_tapeFrameBytes > HeldSampleBytes())
        return 0;
    const uint8_t* frame = g_wavData.samples.data() + at;
    if (g_tapeIs16Bit) {
        const int left = static_cast<int16_t>(frame[0] | (frame[1] << 8));
        if (g_tapeFrameBytes != 4)
            return left;
        const int right = static_cast<int16_t>(frame[2] | (frame[3] << 8));
        switch (SpanChannelAt(index)) {
        case kLeftChannel: return left;
        case kRightChannel: return right;
        default: return (left + right) >> 1;
        }
    }
    if (g_tapeFrameBytes == 1)
        return (frame[0] - 128) * kFineUnit;
    switch (SpanChannelAt(index)) {
    case kLeftChannel: return (frame[0] - 128) * kFineUnit;
    case kRightChannel: return (frame[1] - 128) * kFineUnit;
    default: return (frame[0] + frame[1] - 256) * (kFineUnit / 2);
    }
}

BlockInput BlockAt(uint64_t index)
{
    const uint64_t block = index >> s_bandShift;
    return block < s_blocks.size() ? s_blocks[block] : BlockInput{};
}

int BandAt(uint64_t index) { return BlockAt(index).band; }

void UpdateLine()
{
    if (g_tapeVolume == s_lineVolume && g_tapeBias == s_lineBias)
        return;
    s_lineVolume = g_tapeVolume;
    s_lineBias = g_tapeBias;
    s_gain = g_tapeVolume >= 0 ? 1.0 + g_tapeVolume * 0.1 : 1.0 / (1.0 - g_tapeVolume * 0.1);
    s_biasLine = static_cast<int64_t>(-g_tapeBias * kFineUnit / s_gain);
}

// Whether `level` lies outside the band of `block`; if so the comparator takes it.
bool Compare(int64_t level, BlockInput block)
{
    const int64_t line = s_biasLine + block.centre;
    if (level > line + block.band)
        s_inputHigh = true;
    else if (level < line - block.band)
        s_inputHigh = false;
    else
        return false;
    return true;
}

// The comparator takes every frame the clock passes, not only those the port is read in, so that
// a reader that pauses over a swing beyond the band and back into it reads the bit the signal
// left. Between the frames the signal runs straight, so the last frame that lay outside the band
// decides: they are looked at newest first when the port is read. `level` and `block` are frame
// `index`'s.
// Frames looked back at most: a signal that stayed inside the band this long (about 0.1 s at
// 44.1 kHz) is silence, whatever it left the bit at.
constexpr uint64_t kLongestCatchUp = 4096;
void CatchUp(uint64_t index, int level, BlockInput block)
{
    if (index > s_comparedTo && !Compare(level, block)) {
        const uint64_t oldest = std::max(s_comparedTo + 1, index > kLongestCatchUp ? index - kLongestCatchUp : 0);
        for (uint64_t j = index; j-- > oldest;)
            if (Compare(FineLevel(j), BlockAt(j)))
                break;
    }
    s_comparedTo = index;
}

bool InvertedAt(uint64_t index)
{
    const size_t n = s_senseRegions.size();
    if (n == 0)
        return false;
    size_t i = s_senseAt < n && index >= s_senseRegions[s_senseAt].start ? s_senseAt : 0;   // 0: rewound
    while (i + 1 < n && index >= s_senseRegions[i + 1].start)
        ++i;
    s_senseAt = i;
    return s_senseRegions[i].inverted;
}

// Blocks of 2^s_bandShift frames, about 4 to 8 ms.
void SetBlockSize()
{
    const uint32_t perBlock = std::max<uint32_t>(1, g_wavFmt.sampleRate / 128);
    s_bandShift = 0;
    while ((2u << s_bandShift) <= perBlock)
        ++s_bandShift;
}

// The frames the samples hold of the tape.
uint64_t HeldFrames() { return std::min<uint64_t>(g_tapeSampleCount, HeldSampleBytes() / g_tapeFrameBytes); }

// Calls take(index, level) with FineLevel's level of each frame of `block` that the samples hold,
// the format looked at once for the block (a block lies inside one span) rather than per frame.
template <class Take>
void WalkBlock(uint64_t block, Take&& take)
{
    const uint64_t first = block << s_bandShift, end = std::min(HeldFrames(), (block + 1) << s_bandShift);
    if (first >= end)
        return;
    const uint8_t* p = g_wavData.samples.data() + first * g_tapeFrameBytes;
    const bool stereo = g_tapeFrameBytes == (g_tapeIs16Bit ? 4u : 2u);
    const uint8_t channel = stereo ? SpanChannelAt(first) : kBothChannels;
    if (g_tapeIs16Bit) {
        auto at = [p](uint64_t k) { return static_cast<int>(static_cast<int16_t>(p[2 * k] | (p[2 * k + 1] << 8))); };
        if (g_tapeFrameBytes == 2) {
            for (uint64_t i = first; i < end; ++i)
                take(i, at(i - first));
        } else if (channel == kBothChannels) {
            for (uint64_t i = first; i < end; ++i)
                take(i, (at(2 * (i - first)) + at(2 * (i - first) + 1)) >> 1);
        } else {
            const uint64_t c = channel == kRightChannel ? 1 : 0;
            for (uint64_t i = first; i < end; ++i)
                take(i, at(2 * (i - first) + c));
        }
    } else if (g_tapeFrameBytes == 1) {
        for (uint64_t i = first; i < end; ++i)
            take(i, (p[i - first] - 128) * kFineUnit);
    } else if (channel == kBothChannels) {
        for (uint64_t i = first; i < end; ++i)
            take(i, (p[2 * (i - first)] + p[2 * (i - first) + 1] - 256) * (kFineUnit / 2));
    } else {
        const uint64_t c = channel == kRightChannel ? 1 : 0;
        for (uint64_t i = first; i < end; ++i)
            take(i, (p[2 * (i - first) + c] - 128) * kFineUnit);
    }
}

// Where the two channels of a stereo tape cancel, one of them is read (see above): each span's
// correlation about its own means, and the channel read: the left unless the right has twice
// its power over the spans that cancel, so that noise does not pick between equal channels.
void ChooseChannels()
{
    s_spanShift = s_bandShift + kSpanBlocksShift;
    const uint64_t frames = HeldFrames();
    if (g_wavFmt.channels != 2 || frames == 0)
        return;
    const uint64_t spans = ((frames - 1) >> s_spanShift) + 1;
    std::vector<uint8_t> cancels(spans);
    double power[2] = {};   // of each channel over the spans that cancel
    bool any = false;
    const uint8_t* samples = g_wavData.samples.data();
    for (uint64_t span = 0; span < spans; ++span) {
        const uint64_t first = span << s_spanShift, end = std::min(frames, (span + 1) << s_spanShift);
        int64_t sumL = 0, sumR = 0, sumLL = 0, sumRR = 0, sumLR = 0;
        for (uint64_t i = first; i < end; ++i) {
            const uint8_t* frame = samples + i * g_tapeFrameBytes;
            const int64_t l = ChannelLevel(frame, 0), r = ChannelLevel(frame, 1);
            sumL += l;
            sumR += r;
            sumLL += l * l;
            sumRR += r * r;
            sumLR += l * r;
        }
        const double n = static_cast<double>(end - first);
        const double varL = static_cast<double>(sumLL) - static_cast<double>(sumL) * static_cast<double>(sumL) / n;
        const double varR = static_cast<double>(sumRR) - static_cast<double>(sumR) * static_cast<double>(sumR) / n;
        const double cov = static_cast<double>(sumLR) - static_cast<double>(sumL) * static_cast<double>(sumR) / n;
        if (varL > 0 && varR > 0 && cov < kOppositeCorrelation * std::sqrt(varL * varR)) {
            cancels[span] = 1;
            power[0] += varL;
            power[1] += varR;
            any = true;
        }
    }
    if (!any)
        return;
    const uint8_t channel = power[1] > 2 * power[0] ? kRightChannel : kLeftChannel;
    s_spanChannels.resize(spans);
    for (uint64_t span = 0; span < spans; ++span)
        s_spanChannels[span] = cancels[span] ? channel : kBothChannels;
}

// The centre line of each block, the tape's mean level over the kMeanBlocks blocks either side
// of it, and the block's level about that line: the distance of its third-farthest sample, so
// that a click does not count. One walk along the tape: a block's line waits for the sums of the
// blocks after it, and only the blocks inside the window are held meanwhile.
std::vector<uint16_t> MeasureBlocks()
{
    const uint64_t frames = g_tapeSampleCount;
    const uint64_t blocks = ((frames - 1) >> s_bandShift) + 1;
    std::vector<uint16_t> level(blocks);
    s_blocks.assign(blocks, BlockInput{});
    struct Held {
        int64_t sum;
        uint64_t frames;
        int high[kPeakRank];   // its largest samples, largest first
        int low[kPeakRank];    // its smallest, smallest first
    };
    constexpr uint64_t kHeld = 16;   // more than the window's 2 * kMeanBlocks + 1 blocks
    static_assert(kHeld > 2 * kMeanBlocks);
    Held held[kHeld];
    int64_t windowSum = 0;
    uint64_t windowFrames = 0;
    for (uint64_t b = 0; b < blocks + kMeanBlocks; ++b) {
        if (b < blocks) {
            // Frames the samples do not hold read as 0, as FineLevel reads them.
            const uint64_t first = b << s_bandShift, end = std::min(frames, (b + 1) << s_bandShift);
            int64_t sum = 0;
            int high[kPeakRank], low[kPeakRank];
            std::fill(std::begin(high), std::end(high), INT32_MIN);
            std::fill(std::begin(low), std::end(low), INT32_MAX);
            uint64_t walked = 0;
            WalkBlock(b, [&](uint64_t, int v) {
                ++walked;
                sum += v;
                if (v > high[kPeakRank - 1]) {
                    for (int k = 0, x = v; k < kPeakRank; ++k)
                        if (x > high[k])
                            std::swap(x, high[k]);
                }
                if (v < low[kPeakRank - 1]) {
                    for (int k = 0, x = v; k < kPeakRank; ++k)
                        if (x < low[k])
                            std::swap(x, low[k]);
                }
            });
            if (walked < end - first) {
                for (int& x : high)
                    x = std::max(x, 0);
                for (int& x : low)
                    x = std::min(x, 0);
            }
            Held& h = held[b % kHeld];
            h.sum = sum;
            h.frames = end - first;
            std::copy(std::begin(high), std::end(high), h.high);
            std::copy(std::begin(low), std::end(low), h.low);
            windowSum += h.sum;
            windowFrames += h.frames;
        }
        if (b < kMeanBlocks)
            continue;
        // The window holds the blocks from m - kMeanBlocks to m + kMeanBlocks that there are.
        const uint64_t m = b - kMeanBlocks;
        const Held& h = held[m % kHeld];
        const int centre = static_cast<int>(std::llround(static_cast<double>(windowSum) / static_cast<double>(windowFrames)));
        s_blocks[m].centre = static_cast<int16_t>(std::clamp(centre, INT16_MIN, INT16_MAX));
        // The farthest samples either side of the line are among the largest and the smallest;
        // a sample among both counts once beyond the line, and a block of fewer counts as 0.
        int farthest[kPeakRank] = {};
        auto take = [&farthest](int d) {
            for (int& f : farthest)
                if (d > f)
                    std::swap(d, f);
        };
        for (int k = 0; k < kPeakRank; ++k) {
            if (h.high[k] != INT32_MIN)
                take(h.high[k] - s_blocks[m].centre);
            if (h.low[k] != INT32_MAX)
                take(s_blocks[m].centre - h.low[k]);
        }
        level[m] = static_cast<uint16_t>(std::min(farthest[kPeakRank - 1], 0xFFFF));
        if (m >= kMeanBlocks) {
            const Held& gone = held[(m - kMeanBlocks) % kHeld];
            windowSum -= gone.sum;
            windowFrames -= gone.frames;
        }
    }
    return level;
}

// The largest of `level` within `reach` blocks either side of each block.
std::vector<uint16_t> LocalMost(const std::vector<uint16_t>& level, uint64_t reach)
{
    const uint64_t n = level.size();
    std::vector<uint16_t> most(n);
    std::deque<uint64_t> window;   // indices of falling levels
    uint64_t next = 0;
    for (uint64_t b = 0; b < n; ++b) {
        for (; next < n && next <= b + reach; ++next) {
            while (!window.empty() && level[window.back()] <= level[next])
                window.pop_back();
            window.push_back(next);
        }
        while (window.front() + reach < b)
            window.pop_front();
        most[b] = level[window.front()];
    }
    return most;
}

// The band of each block: a quarter of the largest level within a few blocks around it (so that
// it stands before a leader's first cycle), at most kBandCap.
void MeasureBand(const std::vector<uint16_t>& level)
{
    const std::vector<uint16_t> most = LocalMost(level, kEnvelopeBlocks);
    for (size_t b = 0; b < level.size(); ++b)
        s_blocks[b].band = static_cast<uint16_t>(std::min<int>(kBandCap, most[b] / kBandShareOfAmplitude));
}

// What a cycle timed as the ROM's reader times it tells of the sense it is read in.
enum CycleSign : uint8_t { kNoSign = 0, kEndsOddRun = 1, kNearLimit = 2 };

// The cycles of one sense as the ROM's reader would time them.
struct CycleRuns {
    double lastRise = -1;     // time of the last rising edge, in frames; -1: none yet
    int longRun = 0;          // long cycles since the last short one
    bool afterShort = false;  // the last cycle was a short one of a bit's length
    bool runBounded = false;  // the current run began right after a short cycle

    // A rising edge at `t`, `tstates` per frame: the signs of the wrong sense the cycle it ends
    // gives: the short cycle after a run of long ones of odd length, or a length too near the
    // reader's limit to be read the same way each time.
    uint8_t Rise(double t, double tstates)
    {
        const double length = lastRise >= 0 ? (t - lastRise) * tstates : 0;
        lastRise = t;
        if (length < kShortestCycleTstates || length > kLongestCycleTstates) {
            longRun = 0;
            afterShort = false;
            return kNoSign;
        }
        const uint8_t near = length > kLongCycleTstates * 0.95 && length < kLongCycleTstates * 1.06 ? kNearLimit : kNoSign;
        if (length >= kLongCycleTstates) {
            if (longRun++ == 0)
                runBounded = afterShort;
            afterShort = false;
            return near;
        }
        const uint8_t odd = longRun > 0 && runBounded && (longRun & 1) ? kEndsOddRun : kNoSign;
        longRun = 0;
        afterShort = true;
        return odd | near;
    }
};

struct Recording {
    uint64_t first, last;   // blocks
    // Signs of the wrong sense, read in the file's sense [0] and in the other [1].
    uint32_t oddRuns[2];
    uint32_t nearLimit[2];
};

double BlockSeconds() { return static_cast<double>(1ull << s_bandShift) / std::max<uint32_t>(1, g_wavFmt.sampleRate); }

// The blocks that hold signal: at least 1/8 of the loudest level within two seconds, so not the
// noise or dither of the silence between recordings.
std::vector<uint8_t> SignalBlocks(const std::vector<uint16_t>& level)
{
    const std::vector<uint16_t> most = LocalMost(level, static_cast<uint64_t>(kRecordingReachSeconds / BlockSeconds()) + 1);
    std::vector<uint8_t> signal(level.size());
    for (uint64_t b = 0; b < level.size(); ++b)
        signal[b] = level[b] >= kQuietestSignal && level[b] * 8 >= most[b];
    return signal;
}

// The line follows the mean only around signal: across silence it holds the line of the nearest
// signal, so that a silence drifting or stepping from one level to the next (a quantised drift
// moves one step at a time) is not followed back and forth across it, each time an edge. A tape
// without signal keeps the file's zero.
void HoldLineOverSilence(const std::vector<uint8_t>& signal)
{
    const uint64_t n = s_blocks.size();
    constexpr uint64_t kNone = UINT64_MAX;
    // The nearest block within kMeanBlocks of signal, looking back and looking ahead.
    std::vector<uint64_t> back(n, kNone);
    uint64_t lastSignal = kNone, lastNear = kNone;
    for (uint64_t b = 0; b < n; ++b) {
        if (signal[b])
            lastSignal = b;
        if (lastSignal != kNone && b - lastSignal <= kMeanBlocks)
            lastNear = b;
        back[b] = lastNear;
    }
    uint64_t nextSignal = kNone, nextNear = kNone;
    for (uint64_t b = n; b-- > 0;) {
        if (signal[b])
            nextSignal = b;
        if (nextSignal != kNone && nextSignal - b <= kMeanBlocks)
            nextNear = b;
        const uint64_t before = back[b];
        if (before == b || nextNear == b)
            continue;   // near signal: the mean
        uint64_t from = before;
        if (from == kNone || (nextNear != kNone && nextNear - b < b - from))
            from = nextNear;
        s_blocks[b].centre = from == kNone ? 0 : s_blocks[from].centre;
    }
}

// The recordings on the tape: blocks that hold signal, joined over gaps shorter than a quarter of
// a second.
std::vector<Recording> FindRecordings(const std::vector<uint8_t>& signal)
{
    const auto gap = static_cast<uint64_t>(kRecordingGapSeconds / BlockSeconds()) + 1;
    std::vector<Recording> recordings;
    for (uint64_t b = 0; b < signal.size(); ++b) {
        if (!signal[b])
            continue;
        if (recordings.empty() || b - recordings.back().last > gap)
            recordings.push_back({b, b, {}, {}});
        recordings.back().last = b;
    }
    return recordings;
}

// 0 or 1 when `counts` say which sense reads right (the other has clearly more signs), else -1.
int ClearlyFewer(const uint32_t (&counts)[2])
{
    const uint32_t a = counts[0], b = counts[1];
    if (b >= a + 3 && a * 2 < b)
        return 0;
    if (a >= b + 3 && b * 2 < a)
        return 1;
    return -1;
}

// The sense a recording shows: by its odd runs, which the right sense never has; failing that,
// for uneven halves, by its cycles near the limit; -1 when it shows neither.
int DecidedSense(const Recording& r)
{
    const int byRuns = ClearlyFewer(r.oddRuns);
    return byRuns >= 0 ? byRuns : ClearlyFewer(r.nearLimit);
}

// Counts each recording's signs of the wrong sense in both senses, walking the tape through the
// comparator as the port reads it at volume and bias 0, and sets the sense of each.
void FindSenses(std::vector<Recording>& recordings)
{
    if (recordings.empty())
        return;
    const double tstates = static_cast<double>(g_cpuClockHz) / std::max<uint32_t>(1, g_wavFmt.sampleRate);
    CycleRuns runs[2];   // [0]: rises of the file's sense, [1]: its falls
    size_t at = 0;       // the recording of the current edge, or the next one
    bool high = false;
    int before = FineLevel(0);
    for (uint64_t b = 0; b < s_blocks.size(); ++b) {
        const int top = s_blocks[b].centre + s_blocks[b].band, bottom = s_blocks[b].centre - s_blocks[b].band;
        WalkBlock(b, [&](uint64_t i, int level) {
            const bool now = level > top ? true : level < bottom ? false : high;
            if (now != high && i > 0) {
                // Where the line from the frame before crosses the band's edge (the band may have
                // changed with the block, so the frame before can lie beyond it).
                const int threshold = now ? top : bottom;
                const double share = level == before ? 1.0 : static_cast<double>(threshold - before) / (level - before);
                const double t = static_cast<double>(i - 1) + std::clamp(share, 0.0, 1.0);
                const int sense = now ? 0 : 1;
                if (const uint8_t sign = runs[sense].Rise(t, tstates)) {
                    while (at < recordings.size() && recordings[at].last < b)
                        ++at;
                    if (at < recordings.size() && recordings[at].first <= b) {
                        recordings[at].oddRuns[sense] += (sign & kEndsOddRun) != 0;
                        recordings[at].nearLimit[sense] += (sign & kNearLimit) != 0;
                    }
                }
                high = now;
            }
            before = level;
        });
    }

    // Recordings that do not show their sense take the one before them (the first decided one
    // for those at the start); the sense changes half-way between two recordings.
    int sense = -1;
    for (const Recording& r : recordings)
        if ((sense = DecidedSense(r)) >= 0)
            break;
    if (sense < 0)
        return;
    s_senseRegions.push_back({0, sense == 1});
    for (size_t k = 1; k < recordings.size(); ++k) {
        const int decided = DecidedSense(recordings[k]);
        if (decided < 0 || decided == sense)
            continue;
        sense = decided;
        const uint64_t start = ((recordings[k - 1].last + 1 + recordings[k].first) / 2) << s_bandShift;
        s_senseRegions.push_back({start, sense == 1});
    }
    if (s_senseRegions.size() == 1 && !s_senseRegions[0].inverted)
        s_senseRegions.clear();
}

void ClearInput()
{
    s_senseRegions.clear();
    s_senseRegions.shrink_to_fit();
    s_senseAt = 0;
    s_blocks.clear();
    s_blocks.shrink_to_fit();
    s_bandShift = 0;
    s_spanChannels.clear();
    s_spanChannels.shrink_to_fit();
    s_spanShift = 0;
    s_inputHigh = false;
    s_comparedTo = 0;
}

// A tape starting to play: the comparator starts low, as a silent input reads.
void ResetInput()
{
    s_inputHigh = false;
    UpdateLine();
    Compare(FineLevel(g_tapePosition), BlockAt(g_tapePosition));
    s_comparedTo = g_tapePosition;
}

}  // namespace

void AnalyseTapeInput()
{
    ClearInput();
    if (g_tapeSampleCount == 0 || g_tapeTstatesPerSample == 0)
        return;
    SetBlockSize();
    ChooseChannels();
    const std::vector<uint16_t> level = MeasureBlocks();
    MeasureBand(level);
    const std::vector<uint8_t> signal = SignalBlocks(level);
    HoldLineOverSilence(signal);
    std::vector<Recording> recordings = FindRecordings(signal);
    FindSenses(recordings);
}

bool TapeSenseInvertedAt(uint64_t index) { return InvertedAt(index); }

int TapeBandAt(uint64_t index) { return BandAt(index); }

int TapeCentreAt(uint64_t index) { return BlockAt(index).centre; }

uint8_t ReadTapeBitForPort(uint64_t index)
{
    s_heldForLoad = false;
    UpdateLine();
    // The input follows the signal between the frames, as the line from one frame to the next
    // draws it: holding each frame for its whole period would put an edge up to a period late,
    // which at low rates (325 T-states at 11,025 Hz) stretches a cycle past what the ROM's reader
    // takes for a 1. The accumulator holds the T-states since this frame began (it stands at the
    // end of the instruction before the IN, an offset the same for every edge).
    const int from = FineLevel(index);
    const BlockInput block = BlockAt(index);
    if (index != s_comparedTo)
        CatchUp(index, from, block);
    const uint32_t period = g_tapeTstatesPerSample;
    int64_t level = from;
    if (period != 0 && index < g_tapeSampleCount) {
        const int to = FineLevel(index + 1);
        if (to != from)
            level += static_cast<int64_t>(to - from) * std::min(g_tapeTstateAcc, period) / period;
    }
    Compare(level, block);
    return static_cast<uint8_t>(s_inputHigh != InvertedAt(index));
}

void StartTapePlayback()
{
    if (g_tapePlaying)
        return;
    s_heldForLoad = false;
    g_tapeTstateAcc = 0;
    s_clockCarry = 0;
    ResetInput();
    g_tapePlaying = 1;
    g_tapeStatusText = kPlaying;
    RefreshBrowser();
}

void StopTapePlayback()
{
    g_tapePlaying = 0;
    // While recording, the status text must go on saying so.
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

// Leaves the records and g_tapeRecordBufferPresent alone, so the recording can still be saved or
// discarded.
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

// Acts only on a tape made by the recorder; an inserted WAV stays in the deck.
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
