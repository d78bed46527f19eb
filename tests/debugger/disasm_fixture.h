// A flat 64 KB image seen through eight separately allocated pages, so that a read past a
// page's end is caught by the sanitizers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "debugger/disassembler.h"

namespace dbgtest {

// Holds a 64 KB test image as eight zero-filled 8 KB heap blocks and gives the disassembler a
// table of plain pointers to them. Both Put overloads write through Set, and Line decodes before
// it formats. The pointers in table are borrowed, so they last only as long as pages owns the
// blocks.
struct PagedImage {
    std::array<std::unique_ptr<uint8_t[]>, 8> pages;
    const uint8_t* table[8];

    PagedImage()
    {
        for (int i = 0; i < 8; ++i) {
            pages[i] = std::make_unique<uint8_t[]>(0x2000);
            std::memset(pages[i].get(), 0, 0x2000);
            table[i] = pages[i].get();
        }
    }
    void Put(uint32_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            Set(address++, b);
    }
    void Put(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes)
            Set(address++, b);
    }
    void Set(uint32_t address, uint8_t b)
    {
        // Masking wraps a write past the top: 0x10000 lands at 0x0000, so Put can lay an
        // instruction across the end of memory.
        address &= 0xFFFF;
        pages[address >> 13][address & 0x1FFF] = b;
    }
    DecodedInstruction Decode(uint32_t address) const
    {
        DecodedInstruction d;
        ::Decode(table, address, d);
        return d;
    }
    std::string Line(uint32_t address) const
    {
        DecodedInstruction d = Decode(address);
        char line[72];
        FormatLine(address, d, line);
        return line;
    }
};

}  // namespace dbgtest
