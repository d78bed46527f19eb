// The software archive on a fixture folder the test makes: the scan, the facts of info.txt,
// the games list, the expansion each Extension asks for, names kept inside their title, and
// play scripts run frame by frame into the real ROM's BASIC.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "machine/cartridge.h"
#include "machine/rom_facts.h"
#include "media/archive.h"
#include "media/load_file.h"
#include "tape_fixture.h"
#include "support/real_roms.h"
#include "support/test_folder.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent folders too, so one call creates a title folder with its file. Binary mode
// keeps the CR LF endings the tests rely on.
void Write(const fs::path& p, const std::string& s)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << s;
}

/// An 8 KB cartridge whose header gives the scramble code 0, so it is stored in the clear.
std::string ClearCartridge()
{
    std::string image(8192, '\0');
    // Header bytes 3..14 sum to 0xB2 (with +0x4E: 0x00), byte 15 is 0: code 0.
    image[3] = static_cast<char>(0xB2);
    // From byte 16 on each byte is the low byte of its offset, so a loaded image can be
    // recognised: offset 0x20 holds 0x20, seen later at 0xE020. The header is left alone to keep
    // the code 0.
    for (size_t i = 16; i < image.size(); ++i)
        image[i] = static_cast<char>(i & 0xFF);
    return image;
}

class Archive : public DeckFixture {
protected:
    fs::path root;   // the program folder
    fs::path software;

    void SetUp() override
    {
        DeckFixture::SetUp();
        root = TestFolder("pelloran_archive_");
        software = root / "software";
        fs::remove_all(root);
        Write(software / "0readme.txt", "a file before any title");
        Write(software / "Alpha" / "info.txt",
              "Media:Cartridge\r\nPublisher: Mattel Electronics\r\nLicensed From:\r\nCatalogue No.:4567\r\n"
              "Developer:Radofin\r\nMusic\r\nYear: 1983\r\nExtension: 16K \r\n");
        Write(software / "Alpha" / "play.txt", "!LOAD game.rom\r\nRUN\r\n");
        Write(software / "Alpha" / "game.rom", ClearCartridge());
        fs::create_directory_symlink("..", software / "Alpha" / "loop");
        Write(software / "Beta" / "games.txt", "First game\nSecond game");
        Write(software / "Beta" / "play0.txt", "PRINT 1\n");
        Write(software / "Beta" / "play1.txt", "PRINT 2\n");
        Write(software / "Beta" / "Extra" / "info.txt", "Media:Tape\nPublisher:\nL:\nC:\nD:\nM:\nY:1984\nExtension:32K\n");
        Write(software / "Beta" / "Extra" / "tape.caq", std::string(20, '\xFF'));
        Write(software / "Beta" / "zfile.txt", "listed with Beta, not with Extra");
        fs::path deep = software / "Gamma";
        for (int i = 1; i <= 10; ++i)
            deep /= "d" + std::to_string(i);
        fs::create_directories(deep);
        Write(root / "secret.rom", ClearCartridge());
    }

    void TearDown() override
    {
        g_archivePlayer.Stop();
        fs::remove_all(root);
        DeckFixture::TearDown();
    }

    // Gives a pointer into g_archiveRoot, so it has to be fetched again after a new scan; null
    // when no title has the name.
    const ArchiveTitle* Title(const std::string& name) const
    {
        for (const ArchiveTitle& t : g_archiveRoot.titles)
            if (t.name == name)
                return &t;
        return nullptr;
    }

    static std::vector<std::string> Names(const ArchiveTitle& t)
    {
        std::vector<std::string> names;
        for (const ArchiveFileEntry& f : t.files)
            names.push_back(f.name);
        return names;
    }
};

}  // namespace

TEST_F(Archive, ScanCountsTopFoldersAndListsNestedTitlesWithTheirOwnFiles)
{
    // The return value counts Alpha, Beta and Gamma; nested titles appear in the list but not in
    // the count.
    EXPECT_EQ(ScanArchiveFolder(software.string(), g_archiveRoot), 3u);
    std::vector<std::string> titles;
    for (const ArchiveTitle& t : g_archiveRoot.titles)
        titles.push_back(t.name);
    // Gamma's chain is read down to the depth limit: Gamma is level 1, d7 level 8.
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Beta", "Extra", "Gamma", "d1", "d2", "d3", "d4", "d5", "d6", "d7"}));
    ASSERT_NE(Title("Alpha"), nullptr);
    EXPECT_EQ(Names(*Title("Alpha")), (std::vector<std::string>{"game.rom", "info.txt", "play.txt"}))
        << "the symlink loop is not followed or listed";
    EXPECT_EQ(Names(*Title("Beta")), (std::vector<std::string>{"games.txt", "play0.txt", "play1.txt", "zfile.txt"}));
    EXPECT_EQ(Names(*Title("Extra")), (std::vector<std::string>{"info.txt", "tape.caq"}));
    EXPECT_EQ(Title("Extra")->folder, (software / "Beta" / "Extra").string() + "/");
}

TEST_F(Archive, InfoFieldsAreTheTextAfterTheFirstColon)
{
    ScanArchiveFolder(software.string(), g_archiveRoot);
    ArchiveTitle alpha = *Title("Alpha");
    ReadArchiveInfo(alpha.folder + "info.txt", alpha);
    // The text is kept as written, leading and trailing blanks included, with just the line ending
    // removed. A line without a colon counts whole, as "Music" does.
    const std::string expected[kArchiveInfoFields] = {"Cartridge", " Mattel Electronics", "", "4567", "Radofin",
                                                      "Music", " 1983", " 16K "};
    for (int i = 0; i < kArchiveInfoFields; ++i)
        EXPECT_EQ(alpha.info[i], expected[i]) << "field " << i;
    EXPECT_EQ(ModelTypeForExtension(alpha.info[kArchiveExtensionField]), 2);

    ArchiveTitle extra = *Title("Extra");
    ReadArchiveInfo(extra.folder + "info.txt", extra);
    EXPECT_EQ(extra.info[6], "1984") << "a nested title is read from its own folder";

    ArchiveTitle none;
    none.info[0] = "old";
    ReadArchiveInfo((software / "Gamma" / "info.txt").string(), none);
    EXPECT_EQ(none.info[0], "") << "a missing file leaves the fields empty";

    Write(software / "Long" / "info.txt", "Media:" + std::string(300, 'x') + "\n");
    ArchiveTitle longTitle;
    ReadArchiveInfo((software / "Long" / "info.txt").string(), longTitle);
    EXPECT_EQ(longTitle.info[0].size(), kArchiveInfoChars);
}

TEST_F(Archive, ExtensionFieldChoosesTheExpansionOfItsOwnSize)
{
    // Blanks and the CR around the size are ignored, but the rest has to match exactly: 16k, 128K
    // and an empty field all fall back to type 1.
    const std::pair<const char*, uint8_t> cases[] = {
        {"0K", 0}, {" 4K", 1}, {"16K\r", 2}, {" 32K ", 3}, {"64K", 4}, {"128K", 1}, {"", 1}, {"16k", 1},
    };
    for (const auto& [field, modelType] : cases)
        EXPECT_EQ(ModelTypeForExtension(field), modelType) << '"' << field << '"';
}

TEST_F(Archive, GamesListStopsAtALineThatDoesNotFit)
{
    std::vector<std::string> games;
    EXPECT_TRUE(ReadGamesList((software / "Beta" / "games.txt").string(), games));
    EXPECT_EQ(games, (std::vector<std::string>{"First game", "Second game"})) << "the last line needs no break";
    // 63 characters fit and 64 don't. Reading stops at the long line, so "Last" is missing
    // although it would fit, and the list from the earlier read is replaced.
    Write(software / "G" / "games.txt", "One\r\n" + std::string(63, 'a') + "\r\n" + std::string(64, 'b') + "\r\nLast\r\n");
    EXPECT_TRUE(ReadGamesList((software / "G" / "games.txt").string(), games));
    EXPECT_EQ(games, (std::vector<std::string>{"One", std::string(63, 'a')}));
    EXPECT_FALSE(ReadGamesList((software / "Alpha" / "games.txt").string(), games));
    EXPECT_EQ(PlayScriptName(false, 3), "play.txt");
    EXPECT_EQ(PlayScriptName(true, 1), "play1.txt");
    EXPECT_EQ(PlayScriptName(true, -1), "play-1.txt");
}

TEST_F(Archive, ScriptNamesStayInsideTheTitleFolder)
{
    const std::string alpha = (software / "Alpha").string() + "/";
    // The link's own name is plain, but its target lies outside the title folder, so the name is
    // refused.
    fs::create_symlink(root / "secret.rom", software / "Alpha" / "link.rom");
    // A refusal is an empty path. missing.rom is accepted because the check is about place, not
    // existence; the load that follows reports the missing file.
    const std::pair<const char*, bool> cases[] = {
        {"game.rom", true}, {"../../secret.rom", false}, {"..", false}, {".", false}, {"", false},
        {"sub/game.rom", false}, {"/etc/passwd", false}, {"link.rom", false}, {"missing.rom", true},
    };
    for (const auto& [name, inside] : cases)
        EXPECT_EQ(ArchiveFilePath(alpha, name).empty(), !inside) << name;
}

TEST_F(Archive, ScriptLinesEndAtLfOrCrLf)
{
    EXPECT_EQ(SplitScriptLines("A\r\nB\nC"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(SplitScriptLines("!LOAD game.rom\n"), (std::vector<std::string>{"!LOAD game.rom"}));
    // A final line break ends the last line and starts no new one: two breaks give two empty
    // lines, not three.
    EXPECT_EQ(SplitScriptLines("\n\n"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(SplitScriptLines(std::string(600, 'x'))[0].size(), kArchiveScriptLineChars);
}

// ---- Play scripts on the real ROM -----------------------------------------------------------

namespace {

const std::string& kRomDir = kRealRomDir;

// Reads one row of 40 character codes from screen memory at 0x3000; row 1 begins at 0x3028. Codes
// outside printable ASCII become blanks, so columns keep their place.
std::string ScreenRow(int r)
{
    std::string s;
    for (int c = 0; c < 40; ++c) {
        const uint8_t ch = g_memoryImage[0x3000 + 40 * r + c];
        s += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : ' ';
    }
    return s;
}

bool ScreenHas(const std::string& text)
{
    for (int r = 0; r < 25; ++r)
        if (ScreenRow(r).find(text) != std::string::npos)
            return true;
    return false;
}

class ArchivePlay : public Archive {
protected:
    void SetUp() override
    {
        Archive::SetUp();
        // A skip in SetUp leaves out the test body, but TearDown still runs, so the base SetUp has
        // to come first.
        if (const std::string missing = MissingRealRom({rom::kSystemRomS2, rom::kCharRom}); !missing.empty())
            GTEST_SKIP() << "missing " << missing;
        opt_current_rom_dir = kRomDir;
        aquarius_rom = rom::kSystemRomS2;
        opt_model = 0;
        ScanArchiveFolder(software.string(), g_archiveRoot);
        // Start takes the model type from the Extension field in the title, so the info is read
        // before a script starts.
        for (ArchiveTitle& t : g_archiveRoot.titles)
            ReadArchiveInfo(t.folder + "info.txt", t);
    }

    /// Runs the frames of the player's RETURN at the start screen, up to its first line.
    static void PassStartScreen()
    {
        for (int i = 0; i < 2000 && g_typingActive; ++i)
            RunFrame();
        ASSERT_FALSE(g_typingActive);
    }

    /// Frames as the main loop runs them, the player stepped after each.
    static int RunScript(int maxFrames)
    {
        int frames = 0;
        while (g_archivePlayer.Running() && frames < maxFrames) {
            RunFrame();
            g_archivePlayer.Step();
            ++frames;
        }
        return frames;
    }
};

}  // namespace

TEST_F(ArchivePlay, TypedLinesReachBasicAndTheSettingsComeBack)
{
    Write(software / "Calc" / "play.txt", "\r\nPRINT 6*7\r\nPRINT 10+5\n");
    ScanArchiveFolder(software.string(), g_archiveRoot);
    opt_snd_sound = 1;
    opt_auto_load = 0;
    opt_model_type = 0;
    ASSERT_TRUE(g_archivePlayer.Start(*Title("Calc"), false, -1));
    EXPECT_EQ(opt_model_type, 1) << "no Extension field: the 4K expansion";
    EXPECT_EQ(opt_auto_load, 1u);
    EXPECT_TRUE(g_typingActive);
    RunScript(3000);
    EXPECT_FALSE(g_archivePlayer.Running());
    // The player is done once the last line is typed; these frames give BASIC time to run it and
    // print.
    for (int i = 0; i < 20; ++i)
        RunFrame();
    // BASIC puts a blank before a positive number, so " 42" matches the result and not the typed
    // "6*7".
    EXPECT_TRUE(ScreenHas(" 42")) << "CRLF line typed with its RETURN";
    EXPECT_TRUE(ScreenHas(" 15")) << "LF line typed with its RETURN";
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_EQ(opt_auto_load, 0u);
}

TEST_F(ArchivePlay, LoadLineInstallsTheCartridgeWithPcZeroThenTypes)
{
    opt_snd_sound = 1;
    g_z80Regs.PC = 0x1234;
    ASSERT_TRUE(g_archivePlayer.Start(*Title("Alpha"), false, -1));
    EXPECT_EQ(opt_model_type, 2) << "Extension 16K";
    PassStartScreen();
    EXPECT_TRUE(g_archivePlayer.Step());
    EXPECT_EQ(g_cartridgeLoaded, 1u);
    EXPECT_EQ(g_loadStatusText, "CARTRIDGE: game");
    EXPECT_EQ(g_memoryImage[0xE020], 0x20);
    EXPECT_EQ(g_z80Regs.PC, 0);
    EXPECT_TRUE(g_archivePlayer.Step());
    EXPECT_EQ(g_typedText, std::string("RUN\r     \x7F"));
    EXPECT_TRUE(g_typingActive);
}

TEST_F(ArchivePlay, LfScriptKeepsTheWholeFileName)
{
    Write(software / "Alpha" / "play.txt", "!LOAD game.rom\nPRINT 1\n");
    ASSERT_TRUE(g_archivePlayer.Start(*Title("Alpha"), false, -1));
    PassStartScreen();
    g_archivePlayer.Step();
    EXPECT_TRUE(host.messages.empty()) << (host.messages.empty() ? "" : host.messages[0]);
    EXPECT_EQ(g_cartridgeLoaded, 1u);
}

TEST_F(ArchivePlay, FailingLoadLinesEndTheScriptWithTheirBox)
{
    struct Case { const char* script; const char* box; };
    const Case cases[] = {
        {"!LOAD game.xyz\nPRINT 1\n", "Pelloran Error|16 - Tape Error: unknown extension"},
        {"!LOAD game.Rom\nPRINT 1\n", "Pelloran Error|16 - Tape Error: unknown extension"},
        {"!LOAD ../../secret.rom\nPRINT 1\n", "Pelloran Error|0D - File Error: Cannot find file specified"},
        {"!LOAD nothing.rom\nPRINT 1\n", "Pelloran Error|0D - File Error: Cannot find file specified"},
        // The file is there: saying it cannot be found would send the user looking for it.
        {"!LOAD huge.wav\nPRINT 1\n", "Pelloran Error|File Error: huge.wav is too large to load (the limit is 256 MB)"},
    };
    {
        std::ofstream(software / "Alpha" / "huge.wav");
        fs::resize_file(software / "Alpha" / "huge.wav", kMaxLoadFileBytes + 1);   // sparse: no disk used
    }
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.script);
        host.messages.clear();
        Write(software / "Alpha" / "play.txt", tc.script);
        opt_snd_sound = 1;
        g_cartridgeLoaded = 0;
        g_archivePlayer.Start(*Title("Alpha"), false, -1);
        PassStartScreen();
        EXPECT_FALSE(g_archivePlayer.Step());
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0], tc.box);
        EXPECT_FALSE(g_archivePlayer.Running());
        EXPECT_FALSE(g_typingActive) << "the following line is not typed";
        EXPECT_EQ(g_cartridgeLoaded, 0u);
        EXPECT_EQ(opt_snd_sound, 1u);
    }
}

TEST_F(ArchivePlay, GameScriptsFollowTheSelectedGame)
{
    const ArchiveTitle& beta = *Title("Beta");
    ASSERT_TRUE(g_archivePlayer.Start(beta, true, 1));
    PassStartScreen();
    g_archivePlayer.Step();
    EXPECT_EQ(g_typedText, std::string("PRINT 2\r     \x7F"));
    g_archivePlayer.Stop();
    g_z80Regs.PC = 0x1234;
    EXPECT_FALSE(g_archivePlayer.Start(beta, true, -1)) << "play-1.txt does not exist";
    EXPECT_EQ(g_z80Regs.PC, 0) << "the machine is restarted all the same";
    EXPECT_FALSE(g_typingActive);
}

TEST_F(ArchivePlay, TapeLineAutoLoadsAndAFollowingLineReplacesTheTyping)
{
    Write(software / "Beta" / "Extra" / "play.txt", "!12345tape.caq\n");
    ScanArchiveFolder(software.string(), g_archiveRoot);
    ASSERT_TRUE(g_archivePlayer.Start(*Title("Extra"), false, -1));
    PassStartScreen();
    EXPECT_FALSE(g_archivePlayer.Step());
    EXPECT_EQ(g_loadStatusText, "CASSETTE: tape");
    EXPECT_EQ(g_caqImage.size(), 20u);
    EXPECT_EQ(g_typedText, "\rcload\r\r");
    EXPECT_FALSE(g_archivePlayer.Running()) << "the script ended; the CLOAD typing goes on";

    Write(software / "Beta" / "Extra" / "play.txt", "!12345tape.caq\nPRINT 3\n");
    ASSERT_TRUE(g_archivePlayer.Start(*Title("Extra"), false, -1));
    PassStartScreen();
    EXPECT_TRUE(g_archivePlayer.Step());
    ASSERT_TRUE(g_typingActive);
    EXPECT_TRUE(g_archivePlayer.Step()) << "the CLOAD typing is not waited for";
    EXPECT_EQ(g_typedText, std::string("PRINT 3\r     \x7F"));
}

TEST_F(ArchivePlay, PlayDuringTypingAndStopMidScriptKeepTheUsersSound)
{
    Write(software / "Calc" / "play.txt", "PRINT 111111\nPRINT 222222\nPRINT 333333\n");
    ScanArchiveFolder(software.string(), g_archiveRoot);
    opt_snd_sound = 1;
    opt_auto_load = 0;
    StartTypedText("abcdef", false);
    ASSERT_EQ(opt_snd_sound, 0u);
    ASSERT_TRUE(g_archivePlayer.Start(*Title("Calc"), false, -1));
    EXPECT_EQ(g_archiveSavedSound, 1u) << "the user's setting, not typing's 0";
    RunScript(8 * 40);   // the start screen, then into the second line
    EXPECT_TRUE(g_archivePlayer.Running());
    EXPECT_GT(g_archivePlayer.Line(), 1u);
    g_archivePlayer.Stop();
    EXPECT_FALSE(g_archivePlayer.Running());
    EXPECT_FALSE(g_typingActive);
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_EQ(opt_auto_load, 0u);
    EXPECT_EQ(g_turboMode, 0u);
}

TEST_F(ArchivePlay, FirstLineIsTypedPastTheStartScreen)
{
    // The restart ends on "Press RETURN key to start"; the script's own first line must reach
    // BASIC, also when the script begins with empty lines of its own.
    const char* const scripts[] = {
        "PRINT 6*7\r\nPRINT 10+5\r\n",
        "PRINT 6*7\nPRINT 10+5\n",
        "\r\nPRINT 6*7\r\nPRINT 10+5\r\n",
        "\n\nPRINT 6*7\nPRINT 10+5",
    };
    for (uint8_t model : {0, 1}) {
        if (model == 1 && !MissingRealRom({rom::kExtBasicRom}).empty())
            GTEST_SKIP() << "missing " << MissingRealRom({rom::kExtBasicRom});
        for (const char* script : scripts) {
            SCOPED_TRACE(testing::Message() << (model ? "Aquarius II: " : "Aquarius I: ") << testing::PrintToString(script));
            opt_model = model;
            Write(software / "Calc" / "play.txt", script);
            ScanArchiveFolder(software.string(), g_archiveRoot);
            ASSERT_TRUE(g_archivePlayer.Start(*Title("Calc"), false, -1));
            RunScript(5000);
            EXPECT_FALSE(g_archivePlayer.Running());
            for (int i = 0; i < 50; ++i)
                RunFrame();
            EXPECT_FALSE(ScreenHas("Press RETURN key to start"));
            EXPECT_TRUE(ScreenHas(" 42 ")) << "the first line";
            EXPECT_TRUE(ScreenHas(" 15 ")) << "the second line";
        }
    }
}

TEST_F(ArchivePlay, ManyLoadLinesGoOnePerStepAndStopEndsThem)
{
    std::string script;
    for (int i = 0; i < 100; ++i)
        script += "!LOAD game.rom\r\n";
    Write(software / "Alpha" / "play.txt", script + "RUN\r\n");
    g_cartridgeLoaded = 0;
    ASSERT_TRUE(g_archivePlayer.Start(*Title("Alpha"), false, -1));
    EXPECT_EQ(g_archivePlayer.Line(), 0u) << "starting loads nothing";
    EXPECT_EQ(g_cartridgeLoaded, 0u);
    PassStartScreen();
    for (size_t line = 1; line <= 3; ++line) {
        EXPECT_TRUE(g_archivePlayer.Step());
        EXPECT_EQ(g_archivePlayer.Line(), line) << "one load per step";
        EXPECT_EQ(g_cartridgeLoaded, 1u);
        RunFrame();   // the machine and the window get their turn between two loads
    }
    g_archivePlayer.Stop();
    EXPECT_FALSE(g_archivePlayer.Running());
    EXPECT_FALSE(g_archivePlayer.Step());
    EXPECT_EQ(g_archivePlayer.Line(), 3u);
    EXPECT_FALSE(g_typingActive) << "RUN is never typed";
}

// A tape image loaded by an earlier line answers the cassette port until something clears it:
// a WAV line after it must leave the deck to answer, as Load File does.
TEST_F(ArchivePlay, WavLineAfterACassetteLineIsTheTapeThePortReads)
{
    const std::vector<uint8_t> wav = MakeWav(WavSpec{}, std::vector<uint8_t>(4410, 0x10));
    Write(software / "Beta" / "Extra" / "tape.wav", std::string(wav.begin(), wav.end()));
    Write(software / "Beta" / "Extra" / "play.txt", "!LOAD tape.caq\n!LOAD tape.wav\nPRINT 1\n");
    ScanArchiveFolder(software.string(), g_archiveRoot);
    ASSERT_TRUE(g_archivePlayer.Start(*Title("Extra"), false, -1));
    PassStartScreen();
    ASSERT_TRUE(g_archivePlayer.Step());
    EXPECT_EQ(g_cassetteLoaded, 1u);
    ASSERT_TRUE(g_archivePlayer.Step());
    EXPECT_TRUE(host.messages.empty()) << (host.messages.empty() ? "" : host.messages[0]);
    EXPECT_EQ(g_loadStatusText, "WAV FILE: tape");
    EXPECT_EQ(g_tapeLoaded, 1u);
    EXPECT_EQ(g_cassetteLoaded, 0u) << "the image loaded before still answers the port";
    StartTapePlayback();
    EXPECT_EQ(ReadPort(0xFC) & 1, 0) << "a sample below the centre line reads 0";
    StopTapePlayback();
}
