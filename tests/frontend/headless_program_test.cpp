// "pelloran --headless" as a script runs it: a machine that could not be started is no run, and
// the exit status says so, with the reason on the error stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct HeadlessCase {
    const char* name;
    std::map<std::string, size_t> roms;   // file in roms/ and its size
    int exitCode;
    std::vector<std::string> said;        // on the error stream
};

const size_t kSystem = 8192, kChar = 2048;

const HeadlessCase kCases[] = {
    {"NoRoms", {}, 1, {"02 - System ROM missing", "aquariusS2.rom", "could not be started"}},
    {"NoCharacterRom", {{"aquariusS2.rom", kSystem}}, 1, {"0E - Character ROM Missing", "could not be started"}},
    {"SystemRomOfTheWrongLength",
     {{"aquariusS2.rom", 4096}, {"charS2.rom", kChar}},
     1,
     {"03 - ROM file incorrect length", "could not be started"}},
    {"GoodRoms", {{"aquariusS2.rom", kSystem}, {"charS2.rom", kChar}}, 0, {"frames run"}},
};

void PrintTo(const HeadlessCase& c, std::ostream* os) { *os << c.name; }

class HeadlessProgram : public ::testing::TestWithParam<HeadlessCase> {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("pelloran_headless_" + std::to_string(::getpid()) + "_" + GetParam().name);
        fs::remove_all(root);
        fs::create_directories(root / "roms");
        // The program takes roms/ from beside its binary: a copy here has the ones we give it.
        fs::copy_file(PELLORAN_PROGRAM_PATH, root / "pelloran");
    }
    void TearDown() override { fs::remove_all(root); }

    /// Runs it to its end; the exit status, or -1 when it did not exit normally.
    int Run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{(root / "pelloran").string(), "--headless"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvp;
        for (std::string& s : argv)
            argvp.push_back(s.data());
        argvp.push_back(nullptr);
        posix_spawn_file_actions_t redirect;
        posix_spawn_file_actions_init(&redirect);
        posix_spawn_file_actions_addopen(&redirect, STDERR_FILENO, (root / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t child = -1;
        const int spawned = posix_spawn(&child, argvp[0], &redirect, nullptr, argvp.data(), environ);
        posix_spawn_file_actions_destroy(&redirect);
        if (spawned != 0)
            return -2;
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    std::string ErrorStream() const
    {
        std::ifstream in(root / "stderr.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path root;
};

TEST_P(HeadlessProgram, ExitsNonZeroWithTheReasonWhenTheMachineCannotStart)
{
    for (const auto& [name, size] : GetParam().roms)
        std::ofstream(root / "roms" / name, std::ios::binary) << std::string(size, '\0');
    EXPECT_EQ(Run({"--seconds", "0.1", "--turbo"}), GetParam().exitCode);
    const std::string said = ErrorStream();
    for (const std::string& text : GetParam().said)
        EXPECT_NE(said.find(text), std::string::npos) << text << " not in:\n" << said;
}

INSTANTIATE_TEST_SUITE_P(StartUp, HeadlessProgram, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeadlessCase>& info) { return std::string(info.param.name); });

}  // namespace
