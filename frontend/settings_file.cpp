#include "frontend/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/host.h"
#include "base/host_files.h"
#include "base/message_table.h"
#include "base/options.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/restart.h"
#include "machine/scheduler.h"
#include "machine/usb.h"
#include "machine/video.h"

bool g_configFileUnreadable = false;

namespace {

using Sec = OptionSection;

struct ConfigSection {
    Sec id;
    const char* name;
};

const ConfigSection g_configSections[] = {
    {Sec::Emulation, "Emulation"},   {Sec::Hardware, "Hardware"},   {Sec::Display, "Display"},
    {Sec::Sound, "Sound"},           {Sec::Debugger, "Debugger"},   {Sec::Peripherals, "Peripherals"},
    {Sec::Files, "Files"},           {Sec::Folders, "Folders"},     {Sec::WindowPlacements, "Window Placements"},
    {Sec::End, "End"},               {Sec::NotStored, nullptr},
};

const char* SectionName(Sec id)
{
    for (const ConfigSection* s = g_configSections; s->name; ++s)
        if (s->id == id)
            return s->name;
    return "";
}

const char kUnreadableText[] = "Configuration file cannot be read\n Using default settings; the file is left unchanged.";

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

/// The next integer line, or NaN (refused by every range) when it does not fit 32 bits.
double NextNumber(ConfigReader& r)
{
    std::string line;
    r.ReadLine(line);
    bool ok;
    const long long v = ParseDecimal(AfterEquals(line), ok);
    return ok ? static_cast<double>(v) : std::nan("");
}

void SkipLine(ConfigReader& r)
{
    std::string line;
    r.ReadLine(line);
}

/// What the reader collects before it applies anything; it starts with the factory values, so a
/// section the file lacks applies those rather than zeros.
struct ReadBuffers {
    OptionValues options = FactoryOptionValues();
    double placements[kWindowPlacementCount];
    ReadBuffers()
    {
        for (double& p : placements)
            p = std::nan("");   // the value in force stays (or its factory value)
    }
};

/// The value lines of one option section, by position; then its separator line.
void ReadOptionSection(ConfigReader& r, Sec section, ReadBuffers& b)
{
    for (int i = 0; i < g_optionTableSize; ++i) {
        const OptionDef& d = g_optionTable[i];
        if (d.section != section)
            continue;
        if (d.type == OptionType::Text || d.type == OptionType::Folder) {
            std::string text = ReadConfigStringLine(r);
            if (!(d.flags & kOptionNotRead))
                b.options.SetText(d.id, std::move(text));
        } else {
            const double v = NextNumber(r);
            if (!(d.flags & (kOptionNotRead | kOptionFixed)))
                b.options.SetNumber(d.id, v);
        }
    }
    SkipLine(r);
}

void ReadWindowPlacements(ConfigReader& r, ReadBuffers& b)
{
    for (double& p : b.placements)
        p = NextNumber(r);
    SkipLine(r);
}

void ApplyReadValues(ReadBuffers& b)
{
    // Options the file does not hold keep what they are. The ROM folder the user chose is kept
    // while it exists (an installed program's own folder may not be theirs to write); otherwise
    // the run starts with the program's own.
    const OptionValues live = LiveOptionValues();
    for (int i = 0; i < g_optionTableSize; ++i)
        if (g_optionTable[i].section == Sec::NotStored)
            b.options.SetNumber(g_optionTable[i].id, live.Number(g_optionTable[i].id));
    std::error_code ec;
    const std::string& romFolder = b.options.Text(OptionId::opt_current_rom_dir);
    if (romFolder.empty() || !std::filesystem::is_directory(romFolder, ec))
        b.options.SetText(OptionId::opt_current_rom_dir, g_defaultRomFolder);
    ApplyOptionValues(b.options);

    g_savedModelType = opt_model_type;
    g_ramTop = g_savedRamTop = RamTopForModelType(opt_model_type);

    for (int i = 0; i < kWindowPlacementCount; ++i) {
        const WindowPlacementEntry& e = WindowPlacement[i];
        const double v = b.placements[i];
        if (v >= e.min && v <= e.max)   // false for NaN
            SetWindowPlacementValue(i, static_cast<int32_t>(v));
        else if (e.hasDefault)
            SetWindowPlacementValue(i, e.defaultValue);
    }
}

/// 0: read to "[End]"; 1: corrupt.
int ReadSections(ConfigReader& r, ReadBuffers& b)
{
    std::string line;
    for (;;) {
        if (!r.ReadLine(line) || line.empty() || line[0] != '[')
            return 1;
        const std::string name = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
        const ConfigSection* section = nullptr;
        for (const ConfigSection* s = g_configSections; s->name; ++s)
            if (name == s->name)
                section = s;
        if (!section)
            return 1;
        switch (section->id) {
        case Sec::WindowPlacements: ReadWindowPlacements(r, b); break;
        case Sec::End: return 0;
        default: ReadOptionSection(r, section->id, b); break;
        }
    }
}

enum class FileRead { Ok, Missing, Unreadable };

/// The file's text, at most kConfigFileReadCap bytes of it. A FIFO, a device or a folder in its
/// place is never opened for a blocking read: it counts as unreadable.
FileRead ReadConfigText(const std::string& path, std::string& text)
{
    HostFileError why = HostFileError::None;
    const int fd = OpenRegularFileForReading(path, &why);
    if (fd < 0) {
        // Only a name with nothing behind it is missing; a link whose target is gone is the user's
        // and is kept like any other file that cannot be read.
        struct stat st {};
        return (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) ? FileRead::Missing : FileRead::Unreadable;
    }
    text.resize(kConfigFileReadCap);
    size_t got = 0;
    const bool ok = ReadFully(fd, text.data(), text.size(), &got);
    ::close(fd);
    text.resize(got);
    return ok ? FileRead::Ok : FileRead::Unreadable;
}

void ShowUnreadableBox()
{
    HostInterface& host = Host();
    host.PauseSound();
    host.ShowMessage(g_errorTitles[0], kUnreadableText);
    host.ResumeSound();
}

void WriteWindowPlacements(std::string& out)
{
    for (int i = 0; i < kWindowPlacementCount; ++i)
        WriteConfigIntLine(out, WindowPlacement[i].key, GetWindowPlacementValue(i));
}

/// The whole file from the working copies. A value its check refuses is written (and kept in
/// the working copy) as its factory value, which is what the reader would take anyway: so a
/// full-screen view scale is written as 1.
std::string ComposeConfigFile(OptionValues& w)
{
    std::string out;
    Sec section = Sec::NotStored;
    for (int i = 0; i < g_optionTableSize; ++i) {
        const OptionDef& d = g_optionTable[i];
        if (d.section == Sec::NotStored)
            continue;
        if (d.section != section) {
            if (section != Sec::NotStored)
                out += " \n";
            section = d.section;
            out += '[';
            out += SectionName(section);
            out += "]\n";
        }
        if (d.type == OptionType::Text || d.type == OptionType::Folder) {
            if (!OptionAcceptsText(d.id, w.Text(d.id)))
                w.SetText(d.id, OptionFactoryText(d.id));
            WriteConfigStringLine(out, d.key, w.Text(d.id));
        } else {
            if (!OptionAccepts(d.id, w.Number(d.id)))
                w.SetNumber(d.id, OptionFactoryNumber(d.id));
            // The speed keeps its integer part (toward zero).
            WriteConfigIntLine(out, d.key, static_cast<int>(static_cast<long long>(w.Number(d.id))));
        }
    }
    out += " \n[";
    out += SectionName(Sec::WindowPlacements);
    out += "]\n";
    WriteWindowPlacements(out);
    out += " \n[End]\n-----Nothing Below This Line-----\n";
    return out;
}

}  // namespace

bool ConfigReader::ReadLine(std::string& line)
{
    line.clear();
    if (pos >= text.size())
        return false;
    const size_t end = text.find('\n', pos);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    line.assign(text.substr(pos, stop - pos));
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string ConfigFilePath() { return g_configFolder + "/pelloran.ini"; }

int ReadConfigIntLine(ConfigReader& r)
{
    std::string line;
    r.ReadLine(line);
    bool ok;
    return static_cast<int>(ParseDecimal(AfterEquals(line), ok));
}

std::string ReadConfigStringLine(ConfigReader& r)
{
    std::string line;
    r.ReadLine(line);
    return AfterEquals(line);
}

void WriteConfigIntLine(std::string& out, const char* key, int value)
{
    out += key;
    out += std::to_string(value);
    out += '\n';
}

void WriteConfigStringLine(std::string& out, const char* key, const std::string& text)
{
    out += key;
    out += text;
    out += '\n';
}

int ReadConfigFile()
{
    g_configFileUnreadable = false;
    // What writers killed in the middle of a write left behind; a running instance's stays.
    RemoveStaleTemporaries(ConfigFilePath());
    std::string text;
    switch (ReadConfigText(ConfigFilePath(), text)) {
    case FileRead::Missing:
        ShowErrorBox(0, 0x05);
        SetDefaultConfig();
        return 1;
    case FileRead::Unreadable:
        g_configFileUnreadable = true;
        ShowUnreadableBox();
        SetDefaultConfig();
        return 1;
    case FileRead::Ok:
        break;
    }
    ConfigReader reader{text};
    ReadBuffers b;
    if (ReadSections(reader, b)) {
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

int WriteConfigFile(std::string* reason)
{
    if (g_configFileUnreadable)
        return 0;
    CopyOptionsToDialog();
    const std::string text = ComposeConfigFile(g_workingOptions);
    // Through a temporary beside the file, renamed into place: a failed or killed write never
    // leaves half a file.
    return WriteRegularFile(ConfigFilePath(), text.data(), text.size(), reason) == HostFileError::None ? 0 : 1;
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
