// TEMPORARY stand-ins, until the machine lands on main.
#include "frontend/pending_machine.h"
// A set bit is a released key and a cleared bit a held one, so all 0xFF means nothing pressed.
uint8_t g_keyboardMatrix[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint32_t g_typingActive;
uint32_t g_typingSavedSound;
uint32_t g_turboMode;
uint8_t g_frameDivider;
uint32_t g_paused;
uint8_t g_inactive;
// Equals RamTopForModelType(0), agreeing with g_savedModelType starting at zero.
uint32_t g_savedRamTop = 0x3FFF;
uint8_t g_savedModelType;
uint8_t LoadRoms() { return 0; }
void ResetMachine() {}
void BuildRasterTable() {}
void SetFrameTiming() {}
