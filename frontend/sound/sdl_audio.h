// The SDL2 audio device behind the sound output, and the SDL joystick behind the hand
// controller.
#pragma once

#include <string>
#include <vector>

#include "frontend/sound/sound_output.h"

/// The SDL audio output; null when SDL's audio cannot start (no driver at all).
AudioBackend* CreateSdlAudioBackend();

/// The names of every attached game controller, in SDL's order.
std::vector<std::string> ListJoysticks();
/// Opens controller `index` for polling; false when it cannot be opened.
bool OpenJoystick(int index);
void CloseJoystick();
/// Once a frame while the controller is enabled: reads it into g_joystickState. A device that
/// went away switches the controller off with error 0x58.
void PollJoystick();
