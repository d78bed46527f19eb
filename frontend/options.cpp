/*
 * Holds the settings and window positions as globals, and provides the routines that reset them
 * and copy them for the options dialog. WindowPlacement maps text keys to the placement variables,
 * so code can read or write them by index through GetWindowPlacementValue and
 * SetWindowPlacementValue. ResetOptionsToDefaults writes straight into the globals and uses the
 * same table for the windows. CopyOptionsToDialog goes from the globals to g_workingOptions,
 * tidying three folder settings on the way.
 */
#include "frontend/options.h"

// These starting values are repeated in ResetOptionsToDefaults. A changed default must be changed
// in both places, or a fresh start and a reset will disagree.
float    opt_emulation_speed = 100.0f;
uint8_t  opt_exit_msg = 1;
uint32_t opt_auto_load = 0;
uint32_t opt_pc_keyb = 0;
uint32_t opt_focus_on = 0;
uint8_t  opt_timing_type = 1;
uint8_t  opt_model = 0;
uint8_t  g_optModelSecond = 1;
uint8_t  opt_model_type = 0;
std::string aquarius_rom = "aquariusS2.rom";
uint8_t  opt_DrawMode = 0;
uint8_t  opt_DrawSize = 1;
uint8_t  opt_shader = 0;
uint32_t opt_snd_sound = 1;
uint8_t  opt_snd_volume = 40;
uint8_t  opt_effect = 0;
uint32_t opt_snd_aysound = 1;
uint32_t opt_snd_freq = 44100;
uint8_t  opt_snd_soundbits = 16;
uint8_t  opt_snd_output = 1;
uint32_t opt_dis_rom = 0;
uint32_t opt_dis_sv = 0;
uint32_t opt_wav_sound = 0;
uint32_t opt_aquariusMX = 0;
uint32_t opt_RTC_on = 0;
uint8_t  opt_usbbasic = 0;
// Relative folders that hold until ResetOptionsToDefaults replaces them with absolute or relative
// paths built on g_programFolder.
std::string opt_current_rom_dir = "./roms/";
std::string opt_current_fil_dir = "./files/";
std::string opt_current_spool_dir = "./text/";
std::string opt_current_usb_dir = "./usb/";

// Has no separator at its end, because the reset appends "/files/" and the like. It must be set
// before ResetOptionsToDefaults runs; with "." the ROM folder comes out as "./roms/".
std::string g_programFolder = ".";
std::string g_defaultRomFolder = "./roms/";
std::string g_configFolder;
std::string g_currentFileFolder = "./files/";
std::string g_spoolFolder = "./text/";
std::string g_usbFolder = "./usb/";

uint32_t g_optJoystickEnabled = 0;
uint32_t g_optKeyboardJoystick = 0;
uint32_t g_joystickIndex = 0;
uint32_t g_optDisMicroExpander = 0;
uint32_t g_optBasicRomFromDisk = 0;
uint32_t g_optCharRomFromDisk = 0;
std::string g_basicRomPath;
std::string g_charRomPath;

OptionsWorkingCopy g_workingOptions;

// The starting positions here are given again as defaults in WindowPlacement, so the two need to
// be kept equal.
int32_t g_mainWindowWidth = 400, g_mainWindowHeight = 400, g_mainWindowLeft = 400, g_mainWindowTop = 400;
uint32_t g_outputWidth = 352, g_outputHeight = 232;
int32_t g_iniWindowSize = 1;
int32_t g_debuggerLeft = 300, g_debuggerTop = 200;
int32_t g_viewRegistersLeft = 400, g_viewRegistersTop = 300;
int32_t g_viewMemoryLeft = 200, g_viewMemoryTop = 200;
int32_t g_editMemoryLeft = 300, g_editMemoryTop = 300;
int32_t g_viewDisassemblyLeft = 600, g_viewDisassemblyTop = 200;
int32_t g_printerLeft = 300, g_printerTop = 200;
int32_t g_calculatorLeft = 400, g_calculatorTop = 400;
int32_t g_systemVariablesLeft = 300, g_systemVariablesTop = 200;
int32_t g_breakpointsLeft = 300, g_breakpointsTop = 300;
int32_t g_viewCartridgeLeft = 300, g_viewCartridgeTop = 300;
int32_t g_archiveLeft = 200, g_archiveTop = 200;
int32_t g_screenKeyboardLeft = 300, g_screenKeyboardTop = 400;
int32_t g_basicDebuggerLeft = 300, g_basicDebuggerTop = 400;
int32_t g_basicBreakpointsLeft = 300, g_basicBreakpointsTop = 400;
int32_t g_wavBrowserLeft = 300, g_wavBrowserTop = 400;
int32_t g_editorLeft = 0, g_editorTop = 0, g_editorWidth = 800, g_editorHeight = 600;

// Describes a signed 32-bit variable whose default is applied on a reset. The two unsigned output
// sizes are written out in full instead, because their type flag differs and they take no part in
// the reset.
#define WP(key, var, def) {key, &var, false, true, def}
// Entries that share a key are told apart only by their position: the six "Main Window=" rows are
// width, height, left, top, output width and output height. Moving a row changes what its index
// means. The row count must equal kWindowPlacementCount, since a missing row would leave a null
// variable pointer for the accessors to follow.
const WindowPlacementEntry WindowPlacement[kWindowPlacementCount] = {
    WP("Main Window=", g_mainWindowWidth, 400),
    WP("Main Window=", g_mainWindowHeight, 400),
    WP("Main Window=", g_mainWindowLeft, 400),
    WP("Main Window=", g_mainWindowTop, 400),
    {"Main Window=", &g_outputWidth, true, false, 352},
    {"Main Window=", &g_outputHeight, true, false, 232},
    WP("Window Size=", g_iniWindowSize, 1),
    WP("Debugger=", g_debuggerLeft, 300),
    WP("Debugger=", g_debuggerTop, 200),
    WP("View Registers=", g_viewRegistersLeft, 400),
    WP("View Registers=", g_viewRegistersTop, 300),
    WP("View Memory=", g_viewMemoryLeft, 200),
    WP("View Memory=", g_viewMemoryTop, 200),
    WP("Edit Memory=", g_editMemoryLeft, 300),
    WP("Edit Memory=", g_editMemoryTop, 300),
    WP("View Disassembly=", g_viewDisassemblyLeft, 600),
    WP("View Disassembly=", g_viewDisassemblyTop, 200),
    WP("Pelloran Printer=", g_printerLeft, 300),
    WP("Pelloran Printer=", g_printerTop, 200),
    WP("Calculator=", g_calculatorLeft, 400),
    WP("Calculator=", g_calculatorTop, 400),
    WP("System Variables=", g_systemVariablesLeft, 300),
    WP("System Variables=", g_systemVariablesTop, 200),
    WP("Breakpoints=", g_breakpointsLeft, 300),
    WP("Breakpoints=", g_breakpointsTop, 300),
    WP("View Cartridge=", g_viewCartridgeLeft, 300),
    WP("View Cartridge=", g_viewCartridgeTop, 300),
    WP("Archive=", g_archiveLeft, 200),
    WP("Archive=", g_archiveTop, 200),
    WP("Onscreen keyboard=", g_screenKeyboardLeft, 300),
    WP("Onscreen keyboard=", g_screenKeyboardTop, 400),
    WP("BASIC debugger=", g_basicDebuggerLeft, 300),
    WP("BASIC debugger=", g_basicDebuggerTop, 400),
    WP("BASIC_Breakpoints=", g_basicBreakpointsLeft, 300),
    WP("BASIC_Breakpoints=", g_basicBreakpointsTop, 400),
    WP("WAV Browser=", g_wavBrowserLeft, 300),
    WP("WAV Browser=", g_wavBrowserTop, 400),
    WP("Editor Window=", g_editorLeft, 0),
    WP("Editor Window=", g_editorTop, 0),
    WP("Editor Window=", g_editorWidth, 800),
    WP("Editor Window=", g_editorHeight, 600),
};
#undef WP

// The index must lie in 0 to kWindowPlacementCount - 1; it is not checked. The table keeps untyped
// pointers, so isUnsigned decides which type the variable is read as and must match its
// declaration.
int32_t GetWindowPlacementValue(int index)
{
    const WindowPlacementEntry& e = WindowPlacement[index];
    if (e.isUnsigned)
        return static_cast<int32_t>(*static_cast<uint32_t*>(e.value));
    return *static_cast<int32_t*>(e.value);
}

// Takes the same index range as the getter. For an unsigned entry a negative value wraps modulo
// 2^32, so -1 is stored as 4294967295.
void SetWindowPlacementValue(int index, int32_t value)
{
    const WindowPlacementEntry& e = WindowPlacement[index];
    if (e.isUnsigned)
        *static_cast<uint32_t*>(e.value) = static_cast<uint32_t>(value);
    else
        *static_cast<int32_t*>(e.value) = value;
}

// Returns the last RAM address, inclusive: type 2 gives 0x7FFF, so the next address, 0x8000, is
// the first one beyond RAM. Types 4 and 5 both give 0xFFFF, and 6 or more falls back to the value
// of type 0.
uint32_t RamTopForModelType(uint32_t modelType)
{
    static constexpr uint32_t kRamTop[6] = {0x3FFF, 0x5FFF, 0x7FFF, 0xBFFF, 0xFFFF, 0xFFFF};
    return modelType < 6 ? kRamTop[modelType] : kRamTop[0];
}

// Changes variables only: no ROM is loaded and the machine is not reset here. The joystick
// settings, the two ROM paths, the configuration folder and g_workingOptions keep their values, so
// a dialog needs CopyOptionsToDialog afterwards to see the defaults.
void ResetOptionsToDefaults()
{
    opt_emulation_speed = 100.0f;
    opt_exit_msg = 1;
    opt_pc_keyb = 0;
    opt_focus_on = 0;
    opt_timing_type = 1;
    opt_auto_load = 0;
    opt_wav_sound = 0;
    opt_model = 0;
    g_optModelSecond = 1;
    opt_model_type = 0;
    g_optBasicRomFromDisk = 0;
    g_optCharRomFromDisk = 0;
    aquarius_rom = "aquariusS2.rom";
    opt_DrawMode = 0;
    opt_DrawSize = 1;
    opt_shader = 0;
    opt_snd_sound = 1;
    opt_snd_volume = 40;
    opt_snd_freq = 44100;
    opt_effect = 0;
    opt_snd_aysound = 1;
    opt_snd_soundbits = 16;
    opt_snd_output = 1;
    opt_dis_rom = 0;
    opt_dis_sv = 0;
    g_optDisMicroExpander = 0;
    opt_aquariusMX = 0;
    opt_RTC_on = 0;
    opt_usbbasic = 0;

    // Each line gives the saved option and the folder currently in use the same text. A program
    // folder of "/opt/emu" makes both file folders "/opt/emu/files/".
    g_currentFileFolder = opt_current_fil_dir = g_programFolder + "/files/";
    g_spoolFolder = opt_current_spool_dir = g_programFolder + "/text/";
    g_usbFolder = opt_current_usb_dir = g_programFolder + "/usb/";
    g_defaultRomFolder = opt_current_rom_dir = g_programFolder + "/roms/";

    // Entries without a default are skipped, so the output width and height keep the values of the
    // display in use.
    for (int i = 0; i < kWindowPlacementCount; ++i)
        if (WindowPlacement[i].hasDefault)
            SetWindowPlacementValue(i, WindowPlacement[i].defaultValue);
}

// Drops a file name after the folder, keeping the separator; a separator at the very start
// or none at all leaves the text alone.
static void CutAfterLastSeparator(std::string& path)
{
    // "/home/games/a.caq" becomes "/home/games/", while "games/" already ends at its last
    // separator and stays the same. In "/a.caq" the separator is at position 0, so the name is
    // kept.
    const size_t pos = path.find_last_of('/');
    if (pos != std::string::npos && pos != 0)
        path.resize(pos + 1);
}

// Overwrites the whole working copy field by field, discarding edits left in it. An option added
// to the structure also needs a line here, or the dialog would show an old value for it.
void CopyOptionsToDialog()
{
    OptionsWorkingCopy& w = g_workingOptions;
    w.opt_emulation_speed = opt_emulation_speed;
    w.opt_exit_msg = opt_exit_msg;
    w.opt_auto_load = opt_auto_load;
    w.opt_pc_keyb = opt_pc_keyb;
    w.opt_focus_on = opt_focus_on;
    w.opt_timing_type = opt_timing_type;
    w.opt_model = opt_model;
    w.g_optModelSecond = g_optModelSecond;
    w.opt_model_type = opt_model_type;
    w.aquarius_rom = aquarius_rom;
    w.opt_DrawMode = opt_DrawMode;
    w.opt_DrawSize = opt_DrawSize;
    w.opt_shader = opt_shader;
    w.opt_snd_sound = opt_snd_sound;
    w.opt_snd_volume = opt_snd_volume;
    w.opt_effect = opt_effect;
    w.opt_snd_aysound = opt_snd_aysound;
    w.opt_snd_freq = opt_snd_freq;
    w.opt_snd_soundbits = opt_snd_soundbits;
    // A fixed count, not taken from a global as the other fields are.
    w.opt_snd_num_buffers = 4;
    w.opt_snd_output = opt_snd_output;
    w.opt_dis_rom = opt_dis_rom;
    w.opt_dis_sv = opt_dis_sv;
    w.opt_wav_sound = opt_wav_sound;
    w.opt_aquariusMX = opt_aquariusMX;
    w.opt_RTC_on = opt_RTC_on;
    w.opt_usbbasic = opt_usbbasic;
    w.g_optJoystickEnabled = g_optJoystickEnabled;
    w.g_optKeyboardJoystick = g_optKeyboardJoystick;
    w.g_joystickIndex = g_joystickIndex;
    w.g_optDisMicroExpander = g_optDisMicroExpander;
    w.g_optBasicRomFromDisk = g_optBasicRomFromDisk;
    w.g_optCharRomFromDisk = g_optCharRomFromDisk;

    // Trims the live settings themselves, not just the copies, so calling this can change the
    // globals before anything is edited. It has to come before the folder copies below for both to
    // agree. The ROM folder is copied as it stands.
    CutAfterLastSeparator(opt_current_fil_dir);
    CutAfterLastSeparator(opt_current_spool_dir);
    CutAfterLastSeparator(opt_current_usb_dir);
    w.opt_current_rom_dir = opt_current_rom_dir;
    w.opt_current_fil_dir = opt_current_fil_dir;
    w.opt_current_spool_dir = opt_current_spool_dir;
    w.opt_current_usb_dir = opt_current_usb_dir;
}
