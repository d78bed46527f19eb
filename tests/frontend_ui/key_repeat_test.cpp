// The window system repeats a held key's press; the Aquarius takes a held key once, so the
// repeats press nothing, even when the symbol of the repeat names another key (Shift went down
// meanwhile on a layout where it moves the symbol to another key), and the key still comes up.
#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <vector>

#include "base/options.h"
#include "frontend/ui/main_window.h"
#include "machine/keyboard.h"
#include "machine/scheduler.h"
#include "support/program_under_test.h"

namespace {

std::vector<uint8_t> Matrix() { return std::vector<uint8_t>(g_keyboardMatrix, g_keyboardMatrix + 8); }

void Send(QWidget* to, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers mods, const char* text, bool repeat)
{
    QKeyEvent event(type, key, mods, 11, 0, 0, text, repeat);
    QApplication::sendEvent(to, &event);
}

TEST(HostKeyRepeat, RepeatedPressesTypeNothingAndTheKeyComesUp)
{
    ProgramUnderTest program("pelloran_key_repeat_");
    ASSERT_NE(program.window, nullptr);
    g_turboMode = 1;
    opt_snd_sound = 0;
    for (uint32_t layout : {0u, 1u}) {
        SCOPED_TRACE(layout ? "PC Keyboard layout" : "positional layout");
        opt_pc_keyb = layout;
        ReleaseAllKeys();
        ForgetPcKeys();
        // The 2 key (scan code 11), then Shift, and the repeats arrive as the double quote.
        Send(program.window, QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2", false);
        std::vector<uint8_t> two(8, 0xFF);
        two[7] = static_cast<uint8_t>(~0x01);
        EXPECT_EQ(Matrix(), two);
        for (int i = 0; i < kTapDownFrames; ++i)
            AdvancePcKeys();
        for (int i = 0; i < 3; ++i)
            Send(program.window, QEvent::KeyPress, Qt::Key_QuoteDbl, Qt::ShiftModifier, "\"", true);
        EXPECT_EQ(Matrix(), two);
        EXPECT_FALSE(IsPcKeyDown(222));
        Send(program.window, QEvent::KeyRelease, Qt::Key_QuoteDbl, Qt::ShiftModifier, "\"", false);
        EXPECT_FALSE(IsPcKeyDown('2')) << "the key came up";
        EXPECT_FALSE(IsPcKeyDown(222));
        EXPECT_EQ(Matrix(), std::vector<uint8_t>(8, 0xFF));
    }
    opt_pc_keyb = 0;
    ForgetPcKeys();
}

}  // namespace
