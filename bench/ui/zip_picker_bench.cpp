// The ZIP picker on an archive of a million members: the load road up to the picker shown and
// painted (wall, CPU, memory), a scroll to its last row and a double-click there, the close;
// then the archive's table read alone. A thousand-member archive is measured the same way first, as the
// reference. Run under xvfb-run (or QT_QPA_PLATFORM=offscreen) with SDL_AUDIODRIVER=dummy.
// Prints figures; checks nothing.
#include <QApplication>
#include <QListView>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ui/ui_bench_support.h"
#include "frontend/ui/main_window.h"
#include "frontend/ui/program.h"
#include "machine/cartridge.h"
#include "media/load_file.h"
#include "media/ui/zip_picker_dialog.h"
#include "tests/support/stored_zip.h"

namespace fs = std::filesystem;

namespace {

/// Resident memory now, in MB (from /proc/self/statm).
double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

double PeakMb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

/// Member i is "m<i>.scr" (accepted and ignored), the last one a small cartridge.
StoredZipMember Member(uint64_t i, uint64_t count)
{
    if (i + 1 == count) {
        std::vector<uint8_t> image(8192, 0x5A);
        image[15] = static_cast<uint8_t>((0x4E + 12 * 0x5A) & 0xFF);   // scramble code 0
        return {"last.rom", image};
    }
    std::string name = "m";
    name += std::to_string(i);
    name += ".scr";
    return {name, {}};
}

void Measure(const fs::path& dir, uint64_t count)
{
    const std::string path = (dir / ("members" + std::to_string(count) + ".zip")).string();
    double t = WallSeconds();
    WriteStoredZip(path, count, [count](uint64_t i) { return Member(i, count); });
    std::printf("%8llu members: archive of %.1f MB written in %.2f s\n", static_cast<unsigned long long>(count),
                fs::file_size(path) / 1048576.0, WallSeconds() - t);

    const double rss0 = ResidentMb(), cpu0 = CpuSeconds(), wall0 = WallSeconds();
    LoadFile(path);
    QCoreApplication::processEvents();   // shown and painted
    const double wall1 = WallSeconds();
    if (!g_zipPickerWindow) {
        std::printf("the picker did not open\n");
        return;
    }
    std::printf("%8llu members: load to picker painted in %.3f s wall, %.3f s CPU, +%.1f MB resident\n",
                static_cast<unsigned long long>(count), wall1 - wall0, CpuSeconds() - cpu0, ResidentMb() - rss0);
    QListView* list = g_zipPickerWindow->List();
    const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
    list->scrollTo(last);
    QCoreApplication::processEvents();
    emit list->doubleClicked(last);
    std::printf("%8llu members: scroll to the last row and load it in %.3f s (cartridge %s)\n",
                static_cast<unsigned long long>(count), WallSeconds() - wall1, g_cartridgeLoaded ? "loaded" : "NOT loaded");
    const double wall2 = WallSeconds();
    g_zipPickerWindow->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::printf("%8llu members: picker closed in %.3f s; peak resident so far %.1f MB\n",
                static_cast<unsigned long long>(count), WallSeconds() - wall2, PeakMb());

    {
        const double rss0 = ResidentMb(), cpu0 = CpuSeconds(), wall0 = WallSeconds();
        ZipArchive archive;
        archive.Open(path);
        std::printf("%8llu members: table read in %.3f s wall, %.3f s CPU, +%.1f MB resident (%zu members)\n",
                    static_cast<unsigned long long>(count), WallSeconds() - wall0, CpuSeconds() - cpu0,
                    ResidentMb() - rss0, archive.Members().size());
    }

    fs::remove(path);
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path dir = PrepareBenchFolder("pelloran_zipbench_");
    QApplication app(argc, argv);
    ShowBoxesOnStderr();
    MainWindow* window = StartProgram({});
    Measure(dir, 1000);
    Measure(dir, 1000000);
    std::printf("peak resident: %.1f MB\n", PeakMb());
    delete window;
    fs::remove_all(dir);
    return 0;
}
