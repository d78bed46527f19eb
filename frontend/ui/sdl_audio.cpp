#include "frontend/ui/sdl_audio.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>


namespace {

class SdlAudioBackend final : public AudioBackend {
public:
    ~SdlAudioBackend() override { CloseOutput(); }

    bool OpenOutput(uint32_t rate, uint8_t channels, uint8_t bits, SoundBuffer* buffer) override
    {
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
    static void SDLCALL Callback(void* userdata, Uint8* stream, int len)
    {
        static_cast<SoundBuffer*>(userdata)->Render(stream, static_cast<uint32_t>(len));
    }

    SDL_AudioDeviceID m_device = 0;
};

}  // namespace

AudioBackend* CreateSdlAudioBackend()
{
    // SIGINT and SIGTERM are the program's own (a clean quit), not SDL's quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    static SdlAudioBackend backend;
    return &backend;
}
