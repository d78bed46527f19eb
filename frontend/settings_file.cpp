#include "frontend/settings_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "frontend/keyboard.h"
#include "frontend/message_table.h"
#include "frontend/options.h"
#include "machine/host.h"
#include "machine/scheduler.h"
#include "machine/usb.h"
#include "machine/video.h"
#include "machine/memory.h"

namespace {

enum SectionId : uint32_t {
    kEmulation = 0, kHardware, kDisplay, kSound, kDebugger, kPeripherals, kFiles, kFolders,
    kWindowPlacements, kEnd, kTableEnd = 255
};

struct ConfigSection {
    uint32_t id;
    const char* name;
};

const ConfigSection g_configSections[] = {
    {kEmulation, "Emulation"}, {kHardware, "Hardware"},       {kDisplay, "Display"},
    {kSound, "Sound"},         {kDebugger, "Debugger"},       {kPeripherals, "Peripherals"},
    {kFiles, "Files"},         {kFolders, "Folders"},         {kWindowPlacements, "Window Placements"},
    {kEnd, "End"},             {kTableEnd, nullptr},
};

/// Reads one line without its line end ("\n" or the "\r\n" of files from other systems).
/// Returns false at the end of the file with nothing read.
bool ReadLine(std::FILE* f, std::string& line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

std::string AfterEquals(const std::string& line)
{
    const size_t eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(eq + 1);
}

/// Decimal with leading blanks skipped; not a number gives 0. Values beyond 32 bits are
/// reported through `ok` so that range checks can refuse them.
long long ParseDecimal(const std::string& text, bool& ok)
{
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    ok = errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
    return end == s ? 0 : v;
}

/// Everything the reader collects before it applies anything. Starts with the factory values,
/// so a section the file lacks applies those rather than zeros.
struct ReadBuffers {
    long long speed = 100, exitMsg = 1, autoLoad = 0, pcKeyb = 0, focusOn = 0, timingType = 1;
    long long model = 0, modelSecond = 1, modelType = 0;
    std::string romName = "aquariusS2.rom";
    long long drawMode = 0, drawSize = 1, shader = 0;
    long long sndSound = 1, sndVolume = 40, effect = 0, ayOn = 1, freq = 44100, bits = 16, output = 1;
    long long disRom = 0, disSv = 0, wavSound = 0;
    long long mx = 0, rtc = 0, usbBasic = 0;
    std::string filFolder, spoolFolder, usbFolder;   // empty: the factory folder
};

long long InRange(long long v, long long lo, long long hi, long long def)
{
    return (v >= lo && v <= hi) ? v : def;
}

long long OneOf(long long v, std::initializer_list<long long> allowed, long long def)
{
    for (long long a : allowed)
        if (v == a)
            return v;
    return def;
}

/// A folder from the file is used when it names an existing folder; the text always ends
/// in '/', because file names are appended to it.
std::string CheckedFolder(const std::string& text, const std::string& fallback)
{
    if (text.empty())
        return fallback;
    std::error_code ec;
    if (!std::filesystem::is_directory(text, ec))
        return fallback;
    return text.back() == '/' ? text : text + '/';
}

/// The reader's integer line: its value, or `def` when it is out of [lo, hi].
struct IntReader {
    std::FILE* f;
    long long Next()
    {
        std::string line;
        ReadLine(f, line);
        bool ok;
        const long long v = ParseDecimal(AfterEquals(line), ok);
        return ok ? v : INT64_MIN;
    }
};

void SkipLine(std::FILE* f)
{
    std::string line;
    ReadLine(f, line);
}

void ReadHardwareSection(std::FILE* f, ReadBuffers& b)
{
    IntReader r{f};
    b.model = r.Next();
    b.modelSecond = r.Next();
    b.modelType = r.Next();
    std::string rom = ReadConfigStringLine(f);
    if (!rom.empty())
        b.romName = rom;
    SkipLine(f);
}

void ReadFoldersSection(std::FILE* f, ReadBuffers& b)
{
    (void)ReadConfigStringLine(f);   // the ROM folder: every run starts with the program's own
    b.filFolder = ReadConfigStringLine(f);
    b.spoolFolder = ReadConfigStringLine(f);
    b.usbFolder = ReadConfigStringLine(f);
    SkipLine(f);
}

void ReadWindowPlacements(std::FILE* f)
{
    IntReader r{f};
    for (int i = 0; i < kWindowPlacementCount; ++i) {
        const long long v = r.Next();
        const WindowPlacementEntry& e = WindowPlacement[i];
        // Positions may lie anywhere a desktop reaches; sizes must be usable.
        const bool isSize = e.isUnsigned || i < 2 || i >= 39;
        const bool good = isSize ? (v >= 1 && v <= 16384) : (v >= -65536 && v <= 65536);
        if (good)
            SetWindowPlacementValue(i, static_cast<int32_t>(v));
        else if (e.hasDefault)
            SetWindowPlacementValue(i, e.defaultValue);
    }
    SkipLine(f);
}

void ApplyReadValues(const ReadBuffers& b)
{
    opt_exit_msg = static_cast<uint8_t>(InRange(b.exitMsg, 0, 1, 1));
    opt_pc_keyb = static_cast<uint32_t>(InRange(b.pcKeyb, 0, 1, 0));
    opt_focus_on = static_cast<uint32_t>(InRange(b.focusOn, 0, 1, 0));
    opt_timing_type = static_cast<uint8_t>(InRange(b.timingType, 1, 2, 1));
    opt_auto_load = static_cast<uint32_t>(InRange(b.autoLoad, 0, 1, 0));
    opt_wav_sound = static_cast<uint32_t>(InRange(b.wavSound, 0, 1, 0));
    opt_model = static_cast<uint8_t>(InRange(b.model, 0, 1, 0));
    g_optModelSecond = static_cast<uint8_t>(InRange(b.modelSecond, 0, 255, 1));
    opt_emulation_speed = static_cast<float>(InRange(b.speed, 10, 1000, 100));
    opt_model_type = static_cast<uint8_t>(InRange(b.modelType, 0, 5, 0));
    g_savedModelType = opt_model_type;
    g_ramTop = g_savedRamTop = RamTopForModelType(opt_model_type);
    opt_DrawMode = static_cast<uint8_t>(InRange(b.drawMode, 0, 2, 0));
    opt_DrawSize = static_cast<uint8_t>(InRange(b.drawSize, 1, 4, 1));   // a stored 5 starts windowed
    opt_shader = static_cast<uint8_t>(InRange(b.shader, 0, 5, 0));
    opt_snd_sound = static_cast<uint32_t>(InRange(b.sndSound, 0, 1, 1));
    opt_snd_volume = static_cast<uint8_t>(InRange(b.sndVolume, 0, 100, 40));
    opt_snd_aysound = static_cast<uint32_t>(InRange(b.ayOn, 0, 1, 1));
    opt_snd_freq = static_cast<uint32_t>(OneOf(b.freq, {11025, 22050, 44100}, 44100));
    opt_effect = static_cast<uint8_t>(InRange(b.effect, 0, 2, 0));
    opt_snd_soundbits = static_cast<uint8_t>(OneOf(b.bits, {8, 16}, 16));
    opt_snd_output = static_cast<uint8_t>(InRange(b.output, 0, 2, 1));
    opt_dis_rom = static_cast<uint32_t>(InRange(b.disRom, 0, 1, 0));
    opt_dis_sv = static_cast<uint32_t>(InRange(b.disSv, 0, 1, 0));
    opt_aquariusMX = static_cast<uint32_t>(InRange(b.mx, 0, 1, 0));
    opt_RTC_on = static_cast<uint32_t>(InRange(b.rtc, 0, 1, 0));
    opt_usbbasic = static_cast<uint8_t>(InRange(b.usbBasic, 0, 2, 0));
    aquarius_rom = b.romName;

    opt_current_rom_dir = g_defaultRomFolder;
    g_currentFileFolder = opt_current_fil_dir = CheckedFolder(b.filFolder, g_programFolder + "/files/");
    g_spoolFolder = opt_current_spool_dir = CheckedFolder(b.spoolFolder, g_programFolder + "/text/");
    g_usbFolder = opt_current_usb_dir = CheckedFolder(b.usbFolder, g_programFolder + "/usb/");
}

/// 0: read to "[End]"; 1: corrupt.
int ReadSections(std::FILE* f, ReadBuffers& b)
{
    std::string line;
    for (;;) {
        if (!ReadLine(f, line) || line.empty() || line[0] != '[')
            return 1;
        const std::string name = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
        const ConfigSection* section = nullptr;
        for (const ConfigSection* s = g_configSections; s->id != kTableEnd; ++s)
            if (name == s->name)
                section = s;
        if (!section)
            return 1;
        IntReader r{f};
        switch (section->id) {
        case kEmulation:
            b.speed = r.Next();
            b.exitMsg = r.Next();
            b.autoLoad = r.Next();
            b.pcKeyb = r.Next();
            b.focusOn = r.Next();
            b.timingType = r.Next();
            SkipLine(f);
            break;
        case kHardware:
            ReadHardwareSection(f, b);
            break;
        case kDisplay:
            b.drawMode = r.Next();
            b.drawSize = r.Next();
            b.shader = r.Next();
            SkipLine(f);
            break;
        case kSound:
            b.sndSound = r.Next();
            b.sndVolume = r.Next();
            b.effect = r.Next();
            b.ayOn = r.Next();
            b.freq = r.Next();
            b.bits = r.Next();
            (void)r.Next();   // the number of buffers is always 4
            b.output = r.Next();
            SkipLine(f);
            break;
        case kDebugger:
            b.disRom = r.Next();
            b.disSv = r.Next();
            SkipLine(f);
            break;
        case kPeripherals:
            b.mx = r.Next();
            b.rtc = r.Next();
            b.usbBasic = r.Next();
            SkipLine(f);
            break;
        case kFiles:
            b.autoLoad = r.Next();
            b.wavSound = r.Next();
            SkipLine(f);
            break;
        case kFolders:
            ReadFoldersSection(f, b);
            break;
        case kWindowPlacements:
            ReadWindowPlacements(f);
            break;
        case kEnd:
            return 0;
        }
    }
}

}  // namespace

std::string ConfigFilePath() { return g_configFolder + "/pelloran.ini"; }

int ReadConfigIntLine(std::FILE* f)
{
    std::string line;
    ReadLine(f, line);
    bool ok;
    return static_cast<int>(ParseDecimal(AfterEquals(line), ok));
}

std::string ReadConfigStringLine(std::FILE* f)
{
    std::string line;
    ReadLine(f, line);
    return AfterEquals(line);
}

void WriteConfigIntLine(std::FILE* f, const char* key, int value) { std::fprintf(f, "%s%d\n", key, value); }

void WriteConfigStringLine(std::FILE* f, const char* key, const std::string& text)
{
    std::fprintf(f, "%s%s\n", key, text.c_str());
}

int ReadConfigFile()
{
    std::FILE* f = std::fopen(ConfigFilePath().c_str(), "rb");
    if (!f) {
        ShowErrorBox(0, 0x05);
        SetDefaultConfig();
        return 1;
    }
    ReadBuffers b;
    const int corrupt = ReadSections(f, b);
    std::fclose(f);
    if (corrupt) {
        ShowErrorBox(0, 0x06);
        SetDefaultConfig();
        return 1;
    }
    ApplyReadValues(b);
    RestartEmulatedMachine();
    if (opt_aquariusMX)
        EnableMicroExpander();
    return 0;
}

static void WriteWindowPlacements(std::FILE* f)
{
    for (int i = 0; i < kWindowPlacementCount; ++i)
        WriteConfigIntLine(f, WindowPlacement[i].key, GetWindowPlacementValue(i));
}

int WriteConfigFile()
{
    CopyOptionsToDialog();
    OptionsWorkingCopy& w = g_workingOptions;
    if (w.opt_DrawSize == 0 || w.opt_DrawSize == 5)
        w.opt_DrawSize = 1;

    const std::string path = ConfigFilePath();
    const std::string temp = path + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return 1;
    auto num = [f](const char* key, long long v) { WriteConfigIntLine(f, key, static_cast<int>(v)); };
    std::fputs("[Emulation]\n", f);
    num("opt_emulation_speed=", static_cast<long long>(w.opt_emulation_speed));
    num("opt_exit_msg=", w.opt_exit_msg);
    num("opt_auto_load=", w.opt_auto_load);
    num("opt_pc_keyb=", w.opt_pc_keyb);
    num("opt_focus_on=", w.opt_focus_on);
    num("opt_timing_type=", w.opt_timing_type);
    std::fputs(" \n[Hardware]\n", f);
    num("opt_model=", w.opt_model);
    num("opt_model=", w.g_optModelSecond);
    num("opt_model_type=", w.opt_model_type);
    WriteConfigStringLine(f, "aquarius_rom=", w.aquarius_rom);
    std::fputs(" \n[Display]\n", f);
    num("opt_DrawMode=", w.opt_DrawMode);
    num("opt_DrawSize=", w.opt_DrawSize);
    num("opt_shader=", opt_shader);
    std::fputs(" \n[Sound]\n", f);
    num("opt_snd_sound=", w.opt_snd_sound);
    num("opt_snd_volume=", w.opt_snd_volume);
    num("opt_effect=", w.opt_effect);
    num("opt_snd_aysound=", w.opt_snd_aysound);
    num("opt_snd_freq=", w.opt_snd_freq);
    num("opt_snd_soundbits=", w.opt_snd_soundbits);
    num("opt_snd_num_buffers=", 4);
    num("opt_snd_output=", w.opt_snd_output);
    std::fputs(" \n[Debugger]\n", f);
    num("opt_dis_rom=", w.opt_dis_rom);
    num("opt_dis_sv=", w.opt_dis_sv);
    std::fputs(" \n[Files]\n", f);
    num("opt_auto_load=", w.opt_auto_load);
    num("opt_wav_sound=", w.opt_wav_sound);
    std::fputs(" \n[Peripherals]\n", f);
    num("opt_aquariusMX=", w.opt_aquariusMX);
    num("opt_RTC_on=", w.opt_RTC_on);
    num("opt_usbbasic=", w.opt_usbbasic);
    std::fputs(" \n[Folders]\n", f);
    WriteConfigStringLine(f, "opt_current_rom_dir=", w.opt_current_rom_dir);
    WriteConfigStringLine(f, "opt_current_fil_dir=", w.opt_current_fil_dir);
    WriteConfigStringLine(f, "opt_current_spool_dir=", w.opt_current_spool_dir);
    WriteConfigStringLine(f, "opt_current_usb_dir=", w.opt_current_usb_dir);
    std::fputs(" \n[Window Placements]\n", f);
    WriteWindowPlacements(f);
    std::fputs(" \n[End]\n-----Nothing Below This Line-----\n", f);

    const bool written = std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

void RestartEmulatedMachine()
{
    if (!opt_aquariusMX)
        DisableMicroExpander();   // closes the drive's open file and enumeration
    LoadRoms();
    ResetMachine();
    ReleaseAllKeys();
    SetFrameTiming();
    BuildRasterTable();
    Host().InitDisplay();
}

void SetDefaultConfig()
{
    ResetOptionsToDefaults();
    if (!opt_aquariusMX)
        DisableMicroExpander();
    g_ramTop = RamTopForModelType(opt_model_type);
    LoadRoms();
    SetFrameTiming();
    BuildRasterTable();
    ResetMachine();
    Host().InitDisplay();
}
