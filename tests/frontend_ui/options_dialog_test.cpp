// "Pelloran Options" on the offscreen platform: each page shows the live options, OK applies
// them with the restarts they need, Cancel keeps all but the RAM top and the Micro Expander
// flag, and folders or ROM files that do not exist are refused.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/commands.h"
#include "base/host.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "frontend/display/shader_presets.h"
#include "frontend/settings_file.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/options_dialog.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/sound_output.h"
#include "machine/video.h"
#include "support/program_under_test.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the real host: instead of opening a box it stores each message as "title: text",
// so a test can count the messages and search them, and it counts the display rebuilds that OK
// asks for.
struct RecordingHost : HostInterface {
    std::vector<std::string> messages;
    int initDisplays = 0;
    void ShowMessage(const char* title, const char* text) override
    {
        messages.push_back(std::string(title) + ": " + text);
    }
    void InitDisplay() override { ++initDisplays; }
};

// Puts the global options, hooks, host and CPU state into a known condition around each test. The
// tests share one order of calls: set the live options, call CopyOptionsToDialog to fill
// g_workingOptions, build an OptionsDialog, work its controls, then accept or reject it and look
// at the live globals. A dialog built without a fresh copy would work on the values of the one
// before.
class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders. Tests within one process can reuse the name because TearDown removes the
        // folder.
        m_dir = fs::temp_directory_path() / ("pelloran_options_" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "roms");
        for (const char* sub : {"other", "files", "text", "usb"})
            fs::create_directories(m_dir / sub);
        g_programFolder = m_dir.string();
        ResetOptionsToDefaults();
        // The options that are not stored start at 0 in every run.
        g_optJoystickEnabled = g_optKeyboardJoystick = g_joystickIndex = g_optDisMicroExpander = 0;
        g_optBasicRomFromDisk = g_optCharRomFromDisk = 0;
        g_basicRomPath.clear();
        g_charRomPath.clear();
        g_optRestartNeeded = g_optSoundChanged = g_optMicroExpanderChanged = 0;
        SetHost(&m_host);
        // Hooks are globals, so a browse hook set by an earlier test must not reach this one.
        g_optionsDialogHooks = {};
        // An empty optional means that the controllers could not be listed, an empty vector that
        // there are none. The default here is two pads, so that indexes 0 and 1 are both valid.
        g_optionsDialogHooks.listControllers = [] {
            return std::optional<std::vector<std::string>>(std::vector<std::string>{"Pad A", "Pad B"});
        };
        // Records which controller OK set up. m_setupIndex stays at -1 when the hook is not
        // called, which tells that case from a call with index 0.
        g_optionsDialogHooks.setupController = [this](uint32_t index) {
            m_setupIndex = static_cast<int>(index);
            return 0;
        };
        // The dialog changes g_ramTop as soon as another expansion is picked, and Cancel leaves it
        // changed, so each test has to derive it again from the model type.
        g_ramTop = RamTopForModelType(opt_model_type);
        // A marker: a machine reset sets PC to 0, so finding 0x1234 after the dialog closes shows
        // that the machine was not restarted.
        g_z80Regs.PC = 0x1234;
    }
    void TearDown() override
    {
        // The controller hook captures this fixture and the host pointer refers to its member, so
        // both are dropped before the fixture is destroyed.
        g_optionsDialogHooks = {};
        SetHost(nullptr);
        fs::remove_all(m_dir);
    }

    // Finds a control by its number, which is its Qt object name in decimal, and by its class. The
    // page is needed because numbers repeat: 247 is a line edit on OPT_HARDWARE and a check box on
    // OPT_PERIPHERALS. A failed lookup is recorded as a test failure and gives null, so callers
    // that chain straight on to a member rely on the control being there.
    template <class T>
    T* Control(OptionsDialog& d, const char* page, int id)
    {
        QWidget* p = d.Page(page);
        EXPECT_NE(p, nullptr) << page;
        if (!p)
            return nullptr;
        T* w = p->findChild<T*>(QString::number(id));
        EXPECT_NE(w, nullptr) << page << " " << id;
        return w;
    }

    fs::path m_dir;
    RecordingHost m_host;
    int m_setupIndex = -1;
};

TEST_F(OptionsDialogTest, EightPagesInOrderUnderItsCaption)
{
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    EXPECT_EQ(d.windowTitle(), "Pelloran Options");
    const char* captions[] = {"Emulation", "Hardware", "Display", "Sound", "Folders", "Debugger", "Peripherals", "Files"};
    const char* templates[] = {"OPT_EMULATION", "OPT_HARDWARE", "OPT_DISPLAY", "OPT_SOUND",
                               "OPT_DEFAULTDIRS", "OPT_DEBUGGER", "OPT_PERIPHERALS", "OPT_FILES"};
    ASSERT_EQ(d.Tabs()->count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(d.Tabs()->tabText(i), captions[i]);
        EXPECT_EQ(d.Tabs()->widget(i)->objectName(), templates[i]);
    }
    EXPECT_EQ(d.Tabs()->currentIndex(), 0);
    // OK and Cancel only.
    EXPECT_EQ(d.findChildren<QPushButton*>().size(), 2 + 6);   // + the six browse buttons
}

TEST_F(OptionsDialogTest, AtItsSizeEveryTabShowsAndListsKeepTheirNaturalHeight)
{
    CopyOptionsToDialog();
    // Wider captions as well as the platform's own font: the sheet grows with them.
    for (int pointSize : {0, 14}) {
        SCOPED_TRACE(pointSize);
        // The font belongs to the whole application, so it is kept here and put back after the
        // dialog's block has ended. A point size of 0 stands for leaving the platform's font
        // alone.
        const QFont before = QApplication::font();
        if (pointSize) {
            QFont f = before;
            f.setPointSize(pointSize);
            QApplication::setFont(f);
        }
        {
            OptionsDialog d(nullptr);
            // Tab rectangles and list heights are measured on the shown dialog, after the pending
            // layout events have run.
            d.show();
            QApplication::processEvents();
            QTabBar* bar = d.Tabs()->tabBar();
            for (int i = 0; i < bar->count(); ++i)
                EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << bar->tabText(i).toStdString();
            EXPECT_LE(bar->tabRect(bar->count() - 1).right(), d.Tabs()->width());
            // QTabBar keeps its scroll arrows as tool button children and shows them when the tabs
            // do not fit, so a visible one means the sheet is too narrow.
            for (QToolButton* arrow : bar->findChildren<QToolButton*>())
                EXPECT_FALSE(arrow->isVisible()) << "scroll arrow shown";
            for (int id : {235, 236}) {
                auto* list = Control<QListWidget>(d, "OPT_SOUND", id);
                ASSERT_NE(list, nullptr);
                // The natural height is the row height times the number of rows. With 4 rows of 17
                // pixels and a frame of 1, the list may be from 68 to 72 pixels high: 68, plus two
                // frame edges, plus 2 to spare.
                const int rows = list->sizeHintForRow(0) * list->count();
                EXPECT_GE(list->height(), rows) << id;
                EXPECT_LE(list->height(), rows + 2 * list->frameWidth() + 2) << id;
            }
        }
        QApplication::setFont(before);
    }
}

// Sets options away from their defaults where it can (opt_exit_msg starts at 1, opt_shader at 0),
// so a control that ignores its option and shows its initial state is caught.
TEST_F(OptionsDialogTest, EveryPageShowsTheLiveValues)
{
    opt_exit_msg = 0;
    opt_pc_keyb = 1;
    opt_focus_on = 1;
    g_optKeyboardJoystick = 1;
    opt_timing_type = 2;
    opt_emulation_speed = 250.0f;
    opt_model = 1;
    opt_model_type = 3;
    aquarius_rom = "aquariusS2.rom";
    opt_DrawMode = 2;
    opt_shader = 4;
    opt_snd_sound = 0;
    opt_snd_aysound = 0;
    opt_effect = 2;
    opt_snd_output = 0;
    opt_snd_freq = 22050;
    opt_snd_soundbits = 8;
    opt_snd_volume = 70;
    opt_current_usb_dir = (m_dir / "other").string() + "/";
    opt_dis_sv = 1;
    g_optDisMicroExpander = 1;
    opt_aquariusMX = 1;
    opt_usbbasic = 2;
    opt_wav_sound = 1;
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);

    // Options not set above are checked too: 271, 240, 247 and 226 belong to options still at 0
    // and must show unchecked.
    const struct {
        const char* page;
        int id;
        bool checked;
    } checks[] = {
        {"OPT_EMULATION", 222, false}, {"OPT_EMULATION", 223, true}, {"OPT_EMULATION", 224, true},
        {"OPT_EMULATION", 227, true},  {"OPT_EMULATION", 271, false}, {"OPT_SOUND", 230, false},
        {"OPT_SOUND", 237, false},     {"OPT_DEBUGGER", 240, false}, {"OPT_DEBUGGER", 241, true},
        {"OPT_DEBUGGER", 242, true},   {"OPT_PERIPHERALS", 246, true}, {"OPT_PERIPHERALS", 247, false},
        {"OPT_FILES", 226, false},     {"OPT_FILES", 228, true},
    };
    for (const auto& c : checks) {
        if (auto* box = Control<QCheckBox>(d, c.page, c.id)) {
            EXPECT_EQ(box->isChecked(), c.checked) << c.page << " " << c.id;
        }
    }
    // Enabled is compared apart from checked, since an unselected radio button may be either open
    // to choice or greyed out. Both 202 and 242 are unchecked and disabled here, while 210 is
    // unchecked but can be chosen.
    const struct {
        const char* page;
        int id;
        bool checked, enabled;
    } radios[] = {
        {"OPT_EMULATION", 260, false, true}, {"OPT_EMULATION", 261, true, true},
        {"OPT_HARDWARE", 210, false, true},  {"OPT_HARDWARE", 211, true, true},
        {"OPT_HARDWARE", 216, true, true},   {"OPT_HARDWARE", 218, false, true},
        {"OPT_HARDWARE", 217, true, true},   {"OPT_HARDWARE", 219, false, true},
        {"OPT_HARDWARE", 242, false, false}, {"OPT_HARDWARE", 243, true, true},   // Series 1 off on an Aquarius II
        {"OPT_DISPLAY", 201, false, true},   {"OPT_DISPLAY", 202, false, false},
        {"OPT_DISPLAY", 203, true, true},
    };
    for (const auto& r : radios)
        if (auto* radio = Control<QRadioButton>(d, r.page, r.id)) {
            EXPECT_EQ(radio->isChecked(), r.checked) << r.page << " " << r.id;
            EXPECT_EQ(radio->isEnabled(), r.enabled) << r.page << " " << r.id;
        }
    // For these lists the row number is the option's value: model type 3 is row 3, shader 4 is row
    // 4, effect 2 is row 2. Reordering a list would therefore change the meaning of stored
    // settings, which is why both index and text are checked.
    const struct {
        const char* page;
        int id;
        int index;
        const char* text;
    } lists[] = {
        {"OPT_EMULATION", 270, 0, "Pad A"}, {"OPT_HARDWARE", 212, 3, "32K RAM Expansion"},
        {"OPT_DISPLAY", 205, 4, "Curved CRT"}, {"OPT_SOUND", 232, 2, "Reverb"},
        {"OPT_SOUND", 238, 0, "Mono"}, {"OPT_PERIPHERALS", 248, 2, "Version 2.0"},
    };
    for (const auto& l : lists)
        if (auto* combo = Control<QComboBox>(d, l.page, l.id)) {
            EXPECT_EQ(combo->currentIndex(), l.index) << l.page << " " << l.id;
            EXPECT_EQ(combo->currentText(), l.text) << l.page << " " << l.id;
        }
    // The shader list is open because opt_DrawMode is 2; ShaderListFollowsTheRenderer covers the
    // switching.
    EXPECT_TRUE(Control<QComboBox>(d, "OPT_DISPLAY", 205)->isEnabled());
    // Both controllers are listed.
    EXPECT_EQ(Control<QComboBox>(d, "OPT_EMULATION", 270)->count(), 2);
    EXPECT_EQ(Control<QListWidget>(d, "OPT_SOUND", 235)->currentItem()->text(), "22050");
    // The caption is padded with a space to the width of two digits, and the comparison includes
    // it.
    EXPECT_EQ(Control<QListWidget>(d, "OPT_SOUND", 236)->currentItem()->text(), " 8");
    // The volume slider counts in tens: volume 70 shows as 7, and in the next test position 10 is
    // stored as 100. The speed slider below holds the percentage itself.
    EXPECT_EQ(Control<QSlider>(d, "OPT_SOUND", 231)->value(), 7);
    EXPECT_EQ(Control<QSlider>(d, "OPT_EMULATION", 220)->value(), 250);
    EXPECT_EQ(Control<QLabel>(d, "OPT_EMULATION", 221)->text(), "250%");
    EXPECT_EQ(Control<QLineEdit>(d, "OPT_DEFAULTDIRS", 251)->text().toStdString(), opt_current_rom_dir);
    // Folders are shown as they are stored, with the separator at the end.
    EXPECT_EQ(Control<QLineEdit>(d, "OPT_DEFAULTDIRS", 258)->text().toStdString(), (m_dir / "other").string() + "/");
    EXPECT_TRUE(Control<QLineEdit>(d, "OPT_HARDWARE", 247)->text().isEmpty());
    // Building the dialog from valid options must not raise a message.
    EXPECT_TRUE(m_host.messages.empty());
}

TEST_F(OptionsDialogTest, OkAppliesEveryPageAndRebuildsTheDisplayWithoutARestart)
{
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    Control<QCheckBox>(d, "OPT_EMULATION", 222)->click();
    Control<QCheckBox>(d, "OPT_EMULATION", 227)->click();
    Control<QRadioButton>(d, "OPT_EMULATION", 261)->click();
    // Picks "Pad B". Together with the click on 271, OK then has to store index 1, switch the
    // joystick on and call the setup hook with 1.
    Control<QComboBox>(d, "OPT_EMULATION", 270)->setCurrentIndex(1);
    Control<QCheckBox>(d, "OPT_EMULATION", 271)->click();
    Control<QSlider>(d, "OPT_EMULATION", 220)->setValue(10);
    EXPECT_EQ(Control<QLabel>(d, "OPT_EMULATION", 221)->text(), "10%");
    Control<QRadioButton>(d, "OPT_DISPLAY", 203)->click();
    Control<QComboBox>(d, "OPT_DISPLAY", 205)->setCurrentIndex(3);
    Control<QComboBox>(d, "OPT_SOUND", 232)->setCurrentIndex(1);
    // Row 0 of each sound list is its lowest value, 11025 Hz here and 8 bits in the list below.
    Control<QListWidget>(d, "OPT_SOUND", 235)->setCurrentRow(0);
    Control<QListWidget>(d, "OPT_SOUND", 236)->setCurrentRow(0);
    Control<QSlider>(d, "OPT_SOUND", 231)->setValue(10);
    Control<QCheckBox>(d, "OPT_DEBUGGER", 240)->click();
    Control<QCheckBox>(d, "OPT_FILES", 226)->click();
    Control<QCheckBox>(d, "OPT_PERIPHERALS", 247)->click();
    EXPECT_EQ(opt_exit_msg, 1);   // nothing is live before OK
    EXPECT_EQ(opt_shader, 0);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(opt_exit_msg, 0);
    EXPECT_EQ(g_optKeyboardJoystick, 1u);
    EXPECT_EQ(opt_timing_type, 2);
    EXPECT_EQ(g_joystickIndex, 1u);
    EXPECT_EQ(g_optJoystickEnabled, 1u);
    EXPECT_EQ(m_setupIndex, 1);
    EXPECT_EQ(opt_emulation_speed, 10.0f);
    EXPECT_EQ(opt_DrawMode, 2);
    EXPECT_EQ(opt_shader, 3);
    EXPECT_EQ(opt_effect, 1);
    EXPECT_EQ(opt_snd_freq, 11025u);
    EXPECT_EQ(opt_snd_soundbits, 8);
    EXPECT_EQ(opt_snd_volume, 100);
    EXPECT_EQ(opt_dis_rom, 1u);
    EXPECT_EQ(opt_auto_load, 1u);
    EXPECT_EQ(opt_RTC_on, 1u);
    // NTSC at 10 %: the timing is re-derived.
    EXPECT_EQ(g_tstatesPerFrame, 3579545u / 60);
    EXPECT_DOUBLE_EQ(g_framePeriod, 1.6666666666666667 / 10.0);
    // Exactly one rebuild, although both the renderer and the shader changed.
    EXPECT_EQ(m_host.initDisplays, 1);
    EXPECT_EQ(g_z80Regs.PC, 0x1234);   // no machine restart
    EXPECT_TRUE(m_host.messages.empty());

    // ... and the settings file written at quit holds them.
    g_configFolder = m_dir.string();
    ASSERT_EQ(WriteConfigFile(), 0);
    std::ifstream in(ConfigFilePath());
    std::stringstream text;
    text << in.rdbuf();
    // The newline is part of each search text, so that "opt_emulation_speed=10" does not also
    // match a stored 100.
    for (const char* line : {"opt_shader=3\n", "opt_DrawMode=2\n", "opt_timing_type=2\n", "opt_snd_freq=11025\n",
                             "opt_emulation_speed=10\n", "opt_exit_msg=0\n"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
}

TEST_F(OptionsDialogTest, OkWithNothingTouchedStillRederivesAndRebuildsTheDisplay)
{
    // Values that no real timing gives, so the expected ones can come only from OK deriving them
    // again: 3579545 / 50 is cut to 71590 T-states, and the period is 1/50 s.
    g_tstatesPerFrame = 1;
    g_framePeriod = 0;
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(g_tstatesPerFrame, 3579545u / 50);
    EXPECT_DOUBLE_EQ(g_framePeriod, 0.02);
    EXPECT_EQ(m_host.initDisplays, 1);
    EXPECT_EQ(g_z80Regs.PC, 0x1234);
    EXPECT_TRUE(m_host.messages.empty());
}

// A clock that moves a microsecond a reading and by the time each sleep asks for.
struct TickingClock : PacingClock {
    uint64_t now = 1000000;
    // Moving on at each reading lets a loop that waits by polling the clock come to an end without
    // real time passing.
    uint64_t Now() override { return now++; }
    // One million ticks a second, so a tick is a microsecond and a millisecond of sleep is 1000
    // ticks.
    uint64_t Frequency() override { return 1000000; }
    // A sleep of 0 still costs 100 microseconds; otherwise a loop that merely yields would crawl
    // on by single ticks.
    void Sleep(uint32_t ms) override { now += ms ? ms * 1000ull : 100ull; }
};

// A device without a clock of its own: the buffer drains by the pacing clock, in real time.
struct ClocklessDevice : AudioBackend {
    // Accepts whatever format is asked for and plays nothing, so the test needs no sound hardware.
    bool OpenOutput(uint32_t, uint8_t, uint8_t, SoundBuffer*) override { return true; }
    bool Start() override { return true; }
    void CloseOutput() override {}
    bool DrainsInRealTime() const override { return false; }
};

// With sound on the sound buffer's slots pace the machine; a speed change alone on OK must
// remake them, or the machine keeps the old pace.
TEST_F(OptionsDialogTest, SpeedChangeAloneRepacesTheMachineWhileSoundIsOn)
{
    TickingClock clock;
    ClocklessDevice device;
    // Clock and device go in before the sound and the pacing are started, so that both start on
    // the simulated time.
    SetPacingClock(&clock);
    SetAudioBackend(&device);
    opt_snd_sound = 1;
    opt_timing_type = 1;
    ASSERT_EQ(InitDirectSound(), 0);
    SetFrameTiming();
    BuildRasterTable();
    ResetMachine();
    g_paused = g_inactive = 0;
    g_turboMode = 0;
    InitPacing();
    // Measures the pace in simulated time. After ten frames that are not counted, 100 frames are
    // timed: if the clock moves 2,000,000 microseconds, that is 2 s and so 50 frames a second.
    auto framesPerSecond = [&] {
        for (int frame = 0; frame < 10; ++frame)   // settle into the buffer's rhythm
            RunFrame();
        const uint64_t start = clock.now;
        for (int frame = 0; frame < 100; ++frame)
            RunFrame();
        return 100 / ((clock.now - start) / 1e6);
    };
    EXPECT_NEAR(framesPerSecond(), 50.0, 2.0);
    struct Step {
        int speed;
        double fps;
    };
    // The expected rate is 50 times the speed over 100, within 4 %: 100 ± 4, 25 ± 1 and 50 ± 2.
    // Each step starts from the speed the last one left, so both slowing down and speeding up are
    // covered.
    for (const Step step : {Step{200, 100.0}, Step{50, 25.0}, Step{100, 50.0}}) {
        SCOPED_TRACE(step.speed);
        CopyOptionsToDialog();
        OptionsDialog d(nullptr);
        Control<QSlider>(d, "OPT_EMULATION", 220)->setValue(step.speed);
        d.accept();
        // Without this check the rate could come out right through another way of pacing, and the
        // test would say nothing about the sound buffer's slots.
        ASSERT_TRUE(SoundPacesTheMachine());
        EXPECT_NEAR(framesPerSecond(), step.fps, step.fps / 25);
    }
    // Clock and device are locals of this test, so the globals must let go of them before it
    // returns. The output is stopped while its backend is still set.
    SetPacingClock(nullptr);
    StopSoundOutput();
    SetAudioBackend(nullptr);
}

TEST_F(OptionsDialogTest, ModelChangeRestartsTheMachine)
{
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    // Choosing the other model acts inside the dialog at once: the 242 button is disabled and the
    // restart flag raised. The live opt_model changes on OK.
    Control<QRadioButton>(d, "OPT_HARDWARE", 211)->click();
    EXPECT_FALSE(Control<QRadioButton>(d, "OPT_HARDWARE", 242)->isEnabled());
    EXPECT_EQ(g_optRestartNeeded, 1u);
    d.accept();
    EXPECT_EQ(opt_model, 1);
    EXPECT_EQ(g_z80Regs.PC, 0);   // reset by the restart
    // The restart's ROM load fails here (no ROM images): its box, and the display still rebuilt.
    EXPECT_FALSE(m_host.messages.empty());
    // At least one, not exactly one: on the restart path the number of rebuilds is left open,
    // unlike in the tests where the machine keeps running.
    EXPECT_GE(m_host.initDisplays, 1);
}

TEST_F(OptionsDialogTest, CancelKeepsAllButTheRamTopAndTheMicroExpanderFlag)
{
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    // Row 4 moves the RAM top to 0xFFFF before OK or Cancel is pressed. After the Cancel below,
    // opt_model_type is 0 again while g_ramTop keeps the new value.
    Control<QComboBox>(d, "OPT_HARDWARE", 212)->setCurrentIndex(4);
    EXPECT_EQ(g_ramTop, 0xFFFFu);   // at once
    Control<QCheckBox>(d, "OPT_PERIPHERALS", 246)->click();
    Control<QRadioButton>(d, "OPT_DISPLAY", 203)->click();
    Control<QCheckBox>(d, "OPT_SOUND", 230)->click();
    d.reject();
    EXPECT_EQ(opt_model_type, 0);
    EXPECT_EQ(g_ramTop, 0xFFFFu);
    EXPECT_EQ(opt_aquariusMX, 0u);
    // The flag outlives the Cancel although opt_aquariusMX itself is unchanged; an OK clears it,
    // as MicroExpanderOnSwitchesItInWithoutARestart shows.
    EXPECT_EQ(g_optMicroExpanderChanged, 1u);
    EXPECT_EQ(opt_DrawMode, 0);
    EXPECT_EQ(opt_snd_sound, 1u);
    EXPECT_EQ(m_host.initDisplays, 0);
    EXPECT_EQ(g_z80Regs.PC, 0x1234);
}

TEST_F(OptionsDialogTest, ShaderListFollowsTheRenderer)
{
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    auto* list = Control<QComboBox>(d, "OPT_DISPLAY", 205);
    EXPECT_FALSE(list->isEnabled());
    // On, off and on again, so that the list is seen to be disabled by leaving the renderer and
    // enabled by coming back, not just at the first click.
    const struct {
        int id;
        bool enabled;
        uint32_t mode;
    } steps[] = {{203, true, 2}, {201, false, 0}, {203, true, 2}};
    for (const auto& s : steps) {
        Control<QRadioButton>(d, "OPT_DISPLAY", s.id)->click();
        EXPECT_EQ(list->isEnabled(), s.enabled) << s.id;
        // Reads the working copy, because the live opt_DrawMode does not change before OK. Number
        // gives a double for numeric options, hence the conversion.
        EXPECT_EQ(g_workingOptions.Number(OptionId::opt_DrawMode), double(s.mode)) << s.id;
    }
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->itemText(i), QString(kShaderPresetNames[i]));
}

TEST_F(OptionsDialogTest, MicroExpanderOnSwitchesItInWithoutARestart)
{
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    Control<QCheckBox>(d, "OPT_PERIPHERALS", 246)->click();
    d.accept();
    EXPECT_EQ(opt_aquariusMX, 1u);
    EXPECT_EQ(g_optMicroExpanderChanged, 0u);
    EXPECT_EQ(opt_model_type, 3);   // the expander's 32K
    // 32K of expansion RAM starting at 0x4000 ends at 0x4000 + 0x8000 - 1 = 0xBFFF.
    EXPECT_EQ(g_ramTop, 0xBFFFu);
    EXPECT_EQ(m_host.initDisplays, 1);
    // A restart would try to load the ROM images, which this test's folder lacks, and would report
    // it; the absence of that message is the evidence that none took place.
    for (const std::string& m : m_host.messages)   // no ROM reload: only the USB ROM's own box
        EXPECT_EQ(m.find("ROM File: Cannot"), std::string::npos) << m;
}

TEST_F(OptionsDialogTest, FoldersAreBrowsedAndMissingOnesRefused)
{
    const std::string other = (m_dir / "other").string();
    CopyOptionsToDialog();
    const std::string oldFiles = opt_current_fil_dir;
    OptionsDialog d(nullptr);
    std::string asked;
    // Answers by prompt: the spool button gets a folder, any other gets an empty string, which is
    // how a cancelled browse is reported.
    g_optionsDialogHooks.browseFolder = [&](const std::string& prompt) {
        asked = prompt;
        return prompt == "Select a folder for spool files" ? other : std::string();
    };
    Control<QPushButton>(d, "OPT_DEFAULTDIRS", 252)->click();   // cancelled: nothing changes
    EXPECT_EQ(asked, "Select a folder for tapes");
    EXPECT_EQ(g_workingOptions.Text(OptionId::opt_current_fil_dir), oldFiles);
    Control<QPushButton>(d, "OPT_DEFAULTDIRS", 254)->click();
    // The field shows the folder as it was picked, while the working option already has the
    // separator added.
    EXPECT_EQ(Control<QLineEdit>(d, "OPT_DEFAULTDIRS", 255)->text().toStdString(), other);
    EXPECT_EQ(g_workingOptions.Text(OptionId::opt_current_spool_dir), other + "/");

    // A typed folder that does not exist is refused and the old one kept.
    auto* usb = Control<QLineEdit>(d, "OPT_DEFAULTDIRS", 258);
    const std::string oldUsb = opt_current_usb_dir;
    // Typed through key events because QLineEdit::setText does not count as an edit by the user.
    // Selecting everything first makes the typing replace the old path.
    usb->setFocus();
    usb->selectAll();
    QTest::keyClicks(usb, QString::fromStdString((m_dir / "missing").string()));
    d.accept();
    // A refused OK leaves the dialog open and applies nothing: one message names the folder, the
    // field goes back to the old path, and the display is not rebuilt.
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(m_host.messages.size(), 1u);
    EXPECT_NE(m_host.messages[0].find("missing"), std::string::npos);
    EXPECT_EQ(usb->text().toStdString(), oldUsb);
    EXPECT_EQ(opt_current_usb_dir, oldUsb);
    EXPECT_EQ(m_host.initDisplays, 0);
    // OK again: the rest applies, a typed folder gets its separator.
    usb->setText(QString());
    QTest::keyClicks(usb, QString::fromStdString(other));
    // The same dialog is accepted a second time, so the spool folder picked before the refusal
    // must still be in the working copy.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(opt_current_spool_dir, other + "/");
    // The folder in use follows the option on OK, separator included.
    EXPECT_EQ(g_spoolFolder, other + "/");
    EXPECT_EQ(opt_current_usb_dir, other + "/");
}

TEST_F(OptionsDialogTest, AFolderThatWentMissingUntouchedDoesNotHoldBackOk)
{
    // This folder is not created. As its field is not edited, OK has to go through, leave the path
    // as it is and still apply the unrelated click on 228.
    opt_current_usb_dir = (m_dir / "gone").string() + "/";
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    Control<QCheckBox>(d, "OPT_FILES", 228)->click();
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(m_host.messages.empty());
    EXPECT_EQ(opt_wav_sound, 1u);
    EXPECT_EQ(opt_current_usb_dir, (m_dir / "gone").string() + "/");
}

TEST_F(OptionsDialogTest, BrowsingForABasicRomSelectsItAndLoadsItOnOk)
{
    const std::string rom = (m_dir / "other" / "basic.rom").string();
    // An 8K image of zeros: the file has to exist for OK to accept it, and its contents are not
    // examined here.
    std::ofstream(rom, std::ios::binary) << std::string(8192, '\0');
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    g_optionsDialogHooks.chooseRomFile = [&] { return rom; };
    Control<QPushButton>(d, "OPT_HARDWARE", 245)->click();
    // Picking a file also moves the choice from 216 to 218, so the user need not select the disk
    // ROM separately.
    EXPECT_TRUE(Control<QRadioButton>(d, "OPT_HARDWARE", 218)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(d, "OPT_HARDWARE", 216)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(d, "OPT_HARDWARE", 247)->text().toStdString(), rom);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(g_optBasicRomFromDisk, 1u);
    EXPECT_EQ(g_basicRomPath, rom);
    EXPECT_EQ(g_z80Regs.PC, 0);   // restarted

    // A ROM file that is not there is refused.
    g_optBasicRomFromDisk = 0;
    // With flag and path back at their empty state, and the messages cleared below, the checks at
    // the end can be due to the second dialog alone.
    g_basicRomPath.clear();
    m_host.messages.clear();
    CopyOptionsToDialog();
    OptionsDialog again(nullptr);
    g_optionsDialogHooks.chooseRomFile = [&] { return (m_dir / "nothere.rom").string(); };
    Control<QPushButton>(again, "OPT_HARDWARE", 245)->click();
    again.accept();
    EXPECT_NE(again.result(), QDialog::Accepted);
    ASSERT_EQ(m_host.messages.size(), 1u);
    EXPECT_EQ(g_optBasicRomFromDisk, 0u);
    EXPECT_TRUE(g_basicRomPath.empty());
}

TEST_F(OptionsDialogTest, ControllersThatCannotBeListedOrAreAbsent)
{
    g_optJoystickEnabled = 1;
    // The list cannot be had: the constructor reports it, before any OK, and both joystick
    // controls are disabled. OK then switches off the joystick that was on.
    g_optionsDialogHooks.listControllers = [] { return std::optional<std::vector<std::string>>(); };
    CopyOptionsToDialog();
    {
        OptionsDialog d(nullptr);
        ASSERT_EQ(m_host.messages.size(), 1u);
        EXPECT_NE(m_host.messages[0].find("Pelloran Error"), std::string::npos);
        EXPECT_FALSE(Control<QComboBox>(d, "OPT_EMULATION", 270)->isEnabled());
        EXPECT_FALSE(Control<QCheckBox>(d, "OPT_EMULATION", 271)->isEnabled());
        d.accept();
        EXPECT_EQ(g_optJoystickEnabled, 0u);
    }
    // The first half left the joystick off, so it is switched on again to see the empty list
    // switch it off too.
    g_optJoystickEnabled = 1;
    g_optionsDialogHooks.listControllers = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
    CopyOptionsToDialog();
    OptionsDialog d(nullptr);
    EXPECT_FALSE(Control<QCheckBox>(d, "OPT_EMULATION", 271)->isChecked());
    // Already cleared in the working copy when the dialog is built, not first when OK is pressed.
    EXPECT_EQ(g_workingOptions.Number(OptionId::g_optJoystickEnabled), 0.0);
    d.accept();
    EXPECT_EQ(g_optJoystickEnabled, 0u);
    // Neither OK called the setup hook, since there was no controller to set up.
    EXPECT_EQ(m_setupIndex, -1);
}

}  // namespace

namespace {

/// The whole program with no controllers to list.
struct OptionsProgram : ProgramUnderTest {
    explicit OptionsProgram(const std::string& name)
    {
        // Set before Start, so the program finds an empty controller list from its first moment
        // and does not depend on the pads of the machine running the tests.
        g_optionsDialogHooks = {};
        g_optionsDialogHooks.listControllers = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
        Start(name);
    }
    ~OptionsProgram()
    {
        // The program is closed while the hooks are still in place; the base class destructor runs
        // after this body.
        Close();
        g_optionsDialogHooks = {};
    }
};

TEST(OptionsCommand, ToolsOptionsRunsTheSheetWithTheMachineHeld)
{
    const OptionsProgram program("pelloran_options_cmd_");
    MainWindow* window = program.window;
    ASSERT_NE(window, nullptr);
    g_paused = 0;
    bool sawSheet = false;
    uint32_t pausedInside = 0;
    // Command does not return until the sheet is closed, so the test works the sheet from a timer
    // that fires inside the sheet's own event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer may fire before the sheet is up; the next tick tries again.
        if (!modal)
            return;
        auto* sheet = dynamic_cast<OptionsDialog*>(modal);
        if (!sheet) {
            ADD_FAILURE() << "another modal window: " << modal->windowTitle().toStdString();
            if (auto* d = dynamic_cast<QDialog*>(modal))
                d->done(0);   // never leave the test waiting on a box
            return;
        }
        // Stopped before the sheet is worked, so that no later tick handles the sheet a second
        // time.
        poll.stop();
        sawSheet = sheet->windowTitle() == "Pelloran Options" && sheet->parentWidget() == window;
        // Taken while the sheet is open, since g_paused is back at 0 by the time Command returns
        // and the checks are made.
        pausedInside = g_paused;
        sheet->Page("OPT_FILES")->findChild<QCheckBox*>("228")->click();
        sheet->accept();
        // A refused OK would leave the sheet up and Command waiting, so it is closed here after
        // the failure is recorded.
        if (sheet->isVisible()) {
            ADD_FAILURE() << "OK was refused";
            sheet->done(0);
        }
    });
    poll.start(10);
    window->Command(CMD_OPTIONS);
    EXPECT_TRUE(sawSheet);
    EXPECT_EQ(pausedInside, 1u);
    EXPECT_EQ(g_paused, 0u);
    EXPECT_EQ(opt_wav_sound, 1u);
    EXPECT_EQ(g_optRestartNeeded, 0u);   // cleared when the sheet closes
    // The option is a global and would otherwise stay on for the tests that follow in this
    // process.
    opt_wav_sound = 0;
}

}  // namespace

namespace {

// Load Default Configuration puts the speed back to 100 %: with sound on, the slots that pace
// the machine must be remade for it, as OK in Options remakes them.
TEST(LoadDefaultsCommand, RepacesTheMachineWhileSoundIsOn)
{
    const OptionsProgram program("pelloran_defaults_cmd_");
    MainWindow* window = program.window;
    ASSERT_NE(window, nullptr);

    TickingClock clock;
    ClocklessDevice device;
    SetPacingClock(&clock);
    SetAudioBackend(&device);
    opt_snd_sound = 1;
    // Twice the default speed, so that loading the defaults has to halve the pace.
    opt_emulation_speed = 200;
    ASSERT_EQ(InitDirectSound(), 0);
    SetFrameTiming();
    BuildRasterTable();
    g_paused = g_inactive = 0;
    g_turboMode = 0;
    InitPacing();
    auto framesPerSecond = [&] {
        for (int frame = 0; frame < 10; ++frame)
            RunFrame();
        const uint64_t start = clock.now;
        for (int frame = 0; frame < 100; ++frame)
            RunFrame();
        return 100 / ((clock.now - start) / 1e6);
    };
    const double before = framesPerSecond();
    window->Command(CMD_LOAD_DEFAULTS);
    ASSERT_EQ(opt_emulation_speed, 100.0f);
    ASSERT_TRUE(SoundPacesTheMachine());
    const double after = framesPerSecond();
    // Compares the two rates with each other, as no timing type is set here to fix the absolute
    // one. If the rate before is 100, the rate after must lie from 48 to 52.
    EXPECT_NEAR(after * 2, before, before / 25) << "before " << before << ", after " << after;

    // These locals are destroyed before program, which was declared first, so the globals must
    // stop pointing to them before the program closes.
    SetPacingClock(nullptr);
    StopSoundOutput();
    SetAudioBackend(nullptr);
}

}  // namespace
