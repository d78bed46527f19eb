// The real program, started as a user starts it, with a box of the start-up up: a quit signal
// must end the box and the program, cleanly and with its settings written.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

class ProgramSignal : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("pelloran_signal_" + std::to_string(::getpid()) + "_" + GetParam().name);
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

    void Start(const std::vector<std::string>& args)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("SDL_AUDIODRIVER=", 0) != 0 &&
                v.rfind("XDG_CONFIG_HOME=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        std::vector<std::string> argv{(root / "prog/pelloran").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> envp, argvp;
        for (std::string& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        for (std::string& s : argv)
            argvp.push_back(s.data());
        argvp.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&child, argvp[0], nullptr, nullptr, argvp.data(), envp.data()), 0);
    }

    /// Until the process catches `sig` and then sits idle (a box waiting for its OK), or a
    /// generous while has passed.
    void WaitForTheBox(int sig) const
    {
        using namespace std::chrono;
        const auto giveUp = steady_clock::now() + seconds(10);
        while (!(CaughtSignals(child) & (1ull << (sig - 1))) && steady_clock::now() < giveUp)
            std::this_thread::sleep_for(milliseconds(10));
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

}  // namespace
