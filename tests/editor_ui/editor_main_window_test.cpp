// The editor as the program's main window opens and closes it.
#include <Qsci/qsciscintilla.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "assembler/editor/editor_window.h"
#include "base/commands.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "frontend/ui/questions.h"

namespace fs = std::filesystem;

namespace {

class EditorInProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = fs::temp_directory_path() / ("pelloran_editor_prog_" + std::to_string(::getpid()));
        fs::remove_all(config);
        fs::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.string().c_str(), 1);
        g_uiQuestions = UiQuestions{};
        g_uiQuestions.showBox = [](const std::string&, const std::string&) {};
        g_uiQuestions.askQuit = [] { return true; };
        g_editorHooks.runDialog = [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            if (!box)
                return 0;
            ++editorQuestions;
            box->button(answer)->click();
            return static_cast<int>(answer);
        };
        window = StartProgram({});
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        answer = QMessageBox::Discard;
        delete window;
        EXPECT_EQ(g_editorWindow, nullptr);   // it goes with the program's window
        g_uiQuestions = UiQuestions{};
        g_editorHooks = EditorHooks{};
        fs::remove_all(config);
    }

    fs::path config;
    MainWindow* window = nullptr;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    int editorQuestions = 0;
};

TEST_F(EditorInProgram, ToolsZ80AssemblerOpensOneEditorAndTakesTheKeysWhileItIsOpen)
{
    QAction* turbo = window->Action(CMD_TURBO);
    ASSERT_NE(turbo, nullptr);
    const QList<QKeySequence> keys = turbo->shortcuts();
    ASSERT_FALSE(keys.isEmpty());
    window->Command(CMD_ASSEMBLER);
    ASSERT_NE(g_editorWindow, nullptr);
    EditorWindow* first = g_editorWindow;
    EXPECT_TRUE(turbo->shortcuts().isEmpty());
    window->Command(CMD_ASSEMBLER);
    EXPECT_EQ(g_editorWindow, first);
    g_editorWindow->close();
    QApplication::processEvents();
    EXPECT_EQ(g_editorWindow, nullptr);
    EXPECT_EQ(turbo->shortcuts(), keys);
}

TEST_F(EditorInProgram, QuitAsksAboutTheEditorsUnsavedSourceAndCancelKeepsTheProgram)
{
    window->Command(CMD_ASSEMBLER);
    g_editorWindow->Command(kEdNew);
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

}  // namespace
