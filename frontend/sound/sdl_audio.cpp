/*
 * Pulls sound from a SoundBuffer on SDL's audio thread, and reads one game controller on demand
 * into g_joystickState. The output opens paused: OpenOutput hands the buffer to the callback as
 * its user data, Start lets the callbacks run, and each one fills SDL's block through
 * SoundBuffer::Render. The buffer must therefore outlive the open device. The controller side
 * keeps a single handle in s_joystick, which PollJoystick opens when needed and gives up when the
 * device is gone.
 */
#include "frontend/sound/sdl_audio.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "frontend/hand_controller.h"
#include "frontend/message_table.h"
#include "frontend/options.h"

namespace {

class SdlAudioBackend final : public AudioBackend {
public:
    ~SdlAudioBackend() override { CloseOutput(); }

    bool OpenOutput(uint32_t rate, uint8_t channels, uint8_t bits, SoundBuffer* buffer) override
    {
        // An earlier device is closed first, because m_device holds only one handle and
        // overwriting it would leave the old callback running.
        CloseOutput();
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(rate);
        want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = channels;
        // 10 ms pieces: well under a slot, so the write cursor never skips one, and a whole
        // number of milliseconds at 44.1 kHz for drivers that pace by the millisecond.
        want.samples = static_cast<Uint16>(rate / 100 > 64 ? rate / 100 : 64);
        want.callback = &SdlAudioBackend::Callback;
        want.userdata = buffer;
        // SDL converts to whatever the device takes; the buffer keeps the format of the settings.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        return m_device != 0;
    }

    bool Start() override
    {
        if (!m_device)
            return false;
        SDL_PauseAudioDevice(m_device, 0);
        // The status is read back because SDL_PauseAudioDevice returns nothing that could report a
        // failure.
        return SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_PLAYING;
    }

    bool DrainsInRealTime() const override
    {
        // These drivers play nowhere and sleep whole milliseconds between pieces, which runs
        // well behind real time.
        const char* driver = SDL_GetCurrentAudioDriver();
        return !driver || (std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "disk") != 0);
    }

    void CloseOutput() override
    {
        if (m_device) {
            SDL_CloseAudioDevice(m_device);
            m_device = 0;
        }
    }

private:
    // Runs on SDL's audio thread; Render takes the buffer's mutex, so code that holds a Lock for
    // long delays the sound.
    static void SDLCALL Callback(void* userdata, Uint8* stream, int len)
    {
        static_cast<SoundBuffer*>(userdata)->Render(stream, static_cast<uint32_t>(len));
    }

    SDL_AudioDeviceID m_device = 0;
};

SDL_Joystick* s_joystick = nullptr;

// The live half is stretched back to the full range, so movement starts from 0 at the edge of the
// dead zone: raw 24575 scales to 749 and gives 498, while raw 32767 gives 1000.
int32_t AxisAfterDeadZone(Sint16 raw)
{
    // -1000..1000 with half the range dead around the centre.
    const int32_t v = static_cast<int32_t>(raw) * 1000 / 32767;
    if (v > -500 && v < 500)
        return 0;
    return v < 0 ? (v + 500) * 2 : (v - 500) * 2;
}

// Hundredths of a degree clockwise from up; a centred hat gives kHatCentred.
int32_t HatAngle(Uint8 hat)
{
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
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The SDL_WasInit test comes first because SDL counts initialisations, and this runs again on
    // each open or listing.
    return SDL_WasInit(SDL_INIT_JOYSTICK) != 0 || SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

}  // namespace

AudioBackend* CreateSdlAudioBackend()
{
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    // One static object serves every call, so the caller must not delete it, and it closes its
    // device when the program ends.
    static SdlAudioBackend backend;
    return &backend;
}

std::vector<std::string> ListJoysticks()
{
    std::vector<std::string> names;
    if (!EnsureJoystickSubsystem())
        return names;
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        // A nameless device still gets an entry, so that a position in the list stays the index
        // OpenJoystick expects.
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
    // Cleared before anything can return, so a failed open, a lost device or a missing hat leaves
    // neutral values rather than the last frame's.
    ClearJoystickState();
    if (!s_joystick && !OpenJoystick(static_cast<int>(g_joystickIndex)))
        return;   // not ready this frame: the cleared state stays
    // Refreshes SDL's view of the device; the attached test and the reads below depend on it.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(s_joystick)) {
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
    // At most six buttons are taken, and those the device lacks keep their cleared state.
    for (int i = 0; i < 6 && i < buttons; ++i)
        g_joystickState.buttons[i] = SDL_JoystickGetButton(s_joystick, i) ? 0x80 : 0;
}
