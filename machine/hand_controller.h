// The hand-controller byte (AY register 14, active low) from a game controller or from the
// keypad and number keys.
#pragma once

#include <cstdint>

constexpr int32_t kHatCentred = -1;

/// The controller as last polled: axes in -1000..1000 after the dead zone, the hat in
/// hundredths of a degree (kHatCentred at rest), buttons with bit 7 set while held.
struct JoystickState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t hat = kHatCentred;
    uint8_t buttons[6] = {};
};
extern JoystickState g_joystickState;

/// Clears the state to "nothing held": axes 0, hat centred, no buttons.
void ClearJoystickState();
/// The byte for a controller state.
uint8_t JoystickHandControllerByte(const JoystickState& state);
/// The byte for the keypad and number keys held now.
uint8_t KeyboardHandControllerByte();

/// Compute the byte, store it into register 14 and return it; 0xFF while the mode is off.
uint8_t ReadJoystickHandController();
uint8_t ReadKeyboardHandController();
