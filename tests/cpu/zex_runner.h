// Runs a CP/M instruction exerciser (zexdoc.com, zexall.com) on the Z80 test bus.
//
// Set-up: flat 64 KB RAM, the program at 0x0100 and PC there; RET at 0x0005 stands for the CP/M
// console call, HALT at 0x0000 for the warm boot. At 0x0005 the console request in C is served at no
// cost (2: the character in E, 9: the text at DE up to '$'); the RET then runs as any instruction.
// The count covers every instruction from 0x0100 up to and including the HALT.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/z80_testbus.h"

struct ZexResult {
    bool finished = false;  // reached 0x0000 within the budget
    uint64_t tstates = 0;
    std::string output;
};

inline bool ReadZexFile(const std::string& path, std::vector<uint8_t>& image)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !image.empty() && image.size() <= 0x10000 - 0x0100;
}

/// `echo` is called with each piece of console output as it appears (may be null).
inline ZexResult RunZex(const std::vector<uint8_t>& image, uint64_t maxTstates,
                        void (*echo)(const std::string&) = nullptr)
{
    ZexResult result;
    std::memset(g_testRam, 0, sizeof g_testRam);
    std::memcpy(g_testRam + 0x0100, image.data(), image.size());
    g_testRam[0x0000] = 0x76;  // HALT
    g_testRam[0x0005] = 0xC9;  // RET
    g_testBusLog = nullptr;
    BuildFlagTables();
    g_z80Regs = Z80Registers{};
    g_z80Regs.PC = 0x0100;
    g_tstate = 0;

    while (result.tstates < maxTstates) {
        // Chunks of at most 2^26 instructions keep the budget check close.
        result.tstates += TestBusRunUntil(0x0005, 0x0000, uint64_t{1} << 26);
        const Z80Registers& r = g_z80Regs;
        if (r.PC == 0x0000) {
            TestBusExecuteInstruction();
            result.tstates += g_lastInstrTstates;
            result.finished = true;
            break;
        }
        if (r.PC != 0x0005)
            continue;
        std::string text;
        if (r.BC.b.l == 2) {
            text.push_back(static_cast<char>(r.DE.b.l));
        } else if (r.BC.b.l == 9) {
            for (uint16_t a = r.DE.w; g_testRam[a] != '$' && text.size() < 0x10000; ++a)
                text.push_back(static_cast<char>(g_testRam[a]));
        }
        result.output += text;
        if (echo && !text.empty())
            echo(text);
        TestBusExecuteInstruction();
        result.tstates += g_lastInstrTstates;
    }
    return result;
}
