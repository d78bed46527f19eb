// WAV files as the tape deck reads and writes them: the RIFF, "fmt " and "data" records,
// a parser that walks the chunks and bounds every field by the file, and the 44-byte-header
// writer of recordings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WavChunkHeader {
    char id[4] = {};
    uint32_t size = 0;
    char format[4] = {};            // RIFF record: "WAVE"
    std::vector<uint8_t> samples;   // data record: the sample bytes
};

struct WavFormatChunk {
    char id[4] = {};
    uint32_t size = 0;
    uint16_t audioFormat = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

/// A parsed file. The data record's `samples` hold exactly `data.size` bytes.
struct WavImage {
    WavChunkHeader riff;
    WavFormatChunk fmt;
    WavChunkHeader data;
};

enum class WavError : uint8_t {
    None,
    Truncated,        // a header or chunk runs past the end of the file
    NotRiffWave,      // no "RIFF"/"WAVE" at the start
    NoFormat,         // no "fmt " chunk before the data
    NoData,           // no "data" chunk
    Unsupported,      // not PCM, or not 8/16-bit mono/stereo
    BadRate,          // sample rate, byte rate or block align 0 or inconsistent
};

/// Reads a WAV image. Accepts PCM at 8 or 16 bits, mono or stereo, with any chunks between
/// "fmt " and "data"; every length is checked against `size`, so nothing past the buffer is read.
WavError ReadWavImage(const uint8_t* bytes, size_t size, WavImage& out);
/// The same, taking the file's buffer over for the samples instead of copying them; a refused
/// file is left as it was.
WavError ReadWavImage(std::vector<uint8_t>&& file, WavImage& out);

/// The error box code (category 0) for a refused file.
int WavErrorCode(WavError error);

/// The 44-byte header of a recording's file: the records' fields with a 16-byte format chunk.
std::vector<uint8_t> BuildWavHeader(const WavChunkHeader& riff, const WavFormatChunk& fmt, uint32_t dataBytes);
/// The whole file of a recording: the header, then data.size sample bytes.
std::vector<uint8_t> BuildWavFileBytes(const WavImage& image);
