#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/trace_log.h"
#include "machine/machine_fixture.h"
#include "support/fifo_guard.h"
#include "support/test_folder.h"

namespace {

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class TraceLog : public MachineFixture {
protected:
    std::string path;

    void SetUp() override
    {
        MachineFixture::SetUp();
        InitTraceLogHooks();
        path = TestFolder("pelloran_trace_").string() + ".log";
        std::filesystem::remove(path);
        g_pcLogLastWord = 0;
    }
    void TearDown() override
    {
        g_pcLogEnabled = 0;
        g_ioLogEnabled = 0;
        CloseTraceLog();
        std::filesystem::remove(path);
        MachineFixture::TearDown();
    }
};

TEST_F(TraceLog, PortLinesHaveTheirExactForm)
{
    struct Case { uint8_t kind, value; uint16_t pc; const char* line; };
    const Case cases[] = {
        {2, 0x41, 0x0123, "Byte: 41  Ascii: A  I/O: W  0xE6 - 0123\n"},
        {0, 0x0D, 0xBEEF, "Byte: 0D            I/O: R  0xE6 - BEEF\n"},
        {0, 0x7F, 0x0001, "Byte: 7F  Ascii: \x7F  I/O: R  0xE6 - 0001\n"},
        {1, 0x41, 0x4000, "Byte: 41            I/O: R  0xE7 - 4000\n"},
        {3, 0x20, 0xFFFF, "Byte: 20            I/O: W  0xE7 - FFFF\n"},
    };
    for (const Case& c : cases) {
        char line[64];
        const size_t n = FormatPortLogLine(c.kind, c.value, c.pc, line);
        EXPECT_EQ(std::string(line, n), c.line);
        // The "I/O:" column lines up in every line.
        EXPECT_EQ(std::string(line, n).find("I/O:"), 20u);
    }
    char line[64];
    EXPECT_EQ(FormatPortLogLine(4, 0, 0, line), 0u);
}

TEST_F(TraceLog, PcLineHasItsExactForm)
{
    LoadProgram({0x21, 0x34, 0x12});  // LD HL,#1234
    g_z80Regs.PC = 0;
    g_z80Regs.AF.w = 0x12C5;
    g_z80Regs.BC.w = 0x0001;
    g_z80Regs.DE.w = 0xABCD;
    g_z80Regs.HL.w = 0x0000;
    g_tstate = 12;
    char line[160];
    const size_t n = FormatPcLogLine(line);
    EXPECT_EQ(std::string(line, n),
              "PC = 0000  AF = 12C5  BC = 0001  DE = ABCD  HL = 0000  tstate = 00012  LD    HL,#1234\n");
    g_tstate = 123456;
    EXPECT_NE(std::string(line, FormatPcLogLine(line)).find("tstate = 123456  "), std::string::npos);
}

TEST_F(TraceLog, RepeatingInstructionsAreLoggedOnce)
{
    if (!CoreExecutes())
        GTEST_SKIP() << "the Z80 core does not execute";
    // LDIR of 3 bytes, DJNZ to itself three times, then HALT, which holds the processor (no
    // interrupt ever comes): its repeats are one line, and nothing after it is reached.
    LoadProgram({0x21, 0x00, 0x40,   // LD HL,#4000
                 0x11, 0x00, 0x41,   // LD DE,#4100
                 0x01, 0x03, 0x00,   // LD BC,3
                 0xED, 0xB0,         // LDIR
                 0x06, 0x03,         // LD B,3
                 0x10, 0xFE,         // DJNZ $
                 0x76});             // HALT
    ASSERT_TRUE(OpenTraceLogStream(path));
    g_pcLogEnabled = 1;
    g_z80Regs.PC = 0;
    // Three loads, LDIR three times, LD B, DJNZ three times: ten instructions; then the HALT.
    for (int i = 0; i < 30; ++i)
        StepEmulation();
    EXPECT_EQ(g_z80Regs.PC, 0x000F);
    EXPECT_EQ(g_z80Regs.halted, 1);
    g_pcLogEnabled = 0;
    CloseTraceLog();
    const std::vector<std::string> lines = ReadLines(path);
    std::vector<std::string> pcs;
    for (const std::string& l : lines)
        pcs.push_back(l.substr(5, 4));
    // Each line names the instruction about to run: after LD HL (0003), LD DE (0006), LD BC
    // (0009), LDIR once although it runs three times, LD B, DJNZ once, HALT once.
    EXPECT_EQ(pcs, (std::vector<std::string>{"0003", "0006", "0009", "000B", "000D", "000F"}));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[2].find("LDIR"), std::string::npos);
    EXPECT_NE(lines[5].find("HALT"), std::string::npos);
}

TEST_F(TraceLog, AppendsAndSharesOneStream)
{
    {
        std::ofstream out(path);
        out << "earlier run\n";
    }
    ASSERT_TRUE(OpenTraceLogStream(path));
    std::FILE* first = g_traceLog;
    // The port log opening the same log again reuses the open stream.
    ASSERT_TRUE(OpenTraceLogStream("/nonexistent-folder/other.log"));
    EXPECT_EQ(g_traceLog, first);
    LogPortAccess(2, 'A');
    CloseTraceLog();
    // Switching on again appends to what is there.
    ASSERT_TRUE(OpenTraceLogStream(path));
    LogPortAccess(3, 0x01);
    CloseTraceLog();
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1].substr(0, 19), "Byte: 41  Ascii: A ");
    EXPECT_EQ(lines[2].substr(0, 8), "Byte: 01");
}

TEST_F(TraceLog, PortAccessesOfTheMachineReachTheLog)
{
    opt_aquariusMX = 1;
    g_ioLogEnabled = 1;
    ASSERT_TRUE(OpenTraceLogStream(path));
    g_z80Regs.PC = 0x1234;
    WritePort(0x40, 0x41);
    CloseTraceLog();
    opt_aquariusMX = 0;
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Byte: 41  Ascii: A  I/O: W  0xE6 - 1234");
}

TEST_F(TraceLog, AFileThatCannotBeOpenedIsRefused)
{
    EXPECT_FALSE(OpenTraceLogStream("/nonexistent-folder/trace.log"));
    EXPECT_FALSE(TraceLogIsOpen());
    LogPortAccess(2, 0x41);  // lines go nowhere, without a crash
}

// A FIFO or a device chosen as the log would take lines until its buffer filled and then stop
// the machine for good: it is refused, and nothing is written into it.
TEST_F(TraceLog, AFifoOrADeviceIsRefused)
{
    FifoGuard fifo(path + ".fifo");
    ASSERT_TRUE(fifo.Made());
    EXPECT_FALSE(OpenTraceLogStream(fifo.Path()));
    EXPECT_FALSE(TraceLogIsOpen());
    EXPECT_FALSE(fifo.Blocked());
    EXPECT_FALSE(OpenTraceLogStream("/dev/null"));
    EXPECT_FALSE(TraceLogIsOpen());
}

}  // namespace
