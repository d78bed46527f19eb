// What the sweep of stale temporaries costs a save when the folder holds many temporaries that
// must stay. Two folders:
//   live:   `kept` temporaries of a writer whose process still runs, saved by the same user;
//   others: (as root only) `kept` temporaries of another user in a folder with the sticky bit,
//           their writer gone, saved by a user who may not remove them (as /tmp would hold).
// Each prints the first save's time (the folder read whole) and the median of the later saves.
//
//   sweep_bench [kept] [saves] [folder]
//     (default 100000 temporaries; 9 later saves; the system's temporary folder)
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/host_files.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kSaver = 65534, kOwner = 65533;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double SaveMs(const std::string& target, int& status)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (WriteRegularFile(target, "saved", 5) != HostFileError::None)
        status = 1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

/// Makes `count` temporaries of the form the sweep looks at, of the writer `pid`, owned by `owner`
/// (-1: as made).
void MakeTemporaries(const fs::path& dir, int count, pid_t pid, uid_t owner)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < count; ++i) {
        std::string random;
        for (int n = i, k = 0; k < 6; ++k, n /= 62)
            random += kChars[n % 62];
        const fs::path p = dir / ("other.bin.pelloran-tmp-" + std::to_string(pid) + "-" + random);
        std::ofstream(p) << "left";
        if (owner != static_cast<uid_t>(-1) && ::chown(p.c_str(), owner, owner) != 0) {
            std::perror("chown");
            std::exit(1);
        }
    }
}

int Report(const char* name, const std::string& target, int saves)
{
    int status = 0;
    const double first = SaveMs(target, status);
    std::vector<double> later;
    for (int i = 0; i < saves; ++i)
        later.push_back(SaveMs(target, status));
    std::printf("%-8s %14.1f %14.1f\n", name, first, Median(later));
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const int kept = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int saves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const fs::path dir = (argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path()) /
                         ("pelloran_sweep_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir / "live");
    std::printf("%-8s %14s %14s   (%d temporaries kept)\n", "folder", "first save ms", "later save ms", kept);
    int status = 0;

    // A writer that runs for as long as the bench.
    std::fflush(nullptr);
    const pid_t live = ::fork();
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    MakeTemporaries(dir / "live", kept, live, static_cast<uid_t>(-1));
    status |= Report("live", (dir / "live" / "saved").string(), saves);
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);

    if (::geteuid() == 0) {
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        fs::create_directories(dir / "others");
        ::chmod((dir / "others").c_str(), 01777);
        MakeTemporaries(dir / "others", kept, gone, kOwner);
        const std::string target = (dir / "others" / "saved").string();
        std::fflush(nullptr);
        const pid_t saver = ::fork();
        if (saver == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kSaver) != 0 || ::setuid(kSaver) != 0)
                ::_exit(2);
            ::_exit(Report("others", target, saves));
        }
        int st = 0;
        ::waitpid(saver, &st, 0);
        status |= !WIFEXITED(st) || WEXITSTATUS(st) != 0;
    } else {
        std::printf("others   (not measured: only root can make another user's files)\n");
    }
    fs::remove_all(dir);
    return status;
}
