// A disk that fills up part-way through a save: while a WriteFault lives, the host file layer's
// saves fail with `err` once `bytes` more bytes have gone out. Also what the save tests share:
// what a folder holds (so that a left temporary shows), a reaper for forked writers, and a save
// in another process that is held open until it is finished or killed.
#pragma once

#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/host_files.h"

class WriteFault {
public:
    explicit WriteFault(size_t bytes, int err = ENOSPC) { FailReplacementWritesAfter(bytes, err); }
    ~WriteFault() { FailReplacementWritesAfter(SIZE_MAX, 0); }
    WriteFault(const WriteFault&) = delete;
    WriteFault& operator=(const WriteFault&) = delete;
};

/// A step of a save failing as the test machine cannot make it fail for real (a file system
/// without locks, an owner that cannot be kept), for as long as the StepFault lives.
class StepFault {
public:
    StepFault(SaveStep step, int err, int times = 1 << 30) : m_step(step) { FailSaveStep(step, err, times); }
    ~StepFault() { FailSaveStep(m_step, 0); }
    StepFault(const StepFault&) = delete;
    StepFault& operator=(const StepFault&) = delete;

private:
    SaveStep m_step;
};

/// The names in a folder.
inline std::set<std::string> FolderNames(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.insert(entry.path().filename().string());
    return names;
}

inline std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Ends a forked child that a failed test left waiting.
struct ChildReaper {
    pid_t pid;
    ~ChildReaper()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

inline void PutFileText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

/// A save of `bytes` to `target` in a child process, held open (its temporary written, not yet
/// committed) until Finish or Kill: another instance of the program at work, or, once killed, a
/// writer killed in the middle of a save.
class WriterProcess {
public:
    WriterProcess(const std::string& target, const std::string& bytes)
    {
        int ready[2], finish[2];
        if (::pipe(ready) != 0)
            return;
        if (::pipe(finish) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(finish[1]);
            bool committed = false;
            {
                ReplacementFile file(target);
                file.Write(bytes.data(), bytes.size());
                const std::string temp = (file.Ok() ? file.TemporaryPath() : std::string()) + "\n";
                WriteFully(ready[1], temp.data(), temp.size());
                char c = 0;
                // A test that gives up closes the pipe: the save is then dropped.
                if (::read(finish[0], &c, 1) == 1)
                    committed = file.Commit();
            }
            ::_exit(committed ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(finish[0]);
        m_finish = finish[1];
        char c = 0;
        while (m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            m_temp += c;
        ::close(ready[0]);
    }
    ~WriterProcess()
    {
        Kill();
        if (m_finish >= 0)
            ::close(m_finish);
    }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    /// The child's temporary, empty when it has none.
    const std::string& TemporaryPath() const { return m_temp; }
    std::string TemporaryName() const { return std::filesystem::path(m_temp).filename().string(); }
    pid_t Pid() const { return m_pid; }

    /// Ends the child as a crash would; `reap` false leaves it a zombie until Reap.
    void Kill(bool reap = true)
    {
        if (m_pid > 0 && !m_killed) {
            ::kill(m_pid, SIGKILL);
            m_killed = true;
        }
        if (reap)
            Reap();
    }
    void Reap()
    {
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    /// Lets the child commit its save; true when it did.
    bool Finish()
    {
        if (m_pid <= 0)
            return false;
        const char c = 1;
        int status = 0;
        const bool sent = ::write(m_finish, &c, 1) == 1;
        const bool ended = ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = 0;
        return sent && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_pid = 0;
    bool m_killed = false;
    int m_finish = -1;
    std::string m_temp;
};
