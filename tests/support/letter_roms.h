// A synthetic ROM pair for the tests that look at the real window: the system ROM fills 200
// screen cells with 'A', white on black, then loops; the character ROM draws 'A' as stripes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline constexpr uint8_t kLetterProgram[] = {
    0x21, 0x29, 0x30,   // LD HL,0x3029
    0x06, 0xC8,         // LD B,200
    0x36, 0x41,         // loop: LD (HL),'A'
    0x23,               // INC HL
    0x10, 0xFB,         // DJNZ loop
    0x21, 0x29, 0x34,   // LD HL,0x3429
    0x06, 0xC8,         // LD B,200
    0x36, 0x70,         // loop2: LD (HL),0x70
    0x23,               // INC HL
    0x10, 0xFB,         // DJNZ loop2
    0x18, 0xFE,         // JR $
};

/// Writes aquariusS2.rom and charS2.rom into `romFolder`.
inline void WriteLetterRoms(const std::filesystem::path& romFolder)
{
    auto write = [](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    std::vector<uint8_t> rom(8192, 0);
    std::copy(std::begin(kLetterProgram), std::end(kLetterProgram), rom.begin());
    write(romFolder / "aquariusS2.rom", rom);
    std::vector<uint8_t> chars(2048, 0);
    for (int row = 0; row < 8; ++row)
        chars[0x41 * 8 + row] = row & 1 ? 0x55 : 0xAA;
    write(romFolder / "charS2.rom", chars);
}
