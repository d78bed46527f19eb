// The loaders on arbitrary bytes: the first byte picks the road. BASIC text must store only
// between the program start and VARTAB (or nothing when refused); a ZIP archive's members,
// whatever their names, sizes and contents, load or are refused without touching anything
// outside the memory image, and nothing is ever written to disk.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "machine/cartridge.h"
#include "machine/memory.h"
#include "machine/rom_facts.h"
#include "media/basic_text.h"
#include "media/load_file.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Base()
{
    static const fs::path base = [] {
        const fs::path p = fs::temp_directory_path() / ("pelloran_media_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(p);
        // The run's end removes what it made (by name: `base` itself is gone by then).
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("pelloran_media_fuzz_" + std::to_string(::getpid()))); });
        return p;
    }();
    return base;
}

void FuzzBasicText(uint8_t flags, const uint8_t* data, size_t size)
{
    opt_model = flags & 1;
    opt_aquariusMX = (flags >> 1) & 1;
    const uint32_t tops[] = {0x3FFF, 0x4FFF, 0x7FFF, 0xBFFF, 0xFFFF};
    g_ramTop = tops[(flags >> 2) % 5];
    std::memset(g_memoryImage, 0xA5, 0x10000);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int result = LoadBasicText(text);
    const uint16_t start = opt_model ? rom::kProgramTextS2 : rom::kProgramTextS1;
    const uint32_t vartab = g_memoryImage[rom::kVartab] | g_memoryImage[rom::kVartab + 1] << 8;
    if (result == 0 && (vartab > g_ramTop || vartab < start))
        std::abort();
    const uint32_t written = result == 0 ? vartab - 12 + 2 : start;
    for (uint32_t a = written; a < 0x10000; ++a)
        if (g_memoryImage[a] != 0xA5)
            std::abort();
    for (uint32_t a = 0x2000; a < start; ++a)
        if (g_memoryImage[a] != 0xA5 && !(result == 0 && (a - rom::kVartab < 2 || a - rom::kArytab < 2)))
            std::abort();
}

void FuzzZip(const uint8_t* data, size_t size)
{
    const fs::path archive = Base() / "in.zip";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    opt_model = 0;
    opt_aquariusMX = 0;
    g_ramTop = 0x3FFF;
    CloseZipPicker();
    if (LoadFile(archive.string()) != 0 || !g_zipPickerOpen)
        std::abort();
    std::vector<uint64_t> indexes;
    for (const ZipMember& m : g_zipArchive.Members())
        indexes.push_back(m.index);
    for (size_t i = 0; i < indexes.size() && i < 16; ++i) {
        LoadZipMemberAt(indexes[i]);
        if (g_loadBuffer.size() > kMaxZipMemberBytes && g_loadBuffer.size() != size)
            std::abort();
    }
    CloseZipPicker();
    size_t entries = 0;
    for (auto it = fs::directory_iterator(Base()); it != fs::directory_iterator(); ++it)
        ++entries;
    if (entries != 1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 0x80)
        FuzzZip(data + 1, size - 1);
    else
        FuzzBasicText(data[0], data + 1, size - 1);
    return 0;
}
