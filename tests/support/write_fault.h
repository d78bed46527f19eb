// A disk that fills up part-way through a save: while a WriteFault lives, the host file layer's
// saves fail with `err` once `bytes` more bytes have gone out. Also what the save tests share:
// what a folder holds (so that a left temporary shows), and a reaper for forked writers.
#pragma once

#include <sys/wait.h>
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
