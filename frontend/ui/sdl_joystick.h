// The SDL joystick behind the hand controller.
#pragma once

#include <string>
#include <vector>

/// The names of every attached game controller, in SDL's order.
std::vector<std::string> ListJoysticks();
/// Opens controller `index` for polling; false when it cannot be opened.
bool OpenJoystick(int index);
void CloseJoystick();
/// Once a frame while the controller is enabled: reads it into g_joystickState. A device that
/// went away switches the controller off with error 0x58.
void PollJoystick();
