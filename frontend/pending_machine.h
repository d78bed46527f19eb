// TEMPORARY: machine globals this code uses, until the machine's headers are on main.
#pragma once
#include <cstdint>
extern uint8_t g_keyboardMatrix[8];
extern uint32_t g_typingActive;
extern uint32_t g_typingSavedSound;
extern uint32_t g_turboMode;
extern uint8_t g_frameDivider;
extern uint32_t g_paused;
extern uint8_t g_inactive;
extern uint32_t g_savedRamTop;
extern uint8_t g_savedModelType;
uint8_t LoadRoms();
void ResetMachine();
void BuildRasterTable();
void SetFrameTiming();
