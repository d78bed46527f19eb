// Outside programs for the assembler's tests and benchmark (the reference assemblers, the
// disassembler, our command-line driver): found on PATH, run with a time limit.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace asmtools {

/// The executable of that name on PATH; empty when there is none.
inline std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = all.find(':', start);
        std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

/// Runs a program in a folder (empty: this one) with its standard output sent to a file
/// (empty: discarded) and its standard error to another (empty: discarded). The exit status,
/// or -1 when it could not run, ended by a signal or ran past the limit (then it is killed);
/// 'seconds' receives the wall time.
inline int RunProgram(const std::vector<std::string>& args, const std::string& workDir,
                      const std::string& stdoutPath, int limitSeconds, double* seconds = nullptr,
                      const std::string& stderrPath = std::string())
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(127);
        int null = open("/dev/null", O_WRONLY);
        int out = stdoutPath.empty() ? null : open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = stderrPath.empty() ? null : open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0)
            dup2(out, 1);
        if (err >= 0)
            dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limitSeconds)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(200);
    }
    if (seconds)
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace asmtools
