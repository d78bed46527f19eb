/*
 * Checks how the settings file is read and written, using real files in a temporary folder. A test
 * puts a text on disk, mostly the golden text with one value changed; ReadConfigFile turns it into
 * the global options and WriteConfigFile turns those back into text. A read returns 0 when the
 * file was used and 1 when factory values were applied instead, with the message recorded in
 * host.boxes. The later tests add other processes, some killed or without privileges, to check
 * that the file on disk stays complete and that leftover temporaries are cleared. Options are
 * global, so every test begins with a factory reset.
 */
#include "frontend/settings_file.h"
#include "machine/restart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/options.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "support/recording_host.h"
#include "support/test_folder.h"
#include "support/unprivileged.h"
#include "support/write_fault.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own program folder and config folder under root. The config folder starts
// empty, which lets tests count its entries to find a temporary that was left behind.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestFolder("pelloran_settings_");
        fs::remove_all(root);
        for (const char* d : {"prog/roms", "prog/files", "prog/text", "prog/usb", "config", "elsewhere"})
            fs::create_directories(root / d);
        // Blank ROM images of the right sizes, so that restarts raise no ROM boxes.
        for (auto [name, size] : {std::pair{"aquariusS1.rom", 8192}, {"aquariusS2.rom", 8192},
                                  {"charS2.rom", 2048}, {"extbasic.rom", 4096}, {"aqubasic13.rom", 16384},
                                  {"aqubasic20.rom", 16384}}) {
            // The stream closes at the end of each pass, so the ROM is completely on disk before
            // anything loads it.
            std::ofstream rom(root / "prog/roms" / name, std::ios::binary);
            rom << std::string(size, '\0');
        }
        // Both folders have to be set before the reset below, because the factory values of the
        // folder options are built from the program folder.
        g_programFolder = (root / "prog").string();
        g_configFolder = (root / "config").string();
        // While this flag is set a save leaves the file alone and still returns 0. Left over from
        // an earlier test, it would make every write here do nothing.
        g_configFileUnreadable = false;
        ResetOptionsToDefaults();
    }
    void TearDown() override
    {
        // Cancels the alarm of a test that stopped early at a failed ASSERT; still pending, it
        // would kill the test program later on.
        alarm(0);
        std::error_code ec;
        // Some tests take the write permission off this folder, and without it the files inside
        // could not be deleted. The error code keeps a failure here from throwing.
        fs::permissions(root / "config", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root);
    }

    std::string P() const { return g_programFolder; }
    // Reads the bytes as they are, without any parsing. A file that cannot be opened gives an
    // empty string, which then fails the caller's comparison.
    std::string Read() const
    {
        std::ifstream in(ConfigFilePath(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Puts the text straight into the file, past the program's own writer, so that a test can
    // store contents the writer would not produce.
    void Write(const std::string& text) const
    {
        std::ofstream out(ConfigFilePath(), std::ios::binary);
        out << text;
    }

    fs::path root;
    RecordingHost host;
};

// The writer's output with factory values, spelled out line by line.
std::string DefaultFile(const std::string& prog)
{
    // Built by hand and not with the writer's code, so a change of key, order or spacing in the
    // writer shows up as a difference. A section ends with a line holding a single space. The
    // program folder is a parameter because the folder lines contain it.
    std::string s;
    s += "[Emulation]\nopt_emulation_speed=100\nopt_exit_msg=1\nopt_auto_load=0\nopt_pc_keyb=0\n"
         "opt_focus_on=0\nopt_timing_type=1\n \n";
    // The key opt_model stands here twice, for two variables: opt_model, which is 0 by default,
    // and g_optModelSecond, which is 1.
    s += "[Hardware]\nopt_model=0\nopt_model=1\nopt_model_type=0\naquarius_rom=aquariusS2.rom\n \n";
    s += "[Display]\nopt_DrawMode=0\nopt_DrawSize=1\nopt_shader=0\n \n";
    s += "[Sound]\nopt_snd_sound=1\nopt_snd_volume=40\nopt_effect=0\nopt_snd_aysound=1\n"
         "opt_snd_freq=44100\nopt_snd_soundbits=16\nopt_snd_num_buffers=4\nopt_snd_output=1\n \n";
    s += "[Debugger]\nopt_dis_rom=0\nopt_dis_sv=0\n \n";
    s += "[Files]\nopt_auto_load=0\nopt_wav_sound=0\n \n";
    s += "[Peripherals]\nopt_aquariusMX=0\nopt_RTC_on=0\nopt_usbbasic=0\n \n";
    s += "[Folders]\nopt_current_rom_dir=" + prog + "/roms/\nopt_current_fil_dir=" + prog +
         "/files/\nopt_current_spool_dir=" + prog + "/text/\nopt_current_usb_dir=" + prog + "/usb/\n \n";
    s += "[Window Placements]\n";
    // Six lines share one key, so only their position tells them apart. The fifth, 352, is the
    // output width.
    for (int v : {400, 400, 400, 400, 352, 232})
        s += "Main Window=" + std::to_string(v) + "\n";
    s += "Window Size=1\n";
    // Each of these windows writes its key twice, once for each number; the first is the left
    // edge, as g_debuggerLeft is for the Debugger.
    const std::pair<const char*, std::pair<int, int>> pairs[] = {
        {"Debugger=", {300, 200}},       {"View Registers=", {400, 300}},   {"View Memory=", {200, 200}},
        {"Edit Memory=", {300, 300}},    {"View Disassembly=", {600, 200}}, {"Pelloran Printer=", {300, 200}},
        {"Calculator=", {400, 400}},     {"System Variables=", {300, 200}}, {"Breakpoints=", {300, 300}},
        {"View Cartridge=", {300, 300}}, {"Archive=", {200, 200}},          {"Onscreen keyboard=", {300, 400}},
        {"BASIC debugger=", {300, 400}}, {"BASIC_Breakpoints=", {300, 400}}, {"WAV Browser=", {300, 400}},
    };
    for (const auto& [key, v] : pairs)
        s += std::string(key) + std::to_string(v.first) + "\n" + key + std::to_string(v.second) + "\n";
    // Again one key for several values: the third line is the width, 800, and the fourth the
    // height, 600.
    for (int v : {0, 0, 800, 600})
        s += "Editor Window=" + std::to_string(v) + "\n";
    s += " \n[End]\n-----Nothing Below This Line-----\n";
    return s;
}

// Replaces the value of the n-th line starting with `key` (1-based).
std::string WithValue(std::string text, const std::string& key, const std::string& value, int nth = 1)
{
    // Searching for a line feed followed by the key finds it at the start of a line only, so
    // "Debugger=" cannot match in the middle of another key. Stepping 1 forward puts pos on the
    // key itself, past the line feed just matched, and the next round therefore finds the next
    // line. The very first line of the text cannot be matched, which suits a file that begins with
    // a section header.
    size_t pos = 0;
    for (int i = 0; i < nth; ++i) {
        pos = text.find("\n" + key, pos);
        EXPECT_NE(pos, std::string::npos) << key;
        pos += 1;
    }
    // The key includes its equals sign, so start is the first character of the value. With
    // "opt_snd_volume=40" and "70", the two characters up to the line feed are replaced. An empty
    // value leaves the bare key.
    const size_t start = pos + key.size();
    text.replace(start, text.find('\n', start) - start, value);
    return text;
}

// Shared by the tests of an unreadable file; it is compared with the box text character by
// character, line feed included.
const char kUnreadableBox[] = "Configuration file cannot be read\n Using default settings; the file is left unchanged.";

TEST_F(SettingsFile, DefaultsWriteTheGoldenFile)
{
    SetDefaultConfig();
    ASSERT_EQ(WriteConfigFile(), 0);
    EXPECT_EQ(Read(), DefaultFile(P()));
    // One entry in the folder means that the settings file stands alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "config"), fs::directory_iterator()), 1)
        << "a temporary was left beside the file";
}

TEST_F(SettingsFile, RoundTripKeepsEveryValue)
{
    // The speed is stored as a whole number, so the fraction is lost: 250.7 comes back as 250.
    opt_emulation_speed = 250.7f;
    opt_exit_msg = 0;
    opt_auto_load = 1;
    opt_pc_keyb = 1;
    opt_focus_on = 1;
    opt_timing_type = 2;
    opt_model = 1;
    // A value different from opt_model shows that the two lines with the same key do not end up in
    // one variable.
    g_optModelSecond = 7;
    opt_model_type = 4;
    aquarius_rom = "aquariusS1.rom";
    opt_DrawMode = 1;
    opt_DrawSize = 3;
    opt_shader = 5;
    opt_snd_sound = 0;
    opt_snd_volume = 70;
    opt_effect = 2;
    opt_snd_aysound = 0;
    opt_snd_freq = 22050;
    opt_snd_soundbits = 8;
    opt_snd_output = 2;
    opt_dis_rom = 1;
    opt_dis_sv = 1;
    opt_wav_sound = 1;
    opt_aquariusMX = 1;
    opt_RTC_on = 1;
    opt_usbbasic = 2;
    const std::string elsewhere = (root / "elsewhere").string() + "/";
    // Reading the settings also loads the ROMs from the stored folder. Without these copies the
    // read would raise error boxes, and the check for none would fail.
    for (const auto& rom : fs::directory_iterator(root / "prog/roms"))
        fs::copy_file(rom.path(), root / "elsewhere" / rom.path().filename());
    // The file name is not kept: only the folder part comes back after the read.
    opt_current_fil_dir = elsewhere + "game.caq";
    opt_current_usb_dir = elsewhere;
    opt_current_rom_dir = elsewhere;
    g_debuggerLeft = -20;
    g_editorHeight = 700;
    ASSERT_EQ(WriteConfigFile(), 0);

    // The reset wipes every value set above, so what is found afterwards can only come from the
    // file.
    ResetOptionsToDefaults();
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(opt_emulation_speed, 250.0f);
    EXPECT_EQ(opt_exit_msg, 0);
    EXPECT_EQ(opt_auto_load, 1u);
    EXPECT_EQ(opt_pc_keyb, 1u);
    EXPECT_EQ(opt_focus_on, 1u);
    EXPECT_EQ(opt_timing_type, 2);
    EXPECT_EQ(opt_model, 1);
    EXPECT_EQ(g_optModelSecond, 7);
    // The expander forces 32K; the expansion read is kept aside for the quit to put back.
    EXPECT_EQ(g_savedModelType, 4);
    // The saved pair belongs to the stored type 4, whose RAM top is 0xFFFF; the live pair is type
    // 3 with 0xBFFF.
    EXPECT_EQ(g_savedRamTop, 0xFFFFu);
    EXPECT_EQ(opt_model_type, 3);
    EXPECT_EQ(g_ramTop, 0xBFFFu);
    EXPECT_EQ(aquarius_rom, "aquariusS1.rom");
    EXPECT_EQ(opt_DrawMode, 1);
    EXPECT_EQ(opt_DrawSize, 3);
    EXPECT_EQ(opt_shader, 5);
    EXPECT_EQ(opt_snd_sound, 0u);
    EXPECT_EQ(opt_snd_volume, 70);
    EXPECT_EQ(opt_effect, 2);
    EXPECT_EQ(opt_snd_aysound, 0u);
    EXPECT_EQ(opt_snd_freq, 22050u);
    EXPECT_EQ(opt_snd_soundbits, 8);
    EXPECT_EQ(opt_snd_output, 2);
    EXPECT_EQ(opt_dis_rom, 1u);
    EXPECT_EQ(opt_dis_sv, 1u);
    EXPECT_EQ(opt_wav_sound, 1u);
    EXPECT_EQ(opt_aquariusMX, 1u);
    EXPECT_EQ(opt_RTC_on, 1u);
    EXPECT_EQ(opt_usbbasic, 2);
    EXPECT_EQ(opt_current_fil_dir, elsewhere);
    EXPECT_EQ(g_currentFileFolder, elsewhere);
    EXPECT_EQ(opt_current_usb_dir, elsewhere);
    EXPECT_EQ(opt_current_rom_dir, elsewhere);
    EXPECT_EQ(g_debuggerLeft, -20);
    EXPECT_EQ(g_editorHeight, 700);
}

// A ROM folder chosen in the Options is the next run's, and its ROMs are loaded, while it
// exists; otherwise the run takes the program's own roms folder.
TEST_F(SettingsFile, StoredRomFolderIsUsedWhileItExists)
{
    fs::create_directories(root / "mine");
    // These images are filled with 0x3C, while those in the program's folder hold zeros. One byte
    // of the loaded ROM is enough to tell which folder it came from.
    for (auto [name, size] : {std::pair{"aquariusS2.rom", 8192}, {"charS2.rom", 2048}})
        std::ofstream(root / "mine" / name, std::ios::binary) << std::string(size, '\x3C');
    std::ofstream(root / "plain file") << "not a folder";
    struct Case {
        const char* name;
        std::string stored;    // the file's opt_current_rom_dir line
        std::string used;      // the ROM folder of the run
        uint8_t romByte;       // the first byte of the system ROM loaded
    };
    // The expected folder has its closing slash, also for the case that stores it without one.
    const std::string mine = (root / "mine").string() + "/";
    const Case cases[] = {
        {"an existing folder", mine, mine, 0x3C},
        {"one without its separator", (root / "mine").string(), mine, 0x3C},
        {"a missing folder", (root / "gone").string() + "/", P() + "/roms/", 0x00},
        {"a file", (root / "plain file").string(), P() + "/roms/", 0x00},
        {"nothing", "", P() + "/roms/", 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(WithValue(DefaultFile(P()), "opt_current_rom_dir=", c.stored));
        // Undoes the folder that the previous case put in force, so that each case depends on its
        // own stored line alone.
        ResetOptionsToDefaults();
        host.boxes.clear();
        ASSERT_EQ(ReadConfigFile(), 0);
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(opt_current_rom_dir, c.used);
        EXPECT_EQ(g_defaultRomFolder, P() + "/roms/") << "the program's own folder stays where it is";
        EXPECT_EQ(g_systemRom[0], c.romByte);
        // The save stores the folder that was used. For a ROM folder that is gone this means the
        // program's own path replaces the stored one, unlike the file and USB folders, whose
        // settings are kept.
        ASSERT_EQ(WriteConfigFile(), 0);
        EXPECT_NE(Read().find("opt_current_rom_dir=" + c.used + "\n"), std::string::npos);
    }
}

TEST_F(SettingsFile, MissingFileShowsBox05AndAppliesDefaults)
{
    // Away from the default, so that the 40 expected below proves the factory values were applied
    // and not merely left in place.
    opt_snd_volume = 90;
    EXPECT_EQ(ReadConfigFile(), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Pelloran Error");
    EXPECT_EQ(host.boxes[0].text.substr(0, 5), "05 - ");
    EXPECT_EQ(opt_snd_volume, 40);
}

// Each case builds its broken text from the program folder, which is known only once SetUp has
// run; a ready-made string could not contain it. The function pointer takes lambdas without
// captures.
struct CorruptCase {
    const char* name;
    std::string (*make)(const std::string& prog);
};

class CorruptFiles : public SettingsFile, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptFiles, ShowBox06AndApplyDefaults)
{
    Write(GetParam().make(P()));
    opt_snd_volume = 90;
    EXPECT_EQ(ReadConfigFile(), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "06 - Configuration file corrupt\n Creating new config file.");
    EXPECT_EQ(opt_snd_volume, 40);
}

// Each text is the golden file with one fault, so the box can only come from that fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptFiles,
    ::testing::Values(
        CorruptCase{"Empty", [](const std::string&) { return std::string(); }},
        CorruptCase{"LowerCaseHeader",
                    [](const std::string& p) {
                        std::string s = DefaultFile(p);
                        // The header takes up the first 11 characters. Only its capital letter
                        // changes, so section names are case-sensitive.
                        s.replace(0, 11, "[emulation]");
                        return s;
                    }},
        CorruptCase{"UnknownSection", [](const std::string& p) { return "[Sounds]\n" + DefaultFile(p); }},
        CorruptCase{"NoEnd",
                    [](const std::string& p) {
                        std::string s = DefaultFile(p);
                        // Everything from the end marker on is cut away, while all sections before
                        // it stay complete.
                        return s.substr(0, s.find("[End]"));
                    }},
        CorruptCase{"ShortSection",
                    [](const std::string& p) {
                        std::string s = DefaultFile(p);
                        const size_t at = s.find("opt_dis_sv=0\n");
                        // The 13 characters are the 12 of "opt_dis_sv=0" and its line feed, so the
                        // line disappears entirely. A section that is present has to hold all its
                        // lines.
                        return s.erase(at, 13);
                    }},
        CorruptCase{"TextBeforeHeader", [](const std::string& p) { return "hello\n" + DefaultFile(p); }},
        // Only the first kConfigFileReadCap bytes are read: an "[End]" further on is never met.
        CorruptCase{"EndBeyondTheReadCap",
                    [](const std::string& p) {
                        std::string s = DefaultFile(p);
                        // The single space that closes the Emulation section grows to the size of
                        // the cap. The end marker then lies beyond the part that is read, and the
                        // file counts as one without an end.
                        return s.replace(s.find(" \n[Hardware]"), 1, std::string(kConfigFileReadCap, ' '));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, SectionsInAnyOrderAndWindowsLineEnds)
{
    // The Sound section first, lines ended the way another system writes them.
    std::string s = DefaultFile(P());
    // A value other than the default shows that the moved section was really read; with 40 a
    // skipped section would look the same.
    s = WithValue(s, "opt_snd_volume=", "60");
    const size_t a = s.find("[Sound]"), b = s.find("[Debugger]");
    // The part from one header up to the next is the Sound section together with its closing line,
    // so it can be moved to the front as a unit.
    const std::string sound = s.substr(a, b - a);
    s.erase(a, b - a);
    s = sound + s;
    std::string crlf;
    // Every line feed gets a carriage return in front of it, and all other characters are copied
    // as they are.
    for (char c : s) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    Write(crlf);
    EXPECT_EQ(ReadConfigFile(), 0);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(opt_snd_volume, 60);
    EXPECT_EQ(aquarius_rom, "aquariusS2.rom");   // no carriage return left on texts
    EXPECT_EQ(opt_current_usb_dir, P() + "/usb/");
}

TEST_F(SettingsFile, FilesSectionWinsOverEmulationForAutoLoad)
{
    // The key occurs in two sections. The first occurrence is the one in Emulation; the one in
    // Files keeps its 0, and that later value is the one that counts.
    std::string s = WithValue(DefaultFile(P()), "opt_auto_load=", "1", 1);
    Write(s);
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(opt_auto_load, 0u);

    // Without the Files section the Emulation value holds.
    const size_t a = s.find("[Files]"), b = s.find("[Peripherals]");
    // Removes the Files section up to the next header. The changed 1 in Emulation is still in the
    // text and is now the only value for the key.
    s.erase(a, b - a);
    Write(s);
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(opt_auto_load, 1u);
}

TEST_F(SettingsFile, MissingSectionsApplyFactoryValuesNotZeros)
{
    // Only an End: nothing is read, and nothing may come out as zero.
    Write("[End]\n");
    // A leftover value that is valid in itself: it has to give way to 44100, because a missing
    // section means factory values and not whatever was set before.
    opt_snd_freq = 11025;
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(opt_timing_type, 1);
    EXPECT_EQ(opt_emulation_speed, 100.0f);
    EXPECT_EQ(opt_snd_freq, 44100u);
    EXPECT_EQ(opt_snd_soundbits, 16);
    EXPECT_EQ(opt_DrawSize, 1);
    EXPECT_EQ(aquarius_rom, "aquariusS2.rom");
    EXPECT_EQ(opt_current_usb_dir, P() + "/usb/");   // never the working directory
    EXPECT_EQ(opt_current_fil_dir, P() + "/files/");
}

// One value put into the golden file and the number expected in the option after the read. The
// occurrence counter is for keys that stand on several lines. Options have different types, so
// live turns each into an int that one comparison can handle.
struct RangeCase {
    const char* key;
    int nth;
    const char* value;
    int (*live)();
    int expected;
};

class OutOfRangeValues : public SettingsFile, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(OutOfRangeValues, FallBackToTheirDefault)
{
    const RangeCase& c = GetParam();
    Write(WithValue(DefaultFile(P()), c.key, c.value, c.nth));
    // A bad value is no reason to reject the file: the read succeeds and just that setting takes
    // its default.
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(c.live(), c.expected) << c.key << c.value;
}

// Several cases sit on both sides of a limit: a draw size of 4 is kept while 0 and 5 give 1, and a
// draw mode of 2 is kept while 3 gives 0. Leading spaces are skipped, so "  300" reads as 300, and
// a number with too many digits for 32 bits gives the default. A negative left edge is valid for a
// window, a negative width is not. Tests are named by index because the keys repeat and contain
// characters that test names may not have.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfRangeValues,
    ::testing::Values(
        RangeCase{"opt_emulation_speed=", 1, "0", [] { return int(opt_emulation_speed); }, 100},
        RangeCase{"opt_emulation_speed=", 1, "5000", [] { return int(opt_emulation_speed); }, 100},
        RangeCase{"opt_emulation_speed=", 1, "  300", [] { return int(opt_emulation_speed); }, 300},
        RangeCase{"opt_emulation_speed=", 1, "99999999999", [] { return int(opt_emulation_speed); }, 100},
        RangeCase{"opt_timing_type=", 1, "0", [] { return int(opt_timing_type); }, 1},
        RangeCase{"opt_timing_type=", 1, "2", [] { return int(opt_timing_type); }, 2},
        RangeCase{"opt_model_type=", 1, "6", [] { return int(opt_model_type); }, 0},
        RangeCase{"opt_model_type=", 1, "-1", [] { return int(opt_model_type); }, 0},
        RangeCase{"opt_DrawSize=", 1, "5", [] { return int(opt_DrawSize); }, 1},
        RangeCase{"opt_DrawSize=", 1, "0", [] { return int(opt_DrawSize); }, 1},
        RangeCase{"opt_DrawSize=", 1, "4", [] { return int(opt_DrawSize); }, 4},
        RangeCase{"opt_DrawMode=", 1, "2", [] { return int(opt_DrawMode); }, 2},
        RangeCase{"opt_DrawMode=", 1, "3", [] { return int(opt_DrawMode); }, 0},
        RangeCase{"opt_shader=", 1, "9", [] { return int(opt_shader); }, 0},
        RangeCase{"opt_snd_volume=", 1, "300", [] { return int(opt_snd_volume); }, 40},
        RangeCase{"opt_snd_freq=", 1, "48000", [] { return int(opt_snd_freq); }, 44100},
        RangeCase{"opt_snd_freq=", 1, "11025", [] { return int(opt_snd_freq); }, 11025},
        RangeCase{"opt_snd_soundbits=", 1, "12", [] { return int(opt_snd_soundbits); }, 16},
        RangeCase{"opt_snd_output=", 1, "3", [] { return int(opt_snd_output); }, 1},
        RangeCase{"opt_snd_num_buffers=", 1, "banana", [] { return int(opt_snd_output); }, 1},
        RangeCase{"opt_effect=", 1, "7", [] { return int(opt_effect); }, 0},
        RangeCase{"opt_usbbasic=", 1, "3", [] { return int(opt_usbbasic); }, 0},
        RangeCase{"opt_exit_msg=", 1, "x", [] { return int(opt_exit_msg); }, 0},   // not a number reads 0
        RangeCase{"Main Window=", 5, "0", [] { return int(g_outputWidth); }, 352},
        RangeCase{"Editor Window=", 3, "-5", [] { return int(g_editorWidth); }, 800},
        RangeCase{"Debugger=", 1, "-300", [] { return int(g_debuggerLeft); }, -300}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(SettingsFile, FolderThatDoesNotExistKeepsItsSetting)
{
    // A drive that is not mounted today: the settings stay as stored, and go back to the file.
    const std::string usb = "/media/stick-not-mounted/usb";
    const std::string files = (root / "gone").string() + "/";
    std::string s = WithValue(DefaultFile(P()), "opt_current_usb_dir=", usb);
    s = WithValue(s, "opt_current_fil_dir=", files);
    Write(s);
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_TRUE(host.boxes.empty());
    // The setting and the folder in force both take the stored path, although nothing exists
    // there.
    EXPECT_EQ(opt_current_usb_dir, usb + "/");
    EXPECT_EQ(g_usbFolder, usb + "/");
    EXPECT_EQ(opt_current_fil_dir, files);
    EXPECT_EQ(g_currentFileFolder, files);
    // The save has to write the stored paths and not the factory ones, or a drive missing for one
    // run would lose its setting for good.
    ASSERT_EQ(WriteConfigFile(), 0);
    EXPECT_NE(Read().find("opt_current_usb_dir=" + usb + "/\n"), std::string::npos);
    EXPECT_NE(Read().find("opt_current_fil_dir=" + files + "\n"), std::string::npos);

    // A use of the folder while it is missing takes the factory folder, for that use only.
    EXPECT_EQ(UsableFolder(OptionId::opt_current_fil_dir), P() + "/files/");
    EXPECT_EQ(opt_current_fil_dir, files);
    // The folder is looked up at each use: once it exists it is taken, without reading the
    // settings again.
    fs::create_directories(root / "gone");
    EXPECT_EQ(UsableFolder(OptionId::opt_current_fil_dir), files);
    // The file dialogs move the folder in force on; a use follows that, the setting stays.
    g_currentFileFolder = (root / "moved").string() + "/";
    EXPECT_EQ(UsableFolder(OptionId::opt_current_fil_dir), P() + "/files/");
    // Until this line the moved folder did not exist either, so the use before it fell back to the
    // factory folder.
    fs::create_directories(root / "moved");
    EXPECT_EQ(UsableFolder(OptionId::opt_current_fil_dir), g_currentFileFolder);
    EXPECT_EQ(opt_current_fil_dir, files);

    // An existing folder named without its separator gains one.
    const std::string elsewhere = (root / "elsewhere").string();
    Write(WithValue(DefaultFile(P()), "opt_current_usb_dir=", elsewhere));
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(opt_current_usb_dir, elsewhere + "/");
}

// A text that cannot survive a write and a read, the option it goes into and the value expected
// instead. The factory value is a function because the folder defaults depend on the program
// folder.
struct TextValueCase {
    const char* name;
    const char* key;
    std::string value;
    std::string (*live)();
    std::string (*factory)(const std::string& prog);
};

// GoogleTest finds this by the type of its argument and prints the case's name; without it, the
// bytes of the struct would be dumped.
void PrintTo(const TextValueCase& c, std::ostream* os) { *os << c.name; }

class TextValuesTheFileCannotCarry : public SettingsFile, public ::testing::WithParamInterface<TextValueCase> {};

// A NUL would cut the value when it is written, a carriage return would be taken for a line end:
// such a value takes its factory value, so that what is read is what is written.
TEST_P(TextValuesTheFileCannotCarry, TakeTheirFactoryValue)
{
    const TextValueCase& c = GetParam();
    Write(WithValue(DefaultFile(P()), c.key, c.value));
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(c.live(), c.factory(P()));
    // Saving right after the read has to give the golden text again, so nothing of the rejected
    // value remains in the file.
    ASSERT_EQ(WriteConfigFile(), 0);
    EXPECT_EQ(Read(), DefaultFile(P()));
}

// The strings with a NUL are built with an explicit length, because a plain literal would end at
// the NUL: "/tmp\0/x/" needs its 8 to be more than "/tmp". The rom name ends in two carriage
// returns because a single one before the line feed would be taken off as part of a Windows line
// end; the second is left in the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextValuesTheFileCannotCarry,
    ::testing::Values(
        TextValueCase{"RomNameWithNul", "aquarius_rom=", std::string("aquariusS1\0.rom", 16), [] { return aquarius_rom; },
                      [](const std::string&) { return std::string("aquariusS2.rom"); }},
        TextValueCase{"RomNameWithCarriageReturn", "aquarius_rom=", "aquariusS1.rom\r\r",
                      [] { return aquarius_rom; }, [](const std::string&) { return std::string("aquariusS2.rom"); }},
        TextValueCase{"UsbFolderWithNul", "opt_current_usb_dir=", std::string("/tmp\0/x/", 8),
                      [] { return opt_current_usb_dir; }, [](const std::string& p) { return p + "/usb/"; }},
        TextValueCase{"SpoolFolderWithNul", "opt_current_spool_dir=", std::string("\0", 1),
                      [] { return opt_current_spool_dir; }, [](const std::string& p) { return p + "/text/"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Here make puts something other than a regular file at the settings path, and still tells whether
// it is there afterwards.
struct NotAFileCase {
    const char* name;
    void (*make)(const fs::path& path);
    bool (*still)(const fs::path& path);
};

void PrintTo(const NotAFileCase& c, std::ostream* os) { *os << c.name; }

class SettingsThatAreNotAFile : public SettingsFile, public ::testing::WithParamInterface<NotAFileCase> {};

// Neither blocks nor reads endlessly: the file counts as unreadable, the program runs on factory
// values, and what stands there is left alone at quit.
TEST_P(SettingsThatAreNotAFile, AreUnreadableAndLeftAlone)
{
    const NotAFileCase& c = GetParam();
    // The config folder is empty after SetUp, so the path is free for a fifo, a link or a folder.
    c.make(ConfigFilePath());
    opt_snd_volume = 90;
    alarm(20);   // a blocking open or an endless read ends the test instead of hanging it
    EXPECT_EQ(ReadConfigFile(), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, "Pelloran Error");
    EXPECT_EQ(host.boxes[0].text, kUnreadableBox);
    EXPECT_EQ(opt_snd_volume, 40);
    EXPECT_TRUE(g_configFileUnreadable);
    // Leaving the unreadable thing alone is the intended result, so the save returns 0 although it
    // writes nothing.
    EXPECT_EQ(WriteConfigFile(), 0);
    alarm(0);
    EXPECT_TRUE(c.still(ConfigFilePath()));
}

// Opening a fifo for reading waits until a writer comes, and /dev/zero never reaches an end; these
// two are why the test sets an alarm. The checks use symlink_status, which looks at the link
// itself. With plain status a link would be followed, and one without a target would count as not
// found.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsThatAreNotAFile,
    ::testing::Values(
        NotAFileCase{"Fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                     [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
        NotAFileCase{"LinkToDevZero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                     [](const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }},
        NotAFileCase{"Folder", [](const fs::path& p) { fs::create_directory(p); },
                     [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); }},
        NotAFileCase{"LinkWhoseTargetIsGone", [](const fs::path& p) { fs::create_symlink("/nonexistent/pelloran.ini", p); },
                     [](const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, FileWithoutReadPermissionIsReportedAndNotOverwritten)
{
    // The folder lets anyone write, the file lets nobody read: without the check the quit would
    // replace the user's settings by factory values.
    const std::string stored = WithValue(DefaultFile(P()), "opt_snd_volume=", "70");
    // A volume of 70 marks the user's own settings: had the save gone through, the file would hold
    // 40.
    Write(stored);
    fs::permissions(ConfigFilePath(), fs::perms::none);
    fs::permissions(root / "config", fs::perms::all);
    // The callback hands back a single int, so each failed check sets its own bit: 5 would mean
    // that the read did not fall back and the volume was wrong. Results of the checks lie between
    // 0 and 15, which leaves 200 free to report that privileges could not be dropped.
    const int result = RunUnprivileged([] {
        int bits = 0;
        if (ReadConfigFile() != 1)
            bits |= 1;
        // The host in force is the fixture's recorder, so the boxes raised in here can be counted.
        const auto* recorder = static_cast<RecordingHost*>(&Host());
        if (recorder->boxes.size() != 1 || recorder->boxes[0].text != kUnreadableBox)
            bits |= 2;
        if (opt_snd_volume != 40)
            bits |= 4;
        if (WriteConfigFile() != 0)
            bits |= 8;
        return bits;
    });
    EXPECT_EQ(result & 1, 0) << "the read did not fall back";
    EXPECT_EQ(result & 2, 0) << "not reported as unreadable";
    EXPECT_EQ(result & 4, 0) << "factory values not applied";
    EXPECT_EQ(result & 8, 0) << "keeping the file was reported as a failure";
    EXPECT_GE(result, 0);
    EXPECT_NE(result, 200) << "could not drop privileges";
    // Gives the owner the right to read back; without it the comparison below could not open the
    // file when the tests run as an ordinary user.
    fs::permissions(ConfigFilePath(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Read(), stored);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "config"), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, TwoInstancesQuittingTogetherEachLeaveAWholeFile)
{
    // Each writer writes its own values many times; a reader beside them must only ever find one
    // whole file or the other, and no write may fail.
    opt_snd_volume = 10;
    ASSERT_EQ(WriteConfigFile(), 0);
    const std::string first = Read();
    opt_snd_volume = 20;
    ASSERT_EQ(WriteConfigFile(), 0);
    const std::string second = Read();
    // If both texts were equal, the check for mixed contents would prove nothing.
    ASSERT_NE(first, second);

    // A forked child inherits unwritten output buffers. Emptying them first keeps the same text
    // from being printed more than once.
    std::fflush(nullptr);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            opt_snd_volume = w == 0 ? 10 : 20;
            int failures = 0;
            for (int i = 0; i < 300; ++i)
                failures += WriteConfigFile() != 0;
            // _exit ends the child at once, without running the rest of the test or the cleanup of
            // the parent's objects. An exit status has only 8 bits: 256 failures would arrive as 0
            // and look like success, so the count stops at 250.
            _exit(failures > 250 ? 250 : failures);
        }
    }
    int mixed = 0, reads = 0;
    int running = 2;
    // -1 marks a writer that has not been collected yet; once its exit status is in, it is not
    // waited for again.
    int failures[2] = {-1, -1};
    while (running > 0) {
        // Reads happen for as long as a writer runs, so they fall into the middle of its saves. A
        // file cut short, or made up of both versions, equals neither text and is counted.
        const std::string now = Read();
        ++reads;
        if (now != first && now != second)
            ++mixed;
        for (int w = 0; w < 2; ++w) {
            int status = 0;
            // With WNOHANG the call returns 0 while the child is still running, so the loop goes
            // on reading instead of waiting.
            if (failures[w] < 0 && waitpid(writers[w], &status, WNOHANG) == writers[w]) {
                // A writer that did not exit normally counts as 255, a value its own count cannot
                // reach, so a crash fails the test too.
                failures[w] = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
                --running;
            }
        }
    }
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "config"), fs::directory_iterator()), 1)
        << "a temporary was left beside the file";
}

TEST_F(SettingsFile, DeepFolderTextsReadAndWriteWhole)
{
    // Three names of 120 characters and their slashes give more than 360. The length is split over
    // several levels because common file systems limit a single name to 255 bytes.
    const fs::path deep = root / std::string(120, 'a') / std::string(120, 'b') / std::string(120, 'c');
    fs::create_directories(deep);
    const std::string folder = deep.string() + "/";
    ASSERT_GT(folder.size(), 300u);
    Write(WithValue(WithValue(DefaultFile(P()), "opt_current_fil_dir=", folder), "opt_current_usb_dir=", folder));
    ASSERT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(opt_current_fil_dir, folder);
    EXPECT_EQ(g_currentFileFolder, folder);
    EXPECT_EQ(opt_current_usb_dir, folder);
    ASSERT_EQ(WriteConfigFile(), 0);
    EXPECT_NE(Read().find("opt_current_fil_dir=" + folder + "\n"), std::string::npos);
    EXPECT_NE(Read().find("opt_current_usb_dir=" + folder + "\n"), std::string::npos);
}

TEST_F(SettingsFile, NothingAfterEndIsRead)
{
    // The second Sound section lacks its lines, which would make the file corrupt if it stood
    // before the end marker.
    Write(DefaultFile(P()) + "[Sound]\ngarbage\n");
    EXPECT_EQ(ReadConfigFile(), 0);
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SettingsFile, ReplacingTheFileKeepsItsPermissions)
{
    Write("old");
    // Only the owner may read and write. A save that puts a new file in place of the old one has
    // to carry these permissions over, or the settings would become readable to others.
    fs::permissions(ConfigFilePath(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(WriteConfigFile(), 0);
    EXPECT_EQ(fs::status(ConfigFilePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Read(), DefaultFile(P()));
}

TEST_F(SettingsFile, WriteFailureIsReportedAndKeepsTheOldFile)
{
    Write("old");
    // Reading and entering stay allowed to everyone while writing is allowed to no one, so no file
    // can be created in the folder.
    fs::permissions(root / "config", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // No temporary can be made in the folder.
    EXPECT_EQ(RunUnprivileged([] { return WriteConfigFile(); }), 1);
    EXPECT_EQ(Read(), "old");
    // A config folder that does not exist is reported in the same way, by a result of 1.
    g_configFolder = (root / "missing").string();
    EXPECT_EQ(WriteConfigFile(), 1);
}

// A settings file the user may write in a folder the user may not: saved in place at each quit,
// where a temporary beside it could never be made.
TEST_F(SettingsFile, AWritableFileInAFolderTheUserMayNotWriteIsSaved)
{
    Write("old");
    // Started by root, the test creates the file as root, and the unprivileged writer needs
    // permission for others. Started by an ordinary user, the file already belongs to the one who
    // writes it.
    if (geteuid() == 0)   // root's file, which anyone may write
        fs::permissions(ConfigFilePath(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::permissions(root / "config", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const int result = RunUnprivileged([] { return WriteConfigFile(); });
    // Checked first, because a result of 200 says nothing about the save itself.
    ASSERT_NE(result, 200) << "could not drop privileges";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read(), DefaultFile(P()));
    EXPECT_EQ(FolderNames(root / "config"), std::set<std::string>{"pelloran.ini"});
}

TEST_F(SettingsFile, AWriteThatFailsPartWayKeepsTheOldFile)
{
    const std::string stored = WithValue(DefaultFile(P()), "opt_snd_volume=", "70");
    Write(stored);
    opt_snd_volume = 20;
    // The write breaks off before the first byte, after 100 bytes, and one byte before the end.
    // The text being written has the same length as the stored one, since 20 and 70 both have two
    // digits, so stored.size() - 1 really is the last byte missing.
    for (size_t failAfter : {size_t{0}, size_t{100}, stored.size() - 1}) {
        SCOPED_TRACE(failAfter);
        WriteFault fault(failAfter);
        EXPECT_EQ(WriteConfigFile(), 1);
        EXPECT_EQ(Read(), stored);
        EXPECT_EQ(FolderNames(root / "config"), std::set<std::string>{"pelloran.ini"}) << "a temporary was left";
    }
}

// A writer killed in the middle of its write leaves its temporary; the next start removes it,
// but never the temporary of an instance that is still writing.
TEST_F(SettingsFile, StartUpRemovesTheTemporariesOfKilledWritersOnly)
{
    // The volumes tell the sources apart: 70 is the stored file, 30 the text of the writer still
    // at work.
    const std::string stored = WithValue(DefaultFile(P()), "opt_snd_volume=", "70");
    Write(stored);
    // All at work at once, so that none of them takes another's temporary for stale.
    WriterProcess running(ConfigFilePath(), WithValue(DefaultFile(P()), "opt_snd_volume=", "30"));
    WriterProcess killed[] = {{ConfigFilePath(), "[Emulation]\n"}, {ConfigFilePath(), "[Emulation]\n"},
                              {ConfigFilePath(), "[Emulation]\n"}};
    // An empty path would mean that the writer has no temporary, and the checks below would then
    // pass without having tested anything.
    ASSERT_FALSE(running.TemporaryPath().empty());
    for (WriterProcess& writer : killed) {
        ASSERT_FALSE(writer.TemporaryPath().empty());
        writer.Kill();
    }
    const std::set<std::string> before = FolderNames(root / "config");
    // Five names: the settings file, the running writer's temporary and the three left by the
    // killed writers.
    ASSERT_EQ(before.size(), 5u) << "the killed writers left no temporaries";

    // The read itself does the clearing, and it still takes its values from the settings file, not
    // from a temporary.
    EXPECT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(opt_snd_volume, 70);
    EXPECT_EQ(FolderNames(root / "config"), (std::set<std::string>{"pelloran.ini", running.TemporaryName()}))
        << "the three stale temporaries are removed, the running writer's kept";

    // Finishing puts the writer's text in place of the settings file, which shows that its
    // temporary was still usable after the clearing.
    EXPECT_TRUE(running.Finish()) << "the running writer could not finish";
    EXPECT_EQ(FolderNames(root / "config"), std::set<std::string>{"pelloran.ini"});
    EXPECT_NE(Read().find("opt_snd_volume=30\n"), std::string::npos);
}

// Files of the user's own beside the settings file, named like it with a dot and six letters or
// digits after it, are no temporaries: neither the start nor the quit removes them, also where
// the settings file is a link into another folder (a dotfiles layout), beside the link or
// beside the file it names. What a killed writer left there is still removed, a running
// writer's kept.
class SettingsBesideUserFiles : public SettingsFile, public ::testing::WithParamInterface<bool> {};

TEST_P(SettingsBesideUserFiles, SurviveStartAndQuit)
{
    const bool linked = GetParam();
    const fs::path config = root / "config", dotfiles = root / "dotfiles";
    // From here on settings names the real file: the one in the config folder, or the one the link
    // leads to.
    fs::path settings = config / "pelloran.ini";
    if (linked) {
        fs::create_directories(dotfiles);
        settings = dotfiles / "emu.ini";
        // A relative link is resolved from the folder it stands in, so ".." leads from config up
        // to root.
        fs::create_symlink("../dotfiles/emu.ini", config / "pelloran.ini");
    }
    PutFileText(settings, WithValue(DefaultFile(P()), "opt_snd_volume=", "70"));
    std::map<fs::path, std::string> userFiles;
    // In the linked layout both folders get files named after the link and after its target, 2 * 2
    // * 7 = 28 in all, because a clearing could go by either name in either folder. The plain
    // layout has 14.
    for (const fs::path& folder : linked ? std::vector<fs::path>{config, dotfiles} : std::vector<fs::path>{config})
        for (const char* base : {"pelloran.ini", "emu.ini"})
            for (const char* tail : {"backup", "BACKUP", "orig01", "saved1", "202701", "Ab12Cd", "tmp000"}) {
                // Every ending has six characters, for example "pelloran.ini.backup", so neither
                // the name's length nor its letters and digits may be taken as the sign of a
                // temporary.
                const fs::path file = folder / (std::string(base) + "." + tail);
                userFiles[file] = "the user's " + file.filename().string();
                PutFileText(file, userFiles[file]);
            }
    WriterProcess running(ConfigFilePath(), "running");
    WriterProcess killed(ConfigFilePath(), "killed");
    ASSERT_FALSE(running.TemporaryPath().empty());
    ASSERT_FALSE(killed.TemporaryPath().empty());
    killed.Kill();
    // The path is kept to check later that exactly this file is gone.
    const fs::path stale = killed.TemporaryPath();
    // equivalent compares the folders themselves and not the spelling of their paths, which may
    // differ when one leads through the link.
    ASSERT_TRUE(fs::equivalent(stale.parent_path(), settings.parent_path())) << "a temporary goes beside the file the link names";

    EXPECT_EQ(ReadConfigFile(), 0);
    EXPECT_EQ(opt_snd_volume, 70);
    EXPECT_FALSE(fs::exists(stale)) << "the killed writer's temporary stayed";
    EXPECT_TRUE(fs::exists(running.TemporaryPath())) << "the running writer's temporary was removed";
    // The quit's save sweeps as well.
    WriterProcess killedLater(ConfigFilePath(), "killed later");
    // This writer started after the read, so the clearing at start-up cannot have removed its
    // temporary; only the save below can.
    ASSERT_FALSE(killedLater.TemporaryPath().empty());
    killedLater.Kill();
    opt_snd_volume = 20;
    EXPECT_EQ(WriteConfigFile(), 0);
    // Read through the real file's path: in the linked layout the new text has to arrive at the
    // link's target.
    EXPECT_NE(FileText(settings).find("opt_snd_volume=20\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(killedLater.TemporaryPath())) << "the quit left a killed writer's temporary";
    EXPECT_TRUE(fs::exists(running.TemporaryPath())) << "the running writer's temporary was removed";
    // Holds for both layouts: the link must still be a link, and the plain file must not have
    // become one.
    EXPECT_EQ(linked, fs::is_symlink(fs::symlink_status(config / "pelloran.ini"))) << "the link was replaced";
    // The contents are compared as well as the names, since a user's file could also have been
    // overwritten.
    for (const auto& [file, text] : userFiles)
        EXPECT_TRUE(FileText(file) == text) << file << " was removed or changed";
    // Comes last because finishing replaces the settings, and the checks above need the text that
    // the save wrote.
    EXPECT_TRUE(running.Finish());
}

// The parameter is the linked flag: false keeps the settings file in the config folder, true makes
// it a link into dotfiles.
INSTANTIATE_TEST_SUITE_P(Layouts, SettingsBesideUserFiles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LinkedSettings" : "PlainSettings"; });

TEST_F(SettingsFile, RestartReleasesEveryKey)
{
    // A zero byte stands for a column with all its keys held down, 0xFF for one with none. Without
    // the release, a key held during the restart would go on being pressed afterwards.
    g_keyboardMatrix[3] = 0x00;
    RestartEmulatedMachine();
    for (uint8_t column : g_keyboardMatrix)
        EXPECT_EQ(column, 0xFF);
}

}  // namespace
