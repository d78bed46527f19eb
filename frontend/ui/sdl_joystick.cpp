/*
 * Keeps at most one SDL controller open and copies its axes, hat and buttons into g_joystickState
 * on each poll. PollJoystick opens the controller named by g_joystickIndex when none is open, so a
 * failed open is tried again at the next poll.
 */
#include "frontend/ui/sdl_joystick.h"

#include <SDL.h>

#include "base/message_table.h"
#include "base/options.h"
#include "machine/hand_controller.h"

namespace {

SDL_Joystick* s_joystick = nullptr;

int32_t AxisAfterDeadZone(Sint16 raw)
{
    // -1000..1000 with half the range dead around the centre.
    const int32_t v = static_cast<int32_t>(raw) * 1000 / 32767;
    // Subtracting the dead half and doubling keeps the full range without a jump at the edge: raw
    // 24576 gives 750, then 500; raw 16384 gives 500, then 0.
    if (v > -500 && v < 500)
        return 0;
    return v < 0 ? (v + 500) * 2 : (v - 500) * 2;
}

int32_t HatAngle(Uint8 hat)
{
    // Hundredths of a degree, clockwise from up.
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHatCentred;
    }
}

bool EnsureJoystickSubsystem()
{
    // SIGINT and SIGTERM are the program's own (a clean quit), not SDL's quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The windows belong to Qt, so SDL sees no focus of its own and would otherwise drop the
    // input.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    return SDL_WasInit(SDL_INIT_JOYSTICK) != 0 || SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

}  // namespace

std::vector<std::string> ListJoysticks()
{
    std::vector<std::string> names;
    if (!EnsureJoystickSubsystem())
        return names;
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        // An unnamed device still gets an entry, so list positions stay equal to the indexes
        // OpenJoystick takes.
        names.emplace_back(name ? name : "Game controller");
    }
    return names;
}

bool OpenJoystick(int index)
{
    CloseJoystick();
    if (!EnsureJoystickSubsystem())
        return false;
    s_joystick = SDL_JoystickOpen(index);
    return s_joystick != nullptr;
}

void CloseJoystick()
{
    if (s_joystick)
        SDL_JoystickClose(s_joystick);
    s_joystick = nullptr;
}

void PollJoystick()
{
    ClearJoystickState();
    if (!s_joystick && !OpenJoystick(static_cast<int>(g_joystickIndex)))
        return;   // not ready this frame: the cleared state stays
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(s_joystick)) {
        // Closed and switched off before the box is shown, so the lost device is no longer in use
        // while the message is up.
        CloseJoystick();
        g_joystickIndex = 0;
        g_optJoystickEnabled = 0;
        ShowErrorBox(0, 0x58);
        return;
    }
    g_joystickState.x = AxisAfterDeadZone(SDL_JoystickGetAxis(s_joystick, 0));
    g_joystickState.y = AxisAfterDeadZone(SDL_JoystickGetAxis(s_joystick, 1));
    if (SDL_JoystickNumHats(s_joystick) > 0)
        g_joystickState.hat = HatAngle(SDL_JoystickGetHat(s_joystick, 0));
    const int buttons = SDL_JoystickNumButtons(s_joystick);
    // Buttons the device lacks keep their cleared state; those past the sixth are ignored.
    for (int i = 0; i < 6 && i < buttons; ++i)
        g_joystickState.buttons[i] = SDL_JoystickGetButton(s_joystick, i) ? 0x80 : 0;
}
