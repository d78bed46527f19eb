#include "media/binary_block.h"

#include <cstring>
#include <vector>

#include "base/host_files.h"
#include "base/message_table.h"
#include "machine/cartridge.h"
#include "machine/memory.h"

bool LoadBinaryAddressAccepted(uint32_t address, bool cartridgeArea)
{
    return (address >= 0x2000 && address <= 0xFFFF) || (address > g_ramTop && cartridgeArea);
}

int LoadBinaryToAddress(const std::string& path, uint32_t address, bool cartridgeArea)
{
    std::vector<uint8_t> bytes;
    // Anything longer than the address space is refused below, so no more is ever read.
    const HostFileError read = ReadRegularFile(path, 0x10001, bytes);
    if (read != HostFileError::None && read != HostFileError::TooLarge)
        return ShowErrorBox(0, 0x0D);   // "File Error: Cannot find file specified"
    const uint64_t length = read == HostFileError::TooLarge ? 0x10001 : bytes.size();
    const uint64_t limit = cartridgeArea ? 0xFFFF : g_ramTop;
    if (address > limit)
        return ShowErrorBox(0, 0x5D);   // "Debugger: Address out of range"
    // Without the box a block may not reach the RAM top itself; with it, it may end at 0xFFFF.
    if (cartridgeArea ? address + length > 0x10000 : address + length > g_ramTop)
        return ShowErrorBox(0, 0x5E);   // "Debugger: Length beyond end of ram"
    std::memcpy(g_memoryImage + address, bytes.data(), bytes.size());
    if (cartridgeArea && address + length > 0xC000) {
        g_cartScrambleCode = CartScrambleCode(g_memoryImage + 0xE000);
        ScrambleCartridgeRange(address < 0xC000 ? 0xC000 : address, static_cast<uint32_t>(address + length),
                               g_cartScrambleCode);
    }
    return 0;
}

bool SaveBinaryRangeAccepted(uint32_t start, uint32_t length)
{
    return static_cast<uint64_t>(start) + length <= g_ramTop;
}

int SaveBinaryBlock(const std::string& path, uint32_t start, uint32_t length)
{
    if (!SaveBinaryRangeAccepted(start, length))
        return 0;
    std::string reason;
    if (WriteRegularFile(path, g_memoryImage + start, length, &reason) != HostFileError::None)
        return ShowErrorBox(0, 0x0D, reason);
    return 0;
}

int SaveCartridgeArea(const std::string& path, bool sixteenK)
{
    const uint32_t base = sixteenK ? 0xC000 : 0xE000;
    std::vector<uint8_t> image(0x10000 - base);
    for (uint32_t a = base; a < 0x10000; a += 0x2000)
        std::memcpy(image.data() + (a - base), g_memPages[a >> 13], 0x2000);
    const uint8_t code = CartScrambleCode(image.data() + (0xE000 - base));
    for (uint32_t a = base; a < 0x10000; ++a)
        if (a < 0xE000 || a >= 0xE010)
            image[a - base] ^= code;
    std::string reason;
    if (WriteRegularFile(path, image.data(), image.size(), &reason) != HostFileError::None)
        return ShowErrorBox(0, 0x0D, reason);
    return 0;
}
