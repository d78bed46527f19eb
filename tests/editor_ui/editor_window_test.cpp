/*
 * Drives the assembler's editor window the way a user would, through menu commands, key events and
 * dialogs, and checks the tabs, the files on disk, the output pane and the emulated memory. The
 * fixture puts hooks in place of file dialogs and message boxes: a test queues file names and
 * answers, issues a command, then looks at what was asked and what changed. Window, current tab,
 * memory and CPU registers are globals, so set-up and tear-down put the hooks, the assembler
 * environment and the folder back around each test. Parameterised tests run one scenario over a
 * table of cases.
 */
#include <Qsci/qsciscintilla.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "assembler/assembler.h"
#include "assembler/editor/asm_lexer.h"
#include "assembler/editor/editor_window.h"
#include "frontend/ui/questions.h"
#include "media/ui/file_questions.h"
#include "base/dialog_folder.h"
#include "base/options.h"
#include "cpu/z80.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "support/fifo_guard.h"
#include "support/real_roms.h"
#include "support/test_folder.h"
#include "support/write_fault.h"

namespace fs = std::filesystem;

namespace {

/// A clock without the build's one-second wait.
class QuickClock final : public AsmClock {
public:
    void Sleep(uint32_t) override {}
};

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// must tell the two apart asks fs::exists as well.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. Binary mode keeps CR LF, lone LF and NUL bytes exactly as
// given. The folder must exist already, since a failed open is not reported here.
void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class Editor : public ::testing::Test {
protected:
    // The order matters: the hooks and the assembler environment are in place before the window
    // opens, so nothing it does can reach a real dialog or the real clock. The remembered dialog
    // folder is forgotten because builds of unsaved tabs look there, and an earlier test would
    // otherwise decide where includes are found.
    void SetUp() override
    {
        dir = TestFolder("pelloran_editor_");
        fs::remove_all(dir);
        fs::create_directories(dir);
        ForgetFileDialogFolder();
        ResetMemoryMap();
        g_ramTop = 0xFFFF;
        SetAsmEnvironment(AsmEnvironment{nullptr, nullptr, &clock, nullptr});
        // Stands in for the file dialog. Each call is logged in `asked`, a cancelled one too, and
        // takes the next queued name. With the queue empty it returns an empty string, which the
        // editor takes as Cancel.
        g_editorHooks.askFileName = [this](const std::string& title, const std::string&, bool save) {
            asked.push_back(title + (save ? " (save)" : " (open)"));
            if (names.empty())
                return std::string();
            std::string n = names.front();
            names.pop_front();
            return n;
        };
        // Stands in for running a dialog. A message box has its text logged and gets the next
        // queued answer, or Ok when none is queued. Other dialogs go to the test's `onDialog`, and
        // give 0 if the test set none.
        g_editorHooks.runDialog = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                boxes.push_back(box->text().toStdString());
                QMessageBox::StandardButton answer = QMessageBox::Ok;
                if (!answers.empty()) {
                    answer = answers.front();
                    answers.pop_front();
                }
                // button() gives null when the box has no such button. Then nothing is clicked,
                // but the queued answer is still returned as the result.
                if (QAbstractButton* b = box->button(answer))
                    b->click();
                return static_cast<int>(answer);
            }
            return onDialog ? onDialog(dialog) : 0;
        };
        window = OpenEditorWindow(&mainWindow);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // Answers left over from the test, such as a Save or Yes that was not used, are thrown
        // away first, so that a question asked while the window goes cannot write a file.
        answers.assign(8, QMessageBox::Discard);
        // The global is deleted and not `window`, because a test may have closed the window and
        // left `window` pointing at a deleted one. The global is null then, and deleting null does
        // nothing.
        delete g_editorWindow;
        // The hooks capture this fixture, and the environment holds a pointer to its clock, so
        // both are cleared before the fixture is destroyed.
        g_editorHooks = EditorHooks{};
        SetAsmEnvironment(AsmEnvironment{});
        fs::remove_all(dir);
    }

    // Null when no tab is open. Type, Document and CaretLine use the result unchecked, so they
    // need an open tab.
    QsciScintilla* Current() const { return g_currentEditorTab ? g_currentEditorTab->editor : nullptr; }
    // Inserts at the caret and leaves the caret behind the text. The length is passed along, so
    // NUL bytes go in as well. In a file just opened or saved the caret is at the start: typing
    // "new " into "old" gives "new old".
    void Type(const std::string& text)
    {
        Current()->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, static_cast<uintptr_t>(text.size()), text.c_str());
    }
    std::string Document() const { return EditorWindow::DocumentText(Current()); }
    // Counted from 0, unlike the status bar and the Go To dialog, which count from 1.
    long CaretLine() const
    {
        const long pos = Current()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        return Current()->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
    }
    /// Opens a file of the given bytes through File/Open.
    void OpenFile(const fs::path& path, const std::string& bytes)
    {
        // The file is written anew before it is opened, so a file already at that path loses its
        // old bytes. The name goes to the back of the queue: names still waiting there would be
        // taken first.
        WriteAll(path, bytes);
        names.push_back(path.string());
        window->Command(kEdOpen);
    }
    std::string PaneText() const { return EditorWindow::DocumentText(window->OutputPane()); }

    fs::path dir;
    // The assembler environment keeps a pointer to this member, which is why it lives in the
    // fixture and not in SetUp.
    QuickClock clock;
    QWidget mainWindow;
    // Not updated when the window is closed. A test that closes and reopens must assign it again
    // before using it or the helpers that go through it.
    EditorWindow* window = nullptr;
    // Replies for the file dialog, taken from the front, one for each dialog shown.
    std::deque<std::string> names;
    std::vector<std::string> asked;
    // Replies for message boxes, taken in the order the boxes appear. When one command raises two
    // questions, the answers must be pushed in that order.
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<std::string> boxes;
    // Plays the user in dialogs that are not message boxes. Its return value becomes the dialog's
    // result.
    std::function<int(QDialog&)> onDialog;
};

TEST_F(Editor, OpensTitledWithoutTabsAndASecondOpenRaisesTheSameWindow)
{
    EXPECT_EQ(window->windowTitle(), "Pelloran Assembler v1.0");
    EXPECT_EQ(window->TabCount(), 0);
    EXPECT_EQ(g_currentEditorTab, nullptr);
    EXPECT_EQ(OpenEditorWindow(&mainWindow), window);
    EXPECT_EQ(g_editorWindow, window);
    EXPECT_TRUE(window->OutputPane()->isReadOnly());
}

TEST_F(Editor, NewNewMakesEdit1AndEdit2WithTheSecondShown)
{
    window->Command(kEdNew);
    window->Command(kEdNew);
    ASSERT_EQ(window->TabCount(), 2);
    EXPECT_EQ(window->Tab(0)->name, "Edit1");
    EXPECT_EQ(window->Tab(1)->name, "Edit2");
    EXPECT_EQ(g_currentEditorTab, window->Tab(1));
    EXPECT_EQ(window->TabBar()->currentIndex(), 1);
    EXPECT_EQ(window->TabBar()->tabText(1), "Edit2");
    // isVisibleTo asks whether the editor would show if the window did, so the check holds even
    // when the window itself is not on screen.
    EXPECT_TRUE(window->Tab(1)->editor->isVisibleTo(window));
    EXPECT_FALSE(window->Tab(0)->editor->isVisibleTo(window));
    EXPECT_EQ(g_editorTabCount, 2u);
}

TEST_F(Editor, StatusBarOfAnEmptyTab)
{
    window->Command(kEdNew);
    EXPECT_EQ(window->StatusText(0).toStdString(), " Line: 1 ");
    EXPECT_EQ(window->StatusText(1).toStdString(), " Column: 1 ");
    EXPECT_EQ(window->StatusText(2).toStdString(), " Overtype: Ins");
    EXPECT_EQ(window->StatusText(3).toStdString(), " 0/0 ");
    Type("ld a,1\r\nret");
    window->UpdateEditorStatusBar();   // as every message to the window does
    EXPECT_EQ(window->StatusText(0).toStdString(), " Line: 2 ");
    EXPECT_EQ(window->StatusText(1).toStdString(), " Column: 4 ");
    EXPECT_EQ(window->StatusText(3).toStdString(), " 11/11 ");
    // The keys are sent as events to the editor, and UpdateEditorStatusBar is not called
    // afterwards: the Overtype field has to follow the key by itself.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(Current(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(Current(), &release);
    EXPECT_EQ(window->StatusText(2).toStdString(), " Overtype: Ovr");
}

TEST_F(Editor, OpenKeepsTheFileBytesAndLineFeedOnlyLines)
{
    // Lone line feeds, an empty line and two bytes that are not valid UTF-8. A conversion of line
    // ends or of the character set on loading would show up in the comparison below.
    const std::string bytes = "  ORG #4000\n  LD A,1\n\n; \x80\xff end\n";
    OpenFile(dir / "prog.asm", bytes);
    ASSERT_EQ(window->TabCount(), 1);
    EXPECT_EQ(g_currentEditorTab->name, "prog.asm");
    EXPECT_EQ(g_currentEditorTab->path, (dir / "prog.asm").string());
    EXPECT_EQ(Document(), bytes);
    EXPECT_FALSE(Current()->isModified());
    EXPECT_EQ(asked, std::vector<std::string>{"Open file (open)"});
}

TEST_F(Editor, OpenOfAFileThatCannotBeReadIsReportedWithItsPath)
{
    const fs::path missing = dir / "missing.asm";
    names.push_back(missing.string());
    window->Command(kEdOpen);
    EXPECT_EQ(window->TabCount(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(missing.string()), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(std::strerror(ENOENT)), std::string::npos) << boxes[0];

    // A pipe is refused at once instead of holding the program until a writer comes.
    const fs::path fifo = dir / "pipe.asm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    names.push_back(fifo.string());
    window->Command(kEdOpen);
    EXPECT_EQ(window->TabCount(), 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find(fifo.string()), std::string::npos) << boxes[1];
    EXPECT_NE(boxes[1].find("not a regular file"), std::string::npos) << boxes[1];
}

// A source over the size cap is refused with a box before anything is allocated (a sparse
// file uses no disk); the tabs open before keep their documents.
TEST_F(Editor, OpenOverTheSizeCapIsRefusedAndTheOtherTabsStay)
{
    OpenFile(dir / "a.asm", "keep a");
    window->Command(kEdNew);
    Type("keep b");
    struct Case {
        const char* name;
        uint64_t size;
        bool opens;
    };
    // The shift is done in uint64_t because 5 * 2^30 = 5368709120 does not fit in 32 bits. The
    // first two cases sit on either side of the limit: exactly the cap opens, one byte more does
    // not.
    const Case cases[] = {
        {"at the cap", kMaxSourceBytes, true},
        {"one byte over", kMaxSourceBytes + 1, false},
        {"five gigabytes", uint64_t{5} << 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path big = dir / "big.asm";
        WriteAll(big, "");
        // Growing the empty file this way sets its length without writing data, so the
        // five-gigabyte case costs neither time nor space.
        fs::resize_file(big, c.size);
        boxes.clear();
        names.push_back(big.string());
        window->Command(kEdOpen);
        fs::remove(big);
        if (c.opens) {
            ASSERT_EQ(window->TabCount(), 3);
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(Current()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH), static_cast<long>(c.size));
            // Closing the big tab brings the count back to two, which the cases after it and the
            // checks at the end rely on.
            window->Command(kEdTabClose);
            continue;
        }
        ASSERT_EQ(window->TabCount(), 2);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(big.string()), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("larger than 16 MB"), std::string::npos) << boxes[0];
    }
    EXPECT_EQ(EditorWindow::DocumentText(window->Tab(0)->editor), "keep a");
    EXPECT_EQ(EditorWindow::DocumentText(window->Tab(1)->editor), "keep b");
}

/// Reads of a source being opened fail with `err` after `bytes` bytes while it lives.
class ReadFault {
public:
    // The limit is a global setting of the editor's reader, so two of these must not overlap. The
    // destructor sets SIZE_MAX bytes and error 0, a point no read reaches. Copying is deleted
    // because the first copy destroyed would lift the fault while the other still lives.
    ReadFault(size_t bytes, int err) { FailEditorReadsAfter(bytes, err); }
    ~ReadFault() { FailEditorReadsAfter(SIZE_MAX, 0); }
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;
};

// A read that fails part-way opens nothing: a box names the file and the reason, the file and
// the tabs open before stay as they were, so that no Save can write the part over the whole.
TEST_F(Editor, AReadThatFailsPartWayOpensNothingAndSaysWhy)
{
    OpenFile(dir / "a.asm", "keep a");
    std::string big;
    // Lines of 9 to 11 bytes are added until the text reaches 47800 bytes, then it is cut to
    // exactly that. The exact size makes 47799 in the cases below fail with a single byte still to
    // come.
    for (int i = 0; big.size() < 47800; ++i)
        big += "\tLD A," + std::to_string(i % 256) + "\r\n";
    big.resize(47800);
    struct Case {
        const char* name;
        size_t after;
    };
    for (const Case& c : {Case{"after 4096 bytes", 4096}, Case{"at once", 0}, Case{"at the last byte", 47799}}) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        {
            // The fault covers just this open. It is lifted at the closing brace, so the next case
            // starts from an unfaulted reader.
            ReadFault fault(c.after, EIO);
            OpenFile(dir / "big.asm", big);
        }
        EXPECT_EQ(window->TabCount(), 1);
        EXPECT_EQ(g_currentEditorTab, window->Tab(0));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find((dir / "big.asm").string()), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(std::strerror(EIO)), std::string::npos) << boxes[0];
        // The file was written by OpenFile just before the failed read, and must still hold all
        // its bytes.
        EXPECT_EQ(ReadAll(dir / "big.asm"), big);
    }
    // Without the fault the same file opens whole.
    boxes.clear();
    OpenFile(dir / "big.asm", big);
    ASSERT_EQ(window->TabCount(), 2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Document(), big);
    EXPECT_EQ(EditorWindow::DocumentText(window->Tab(0)->editor), "keep a");
}

// A file is read to its end, not to the size it gave: a kernel file that says 0 bytes opens
// with its text.
TEST_F(Editor, AFileIsReadToItsEndWhateverItsSizeSaid)
{
    struct stat st {};
    // The test means something only where the file exists and reports size 0. Elsewhere it is
    // skipped, not failed.
    if (stat("/proc/self/status", &st) != 0 || st.st_size != 0)
        GTEST_SKIP() << "no /proc/self/status of size 0";
    names.push_back("/proc/self/status");
    window->Command(kEdOpen);
    ASSERT_EQ(window->TabCount(), 1);
    EXPECT_TRUE(boxes.empty());
    // rfind with position 0 can match only at the very start, so this tests that the document
    // begins with "Name:".
    EXPECT_EQ(Document().rfind("Name:", 0), 0u) << Document();
}

// Every byte of a source survives open, save, an edit, a second save and a new open: NULs
// (Scintilla's SCI_SETTEXT would end the document at the first) and bytes that are no UTF-8.
TEST_F(Editor, EveryByteOfASourceSurvivesSaveEditSaveAndReopen)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The `s` suffix builds each string from the literal's full length. Without it the text would
    // end at the first NUL, and the cases would no longer test what they are named for.
    const Case cases[] = {
        {"a NUL in a comment", "\tORG #4000\r\n; a \0 b\r\n\tNOP\r\n\tEND\r\n"s},
        {"a NUL first and last", "\0\tNOP\r\n\0"s},
        {"bytes of no UTF-8 and a NUL", "; \x80\xFF\xC3\x28\xE9\r\n\tDEFM \"\xA9\0\xFE\"\r\n\xF0\x9F"s},
        {"every byte", [] {
             // All 256 values in ascending order, so NUL, a lone LF, a lone CR and the whole upper
             // half occur in one document.
             std::string all;
             for (int i = 0; i < 256; ++i)
                 all.push_back(static_cast<char>(i));
             return all;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "nul.asm";
        OpenFile(path, c.bytes);
        ASSERT_EQ(Document(), c.bytes);
        window->Command(kEdSave);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(ReadAll(path), c.bytes);
        EXPECT_EQ(Document(), c.bytes);
        EXPECT_FALSE(Current()->isModified());
        Type("; edit\r\n");   // at the start, where the save put the caret
        window->Command(kEdSave);
        const std::string edited = "; edit\r\n" + c.bytes;
        EXPECT_EQ(ReadAll(path), edited);
        EXPECT_EQ(Document(), edited);
        window->Command(kEdTabClose);
        // The argument is read before OpenFile writes the path again, so the file is rewritten
        // with its own bytes. What is then checked comes from the disk, since the tab was closed.
        OpenFile(path, ReadAll(path));
        EXPECT_EQ(Document(), edited);
        window->Command(kEdTabClose);
        // An assertion, so that a tab that failed to close stops the test here and does not
        // confuse the next case.
        ASSERT_EQ(window->TabCount(), 0);
    }
}

// The build takes the whole document, after a save too: the lines past a NUL are assembled
// and a NUL between quotes is a byte of the program.
TEST_F(Editor, AssembleAfterASaveReadsPastANul)
{
    using namespace std::string_literals;
    OpenFile(dir / "prog.asm", "\tORG #4000\r\n; NUL \0 here\r\n\tLD A,1\r\n\tDEFM \"A\0\xE9\"\r\n\tEND\r\n"s);
    window->Command(kEdSave);
    window->Command(kEdAssembleRun);
    EXPECT_NE(PaneText().find("0 error/s found"), std::string::npos) << PaneText();
    // Five bytes from the origin: LD A,1 gives 3E 01, and the quoted text gives 41 00 E9. The
    // count is passed because the NUL would otherwise end the string after the A.
    const std::string written(reinterpret_cast<const char*>(g_memoryImage + 0x4000), 5);
    // The literal is split before the A because A is a hexadecimal digit: written together, \x01A
    // would be read as one escape.
    EXPECT_EQ(written, "\x3E\x01" "A\0\xE9"s);
    EXPECT_EQ(g_z80Regs.PC, 0x4000);
}

// Copy, cut and paste inside the editor keep the bytes as they are: NULs, bytes of no UTF-8
// and CR LF line ends. Text from another program is pasted as it comes.
TEST_F(Editor, CopyAndPasteKeepEveryByte)
{
    using namespace std::string_literals;
    const std::string bytes = "AB\0CD\xE9\xFF\r\nEF\x80"s;
    window->Command(kEdNew);
    Type(bytes);
    Current()->selectAll();
    Current()->copy();
    Current()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    Current()->paste();
    EXPECT_EQ(Document(), bytes + bytes);

    // A part of a line, cut and pasted at the start.
    Current()->SendScintilla(QsciScintillaBase::SCI_SETSEL, 1UL, 6L);   // "B\0CD\xE9"
    Current()->cut();
    Current()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
    Current()->paste();
    EXPECT_EQ(Document(), "B\0CD\xE9" "A\xFF\r\nEF\x80"s + bytes);

    // The copy of the caret's line.
    Current()->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    Type("X\0Y\r\nZ"s);
    // Offset 1 lies inside the first line, and nothing is selected. The line copy must still take
    // the whole line with its CR LF, 5 bytes.
    Current()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 1UL);
    Current()->SendScintilla(QsciScintillaBase::SCI_LINECOPY);
    Current()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    Current()->paste();
    // The document was 6 bytes long before the paste, so what follows offset 6 is exactly what was
    // pasted at the end.
    EXPECT_EQ(Document().substr(6), "X\0Y\r\n"s) << Document();

    // The paste key does the same as the menu's Paste.
    Current()->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    // One paste through the method and one through Ctrl+V, from the line still on the clipboard.
    // Equal effect means the document holds that line twice.
    Current()->paste();
    QKeyEvent keys(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(Current(), &keys);
    EXPECT_EQ(Document(), "X\0Y\r\nX\0Y\r\n"s);

    // Plain text put on the clipboard without the editor's help. Its lone LF must stay as it is,
    // not become CR LF.
    QApplication::clipboard()->setText("ld a,1\nret");
    Current()->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    Current()->paste();
    EXPECT_EQ(Document(), "ld a,1\nret");
}

TEST_F(Editor, CancelledOpenDoesNothing)
{
    // No name is queued, so the hook answers as a cancelled dialog does.
    window->Command(kEdOpen);
    EXPECT_EQ(window->TabCount(), 0);
    EXPECT_TRUE(boxes.empty());
}

// `extension` includes its dot. `chosen` is the path as the file dialog returns it, `written` the
// path that the save must use.
struct SaveNameCase {
    const char* chosen;
    const char* extension;
    const char* written;
};

class SaveNames : public ::testing::TestWithParam<SaveNameCase> {};

// Only the last dot of the last path part counts. "/d/game.v1.txt" becomes "/d/game.v1.asm", the
// dot in the folder of "/d/v1.2/game" is left alone, and a lone trailing dot is dropped. A dot
// that starts the name begins no extension, so "/d/.hidden" gets ".asm" added.
TEST_P(SaveNames, TheLastExtensionIsReplacedAndANameWithoutOneGetsIt)
{
    EXPECT_EQ(WithSaveExtension(GetParam().chosen, GetParam().extension), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Editor, SaveNames,
                         ::testing::Values(SaveNameCase{"/d/game", ".asm", "/d/game.asm"},
                                           SaveNameCase{"/d/game.txt", ".asm", "/d/game.asm"},
                                           SaveNameCase{"/d/game.asm", ".asm", "/d/game.asm"},
                                           SaveNameCase{"/d/game.v1.txt", ".asm", "/d/game.v1.asm"},
                                           SaveNameCase{"/d/game.", ".asm", "/d/game.asm"},
                                           SaveNameCase{"/d/v1.2/game", ".asm", "/d/v1.2/game.asm"},
                                           SaveNameCase{"/d/.hidden", ".asm", "/d/.hidden.asm"},
                                           SaveNameCase{"/d/.hidden.txt", ".asm", "/d/.hidden.asm"},
                                           SaveNameCase{"/d/image.bin", ".rom", "/d/image.rom"},
                                           SaveNameCase{"/d/image", ".rom", "/d/image.rom"}));

TEST_F(Editor, SaveOfANewTabAsksOnceThenWritesExactlyTheDocument)
{
    window->Command(kEdNew);
    Type("  ORG #4000\r\n  RET");
    // Given without an extension: the save adds ".asm", and that full name is what the tab and its
    // label show afterwards.
    names.push_back((dir / "game").string());
    window->Command(kEdSave);
    EXPECT_EQ(asked, std::vector<std::string>{"Save As (save)"});
    EXPECT_EQ(ReadAll(dir / "game.asm"), "  ORG #4000\r\n  RET");   // nothing added
    EXPECT_EQ(g_currentEditorTab->name, "game.asm");
    EXPECT_EQ(window->TabBar()->tabText(0), "game.asm");
    EXPECT_FALSE(Current()->isModified());

    Type("; more\r\n");   // the save put the caret at the start
    window->Command(kEdSave);
    // Still one dialog. Once the tab has a path, Save goes straight to it.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(ReadAll(dir / "game.asm"), "; more\r\n  ORG #4000\r\n  RET");
}

TEST_F(Editor, SaveAsReplacesTheChosenExtensionWithAsm)
{
    window->Command(kEdNew);
    Type("x");
    names.push_back((dir / "game.txt").string());
    window->Command(kEdSaveAs);
    EXPECT_EQ(ReadAll(dir / "game.asm"), "x");
    EXPECT_FALSE(fs::exists(dir / "game.txt"));
    EXPECT_EQ(g_currentEditorTab->name, "game.asm");
    EXPECT_EQ(g_currentEditorTab->path, (dir / "game.asm").string());
    EXPECT_EQ(window->TabBar()->tabText(0), "game.asm");
}

TEST_F(Editor, SaveAfterOpenWritesTheOpenedFileAlsoWithALaterTabOpen)
{
    OpenFile(dir / "a.asm", "first\n");
    OpenFile(dir / "b.asm", "second\n");
    window->TabBar()->setCurrentIndex(0);
    ASSERT_EQ(g_currentEditorTab, window->Tab(0));
    // The caret of the first tab is still at the start, so the text goes before "first". The later
    // tab must neither take the text nor give its path to the save.
    Type("new ");
    window->Command(kEdSave);
    EXPECT_EQ(ReadAll(dir / "a.asm"), "new first\n");
    EXPECT_EQ(ReadAll(dir / "b.asm"), "second\n");
    EXPECT_EQ(asked.size(), 2u);   // the two opens only
}

struct ReplaceCase {
    QMessageBox::StandardButton answer;
    bool replaced;
};

// Editor is already a gtest Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class SaveAsReplace : public Editor, public ::testing::WithParamInterface<ReplaceCase> {};

// No leaves the file's bytes and the tab's name alone. After Yes the tab owns the file, and a
// further Save As to the same path asks nothing: the count of boxes stays at one.
TEST_P(SaveAsReplace, AnotherExistingFileIsReplacedOnlyAfterYes)
{
    WriteAll(dir / "other.asm", "keep me");
    window->Command(kEdNew);
    Type("mine");
    names.push_back((dir / "other.asm").string());
    answers.push_back(GetParam().answer);
    window->Command(kEdSaveAs);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("other.asm"), std::string::npos);
    EXPECT_EQ(ReadAll(dir / "other.asm"), GetParam().replaced ? "mine" : "keep me");
    EXPECT_EQ(g_currentEditorTab->name, GetParam().replaced ? "other.asm" : "Edit1");
    // Saving over its own file asks nothing.
    if (GetParam().replaced) {
        names.push_back((dir / "other.asm").string());
        window->Command(kEdSaveAs);
        EXPECT_EQ(boxes.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Editor, SaveAsReplace,
                         ::testing::Values(ReplaceCase{QMessageBox::Yes, true}, ReplaceCase{QMessageBox::No, false}));

TEST_F(Editor, AFileThatCannotBeWrittenIsReportedAndTheTabStaysModified)
{
    window->Command(kEdNew);
    Type("data");
    // The parent folder does not exist. The name already ends in ".asm", so the path reported in
    // the box is the very one queued here.
    const fs::path target = dir / "no_such_folder" / "x.asm";
    names.push_back(target.string());
    window->Command(kEdSave);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(target.string()), std::string::npos) << boxes[0];
    EXPECT_TRUE(Current()->isModified());
    EXPECT_EQ(g_currentEditorTab->name, "Edit1");
    EXPECT_TRUE(g_currentEditorTab->path.empty());
}

struct FullDiskCase {
    const char* name;
    int command;
    const char* file;
};

// gtest finds this by argument type and uses it to print the parameter, so a failure shows the
// case's name.
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class SaveOntoAFullDisk : public Editor, public ::testing::WithParamInterface<FullDiskCase> {};

// Save, Save All and Save As Cart onto a disk that fills up part-way: the old file stays whole,
// no temporary is left beside it, the box says why, and the tab still holds unsaved changes.
TEST_P(SaveOntoAFullDisk, KeepsTheOldFileAndSaysWhy)
{
    const FullDiskCase& c = GetParam();
    OpenFile(dir / "a.asm", "the old source\n");
    // The source grows to 100015 bytes and a cartridge image has 16384, both well over the 5000
    // given to the fault below, so each command fails after it has begun to write.
    Type(std::string(100000, ';'));
    WriteAll(dir / "image.rom", "the old image");
    // Only the cartridge command needs a name, and since image.rom exists it also asks whether to
    // replace it. Save and Save All go to the path the tab already has.
    if (c.command == kEdSaveCart) {
        names.push_back((dir / "image.rom").string());
        answers.push_back(QMessageBox::Yes);
    }
    {
        WriteFault fault(5000);
        window->Command(c.command);
    }
    // The last box is the one checked, because the cartridge case shows its replace question
    // before the error.
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find(std::strerror(ENOSPC)), std::string::npos) << boxes.back();
    EXPECT_NE(boxes.back().find((dir / c.file).string()), std::string::npos) << boxes.back();
    EXPECT_EQ(ReadAll(dir / "a.asm"), "the old source\n");
    EXPECT_EQ(ReadAll(dir / "image.rom"), "the old image");
    EXPECT_EQ(FolderNames(dir), (std::set<std::string>{"a.asm", "image.rom"})) << "a temporary was left";
    EXPECT_TRUE(Current()->isModified());
}

// The lambda names each test after its case. gtest takes only letters, digits and underscores
// there, so the names have no spaces.
INSTANTIATE_TEST_SUITE_P(Editor, SaveOntoAFullDisk,
                         ::testing::Values(FullDiskCase{"Save", kEdSave, "a.asm"}, FullDiskCase{"SaveAll", kEdSaveAll, "a.asm"},
                                           FullDiskCase{"SaveAsCart", kEdSaveCart, "image.rom"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Editor, SaveOntoAFifoIsRefusedAtOnce)
{
    window->Command(kEdNew);
    Type("data");
    FifoGuard fifo((dir / "pipe.asm").string());
    ASSERT_TRUE(fifo.Made());
    names.push_back(fifo.Path());
    answers.push_back(QMessageBox::Yes);   // replace the existing name
    window->Command(kEdSave);
    EXPECT_FALSE(fifo.Blocked()) << "the save waited on the FIFO";
    ASSERT_FALSE(boxes.empty());
    // The search is case-sensitive: saving says "Not a regular file" with a capital, while opening
    // says it in lower case.
    EXPECT_NE(boxes.back().find("Not a regular file"), std::string::npos) << boxes.back();
    EXPECT_TRUE(fs::is_fifo(fifo.Path()));
    EXPECT_TRUE(Current()->isModified());
}

// Tabs 0 and 2 are changed and tab 1 is not. After Save All the tab that was current is current
// again, whatever order the tabs were saved in.
TEST_F(Editor, SaveAllSavesEveryModifiedTab)
{
    OpenFile(dir / "a.asm", "a");
    OpenFile(dir / "b.asm", "b");
    OpenFile(dir / "c.asm", "c");
    window->TabBar()->setCurrentIndex(0);
    Type("1");
    window->TabBar()->setCurrentIndex(2);
    Type("3");
    window->Command(kEdSaveAll);
    EXPECT_EQ(ReadAll(dir / "a.asm"), "1a");
    EXPECT_EQ(ReadAll(dir / "b.asm"), "b");
    EXPECT_EQ(ReadAll(dir / "c.asm"), "3c");
    EXPECT_EQ(g_currentEditorTab, window->Tab(2));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(window->Tab(i)->editor->isModified());
}

// Another program changes a tab's file while the tab is open: a save over it asks first, and
// No keeps both the file and the tab as they are. The bytes decide, not the time stamp: a touch,
// or the same bytes written again, ask nothing; a file that is gone is simply made again.
struct DiskChangeCase {
    const char* name;
    std::function<void(const fs::path&)> change;   // what the other program does to t.asm
    int command;                                    // the save: Save, Save All, Save As, or Close
    QMessageBox::StandardButton answer;             // to the changed-on-disk question
    // `asks` and `written` are separate: a touched file is written without a question, an appended
    // one is asked about and then written only after Yes.
    bool asks;
    bool written;
};

void PrintTo(const DiskChangeCase& c, std::ostream* os) { *os << c.name; }

// The stream is a temporary, destroyed at the end of the statement, so the line is on disk before
// the function returns.
void AppendLine(const fs::path& path)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << "other program\n";
}

// Moves the stamp five seconds on from its present value, so it differs even where file times are
// coarse, and leaves the bytes alone.
void TouchFile(const fs::path& path)
{
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
}

/// Replaced by a new file renamed over it, as many editors save.
void ReplaceWith(const fs::path& path, const std::string& bytes)
{
    // The new file lies beside the old one, so the rename stays within one file system and puts a
    // different file under the same name.
    const fs::path other = path.string() + ".new";
    WriteAll(other, bytes);
    fs::rename(other, path);
}

class ChangedOnDisk : public Editor, public ::testing::WithParamInterface<DiskChangeCase> {};

TEST_P(ChangedOnDisk, ASaveOverItAsksFirst)
{
    const DiskChangeCase& c = GetParam();
    const fs::path path = dir / "t.asm";
    OpenFile(path, "line 1\n");
    Type("mine ");
    c.change(path);
    // The deleted case has no file to read, hence the check. The value matters only when the save
    // is refused and the file must stay as the other program left it.
    const std::string before = fs::exists(path) ? ReadAll(path) : std::string();
    // Closing a modified tab asks first whether to save. That answer must be queued ahead of the
    // one for the changed-on-disk question, or the two would be swapped.
    if (c.command == kEdTabClose)
        answers.push_back(QMessageBox::Save);   // to "has been changed. Do you want to save it?"
    // Queued even when no question is expected. Those cases queue No, so a question asked wrongly
    // would also keep the file from being written, and the test would fail twice over.
    answers.push_back(c.answer);
    if (c.command == kEdSaveAs)
        names.push_back(path.string());
    window->Command(c.command);

    const std::string question = path.string() +
                                 " has been changed on disk since it was opened or last saved.\n"
                                 "Do you want to overwrite it?";
    // The full text is counted, not the number of boxes, because closing a tab shows its own save
    // question too.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), question), c.asks ? 1 : 0)
        << (boxes.empty() ? std::string("no question") : boxes.back());
    if (!c.written) {
        // After No the disk keeps the other program's bytes, and the tab, even one being closed,
        // stays open with its text and its modified mark.
        EXPECT_EQ(ReadAll(path), before);
        ASSERT_EQ(window->TabCount(), 1);
        EXPECT_EQ(Document(), "mine line 1\n");
        EXPECT_TRUE(Current()->isModified());
        return;
    }
    EXPECT_EQ(ReadAll(path), "mine line 1\n");
    if (c.command == kEdTabClose) {
        EXPECT_EQ(window->TabCount(), 0);
        return;
    }
    EXPECT_FALSE(Current()->isModified());
    // What the save wrote is what the tab now knows: the next save asks nothing.
    const size_t asked = boxes.size();
    Type("more ");
    window->Command(kEdSave);
    EXPECT_EQ(boxes.size(), asked);
    EXPECT_EQ(ReadAll(path), "more mine line 1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Editor, ChangedOnDisk,
    ::testing::Values(
        DiskChangeCase{"AppendedSaveNo", AppendLine, kEdSave, QMessageBox::No, true, false},
        DiskChangeCase{"AppendedSaveYes", AppendLine, kEdSave, QMessageBox::Yes, true, true},
        DiskChangeCase{"AppendedSaveAllNo", AppendLine, kEdSaveAll, QMessageBox::No, true, false},
        DiskChangeCase{"AppendedSaveAllYes", AppendLine, kEdSaveAll, QMessageBox::Yes, true, true},
        DiskChangeCase{"AppendedSaveAsTheSameNameNo", AppendLine, kEdSaveAs, QMessageBox::No, true, false},
        DiskChangeCase{"AppendedClosingSaveNo", AppendLine, kEdTabClose, QMessageBox::No, true, false},
        DiskChangeCase{"AppendedClosingSaveYes", AppendLine, kEdTabClose, QMessageBox::Yes, true, true},
        DiskChangeCase{"SameSizeOtherBytes", [](const fs::path& p) { WriteAll(p, "LINE 1\n"); }, kEdSave,
                       QMessageBox::No, true, false},
        DiskChangeCase{"ReplacedByOtherBytes", [](const fs::path& p) { ReplaceWith(p, "theirs\n"); }, kEdSave,
                       QMessageBox::No, true, false},
        DiskChangeCase{"Touched", TouchFile, kEdSave, QMessageBox::No, false, true},
        DiskChangeCase{"ReplacedByTheSameBytes", [](const fs::path& p) { ReplaceWith(p, "line 1\n"); }, kEdSave,
                       QMessageBox::No, false, true},
        DiskChangeCase{"Deleted", [](const fs::path& p) { fs::remove(p); }, kEdSave, QMessageBox::No, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Save As to another name writes that file without the question, whatever became of the old
// one; and a file kept in Save All does not stop the other tabs from being saved.
TEST_F(Editor, SaveAsElsewhereAndTheOtherTabsOfSaveAllAskNothing)
{
    OpenFile(dir / "a.asm", "a\n");
    OpenFile(dir / "b.asm", "b\n");
    AppendLine(dir / "a.asm");
    window->TabBar()->setCurrentIndex(0);
    Type("1");
    window->TabBar()->setCurrentIndex(1);
    Type("2");
    // A single No, for a.asm. Nothing is queued for b.asm, which has not changed on disk and must
    // be saved without asking.
    answers.push_back(QMessageBox::No);
    window->Command(kEdSaveAll);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ReadAll(dir / "a.asm"), "a\nother program\n");
    EXPECT_EQ(ReadAll(dir / "b.asm"), "2b\n");
    EXPECT_TRUE(window->Tab(0)->editor->isModified());
    EXPECT_FALSE(window->Tab(1)->editor->isModified());

    window->TabBar()->setCurrentIndex(0);
    names.push_back((dir / "a2.asm").string());
    window->Command(kEdSaveAs);
    // The count has not moved: a2.asm does not exist, so there is nothing to replace, and the
    // state of a.asm does not matter to it.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ReadAll(dir / "a2.asm"), "1a\n");
    EXPECT_EQ(ReadAll(dir / "a.asm"), "a\nother program\n");
}

// Two tabs of one file: what the first saves is a change on disk for the second.
TEST_F(Editor, TwoTabsOfOneFileDoNotOverwriteEachOtherUnasked)
{
    OpenFile(dir / "t.asm", "t\n");
    // Opened by command and not through OpenFile, which would write the file again.
    names.push_back((dir / "t.asm").string());
    window->Command(kEdOpen);
    // The tab opened last is current, so this goes into the second one. Both tabs now have unsaved
    // text based on the same "t\n".
    Type("second ");
    window->TabBar()->setCurrentIndex(0);
    Type("first ");
    window->Command(kEdSave);
    EXPECT_TRUE(boxes.empty());
    window->TabBar()->setCurrentIndex(1);
    // The second tab last saw "t\n", but the disk now holds "first t\n". The question comes up,
    // and No keeps what the first tab saved.
    answers.push_back(QMessageBox::No);
    window->Command(kEdSave);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("has been changed on disk"), std::string::npos) << boxes[0];
    EXPECT_EQ(ReadAll(dir / "t.asm"), "first t\n");
}

/// The program's working folder, changed for one test and put back after it.
class WorkingFolder {
public:
    // The old folder is read before the new one is entered. As a local in a test body it is
    // destroyed before TearDown, so the program has left the folder by the time that is removed.
    explicit WorkingFolder(const fs::path& folder) : m_old(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

// The program started from another folder opens main.asm, which includes data.asm and a binary
// beside it: the build finds them there and writes the listing there, and leaves nothing in
// the folder the program was started from nor beside the source but the listing.
TEST_F(Editor, ABuildTakesItsFilesBesideTheTabsFile)
{
    fs::create_directories(dir / "started_here");
    fs::create_directories(dir / "src");
    WorkingFolder cwd(dir / "started_here");
    WriteAll(dir / "src" / "data.asm", "\tLD A,1\r\n\tEND\r\n");
    WriteAll(dir / "src" / "blob.bin", "\x11\x22");
    OpenFile(dir / "src" / "main.asm", "\tORG #4000\r\n\tINCLUDE \"data.asm\"\r\n\tINCBIN \"blob.bin\"\r\n\tEND\r\n");
    // The Assemble dialog is not used here, so the listing flag is set directly. It is a global
    // and is cleared at the end, since a listing would add a file to other tests' folders.
    g_listingEnabled = 1;
    window->Command(kEdAssembleRun);
    EXPECT_NE(PaneText().find("0 error/s found"), std::string::npos) << PaneText();
    // LD A,1 from data.asm gives 3E 01 and blob.bin gives 11 22. The bytes of the binary show that
    // the END in the included file did not end main.asm.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_memoryImage + 0x4000), 4), "\x3E\x01\x11\x22");
    EXPECT_EQ(FolderNames(dir / "src"), (std::set<std::string>{"main.asm", "data.asm", "blob.bin", "main.lst"}));
    EXPECT_TRUE(FolderNames(dir / "started_here").empty());
    g_listingEnabled = 0;
}

// A new tab has no folder of its own: its build takes its files where the last file dialog
// went, before any in the working folder; once saved, in its file's folder.
TEST_F(Editor, ANewTabsBuildTakesItsFilesWhereTheLastFileDialogWent)
{
    for (const char* folder : {"started_here", "a", "b"})
        fs::create_directories(dir / folder);
    WorkingFolder cwd(dir / "started_here");
    // The operand tells the folders apart: 9 comes from the working folder, 1 from a, 2 from b.
    WriteAll(dir / "started_here" / "data.asm", "\tLD A,9\r\n\tEND\r\n");
    WriteAll(dir / "a" / "data.asm", "\tLD A,1\r\n\tEND\r\n");
    WriteAll(dir / "b" / "data.asm", "\tLD A,2\r\n\tEND\r\n");
    window->Command(kEdNew);
    Type("\tORG #4000\r\n\tINCLUDE \"data.asm\"\r\n\tEND\r\n");
    // Builds and returns the byte at 0x4001, the operand of the LD A at 0x4000. It is cleared
    // first, so the result of an earlier build cannot pass for the new one.
    const auto built = [&] {
        g_memoryImage[0x4001] = 0;
        window->Command(kEdAssembleRun);
        EXPECT_NE(PaneText().find("0 error/s found"), std::string::npos) << PaneText();
        return g_memoryImage[0x4001];
    };
    // No file dialog has been used yet, as SetUp forgot the last folder, so the working folder is
    // searched.
    EXPECT_EQ(built(), 9);
    // Saving a cartridge moves the dialog folder to a but gives the tab no file, so the next build
    // reads from a. The Save As after it gives the tab a file in b, and from then on that folder
    // counts.
    names.push_back((dir / "a" / "image").string());
    window->Command(kEdSaveCart);
    EXPECT_EQ(built(), 1);
    names.push_back((dir / "b" / "prog").string());
    window->Command(kEdSaveAs);
    EXPECT_EQ(built(), 2);

    // Any of the program's file dialogs counts, such as the main window's Load File.
    window->Command(kEdNew);
    Type("\tORG #4000\r\n\tINCLUDE \"data.asm\"\r\n\tEND\r\n");
    // The last dialog before this one was the Save As into b. The build giving 1 therefore proves
    // that this dialog moved the folder. The hook captures the test, so it is cleared again at
    // once.
    g_uiQuestions.askOpenFile = [&](const std::string&, const std::string&) { return (dir / "a" / "game.rom").string(); };
    EXPECT_EQ(AskOpenFileName(window, "Open", QString(), QString()), (dir / "a" / "game.rom").string());
    g_uiQuestions.askOpenFile = nullptr;
    EXPECT_EQ(built(), 1);
}

TEST_F(Editor, SaveAsCartWrites16KOfTheCartridgeArea)
{
    // Memory is held in pages of 8 KB: bits 13 and up choose the page, here 6 and 7, and the low
    // 13 bits the offset. The product alone repeats every 256 bytes, so the high byte is added:
    // 0xC000 holds 0xC0 and 0xC100 holds 0xC1, and a displaced block is noticed.
    for (uint32_t a = 0xC000; a < 0x10000; ++a)
        g_memPages[a >> 13][a & 0x1FFF] = static_cast<uint8_t>(a * 7 + (a >> 8));
    names.push_back((dir / "image").string());
    window->Command(kEdSaveCart);
    EXPECT_EQ(asked, std::vector<std::string>{"Save Cartridge (save)"});
    const std::string image = ReadAll(dir / "image.rom");
    ASSERT_EQ(image.size(), 16384u);
    // An assertion, so that the first wrong byte ends the test and does not bring thousands of
    // messages.
    for (uint32_t a = 0xC000; a < 0x10000; ++a)
        ASSERT_EQ(static_cast<uint8_t>(image[a - 0xC000]), static_cast<uint8_t>(a * 7 + (a >> 8))) << a;

    // A chosen extension is replaced.
    fs::remove(dir / "image.rom");
    names.push_back((dir / "image.bin").string());
    window->Command(kEdSaveCart);
    EXPECT_EQ(fs::file_size(dir / "image.rom"), 16384u);
    EXPECT_FALSE(fs::exists(dir / "image.bin"));
    // No tab was ever opened: the image comes from memory, so the command works without one.
    EXPECT_EQ(window->TabCount(), 0);
}

// The counter is set to 0x1234 before each attempt, a value neither program uses, so a Run that
// moves it cannot go unnoticed.
TEST_F(Editor, RunSetsTheProgramCounterOnlyAfterABuildWithoutErrors)
{
    g_z80Regs.PC = 0x1234;
    window->Command(kEdNew);
    window->Command(kEdRun);   // no build yet
    EXPECT_EQ(g_z80Regs.PC, 0x1234);

    Type("  ORG 0x4000\r\n  LD A,1\r\n  RET\r\n");
    window->Command(kEdAssembleRun);
    EXPECT_EQ(g_z80Regs.PC, 0x4000);
    // Page 2 of the 8 KB pages starts at 0x4000, so its first byte is the code of LD A,n.
    EXPECT_EQ(g_memPages[2][0], 0x3E);
    EXPECT_NE(PaneText().find("0 error/s found"), std::string::npos) << PaneText();

    g_z80Regs.PC = 0x1234;
    Current()->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    Type("  ORG 0x5000\r\n  FROB A\r\n");
    window->Command(kEdAssembleRun);
    EXPECT_EQ(g_z80Regs.PC, 0x1234);
    EXPECT_NE(PaneText().find("Error in Line 2"), std::string::npos) << PaneText();
    // Run after the failed build does nothing either: the good build before it no longer counts.
    window->Command(kEdRun);
    EXPECT_EQ(g_z80Regs.PC, 0x1234);
}

TEST_F(Editor, AssembleDialogStartsUntickedAndTogglesTheListing)
{
    window->Command(kEdNew);
    Type("  ORG #4000\r\n  NOP\r\n");
    // Set on purpose, so that the test sees the dialog clear the flag when it opens.
    g_listingEnabled = 1;
    bool sawUnticked = false;
    onDialog = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Assemble");
        // The controls are found by object name, which is their number as text: 100 the tick box,
        // 101 Assemble, 2 the other button that must exist.
        auto* box = dialog.findChild<QCheckBox*>("100");
        auto* assemble = dialog.findChild<QPushButton*>("101");
        EXPECT_NE(dialog.findChild<QPushButton*>("2"), nullptr);
        // With a control missing, `sawUnticked` stays false and the test fails below, where a
        // click on null would crash.
        if (!box || !assemble)
            return 0;
        sawUnticked = !box->isChecked() && g_listingEnabled == 0;
        box->click();
        EXPECT_EQ(g_listingEnabled, 1u);
        box->click();
        EXPECT_EQ(g_listingEnabled, 0u);
        assemble->click();
        return dialog.result();
    };
    window->Command(kEdAssemble);
    EXPECT_TRUE(sawUnticked);
    EXPECT_EQ(g_memPages[2][0], 0x00);
    EXPECT_NE(PaneText().find("pass 2"), std::string::npos);
}

// When a tab closes, those behind it move up and take new indexes, but keep their names: Edit3
// goes from index 2 to 1. The tab before the closed one becomes current, or the next one if the
// first was closed.
TEST_F(Editor, ClosingTheMiddleOfThreeTabsMakesTheFirstCurrent)
{
    for (int i = 0; i < 3; ++i)
        window->Command(kEdNew);
    window->TabBar()->setCurrentIndex(1);
    window->Command(kEdTabClose);
    ASSERT_EQ(window->TabCount(), 2);
    EXPECT_EQ(window->TabBar()->count(), 2);
    EXPECT_EQ(g_currentEditorTab, window->Tab(0));
    EXPECT_EQ(window->Tab(0)->index, 0u);
    EXPECT_EQ(window->Tab(1)->index, 1u);
    EXPECT_EQ(window->Tab(1)->name, "Edit3");
    EXPECT_EQ(window->TabBar()->tabText(1), "Edit3");
    EXPECT_EQ(g_editorTabCount, 2u);
    EXPECT_TRUE(window->Tab(0)->editor->isVisibleTo(window));

    window->TabBar()->setCurrentIndex(0);
    window->Command(kEdTabClose);   // the first: the next one becomes current
    EXPECT_EQ(g_currentEditorTab->name, "Edit3");
    window->Command(kEdTabClose);
    EXPECT_EQ(g_currentEditorTab, nullptr);
    window->Command(kEdTabClose);   // nothing left: nothing happens
    EXPECT_EQ(window->TabCount(), 0);
}

TEST_F(Editor, CloseOtherAndCloseAll)
{
    for (int i = 0; i < 3; ++i)
        window->Command(kEdNew);
    window->TabBar()->setCurrentIndex(1);
    window->Command(kEdTabCloseOther);
    ASSERT_EQ(window->TabCount(), 1);
    EXPECT_EQ(window->Tab(0)->name, "Edit2");
    EXPECT_EQ(window->Tab(0)->index, 0u);
    EXPECT_EQ(window->TabBar()->count(), 1);
    EXPECT_EQ(g_editorTabCount, 1u);
    // One tab is left, so the new one is number 1 + 1 = 2, although that name is taken. Names are
    // therefore not unique: tabs are told apart by pointer or index.
    window->Command(kEdNew);
    EXPECT_EQ(g_currentEditorTab->name, "Edit2");   // numbered by the count, as before
    window->Command(kEdTabCloseAll);
    EXPECT_EQ(window->TabCount(), 0);
    EXPECT_EQ(window->TabBar()->count(), 0);
    EXPECT_EQ(g_currentEditorTab, nullptr);
}

struct TabMenuCase {
    const char* item;
    std::vector<std::string> left;   // the tabs that remain
    const char* saved;               // the file Save As writes, or null
};

class TabMenu : public Editor, public ::testing::WithParamInterface<TabMenuCase> {
protected:
    /// Right-clicks tab `index` and picks `item` from the menu that opens.
    void RightClickTab(int index, const QString& item)
    {
        QTabBar* bar = window->TabBar();
        const QPoint at = bar->tabRect(index).center();
        bool picked = false;
        // The menu runs its own event loop, so sending the click does not return until the menu
        // closes. The timer is set beforehand and fires inside that loop, where it can work the
        // menu.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                if (action->text() == item)
                    menu->setActiveAction(action);
            picked = menu->activeAction() != nullptr;
            // Return triggers the active entry. The close after it ends the menu's loop in case no
            // entry matched, so that the test fails and does not hang.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
            menu->close();
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &click);
        EXPECT_TRUE(picked) << item.toStdString();
    }
};

// The tab menu acts on the tab right-clicked, which becomes the current one, not on the tab
// that was current before.
TEST_P(TabMenu, ActsOnTheRightClickedTab)
{
    for (int i = 0; i < 3; ++i) {
        window->Command(kEdNew);
        Type("text " + std::to_string(i + 1));
        // Marks the typed text as saved, so that closing these tabs asks nothing and no answers
        // need queuing.
        Current()->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    }
    // The last tab is current while the first is right-clicked. If the menu acted on the current
    // tab, the names left over would differ.
    ASSERT_EQ(g_currentEditorTab, window->Tab(2));
    if (GetParam().saved)
        names.push_back((dir / GetParam().saved).string());
    RightClickTab(0, GetParam().item);
    std::vector<std::string> left;
    for (int i = 0; i < window->TabCount(); ++i)
        left.push_back(window->Tab(i)->name);
    EXPECT_EQ(left, GetParam().left);
    if (GetParam().saved) {
        EXPECT_EQ(ReadAll(dir / GetParam().saved), "text 1");
        EXPECT_EQ(g_currentEditorTab, window->Tab(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Editor, TabMenu,
                         ::testing::Values(TabMenuCase{"Close", {"Edit2", "Edit3"}, nullptr},
                                           TabMenuCase{"Close Other", {"Edit1"}, nullptr},
                                           TabMenuCase{"Save As...", {"first.asm", "Edit2", "Edit3"}, "first.asm"}));

struct QuestionCase {
    const char* name;
    QMessageBox::StandardButton answer;
    // `closed` says whether the tab or window goes away, `saved` whether the new text reaches the
    // disk. Discard closes without saving, Cancel does neither.
    bool closed;
    bool saved;
};

class ModifiedQuestion : public Editor, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(ModifiedQuestion, ClosingAModifiedTab)
{
    OpenFile(dir / "p.asm", "old");
    Type("new ");
    answers.push_back(GetParam().answer);
    window->Command(kEdTabClose);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("p.asm"), std::string::npos);
    EXPECT_EQ(window->TabCount(), GetParam().closed ? 0 : 1);
    EXPECT_EQ(ReadAll(dir / "p.asm"), GetParam().saved ? "new old" : "old");
}

TEST_P(ModifiedQuestion, ClosingTheWindowWithAModifiedTab)
{
    OpenFile(dir / "p.asm", "old");
    OpenFile(dir / "q.asm", "unchanged");
    window->TabBar()->setCurrentIndex(0);
    Type("new ");
    answers.push_back(GetParam().answer);
    window->close();
    // Posted events are run before the globals are checked, because a closed window finishes going
    // away through them.
    QApplication::processEvents();
    EXPECT_EQ(boxes.size(), 1u);   // only the modified tab asks
    EXPECT_EQ(g_editorWindow != nullptr, !GetParam().closed);
    EXPECT_EQ(ReadAll(dir / "p.asm"), GetParam().saved ? "new old" : "old");
    EXPECT_EQ(ReadAll(dir / "q.asm"), "unchanged");
}

// The tab has no file, so Save also needs a name: "saved" becomes saved.asm. With Discard or
// Cancel the queued name stays unused. The return value says whether quitting may go on, false
// after Cancel.
TEST_P(ModifiedQuestion, QuittingTheProgramWithAModifiedTab)
{
    window->Command(kEdNew);
    Type("text");
    answers.push_back(GetParam().answer);
    names.push_back((dir / "saved").string());
    EXPECT_EQ(CloseEditorWindowForQuit(), GetParam().closed);
    EXPECT_EQ(g_editorWindow != nullptr, !GetParam().closed);
    EXPECT_EQ(fs::exists(dir / "saved.asm"), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(Editor, ModifiedQuestion,
                         ::testing::Values(QuestionCase{"Save", QMessageBox::Save, true, true},
                                           QuestionCase{"Discard", QMessageBox::Discard, true, false},
                                           QuestionCase{"Cancel", QMessageBox::Cancel, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Editor, SaveCancelledInTheQuestionKeepsTheTab)
{
    window->Command(kEdNew);
    Type("text");
    answers.push_back(QMessageBox::Save);   // then the file dialog is cancelled
    // Save is chosen but no name is queued, so the file dialog counts as cancelled. That calls off
    // the closing as well, and the text is not lost.
    window->Command(kEdTabClose);
    EXPECT_EQ(window->TabCount(), 1);
    EXPECT_TRUE(Current()->isModified());
}

TEST_F(Editor, UnmodifiedTabsCloseWithoutAQuestion)
{
    OpenFile(dir / "p.asm", "old");
    window->Command(kEdTabClose);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->TabCount(), 0);
}

struct GoToCase {
    const char* text;
    long line;   // the caret's line afterwards, 0-based; -1: the last line
};

class GoTo : public Editor, public ::testing::WithParamInterface<GoToCase> {};

TEST_P(GoTo, MovesTheCaretToTheLineScintillaKeepsInside)
{
    window->Command(kEdNew);
    Type("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10");
    // Offset 3 is the start of the second line, index 1. No case expects index 1, so a Go To that
    // leaves the caret where it was fails in each of them.
    Current()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 3UL);
    std::string label;
    onDialog = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Go To...");
        if (auto* l = dialog.findChild<QLabel*>("10102"))
            label = l->text().toStdString();
        auto* field = dialog.findChild<QLineEdit*>("10101");
        auto* ok = dialog.findChild<QPushButton*>("1");
        if (!field || !ok)
            return 0;
        field->setText(GetParam().text);
        ok->click();
        return 1;
    };
    window->Command(kEdGoTo);
    // Compared outside the hook, so a dialog that never opened leaves the label empty and fails
    // here.
    EXPECT_EQ(label, "Enter Line Number (1 - 10)");
    EXPECT_EQ(CaretLine(), GetParam().line < 0 ? 9 : GetParam().line);
}

// The typed number counts from 1, the expected line from 0, so "5" gives 4. "#A" is hexadecimal 10
// and gives 9, "$3" gives 2. Numbers below 1 go to the first line and "99" to the last. Empty text
// and "1x" also end on the last line, while "x5" goes to the first.
INSTANTIATE_TEST_SUITE_P(Editor, GoTo,
                         ::testing::Values(GoToCase{"5", 4}, GoToCase{"1", 0}, GoToCase{"0", 0}, GoToCase{"-3", 0},
                                           GoToCase{"", -1}, GoToCase{"1x", -1}, GoToCase{"#A", 9},
                                           GoToCase{"$3", 2}, GoToCase{"99", -1}, GoToCase{"x5", 0}));

TEST_F(Editor, GoToWithoutATabClosesAtOnce)
{
    int shown = 0;
    onDialog = [&](QDialog&) { return ++shown; };
    window->Command(kEdGoTo);
    EXPECT_EQ(shown, 0);
}

TEST_F(Editor, TheEmulatorsKeysAreOffWhileTheEditorIsOpen)
{
    // The shortcuts are taken away when the window opens, so the window from SetUp has to go
    // first: the actions do not exist until after this line.
    delete g_editorWindow;
    auto* f5 = new QAction("Reset", &mainWindow);
    f5->setShortcut(QKeySequence(Qt::Key_F5));
    f5->setShortcutContext(Qt::ApplicationShortcut);
    mainWindow.addAction(f5);
    auto* plain = new QAction("No key", &mainWindow);
    mainWindow.addAction(plain);

    window = OpenEditorWindow(&mainWindow);
    EXPECT_TRUE(f5->shortcut().isEmpty());
    window->close();
    QApplication::processEvents();
    EXPECT_EQ(g_editorWindow, nullptr);
    EXPECT_EQ(f5->shortcut(), QKeySequence(Qt::Key_F5));
    // The action that had no key must not be given one when the keys are put back.
    EXPECT_TRUE(plain->shortcut().isEmpty());

    window = OpenEditorWindow(&mainWindow);
    EXPECT_TRUE(f5->shortcut().isEmpty());
    // Quitting closes the window by another path, which must also return the keys, here without
    // any event being processed in between.
    ASSERT_TRUE(CloseEditorWindowForQuit());
    EXPECT_EQ(f5->shortcut(), QKeySequence(Qt::Key_F5));
}

// A closed window is deleted later; a new one opened before that keeps its tabs and its pane.
TEST_F(Editor, AWindowOpenedBeforeTheClosedOneIsDeletedKeepsItsState)
{
    window->close();
    window = OpenEditorWindow(&mainWindow);
    window->Command(kEdNew);
    Type("  ORG #4000\r\n  NOP\r\n");
    // Carries out the pending deletion of the old window now, while the new one has a tab. The old
    // window's end must not clear the globals, which belong to the new window by then.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(g_editorWindow, window);
    ASSERT_NE(g_currentEditorTab, nullptr);
    EXPECT_EQ(g_editorTabCount, 1u);
    window->Command(kEdAssembleRun);
    EXPECT_NE(PaneText().find("0 error/s found"), std::string::npos) << PaneText();
}

TEST_F(Editor, PlacementIsStoredWhenTheWindowCloses)
{
    window->move(40, 50);
    window->resize(700, 500);
    window->close();
    QApplication::processEvents();
    EXPECT_EQ(g_editorWidth, 700);
    EXPECT_EQ(g_editorHeight, 500);
    // The size is kept in globals that outlive the window, so a window opened later starts with
    // it. A test that depends on the size has to set its own, as the layout test does.
    window = OpenEditorWindow(&mainWindow);
    EXPECT_EQ(window->size(), QSize(700, 500));
}

TEST_F(Editor, LayoutFollowsTheClientSize)
{
    window->Command(kEdNew);
    window->resize(800, 600);
    QApplication::processEvents();
    const QSize client = window->centralWidget()->size();
    // With a client height of 560 the tab control ends at 376, the editor runs from 24 to 377, one
    // pixel further, and the pane runs from 376 to 536. That leaves 24 pixels below the pane.
    const int w = client.width(), h = client.height();
    EXPECT_EQ(window->TabControl()->geometry(), QRect(0, 0, w, h - 184));
    EXPECT_EQ(Current()->geometry(), QRect(0, 24, w, h - 207));
    EXPECT_EQ(window->OutputPane()->geometry(), QRect(0, h - 184, w, 160));
}

struct StyleCase {
    const char* line;
    const char* styles;   // one digit per byte: 0 default, 1 comment, 4 number, 5 keyword, 7 char, b identifier
};

class Colouring : public ::testing::TestWithParam<StyleCase> {};

TEST_P(Colouring, StylesEachByte)
{
    std::string got;
    // Style 11 is written as 'b' so that each byte gives one readable character: '0' + 11 would be
    // a semicolon.
    for (char s : AsmLexer::StyleLine(GetParam().line))
        got.push_back(s == 11 ? 'b' : static_cast<char>('0' + s));
    EXPECT_EQ(got, GetParam().styles) << GetParam().line;
}

// In "  LD A,#1F ; x" the result reads 00 for the spaces, 55 for LD, 0, b for A, 0 for the comma,
// 444 for #1F, 0, then 111 to the end. Keywords match in all capitals or all small letters, so
// "Ld" is an identifier. A $ belongs to the keyword in DEF$ but starts a number in $FF.
INSTANTIATE_TEST_SUITE_P(Editor, Colouring,
                         ::testing::Values(StyleCase{"  LD A,#1F ; x", "00550b04440111"},
                                           StyleCase{"loop: djnz loop", "bbbbb055550bbbb"},
                                           StyleCase{"  Ld a,1", "00bb0b04"},
                                           StyleCase{"  DEF$ \"AB\"", "00555507777"},
                                           StyleCase{"  d$ 'x'", "00550777"},
                                           StyleCase{"; ld a,1", "11111111"},
                                           StyleCase{"  DEFB 10,$FF", "0055550440444"},
                                           StyleCase{"  ORG 0x4000", "005550444444"}));

TEST_F(Editor, TheLexerColoursWithTheWindowsColourValues)
{
    window->Command(kEdNew);
    QsciLexer* lexer = Current()->lexer();
    ASSERT_NE(lexer, nullptr);
    EXPECT_EQ(lexer->color(AsmLexer::Keyword), QColor(0xFF, 0x00, 0x00));      // 0x0000FF: red
    EXPECT_EQ(lexer->color(AsmLexer::Number), QColor(0x00, 0x00, 0xFF));       // 0xFF0000: blue
    // The values in these notes keep red in the lowest byte and blue in the highest, the reverse
    // of QColor's argument order: 0x00FFFF is full red and green, hence yellow.
    EXPECT_EQ(lexer->color(AsmLexer::Comment), QColor(0xFF, 0xFF, 0x00));      // 0x00FFFF
    EXPECT_EQ(lexer->color(AsmLexer::Character), QColor(0xA3, 0x15, 0x15));
    EXPECT_EQ(lexer->color(AsmLexer::Identifier), QColor(0x00, 0x80, 0x00));
    // The document is styled as it is shown.
    Type("  NOP ; c");
    // Styles the whole document at once, because Scintilla otherwise waits until the text is
    // painted. Offset 2 is the N of NOP. Offset 7 is the space after the semicolon, which must
    // count as comment too.
    Current()->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    EXPECT_EQ(Current()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 2UL), AsmLexer::Keyword);
    EXPECT_EQ(Current()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 7UL), AsmLexer::Comment);
}

TEST_F(Editor, ABuildFromTheEditorRunsOnTheRealRom)
{
    const std::string& roms = kRealRomDir;
    if (const std::string missing = MissingRealRom({"aquariusS2.rom", "charS2.rom"}); !missing.empty())
        GTEST_SKIP() << "missing " << missing;
    opt_current_rom_dir = roms;
    aquarius_rom = "aquariusS2.rom";
    opt_model = 0;
    g_optBasicRomFromDisk = 0;
    g_optCharRomFromDisk = 0;
    ASSERT_EQ(LoadRoms(), 0);
    ResetMachine();
    const uint32_t turbo = g_turboMode;
    // Turbo mode is a global, so its old value is kept and put back after the last frame.
    g_turboMode = 1;
    // The machine runs on its ROM for 150 frames first. The program is then assembled into the
    // memory of the running machine, and the build moves the program counter to it.
    for (int i = 0; i < 150; ++i)
        RunFrame();

    window->Command(kEdNew);
    // Copies MSG byte by byte to 0x3000 + 40 * 5 + 2 = 0x30CA until it meets the 0 at the end. The
    // jump to itself at DONE keeps the processor from running on into the text of MSG.
    Type("; prints to the screen\r\n"
         "        ORG #3A00\r\n"
         "START:  LD HL,MSG\r\n"
         "        LD DE,#3000+40*5+2\r\n"
         "LOOP:   LD A,(HL)\r\n"
         "        OR A\r\n"
         "        JR Z,DONE\r\n"
         "        LD (DE),A\r\n"
         "        INC HL\r\n"
         "        INC DE\r\n"
         "        JR LOOP\r\n"
         "DONE:   JR DONE\r\n"
         "MSG:    DEFM \"HELLO EDITOR\"\r\n"
         "        DEFB 0\r\n");
    window->Command(kEdAssembleRun);
    EXPECT_NE(PaneText().find("0 error/s found"), std::string::npos) << PaneText();
    EXPECT_EQ(g_z80Regs.PC, 0x3A00);
    for (int i = 0; i < 5; ++i)
        RunFrame();
    g_turboMode = turbo;
    // The same address as in the program's LD DE, and the 12 characters of the message without its
    // closing 0.
    const std::string shown(reinterpret_cast<const char*>(g_memoryImage + 0x3000 + 40 * 5 + 2), 12);
    EXPECT_EQ(shown, "HELLO EDITOR");
}

}  // namespace
