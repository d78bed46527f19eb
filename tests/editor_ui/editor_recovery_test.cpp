// Text typed into the editor outlives the signals that end the program: the two hang-ups of a
// closed terminal are one request to quit, which asks about the unsaved tabs as a close does;
// and whenever a signal ends the program over that question, each unsaved tab's bytes are first
// kept in a recovery file of this program's own (beside the tab's file, or in the settings folder
// for a new tab or a folder that cannot take it), named on the error stream. The tabs' files and
// every file of that name are left as they were. Signals are raised in this process and taken by
// the program's own loop.
#include <Qsci/qsciscintilla.h>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "assembler/editor/editor_window.h"
#include "base/commands.h"
#include "base/options.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "support/program_under_test.h"
#include "support/write_fault.h"

namespace fs = std::filesystem;

namespace {

const std::string kSuffix = ".pelloran-save";

/// The program with the editor open; the editor's questions go to onQuestion.
class RecoveryOnSignal : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallQuitSignalHandlers();
        program.Start("pelloran_recovery_");
        ASSERT_NE(program.window, nullptr);
        dir = program.config / "src";
        fs::create_directories(dir);
        g_editorHooks.askFileName = [this](const std::string&, const std::string&, bool save) {
            return save ? std::string() : openName;
        };
        g_editorHooks.runDialog = [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            if (!box)
                return dialog.exec();
            ++questions;
            if (onQuestion)
                return onQuestion(*box);
            box->button(QMessageBox::Cancel)->click();
            return static_cast<int>(QMessageBox::Cancel);
        };
        program.window->Command(CMD_ASSEMBLER);
        ASSERT_NE(g_editorWindow, nullptr);
    }
    void TearDown() override
    {
        for (const fs::path& p : lockedFolders)
            fs::permissions(p, fs::perms::owner_all);
        g_editorHooks = EditorHooks{};
        program.Close();
        EXPECT_EQ(g_editorWindow, nullptr);
    }

    /// `path`, opened into a new tab.
    void Open(const fs::path& path)
    {
        openName = path.string();
        const int before = g_editorWindow->TabCount();
        g_editorWindow->Command(kEdOpen);
        ASSERT_EQ(g_editorWindow->TabCount(), before + 1) << path;
    }
    /// A new tab with no file.
    void NewTab() { g_editorWindow->Command(kEdNew); }
    /// Bytes typed at the caret of the current tab, NULs and all.
    static void Type(const std::string& bytes)
    {
        g_currentEditorTab->editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, bytes.size(), bytes.data());
    }
    fs::path SettingsFolder() const { return program.config / "Pelloran"; }
    /// The settings folder's names but the settings file.
    std::set<std::string> SettingsFolderNames() const
    {
        std::set<std::string> names = FolderNames(SettingsFolder());
        names.erase("pelloran.ini");
        return names;
    }
    static unsigned Mode(const fs::path& p)
    {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
    }

    ProgramUnderTest program;
    fs::path dir;
    std::string openName;
    std::function<int(QMessageBox&)> onQuestion;
    int questions = 0;
    std::vector<fs::path> lockedFolders;
};

// ---- Two hang-ups ---------------------------------------------------------------------------

enum class Outcome {
    RunsOn,      // the question stayed up; the user's Cancel keeps the program and the tab
    Saved,       // the user's Save: the tab's file holds the text, the program quits
    Discarded,   // the user's Discard: the program quits, nothing is written
    Recovered,   // the second signal ended the question: the text is in the recovery file
};

struct HangUpCase {
    const char* name;
    int second;                          // the signal after the first SIGHUP
    int afterMs;                         // how long after it
    QMessageBox::StandardButton answer;  // what the user clicks a second after that
    Outcome outcome;
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HangUps : public RecoveryOnSignal, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUps, OfOneClosedTerminalAreOneRequestAndNoSignalLosesTheText)
{
    const HangUpCase& c = GetParam();
    PutFileText(dir / "p.asm", "old");
    Open(dir / "p.asm");
    Type("new ");
    bool answered = false;
    onQuestion = [&](QMessageBox& box) {
        // Both timers go with the box: one the signal ends is not clicked later.
        QTimer::singleShot(c.afterMs, &box, [&c] { std::raise(c.second); });
        QTimer::singleShot(c.afterMs + 1000, &box, [&box, &answered, &c] {
            answered = true;
            box.button(c.answer)->click();
        });
        return box.exec();
    };
    testing::internal::CaptureStderr();
    std::raise(SIGHUP);
    RunLoopTurn();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(questions, 1);
    const fs::path recovery = dir / ("p.asm" + kSuffix);
    switch (c.outcome) {
    case Outcome::RunsOn:
        EXPECT_TRUE(answered) << "the repeated hang-up ended the question";
        EXPECT_FALSE(g_quitPosted);
        ASSERT_NE(g_editorWindow, nullptr);
        EXPECT_TRUE(g_currentEditorTab->editor->isModified());
        EXPECT_EQ(EditorWindow::DocumentText(g_currentEditorTab->editor), "new old");
        EXPECT_FALSE(QuitBySignalUnderway()) << "a request was left waiting";
        EXPECT_EQ(FileText(dir / "p.asm"), "old");
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"p.asm"});
        break;
    case Outcome::Saved:
    case Outcome::Discarded:
        EXPECT_TRUE(answered) << "the repeated hang-up ended the question";
        EXPECT_TRUE(g_quitPosted);
        EXPECT_EQ(FileText(dir / "p.asm"), c.outcome == Outcome::Saved ? "new old" : "old");
        EXPECT_EQ(FolderNames(dir), std::set<std::string>{"p.asm"});
        break;
    case Outcome::Recovered:
        EXPECT_FALSE(answered) << "the second request left the question up";
        EXPECT_TRUE(g_quitPosted);
        EXPECT_EQ(FileText(dir / "p.asm"), "old") << "the tab's file is left as it was";
        EXPECT_EQ(FolderNames(dir), (std::set<std::string>{"p.asm", "p.asm" + kSuffix}));
        EXPECT_EQ(FileText(recovery), "new old");
        EXPECT_NE(said.find(recovery.string()), std::string::npos) << said;
        break;
    }
    EXPECT_TRUE(SettingsFolderNames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Quit, HangUps,
    ::testing::Values(HangUpCase{"TwoHangUpsThenCancel", SIGHUP, 300, QMessageBox::Cancel, Outcome::RunsOn},
                      HangUpCase{"TwoHangUpsThenSave", SIGHUP, 300, QMessageBox::Save, Outcome::Saved},
                      HangUpCase{"TwoHangUpsThenDiscard", SIGHUP, 300, QMessageBox::Discard, Outcome::Discarded},
                      HangUpCase{"AHangUpThenTerm", SIGTERM, 300, QMessageBox::Cancel, Outcome::Recovered},
                      HangUpCase{"AHangUpThenInt", SIGINT, 300, QMessageBox::Cancel, Outcome::Recovered},
                      HangUpCase{"AHangUpAgainAfterAPause", SIGHUP, 2500, QMessageBox::Cancel, Outcome::Recovered}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The second-signal rule -----------------------------------------------------------------

enum class Unwritable {
    RemovedFolder,    // the tab's folder was removed after the file was opened
    ProcFolder,       // a folder not even root may write: the tab holds /proc/version
    ReadOnlyFolder,   // mode 0555 (binds only a user other than root)
};

struct UnwritableCase {
    const char* name;
    Unwritable how;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class SecondSignal : public RecoveryOnSignal, public ::testing::WithParamInterface<UnwritableCase> {};

// A new tab, a tab whose folder cannot be written and a tab beside which the recovery can go; a
// second SIGTERM ends the question. Bytes as the tabs hold them (NULs, bytes that are no UTF-8,
// CR LF), files private whatever the umask, each named on the error stream.
TEST_P(SecondSignal, KeepsEveryUnsavedTabInARecoveryFileOfItsOwn)
{
    const UnwritableCase& c = GetParam();
    if (c.how == Unwritable::ReadOnlyFolder && ::geteuid() == 0)
        GTEST_SKIP() << "a folder of mode 0555 does not keep root from writing in it; run as another user";

    const std::string typedNew("\tLD A,0\r\n\0\xFF\xFE\xC3(", 14);
    NewTab();
    Type(typedNew);

    fs::path lockedFile;
    std::string lockedBefore;
    switch (c.how) {
    case Unwritable::RemovedFolder:
        fs::create_directories(dir / "gone");
        lockedFile = dir / "gone" / "r.asm";
        PutFileText(lockedFile, "old r");
        break;
    case Unwritable::ProcFolder:
        lockedFile = "/proc/version";
        break;
    case Unwritable::ReadOnlyFolder:
        fs::create_directories(dir / "locked");
        lockedFile = dir / "locked" / "r.asm";
        PutFileText(lockedFile, "old r");
        break;
    }
    lockedBefore = FileText(lockedFile);
    Open(lockedFile);
    Type(std::string("r\0", 2));
    if (c.how == Unwritable::RemovedFolder)
        fs::remove_all(dir / "gone");
    if (c.how == Unwritable::ReadOnlyFolder) {
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        lockedFolders.push_back(dir / "locked");
    }

    PutFileText(dir / "w.asm", "old w\n");
    Open(dir / "w.asm");
    Type("w ");

    onQuestion = [&](QMessageBox& box) {
        QTimer::singleShot(0, &box, [] { std::raise(SIGTERM); });
        QTimer::singleShot(3000, &box, [&box] { box.button(QMessageBox::Save)->click(); });
        return box.exec();
    };
    const mode_t umaskBefore = ::umask(0);
    testing::internal::CaptureStderr();
    std::raise(SIGTERM);
    RunLoopTurn();
    const std::string said = testing::internal::GetCapturedStderr();
    ::umask(umaskBefore);
    ASSERT_TRUE(g_quitPosted);
    EXPECT_EQ(questions, 1);

    const fs::path newRecovery = SettingsFolder() / ("Edit1" + kSuffix);
    const fs::path lockedRecovery = SettingsFolder() / (lockedFile.filename().string() + kSuffix);
    const fs::path besideRecovery = dir / ("w.asm" + kSuffix);
    const std::map<fs::path, std::string> kept{
        {newRecovery, typedNew},
        {lockedRecovery, std::string("r\0", 2) + lockedBefore},
        {besideRecovery, "w old w\n"},
    };
    for (const auto& [path, bytes] : kept) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(FileText(path), bytes);
        EXPECT_EQ(Mode(path), 0600u);
        EXPECT_NE(said.find(path.string()), std::string::npos) << said;
    }
    EXPECT_EQ(SettingsFolderNames(), (std::set<std::string>{newRecovery.filename(), lockedRecovery.filename()}));
    EXPECT_EQ(FileText(dir / "w.asm"), "old w\n");
    if (c.how != Unwritable::RemovedFolder) {
        EXPECT_EQ(FileText(lockedFile), lockedBefore);
    }
    if (c.how == Unwritable::ReadOnlyFolder) {
        EXPECT_EQ(FolderNames(dir / "locked"), std::set<std::string>{"r.asm"});
    }
    std::set<std::string> inDir{"w.asm", "w.asm" + kSuffix};
    if (c.how == Unwritable::ReadOnlyFolder)
        inDir.insert("locked");
    EXPECT_EQ(FolderNames(dir), inDir);
}

INSTANTIATE_TEST_SUITE_P(Quit, SecondSignal,
                         ::testing::Values(UnwritableCase{"RemovedFolder", Unwritable::RemovedFolder},
                                           UnwritableCase{"ProcFolder", Unwritable::ProcFolder},
                                           UnwritableCase{"ReadOnlyFolder", Unwritable::ReadOnlyFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names that are taken, by a file of the user's, a link to one or a link to nowhere, are passed
// over for the next free one; none of them is followed, opened or changed. A name too long for
// the suffix is cut to fit.
TEST_F(RecoveryOnSignal, ARecoveryNeverReplacesOrFollowsAFileOfThatName)
{
    PutFileText(dir / "w.asm", "old w");
    PutFileText(dir / ("w.asm" + kSuffix), "the user's own");
    PutFileText(dir / "victim", "the victim");
    fs::create_symlink("victim", dir / ("w.asm" + kSuffix + ".1"));
    fs::create_symlink("nowhere", dir / ("w.asm" + kSuffix + ".2"));
    PutFileText(SettingsFolder() / ("Edit1" + kSuffix), "an older recovery");
    const std::string longName = std::string(250, 'n') + ".asm";   // the longest a name may be
    PutFileText(dir / longName, "long");

    NewTab();
    Type("new");
    Open(dir / "w.asm");
    Type("w ");
    Open(dir / longName);
    Type("l ");

    onQuestion = [&](QMessageBox& box) {
        QTimer::singleShot(0, &box, [] { std::raise(SIGINT); });
        QTimer::singleShot(3000, &box, [&box] { box.button(QMessageBox::Save)->click(); });
        return box.exec();
    };
    testing::internal::CaptureStderr();
    std::raise(SIGINT);
    RunLoopTurn();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(g_quitPosted);

    EXPECT_EQ(FileText(dir / ("w.asm" + kSuffix + ".3")), "w old w");
    EXPECT_EQ(FileText(dir / ("w.asm" + kSuffix)), "the user's own");
    EXPECT_EQ(FileText(dir / "victim"), "the victim");
    EXPECT_EQ(fs::read_symlink(dir / ("w.asm" + kSuffix + ".1")), "victim");
    EXPECT_EQ(fs::read_symlink(dir / ("w.asm" + kSuffix + ".2")), "nowhere");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(FileText(SettingsFolder() / ("Edit1" + kSuffix)), "an older recovery");
    EXPECT_EQ(FileText(SettingsFolder() / ("Edit1" + kSuffix + ".1")), "new");
    EXPECT_NE(said.find((dir / ("w.asm" + kSuffix + ".3")).string()), std::string::npos) << said;

    const std::string cut = longName.substr(0, 255 - kSuffix.size()) + kSuffix;
    EXPECT_EQ(FileText(dir / cut), "l long");
    EXPECT_NE(said.find((dir / cut).string()), std::string::npos) << said;
    EXPECT_EQ(FileText(dir / longName), "long");
    EXPECT_EQ(FolderNames(dir).size(), 8u);
}

}  // namespace
