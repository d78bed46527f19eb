// The loaders on arbitrary bytes: the first byte picks the road. BASIC text must store only
// its program and BASIC's pointers (or nothing when refused), also when it waits for BASIC to
// start; a ZIP archive's members,
// whatever their names, sizes and contents, load or are refused without touching anything
// outside the memory image, and nothing is ever written to disk.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/options.h"
#include "cpu/z80.h"
#include "machine/basic_start.h"
#include "machine/cartridge.h"
#include "machine/machine_hooks.h"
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

uint16_t Word(uint32_t address) { return static_cast<uint16_t>(g_memoryImage[address] | g_memoryImage[address + 1] << 8); }

// Bits of the first byte: 0 the model, 1 the Micro Expander, 2-4 the RAM top, 5 BASIC has
// started (else the text waits for it), 6 TXTTAB from the next two bytes (else as memory left
// it). The program must land whole where TXTTAB points when that is RAM above the variables
// (else at the model's start), with its links there, and nothing but it and BASIC's pointers
// may change; a text that would pass the RAM top changes nothing.
void FuzzBasicText(uint8_t flags, const uint8_t* data, size_t size)
{
    opt_model = flags & 1;
    opt_aquariusMX = (flags >> 1) & 1;
    const uint32_t tops[] = {0x3FFF, 0x4FFF, 0x7FFF, 0xBFFF, 0xFFFF};
    g_ramTop = tops[(flags >> 2) % 5];
    std::memset(g_memoryImage, 0xA5, 0x10000);
    if ((flags >> 6) & 1 && size >= 2) {
        g_memoryImage[rom::kTxttab] = data[0];
        g_memoryImage[rom::kTxttab + 1] = data[1];
        data += 2;
        size -= 2;
    }
    const std::vector<uint8_t> before(g_memoryImage, g_memoryImage + 0x10000);
    ResetBasicStart();
    g_basicStart = (flags >> 5) & 1 ? BasicStart::Started : BasicStart::NotStarted;
    g_z80Regs.PC = rom::kOkMain;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const BasicProgramImage image = TokeniseBasicText(text, opt_model, opt_aquariusMX != 0);
    const uint16_t txttab = Word(rom::kTxttab);
    const uint32_t start = txttab >= rom::kProgramTextS1Rom && txttab < g_ramTop ? txttab : image.start;
    const uint32_t end = start + static_cast<uint32_t>(image.bytes.size());   // past the zero link
    const uint32_t vartab = end - 2 + 12;
    const bool fits = vartab <= g_ramTop && vartab <= 0xFFFF;

    const int result = LoadBasicText(text);
    if (result != (fits ? 0 : 1))
        std::abort();
    if (g_basicStart != BasicStart::Started) {
        if (std::memcmp(before.data(), g_memoryImage, 0x10000) != 0 || BasicTextWaiting() != (result == 0))
            std::abort();
        if (void (*started)() = g_machineHooks.basicStarted) {   // BASIC starts, as the machine calls it
            g_machineHooks.basicStarted = nullptr;
            started();
        }
    }
    const bool written = result == 0 && fits;
    const uint16_t pointers[] = {rom::kVartab, rom::kArytab, rom::kStrend, rom::kFretop, rom::kDatptr, rom::kOldtxt};
    for (uint32_t a = 0; a < 0x10000; ++a) {
        const bool pointer = std::any_of(std::begin(pointers), std::end(pointers),
                                         [a](uint16_t p) { return a - p < 2; });
        if ((!written || ((a < start || a >= end) && !pointer)) && g_memoryImage[a] != before[a])
            std::abort();
    }
    if (!written)
        return;
    if (Word(rom::kVartab) != vartab || Word(rom::kArytab) != vartab || Word(rom::kStrend) != vartab ||
        Word(rom::kDatptr) != start - 1 || Word(rom::kOldtxt) != 0 || Word(rom::kFretop) != Word(rom::kMemsiz))
        std::abort();
    uint32_t at = start;
    for (uint32_t line = 0; line < image.lines; ++line) {
        const uint32_t next = Word(at);
        if (next <= at + 4 || next >= end || g_memoryImage[next - 1] != 0)
            std::abort();
        at = next;
    }
    if (at != end - 2 || Word(at) != 0)
        std::abort();
}

void FuzzZip(const uint8_t* data, size_t size)
{
    const fs::path archive = Base() / "in.zip";
    {
        // The inner block closes the stream, so the bytes are on disk before LoadFile opens the
        // archive.
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    opt_model = 0;
    opt_aquariusMX = 0;
    g_ramTop = 0x3FFF;
    CloseZipPicker();
    // Any bytes at all, even ones that form no archive, must open the picker.
    if (LoadFile(archive.string()) != 0 || !g_zipPickerOpen)
        std::abort();
    // The indexes are copied first, so the loop does not walk the archive's member list while
    // loads are running.
    std::vector<uint64_t> indexes;
    for (const ZipMember& m : g_zipArchive.Members())
        indexes.push_back(m.index);
    for (size_t i = 0; i < indexes.size() && i < 16; ++i) {
        LoadZipMemberAt(indexes[i]);
        // A buffer above the member cap is accepted only if its length equals that of the archive
        // itself.
        if (g_loadBuffer.size() > kMaxZipMemberBytes && g_loadBuffer.size() != size)
            std::abort();
    }
    CloseZipPicker();
    size_t entries = 0;
    for (auto it = fs::directory_iterator(Base()); it != fs::directory_iterator(); ++it)
        ++entries;
    // The one entry allowed is in.zip; an extracted file or folder would raise the count.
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
