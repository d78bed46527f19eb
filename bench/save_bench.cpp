// What a save that keeps the old file costs: the host file layer's replace-through-a-temporary
// (write, sync, rename, sync the folder) against a plain truncate-and-write of the same bytes to
// the same folder, in the same run, for the sizes the program saves (a 16 KB cartridge, a 57 KB
// snapshot, a 1.3 MB screenshot, a 70 MB recording). Prints the median of each and the ratio.
// Each save first reads its folder for temporaries that killed saves left: `others` fills the
// folder with that many small files besides the target, as a user's files folder would hold.
//
//   save_bench [runs] [folder] [size] [others]
//     (default 9 runs; the system's temporary folder; every size, or the one whose name begins
//     with `size`, such as "cartridge"; no other files)
#include <fcntl.h>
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool PlainWrite(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool ok = WriteFully(fd, bytes.data(), bytes.size());
    return (::close(fd) == 0) && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    namespace fs = std::filesystem;
    const fs::path dir = (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) /
                         ("pelloran_save_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string only = argc > 3 ? argv[3] : "";
    const int others = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    for (int i = 0; i < others; ++i)
        std::ofstream(dir / ("other" + std::to_string(i) + ".bin")) << i;
    const std::string target = (dir / "saved").string();
    const struct {
        const char* name;
        size_t size;
    } sizes[] = {{"cartridge 16 KB", 16384}, {"snapshot 57 KB", 57370}, {"screenshot 1.3 MB", 1306678},
                 {"recording 70 MB", 0x4600000}};
    int status = 0;
    std::printf("%-20s %12s %12s %8s\n", "save", "plain ms", "replace ms", "ratio");
    for (const auto& s : sizes) {
        if (std::string(s.name).compare(0, only.size(), only) != 0)
            continue;
        std::vector<uint8_t> bytes(s.size);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
        std::vector<double> plain, replace;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            if (!PlainWrite(target, bytes))
                status = 1;
            const auto t1 = std::chrono::steady_clock::now();
            if (WriteRegularFile(target, bytes.data(), bytes.size()) != HostFileError::None)
                status = 1;
            const auto t2 = std::chrono::steady_clock::now();
            plain.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            replace.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
        const double p = Median(plain), q = Median(replace);
        std::printf("%-20s %12.3f %12.3f %8.2f\n", s.name, p, q, p > 0 ? q / p : 0.0);
    }
    fs::remove_all(dir);
    return status;
}
