// Feeds arbitrary bytes to the tape deck as a WAV file and as a CAQ image: the parser must
// refuse or take each without reading past the bytes, and whatever it takes must read back
// in range from every frame and through the cassette port.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "machine/ports.h"
#include "media/tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exactly sized copy, so that any read past the end is seen.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);

    WavImage image;
    const WavError error = ReadWavImage(bytes.get(), size, image);
    {
        // Taking the file over gives the same answer and the same samples, or leaves it alone.
        std::vector<uint8_t> file(data, data + size);
        WavImage taken;
        if (ReadWavImage(std::move(file), taken) != error)
            __builtin_trap();
        if (error == WavError::None ? taken.data.samples != image.data.samples
                                    : file.size() != size || (size && std::memcmp(file.data(), data, size) != 0))
            __builtin_trap();
    }
    if (error == WavError::None) {
        if (image.data.samples.size() != image.data.size || image.fmt.blockAlign == 0)
            __builtin_trap();
        ParseWavFile(std::move(image));
        g_tapeVolume = size ? static_cast<int8_t>(data[0]) : 0;
        g_tapeBias = size > 1 ? static_cast<int8_t>(data[1]) : 0;
        const uint64_t frames = g_tapeSampleCount;
        for (uint64_t i = 0; i < frames && i < 4096; ++i) {
            const uint8_t level = GetTapeSample(i);
            if (level == 0)
                __builtin_trap();
        }
        if (frames)
            GetTapeSample(frames - 1);
        g_tapePlaying = 1;
        for (int i = 0; i < 64; ++i)
            TapeSample();
        EjectTape();
    }

    g_cassetteLoaded = 1;
    InsertCassetteImage(bytes.get(), static_cast<uint32_t>(size));
    for (size_t i = 0; i <= size && i < 8192; ++i) {
        const uint8_t b = ReadPort(0x00FC);
        if (i < size && b != data[i])
            __builtin_trap();
    }
    g_cassetteLoaded = 0;
    g_caqImage.clear();
    return 0;
}
