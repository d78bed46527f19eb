// Snapshots against the real firmware (skipped, naming the file, without the ROM images): a
// BASIC program saved in the middle of its run carries on, with its variables, in a machine
// started afresh with another RAM expansion.
#include "media_fixture.h"

#include "machine/restart.h"
#include "machine/rom_facts.h"
#include "machine/video.h"
#include "media/basic_text.h"
#include "media/snapshot.h"
#include "support/real_roms.h"

namespace {

class SnapshotRom : public MediaFixture {
protected:
    void TearDown() override
    {
        StopTypedText();
        MediaFixture::TearDown();
    }
    /// The machine as the program starts it with `modelType`: ROMs loaded, reset, start screen.
    static void PowerOn(uint8_t modelType)
    {
        opt_current_rom_dir = kRealRomDir;
        aquarius_rom = rom::kSystemRomS2;
        opt_model = 0;
        opt_model_type = g_savedModelType = modelType;
        g_ramTop = g_savedRamTop = RamTopForModelType(modelType);   // as the settings file sets it
        RestartEmulatedMachine();
        g_turboMode = 1;
        g_paused = g_inactive = 0;
        g_frameBuffer = g_frameBufferGdi;
        g_outputWidth = kFrameWidth;
        Frames(150);
    }
    static std::string ScreenText()
    {
        std::string s;
        for (uint32_t a = 0x3000; a < 0x3000 + 1000; ++a) {
            const char c = static_cast<char>(g_memoryImage[a]);
            s += c >= 0x20 && c < 0x7F ? c : ' ';
            if ((a - 0x3000) % 40 == 39)
                s += '\n';
        }
        return s;
    }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

}  // namespace

TEST_F(SnapshotRom, BasicProgramSavedMidRunOn16KCarriesOnIn0KMachine)
{
    if (const std::string missing = MissingRealRom({rom::kSystemRomS2, rom::kCharRom}); !missing.empty())
        GTEST_SKIP() << "missing " << missing;
    PowerOn(2);
    Type("\r", 0);   // past the start screen
    Frames(100);
    // B$ is built at run time, so it lives in the string space at the top of the 16K.
    Type("10 PRINT \"START\"\r"
         "20 A=5:B$=\"X\"+\"Y\":DIM C(20):C(3)=7\r"
         "30 FOR I=1 TO 3000:NEXT\r"
         "40 PRINT \"END\";A;B$;C(3);I\r"
         "RUN\r", 0);
    Frames(5);
    ASSERT_EQ(CurrentBasicLine(), 30) << "saved inside the loop\n" << ScreenText();
    const std::string path = (dir / "midrun.sna").string();
    ASSERT_EQ(WriteSnapshotFile(path), 0);
    ASSERT_EQ(fs::file_size(path), 24602u);

    PowerOn(0);   // a 0K machine, freshly started, on its start screen
    ASSERT_EQ(g_ramTop, 0x3FFFu);
    ASSERT_EQ(LoadFile(path), 0);
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    EXPECT_EQ(opt_model_type, 2) << "the machine takes the snapshot's expansion";
    EXPECT_EQ(g_ramTop, 0x7FFFu);
    for (int frame = 0; frame < 2000 && CurrentBasicLine() != 0xFFFF; ++frame)
        RunFrame();
    Frames(20);
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("END 5XY 7 3001"), std::string::npos) << screen;
    EXPECT_EQ(Count(screen, " START "), 1) << "carried on, not run again\n" << screen;
    EXPECT_NE(screen.find("Ok"), std::string::npos) << screen;
}


// What was known of BASIC's start belongs to the machine a snapshot replaces: a text waiting for
// the start screen to end is not written into the snapshot's program, and a text loaded after a
// snapshot of BASIC at its prompt goes in at once, as it does into a BASIC started by hand.
TEST_F(SnapshotRom, BasicTextsAroundASnapshotFollowTheLoadedMachine)
{
    if (const std::string missing = MissingRealRom({rom::kSystemRomS2, rom::kCharRom}); !missing.empty())
        GTEST_SKIP() << "missing " << missing;
    PowerOn(2);
    Type("\r", 0);
    Frames(100);
    Type("10 PRINT \"SAVED\"\r", 0);
    Frames(20);
    const std::string prompt = (dir / "prompt.sna").string();
    ASSERT_EQ(WriteSnapshotFile(prompt), 0);
    const std::string stored(reinterpret_cast<const char*>(g_memoryImage + rom::kProgramTextS1), 16);

    PowerOn(2);   // the start screen: BASIC has not started
    ASSERT_EQ(LoadBasicText("20 PRINT \"HELD\"\n"), 0);
    ASSERT_TRUE(BasicTextWaiting());
    ASSERT_EQ(LoadFile(prompt), 0);
    EXPECT_FALSE(BasicTextWaiting()) << "a text waiting for the replaced machine's BASIC is dropped";
    Frames(50);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_memoryImage + rom::kProgramTextS1), 16), stored);

    ASSERT_EQ(LoadBasicText("30 PRINT \"AFTER\"\n"), 0);
    EXPECT_FALSE(BasicTextWaiting()) << "the snapshot's BASIC has started";
    Type("LIST\r", 0);
    Frames(20);
    const std::string screen = ScreenText();
    const std::string listed = screen.substr(std::min(screen.find("LIST"), screen.size()));
    EXPECT_NE(listed.find("30 PRINT \"AFTER\""), std::string::npos) << screen;
    EXPECT_EQ(listed.find("HELD"), std::string::npos) << screen;
    EXPECT_EQ(listed.find("10 PRINT"), std::string::npos) << screen;

    // A snapshot of the start screen: BASIC's start is still to come and clears the program area.
    PowerOn(2);
    const std::string start = (dir / "start.sna").string();
    ASSERT_EQ(WriteSnapshotFile(start), 0);
    Type("\r", 0);
    Frames(100);
    ASSERT_EQ(LoadFile(start), 0);
    ASSERT_EQ(LoadBasicText("40 PRINT \"LATER\"\n"), 0);
    EXPECT_TRUE(BasicTextWaiting());
    Type("\r", 0);
    Frames(100);
    Type("LIST\r", 0);
    Frames(20);
    EXPECT_NE(ScreenText().find("40 PRINT \"LATER\""), std::string::npos) << ScreenText();
}
