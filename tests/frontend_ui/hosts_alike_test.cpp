// The headless program's host and the window's host install nothing of the core: with either
// one a reset drops typed text, and register 14 of the AY reads the hand controllers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/options.h"
#include "frontend/headless_host.h"
#include "frontend/ui/program.h"
#include "machine/ay.h"
#include "machine/hand_controller.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/scheduler.h"

namespace {

struct HostCase {
    const char* name;
    std::function<std::unique_ptr<HostInterface>()> make;
};

class HostsAlike : public ::testing::TestWithParam<HostCase> {
protected:
    void SetUp() override
    {
        m_host = GetParam().make();
        SetHost(m_host.get());
        ResetOptionsToDefaults();
        g_turboMode = 0;
        g_typingActive = 0;
        DiscardTypedText();
        ResetMachine();
        ReleaseAllKeys();
        ForgetPcKeys();
        ClearJoystickState();
    }
    void TearDown() override
    {
        g_optJoystickEnabled = 0;
        g_optKeyboardJoystick = 0;
        ClearJoystickState();
        ForgetPcKeys();
        SetHost(nullptr);
    }
    std::unique_ptr<HostInterface> m_host;
};

TEST_P(HostsAlike, ResetDropsTypedTextAndPutsTheSoundSettingBack)
{
    opt_snd_sound = 1;
    StartTypedText("10 PRINT\r", true);
    ASSERT_EQ(opt_snd_sound, 0u);
    TypeNextQueuedChar();
    ResetMachine();
    EXPECT_EQ(g_typingActive, 0u);
    EXPECT_EQ(g_turboMode, 0u);
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_TRUE(g_typedText.empty());
    EXPECT_EQ(g_typedTextRemaining, 0u);
    EXPECT_EQ(g_typedTextIndex, 0u);
    // Typing started afterwards begins at its own first character.
    StartTypedText("A", true);
    TypeNextQueuedChar();
    EXPECT_EQ(g_typedTextIndex, 1u);
    StopTypedText();
}

TEST_P(HostsAlike, RegisterFourteenReadsTheHandControllers)
{
    opt_snd_aysound = 1;
    WritePort(0x00F7, 14);
    struct Case {
        bool joystick, keypad;
        int32_t y;          // joystick axis
        uint32_t key;       // PC key held, 0: none
        uint8_t expected;
    };
    const Case cases[] = {
        {false, false, -1000, 104, 0xFF},   // both modes off
        {true, false, -1000, 0, 0xFB},      // joystick up
        {false, true, 0, 104, 0xFB},        // keypad 8: up
        {true, true, 1000, 98, 0xFE},       // both: the keyboard's byte is stored last
        {true, true, 0, 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.joystick << c.keypad << " y=" << c.y << " key=" << c.key);
        g_optJoystickEnabled = c.joystick;
        g_optKeyboardJoystick = c.keypad;
        ClearJoystickState();
        g_joystickState.y = c.y;
        ForgetPcKeys();
        if (c.key)
            PressPcKey(c.key);
        EXPECT_EQ(ReadPort(0x00F6), c.expected);
        EXPECT_EQ(g_ay.regs[14], c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostsAlike,
    ::testing::Values(HostCase{"headless", [] { return std::unique_ptr<HostInterface>(new HeadlessHost); }},
                      HostCase{"window", [] { return std::unique_ptr<HostInterface>(new QtHost); }}),
    [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
