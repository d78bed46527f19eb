// Drives the Micro Expander's USB chip with arbitrary command and data bytes against a small
// drive folder: nothing may crash, read or write outside its buffers, or touch anything outside
// the drive (a sentinel file and folder beside it must stay as they were).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/options.h"
#include "machine/ports.h"
#include "machine/usb.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Base()
{
    static const fs::path base = fs::temp_directory_path() / ("pelloran_usb_fuzz_" + std::to_string(::getpid()));
    return base;
}

void WriteFile(const fs::path& p, const std::string& s)
{
    std::ofstream out(p, std::ios::binary);
    out << s;
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void FreshDrive()
{
    const fs::path root = Base() / "drive";
    fs::remove_all(root);
    fs::create_directories(root / "SUB");
    WriteFile(root / "GAME.BAS", "10 PRINT\r\n");
    WriteFile(root / "SUB" / "A.TXT", std::string(600, 'a'));
    std::error_code ec;
    fs::create_symlink(Base() / "outside", root / "OUT", ec);
    fs::create_symlink(Base() / "outside" / "SECRET.TXT", root / "SECRET.TXT", ec);
}

void CheckOutside()
{
    if (ReadFile(Base() / "outside" / "SECRET.TXT") != "sentinel" || ReadFile(Base() / "BESIDE.TXT") != "beside")
        std::abort();
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(Base()))
        (void)e, ++entries;
    size_t inside = 0;
    for (const auto& e : fs::directory_iterator(Base() / "outside"))
        (void)e, ++inside;
    if (entries != 3 || inside != 1)   // drive, outside, BESIDE.TXT; SECRET.TXT
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fs::remove_all(Base());
    fs::create_directories(Base() / "outside");
    WriteFile(Base() / "outside" / "SECRET.TXT", "sentinel");
    WriteFile(Base() / "BESIDE.TXT", "beside");
    std::atexit([] { fs::remove_all(Base()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FreshDrive();
    opt_current_usb_dir = (Base() / "drive").string() + "/";
    DisableMicroExpander();
    if (!InitUsbInterface())
        return 0;
    // Each operation: a selector byte (bit 0 read or write, bit 1 data or command port),
    // then for writes the byte. Mount first so that names are reached quickly.
    WritePort(0x41, USB_SET_USB_MODE);
    WritePort(0x40, 6);
    WritePort(0x41, USB_DISK_MOUNT);
    size_t i = 0;
    for (size_t ops = 0; i < size && ops < 4096; ++ops) {
        const uint8_t selector = data[i++];
        const uint16_t port = (selector & 2) ? 0x41 : 0x40;
        if (selector & 1) {
            (void)ReadPort(port);
        } else if (i < size) {
            WritePort(port, data[i++]);
        }
    }
    ApplyPendingUsbCartridge();
    DisableMicroExpander();
    CheckOutside();
    return 0;
}
