// Hostile snapshots: whatever the bytes, a snapshot of one of the five lengths loads only into
// the RAM it covers (as far as the machine has RAM) and anything else is refused with the
// machine untouched; nothing is read past the file or written outside the memory image.
//
// The first byte picks the case: bits 0-2 a length (0-4: the bytes are repeated or cut to that
// snapshot's length, so every input is loaded; 5-7: the bytes as they are), bit 3 the Micro
// Expander, bits 4-6 the RAM expansion before the load, bit 7 the file road instead of the
// reader itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/options.h"
#include "machine/memory.h"
#include "media/load_file.h"
#include "media/snapshot.h"

namespace fs = std::filesystem;

namespace {

const fs::path& SnapshotPath()
{
    static const fs::path path = [] {
        const fs::path folder = fs::temp_directory_path() / ("pelloran_snapshot_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("pelloran_snapshot_fuzz_" + std::to_string(::getpid()))); });
        return folder / "in.sna";
    }();
    return path;
}

std::vector<uint8_t> Image(uint8_t* from, size_t size) { return std::vector<uint8_t>(from, from + size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t lengthChoice = mode & 7;
    std::vector<uint8_t> body(data + 1, data + size);
    if (lengthChoice < 5) {
        const size_t length = kSnapshotHeaderBytes + SnapshotRamBytes(lengthChoice);
        std::vector<uint8_t> sized(length);
        for (size_t i = 0; i < length; ++i)
            sized[i] = body.empty() ? 0 : static_cast<uint8_t>(body[i % body.size()] + i / body.size());
        body = std::move(sized);
    }
    // An exactly sized copy, so that a read past the end is seen.
    std::unique_ptr<uint8_t[]> file(new uint8_t[body.size() ? body.size() : 1]);
    if (!body.empty())
        std::memcpy(file.get(), body.data(), body.size());

    ResetOptionsToDefaults();
    opt_aquariusMX = (mode >> 3) & 1;
    opt_model_type = ((mode >> 4) & 7) % 6;
    g_ramTop = opt_aquariusMX ? 0xBFFF : RamTopForModelType(opt_model_type);
    for (int page = 1; page < 8; ++page)
        g_memPages[page] = g_memoryImage + page * 0x2000;
    for (uint32_t a = 0; a < 0x10000; ++a)
        g_memoryImage[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
    std::memset(g_systemRom, 0x76, kSystemRomBytes);
    std::memset(&g_z80Regs, 0x5A, sizeof g_z80Regs);

    const std::vector<uint8_t> memoryBefore = Image(g_memoryImage, 0x10000);
    const Z80Registers registersBefore = g_z80Regs;
    const uint8_t typeBefore = opt_model_type;
    const uint32_t topBefore = g_ramTop;

    int result;
    if (mode & 0x80) {
        {
            std::ofstream out(SnapshotPath(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.get()), static_cast<std::streamsize>(body.size()));
        }
        result = LoadFile(SnapshotPath().string());
    } else {
        result = LoadSnapshot(file.get(), body.size());
    }

    const int type = SnapshotModelType(body.size());
    if ((result == 0) != (type >= 0))
        std::abort();
    for (uint32_t a = 0; a < kSystemRomBytes; ++a)
        if (g_systemRom[a] != 0x76)
            std::abort();
    if (type < 0) {
        if (std::memcmp(g_memoryImage, memoryBefore.data(), 0x10000) != 0 ||
            std::memcmp(&g_z80Regs, &registersBefore, sizeof g_z80Regs) != 0 || opt_model_type != typeBefore ||
            g_ramTop != topBefore)
            std::abort();
        return 0;
    }
    if (opt_aquariusMX ? opt_model_type != typeBefore || g_ramTop != 0xBFFF
                       : opt_model_type != type || g_ramTop != RamTopForModelType(static_cast<uint32_t>(type)))
        std::abort();
    // The RAM the file covers and the machine has is the file's; every other byte is as it was.
    const uint32_t end = std::min<uint32_t>(0x2000 + SnapshotRamBytes(static_cast<uint8_t>(type)), g_ramTop + 1);
    for (uint32_t a = 0; a < 0x10000; ++a) {
        const uint8_t expected = a >= 0x2000 && a < end ? file[kSnapshotHeaderBytes + a - 0x2000] : memoryBefore[a];
        if (g_memoryImage[a] != expected)
            std::abort();
    }
    const uint16_t sp = static_cast<uint16_t>(file[23] | file[24] << 8);
    if (g_z80Regs.SP != static_cast<uint16_t>(sp + 2) || g_z80Regs.IM > 3 || g_z80Regs.IFF1 > 1 ||
        g_z80Regs.IFF1 != g_z80Regs.IFF2 || g_z80Regs.halted)
        std::abort();
    return 0;
}
