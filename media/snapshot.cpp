#include "media/snapshot.h"

#include <algorithm>
#include <cstring>

#include "base/host_files.h"
#include "base/message_table.h"
#include "base/options.h"
#include "machine/basic_start.h"
#include "machine/keyboard.h"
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

// Each result is a multiple of 0x2000, as the page-wise copy in BuildSnapshot needs. Type 3 gives
// 0xA000, thus 0x2000-0xBFFF and a file of 26 + 40,960 bytes.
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
    // Bit 7 of R is kept apart in R7, so the two are joined here.
    out[20] = static_cast<uint8_t>((r.R & 0x7F) | (r.R7 & 0x80));
    PutWord(out, 21, r.AF.w);

    // With SP 0x3900 and PC 0x1234, 0x38FF takes 0x12, 0x38FE takes 0x34 and the header stores SP
    // as 0x38FE. The casts wrap at 16 bits, so SP 0 pushes to 0xFFFF and 0xFFFE.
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
int SnapshotModelType(size_t bytes)
{
    for (uint8_t type = 0; type <= 4; ++type)
        if (bytes == kSnapshotHeaderBytes + SnapshotRamBytes(type))
            return type;
    return -1;
}

namespace {

uint16_t GetWord(const uint8_t* data, size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }

// The file cannot say which expansion a Micro Expander replaced: with the Expander on, the
// machine stays at the 32K it forces (its USB BASIC in the cartridge pages), and the
// snapshot's expansion becomes the one kept for when it is off, which the quit writes back.
void TakeRamExpansion(uint8_t type)
{
    g_savedModelType = type;
    g_savedRamTop = RamTopForModelType(type);
    if (opt_aquariusMX)
        return;
    opt_model_type = type;
    g_ramTop = g_savedRamTop;
}

}  // namespace

int LoadSnapshot(const uint8_t* data, size_t size)
{
    const int type = SnapshotModelType(size);
    if (type < 0)
        return ShowErrorBox(5, 0x0C);   // "Snapshot Error: Incorrect snapshot length"
    TakeRamExpansion(static_cast<uint8_t>(type));
    // Keys still queued were meant for the machine being replaced.
    StopTypedText();

    Z80Registers& r = g_z80Regs;
    r.I = data[0];
    r.HL_.w = GetWord(data, 1);
    r.DE_.w = GetWord(data, 3);
    r.BC_.w = GetWord(data, 5);
    r.AF_.w = GetWord(data, 7);
    r.HL.w = GetWord(data, 9);
    r.DE.w = GetWord(data, 11);
    r.BC.w = GetWord(data, 13);
    r.IY.w = GetWord(data, 15);
    r.IX.w = GetWord(data, 17);
    r.IFF1 = r.IFF2 = (data[19] >> 2) & 1;
    r.R = r.R7 = data[20];
    r.AF.w = GetWord(data, 21);
    r.SP = GetWord(data, 23);
    r.IM = data[25] & 3;
    // PC names the next instruction: a HALT saved is run again, and no prefix is pending.
    r.halted = r.eiFlag = r.prefixOnly = 0;
    r.Q = 0;

    // Page by page through the page table, as the writer took them, as far as the machine has
    // RAM (the Micro Expander's cartridge pages are not).
    const uint32_t end = std::min<uint32_t>(0x2000 + SnapshotRamBytes(static_cast<uint8_t>(type)), g_ramTop + 1);
    for (uint32_t address = 0x2000; address < end; address += 0x2000)
        std::memcpy(g_memPages[address >> 13], data + kSnapshotHeaderBytes + (address - 0x2000),
                    std::min<uint32_t>(0x2000, end - address));

    r.PC = static_cast<uint16_t>(PeekMemoryByte(r.SP) | PeekMemoryByte(static_cast<uint16_t>(r.SP + 1)) << 8);
    r.SP = static_cast<uint16_t>(r.SP + 2);
    TakeBasicStartFromMemory();
    return 0;
}
