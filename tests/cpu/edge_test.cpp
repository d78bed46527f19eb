// The core's own edge cases, one table: a short program, a register set-up, a number of
// ExecuteInstruction calls and what must hold afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cpu/z80_testbus.h"

namespace {

// What one case leaves for its check beside the registers and g_testRam. The test body empties it
// before each case, the port hook and the bus log fill it while the instructions run, and check
// reads it once they are done.
struct CaseRun {
    // One entry per call, in order, so a single instruction that repeats three times gives three
    // entries, such as 21, 21, 16.
    std::vector<uint32_t> tstates;  // g_lastInstrTstates of each call
    // Growth of g_tapeTstateAcc over all calls of the case, taken as a difference since that
    // counter is not reset between cases.
    uint32_t tapeGrowth = 0;
    // In a case of more than 100 calls this holds the events of the first call alone.
    Z80BusLog log;
    std::vector<std::pair<uint16_t, uint8_t>> portWrites;
};

// The run that RecordOut writes to. The port hooks are plain functions with no context argument,
// so the run has to reach them through this pointer, which must be set before the first call that
// may write a port.
CaseRun* s_run;
// The byte every port read of the current case gives. It is set to 0xFF before the case's setup,
// which may then choose another.
uint8_t s_portValue;

// The port number is ignored here; a case that cares which port was read looks the address up in
// the bus log.
uint8_t ScriptedIn(uint16_t)
{
    return s_portValue;
}

void RecordOut(uint16_t port, uint8_t value)
{
    s_run->portWrites.push_back({port, value});
}

// One row of the table. The code is loaded at origin into cleared RAM, setup changes the state it
// starts from, and check judges the state after the given number of calls.
struct EdgeCase {
    const char* name;
    uint16_t origin;
    std::vector<uint8_t> code;
    // Runs after the registers and RAM are cleared, the code is loaded and PC is set, so it can
    // override any of them. nullptr makes an empty function, which is skipped.
    std::function<void(Z80Registers&)> setup;
    // Calls, not instructions of the program: a lone DD or FD prefix takes a call of its own, a
    // repeating block instruction takes one per iteration, and a halted processor one per repeated
    // cycle.
    int calls;
    // Called after the hooks are taken off; g_testRam still holds what the program left.
    std::function<void(const Z80Registers&, const CaseRun&)> check;
};

// Whether the logged part of the run read this address. Other kinds of event at the same address
// do not count, so a write there gives false.
bool Read(const CaseRun& run, uint16_t address)
{
    for (size_t i = 0; i < run.log.count; ++i)
        if (run.log.events[i].kind == Z80BusEventKind::MemRead && run.log.events[i].address == address)
            return true;
    return false;
}

// The addresses written, in bus order and with duplicates kept, so that a case can tell which half
// of a 16-bit store went first.
std::vector<uint16_t> Writes(const CaseRun& run)
{
    std::vector<uint16_t> out;
    for (size_t i = 0; i < run.log.count; ++i)
        if (run.log.events[i].kind == Z80BusEventKind::MemWrite)
            out.push_back(run.log.events[i].address);
    return out;
}

using R = Z80Registers;

// The table is a local static, built on the first call, because the suite's instantiation below
// asks for its size and names while the program's statics are still being set up. The names become
// parts of test names, so each must be unique and made of letters, digits or underscores.
const std::vector<EdgeCase>& Cases()
{
    static const std::vector<EdgeCase> cases = {
        // ---- wraps at 0xFFFF
        {"FetchAtFFFFWrapsPc", 0xFFFF, {0x00}, nullptr, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.PC, 0x0000); EXPECT_EQ(r.prevPC, 0xFFFF); }},
        {"OperandAcrossFFFF", 0xFFFE, {0x01, 0x34}, [](R&) { g_testRam[0x0000] = 0x12; }, 1,
         [](const R& r, const CaseRun& run) {
             // The opcode is at 0xFFFE and the low byte 0x34 at 0xFFFF; the high byte 0x12 must
             // come from 0x0000, where setup put it, and PC ends behind it at 0x0001.
             EXPECT_EQ(r.BC.w, 0x1234);
             EXPECT_EQ(r.PC, 0x0001);
             EXPECT_TRUE(Read(run, 0xFFFF) && Read(run, 0x0000));
         }},
        {"PushAtSp0000", 0x1000, {0xC5}, [](R& r) { r.SP = 0x0000; r.BC.w = 0xABCD; }, 1,
         [](const R& r, const CaseRun& run) {
             // SP goes 0x0000 to 0xFFFF, where B is written, then to 0xFFFE, where C is written.
             EXPECT_EQ(r.SP, 0xFFFE);
             EXPECT_EQ(Writes(run), (std::vector<uint16_t>{0xFFFF, 0xFFFE}));
             EXPECT_EQ(g_testRam[0xFFFF], 0xAB);
             EXPECT_EQ(g_testRam[0xFFFE], 0xCD);
         }},
        {"PopAtSpFFFF", 0x1000, {0xD1},
         [](R& r) {
             r.SP = 0xFFFF;
             g_testRam[0xFFFF] = 0x34;
             g_testRam[0x0000] = 0x12;
         },
         1,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(r.DE.w, 0x1234);
             EXPECT_EQ(r.SP, 0x0001);
             // An ASSERT, as it leaves the check before entries past the logged count are looked
             // at. Entry 0 is the opcode fetch, so the two stack reads are entries 1 and 2.
             ASSERT_GE(run.log.count, 3u);
             EXPECT_EQ(run.log.events[1].address, 0x0000);  // high byte first
             EXPECT_EQ(run.log.events[2].address, 0xFFFF);
         }},
        {"IndexPlusOneAtFFFF", 0x1000, {0xDD, 0x7E, 0x01},
         [](R& r) {
             // LD A,(IX+1): 0xFFFF + 1 wraps to 0x0000, and WZ takes the wrapped address.
             r.IX.w = 0xFFFF;
             g_testRam[0x0000] = 0x5A;
         },
         1, [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.h, 0x5A); EXPECT_EQ(r.WZ.w, 0x0000); }},
        {"DisplacementMinus128", 0x1000, {0xFD, 0x46, 0x80},
         [](R& r) {
             // LD B,(IY+d) with d = 0x80, which is signed: 0x3000 - 0x80 = 0x2F80. Read as
             // unsigned it would give 0x3080, where RAM holds 0.
             r.IY.w = 0x3000;
             g_testRam[0x2F80] = 0x77;
         },
         1,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(r.BC.b.h, 0x77);
             EXPECT_EQ(r.WZ.w, 0x2F80);
             EXPECT_EQ(run.tstates[0], 19u);
         }},
        {"ExSpIxAtFFFF", 0x1000, {0xDD, 0xE3},
         [](R& r) {
             r.SP = 0xFFFF;
             r.IX.w = 0xA1B2;
             g_testRam[0xFFFF] = 0x34;
             g_testRam[0x0000] = 0x12;
         },
         1,
         [](const R& r, const CaseRun& run) {
             // The old IX goes back low byte first: 0xB2 to 0xFFFF, then 0xA1 to 0x0000, the
             // reverse of the order PUSH uses. WZ ends with the value that was loaded.
             EXPECT_EQ(r.IX.w, 0x1234);
             EXPECT_EQ(r.WZ.w, 0x1234);
             EXPECT_EQ(Writes(run), (std::vector<uint16_t>{0xFFFF, 0x0000}));
             EXPECT_EQ(g_testRam[0xFFFF], 0xB2);
             EXPECT_EQ(g_testRam[0x0000], 0xA1);
             EXPECT_EQ(run.tstates[0], 23u);
         }},

        // ---- R and R7
        {"RWrapsOnAllEightBits", 0x1000, {0x00}, [](R& r) { r.R = 0xFF; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.R, 0x00); }},
        {"LdARKeepsBit7FromLdRA", 0x1000, {0xED, 0x4F, 0x00, 0x00, 0xED, 0x5F},
         [](R& r) { r.AF.b.h = 0x80; }, 4,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(r.AF.b.h, 0x84);  // 0x80 loaded, then NOP, NOP, ED, 5F
             EXPECT_EQ(run.tstates[3], 9u);
         }},
        {"LdARBit7NotFromCounter", 0x1000, {0x00, 0xED, 0x5F},
         [](R& r) {
             // The NOP and the two opcode bytes of LD A,R take R from 0x7F to 0x82, but A gets its
             // low seven bits from R and bit 7 from R7, hence 0x02.
             r.R = 0x7F;
             r.R7 = 0x00;
         },
         2, [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.h, 0x02); EXPECT_EQ(r.R, 0x82); }},
        {"RStepsPerInstructionKind", 0x1000,
         {0x00, 0xCB, 0x00, 0xED, 0x00, 0xDD, 0x23, 0xDD, 0xCB, 0x00, 0x06, 0xDD, 0x00},
         [](R& r) { r.IX.w = 0x4000; }, 6,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.R, 1 + 2 + 2 + 2 + 2 + 1); }},

        // ---- SCF and CCF after flag and non-flag instructions
        {"ScfAfterFlagInstructionTakesA", 0x1000, {0xFE, 0x28, 0x37}, [](R& r) { r.AF.w = 0x0000; }, 2,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.l, 0x81); EXPECT_EQ(r.Q, 0x81); }},
        {"ScfAfterLoadTakesAOrF", 0x1000, {0x3E, 0x28, 0x37}, [](R& r) { r.AF.w = 0x0000; }, 2,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.l, 0x29); }},
        {"ScfAfterPopAfTakesF", 0x1000, {0xF1, 0x37},
         [](R& r) {
             // POP AF does not count as an instruction that set flags, though it loads F. SCF then
             // takes bits 5 and 3 from A or F, 0x28, and adds carry: 0x29. Were it counted, A
             // alone (0x00) would give 0x01.
             r.SP = 0x5000;
             g_testRam[0x5000] = 0x28;  // F
             g_testRam[0x5001] = 0x00;  // A
         },
         2, [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.l, 0x29); }},
        {"CcfAfterFlagInstruction", 0x1000, {0xFE, 0x28, 0x3F}, [](R& r) { r.AF.w = 0x0000; }, 2,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.l, 0x90); }},
        {"ScfAfterLonePrefix", 0x1000, {0xDD, 0x37}, [](R& r) { r.AF.w = 0x0028; r.Q = 0x28; }, 2,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.l, 0x29); }},
        {"ScfAfterRlB", 0x1000, {0xCB, 0x10, 0x37},
         [](R& r) {
             // RL B shifts 0x80 out to carry and leaves 0, so F is Z, P/V and C, 0x45. SCF follows
             // a flag instruction and takes bits 5 and 3 from A, 0x28.
             r.AF.w = 0x2800;
             r.BC.b.h = 0x80;
         },
         2, [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.l, 0x45 | 0x28); }},

        // ---- DAA
        {"DaaAfterAdd", 0x1000, {0xC6, 0x09, 0x27}, [](R& r) { r.AF.w = 0x0900; }, 2,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.h, 0x18); }},
        {"DaaAfterSub", 0x1000, {0xD6, 0x01, 0x27}, [](R& r) { r.AF.w = 0x1000; }, 2,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.h, 0x09); EXPECT_TRUE(r.AF.b.l & 0x02); }},
        {"DaaAbove99", 0x1000, {0x27}, [](R& r) { r.AF.w = 0x9A00; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.w, 0x0055); }},

        // ---- block instructions with BC = 1 and 0
        {"LdirBc1", 0x1000, {0xED, 0xB0},
         [](R& r) {
             r.BC.w = 1;
             r.HL.w = 0x4000;
             r.DE.w = 0x5000;
             r.WZ.w = 0x1234;
             g_testRam[0x4000] = 0x99;
         },
         1,
         [](const R& r, const CaseRun& run) {
             // 16 T-states and PC behind the instruction show that it did not repeat. P/V is clear
             // since BC reached 0, and WZ keeps the value from setup, as the last iteration does
             // not touch it.
             EXPECT_EQ(run.tstates[0], 16u);
             EXPECT_EQ(g_testRam[0x5000], 0x99);
             EXPECT_EQ(r.PC, 0x1002);
             EXPECT_FALSE(r.AF.b.l & 0x04);
             EXPECT_EQ(r.WZ.w, 0x1234);
         }},
        {"LdirBc0Copies65536", 0x1000, {0xED, 0xB0},
         [](R& r) {
             // BC is decremented before it is tested, so 0 stands for 65536 iterations. With HL
             // equal to DE each byte is copied onto itself, which lets the copy pass over the LDIR
             // at 0x1000 without changing it, and both pointers come full circle to 0x3000.
             r.BC.w = 0;
             r.HL.w = 0x3000;
             r.DE.w = 0x3000;
         },
         65536,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(r.PC, 0x1002);
             EXPECT_EQ(r.BC.w, 0);
             EXPECT_EQ(r.HL.w, 0x3000);
             EXPECT_EQ(r.DE.w, 0x3000);
             EXPECT_EQ(run.tstates.front(), 21u);
             EXPECT_EQ(run.tstates.back(), 16u);
         }},
        {"LdirRepeatTakesXYFromPc", 0x2800, {0xED, 0xB0},
         [](R& r) {
             r.BC.w = 2;
             r.HL.w = 0x4000;
             r.DE.w = 0x5000;
             r.AF.w = 0x0000;
         },
         1,
         [](const R& r, const CaseRun& run) {
             // One byte is left, so P/V (0x04) is set and PC goes back to the instruction. Bits 5
             // and 3 then come from PC's high byte, 0x28, and WZ is PC + 1.
             EXPECT_EQ(run.tstates[0], 21u);
             EXPECT_EQ(r.PC, 0x2800);
             EXPECT_EQ(r.WZ.w, 0x2801);
             EXPECT_EQ(r.AF.b.l, 0x28 | 0x04);
         }},
        {"CpirMatchFirstByte", 0x1000, {0xED, 0xB1},
         [](R& r) {
             r.AF.w = 0x3300;
             r.BC.w = 5;
             r.HL.w = 0x4000;
             r.WZ.w = 0x2222;
             g_testRam[0x4000] = 0x33;
         },
         1,
         [](const R& r, const CaseRun&) {
             // A match on the first byte ends the search with no repeat, so WZ just steps by one
             // from 0x2222, and BC has counted the matching byte.
             EXPECT_TRUE(r.AF.b.l & 0x40);
             EXPECT_EQ(r.WZ.w, 0x2223);
             EXPECT_EQ(r.BC.w, 4);
         }},
        {"CpirMatchThirdByte", 0x1000, {0xED, 0xB1},
         [](R& r) {
             r.AF.w = 0x3300;
             r.BC.w = 5;
             r.HL.w = 0x4000;
             g_testRam[0x4000] = 0x01;
             g_testRam[0x4001] = 0x02;
             g_testRam[0x4002] = 0x33;
         },
         3,
         [](const R& r, const CaseRun& run) {
             // The two repeats of 21 T-states each set WZ to 0x1001; the matching iteration then
             // adds one, giving 0x1002. HL stands one past the match at 0x4002.
             EXPECT_TRUE(r.AF.b.l & 0x40);
             EXPECT_EQ(r.WZ.w, 0x1002);
             EXPECT_EQ(r.PC, 0x1002);
             EXPECT_EQ(r.HL.w, 0x4003);
             EXPECT_EQ(run.tstates, (std::vector<uint32_t>{21, 21, 16}));
         }},
        {"OtirB1", 0x1000, {0xED, 0xB3},
         [](R& r) {
             r.BC.w = 0x0142;
             r.HL.w = 0x4000;
             g_testRam[0x4000] = 0x5C;
         },
         1,
         [](const R& r, const CaseRun& run) {
             // B is decremented before the port is written, so the upper half of the port address
             // is 0x00 and not 0x01.
             EXPECT_EQ(run.portWrites, (std::vector<std::pair<uint16_t, uint8_t>>{{0x0042, 0x5C}}));
             EXPECT_EQ(r.BC.b.h, 0);
             EXPECT_TRUE(r.AF.b.l & 0x40);
             EXPECT_EQ(run.tstates[0], 16u);
             EXPECT_EQ(r.PC, 0x1002);
         }},

        // ---- INI/OUTI flags and the rebuild when repeating
        {"IniWithCFF", 0x1000, {0xED, 0xA2},
         [](R& r) {
             r.BC.w = 0x05FF;
             r.HL.w = 0x4000;
             s_portValue = 0x80;
         },
         1,
         [](const R& r, const CaseRun&) {
             // k = 0x80 + 0x00: no carry; N from bit 7; P/V = parity of (0 XOR B=4)
             EXPECT_EQ(r.AF.b.l, 0x02);
             EXPECT_EQ(g_testRam[0x4000], 0x80);
             // BC before B was decremented, plus one as a 16-bit sum: 0x05FF + 1 carries into the
             // upper byte.
             EXPECT_EQ(r.WZ.w, 0x0600);
         }},
        {"IndWithC00", 0x1000, {0xED, 0xAA},
         [](R& r) {
             r.BC.w = 0x0300;
             r.HL.w = 0x4000;
             s_portValue = 0x01;
         },
         1,
         [](const R& r, const CaseRun&) {
             // k = 0x01 + 0xFF = 0x100: H and C; P/V = parity of (0 XOR 2) = odd
             EXPECT_EQ(r.AF.b.l, 0x11);
             EXPECT_EQ(r.HL.w, 0x3FFF);
             // BC before B was decremented, minus one: 0x0300 - 1 borrows from the upper byte. In
             // the flags' sum C - 1 stays within a byte and gives 0xFF.
             EXPECT_EQ(r.WZ.w, 0x02FF);
         }},
        {"OutiUsesLAfterStep", 0x1000, {0xED, 0xA3},
         [](R& r) {
             // L is 0xFF before the step and 0x00 after it, which tells the two apart: with the
             // old L the sum would be 0x100 and set H and C.
             r.BC.w = 0x0210;
             r.HL.w = 0x40FF;
             g_testRam[0x40FF] = 0x01;
         },
         1,
         [](const R& r, const CaseRun& run) {
             // HL becomes 0x4100, k = 0x01 + 0x00; B = 1: P/V = parity of (1 XOR 1) = even
             EXPECT_EQ(r.AF.b.l, 0x04);
             EXPECT_EQ(run.portWrites, (std::vector<std::pair<uint16_t, uint8_t>>{{0x0110, 0x01}}));
             // OUTI takes BC after B was decremented, 0x0110, plus one; INI and IND take it from
             // before.
             EXPECT_EQ(r.WZ.w, 0x0111);
         }},
        {"InirRepeatRebuildsFlags", 0x2800, {0xED, 0xB2},
         [](R& r) {
             r.BC.w = 0x0210;
             r.HL.w = 0x4000;
             s_portValue = 0xF0;
         },
         1,
         [](const R& r, const CaseRun& run) {
             // k = 0xF0 + 0x11 > 255, N set, B = 1: P/V from parity of (0 XOR ((1 & 7) XOR 1)),
             // H clear since B's low nibble is not 0; Y and X from PC = 0x2800.
             EXPECT_EQ(run.tstates[0], 21u);
             // Y 0x20, X 0x08, P/V 0x04, N 0x02 and C 0x01 add up to 0x2F. Without the rebuild for
             // a repeat, H would be set along with C, as in IndWithC00.
             EXPECT_EQ(r.AF.b.l, 0x2F);
             EXPECT_EQ(r.PC, 0x2800);
         }},
        {"OtdrRepeatHalfCarryOnNibbleF", 0x1000, {0xED, 0xBB},
         [](R& r) {
             r.BC.w = 0x1000;
             r.HL.w = 0x40FF;
             g_testRam[0x40FF] = 0x7F;
         },
         1,
         [](const R& r, const CaseRun&) {
             // B = 0x0F, L = 0xFE after the step: k = 0x17D > 255, N clear: H since B & 0x0F = 0x0F,
             // P/V = parity of ((0x10 & 7) XOR (5 XOR 0x0F)) = parity of 0x0A = even; PC = 0x1000
             // gives no Y or X.
             EXPECT_EQ(r.AF.b.l, 0x10 | 0x04 | 0x01);
         }},

        // ---- WZ of the repeating block I/O: the instruction's address + 1 while it repeats, the
        // INI/IND/OUTI/OUTD value on the last iteration
        {"InirRepeatingSetsWzToPcPlusOne", 0x2800, {0xED, 0xB2},
         [](R& r) { r.BC.w = 0x0310; r.HL.w = 0x4000; r.WZ.w = 0x1111; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.PC, 0x2800); EXPECT_EQ(r.WZ.w, 0x2801); }},
        {"IndrRepeatingSetsWzToPcPlusOne", 0x1234, {0xED, 0xBA},
         [](R& r) { r.BC.w = 0x0310; r.HL.w = 0x4000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.PC, 0x1234); EXPECT_EQ(r.WZ.w, 0x1235); }},
        {"OtirRepeatingSetsWzToPcPlusOne", 0xFFFE, {0xED, 0xB3},
         [](R& r) { r.BC.w = 0x0310; r.HL.w = 0x4000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.PC, 0xFFFE); EXPECT_EQ(r.WZ.w, 0xFFFF); }},
        {"OtdrRepeatingSetsWzToPcPlusOne", 0x1000, {0xED, 0xBB},
         [](R& r) { r.BC.w = 0x0310; r.HL.w = 0x4000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.PC, 0x1000); EXPECT_EQ(r.WZ.w, 0x1001); }},
        {"InirLastIterationKeepsIniWz", 0x2800, {0xED, 0xB2},
         [](R& r) { r.BC.w = 0x0110; r.HL.w = 0x4000; }, 1,
         [](const R& r, const CaseRun& run) {
             // With B = 1 the instruction does not repeat, so WZ must not be overwritten with the
             // address + 1, which would be 0x2801.
             EXPECT_EQ(run.tstates[0], 16u);
             EXPECT_EQ(r.PC, 0x2802);
             EXPECT_EQ(r.WZ.w, 0x0111);  // BC before B changed, + 1
         }},
        {"IndrLastIterationKeepsIndWz", 0x2800, {0xED, 0xBA},
         [](R& r) { r.BC.w = 0x0110; r.HL.w = 0x4000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.WZ.w, 0x010F); }},
        {"OtirLastIterationKeepsOutiWz", 0x2800, {0xED, 0xB3},
         [](R& r) { r.BC.w = 0x0110; r.HL.w = 0x4000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.WZ.w, 0x0011); }},  // BC after B changed, + 1
        {"OtdrLastIterationKeepsOutdWz", 0x2800, {0xED, 0xBB},
         [](R& r) { r.BC.w = 0x0110; r.HL.w = 0x4000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.WZ.w, 0x000F); }},
        {"OtirRunsToTheEndWithWzOfTheLastOuti", 0x2800, {0xED, 0xB3},
         [](R& r) { r.BC.w = 0x0320; r.HL.w = 0x4000; }, 3,
         [](const R& r, const CaseRun& run) {
             // B runs 3, 2, 1. The two repeats leave WZ at 0x2801 and the last iteration replaces
             // it with BC after the step, 0x0020, plus one.
             EXPECT_EQ(run.tstates, (std::vector<uint32_t>{21, 21, 16}));
             EXPECT_EQ(r.PC, 0x2802);
             EXPECT_EQ(r.WZ.w, 0x0021);
         }},

        // ---- prefix chains
        {"DdDd21", 0x1000, {0xDD, 0xDD, 0x21, 0x34, 0x12}, nullptr, 2,
         [](const R& r, const CaseRun& run) {
             // The first DD is a call of its own with 4 T-states; the second belongs to LD IX,nn
             // with 14. R counts one for the lone prefix and two for the prefixed instruction.
             EXPECT_EQ(r.IX.w, 0x1234);
             EXPECT_EQ(run.tstates, (std::vector<uint32_t>{4, 14}));
             EXPECT_EQ(r.R, 3);
             EXPECT_EQ(r.prefixOnly, 1);
         }},
        {"FdDd21LoadsIx", 0x1000, {0xFD, 0xDD, 0x21, 0x34, 0x12}, nullptr, 2,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.IX.w, 0x1234); EXPECT_EQ(r.IY.w, 0x0000); }},
        {"DdEd4B", 0x1000, {0xDD, 0xED, 0x4B, 0x00, 0x50},
         [](R&) {
             g_testRam[0x5000] = 0xCD;
             g_testRam[0x5001] = 0xAB;
         },
         2,
         [](const R& r, const CaseRun& run) {
             // DD has no effect on an ED instruction: it costs its 4 T-states, then LD BC,(0x5000)
             // loads BC and leaves IX alone.
             EXPECT_EQ(r.BC.w, 0xABCD);
             EXPECT_EQ(r.IX.w, 0);
             EXPECT_EQ(run.tstates, (std::vector<uint32_t>{4, 20}));
         }},
        {"LoneDdClosesAfter4", 0x1000, {0xDD, 0x00}, [](R&) {}, 1,
         [](const R& r, const CaseRun& run) {
             // The call ends after the prefix, with the NOP not yet run, and the tape counter has
             // moved by the same 4 T-states. prevPC is the address after the prefix, as it is for
             // a complete prefixed instruction.
             EXPECT_EQ(run.tstates[0], 4u);
             EXPECT_EQ(run.tapeGrowth, 4u);
             EXPECT_EQ(r.PC, 0x1001);
             EXPECT_EQ(r.prevPC, 0x1001);
             EXPECT_EQ(r.R, 1);
         }},
        {"DdDdDd00", 0x1000, {0xDD, 0xDD, 0xDD, 0x00}, nullptr, 4,
         [](const R& r, const CaseRun& run) {
             // Each DD that another DD follows is closed by itself, and so is the last one, since
             // 0x00 has no IX form: four calls of one R step each.
             EXPECT_EQ(run.tstates, (std::vector<uint32_t>{4, 4, 4, 4}));
             EXPECT_EQ(r.R, 4);
             EXPECT_EQ(r.PC, 0x1004);
         }},
        {"DdEbSwapsHl", 0x1000, {0xDD, 0xEB}, [](R& r) { r.HL.w = 0x1111; r.DE.w = 0x2222; r.IX.w = 0x3333; }, 2,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.HL.w, 0x2222); EXPECT_EQ(r.IX.w, 0x3333); }},
        {"Dd76IsLoneThenHalt", 0x1000, {0xDD, 0x76, 0x00}, nullptr, 3,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(r.halted, 1);
             EXPECT_EQ(r.PC, 0x1001);  // the lone DD, then the HALT twice
             EXPECT_EQ(run.tstates, (std::vector<uint32_t>{4, 4, 4}));
         }},
        {"Dd66LoadsRealH", 0x1000, {0xDD, 0x66, 0x02},
         [](R& r) {
             // With an (IX+d) operand the H in the opcode means the real H, so IX stays as it was.
             r.IX.w = 0x4000;
             g_testRam[0x4002] = 0x5E;
         },
         1, [](const R& r, const CaseRun&) { EXPECT_EQ(r.HL.b.h, 0x5E); EXPECT_EQ(r.IX.w, 0x4000); }},
        {"Dd74StoresRealH", 0x1000, {0xDD, 0x74, 0xFF},
         [](R& r) {
             // The same holds for a store: the byte is H, 0xA5, and not the upper half of IX,
             // 0x40. The displacement 0xFF is -1, giving 0x3FFF.
             r.IX.w = 0x4000;
             r.HL.w = 0xA5B6;
         },
         1, [](const R& r, const CaseRun&) { EXPECT_EQ(g_testRam[0x3FFF], 0xA5); EXPECT_EQ(r.WZ.w, 0x3FFF); }},
        {"Dd64IsEightTStateNothing", 0x1000, {0xDD, 0x64}, [](R& r) { r.IX.w = 0x1234; r.AF.w = 0x00FF; }, 1,
         [](const R& r, const CaseRun& run) {
             // LD IXH,IXH does use the prefix, so it is one call of 8 T-states and not a lone
             // prefix and an opcode. Q is 0 since it sets no flags.
             EXPECT_EQ(run.tstates[0], 8u);
             EXPECT_EQ(r.IX.w, 0x1234);
             EXPECT_EQ(r.AF.w, 0x00FF);
             EXPECT_EQ(r.Q, 0);
         }},

        // ---- BIT: where Y and X come from
        {"BitHlTakesXYFromWz", 0x1000, {0xCB, 0x46},
         [](R& r) {
             // Three sources that could be mixed up differ here: WZ's high byte is 0x28, HL's is
             // 0x40 and the tested byte is 0x01. The flags must show 0x28, beside H (0x10); Z is
             // clear since bit 0 is set.
             r.HL.w = 0x4000;
             r.WZ.w = 0x2800;
             g_testRam[0x4000] = 0x01;
         },
         1,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(r.AF.b.l, 0x28 | 0x10);
             EXPECT_EQ(run.tstates[0], 12u);
         }},
        {"BitRegisterTakesXYFromValue", 0x1000, {0xCB, 0x47}, [](R& r) { r.AF.w = 0x2800; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.l, 0x28 | 0x10 | 0x40 | 0x04); }},
        {"Bit7Sign", 0x1000, {0xCB, 0x7F}, [](R& r) { r.AF.w = 0x8000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.l, 0x80 | 0x10); }},
        {"BitIndexedTakesXYFromAddress", 0x1000, {0xDD, 0xCB, 0xFF, 0x46},
         [](R& r) {
             // 0x2900 - 1 = 0x28FF: the high byte of the finished address gives bits 5 and 3, and
             // would give them wrongly neither from IX nor from the byte read, which is 0.
             r.IX.w = 0x2900;
             g_testRam[0x28FF] = 0x00;
         },
         1,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(r.WZ.w, 0x28FF);
             EXPECT_EQ(r.AF.b.l, 0x28 | 0x10 | 0x40 | 0x04);
             EXPECT_EQ(r.Q, r.AF.b.l);
             EXPECT_EQ(run.tstates[0], 20u);
             EXPECT_EQ(r.prevPC, 0x1001);
         }},
        {"JpCcNotTakenSetsWzForBit", 0x1000, {0xC2, 0x00, 0x28, 0xCB, 0x46},
         [](R& r) {
             // Z is set, so JP NZ is not taken, but it still reads its operand and puts 0x2800 in
             // WZ. The BIT 0,(HL) after it makes that visible through bits 5 and 3.
             r.AF.w = 0x0040;
             r.HL.w = 0x4000;
             g_testRam[0x4000] = 0x01;
         },
         2,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(run.tstates[0], 10u);
             EXPECT_EQ(r.PC, 0x1005);
             EXPECT_EQ(r.AF.b.l & 0x28, 0x28);
             EXPECT_TRUE(Read(run, 0x1001) && Read(run, 0x1002));
         }},
        {"CallCcNotTaken", 0x1000, {0xC4, 0x34, 0x12}, [](R& r) { r.AF.w = 0x0040; r.SP = 0x8000; }, 1,
         [](const R& r, const CaseRun& run) {
             // The operand is read and goes to WZ even though the call is not made; SP is
             // unchanged because nothing is pushed.
             EXPECT_EQ(run.tstates[0], 10u);
             EXPECT_EQ(r.WZ.w, 0x1234);
             EXPECT_EQ(r.SP, 0x8000);
             EXPECT_EQ(r.PC, 0x1003);
         }},

        // ---- indexed bit forms
        {"RlIndexed", 0x1000, {0xDD, 0xCB, 0x05, 0x16},
         [](R& r) {
             // 0x80 rotated left with carry clear leaves 0x00 and carries out: Z 0x40, P/V 0x04
             // and C 0x01 make 0x45.
             r.IX.w = 0x4000;
             r.AF.w = 0x0000;
             g_testRam[0x4005] = 0x80;
         },
         1,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(g_testRam[0x4005], 0x00);
             EXPECT_EQ(r.AF.b.l, 0x45);
             EXPECT_EQ(run.tstates[0], 23u);
         }},
        {"SetIndexedCopiesToB", 0x1000, {0xFD, 0xCB, 0x01, 0xC0},
         [](R& r) {
             // SET 0,(IY+1) with a register in the opcode: the result 0x10 | 0x01 = 0x11 goes to
             // memory and to B as well.
             r.IY.w = 0x4000;
             g_testRam[0x4001] = 0x10;
         },
         1, [](const R& r, const CaseRun&) { EXPECT_EQ(g_testRam[0x4001], 0x11); EXPECT_EQ(r.BC.b.h, 0x11); }},
        {"SllB", 0x1000, {0xCB, 0x30}, [](R& r) { r.BC.b.h = 0x80; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.BC.b.h, 0x01); EXPECT_EQ(r.AF.b.l, 0x01); }},

        // ---- assorted
        // A halted processor repeats 4-T-state cycles on the HALT, R counting, and never reaches
        // the instruction after it; nothing but its fetch touches the bus.
        {"HaltStaysHalted", 0x1000, {0x76, 0x3C}, [](R& r) { r.R = 0x7E; r.R7 = 0x80; r.AF.w = 0x1200; }, 300,
         [](const R& r, const CaseRun& run) {
             EXPECT_EQ(r.PC, 0x1000);
             EXPECT_EQ(r.prevPC, 0x1000);
             EXPECT_EQ(r.halted, 1);
             EXPECT_EQ(r.AF.w, 0x1200) << "the INC A after the HALT ran";
             EXPECT_EQ(run.tstates, std::vector<uint32_t>(300, 4));
             EXPECT_EQ(run.tapeGrowth, 1200u);
             // 0x7E + 300 is 426, which wraps to 0xAA: R steps once per halted cycle on all eight
             // bits, while R7 keeps the bit 7 it was given.
             EXPECT_EQ(r.R, static_cast<uint8_t>(0x7E + 300));
             EXPECT_EQ(r.R7, 0x80);
             ASSERT_EQ(run.log.count, 1u);  // the first call's log: the fetch of the HALT alone
             EXPECT_EQ(run.log.events[0].address, 0x1000);
         }},
        {"DjnzB1ReadsNoDisplacement", 0x1000, {0x10, 0xFE}, [](R& r) { r.BC.b.h = 1; }, 1,
         [](const R& r, const CaseRun& run) {
             // With B reaching 0 there is no jump, so PC steps over the displacement byte without
             // a read of it, in 8 T-states.
             EXPECT_EQ(run.tstates[0], 8u);
             EXPECT_EQ(r.BC.b.h, 0);
             EXPECT_EQ(r.PC, 0x1002);
             EXPECT_FALSE(Read(run, 0x1001));
         }},
        {"JrToItself", 0x1000, {0x18, 0xFE}, nullptr, 3,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.PC, 0x1000); EXPECT_EQ(r.WZ.w, 0x1000); }},
        {"EdUndefinedAreEightTStateNops", 0x1000, {0xED, 0x00, 0xED, 0xFF, 0xED, 0x77, 0xED, 0x7F},
         [](R& r) { r.AF.w = 0x1234; r.WZ.w = 0x5678; }, 4,
         [](const R& r, const CaseRun& run) {
             // Each takes two R steps and 8 T-states and leaves AF and WZ alone.
             EXPECT_EQ(run.tstates, (std::vector<uint32_t>{8, 8, 8, 8}));
             EXPECT_EQ(r.AF.w, 0x1234);
             EXPECT_EQ(r.WZ.w, 0x5678);
             EXPECT_EQ(r.PC, 0x1008);
             EXPECT_EQ(r.R, 8);
         }},
        {"Neg80", 0x1000, {0xED, 0x44}, [](R& r) { r.AF.w = 0x8000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.w, 0x8087); }},
        {"Neg00", 0x1000, {0xED, 0x44}, [](R& r) { r.AF.w = 0x0000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.w, 0x0042); }},
        {"InAFromPortFFFF", 0x1000, {0xDB, 0xFF}, [](R& r) { r.AF.w = 0xFF00; s_portValue = 0x3C; }, 1,
         [](const R& r, const CaseRun& run) {
             // A gives the upper half of the port address and the operand the lower, 0xFFFF; WZ is
             // that plus one, wrapped to 0. Log entries 0 and 1 are the two instruction bytes,
             // entry 2 the port read.
             EXPECT_EQ(r.AF.b.h, 0x3C);
             EXPECT_EQ(r.WZ.w, 0x0000);
             ASSERT_GE(run.log.count, 3u);
             EXPECT_EQ(run.log.events[2].address, 0xFFFF);
         }},
        {"InCFlagsOnly", 0x1000, {0xED, 0x70}, [](R& r) { r.BC.w = 0x1234; r.AF.w = 0x5501; s_portValue = 0; }, 1,
         [](const R& r, const CaseRun&) {
             // The byte read goes to no register. Its value 0 sets Z and P/V (0x44) and the old
             // carry 0x01 is kept, so F is 0x45 and A stays 0x55.
             EXPECT_EQ(r.AF.w, 0x5545);
             EXPECT_EQ(r.BC.w, 0x1234);
             EXPECT_EQ(r.WZ.w, 0x1235);
         }},
        {"SbcHlHlWithCarry", 0x1000, {0xED, 0x62}, [](R& r) { r.AF.w = 0x0001; r.HL.w = 0x1234; }, 1,
         [](const R& r, const CaseRun& run) {
             // HL - HL - 1 is 0xFFFF; the mask 0x83 picks S, N and C. WZ comes from HL before the
             // subtraction, plus one.
             EXPECT_EQ(r.HL.w, 0xFFFF);
             EXPECT_EQ(r.AF.b.l & 0x83, 0x83);
             EXPECT_EQ(r.WZ.w, 0x1235);
             EXPECT_EQ(run.tstates[0], 15u);
         }},
        {"CpTakesXYFromOperand", 0x1000, {0xFE, 0x28}, [](R& r) { r.AF.w = 0x0000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.b.l, 0xBB); }},
        {"AddOverflow", 0x1000, {0xC6, 0x01}, [](R& r) { r.AF.w = 0x7F00; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.w, 0x8094); }},
        {"SubOverflow", 0x1000, {0xD6, 0x01}, [](R& r) { r.AF.w = 0x8000; }, 1,
         [](const R& r, const CaseRun&) { EXPECT_EQ(r.AF.w, 0x7F3E); }},
        {"EiDiImLeaveExecutionAlone", 0x1000, {0xFB, 0xED, 0x5E, 0xF3, 0xED, 0x45, 0x00},
         [](R& r) {
             r.SP = 0x5000;
             g_testRam[0x5000] = 0x06;
             g_testRam[0x5001] = 0x10;
         },
         5,
         [](const R& r, const CaseRun&) {
             // The five calls are EI, IM 2, DI, RETN and NOP. DI has cleared the interrupt
             // flip-flops before RETN, so IFF1 must still be 0 at the end.
             EXPECT_EQ(r.IM, 2);
             EXPECT_EQ(r.IFF1, 0);
             EXPECT_EQ(r.eiFlag, 0);
             EXPECT_EQ(r.PC, 0x1007);  // RETN went to 0x1006, the NOP ran
         }},
    };
    return cases;
}

// The parameter is an index into Cases(), not the row itself, so the suite needs no copy or
// printer of EdgeCase.
class CoreEdgeCases : public ::testing::TestWithParam<size_t> {};

// Runs one row against the core's global state. The order counts: clear everything, load the code,
// let setup change it, attach the log and hooks, run, detach them, then check.
TEST_P(CoreEdgeCases, Holds)
{
    const EdgeCase& c = Cases()[GetParam()];
    BuildFlagTables();
    std::memset(g_testRam, 0, sizeof g_testRam);
    // Addresses wrap at 0xFFFF just as PC does, so code that runs over the end would go on at
    // 0x0000.
    for (size_t i = 0; i < c.code.size(); ++i)
        g_testRam[(c.origin + i) & 0xFFFF] = c.code[i];
    // A reference to the registers the core itself works on, so check sees what the calls left and
    // not a copy from before them.
    Z80Registers& r = g_z80Regs;
    r = Z80Registers{};
    r.PC = c.origin;
    s_portValue = 0xFF;
    if (c.setup)
        c.setup(r);

    // Static, so that s_run does not point to a dead object once the test returns. It is emptied
    // for each case, or port writes and events of the case before would stay in it.
    static CaseRun run;
    run = CaseRun{};
    s_run = &run;
    // Attached after setup, so the log starts with the first instruction's own accesses.
    g_testBusLog = &run.log;
    g_testPortRead = ScriptedIn;
    g_testPortWrite = RecordOut;
    g_tstate = 0;
    const uint32_t tapeBefore = g_tapeTstateAcc;
    for (int i = 0; i < c.calls; ++i) {
        if (i == 1 && c.calls > 100)
            g_testBusLog = nullptr;  // long runs: keep the log of the first call only
        TestBusExecuteInstruction();
        // Taken after each call, as the next one overwrites the global.
        run.tstates.push_back(g_lastInstrTstates);
    }
    // Unsigned subtraction, so the growth is right even if the counter wraps during the case.
    run.tapeGrowth = g_tapeTstateAcc - tapeBefore;
    // The log and hooks are globals shared with other tests; left in place, later instructions
    // would still write into this case's run.
    g_testBusLog = nullptr;
    g_testPortRead = nullptr;
    g_testPortWrite = nullptr;
    c.check(r, run);
}

INSTANTIATE_TEST_SUITE_P(Z80, CoreEdgeCases, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].name; });

}  // namespace

// Entry 0 has Z (0x40), and P/V (0x04) in the table with parity. 0x80 has one bit, odd parity, so
// just S. 0xFF gives S 0x80, Y 0x20, X 0x08 and even parity 0x04: 0xAC. Even parity is stored as
// 0x04, odd as 0, so the entries can be joined straight into F.
TEST(Z80FlagTables, ZeroSignParity)
{
    BuildFlagTables();
    EXPECT_EQ(g_sz53Table[0], 0x40);
    EXPECT_EQ(g_sz53pTable[0], 0x44);
    EXPECT_EQ(g_sz53pTable[0x80], 0x80);
    EXPECT_EQ(g_sz53pTable[0xFF], 0xAC);
    EXPECT_EQ(g_parityTable[0x03], 0x04);
    EXPECT_EQ(g_parityTable[0x07], 0x00);
}

// The long-run loop settles its counters once at the end: afterwards everything must stand as
// after the same instructions run one by one.
TEST(Z80RunUntil, EndsAsTheSameInstructionsRunOneByOne)
{
    // LD B,5 ; loop: LD A,(HL) ; ADD A,B ; LD (HL),A ; INC HL ; DJNZ loop ; OUT (0x10),A ; HALT
    static const uint8_t kProgram[] = {0x06, 0x05, 0x7E, 0x80, 0x77, 0x23, 0x10, 0xFA, 0xD3, 0x10, 0x76};
    struct Case {
        const char* name;
        // The run ends before the instruction at either address. The program sits at 0x1000 to
        // 0x100A and does not reach 0x0000, which thus serves as no stop at all.
        uint16_t stopA, stopB;
        uint64_t maxInstructions;
    };
    // The OUT is at 0x1008. Nine instructions are LD B,5, the five of the first pass and three of
    // the second, so that case ends in mid-loop behind LD (HL),A. The last two rows must run
    // nothing and leave all state as set up.
    const Case cases[] = {
        {"stops at the OUT", 0x1008, 0x1008, 1000},
        {"stops at either of two addresses", 0x0000, 0x1008, 1000},
        {"ends after a count", 0x0000, 0x0000, 9},
        {"stopped before the first instruction", 0x1000, 0x2000, 1000},
        {"no instruction allowed", 0x0000, 0x0000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives both runs the same start; whatever an instruction may change has to be set here,
        // or the second run would begin with the first one's leftovers.
        auto setUp = [] {
            BuildFlagTables();
            std::memset(g_testRam, 0, sizeof g_testRam);
            std::memcpy(g_testRam + 0x1000, kProgram, sizeof kProgram);
            g_z80Regs = Z80Registers{};
            g_z80Regs.PC = 0x1000;
            g_z80Regs.HL.w = 0x4000;
            g_tstate = 0xFFFFFFF0u;   // the 32-bit counters wrap during the run
            g_tapeTstateAcc = 0xFFFFFFF8u;
            // A value no instruction here leaves, so the rows that run nothing show whether the
            // loop wrote its last T-states without having run an instruction.
            g_lastInstrTstates = 1234;
            g_instrStartTstate = 0;
        };
        setUp();
        const uint64_t taken = TestBusRunUntil(c.stopA, c.stopB, c.maxInstructions);
        // The results are copied out now, because the second setUp overwrites the same globals.
        const Z80Registers run = g_z80Regs;
        const uint32_t runTstate = g_tstate, runTape = g_tapeTstateAcc, runLast = g_lastInstrTstates;
        const std::vector<uint8_t> runRam(g_testRam, g_testRam + 0x10000);

        setUp();
        uint64_t expected = 0;
        // The reference: both stop addresses are tested before each instruction, so a start on a
        // stop address gives 0 T-states.
        for (uint64_t i = 0; i < c.maxInstructions && g_z80Regs.PC != c.stopA && g_z80Regs.PC != c.stopB; ++i) {
            TestBusExecuteInstruction();
            // Summed in 64 bits, so unlike g_tstate, which starts 16 below its wrap, the total
            // does not wrap.
            expected += g_lastInstrTstates;
        }
        EXPECT_EQ(taken, expected);
        EXPECT_EQ(runTstate, g_tstate);
        EXPECT_EQ(runTape, g_tapeTstateAcc);
        EXPECT_EQ(runLast, g_lastInstrTstates);
        // Compares the whole struct byte by byte, so internal fields such as Q and prevPC count
        // too, and a member added later is covered without a change here.
        EXPECT_EQ(std::memcmp(&run, &g_z80Regs, sizeof run), 0);
        EXPECT_EQ(runRam, std::vector<uint8_t>(g_testRam, g_testRam + 0x10000));
    }
}
