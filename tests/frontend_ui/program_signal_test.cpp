// The real program, started as a user starts it, with a box of the start-up up: a quit signal
// must end the box and the program, cleanly and with its settings written; settings that cannot
// be written are said on the error stream, never in a box that holds the quit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

enum class StartUp {
    NoSettings,   // "05 - Configuration file missing", then "02 - System ROM missing"
    NoRom,        // "02 - System ROM missing"
    BadFile,      // "0D - File Error: Cannot find file specified" for the file named
};

struct SignalCase {
    const char* name;
    StartUp startUp;
    int signal;
};

const SignalCase kCases[] = {
    {"TermWithoutSettings", StartUp::NoSettings, SIGTERM},
    {"IntWithoutSettings", StartUp::NoSettings, SIGINT},
    {"HupWithoutSettings", StartUp::NoSettings, SIGHUP},
    {"TermWithoutRom", StartUp::NoRom, SIGTERM},
    {"IntWithoutRom", StartUp::NoRom, SIGINT},
    {"HupWithoutRom", StartUp::NoRom, SIGHUP},
    {"TermOnABadFile", StartUp::BadFile, SIGTERM},
    {"IntOnABadFile", StartUp::BadFile, SIGINT},
    {"HupOnABadFile", StartUp::BadFile, SIGHUP},
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// The signals the process catches (SigCgt of /proc/<pid>/status); 0 when it cannot be read.
uint64_t CaughtSignals(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

/// User and system clock ticks the process has used; -1 when it is gone.
long CpuTicks(pid_t pid)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stol(f);
        if (i == 15)
            stime = std::stol(f);
    }
    return utime + stime;
}

/// How the program is started beyond its arguments.
struct Launch {
    rlim_t fileSizeLimit = RLIM_INFINITY;   // as a full disk: writes past it fail (EFBIG)
    bool unprivileged = false;              // as "nobody" when the tests run as root
    std::string configHome;                 // XDG_CONFIG_HOME; empty: the test's own folder
};

/// The program copied into a folder of its own with roms/ and a settings folder beside it, run
/// as a child with its error stream kept in a file.
class ProgramProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string id;
        for (char c : name)
            id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        root = fs::temp_directory_path() / ("pelloran_signal_" + std::to_string(::getpid()) + "_" + id);
        fs::remove_all(root);
        fs::create_directories(root / "prog/roms");
        fs::create_directories(root / "config/Pelloran");
        // The program's own folder is where its binary lies: a copy here has the roms/ we give it.
        fs::copy_file(PELLORAN_PROGRAM_PATH, root / "prog/pelloran");
    }
    void TearDown() override
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        fs::remove_all(root);
    }

    fs::path Settings() const { return root / "config/Pelloran/pelloran.ini"; }

    void WriteSettings() const
    {
        std::ofstream(Settings()) << "[Emulation]\nopt_emulation_speed=100\nopt_exit_msg=1\nopt_auto_load=0\n"
                                     "opt_pc_keyb=0\nopt_focus_on=0\nopt_timing_type=1\n \n[End]\n";
    }

    void WriteBlankRoms() const
    {
        for (auto [name, size] : {std::pair{"aquariusS1.rom", 8192}, {"aquariusS2.rom", 8192}, {"charS2.rom", 2048},
                                  {"extbasic.rom", 4096}})
            std::ofstream(root / "prog/roms" / name, std::ios::binary) << std::string(size, '\0');
    }

    /// Starts the program. Everything the child needs is made before the fork: between fork and
    /// exec it only sets limits, drops privileges and redirects.
    void Start(const std::vector<std::string>& args, const Launch& how = {})
    {
        const bool asNobody = how.unprivileged && ::geteuid() == 0;
        if (asNobody) {
            // Its own home and runtime folder, so that nothing it makes lands outside the test's.
            for (const char* dir : {"home", "run"}) {
                fs::create_directories(root / dir);
                ASSERT_EQ(::chown((root / dir).c_str(), 65534, 65534), 0);
                fs::permissions(root / dir, fs::perms::owner_all);
            }
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            bool keep = true;
            for (const char* drop : {"QT_QPA_PLATFORM=", "SDL_AUDIODRIVER=", "XDG_CONFIG_HOME=", "HOME=",
                                     "XDG_RUNTIME_DIR="})
                keep = keep && v.rfind(drop, 0) != 0;
            if (keep)
                env.push_back(v);
        }
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.push_back("XDG_CONFIG_HOME=" + (how.configHome.empty() ? (root / "config").string() : how.configHome));
        if (asNobody) {
            env.push_back("HOME=" + (root / "home").string());
            env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
        } else if (const char* home = std::getenv("HOME")) {
            env.push_back(std::string("HOME=") + home);
        }
        std::vector<std::string> argv{(root / "prog/pelloran").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> envp, argvp;
        for (std::string& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        for (std::string& s : argv)
            argvp.push_back(s.data());
        argvp.push_back(nullptr);
        const int err = ::open((root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(err, 0);
        const rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
        child = ::fork();
        if (child == 0) {
            // A write past the limit then fails with EFBIG instead of killing the writer.
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
            if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                _exit(126);
            ::dup2(err, STDERR_FILENO);
            ::execve(argvp[0], argvp.data(), envp.data());
            _exit(127);
        }
        ::close(err);
        ASSERT_GT(child, 0);
    }

    std::string ErrorStream() const { return ReadText(root / "stderr.txt"); }

    /// Until the process catches `sig`: its handlers are in place.
    void WaitUntilItCatches(int sig) const
    {
        using namespace std::chrono;
        const auto giveUp = steady_clock::now() + seconds(10);
        while (!(CaughtSignals(child) & (1ull << (sig - 1))) && steady_clock::now() < giveUp)
            std::this_thread::sleep_for(milliseconds(10));
    }

    /// Until the process catches `sig` and then sits idle (a box waiting for its OK), or a
    /// generous while has passed.
    void WaitForTheBox(int sig) const
    {
        using namespace std::chrono;
        const auto giveUp = steady_clock::now() + seconds(10);
        WaitUntilItCatches(sig);
        long before = CpuTicks(child);
        int stillFor = 0;
        while (stillFor < 3 && steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(milliseconds(100));
            const long now = CpuTicks(child);
            stillFor = now == before ? stillFor + 1 : 0;
            before = now;
        }
    }

    /// The exit status, or -1 when it has not ended in a generous while (the box held it).
    int WaitForExit()
    {
        using namespace std::chrono;
        const auto giveUp = steady_clock::now() + seconds(10);
        while (steady_clock::now() < giveUp) {
            int status = 0;
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done == child) {
                child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return -1;
    }

    fs::path root;
    pid_t child = -1;
};

class ProgramSignal : public ProgramProcess, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSignal, EndsTheStartUpBoxAndQuitsWritingTheSettings)
{
    const SignalCase& c = GetParam();
    std::vector<std::string> args;
    switch (c.startUp) {
    case StartUp::NoSettings:
        break;
    case StartUp::NoRom:
        WriteSettings();
        break;
    case StartUp::BadFile:
        WriteSettings();
        WriteBlankRoms();
        args.push_back((root / "missing.rom").string());
        break;
    }
    Start(args);
    ASSERT_GT(child, 0);
    WaitForTheBox(c.signal);
    ASSERT_EQ(::kill(child, c.signal), 0);
    EXPECT_EQ(WaitForExit(), 0) << "-1: the box stayed up and the program with it";
    const std::string written = ReadText(Settings());
    EXPECT_NE(written.find("[Window Placements]"), std::string::npos) << "settings written whole";
    EXPECT_NE(written.find("opt_timing_type=1\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(StartUpBoxes, ProgramSignal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// ---- Settings that cannot be written -------------------------------------------------------

enum class Unwritable {
    ReadOnlyFolder,   // the settings folder and file the user may not write (as nobody under root)
    FullDisk,         // the file-size limit fails the write part-way, as a full disk does
    NoFolderPossible, // a settings folder that cannot be made, not even by root (under /proc)
};

struct UnwritableCase {
    const char* name;
    Unwritable how;
    int signal;
};

const UnwritableCase kUnwritable[] = {
    {"ReadOnlyFolderTerm", Unwritable::ReadOnlyFolder, SIGTERM},
    {"FullDiskInt", Unwritable::FullDisk, SIGINT},
    {"FullDiskTerm", Unwritable::FullDisk, SIGTERM},
    {"NoFolderPossibleHup", Unwritable::NoFolderPossible, SIGHUP},
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UnwritableSettings : public ProgramProcess, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableSettings, OneSignalQuitsAndSaysOnTheErrorStreamWhatWasNotWritten)
{
    const UnwritableCase& c = GetParam();
    WriteBlankRoms();
    Launch how;
    std::string settings = Settings().string();
    std::string before;
    switch (c.how) {
    case Unwritable::ReadOnlyFolder:
        WriteSettings();
        fs::permissions(Settings(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(root / "config/Pelloran", fs::perms::owner_read | fs::perms::owner_exec |
                                                      fs::perms::group_read | fs::perms::group_exec |
                                                      fs::perms::others_read | fs::perms::others_exec);
        how.unprivileged = true;
        break;
    case Unwritable::FullDisk:
        WriteSettings();
        how.fileSizeLimit = 512;   // a settings file is over a kilobyte
        break;
    case Unwritable::NoFolderPossible:
        how.configHome = "/proc";   // start-up says "Configuration file missing" first
        settings = "/proc/Pelloran/pelloran.ini";
        break;
    }
    before = ReadText(Settings());
    Start({}, how);
    ASSERT_GT(child, 0);
    if (c.how == Unwritable::NoFolderPossible)
        WaitForTheBox(c.signal);
    else
        WaitUntilItCatches(c.signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the loop turns
    ASSERT_EQ(::kill(child, c.signal), 0);
    EXPECT_EQ(WaitForExit(), 0) << "-1: the box that the failed write showed held the program";
    const std::string said = ErrorStream();
    EXPECT_NE(said.find("The settings file could not be written: " + settings), std::string::npos) << said;
    EXPECT_EQ(ReadText(Settings()), before) << "the old settings are kept";
}

INSTANTIATE_TEST_SUITE_P(Quit, UnwritableSettings, ::testing::ValuesIn(kUnwritable),
                         [](const ::testing::TestParamInfo<UnwritableCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
