// The user's settings: live option globals named after their keys in "pelloran.ini",
// the working copies the Options dialog edits and the settings writer reads, and the
// 41 window-placement values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// ---- Live options (stored in the settings file) -----------------------------------------
extern float    opt_emulation_speed;  // percent; 100 = real time
extern uint8_t  opt_exit_msg;         // ask before quitting
extern uint32_t opt_auto_load;        // type the tape load command after inserting a tape
extern uint32_t opt_pc_keyb;          // "PC Keyboard" layout
extern uint32_t opt_focus_on;         // pause while the main window lacks the focus
extern uint8_t  opt_timing_type;      // 1 PAL, 2 NTSC
extern uint8_t  opt_model;            // 0 Aquarius I, 1 Aquarius II
extern uint8_t  g_optModelSecond;     // second opt_model line: kept and written back only
extern uint8_t  opt_model_type;       // RAM expansion: 0 none, 1 4K, 2 16K, 3 32K, 4 64K, 5 enhanced cartridge
extern std::string aquarius_rom;      // system ROM file name inside the ROM folder
extern uint8_t  opt_DrawMode;         // 0 GDI-like, 1 DirectDraw-like, 2 Direct3D-like
extern uint8_t  opt_DrawSize;         // view scale 1-4; 5 = full screen (never stored)
extern uint8_t  opt_shader;           // shader preset 0-5
extern uint32_t opt_snd_sound;        // sound output on
extern uint8_t  opt_snd_volume;       // 0-100 in steps of 10
extern uint8_t  opt_effect;           // 0 none, 1 echo, 2 reverb
extern uint32_t opt_snd_aysound;      // AY-3-8910 emulated
extern uint32_t opt_snd_freq;         // 11025, 22050 or 44100 Hz
extern uint8_t  opt_snd_soundbits;    // 8 or 16
extern uint8_t  opt_snd_output;       // 0 mono, 1 ABC stereo, 2 ACB stereo
extern uint32_t opt_dis_rom;          // disassembly shows ROM labels
extern uint32_t opt_dis_sv;           // disassembly shows system-variable labels
extern uint32_t opt_wav_sound;        // tape input audible
extern uint32_t opt_aquariusMX;       // Micro Expander present
extern uint32_t opt_RTC_on;           // Micro Expander clock present
extern uint8_t  opt_usbbasic;         // USB BASIC ROM: 0 v1.2, 1 v1.3, 2 v2.0
extern std::string opt_current_rom_dir;   // ROM folder, ends in '/'
extern std::string opt_current_fil_dir;   // folder of files and tapes, ends in '/'
extern std::string opt_current_spool_dir; // printer spool folder, ends in '/'
extern std::string opt_current_usb_dir;   // root of the emulated USB drive, ends in '/'

// ---- Folders derived from the options ------------------------------------------------------
extern std::string g_programFolder;     // folder of the executable, no trailing '/'
extern std::string g_defaultRomFolder;  // g_programFolder + "/roms/"
extern std::string g_configFolder;      // the settings folder
extern std::string g_currentFileFolder; // starting folder of the file dialogs
extern std::string g_spoolFolder;       // printer spool folder
extern std::string g_usbFolder;         // the USB folder setting as last read or applied

// ---- Options not stored (0 at every start) ---------------------------------------------------
extern uint32_t g_optJoystickEnabled;   // hand controller from a joystick
extern uint32_t g_optKeyboardJoystick;  // hand controller from the keypad
extern uint32_t g_joystickIndex;        // which joystick
extern uint32_t g_optDisMicroExpander;  // Micro Expander labels in the disassembly
extern uint32_t g_optBasicRomFromDisk;  // system ROM from g_basicRomPath
extern uint32_t g_optCharRomFromDisk;   // character ROM from g_charRomPath
extern std::string g_basicRomPath;
extern std::string g_charRomPath;

// ---- The option table ----------------------------------------------------------------------
// Every option is listed once, in options.cpp: where it sits in the settings file, its live
// global, its range and its factory value. The factory values, the reader, the writer, the range
// checks and the working copies of the Options dialog all come from that one table.

/// One option: named after its live global (and after its key in the file).
enum class OptionId : uint8_t {
    opt_emulation_speed, opt_exit_msg, opt_auto_load, opt_pc_keyb, opt_focus_on, opt_timing_type,
    opt_model, g_optModelSecond, opt_model_type, aquarius_rom,
    opt_DrawMode, opt_DrawSize, opt_shader,
    opt_snd_sound, opt_snd_volume, opt_effect, opt_snd_aysound, opt_snd_freq, opt_snd_soundbits,
    opt_snd_num_buffers, opt_snd_output,
    opt_dis_rom, opt_dis_sv, opt_wav_sound,
    opt_aquariusMX, opt_RTC_on, opt_usbbasic,
    opt_current_rom_dir, opt_current_fil_dir, opt_current_spool_dir, opt_current_usb_dir,
    // Not stored in the file; working copies for the Options dialog only.
    g_optJoystickEnabled, g_optKeyboardJoystick, g_joystickIndex, g_optDisMicroExpander,
    g_optBasicRomFromDisk, g_optCharRomFromDisk,
};
constexpr int kOptionCount = static_cast<int>(OptionId::g_optCharRomFromDisk) + 1;

/// The sections of the settings file, by their ids in the file's section table.
enum class OptionSection : uint8_t {
    Emulation, Hardware, Display, Sound, Debugger, Peripherals, Files, Folders, WindowPlacements, End,
    NotStored = 255,
};

enum class OptionType : uint8_t {
    U8, U32, Float,   // numbers: a decimal line in the file
    Text,             // a text line; empty takes the factory text
    Folder,           // a text line naming a folder; always ends in '/'
};

enum OptionFlags : uint8_t {
    kOptionNone = 0,
    kOptionNotRead = 1,          // read from the file but never applied
    kOptionKeptByDefaults = 2,   // Load Default Configuration leaves it alone (hand controller)
    kOptionSecondLine = 4,       // a further line of an option listed earlier (auto-load in Files)
    kOptionFixed = 8,            // no live global: always its factory value (the buffer count)
};

struct OptionDef {
    OptionId id;
    OptionSection section;
    uint8_t line;              // position among the value lines of its section
    const char* key;           // the file's key with its '=', or nullptr when not stored
    OptionType type;
    void* live;                // the live global (type by `type`); nullptr with kOptionFixed
    std::string* mirror;       // a folder's second global (g_currentFileFolder ...), or nullptr
    int32_t min, max;          // numbers: the accepted range
    const int32_t* choices;    // numbers: when set, the only values accepted (ends in 0)
    int32_t factory;           // numbers: the factory value
    const char* factoryText;   // Text: the factory text; Folder: the name after g_programFolder
    uint8_t flags;
};

/// The whole table, in the file's order (sections as the writer writes them, lines in order),
/// the options that are not stored last. opt_auto_load has a second row (its Files line).
extern const OptionDef g_optionTable[];
extern const int g_optionTableSize;

/// The table's (first) row of an option.
const OptionDef& OptionDefinition(OptionId id);

/// A snapshot of every option, by id: a number for the numeric ones (the speed included, as it
/// is a float), a text for the ROM name and the folders. Plain data: copy it freely.
struct OptionValues {
    double numbers[kOptionCount] = {};
    std::string texts[kOptionCount];

    double Number(OptionId id) const { return numbers[static_cast<int>(id)]; }
    void SetNumber(OptionId id, double v) { numbers[static_cast<int>(id)] = v; }
    const std::string& Text(OptionId id) const { return texts[static_cast<int>(id)]; }
    void SetText(OptionId id, std::string t) { texts[static_cast<int>(id)] = std::move(t); }
};

/// True when the option's range takes the value (numbers) / the text (texts and folders: not
/// empty, and no NUL or carriage return, which the file could not carry back).
bool OptionAccepts(OptionId id, double value);
bool OptionAcceptsText(OptionId id, const std::string& text);
/// The factory value of an option as a number, or its text (folders from g_programFolder).
double OptionFactoryNumber(OptionId id);
std::string OptionFactoryText(OptionId id);

/// Every option at its factory value.
OptionValues FactoryOptionValues();
/// The live options as they are now.
OptionValues LiveOptionValues();
/// Every option that has a live global takes its value from `values`, or its factory value when
/// the range refuses it; a folder gains its closing '/', and its mirror follows it. Nothing is
/// re-derived (RAM top, timing, machine): the caller does what its change needs.
void ApplyOptionValues(const OptionValues& values);

/// The working copies: what the Options dialog edits and the settings writer writes. The dialog's
/// round: CopyOptionsToDialog(); its controls read and set g_workingOptions by OptionId (their
/// ranges from OptionDefinition(id).min/max/choices, OptionAccepts to check an entry); Cancel just
/// drops them; OK calls ApplyOptionValues(g_workingOptions) and then re-derives what changed
/// (timing, sound buffers, machine restart, display).
extern OptionValues g_workingOptions;

/// A folder option for one use (a file dialog's start, the spool file): the folder in force (its
/// mirror, e.g. g_currentFileFolder, where it has one) when that exists, else its factory folder.
/// Nothing is changed, so a folder that is missing for a while (an unmounted drive) is still the
/// setting at the next start.
std::string UsableFolder(OptionId folder);

// ---- Window placements (section "Window Placements", file order) --------------------------
extern int32_t g_mainWindowWidth, g_mainWindowHeight, g_mainWindowLeft, g_mainWindowTop;
extern uint32_t g_outputWidth, g_outputHeight;   // output picture size, row stride of g_frameBuffer
extern int32_t g_iniWindowSize;                  // kept and written back only
extern int32_t g_debuggerLeft, g_debuggerTop;
extern int32_t g_viewRegistersLeft, g_viewRegistersTop;
extern int32_t g_viewMemoryLeft, g_viewMemoryTop;
extern int32_t g_editMemoryLeft, g_editMemoryTop;
extern int32_t g_viewDisassemblyLeft, g_viewDisassemblyTop;
extern int32_t g_printerLeft, g_printerTop;
extern int32_t g_calculatorLeft, g_calculatorTop;
extern int32_t g_systemVariablesLeft, g_systemVariablesTop;
extern int32_t g_breakpointsLeft, g_breakpointsTop;
extern int32_t g_viewCartridgeLeft, g_viewCartridgeTop;
extern int32_t g_archiveLeft, g_archiveTop;
extern int32_t g_screenKeyboardLeft, g_screenKeyboardTop;
extern int32_t g_basicDebuggerLeft, g_basicDebuggerTop;
extern int32_t g_basicBreakpointsLeft, g_basicBreakpointsTop;
extern int32_t g_wavBrowserLeft, g_wavBrowserTop;
extern int32_t g_editorLeft, g_editorTop, g_editorWidth, g_editorHeight;

/// One value of the window-placement section: its key, where it lives, the values the reader
/// takes, its factory value.
struct WindowPlacementEntry {
    const char* key;         // "Main Window=" ...
    void* value;             // int32_t*, or uint32_t* for the output size
    bool isUnsigned;
    bool hasDefault;         // the output size is recomputed by the display, never reset
    int32_t defaultValue;
    int32_t min, max;        // positions anywhere a desktop reaches; sizes usable
};
constexpr int kWindowPlacementCount = 41;
extern const WindowPlacementEntry WindowPlacement[kWindowPlacementCount];

/// Reads and writes a window-placement value as the signed 32-bit number of the file.
int32_t GetWindowPlacementValue(int index);
void SetWindowPlacementValue(int index, int32_t value);

/// g_ramTop for a RAM expansion (0-5); other values give the unexpanded 0x3FFF.
uint32_t RamTopForModelType(uint32_t modelType);

/// Every option (the hand-controller choices excepted) and every placement to its factory value;
/// folders from g_programFolder. Touches nothing outside this file's globals.
void ResetOptionsToDefaults();
/// Live options to working copies; trims the file, spool and USB folders to their folder.
void CopyOptionsToDialog();
