// The editor as the program's main window opens and closes it.
#include <Qsci/qsciscintilla.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "assembler/editor/editor_window.h"
#include "base/commands.h"
#include "base/options.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"
#include "support/program_under_test.h"
#include "support/write_fault.h"

namespace fs = std::filesystem;

namespace {

// Drives a main window started over a settings folder that SetUp empties first. The editor's
// message boxes are answered by a hook, not by a user, so a test chooses the reply in answer and
// reads how often it was asked in editorQuestions.
class EditorInProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders. An id can come round again, so leftovers under that name are removed first.
        config = fs::temp_directory_path() / ("pelloran_editor_prog_" + std::to_string(::getpid()));
        fs::remove_all(config);
        fs::create_directories(config);
        // Has to come before StartProgram, so that a settings path taken from this variable falls
        // in the temporary folder.
        setenv("XDG_CONFIG_HOME", config.string().c_str(), 1);
        g_uiQuestions = UiQuestions{};
        g_uiQuestions.showBox = [](const std::string&, const std::string&) {};
        g_uiQuestions.askQuit = [] { return true; };
        // Message boxes are never shown: the button is clicked directly and its value returned as
        // the dialog's result. Any other dialog returns 0, the value of QDialog::Rejected, and is
        // not counted.
        g_editorHooks.runDialog = [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            if (!box)
                return 0;
            ++editorQuestions;
            // The box must offer the button held in answer, because button() gives null for one it
            // lacks.
            box->button(answer)->click();
            return static_cast<int>(answer);
        };
        window = StartProgram({});
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // The hook is still in place while the window is deleted, so a question about unsaved text
        // left by a failed test gets Discard, not the default Cancel. The hooks are reset only
        // afterwards.
        answer = QMessageBox::Discard;
        delete window;
        EXPECT_EQ(g_editorWindow, nullptr);   // it goes with the program's window
        g_uiQuestions = UiQuestions{};
        g_editorHooks = EditorHooks{};
        fs::remove_all(config);
    }

    fs::path config;
    MainWindow* window = nullptr;
    // Read at the moment a question comes up, so a test can change it between two commands.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    int editorQuestions = 0;
};

// The turbo action stands for the main window's keys: its shortcuts are empty while the editor is
// open and equal to the earlier list once it has closed. A second command must leave the same
// editor object in place.
TEST_F(EditorInProgram, ToolsZ80AssemblerOpensOneEditorAndTakesTheKeysWhileItIsOpen)
{
    QAction* turbo = window->Action(CMD_TURBO);
    ASSERT_NE(turbo, nullptr);
    // Copied before the editor opens. If the list were empty here, the later checks for cleared
    // and restored keys would pass without proving anything.
    const QList<QKeySequence> keys = turbo->shortcuts();
    ASSERT_FALSE(keys.isEmpty());
    window->Command(CMD_ASSEMBLER);
    ASSERT_NE(g_editorWindow, nullptr);
    EditorWindow* first = g_editorWindow;
    EXPECT_TRUE(turbo->shortcuts().isEmpty());
    window->Command(CMD_ASSEMBLER);
    EXPECT_EQ(g_editorWindow, first);
    g_editorWindow->close();
    // Lets work that close() left in the event queue run before the pointer and the shortcuts are
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(g_editorWindow, nullptr);
    EXPECT_EQ(turbo->shortcuts(), keys);
}

// Asks to quit twice over the same modified tab. Cancel must leave shutdown unbegun and the editor
// open; Discard must then begin it and take the editor away. The question count runs on across
// both, hence 1 and then 2.
TEST_F(EditorInProgram, QuitAsksAboutTheEditorsUnsavedSourceAndCancelKeepsTheProgram)
{
    window->Command(CMD_ASSEMBLER);
    g_editorWindow->Command(kEdNew);
    // SCI_ADDTEXT takes an explicit length, here the 3 bytes of NOP without the terminator, and
    // the insertion marks the document modified.
    g_currentEditorTab->editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 3UL, "NOP");
    answer = QMessageBox::Cancel;
    window->ConfirmQuit();
    EXPECT_EQ(editorQuestions, 1);
    EXPECT_FALSE(g_shutdownBegun);
    ASSERT_NE(g_editorWindow, nullptr);

    answer = QMessageBox::Discard;
    window->ConfirmQuit();
    EXPECT_EQ(editorQuestions, 2);
    EXPECT_TRUE(g_shutdownBegun);
    EXPECT_EQ(g_editorWindow, nullptr);
}

// ---- Quit signals with an unsaved source ------------------------------------------------------

/// The program with the editor open, one tab modified; quit signals raised in this process.
class SignalWithUnsavedSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a handler, the SIGTERM the tests raise would end the test process itself.
        InstallQuitSignalHandlers();
        program.Start("pelloran_signal_editor_");
        ASSERT_NE(program.window, nullptr);
        dir = program.config / "src";
        fs::create_directories(dir);
        // An empty name stands for a dismissed file dialog, so a save with no onSaveName set
        // chooses no file.
        g_editorHooks.askFileName = [this](const std::string&, const std::string&, bool save) {
            return save ? (onSaveName ? onSaveName() : std::string()) : openName;
        };
        // Records each message box's text before answering it. onQuestion, when set, takes over
        // completely; otherwise the queued answers are used in order, and Cancel once they run
        // out. Dialogs that are no message box run for real.
        g_editorHooks.runDialog = [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            if (!box)
                return dialog.exec();
            questions.push_back(box->text().toStdString());
            if (onQuestion)
                return onQuestion(*box);
            const QMessageBox::StandardButton answer = answers.empty() ? QMessageBox::Cancel : answers.front();
            if (!answers.empty())
                answers.pop_front();
            box->button(answer)->click();
            return static_cast<int>(answer);
        };
        opt_exit_msg = 1;   // a signal's quit never asks this one
        // The tests look for this value in the settings file after the quit, to tell that the
        // settings were written.
        opt_snd_volume = 70;
        program.window->Command(CMD_ASSEMBLER);
        ASSERT_NE(g_editorWindow, nullptr);
    }
    void TearDown() override
    {
        // Reset before Close, so a question raised while closing no longer reaches this fixture's
        // queue or functions.
        g_editorHooks = EditorHooks{};
        program.Close();
        EXPECT_EQ(g_editorWindow, nullptr);
    }

    /// p.asm holding "old", opened and typed into: "new old" unsaved.
    void OpenModifiedSource()
    {
        PutFileText(Source(), "old");
        // The open command gets its name through the askFileName hook, so this must be set before
        // the command is sent.
        openName = Source().string();
        g_editorWindow->Command(kEdOpen);
        ASSERT_NE(g_currentEditorTab, nullptr);
        Type("new ");
    }
    /// A new tab with unsaved text and no file yet.
    void NewModifiedTab()
    {
        g_editorWindow->Command(kEdNew);
        Type("  NOP");
    }
    // The length comes from strlen, so the text cannot hold a NUL. It goes in at the caret: at the
    // start of a file just opened, "new " before "old" gives "new old".
    static void Type(const char* text)
    {
        g_currentEditorTab->editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, std::strlen(text), text);
    }
    fs::path Source() const { return dir / "p.asm"; }
    std::string Settings() const { return FileText(program.config / "Pelloran" / "pelloran.ini"); }

    ProgramUnderTest program;
    fs::path dir;
    std::string openName;
    std::deque<QMessageBox::StandardButton> answers;
    // Its return value becomes the dialog's result, so a function that runs the box itself must
    // pass on what exec() gave.
    std::function<int(QMessageBox&)> onQuestion;
    std::function<std::string()> onSaveName;
    std::vector<std::string> questions;
};

struct FirstSignalCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool quits;
    const char* file;   // p.asm afterwards
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the struct's raw bytes.
void PrintTo(const FirstSignalCase& c, std::ostream* os) { *os << c.name; }

class FirstSignal : public SignalWithUnsavedSource, public ::testing::WithParamInterface<FirstSignalCase> {};

// Each case answers one question and checks the quit flag and the file: Save leaves "new old",
// Discard leaves "old", and both quit. Cancel goes on to a second signal answered with Discard,
// which must ask afresh and then quit.
TEST_P(FirstSignal, AsksAboutTheUnsavedSourceAsACloseDoes)
{
    const FirstSignalCase& c = GetParam();
    OpenModifiedSource();
    answers.push_back(c.answer);
    std::raise(SIGTERM);
    // The question comes up in here, when the loop takes the signal raised above; the answer
    // therefore has to be queued before this call.
    RunLoopTurn();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("p.asm"), std::string::npos) << questions[0];
    EXPECT_EQ(g_quitPosted, c.quits);
    EXPECT_EQ(FileText(Source()), c.file);
    if (c.quits) {
        EXPECT_NE(Settings().find("opt_snd_volume=70\n"), std::string::npos) << "settings written";
        return;
    }
    // Cancelled: the program runs on as after a cancelled close, and the next signal asks again.
    ASSERT_NE(g_editorWindow, nullptr);
    EXPECT_TRUE(g_currentEditorTab->editor->isModified());
    // A request still marked as underway would make the next SIGTERM count as a second signal,
    // which ends the program without waiting for an answer.
    EXPECT_FALSE(QuitBySignalUnderway());
    answers.push_back(QMessageBox::Discard);
    std::raise(SIGTERM);
    RunLoopTurn();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(g_quitPosted);
    EXPECT_EQ(FileText(Source()), "old");
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Quit, FirstSignal,
                         ::testing::Values(FirstSignalCase{"Save", QMessageBox::Save, true, "new old"},
                                           FirstSignalCase{"Discard", QMessageBox::Discard, true, "old"},
                                           FirstSignalCase{"Cancel", QMessageBox::Cancel, false, "old"}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class SecondSignal {
    WhileTheQuestionIsUp,
    WhileTheSaveDialogIsUp,   // Save answered for a new tab: the file dialog is up
    TogetherWithTheFirst,     // both came before the loop took one: nothing is asked
};

struct SecondSignalCase {
    const char* name;
    SecondSignal when;
    // Message boxes expected. The file dialog is not counted, as it comes through askFileName and
    // not runDialog.
    size_t questions;
};

void PrintTo(const SecondSignalCase& c, std::ostream* os) { *os << c.name; }

class SecondSignalEnds : public SignalWithUnsavedSource, public ::testing::WithParamInterface<SecondSignalCase> {};

// Checks that a second signal ends whatever wait the first one led to, with the source file
// untouched, the text's recovery reported on the error stream and the settings written.
TEST_P(SecondSignalEnds, TheProgramWithoutSavingTheSourceAndWritesTheSettings)
{
    const SecondSignalCase& c = GetParam();
    QObject alive;   // the fallbacks below go with the test
    bool heldOn = false;
    bool reached = false;   // the wait the second signal is to end came up
    switch (c.when) {
    case SecondSignal::WhileTheQuestionIsUp:
        OpenModifiedSource();
        // The signal is raised before exec(), so it is already waiting when the box's own event
        // loop starts and must be taken there. If it is not, the timer clicks Save after 3 seconds
        // and heldOn fails the test.
        onQuestion = [&](QMessageBox& box) {
            reached = true;
            std::raise(SIGTERM);
            // Not ended by the signal: Save, which the checks below catch.
            QTimer::singleShot(3000, &alive, [&box, &heldOn] {
                heldOn = true;
                box.button(QMessageBox::Save)->click();
            });
            return box.exec();
        };
        break;
    case SecondSignal::WhileTheSaveDialogIsUp:
        NewModifiedTab();
        answers.push_back(QMessageBox::Save);
        onSaveName = [&]() -> std::string {
            reached = true;
            std::raise(SIGTERM);
            QFileDialog dialog(g_editorWindow, "Save", QString::fromStdString(dir.string()));
            // Keeps the dialog a Qt widget in this process, which the timer below can end.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            QTimer::singleShot(3000, &alive, [&] {
                heldOn = true;
                // QFileDialog makes done() protected, so the call goes through the base class,
                // where it is public. It also accepts without a file having been selected.
                static_cast<QDialog&>(dialog).done(QDialog::Accepted);
            });
            return dialog.exec() == QDialog::Accepted ? (dir / "chosen.asm").string() : std::string();
        };
        break;
    case SecondSignal::TogetherWithTheFirst:
        OpenModifiedSource();
        // Here the first signal is raised early and the one further down is the second, with no
        // loop turn between them. In the other two cases the one further down is the first.
        std::raise(SIGTERM);
        break;
    }
    g_editorWindow->resize(400, 300);   // kept for the next start, as a close keeps it
    g_editorWindow->move(123, 45);
    testing::internal::CaptureStderr();
    QElapsedTimer took;
    took.start();
    std::raise(SIGTERM);
    RunLoopTurn();
    const std::string said = testing::internal::GetCapturedStderr();
    // Guards against a pass in which the question or file dialog never came up and there was
    // nothing for the second signal to end.
    EXPECT_EQ(reached, c.when != SecondSignal::TogetherWithTheFirst);
    EXPECT_FALSE(heldOn) << "the second signal left the question up";
    // Below the 3000 ms of the fallback timers, so a wait ended only by them fails here too.
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(questions.size(), c.questions);
    EXPECT_TRUE(g_quitPosted);
    EXPECT_EQ(g_editorWindow, nullptr);
    EXPECT_NE(Settings().find("opt_snd_volume=70\n"), std::string::npos) << "settings written";
    // Position comes before size: x 123, y 45, width 400, height 300, as set before the signal.
    EXPECT_NE(Settings().find("Editor Window=123\nEditor Window=45\nEditor Window=400\nEditor Window=300\n"), std::string::npos) << Settings();
    if (c.when == SecondSignal::WhileTheSaveDialogIsUp) {
        // The name is handed back only if the dialog was accepted, so this file would mean the
        // save had gone ahead.
        EXPECT_FALSE(fs::exists(dir / "chosen.asm"));
        EXPECT_NE(said.find("Edit1 was not saved"), std::string::npos) << said;
    } else {
        EXPECT_EQ(FileText(Source()), "old") << "the tab's file is left as it was";
        EXPECT_NE(said.find(Source().string() + " was not saved"), std::string::npos) << said;
    }
    // Beside the source only its recovery file; a new tab's goes to the settings folder.
    const std::set<std::string> beside = c.when == SecondSignal::WhileTheSaveDialogIsUp
                                             ? std::set<std::string>{}
                                             : std::set<std::string>{"p.asm", "p.asm.pelloran-save"};
    // Compares the folder's whole contents, so a stray temporary or half-saved file fails as well.
    EXPECT_EQ(FolderNames(dir), beside);
}

// Two signals taken together expect 0 questions; the other cases expect 1, put by the first signal
// before the second arrives.
INSTANTIATE_TEST_SUITE_P(
    Quit, SecondSignalEnds,
    ::testing::Values(SecondSignalCase{"WhileTheQuestionIsUp", SecondSignal::WhileTheQuestionIsUp, 1},
                      SecondSignalCase{"WhileTheSaveDialogIsUp", SecondSignal::WhileTheSaveDialogIsUp, 1},
                      SecondSignalCase{"TogetherWithTheFirst", SecondSignal::TogetherWithTheFirst, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
