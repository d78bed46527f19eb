/*
 * Turns the bytes of a WAV file into records and samples, and records back into file bytes. Both
 * ReadWavImage overloads run ParseWav, which checks the layout and reports where the samples
 * start; they differ only in copying the samples or reusing the file's buffer. Results are built
 * in a local image and moved out at the end, so a refused file leaves the caller's image
 * unchanged. Writing puts a fixed 44-byte header in front of the samples.
 */
#include "media/wav_file.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would overflow
// when shifted by 24.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters, without the terminating null.
void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

constexpr size_t kChunkHeader = 8;
constexpr size_t kPcmFormatBytes = 16;

// Everything but the sample bytes, which lie at `dataAt` in the file.
WavError ParseWav(const uint8_t* bytes, size_t size, WavImage& out, size_t& dataAt)
{
    // Twelve bytes hold "RIFF", the size and "WAVE"; this check also keeps the size - 8 below from
    // wrapping.
    if (size < 12)
        return WavError::Truncated;
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return WavError::NotRiffWave;
    WavImage image;
    std::memcpy(image.riff.id, bytes, 4);
    image.riff.size = Le32(bytes + 4);
    std::memcpy(image.riff.format, bytes + 8, 4);
    // The RIFF size bounds the walk; one that claims more than the file holds is a cut file.
    if (image.riff.size < 4 || image.riff.size > size - 8)
        return WavError::Truncated;
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header with 2 sample bytes states
    // 38, so the walk ends at 46. Bytes after that are ignored.
    const size_t end = 8 + static_cast<size_t>(image.riff.size);

    bool haveFormat = false;
    size_t at = 12;
    while (true) {
        // The subtraction cannot wrap, since `at` never passes `end`: it starts at 12, the least
        // `end` can be, and only moves to a checked `next`.
        if (end - at < kChunkHeader)
            return haveFormat ? WavError::NoData : WavError::NoFormat;
        const uint8_t* chunk = bytes + at;
        const uint32_t chunkSize = Le32(chunk + 4);
        const size_t body = at + kChunkHeader;
        if (chunkSize > end - body)
            return WavError::Truncated;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A longer format chunk is accepted; its first 16 bytes are used and the walk skips
            // the rest.
            if (chunkSize < kPcmFormatBytes)
                return WavError::Truncated;
            const uint8_t* f = bytes + body;
            WavFormatChunk& fmt = image.fmt;
            std::memcpy(fmt.id, chunk, 4);
            fmt.size = chunkSize;
            fmt.audioFormat = Le16(f);
            fmt.channels = Le16(f + 2);
            fmt.sampleRate = Le32(f + 4);
            fmt.byteRate = Le32(f + 8);
            fmt.blockAlign = Le16(f + 12);
            fmt.bitsPerSample = Le16(f + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return WavError::NoFormat;
            std::memcpy(image.data.id, chunk, 4);
            image.data.size = chunkSize;
            dataAt = body;
            // The first data chunk ends the walk, so chunks behind it are not looked at.
            break;
        }
        // Chunks are word-aligned: an odd size is followed by a pad byte.
        const size_t next = body + chunkSize + (chunkSize & 1);
        if (next > end)
            return haveFormat ? WavError::NoData : WavError::NoFormat;
        at = next;
    }

    const WavFormatChunk& fmt = image.fmt;
    if (fmt.audioFormat != 1 || (fmt.channels != 1 && fmt.channels != 2) ||
        (fmt.bitsPerSample != 8 && fmt.bitsPerSample != 16))
        return WavError::Unsupported;
    // The deck indexes frames by block align and reads every channel of a frame, so the frame
    // size must be what the format says.
    const uint32_t frameBytes = fmt.channels * (fmt.bitsPerSample / 8u);
    if (fmt.sampleRate == 0 || fmt.byteRate == 0 || fmt.blockAlign != frameBytes)
        return WavError::BadRate;
    out = std::move(image);
    return WavError::None;
}

}  // namespace

WavError ReadWavImage(const uint8_t* bytes, size_t size, WavImage& out)
{
    WavImage image;
    size_t dataAt = 0;
    const WavError error = ParseWav(bytes, size, image, dataAt);
    if (error != WavError::None)
        return error;
    image.data.samples.assign(bytes + dataAt, bytes + dataAt + image.data.size);
    out = std::move(image);
    return WavError::None;
}

WavError ReadWavImage(std::vector<uint8_t>&& file, WavImage& out)
{
    WavImage image;
    size_t dataAt = 0;
    // Parsing only reads the buffer, and the move comes after the error check; that order keeps a
    // refused file intact for the caller.
    const WavError error = ParseWav(file.data(), file.size(), image, dataAt);
    if (error != WavError::None)
        return error;
    // The samples move to the front of the file's own buffer: a long tape is held once.
    std::vector<uint8_t>& samples = image.data.samples;
    samples = std::move(file);
    file.clear();
    // Source and target can overlap, hence memmove. It must run before the resize, which would
    // otherwise cut off the last dataAt bytes of samples.
    std::memmove(samples.data(), samples.data() + dataAt, image.data.size);
    samples.resize(image.data.size);
    out = std::move(image);
    return WavError::None;
}

int WavErrorCode(WavError error)
{
    switch (error) {
    case WavError::None: return 0;
    case WavError::Truncated:
    case WavError::NoData:
    case WavError::NoFormat: return 0x15;   // "Tape Error: Tape file incorrect length"
    case WavError::NotRiffWave:
    case WavError::Unsupported:
    case WavError::BadRate: return 0x17;    // "Tape Error: Error reading from file"
    }
    // Reached only by a value outside the enumeration.
    return 0x17;
}

std::vector<uint8_t> BuildWavHeader(const WavChunkHeader& riff, const WavFormatChunk& fmt, uint32_t dataBytes)
{
    std::vector<uint8_t> out;
    out.reserve(44);
    PutId(out, "RIFF");
    // Written as given, not worked out from dataBytes: the caller must have set it to 36 +
    // dataBytes, the file's length less 8, for the file to describe itself correctly.
    Put32(out, riff.size);
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    Put32(out, kPcmFormatBytes);
    Put16(out, fmt.audioFormat);
    Put16(out, fmt.channels);
    Put32(out, fmt.sampleRate);
    Put32(out, fmt.byteRate);
    Put16(out, fmt.blockAlign);
    Put16(out, fmt.bitsPerSample);
    PutId(out, "data");
    Put32(out, dataBytes);
    return out;
}

std::vector<uint8_t> BuildWavFileBytes(const WavImage& image)
{
    // The smaller of the stated size and the bytes held, so the copy below cannot run past the
    // samples.
    const uint32_t dataBytes = static_cast<uint32_t>(std::min<size_t>(image.data.size, image.data.samples.size()));
    std::vector<uint8_t> out = BuildWavHeader(image.riff, image.fmt, dataBytes);
    out.insert(out.end(), image.data.samples.begin(), image.data.samples.begin() + dataBytes);
    return out;
}
