// The user's settings: live option globals named after their keys in "pelloran.ini",
// the working copies the Options dialog edits and the settings writer reads, and the
// 41 window-placement values.
#pragma once

#include <cstdint>
#include <string>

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

/// The working copies: what the Options dialog edits and the settings writer writes.
struct OptionsWorkingCopy {
    float    opt_emulation_speed = 100.0f;
    uint32_t opt_exit_msg = 1;
    uint32_t opt_auto_load = 0;
    uint32_t opt_pc_keyb = 0;
    uint32_t opt_focus_on = 0;
    uint32_t opt_timing_type = 1;
    uint32_t opt_model = 0;
    uint32_t g_optModelSecond = 1;
    uint32_t opt_model_type = 0;
    std::string aquarius_rom = "aquariusS2.rom";
    uint32_t opt_DrawMode = 0;
    uint32_t opt_DrawSize = 1;
    uint32_t opt_shader = 0;
    uint32_t opt_snd_sound = 1;
    uint32_t opt_snd_volume = 40;
    uint32_t opt_effect = 0;
    uint32_t opt_snd_aysound = 1;
    uint32_t opt_snd_freq = 44100;
    uint32_t opt_snd_soundbits = 16;
    uint32_t opt_snd_num_buffers = 4;   // always 4; exists only here
    uint32_t opt_snd_output = 1;
    uint32_t opt_dis_rom = 0;
    uint32_t opt_dis_sv = 0;
    uint32_t opt_wav_sound = 0;
    uint32_t opt_aquariusMX = 0;
    uint32_t opt_RTC_on = 0;
    uint32_t opt_usbbasic = 0;
    uint32_t g_optJoystickEnabled = 0;
    uint32_t g_optKeyboardJoystick = 0;
    uint32_t g_joystickIndex = 0;
    uint32_t g_optDisMicroExpander = 0;
    uint32_t g_optBasicRomFromDisk = 0;
    uint32_t g_optCharRomFromDisk = 0;
    std::string opt_current_rom_dir;    // the four working folder texts
    std::string opt_current_fil_dir;
    std::string opt_current_spool_dir;
    std::string opt_current_usb_dir;
};
extern OptionsWorkingCopy g_workingOptions;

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

/// One value of the window-placement section: its key, where it lives, its factory value.
struct WindowPlacementEntry {
    const char* key;         // "Main Window=" ...
    void* value;             // int32_t*, or uint32_t* for the output size
    bool isUnsigned;
    bool hasDefault;         // the output size is recomputed by the display, never reset
    int32_t defaultValue;
};
constexpr int kWindowPlacementCount = 41;
extern const WindowPlacementEntry WindowPlacement[kWindowPlacementCount];

/// Reads and writes a window-placement value as the signed 32-bit number of the file.
int32_t GetWindowPlacementValue(int index);
void SetWindowPlacementValue(int index, int32_t value);

/// g_ramTop for a RAM expansion (0-5); other values give the unexpanded 0x3FFF.
uint32_t RamTopForModelType(uint32_t modelType);

/// Every option (stored or not) and every placement to its factory value; folders from
/// g_programFolder. Touches nothing outside this file's globals.
void ResetOptionsToDefaults();
/// Live options to working copies; trims the file, spool and USB folders to their folder.
void CopyOptionsToDialog();
