// The main window's commands: ids, menu entries and keys.
#pragma once

#include <cstdint>

enum CommandId : uint32_t {
    CMD_LOAD_FILE = 100,
    CMD_REMOVE_CARTRIDGE = 101,
    CMD_SAVE_SNAPSHOT = 102,
    CMD_ABOUT = 108,
    CMD_QUIT = 109,
    CMD_SAVE_SCREENSHOT = 112,
    CMD_TURBO = 113,
    CMD_PAUSE = 114,
    CMD_LOAD_BINARY = 117,
    CMD_SAVE_BINARY = 118,
    CMD_IO_LOG = 119,
    CMD_DEBUGGER = 120,
    CMD_VIEW_MEMORY = 121,
    CMD_VIEW_DISASSEMBLY = 122,
    CMD_PC_LOGGING = 123,
    CMD_PC_LOG_ONE_FRAME = 124,
    CMD_VIEW_REGISTERS = 125,
    CMD_VIEW_CARTRIDGE = 126,
    CMD_BASIC_DEBUGGER = 127,
    CMD_ALT_Z = 128,
    CMD_SOFT_RESET = 133,
    CMD_HARD_RESET = 134,
    CMD_VIEW_100 = 135,
    CMD_VIEW_200 = 136,
    CMD_FULL_SCREEN = 137,
    CMD_LOAD_DEFAULTS = 140,
    CMD_SHOW_KEYBOARD = 141,
    CMD_VIEW_300 = 146,
    CMD_VIEW_400 = 147,
    CMD_VSYNC = 148,
    CMD_OPTIONS = 160,
    CMD_CALCULATOR = 161,
    CMD_PRINTER = 165,
    CMD_PASTE = 166,
    CMD_WAV_BROWSER = 167,
    CMD_ARCHIVE = 168,
    CMD_SCREEN_KEYBOARD = 170,
    CMD_RELOAD = 171,
    CMD_BASIC_STEP = 172,
    CMD_BASIC_CONTINUE = 173,
    CMD_BREAKPOINTS = 1012,
    CMD_ASSEMBLER = 9998,
};

/// One row: the command, its menu ("File", ...; null for a key-only command), its entry
/// text, and its key in the form of a key sequence text ("F5", "Alt+B"; null for none).
struct CommandEntry {
    uint32_t id;
    const char* menu;
    const char* text;
    const char* key;
    bool checkable;
};

extern const CommandEntry g_commandTable[];
extern const int g_commandCount;
