/*
 * Checks the SDL sound and joystick code through the emulator's own globals and entry points, with
 * no need for real hardware. The sound test installs a backend, pushes samples through it and
 * times the loop by the wall clock. The joystick test drives a virtual SDL device, and each change
 * to it is followed by a poll before the port byte is read.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "base/options.h"
#include "frontend/ui/sdl_audio.h"
#include "frontend/ui/sdl_joystick.h"
#include "machine/ay.h"
#include "machine/hand_controller.h"
#include "machine/scheduler.h"
#include "machine/sound_output.h"

namespace {

TEST(SdlSound, DummyDriverPlaysAndPaces)
{
    AudioBackend* backend = CreateSdlAudioBackend();
    ASSERT_NE(backend, nullptr) << SDL_GetError();
    SetAudioBackend(backend);
    opt_snd_sound = 1;
    opt_snd_freq = 44100;
    opt_snd_soundbits = 16;
    opt_snd_output = 1;
    opt_emulation_speed = 100.0f;
    ASSERT_EQ(InitDirectSound(), 0);
    ASSERT_NE(g_directSound, nullptr);
    // Its pieces are timed by whole-millisecond sleeps, so the timer paces instead.
    if (std::string(SDL_GetCurrentAudioDriver()) == "dummy") {
        EXPECT_FALSE(backend->DrainsInRealTime());
    }
    const uint64_t start = SDL_GetTicks64();
    // Bytes per slot over bytes per sample frame: a 20 ms slot at 44100 Hz is about 882 calls.
    const uint32_t samples = g_frameBytes / g_soundFormat.blockAlign;
    for (int slot = 0; slot < 10; ++slot)
        for (uint32_t i = 0; i < samples; ++i)
            OutputSoundSample();
    const uint64_t ms = SDL_GetTicks64() - start;
    // Ten slots are about 200 ms of sound; the device's clock holds the loop back.
    EXPECT_GT(ms, 100u);
    // Both bounds are loose: under 100 ms means output never blocked, over 2500 ms that it
    // stalled.
    EXPECT_LT(ms, 2500u);
    StopSoundOutput();
    SetAudioBackend(nullptr);
}

TEST(SdlJoystick, VirtualControllerGivesThePortByte)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 6, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    const auto names = ListJoysticks();
    ASSERT_GT(names.size(), static_cast<size_t>(index));
    g_joystickIndex = static_cast<uint32_t>(index);
    g_optJoystickEnabled = 1;
    ASSERT_TRUE(OpenJoystick(index));
    // SDL finds a joystick by instance ID only while it is open, so this follows OpenJoystick.
    SDL_Joystick* virt = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(virt, nullptr);

    PollJoystick();
    EXPECT_EQ(ReadJoystickHandController(), 0xFF);   // at rest: centred

    SDL_JoystickSetVirtualAxis(virt, 0, -32767);   // left
    SDL_JoystickSetVirtualAxis(virt, 1, -32767);   // up
    PollJoystick();
    // Bits are active low: 0xFF less 0x04 (up) and 0x08 (left).
    EXPECT_EQ(ReadJoystickHandController(), 0xF3);

    SDL_JoystickSetVirtualAxis(virt, 0, 0);
    SDL_JoystickSetVirtualAxis(virt, 1, 0);
    SDL_JoystickSetVirtualButton(virt, 2, 1);
    SDL_JoystickSetVirtualButton(virt, 4, 1);
    PollJoystick();
    // The two buttons together clear bits 7, 5 and 1: 0xFF - 0xA2 = 0x5D.
    EXPECT_EQ(ReadJoystickHandController(), 0x5D);
    EXPECT_EQ(g_ay.regs[14], 0x5D);

    SDL_JoystickSetVirtualButton(virt, 2, 0);
    SDL_JoystickSetVirtualButton(virt, 4, 0);
    SDL_JoystickSetVirtualHat(virt, 0, SDL_HAT_RIGHTUP);
    PollJoystick();
    // The hat works like the axes: up clears 0x04 again, right clears 0x02.
    EXPECT_EQ(ReadJoystickHandController(), 0xF9);

    CloseJoystick();
    SDL_JoystickDetachVirtual(index);
    g_optJoystickEnabled = 0;
}

}  // namespace
