#include "media/snapshot.h"

#include <cstring>

#include "base/host_files.h"
#include "base/message_table.h"
#include "base/options.h"
#include "machine/memory.h"

namespace {

// The bus's write rule (ROM and what lies above the RAM top ignore it) without the bus's
// T-states and clock-chip side effects: saving must not move the machine.
void StoreLikeBus(uint16_t address, uint8_t value)
{
    if (address >= 0x2000 && address <= g_ramTop)
        g_memPages[address >> 13][address & 0x1FFF] = value;
}

uint8_t PeekPaged(uint16_t address) { return g_memPages[address >> 13][address & 0x1FFF]; }

void PutWord(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

uint32_t SnapshotRamBytes(uint8_t modelType)
{
    switch (modelType) {
    case 1: return 0x4000;
    case 2: return 0x6000;
    case 3: return 0xA000;
    case 4:
    case 5: return 0xE000;
    default: return 0x2000;
    }
}

std::vector<uint8_t> BuildSnapshot()
{
    const Z80Registers& r = g_z80Regs;
    const uint32_t ramBytes = SnapshotRamBytes(opt_model_type);
    std::vector<uint8_t> out(kSnapshotHeaderBytes + ramBytes);
    out[0] = r.I;
    PutWord(out, 1, r.HL_.w);
    PutWord(out, 3, r.DE_.w);
    PutWord(out, 5, r.BC_.w);
    PutWord(out, 7, r.AF_.w);
    PutWord(out, 9, r.HL.w);
    PutWord(out, 11, r.DE.w);
    PutWord(out, 13, r.BC.w);
    PutWord(out, 15, r.IY.w);
    PutWord(out, 17, r.IX.w);
    out[19] = r.IFF1 ? 0x04 : 0x00;
    out[20] = static_cast<uint8_t>((r.R & 0x7F) | (r.R7 & 0x80));
    PutWord(out, 21, r.AF.w);

    const uint16_t high = static_cast<uint16_t>(r.SP - 1), low = static_cast<uint16_t>(r.SP - 2);
    const uint8_t keptHigh = PeekPaged(high), keptLow = PeekPaged(low);
    StoreLikeBus(high, static_cast<uint8_t>(r.PC >> 8));
    StoreLikeBus(low, static_cast<uint8_t>(r.PC));
    PutWord(out, 23, low);
    out[25] = r.IM;
    for (uint32_t offset = 0; offset < ramBytes; offset += 0x2000)
        std::memcpy(out.data() + kSnapshotHeaderBytes + offset, g_memPages[(0x2000 + offset) >> 13], 0x2000);
    StoreLikeBus(high, keptHigh);
    StoreLikeBus(low, keptLow);
    return out;
}

int WriteSnapshotFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = BuildSnapshot();
    std::string reason;
    if (WriteRegularFile(path, bytes.data(), bytes.size(), &reason) != HostFileError::None)
        return ShowErrorBox(0, 0x0D, reason);   // "File Error: Cannot find file specified"
    return 0;
}
