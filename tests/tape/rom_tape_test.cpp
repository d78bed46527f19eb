// Tapes through the real system ROM: a BASIC program CSAVEd to a CAQ and, through the recorder,
// to WAV files, then CLOADed back from each after NEW.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "machine/rom_facts.h"
#include "tape_fixture.h"
#include "support/real_roms.h"

namespace fs = std::filesystem;

namespace {

// Drives the real ROM as a user would: text is typed, frames are run, and the results are read
// from screen memory and from BASIC's own program area. RomTape boots the machine to its "Ok"
// prompt and supplies the typing and screen helpers. RomRoundTrip then enters a program and keeps
// its bytes and its listing, which are compared after a save, a NEW and a load. One test captures
// the bytes of the patched tape writer, the other records the bit signal to a WAV file. Without
// the ROM files the tests are skipped.
const std::string& kRomDir = kRealRomDir;

// A file that can't be opened gives an empty vector, so callers check the size or let the deck
// refuse it.
std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

class RomTape : public DeckFixture {
protected:
    // Stays empty until SetUp has found and loaded the ROMs, which tells TearDown whether there is
    // a folder to remove.
    fs::path dir;

    void SetUp() override
    {
        DeckFixture::SetUp();
        // GTEST_SKIP returns from this function only, so a derived SetUp has to check for the skip
        // itself.
        if (const std::string missing = MissingRealRom({rom::kSystemRomS2, rom::kCharRom}); !missing.empty())
            GTEST_SKIP() << "missing " << missing;
        opt_current_rom_dir = kRomDir;
        aquarius_rom = rom::kSystemRomS2;
        opt_model = 0;
        opt_model_type = 2;   // 16K
        ASSERT_EQ(LoadRoms(), 0);
        ResetMachine();
        g_ramTop = RamTopForModelType(opt_model_type);
        // A key matrix column reads 0xFF when none of its keys is down.
        for (uint8_t& column : g_keyboardMatrix)
            column = 0xFF;
        // Process id and test name together keep tests that run in parallel from sharing a folder.
        dir = fs::temp_directory_path() /
              ("pelloran_romtape_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // The start-up screen waits for RETURN.
        RunFrames(100);
        Type("\r");
        ASSERT_TRUE(WaitForText("Ok", 200)) << Screen();
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp was skipped or failed, when no folder was
        // made.
        if (!dir.empty())
            fs::remove_all(dir);
        DeckFixture::TearDown();
    }

    static void RunFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            RunFrame();
    }

    /// Types `text` in turbo and runs until the queue is used up.
    static void Type(const std::string& text)
    {
        StartTypedText(text, true);
        // Allows 20 frames per character and 20 more, so "NEW\r" gets at most 100. Running out is
        // not reported here; WaitForText looks at the screen only once typing has ended.
        for (int i = 0; i < 20 * static_cast<int>(text.size()) + 20 && g_typingActive; ++i)
            RunFrame();
    }

    // Screen memory starts at 0x3000 with 40 bytes a row, so row 24 begins at 0x33C0. Codes
    // outside printable ASCII become spaces, which keeps a row at 40 characters and the columns in
    // place.
    static std::string Row(int r)
    {
        std::string s;
        for (int c = 0; c < 40; ++c) {
            const uint8_t ch = g_memoryImage[0x3000 + 40 * r + c];
            s += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : ' ';
        }
        return s;
    }

    static std::string Screen()
    {
        std::string s;
        for (int r = 0; r < 25; ++r)
            s += Row(r) + "\n";
        return s;
    }

    /// Runs frames until the last row of text (the cursor not counted) is `text`.
    static bool WaitForText(const std::string& text, int maxFrames)
    {
        for (int i = 0; i < maxFrames; ++i) {
            // A frame is run before the screen is looked at, so the machine moves on at least once
            // before a match can count.
            RunFrame();
            if (g_typingActive)
                continue;
            if (LastPrompt() == text)
                return true;
        }
        return false;
    }

    /// The text of the last non-blank row above the cursor's row, trimmed.
    static std::string LastPrompt()
    {
        // The search goes from the bottom up and leaves out row 0.
        for (int r = 24; r >= 1; --r) {
            std::string s = Row(r);
            const size_t end = s.find_last_not_of(' ');
            if (end == std::string::npos)
                continue;
            s.resize(end + 1);
            const size_t start = s.find_first_not_of(' ');
            s = s.substr(start);
            // A row with a single character is taken for the cursor, so a one-letter answer can't
            // be found this way.
            if (s.size() <= 1)   // the cursor
                continue;
            return s;
        }
        return {};
    }

    // Z80 words are stored low byte first: bytes 0x34, 0x12 give 0x1234.
    static uint16_t Word(uint16_t at) { return static_cast<uint16_t>(g_memoryImage[at] | (g_memoryImage[at + 1] << 8)); }

    /// The program text from TXTTAB up to VARTAB.
    static std::vector<uint8_t> ProgramBytes()
    {
        const uint16_t start = Word(rom::kTxttab), end = Word(rom::kVartab);
        // Pointers that are equal or out of order give an empty result and never a reversed range.
        if (end <= start)
            return {};
        return std::vector<uint8_t>(g_memoryImage + start, g_memoryImage + end);
    }
};

}  // namespace

// The program every test saves and loads.
const char* const kProgram = "10 PRINT \"HELLO\"\r20 FOR I=1 TO 3:PRINT I*7:NEXT\r30 GOTO 10\r";

class RomRoundTrip : public RomTape {
protected:
    std::vector<uint8_t> savedBytes;
    std::vector<std::string> savedList;

    void SetUp() override
    {
        RomTape::SetUp();
        // A skip or a fatal failure in the base SetUp ends only that call; without this check the
        // program would be typed into a machine that never booted.
        if (IsSkipped() || HasFatalFailure())
            return;
        Type(kProgram);
        savedBytes = ProgramBytes();
        // Makes sure BASIC took the lines in, since an empty program would survive any round trip.
        ASSERT_GT(savedBytes.size(), 20u);
        savedList = ListRows();
    }

    /// LIST on a cleared screen: the rows that show the program.
    std::vector<std::string> ListRows()
    {
        // Finds the lowest row that starts with " LIST" and collects what follows up to " Ok". The
        // leading space is the screen's blank first column, and rfind with position 0 tests for a
        // prefix. If no such row is found, listAt stays -1 and the result is empty.
        Type("LIST\r");
        EXPECT_TRUE(WaitForText("Ok", 100));
        std::vector<std::string> rows;
        int listAt = -1;
        for (int r = 24; r >= 0 && listAt < 0; --r)
            if (Row(r).rfind(" LIST", 0) == 0)
                listAt = r;
        for (int r = listAt + 1; r < 25 && listAt >= 0; ++r) {
            if (Row(r).rfind(" Ok", 0) == 0)
                break;
            rows.push_back(Row(r));
        }
        return rows;
    }

    void New()
    {
        Type("NEW\r");
        ASSERT_TRUE(WaitForText("Ok", 100));
        // Up to two bytes may remain, room for BASIC's end-of-program marker.
        ASSERT_TRUE(ProgramBytes().size() <= 2) << "NEW leaves no program";
    }

    void ExpectProgramBack(const char* from)
    {
        SCOPED_TRACE(from);
        // CLOAD also keeps the zeros of the tape's trailer before the variables.
        const std::vector<uint8_t> now = ProgramBytes();
        // Must come before std::equal, which reads savedBytes.size() bytes from `now` without
        // checking its end.
        ASSERT_GE(now.size(), savedBytes.size());
        EXPECT_TRUE(std::equal(savedBytes.begin(), savedBytes.end(), now.begin()));
        EXPECT_TRUE(std::all_of(now.begin() + savedBytes.size(), now.end(), [](uint8_t b) { return b == 0; }));
        // The listing is compared as well, so the loaded program has to be usable by BASIC and not
        // only equal in memory.
        EXPECT_EQ(ListRows(), savedList);
    }

    /// Presses RETURN for CSAVE's prompt and steps until its "Ok", keeping each byte the
    /// patched tape writer puts out.
    std::vector<uint8_t> CsaveCapturingBytes()
    {
        Type("CSAVE \"A\"\r");
        RunFrames(10);
        std::vector<uint8_t> bytes;
        PressTypedChar('\r');
        // The OUT instruction is two bytes long, so PC stands here just after it has run, with A
        // still holding the byte.
        const uint16_t afterOut = rom::kTapeBytePatch[1].address + 2;
        // Gives up after 20 seconds of emulated time and returns what has been collected.
        for (uint64_t t = 0; t < 20ull * 3579545;) {
            const uint32_t before = g_tstate;
            StepEmulation();
            t += g_tstate - before;
            // RETURN is held for 400,000 T-states, about 0.11 seconds, which gives the ROM time to
            // see it.
            if (t > 400000)
                ReleaseAllKeys();
            if (g_z80Regs.PC == afterOut)
                bytes.push_back(g_z80Regs.AF.b.h);
            // Stepping by hand bypasses RunFrame, so the frame's T-states are taken off here and
            // the surplus is kept. The elapsed time was added to `t` above, before the counter
            // drops.
            if (g_tstate >= g_tstatesPerFrame) {
                g_tstate -= g_tstatesPerFrame;
                g_videoTstate = g_tstate;
                // The screen is read once per frame, and only after the key has been up for a
                // while.
                if (t > 600000 && LastPrompt() == "Ok")
                    break;
            }
        }
        return bytes;
    }

    void LoadWav(const std::vector<uint8_t>& file)
    {
        opt_auto_load = 1;
        ASSERT_EQ(InsertWavTape(file.data(), file.size(), "rec"), 0);
        ASSERT_TRUE(WaitForText("Ok", 50 * 120)) << Screen();
        // Shows that the tape moved, so the "Ok" can't merely be one left from an earlier command.
        EXPECT_GT(g_tapePosition, 0u);
    }
};

TEST_F(RomRoundTrip, CsaveToCaqThenCloadBringsTheProgramBack)
{
    const std::vector<uint8_t> caq = CsaveCapturingBytes();
    // The tape holds more than the program text, such as the trailer checked below.
    ASSERT_GT(caq.size(), savedBytes.size());
    EXPECT_EQ(0, std::memcmp(g_systemRom + rom::kTapeBytePatch[1].address, rom::kTapeBytePatch[1].bytes, 3))
        << "CSAVE without the recorder patches the tape writer";
    New();
    opt_auto_load = 1;
    InsertCassetteImage(caq.data(), static_cast<uint32_t>(caq.size()));
    EXPECT_TRUE(g_typingActive) << "auto-load types CLOAD";
    ASSERT_TRUE(WaitForText("Ok", 2000)) << Screen();
    EXPECT_FALSE(g_typingActive);
    // CLOAD stops at the program's end: what it leaves of the image is the writer's trailer.
    ASSERT_LE(g_caqPosition, caq.size());
    EXPECT_GT(g_caqPosition, savedBytes.size());
    EXPECT_TRUE(std::all_of(caq.begin() + g_caqPosition, caq.end(), [](uint8_t b) { return b == 0; }));
    ExpectProgramBack("CAQ");
}

TEST_F(RomRoundTrip, CsaveThroughTheRecorderThenCloadFromTheWavFiles)
{
    // Arming has to come before CSAVE, because the choice between the patched writer and the bit
    // signal depends on it.
    ArmTapeRecording();
    Type("CSAVE \"A\"\r");
    // This RETURN answers CSAVE's prompt.
    Type("\r");
    ASSERT_TRUE(WaitForText("Ok", 50 * 60)) << Screen();
    EXPECT_EQ(g_tapeRecording, 1u);
    EXPECT_NE(0, std::memcmp(g_systemRom + rom::kTapeBytePatch[1].address, rom::kTapeBytePatch[1].bytes, 3))
        << "the tape writer keeps its bit signal while recording";
    StopTapeRecording();
    const fs::path rec = dir / "rec.wav";
    ASSERT_TRUE(WriteRecordedWav(rec.string()));
    // Drops the recording from memory, so the load that follows can draw only on the file.
    DiscardTapeRecording();
    const std::vector<uint8_t> recorded = ReadAll(rec);
    // At 8-bit mono a second takes 44,100 bytes.
    ASSERT_GT(recorded.size(), 44100u) << "at least a second of tape";

    New();
    LoadWav(recorded);
    ExpectProgramBack("the recording");

    // The same tape resampled and widened by an outside tool.
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    // The arguments stand before the output name in the command, so sox applies them to the file
    // it writes.
    const std::pair<const char*, const char*> variants[] = {
        {"22,050 Hz", "-r 22050"},
        {"48 kHz", "-r 48000"},
        {"16-bit", "-b 16"},
        {"stereo", "-c 2"},
        {"16-bit stereo 48 kHz", "-b 16 -c 2 -r 48000"},
    };
    for (const auto& [name, args] : variants) {
        SCOPED_TRACE(name);
        const fs::path out = dir / "variant.wav";
        const std::string cmd = "sox " + rec.string() + " " + args + " " + out.string() + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // Clears the program from the previous pass, which would otherwise hide a load that
        // brought nothing back.
        New();
        LoadWav(ReadAll(out));
        ExpectProgramBack(name);
    }
}
