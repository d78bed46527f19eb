/*
 * Builds the active-low hand-controller byte from the polled controller or the keys held now. Each
 * input has a mask with zeros in its bits, and the masks are ANDed onto 0xFF, so inputs held
 * together combine. The two Read functions store the result in g_ay.regs[14], where the AY port
 * handlers find it.
 */
#include "machine/hand_controller.h"

#include "base/options.h"
#include "machine/ay.h"
#include "machine/keyboard.h"

JoystickState g_joystickState;

namespace {

constexpr uint8_t kButtonMasks[6] = {0xBF, 0x7B, 0x5F, 0xDF, 0x7D, 0x7E};

struct HatMask {
    int32_t angle;
    uint8_t mask;
};
constexpr HatMask kHatMasks[16] = {
    {0, 0xFB},     {2250, 0xEB},  {4500, 0xF9},  {6750, 0xE9},  {9000, 0xFD},  {11250, 0xED},
    {13500, 0xFC}, {15750, 0xEC}, {18000, 0xFE}, {20250, 0xEE}, {22500, 0xF6}, {24750, 0xE6},
    {27000, 0xF7}, {29250, 0xE7}, {31500, 0xF3}, {33750, 0xE3},
};

struct KeyMask {
    uint8_t key;
    uint8_t mask;
};
constexpr KeyMask kKeyMasks[] = {
    {104, 0xFB}, {98, 0xFE}, {105, 0xE9}, {97, 0xE6}, {102, 0xFD}, {100, 0xF7}, {99, 0xEC},
    {103, 0xE3}, {101, 0xBF}, {'1', 0xBF}, {'2', 0x7B}, {'3', 0x5F}, {'4', 0xDF}, {'5', 0x7D},
    {'6', 0x7E},
};

}  // namespace

void ClearJoystickState() { g_joystickState = JoystickState{}; }

uint8_t JoystickHandControllerByte(const JoystickState& s)
{
    uint8_t v = 0xFF;
    if (s.x < 0) v &= 0xF7;
    if (s.x > 0) v &= 0xFD;
    if (s.y < 0) v &= 0xFB;
    if (s.y > 0) v &= 0xFE;
    // Angles must match exactly: 4500 gives 0xF9, the same as y < 0 with x > 0 (0xFB & 0xFD). The
    // centred value -1 matches no entry.
    for (const HatMask& h : kHatMasks)
        if (s.hat == h.angle)
            v &= h.mask;
    for (int i = 0; i < 6; ++i)
        if (s.buttons[i] & 0x80)
            v &= kButtonMasks[i];
    return v;
}

uint8_t KeyboardHandControllerByte()
{
    uint8_t v = 0xFF;
    for (const KeyMask& k : kKeyMasks)
        if (IsPcKeyDown(k.key))
            v &= k.mask;
    return v;
}

uint8_t ReadJoystickHandController()
{
    // While the mode is off 0xFF is still stored, replacing whatever byte R14 held.
    const uint8_t v = g_optJoystickEnabled ? JoystickHandControllerByte(g_joystickState) : 0xFF;
    g_ay.regs[14] = v;
    return v;
}

uint8_t ReadKeyboardHandController()
{
    const uint8_t v = g_optKeyboardJoystick ? KeyboardHandControllerByte() : 0xFF;
    g_ay.regs[14] = v;
    return v;
}
