/*
 * Builds the tabbed options sheet and puts its choices into effect. ShowOptionsDialog refreshes
 * the working copy g_workingOptions, the pages show and edit that copy, and OK runs CheckEntries
 * and then ApplyOptions, which writes the copy to the live options. The two ROM paths travel apart
 * from it, in strings the dialog owns until OK. Handlers also raise the g_opt...Needed and
 * g_opt...Changed flags, by which ApplyOptions decides whether to rebuild the sound buffers, set
 * up the Micro Expander or restart the machine. The flags must therefore outlive the dialog's run
 * and be cleared only after it.
 */
#include "frontend/ui/options_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <SDL.h>
#include <filesystem>

#include "base/dialog_folder.h"
#include "base/host.h"
#include "base/message_table.h"
#include "base/options.h"
#include "frontend/display/shader_presets.h"
#include "frontend/settings_file.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/sdl_joystick.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/restart.h"
#include "machine/scheduler.h"
#include "machine/sound_output.h"
#include "machine/usb.h"
#include "machine/video.h"

// Raised by the model, ROM and Micro Expander handlers; ApplyOptions then restarts the machine,
// unless it takes the Micro Expander path and returns first.
uint32_t g_optRestartNeeded = 0;
uint32_t g_optSoundChanged = 0;
// Raised together with g_optRestartNeeded by the Micro Expander box and the USB BASIC list;
// ApplyOptions clears it once EnableMicroExpander has run.
uint32_t g_optMicroExpanderChanged = 0;
// Each hook that is set replaces one SDL call or file dialog below; an empty one lets the real
// call run.
OptionsDialogHooks g_optionsDialogHooks;


namespace {

constexpr int kFolderTextMax = 259;

// Numbers come back as double whatever the option's own type, so callers cast them before using
// them as an index.
double Num(OptionId id) { return g_workingOptions.Number(id); }
void SetNum(OptionId id, double v) { g_workingOptions.SetNumber(id, v); }
// A reference into the global working copy, indexed by the option id itself. It stays valid after
// a page is built, which lets the folder handlers keep its address.
std::string& WorkText(OptionId id) { return g_workingOptions.texts[static_cast<int>(id)]; }

// No value means that the joystick subsystem could not start, while an empty list means that it
// runs but found no controller. The Emulation page treats the two differently, so they must stay
// apart.
std::optional<std::vector<std::string>> ListControllers()
{
    if (g_optionsDialogHooks.listControllers)
        return g_optionsDialogHooks.listControllers();
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return std::nullopt;
    return ListJoysticks();
}

// Zero is success; any other value is a code the caller hands to ShowErrorBox.
int SetupController(uint32_t index)
{
    if (g_optionsDialogHooks.setupController)
        return g_optionsDialogHooks.setupController(index);
    return OpenJoystick(static_cast<int>(index)) ? 0 : 0x55;
}

// An empty result means the user cancelled, and callers leave the old folder alone.
std::string BrowseFolder(QWidget* page, const char* prompt)
{
    if (g_optionsDialogHooks.browseFolder)
        return g_optionsDialogHooks.browseFolder(prompt);
    return QFileDialog::getExistingDirectory(page, prompt).toStdString();
}

// Returns an empty string on Cancel, and only an accepted choice reaches NoteFileDialogChoice.
std::string ChooseRomFile(QWidget* owner)
{
    if (g_optionsDialogHooks.chooseRomFile)
        return g_optionsDialogHooks.chooseRomFile();
    QFileDialog dialog(owner, QString(), QString::fromStdString(g_currentFileFolder),
                       "All supported filetypes (*.rom);;ROM files (*.rom)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A name typed without an extension gets this one: "basic" is looked up as "basic.rom".
    dialog.setDefaultSuffix("rom");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return "";
    const std::string chosen = dialog.selectedFiles().front().toStdString();
    NoteFileDialogChoice(chosen);
    return chosen;
}

// Gives the widget its control id as object name, in decimal, and returns it with its own type so
// that creation and naming fit in one expression. Ids are unique only within a page: 247 is the
// BASIC ROM path on the Hardware page and the RTC box on Peripherals. Look-ups must start from the
// page, not from the dialog.
template <class T>
T* Named(T* w, int id)
{
    w->setObjectName(QString::number(id));
    return w;
}

// Makes a box bound to one working option. The tick is set before the handler is connected, so
// building the page changes nothing. The box is returned for callers that add a second handler.
QCheckBox* Check(QWidget* page, QLayout* layout, int id, const char* text, OptionId working)
{
    auto* box = Named(new QCheckBox(text, page), id);
    box->setChecked(Num(working) != 0);
    // The handler flips the stored value instead of reading the box, so the two must always agree.
    // Normally the setChecked below finds the box already in that state and emits nothing. Code
    // that changes the option elsewhere has to move the box too, with its signals blocked, or the
    // next toggle flips the wrong way.
    QObject::connect(box, &QCheckBox::toggled, page, [working, box] {
        SetNum(working, Num(working) != 0 ? 0 : 1);
        box->setChecked(Num(working) != 0);
    });
    layout->addWidget(box);
    return box;
}

// Makes a list whose item order is the option's numbering. A negative or too large value selects
// the first item: with six items, 5 picks the last and 6 falls back to item 0. Callers connect
// their handlers afterwards, so this first selection raises no change flag.
QComboBox* DropDown(QWidget* page, int id, std::initializer_list<const char*> items, double value)
{
    // The sign is tested before the cast, because converting a negative double to an unsigned type
    // is undefined.
    const uint32_t selected = value >= 0 ? static_cast<uint32_t>(value) : 0;
    auto* list = Named(new QComboBox(page), id);
    for (const char* item : items)
        list->addItem(item);
    list->setCurrentIndex(selected < items.size() ? static_cast<int>(selected) : 0);
    return list;
}

QPushButton* BrowseButton(QWidget* page, int id)
{
    // Bitmap 210: a small folder picture.
    auto* button = Named(new QPushButton(page), id);
    button->setIcon(page->style()->standardIcon(QStyle::SP_DirOpenIcon));
    button->setFixedWidth(32);
    return button;
}

// The error_code form does not throw: a path that cannot be examined counts as no folder, and so
// does an empty one.
bool IsFolder(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Accepts any regular file that exists; neither its extension nor its size is looked at.
bool IsRomFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Gives a folder its closing slash just once: "roms" becomes "roms/" and "roms/" stays. An empty
// path stays empty, since adding a slash would turn it into the root folder.
std::string WithSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

}  // namespace

OptionsDialog::OptionsDialog(QWidget* owner) : QDialog(owner), m_owner(owner)
{
    setWindowTitle("Pelloran Options");
    setObjectName("Pelloran Options");
    // Copies that the Hardware page edits; the live paths change only in accept, so Cancel leaves
    // them as they were.
    m_basicRomPath = g_basicRomPath;
    m_charRomPath = g_charRomPath;
    m_tabs = new QTabWidget(this);
    // The pages are made without a parent, and addTab hands them to the tab widget, which then
    // destroys them with the dialog.
    m_tabs->addTab(BuildEmulationPage(), "Emulation");
    m_tabs->addTab(BuildHardwarePage(), "Hardware");
    m_tabs->addTab(BuildDisplayPage(), "Display");
    m_tabs->addTab(BuildSoundPage(), "Sound");
    m_tabs->addTab(BuildFoldersPage(), "Folders");
    m_tabs->addTab(BuildDebuggerPage(), "Debugger");
    m_tabs->addTab(BuildPeripheralsPage(), "Peripherals");
    m_tabs->addTab(BuildFilesPage(), "Files");
    m_tabs->setCurrentIndex(0);
    // Every tab in sight: without scroll buttons the bar's minimum, and so the sheet's, is the
    // width of all eight captions in the font in use.
    m_tabs->tabBar()->setUsesScrollButtons(false);
    m_tabs->tabBar()->setExpanding(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

// Finds a page by its object name rather than its position, so the tabs can be reordered. Returns
// null for an unknown name.
QWidget* OptionsDialog::Page(const char* name) const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->widget(i)->objectName() == name)
            return m_tabs->widget(i);
    return nullptr;
}

QWidget* OptionsDialog::BuildEmulationPage()
{
    auto* page = new QWidget;
    page->setObjectName("OPT_EMULATION");
    auto* layout = new QVBoxLayout(page);
    Check(page, layout, 222, "Ask before leaving Pelloran", OptionId::opt_exit_msg);
    Check(page, layout, 223, "PC Keyboard", OptionId::opt_pc_keyb);
    Check(page, layout, 224, "Pause emulation when Pelloran loses focus", OptionId::opt_focus_on);
    // These two show the live options, as the page did.
    SetNum(OptionId::g_optKeyboardJoystick, g_optKeyboardJoystick);
    SetNum(OptionId::g_optJoystickEnabled, g_optJoystickEnabled);
    Check(page, layout, 227, "Keyboard emulates Hand Controller", OptionId::g_optKeyboardJoystick);

    auto* timing = new QGroupBox("Timing", page);
    auto* timingLayout = new QHBoxLayout(timing);
    // opt_timing_type is 1 for PAL and 2 for NTSC, and any value other than 2 shows as PAL. The
    // handlers use clicked, which setChecked does not emit, so showing the current choice stores
    // nothing.
    auto* pal = Named(new QRadioButton("PAL", timing), 260);
    auto* ntsc = Named(new QRadioButton("NTSC", timing), 261);
    timingLayout->addWidget(pal);
    timingLayout->addWidget(ntsc);
    (Num(OptionId::opt_timing_type) == 2 ? ntsc : pal)->setChecked(true);
    connect(pal, &QRadioButton::clicked, page, [] {
        SetNum(OptionId::opt_timing_type, 1);
        g_optSoundChanged = 1;
    });
    connect(ntsc, &QRadioButton::clicked, page, [] { SetNum(OptionId::opt_timing_type, 2); });
    layout->addWidget(timing);

    auto* controller = new QGroupBox("Hand Controller", page);
    auto* controllerLayout = new QVBoxLayout(controller);
    auto* list = Named(new QComboBox(controller), 270);
    controllerLayout->addWidget(list);
    auto* enabled = Check(controller, controllerLayout, 271, "Controller enabled", OptionId::g_optJoystickEnabled);
    layout->addWidget(controller);
    g_joystickIndex = 0;
    // The list is filled before its handler is connected. Adding the first item to an empty combo
    // box moves the current index to 0 and emits the change, which would overwrite the saved
    // controller index before it is read below.
    const auto names = ListControllers();
    if (!names) {
        ShowErrorBox(0, 0x50);
        list->setEnabled(false);
        enabled->setEnabled(false);
    } else {
        if (names->empty()) {
            SetNum(OptionId::g_optJoystickEnabled, 0);
            // Without the blocker, unticking the box would run Check's handler, which would flip
            // the 0 just stored back to 1.
            const QSignalBlocker quiet(enabled);
            enabled->setChecked(false);
        }
        for (const std::string& name : *names)
            list->addItem(QString::fromStdString(name));
        // A saved index past the end falls back to the first controller: index 2 with two names
        // becomes 0. With no names the list shows no selection at all (-1).
        if (Num(OptionId::g_joystickIndex) >= static_cast<double>(names->size()))
            SetNum(OptionId::g_joystickIndex, 0);
        list->setCurrentIndex(names->empty() ? -1 : static_cast<int>(Num(OptionId::g_joystickIndex)));
    }
    connect(list, &QComboBox::currentIndexChanged, page, [](int i) {
        if (i >= 0)
            SetNum(OptionId::g_joystickIndex, static_cast<uint32_t>(i));
    });

    auto* speedBox = new QGroupBox("Emulation Speed", page);
    auto* speedLayout = new QHBoxLayout(speedBox);
    auto* speed = Named(new QSlider(Qt::Horizontal, speedBox), 220);
    speed->setRange(10, 1000);
    speed->setValue(static_cast<int>(Num(OptionId::opt_emulation_speed)));
    auto* label = Named(new QLabel(speedBox), 221);
    // In "%1%" only the %1 is a placeholder and the last sign is printed, so 100 shows as "100%".
    // The lambda reads the working option, so the handler must store the new value before calling
    // it.
    auto showSpeed = [label] { label->setText(QString("%1%").arg(static_cast<int>(Num(OptionId::opt_emulation_speed)))); };
    showSpeed();
    connect(speed, &QSlider::valueChanged, page, [showSpeed](int v) {
        SetNum(OptionId::opt_emulation_speed, static_cast<float>(v));
        showSpeed();
    });
    speedLayout->addWidget(speed);
    speedLayout->addWidget(label);
    layout->addWidget(speedBox);
    layout->addStretch();
    return page;
}

QWidget* OptionsDialog::BuildHardwarePage()
{
    auto* page = new QWidget;
    page->setObjectName("OPT_HARDWARE");
    auto* layout = new QVBoxLayout(page);

    auto* model = new QGroupBox("Model", page);
    auto* modelLayout = new QHBoxLayout(model);
    auto* aq1 = Named(new QRadioButton("Aquarius I", model), 210);
    auto* aq2 = Named(new QRadioButton("Aquarius II", model), 211);
    modelLayout->addWidget(aq1);
    modelLayout->addWidget(aq2);
    (Num(OptionId::opt_model) == 1 ? aq2 : aq1)->setChecked(true);
    layout->addWidget(model);

    auto* ram = new QGroupBox("RAM", page);
    auto* ramLayout = new QVBoxLayout(ram);
    auto* ramList = DropDown(ram, 212,
                             {"No RAM Expansion", "4K RAM Expansion", "16K RAM Expansion", "32K RAM Expansion",
                              "64K RAM Expansion", "Enhanced Cartridge"},
                             opt_model_type);
    ramLayout->addWidget(ramList);
    // The list position is stored as the model type, so the captions must keep their order: 0 is
    // no expansion and 5 the Enhanced Cartridge.
    connect(ramList, &QComboBox::currentIndexChanged, page, [](int i) {
        if (i < 0)
            return;
        SetNum(OptionId::opt_model_type, static_cast<uint32_t>(i));
        g_ramTop = RamTopForModelType(static_cast<uint32_t>(i));   // at once, even if cancelled
    });
    layout->addWidget(ram);

    auto* roms = new QGroupBox(page);
    auto* grid = new QGridLayout(roms);
    auto* builtBasic = Named(new QRadioButton("Built in BASIC ROM", roms), 216);
    auto* diskBasic = Named(new QRadioButton("Use 8K BASIC ROM from Disk", roms), 218);
    auto* basicEdit = Named(new QLineEdit(roms), 247);
    auto* basicBrowse = BrowseButton(roms, 245);
    auto* builtChar = Named(new QRadioButton("Built in 2K CHARACTER ROM", roms), 217);
    auto* diskChar = Named(new QRadioButton("USE 2K CHARACTER ROM from Disk", roms), 219);
    auto* charEdit = Named(new QLineEdit(roms), 248);
    auto* charBrowse = BrowseButton(roms, 246);
    // Plain radio buttons that the page checks: each pair is its own group.
    for (QRadioButton* r : {builtBasic, diskBasic, builtChar, diskChar})
        r->setAutoExclusive(false);
    grid->addWidget(builtBasic, 0, 0, 1, 2);
    grid->addWidget(diskBasic, 1, 0, 1, 2);
    grid->addWidget(basicEdit, 2, 0);
    grid->addWidget(basicBrowse, 2, 1);
    grid->addWidget(builtChar, 3, 0, 1, 2);
    grid->addWidget(diskChar, 4, 0, 1, 2);
    grid->addWidget(charEdit, 5, 0);
    grid->addWidget(charBrowse, 5, 1);
    layout->addWidget(roms);

    // Sets both buttons of the pair by hand. With automatic exclusion off, clicking a ticked
    // button unticks it; this puts the tick back, so a pair never ends up with none chosen.
    auto setBasic = [builtBasic, diskBasic](bool fromDisk) {
        SetNum(OptionId::g_optBasicRomFromDisk, fromDisk ? 1 : 0);
        builtBasic->setChecked(!fromDisk);
        diskBasic->setChecked(fromDisk);
        g_optRestartNeeded = 1;
    };
    auto setChar = [builtChar, diskChar](bool fromDisk) {
        SetNum(OptionId::g_optCharRomFromDisk, fromDisk ? 1 : 0);
        builtChar->setChecked(!fromDisk);
        diskChar->setChecked(fromDisk);
        g_optRestartNeeded = 1;
    };
    // The ticks are set directly and not through setBasic or setChar, so opening the sheet does
    // not ask for a restart.
    builtBasic->setChecked(Num(OptionId::g_optBasicRomFromDisk) == 0);
    diskBasic->setChecked(Num(OptionId::g_optBasicRomFromDisk) != 0);
    builtChar->setChecked(Num(OptionId::g_optCharRomFromDisk) == 0);
    diskChar->setChecked(Num(OptionId::g_optCharRomFromDisk) != 0);
    connect(builtBasic, &QRadioButton::clicked, page, [setBasic] { setBasic(false); });
    connect(diskBasic, &QRadioButton::clicked, page, [this, setBasic, basicEdit] {
        setBasic(true);
        m_basicRomPath = basicEdit->text().toStdString();
    });
    connect(builtChar, &QRadioButton::clicked, page, [setChar] { setChar(false); });
    connect(diskChar, &QRadioButton::clicked, page, [this, setChar, charEdit] {
        setChar(true);
        m_charRomPath = charEdit->text().toStdString();
    });
    // The disk ROM is selected before the file dialog opens. After Cancel it stays selected with
    // the path held so far, which the edit then shows; CheckEntries judges the result at OK.
    connect(basicBrowse, &QPushButton::clicked, page, [this, setBasic, basicEdit] {
        setBasic(true);
        const std::string path = ChooseRomFile(m_owner);
        if (!path.empty())
            m_basicRomPath = path;
        basicEdit->setText(QString::fromStdString(m_basicRomPath));
    });
    connect(charBrowse, &QPushButton::clicked, page, [this, setChar, charEdit] {
        setChar(true);
        const std::string path = ChooseRomFile(m_owner);
        if (!path.empty())
            m_charRomPath = path;
        charEdit->setText(QString::fromStdString(m_charRomPath));
    });

    auto* rom = new QGroupBox("ROM", page);
    auto* romLayout = new QHBoxLayout(rom);
    auto* s1 = Named(new QRadioButton("Series 1 ROM", rom), 242);
    auto* s2 = Named(new QRadioButton("Series 2 ROM", rom), 243);
    romLayout->addWidget(s1);
    romLayout->addWidget(s2);
    // A ROM name that is neither of these two leaves both buttons unticked until the user picks
    // one.
    s1->setChecked(aquarius_rom == "aquariusS1.rom");
    s2->setChecked(aquarius_rom == "aquariusS2.rom");
    s1->setEnabled(Num(OptionId::opt_model) != 1);
    connect(s1, &QRadioButton::clicked, page, [] {
        g_workingOptions.SetText(OptionId::aquarius_rom, "aquariusS1.rom");
        g_optRestartNeeded = 1;
    });
    connect(s2, &QRadioButton::clicked, page, [] {
        g_workingOptions.SetText(OptionId::aquarius_rom, "aquariusS2.rom");
        g_optRestartNeeded = 1;
    });
    // The model buttons are connected down here because their handlers need s1, which can be
    // chosen only for the Aquarius I.
    connect(aq1, &QRadioButton::clicked, page, [s1] {
        SetNum(OptionId::opt_model, 0);
        g_optRestartNeeded = 1;
        s1->setEnabled(true);
    });
    connect(aq2, &QRadioButton::clicked, page, [s1] {
        SetNum(OptionId::opt_model, 1);
        g_optRestartNeeded = 1;
        s1->setEnabled(false);
    });
    layout->addWidget(rom);
    layout->addStretch();
    return page;
}

QWidget* OptionsDialog::BuildDisplayPage()
{
    auto* page = new QWidget;
    page->setObjectName("OPT_DISPLAY");
    auto* layout = new QVBoxLayout(page);
    auto* gdi = Named(new QRadioButton("GDI", page), 201);
    auto* ddraw = Named(new QRadioButton("DirectDraw", page), 202);
    auto* d3d = Named(new QRadioButton("Direct3D", page), 203);
    ddraw->setEnabled(false);   // disabled in the template; the page never enables it
    layout->addWidget(gdi);
    layout->addWidget(ddraw);
    layout->addWidget(d3d);
    layout->addWidget(new QLabel("Shader", page));
    auto* shader = Named(new QComboBox(page), 205);
    for (const char* name : kShaderPresetNames)
        shader->addItem(name);
    // The range is checked on the number before the cast; a shader outside the preset table shows
    // as the first preset.
    shader->setCurrentIndex(Num(OptionId::opt_shader) >= 0 && Num(OptionId::opt_shader) < kShaderPresetCount ? static_cast<int>(Num(OptionId::opt_shader)) : 0);
    layout->addWidget(shader);
    (opt_DrawMode == 2 ? d3d : opt_DrawMode == 1 ? ddraw : gdi)->setChecked(true);
    // Shaders apply to draw mode 2 alone, and the three click handlers keep the list enabled or
    // disabled to match. No flag is raised here, since ApplyOptions calls InitDisplay on both of
    // its ways out.
    shader->setEnabled(opt_DrawMode == 2);
    connect(gdi, &QRadioButton::clicked, page, [shader] {
        SetNum(OptionId::opt_DrawMode, 0);
        shader->setEnabled(false);
    });
    connect(ddraw, &QRadioButton::clicked, page, [shader] {
        SetNum(OptionId::opt_DrawMode, 1);
        shader->setEnabled(false);
    });
    connect(d3d, &QRadioButton::clicked, page, [shader] {
        SetNum(OptionId::opt_DrawMode, 2);
        shader->setEnabled(true);
    });
    connect(shader, &QComboBox::currentIndexChanged, page, [](int i) {
        if (i >= 0)
            SetNum(OptionId::opt_shader, static_cast<uint32_t>(i));
    });
    layout->addStretch();
    return page;
}

QWidget* OptionsDialog::BuildSoundPage()
{
    auto* page = new QWidget;
    page->setObjectName("OPT_SOUND");
    auto* outer = new QVBoxLayout(page);
    auto* frame = new QGroupBox("Sound Options", page);
    auto* layout = new QVBoxLayout(frame);
    outer->addWidget(frame);
    // Added beside the handlers that store the value; the flag makes ApplyOptions rebuild the
    // sound buffers.
    auto changed = [] { g_optSoundChanged = 1; };
    connect(Check(frame, layout, 230, "Sound Enabled", OptionId::opt_snd_sound), &QCheckBox::toggled, page, changed);
    connect(Check(frame, layout, 237, "AY Sound", OptionId::opt_snd_aysound), &QCheckBox::toggled, page, changed);

    layout->addWidget(new QLabel("Sound Enhancement", frame));
    auto* effect = DropDown(frame, 232, {"None", "Echo", "Reverb"}, Num(OptionId::opt_effect));
    layout->addWidget(effect);
    connect(effect, &QComboBox::currentIndexChanged, page, [changed](int i) {
        if (i >= 0)
            SetNum(OptionId::opt_effect, static_cast<uint32_t>(i));
        changed();
    });
    layout->addWidget(new QLabel("Output Mode", frame));
    auto* output = DropDown(frame, 238, {"Mono", "ABC Stereo", "ACB Stereo"}, Num(OptionId::opt_snd_output));
    layout->addWidget(output);
    connect(output, &QComboBox::currentIndexChanged, page, [changed](int i) {
        if (i >= 0)
            SetNum(OptionId::opt_snd_output, static_cast<uint32_t>(i));
        changed();
    });

    auto* lists = new QHBoxLayout;
    auto* freqBox = new QVBoxLayout;
    freqBox->addWidget(new QLabel("Frequency", frame));
    auto* freq = Named(new QListWidget(frame), 235);
    freq->addItems({"11025", "22050", "44100"});
    const double rate = Num(OptionId::opt_snd_freq);
    // Rates between the rows are placed by range: 48000 selects 44100, and anything below 22050
    // selects 11025. The option keeps its own value until the user picks another row.
    freq->setCurrentRow(rate > 22050 ? 2 : rate == 22050 ? 1 : 0);
    freqBox->addWidget(freq);
    auto* bitsBox = new QVBoxLayout;
    bitsBox->addWidget(new QLabel("Bit Depth", frame));
    auto* bits = Named(new QListWidget(frame), 236);
    bits->addItems({" 8", "16"});
    // Any depth other than 8 shows as 16.
    bits->setCurrentRow(Num(OptionId::opt_snd_soundbits) == 8 ? 0 : 1);
    bitsBox->addWidget(bits);
    // A list is as high as its rows, not the list control's default of 192 pixels.
    for (QListWidget* list : {freq, bits}) {
        // Needs the rows to be in place already, since the height comes from the first one. Three
        // rows of 18 pixels with a frame of 1 give 3 * 18 + 2 * 1 = 56.
        list->setFixedHeight(list->sizeHintForRow(0) * list->count() + 2 * list->frameWidth());
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    lists->addLayout(freqBox);
    lists->addLayout(bitsBox);
    layout->addLayout(lists);
    // The row's caption is itself the stored value, so captions must stay plain numbers; text that
    // does not parse would store 0. The same holds for the bit depth.
    connect(freq, &QListWidget::currentRowChanged, page, [freq, changed](int row) {
        if (row >= 0)
            SetNum(OptionId::opt_snd_freq, freq->item(row)->text().trimmed().toUInt());
        changed();
    });
    connect(bits, &QListWidget::currentRowChanged, page, [bits, changed](int row) {
        if (row >= 0)
            SetNum(OptionId::opt_snd_soundbits, bits->item(row)->text().trimmed().toUInt());
        changed();
    });

    auto* volumeRow = new QHBoxLayout;
    volumeRow->addWidget(new QLabel("Volume", frame));
    volumeRow->addWidget(new QLabel("Min", frame));
    auto* volume = Named(new QSlider(Qt::Horizontal, frame), 231);
    volume->setRange(0, 10);
    // The slider counts in tens: a volume of 75 shows as 7, and stays 75 until the slider moves;
    // position 8 then stores 80.
    volume->setValue(static_cast<int>(Num(OptionId::opt_snd_volume) / 10));
    volumeRow->addWidget(volume);
    volumeRow->addWidget(new QLabel("Max", frame));
    layout->addLayout(volumeRow);
    connect(volume, &QSlider::valueChanged, page, [changed](int v) {
        SetNum(OptionId::opt_snd_volume, static_cast<uint32_t>(10 * v));
        changed();
    });
    outer->addStretch();
    return page;
}

QWidget* OptionsDialog::BuildFoldersPage()
{
    auto* page = new QWidget;
    page->setObjectName("OPT_DEFAULTDIRS");
    auto* outer = new QVBoxLayout(page);
    auto* frame = new QGroupBox("Folders", page);
    auto* grid = new QGridLayout(frame);
    outer->addWidget(frame);
    struct Row {
        int edit, browse;
        const char* label;
        const char* prompt;
        std::string* working;
        const std::string* live;
    };
    // One row per folder: its control ids, captions, and the working and live strings. The edit
    // ids appear again in CheckEntries and must match there.
    const Row rows[] = {
        {251, 250, "ROMS", "Select a folder for ROMs", &WorkText(OptionId::opt_current_rom_dir), &opt_current_rom_dir},
        {253, 252, "File", "Select a folder for tapes", &WorkText(OptionId::opt_current_fil_dir), &opt_current_fil_dir},
        {255, 254, "Text Files", "Select a folder for spool files", &WorkText(OptionId::opt_current_spool_dir), &opt_current_spool_dir},
        {258, 257, "USB Drive", "Select a USB drive", &WorkText(OptionId::opt_current_usb_dir), &opt_current_usb_dir},
    };
    int r = 0;
    // Each working folder is first reset to the live one, so that CheckEntries can tell a changed
    // folder by comparing the two strings.
    for (const Row& row : rows) {
        *row.working = *row.live;
        grid->addWidget(new QLabel(row.label, frame), r, 0);
        auto* edit = Named(new QLineEdit(QString::fromStdString(*row.live), frame), row.edit);
        edit->setMaxLength(kFolderTextMax);
        auto* browse = BrowseButton(frame, row.browse);
        grid->addWidget(edit, r, 1);
        grid->addWidget(browse, r, 2);
        // Copied out of the row because the handlers outlive the local table; the string it points
        // to is part of the global working copy.
        std::string* working = row.working;
        connect(edit, &QLineEdit::textEdited, page, [working](const QString& text) {
            *working = text.left(kFolderTextMax).toStdString();
        });
        const char* prompt = row.prompt;
        connect(browse, &QPushButton::clicked, page, [page, edit, working, prompt] {
            const std::string path = BrowseFolder(page, prompt);
            if (path.empty())
                return;   // Cancel changes nothing
            // setText does not emit textEdited, so the handler above stays silent and the working
            // folder has to be stored here as well.
            edit->setText(QString::fromStdString(path));
            *working = WithSlash(path);
        });
        ++r;
    }
    outer->addStretch();
    return page;
}

QWidget* OptionsDialog::BuildDebuggerPage()
{
    auto* page = new QWidget;
    page->setObjectName("OPT_DEBUGGER");
    auto* outer = new QVBoxLayout(page);
    auto* frame = new QGroupBox("Disassembly", page);
    auto* layout = new QVBoxLayout(frame);
    outer->addWidget(frame);
    layout->addWidget(new QLabel("Labels", frame));
    Check(frame, layout, 240, "ROM Labels", OptionId::opt_dis_rom);
    Check(frame, layout, 241, "System Variables", OptionId::opt_dis_sv);
    Check(frame, layout, 242, "Micro Expander", OptionId::g_optDisMicroExpander);
    outer->addStretch();
    return page;
}

QWidget* OptionsDialog::BuildPeripheralsPage()
{
    auto* page = new QWidget;
    page->setObjectName("OPT_PERIPHERALS");
    auto* outer = new QVBoxLayout(page);
    auto* frame = new QGroupBox("Micro Expander", page);
    auto* layout = new QVBoxLayout(frame);
    outer->addWidget(frame);
    auto* mx = Check(frame, layout, 246, "Micro Expander", OptionId::opt_aquariusMX);
    // Both flags are needed: with the option on, ApplyOptions sets up the Micro Expander and
    // returns; with it off, that branch is skipped and the restart flag restarts the machine.
    connect(mx, &QCheckBox::toggled, page, [] {
        g_optRestartNeeded = 1;
        g_optMicroExpanderChanged = 1;
    });
    Check(frame, layout, 247, "RTC Present", OptionId::opt_RTC_on);
    layout->addWidget(new QLabel("USB BASIC Version", frame));
    auto* basic = DropDown(frame, 248, {"Version 1.2", "Version 1.3", "Version 2.0"}, Num(OptionId::opt_usbbasic));
    layout->addWidget(basic);
    connect(basic, &QComboBox::currentIndexChanged, page, [](int i) {
        if (i >= 0)
            SetNum(OptionId::opt_usbbasic, static_cast<uint32_t>(i));
        g_optRestartNeeded = 1;
        g_optMicroExpanderChanged = 1;
    });
    outer->addStretch();
    return page;
}

QWidget* OptionsDialog::BuildFilesPage()
{
    auto* page = new QWidget;
    page->setObjectName("OPT_FILES");
    auto* layout = new QVBoxLayout(page);
    Check(page, layout, 226, "Autoload Tape Files", OptionId::opt_auto_load);
    Check(page, layout, 228, "Wav Load Sound", OptionId::opt_wav_sound);
    layout->addStretch();
    return page;
}

// Checks the changed folders and then the ROM files, stopping at the first bad one. That entry
// goes back to its live value, its page comes to the front, a message names the refused path, and
// false keeps the sheet open. Folders accepted before it already have their closing slash in the
// working copy.
bool OptionsDialog::CheckEntries()
{
    struct Folder {
        std::string* working;
        const std::string* live;
        int edit;
    };
    const Folder folders[] = {
        {&WorkText(OptionId::opt_current_rom_dir), &opt_current_rom_dir, 251},
        {&WorkText(OptionId::opt_current_fil_dir), &opt_current_fil_dir, 253},
        {&WorkText(OptionId::opt_current_spool_dir), &opt_current_spool_dir, 255},
        {&WorkText(OptionId::opt_current_usb_dir), &opt_current_usb_dir, 258},
    };
    QWidget* page = Page("OPT_DEFAULTDIRS");
    for (const Folder& f : folders) {
        // Only a folder the user changed is checked: one that went missing since is no reason
        // to refuse the rest of the sheet.
        if (*f.working == *f.live)
            continue;
        // An emptied folder field fails this test too, so a folder cannot be cleared.
        if (IsFolder(*f.working)) {
            *f.working = WithSlash(*f.working);
            continue;
        }
        // Kept for the message, as the next line overwrites the text.
        const std::string refused = *f.working;
        *f.working = *f.live;   // the old value is kept
        if (auto* edit = page->findChild<QLineEdit*>(QString::number(f.edit)))
            edit->setText(QString::fromStdString(*f.live));
        m_tabs->setCurrentWidget(page);
        Host().ShowMessage("Pelloran Error", ("Folder not found: " + refused).c_str());
        return false;
    }
    struct Rom {
        uint32_t fromDisk, liveFromDisk;
        std::string* path;
        const std::string* live;
        int edit;
    };
    const Rom roms[] = {
        {static_cast<uint32_t>(Num(OptionId::g_optBasicRomFromDisk)), g_optBasicRomFromDisk, &m_basicRomPath, &g_basicRomPath, 247},
        {static_cast<uint32_t>(Num(OptionId::g_optCharRomFromDisk)), g_optCharRomFromDisk, &m_charRomPath, &g_charRomPath, 248},
    };
    QWidget* hardware = Page("OPT_HARDWARE");
    for (const Rom& r : roms) {
        // A ROM counts as changed when its source or its path differs from the live one. Only a
        // changed ROM that is to come from disk must exist: switching from built-in to disk checks
        // the file even if the path is the same, while a disk ROM left alone is not checked again.
        const bool changed = r.fromDisk != r.liveFromDisk || *r.path != *r.live;
        if (!r.fromDisk || !changed || IsRomFile(*r.path))
            continue;
        // Only the path goes back to the live one. The disk choice stays ticked, and if it is new,
        // the next OK checks the restored path as well.
        const std::string refused = *r.path;
        *r.path = *r.live;
        if (auto* edit = hardware->findChild<QLineEdit*>(QString::number(r.edit)))
            edit->setText(QString::fromStdString(*r.live));
        m_tabs->setCurrentWidget(hardware);
        Host().ShowMessage("Pelloran Error", ("ROM file not found: " + refused).c_str());
        return false;
    }
    return true;
}

// A refused entry returns before anything live is touched and leaves the sheet open. Otherwise the
// ROM paths go live before ApplyOptions, which may restart the machine.
void OptionsDialog::accept()
{
    if (!CheckEntries())
        return;
    g_basicRomPath = m_basicRomPath;
    g_charRomPath = m_charRomPath;
    ApplyOptions(m_owner);
    QDialog::accept();
}

void ApplyOptions(QWidget* owner)
{
    // Every value through the option table: what its range refuses takes the factory value, as
    // the settings reader does. Full screen (scale 5) is the one scale no file holds.
    const uint8_t drawSize = opt_DrawSize;
    const float speed = opt_emulation_speed;
    ApplyOptionValues(g_workingOptions);
    // Restored only if full screen was on and the working copy still asks for it; any other scale
    // is left as the table accepted it.
    if (drawSize == 5 && g_workingOptions.Number(OptionId::opt_DrawSize) == 5)
        opt_DrawSize = 5;

    // Must follow ApplyOptionValues, so that the frame timing and raster table are made from the
    // new options.
    SetFrameTiming();
    BuildRasterTable();
    // With sound on the buffer's slots pace the machine, and their length follows the speed.
    if (g_optSoundChanged || opt_emulation_speed != speed)
        CreateSoundBuffers();

    // The controllers are listed again, as one may have gone since the page was built. If the
    // listing fails or the chosen index is past its end, the joystick is switched off.
    const auto controllers = ListControllers();
    if (controllers && g_joystickIndex < controllers->size()) {
        if (const int code = SetupController(g_joystickIndex))
            ShowErrorBox(0, code);
    } else {
        g_optJoystickEnabled = 0;
    }

    // Without an owner window the remembered position stays as it was.
    if (owner) {
        g_windowedLeft = owner->x();
        g_windowedTop = owner->y();
    }
    // This path does its own setup and returns before the restart test, so a pending
    // g_optRestartNeeded causes no RestartEmulatedMachine here.
    if (opt_aquariusMX && g_optMicroExpanderChanged) {
        EnableMicroExpander();
        g_optMicroExpanderChanged = 0;
        ReleaseAllKeys();
        BuildRasterTable();
        Host().InitDisplay();
        SoundResume();
        return;
    }
    if (g_optRestartNeeded)
        RestartEmulatedMachine();
    Host().InitDisplay();
}

// Runs the sheet and returns the dialog result: accepted for OK, rejected for Cancel.
int ShowOptionsDialog(QWidget* owner)
{
    // Must come before the dialog is constructed, because the pages read the working copy while
    // they are being built.
    CopyOptionsToDialog();
    int result;
    {
        OptionsDialog dialog(owner);
        result = dialog.exec();
    }
    // Cleared after the run, whether it ended in OK or Cancel: accept calls ApplyOptions from
    // within exec, and it still needs them. Changes that were cancelled thus cannot trigger a
    // restart the next time.
    g_optRestartNeeded = 0;
    g_optSoundChanged = 0;
    return result;
}
