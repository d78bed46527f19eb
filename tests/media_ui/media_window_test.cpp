// The Load File dialog, the ZIP picker, the binary dialogs, drops and paste, in the real window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "base/commands.h"
#include "base/options.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "machine/basic_start.h"
#include "machine/cartridge.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "media/load_file.h"
#include "media/ui/load_binary_dialog.h"
#include "media/ui/load_file_dialog.h"
#include "media/ui/save_binary_dialog.h"
#include "media/ui/zip_picker_dialog.h"
#include "support/stored_zip.h"

namespace fs = std::filesystem;

namespace {

// Drives the real main window with every file question and message box replaced by a hook, so a
// load, drop, paste or save runs to its end without a user. A test puts a path in `answer`, issues
// a command or presses a dialog's button, then reads the outcome from the emulator's globals, the
// files written and the texts the hooks recorded. SetUp must install the hooks before it starts
// the program, and TearDown removes them only after the window is gone. An empty `answer` stands
// for a cancelled question.
class MediaWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's files; the
        // removal that follows clears what an earlier process with the same id may have left.
        dir = fs::temp_directory_path() / ("pelloran_media_ui_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "config");
        // Set before StartProgram, so that a settings lookup following XDG finds this empty folder
        // instead of the user's own.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        g_uiQuestions = UiQuestions{};
        g_uiQuestions.showBox = [this](const std::string& t, const std::string& x) { boxes.push_back(t + "|" + x); };
        // The hooks capture the fixture, so they must not outlive it; TearDown puts a default
        // UiQuestions back for that reason.
        g_uiQuestions.askOpenFile = [this](const std::string& title, const std::string& filter) {
            asked.push_back(title + "|" + filter);
            return answer;
        };
        // Open and save questions share one function: both land in `asked` in order, and both
        // return the current `answer`.
        g_uiQuestions.askSaveFile = g_uiQuestions.askOpenFile;
        window = StartProgram({});
        ASSERT_NE(window, nullptr);
        // Boxes shown during the start are dropped, so tests can count only those they cause.
        boxes.clear();
    }
    void TearDown() override
    {
        delete window;
        // No event loop runs in a test, so objects waiting for deleteLater go only when their
        // events are sent by hand, here while the hooks' owner still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_uiQuestions = UiQuestions{};
        fs::remove_all(dir);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path p = dir / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    static std::vector<uint8_t> Cartridge(uint8_t fill)
    {
        std::vector<uint8_t> image(8192, fill);
        // Byte 15 depends on the fill: for 0x42, 0x4E + 12 * 0x42 = 0x366, stored as 0x66. The
        // other bytes equal the fill, so a single read at 0xE100 tells which image is loaded.
        image[15] = static_cast<uint8_t>((0x4E + 12 * fill) & 0xFF);   // code 0: in the clear
        return image;
    }
    template <class T>
    static T* Child(QWidget* w, const char* id)
    {
        // Widgets are found by object name, which is a number written as text. ASSERT cannot be
        // used in a function that returns a value, so a miss is reported with its id and the null
        // is returned.
        T* c = w->findChild<T*>(id);
        EXPECT_NE(c, nullptr) << id;
        return c;
    }

    fs::path dir;
    MainWindow* window = nullptr;
    std::vector<std::string> boxes, asked;
    std::string answer;
};

}  // namespace

TEST_F(MediaWindow, LoadFileDialogLoadsTheChosenFileAndEnablesViewCartridge)
{
    ASSERT_FALSE(window->Action(CMD_VIEW_CARTRIDGE)->isEnabled());
    answer = "";
    window->Command(CMD_LOAD_FILE);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::string("Open|") + kLoadFileFilter);
    EXPECT_NE(asked[0].find("All supported filetypes (*.rom, *.bin, *sna, *.caq, *.bas, *.wav, *.ram, *.txt, *.zip)"),
              std::string::npos);
    EXPECT_EQ(g_cartridgeLoaded, 0u) << "cancelled: nothing loaded";
    // `answer` is still empty, so the direct call is cancelled too and reports 0.
    EXPECT_EQ(ShowLoadFileDialog(), 0);

    answer = Write("game.rom", Cartridge(0x42));
    window->Command(CMD_LOAD_FILE);
    EXPECT_EQ(g_cartridgeLoaded, 1u);
    EXPECT_EQ(g_memoryImage[0xE100], 0x42);
    EXPECT_TRUE(window->Action(CMD_VIEW_CARTRIDGE)->isEnabled());
    EXPECT_EQ(g_lastLoadedPath, answer);

    // F3 loads the same file again from PC 0.
    g_memoryImage[0xE100] = 0;
    // The byte is wiped and PC moved away from 0 first, so the checks below can pass only if the
    // file was really loaded again.
    g_z80Regs.PC = 0x1234;
    window->Command(CMD_RELOAD);
    EXPECT_EQ(g_memoryImage[0xE100], 0x42);
    EXPECT_EQ(g_z80Regs.PC, 0);

    answer = Write("words.txt", std::vector<uint8_t>{'1', '0', ' ', 'E', 'N', 'D', '\n'});
    window->Command(CMD_LOAD_FILE);
    EXPECT_FALSE(window->Action(CMD_VIEW_CARTRIDGE)->isEnabled()) << "the next load greys it again";
    EXPECT_TRUE(boxes.back().find("FILE LOADED") != std::string::npos);
}

TEST_F(MediaWindow, ZipPickerListsMembersAndDoubleClickLoadsOne)
{
    const std::string path = (dir / "games.zip").string();
    const std::vector<uint8_t> one = Cartridge(0x11), two = Cartridge(0x22);
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    // With a last argument of 0 libzip neither copies nor frees the buffer, and it reads it only
    // in zip_close; both vectors must live until then.
    zip_file_add(z, "one.rom", zip_source_buffer(z, one.data(), one.size(), 0), 0);
    zip_file_add(z, "two.bin", zip_source_buffer(z, two.data(), two.size(), 0), 0);
    ASSERT_EQ(zip_close(z), 0);

    ASSERT_EQ(LoadFile(path), 0);
    ASSERT_NE(g_zipPickerWindow, nullptr);
    EXPECT_EQ(g_zipPickerWindow->windowTitle(), "Zip File Contents");
    EXPECT_EQ(Child<QGroupBox>(g_zipPickerWindow, "246")->title().toStdString(), path);
    QAbstractItemView* list = Child<QAbstractItemView>(g_zipPickerWindow, "245");
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), "two.bin");
    // Emitting the view's own signal runs the connected slot directly, so the load is finished on
    // the next line.
    emit list->doubleClicked(list->model()->index(1, 0));
    EXPECT_EQ(g_memoryImage[0xE100], 0x22);
    EXPECT_EQ(g_loadStatusText, "CARTRIDGE: two.bin");
    EXPECT_TRUE(window->Action(CMD_VIEW_CARTRIDGE)->isEnabled());
    emit list->doubleClicked(list->model()->index(0, 0));
    EXPECT_EQ(g_memoryImage[0xE100], 0x11) << "the picker stays open for further members";

    ZipPickerDialog* first = g_zipPickerWindow;
    ASSERT_EQ(LoadFile(path), 0);
    EXPECT_EQ(g_zipPickerWindow, first) << "one picker at a time";
    Child<QPushButton>(g_zipPickerWindow, "1")->click();
    // The click alone does not destroy the picker; the pointer, the open flag and the archive are
    // checked once the deferred deletion has been delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(g_zipPickerWindow, nullptr);
    EXPECT_EQ(g_zipPickerOpen, 0u);
    EXPECT_FALSE(g_zipArchive.IsOpen());
    ASSERT_EQ(LoadFile(path), 0);
    EXPECT_NE(g_zipPickerWindow, nullptr) << "a new picker after OK";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MediaWindow, ZipPickerOfAMillionMembersListsEveryOneAndLoadsTheLast)
{
    constexpr uint64_t kMembers = 1000000;
    const std::string path = (dir / "many.zip").string();
    const std::vector<uint8_t> last = Cartridge(0x5A);
    // Members are produced by index: 0 to 999998 are empty .scr files, and 999999 is the only one
    // with a cartridge in it.
    ASSERT_TRUE(WriteStoredZip(path, kMembers, [&last](uint64_t i) {
        return i + 1 == kMembers ? StoredZipMember{"last.rom", last} : StoredZipMember{"m" + std::to_string(i) + ".scr", {}};
    }));

    ASSERT_EQ(LoadFile(path), 0);
    ASSERT_NE(g_zipPickerWindow, nullptr);
    QCoreApplication::processEvents();   // shown and painted
    QAbstractItemView* list = Child<QAbstractItemView>(g_zipPickerWindow, "245");
    QAbstractItemModel* rows = list->model();
    ASSERT_EQ(rows->rowCount(), static_cast<int>(kMembers));
    // Both ends and the middle of the plain names are sampled; row numbers match member indexes,
    // so 999998 is the last one before last.rom.
    for (int row : {0, 1, 499999, 999998})
        EXPECT_EQ(rows->index(row, 0).data().toString().toStdString(), "m" + std::to_string(row) + ".scr");
    const QModelIndex end = rows->index(static_cast<int>(kMembers - 1), 0);
    EXPECT_EQ(end.data().toString(), "last.rom");
    list->scrollTo(end);
    QCoreApplication::processEvents();
    // visualRect is in viewport coordinates, so it meets the viewport's rectangle only if
    // scrolling really brought the row into view.
    EXPECT_TRUE(list->visualRect(end).intersects(list->viewport()->rect())) << "the last row can be reached";
    emit list->doubleClicked(end);
    EXPECT_EQ(g_cartridgeLoaded, 1u);
    EXPECT_EQ(g_memoryImage[0xE100], 0x5A);
    EXPECT_EQ(g_loadStatusText, "CARTRIDGE: last.rom");
    EXPECT_TRUE(boxes.empty());
    g_zipPickerWindow->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(g_zipPickerWindow, nullptr);
    EXPECT_FALSE(g_zipArchive.IsOpen());
}

TEST_F(MediaWindow, TextDropAndPasteGoIntoBasic)
{
    // As BASIC leaves the machine at its prompt: a text goes in at once.
    g_basicStart = BasicStart::Started;
    g_z80Regs.PC = rom::kOkMain;
    QMimeData mime;
    mime.setText("10 PRINT \"DROPPED\"\n");
    window->HandleDrop(&mime, Qt::CopyAction, Qt::NoModifier);
    // The first program line has the low byte of its number at 0x3903 and its first token at
    // 0x3905: 0x95 for PRINT here, 0x80 for END below.
    EXPECT_EQ(g_memoryImage[0x3903], 10);
    EXPECT_EQ(g_memoryImage[0x3905], 0x95);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("FILE LOADED"), std::string::npos);

    QGuiApplication::clipboard()->setText("20 END");
    window->activateWindow();
    QApplication::processEvents();
    window->Command(CMD_PASTE);
    EXPECT_EQ(g_memoryImage[0x3903], 20);
    EXPECT_EQ(g_memoryImage[0x3905], 0x80);

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(Write("drop.rom", Cartridge(0x33))))});
    window->HandleDrop(&file, Qt::CopyAction, Qt::NoModifier);
    EXPECT_EQ(g_memoryImage[0xE100], 0x33);
    EXPECT_TRUE(window->Action(CMD_VIEW_CARTRIDGE)->isEnabled());
}

TEST_F(MediaWindow, LoadBinaryTakesItsAddressesAsTheTextSays)
{
    answer = Write("block.bin", std::vector<uint8_t>(0x10, 0x5C));
    LoadBinaryDialog dialog(window);
    EXPECT_EQ(dialog.windowTitle(), "Load Binary File");
    Child<QPushButton>(&dialog, "2501")->click();
    EXPECT_EQ(asked.back(), "Open Binary File|");
    EXPECT_EQ(Child<QLineEdit>(&dialog, "2053")->text().toStdString(), answer);
    QLineEdit* address = Child<QLineEdit>(&dialog, "2502");
    // A well-formed address can be refused just like a non-number or an empty field; each leaves
    // the dialog open without a box.
    for (const char* refused : {"$1000", "zz", ""}) {
        address->setText(refused);
        dialog.Ok();
        EXPECT_EQ(dialog.result(), 0) << refused << ": stays open";
        EXPECT_TRUE(boxes.empty()) << refused;
    }
    EXPECT_EQ(g_memoryImage[0x1000], 0);
    address->setText("$3000");
    dialog.Ok();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(g_memoryImage[0x3000], 0x5C);
    // 0x10 bytes from 0x3000 end at 0x300F, so this is the block's last byte.
    EXPECT_EQ(g_memoryImage[0x300F], 0x5C);

    LoadBinaryDialog high(window);
    Child<QPushButton>(&high, "2501")->click();
    // Unlike $1000 above, this address gets past the dialog's own check and fails in the load,
    // which shows a box while the dialog still closes.
    Child<QLineEdit>(&high, "2502")->setText("#C000");
    high.Ok();
    EXPECT_EQ(high.result(), QDialog::Accepted) << "closes after its error box";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Pelloran Error|5D - Debugger: Address out of range");
}

TEST_F(MediaWindow, SaveBinaryButtonsAndFiles)
{
    SaveBinaryDialog dialog(window);
    QCheckBox* area = Child<QCheckBox>(&dialog, "2505");
    QRadioButton* k8 = Child<QRadioButton>(&dialog, "2506");
    QRadioButton* k16 = Child<QRadioButton>(&dialog, "2507");
    EXPECT_FALSE(k8->isEnabled());
    EXPECT_FALSE(k16->isEnabled());
    area->click();
    EXPECT_TRUE(k8->isEnabled() && k16->isEnabled());
    EXPECT_TRUE(k8->isChecked());
    k16->click();
    EXPECT_TRUE(k16->isChecked());
    EXPECT_FALSE(k8->isChecked());
    area->click();   // unchecking also checks 8K, leaving 16K as it was
    EXPECT_TRUE(k8->isChecked());
    EXPECT_TRUE(k16->isChecked());

    const std::vector<uint8_t> cart = Cartridge(0x66);
    ASSERT_TRUE(InstallCartridgeImage(cart.data(), 8192));
    answer = (dir / "area.rom").string();
    Child<QLineEdit>(&dialog, "2055")->setText("start.bin");
    Child<QPushButton>(&dialog, "2503")->click();
    EXPECT_EQ(asked.back(), "Save File|BIN files (*.bin)");
    // The chosen path replaces the name typed before.
    EXPECT_EQ(Child<QLineEdit>(&dialog, "2055")->text().toStdString(), answer);
    area->click();   // checked again; both buttons show a check: 8K applies
    dialog.Ok();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(fs::file_size(answer), 8192u);

    SaveBinaryDialog block(window);
    answer = (dir / "block.bin").string();
    Child<QPushButton>(&block, "2503")->click();
    Child<QLineEdit>(&block, "2056")->setText("$3F00");
    // 0x3F00 + 0x100 = 0x4000, which the dialog refuses; below, the same length from 0x3000 is
    // taken, with # for hex and plain digits for decimal.
    Child<QLineEdit>(&block, "2057")->setText("$100");
    block.Ok();
    EXPECT_EQ(block.result(), 0) << "past the RAM top: stays open";
    EXPECT_FALSE(fs::exists(answer));
    Child<QLineEdit>(&block, "2056")->setText("#3000");
    Child<QLineEdit>(&block, "2057")->setText("256");
    block.Ok();
    EXPECT_EQ(block.result(), QDialog::Accepted);
    EXPECT_EQ(fs::file_size(answer), 256u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MediaWindow, SaveSnapshotCommandWritesTheChosenFile)
{
    answer = "";
    window->Command(CMD_SAVE_SNAPSHOT);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Save snapshot|SNA files (*.sna)");
    answer = (dir / "state.sna").string();
    window->Command(CMD_SAVE_SNAPSHOT);
    // 8218 is 8192 + 26 bytes. The 16K machine in the ROM test writes 24602, exactly 16384 more,
    // so the size follows the RAM expansion.
    EXPECT_EQ(fs::file_size(answer), 8218u);
    EXPECT_EQ(g_currentFileFolder, dir.string());
}
