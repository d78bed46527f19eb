/*
 * Keeps the program's options and window positions in plain globals and describes them in two
 * constant tables, from which their starting values, limits and defaults are taken. Values travel
 * as an OptionValues set: one is built from the factory values or from the live globals, and
 * ApplyOptionValues checks each entry before it reaches a global. Rows hold untyped pointers to
 * the globals, so a row's type must match the variable it points to. The folder strings are built
 * at start-up from g_programFolder and depend on the order of their definitions. Window placements
 * are read and written by their index in the second table.
 */
#include "base/options.h"

#include <cmath>
#include <filesystem>

// ---- The option table ------------------------------------------------------------------------

namespace {

using Id = OptionId;
using Sec = OptionSection;

// The zero ends the list for the loop in OptionAccepts, so zero itself can never be one of the
// choices.
constexpr int32_t kSampleRates[] = {11025, 22050, 44100, 0};
constexpr int32_t kSampleBits[] = {8, 16, 0};

// The common maker of numeric rows: it leaves the mirror, the list of choices and the factory text
// null, which the checks below read as "none".
constexpr OptionDef Number(Id id, Sec section, uint8_t line, const char* key, OptionType type, void* live,
                           int32_t min, int32_t max, int32_t factory, uint8_t flags = kOptionNone)
{
    return {id, section, line, key, type, live, nullptr, min, max, nullptr, factory, nullptr, flags};
}
// The overloads pick the OptionType from the pointer's own type. After this the pointer is
// untyped, and GetLiveNumber and SetLiveNumber cast it back by that type alone, so a mismatch
// would read or write the wrong number of bytes.
constexpr OptionDef Num(Id id, Sec s, uint8_t line, const char* key, uint8_t* live, int32_t min, int32_t max,
                        int32_t factory, uint8_t flags = kOptionNone)
{
    return Number(id, s, line, key, OptionType::U8, live, min, max, factory, flags);
}
constexpr OptionDef Num(Id id, Sec s, uint8_t line, const char* key, uint32_t* live, int32_t min, int32_t max,
                        int32_t factory, uint8_t flags = kOptionNone)
{
    return Number(id, s, line, key, OptionType::U32, live, min, max, factory, flags);
}
// Limits and factory value are whole numbers for a float option too; only the live value can hold
// a fraction.
constexpr OptionDef Num(Id id, Sec s, uint8_t line, const char* key, float* live, int32_t min, int32_t max,
                        int32_t factory)
{
    return Number(id, s, line, key, OptionType::Float, live, min, max, factory);
}
// For values that are not a continuous range. The limits are left wide open because OptionAccepts
// looks at the list first and never reaches them when there is one.
template <typename T>
constexpr OptionDef OneOf(Id id, Sec s, uint8_t line, const char* key, T* live, const int32_t* choices,
                          int32_t factory)
{
    OptionDef d = Num(id, s, line, key, live, INT32_MIN, INT32_MAX, factory);
    d.choices = choices;
    return d;
}
// A row with a key but no variable behind it: minimum, maximum and factory value are the same, so
// no other number is accepted. With a null live pointer it is passed over whenever globals are
// read or written.
constexpr OptionDef Fixed(Id id, Sec s, uint8_t line, const char* key, int32_t value)
{
    return Number(id, s, line, key, OptionType::U32, nullptr, value, value, value, kOptionFixed);
}
// Text rows carry zero limits, which are not consulted: OptionAccepts refuses a text option before
// it gets to them.
constexpr OptionDef Text(Id id, Sec s, uint8_t line, const char* key, std::string* live, const char* factory)
{
    return {id, s, line, key, OptionType::Text, live, nullptr, 0, 0, nullptr, 0, factory, kOptionNone};
}
// The name is only the end of the factory path; OptionFactoryText puts g_programFolder before it,
// which is why it begins with a slash. The mirror is a second global that ApplyOne sets to the
// same path, or null.
constexpr OptionDef Folder(Id id, uint8_t line, const char* key, std::string* live, std::string* mirror,
                           const char* name, uint8_t flags = kOptionNone)
{
    return {id, Sec::Folders, line, key, OptionType::Folder, live, mirror, 0, 0, nullptr, 0, name, flags};
}
// For options with no key and no line of their own. They still have limits and a factory value of
// 0, so they are checked, applied and reset like the others, unless a flag exempts them.
constexpr OptionDef NotStored(Id id, uint32_t* live, int32_t max, uint8_t flags = kOptionNone)
{
    return Number(id, Sec::NotStored, 0, nullptr, OptionType::U32, live, 0, max, 0, flags);
}

}  // namespace

// Sections in the order the writer writes them, lines in file order.
extern constexpr OptionDef g_optionTable[] = {
    Num(Id::opt_emulation_speed, Sec::Emulation, 0, "opt_emulation_speed=", &opt_emulation_speed, 10, 1000, 100),
    Num(Id::opt_exit_msg, Sec::Emulation, 1, "opt_exit_msg=", &opt_exit_msg, 0, 1, 1),
    Num(Id::opt_auto_load, Sec::Emulation, 2, "opt_auto_load=", &opt_auto_load, 0, 1, 0),
    Num(Id::opt_pc_keyb, Sec::Emulation, 3, "opt_pc_keyb=", &opt_pc_keyb, 0, 1, 0),
    Num(Id::opt_focus_on, Sec::Emulation, 4, "opt_focus_on=", &opt_focus_on, 0, 1, 0),
    Num(Id::opt_timing_type, Sec::Emulation, 5, "opt_timing_type=", &opt_timing_type, 1, 2, 1),

    Num(Id::opt_model, Sec::Hardware, 0, "opt_model=", &opt_model, 0, 1, 0),
    Num(Id::g_optModelSecond, Sec::Hardware, 1, "opt_model=", &g_optModelSecond, 0, 255, 1),
    Num(Id::opt_model_type, Sec::Hardware, 2, "opt_model_type=", &opt_model_type, 0, 5, 0),
    Text(Id::aquarius_rom, Sec::Hardware, 3, "aquarius_rom=", &aquarius_rom, "aquariusS2.rom"),

    Num(Id::opt_DrawMode, Sec::Display, 0, "opt_DrawMode=", &opt_DrawMode, 0, 2, 0),
    Num(Id::opt_DrawSize, Sec::Display, 1, "opt_DrawSize=", &opt_DrawSize, 1, 4, 1),   // 5, full screen, never
    Num(Id::opt_shader, Sec::Display, 2, "opt_shader=", &opt_shader, 0, 5, 0),

    Num(Id::opt_snd_sound, Sec::Sound, 0, "opt_snd_sound=", &opt_snd_sound, 0, 1, 1),
    Num(Id::opt_snd_volume, Sec::Sound, 1, "opt_snd_volume=", &opt_snd_volume, 0, 100, 40),
    Num(Id::opt_effect, Sec::Sound, 2, "opt_effect=", &opt_effect, 0, 2, 0),
    Num(Id::opt_snd_aysound, Sec::Sound, 3, "opt_snd_aysound=", &opt_snd_aysound, 0, 1, 1),
    OneOf(Id::opt_snd_freq, Sec::Sound, 4, "opt_snd_freq=", &opt_snd_freq, kSampleRates, 44100),
    OneOf(Id::opt_snd_soundbits, Sec::Sound, 5, "opt_snd_soundbits=", &opt_snd_soundbits, kSampleBits, 16),
    Fixed(Id::opt_snd_num_buffers, Sec::Sound, 6, "opt_snd_num_buffers=", 4),
    Num(Id::opt_snd_output, Sec::Sound, 7, "opt_snd_output=", &opt_snd_output, 0, 2, 1),

    Num(Id::opt_dis_rom, Sec::Debugger, 0, "opt_dis_rom=", &opt_dis_rom, 0, 1, 0),
    Num(Id::opt_dis_sv, Sec::Debugger, 1, "opt_dis_sv=", &opt_dis_sv, 0, 1, 0),

    // The Files section repeats auto-load; whichever section comes later in the file wins.
    Num(Id::opt_auto_load, Sec::Files, 0, "opt_auto_load=", &opt_auto_load, 0, 1, 0, kOptionSecondLine),
    Num(Id::opt_wav_sound, Sec::Files, 1, "opt_wav_sound=", &opt_wav_sound, 0, 1, 0),

    Num(Id::opt_aquariusMX, Sec::Peripherals, 0, "opt_aquariusMX=", &opt_aquariusMX, 0, 1, 0),
    Num(Id::opt_RTC_on, Sec::Peripherals, 1, "opt_RTC_on=", &opt_RTC_on, 0, 1, 0),
    Num(Id::opt_usbbasic, Sec::Peripherals, 2, "opt_usbbasic=", &opt_usbbasic, 0, 2, 0),

    // The reader keeps a stored ROM folder only while it exists (see the settings file).
    Folder(Id::opt_current_rom_dir, 0, "opt_current_rom_dir=", &opt_current_rom_dir, nullptr, "/roms/"),
    Folder(Id::opt_current_fil_dir, 1, "opt_current_fil_dir=", &opt_current_fil_dir, &g_currentFileFolder,
           "/files/"),
    Folder(Id::opt_current_spool_dir, 2, "opt_current_spool_dir=", &opt_current_spool_dir, &g_spoolFolder,
           "/text/"),
    Folder(Id::opt_current_usb_dir, 3, "opt_current_usb_dir=", &opt_current_usb_dir, &g_usbFolder, "/usb/"),

    NotStored(Id::g_optJoystickEnabled, &g_optJoystickEnabled, 1, kOptionKeptByDefaults),
    NotStored(Id::g_optKeyboardJoystick, &g_optKeyboardJoystick, 1, kOptionKeptByDefaults),
    NotStored(Id::g_joystickIndex, &g_joystickIndex, INT32_MAX, kOptionKeptByDefaults),
    NotStored(Id::g_optDisMicroExpander, &g_optDisMicroExpander, 1),
    NotStored(Id::g_optBasicRomFromDisk, &g_optBasicRomFromDisk, 1),
    NotStored(Id::g_optCharRomFromDisk, &g_optCharRomFromDisk, 1),
};
// Taken from the array itself, so adding a row needs no second change here.
extern constexpr int g_optionTableSize = sizeof g_optionTable / sizeof g_optionTable[0];

namespace {

// Returns the first row with this id. opt_auto_load has two, and the Emulation one is found
// because it stands earlier in the table; the row marked as a second line must stay behind it.
constexpr const OptionDef* FindRow(OptionId id)
{
    for (const OptionDef& d : g_optionTable)
        if (d.id == id)
            return &d;
    return nullptr;
}

// Runs at compile time. It is what lets OptionDefinition dereference the result of FindRow without
// a check: an id added without a row fails the build. It holds for ids from 0 up to kOptionCount -
// 1.
constexpr bool EveryOptionHasARow()
{
    for (int i = 0; i < kOptionCount; ++i)
        if (!FindRow(static_cast<OptionId>(i)))
            return false;
    return true;
}
static_assert(EveryOptionHasARow());

/// The factory value of a numeric live global, for its initialiser.
constexpr int32_t Factory(const void* live)
{
    // Matches by address, so a variable needs only its row to get its starting value:
    // &opt_snd_volume finds 40. A variable without a row would quietly start at 0.
    for (const OptionDef& d : g_optionTable)
        if (!(d.flags & kOptionFixed) && d.live == live)   // the fixed row has no live global
            return d.factory;
    return 0;
}

// The text counterpart of Factory, run at start-up. For a folder it gives only the ending, such as
// "/roms/", and the caller has to put the program folder in front.
std::string FactoryText(const std::string* live)
{
    for (const OptionDef& d : g_optionTable)
        if (d.live == live)
            return d.factoryText;
    return {};
}

}  // namespace

// ---- Live options ---------------------------------------------------------------------------------

constinit float    opt_emulation_speed = Factory(&opt_emulation_speed);
// constinit demands that the value be computed at compile time, so these numbers are in place
// before any start-up code runs, whatever the order of the source files.
constinit uint8_t  opt_exit_msg = Factory(&opt_exit_msg);
constinit uint32_t opt_auto_load = Factory(&opt_auto_load);
constinit uint32_t opt_pc_keyb = Factory(&opt_pc_keyb);
constinit uint32_t opt_focus_on = Factory(&opt_focus_on);
constinit uint8_t  opt_timing_type = Factory(&opt_timing_type);
constinit uint8_t  opt_model = Factory(&opt_model);
// Shares the key "opt_model=" with opt_model but is a separate option on the next line of the
// section, with its own range of 0 to 255 and a factory value of 1 instead of 0.
constinit uint8_t  g_optModelSecond = Factory(&g_optModelSecond);
constinit uint8_t  opt_model_type = Factory(&opt_model_type);
std::string aquarius_rom = FactoryText(&aquarius_rom);
constinit uint8_t  opt_DrawMode = Factory(&opt_DrawMode);
constinit uint8_t  opt_DrawSize = Factory(&opt_DrawSize);
constinit uint8_t  opt_shader = Factory(&opt_shader);
constinit uint32_t opt_snd_sound = Factory(&opt_snd_sound);
constinit uint8_t  opt_snd_volume = Factory(&opt_snd_volume);
constinit uint8_t  opt_effect = Factory(&opt_effect);
constinit uint32_t opt_snd_aysound = Factory(&opt_snd_aysound);
// The factory value has to be on the list of choices too: ApplyOne falls back to it without
// checking it again.
constinit uint32_t opt_snd_freq = Factory(&opt_snd_freq);
constinit uint8_t  opt_snd_soundbits = Factory(&opt_snd_soundbits);
constinit uint8_t  opt_snd_output = Factory(&opt_snd_output);
constinit uint32_t opt_dis_rom = Factory(&opt_dis_rom);
constinit uint32_t opt_dis_sv = Factory(&opt_dis_sv);
constinit uint32_t opt_wav_sound = Factory(&opt_wav_sound);
constinit uint32_t opt_aquariusMX = Factory(&opt_aquariusMX);
constinit uint32_t opt_RTC_on = Factory(&opt_RTC_on);
constinit uint8_t  opt_usbbasic = Factory(&opt_usbbasic);

// The strings below are initialised from top to bottom, and each relies on those above it. This
// one must come first; with "." the ROM folder starts as "./roms/".
std::string g_programFolder = ".";
std::string opt_current_rom_dir = g_programFolder + FactoryText(&opt_current_rom_dir);
std::string opt_current_fil_dir = g_programFolder + FactoryText(&opt_current_fil_dir);
std::string opt_current_spool_dir = g_programFolder + FactoryText(&opt_current_spool_dir);
std::string opt_current_usb_dir = g_programFolder + FactoryText(&opt_current_usb_dir);
// A copy, not a reference: a later change of opt_current_rom_dir does not reach it until
// ResetOptionsToDefaults copies it again.
std::string g_defaultRomFolder = opt_current_rom_dir;
std::string g_configFolder;
// This and the next two are the mirrors named in the Folder rows. They start equal to their
// settings, but can move away from them until the setting is next applied.
std::string g_currentFileFolder = opt_current_fil_dir;
std::string g_spoolFolder = opt_current_spool_dir;
std::string g_usbFolder = opt_current_usb_dir;

constinit uint32_t g_optJoystickEnabled = Factory(&g_optJoystickEnabled);
constinit uint32_t g_optKeyboardJoystick = Factory(&g_optKeyboardJoystick);
constinit uint32_t g_joystickIndex = Factory(&g_joystickIndex);
constinit uint32_t g_optDisMicroExpander = Factory(&g_optDisMicroExpander);
constinit uint32_t g_optBasicRomFromDisk = Factory(&g_optBasicRomFromDisk);
constinit uint32_t g_optCharRomFromDisk = Factory(&g_optCharRomFromDisk);
std::string g_basicRomPath;
std::string g_charRomPath;

// The set of values that CopyOptionsToDialog fills; changing it leaves the live globals alone
// until it is given to ApplyOptionValues.
OptionValues g_workingOptions;

// ---- Window placements -------------------------------------------------------------------------

namespace {

// Negative positions are allowed, as a window can lie left of or above the origin. The limits are
// only recorded in the entries; SetWindowPlacementValue does not enforce them.
constexpr int32_t kPositionMin = -65536, kPositionMax = 65536;
constexpr int32_t kSizeMin = 1, kSizeMax = 16384;

// The two flags say that the value is a signed number and that it has a default to be reset to.
constexpr WindowPlacementEntry Position(const char* key, int32_t* value, int32_t factory)
{
    return {key, value, false, true, factory, kPositionMin, kPositionMax};
}
constexpr WindowPlacementEntry Size(const char* key, int32_t* value, int32_t factory)
{
    return {key, value, false, true, factory, kSizeMin, kSizeMax};
}
// The output picture's size: the display recomputes it, so no factory value is ever put back.
constexpr WindowPlacementEntry OutputSize(const char* key, uint32_t* value, int32_t initial)
{
    return {key, value, true, false, initial, kSizeMin, kSizeMax};
}

}  // namespace

// An entry is known by its index, and several in a row share one key, each standing for one
// number. The order differs between windows: the main window has its width and height before left
// and top, the editor has them after. Moving an entry changes what an index means to
// GetWindowPlacementValue and SetWindowPlacementValue.
extern constexpr WindowPlacementEntry WindowPlacement[kWindowPlacementCount] = {
    Size("Main Window=", &g_mainWindowWidth, 400),
    Size("Main Window=", &g_mainWindowHeight, 400),
    Position("Main Window=", &g_mainWindowLeft, 400),
    Position("Main Window=", &g_mainWindowTop, 400),
    OutputSize("Main Window=", &g_outputWidth, 352),
    OutputSize("Main Window=", &g_outputHeight, 232),
    Position("Window Size=", &g_iniWindowSize, 1),
    Position("Debugger=", &g_debuggerLeft, 300),
    Position("Debugger=", &g_debuggerTop, 200),
    Position("View Registers=", &g_viewRegistersLeft, 400),
    Position("View Registers=", &g_viewRegistersTop, 300),
    Position("View Memory=", &g_viewMemoryLeft, 200),
    Position("View Memory=", &g_viewMemoryTop, 200),
    Position("Edit Memory=", &g_editMemoryLeft, 300),
    Position("Edit Memory=", &g_editMemoryTop, 300),
    Position("View Disassembly=", &g_viewDisassemblyLeft, 600),
    Position("View Disassembly=", &g_viewDisassemblyTop, 200),
    Position("Pelloran Printer=", &g_printerLeft, 300),
    Position("Pelloran Printer=", &g_printerTop, 200),
    Position("Calculator=", &g_calculatorLeft, 400),
    Position("Calculator=", &g_calculatorTop, 400),
    Position("System Variables=", &g_systemVariablesLeft, 300),
    Position("System Variables=", &g_systemVariablesTop, 200),
    Position("Breakpoints=", &g_breakpointsLeft, 300),
    Position("Breakpoints=", &g_breakpointsTop, 300),
    Position("View Cartridge=", &g_viewCartridgeLeft, 300),
    Position("View Cartridge=", &g_viewCartridgeTop, 300),
    Position("Archive=", &g_archiveLeft, 200),
    Position("Archive=", &g_archiveTop, 200),
    Position("Onscreen keyboard=", &g_screenKeyboardLeft, 300),
    Position("Onscreen keyboard=", &g_screenKeyboardTop, 400),
    Position("BASIC debugger=", &g_basicDebuggerLeft, 300),
    Position("BASIC debugger=", &g_basicDebuggerTop, 400),
    Position("BASIC_Breakpoints=", &g_basicBreakpointsLeft, 300),
    Position("BASIC_Breakpoints=", &g_basicBreakpointsTop, 400),
    Position("WAV Browser=", &g_wavBrowserLeft, 300),
    Position("WAV Browser=", &g_wavBrowserTop, 400),
    Position("Editor Window=", &g_editorLeft, 0),
    Position("Editor Window=", &g_editorTop, 0),
    Size("Editor Window=", &g_editorWidth, 800),
    Size("Editor Window=", &g_editorHeight, 600),
};

namespace {

// Finds the starting value by the variable's address, as Factory does for options, and gives 0
// where no entry points to it.
constexpr int32_t PlacementFactory(const void* value)
{
    for (const WindowPlacementEntry& e : WindowPlacement)
        if (e.value == value)
            return e.defaultValue;
    return 0;
}

}  // namespace

constinit int32_t g_mainWindowWidth = PlacementFactory(&g_mainWindowWidth);
constinit int32_t g_mainWindowHeight = PlacementFactory(&g_mainWindowHeight);
constinit int32_t g_mainWindowLeft = PlacementFactory(&g_mainWindowLeft);
constinit int32_t g_mainWindowTop = PlacementFactory(&g_mainWindowTop);
// The output size is unsigned, unlike the other placements, so its entries carry the isUnsigned
// flag and the accessors below cast accordingly. Its table value serves only as this starting
// value.
constinit uint32_t g_outputWidth = PlacementFactory(&g_outputWidth);
constinit uint32_t g_outputHeight = PlacementFactory(&g_outputHeight);
constinit int32_t g_iniWindowSize = PlacementFactory(&g_iniWindowSize);
constinit int32_t g_debuggerLeft = PlacementFactory(&g_debuggerLeft);
constinit int32_t g_debuggerTop = PlacementFactory(&g_debuggerTop);
constinit int32_t g_viewRegistersLeft = PlacementFactory(&g_viewRegistersLeft);
constinit int32_t g_viewRegistersTop = PlacementFactory(&g_viewRegistersTop);
constinit int32_t g_viewMemoryLeft = PlacementFactory(&g_viewMemoryLeft);
constinit int32_t g_viewMemoryTop = PlacementFactory(&g_viewMemoryTop);
constinit int32_t g_editMemoryLeft = PlacementFactory(&g_editMemoryLeft);
constinit int32_t g_editMemoryTop = PlacementFactory(&g_editMemoryTop);
constinit int32_t g_viewDisassemblyLeft = PlacementFactory(&g_viewDisassemblyLeft);
constinit int32_t g_viewDisassemblyTop = PlacementFactory(&g_viewDisassemblyTop);
constinit int32_t g_printerLeft = PlacementFactory(&g_printerLeft);
constinit int32_t g_printerTop = PlacementFactory(&g_printerTop);
constinit int32_t g_calculatorLeft = PlacementFactory(&g_calculatorLeft);
constinit int32_t g_calculatorTop = PlacementFactory(&g_calculatorTop);
constinit int32_t g_systemVariablesLeft = PlacementFactory(&g_systemVariablesLeft);
constinit int32_t g_systemVariablesTop = PlacementFactory(&g_systemVariablesTop);
constinit int32_t g_breakpointsLeft = PlacementFactory(&g_breakpointsLeft);
constinit int32_t g_breakpointsTop = PlacementFactory(&g_breakpointsTop);
constinit int32_t g_viewCartridgeLeft = PlacementFactory(&g_viewCartridgeLeft);
constinit int32_t g_viewCartridgeTop = PlacementFactory(&g_viewCartridgeTop);
constinit int32_t g_archiveLeft = PlacementFactory(&g_archiveLeft);
constinit int32_t g_archiveTop = PlacementFactory(&g_archiveTop);
constinit int32_t g_screenKeyboardLeft = PlacementFactory(&g_screenKeyboardLeft);
constinit int32_t g_screenKeyboardTop = PlacementFactory(&g_screenKeyboardTop);
constinit int32_t g_basicDebuggerLeft = PlacementFactory(&g_basicDebuggerLeft);
constinit int32_t g_basicDebuggerTop = PlacementFactory(&g_basicDebuggerTop);
constinit int32_t g_basicBreakpointsLeft = PlacementFactory(&g_basicBreakpointsLeft);
constinit int32_t g_basicBreakpointsTop = PlacementFactory(&g_basicBreakpointsTop);
constinit int32_t g_wavBrowserLeft = PlacementFactory(&g_wavBrowserLeft);
constinit int32_t g_wavBrowserTop = PlacementFactory(&g_wavBrowserTop);
constinit int32_t g_editorLeft = PlacementFactory(&g_editorLeft);
constinit int32_t g_editorTop = PlacementFactory(&g_editorTop);
constinit int32_t g_editorWidth = PlacementFactory(&g_editorWidth);
constinit int32_t g_editorHeight = PlacementFactory(&g_editorHeight);

// The index is not checked: it must be at least 0 and less than kWindowPlacementCount.
int32_t GetWindowPlacementValue(int index)
{
    const WindowPlacementEntry& e = WindowPlacement[index];
    // The flag decides the cast, since the table holds the address without its type.
    if (e.isUnsigned)
        return static_cast<int32_t>(*static_cast<uint32_t*>(e.value));
    return *static_cast<int32_t*>(e.value);
}

// Writes the value as given; a caller with a number from outside has to compare it with the
// entry's limits first.
void SetWindowPlacementValue(int index, int32_t value)
{
    const WindowPlacementEntry& e = WindowPlacement[index];
    if (e.isUnsigned)
        *static_cast<uint32_t*>(e.value) = static_cast<uint32_t>(value);
    else
        *static_cast<int32_t*>(e.value) = value;
}

// Gives the highest RAM address for a model type: 2 gives 0x7FFF. Types 4 and 5 share 0xFFFF, and
// a number past the table counts as type 0, giving 0x3FFF.
uint32_t RamTopForModelType(uint32_t modelType)
{
    static constexpr uint32_t kRamTop[6] = {0x3FFF, 0x5FFF, 0x7FFF, 0xBFFF, 0xFFFF, 0xFFFF};
    return modelType < 6 ? kRamTop[modelType] : kRamTop[0];
}

// ---- Values, checks and working copies ------------------------------------------------------------

const OptionDef& OptionDefinition(OptionId id) { return *FindRow(id); }

// Folders count as text everywhere a value is checked or copied; only their factory path, closing
// slash and mirror are handled apart.
static bool IsText(const OptionDef& d) { return d.type == OptionType::Text || d.type == OptionType::Folder; }

// Tells whether a number may be stored in this option. Text options refuse every number, and so
// does any option offered a NaN or an infinity.
bool OptionAccepts(OptionId id, double value)
{
    const OptionDef& d = OptionDefinition(id);
    if (IsText(d) || !std::isfinite(value))
        return false;
    // With a list, only an exact match will do: a sample rate of 22050 passes, 22051 does not,
    // though both lie between the listed rates.
    if (d.choices) {
        for (const int32_t* c = d.choices; *c; ++c)
            if (value == *c)
                return true;
        return false;
    }
    // Both ends are included. This range is also what keeps the casts in SetLiveNumber within the
    // target type, where a double that does not fit would be undefined behaviour.
    return value >= d.min && value <= d.max;
}

// Refuses text for a numeric option, and an empty text for any option; ApplyOne counts on the
// latter when it looks at the last character.
bool OptionAcceptsText(OptionId id, const std::string& text)
{
    // A NUL would end the line the writer writes; a carriage return would be taken for a line end.
    return IsText(OptionDefinition(id)) && !text.empty() && text.find_first_of(std::string("\0\r", 2)) == std::string::npos;
}

// Meaningful for numeric options only; the text and folder rows hold 0 here.
double OptionFactoryNumber(OptionId id) { return OptionDefinition(id).factory; }

// A folder's path is put together on each call, so it follows the current g_programFolder: with
// "/opt/p" the USB folder becomes "/opt/p/usb/".
std::string OptionFactoryText(OptionId id)
{
    const OptionDef& d = OptionDefinition(id);
    if (d.type == OptionType::Folder)
        return g_programFolder + d.factoryText;
    // Numeric rows have a null factory text, which must not be turned into a std::string.
    return d.factoryText ? d.factoryText : "";
}

// Goes by id rather than by table row, so each option is set exactly once, including the fixed one
// and those that are not stored.
OptionValues FactoryOptionValues()
{
    OptionValues v;
    for (int i = 0; i < kOptionCount; ++i) {
        const auto id = static_cast<OptionId>(i);
        if (IsText(OptionDefinition(id)))
            v.SetText(id, OptionFactoryText(id));
        else
            v.SetNumber(id, OptionFactoryNumber(id));
    }
    return v;
}

namespace {

/// The table's rows that own a live global (one row per option).
bool OwnsLive(const OptionDef& d) { return d.live && !(d.flags & kOptionSecondLine); }

// Each of the three types fits in a double without loss, so one numeric type can carry them all.
double GetLiveNumber(const OptionDef& d)
{
    switch (d.type) {
    case OptionType::U8: return *static_cast<const uint8_t*>(d.live);
    case OptionType::U32: return *static_cast<const uint32_t*>(d.live);
    case OptionType::Float: return *static_cast<const float*>(d.live);
    default: return 0;
    }
}

// Does no check of its own: the value must have passed OptionAccepts or be the factory value. For
// the integer types the cast drops a fraction, so 40.7 is stored as 40.
void SetLiveNumber(const OptionDef& d, double v)
{
    switch (d.type) {
    case OptionType::U8: *static_cast<uint8_t*>(d.live) = static_cast<uint8_t>(v); break;
    case OptionType::U32: *static_cast<uint32_t*>(d.live) = static_cast<uint32_t>(v); break;
    case OptionType::Float: *static_cast<float*>(d.live) = static_cast<float>(v); break;
    default: break;
    }
}

/// One option from `values`, or its factory value where the check refuses it.
void ApplyOne(const OptionDef& d, const OptionValues& values)
{
    if (!IsText(d)) {
        const double v = values.Number(d.id);
        // A refused value is replaced, not clamped: a volume of 150 becomes the factory 40, not
        // the upper limit of 100.
        SetLiveNumber(d, OptionAccepts(d.id, v) ? v : OptionFactoryNumber(d.id));
        return;
    }
    std::string text = values.Text(d.id);
    // The fallback comes before the slash is added, so the text is not empty when its last
    // character is read below.
    if (!OptionAcceptsText(d.id, text))
        text = OptionFactoryText(d.id);
    // The closing slash also matters to CutAfterLastSeparator, which would otherwise take the
    // folder's last part for a file name.
    if (d.type == OptionType::Folder && text.back() != '/')
        text += '/';   // file names are appended to it
    *static_cast<std::string*>(d.live) = text;
    // Applying a folder setting moves its mirror back to it, so a folder reached in the meantime
    // through the mirror is dropped.
    if (d.mirror)
        *d.mirror = text;
}

}  // namespace

// Folders are taken from the setting itself, not from its mirror, so a folder the user has merely
// browsed to does not become part of the options.
OptionValues LiveOptionValues()
{
    OptionValues v = FactoryOptionValues();   // the buffer count has no live global
    for (const OptionDef& d : g_optionTable) {
        if (!OwnsLive(d))
            continue;
        if (IsText(d))
            v.SetText(d.id, *static_cast<const std::string*>(d.live));
        else
            v.SetNumber(d.id, GetLiveNumber(d));
    }
    return v;
}

// Writes every option that has a live global, not just those that changed. To alter a few, start
// from LiveOptionValues, change them there and pass the whole set.
void ApplyOptionValues(const OptionValues& values)
{
    for (const OptionDef& d : g_optionTable)
        if (OwnsLive(d))
            ApplyOne(d, values);
}

// Puts back the factory values of the options and of the window placements that have a default.
// The joystick options are left as they are by their flag, and the output size by its missing
// default.
void ResetOptionsToDefaults()
{
    const OptionValues factory = FactoryOptionValues();
    for (const OptionDef& d : g_optionTable)
        if (OwnsLive(d) && !(d.flags & kOptionKeptByDefaults))
            ApplyOne(d, factory);
    // Has to follow the loop, which has just given opt_current_rom_dir its factory path.
    g_defaultRomFolder = opt_current_rom_dir;

    for (int i = 0; i < kWindowPlacementCount; ++i)
        if (WindowPlacement[i].hasDefault)
            SetWindowPlacementValue(i, WindowPlacement[i].defaultValue);
}

// Gives a folder to work in: the current one if it exists, otherwise the factory one. The factory
// folder is returned without checking that it exists, and an option that is not a folder gives an
// empty string.
std::string UsableFolder(OptionId folder)
{
    const OptionDef& d = OptionDefinition(folder);
    if (d.type != OptionType::Folder)
        return {};
    // The mirror is what the uses follow (the file dialogs move g_currentFileFolder on).
    const std::string& setting = d.mirror ? *d.mirror : *static_cast<const std::string*>(d.live);
    // With an error code, is_directory reports a failed lookup as false instead of throwing, so an
    // unreadable path falls back as well.
    std::error_code ec;
    if (!setting.empty() && std::filesystem::is_directory(setting, ec))
        return setting;
    return OptionFactoryText(folder);
}

// Drops a file name after the folder, keeping the separator; a separator at the very start
// or none at all leaves the text alone.
static void CutAfterLastSeparator(std::string& path)
{
    const size_t pos = path.find_last_of('/');
    // In "/a/files/x.bas" the last slash is at index 8, so nine characters remain: "/a/files/". A
    // path already ending in a slash is unchanged.
    if (pos != std::string::npos && pos != 0)
        path.resize(pos + 1);
}

// Trims the live settings first and takes the copy afterwards, so that the dialog sees folders
// without file names. The trimming changes the globals themselves, but not their mirrors, and the
// ROM folder is not trimmed.
void CopyOptionsToDialog()
{
    CutAfterLastSeparator(opt_current_fil_dir);
    CutAfterLastSeparator(opt_current_spool_dir);
    CutAfterLastSeparator(opt_current_usb_dir);
    g_workingOptions = LiveOptionValues();
}
