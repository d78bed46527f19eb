// WAV images: which files the deck takes, which it refuses with which box, and the input level
// it reads from each kind of frame.
#include <memory>

#include "tape_fixture.h"

namespace {

// Builds one RIFF chunk: four letters of id, the body's size as a 32-bit number, then the body.
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body, bool pad = false)
{
    std::vector<uint8_t> v;
    PutText(v, id);
    Put32(v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    // The pad byte that brings an odd body to an even length is not counted in the size field: a
    // body of 3 bytes states 3 but takes 4.
    if (pad)
        v.push_back(0);
    return v;
}

// Overwrites four bytes in place, lowest byte first as RIFF stores numbers. The caller must keep
// at + 4 within the vector. The cases below use it at 4 (RIFF size), 16 (format chunk size) and 40
// (data size).
void Poke32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Ten sample bytes make 10 frames as 8-bit mono but only 5 as 8-bit stereo, which is why the frame
// counts below differ for the same data.
const std::vector<uint8_t> kTen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

struct WavFileCase {
    const char* name;
    std::vector<uint8_t> file;
    // 0x15 and 0x17 select the box expected: 0x15 for a wrong length or layout, 0x17 for contents
    // the deck does not play.
    int code;              // 0: taken
    uint64_t frames;       // when taken
};

// Most refused files are the good one with a single thing changed, so that a wrong result points
// at the check concerned. The list is shared by the test of the deck and the test of the two
// readers.
std::vector<WavFileCase> WavFileCases()
{
    std::vector<WavFileCase> c;
    const std::vector<uint8_t> good = MakeWav({}, kTen);
    c.push_back({"plain 8-bit mono", good, 0, 10});
    c.push_back({"16-bit stereo", MakeWav({.channels = 2, .bits = 16}, std::vector<uint8_t>(40, 0)), 0, 10});
    c.push_back({"8-bit stereo", MakeWav({.channels = 2}, kTen), 0, 5});
    c.push_back({"format chunk of 18 bytes", MakeWav({.fmtSize = 18}, kTen), 0, 10});
    c.push_back({"LIST chunk before data", MakeWav({}, kTen, Chunk("LIST", {'I', 'N', 'F', 'O'})), 0, 10});
    c.push_back({"odd chunk with its pad byte", MakeWav({}, kTen, Chunk("junk", {1, 2, 3}, true)), 0, 10});
    c.push_back({"empty data", MakeWav({}, {}), 0, 0});

    c.push_back({"empty file", {}, 0x15, 0});
    // One byte short of the 12 that "RIFF", the size and "WAVE" take; the next case has exactly
    // those 12 and no chunk after them.
    c.push_back({"eleven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11), 0x15, 0});
    c.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12), 0x15, 0});
    {
        std::vector<uint8_t> f = good;
        f[0] = 'X';
        c.push_back({"not RIFF", f, 0x17, 0});
    }
    {
        std::vector<uint8_t> f = good;
        f[8] = 'A';
        c.push_back({"not WAVE", f, 0x17, 0});
    }
    {
        std::vector<uint8_t> f = good;
        Poke32(f, 4, 0xFFFFFFFF);
        c.push_back({"huge RIFF size", f, 0x15, 0});
    }
    {
        std::vector<uint8_t> f = good;
        // Close to the 32-bit limit, so that a chunk start plus this size would wrap to a small
        // number if added in 32 bits: 20 + 0xFFFFFFF0 gives 4.
        Poke32(f, 16, 0xFFFFFFF0);
        c.push_back({"huge format size", f, 0x15, 0});
    }
    {
        std::vector<uint8_t> f = good;
        Poke32(f, 40, 0xFFFFFFFF);
        c.push_back({"huge data size", f, 0x15, 0});
    }
    {
        std::vector<uint8_t> f = good;
        f.pop_back();
        // The RIFF size is brought into line with the shorter file, 53 - 8 = 45, so that only the
        // data chunk claims more bytes than there are.
        Poke32(f, 4, static_cast<uint32_t>(f.size() - 8));
        c.push_back({"data cut by one byte", f, 0x15, 0});
    }
    {
        std::vector<uint8_t> f = good;
        // The format chunk's body runs from byte 20 to 35, so 30 bytes leave 10 of its 16.
        f.resize(30);
        c.push_back({"cut inside the format", f, 0x15, 0});
    }
    c.push_back({"format chunk of 14 bytes", MakeWav({.fmtSize = 14}, kTen), 0x15, 0});
    {
        std::vector<uint8_t> f(good.begin(), good.begin() + 36);
        Poke32(f, 4, static_cast<uint32_t>(f.size() - 8));
        c.push_back({"no data chunk", f, 0x15, 0});
    }
    {
        std::vector<uint8_t> f;
        PutText(f, "RIFF");
        // A placeholder; the real size is poked in once both chunks are in place.
        Put32(f, 0);
        PutText(f, "WAVE");
        const std::vector<uint8_t> d = Chunk("data", kTen);
        f.insert(f.end(), d.begin(), d.end());
        // Bytes 12 to 35 of the good file are its whole format chunk, 8 bytes of header and 16 of
        // body.
        f.insert(f.end(), good.begin() + 12, good.begin() + 36);
        Poke32(f, 4, static_cast<uint32_t>(f.size() - 8));
        c.push_back({"data before format", f, 0x15, 0});
    }
    c.push_back({"rate 0", MakeWav({.rate = 0}, kTen), 0x17, 0});
    // The deck divides the 3579545 Hz clock by the rate to get T-states per sample; at 4000000 the
    // quotient would be 0.
    c.push_back({"rate above the processor clock", MakeWav({.rate = 4000000}, kTen), 0x17, 0});
    c.push_back({"block align 0", MakeWav({.blockAlign = 0}, kTen), 0x17, 0});
    c.push_back({"block align 1 for 16-bit", MakeWav({.bits = 16, .blockAlign = 1}, kTen), 0x17, 0});
    c.push_back({"byte rate 0", MakeWav({.byteRate = 0}, kTen), 0x17, 0});
    c.push_back({"IEEE float", MakeWav({.format = 3, .bits = 32}, kTen), 0x17, 0});
    // Nine bytes are three whole 24-bit frames, so the length gives no cause for refusal.
    c.push_back({"24-bit", MakeWav({.bits = 24}, std::vector<uint8_t>(9, 0)), 0x17, 0});
    // Byte rate and block align are given by hand, so that the channel count is the only zero;
    // zeros in the other two have cases of their own above.
    c.push_back({"no channels", MakeWav({.channels = 0, .byteRate = 44100, .blockAlign = 1}, kTen), 0x17, 0});
    c.push_back({"three channels", MakeWav({.channels = 3}, std::vector<uint8_t>(9, 0)), 0x17, 0});
    return c;
}

class WavFile : public DeckFixture {};

}  // namespace

TEST_F(WavFile, EachFileIsTakenOrRefusedWithItsBox)
{
    for (const WavFileCase& tc : WavFileCases()) {
        SCOPED_TRACE(tc.name);
        // The host gathers boxes across the whole loop, and a refused case expects exactly one.
        host.messages.clear();
        // An exactly sized heap copy, so that the sanitizer build sees any read past the file.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[tc.file.size() ? tc.file.size() : 1]);
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!tc.file.empty())
            std::memcpy(exact.get(), tc.file.data(), tc.file.size());
        const int result = InsertWavTape(exact.get(), tc.file.size(), "t");
        if (tc.code == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(g_tapeLoaded, 1u);
            EXPECT_EQ(g_tapeSampleCount, tc.frames);
        } else {
            // Both kinds of refusal return 1; only the box tells them apart.
            EXPECT_EQ(result, 1);
            ASSERT_EQ(host.messages.size(), 1u);
            const char* text = tc.code == 0x15 ? "Pelloran Error|15 - Tape Error: Tape file incorrect length"
                                               : "Pelloran Error|17 - Tape Error: Error reading from file";
            EXPECT_EQ(host.messages[0], text);
            // The cases share one deck and the taken files come first, so this also shows that a
            // refused file leaves no earlier tape loaded. With no tape, the sample is the centre
            // level, 128.
            EXPECT_EQ(g_tapeLoaded, 0u);
            EXPECT_EQ(g_tapePlaying, 0u);
            EXPECT_EQ(GetTapeSample(0), 128);
        }
    }
}

// Runs each case through both readers, the one that copies from a pointer and the one that takes a
// vector over, and expects the same verdict and the same samples.
TEST_F(WavFile, TakenOverFileKeepsItsSamplesInItsOwnBuffer)
{
    for (const WavFileCase& tc : WavFileCases()) {
        SCOPED_TRACE(tc.name);
        WavImage copied;
        const WavError expected = ReadWavImage(tc.file.data(), tc.file.size(), copied);
        std::vector<uint8_t> file = tc.file;
        // Kept before the move, to tell afterwards whether the samples still live in the same
        // allocation.
        const uint8_t* buffer = file.data();
        WavImage taken;
        ASSERT_EQ(ReadWavImage(std::move(file), taken), expected);
        if (expected != WavError::None) {
            // std::move is only a cast, so `file` can still be read here: the reader must not
            // touch it before it has accepted it.
            EXPECT_EQ(file, tc.file) << "a refused file is left as it was";
            continue;
        }
        EXPECT_TRUE(file.empty());
        EXPECT_EQ(taken.data.samples, copied.data.samples);
        EXPECT_EQ(taken.data.size, copied.data.size);
        EXPECT_EQ(taken.fmt.sampleRate, copied.fmt.sampleRate);
        if (!taken.data.samples.empty()) {
            // The samples start where the file's first byte was, so the header has to be removed
            // by shifting the samples down within the buffer.
            EXPECT_EQ(taken.data.samples.data(), buffer) << "no copy";
        }
    }
    // The deck holds the file's own buffer.
    std::vector<uint8_t> file = MakeWav({.channels = 2, .bits = 16}, std::vector<uint8_t>(4000, 0x40));
    const uint8_t* buffer = file.data();
    ASSERT_EQ(InsertWavTape(std::move(file), "t"), 0);
    EXPECT_EQ(g_wavData.samples.data(), buffer);
    EXPECT_EQ(g_tapeSampleCount, 1000u);
    // Frame 999 is the last of 4000 / 4 = 1000. Both channels hold 0x4040, whose high byte is 64
    // above the centre.
    EXPECT_EQ(GetTapeSample(999), 128 + 64);
}

TEST_F(WavFile, InsertingSetsTheDeckUpAndTheRomReadsBits)
{
    // The patch, volume, bias and position are all set to something else first; otherwise the
    // checks below would pass even if inserting changed nothing.
    std::memcpy(g_systemRom + rom::kByteReadPatchAt, rom::kByteReadPatch, 6);
    g_tapeVolume = 5;
    g_tapeBias = -3;
    g_tapePosition = 77;
    Insert(MakeWav({.channels = 2, .rate = 22050, .bits = 16}, std::vector<uint8_t>(4 * 1000, 0)));
    EXPECT_EQ(0, std::memcmp(g_systemRom + rom::kByteReadPatchAt, rom::kByteReadOriginal, 6));
    EXPECT_EQ(g_tapeVolume, 0);
    EXPECT_EQ(g_tapeBias, 0);
    EXPECT_EQ(g_tapePosition, 0u);
    EXPECT_EQ(g_tapeSampleCount, 1000u);
    EXPECT_EQ(g_tapeIs16Bit, 1u);
    EXPECT_EQ(g_tapePlaying, 0u) << "the tape waits for the ROM's TAPELD1";
    // Whole-number division: 3579545 / 22050 gives 162, the remainder dropped.
    EXPECT_EQ(g_tapeTstatesPerSample, 3579545u / 22050);
    EXPECT_EQ(TapeFileName(), "t");
}

TEST_F(WavFile, RecordingFileRoundTripsThroughTheReader)
{
    WavImage image;
    std::memcpy(image.riff.id, "RIFF", 4);
    // 36 is "WAVE" (4), the format chunk (8 + 16) and the data chunk's header (8). With 3 sample
    // bytes this makes 39, the 0x27 in the expected bytes.
    image.riff.size = 36 + 3;
    image.fmt = {{'f', 'm', 't', ' '}, 16, 1, 1, 44100, 44100, 1, 8};
    image.data.size = 3;
    image.data.samples = {128, 224, 32, 99};   // the byte past the data size is not written
    const std::vector<uint8_t> bytes = BuildWavFileBytes(image);
    // 44 bytes of header and 3 samples: no pad byte follows the odd data.
    ASSERT_EQ(bytes.size(), 47u);
    // The length is given because the text holds zero bytes. 44100 is 0xAC44, stored as 44 AC.
    EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF\x27\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x44\xAC\0\0\x01\0\x08\0data\x03\0\0\0", 44));
    WavImage back;
    ASSERT_EQ(ReadWavImage(bytes.data(), bytes.size(), back), WavError::None);
    EXPECT_EQ(back.data.samples, (std::vector<uint8_t>{128, 224, 32}));
}

// One frame, the deck's settings and the level expected from them. Volume scales the distance from
// the centre, then bias is added: 0xA0 is 32 above 128, and volume +1 makes that 35.2, cut to 35.
struct LevelCase {
    const char* name;
    WavSpec format;
    std::vector<uint8_t> frame;   // one frame's bytes
    int volume, bias;
    // Runs from 1 to 255, as the distance from the centre is held to 127 either way; so 0x00,
    // which is 128 below, reads 1.
    uint8_t level;
};

TEST_F(WavFile, InputLevelOfEachKindOfFrame)
{
    // Above the centre line reads high, as the cassette input's comparator does.
    const LevelCase cases[] = {
        {"8-bit 0x00", {}, {0x00}, 0, 0, 1},
        {"8-bit 0xFF", {}, {0xFF}, 0, 0, 255},
        {"8-bit 0x7F", {}, {0x7F}, 0, 0, 127},
        {"8-bit 0x80 is the centre", {}, {0x80}, 0, 0, 128},
        {"8-bit 0x81", {}, {0x81}, 0, 0, 129},
        {"volume +10 doubles", {}, {0xA0}, 10, 0, 128 + 64},
        {"volume +1 adds a tenth", {}, {0xA0}, 1, 0, 128 + 35},
        {"volume -10 halves, truncated", {}, {0x9F}, -10, 0, 128 + 15},
        {"volume -10 on a negative level truncates toward zero", {}, {0x61}, -10, 0, 128 - 15},
        {"volume +128 clips high", {}, {0xA0}, 128, 0, 255},
        {"bias 20 on 120 clips to 255", {}, {0xF8}, 0, 20, 255},
        {"bias -20 on -120 clips to 1", {}, {0x08}, 0, -20, 1},
        {"bias moves the level", {}, {0x81}, 0, -5, 124},
        {"16-bit 0x7FFF is high", {.bits = 16}, {0xFF, 0x7F}, 0, 0, 255},
        {"16-bit 0x8000 is low", {.bits = 16}, {0x00, 0x80}, 0, 0, 1},
        {"16-bit 0x0000 is the centre", {.bits = 16}, {0x00, 0x00}, 0, 0, 128},
        {"16-bit 0x0100 is just above it", {.bits = 16}, {0x00, 0x01}, 0, 0, 129},
        {"16-bit -1 is just below it", {.bits = 16}, {0xFF, 0xFF}, 0, 0, 127},
        {"16-bit stereo, signal in the left only", {.channels = 2, .bits = 16}, {0x00, 0x40, 0x00, 0x00}, 0, 0, 128 + 32},
        {"16-bit stereo, signal in the right only", {.channels = 2, .bits = 16}, {0x00, 0x00, 0x00, 0xC0}, 0, 0, 128 - 32},
        {"16-bit stereo reads the mean", {.channels = 2, .bits = 16}, {0x00, 0x7F, 0x00, 0x01}, 0, 0, 128 + 64},
        {"16-bit stereo, opposite channels cancel", {.channels = 2, .bits = 16}, {0x00, 0xC0, 0x00, 0x40}, 0, 0, 128},
        {"8-bit stereo, signal in the left only", {.channels = 2}, {0xC0, 0x80}, 0, 0, 128 + 32},
        {"8-bit stereo, signal in the right only", {.channels = 2}, {0x80, 0x40}, 0, 0, 128 - 32},
        {"8-bit stereo reads the mean", {.channels = 2}, {0xFF, 0xC1}, 0, 0, 128 + 96},
    };
    for (const LevelCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        Insert(MakeWav(tc.format, tc.frame));
        // Volume and bias must be set after Insert, which puts both back to 0.
        g_tapeVolume = tc.volume;
        g_tapeBias = tc.bias;
        EXPECT_EQ(GetTapeSample(0), tc.level);
        // The tape holds a single frame, so position 1 is already past its end.
        EXPECT_EQ(GetTapeSample(1), 128) << "past the end";
        EXPECT_EQ(GetTapeSample(0xFFFFFFFF), 128);
    }
}
